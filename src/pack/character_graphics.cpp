/*
 * Checks the payloads of character sections and turns them into views of frames, detail planes and
 * palettes. The packed open chooses by tag and version: helpers copy the single-frame and fixed
 * forms, while version 4 goes through the borrowed open first and is then copied and repointed.
 * These routes share one view builder, which derives pointers and counts from a sheet address, a
 * frame count and a colour count. The checks come before the first write, so a refused section
 * leaves the caller's buffers as they were. The palette lookup works later, on an opened view.
 */
#include "pack/character_graphics.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kSheetOffset = 96;  // after the header and the 64-byte frame table
// A 32-byte header, one 2048-byte frame and 16 two-byte colours: 32 + 2048 + 32 = 2112.
constexpr size_t kCar1Size = 2112;
// The fixed detail planes of "CAR3" versions 1 to 3 cover 25 frames.
constexpr size_t kFixedPlaneA = ORVANE_CHARACTER_MAX_DETAIL_FRAMES * ORVANE_CHARACTER_PLANE_A_BYTES;
constexpr size_t kFixedPlaneB = ORVANE_CHARACTER_MAX_DETAIL_FRAMES * ORVANE_CHARACTER_PLANE_B_BYTES;
// Present in each fixed form: the last of the 29 frames of version 1, and inside the 34 of
// versions 2 and 3.
constexpr uint32_t kFixedCurrentFrame = 28;

struct fixed_form {
    uint32_t frames;
    uint32_t colours;
};
// Versions 1 to 3 by index version - 1.
constexpr fixed_form kFixedForms[3] = {{29, 16}, {34, 16}, {34, 256}};

// Ties the header words to the expected counts; the caller must have shown that 32 bytes are
// present. The borrowed open passes counts it has just read from offsets 24 and 8, so there the
// useful part is the agreement of the other words, such as a sheet size of 34 * 2048 = 69632.
bool header_fields_ok(const uint8_t* d, uint32_t frames, uint32_t colours) {
    return orvane_le32(d + 4) == frames * ORVANE_CHARACTER_FRAME_BYTES && orvane_le32(d + 8) == colours &&
           orvane_le32(d + 12) == ORVANE_CHARACTER_FRAME_SIDE && orvane_le32(d + 16) == ORVANE_CHARACTER_FRAME_SIDE &&
           orvane_le32(d + 24) == frames && orvane_le32(d + 28) == ORVANE_CHARACTER_FRAME_TABLE_LENGTH;
}

// Entries are frame numbers, so with a limit of 25 an entry of 24 passes and 25 fails.
bool frame_table_ok(const uint8_t* table, uint32_t limit) {
    for (size_t i = 0; i < ORVANE_CHARACTER_FRAME_TABLE_LENGTH; ++i)
        if (table[i] >= limit) return false;
    return true;
}

void copy_colours(uint16_t* out, const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = orvane_le16(p + 2 * i);
}

void fill_view(orvane_character_asset* v, const uint8_t* sheet, uint64_t frame_count, uint32_t current,
               const uint16_t* palette, uint64_t colours, uint32_t character, const uint8_t* plane_a,
               const uint8_t* plane_b, const uint8_t* frame_table) {
    // Zeroed first, so that fields not set below, such as the source offsets, read 0.
    orvane_character_asset view{};
    // The caller guarantees that current is below frame_count; nothing here checks it. Frame 28
    // starts 57344 bytes into the sheet.
    view.frame = sheet + static_cast<size_t>(current) * ORVANE_CHARACTER_FRAME_BYTES;
    view.frame_bytes = ORVANE_CHARACTER_FRAME_BYTES;
    view.palette = palette;
    view.palette_colours = ORVANE_CHARACTER_PALETTE_COLOURS;
    view.palettes = palette;
    // 256 colours give 16 palettes, 16 colours give one.
    view.palette_count = colours / ORVANE_CHARACTER_PALETTE_COLOURS;
    view.width = ORVANE_CHARACTER_FRAME_SIDE;
    view.height = ORVANE_CHARACTER_FRAME_SIDE;
    view.character = character;
    view.frame_index = current;
    view.sheet = sheet;
    view.sheet_bytes = frame_count * ORVANE_CHARACTER_FRAME_BYTES;
    view.frame_count = frame_count;
    view.plane_a = plane_a;
    view.plane_b = plane_b;
    view.frame_table = frame_table;
    view.frame_table_length = frame_table ? ORVANE_CHARACTER_FRAME_TABLE_LENGTH : 0;
    *v = view;
}

