// The gameplay payloads of one course: race rules, route, world, item boxes, coins, weather,
// the Grand Prix race HUD, material and item tables, surface sounds and the default Time Trial
// records. Every value the readers range-check is checked here first, so a built pack opens.
#include <cstdint>
#include <initializer_list>

#include "import/course_convert.h"
#include "import/image_encode.h"
#include "import/import_engine.h"
#include "pack/item_table.h"

namespace {

// ---- Cartridge offsets ----

constexpr uint64_t kDirectory = 0x258000;
// Exclusive end of the range, 0x308000. rc_route_payload uses the range as a filter rather than a
// check: a row point outside it is skipped without failing the import.
constexpr uint64_t kDirectoryEnd = 0x258000 + 0xB0000;

// Header words.
constexpr uint64_t kHeaderGround = 16;
constexpr uint64_t kHeaderTargetRows = 28;
constexpr uint64_t kHeaderRecords = 32;
constexpr uint64_t kHeaderLaps = 52;

// Block fields.
constexpr uint64_t kBlockCoins = 144;
constexpr uint64_t kBlockItemBoxes = 148;
constexpr uint64_t kBlockStarts = 152;
constexpr uint64_t kBlockHudBlock = 196;
constexpr uint64_t kBlockDirectional = 202;
constexpr uint64_t kBlockCheckpoints = 204;

constexpr uint8_t kFinishClass = 0x8B;
constexpr uint8_t kCoinClass = 128;
constexpr uint32_t kItemBoxWord = 0xFFFF0000;
constexpr uint32_t kRouteRows = 3;
constexpr uint32_t kTargetRowBytes = 40;
// 1016 is 127 entries of 8 bytes, so the extra point of a row stands 127 entries after the start
// of that row, whatever the checkpoint count is.
constexpr uint64_t kRowPointAfterRoute = 1016;

// Weather.
constexpr uint32_t kWeatherTheme = 16;
constexpr uint64_t kWeatherChoices = 0xEB37C;  // 16 u16
constexpr uint64_t kWeatherPictures[] = {0x7C2C8, 0x7C2C0, 0x7C2B8};

// Grand Prix race HUD.
constexpr uint64_t kPortraitPages = 0xEE6FA;
constexpr uint64_t kHudTiles = 0x64834;
// These offsets, like kRankStripLast and kRankTransitions, point just past the two dimension
// halfwords of a strip. put_strip finds those halfwords at -4 and -2, so an offset moved to the
// start of the header would fail its check.
constexpr uint64_t kRankStrips[] = {0xEED84, 0xEEDF0, 0xEEE5C, 0xEEEC8};
constexpr uint64_t kRankStripLast = 0xEEB68;
constexpr uint64_t kHudColours = 0x64C34;
constexpr uint64_t kRankTransitions[] = {0xEEBD4, 0xEEC40, 0xEECAC, 0xEED18};
constexpr uint64_t kHudBlockA = 0x64C7C;                       // 16 bytes
constexpr uint64_t kHudBlockB = 0x64814;                       // 32 bytes
constexpr uint64_t kHudCells[] = {0x64C94, 0x64C9C, 0x64CA4};  // 6 bytes each
constexpr uint64_t kHudCellsLast = 0x64C8C;                    // 8 bytes
constexpr uint64_t kPortraitFrames = 0xDB0B2;                  // 8 x 36 bytes
constexpr uint64_t kPortraitPatterns = 0xDB234;                // 8 pointers
constexpr uint32_t kStripBytes = 104;

// Material and item tables.
constexpr uint64_t kMaterialWords = 0xEC268;  // six u32
constexpr uint64_t kItemBranches[] = {0x43E48, 0x43EC0, 0x43F58};
// The three tables are 0x100 bytes apart, which is exactly 64 u32 entries each. One bank of all
// three is therefore 0x300 bytes, the step used by the bank values in rc_material_payload.
constexpr uint64_t kItemTables[] = {0xED0A8, 0xED1A8, 0xED2A8};
constexpr uint64_t kReleaseBanana = 0xECCEF;
constexpr uint64_t kReleaseGreen = 0xECCE7;
constexpr uint64_t kReleaseRed = 0xECCF7;
constexpr uint64_t kItemBytes = 0xEDAFC;  // six u32
constexpr uint64_t kMushroomSongs = 0xECC48;
constexpr uint64_t kItemBlock = 0xEDD60;
constexpr uint64_t kItemBlockBytes = 2178;
constexpr uint64_t kRoulettes[] = {0xED080, 0xED06C, 0xED058};
constexpr uint64_t kHiddenTimer = 0x43A6A;
constexpr uint16_t kHiddenTimerInstruction = 0x2078;  // MOVS r0, #120
constexpr uint64_t kElimination = 0xF2C50;

// Surface sounds.
constexpr uint64_t kSurfaceSounds = 0xEDD40;


// The checkpoint header: count N and the offset C it stands at.
struct checkpoints {
    uint32_t count;
    // Absolute source offset, already rebased from the start of the course block, so callers add
    // field offsets to it directly.
    int64_t header;
};
// The u32 at kBlockCheckpoints is relative to the start of the block. The count is the single byte
// at the header itself, so it lies in 0 to 255, and zero is not rejected here.
checkpoints read_checkpoints(ri_context* ctx, const rc_course& course) {
    const int64_t header =
        static_cast<int64_t>(course.block.begin) + rc_u32(ctx, static_cast<int64_t>(course.block.begin + kBlockCheckpoints));
    return {rc_u8(ctx, header), header};
}

// The entry offset of a block list (0: none).
int64_t block_list(ri_context* ctx, const rc_course& course, uint64_t field) {
    const uint32_t relative = rc_u32(ctx, static_cast<int64_t>(course.block.begin + field));
    // A stored 0 is kept as 0 and not rebased, which lets callers test the result in an if and
    // treat an absent list as an empty one. Any other value becomes an absolute source offset.
    return relative == 0 ? 0 : static_cast<int64_t>(course.block.begin) + relative;
}

// Only the low byte of the ground word selects the per-ground cases in the material and surface
// payloads. rc_course_sections passes the whole word to the ambient payload instead.
uint32_t ground_byte(ri_context* ctx, const rc_course& course) {
    return rc_u32(ctx, static_cast<int64_t>(course.header) + kHeaderGround) & 0xFF;
}

// Chosen by content id, not by header index. Id 30 gives 5 and id 36 gives 4, while an id without
// a case of its own gets 8, so a new course falls into that group unless it is added here.
uint32_t extra_byte(uint32_t id) {
    switch (id) {
        case 24:
        case 25:
        case 28:
        case 29:
        case 39: return 7;
        case 30: return 5;
        case 32:
        case 35:
        case 37:
        case 38:
        case 40:
        case 42: return 6;
        case 36:
        case 41:
        case 43: return 4;
        default: return 8;
    }
}

// Copies one strip without its header. The dimensions 4 and 13 in front of it must match, because
// the copy length is a constant: 4 x 13 two-byte entries are the 104 bytes of kStripBytes. The
// message is passed in so that the caller can name the kind of strip.
void put_strip(ri_context* ctx, ri_buffer* out, uint64_t at, const char* message) {
    if (rc_u16(ctx, static_cast<int64_t>(at) - 4) != 4 || rc_u16(ctx, static_cast<int64_t>(at) - 2) != 13)
        ri_fail(ctx, "%s", message);
    rc_put_span(ctx, out, static_cast<int64_t>(at), kStripBytes);
}

bool is_item(uint32_t v) { return orvane_item_has(v, ORVANE_ITEM_2D_ODDS) != 0; }

// Copies eight decision bytes, each limited to 0 to 3. All eight are checked before the first is
// written, and the name only serves the error message.
void put_release(ri_context* ctx, ri_buffer* out, uint64_t at, const char* name) {
    const ri_bytes b = rc_span(ctx, static_cast<int64_t>(at), 8);
    for (uint64_t i = 0; i < 8; ++i)
        if (b.data[i] > 3) ri_fail(ctx, "invalid CPU %s release decision", name);
    ri_put(ctx, out, b.data, b.size);
}

// Copies (item, weight) halfword pairs up to the pair (0, 255) and pads the result to 40 bytes, so
// every roulette takes the same room in the payload. The weights must add up to 1 to 32767.
void put_roulette(ri_context* ctx, ri_buffer* out, uint64_t at) {
    const uint64_t start = out->length;
    uint32_t total = 0;
    for (uint32_t i = 0;; ++i) {
        // Ten pairs of 4 bytes fill the 40-byte record, so at most nine items fit beside the
        // terminator. This limit also keeps the padding length below from going negative: nine
        // items and the terminator leave exactly 0 bytes to pad.
        if (i == 10) ri_fail(ctx, "unterminated Battle roulette table");
        const uint32_t item = rc_u16(ctx, static_cast<int64_t>(at) + 4ll * i);
        const uint32_t weight = rc_u16(ctx, static_cast<int64_t>(at) + 4ll * i + 2);
        if (item == 0) {
            if (weight != 255 || total < 1 || total > 32767) ri_fail(ctx, "invalid Battle roulette terminator or total");
            break;
        }
        if (!is_item(item)) ri_fail(ctx, "invalid Battle roulette item");
        total += weight;
        ri_u16(ctx, out, item);
        ri_u16(ctx, out, weight);
    }
    ri_u16(ctx, out, 0);
    ri_u16(ctx, out, 255);
    ri_put_zero(ctx, out, 40 - (out->length - start));
}

}  // namespace

