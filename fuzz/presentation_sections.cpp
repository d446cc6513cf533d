// Opens a presentation from a small valid course in which one section is replaced by arbitrary
// bytes: the first byte picks the section (road, minimap, sky, HUD, character graphics, race
// particles id 1 or driver projection), the second its version; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/presentation.h"
#include "support/presentation_payloads.h"

namespace {

// Owns what a presentation open needs, built once and reused for each input. The section headers
// point into payloads, and rules points into route, so a fixture has to stay where it was
// constructed: a copy or move would leave rules pointing at the old object's route.
struct fixture {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<orvane_asset_pack_section> sections;
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    orvane_route_point route[2] = {{8, 16}, {24, 32}};
    orvane_content_selection selection{};

    fixture() {
        presentation_pack_spec spec;
        spec.with_effect_art = false;
        spec.with_gp_screens = false;
        spec.with_item_box = false;
        spec.with_scenery = false;
        spec.with_gp_opening = false;
        for (raw_pack_entry& e : presentation_entries(spec)) {
            payloads.push_back(std::move(e.payload));
            orvane_asset_pack_section s{};
            s.kind = e.kind;
            s.content_id = e.content_id;
            s.version = e.version;
            s.flags = e.flags;
            s.entry_word = 1;
            sections.push_back(s);
        }
        // The data pointers are set once payloads has its final length; nothing changes it
        // afterwards, so they hold for the life of the fixture.
        for (size_t i = 0; i < sections.size(); ++i) {
            sections[i].data = payloads[i].data();
            sections[i].size = payloads[i].size();
        }
        // Id 1 is also what the replacement loop matches, so a replaced road, sky, minimap, HUD or
        // graphics section is the one selected here.
        selection.course_id = selection.road_id = selection.sky_id = selection.minimap_id = selection.hud_id = 1;
        selection.graphics_id = 1;
        race->terrain_grid = {race->terrain_plane, 64, 64, 64};
        rules->setup.points = route;
        rules->setup.point_count = 2;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Constructed on the first call, even when that input is too short to use.
    static fixture f;
    if (size < 2) return 0;
    constexpr uint32_t kinds[] = {
        ORVANE_KIND_ROAD,
        ORVANE_KIND_MINIMAP,
        ORVANE_KIND_SKY,
        ORVANE_KIND_HUD_LAYOUT,
        ORVANE_KIND_CHARACTER_GRAPHICS,
        ORVANE_KIND_RACE_EFFECT_ART,
        ORVANE_KIND_DRIVER_PROJECTION,
    };
    // The remainder keeps the index inside the seven kinds: a first byte of 9 gives 2, the sky.
    const uint32_t kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    // An exact-size copy, so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 2, data + size);

    // Only the headers are copied, so a replacement lasts for one input and the other sections
    // still read the fixture's valid payloads.
    std::vector<orvane_asset_pack_section> sections = f.sections;
    for (orvane_asset_pack_section& s : sections)
        if (s.kind == kind && s.content_id == 1) {
            s.version = data[1];
            s.data = payload.empty() ? nullptr : payload.data();
            s.size = payload.size();
        }
    orvane_asset_pack pack{};
    pack.sections = sections.data();
    pack.section_count = static_cast<uint32_t>(sections.size());
    // The result is ignored because both opening and refusal are acceptable.
    orvane_presentation_pack_open(&pack, &f.selection, f.race.get(), f.rules.get(), f.store.get(),
                                  f.presentation.get());
    return 0;
}
