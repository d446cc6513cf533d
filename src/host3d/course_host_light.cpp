// Course light, fog and surface light: the opened course's META lighting and its typed keys
// become the frame environment and the cached light words; each SURF row gets the light colour
// it names and the shade, added colour and mirror flag of karts standing on it.
#include "host3d/course_host_light.h"

#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "course3d_actors/property_table.h"

namespace host3d {

namespace {

// A property span of the course, its rows decoded once for all its keys. A span holding a row
// that does not decode answers nothing, as the course's own lookup does for it. Only the spans
// read here are decoded, not the whole table with its thousands of object rows.
struct property_span {
    const orvane_course_3d* course;
    orvane_course_property_table table;
    bool decoded;
};

property_span span_of(const orvane_course_3d* c, uint32_t first, uint32_t count) {
    property_span span{c, {}, false};
    span.decoded = orvane_course_property_table_decode_span(c, first, count, &span.table);
    return span;
}

const orvane_course_3d_property* find_typed(const property_span& span, const char* key, uint32_t type,
                                            orvane_course_3d_property* out) {
    if (!span.decoded ||
        !orvane_course_property_table_find(span.course, &span.table, span.table.first, span.table.count, key, out) ||
        out->type != type)
        return nullptr;
    return out;
}

// The key's integer value, or `fallback` when it is absent or of another type.
uint32_t integer_or(const property_span& span, const char* key, uint32_t fallback) {
    orvane_course_3d_property p{};
    if (!find_typed(span, key, ORVANE_COURSE_3D_PROPERTY_INTEGER, &p)) return fallback;
    return static_cast<uint32_t>(orvane_course_3d_property_int(p));
}

bool boolean_set(const property_span& span, const char* key) {
    orvane_course_3d_property p{};
    return find_typed(span, key, ORVANE_COURSE_3D_PROPERTY_BOOLEAN, &p) && orvane_course_3d_property_int(p) != 0;
}

// An RGBA word of course data as the frame's ARGB, 0 standing for the given default.
uint32_t lit_colour(uint32_t rgba, uint32_t fallback) {
    return rgba == 0 ? fallback : orvane_render_argb_of_rgba(rgba);
}

void free_surface_tables(orvane_course_3d_host* h) {
    std::free(h->surface_light);
    std::free(h->surface_kart);
    h->surface_light = nullptr;
    h->surface_kart = nullptr;
    h->surface_count = 0;
}

// The surface rows; 0 with the reason in `error`.
int build_surfaces(orvane_course_3d_host* h, const uint32_t colours[4]) {
    free_surface_tables(h);
    const orvane_course_3d* c = &h->course;
    const orvane_course_3d_table_view* table = orvane_course_3d_table(c, orvane_course_3d_tag("SURF"));
    if (table == nullptr || table->rows == 0) return 1;
    const uint32_t rows = table->rows;
    h->surface_light = static_cast<uint32_t*>(std::calloc(rows, sizeof(uint32_t)));
    h->surface_kart = static_cast<uint32_t*>(std::calloc(rows, SURFACE_KART_WORDS * sizeof(uint32_t)));
    if (h->surface_light == nullptr || h->surface_kart == nullptr) {
        free_surface_tables(h);
        tova_message(h->error, sizeof h->error, "3D course=%u surface light allocation", c->course_id);
        return 0;
    }
    h->surface_count = rows;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t* kart = h->surface_kart + SURFACE_KART_WORDS * r;
        uint32_t index = 0;
        kart[SURFACE_KART_SHADE] = 0xFFFFFFFFu;
        orvane_course_3d_surface_info surface{};
        if (orvane_course_3d_surface(c, r, &surface)) {
            // Decoded anew for each row: the thread's decoded block holds one span at a time.
            const property_span span = span_of(c, surface.word[10], surface.word[11]);
            orvane_course_3d_property p{};
            // A light key of another type still names colour 0.
            index = integer_or(span, "tova:light", 0);
            const uint32_t shade = integer_or(span, "tova:kart-shade", 0xFFFFFFFFu);
            kart[SURFACE_KART_SHADE] = orvane_render_argb_of_rgba(shade);
            if (find_typed(span, "tova:kart-add", ORVANE_COURSE_3D_PROPERTY_INTEGER, &p))
                kart[SURFACE_KART_ADD] = (static_cast<uint32_t>(orvane_course_3d_property_int(p)) >> 8) & 0xFFFFFFu;
            kart[SURFACE_KART_REFLECT] = boolean_set(span, "tova:reflect") ? 1u : 0u;
        }
        if (index >= 4) {
            tova_message(h->error, sizeof h->error, "3D course=%u SURF %u tova:light=%u is not 0..3", c->course_id, r,
                         index);
            return 0;
        }
        h->surface_light[r] = colours[index];
    }
    return 1;
}

}  // namespace

