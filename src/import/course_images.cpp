// The image payloads of one course built from its working set.
#include <cstdint>

#include "import/course_convert.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

// Builds tagged payloads for a course's road, sky and scenery by following offsets and pointers in
// the cartridge image. Each payload starts with a four-letter tag and count or size words, which
// must agree with the data written after them. The sky payload embeds the motion record chosen by
// the course's theme. The scenery payload first turns the object list into records that refer to a
// shared list of descriptors, then draws the pictures of each descriptor in that list's order,
// using tiles and a palette supplied by the caller.
constexpr uint64_t kRoadColours = 0x76DE8;  // 32 bytes after every road palette
constexpr uint64_t kRoadColourBytes = 32;
constexpr uint64_t kBlockFlags = 3;
// The block stores the palette's place as an offset from the block's own start, as it does for the
// scenery tiles and the object palette.
constexpr uint64_t kBlockRoadPalette = 132;
constexpr uint64_t kBlockSceneryTiles = 228;
constexpr uint64_t kBlockSceneryReference = 236;
constexpr uint8_t kFlagScenerySplit = 4;
constexpr uint32_t kSceneryTileBytes = 8192;
constexpr uint32_t kSceneryChunks = 2;
// Two chunks of 4096 make up the 8192 bytes of kSceneryTileBytes, so the split and unsplit forms
// give the same size.
constexpr uint32_t kSceneryChunkBytes = 4096;
constexpr uint32_t kRoadTileBytes = 16384;
constexpr uint32_t kRoadPaletteBytes = 96;
constexpr uint64_t kBlockObjectPalette = 232;
constexpr uint32_t kObjectPaletteBytes = 96;
constexpr uint32_t kLevels = 4;
// Exclusive limit: shifts 0 to 3 are accepted.
constexpr uint32_t kMaxShift = 4;

// Sky table: entry i is an offset from the table of sky record i.
constexpr uint64_t kSkyTable = 0x234000;
constexpr uint32_t kSkyTileChunks = 5;
constexpr uint32_t kSkyTileChunkBytes = 2048;
constexpr uint32_t kSkyBlockBytes = 126;
// Must equal the number of bytes rc_sky_motion writes, since the sky header announces this
// constant and not the measured length.
constexpr uint32_t kSkyMotionBytes = 40;

