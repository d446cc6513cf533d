/*
 * Writes known rules data into a synthetic cartridge at the offsets where the tables, instructions
 * and scripts are expected. cart_plant_rules builds each table as bytes, plants it through the
 * cart_plant helpers and stops at the first one that fails, leaving earlier plants in place. The
 * finish script is produced separately by rules_finish_script and stored by
 * rules_write_finish_script, so a test can write a changed script over the default one. The finish
 * script points at cell lists that are not filled here.
 */
#include "support/rules_planter.h"

#include <utility>

#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// Entry k - 1 belongs to odds id k. The gaps vary between 44 and 60 bytes, so the offsets cannot
// be computed from a stride.
constexpr uint64_t kOddsRows[11] = {0xECE1C, 0xECE50, 0xECE84, 0xECEB0, 0xECEE4, 0xECF10,
                                    0xECF4C, 0xECF88, 0xECFC4, 0xECFF8, 0xED02C};

// Every item rule instruction: offset and instruction.
const std::pair<uint64_t, uint16_t> kInstructions[] = {
    // mushroom
    {0x3AABE, thumb_movs(0, 30)},
    {0x4814E, thumb_cmp(0, 39)},
    {0x482CA, thumb_movs(1, 75)},
    {0x482CC, thumb_lsls(1, 3)},
    {0x38510, thumb_movs(0, 2)},
    {0x38512, thumb_lsls(0, 20)},
    // item status
    {0x48612, thumb_movs(0, 200)},
    {0x48614, 0x0040},
    {0x4860C, thumb_movs(1, 150)},
    {0x483E4, thumb_movs(0, 60)},
    {0x483E6, 0x0040},
    {0x4847C, thumb_movs(0, 60)},
    {0x4847E, 0x0040},
    // Fantel
    {0x486B8, thumb_movs(0, 15)},
    {0x486BA, thumb_lsls(0, 3)},
    {0x48974, thumb_movs(0, 15)},
    {0x48976, thumb_lsls(0, 2)},
    {0x488E6, thumb_movs(0, 40)},
    {0x48B4E, thumb_cmp(0, 39)},
    {0x4893C, thumb_movs(2, 1)},
    {0x4893E, thumb_lsls(2, 9)},
    {0x489EC, thumb_movs(3, 1)},
    {0x489EE, thumb_lsls(3, 9)},
    {0x48AD6, thumb_movs(5, 2)},
    {0x48AD8, thumb_lsls(5, 8)},
    {0x48A56, thumb_movs(3, 1)},
    {0x48A58, thumb_lsls(3, 8)},
    {0x48BC0, thumb_movs(0, 2)},
    {0x48BC2, thumb_lsls(0, 16)},
    // green shell (0x46788, 0x4714E and 0x47890/2 serve the red shell too)
    {0x46876, thumb_movs(2, 1)},
    {0x46878, thumb_lsls(2, 9)},
    {0x46890, thumb_movs(0, 8)},
    {0x4688C, thumb_cmp(0, 7)},
    {0x46788, thumb_movs(4, 10)},
    {0x468E4, thumb_movs(0, 3)},
    {0x44CDA, thumb_cmp(0, 20)},
    {0x4714E, thumb_cmp(0, 59)},
    {0x47890, thumb_movs(2, 3)},
    {0x47892, thumb_lsls(2, 16)},
    // red shell
    {0x46AA6, thumb_movs(2, 1)},
    {0x46AA8, thumb_lsls(2, 8)},
    {0x46AC0, thumb_movs(0, 6)},
    {0x46ABC, thumb_cmp(0, 5)},
    {0x46802, thumb_movs(0, 32)},
    {0x45344, thumb_cmp(0, 20)},
    {0x45DC2, thumb_cmp(0, 20)},
    {0x44EF0, thumb_movs(2, 3)},
    {0x44EC6, thumb_movs(2, 4)},
    {0x44EF4, thumb_movs(2, 5)},
    {0x44F02, thumb_adds(0, 16)},
    {0x44EFA, thumb_subs(0, 8)},
    {0x45DD4, thumb_cmp(0, 30)},
    {0x459A0, thumb_cmp(0, 40)},
    // banana
    {0x47C94, 0x0100},
    {0x47CAA, 0x0100},
    {0x47D1E, 0x1140},
    {0x47D2E, 0x1140},
    {0x47CAE, thumb_movs(0, 1)},
    {0x47CB0, thumb_lsls(0, 16)},
    {0x47D32, thumb_movs(0, 1)},
    {0x47D34, thumb_lsls(0, 16)},
    {0x47D44, thumb_movs(0, 10)},
    {0x47C08, thumb_cmp(0, 40)},
    {0x48014, thumb_cmp(0, 59)},
    {0x4795E, thumb_movs(1, 3)},
    {0x47960, thumb_lsls(1, 16)},
    // shell orbit
    {0x46DFE, thumb_movs(1, 12)},
    {0x46F66, thumb_movs(3, 12)},
    {0x46E5E, thumb_movs(0, 7)},
    {0x46DFA, 0x0088},
    {0x46DFC, 0x1840},
    {0x46E02, 0x0600},
    {0x46E04, 0x1400},
};