// Scans 20 u32 entries and returns the index of the first match, 0 to 19, or -1 when the header
// index is not listed. Callers must test for a negative result, since 0 is a valid position.
int32_t rc_cup_position(ri_context* ctx, uint64_t table, uint32_t header_index) {
    for (int32_t i = 0; i < 20; ++i)
        if (rc_u32(ctx, static_cast<int64_t>(table) + 4ll * i) == header_index) return i;
    return -1;
}

// Builds the rules in two variants that write the same sequence of fields. An arena takes its
// start from the first grid slot and the checkpoint raster, while a course derives it from its
// single start/finish entry. A field added to one branch must be added to the other, or the
// trailing bytes shift.
ri_buffer* rc_rules_payload(ri_context* ctx, const rc_course& course, bool course_flag, bool arena) {
    uint32_t finishes = 0;
    uint32_t finish_x = 0, finish_y = 0;
    if (const int64_t list = block_list(ctx, course, kBlockStarts)) {
        // Entries are 4 bytes: a class byte, then x and y, with class 0 ending the list. Other
        // classes are skipped. The walk goes on after the first finish line so that a duplicate is
        // counted and rejected below.
        for (int64_t at = list;; at += 4) {
            const uint8_t class_byte = rc_u8(ctx, at);
            if (class_byte == 0) break;
            if (class_byte != kFinishClass) continue;
            if (finishes++ == 0) {
                finish_x = rc_u8(ctx, at + 1);
                finish_y = rc_u8(ctx, at + 2);
            }
        }
    }
    if (arena && finishes != 0) ri_fail(ctx, "arena must not contain a start/finish line");
    if (!arena && finishes != 1) ri_fail(ctx, "course must have exactly one start/finish line");
    const checkpoints cp = read_checkpoints(ctx, course);
    // The same three-way choice as kind_value in rc_course_sections, with arena taking precedence
    // over course_flag. The two must stay in step.
    const uint32_t k = arena ? 4 : course_flag ? 3
                                               : 1;
    const uint32_t m = arena ? 3 : course_flag ? 2
                                               : 1;

    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "RUL1", 4);
    rc_word(ctx, out, course.content_id);
    ri_words(ctx, out, 7, k, k, 1, 2, 2, 3, k);
    if (arena) {
        rc_grid_slot slots[4];
        rc_rom_grid(ctx, course.header_index, 4, slots);
        const uint64_t side = course.raster_side;
        // Slot positions drop 20 bits to become raster cells, one bit more than the 19 that scale
        // a list coordinate, so one raster cell spans two list steps. The index is row times side
        // plus column and is checked before the raster is read.
        const uint64_t cell = uint64_t{slots[0].y >> 20} * side + (slots[0].x >> 20);
        if (cell >= side * side)
            ri_fail(ctx, "arena start outside checkpoint raster");
        const uint32_t byte = course.raster->data[cell];
        // The low seven bits are the checkpoint region and must name an existing one. Bit 7 is
        // masked off here and in the halfword below, but the last raster byte field keeps it.
        if ((byte & 0x7F) >= cp.count) ri_fail(ctx, "arena start outside checkpoint regions");
        ri_u32(ctx, out, slots[0].x);
        ri_u32(ctx, out, slots[0].y);
        rc_half(ctx, out, slots[0].heading);
        rc_half(ctx, out, byte & 0x7F);
        ri_words(ctx, out, 3, m, m, 0);
        rc_half(ctx, out, 0);
        ri_u16(ctx, out, 180);
        ri_u16(ctx, out, 180);
        rc_byte(ctx, out, byte);
    } else {
        // One list step is 1 << 19, or 0x80000, so 0x280000 moves the start by five steps in x and
        // 0x1C0000 by three and a half in y. With finish_x 100 the result is 105 << 19, or
        // 0x3480000.
        ri_u32(ctx, out, (finish_x << 19) + 0x280000);
        ri_u32(ctx, out, (finish_y << 19) + 0x1C0000);
        ri_u16(ctx, out, 0);
        // Widening to int64_t before the subtraction makes a count of 0 give -1 instead of
        // wrapping around to 4294967295.
        rc_half(ctx, out, int64_t{cp.count} - 1);
        ri_words(ctx, out, 2, m, m);
        ri_u32(ctx, out, (finish_y << 19) + 0x80000);
        rc_half(ctx, out, rc_u32(ctx, static_cast<int64_t>(course.header) + kHeaderLaps));
        ri_u16(ctx, out, 180);
        ri_u16(ctx, out, 180);
        rc_byte(ctx, out, course_flag ? ((int64_t{cp.count} - 1) | 0x80) : 0);
    }
    ri_u8(ctx, out, 0);
    ri_u8(ctx, out, extra_byte(course.content_id));
    ri_put_zero(ctx, out, 3);
    return out;
}