int prepare_course_light(orvane_course_3d_host* h) {
    if (!h->course_open || h->course.payload == nullptr) {
        tova_message(h->error, sizeof h->error, "3D course lighting: no course is open");
        return 0;
    }
    if (h->light_key == h->course.payload) return 1;
    const orvane_course_3d* c = &h->course;
    const orvane_course_3d_meta_info& meta = h->meta;
    const property_span span = span_of(c, meta.property_first, meta.property_count);

    orvane_render_environment env{};
    for (int k = 0; k < 3; ++k) env.light_direction[k] = -static_cast<double>(meta.light_direction[k]) / 1073741824.0;
    orvane_course_3d_property p{};
    if (find_typed(span, "tova:light-camera", ORVANE_COURSE_3D_PROPERTY_INTEGER, &p)) {
        env.light_follows_camera = 1;
        env.light_phase = static_cast<double>(orvane_course_3d_property_int(p)) / 65536.0;
    }
    uint32_t colours[4];
    for (uint32_t n = 0; n < 4; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "tova:light-color-%u", n);
        colours[n] = orvane_render_argb_of_rgba(integer_or(span, key, meta.light_colour));
    }
    env.light_argb = colours[0];
    if (boolean_set(span, "tova:fog")) env.fog_argb = orvane_render_argb_of_rgba(meta.fog_colour);
    env.fog_start = static_cast<double>(meta.fog_start) / 65536.0;
    env.fog_end = static_cast<double>(meta.fog_end) / 65536.0;
    env.fog_curve = integer_or(span, "tova:fog-curve", 0);
    if (env.fog_curve >= 4) {
        tova_message(h->error, sizeof h->error, "3D course=%u META tova:fog-curve=%u is not 0..3", c->course_id,
                     env.fog_curve);
        return 0;
    }
    h->light_environment = env;
    h->course_light_argb = orvane_render_argb_of_rgba(meta.light_colour);
    h->model_ambient_argb = lit_colour(integer_or(span, "tova:model-ambient", 0), MODEL_AMBIENT_DEFAULT);
    h->model_emission_argb = lit_colour(integer_or(span, "tova:model-emission", 0), MODEL_EMISSION_DEFAULT);
    if (!build_surfaces(h, colours)) return 0;
    h->light_key = h->course.payload;
    return 1;
}

void refresh_model_light(orvane_course_3d_host* h) {
    for (uint64_t i = 0; h->models != nullptr && i < h->model_count; ++i) {
        orvane_render_mesh& mesh = h->models[i].mesh;
        // The materials live in the resources' own heap block, which the host owns.
        auto* materials = const_cast<orvane_render_material*>(mesh.materials);
        for (uint32_t m = 0; materials != nullptr && m < mesh.material_count; ++m) {
            if (!(materials[m].flags & ORVANE_RENDER_LIT)) continue;
            materials[m].ambient_argb = h->model_ambient_argb;
            materials[m].emissive_argb = h->model_emission_argb;
        }
    }
}

void release_course_light(orvane_course_3d_host* h) {
    free_surface_tables(h);
    h->light_key = nullptr;
}

uint32_t shade_tint(uint32_t tint, uint32_t shade) {
    uint32_t out = tint & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t a = (tint >> shift) & 0xFFu, b = (shade >> shift) & 0xFFu;
        out |= ((a * b + 127u) / 255u) << shift;
    }
    return out;
}

int light_kart_instance(const orvane_course_3d_host* h, uint32_t surface, orvane_render_instance* instance) {
    if (instance == nullptr || surface >= h->surface_count || h->surface_light == nullptr || h->surface_kart == nullptr)
        return 0;
    const uint32_t* kart = h->surface_kart + SURFACE_KART_WORDS * surface;
    instance->light_argb = h->surface_light[surface];
    instance->tint_argb = shade_tint(instance->tint_argb, kart[SURFACE_KART_SHADE]);
    if (instance->add_argb == 0) instance->add_argb = kart[SURFACE_KART_ADD];
    return kart[SURFACE_KART_REFLECT] == 1 ? 1 : 0;
}

}  // namespace host3d
