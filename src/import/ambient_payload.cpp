// The ambient animation of one course as data: the cartridge's palette scripts are walked into
// frames and lanes, its palette callbacks become colour patches, and the few hand-written
// per-theme routines are replayed as fixed programs.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "import/course_convert.h"
#include "import/import_engine.h"

namespace {

// Builds one course's "AMB1" payload. ri_ambient_payload seeds the data buffer with object
// colours, adds an initial patch for some ambient sets, imports the palette scripts as lanes and
// lets the theme add its own. Everything passes through one ri_ambient_builder: append_patch
// stores bytes and a record, append_frame takes the patches from a given index to the end, and
// append_lane takes the frames from a given index to the end. So patches must precede their frame,
// frames their lane, and one lane must be closed before the next one's frames are added.
// ambient_builder_finish joins the tables and frees them.
constexpr uint32_t kRoad = 0, kSky = 1, kObject = 2, kSkyTiles = 3;
// Indexed by patch target. The first three limits count colours, the others bytes, and start plus
// count may reach the limit but not pass it.
constexpr uint32_t kTargetBounds[7] = {64, 64, 128, 16384, 4096, 4096, 4096};
constexpr uint64_t kMaxData = 262144;
constexpr uint32_t kMaxInitialPatches = 32;
constexpr uint32_t kMaxPatches = 768;
constexpr uint32_t kMaxFrames = 256;
// Theme 6 fills this limit with one sky and two road patches in each frame.
constexpr uint32_t kMaxFramePatches = 3;
constexpr uint32_t kMaxLanes = 16;
constexpr uint32_t kCommandBudget = 256;
// Cannot be mistaken for a real loop target: those are frame numbers relative to the lane's first
// frame, and kMaxFrames keeps them at 256 or below.
constexpr uint32_t kNoLoop = 0xFFFF;

constexpr uint64_t kObjectColours = 0x66E4C;  // 80 colours after the course's 48
constexpr uint64_t kObjectColourBytes = 160;
constexpr uint64_t kSharedScript = 0xF1B38;

// Script opcodes.
constexpr uint32_t kEnd = 0, kSetArgument = 0x41, kWait = 0xF1, kJump = 0xF2, kCallback = 0xF4;

// A callback that copies `colours` colours from base + 32A, or through the pointer at base + 4A.
struct table_row {
    uint32_t routine;
    // For example, 113 means sky colour 17, and 26 means road colour 26.
    uint32_t first;  // below 96 road palette, else sky palette at first - 96
    uint32_t colours;
    uint32_t base;
    bool pointers;
};
constexpr table_row kTableRows[] = {
    {0x5A0A0, 26, 2, 0xF1704, true},
    {0x5A0D0, 16, 6, 0x71304, false},
    {0x5A0FC, 22, 4, 0x71310, false},
    {0x5A128, 32, 8, 0x714BC, false},
    {0x5A188, 25, 5, 0x716DC, false},
    {0x5A1B4, 30, 2, 0xF1A1C, true},
    {0x5A1E4, 60, 2, 0xF1B2C, true},
    {0x5A214, 113, 5, 0xF1B88, true},
    {0x5A244, 97, 15, 0xF1C1C, true},
    {0x5A36C, 12, 3, 0xF20A4, true},
    {0x5A39C, 37, 9, 0xF211C, true},
    {0x5A3CC, 125, 3, 0xF21C4, true},
    {0x5A3FC, 22, 4, 0xF2220, true},
    {0x5A474, 24, 5, 0xF22E8, true},
    {0x5A4A4, 10, 4, 0xF23D0, true},
    {0x5A4D4, 10, 5, 0xF24E0, true},
    {0x5A504, 29, 3, 0xF2554, true},
    {0x5A534, 113, 4, 0x718C4, false},
    {0x5A560, 124, 4, 0x718CE, false},
    {0x5A58C, 113, 5, 0xF2794, true},
    {0x5A5BC, 147, 11, 0xF287C, true},
};

// Palette scripts of each ambient set, in table order (imported last to first).
struct registration {
    uint32_t sets[2];  // a second set of 0: none
    // Unused slots are zero and are skipped on import.
    uint32_t scripts[4];
};
// One script may serve several sets: 0xF256C is listed for both 17 and 21. A set with no row gets
// the shared script and whatever its theme adds.
constexpr registration kRegistrations[] = {
    {{2, 5}, {0xF128C, 0xF136C}},
    {{3, 35}, {0xF212C}},
    {{9, 0}, {0xF171C, 0xF176C}},
    {{10, 0}, {0xF160C}},
    {{13, 0}, {0xF144C, 0xF152C}},
    {{16, 0}, {0xF17D4, 0xF188C, 0xF1984, 0xF1A34}},
    {{17, 0}, {0xF256C}},
    {{19, 0}, {0xF27B4, 0xF28A0}},
    {{21, 0}, {0xF256C, 0xF2664, 0xF26FC}},
    {{23, 0}, {0xF21D0, 0xF2230, 0xF2298}},
    {{33, 0}, {0xF20B4}},
    {{42, 0}, {0xF2308, 0xF23E8}},
    {{44, 0}, {0xF24EC}},
    {{49, 0}, {0xF2664, 0xF26FC}},
    {{51, 0}, {0xF27B4}},
};

ri_context* ctx_of(ri_ambient_builder* b) { return b->ctx; }

// The cartridge address of the colours a callback takes for argument A.
int64_t direct(uint64_t base, uint64_t a) { return static_cast<int64_t>(base + 32 * a); }
// Table slots are 4 bytes wide, so A = 3 with base 0xF1704 reads the pointer stored at 0xF1710.
// The result is where the colours start, not the colours themselves.
int64_t through(ri_ambient_builder* b, uint64_t base, uint64_t a) {
    ri_context* ctx = ctx_of(b);
    return static_cast<int64_t>(ri_pointer(ctx, ctx->source, ctx->source_size, rc_offset(ctx, static_cast<int64_t>(base + 4 * a))));
}

// The count is in colours of two bytes each, while append_patch takes a length in bytes.
void patch_from(ri_ambient_builder* b, uint32_t target, uint32_t start, int64_t source, uint32_t colours) {
    const ri_bytes bytes = rc_span(ctx_of(b), source, 2ll * colours);
    append_patch(b, target, start, bytes.data, bytes.size, false);
}

// Replays one script callback as one or two patches, without making a frame: the script's next
// wait gathers them. Routines that don't fit the plain copy pattern are handled in the switch, the
// rest are looked up in kTableRows, and an unknown routine stops the import instead of losing an
// effect.
void callback(ri_ambient_builder* b, uint32_t routine, uint64_t a) {
    ri_context* ctx = ctx_of(b);
    switch (routine) {
        case 0x5A020:
            // The colours lie in two runs, so the index restarts at 10: A = 12 reads 0x7110E + 64
            // = 0x7114E. Together with routine 0x5A060, which writes colours 32 to 36, this covers
            // road colours 32 to 47.
            patch_from(b, kRoad, 37, a < 10 ? direct(0x70F2E, a) : direct(0x7110E, a - 10), 11);
            return;
        case 0x5A060:
            patch_from(b, kRoad, 32, a < 10 ? direct(0x7104C, a) : direct(0x7122C, a - 10), 5);
            return;
        case 0x5A274: patch_from(b, kObject, 40, through(b, 0xF1CB0, a), 6); return;
        case 0x5A2A4: patch_from(b, kObject, 8, through(b, 0xF1E08, a), 6); return;
        case 0x5A320:
            // Two pointer tables share the same A, the first for sky colours 16 to 31 and the
            // second for 0 to 15. The first table has room for seven pointers before the second
            // begins.
            patch_from(b, kSky, 16, through(b, 0xF1F44, a), 16);
            patch_from(b, kSky, 0, through(b, 0xF1F60, a), 16);
            return;
        case 0x5A42C: {
            // Byte offsets into one row: +10 is its colour 5 and +18 its colour 9, so colour 8 is
            // skipped. Routine 0x5A3FC uses the same pointer table but takes colours 0 to 3.
            const int64_t p = through(b, 0xF2220, a);
            patch_from(b, kRoad, 16, p + 10, 3);
            patch_from(b, kRoad, 19, p + 18, 3);
            return;
        }
        case 0x5A154: {
            // Copied to a local array because the first colour has to be changed and the cartridge
            // bytes must stay as they are.
            const ri_bytes bytes = rc_span(ctx, direct(0x7159C, a), 20);
            uint8_t colours[20];
            std::memcpy(colours, bytes.data, sizeof colours);
            colours[0] = colours[1] = 0;  // the first colour stays black
            append_patch(b, kRoad, 0, colours, sizeof colours, false);
            return;
        }
        default: break;
    }
    for (const table_row& row : kTableRows) {
        if (row.routine != routine) continue;
        const uint32_t target = row.first < 96 ? kRoad : kSky;
        // Turns the combined numbering into a start within the chosen palette: 147 becomes sky
        // colour 51, and its 11 colours end at 61, inside the limit of 64.
        const uint32_t start = row.first < 96 ? row.first : row.first - 96;
        patch_from(b, target, start, row.pointers ? through(b, row.base, a) : direct(row.base, a), row.colours);
        return;
    }
    ri_fail(ctx, "unsupported ambient palette callback %x", routine);
}

// Sky colours of theme 23: each channel of A moved toward B by t / 32768.
uint16_t blend(uint16_t a, uint16_t b, int64_t t) {
    uint16_t out = 0;
    // Handles the three 5-bit channels at bits 0, 5 and 10; bit 15 of the result stays clear.
    for (int shift = 0; shift < 15; shift += 5) {
        const int64_t ca = (a >> shift) & 31, cb = (b >> shift) & 31;
        // With channels 10 and 20 and t = 16384 the step is (10 * 16384) >> 15 = 5, giving 15. A
        // falling channel has a negative product, and the shift rounds it down: from 20 toward 10
        // with t = 1 gives 19.
        const int64_t c = ca + (((cb - ca) * t) >> 15);
        out |= static_cast<uint16_t>((c & 31) << shift);
    }
    return out;
}
// Averages each channel on its own, so no carry spills into the next one. Odd sums round down: 10
// and 13 give 11.
uint16_t halfway(uint16_t a, uint16_t b) {
    uint16_t out = 0;
    for (int shift = 0; shift < 15; shift += 5)
        out |= static_cast<uint16_t>(((((a >> shift) & 31) + ((b >> shift) & 31)) >> 1) << shift);
    return out;
}

// Appends the lanes of the themes that have a fixed program; other themes add nothing here. Each
// case notes script_count before its frames, because append_lane takes every frame from that index
// to the end.
void theme_program(ri_ambient_builder* b, uint32_t theme) {
    ri_context* ctx = ctx_of(b);
    static constexpr uint32_t kOne[4] = {1, 0, 0, 0};
    switch (theme) {
        case 6: {
            const uint32_t first = b->script_count;
            // Makes 64 frames of three patches. The sky rows take 64 * 96 = 0x1800 bytes, so the
            // road rows at 0xE9B74 follow directly. Each road row holds 48 colours but is split in
            // two: its last 16 go to road colours 48 to 63, leaving 32 to 47 untouched.
            for (int64_t k = 0; k < 64; ++k) {
                const uint32_t p0 = b->patch_count;
                patch_from(b, kSky, 0, 0xE8374 + 96 * k, 48);
                patch_from(b, kRoad, 0, 0xE9B74 + 96 * k, 32);
                patch_from(b, kRoad, 48, 0xE9BB4 + 96 * k, 16);
                append_frame(b, 4, p0);
            }
            append_lane(b, 0, 0, 1, 0, first, 0, 0, 0, nullptr);
            return;
        }
        case 8: {
            const uint32_t first = b->script_count;
            for (uint64_t k = 0; k < 3; ++k) {
                // Two levels of pointers: three outer entries each lead to a list of six tile
                // blocks, giving 18 frames in one lane.
                const uint64_t p = ri_pointer(ctx, ctx->source, ctx->source_size, 0xE8124 + 4 * k);
                for (uint64_t j = 0; j < 6; ++j) {
                    const uint64_t q = ri_pointer(ctx, ctx->source, ctx->source_size, rc_offset(ctx, static_cast<int64_t>(p + 4 * j)));
                    const ri_bytes tiles = rc_span(ctx, static_cast<int64_t>(q), 1664);
                    const uint32_t p0 = b->patch_count;
                    append_patch(b, kSkyTiles, 7328, tiles.data, tiles.size, false);
                    append_frame(b, 2, p0);
                }
            }
            append_lane(b, 0, 0, 2, 0, first, 0, 0, 0, nullptr);
            append_table_lane(b, 0xE80CC, 4, 2, kRoad, 42, 4, 0);
            return;
        }
        case 10: append_table_lane(b, 0xE8260, 8, 6, kRoad, 33, 8, 1); return;
        case 11: {
            // The 12 pointers read here end at 0xE81C0, where the two small tables used below
            // begin.
            append_table_lane(b, 0xE8190, 12, 16, kSky, 6, 5, 0);
            const uint32_t first = b->script_count;
            for (uint64_t f = 0; f < 2; ++f) {
                const uint32_t p0 = b->patch_count;
                // The table slot is already chosen by 4 * f, so A is 0: f = 1 reads the pointers
                // at 0xE81C4 and 0xE81CC.
                patch_from(b, kSky, 40, through(b, 0xE81C0 + 4 * f, 0), 3);
                patch_from(b, kSky, 46, through(b, 0xE81C8 + 4 * f, 0), 2);
                append_frame(b, 5, p0);
            }
            append_lane(b, 0, 1, 0, 0, first, 0, 0, 0, kOne);
            return;
        }
        case 13: {
            const uint32_t first = b->script_count;
            // A frame without patches: first_patch equals patch_count, so its count is 0. It has
            // to exist because append_lane refuses a lane with no frames.
            append_frame(b, 1, b->patch_count);
            const uint32_t self = b->lane_count;
            // These are the indices of the four lanes imported just below. They hold because
            // import_palette_script appends exactly one lane per call; any lane added in between
            // would shift them. With three lanes already present, self is 3 and next is 4, 5, 6,
            // 7.
            const uint32_t next[4] = {self + 1, self + 2, self + 3, self + 4};
            append_lane(b, 1, 0, 5, 0, first, 0, 0, 0, next);
            for (uint64_t script : {0xF1B9Cu, 0xF1C30u, 0xF1CE0u, 0xF1E34u}) import_palette_script(b, script, 1);
            return;
        }
        case 17: {
            uint32_t first = b->script_count;
            for (int64_t i = 0; i < 41; ++i) {
                const uint32_t p0 = b->patch_count;
                // The source steps back one colour at i = 33: both i = 32 and i = 33 read 0xE8362.
                // That colour is therefore shown for 16 and then again for 64 before the walk goes
                // on.
                patch_from(b, kRoad, 0, i < 33 ? 0xE8322 + 2 * i : 0xE8320 + 2 * i, 1);
                append_frame(b, i < 33 ? 16 : 64, p0);
            }
            append_lane(b, 0, 0, 3, 0, first, 0, 0, 0, nullptr);
            append_table_lane(b, 0xE82F0, 8, 1, kRoad, 16, 13, 0);
            // Taken again because the table lane has added eight frames; with the old value the
            // next lane would also claim all the frames above.
            first = b->script_count;
            for (int64_t source : {0x76B84, 0x76B9C, 0x76BB4}) {
                const uint32_t p0 = b->patch_count;
                // The sources are 24 bytes apart, but 11 colours use just 22 of them.
                patch_from(b, kObject, 19, source, 11);
                append_frame(b, 4, p0);
            }
            // Unlike the other lanes of this file, it begins at its third frame (index 2) with a
            // start timer of 999.
            append_lane(b, 0, 0, 0, 0, first, 0, 2, 999, kOne);
            return;
        }
        case 23: {
            const uint32_t first = b->script_count;
            const ri_bytes a16 = rc_span(ctx, 0x713BC, 26), b16 = rc_span(ctx, 0x713FC, 26);
            const ri_bytes a32 = rc_span(ctx, 0x713DC, 26), b32 = rc_span(ctx, 0x7141C, 26);
            for (int64_t i = 0; i < 18; ++i) {
                int64_t t = 0;
                if (i < 16) {
                    // The offset steps down 128 bytes per frame and wraps within 4096 bytes: i = 0
                    // reads +0x400, i = 8 reads +0 and i = 9 reads +0xF80. The value must be read
                    // as signed.
                    const int64_t s = ri_get_i32(ctx, ctx->source, ctx->source_size, 0xE645C + ((1024 - 128 * i) & 0xF80));
                    // Maps s from 32768 down to -32768 onto t from 0 to 32768: s = 32768 keeps the
                    // A colours, and s = 0 gives t = 16384, the middle.
                    t = (32768 - s) / 2;
                }
                const uint32_t p0 = b->patch_count;
                // The address of the A block tells the two passes apart and picks both the
                // matching B block and the sky start, 16 or 32.
                for (const ri_bytes* pair : {&a16, &a32}) {
                    const ri_bytes& pa = *pair;
                    const ri_bytes& pb = pair == &a16 ? b16 : b32;
                    uint8_t colours[26];
                    for (int c = 0; c < 13; ++c) {
                        const uint16_t ca = ri_le16(pa.data + 2 * c), cb = ri_le16(pb.data + 2 * c);
                        // Frames 0 to 15 blend, frame 16 is the plain average and frame 17 is B
                        // itself. The mask clears bit 15, as blend and halfway do.
                        const uint16_t v = i < 16 ? blend(ca, cb, t) : i == 16 ? halfway(ca, cb)
                                                                               : cb & 0x7FFF;
                        // Stored low byte first, the order ri_le16 read them in.
                        colours[2 * c] = static_cast<uint8_t>(v);
                        colours[2 * c + 1] = static_cast<uint8_t>(v >> 8);
                    }
                    append_patch(b, kSky, pair == &a16 ? 16 : 32, colours, sizeof colours, false);
                }
                append_frame(b, 1, p0);
            }
            append_lane(b, 0, 0, 4, 0, first, 0, 0, 0, nullptr);
            return;
        }
        default: return;
    }
}

}  // namespace

