// The character selection screen (slots, portraits, names, idle and selection animations, the
// turning kart view), the cup and course selection screens, the Time Trial records screen with
// its ghost glyphs and rules record, and the cup rank glyphs. Animation frames are shared
// images: a frame picture identical to an earlier one reuses its id.
#include <cstdint>
#include <cstring>

#include "base/fnv.h"
#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

constexpr uint32_t kKindImage = 15;
constexpr uint32_t kKindGhostRules = 94;
constexpr uint64_t kPaletteBytes = 512;
constexpr uint64_t kObjectTileBytes = 0x8000;
constexpr uint32_t kLayerSide = 256;

struct block_at {
    uint64_t block;  // LZ77 block
    uint64_t at;     // byte offset in the working buffer
};
struct range_source {
    uint64_t begin;  // buffer bytes [begin, end) replaced by the slice [from, from + end - begin)
    uint64_t end;
    uint64_t from;
};

// ---- Character selection ----
constexpr block_at kCharacterTiles[] = {
    {0xAF320, 0}, {0xC2FA8, 0x1000}, {0xAFE60, 0x5800}, {0xB042C, 0x6C00}, {0xB05BC, 0x7000}};
// Palette ranges go by banks of 32 bytes: the second entry fills bank 3 (0x60 / 32) from cartridge
// bytes 0xAFE40 up to 0xAFE60.
constexpr range_source kCharacterPalette[] = {{0, 0x40, 0xAF2C0}, {0x60, 0x80, 0xAFE40}};
constexpr uint64_t kSlotRecords = 0xD9130;
constexpr uint32_t kSlots = 9;
constexpr uint64_t kPortraitPointers = 0xD93D0;
constexpr uint64_t kOptionalLists = 0xD93F4;
constexpr uint64_t kFrameCounts = 0xD9D68;
constexpr uint64_t kFrameTables = 0xD9DC8;
constexpr uint64_t kCharacterColours = 0xD9E28;
constexpr uint64_t kTurnSources = 0xD9790;
constexpr uint64_t kLastCharacterSlices = 0xD945C;
constexpr uint32_t kLastCharacter = 8;
constexpr uint64_t kTurnIndexes = 0xD9344;
constexpr uint64_t kTurnTiles = 0x345800;
// Distance between two sources: 0x16000 / 2048 = 44 views for each.
constexpr uint64_t kTurnTileStride = 0x16000;
constexpr uint64_t kTurnTileBytes = 2048;
constexpr uint64_t kTurnPalettes = 0x344600;
constexpr uint64_t kGroupListsA = 0xD93A8;
constexpr uint64_t kGroupListsB = 0xD93B8;
constexpr uint64_t kGroupOffsets = 0xD93C8;
constexpr uint64_t kHeadingList = 0xC8828;
constexpr uint64_t kPortraitList = 0xC888C;
constexpr uint64_t kTurnList = 0xC8944;
constexpr uint64_t kPortraitAt = 0x3C00;
constexpr uint64_t kLastCharacterTiles[2] = {0x6200, 0x6400};
constexpr uint64_t kAnimationTilesAt = 0x4000;
constexpr uint64_t kTurnTileRange[2] = {0x5000, 0x5800};
constexpr uint64_t kTurnPaletteRange[2] = {0x1E0, 0x200};
constexpr uint32_t kHeadingStripId = 0x22000;
constexpr uint32_t kSlotFrameIds = 0x22010;
constexpr uint32_t kOptionalIds = 0x22020;
constexpr uint32_t kAnimationIds = 0x22100;
constexpr uint32_t kPortraitIds = 0x22200;
constexpr uint32_t kTurnIds = 0x22300;
constexpr uint32_t kGroupAIds = 0x26100;
constexpr uint32_t kGroupBIds = 0x26200;
// Ids are handed out upwards as new pictures turn up, so their number is not known beforehand; the
// start lies above the other image ids used here.
constexpr uint32_t kSharedFrameIds = 0x30000;
constexpr uint32_t kTurnFrames = 128;

// ---- Course selection and records ----
constexpr block_at kCourseTiles[] = {{0xAF320, 0}, {0xC2FA8, 0x1000}, {0xB7720, 0x3C00}, {0xB9950, 0x3800}, {0xB0848, 0x5C00}, {0xB0E28, 0x4C00}};
constexpr uint64_t kHeadingPointers[2] = {0xD95BC, 0xD9588};
constexpr uint32_t kHeadingIds[2] = {0x23010, 0x23011};
constexpr block_at kAffineTiles[] = {{0xAE180, 0}, {0xAE7C8, 0x2000}};
constexpr uint64_t kAffineMap = 0xAEE04;
constexpr uint64_t kCupMaps[5] = {0x7DCB4, 0x7DDC8, 0x7DEDC, 0x7DFF8, 0x7E10C};
constexpr uint64_t kBackgroundTiles = 0x7D1E8;
constexpr uint64_t kCupBank5 = 0xAE07C;
constexpr uint64_t kCupSteps = 0x7CD88;  // + 224 c + 32 f
constexpr uint32_t kCupStepCount = 7;
constexpr uint64_t kBannerColours = 0xAE11C;
constexpr uint64_t kBannerHighPointers = 0xD94A0;
constexpr uint64_t kBannerList = 0xC8DAC;
constexpr uint64_t kIconPointers = 0xD94FC;
constexpr uint64_t kIconSecondPalette = 0xBB5A0;
constexpr uint64_t kLastCupBank = 0xB1398;
constexpr uint64_t kBigCupPointers = 0xD9628;
constexpr uint64_t kBigCupList = 0xC8D9C;
constexpr uint64_t kPromptBank2Pointer = 0xD8EA0;
constexpr uint64_t kPromptBlock = 0xB83A4;
constexpr uint64_t kPromptList = 0xC8A58;
constexpr uint32_t kCupBackgroundIds = 0x23000;
constexpr uint32_t kCupLayerIds = 0x23020;
constexpr uint32_t kCupBannerIds = 0x23030;
constexpr uint32_t kPromptId = 0x23038;
constexpr uint32_t kIconIds = 0x23100;
constexpr uint32_t kDarkIconIds = 0x23120;
constexpr uint32_t kBigCupIds = 0x23200;