// Sky motion of each supported theme: b1 to b4, s1 to s6.
struct sky_motion_row {
    uint8_t theme;
    uint8_t b[4];
    int16_t s[6];
};
// A theme without a row, such as 5 or 9, makes the conversion fail, so supporting a new theme
// starts with a row here.
constexpr sky_motion_row kSkyMotion[] = {
    {1, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 38}},
    {2, {1, 7, 7, 8}, {0, -96, 0, 38, 32, 38}},
    {3, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {4, {0, 6, 7, 8}, {-40, 0, 0, 70, 70, 70}},
    {6, {4, 6, 7, 8}, {-40, 0, 0, 38, 38, 182}},
    {7, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {8, {2, 0, 8, 7}, {0, 0, 0, 38, -10, 38}},
    {10, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 38}},
    {11, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {13, {0, 6, 7, 8}, {0, -40, 0, 38, 38, 38}},
    {14, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {15, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {16, {6, 6, 6, 7}, {0, 0, -24, 38, 38, 38}},
    {17, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 38}},
    {18, {0, 6, 7, 7}, {-40, 0, 0, 38, 38, 38}},
    {19, {3, 8, 7, 6}, {0, 0, 0, 352, 6, 6}},
    {20, {7, 8, 7, 6}, {0, 0, 0, 38, 38, 38}},
    {21, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {22, {0, 6, 7, 8}, {0, 0, 0, 38, 38, 38}},
    {23, {5, 6, 7, 8}, {-40, 0, 0, 38, 38, 38}},
    {28, {0, 6, 7, 8}, {-40, 0, 0, 70, 70, 70}},
    {29, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 38}},
    {37, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 182}},
    {43, {0, 6, 7, 8}, {-40, 0, 0, 38, 38, 182}},
    {51, {0, 8, 7, 6}, {0, 0, 0, 32, -88, 6}},
};

// Static scenery: class word and the offset of its distance-level descriptor.
struct scenery_descriptor {
    uint32_t word;
    uint32_t descriptor;
};
// Puts the kind in the upper half and the variant in the lower, as in the course's own class
// words: kind 12, variant 11 is 0xC000B.
constexpr uint32_t cw(uint32_t kind, uint32_t variant) { return kind << 16 | variant; }
// Several words may share a descriptor, as the four variants of kind 162 do; such objects then
// share one entry in the payload's list.
constexpr scenery_descriptor kScenery[] = {
    {cw(1, 0), 0xF06A8},
    {cw(1, 1), 0xF06C8},
    {cw(2, 0), 0xF0488},
    {cw(3, 0), 0xF0128},
    {cw(4, 0), 0xF0FA8},
    {cw(5, 0), 0xF0208},
    {cw(5, 1), 0xF0228},
    {cw(5, 2), 0xF0248},
    {cw(6, 0), 0xF03C8},
    {cw(6, 1), 0xF03E8},
    {cw(7, 0), 0xF0468},
    {cw(8, 0), 0xF04A8},
    {cw(9, 0), 0xF04C8},
    {cw(10, 0), 0xF02C8},
    {cw(10, 1), 0xF02E8},
    {cw(10, 2), 0xF0308},
    {cw(10, 3), 0xF0328},
    {cw(10, 4), 0xF0348},
    {cw(10, 5), 0xF0368},
    {cw(10, 6), 0xF0388},
    {cw(10, 7), 0xF03A8},
    {cw(11, 0), 0xF0408},
    {cw(11, 1), 0xF0428},
    {cw(12, 0), 0xF09E8},
    {cw(12, 1), 0xF0148},
    {cw(12, 2), 0xF04E8},
    {cw(12, 3), 0xEFDE8},
    {cw(12, 4), 0xF0508},
    {cw(12, 5), 0xF0168},
    {cw(12, 6), 0xF0188},
    {cw(12, 7), 0xF01A8},
    {cw(12, 8), 0xF0D48},
    {cw(12, 9), 0xF0DC8},
    {cw(12, 10), 0xF0E08},
    {cw(12, 11), 0xF0448},
    {cw(14, 0), 0xF0FC8},
    {cw(133, 0), 0xEFE48},
    {cw(140, 0), 0xEFE48},
    {cw(144, 0), 0xEFE48},
    {cw(134, 0), 0xEFF88},
    {cw(152, 0), 0xF0AA8},
    {cw(152, 1), 0xF0AC8},
    {cw(154, 0), 0xF0BC8},
    {cw(155, 0), 0xF0BE8},
    {cw(160, 0), 0xF0E28},
    {cw(161, 0), 0xF0E68},
    {cw(161, 1), 0xF0E68},
    {cw(162, 0), 0xF0EE8},
    {cw(162, 1), 0xF0EE8},
    {cw(162, 2), 0xF0EE8},
    {cw(162, 3), 0xF0EE8},
    {cw(163, 0), 0xF0FE8},
};
// The array's size is deduced from its rows, so this stops the build when a row is added or
// dropped without updating the count.
static_assert(sizeof kScenery / sizeof kScenery[0] == 52);

// Staying below 256 matters too, because a record keeps its descriptor index in one byte.
constexpr uint32_t kMaxSceneryDescriptors = 128;
constexpr uint32_t kKind3Levels[] = {0xF0CE8, 0xF0D08, 0xF0D28};
// These are cell lists drawn directly, unlike the neighbouring arrays, whose offsets lead to four
// distance levels each.
constexpr uint32_t kKind3Singles[] = {0x7C540, 0x7C548, 0x7C550, 0x7C558, 0x7C560, 0x7C568, 0x7C570};
constexpr uint32_t kKind160Levels[] = {0xF0E48};
constexpr uint32_t kKind161Levels[] = {0xF0E88, 0xF0EA8, 0xF0EC8};
constexpr uint32_t kKind162Levels[] = {0xF0F28, 0xF0F48, 0xF0F68, 0xF0F88};
constexpr uint32_t kWord134Level = 0xEFF68;

// When single is 1 the offset is that of a cell list; when it is 0 it is that of four 8-byte level
// entries.
struct descriptor_entry {
    uint8_t single;
    uint32_t offset;
};

// Entries are only appended, never moved, because scenery records refer to them by position.
struct descriptor_list {
    descriptor_entry entries[kMaxSceneryDescriptors];
    uint32_t count = 0;
};

void add_descriptor(ri_context* ctx, descriptor_list& list, uint8_t single, uint32_t offset) {
    // Checked before the write, so entry 127 is the last that can be filled.
    if (list.count == kMaxSceneryDescriptors) ri_fail(ctx, "too many static scenery descriptors");
    list.entries[list.count++] = {single, offset};
}

template <size_t N>
void add_levels(ri_context* ctx, descriptor_list& list, const uint32_t (&offsets)[N], uint8_t single = 0) {
    for (uint32_t o : offsets) add_descriptor(ctx, list, single, o);
}

uint32_t draw_value(uint32_t word) {
    const uint32_t kind = word >> 16;
    // Variant 11 is the one exception within kind 12: it falls through to 256 while its siblings
    // give 224.
    if ((kind == 12 && word != cw(12, 11)) || kind == 160 || kind == 161 || kind == 162) return 224;
    if (kind == 6) return 184;
    return 256;
}

// One indexed picture of a cell list at a cartridge offset over the given tiles and palette.
ri_buffer* picture(ri_context* ctx, uint64_t list, ri_bytes tiles, ri_bytes palette) {
    return ri_cell_image_indexed(ctx, ctx->source, ctx->source_size, list, tiles.data, tiles.size, palette.data,
                                 palette.size, 0);
}

}  // namespace