// Starts with five empty buffers and all counts at zero. ambient_builder_finish gives the buffers
// back, so each begin needs a finish.
void ambient_builder_begin(ri_context* ctx, ri_ambient_builder* b) {
    *b = ri_ambient_builder{ctx, ri_buf(ctx), ri_buf(ctx), ri_buf(ctx), ri_buf(ctx), ri_buf(ctx), 0, 0, 0, 0};
}

// Adds one 12-byte record (target, start, count, data offset) to the initial or the ordinary table
// and its bytes to the shared data buffer. For targets 0 to 2 the length must be even and count is
// half of it; for the others count is the length. Initial patches have their own counter, so they
// never shift the indices that frames use.
void append_patch(ri_ambient_builder* b, uint32_t target, uint32_t start, const uint8_t* bytes, uint64_t length,
                  bool initial) {
    ri_context* ctx = ctx_of(b);
    // Has to come before kTargetBounds is indexed, since that table ends at target 6.
    if (target > 6) ri_fail(ctx, "invalid ambient patch");
    const bool colours = target <= 2;
    const uint64_t count = colours ? length / 2 : length;
    // The sum is made in 64 bits so that a huge start cannot wrap around the limit. Passing this
    // test also means start and count fit their 16-bit fields.
    if (count == 0 || uint64_t{start} + count > kTargetBounds[target] || (colours && length % 2) ||
        b->data->length + length > kMaxData)
        ri_fail(ctx, "invalid ambient patch");
    ri_buffer* table = initial ? b->initial_patches : b->patches;
    ri_u8(ctx, table, target);
    ri_u8(ctx, table, 0);
    ri_u16(ctx, table, start);
    ri_u16(ctx, table, static_cast<uint32_t>(count));
    ri_u16(ctx, table, 0);
    // Written before ri_put grows the buffer, so it is the offset where these bytes will start. It
    // counts from the start of the data, including the 256 bytes of object colours that
    // ri_ambient_payload puts first.
    ri_u32(ctx, table, static_cast<uint32_t>(b->data->length));
    ri_put(ctx, b->data, bytes, length);
    if (initial) {
        if (++b->initial_patch_count > kMaxInitialPatches) ri_fail(ctx, "too many ambient initial patches");
    } else {
        if (++b->patch_count > kMaxPatches) ri_fail(ctx, "too many ambient patches");
    }
}

