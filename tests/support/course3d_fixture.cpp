#include "support/course3d_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/atomic_write.h"
#include "course3d_format/course_editor.h"
#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/le_bytes.h"
#include "support/model_payloads.h"

namespace {

void put(course_editor& d, int32_t x, int32_t y, uint32_t kind, uint32_t rotation) {
    const course_editor_piece p{x, y, 0, kind, rotation};
    if (!course_editor_put(&d, &p)) throw std::logic_error("course3d fixture: piece refused");
}

}  // namespace

std::vector<raw_pack_entry> course3d_fixture_entries(const course3d_fixture_options& options) {
    static course_editor d;  // large: kept off the stack
    course_editor_new(&d);
    put(d, 8, 0, COURSE_EDITOR_BOOST_PAD, 0);
    put(d, -8, 0, COURSE_EDITOR_RAMP, 2);
    put(d, 0, 8, COURSE_EDITOR_ITEM_BOX, 0);
    put(d, 0, -8, COURSE_EDITOR_ITEM_BOX, 0);
    for (int32_t a = -16; a <= 16; a += 8) {
        put(d, a, 20, COURSE_EDITOR_WALL, 0);
        put(d, a, -20, COURSE_EDITOR_WALL, 0);
        put(d, 20, a, COURSE_EDITOR_WALL, 1);
        put(d, -20, a, COURSE_EDITOR_WALL, 1);
    }
    put(d, 0, 0, COURSE_EDITOR_DECORATION, 0);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char message[256] = "";
    if (!course_editor_pack(&d, COURSE3D_FIXTURE_ID, COURSE3D_FIXTURE_NAME, &bytes, &size, message, sizeof message))
        throw std::logic_error(std::string("course3d fixture: pack refused: ") + message);
    std::vector<uint8_t> image(bytes, bytes + size);
    std::free(bytes);
    orvane_asset_pack view;
    if (orvane_asset_pack_open(image.data(), image.size(), &view) != ORVANE_ASSET_PACK_OK)
        throw std::logic_error("course3d fixture: writer pack does not open");
    std::vector<raw_pack_entry> entries = c3d_pack_entries(view);

    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    raw_pack_entry* catalog = c3d_entry(entries, 100, COURSE3D_FIXTURE_ID);
    const uint32_t modes = options.battle_arena ? 16 : 15;
    c.set_word("META", 0, 3, modes);
    le_put32(catalog->payload, 28, modes);

    // Eight start slots: slot 0 where the writer put it, the rest in two columns behind it.
    const uint32_t x0 = c.word("GRID", 0, 0), y0 = c.word("GRID", 0, 1);
    for (uint32_t i = 1; i < 8; ++i)
        c.add_row("GRID", {x0 + (i % 2) * 0x20000, y0 + (i / 2) * 0x20000, 0, 0, 0, c.word("GRID", 0, 5),
                           c.word("GRID", 0, 6), 0});

    // An item route (kind 1) over four new nodes at the gate centres.
    const uint32_t gates = c.rows("CPNT");
    const uint32_t first_node = c.rows("RTND"), first_edge = c.rows("RTED");
    for (uint32_t g = 0; g < gates; ++g) {
        c.add_row("RTND", {c.word("CPNT", g, 0), c.word("CPNT", g, 1), c.word("CPNT", g, 2), 0x20000, 0,
                           first_edge + g, 1, 0});
        c.add_row("RTED", {first_node + (g + 1) % gates});
    }
    c.add_row("RTHD", {1, first_node, gates, first_node, 1, 0, 0, 0});

    if (options.battle_arena) {
        c.set_word("META", 0, 4, 0);
        c.table("CPNT").bytes.clear();
        c.table("CPED").bytes.clear();
        for (uint32_t r = 0; r < c.rows("RESP"); ++r) c.set_word("RESP", r, 7, 0xFFFFFFFFu);
    }
    c3d_store(entries, c);

    raw_pack_entry mesh;
    mesh.kind = 96;
    mesh.content_id = COURSE3D_FIXTURE_MODEL_ID;
    mesh.payload = msh1_unit_cube(COURSE3D_FIXTURE_MODEL_ID);
    raw_pack_entry material;
    material.kind = 97;
    material.content_id = COURSE3D_FIXTURE_MODEL_ID;
    material.payload = mtl1_payload(0xFFC0C0C0u, 0, {});
    entries.push_back(mesh);
    entries.push_back(material);
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

std::vector<uint8_t> course3d_fixture_build(const course3d_fixture_options& options) {
    return raw_pack_write(course3d_fixture_entries(options));
}

int course3d_fixture_write(const char* path) {
    const std::vector<uint8_t> image = course3d_fixture_build();
    return orvane_atomic_write_tmp(path, image.data(), image.size());
}

const char* course3d_fixture_path() {
    const char* p = std::getenv(COURSE3D_FIXTURE_ENV);
    return p && p[0] ? p : nullptr;
}
