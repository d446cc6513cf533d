// The race rules tables: player item odds, roulette and lightning, Grand Prix points, the item
// rules lifted from single Thumb instructions of the cartridge's item code, and the race
// official's records. Every source value is checked against what the reader of its section
// demands before it is written; each failure is the one line of its check.
#include "import/rules_tables.h"

#include <cstdint>
#include <initializer_list>

#include "import/frontend.h"
#include "import/import_engine.h"
#include "pack/item_table.h"

namespace {

constexpr uint32_t kKindOdds = 58;
constexpr uint32_t kKindPoints = 59;
constexpr uint32_t kKindMushroom = 60;
constexpr uint32_t kKindItemStatus = 61;
constexpr uint32_t kKindFantel = 62;
constexpr uint32_t kKindGreenShell = 63;
constexpr uint32_t kKindRedShell = 64;
constexpr uint32_t kKindBanana = 65;
constexpr uint32_t kKindShellOrbit = 67;
constexpr uint32_t kKindOfficial = 38;
// The roulette shares kind 58 with the eleven odds tables, which take ids 1 to 11, so it gets the
// next id.
constexpr uint32_t kRouletteId = 12;

// ---- Player item odds ----
constexpr uint64_t kOddsRows[11] = {0xECE1C, 0xECE50, 0xECE84, 0xECEB0, 0xECEE4, 0xECF10,
                                    0xECF4C, 0xECF88, 0xECFC4, 0xECFF8, 0xED02C};
// Pair slots in one odds payload, the terminator's included, so a row holds at most 15 items.
constexpr uint32_t kOddsPairs = 16;

// ---- Roulette and lightning ----
constexpr uint64_t kRouletteItems = 0xECDF0;
constexpr uint64_t kRouletteDurations = 0xEDA04;
// The word straight after the 27 durations: 0xEDA04 + 27 * 4 = 0xEDA70. Reading another number of
// durations means moving this too.
constexpr uint64_t kRouletteTerminator = 0xEDA70;
constexpr uint32_t kRouletteThresholds[8] = {2, 6, 12, 18, 24, 36, 50, 60};
constexpr uint64_t kRouletteValues = 0xEC8B4;
constexpr uint64_t kLightningScript = 0xEDB14;
constexpr uint32_t kLightningPairs = 36;
constexpr uint32_t kLightningFrames = 14;
// The position of an address here is the state number that a frame stores, so the order matters.
constexpr uint32_t kLightningStates[4] = {0x08048545, 0x08048565, 0x0804858D, 0x080485B5};

// ---- Grand Prix points ----
constexpr uint64_t kPoints = 0xDB0A9;
constexpr uint64_t kPointsWords = 0xECD00;

// ---- Race official ----
constexpr uint64_t kCirrelStart = 0xEF050;
constexpr uint64_t kIntroWaits[8] = {0xEFD7C, 0xEFD84, 0xEF248, 0xEF258, 0xEF278, 0xEF290, 0xEF2B0, 0xEF2C8};

uint16_t u16_at(ri_context* ctx, uint64_t at) { return ri_get_u16(ctx, ctx->source, ctx->source_size, at); }
uint32_t u32_at(ri_context* ctx, uint64_t at) { return ri_get_u32(ctx, ctx->source, ctx->source_size, at); }

void put_source(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, offset, length);
    ri_put(ctx, out, b.data, b.size);
}

// A word that must fit the payload's 32-bit field.
void put_word(ri_context* ctx, ri_buffer* out, uint64_t value) {
    // A MOVS immediate of 2 shifted by 31 gives 0x100000000, which the cast below would cut to 0,
    // so the 64-bit value is tested first.
    if (value > 0xFFFFFFFFu)
        ri_fail(ctx, "struct.pack 'I' value out of range: %lld", static_cast<long long>(value));
    ri_u32(ctx, out, static_cast<uint32_t>(value));
}

// ---- Thumb forms ----

// The high five bits of the 8-bit-immediate forms; the register is the low three bits of the
// instruction's high byte.
enum thumb_form : uint32_t { MOVS = 0x20,
                             CMP = 0x28,
                             ADDS = 0x30,
                             SUBS = 0x38 };