// Writes an 8-byte frame that owns the patches from first_patch up to the newest. An empty range
// is allowed; a duration of 0 is not, so a script wait of 0 fails here.
void append_frame(ri_ambient_builder* b, uint32_t duration, uint32_t first_patch) {
    ri_context* ctx = ctx_of(b);
    // The order matters: first_patch is compared with patch_count before the subtraction, which
    // would otherwise wrap.
    if (duration < 1 || duration > 0xFFFF || first_patch > b->patch_count ||
        b->patch_count - first_patch > kMaxFramePatches || b->script_count >= kMaxFrames)
        ri_fail(ctx, "invalid ambient frame");
    ri_u16(ctx, b->scripts, duration);
    ri_u16(ctx, b->scripts, first_patch);
    ri_u8(ctx, b->scripts, b->patch_count - first_patch);
    ri_u8(ctx, b->scripts, 0);
    ri_u16(ctx, b->scripts, 0);
    ++b->script_count;
}

// Writes a 32-byte lane over the frames from first_frame to the newest. loop_target and
// start_index count from the lane's own first frame, not from the start of the frame table.
void append_lane(ri_ambient_builder* b, uint32_t group, uint32_t step, uint32_t mode, uint32_t deferred,
                 uint32_t first_frame, uint32_t loop_target, uint32_t start_index, uint32_t start_timer,
                 const uint32_t* parameters) {
    ri_context* ctx = ctx_of(b);
    // A lane needs at least one frame. This also rejects a script that ends before its first wait.
    if (b->lane_count >= kMaxLanes || first_frame >= b->script_count) ri_fail(ctx, "invalid ambient lane");
    ri_u8(ctx, b->lanes, group);
    ri_u8(ctx, b->lanes, step);
    ri_u8(ctx, b->lanes, mode);
    ri_u8(ctx, b->lanes, deferred);
    ri_u16(ctx, b->lanes, first_frame);
    ri_u16(ctx, b->lanes, b->script_count - first_frame);
    ri_u16(ctx, b->lanes, loop_target);
    ri_u16(ctx, b->lanes, start_index);
    ri_u32(ctx, b->lanes, start_timer);
    // A null parameters pointer writes four zeros, keeping the record size fixed.
    for (int i = 0; i < 4; ++i) ri_u32(ctx, b->lanes, parameters ? parameters[i] : 0);
    ++b->lane_count;
}

