/*
 * Builds big-endian sound tables byte by byte and plants them into a cartridge image. One function
 * lays out a single instrument bank at fixed offsets; the other writes the sequence table, bank
 * lists, bank table and sample data, calling the first once and pointing all 21 bank rows at that
 * one copy. The offsets in one table must match where the bytes after it land, so the order of the
 * appends matters.
 */
#include "support/tundrel_sound.h"

#include <bit>

namespace {

constexpr auto be16 = tundrel_set_be16;
constexpr auto be32 = tundrel_set_be32;

}  // namespace

std::vector<uint8_t> tundrel_sound_bank(const tundrel_sound_plan& plan) {
    std::vector<uint8_t> b(16 + 0x218, 0);
    // Offsets passed here count from the list base, 16 bytes into the bank; direct writes to `b`
    // must add that 16 themselves.
    auto at = [&](uint32_t list_offset, uint32_t v) { be32(b, 16 + uint64_t{list_offset}, v); };
    be32(b, 0, plan.instruments + plan.extra_instruments);
    be32(b, 4, 1);
    at(0, 0x60);
    at(4, 0x20);
    at(8, 0x40);
    at(12, 0);
    auto instrument = [&](uint32_t o, uint8_t lo, uint8_t hi, uint8_t release, uint32_t env,
                          std::pair<uint32_t, float> sounds[3]) {
        b[16 + o] = 1, b[16 + o + 1] = lo, b[16 + o + 2] = hi, b[16 + o + 3] = release;
        at(o + 4, env);
        for (int k = 0; k < 3; ++k) {
            at(o + 8 + 8 * k, sounds[k].first);
            at(o + 12 + 8 * k, std::bit_cast<uint32_t>(sounds[k].second));
        }
    };
    std::pair<uint32_t, float> first[3] = {{0x150, 1.0f}, {0x150, 1.5f}, {0, 0.0f}};
    std::pair<uint32_t, float> second[3] = {{0x150, 2.0f}, {0x170, 0.5f}, {0, 0.0f}};
    instrument(0x20, 10, 100, 200, 0x80, first);
    instrument(0x40, 0, 127, 100, 0x80, second);
    at(0x60, 0x70);
    b[16 + 0x70] = 50, b[16 + 0x71] = 64;
    at(0x74, 0x170);
    at(0x78, std::bit_cast<uint32_t>(1.0f));
    at(0x7C, 0x140);
    // 48 points of 4 bytes fill 0x80 up to 0x140, so a longer plan is cut off there instead of
    // running into the second envelope.
    for (size_t i = 0; i < plan.envelope.size() && i < 48; ++i) {
        be16(b, 16 + 0x80 + 4 * i, static_cast<uint16_t>(plan.envelope[i].first));
        be16(b, 16 + 0x82 + 4 * i, static_cast<uint16_t>(plan.envelope[i].second));
    }
    at(0x140, 5u << 16 | 100);
    at(0x144, 0);
    auto sample = [&](uint32_t o, uint32_t address, uint32_t loop, uint32_t size) {
        at(o + 4, address);
        at(o + 8, loop);
        at(o + 12, 0x1D0);
        at(o + 16, size);
    };
    sample(0x150, 0, 0x190, plan.adpcm_size);
    sample(0x170, plan.second_address, 0x1C0, 45);
    at(0x190, plan.loop_start);
    at(0x194, plan.loop_end);
    at(0x198, plan.loop_count);
    for (uint32_t k = 0; k < 16; ++k) be16(b, 16 + 0x1A0 + 2 * k, 0x0101 * (k + 1));
    at(0x1D0, plan.book_order);
    at(0x1D4, plan.predictors);
    // The cap of 64 bytes ends the coefficients at 0x218, the end of the block, whatever
    // `predictors` declares.
    for (uint32_t k = 0; k < 32 * plan.predictors && k < 64; ++k) b[16 + 0x1D8 + k] = static_cast<uint8_t>(k);
    // With extra instruments the bank lists only them: their pointers overwrite the first
    // planned rows (up to 0x140 for 79 of them); rows and samples go behind the codebook.
    if (plan.extra_instruments != 0) {
        // Each extra takes 64 bytes: a 32-byte instrument row, then its sample at +32. Pointer 78,
        // the last of 79, sits at 4 + 4 * 78 = 0x13C, just short of the envelope at 0x140 that
        // these rows use.
        b.resize(16 + 0x218 + 64 * plan.extra_instruments);
        be32(b, 0, plan.extra_instruments);
        for (uint32_t i = 0; i < plan.extra_instruments; ++i) {
            const uint32_t row = 0x218 + 64 * i;
            std::pair<uint32_t, float> sounds[3] = {{row + 32, 1.0f}, {0, 0.0f}, {0, 0.0f}};
            instrument(row, 0, 127, 10, 0x140, sounds);
            sample(row + 32, 0, 0x1C0, plan.extra_size);
            at(4 + 4 * i, row);
        }
    }
    return b;
}

void tundrel_plant_sound(tundrel_image& image, const tundrel_sound_plan& plan) {
    using namespace tundrel_sound_layout;
    std::vector<uint8_t> sequences;
    be16(sequences, 2, 30);
    for (uint32_t i = 0; i < 30; ++i) {
        // Scripts start behind the 30 rows (4 + 8 * 30 = 244) and lie 4 bytes apart, though each
        // is 3 long.
        const uint32_t script = 244 + 4 * i;
        be32(sequences, 4 + 8 * i, script);
        be32(sequences, 8 + 8 * i, 3);
        sequences.resize(script + 3);
        sequences[script] = 0xD3, sequences[script + 1] = static_cast<uint8_t>(i), sequences[script + 2] = 0xFF;
    }
    image.plant(kSequenceTable, sequences);
    std::vector<uint8_t> lists;
    // Every offset is 60, the first byte after these 30 halfwords, so all sequences share the two
    // bytes pushed next.
    for (uint32_t i = 0; i < 30; ++i) be16(lists, 2 * i, 60);
    lists.push_back(1);
    lists.push_back(1);
    image.plant(kBankLists, lists);
    const std::vector<uint8_t> bank = tundrel_sound_bank(plan);
    std::vector<uint8_t> banks;
    be16(banks, 2, 21);
    for (uint32_t b = 0; b < 21; ++b) {
        // 172 is 4 + 8 * 21, the end of the rows, where the bank is appended below.
        be32(banks, 4 + 8 * b, 172);
        be32(banks, 8 + 8 * b, static_cast<uint32_t>(bank.size()));
    }
    banks.insert(banks.end(), bank.begin(), bank.end());
    image.plant(kBankTable, banks);
    std::vector<uint8_t> samples;
    for (uint32_t b = 0; b < 21; ++b) be32(samples, 4 + 8 * b, 0x100);
    samples.resize(0x100);
    // The cast wraps the pattern at 256: k = 37 gives 262, stored as 6.
    for (uint32_t k = 0; k < kSampleDataSize; ++k) samples.push_back(static_cast<uint8_t>(k * 7 + 3));
    image.plant(kSampleTable, samples);
}
