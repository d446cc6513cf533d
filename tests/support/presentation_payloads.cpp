/*
 * Assembles the list of pack sections for one course, ready for the raw pack writer. Only the
 * minimap bytes are laid out here; the other payloads come from the sibling builders and are
 * wrapped with their kind, id and version. The switches of the spec decide which optional sections
 * join the list, and the list order becomes the directory order.
 */
#include "support/presentation_payloads.h"

#include "pack/asset_pack_kind.h"
#include "pack/effect_art.h"
#include "support/course_actor_payloads.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// Flags, entry word and the forced offset and size keep their defaults, so the writer places the
// payload itself and stores its true length.
raw_pack_entry entry(uint32_t kind, uint32_t content_id, uint32_t version, std::vector<uint8_t> payload) {
    raw_pack_entry e{};
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

}  // namespace

// The header is 24 bytes, so the default minimap is 24 + 60 + 576 = 660 bytes long. The two count
// fields change only the stored number, while the loops still write spec.entries and
// spec.tile_bytes, which lets a test make header and body disagree.
std::vector<uint8_t> minimap_payload(const minimap_spec& spec) {
    std::vector<uint8_t> b = {'M', 'I', 'N', '1'};
    le_append32(b, spec.entry_count_field.value_or(spec.entries));
    le_append32(b, spec.width);
    le_append32(b, spec.height);
    le_append32(b, spec.tile_count_field.value_or(spec.tile_bytes));
    le_append32(b, 0);
    for (uint32_t i = 0; i < spec.entries; ++i) le_append16(b, 0x3000 + i);
    for (uint32_t i = 0; i < spec.tile_bytes; ++i) b.push_back(uint8_t(7 * i));
    b.insert(b.end(), spec.extra_bytes, 0);
    return b;
}

// Nothing here removes duplicates: a repeated graphics id or actor family gives two sections of
// the same kind and id, and so does a graphics id equal to the battle bomb's while with_effect_art
// is on.
std::vector<raw_pack_entry> presentation_entries(const presentation_pack_spec& spec) {
    std::vector<raw_pack_entry> out;
    out.push_back(entry(ORVANE_KIND_ROAD, spec.road_id, 1, road_payload()));
    if (spec.with_sky) out.push_back(entry(ORVANE_KIND_SKY, spec.sky_id, 2, sky_payload()));
    // The class wraps after eight: id 1 gives 0, id 8 gives 7 and id 9 gives 0 again. Id 0 is
    // handled apart because id - 1 would wrap round in unsigned arithmetic and yield 7.
    for (uint32_t id : spec.graphics_ids)
        out.push_back(entry(ORVANE_KIND_CHARACTER_GRAPHICS, id, 3,
                            driver_graphics_payload("CAR3", 3, 34, 256, id == 0 ? 0 : (id - 1) & 7)));
    out.push_back(entry(ORVANE_KIND_MINIMAP, spec.minimap_id, 1, minimap_payload()));
    out.push_back(entry(ORVANE_KIND_HUD_LAYOUT, spec.hud_id, 2, hud_layout_payload()));

    for (raw_pack_entry& e : effect_particle_entries())
        if (spec.with_effect_art || e.content_id == 1) out.push_back(std::move(e));
    if (spec.with_effect_art)
        out.push_back(entry(ORVANE_KIND_CHARACTER_GRAPHICS, ORVANE_BATTLE_BOMB_GRAPHICS_ID, 4,
                            driver_graphics_payload("CAR2", 4, 2, 16)));
    if (spec.with_driver_projection)
        out.push_back(entry(ORVANE_KIND_DRIVER_PROJECTION, 1, 1, driver_projection_payload()));

    if (spec.with_gp_screens)
        for (raw_pack_entry& e : hud_gp_screen_entries(spec.course_id)) out.push_back(std::move(e));
    if (spec.with_item_box) out.push_back(entry(ORVANE_KIND_ITEM_BOX_ART, 1, 1, effect_item_box_payload()));
    if (spec.with_scenery) {
        // Prop type 2 (a plain shown prop) so the race opener builds a prop from the same entry.
        effect_scenery_spec scenery;
        scenery.entries[0].prop_type = 0x20000;
        out.push_back(entry(ORVANE_KIND_SCENERY, spec.course_id, 4, effect_scenery_payload(scenery)));
    }
    if (spec.with_gp_opening)
        out.push_back(entry(ORVANE_KIND_GP_OPENING, spec.course_id, 27, effect_gp_opening_payload()));
    for (uint32_t family : spec.actor_art_families) out.push_back(effect_actor_art_entry(family, spec.course_id));
    return out;
}
