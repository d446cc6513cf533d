// Fuzzed race sound rule sections: the first byte picks the section (surface sounds of course 1,
// finish jingles, engine or hazard rules), the second its section version; the rest is the
// payload, copied to its exact size so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/race_sound_rules.h"

namespace {
volatile uint32_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    constexpr uint32_t kinds[] = {ORVANE_KIND_SURFACE_SOUNDS, ORVANE_KIND_FINISH_SOUND_SCRIPT,
                                  ORVANE_KIND_ENGINE_SOUND_RULES, ORVANE_KIND_HAZARD_SOUND_RULES};
    const uint32_t kind = kinds[data[0] % 4];
    std::vector<uint8_t> payload(data + 2, data + size);
    orvane_asset_pack_section section{};
    section.kind = kind;
    section.content_id = 1;
    section.version = data[1];
    section.entry_word = 1;
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();
    orvane_asset_pack pack{};
    pack.sections = &section;
    pack.section_count = 1;
    switch (data[0] % 4) {
        case 0: {
            orvane_surface_sound_rules r{};
            g_sink = g_sink + static_cast<uint32_t>(orvane_surface_sound_rules_load(&pack, 1, &r)) + r.songs[0];
            break;
        }
        case 1: {
            orvane_finish_sound_rules r{};
            g_sink = g_sink + static_cast<uint32_t>(orvane_finish_sound_rules_load(&pack, &r)) + r.lap_song;
            break;
        }
        case 2: {
            orvane_engine_sound_rules r{};
            g_sink = g_sink + static_cast<uint32_t>(orvane_engine_sound_rules_load(&pack, &r));
            break;
        }
        default: {
            orvane_hazard_sound_rules r{};
            g_sink = g_sink + static_cast<uint32_t>(orvane_hazard_sound_rules_load(&pack, &r));
            break;
        }
    }
    return 0;
}