constexpr uint64_t kCourseTables = 0xE7464;
constexpr uint64_t kCourseHeaders = 0xE7FEC;
constexpr uint32_t kSelectorEntries = 44;
constexpr uint64_t kRegion = 0x258000;
constexpr uint64_t kRegionEnd = 0x308000;
constexpr uint64_t kCoverTileBytes = 5184;
constexpr uint64_t kNameTileBytes = 768;
constexpr uint64_t kDataBlockBytes = 2048;
constexpr uint64_t kDataPalette = 0x66EAC;
constexpr uint32_t kCoverIds = 0x23300;
// One base per name form. The last two forms are written only for the first 40 entries, so 0x23600
// + 39 = 0x23627 stays below the next base 0x23640.
constexpr uint32_t kNameIds[4] = {0x23400, 0x23500, 0x23600, 0x23640};
// These must match the palette slices below: bytes 0x140 to 0x180 are banks 10 and 11, bytes 0xA0
// to 0xE0 are banks 5 and 6.
constexpr uint32_t kNameBanks[4] = {10, 11, 5, 6};
constexpr range_source kNamePalette[] = {{0x140, 0x180, 0xB23B0}};
constexpr range_source kSecondNamePalette[] = {{0xA0, 0xE0, 0xB2310}};

constexpr range_source kRecordsPalette[] = {
    {0xA0, 0xE0, 0xB2310}, {0xE0, 0x120, 0x7CD48}, {0x120, 0x140, 0x7CD88}, {0x1E0, 0x200, 0xAAD10}};
constexpr range_source kRecordsTilePatch = {0x660, 0x860, 0x7D694};
constexpr uint64_t kRecordsMapA = 0x7DCB4;
constexpr uint64_t kRecordsMapB = 0x79F18;
constexpr block_at kRecordsTilesB = {0xB3718, 0x7D20};
constexpr range_source kStripTiles[] = {{0x5800, 0x6400, 0xACAFC}, {0x6400, 0x6C00, 0xABEFC}};
constexpr uint32_t kRecordsIds[6] = {0x23800, 0x23801, 0x23802, 0x23803, 0x23804, 0x23805};

constexpr uint64_t kGhostPalette = 0xB2068;
constexpr uint64_t kGhostGlyphs = 0xB3424;
constexpr uint64_t kGhostPanelTiles = 0xB2C38;
constexpr uint64_t kGhostPanelList = 0xC96D4;
constexpr uint32_t kGhostPanelId = 0x23860;
// The panel and its 14 glyphs, ids 0x23860 to 0x2386E, which end before the frame ids at 0x23880.
constexpr uint32_t kGhostImageCount = 15;
constexpr uint32_t kGhostFrameIds = 0x23880;
struct ghost_table {
    uint64_t at;
    uint32_t frames;
};
// The payload lists the tables in this order, which is not address order: 0xD96D4 and 0xD96E4 come
// last though they lie before 0xD9724.
constexpr ghost_table kGhostTables[6] = {{0xD9684, 2}, {0xD9694, 8}, {0xD9724, 2}, {0xD9734, 8}, {0xD96D4, 2}, {0xD96E4, 8}};
// One is added to a hold before it is written in 16 bits, so 65534 is the largest that does not
// wrap.
constexpr uint32_t kMaxGhostHold = 65534;

constexpr uint64_t kRankBlock = 0xB0EB0;
constexpr uint64_t kRankList = 0xC8FE4;
constexpr uint32_t kRankIds = 0x23900;
constexpr uint64_t kSetPalettePointers = 0xD961C;
constexpr uint64_t kSetTables = 0xDBE28;
constexpr uint64_t kSetList = 0xC8F60;
constexpr uint32_t kSetIds = 0x23A00;

// The section keeps the payload: share_frame later reads it back from ctx->sections, so a caller
// must not free or change it after this call.
void image(ri_context* ctx, uint32_t id, ri_buffer* payload) { ri_section(ctx, kKindImage, id, 1, payload); }

template <size_t N>
ri_buffer* with_slices(ri_context* ctx, ri_buffer* out, const range_source (&ranges)[N]) {
    // Edits the buffer in place and returns the same one, so a call can wrap ri_buf_zero. Each
    // slice is as long as the range it replaces, which keeps the offsets of later ranges valid.
    for (const range_source& r : ranges) {
        const ri_bytes s = ri_fe_rom_slice(ctx, r.from, r.from + (r.end - r.begin));
        ri_fe_splice(ctx, out, r.begin, r.end, s.data, s.size);
    }
    return out;
}

void place_block(ri_context* ctx, ri_buffer* buffer, uint64_t block, uint64_t at) {
    ri_buffer* b = ri_fe_lz(ctx, block);
    ri_fe_place(ctx, buffer, at, b->data, b->length);
    ri_buf_free(ctx, b);
}

template <size_t N>
ri_buffer* tiles_with(ri_context* ctx, uint64_t size, const block_at (&blocks)[N]) {
    ri_buffer* out = ri_buf_zero(ctx, size);
    // Blocks are placed in list order, which is not always ascending, so a later block wins
    // wherever two overlap.
    for (const block_at& b : blocks) place_block(ctx, out, b.block, b.at);
    return out;
}

// Replaces palette bytes [at, at + length) with cartridge bytes.
void set_colours(ri_context* ctx, ri_buffer* palette, uint64_t at, uint64_t from, uint64_t length) {
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, from, length);
    ri_fe_splice(ctx, palette, at, at + length, b.data, b.size);
}

ri_buffer* cells(ri_context* ctx, uint64_t list, const ri_buffer* tiles, const ri_buffer* palette) {
    return ri_cell_image(ctx, ctx->source, ctx->source_size, list, tiles->data, tiles->length, palette->data,
                         palette->length);
}

ri_buffer* moved(ri_context* ctx, ri_buffer* image, int64_t dx, int64_t dy) {
    // Shifts the anchor of the given image itself and returns it, so that drawing, moving and
    // storing can be nested in one expression.
    ri_fe_move_anchor(ctx, image, dx, dy);
    return image;
}

int32_t source_i16(ri_context* ctx, uint64_t at) { return ri_get_i16(ctx, ctx->source, ctx->source_size, at); }
uint32_t source_u32(ri_context* ctx, uint64_t at) { return ri_get_u32(ctx, ctx->source, ctx->source_size, at); }