int open_car1(const orvane_asset_pack_section* s, orvane_character_asset_store* store, orvane_character_asset* out) {
    const uint8_t* d = s->data;
    // The packed open has only shown that the header is present, so the exact size must be
    // confirmed here before the frame and colours are copied.
    if (s->version != 1 || orvane_le32(d + 4) != ORVANE_CHARACTER_FRAME_BYTES ||
        orvane_le32(d + 8) != ORVANE_CHARACTER_PALETTE_COLOURS || orvane_le32(d + 12) != ORVANE_CHARACTER_FRAME_SIDE ||
        s->size != kCar1Size || orvane_le32(d + 16) != ORVANE_CHARACTER_FRAME_SIDE)
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    std::memcpy(store->sheet, d + 32, ORVANE_CHARACTER_FRAME_BYTES);
    copy_colours(store->palette, d + 32 + ORVANE_CHARACTER_FRAME_BYTES, ORVANE_CHARACTER_PALETTE_COLOURS);
    fill_view(out, store->sheet, 1, 0, store->palette, ORVANE_CHARACTER_PALETTE_COLOURS, orvane_le32(d + 20), nullptr,
              nullptr, nullptr);
    // Must come after fill_view, which replaces the whole view. The frame pointer stays on the
    // single frame whatever number is stored here.
    out->frame_index = orvane_le32(d + 24);  // carried as stored; the single frame is the current one
    return ORVANE_CHARACTER_ASSET_OK;
}

int open_fixed(const orvane_asset_pack_section* s, orvane_character_asset_store* store, orvane_character_asset* out) {
    const uint8_t* d = s->data;
    const bool detail = orvane_tag_is(d, "CAR3");
    if (!detail && !orvane_tag_is(d, "CAR2")) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    // Only versions 1 to 3 may reach this index; the packed open filters out the others.
    const fixed_form form = kFixedForms[s->version - 1];
    if (!header_fields_ok(d, form.frames, form.colours)) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    const size_t sheet_bytes = static_cast<size_t>(form.frames) * ORVANE_CHARACTER_FRAME_BYTES;
    const size_t planes = detail ? kFixedPlaneA + kFixedPlaneB : 0;
    // "CAR2" version 1 needs 96 + 59392 + 32 = 59520 bytes; "CAR3" version 1 adds 12800 + 3200 for
    // the planes, giving 75520.
    if (s->size != kSheetOffset + sheet_bytes + planes + 2 * static_cast<size_t>(form.colours))
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    // With detail planes the table may name only frames that have planes, although the sheet
    // itself holds 29 or 34.
    const uint32_t limit = detail ? ORVANE_CHARACTER_MAX_DETAIL_FRAMES : form.frames;
    if (!frame_table_ok(d + kHeaderSize, limit)) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;

    std::memcpy(store->frame_table, d + kHeaderSize, ORVANE_CHARACTER_FRAME_TABLE_LENGTH);
    // Version 1 fills 59392 of the 69632 bytes; clearing first keeps the remaining 10240 from
    // showing frames of a section opened earlier into the same store.
    std::memset(store->sheet, 0, sizeof store->sheet);
    std::memcpy(store->sheet, d + kSheetOffset, sheet_bytes);
    const uint8_t* after = d + kSheetOffset + sheet_bytes;
    if (detail) {
        std::memcpy(store->plane_a, after, kFixedPlaneA);
        std::memcpy(store->plane_b, after + kFixedPlaneA, kFixedPlaneB);
    }
    // planes is 0 for "CAR2", so its colours follow the sheet directly.
    copy_colours(store->palette, after + planes, form.colours);
    fill_view(out, store->sheet, form.frames, kFixedCurrentFrame, store->palette, form.colours, orvane_le32(d + 20),
              detail ? store->plane_a : nullptr, detail ? store->plane_b : nullptr, store->frame_table);
    return ORVANE_CHARACTER_ASSET_OK;
}

}  // namespace