// The immediate of the instruction at `at`, which must be `form` on register `reg`; a wrong
// form fails with "<table>: unexpected Thumb immediate", or with `message` when given.
uint32_t imm(ri_context* ctx, uint64_t at, thumb_form form, uint32_t reg, const char* table,
             const char* message = nullptr) {
    // CMP r0, #30 is 0x281E: the high byte 0x28 equals CMP + 0 and the low byte gives 30. reg must
    // be 0 to 7, because MOVS + 8 equals CMP and would accept the wrong form.
    const uint32_t instruction = u16_at(ctx, at);
    if ((instruction >> 8) != form + reg) {
        if (message != nullptr) ri_fail(ctx, "%s", message);
        ri_fail(ctx, "%s: unexpected Thumb immediate", table);
    }
    return instruction & 0xFF;
}

// The shift amount of LSLS reg, reg, #n at `at`.
uint32_t lsls(ri_context* ctx, uint64_t at, uint32_t reg, const char* table) {
    const uint32_t instruction = u16_at(ctx, at);
    // The mask drops only the five shift bits, so opcode, source and destination register are all
    // compared. LSLS r1, r1, #2 is 0x0089: masked it is 9 = 1 + 8 * 1, and bits 6 to 10 give 2.
    if ((instruction & 0xF83F) != reg + 8 * reg) ri_fail(ctx, "%s: expected LSLS immediate", table);
    return (instruction >> 6) & 31;
}

// A MOVS reg immediate shifted by the LSLS reg, reg that follows it.
struct shifted {
    uint32_t immediate;
    // Kept in 64 bits so that 255 << 31 still shows its full size to the range checks instead of
    // wrapping.
    uint64_t value;
};
shifted movs_lsls(ri_context* ctx, uint64_t movs_at, uint64_t lsls_at, uint32_t reg, const char* table) {
    const uint32_t i = imm(ctx, movs_at, MOVS, reg, table);
    return {i, uint64_t{i} << lsls(ctx, lsls_at, reg, table)};
}

// The instruction at `at` must be exactly `expected` (an imm8 form never holds a negative value).
void expect_instruction(ri_context* ctx, uint64_t at, int64_t expected, const char* message) {
    // cmp_r0 returns -1 for an immediate that cannot be encoded; that fails here whatever the
    // cartridge holds.
    if (expected < 0 || u16_at(ctx, at) != expected) ri_fail(ctx, "%s", message);
}
// CMP r0, #n is 0x2800 + n. Where a caller passes a limit minus one, a limit of 10 expects 0x2809
// and a limit of 0 gives -1, which rejects it.
int64_t cmp_r0(int64_t immediate) { return immediate >= 0 && immediate <= 0xFF ? 0x2800 + immediate : -1; }

// -L as a 32-bit two's complement word.
uint32_t negated(uint32_t literal) { return 0u - literal; }

// Starts a payload with four tag characters and the count, and reserves room for count words.
// Nothing here ties the count to what follows, so each caller must append the matching items
// itself.
ri_buffer* words_payload(ri_context* ctx, const char (&tag)[5], uint32_t count) {
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 8 + 4 * uint64_t{count});
    ri_put(ctx, out, tag, 4);
    ri_u32(ctx, out, count);
    return out;
}

// ---- Odds, roulette, points ----

ri_buffer* player_odds(ri_context* ctx, uint64_t row) {
    // Copies (item, weight) pairs of 16 bits each until item 0 and pads the rest with zeros, so
    // each payload is 8 + 4 * 16 = 72 bytes whatever the row's length.
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 8 + 4 * kOddsPairs);
    ri_put(ctx, out, "GPW1", 4);
    ri_u32(ctx, out, kOddsPairs);
    uint32_t total = 0;
    for (uint32_t p = 0;; ++p) {
        // The loop has no condition of its own and relies on ri_fail not returning. The check
        // stands before the read, so a seventeenth pair is never fetched.
        if (p == kOddsPairs) ri_fail(ctx, "unterminated GP player roulette table");
        const uint32_t item = u16_at(ctx, row + 4 * p);
        const uint32_t weight = u16_at(ctx, row + 4 * p + 2);
        if (item == 0) {
            // The terminator must carry weight 255, and a total below 1 catches a row that begins
            // with its terminator. The sum cannot wrap: at most 15 weights of 65535 are added.
            if (weight != 255 || total < 1 || total > 32767) ri_fail(ctx, "invalid GP player roulette terminator/total");
            ri_u16(ctx, out, item);
            ri_u16(ctx, out, weight);
            break;
        }
        if (!orvane_item_has(item, ORVANE_ITEM_2D_ODDS) || weight == 0)
            ri_fail(ctx, "invalid GP player roulette item/weight");
        total += weight;
        ri_u16(ctx, out, item);
        ri_u16(ctx, out, weight);
    }
    ri_put_zero(ctx, out, 8 + 4 * kOddsPairs - out->length);
    return out;
}