// Makes one frame per pointer in the table, each with one patch to the same colours, and closes
// them as a lane. With 12 entries of duration 16 the frames add up to 192.
void append_table_lane(ri_ambient_builder* b, uint64_t table, uint32_t entries, uint32_t duration, uint32_t target,
                       uint32_t start, uint32_t colours, uint32_t group) {
    const uint32_t first = b->script_count;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t p0 = b->patch_count;
        patch_from(b, target, start, through(b, table, i), colours);
        append_frame(b, duration, p0);
    }
    static constexpr uint32_t kOne[4] = {1, 0, 0, 0};
    append_lane(b, group, 1, 0, 0, first, 0, 0, 0, kOne);
}

// Runs a script once and records what it shows. Each command's address is kept with the frame
// count at that moment; coming back to a known address means the script loops, and that count
// gives the loop target. Ends with exactly one new lane or a failure.
void import_palette_script(ri_ambient_builder* b, uint64_t script, uint32_t deferred) {
    ri_context* ctx = ctx_of(b);
    struct visit {
        uint64_t offset;
        uint32_t frames;
    };
    visit visited[kCommandBudget];
    uint32_t visits = 0;
    uint64_t a = 0;
    // Index of the first patch not yet owned by a frame. It moves up at each wait, so callbacks
    // between two waits end up in the same frame.
    uint32_t last_wait = b->patch_count;
    const uint32_t first = b->script_count;
    int64_t at = static_cast<int64_t>(script);
    for (;;) {
        for (uint32_t i = 0; i < visits; ++i) {
            if (visited[i].offset != static_cast<uint64_t>(at)) continue;
            // For example, with commands wait, wait and a jump back to the second wait, that wait
            // was first seen after one frame, so the lane loops to frame 1.
            append_lane(b, 1, 0, 0, deferred, first, visited[i].frames - first, 0, 0, nullptr);
            return;
        }
        if (visits == kCommandBudget) ri_fail(ctx, "ambient script exceeds command budget");
        visited[visits++] = {static_cast<uint64_t>(at), b->script_count};
        const uint32_t opcode = rc_u32(ctx, at);
        const uint32_t argument = rc_u32(ctx, at + 4);
        int64_t next = at + 8;
        switch (opcode) {
            case kEnd:
                // Patches added after the last wait would belong to no frame, so they are an error
                // here.
                if (b->patch_count != last_wait) ri_fail(ctx, "ambient script terminates without a wait");
                append_lane(b, 1, 0, 0, deferred, first, kNoLoop, 0, 0, nullptr);
                return;
            // A keeps its value across waits and callbacks until it is set again; it starts at 0.
            case kSetArgument: a = argument; break;
            case kWait:
                append_frame(b, argument, last_wait);
                last_wait = b->patch_count;
                break;
            case kJump:
                // The argument is a signed number of 8-byte commands, counted from the jump
                // itself: -3 at 0xF1B58 leads to 0xF1B40.
                next = at + 8ll * static_cast<int32_t>(argument);
                if (next < 0 || static_cast<uint64_t>(next) + 8 > ctx->source_size) ri_fail(ctx, "invalid ambient loop");
                break;
            case kCallback:
                // The pointer's lowest bit is cleared so that it matches the even routine
                // addresses listed above: 0x5A0A1 is looked up as 0x5A0A0.
                callback(b, static_cast<uint32_t>(ri_pointer(ctx, ctx->source, ctx->source_size, static_cast<uint64_t>(at) + 4) & ~uint64_t{1}), a);
                break;
            default: ri_fail(ctx, "unsupported ambient script command %x", opcode);
        }
        at = next;
    }
}