int orvane_character_asset_open_borrowed(const orvane_asset_pack_section* section, uint16_t* palette_buffer,
                                         size_t palette_capacity, orvane_character_asset* out) {
    if (!section || !palette_buffer || !out) return ORVANE_CHARACTER_ASSET_INVALID_ARGUMENT;
    const uint8_t* d = section->data;
    if (section->kind != ORVANE_KIND_CHARACTER_GRAPHICS || section->version != 4 || !d || section->size < kHeaderSize)
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    const bool detail = orvane_tag_is(d, "CAR3");
    if (!detail && !orvane_tag_is(d, "CAR2")) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    const uint32_t frames = orvane_le32(d + 24);
    const uint32_t colours = orvane_le32(d + 8);
    const uint32_t max_frames = detail ? ORVANE_CHARACTER_MAX_DETAIL_FRAMES : ORVANE_CHARACTER_MAX_FRAMES;
    // Both counts are bounded before any size is computed from them, which keeps the sums below
    // small and the copies of the packed open inside its store.
    if (frames == 0 || frames > max_frames) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    if (colours < ORVANE_CHARACTER_PALETTE_COLOURS || colours > ORVANE_CHARACTER_MAX_COLOURS ||
        colours % ORVANE_CHARACTER_PALETTE_COLOURS != 0)
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    if (!header_fields_ok(d, frames, colours)) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    const size_t sheet_bytes = static_cast<size_t>(frames) * ORVANE_CHARACTER_FRAME_BYTES;
    const size_t plane_a = detail ? frames * ORVANE_CHARACTER_PLANE_A_BYTES : 0;
    const size_t plane_b = detail ? frames * ORVANE_CHARACTER_PLANE_B_BYTES : 0;
    if (section->size != kSheetOffset + sheet_bytes + plane_a + plane_b + 2 * static_cast<size_t>(colours))
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    // Tested after the size but before the frame table, so a section with a bad table and a short
    // buffer reports the short buffer.
    if (palette_capacity < colours) return ORVANE_CHARACTER_ASSET_PALETTE_TOO_SMALL;
    const uint8_t* table = d + kHeaderSize;
    if (!frame_table_ok(table, frames)) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;

    const uint8_t* sheet = d + kSheetOffset;
    // The first write of this function; a new check belongs above it.
    copy_colours(palette_buffer, sheet + sheet_bytes + plane_a + plane_b, colours);
    // The first table entry names the current frame, and the table check has just shown that it is
    // below frames.
    fill_view(out, sheet, frames, table[0], palette_buffer, colours, orvane_le32(d + 20),
              detail ? sheet + sheet_bytes : nullptr, detail ? sheet + sheet_bytes + plane_a : nullptr, table);
    return ORVANE_CHARACTER_ASSET_OK;
}

int orvane_character_asset_open_packed(const orvane_asset_pack_section* section, orvane_character_asset_store* store,
                                       orvane_character_asset* out) {
    if (!section || !store || !out) return ORVANE_CHARACTER_ASSET_INVALID_ARGUMENT;
    if (section->kind != ORVANE_KIND_CHARACTER_GRAPHICS || !section->data || section->size < kHeaderSize)
        return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    // Tested before the version, because open_car1 has its own version rule: a "CAR1" section
    // marked version 4 is refused there.
    if (orvane_tag_is(section->data, "CAR1")) return open_car1(section, store, out);
    if (section->version == 4) {
        // A local view, since until it is repointed below it refers to the pack instead of the
        // store.
        orvane_character_asset view;
        const int status = orvane_character_asset_open_borrowed(section, store->palette,
                                                                ORVANE_CHARACTER_MAX_COLOURS, &view);
        if (status != ORVANE_CHARACTER_ASSET_OK) return status;
        // At most 34 * 2048 bytes, exactly the capacity of the store's sheet.
        std::memcpy(store->sheet, view.sheet, view.sheet_bytes);
        std::memcpy(store->frame_table, view.frame_table, ORVANE_CHARACTER_FRAME_TABLE_LENGTH);
        if (view.plane_a) {
            std::memcpy(store->plane_a, view.plane_a, view.frame_count * ORVANE_CHARACTER_PLANE_A_BYTES);
            std::memcpy(store->plane_b, view.plane_b, view.frame_count * ORVANE_CHARACTER_PLANE_B_BYTES);
            view.plane_a = store->plane_a;
            view.plane_b = store->plane_b;
        }
        // The frame, sheet and table pointers still lead into the pack and are moved to the
        // copies. The palette pointers need no change, as the store's palette was the buffer given
        // to the borrowed open.
        view.frame = store->sheet + static_cast<size_t>(view.frame_index) * ORVANE_CHARACTER_FRAME_BYTES;
        view.sheet = store->sheet;
        view.frame_table = store->frame_table;
        *out = view;
        return ORVANE_CHARACTER_ASSET_OK;
    }
    if (section->version < 1 || section->version > 3) return ORVANE_CHARACTER_ASSET_BAD_PAYLOAD;
    return open_fixed(section, store, out);
}

int orvane_character_asset_palette(const orvane_character_asset* view, uint32_t index, uint16_t out[16]) {
    if (!view || !out || !view->palette || view->palette_colours < ORVANE_CHARACTER_PALETTE_COLOURS) return 0;
    std::memcpy(out, view->palette, ORVANE_CHARACTER_PALETTE_COLOURS * sizeof(uint16_t));
    // Index 256 therefore becomes 0 and succeeds with palette 0.
    index &= 0xFFu;
    if (index == 0) return 1;
    if (!view->palettes || index >= view->palette_count) return 0;
    // Colours 0 to 2 are shared by every palette of a sheet.
    const uint16_t* chosen = view->palettes + static_cast<size_t>(index) * ORVANE_CHARACTER_PALETTE_COLOURS;
    // For index 2 this copies colours 35 to 47 of the whole list into out[3] to out[15].
    std::memcpy(out + 3, chosen + 3, 13 * sizeof(uint16_t));
    return 1;
}