// Writes three rows of checkpoint points, the 40 target row bytes, then a mask with three
// coordinate pairs for the extra row points. The pairs are written even where the mask bit is
// clear, which keeps the tail the same size for every course.
ri_buffer* rc_route_payload(ri_context* ctx, const rc_course& course) {
    const checkpoints cp = read_checkpoints(ctx, course);
    const int64_t points = cp.header + rc_u16(ctx, cp.header + 3);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "RUT1", 4);
    ri_words(ctx, out, 3, cp.count, kRouteRows, kTargetRowBytes);
    // Rows are stored one after another, so the entry of row r and checkpoint c is r * count + c.
    // Each source entry is 8 bytes, of which the first five are used. Coordinates are scaled by 8,
    // so a stored 100 becomes 800.
    for (int64_t i = 0; i < int64_t{kRouteRows} * cp.count; ++i) {
        const int64_t at = points + 8 * i;
        ri_words(ctx, out, 3, uint32_t{rc_u16(ctx, at)} * 8, uint32_t{rc_u16(ctx, at + 2)} * 8, rc_u8(ctx, at + 4));
    }
    const uint64_t rows = ri_pointer(ctx, ctx->source, ctx->source_size, course.header + kHeaderTargetRows);
    const ri_bytes targets = rc_span(ctx, static_cast<int64_t>(rows), kTargetRowBytes);
    // Each byte names one of the kRouteRows rows, so 2 is the largest valid value. A larger one
    // would point behind the rows written above.
    for (uint64_t i = 0; i < targets.size; ++i)
        if (targets.data[i] > 2) ri_fail(ctx, "course AI target row outside original three rows");
    ri_put(ctx, out, targets.data, targets.size);
    uint32_t mask = 0;
    uint32_t pairs[6] = {};
    for (uint32_t r = 0; r < kRouteRows; ++r) {
        const int64_t at = points + int64_t{kRowPointAfterRoute} + int64_t{r} * cp.count * 8;
        // The whole 4-byte pair has to lie inside the directory. A row that fails this keeps zeros
        // in pairs and a clear mask bit; if only rows 0 and 2 qualify, the mask is 5.
        if (at < static_cast<int64_t>(kDirectory) || at + 4 > static_cast<int64_t>(kDirectoryEnd)) continue;
        mask |= 1u << r;
        pairs[2 * r] = uint32_t{rc_u16(ctx, at)} * 8;
        pairs[2 * r + 1] = uint32_t{rc_u16(ctx, at + 2)} * 8;
    }
    ri_u32(ctx, out, mask);
    ri_words_array(ctx, out, pairs, 6);
    return out;
}

