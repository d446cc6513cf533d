/*
 * Checks an opening section completely, then hands out pointers into its bytes, so the payload
 * must outlive the view.
 */
#include "pack/gp_opening_asset.h"

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// The parts follow without gaps: 8 + 2560 = 2568, + 2 x 1024 = 4616, + 2 x 16 = 4648, and 576
// bytes of variants end at 5224.
constexpr uint64_t TILES_AT = 8;
constexpr uint64_t MAP_AT = 2568;
constexpr uint64_t PALETTE_AT = 4616;
constexpr uint64_t VARIANTS_AT = 4648;

}  // namespace

int orvane_gp_opening_asset_open(const orvane_asset_pack_section* section, orvane_gp_opening_asset* out) {
    if (!section || !out || !section->data) return 0;
    if (section->kind != ORVANE_KIND_GP_OPENING || section->version != ORVANE_GP_OPENING_VERSION ||
        section->size != ORVANE_GP_OPENING_SIZE)
        return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "GOT1") || orvane_le32(p + 4) != ORVANE_GP_OPENING_TILE_BYTES) return 0;
    // The mask drops the flag bits, so entry 0x0C05 counts as tile 5.
    for (uint32_t i = 0; i < ORVANE_GP_OPENING_MAP_ENTRIES; ++i)
        if ((orvane_le16(p + MAP_AT + 2 * i) & 0x3FF) > ORVANE_GP_OPENING_MAX_TILE) return 0;
    orvane_gp_opening_asset view{};
    view.tiles = p + TILES_AT;
    view.map = p + MAP_AT;
    view.palette = p + PALETTE_AT;
    view.variants = p + VARIANTS_AT;
    view.variant_count = ORVANE_GP_OPENING_VARIANTS;
    *out = view;
    return 1;
}