ri_buffer* wrap(ri_context* ctx, ri_buffer* pixels, uint32_t width, uint32_t height) {
    ri_buffer* payload = ri_image_asset(ctx, width, height, pixels, 0, 0);
    // Takes over the pixel buffer: after this call the caller holds only the finished payload, so
    // anything still needed from the pixels must be read before.
    ri_buf_free(ctx, pixels);
    return payload;
}

// Frame pictures of the character step, registered once each.
struct shared_frames {
    ri_buffer* hashes;  // per registered frame: u64 hash, u32 id, u32 section index
    // Advances only when a picture is really new, so the ids in use have no gaps.
    uint32_t next_id;
};

uint32_t share_frame(ri_context* ctx, shared_frames& shared, ri_buffer* picture) {
    // Takes over the picture: a duplicate is freed and the earlier id returned, a new one becomes
    // an image section. The payload is hashed whole, anchor included, so equal pixels at different
    // anchors get separate ids.
    const uint64_t hash = tova_fnv1a64(picture->data, picture->length);
    for (uint64_t at = 0; at + 16 <= shared.hashes->length; at += 16) {
        uint64_t known;
        std::memcpy(&known, shared.hashes->data + at, 8);
        if (known != hash) continue;
        uint32_t id, section;
        std::memcpy(&id, shared.hashes->data + at + 8, 4);
        std::memcpy(&section, shared.hashes->data + at + 12, 4);
        // The hash only narrows the search. Length and bytes are compared with the stored section,
        // so two different pictures with the same hash are not merged.
        const ri_buffer* earlier = ctx->sections[section].payload;
        if (earlier->length == picture->length && std::memcmp(earlier->data, picture->data, picture->length) == 0) {
            ri_buf_free(ctx, picture);
            return id;
        }
    }
    const uint32_t id = shared.next_id++;
    // Must be taken before image() adds the section: the present count is the index the new
    // section will get, and later comparisons find the payload through it.
    const uint32_t section = static_cast<uint32_t>(ctx->section_count);
    image(ctx, id, picture);
    ri_put(ctx, shared.hashes, &hash, 8);
    ri_put(ctx, shared.hashes, &id, 4);
    ri_put(ctx, shared.hashes, &section, 4);
    return id;
}

// Appends 8 bytes, the id first and the ticks at offset 4, the layout animation_asset reads back.
void add_frame(ri_context* ctx, ri_buffer* frames, uint32_t id, uint32_t ticks) { ri_words(ctx, frames, 2, id, ticks); }

// Mirrors a finished image left to right, keeping its anchor.
void mirror(ri_buffer* picture) {
    // The payload has a 32-byte header with width at 12 and height at 14, followed by 4 bytes per
    // pixel. Only pixels are exchanged, so the header stays as it was.
    const uint32_t w = ri_le16(picture->data + 12), h = ri_le16(picture->data + 14);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = picture->data + 32 + 4ull * w * y;
        // Swaps pairs from the outside in. With width 5, columns 0 and 4 and then 1 and 3 change
        // places while column 2 stays.
        for (uint32_t x = 0; x < w / 2; ++x) {
            uint8_t t[4];
            std::memcpy(t, row + 4 * x, 4);
            std::memmove(row + 4 * x, row + 4ull * (w - 1 - x), 4);
            std::memcpy(row + 4ull * (w - 1 - x), t, 4);
        }
    }
}

struct slot_record {
    uint64_t sprite_list;
    int32_t x;
    int32_t y;
    int32_t character;
};

slot_record read_slot(ri_context* ctx, uint32_t s) {
    // A record takes 20 bytes: the sprite list pointer at 0, then signed 16-bit x, y and character
    // at 12, 14 and 16.
    const uint64_t at = kSlotRecords + 20ull * s;
    slot_record r{ri_fe_pointer(ctx, at), source_i16(ctx, at + 12), source_i16(ctx, at + 14), source_i16(ctx, at + 16)};
    // Callers turn this number into an unsigned table index, where -1 would become 4294967295.
    if (r.character < 0) ri_fail(ctx, "character menu source outside tables");
    return r;
}

void slot_animations(ri_context* ctx, shared_frames& shared, ri_buffer* tiles, ri_buffer* palette,
                     const slot_record& slot, uint32_t s) {
    const uint32_t n = static_cast<uint32_t>(slot.character);
    if (n == kLastCharacter) {
        // The last character has its own source: eight slices of 512 uncompressed bytes, each
        // shown for 4 ticks, so one round takes 32. It returns before the per-character tables are
        // read.
        ri_buffer* frames = ri_buf(ctx);
        for (uint32_t f = 0; f < 8; ++f) {
            const ri_bytes part = ri_span(ctx, ctx->source, ctx->source_size,
                                          ri_fe_pointer(ctx, kLastCharacterSlices + 4ull * f), 512);
            ri_fe_splice(ctx, tiles, kLastCharacterTiles[0], kLastCharacterTiles[1], part.data, part.size);
            add_frame(ctx, frames,
                      share_frame(ctx, shared, moved(ctx, cells(ctx, slot.sprite_list, tiles, palette), slot.x, slot.y)),
                      4);
        }
        // All three animations use the same eight frames, and only the third does not loop.
        // animation_asset copies the list, so it can be used again and freed afterwards.
        for (uint32_t k = 0; k < 3; ++k)
            image(ctx, kAnimationIds + 3 * s + k, animation_asset(ctx, frames, k < 2 ? 1 : 0));
        ri_buf_free(ctx, frames);
        return;
    }
    // Character n gets palette bank 7 + n: byte 224 for 0, byte 448 (bank 14) for 7. Bank 15 stays
    // free for the turning view.
    set_colours(ctx, palette, 224 + 32ull * n, ri_fe_pointer(ctx, kCharacterColours + 8ull * n), 32);
    for (uint32_t k = 0; k < 3; ++k) {
        // Three animations per character lie side by side in both tables, so character 7 with k =
        // 2 uses entry 23.
        const uint64_t index = 3ull * n + k;
        const uint32_t count = source_u32(ctx, kFrameCounts + 4 * index);
        // 4096 frames of 8 bytes are 32768 bytes, the longest list animation_asset accepts.
        if (count < 1 || count > 4096) ri_fail(ctx, "invalid native animation");
        const uint64_t table = ri_fe_pointer(ctx, kFrameTables + 4 * index);
        ri_buffer* frames = ri_buf(ctx);
        for (uint32_t a = 0; a < count; ++a) {
            const uint32_t ticks = source_u32(ctx, table + 8ull * a);
            // Two ticks are added on writing: 0xFFFFFFFD still fits as 0xFFFFFFFF, while
            // 0xFFFFFFFE would wrap to 0.
            if (ticks >= 0xFFFFFFFEu) ri_fail(ctx, "native animation ticks outside uint32");
            // An entry is 8 bytes, ticks and then a block pointer. The block overwrites the
            // previous frame's tiles at the character's own 512-byte step, so the picture must be
            // drawn before the next pass.
            place_block(ctx, tiles, ri_fe_pointer(ctx, table + 8ull * a + 4), kAnimationTilesAt + 512ull * n);
            add_frame(ctx, frames,
                      share_frame(ctx, shared, moved(ctx, cells(ctx, slot.sprite_list, tiles, palette), slot.x, slot.y)),
                      ticks + 2);
        }
        image(ctx, kAnimationIds + 3 * s + k, animation_asset(ctx, frames, k < 2 ? 1 : 0));
        ri_buf_free(ctx, frames);
    }
}

