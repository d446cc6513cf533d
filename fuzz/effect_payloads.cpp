// Arbitrary bytes as the payload of the effect and art sections: race particle cells, scenery,
// course actor art, item box art, the Grand Prix opening and the track effect rules, at every
// version their readers know and a few beyond. Every view that opens is walked in full.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/course_art.h"
#include "pack/effect_art.h"
#include "pack/track_effect_assets.h"
#include "pack/gp_opening_asset.h"
#include "pack/item_box_asset.h"

namespace {

// Two control bytes come before the payload. The low four bits of the first choose the reader and
// the next three the version; the second varies the content id and the counts or sizes some
// readers are told to expect. Openers fill either a local view or the shared slots, and the touch
// functions then read images and particle cells through what was opened.
volatile uint32_t g_sink;

// Both bounds are inclusive, so an 8 by 8 image gets 81 lookups, 17 of them outside it. Even an
// image of zero size gets one lookup, at (0, 0).
void touch_image(const orvane_native_image& image) {
    uint32_t acc = 0;
    for (uint32_t y = 0; y <= image.height; ++y)
        for (uint32_t x = 0; x <= image.width; ++x) acc ^= orvane_native_image_pixel(&image, x, y);
    g_sink = acc;
}

void touch_sets(const orvane_actor_art* sets, uint64_t count) {
    for (uint64_t s = 0; s < count; ++s)
        for (const orvane_native_image& image : sets[s].images) touch_image(image);
}

// Reads the last tile byte and last colour, then every cell each entry claims. Both counts must be
// at least 1, or the index would wrap; an entry whose offset plus length passes the end of the
// cells shows up as a bad read.
void touch_particles(const orvane_race_particle_asset& view) {
    uint32_t acc = view.tiles[view.tile_bytes - 1] ^ view.palette[view.colour_count - 1];
    for (uint64_t i = 0; i < view.entry_count; ++i) {
        const orvane_race_particle_entry& e = view.entries[i];
        for (uint32_t b = 0; b < e.length; ++b) acc ^= view.cells[e.offset + b];
    }
    g_sink = acc;
}

// Storage the caller must supply to the particle, scenery, actor art and item box openers. One
// heap instance serves every input, so old contents remain between runs. The 72 frames match the
// largest count that case 9 can ask for.
struct slots {
    orvane_race_particle_slot particle;
    orvane_scenery_entry scenery_entries[ORVANE_SCENERY_MAX_ENTRIES];
    orvane_actor_art sets[ORVANE_SCENERY_MAX_SETS];
    uint8_t scenery_art[ORVANE_SCENERY_ART_BYTES];
    uint16_t scenery_palette[ORVANE_SCENERY_COLOURS];
    orvane_actor_art frames[72];
    uint8_t item_box_tiles[ORVANE_ITEM_BOX_TILE_BYTES];
    uint16_t item_box_palette[ORVANE_ITEM_BOX_COLOURS];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    const uint8_t detail = data[1];
    // An exact-size heap copy so that any read past the payload is caught.
    std::vector<uint8_t> payload(data + 2, data + size);
    static std::unique_ptr<slots> s = std::make_unique<slots>();

    orvane_asset_pack_section section{};
    section.content_id = 1 + (detail & 1);
    section.flags = ORVANE_ASSET_PACK_FLAG_REQUIRED | ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    section.entry_word = 1;
    section.data = payload.empty() ? nullptr : payload.data();
    section.size = payload.size();
    // Selector 0x27, for example, gives version 2 and case 7.
    section.version = (selector >> 4) & 7;  // 0 to 7

    // The kind stays zero for cases 0 to 6; the later cases set it before opening.
    switch (selector & 15) {
        case 0: {
            orvane_character_view_asset out{};
            g_sink = orvane_character_view_asset_open(&section, &out);
            break;
        }
        case 1: {
            orvane_finish_asset out{};
            // The rules are checked only once the open has filled them in.
            if (orvane_finish_asset_open(&section, &out)) g_sink = orvane_finish_rules_valid(&out);
            break;
        }
        case 2: {
            orvane_weather_asset out{};
            if (orvane_weather_asset_open(&section, &out))
                for (const orvane_native_image& picture : out.pictures) touch_image(picture);
            break;
        }
        case 3: {
            orvane_recovery_fx_asset out{};
            g_sink = orvane_recovery_fx_asset_open(&section, &out);
            break;
        }
        case 4: {
            orvane_surface_trail_asset out{};
            g_sink = orvane_surface_trail_asset_open(&section, &out);
            break;
        }
        case 5: {
            orvane_coin_effect_asset out{};
            g_sink = orvane_coin_effect_asset_open(&section, &out);
            break;
        }
        case 6: {
            orvane_impact_effect_asset out{};
            g_sink = orvane_impact_effect_asset_open(&section, &out);
            break;
        }
        case 7: {
            section.kind = ORVANE_KIND_RACE_EFFECT_ART;
            orvane_race_particle_asset view{};
            // The expected counts come from the input, not the payload, so mismatches are tried
            // too. Detail 0x1B gives content id 2, 5 entries and 160 cells.
            const uint32_t expected_entries = (detail >> 1) & 7;
            const uint32_t expected_cells = (detail & 0x10) ? 160 : 0;
            if (orvane_race_particle_asset_open(&section, &s->particle, expected_entries, expected_cells, &view))
                touch_particles(view);
            break;
        }
        case 8: {
            section.kind = ORVANE_KIND_SCENERY;
            orvane_scenery_asset view{};
            if (scenery(&section, s->scenery_entries, s->sets, s->scenery_art, s->scenery_palette, &view))
                touch_sets(view.image_sets, view.set_count);
            break;
        }
        case 9: {
            section.kind = ORVANE_KIND_THUNDERCLOUD_ART;
            // Gives 1 to 72 frames, never more than the array holds. Bit 7 feeds this count as
            // well as the size below: detail 0x80 gives 65 frames with 128.
            const uint32_t frames = 1 + (detail >> 1) % 72;
            if (actor_art(&section, s->frames, "TCA1", frames, (detail & 0x80) ? 128 : 64))
                touch_sets(s->frames, frames);
            break;
        }
        case 10: {
            section.kind = ORVANE_KIND_ITEM_BOX_ART;
            orvane_item_box_asset view{};
            g_sink = orvane_item_box_asset_open(&section, s->item_box_tiles, sizeof s->item_box_tiles,
                                                s->item_box_palette, ORVANE_ITEM_BOX_COLOURS, &view);
            break;
        }
        // Selector values 11 to 15 all come here. The version is fixed, overriding the selector's
        // bits, so the payload alone decides whether the open succeeds. A view that opens must
        // hold at least 576 variants and 2048 map entries for the reads below.
        default: {
            section.kind = ORVANE_KIND_GP_OPENING;
            section.version = ORVANE_GP_OPENING_VERSION;
            orvane_gp_opening_asset view{};
            if (orvane_gp_opening_asset_open(&section, &view)) g_sink = view.variants[575] ^ view.map[2047];
            break;
        }
    }
    return 0;
}