// Runs the lightning script as a small interpreter instead of copying it: commands change visible
// or state, and each 0xF1 records one frame from their present values. The result is 14 bytes,
// each a state number 0 to 3, or 255 for hidden.
void put_lightning_frames(ri_context* ctx, ri_buffer* out) {
    uint8_t frames[kLightningFrames] = {};
    uint32_t count = 0, state = 0;
    bool visible = true;
    // A script without a 0 command simply stops after 36 pairs; the frame count below then decides
    // whether it is accepted.
    for (uint32_t i = 0; i < kLightningPairs; ++i) {
        const uint32_t command = u32_at(ctx, kLightningScript + 8 * uint64_t{i});
        const uint32_t argument = u32_at(ctx, kLightningScript + 8 * uint64_t{i} + 4);
        if (command == 0) break;
        if (command == 0x11) {
            visible = argument != 0;
        } else if (command == 0x43) {
            // a callback with no effect on the frames
        } else if (command == 0xF4) {
            for (uint32_t s = 0; s < 4; ++s)
                if (argument == kLightningStates[s]) state = s;
        } else if (command == 0xF1) {
            if (argument != 4) ri_fail(ctx, "invalid lightning frame duration");
            // The write is bounded but count goes on rising, so a script with too many frames
            // fails at the end rather than overrunning the array.
            if (count < kLightningFrames) frames[count] = visible ? static_cast<uint8_t>(state) : 255;
            ++count;
        } else {
            ri_fail(ctx, "unknown lightning command");
        }
    }
    if (count != kLightningFrames) ri_fail(ctx, "invalid lightning frame count");
    ri_put(ctx, out, frames, kLightningFrames);
}

ri_buffer* roulette(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    // 8 header + 20 items + 54 durations + 16 thresholds + 64 values + 14 lightning frames = 176
    // bytes. The order of the writes below is the payload's layout.
    ri_reserve(ctx, out, 176);
    ri_put(ctx, out, "RLT1", 4);
    ri_u32(ctx, out, 10);
    for (uint64_t k = 0; k < 10; ++k) ri_u16(ctx, out, u16_at(ctx, kRouletteItems + 4 * k));  // low halves
    for (uint64_t i = 0; i < 27; ++i) {
        const uint32_t duration = u32_at(ctx, kRouletteDurations + 4 * i);
        if (duration < 1 || duration > 32767) ri_fail(ctx, "invalid roulette duration");
        ri_u16(ctx, out, duration);
    }
    if (u32_at(ctx, kRouletteTerminator) != 0) ri_fail(ctx, "invalid roulette terminator");
    for (uint32_t t : kRouletteThresholds) ri_u16(ctx, out, t);
    put_source(ctx, out, kRouletteValues, 64);
    put_lightning_frames(ctx, out);
    return out;
}

ri_buffer* gp_points(ri_context* ctx) {
    ri_buffer* out = words_payload(ctx, "GPT1", 8);
    for (uint64_t r = 0; r < 8; ++r) {
        const uint32_t points = ri_get_u8(ctx, ctx->source, ctx->source_size, kPoints + r);
        // Four races at 63 points make 252, which fits a byte; 64 points would make 256.
        if (points > 63) ri_fail(ctx, "GP finish award exceeds four-race byte score budget");
        ri_u8(ctx, out, points);
    }
    ri_u32(ctx, out, 3);
    put_source(ctx, out, kPointsWords, 92);
    return out;
}

