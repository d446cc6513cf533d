/*
 * Builds a complete, valid 3D course pack in memory. The course editor's own writer makes a base
 * pack, which is split into entries; the course's tables are then extended with start slots, an
 * item route and the chosen options, stored back, and joined by a model and material. Table rows
 * refer to each other by index, so helpers read row counts before adding rows, and the order of
 * the steps decides the indices. Failures while making the base pack are thrown as logic errors.
 */
#include "support/course3d_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/atomic_write.h"
#include "course3d_format/course_editor.h"
#include "pack/asset_pack.h"
#include "support/actor_fixture.h"
#include "support/course3d_tables.h"
#include "support/le_bytes.h"
#include "support/model_payloads.h"

namespace {

// A refused piece throws at once, so a layout the editor does not accept cannot turn into a
// quietly smaller fixture.
void put(course_editor& d, int32_t x, int32_t y, uint32_t kind, uint32_t rotation) {
    const course_editor_piece p{x, y, 0, kind, rotation};
    if (!course_editor_put(&d, &p)) throw std::logic_error("course3d fixture: piece refused");
}

constexpr uint32_t none = 0xFFFFFFFFu;
// One metre in 16.16 fixed point, the unit of the positions and lengths below.
constexpr int32_t metre = 0x10000;

// Table words are unsigned; negative coordinates go in as two's complement, so -1 m is stored as
// 0xFFFF0000.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// An object of the unit model at (x, y, z) m, turned by the quaternion (0, 0, qz, qw).
uint32_t add_object(c3d_course& c, int32_t x, int32_t y, int32_t z, uint32_t route = none, int32_t qz = 0,
                    int32_t qw = 0x40000000) {
    // The model is named by section kind 96 and its id, matching the mesh entry added at the end
    // of course3d_fixture_entries. The quaternion is in 2.30, where 0x40000000 is 1, so the
    // default is no rotation. The three 0x10000 words are a scale of 1. The returned row index is
    // what properties and collision triangles use to name the object.
    return c.add_row("OBJS", {1, 96, COURSE3D_FIXTURE_MODEL_ID, u(x * metre), u(y * metre), u(z * metre), 0, 0,
                              u(qz), u(qw), 0x10000, 0x10000, 0x10000, route, 0, 0});
}

// Type 7 properties use all three words; types 0, 1 and 2 are given one here and leave the others
// 0. Strings go through text instead, which stores the string's index as type 3.
void prop(c3d_course& c, uint32_t row, const char* key, uint32_t type, int32_t w0, int32_t w1 = 0, int32_t w2 = 0) {
    c.add_row_property("OBJS", row, 14, key, type, u(w0), u(w1), u(w2));
}

void text(c3d_course& c, uint32_t row, const char* key, const char* value) {
    c.add_row_property("OBJS", row, 14, key, 3, c.add_string(value));
}

// A square floor of side 2h m centred on (x, y, z) m, as two COLT rows of `object`.
void add_platform(c3d_course& c, int32_t x, int32_t y, int32_t z, int32_t h, uint32_t object) {
    // The row count before adding is the index of the first new vertex. Corners run
    // counter-clockwise seen from above, and both triangles keep that winding so that they face
    // up; they share the diagonal from v to v + 2.
    const uint32_t v = c.rows("COLV");
    const int32_t corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& k : corners) c.add_row("COLV", {u((x + k[0]) * metre), u((y + k[1]) * metre), u(z * metre)});
    // Borrows the surface of the course's first triangle, so COLT must already hold a row.
    const uint32_t surface = c.word("COLT", 0, 3);
    c.add_row("COLT", {v, v + 1, v + 2, surface, 0, none, none, object});
    c.add_row("COLT", {v, v + 2, v + 3, surface, 0, none, none, object});
}