// Literal words read beside the instructions.
const std::pair<uint64_t, uint32_t> kWords[] = {
    {0x3851C, 0x3FFFFF},    // mushroom top speed - 1
    {0x48C00, 0xFFFFF000},  // Fantel repel gravity, negated
    {0x47880, 0xFFFFE000},  // destruction gravity, negated
    {0x45B00, 599u << 16},  // red shell trap deadline
    {0x4649C, 599},         // the same deadline, high half
    {0x47BB0, 0xFFFFF800},  // banana throw gravity, negated
};

// Pairs of operation and argument. Each of the 14 0xF1 waits yields one lightning frame: the four
// 0xF4 commands select frames 0 to 3 in turn, and the wait between 0x11 with 0 and 0x11 with 1
// gives -1. The pair of zeros ends the script.
const uint32_t kLightning[][2] = {
    {0xF4, 0x08048545},
    {0xF1, 4},
    {0xF1, 4},
    {0xF4, 0x08048565},
    {0xF1, 4},
    {0x11, 0},
    {0xF1, 4},
    {0x11, 1},
    {0x43, 0x08001234},
    {0xF4, 0x0804858D},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0xF4, 0x080485B5},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0xF1, 4},
    {0, 0},
};

// Paired by index with the waits in cart_plant_rules. Each offset takes a whole 8-byte command,
// operation and argument.
constexpr uint64_t kIntroWaits[8] = {0xEFD7C, 0xEFD84, 0xEF248, 0xEF258, 0xEF278, 0xEF290, 0xEF2B0, 0xEF2C8};

bytes words(std::initializer_list<uint32_t> values) {
    bytes b;
    for (uint32_t v : values) le_append32(b, v);
    return b;
}

}  // namespace

// Phase commands go in before the bank they start with: phase 1 before j = 2, after holds of 10 +
// 10 = 20, and phase 2 before j = 5, after 20 + 3 * 5 = 35. The result has 29 commands, well
// within the 128 that the writer stores.
std::vector<script_command> rules_finish_script() {
    std::vector<script_command> s = {{0x43, RULES_PHASE_0}};
    const uint32_t holds[8] = {10, 10, 5, 5, 5, 5, 5, 5};
    for (uint32_t j = 0; j < 8; ++j) {
        if (j == 2) s.push_back({0x43, RULES_PHASE_1});
        if (j == 5) s.push_back({0x43, RULES_PHASE_2});
        // Cell lists are 0x40 bytes apart, so the last bank, 28, uses RULES_FINISH_CELLS + 0x1C0.
        s.push_back({0x11, cart_pointer(RULES_FINISH_CELLS + 0x40 * j)});
        s.push_back({0x41, 21 + j});
        s.push_back({0xF1, holds[j]});
    }
    s.push_back({0xF4, 0x0804FEA1});
    s.push_back({0x42, 0});
    return s;
}

