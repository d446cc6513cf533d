// The 3D course host's lighting keys and HUD minimap mapping: host3d.pack's course 101 given every
// META lighting key, the minimap keys and the four surface keys on two SURF rows, whose property
// rows the input rewrites in place (keys kept, types and values from the input). The lighting
// cache is built anew, every surface lights a kart, the lit materials are refreshed and a small
// HUD is drawn; nothing may crash, leak or read outside the tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host3d/course_host_hud.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"
#include "support/host3d_pack.h"

namespace {

struct world {
    c3d_pack pack;
    orvane_course_3d_host* host = nullptr;
    uint8_t* prop_rows = nullptr;
    std::vector<uint8_t> pristine;
    uint32_t slots = 0;
    std::vector<uint32_t> strings;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(96 * 54);
};

world& fixture() {
    static world* w = [] {
        auto* out = new world;
        c3d_pack_build(host3d_pack_entries([out](uint32_t id, c3d_course& c) {
                           if (id != 101) return;
                           out->strings = {c.add_string("light"), c.add_string("fog")};
                           c.set_word("META", 0, 10, HOST3D_PREVIEW_TEXTURE);
                           const char* meta_keys[] = {"tova:light-color-0", "tova:light-color-1", "tova:light-color-2",
                                                      "tova:light-color-3", "tova:light-camera", "tova:model-ambient",
                                                      "tova:model-emission", "tova:fog", "tova:fog-curve"};
                           for (const char* key : meta_keys) c.add_meta_property(key, 0, 0);
                           c.add_meta_property("tova:minimap-low", 7, 0xFFE00000u, 0xFFE00000u);
                           c.add_meta_property("tova:minimap-high", 7, 0x200000, 0x200000);
                           for (uint32_t row = 0; row < 2 && row < c.rows("SURF"); ++row)
                               for (const char* key : {"tova:light", "tova:kart-shade", "tova:kart-add", "tova:reflect"})
                                   c.add_row_property("SURF", row, 10, key, 0, 0);
                       }),
                       out->pack);
        if (out->pack.status != 0) std::abort();
        char message[256];
        out->host = orvane_course_3d_host_create(&out->pack.view, message, sizeof message);
        if (out->host == nullptr) std::abort();
        for (uint64_t i = 0; i < out->host->listing_count; ++i)
            if (out->host->listing[i].course_id == 101) out->host->selected = i;
        if (!host3d::select_course(out->host) || out->host->course.course_id != 101) std::abort();
        // The inputs rewrite property rows after the open: every read checks them as it would an
        // unopened record's.
        out->host->course.properties_checked = 0;
        // Each added key copies its row's span to the end of PROP, so the added keys are the
        // last 11 rows of META's span followed by the two SURF spans (between them the rows the
        // copying left behind), and they end the table.
        const orvane_course_3d* course = &out->host->course;
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
        const uint32_t first = out->host->meta.property_first + out->host->meta.property_count - 11;
        orvane_course_3d_property p{};
        if (!orvane_course_3d_property_at(course, first, &p) || std::strcmp(p.key, "tova:light-color-0") != 0)
            std::abort();
        for (uint32_t row = 0; row < 2; ++row) {
            orvane_course_3d_surface_info surface{};
            if (!orvane_course_3d_surface(course, row, &surface) || surface.word[11] != 4 || surface.word[10] < first ||
                surface.word[10] + 4 > prop->rows)
                std::abort();
        }
        out->prop_rows = const_cast<uint8_t*>(prop->first) + uint64_t{first} * 32;
        out->slots = prop->rows - first;
        out->pristine.assign(out->prop_rows, out->prop_rows + uint64_t{out->slots} * 32);
        return out;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world& w = fixture();
    orvane_course_3d_host* h = w.host;
    std::memcpy(w.prop_rows, w.pristine.data(), w.pristine.size());
    c3d_fuzz_properties(w.prop_rows, w.slots, w.strings, data, size, false);
    h->light_key = nullptr;
    if (host3d::prepare_course_light(h)) {
        for (uint32_t s = 0; s <= h->surface_count; ++s) {
            orvane_render_instance instance{};
            instance.tint_argb = 0xFF80D8EFu;
            host3d::light_kart_instance(h, s, &instance);
        }
        host3d::refresh_model_light(h);
    }
    orvane_mesh_time_trial runs[2]{};
    runs[1].kart.position = {0x7FFFFFFF, -0x7FFFFFFF, 0};
    host3d::course_hud_view view{};
    view.race_ticks = 60;  // past the "GO!" text, which no input changes
    view.runs = runs;
    view.racer_count = 2;
    ui_canvas canvas;
    ui_canvas_init(&canvas, w.pixels.data(), 96, 54, 0);
    host3d::draw_course_hud(h, &canvas, &view, 0, 0, 96, 54);
    return 0;
}
