// Bytes as a pack (the 3D pack check) and as the fixture ring's C3D1 payload: either the whole
// payload, or patched over the real one so that the deep checks are reached. A course that opens
// is read through every row accessor on every row and one of the settings that load the class
// physics (the first byte picks which) and, when that byte says so, unpacked as a workshop
// document; nothing may crash or read outside the pack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/course_editor.h"
#include "pack/asset_pack.h"
#include "support/course3d_fixture.h"
#include "support/raw_pack.h"

namespace {

// The fixture ring opened once; each input gets a view over its section table with the course
// record pointing at the input's payload (no pack image or digests to rebuild per input). The
// real payload has one exact-size copy that inputs patch and that is restored after each, so a
// read past it is still caught without a fresh block of that size per input.
struct ring {
    std::vector<uint8_t> image;
    orvane_asset_pack view{};
    std::vector<orvane_asset_pack_section> sections;
    size_t course = 0;
    orvane_asset_pack_section pristine{};
    std::unique_ptr<uint8_t[]> payload;
};

ring& fixture() {
    static ring* r = [] {
        auto* out = new ring;
        out->image = course3d_fixture_build();
        if (orvane_asset_pack_open(out->image.data(), out->image.size(), &out->view) != ORVANE_ASSET_PACK_OK)
            std::abort();
        for (uint32_t i = 0; i < out->view.section_count; ++i) {
            orvane_asset_pack_section s;
            if (orvane_asset_pack_section_at(&out->view, i, &s) != ORVANE_ASSET_PACK_OK) std::abort();
            if (s.kind == 99) out->course = out->sections.size();
            out->sections.push_back(s);
        }
        out->pristine = out->sections[out->course];
        if (out->pristine.size == 0) std::abort();
        out->payload.reset(new uint8_t[out->pristine.size]);
        std::memcpy(out->payload.get(), out->pristine.data, out->pristine.size);
        return out;
    }();
    return *r;
}

// Every row accessor on every row; of the settings that load the class physics profiles, the one
// `flags` picks.
void read_everything(const orvane_course_3d& c, uint8_t flags) {
    volatile uint32_t sink = 0;
    const auto rows = [&](const char(&tag)[5]) { return course3d::count_at(&c, tag); };
    for (uint32_t i = 0; i <= rows("VERT"); ++i) {
        orvane_course_3d_vertex_info v;
        sink = sink + orvane_course_3d_vertex(&c, i, &v) + orvane_course_3d_vertex_rgba(&c, i);
    }
    for (uint32_t i = 0; i <= rows("TRIS"); ++i) {
        orvane_course_3d_triangle_info t;
        sink = sink + orvane_course_3d_triangle(&c, i, &t);
    }
    for (uint32_t i = 0; i <= rows("MATS"); ++i) {
        orvane_course_3d_material_info m;
        if (orvane_course_3d_material(&c, i, &m)) {
            orvane_native_image image;
            for (uint32_t id : {m.base_texture, m.texture[0], m.texture[1], m.texture[2]})
                sink = sink + orvane_course_3d_texture(&c, id, &image);
            sink = sink + orvane_course_3d_present(&c, m.property_first, m.property_count, 0x4000);
        }
    }
    for (uint32_t i = 0; i <= rows("COLV"); ++i) {
        orvane_course_3d_collision_vertex_info v;
        sink = sink + orvane_course_3d_collision_vertex(&c, i, &v);
    }
    for (uint32_t i = 0; i <= rows("COLT"); ++i) {
        orvane_course_3d_collision_info t;
        sink = sink + orvane_course_3d_collision(&c, i, &t);
    }
    for (uint32_t i = 0; i <= rows("SURF"); ++i) {
        orvane_course_3d_surface_info s;
        sink = sink + orvane_course_3d_surface(&c, i, &s);
    }
    for (uint32_t i = 0; i <= rows("GRID"); ++i) {
        orvane_course_3d_grid_info g;
        sink = sink + orvane_course_3d_grid(&c, i, &g);
    }
    for (uint32_t i = 0; i <= rows("CPNT"); ++i) {
        orvane_course_3d_checkpoint_info g;
        sink = sink + orvane_course_3d_checkpoint(&c, i, &g);
    }
    for (uint32_t i = 0; i <= rows("CPED"); ++i) {
        uint32_t e;
        sink = sink + orvane_course_3d_checkpoint_edge(&c, i, &e);
    }
    for (uint32_t i = 0; i <= rows("RESP"); ++i) {
        orvane_course_3d_respawn_info r;
        sink = sink + orvane_course_3d_respawn(&c, i, &r);
    }
    for (uint32_t i = 0; i <= rows("RTHD"); ++i) {
        orvane_course_3d_route_info r;
        sink = sink + orvane_course_3d_route(&c, i, &r);
    }
    for (uint32_t i = 0; i <= rows("RTND"); ++i) {
        orvane_course_3d_route_node_info n;
        sink = sink + orvane_course_3d_route_node(&c, i, &n);
    }
    for (uint32_t i = 0; i <= rows("RTED"); ++i) {
        uint32_t e;
        sink = sink + orvane_course_3d_route_edge(&c, i, &e);
    }
    for (uint32_t i = 0; i <= rows("TXAN"); ++i) {
        orvane_course_3d_texture_animation_info a;
        sink = sink + orvane_course_3d_texture_animation(&c, i, &a);
    }
    for (uint32_t i = 0; i <= rows("TXSR"); ++i) {
        orvane_course_3d_texture_srt_info s;
        sink = sink + orvane_course_3d_texture_srt(&c, i, &s);
    }
    for (uint32_t i = 0; i <= rows("TXPT"); ++i) {
        uint32_t frame, id;
        sink = sink + orvane_course_3d_texture_key(&c, i, &frame, &id);
    }
    for (uint32_t i = 0; i <= rows("ITEM"); ++i) {
        orvane_course_3d_item_info it;
        sink = sink + orvane_course_3d_item(&c, i, &it);
    }
    for (uint32_t i = 0; i <= rows("PROP"); ++i) {
        orvane_course_3d_property p;
        if (orvane_course_3d_property_at(&c, i, &p)) sink = sink + static_cast<uint32_t>(std::strlen(p.key));
    }
    for (uint32_t i = 0; i <= rows("ZONE"); ++i) {
        orvane_course_3d_sound_zone_info s;
        orvane_course_3d_emitter_zone_info e;
        orvane_course_3d_gravity_point_info g;
        sink = sink + orvane_course_3d_sound_zone(&c, i, &s) + orvane_course_3d_emitter_zone(&c, i, &e) +
               orvane_course_3d_gravity_point(&c, i, &g);
    }
    for (uint32_t i = 0; i <= rows("CAMR") && i < 1024; ++i) {
        orvane_course_3d_intro_shot_info shot;
        sink = sink + orvane_course_3d_intro_shot(&c, i, &shot);
    }
    orvane_course_3d_meta_info meta;
    orvane_course_3d_chase_info chase;
    orvane_course_3d_minimap_info minimap;
    uint32_t id = 0;
    sink = sink + orvane_course_3d_meta(&c, &meta) + orvane_course_3d_chase(&c, &chase, nullptr, 0) +
           orvane_course_3d_minimap(&c, &minimap);
    // Each of these loads the class physics profiles again, so an input asks one of them.
    switch ((flags >> 1) % 4) {
        case 0: sink = sink + orvane_course_3d_item_rules_mode(&c, 8, &id, nullptr, 0); break;
        case 1: sink = sink + orvane_course_3d_item_rules_mode(&c, 1, &id, nullptr, 0); break;
        case 2: sink = sink + orvane_course_3d_has_physics_profile(&c, 300); break;
        default: sink = sink + orvane_course_3d_physics_profile(&c, (flags >> 3) % 3, &id, nullptr, 0); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    char message[512];
    const uint8_t mode = data[0] % 3, flags = data[0] / 3;
    ++data;
    --size;
    if (mode == 0) {
        // An image whose structure passes but whose digests do not gets correct digests, so the
        // 3D pack check is reached without forging SHA-256.
        std::vector<uint8_t> image(data, data + size);
        orvane_asset_pack pack;
        int status = orvane_asset_pack_open(image.data(), image.size(), &pack);
        if (status == ORVANE_ASSET_PACK_DIGEST_MISMATCH || status == ORVANE_ASSET_PACK_DETERMINISTIC_DIGEST_MISMATCH) {
            raw_pack_fix_digests(image);
            status = orvane_asset_pack_open(image.data(), image.size(), &pack);
        }
        if (status == ORVANE_ASSET_PACK_OK) orvane_course_3d_validate_pack(&pack, message, sizeof message);
        return 0;
    }
    ring& base = fixture();
    orvane_asset_pack_section& course = base.sections[base.course];
    // A whole payload from the input goes into an exact-size heap block of its own, so that any
    // read past it is caught; a patch goes over the kept copy of the real one.
    std::unique_ptr<uint8_t[]> whole;
    size_t patched_at = 0, patched = 0;
    if (mode == 1) {
        whole.reset(new uint8_t[size == 0 ? 1 : size]);
        if (size != 0) std::memcpy(whole.get(), data, size);
        course.data = size == 0 ? nullptr : whole.get();
        course.size = size;
    } else {
        course.data = base.payload.get();
        course.size = base.pristine.size;
        if (size >= 4) {
            // Patch the input over the real payload at the offset its first four bytes name.
            patched_at = orvane_le32(data) % course.size;
            patched = size - 4 < course.size - patched_at ? size - 4 : course.size - patched_at;
            std::memcpy(base.payload.get() + patched_at, data + 4, patched);
        }
    }
    orvane_asset_pack view{};
    view.sections = base.sections.data();
    view.section_count = static_cast<uint32_t>(base.sections.size());
    orvane_course_3d c;
    if (orvane_course_3d_open(&view, COURSE3D_FIXTURE_ID, &c, message, sizeof message)) {
        read_everything(c, flags);
        // Every other input is unpacked as a workshop document, from the course just opened (the
        // unpack's own open would repeat that open exactly).
        course_editor_snapshot snapshot;
        if (flags & 1) course_editor_unpack_opened(&c, &snapshot, message, sizeof message);
    } else if (std::memchr(message, 0, sizeof message) == nullptr) {
        std::abort();
    }
    std::memcpy(base.payload.get() + patched_at, base.pristine.data + patched_at, patched);
    return 0;
}