// Both lengths are written ahead of the data so that a reader can split the raster from the
// terrain. The second product is widened to 64 bits before multiplying, because width times height
// could overflow 32 bits.
ri_buffer* rc_world_payload(ri_context* ctx, const rc_course& course) {
    const uint64_t s = course.raster_side;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "WLD1", 4);
    rc_word(ctx, out, s);
    rc_word(ctx, out, s);
    rc_word(ctx, out, course.width);
    rc_word(ctx, out, course.height);
    rc_word(ctx, out, static_cast<int64_t>(s * s));
    rc_word(ctx, out, static_cast<int64_t>(uint64_t{course.width} * course.height));
    ri_put_buf(ctx, out, course.raster);
    ri_put_buf(ctx, out, course.terrain);
    return out;
}

// The number of boxes is only known after the walk, so a zero is written at offset 4 and replaced
// at the end. A course without a list yields a valid payload with count 0.
ri_buffer* rc_item_box_payload(ri_context* ctx, const rc_course& course) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "OBJ1", 4);
    ri_u32(ctx, out, 0);
    uint32_t count = 0;
    if (const int64_t list = block_list(ctx, course, kBlockItemBoxes)) {
        for (int64_t at = list;; at += 4) {
            const uint8_t class_byte = rc_u8(ctx, at);
            if (class_byte == 0) break;
            // Whether an entry is an item box depends on the class word looked up for this course,
            // not on the class byte itself. Other classes share the list and are skipped, unlike
            // in the coin list, where a foreign class is an error.
            if (rc_class_word(ctx, course.header_index, class_byte) != kItemBoxWord) continue;
            ri_u32(ctx, out, uint32_t{rc_u8(ctx, at + 1)} << 19);
            ri_u32(ctx, out, uint32_t{rc_u8(ctx, at + 2)} << 19);
            ri_u16(ctx, out, 0x8800);
            ri_u8(ctx, out, rc_u8(ctx, at + 3));
            ri_u8(ctx, out, 30);
            ++count;
        }
    }
    ri_set_u32(ctx, out, 4, count);
    return out;
}