void turn_view(ri_context* ctx, shared_frames& shared, ri_buffer* tiles, ri_buffer* palette, int32_t character,
               uint32_t s) {
    // A character above 7 has no entry in the table; it uses the tiles of source 0 with an
    // all-zero palette.
    const uint32_t source = character > 7 ? 0 : source_u32(ctx, kTurnSources + 4ull * static_cast<uint32_t>(character));
    uint8_t zero_palette[32] = {};
    const uint8_t* turn_palette = zero_palette;
    if (character <= 7)
        turn_palette = ri_span(ctx, ctx->source, ctx->source_size, kTurnPalettes + 512ull * source, 32).data;
    ri_buffer* frames = ri_buf(ctx);
    for (uint32_t v = 0; v < kTurnFrames; ++v) {
        // The first 64 frames read the index table forwards and the rest backwards: frame 64 reads
        // entry 63 again and frame 127 entry 0. The second half is mirrored, so half a turn of
        // source views gives all 128 frames.
        const uint32_t index = ri_get_u8(ctx, ctx->source, ctx->source_size, kTurnIndexes + (v < 64 ? v : 127 - v));
        const uint64_t from = kTurnTiles + kTurnTileStride * source + kTurnTileBytes * index;
        const ri_bytes view = ri_fe_rom_slice(ctx, from, from + kTurnTileBytes);
        ri_fe_splice(ctx, tiles, kTurnTileRange[0], kTurnTileRange[1], view.data, view.size);
        ri_fe_splice(ctx, palette, kTurnPaletteRange[0], kTurnPaletteRange[1], turn_palette, 32);
        ri_buffer* picture = cells(ctx, kTurnList, tiles, palette);
        if (v >= 64) mirror(picture);
        add_frame(ctx, frames, share_frame(ctx, shared, moved(ctx, picture, 72, 83)), 1);
    }
    image(ctx, kTurnIds + s, animation_asset(ctx, frames, 1));
    ri_buf_free(ctx, frames);
}

// Halves every channel of one palette bank.
void darken_bank(ri_buffer* palette, uint32_t bank) {
    for (uint32_t i = 0; i < 16; ++i) {
        uint8_t* p = palette->data + 32ull * bank + 2 * i;
        const uint32_t w = ri_le16(p);
        // 0x7BDE clears the lowest bit of each 5-bit channel, so the shift cannot push it into the
        // channel below. 0x7FFF becomes 0x3DEF, that is 31 to 15 in all three channels; the top
        // bit is kept.
        const uint32_t out = (w & 0x8000) | ((w & 0x7BDE) >> 1);
        p[0] = static_cast<uint8_t>(out);
        p[1] = static_cast<uint8_t>(out >> 8);
    }
}

ri_buffer* palette_copy(ri_context* ctx, const ri_buffer* palette) {
    return ri_buf_copy(ctx, palette->data, palette->length);
}