ri_buffer* rc_road_payload(ri_context* ctx, const rc_course& course) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "RAD1", 4);
    rc_word(ctx, out, kRoadTileBytes);
    rc_word(ctx, out, 64);
    rc_word(ctx, out, rc_u8(ctx, static_cast<int64_t>(course.block.begin + kBlockFlags)));
    rc_word(ctx, out, 4);
    rc_word(ctx, out, 0);
    // Copies a fixed 16384 bytes without looking at the buffer's length, so the working set must
    // hold at least that many road tile bytes.
    ri_put(ctx, out, course.road_tiles->data, kRoadTileBytes);
    rc_put_span(ctx, out, static_cast<int64_t>(course.block.begin) + rc_u32(ctx, static_cast<int64_t>(course.block.begin + kBlockRoadPalette)),
                kRoadPaletteBytes);
    // Follows the course's own 96 palette bytes directly, making one run of 128 bytes.
    rc_put_span(ctx, out, kRoadColours, kRoadColourBytes);
    return out;
}

ri_buffer* rc_scenery_tiles(ri_context* ctx, const rc_course& course) {
    // The tiles may come from a block other than course.block, so the offset and the split flag
    // below must both be read from this one.
    const rc_block block = source_course(ctx, course.offsets, course.header_index, kBlockSceneryReference);
    const uint32_t relative = rc_u32(ctx, static_cast<int64_t>(block.begin + kBlockSceneryTiles));
    // A zero offset means the block has no scenery tiles; zeroed tiles of the full size let the
    // pictures be drawn as usual.
    if (relative == 0) return ri_buf_zero(ctx, kSceneryTileBytes);
    const uint64_t at = rc_offset(ctx, static_cast<int64_t>(block.begin) + relative);
    // The flag tells two separately packed 4096-byte chunks from a single stream, and reading one
    // form as the other would not give the right tiles.
    if (rc_u8(ctx, static_cast<int64_t>(block.begin + kBlockFlags)) & kFlagScenerySplit)
        return split_lz(ctx, ctx->source, ctx->source_size, at, kSceneryChunks, kSceneryChunkBytes);
    return rc_lz_padded(ctx, ctx->source, ctx->source_size, at, kSceneryTileBytes);
}