ri_buffer* rc_coin_payload(ri_context* ctx, const rc_course& course) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "CIN1", 4);
    ri_u32(ctx, out, 0);
    uint32_t count = 0;
    if (const int64_t list = block_list(ctx, course, kBlockCoins)) {
        for (int64_t at = list;; at += 4) {
            const uint8_t class_byte = rc_u8(ctx, at);
            if (class_byte == 0) break;
            if (class_byte != kCoinClass) ri_fail(ctx, "invalid coin placement marker");
            // The entry is copied as stored, marker byte included, so coordinates stay in list
            // steps here, whereas rc_item_box_payload shifts them left by 19.
            rc_put_span(ctx, out, at, 4);
            ++count;
        }
    }
    ri_set_u32(ctx, out, 4, count);
    return out;
}

ri_buffer* rc_weather_payload(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "WTH1", 4);
    ri_u32(ctx, out, 1);
    if (course.theme != kWeatherTheme) {
        // Without weather the payload keeps its size: these 40 zero bytes stand for the flag block
        // (4), the spawn choices (16), three picture lengths (12) and the padding (8) written in
        // the other case.
        ri_put_zero(ctx, out, 40);
        return out;
    }
    ri_u8(ctx, out, 1);
    ri_u8(ctx, out, 12);
    ri_u16(ctx, out, 0);
    for (int64_t i = 0; i < 16; ++i) {
        const uint32_t choice = rc_u16(ctx, static_cast<int64_t>(kWeatherChoices) + 2 * i);
        if (choice > 3) ri_fail(ctx, "weather spawn choice outside stages0..3");
        ri_u8(ctx, out, choice);
    }
    // The picture lengths precede all picture data, so the three images are encoded and held
    // first, and copied and freed in a second pass.
    ri_buffer* pictures[3];
    for (int i = 0; i < 3; ++i) {
        pictures[i] = ri_cell_image_indexed(ctx, ctx->source, ctx->source_size, kWeatherPictures[i], scenery_tiles.data,
                                            scenery_tiles.size, palette.data, palette.size, 0);
        rc_word(ctx, out, static_cast<int64_t>(pictures[i]->length));
    }
    ri_put_zero(ctx, out, 8);
    for (ri_buffer* p : pictures) {
        ri_put_buf(ctx, out, p);
        ri_buf_free(ctx, p);
    }
    return out;
}