void cups(ri_context* ctx, ri_buffer* tiles, const ri_buffer* palette) {
    ri_buffer* background_tiles = ri_fe_lz(ctx, kBackgroundTiles);
    ri_buffer* affine_tiles = tiles_with(ctx, 0x4000, kAffineTiles);
    ri_buffer* affine_map = ri_fe_lz(ctx, kAffineMap);
    if (affine_map->length != 1024) ri_fail(ctx, "invalid course affine map size");
    for (uint32_t c = 0; c < 5; ++c) {
        ri_buffer* cup_palette = ri_buf_zero(ctx, kPaletteBytes);
        // Bank 5 (0xA0 / 32) belongs to the cup and banks 7 and 8 are the same for all five. Bank
        // 9 (0x120 / 32) is filled anew for each step below.
        set_colours(ctx, cup_palette, 0xA0, kCupBank5 + 32ull * c, 32);
        const range_source shared_colours[] = {{0xE0, 0x120, 0x7CD48}};
        with_slices(ctx, cup_palette, shared_colours);
        ri_buffer* map = ri_fe_lz(ctx, kCupMaps[c]);
        // The steps are drawn straight into the strip's payload, one layer below the other.
        ri_buffer* strip = ri_image_asset_begin(ctx, kLayerSide, kLayerSide * kCupStepCount, 0, 0);
        for (uint32_t f = 0; f < kCupStepCount; ++f) {
            set_colours(ctx, cup_palette, 0x120, kCupSteps + 224ull * c + 32ull * f, 32);
            // The last argument is where the layer starts in the strip: the 32-byte header plus
            // 256 * 256 * 4 = 262144 bytes per step, so step 1 begins at byte 262176.
            ri_tile_map_into(ctx, background_tiles->data, background_tiles->length, cup_palette->data,
                             cup_palette->length, 32, map->data, map->length, 32, 4, strip,
                             32 + 4ull * kLayerSide * kLayerSide * f);
        }
        image(ctx, kCupBackgroundIds + c, strip);
        ri_buf_free(ctx, map);
        // Drawn after the step loop, so bank 9 of cup_palette still holds the colours of the
        // seventh step.
        image(ctx, kCupLayerIds + c, ri_fe_affine_layer(ctx, affine_tiles, affine_map, cup_palette));
        ri_buf_free(ctx, cup_palette);

        // A copy, because the banner colours would otherwise remain in the palette for the icons
        // and the next cup.
        ri_buffer* banner = palette_copy(ctx, palette);
        // 18 bytes from 0x0E fill colours 7 to 15 of bank 0. The cartridge rows are 20 bytes
        // apart, so the last two bytes of a row are not used.
        set_colours(ctx, banner, 0x0E, kBannerColours + 20ull * c, 18);
        set_colours(ctx, banner, 0x1E0, ri_fe_pointer(ctx, kBannerHighPointers + 4ull * c), 10);
        image(ctx, kCupBannerIds + c, cells(ctx, kBannerList, tiles, banner));
        ri_buf_free(ctx, banner);

        const uint64_t icon = ri_fe_pointer(ctx, kIconPointers + 20ull * c);
        ri_buffer* second = palette_copy(ctx, palette);
        set_colours(ctx, second, 0x100, kIconSecondPalette, 0xA0);
        for (uint32_t dark = 0; dark < 2; ++dark) {
            // Both passes start from fresh copies, since darken_bank changes a palette in place.
            // Form 0 uses the common palette, form 1 the one with banks 8 to 12 replaced.
            ri_buffer* forms[2] = {palette_copy(ctx, palette), palette_copy(ctx, second)};
            for (uint32_t form = 0; form < 2; ++form) {
                if (dark) {
                    // Cup c has its icon colours in bank 8 + c, so only this cup's bank is
                    // darkened.
                    darken_bank(forms[form], 8 + c);
                    // The last cup has a ready bank in the cartridge. It is written after the
                    // darkening and so replaces the halved colours of bank 12.
                    if (c == 4) set_colours(ctx, forms[form], 32ull * (8 + c), kLastCupBank, 32);
                }
                image(ctx, (dark ? kDarkIconIds : kIconIds) + 5 * form + c, cells(ctx, icon, tiles, forms[form]));
                ri_buf_free(ctx, forms[form]);
            }
        }
        ri_buf_free(ctx, second);

        // Overwrites the caller's tiles at 0x5800, so it comes after this cup's banner and icons.
        // The tiles of the last cup are still there when cups returns.
        place_block(ctx, tiles, ri_fe_pointer(ctx, kBigCupPointers + 4ull * c), 0x5800);
        ri_buffer* big = cells(ctx, kBigCupList, tiles, palette);
        ri_fe_set_anchor(ctx, big, 0, 0);
        image(ctx, kBigCupIds + c, big);
    }
    ri_buf_free(ctx, affine_map);
    ri_buf_free(ctx, affine_tiles);
    ri_buf_free(ctx, background_tiles);
}

// An 80x64 cover: a race course's 8-bit picture, or a battle course's 64x64 data picture.
ri_buffer* selector_cover(ri_context* ctx, uint32_t t, uint64_t header) {
    ri_buffer* pixels = ri_buf_zero(ctx, 4ull * 80 * 64);
    if (t < 20) {
        ri_buffer* tiles = ri_fe_lz(ctx, ri_fe_pointer(ctx, header + 36));
        ri_buffer* palette = ri_fe_lz(ctx, ri_fe_pointer(ctx, header + 40));
        // 5184 bytes are 81 tiles of 64 bytes: 10 * 8 for the picture and one in front, which the
        // + 1 below skips.
        if (tiles->length != kCoverTileBytes || palette->length > kPaletteBytes)
            ri_fail(ctx, "invalid course selector cover");
        // A shorter palette is grown to 512 bytes, so that each of the 256 colour indexes has two
        // bytes to read.
        ri_resize(ctx, palette, kPaletteBytes);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 80; ++x) {
                // The bottom right pixel (79, 63) uses tile 10 * 7 + 9 + 1 = 80, the last of the
                // 81.
                const uint32_t colour = ri_tile_pixel(ctx, tiles->data, tiles->length, palette->data, palette->length,
                                                      10 * (y / 8) + x / 8 + 1, x % 8, y % 8, 0, 8);
                if (colour != 0) ri_set_pixel(ctx, pixels, 80ull * y + x, colour);
            }
        ri_buf_free(ctx, palette);
        ri_buf_free(ctx, tiles);
    } else {
        // A battle course header starts with an index into the offset table at kRegion. The check
        // covers the whole 4-byte entry, so the read after it stays inside the region.
        const uint64_t index = source_u32(ctx, header);
        if (kRegion + 4 * index + 4 > kRegionEnd) ri_fail(ctx, "course data range outside source");
        uint64_t o = source_u32(ctx, kRegion + 4 * index);
        // An offset beyond the region is clamped to its length, 0xB0000, so the address built from
        // it starts no later than kRegionEnd.
        if (o > kRegionEnd - kRegion) o = kRegionEnd - kRegion;
        // The field at 196 is relative to the start of the course data, hence the sum of three
        // parts in the next line.
        const uint64_t b = source_u32(ctx, kRegion + o + 196);
        const uint64_t at = kRegion + o + b;
        ri_buffer* tiles = ri_fe_lz(ctx, at);
        if (tiles->length != kDataBlockBytes) ri_fail(ctx, "course decompression size at %#zx", static_cast<size_t>(at));
        const ri_bytes palette = ri_span(ctx, ctx->source, ctx->source_size, kDataPalette, 32);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t colour = ri_tile_pixel(ctx, tiles->data, tiles->length, palette.data, palette.size,
                                                      8 * (y / 8) + x / 8, x % 8, y % 8, 0, 4);
                // The picture is 64 wide in an 80-wide cover, so it is moved 8 to the right and
                // columns 0 to 7 and 72 to 79 stay zero.
                if (colour != 0) ri_set_pixel(ctx, pixels, 80ull * y + x + 8, colour);
            }
        ri_buf_free(ctx, tiles);
    }
    return wrap(ctx, pixels, 80, 64);
}