void put_lod_images(ri_context* ctx, ri_buffer* out, uint64_t descriptor, ri_bytes tiles, ri_bytes palette,
                    bool check_shifts) {
    for (uint32_t level = 0; level < kLevels; ++level) {
        // Each level takes 8 bytes, a picture pointer and then a shift, so descriptor 0xF06A8 has
        // its levels at 0xF06A8, 0xF06B0, 0xF06B8 and 0xF06C0.
        const uint64_t at = rc_offset(ctx, static_cast<int64_t>(descriptor) + 8ll * level);
        const uint64_t list = ri_pointer(ctx, ctx->source, ctx->source_size, at);
        const uint32_t shift = rc_u32(ctx, static_cast<int64_t>(at) + 4);
        if (check_shifts && shift >= kMaxShift) ri_fail(ctx, "invalid static scenery distance shift");
        ri_buffer* image = picture(ctx, list, tiles, palette);
        rc_word(ctx, out, shift);
        // The length goes before the picture because picture sizes differ, and a reader needs it
        // to find the next level.
        rc_word(ctx, out, static_cast<int64_t>(image->length));
        ri_put_buf(ctx, out, image);
        ri_buf_free(ctx, image);
    }
}

// Gives back a span and not a buffer, so the caller has nothing to free.
ri_bytes rc_object_palette(ri_context* ctx, const rc_course& course) {
    return rc_span(ctx, static_cast<int64_t>(course.block.begin) + rc_u32(ctx, static_cast<int64_t>(course.block.begin + kBlockObjectPalette)),
                   kObjectPaletteBytes);
}

// The bytes come from three sources: the theme's table row, fixed values, and the three theme
// groups below. An unknown theme fails before anything is allocated.
ri_buffer* rc_sky_motion(ri_context* ctx, uint32_t theme, uint32_t ground) {
    const sky_motion_row* row = nullptr;
    for (const sky_motion_row& r : kSkyMotion)
        if (r.theme == theme) row = &r;
    if (!row) ri_fail(ctx, "unsupported sky motion behavior %u", theme);
    const bool storm = theme == 8;
    const bool still = theme == 19 || theme == 20 || theme == 51;
    const bool lit = theme == 8 || theme == 10 || theme == 17 || theme == 19 || theme == 20 || theme == 21 ||
                     theme == 28 || theme == 51;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "SMR1", 4);
    ri_u32(ctx, out, 1);
    ri_u8(ctx, out, row->b[0]);
    ri_u8(ctx, out, 7);
    ri_put_zero(ctx, out, 3);
    for (int i = 1; i < 4; ++i) ri_u8(ctx, out, row->b[i]);
    for (int16_t v : row->s) ri_i16(ctx, out, v);
    // Theme 8 alone gets 24, 2 and 8 in these three fields; every other theme gets 0xFFFF, 0 and
    // 0.
    ri_u16(ctx, out, storm ? 24 : 0xFFFF);
    ri_u8(ctx, out, storm ? 2 : 0);
    ri_u8(ctx, out, storm ? 8 : 0);
    ri_u16(ctx, out, 0);
    ri_u8(ctx, out, still ? 0 : 2);
    ri_u8(ctx, out, 0);
    ri_u8(ctx, out, still ? 2 : 0);
    ri_u8(ctx, out, 1);
    ri_u8(ctx, out, still ? 0 : 2);
    // The ground value matters only for themes in the lit group: theme 10 gives 3 on ground 14 and
    // 1 on any other, while theme 1 gives 0 on both.
    ri_u8(ctx, out, lit ? (ground == 14 ? 3 : 1) : 0);
    return out;
}