// ---- Item rules from Thumb code ----

ri_buffer* mushroom(ri_context* ctx) {
    static constexpr char t[] = "mushroom rules";
    const uint32_t boost = imm(ctx, 0x3AABE, MOVS, 0, t);
    // The immediate of the comparison is one below the value stored: CMP r0, #2 would be written
    // as 3.
    const uint32_t single = imm(ctx, 0x4814E, CMP, 0, t, "mushroom rules: expected actor counter comparison") + 1;
    const shifted golden = movs_lsls(ctx, 0x482CA, 0x482CC, 1, t);
    const shifted acceleration = movs_lsls(ctx, 0x38510, 0x38512, 0, t);
    const uint32_t max_speed = u32_at(ctx, 0x3851C);
    // The low 16 bits of the acceleration must be clear because only its high half is stored: 0x80
    // << 17 = 0x1000000 is written as 0x100. The bound on max_speed is strict because one is added
    // to it on writing.
    if (acceleration.immediate == 0 || boost == 0 || golden.value < 1 || golden.value > 65535 ||
        (acceleration.value & 0xFFFF) != 0 || acceleration.value > 0x7FFF0000u || max_speed >= 0x7E00000u)
        ri_fail(ctx, "mushroom rules: source values out of range");
    ri_buffer* out = words_payload(ctx, "MUS1", 5);
    ri_words(ctx, out, 5, boost, single, static_cast<uint32_t>(golden.value),
             static_cast<uint32_t>(acceleration.value >> 16), max_speed + 1);
    return out;
}

ri_buffer* item_status(ri_context* ctx) {
    static constexpr char t[] = "item status rules";
    // Proves that the three r0 immediates read below are doubled by the instruction after them
    // (0x0040 is LSLS r0, r0, #1), which justifies the factor 2. star_cpu comes from r1 and is
    // stored undoubled.
    for (uint64_t at : {0x48614, 0x483E6, 0x4847E})
        expect_instruction(ctx, at, 0x0040, "item status rules: expected LSLS r0,r0,1");
    const uint32_t star_player = 2 * imm(ctx, 0x48612, MOVS, 0, t);
    const uint32_t star_cpu = imm(ctx, 0x4860C, MOVS, 1, t);
    const uint32_t lightning = 2 * imm(ctx, 0x483E4, MOVS, 0, t);
    const uint32_t lightning_again = 2 * imm(ctx, 0x4847C, MOVS, 0, t);
    // Only one lightning duration is stored, so both places in the cartridge must agree. The limit
    // 48 applies to the doubled value and means an immediate of at least 24.
    if (lightning < 48 || star_cpu == 0 || star_player == 0 || lightning != lightning_again)
        ri_fail(ctx, "item status rules: invalid or unequal source duration");
    ri_buffer* out = words_payload(ctx, "SAT1", 3);
    ri_words(ctx, out, 3, star_player, star_cpu, lightning);
    return out;
}

ri_buffer* fantel(ri_context* ctx) {
    static constexpr char t[] = "Fantel rules";
    const shifted invisibility = movs_lsls(ctx, 0x486B8, 0x486BA, 0, t);
    const shifted lock = movs_lsls(ctx, 0x48974, 0x48976, 0, t);
    const uint32_t orbit = imm(ctx, 0x488E6, MOVS, 0, t);
    // The cartridge compares with one less than orbit, so the two instructions are tied together
    // here. With orbit 0, cmp_r0 gets -1 and the import already fails on this line.
    expect_instruction(ctx, 0x48B4E, cmp_r0(int64_t{orbit} - 1), "Fantel rules: unequal approach and departure");
    const shifted step = movs_lsls(ctx, 0x4893C, 0x4893E, 2, t);
    const shifted step_b = movs_lsls(ctx, 0x489EC, 0x489EE, 3, t);
    const shifted step_c = movs_lsls(ctx, 0x48AD6, 0x48AD8, 5, t);
    // One orbit step is stored for three places that load it into r2, r3 and r5. The shifted
    // values are compared, so 1 << 8 and 2 << 7 count as equal.
    if (step_b.value != step.value || step_c.value != step.value) ri_fail(ctx, "Fantel rules: unequal orbit steps");
    const shifted bob = movs_lsls(ctx, 0x48A56, 0x48A58, 3, t);
    const shifted repel = movs_lsls(ctx, 0x48BC0, 0x48BC2, 0, t);
    const uint32_t literal = u32_at(ctx, 0x48C00);
    // Invisibility, lock, step and bob must fit 15 bits, the last two values 24 bits. The literal
    // is a negative word: 0xFFFFFF00 passes as 0x100, while 0xFF000000 negates to 0x1000000 and
    // fails.
    if (invisibility.immediate == 0 || lock.immediate == 0 || orbit == 0 || step.immediate == 0 ||
        bob.immediate == 0 || repel.immediate == 0 || invisibility.value > 0x7FFF || lock.value > 0x7FFF ||
        step.value > 0x7FFF || bob.value > 0x7FFF || repel.value > 0xFFFFFF || literal == 0 ||
        negated(literal) >= 0x1000000)
        ri_fail(ctx, "%s: source values out of range", t);
    ri_buffer* out = words_payload(ctx, "FAN1", 7);
    ri_words(ctx, out, 7, invisibility.value, lock.value, orbit, step.value, bob.value, repel.value, negated(literal));
    return out;
}