void course_selector(ri_context* ctx) {
    ri_buffer* names[2] = {with_slices(ctx, ri_buf_zero(ctx, kPaletteBytes), kNamePalette),
                           with_slices(ctx, ri_buf_zero(ctx, kPaletteBytes), kSecondNamePalette)};
    uint32_t name_entries[24];
    // A name is 12 by 2 tiles of 32 bytes, which is the 768 bytes demanded below, and its tiles
    // are stored in reading order.
    for (uint32_t i = 0; i < 24; ++i) name_entries[i] = i;  // tile 12 (y / 8) + x / 8
    for (uint32_t t = 0; t < kSelectorEntries; ++t) {
        // After every 20 entries the table has 16 bytes that are skipped: entry 19 is at 76, entry
        // 20 at 96 and entry 40 at 192.
        const uint32_t n = source_u32(ctx, kCourseTables + 4ull * t + 16ull * (t / 20));
        const uint64_t header = ri_fe_pointer(ctx, kCourseHeaders + 4ull * n);
        image(ctx, kCoverIds + t, selector_cover(ctx, t, header));
        ri_buffer* tiles = ri_fe_lz(ctx, ri_fe_pointer(ctx, header + 48));
        if (tiles->length != kNameTileBytes) ri_fail(ctx, "invalid course selector name");
        // Forms 0 and 1 use the first name palette, 2 and 3 the second (form / 2). The last four
        // entries get only the first two forms.
        for (uint32_t form = 0; form < (t < 40 ? 4u : 2u); ++form) {
            const ri_buffer* palette = names[form / 2];
            image(ctx, kNameIds[form] + t,
                  cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, name_entries, 12, 2,
                                 static_cast<int32_t>(kNameBanks[form]), 0, 0));
        }
        ri_buf_free(ctx, tiles);
    }
    ri_buf_free(ctx, names[1]);
    ri_buf_free(ctx, names[0]);
}

void records_screen(ri_context* ctx) {
    ri_buffer* palette = with_slices(ctx, ri_buf_zero(ctx, kPaletteBytes), kRecordsPalette);
    ri_buffer* tiles_a = ri_fe_lz(ctx, kBackgroundTiles);
    const range_source patch[] = {kRecordsTilePatch};
    with_slices(ctx, tiles_a, patch);
    ri_buffer* map_a = ri_fe_lz(ctx, kRecordsMapA);
    ri_buffer* layer_a = ri_tile_map(ctx, tiles_a->data, tiles_a->length, palette->data, palette->length, 32,
                                     map_a->data, map_a->length, 32, 4);
    const block_at b_blocks[] = {kRecordsTilesB};
    ri_buffer* tiles_b = tiles_with(ctx, kObjectTileBytes, b_blocks);
    ri_buffer* map_b = ri_fe_lz(ctx, kRecordsMapB);
    ri_buffer* layer_b = ri_tile_map(ctx, tiles_b->data, tiles_b->length, palette->data, palette->length, 32,
                                     map_b->data, map_b->length, 32, 4);
    ri_buffer* screen = ri_buf_zero(ctx, 4ull * 240 * 160);
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 240; ++x) {
            uint32_t c = ri_pixel(ctx, layer_b, uint64_t{kLayerSide} * y + x);
            // Layer B lies in front, and layer A shows where B is zero. A is scrolled by (174,
            // 82): the column wraps at 256, so x = 82 reads column 0, while the row reaches at
            // most 159 + 82 = 241 and needs no wrap.
            if (c == 0) c = ri_pixel(ctx, layer_a, uint64_t{kLayerSide} * (y + 82) + (x + 174) % 256);
            if (c != 0) ri_set_pixel(ctx, screen, 240ull * y + x, c);
        }
    // The composed screen must be finished before the next two calls, because wrap frees the layer
    // pixels it was built from.
    image(ctx, kRecordsIds[0], wrap(ctx, screen, 240, 160));
    image(ctx, kRecordsIds[4], wrap(ctx, layer_a, kLayerSide, kLayerSide));
    image(ctx, kRecordsIds[5], wrap(ctx, layer_b, kLayerSide, kLayerSide));

    // The strip tiles go in only now, after layer B has been drawn, so that layer still shows the
    // tiles as they were before.
    with_slices(ctx, tiles_b, kStripTiles);
    uint32_t third[14];
    // Tile numbers count 32-byte tiles: 0x320 * 32 = 0x6400 and 0x2C0 * 32 = 0x5800, the starts of
    // the two slices just put in.
    for (uint32_t i = 0; i < 12; ++i) third[i] = 0x320 + i;
    third[12] = 0x2C0;
    third[13] = 0x2C1;
    uint32_t first[7], second[6];
    for (uint32_t i = 0; i < 7; ++i) first[i] = 0x32D + i;
    for (uint32_t i = 0; i < 6; ++i) second[i] = 0x334 + i;
    image(ctx, kRecordsIds[1], records_strip(ctx, tiles_b, palette, first, 7));
    image(ctx, kRecordsIds[2], records_strip(ctx, tiles_b, palette, second, 6));
    image(ctx, kRecordsIds[3], records_strip(ctx, tiles_b, palette, third, 14));
    ri_buf_free(ctx, map_b);
    ri_buf_free(ctx, tiles_b);
    ri_buf_free(ctx, map_a);
    ri_buf_free(ctx, tiles_a);
    ri_buf_free(ctx, palette);
}

// no caller gets a block of another size: a mismatch fails here, which lets the fixed offsets into
// the graphics below go without checks. The caller frees the block.
ri_buffer* exact_block(ri_context* ctx, uint64_t offset, uint64_t length) {
    ri_buffer* b = ri_fe_lz(ctx, offset);
    if (b->length != length) ri_fail(ctx, "invalid Records ghost graphics");
    return b;
}

