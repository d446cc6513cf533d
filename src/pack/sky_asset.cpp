/*
 * Validates a sky payload and unpacks it into storage the caller owns. check_frame proves that the
 * header's counts add up to the section size and yields the layout that both public functions rely
 * on; decode_trailer then handles the motion rules of a version-2 payload. The read function runs
 * all of this before its first copy, so a bad payload changes none of the caller's slots. The
 * finished view points into those slots, which must therefore outlive it.
 */
#include "pack/sky_asset.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

struct sky_layout {
    uint32_t tile_bytes;
    uint32_t colours;
    uint32_t map_bytes[3];
    uint64_t trailer_at;  // where the trailer (or the end of the payload) begins
    uint32_t trailer_size;
};

// Checks everything but the trailer's fields; returns the status of the first failing check.
int check_frame(const orvane_asset_pack_section& s, sky_layout* out) {
    // The size test comes first because the tag and the header fields are read straight from the
    // payload.
    if (s.size < ORVANE_SKY_HEADER_SIZE || (s.version != 1 && s.version != 2) || !orvane_tag_is(s.data, "SKY1"))
        return ORVANE_SKY_ASSET_INVALID;
    const uint8_t* d = s.data;
    sky_layout l{};
    l.tile_bytes = orvane_le32(d + 4);
    l.colours = orvane_le32(d + 8);
    for (int i = 0; i < 3; ++i) l.map_bytes[i] = orvane_le32(d + 12 + 4 * i);
    // Limits are tested before the total size, so an oversized count reports LIMIT even when the
    // size is wrong too.
    if (l.tile_bytes > ORVANE_SKY_MAX_TILE_BYTES || l.colours > ORVANE_SKY_MAX_COLOURS ||
        l.map_bytes[0] > ORVANE_SKY_MAX_MAP_BYTES || l.map_bytes[1] > ORVANE_SKY_MAX_MAP_BYTES ||
        l.map_bytes[2] > ORVANE_SKY_MAX_MAP_BYTES)
        return ORVANE_SKY_ASSET_LIMIT;
    l.trailer_size = orvane_le32(d + 60);
    // The sum is taken in 64 bits: header, tiles, two bytes per colour, then the three maps. With
    // 32 tile bytes, 16 colours and maps of 2048 bytes each, the trailer begins at 64 + 32 + 32 +
    // 6144 = 6272.
    l.trailer_at = uint64_t{ORVANE_SKY_HEADER_SIZE} + l.tile_bytes + 2u * uint64_t{l.colours} + l.map_bytes[0] +
                   l.map_bytes[1] + l.map_bytes[2];
    if (s.size != l.trailer_at + l.trailer_size) return ORVANE_SKY_ASSET_INVALID;
    if (s.version == 1 && l.trailer_size != 0) return ORVANE_SKY_ASSET_INVALID;
    if (s.version == 2 && l.trailer_size != ORVANE_SKY_MOTION_TRAILER_SIZE) return ORVANE_SKY_ASSET_INVALID;
    *out = l;
    return ORVANE_SKY_ASSET_OK;
}

// Decodes a 40-byte "SMR1" trailer when every field is within its range.
bool decode_trailer(const uint8_t* t, orvane_sky_motion_rules* out) {
    // check_frame has already fixed the trailer at 40 bytes, so offsets up to t[39] are in bounds.
    if (!orvane_tag_is(t, "SMR1") || orvane_le32(t + 4) != 1) return false;
    orvane_sky_motion_rules r{};
    r.controller = t[8];
    r.layer_mask = t[9];
    r.blend_mode = t[10];
    r.blend_a = t[11];
    r.blend_b = t[12];
    for (int i = 0; i < 3; ++i) {
        r.layer_shift[i] = t[13 + i];
        r.base_x[i] = orvane_le16s(t + 16 + 2 * i);
        r.base_y[i] = orvane_le16s(t + 22 + 2 * i);
        r.layer_source[i] = t[36 + i];
    }
    r.split_line = orvane_le16s(t + 28);
    r.split_layer = t[30];
    r.split_shift = t[31];
    r.split_base_x = orvane_le16s(t + 32);
    r.flash_layer = t[34];
    r.road_mode = t[39];
    // The fields are gathered in a local and range-checked here, so out is written only when the
    // whole trailer passes. A layer mask up to 7 covers three layers, one bit each.
    if (r.controller > 7 || r.layer_mask > 7 || r.blend_mode > 1 || r.blend_a > 16 || r.blend_b > 16) return false;
    for (int i = 0; i < 3; ++i)
        if (r.layer_shift[i] > 15 || r.layer_source[i] > 2) return false;
    if (r.split_line < -1 || r.split_line > 159 || r.split_layer > 2 || r.split_shift > 15) return false;
    if (r.flash_layer > 2 || t[35] != 0 || r.road_mode > 3) return false;
    *out = r;
    return true;
}

}  // namespace

