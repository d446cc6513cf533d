// Bytes as a pack (the 3D pack check) and as the fixture ring's C3D1 payload: either the whole
// payload, or patched over the real one so that the deep checks are reached. A course that opens
// is read through every accessor on every row and unpacked as a workshop document; nothing may
// crash or read outside the pack.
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

// The fixture ring opened once; each input gets a view over a copy of its section table with the
// course record pointing at the input's payload (no pack image or digests to rebuild per input).
struct ring {
    std::vector<uint8_t> image;
    orvane_asset_pack view{};
    std::vector<orvane_asset_pack_section> sections;
    size_t course = 0;
};

const ring& fixture() {
    static const ring r = [] {
        ring out;
        out.image = course3d_fixture_build();
        if (orvane_asset_pack_open(out.image.data(), out.image.size(), &out.view) != ORVANE_ASSET_PACK_OK) std::abort();
        for (uint32_t i = 0; i < out.view.section_count; ++i) {
            orvane_asset_pack_section s;
            if (orvane_asset_pack_section_at(&out.view, i, &s) != ORVANE_ASSET_PACK_OK) std::abort();
            if (s.kind == 99) out.course = out.sections.size();
            out.sections.push_back(s);
        }
        return out;
    }();
    return r;
}

void read_everything(const orvane_course_3d& c) {
    volatile uint32_t sink = 0;
    const auto rows = [&](const char (&tag)[5]) { return course3d::count_at(&c, tag); };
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
           orvane_course_3d_minimap(&c, &minimap) + orvane_course_3d_item_rules_mode(&c, 8, &id, nullptr, 0) +
           orvane_course_3d_has_physics_profile(&c, 300);
    for (uint32_t cls = 0; cls < 3; ++cls) sink = sink + orvane_course_3d_physics_profile(&c, cls, &id, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    char message[512];
    const uint8_t mode = data[0] % 3;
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
    const ring& base = fixture();
    std::vector<orvane_asset_pack_section> sections = base.sections;
    orvane_asset_pack_section& course = sections[base.course];
    // The payload goes straight into an exact-size heap block, so that any read past it is caught.
    const uint8_t* source = mode == 1 ? data : course.data;
    const size_t bytes = mode == 1 ? size : course.size;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes == 0 ? 1 : bytes]);
    if (bytes != 0) std::memcpy(exact.get(), source, bytes);
    if (mode == 2 && size >= 4 && bytes != 0) {
        // Patch the input over the real payload at the offset its first four bytes name.
        const size_t at = orvane_le32(data) % bytes;
        const size_t n = size - 4 < bytes - at ? size - 4 : bytes - at;
        std::memcpy(exact.get() + at, data + 4, n);
    }
    course.data = bytes == 0 ? nullptr : exact.get();
    course.size = bytes;
    orvane_asset_pack view{};
    view.sections = sections.data();
    view.section_count = static_cast<uint32_t>(sections.size());
    orvane_course_3d c;
    if (!orvane_course_3d_open(&view, COURSE3D_FIXTURE_ID, &c, message, sizeof message)) {
        if (std::memchr(message, 0, sizeof message) == nullptr) std::abort();
        return 0;
    }
    read_everything(c);
    course_editor_snapshot snapshot;
    course_editor_unpack(&view, COURSE3D_FIXTURE_ID, &snapshot, message, sizeof message);
    return 0;
}