ri_buffer* green_shell(ri_context* ctx) {
    static constexpr char t[] = "green shell rules";
    const shifted bonus = movs_lsls(ctx, 0x46876, 0x46878, 2, t);
    const uint32_t max_speed = imm(ctx, 0x46890, MOVS, 0, t);
    // A cap of 10 must go with CMP r0, #9 at the other address, since one stored number has to
    // describe both. This also keeps the cap at 1 or more, so the range check below leaves it out.
    expect_instruction(ctx, 0x4688C, cmp_r0(int64_t{max_speed} - 1), "green shell rules: speed cap mismatch");
    const uint32_t grace = imm(ctx, 0x46788, MOVS, 4, t);
    const uint32_t walls = imm(ctx, 0x468E4, MOVS, 0, t);
    const uint32_t release = imm(ctx, 0x44CDA, CMP, 0, t);
    const uint32_t hold = imm(ctx, 0x4714E, CMP, 0, t) + 1;
    const shifted velocity = movs_lsls(ctx, 0x47890, 0x47892, 2, t);
    const uint32_t literal = u32_at(ctx, 0x47880);
    if (bonus.value > 0x7FFF || walls < 1 || walls > 7 || release == 0 || velocity.immediate == 0 ||
        velocity.value > 0xFFFFFF || literal == 0 || negated(literal) >= 0x1000000)
        ri_fail(ctx, "%s: source values out of range", t);
    ri_buffer* out = words_payload(ctx, "GSH1", 8);
    ri_words(ctx, out, 8, bonus.value, max_speed, grace, walls, release, hold, velocity.value, negated(literal));
    return out;
}