ri_buffer* ambient_builder_finish(ri_ambient_builder* b) {
    ri_context* ctx = ctx_of(b);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "AMB1", 4);
    // The magic and seven words make a 32-byte header. It holds counts but no offsets, so a reader
    // finds each table from the fixed record sizes, and the order of the parts below is part of
    // the format.
    ri_words(ctx, out, 7, 1, b->lane_count, b->script_count, b->patch_count, b->initial_patch_count,
             static_cast<uint32_t>(b->data->length), 0);
    for (ri_buffer* part : {b->lanes, b->scripts, b->patches, b->initial_patches, b->data}) {
        ri_put_buf(ctx, out, part);
        ri_buf_free(ctx, part);
    }
    // The buffers are gone, so the builder must not be used again without a new begin.
    b->lanes = b->scripts = b->patches = b->initial_patches = b->data = nullptr;
    return out;
}

ri_buffer* ri_ambient_payload(ri_context* ctx, uint32_t theme, uint32_t ambient_set, uint32_t ground,
                              const uint8_t* object_palette, uint64_t palette_length) {
    (void)ground;
    // 96 bytes of course colours and 160 fixed ones make the 128 colours that the object target
    // allows.
    if (palette_length != 96) ri_fail(ctx, "ambient course palette must contain 48 colors");
    ri_ambient_builder b;
    ambient_builder_begin(ctx, &b);
    // Must be the first bytes in the data buffer: no patch record points to them, and set 14 below
    // relies on their position.
    ri_put(ctx, b.data, object_palette, palette_length);
    rc_put_span(ctx, b.data, kObjectColours, kObjectColourBytes);

    int64_t initial = -1;
    switch (ambient_set) {
        case 2: initial = 0x66EEC; break;
        case 3:
        case 11:
        case 35: initial = 0x66EF4; break;
        case 6: initial = 0x66EFC; break;
        case 13: initial = 0x66F04; break;
        default: break;
    }
    if (initial >= 0) {
        // Eight bytes are four colours, written to object colours 103 to 106.
        const ri_bytes colours = rc_span(ctx, initial, 8);
        append_patch(&b, kObject, 103, colours.data, colours.size, true);
    } else if (ambient_set == 14) {
        uint8_t colours[6];
        // Byte 246 is object colour 123, so colours 123 to 125 are repeated at 91 to 93. They are
        // copied out first because append_patch grows the very buffer they come from, which may
        // move it.
        std::memcpy(colours, b.data->data + 246, sizeof colours);
        append_patch(&b, kObject, 91, colours, sizeof colours, true);
    }

    // Imported first, so the shared script is lane 0 in every payload.
    import_palette_script(&b, kSharedScript, 0);
    for (const registration& r : kRegistrations) {
        // The test for 0 stops an ambient set of 0 from matching rows that have no second set.
        if (r.sets[0] != ambient_set && (r.sets[1] == 0 || r.sets[1] != ambient_set)) continue;
        // Set 16, for example, gets its lanes in the order 0xF1A34, 0xF1984, 0xF188C, 0xF17D4.
        for (int i = 3; i >= 0; --i)
            if (r.scripts[i]) import_palette_script(&b, r.scripts[i], 0);
    }
    if (theme == 3 || theme == 7) {
        // Two lanes with equal timing for separate sky ranges, 23 to 31 and 0 to 15; the second
        // pointer table starts where the first ends.
        append_table_lane(&b, 0xE8130, 12, 16, kSky, 23, 9, 0);
        append_table_lane(&b, 0xE8160, 12, 16, kSky, 0, 16, 0);
    }
    theme_program(&b, theme);
    return ambient_builder_finish(&b);
}
