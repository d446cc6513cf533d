// Feeds arbitrary bytes to the 2D race's course and rules readers: the first byte picks the
// reader, the second the section version; the rest is the payload or the course data block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/race_sound_rules.h"
#include "pack/asset_pack.h"
#include "pack/track_asset.h"
#include "pack/modern_drift_rules.h"
#include "race2d/track_geometry.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // An exact-size copy, so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 2, data + size);
    const uint8_t* bytes = payload.empty() ? nullptr : payload.data();

    orvane_asset_pack_section section{};
    section.content_id = 1;
    section.version = data[1] % 5;
    section.flags = 2;
    section.entry_word = 1;
    section.data = bytes;
    section.size = payload.size();
    orvane_asset_pack view{};
    view.sections = &section;
    view.section_count = 1;

    switch (data[0] % 4) {
        case 0: {
            section.kind = 95;
            orvane_modern_drift_rules rules;
            orvane_modern_drift_asset_open(&section, &rules);
            break;
        }
        case 1: {
            section.kind = 68;
            orvane_engine_sound_rules rules;
            orvane_engine_sound_rules_load(&view, &rules);
            break;
        }
        case 2: {
            section.kind = 71;
            orvane_hazard_sound_rules rules;
            orvane_hazard_sound_rules_load(&view, &rules);
            break;
        }
        default: {
            const orvane_track_asset course{bytes, payload.size(), 0, 0, 0, 0};
            // Room for courses up to size 4; larger ones stop at the buffer check.
            static std::vector<uint8_t> cells(256u * 256);
            orvane_track_raster raster{};
            if (orvane_track_raster_build(&course, cells.data(), cells.size(), &raster) == 0) {
                uint8_t cell;
                orvane_track_raster_query16(&raster, static_cast<int32_t>(size * 7), static_cast<int32_t>(size * 3), &cell);
            }
            orvane_track_geometry geometry{};
            if (orvane_track_geometry_init(&course, data[1], &geometry) == 0) {
                orvane_track_checkpoint checkpoint;
                for (uint32_t i = 0; i < 128; i += 17) orvane_track_geometry_read_checkpoint(&geometry, i, data[1], &checkpoint);
            }
            orvane_track_material material{};
            if (orvane_track_material_init(&course, &material) == 0) {
                uint8_t m;
                orvane_track_material_query(&material, data[1], &m);
            }
            break;
        }
    }
    return 0;
}