// Joins the HUD blocks in a fixed order without lengths in between, so each size is part of the
// format. That is why every block with stored dimensions is checked before it is copied.
ri_buffer* rc_gp_hud_payload(ri_context* ctx, const rc_course& course) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "GGH1", 4);
    rc_word(ctx, out, course.content_id);
    ri_words(ctx, out, 2, 5, 52);
    const ri_bytes pages = rc_span(ctx, kPortraitPages, 8);
    for (uint64_t i = 0; i < 8; ++i)
        if (pages.data[i] > 7) ri_fail(ctx, "GP portrait page outside bank");
    ri_put(ctx, out, pages.data, pages.size);
    rc_put_span(ctx, out, kHudTiles, 1024);
    const uint64_t block_at = rc_offset(
        ctx, static_cast<int64_t>(course.block.begin) + rc_u32(ctx, static_cast<int64_t>(course.block.begin + kBlockHudBlock)));
    ri_buffer* block = ri_lz77(ctx, ctx->source, ctx->source_size, block_at);
    // The block is appended without a length of its own, so any other decoded size would shift
    // everything that follows it.
    if (block->length != 2048) ri_fail(ctx, "course decompression size at %#llx", static_cast<unsigned long long>(block_at));
    ri_put_buf(ctx, out, block);
    ri_buf_free(ctx, block);
    for (uint64_t at : kRankStrips) put_strip(ctx, out, at, "GP rank strip dimensions changed");
    put_strip(ctx, out, kRankStripLast, "GP rank strip dimensions changed");
    rc_put_span(ctx, out, kHudColours, 64);
    for (uint64_t at : kRankTransitions) put_strip(ctx, out, at, "GP rank transition dimensions changed");
    rc_put_span(ctx, out, kHudBlockA, 16);
    rc_put_span(ctx, out, kHudBlockB, 32);
    for (uint64_t at : kHudCells) rc_put_span(ctx, out, at, 6);
    rc_put_span(ctx, out, kHudCellsLast, 8);
    for (int64_t i = 0; i < 8; ++i) {
        // These offsets point at the dimension halfwords, which are copied along: 4 + 4 x 4 x 2 =
        // 36 bytes. The patterns below work the same way, with 4 + 2 x 2 x 2 = 12 bytes.
        const int64_t at = static_cast<int64_t>(kPortraitFrames) + 36 * i;
        if (rc_u16(ctx, at) != 4 || rc_u16(ctx, at + 2) != 4) ri_fail(ctx, "finish portrait frame dimensions changed");
        rc_put_span(ctx, out, at, 36);
    }
    for (uint64_t i = 0; i < 8; ++i) {
        const uint64_t at = ri_pointer(ctx, ctx->source, ctx->source_size, kPortraitPatterns + 4 * i);
        if (rc_u16(ctx, static_cast<int64_t>(at)) != 2 || rc_u16(ctx, static_cast<int64_t>(at) + 2) != 2)
            ri_fail(ctx, "finish portrait pattern dimensions changed");
        rc_put_span(ctx, out, static_cast<int64_t>(at), 12);
    }
    const bool wide = course.header_index > 31 || rc_u8(ctx, static_cast<int64_t>(course.block.begin + kBlockDirectional)) != 0;
    ri_u32(ctx, out, wide ? 20 : 21);
    return out;
}