void add_moving_objects(c3d_course& c) {
    // The spin, route and sway objects must be added in this order and before any other option's
    // objects, because the COURSE3D_FIXTURE_*_OBJECT constants fix their rows as 0, 1 and 2.
    const uint32_t spin = add_object(c, 0, 36, 0);
    text(c, spin, "tova:motion", "spin");
    prop(c, spin, "tova:motion-axis", 7, 0, 0, 65536);
    // 64 units a tick against 65536 units to a turn.
    prop(c, spin, "tova:spin-rate", 0, 64 * 65536);  // a turn in 1024 ticks
    add_platform(c, 0, 36, 0, 3, spin);

    // A looping camera path of two nodes, 24 m apart at 4 m/s; the platform waits 30 ticks at each.
    const uint32_t node = c.rows("RTND"), edge = c.rows("RTED");
    // Each node names its first edge and an edge count of 1, and the two edges cross over, so the
    // path goes from the first node to the second and back for ever. Each 24 m leg lasts 6
    // seconds.
    c.add_row("RTND", {u(-12 * metre), u(-36 * metre), 0, u(metre), u(4 * metre), edge, 1, 0});
    c.add_row("RTND", {u(12 * metre), u(-36 * metre), 0, u(metre), u(4 * metre), edge + 1, 1, 0});
    c.add_row("RTED", {node + 1});
    c.add_row("RTED", {node});
    const uint32_t route = c.add_row("RTHD", {2, node, 2, node, 1, 0, 0, 0});
    // Starts on the first route node, and its floor is built around the same point, so model,
    // collision and path agree at the outset.
    const uint32_t ferry = add_object(c, -12, -36, 0, route);
    text(c, ferry, "tova:motion", "route");
    prop(c, ferry, "tova:route-wait", 0, 30);
    prop(c, ferry, "tova:route-face", 2, 1);
    add_platform(c, -12, -36, 0, 2, ferry);

    // A pendulum hung 6 m above its floor, swaying as a chain of three 1 m links.
    const uint32_t sway = add_object(c, 36, 0, 0);
    text(c, sway, "tova:motion", "swing");
    // The pivot is given in course coordinates, not relative to the object: x is 36 m, the same as
    // the object's own.
    prop(c, sway, "tova:motion-pivot", 7, 36 * metre, 0, 6 * metre);
    prop(c, sway, "tova:motion-axis", 7, 65536, 0, 0);
    prop(c, sway, "tova:swing-amplitude", 0, 0x800);
    prop(c, sway, "tova:swing-period", 0, 120);
    prop(c, sway, "tova:sway-link", 0, 3);
    prop(c, sway, "tova:sway-amplitude", 0, 0x400);
    prop(c, sway, "tova:sway-period", 0, 90);
    prop(c, sway, "tova:sway-lag", 0, 5);
    prop(c, sway, "tova:sway-axis", 7, 0, 65536, 0);
    prop(c, sway, "tova:sway-length", 1, metre);
    add_platform(c, 36, 0, 0, 2, sway);
}

void add_hazards(c3d_course& c) {
    const struct {
        int32_t x, y;
        const char* reaction;
    } corners[] = {{14, 14, "bump"}, {14, -14, "spin"}, {-14, -14, "tumble"}, {-14, 14, "squash"}};
    for (const auto& k : corners) {
        const uint32_t h = add_object(c, k.x, k.y, 0);
        prop(c, h, "tova:hazard-radius", 1, metre);
        prop(c, h, "tova:hazard-center", 7, k.x * metre, k.y * metre, metre / 2);
        text(c, h, "tova:hazard-reaction", k.reaction);
    }
    // A 3 x 1 x 1 m box turned 45 degrees about z.
    const uint32_t box = add_object(c, 0, 14, 0, none, 410903207, 992008094);
    // The radius has to enclose the box: its corners lie about 1.66 m from the centre, inside the
    // 2 m.
    prop(c, box, "tova:hazard-radius", 1, 2 * metre);
    prop(c, box, "tova:hazard-center", 7, 0, 14 * metre, metre / 2);
    // Given as half extents, so 1.5, 0.5 and 0.5 m describe the 3 x 1 x 1 m box.
    prop(c, box, "tova:hazard-box", 7, 3 * metre / 2, metre / 2, metre / 2);
    // Active for 40 ticks of every 120.
    const uint32_t periodic = add_object(c, 0, -14, 0);
    prop(c, periodic, "tova:hazard-radius", 1, metre);
    prop(c, periodic, "tova:hazard-period", 0, 120);
    prop(c, periodic, "tova:hazard-active", 0, 40);
    const uint32_t bumper = add_object(c, 14, 0, 0);
    prop(c, bumper, "tova:hazard-radius", 1, metre);
    prop(c, bumper, "tova:spin-bumper", 2, 1);
}

}  // namespace

