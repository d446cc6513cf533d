/*
 * Checks the arguments, the section, the capacities and the header in full before it writes to the
 * two caller buffers, then copies the tiles, converts the colours and publishes a view over both
 * buffers.
 */
#include "pack/item_box_asset.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint64_t HEADER_SIZE = 24;
// 24 + 4096 + 2 * 16, since each colour takes two bytes.
constexpr uint64_t PAYLOAD_SIZE = HEADER_SIZE + ORVANE_ITEM_BOX_TILE_BYTES + 2 * ORVANE_ITEM_BOX_COLOURS;  // 4152

}  // namespace

int orvane_item_box_asset_open(const orvane_asset_pack_section* section, uint8_t* tile_buffer, size_t buffer_size,
                               uint16_t* palette_buffer, size_t palette_capacity, orvane_item_box_asset* out) {
    if (!section || !tile_buffer || !palette_buffer || !out || !section->data) return 0;
    // The exact size is what keeps the fixed offsets below in bounds; none of the later reads
    // checks again.
    if (section->version != 1 || section->size != PAYLOAD_SIZE) return 0;
    // The first capacity counts bytes, the second 16-bit colours.
    if (buffer_size < ORVANE_ITEM_BOX_TILE_BYTES || palette_capacity < ORVANE_ITEM_BOX_COLOURS) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "IBX1") || orvane_le32(p + 4) != ORVANE_ITEM_BOX_TILE_BYTES ||
        orvane_le32(p + 8) != ORVANE_ITEM_BOX_COLOURS || orvane_le32(p + 12) != ORVANE_ITEM_BOX_FRAMES ||
        orvane_le32(p + 16) != ORVANE_ITEM_BOX_FRAME_SIDE || orvane_le32(p + 20) != ORVANE_ITEM_BOX_FRAME_SIDE)
        return 0;
    std::memcpy(tile_buffer, p + HEADER_SIZE, ORVANE_ITEM_BOX_TILE_BYTES);
    const uint8_t* palette = p + HEADER_SIZE + ORVANE_ITEM_BOX_TILE_BYTES;
    // The last colour, 15, is read from palette + 30, the final two bytes of the payload.
    for (uint32_t c = 0; c < ORVANE_ITEM_BOX_COLOURS; ++c) palette_buffer[c] = orvane_le16(palette + 2 * c);
    orvane_item_box_asset view{};
    view.tiles = tile_buffer;
    view.tile_bytes = ORVANE_ITEM_BOX_TILE_BYTES;
    view.palette = palette_buffer;
    view.colour_count = ORVANE_ITEM_BOX_COLOURS;
    view.frame_count = ORVANE_ITEM_BOX_FRAMES;
    view.frame_width = ORVANE_ITEM_BOX_FRAME_SIDE;
    view.frame_height = ORVANE_ITEM_BOX_FRAME_SIDE;
    *out = view;
    return 1;
}