void records_ghosts(ri_context* ctx) {
    ri_buffer* palette = exact_block(ctx, kGhostPalette, 512);
    ri_buffer* glyphs = exact_block(ctx, kGhostGlyphs, 576);
    ri_buffer* panel_block = exact_block(ctx, kGhostPanelTiles, 1024);
    ri_buffer* tiles = ri_buf_zero(ctx, kObjectTileBytes);
    // Only the first 0xC0 bytes, six of the 18 glyph tiles, are needed among the object tiles; the
    // single glyph images below read the glyph block directly.
    ri_fe_place(ctx, tiles, 0x7400, glyphs->data, 0xC0);
    ri_fe_place(ctx, tiles, 0x7C00, panel_block->data, panel_block->length);
    image(ctx, kGhostPanelId, cells(ctx, kGhostPanelList, tiles, palette));
    for (uint32_t g = 0; g < 14; ++g) {
        // Picks the glyph tile: 0 gives tile 0, 1 to 10 give tiles 6 to 15, 11 gives tile 3, and
        // 12 and 13 give 16 and 17, the last of the block.
        const uint32_t tile = g == 0 ? 0 : g <= 10 ? g + 5
                                       : g == 11   ? 3
                                                   : g + 4;
        const int32_t x = g <= 10 ? -21 : 1;
        image(ctx, kGhostPanelId + 1 + g,
              cell_rectangle(ctx, glyphs->data, glyphs->length, palette->data, palette->length, &tile, 1, 1, 15, x, -4));
    }

    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "RGH1", 4);
    // The 6 is the number of entries in kGhostTables and must change with it.
    ri_words(ctx, out, 3, 1, 6, 0);
    for (uint32_t i = 0; i < kGhostImageCount; ++i) ri_u32(ctx, out, kGhostPanelId + i);
    // Tiles and palette stay the same from here on, so the list pointer alone decides the picture
    // and equal pointers can share one image.
    ri_buffer* seen = ri_buf(ctx);  // per rendered list: u32 pointer, u32 id
    uint32_t next_id = kGhostFrameIds;
    for (const ghost_table& table : kGhostTables) {
        ri_u32(ctx, out, table.frames);
        for (uint32_t f = 0; f < table.frames; ++f) {
            const uint64_t at = table.at + 8ull * f;
            const uint32_t pointer = source_u32(ctx, at);
            const uint32_t hold = source_u32(ctx, at + 4);
            if (hold > kMaxGhostHold) ri_fail(ctx, "invalid Records ghost frame");
            uint32_t id = 0;
            // Id 0 means not yet drawn, which is unambiguous because frame ids start at 0x23880.
            for (uint64_t k = 0; k + 8 <= seen->length; k += 8)
                if (ri_le32(seen->data + k) == pointer) id = ri_le32(seen->data + k + 4);
            if (id == 0) {
                id = next_id++;
                image(ctx, id, cells(ctx, ri_fe_pointer(ctx, at), tiles, palette));
                ri_words(ctx, seen, 2, pointer, id);
            }
            ri_u32(ctx, out, id);
            // The stored hold is one more than the source value: 0 becomes 1, and the limit above
            // keeps 65534 at 65535.
            ri_u16(ctx, out, hold + 1);
            ri_u16(ctx, out, 0);
        }
    }
    ri_section(ctx, kKindGhostRules, 1, 1, out);
    ri_buf_free(ctx, seen);
    ri_buf_free(ctx, tiles);
    ri_buf_free(ctx, panel_block);
    ri_buf_free(ctx, glyphs);
    ri_buf_free(ctx, palette);
}

void rank_glyphs_and_sets(ri_context* ctx) {
    ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
    const range_source bank3[] = {{0x60, 0x80, 0x627D4}};
    with_slices(ctx, palette, bank3);
    place_block(ctx, palette, 0xB07E4, 0x1A0);
    const block_at blocks[] = {{0xB0E28, 0x4C00}};
    ri_buffer* tiles = tiles_with(ctx, kObjectTileBytes, blocks);
    ri_buffer* glyphs = ri_fe_lz(ctx, kRankBlock);
    // Eight glyphs of 128 bytes are read below, so the block must have at least 1024.
    if (glyphs->length < 1024) ri_fail(ctx, "invalid cup rank glyphs");
    for (uint32_t g = 0; g < 8; ++g) {
        // Each glyph replaces the one before it at 0x4800, so its image has to be drawn in the
        // same pass.
        ri_fe_place(ctx, tiles, 0x4800, glyphs->data + 128ull * g, 128);
        image(ctx, kRankIds + g, cells(ctx, kRankList, tiles, palette));
    }
    ri_buf_free(ctx, glyphs);
    for (uint32_t s = 0; s < 3; ++s) {
        // Each set changes bank 14 only; the other banks stay as prepared above.
        set_colours(ctx, palette, 32ull * 14, ri_fe_pointer(ctx, kSetPalettePointers + 4ull * s), 32);
        const uint64_t table = ri_fe_pointer(ctx, kSetTables + 4ull * s);
        for (uint32_t m = 0; m < 16; ++m) {
            // The 16 pictures of a set take turns at 0x5A00. Their ids run on through the sets:
            // set 2, picture 15 is 0x23A00 + 47.
            place_block(ctx, tiles, ri_fe_pointer(ctx, table + 4ull * m), 0x5A00);
            image(ctx, kSetIds + 16 * s + m, cells(ctx, kSetList, tiles, palette));
        }
    }
    ri_buf_free(ctx, tiles);
    ri_buf_free(ctx, palette);
}

}  // namespace

ri_buffer* animation_asset(ri_context* ctx, const ri_buffer* frames, int looping) {
    // Accepts 1 to 4096 frames of 8 bytes, and the remainder test refuses a list cut off within a
    // frame.
    if (frames->length < 8 || frames->length > 32775 || frames->length % 8 != 0)
        ri_fail(ctx, "invalid native animation");
    const uint32_t count = static_cast<uint32_t>(frames->length / 8);
    // Summed in 64 bits, where 4096 frames of 32-bit ticks cannot overflow; the header field is 32
    // bits wide, so the sum is tested before it is written.
    uint64_t total = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const uint32_t ticks = ri_le32(frames->data + 8ull * f + 4);
        if (ticks == 0) ri_fail(ctx, "invalid native animation");
        total += ticks;
    }
    if (total > 0xFFFFFFFFull) ri_fail(ctx, "native animation duration overflows");
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 32 + frames->length);
    ri_put(ctx, out, "TOVAANI1", 8);
    ri_u16(ctx, out, 32);
    ri_u16(ctx, out, 1);
    ri_u16(ctx, out, count);
    ri_u16(ctx, out, looping ? 1 : 0);
    // Total duration, offset of the frames, end of the data and a zero, which complete the 32-byte
    // header. With 8 frames the end is 32 + 64 = 96.
    ri_words(ctx, out, 4, total, 32, 32 + frames->length, 0);
    ri_put_buf(ctx, out, frames);
    return out;
}