std::vector<raw_pack_entry> course3d_fixture_entries(const course3d_fixture_options& options) {
    static course_editor d;  // large: kept off the stack
    // The document is static and keeps the last call's pieces, so it has to be started afresh
    // before placing any.
    course_editor_new(&d);
    put(d, 8, 0, COURSE_EDITOR_BOOST_PAD, 0);
    put(d, -8, 0, COURSE_EDITOR_RAMP, 2);
    put(d, 0, 8, COURSE_EDITOR_ITEM_BOX, 0);
    put(d, 0, -8, COURSE_EDITOR_ITEM_BOX, 0);
    // Five walls on each side, at -16, -8, 0, 8 and 16, close a square at 20 units from the
    // centre; the x sides use rotation 1.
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
    // The writer's buffer is copied and freed at once, and the pack is opened over the copy, which
    // must stay alive while the view is read.
    std::vector<uint8_t> image(bytes, bytes + size);
    std::free(bytes);
    orvane_asset_pack view;
    if (orvane_asset_pack_open(image.data(), image.size(), &view) != ORVANE_ASSET_PACK_OK)
        throw std::logic_error("course3d fixture: writer pack does not open");
    std::vector<raw_pack_entry> entries = c3d_pack_entries(view);

    // Table edits from here on are made on c and reach the entries only through c3d_store.
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    // Points into the entries vector, so it must be used before anything is added there.
    raw_pack_entry* catalog = c3d_entry(entries, 100, COURSE3D_FIXTURE_ID);
    const uint32_t modes = options.battle_arena ? 16 : 15;
    // The modes are held both in the course's META row and in the catalog entry, and the two have
    // to match.
    c.set_word("META", 0, 3, modes);
    le_put32(catalog->payload, 28, modes);

    // Eight start slots: slot 0 where the writer put it, the rest in two columns behind it.
    const uint32_t x0 = c.word("GRID", 0, 0), y0 = c.word("GRID", 0, 1);
    // Odd slots stand 2 m to the side and each pair 2 m further along y: slot 1 is at (+2, 0),
    // slot 2 at (0, +2) and slot 7 at (+2, +6). Words 5 and 6 are copied from slot 0.
    for (uint32_t i = 1; i < 8; ++i)
        c.add_row("GRID", {x0 + (i % 2) * 0x20000, y0 + (i / 2) * 0x20000, 0, 0, 0, c.word("GRID", 0, 5),
                           c.word("GRID", 0, 6), 0});

    // An item route (kind 1) over four new nodes at the gate centres.
    const uint32_t gates = c.rows("CPNT");
    const uint32_t first_node = c.rows("RTND"), first_edge = c.rows("RTED");
    for (uint32_t g = 0; g < gates; ++g) {
        c.add_row("RTND", {c.word("CPNT", g, 0), c.word("CPNT", g, 1), c.word("CPNT", g, 2), 0x20000, 0,
                           first_edge + g, 1, 0});
        // The modulo sends the last node back to the first: with four gates, node 3 leads to node
        // 0.
        c.add_row("RTED", {first_node + (g + 1) % gates});
    }
    c.add_row("RTHD", {1, first_node, gates, first_node, 1, 0, 0, 0});

    // With the gates gone, respawn points must not keep their old gate index, so word 7 becomes -1
    // in every row.
    if (options.battle_arena) {
        c.set_word("META", 0, 4, 0);
        c.table("CPNT").bytes.clear();
        c.table("CPED").bytes.clear();
        for (uint32_t r = 0; r < c.rows("RESP"); ++r) c.set_word("RESP", r, 7, 0xFFFFFFFFu);
    }
    // Moving objects come first so that their rows match the header's constants; hazards and
    // actors are added after them.
    if (options.moving_objects) add_moving_objects(c);
    if (options.hazards) add_hazards(c);
    if (options.actors) add_actor_fixture(c, entries);
    c3d_store(entries, c);

    raw_pack_entry mesh;
    mesh.kind = 96;
    mesh.content_id = COURSE3D_FIXTURE_MODEL_ID;
    mesh.payload = msh1_unit_cube(COURSE3D_FIXTURE_MODEL_ID);
    raw_pack_entry material;
    material.kind = 97;
    material.content_id = COURSE3D_FIXTURE_MODEL_ID;
    material.payload = mtl1_payload(0xFFC0C0C0u, 0, {});
    // Added whatever the options, so any object row naming this model id can be resolved.
    entries.push_back(mesh);
    entries.push_back(material);
    // The new mesh and material, kinds 96 and 97, were appended last and must move ahead of higher
    // kinds such as the catalog's 100.
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

std::vector<uint8_t> course3d_fixture_build(const course3d_fixture_options& options) {
    return raw_pack_write(course3d_fixture_entries(options));
}

// Takes no options, so the file on disk is always the default fixture; tests wanting an option
// build their image in memory.
int course3d_fixture_write(const char* path) {
    const std::vector<uint8_t> image = course3d_fixture_build();
    return orvane_atomic_write_tmp(path, image.data(), image.size());
}

const char* course3d_fixture_path() {
    const char* p = std::getenv(COURSE3D_FIXTURE_ENV);
    // A variable that is set but empty counts as unset.
    return p && p[0] ? p : nullptr;
}