ri_buffer* rc_material_payload(ri_context* ctx, const rc_course& course) {
    const uint32_t g = ground_byte(ctx, course);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "MAT1", 4);
    ri_u32(ctx, out, 256);
    ri_put(ctx, out, course.material.data, course.material.size);
    ri_words(ctx, out, 3, g == 12 ? 0x3A00000u : 0u, g == 8 ? 8u : 0u, g == 0 ? 0xAAu : g == 12 ? 0xA9u
                                                                                                : 0xA8u);
    // The source holds six u32 values, but the payload stores each as a halfword.
    for (int64_t i = 0; i < 6; ++i) rc_half(ctx, out, rc_u32(ctx, static_cast<int64_t>(kMaterialWords) + 4 * i));
    // For each of the three branch tables, picks a bank and writes three item tables of 64
    // halfwords, 576 in all. Header indices above 23 have no branch entry and use bank 0.
    for (uint64_t j : kItemBranches) {
        int64_t bank = 0;
        if (course.header_index <= 23) {
            // The branch tables begin at header index 4, so index 23 reads entry 19, at byte
            // offset 76. The entries are code addresses, and the switch maps each known one to the
            // bank that code would use.
            const uint32_t branch = rc_u32(ctx, static_cast<int64_t>(j) + 4ll * (int64_t{course.header_index} - 4));
            switch (branch) {
                case 0x08043F10:
                case 0x08043FA8:
                case 0x08043FDC:
                case 0x08043FE8: bank = 0; break;
                case 0x08043F1C: bank = 0x600; break;
                // 0x300 skips one complete set of three tables and 0x600 skips two, so the table
                // at 0xED0A8 is read from 0xED3A8 here.
                case 0x08043FB4: bank = 0x300; break;
                default: ri_fail(ctx, "unknown source CPU item branch");
            }
        }
        for (uint64_t table : kItemTables) {
            for (int64_t i = 0; i < 64; ++i) {
                const uint32_t item = rc_u32(ctx, static_cast<int64_t>(table) + bank + 4 * i);
                // 0 is accepted as an empty entry. Anything else must be an item that
                // orvane_item_has knows with ORVANE_ITEM_2D_ODDS.
                if (item != 0 && !is_item(item)) ri_fail(ctx, "invalid source CPU item ID");
                ri_u16(ctx, out, item);
            }
        }
    }
    put_release(ctx, out, kReleaseBanana, "banana");
    put_release(ctx, out, kReleaseGreen, "green shell");
    put_release(ctx, out, kReleaseRed, "red shell");
    for (int64_t i = 0; i < 6; ++i) ri_u8(ctx, out, rc_u32(ctx, static_cast<int64_t>(kItemBytes) + 4 * i) & 0xFF);
    for (int64_t i = 0; i < 16; ++i)
        if (rc_u16(ctx, static_cast<int64_t>(kMushroomSongs) + 2 * i) == 0) ri_fail(ctx, "invalid mushroom voice song");
    rc_put_span(ctx, out, kMushroomSongs, 32);
    rc_put_span(ctx, out, kItemBlock, kItemBlockBytes);
    for (uint64_t at : kRoulettes) put_roulette(ctx, out, at);
    // The timer is an immediate inside an instruction rather than table data. Comparing the whole
    // instruction confirms that the 120 written below is the value the cartridge uses.
    if (rc_u16(ctx, kHiddenTimer) != kHiddenTimerInstruction)
        ri_fail(ctx, "unexpected Battle item box hidden timer instruction");
    ri_u32(ctx, out, 120);
    const ri_bytes elimination = rc_span(ctx, kElimination, 4);
    // The bytes must be 1, a duration-like value of 1 to 127, and two zeros. The signed cast
    // rejects 128 to 255 together with 0.
    if (elimination.data[0] != 1 || static_cast<int8_t>(elimination.data[1]) < 1 || elimination.data[2] != 0 ||
        elimination.data[3] != 0)
        ri_fail(ctx, "invalid Battle elimination animation");
    ri_u32(ctx, out, elimination.data[1]);
    ri_words(ctx, out, 9, 256, 128, 4096, 0x3000, 6, 64, 128, 4096, 48);
    return out;
}