ri_buffer* red_shell(ri_context* ctx) {
    static constexpr char t[] = "red/Nettik shell rules";
    const shifted bonus = movs_lsls(ctx, 0x46AA6, 0x46AA8, 2, t);
    const uint32_t max_speed = imm(ctx, 0x46AC0, MOVS, 0, t);
    expect_instruction(ctx, 0x46ABC, cmp_r0(int64_t{max_speed} - 1), "red shell rules: speed cap mismatch");
    // Grace, hold, velocity and the negative literal are read from the same addresses as for the
    // green shell, so both payloads carry equal values.
    const uint32_t grace = imm(ctx, 0x46788, MOVS, 4, t);
    const uint32_t route = imm(ctx, 0x46802, MOVS, 0, t);
    const uint32_t release = imm(ctx, 0x45344, CMP, 0, t);
    expect_instruction(ctx, 0x45DC2, cmp_r0(release), "red shell rules: release clocks differ");
    const uint32_t hold = imm(ctx, 0x4714E, CMP, 0, t) + 1;
    const uint32_t speed_50 = imm(ctx, 0x44EF0, MOVS, 2, t);
    const uint32_t speed_100 = imm(ctx, 0x44EC6, MOVS, 2, t);
    const uint32_t speed_150 = imm(ctx, 0x44EF4, MOVS, 2, t);
    const uint32_t acceleration = imm(ctx, 0x44F02, ADDS, 0, t);
    const uint32_t deceleration = imm(ctx, 0x44EFA, SUBS, 0, t);
    const uint32_t arm = imm(ctx, 0x45DD4, CMP, 0, t);
    const uint32_t deadline = u32_at(ctx, 0x45B00);
    // Only the high half of the deadline is used: the second place holds just that half, and the
    // payload gets it plus one. 0x012BFFFF gives 0x12B, stored as 300. The upper bound below keeps
    // the stored number within 0x7FFF.
    if (u32_at(ctx, 0x4649C) != deadline >> 16) ri_fail(ctx, "red shell rules: trap deadlines differ");
    const uint32_t trap_lock = imm(ctx, 0x459A0, CMP, 0, t);
    const shifted velocity = movs_lsls(ctx, 0x47890, 0x47892, 2, t);
    const uint32_t literal = u32_at(ctx, 0x47880);
    if (route == 0 || release == 0 || speed_50 == 0 || speed_100 == 0 || speed_150 == 0 || acceleration == 0 ||
        deceleration == 0 || arm == 0 || trap_lock == 0 || velocity.immediate == 0 || literal == 0 ||
        deadline > 0x7FFEFFFF || negated(literal) > 0xFFFFFF || bonus.value > 0x7FFF || velocity.value >= 0x1000000)
        ri_fail(ctx, "%s: source values out of range", "red shell rules");
    ri_buffer* out = words_payload(ctx, "RSH1", 16);
    ri_words(ctx, out, 16, bonus.value, max_speed, grace, route, release, hold, speed_50, speed_100, speed_150,
             acceleration, deceleration, arm, (deadline >> 16) + 1, trap_lock, velocity.value, negated(literal));
    return out;
}

ri_buffer* banana(ri_context* ctx) {
    static constexpr char t[] = "banana rules";
    // 0x0100 is LSLS r0, r0, #4 and 0x1140 is ASRS r0, r0, #5. Both copies of each must match
    // exactly, so the two powers of two below have only one possible value.
    expect_instruction(ctx, 0x47C94, 0x0100, "banana rules: unequal player throw shifts");
    expect_instruction(ctx, 0x47CAA, 0x0100, "banana rules: unequal player throw shifts");
    expect_instruction(ctx, 0x47D1E, 0x1140, "banana rules: unequal CPU flight divisors");
    expect_instruction(ctx, 0x47D2E, 0x1140, "banana rules: unequal CPU flight divisors");
    // Shift 4 plus 15 gives 1 << 19 = 524288.
    const uint32_t throw_speed = 1u << (((u16_at(ctx, 0x47C94) >> 6) & 31) + 15);
    // 0x1140 >> 6 is 69, and & 31 removes the opcode bits to leave 5, so the result is 1 << 5 =
    // 32.
    const uint32_t flight_ticks = 1u << ((u16_at(ctx, 0x47D1E) >> 6) & 31);
    const shifted arc = movs_lsls(ctx, 0x47CAE, 0x47CB0, 0, t);
    const shifted arc_cpu = movs_lsls(ctx, 0x47D32, 0x47D34, 0, t);
    if (arc.value != arc_cpu.value) ri_fail(ctx, "banana rules: unequal throw arcs");
    const uint32_t gravity = negated(u32_at(ctx, 0x47BB0));
    const uint32_t grace = imm(ctx, 0x47D44, MOVS, 0, t);
    const uint32_t release = imm(ctx, 0x47C08, CMP, 0, t);
    const uint32_t hold = imm(ctx, 0x48014, CMP, 0, t) + 1;
    const shifted velocity = movs_lsls(ctx, 0x4795E, 0x47960, 1, t);
    const uint32_t destruction_gravity = negated(u32_at(ctx, 0x47880));
    ri_buffer* out = words_payload(ctx, "BAN1", 9);
    ri_words(ctx, out, 2, throw_speed, flight_ticks);
    // The arc and the velocity are still 64-bit shifted values here, so they go through put_word,
    // which fails when one does not fit 32 bits.
    put_word(ctx, out, arc.value);
    ri_words(ctx, out, 4, gravity, grace, release, hold);
    put_word(ctx, out, velocity.value);
    ri_u32(ctx, out, destruction_gravity);
    return out;
}