int orvane_sky_asset_open_motion(const orvane_asset_pack_section* section, orvane_sky_motion_rules* rules,
                                 const orvane_sky_motion_rules** out_rules) {
    // A stale rules pointer never survives a failed call.
    if (out_rules != nullptr) *out_rules = nullptr;
    if (section == nullptr || rules == nullptr || out_rules == nullptr || section->data == nullptr ||
        section->size == 0)
        return ORVANE_SKY_ASSET_INVALID_ARGUMENT;
    sky_layout l;
    const int status = check_frame(*section, &l);
    if (status != ORVANE_SKY_ASSET_OK) return status;
    // Version 1 has no trailer: the call succeeds with *out_rules still null and rules unwritten.
    if (section->version == 1) return ORVANE_SKY_ASSET_OK;
    if (!decode_trailer(section->data + l.trailer_at, rules)) return ORVANE_SKY_ASSET_INVALID;
    *out_rules = rules;
    return ORVANE_SKY_ASSET_OK;
}

int orvane_sky_asset_read(const orvane_asset_pack_section* section, orvane_sky_motion_rules* rules_slot,
                          uint8_t* tiles_slot, uint16_t* palette_slot, uint8_t* const map_slots[3],
                          orvane_sky_asset* view) {
    if (section == nullptr || rules_slot == nullptr || tiles_slot == nullptr || palette_slot == nullptr ||
        map_slots == nullptr || map_slots[0] == nullptr || map_slots[1] == nullptr || map_slots[2] == nullptr ||
        view == nullptr)
        return 0;
    // Decoding goes to a local first, so rules_slot stays untouched if a later check fails.
    orvane_sky_motion_rules rules;
    const orvane_sky_motion_rules* decoded = nullptr;
    if (orvane_sky_asset_open_motion(section, &rules, &decoded) != ORVANE_SKY_ASSET_OK) return 0;
    sky_layout l;
    // Run again for the layout, which the motion call does not hand back.
    if (check_frame(*section, &l) != ORVANE_SKY_ASSET_OK) return 0;

    const uint8_t* d = section->data;
    // at steps through the blocks in the order check_frame summed them; a changed order or size
    // must be changed in both places.
    uint64_t at = ORVANE_SKY_HEADER_SIZE;
    if (l.tile_bytes) std::memcpy(tiles_slot, d + at, l.tile_bytes);
    at += l.tile_bytes;
    for (uint32_t i = 0; i < l.colours; ++i) palette_slot[i] = orvane_le16(d + at + 2 * i);
    at += 2u * uint64_t{l.colours};
    for (int m = 0; m < 3; ++m) {
        if (l.map_bytes[m]) std::memcpy(map_slots[m], d + at, l.map_bytes[m]);
        at += l.map_bytes[m];
    }
    // For a version-1 sky the slot keeps its old contents, and the view's motion is null instead
    // of pointing at them.
    if (decoded) *rules_slot = rules;

    orvane_sky_asset v{};
    v.tiles = tiles_slot;
    v.tile_bytes = l.tile_bytes;
    v.palette = palette_slot;
    v.colour_count = l.colours;
    for (int m = 0; m < 3; ++m) {
        v.layer_maps[m] = map_slots[m];
        v.layer_map_bytes[m] = l.map_bytes[m];
        v.layer_widths[m] = orvane_le32(d + 24 + 4 * m);
    }
    v.sky_word = orvane_le32(d + 36);
    v.sky_shape = d[40];
    v.compression = d[44];
    v.record_word = orvane_le16(d + 48);
    v.sky_index = orvane_le32(d + 56);
    v.second_sky_word = orvane_le32(d + 52);
    v.motion = decoded ? rules_slot : nullptr;
    *view = v;
    return 1;
}