ri_buffer* rc_sky_payload(ri_context* ctx, const rc_course& course) {
    // The table holds offsets from its own start, and the offsets inside the record are in turn
    // counted from the record.
    const int64_t record =
        static_cast<int64_t>(kSkyTable) + rc_u32(ctx, static_cast<int64_t>(kSkyTable) + 4ll * course.sky_index);
    rc_offset(ctx, record);
    const uint32_t shape = rc_u8(ctx, record);
    const uint32_t compression = rc_u8(ctx, record + 1);
    // Map dimensions (P columns, Q rows) of the three layers; the shape doubles at most one.
    uint32_t p[3] = {32, 32, 32}, q[3] = {32, 32, 32};
    // Shape 8, for example, makes the middle layer 64 by 32, so its map takes 64 * 32 * 2 = 4096
    // bytes instead of 2048. Values that combine two of these bits are refused.
    switch (shape) {
        case 1:
        case 2: break;
        case 4: p[0] = 64; break;
        case 32: q[0] = 64; break;
        case 8: p[1] = 64; break;
        case 64: q[1] = 64; break;
        case 16: p[2] = 64; break;
        case 128: q[2] = 64; break;
        default: ri_fail(ctx, "unsupported sky shape %u", shape);
    }
    // Both low bits must be set; the higher bits are not examined and go into the payload as they
    // are.
    if ((compression & 3) != 3) ri_fail(ctx, "unsupported sky compression %u", compression);
    const uint32_t word2 = rc_u16(ctx, record + 2);
    ri_buffer* tiles = split_lz(ctx, ctx->source, ctx->source_size,
                                rc_offset(ctx, record + rc_u32(ctx, record + 4)), kSkyTileChunks, kSkyTileChunkBytes);
    ri_buffer* maps[3];
    for (int layer = 0; layer < 3; ++layer)
        maps[layer] = rc_lz_padded(ctx, ctx->source, ctx->source_size,
                                   rc_offset(ctx, record + rc_u32(ctx, record + 8 + 4 * layer)),
                                   uint64_t{p[layer]} * q[layer] * 2);
    const ri_bytes block = rc_span(ctx, record + rc_u32(ctx, record + 20), kSkyBlockBytes);
    const uint32_t ground = rc_u32(ctx, static_cast<int64_t>(course.header) + 16);
    ri_buffer* motion = rc_sky_motion(ctx, course.theme, ground);

    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "SKY1", 4);
    rc_word(ctx, out, kSkyTileChunks * kSkyTileChunkBytes);
    rc_word(ctx, out, 63);
    for (ri_buffer* m : maps) rc_word(ctx, out, static_cast<int64_t>(m->length));
    // Only the row counts are written; the columns follow from the map length, as 4096 bytes over
    // 32 rows of two-byte entries give 64.
    for (uint32_t rows : q) rc_word(ctx, out, rows);
    rc_word(ctx, out, 32);
    rc_word(ctx, out, shape);
    rc_word(ctx, out, compression);
    rc_word(ctx, out, word2);
    rc_word(ctx, out, 96);
    rc_word(ctx, out, course.sky_index);
    rc_word(ctx, out, kSkyMotionBytes);
    // The data must follow in this order: tiles, the 126-byte block, the three maps, then the
    // motion record.
    ri_put_buf(ctx, out, tiles);
    ri_put(ctx, out, block.data, block.size);
    for (ri_buffer* m : maps) ri_put_buf(ctx, out, m);
    ri_put_buf(ctx, out, motion);
    ri_buf_free(ctx, tiles);
    for (ri_buffer* m : maps) ri_buf_free(ctx, m);
    ri_buf_free(ctx, motion);
    return out;
}