// Always writes all 128 slots, so a short script also wipes the tail of a longer one written
// before. Commands past 128 are dropped. There is no status, so the buffer must already reach
// RULES_FINISH_SCRIPT + 1024.
void rules_write_finish_script(std::vector<uint8_t>& b, const std::vector<script_command>& script) {
    for (uint64_t i = 0; i < 128; ++i) {
        const script_command c = i < script.size() ? script[i] : script_command{0, 0};
        le_put32(b, RULES_FINISH_SCRIPT + 8 * i, c.op);
        le_put32(b, RULES_FINISH_SCRIPT + 8 * i + 4, c.argument);
    }
}

bool cart_plant_rules(synthetic_cartridge& cart) {
    for (uint32_t k = 1; k <= 11; ++k) {
        bytes row;
        // Three pairs of item and weight as halfwords, 12 bytes in all. The u suffixes are needed
        // because a braced list in a range-for must have a single element type.
        for (uint32_t v : {0x1000 + k - 1, 10 * k, 0x1007u, 5u, 0u, 255u}) le_append16(row, v);
        if (!cart_plant_bytes(cart, kOddsRows[k - 1], row)) return false;
    }
    bytes items, durations, values, points_words, script, start;
    for (uint32_t k = 0; k < 10; ++k) le_append32(items, 0x1000 + k);
    // The 28th word is the zero terminator after the 27 durations.
    for (uint32_t i = 0; i < 28; ++i) le_append32(durations, i < 27 ? 2 + i : 0);
    for (uint32_t i = 0; i < 16; ++i) le_append32(values, 0x100 + i);
    // Unsigned arithmetic wraps for w below 10 and leaves the bits of the negative number: word 0
    // is 0xFFFFFC18, which is -1000. These are the same words as in rules_gp_points_payload.
    for (uint32_t w = 0; w < 23; ++w) le_append32(points_words, w >= 12 && w <= 14 ? 10 * w : 100 * w - 1000);
    for (const auto& c : kLightning) {
        le_append32(script, c[0]);
        le_append32(script, c[1]);
    }
    for (uint32_t i = 0; i < 32; ++i) le_append32(start, 4 * i - 64);
    // The points are single bytes, unlike the 32-bit words of the other tables in this group, so
    // their odd offset is fine.
    if (!cart_plant_bytes(cart, 0xECDF0, items) || !cart_plant_bytes(cart, 0xEDA04, durations) ||
        !cart_plant_bytes(cart, 0xEC8B4, values) || !cart_plant_bytes(cart, 0xEDB14, script) ||
        !cart_plant_bytes(cart, 0xDB0A9, bytes{10, 8, 6, 4, 3, 2, 1, 0}) ||
        !cart_plant_bytes(cart, 0xECD00, points_words) || !cart_plant_bytes(cart, 0xEF050, start))
        return false;
    // A Thumb immediate holds at most 255, so larger constants take a move and a shift: 75 << 3 =
    // 600. A compare may hold the value itself or one less: the mushroom's 40 is planted as 39,
    // the banana's 40 as 40. Changing a shared instruction, such as the 10 at 0x46788, alters both
    // shells.
    for (const auto& [at, instruction] : kInstructions)
        if (!cart_plant_u16(cart, at, instruction)) return false;
    for (const auto& [at, word] : kWords)
        if (!cart_plant_u32(cart, at, word)) return false;
    // All eight waits differ, so a reader that swaps two offsets returns a different list.
    const uint32_t waits[8] = {1, 2, 4, 8, 16, 32, 64, 8192};
    for (int i = 0; i < 8; ++i)
        if (!cart_plant_bytes(cart, kIntroWaits[i], words({0xF1, waits[i]}))) return false;
    // Planting the zero block first lets a failure be reported, which the writer below cannot do.
    // The block ends at 0xEF978, clear of the item art waits on either side.
    bytes finish(1024, 0);
    if (!cart_plant_bytes(cart, RULES_FINISH_SCRIPT, finish)) return false;
    rules_write_finish_script(cart.bytes, rules_finish_script());
    return true;
}
