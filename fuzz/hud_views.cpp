// Feeds arbitrary payloads to the HUD, screen-art, records, sound-set and effect-set readers:
// the first byte picks the reader, the second the section version, the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/records_rules.h"
#include "pack/sound_sets.h"
#include "race_view/gp_item_hud.h"

namespace {

// Backing memory for what the readers produce. One instance serves the whole process, so whatever
// one input leaves here is still present when the next one runs.
struct stores {
    uint8_t hud_bytes[3][8192];
    uint16_t hud_words[7][8192];
    orvane_lightning_effect_store lightning;
    orvane_gp_finish_banner_store banner;
    orvane_gp_results_store results;
    orvane_gp_standings_store standings;
    orvane_gp_minimap_markers_store markers;
    orvane_fx_set fx;
};

// Buffers at the presentation's capacities, or roomy ones, chosen by the version byte's high bit.
orvane_hud_buffers hud_buffers(stores& s, bool roomy) {
    // Each cap has to stay at or below 8192, the length of the arrays behind it, because the
    // reader is told nothing else about how much room it has.
    const uint64_t byte_caps[3] = {4096, 60, 1792};
    const uint64_t word_caps[7] = {96, 20, 6, 2, 6, 16, 17};
    auto bytes = [&](int i) { return orvane_hud_byte_buffer{s.hud_bytes[i], roomy ? 8192 : byte_caps[i]}; };
    auto words = [&](int i) { return orvane_hud_word_buffer{s.hud_words[i], roomy ? 8192 : word_caps[i]}; };
    // Byte and word buffers are numbered separately, so the eighth entry is bytes(2) with the cap
    // 1792. The order must follow the members of orvane_hud_buffers.
    return {bytes(0), words(0), words(1), bytes(1), words(2), words(3), words(4), bytes(2), words(5), words(6)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<stores> s = std::make_unique<stores>();
    if (size < 2) return 0;
    constexpr uint32_t kinds[] = {12, 20, 21, 22, 23, 29, 33, 94, 114, 116};
    // The modulo lets any first byte pick a reader: 11 % 10 is 1, which gives kind 20. Adding a
    // kind changes which reader a saved input reaches.
    const uint32_t kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    // An exact-size copy, so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 2, data + size);

    orvane_asset_pack_section section{};
    section.kind = kind;
    section.content_id = 1;
    // Only the low four bits form the version, leaving the top bit free to choose the buffer
    // sizes: 0x82 means version 2 with roomy buffers.
    section.version = data[1] & 0x0F;
    section.flags = 3;
    section.entry_word = 1;
    // A two-byte input has no payload, and data() of an empty vector may or may not be null, so
    // null is passed explicitly.
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();

    switch (kind) {
        case 12: {
            const orvane_hud_buffers buffers = hud_buffers(*s, data[1] & 0x80);
            orvane_hud_asset view;
            // The view is used only after a successful open, as it starts uninitialised. The items
            // asked for are 0, 0x1001 and 0x2002.
            if (orvane_hud_asset_open(&section, &buffers, &view))
                for (uint32_t item = 0; item < 0x2010; item += 0x1001) {
                    orvane_hud_item_graphic graphic;
                    orvane_hud_gp_item_graphic(&view, item, &graphic);
                }
            break;
        }
        case 20: {
            orvane_lightning_effect_asset view;
            // The result is ignored, since a refusal is as good an outcome as a success, and the
            // view isn't read afterwards.
            lightning_effect(&section, &s->lightning, &view);
            break;
        }
        case 21: {
            orvane_gp_finish_banner_asset view;
            gp_finish_banner(&section, &s->banner, &view);
            break;
        }
        case 22: {
            orvane_gp_results_asset view;
            gp_results(&section, &s->results, &view);
            break;
        }
        case 23: {
            orvane_gp_standings_asset view;
            gp_standings(&section, &s->standings, &view);
            break;
        }
        case 29: {
            orvane_gp_minimap_markers_asset view;
            gp_minimap_markers(&section, &s->markers, &view);
            break;
        }
        case 33: {
            orvane_gp_race_hud_asset view;
            orvane_gp_race_hud_asset_open(&section, &view);
            break;
        }
        case 94: {
            orvane_records_ghost_rules rules;
            orvane_records_ghost_rules_open(&section, &rules);
            break;
        }
        case 114: {
            orvane_sound_set set;
            if (orvane_sound_set_open(&section, &set)) {
                orvane_audio_song_id a, b;
                for (uint32_t driver = 0; driver < 4; ++driver) {
                    orvane_sound_set_cue(&set, static_cast<int32_t>(driver), &a);
                    orvane_sound_set_voice(&set, driver, &a, &b);
                    orvane_sound_set_engine(&set, driver, &a);
                    // The event numbers asked for are 0, 3, 6 and 9, one for each driver.
                    orvane_sound_set_voice_event(&set, driver, driver * 3, &a);
                }
            }
            break;
        }
        case 116: {
            // The lookups wait for a successful open because the shared set can still hold an
            // earlier input's contents.
            if (orvane_fx_set_open(&section, &s->fx)) {
                orvane_fx_set_shadow(&s->fx, 1, 2);
                orvane_fx_set_style(&s->fx, 1);
                orvane_fx_set_emitter(&s->fx, 1);
            }
            break;
        }
    }
    return 0;
}