ri_buffer* records_strip(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, const uint32_t* numbers,
                         uint32_t count) {
    uint32_t entries[2 * 64];
    // Guards the fixed array above, which has room for two rows of 64 entries.
    if (count == 0 || count > 64) ri_fail(ctx, "invalid native image dimensions");
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = numbers[i];
        // Gives the tile of the lower row. Above 707 it lies 32 tiles further, so 0x320 goes with
        // 0x340; the few lower numbers lie in pairs, so 704 goes with 706.
        entries[count + i] = numbers[i] > 707 ? numbers[i] + 32 : numbers[i] + 2;
    }
    return cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, entries, count, 2, 15, 0, 0);
}

void ri_fe_character_sections(ri_context* ctx) {
    // One tile buffer and one palette serve all slots and are changed step by step, so each
    // picture depends on what was placed before it. Slots share one frame registry, which lets
    // equal frames of different slots use one image.
    ri_buffer* tiles = tiles_with(ctx, kObjectTileBytes, kCharacterTiles);
    ri_buffer* palette = with_slices(ctx, ri_buf_zero(ctx, kPaletteBytes), kCharacterPalette);
    image(ctx, kHeadingStripId, moved(ctx, cells(ctx, kHeadingList, tiles, palette), 128, 16));
    shared_frames shared{ri_buf(ctx), kSharedFrameIds};
    slot_record slots[kSlots];
    const uint64_t group0 = ri_fe_pointer(ctx, kGroupListsA);
    for (uint32_t s = 0; s < kSlots; ++s) {
        // Kept for the group frames after this loop, which need the positions of all slots again.
        const slot_record slot = slots[s] = read_slot(ctx, s);
        const uint32_t n = static_cast<uint32_t>(slot.character);
        image(ctx, kSlotFrameIds + s, moved(ctx, cells(ctx, group0, tiles, palette), slot.x, slot.y));
        // Portraits are looked up by character but stored by slot, so the ids follow the order on
        // the screen.
        place_block(ctx, tiles, ri_fe_pointer(ctx, kPortraitPointers + 4ull * n), kPortraitAt);
        image(ctx, kPortraitIds + s, moved(ctx, cells(ctx, kPortraitList, tiles, palette), 72, 48));
        // A zero entry means that the character has no such list; the id of that slot is then left
        // out.
        if (source_u32(ctx, kOptionalLists + 4ull * n) != 0)
            image(ctx, kOptionalIds + s,
                  moved(ctx, cells(ctx, ri_fe_pointer(ctx, kOptionalLists + 4ull * n), tiles, palette), 60, 115));
        slot_animations(ctx, shared, tiles, palette, slot, s);
        turn_view(ctx, shared, tiles, palette, slot.character, s);
    }
    // The slot loop has overwritten portrait, animation and turning tiles, so the group frames
    // start from a freshly built buffer. The palette is kept with the changes made so far.
    ri_buf_free(ctx, tiles);
    tiles = tiles_with(ctx, kObjectTileBytes, kCharacterTiles);
    for (uint32_t j = 0; j < 4; ++j) {
        const uint64_t list_a = ri_fe_pointer(ctx, kGroupListsA + 4ull * j);
        const uint64_t list_b = ri_fe_pointer(ctx, kGroupListsB + 4ull * j);
        // The offsets are signed bytes: 0xF8 moves the frame by -8, not by 248.
        const int32_t dx = static_cast<int8_t>(ri_get_u8(ctx, ctx->source, ctx->source_size, kGroupOffsets + 2ull * j));
        const int32_t dy =
            static_cast<int8_t>(ri_get_u8(ctx, ctx->source, ctx->source_size, kGroupOffsets + 2ull * j + 1));
        for (uint32_t k = 0; k < kSlots; ++k) {
            // Group 0 of the first lists was already written in the slot loop under kSlotFrameIds.
            if (j >= 1)
                image(ctx, kGroupAIds + 16 * j + k, moved(ctx, cells(ctx, list_a, tiles, palette), slots[k].x, slots[k].y));
            image(ctx, kGroupBIds + 16 * j + k,
                  moved(ctx, cells(ctx, list_b, tiles, palette), slots[k].x + dx, slots[k].y + dy));
        }
    }
    ri_buf_free(ctx, shared.hashes);
    ri_buf_free(ctx, tiles);
    ri_buf_free(ctx, palette);
}

void ri_fe_course_sections(ri_context* ctx) {
    ri_buffer* tiles = tiles_with(ctx, kObjectTileBytes, kCourseTiles);
    ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
    const range_source first[] = {{0, 0x40, 0xAF2C0}};
    with_slices(ctx, palette, first);
    place_block(ctx, palette, 0xB06DC, 0xE0);
    place_block(ctx, palette, 0xB07E4, 0x1A0);
    const range_source banks[] = {{0x100, 0x1A0, 0xB75C0}};
    // Applied after the two blocks, so banks 8 to 12 come from this slice whatever the block
    // placed at 0xE0 left there.
    with_slices(ctx, palette, banks);
    for (uint32_t h = 0; h < 2; ++h) {
        ri_buffer* strip = cells(ctx, ri_fe_pointer(ctx, kHeadingPointers[h]), tiles, palette);
        ri_fe_set_anchor(ctx, strip, 0, 0);
        image(ctx, kHeadingIds[h], strip);
    }
    // Changes the shared tiles at 0x5800, so the headings are drawn before it.
    cups(ctx, tiles, palette);

    // The prompt needs another bank 2, so it works on a copy of the palette, while its tiles go
    // straight into the shared buffer.
    ri_buffer* prompt = palette_copy(ctx, palette);
    set_colours(ctx, prompt, 0x40, ri_fe_pointer(ctx, kPromptBank2Pointer), 32);
    place_block(ctx, tiles, kPromptBlock, 0x2800);
    image(ctx, kPromptId, cells(ctx, kPromptList, tiles, prompt));
    ri_buf_free(ctx, prompt);

    // These four steps build their own tiles and palettes and do not depend on the buffers above.
    course_selector(ctx);
    records_screen(ctx);
    records_ghosts(ctx);
    rank_glyphs_and_sets(ctx);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}