ri_buffer* shell_orbit(ri_context* ctx) {
    const uint32_t radius_a = u16_at(ctx, 0x46DFE), radius_b = u16_at(ctx, 0x46F66), period = u16_at(ctx, 0x46E5E);
    if ((radius_a >> 8) != MOVS + 1 || (radius_b >> 8) != MOVS + 3 || (period >> 8) != MOVS + 0)
        ri_fail(ctx, "shell orbit: expected MOVS immediates");
    if ((radius_a & 0xFF) != (radius_b & 0xFF)) ri_fail(ctx, "shell orbit: inconsistent radius");
    // These four instructions compute r1 * 4 + r1 and turn the low byte into a multiple of 0x100,
    // so the angle moves by 5 * 0x100 per count. The step below holds only for this exact
    // sequence.
    if (u16_at(ctx, 0x46DFA) != 0x0088 || u16_at(ctx, 0x46DFC) != 0x1840 || u16_at(ctx, 0x46E02) != 0x0600 ||
        u16_at(ctx, 0x46E04) != 0x1400)
        ri_fail(ctx, "shell orbit: unexpected angle expression");
    // The shift is 2, so step is 0x400; with the 0x100 added on writing it becomes 0x500, the
    // factor five of the angle expression.
    const uint32_t step = 0x100u << ((u16_at(ctx, 0x46DFA) >> 6) & 31);
    const uint32_t radius = radius_a & 0xFF;
    if (radius == 0 || step >= 0xFF00) ri_fail(ctx, "shell orbit: out of range");
    ri_buffer* out = words_payload(ctx, "ORB1", 3);
    ri_words(ctx, out, 3, radius, step + 0x100, (period & 0xFF) + 1);
    return out;
}

// ---- Race official ----

ri_buffer* race_official(ri_context* ctx) {
    ri_buffer* out = words_payload(ctx, "CRL1", 16);
    put_source(ctx, out, kCirrelStart, 128);
    uint64_t bank_cells[8];
    ri_buffer* finish = ri_fe_finish_cirrel_program(ctx, bank_cells);
    ri_put_buf(ctx, out, finish);
    ri_buf_free(ctx, finish);
    ri_put(ctx, out, "IAC1", 4);
    ri_u16(ctx, out, 8);
    ri_u16(ctx, out, 0);
    for (uint64_t at : kIntroWaits) {
        const uint32_t command = u32_at(ctx, at), wait = u32_at(ctx, at + 4);
        // Each address must hold the command 0xF1 with its wait in the next word. The bound of
        // 8192 also lets the wait go into 16 bits without loss.
        if (command != 0xF1 || wait < 1 || wait > 8192) ri_fail(ctx, "invalid item art intro wait");
        ri_u16(ctx, out, wait);
    }
    return out;
}

}  // namespace

void ri_rules_tables(ri_context* ctx) {
    // Ids start at 1 and rows at 0, so id 11 reads kOddsRows[10]. Each new payload is handed to
    // ri_section, and nothing here frees one.
    for (uint32_t id = 1; id <= 11; ++id) ri_section(ctx, kKindOdds, id, 1, player_odds(ctx, kOddsRows[id - 1]));
    ri_section(ctx, kKindOdds, kRouletteId, 1, roulette(ctx));
    ri_section(ctx, kKindPoints, 1, 3, gp_points(ctx));
    ri_section(ctx, kKindMushroom, 1, 1, mushroom(ctx));
    ri_section(ctx, kKindItemStatus, 1, 1, item_status(ctx));
    ri_section(ctx, kKindFantel, 1, 1, fantel(ctx));
    ri_section(ctx, kKindGreenShell, 1, 1, green_shell(ctx));
    ri_section(ctx, kKindRedShell, 1, 1, red_shell(ctx));
    ri_section(ctx, kKindBanana, 1, 1, banana(ctx));
    ri_section(ctx, kKindShellOrbit, 1, 1, shell_orbit(ctx));
    ri_section(ctx, kKindOfficial, 1, 3, race_official(ctx));
}