ri_buffer* rc_scenery_payload(ri_context* ctx, const rc_course& course, ri_bytes scenery_tiles, ri_bytes palette) {
    descriptor_list list;
    // Records are gathered in a buffer of their own because their number and the number of
    // descriptors must be written ahead of them.
    ri_buffer* records = ri_buf(ctx);
    uint32_t record_count = 0;
    for (uint32_t n = 0; n < course.object_count; ++n) {
        const uint32_t word = ri_le32(course.object_classes->data + 4ull * n);
        const uint32_t kind = word >> 16;
        const scenery_descriptor* found = nullptr;
        bool kind_listed = false;
        // The scan runs through the whole table, as it must learn both whether this exact word is
        // listed and whether its kind is.
        for (const scenery_descriptor& d : kScenery) {
            if ((d.word >> 16) == kind) kind_listed = true;
            if (d.word == word) found = &d;
        }
        if (!found) {
            // A listed kind with an unlisted variant is an error, while an unlisted kind is passed
            // over: kind 5 variant 3 fails, kind 13 is skipped.
            if (kind == 1 || kind_listed) ri_fail(ctx, "unknown static scenery variant");
            continue;  // a course actor
        }
        uint32_t index = list.count;
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.entries[i].single == 0 && list.entries[i].offset == found->descriptor) index = i;
        if (index == list.count) {
            // A record stores only this entry's index, so the extra descriptors must follow it at
            // once and in a fixed order. For kind 3 with index i, the levels are i+1 to i+3 and
            // the singles i+4 to i+10. Later objects reuse the same group.
            add_descriptor(ctx, list, 0, found->descriptor);
            if (kind == 3) {
                add_levels(ctx, list, kKind3Levels);
                add_levels(ctx, list, kKind3Singles, 1);
            } else if (kind == 160) {
                add_levels(ctx, list, kKind160Levels);
            } else if (kind == 161) {
                add_levels(ctx, list, kKind161Levels);
            } else if (kind == 162) {
                add_levels(ctx, list, kKind162Levels);
            } else if (word == cw(134, 0)) {
                add_descriptor(ctx, list, 0, kWord134Level);
            }
        }
        const uint64_t entry = course.object_list + 4ull * n;
        // The byte counts steps of 8 in 16.16 fixed point and the OR adds half a step: 10 becomes
        // (10 * 8 + 4) << 16 = 5505024. Even 255 stays positive in 32 bits.
        ri_i32(ctx, records, static_cast<int32_t>(uint32_t{rc_u8(ctx, static_cast<int64_t>(entry + 1))} << 19 | 0x40000));
        ri_i32(ctx, records, static_cast<int32_t>(uint32_t{rc_u8(ctx, static_cast<int64_t>(entry + 2))} << 19 | 0x40000));
        ri_u8(ctx, records, rc_u8(ctx, static_cast<int64_t>(entry + 3)));
        rc_byte(ctx, records, index);
        ri_u16(ctx, records, draw_value(word));
        ri_u32(ctx, records, word);
        // The object's place in the full list, so skipped actors leave gaps: scenery, actor,
        // scenery gives numbers 0 and 2 with a record count of 2.
        rc_byte(ctx, records, n);
        // Pads each record to 20 bytes.
        ri_put_zero(ctx, records, 3);
        ++record_count;
    }
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "SCN1", 4);
    rc_word(ctx, out, record_count);
    rc_word(ctx, out, list.count);
    rc_word(ctx, out, 0);
    ri_put_buf(ctx, out, records);
    ri_buf_free(ctx, records);
    for (uint32_t i = 0; i < list.count; ++i) {
        const descriptor_entry& e = list.entries[i];
        if (e.single) {
            ri_buffer* image = picture(ctx, e.offset, scenery_tiles, palette);
            // The one picture is repeated for all four levels with shift 0, so single and levelled
            // descriptors have the same layout in the payload.
            for (uint32_t level = 0; level < kLevels; ++level) {
                rc_word(ctx, out, 0);
                rc_word(ctx, out, static_cast<int64_t>(image->length));
                ri_put_buf(ctx, out, image);
            }
            ri_buf_free(ctx, image);
        } else {
            put_lod_images(ctx, out, e.offset, scenery_tiles, palette, true);
        }
    }
    return out;
}