ri_buffer* rc_surface_payload(ri_context* ctx, const rc_course& course) {
    const uint32_t g = ground_byte(ctx, course);
    uint32_t sounds[16];
    for (int64_t i = 0; i < 16; ++i) sounds[i] = rc_u16(ctx, static_cast<int64_t>(kSurfaceSounds) + 2 * i);
    // Replaces single entries of the shared table for certain grounds. This has to happen before
    // the class bytes are derived below: ground 12 puts 82 into entry 8, and that entry then gets
    // class 4.
    switch (g) {
        case 0: sounds[0] = sounds[7] = 76; break;
        case 6: sounds[1] = 77; break;
        case 10: sounds[1] = 71; break;
        case 12:
            sounds[6] = 80;
            sounds[7] = 71;
            sounds[8] = 82;
            break;
        case 16: sounds[10] = 84; break;
        case 18: sounds[8] = 83; break;
        default: break;
    }
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "SRF1", 4);
    ri_u16(ctx, out, 2);
    ri_u16(ctx, out, 16);
    for (uint32_t s : sounds) ri_u16(ctx, out, s);
    for (uint32_t s : sounds) ri_u8(ctx, out, (s == 81 || s == 137) ? 6 : (s == 82 || s == 83) ? 4
                                                                                               : 0);
    ri_u32(ctx, out, g);
    return out;
}

// Returns null for a course in neither cup table, and the caller then writes no section. Otherwise
// six 4-byte records are checked and copied in the order 1 to 5, then 0.
ri_buffer* rc_time_trial_payload(ri_context* ctx, const rc_course& course) {
    if (rc_cup_position(ctx, RC_GP_CUPS, course.header_index) < 0 &&
        rc_cup_position(ctx, RC_EXTRA_CUPS, course.header_index) < 0)
        return nullptr;
    const uint64_t records = ri_pointer(ctx, ctx->source, ctx->source_size, course.header + kHeaderRecords);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "TTR1", 4);
    ri_u32(ctx, out, 6);
    uint32_t previous = 0;
    for (int64_t i : {1, 2, 3, 4, 5, 0}) {
        const ri_bytes r = rc_span(ctx, static_cast<int64_t>(records) + 4 * i, 4);
        const uint32_t time = ri_le16(r.data + 2);
        // Records 1 to 5 must not get faster from one to the next, though equal times pass. Record
        // 0 is exempt from that order but not from the range of 1 to 59999: times of 6000 then
        // 5900 in records 1 and 2 fail, while 5900 in record 0 is accepted.
        if (r.data[0] > 7 || r.data[1] != 0 || time < 1 || time > 59999 || (i != 0 && time < previous))
            ri_fail(ctx, "invalid Time Trial default record");
        if (i != 0) previous = time;
        ri_put(ctx, out, r.data, r.size);
    }
    return out;
}
