// The collision index of the fixture ring and of variants: made with the table editor where the
// pack stays valid, and by changing one word of the opened course's bytes where the index must
// refuse what the pack validation would already have refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "course3d_physics/floor_trace.h"
#include "support/course3d_fixture.h"
#include "support/course3d_grid.h"
#include "support/course3d_tables.h"

#include "course_objects.h"

namespace {

// All bits set. As a presence mask it has every bit, in a COLT row it marks a reference to
// nothing, and in the vertex search below it means no row found yet.
constexpr uint32_t none = 0xFFFFFFFFu;

using opened = opened_course;

// Edits the fixture through the table editor, then packs and opens it. The result of the open is
// only stored in ok, so a caller that depends on it has to assert it. The object lives on the
// heap, which keeps pack and course at one address while the pointer is handed around.
std::unique_ptr<opened> ring(const std::function<void(c3d_course&)>& edit = {}) {
    auto out = std::make_unique<opened>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    if (edit) edit(c);
    c3d_store(entries, c);
    c3d_pack_build(entries, out->pack);
    out->ok = orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, nullptr, 0);
    return out;
}

// Gives the object a complete spin: an axis along +z, where 65536 is 1.0, and a rate of 300.0. The
// number after the key is the property type; type 7 takes three components.
void spinning(c3d_course& c, uint32_t row) {
    text(c, row, "tova:motion", "spin");
    prop(c, row, "tova:motion-axis", 7, 0, 0, 65536);
    prop(c, row, "tova:spin-rate", 0, 65536 * 300);
}

// Returns the diagnostic of one create, empty on success. The buffer starts as unset, so success
// has to clear it, and the check ties the two results together: a message exactly when there is no
// index. The close also runs after a failure and is then handed null.
std::string create_message(opened& o, uint32_t presence = none) {
    char message[256] = "unset";
    orvane_mesh_collision_index* x =
        orvane_mesh_collision_index_create_present(&o.course, presence, message, sizeof message);
    orvane_mesh_collision_index_close(x);
    EXPECT_EQ(x == nullptr, message[0] != '\0');
    return message;
}

TEST(CollisionIndex, DiagnosticsFromOneChangedRow) {
    {
        char message[256] = "unset";
        EXPECT_EQ(orvane_mesh_collision_index_create(nullptr, message, sizeof message), nullptr);
        EXPECT_STREQ(message, "3D collision index course=0 course row=0: missing view");
    }
    // Object cases leave message empty, because the row of an added object is known only once the
    // pack is built. The loop fills the text in by case name, so a new object case needs a branch
    // there too.
    struct Case {
        const char* name;
        std::function<void(c3d_course&)> edit;
        std::function<void(opened&)> poke;
        std::string message;
    };
    const std::string p = "3D collision index course=300 ";
    const Case cases[] = {
        {"as written", {}, {}, ""},
        {"SURF negative slowdown", {}, [](opened& o) { o.poke("SURF", 0, 4, 0xFFFFFFFFu); }, p + "SURF row=0: invalid coefficients/type"},
        {"SURF ratio", {}, [](opened& o) { o.poke("SURF", 0, 5, 0x10001); }, p + "SURF row=0: invalid coefficients/type"},
        {"COLT flags", {}, [](opened& o) { o.poke("COLT", 3, 4, 1); }, p + "COLT row=3: invalid reference/flags or unsupported gravity zone"},
        {"COLT zone", {}, [](opened& o) { o.poke("COLT", 2, 6, 0); }, p + "COLT row=2: invalid reference/flags or unsupported gravity zone"},
        {"COLT vertex", {}, [](opened& o) { o.poke("COLT", 1, 2, 0x7FFFFFF); }, p + "COLT row=1: invalid vertex reference"},
        {"invalid motion",
         [](c3d_course& c) {
             // The motion has neither axis nor rate. COLT word 7 hangs triangle 0 on the object,
             // so the motion is in use.
             const uint32_t r = add_object(c);
             text(c, r, "tova:motion", "spin");  // no axis, no rate
             c.set_word("COLT", 0, 7, r);
         },
         {},
         ""},
        {"hazard period without active",
         [](c3d_course& c) {
             // Only the active ticks are set. They count within a period, so without one there is
             // nothing to measure them against.
             const uint32_t r = add_object(c);
             prop(c, r, "tova:hazard-radius", 1, 0x10000);
             prop(c, r, "tova:hazard-active", 0, 5);
         },
         {},
         ""},
        {"box past the radius",
         [](c3d_course& c) {
             // The box holds half extents, which must stay within the radius: y is 0x10001 against
             // 0x10000, one unit too many.
             const uint32_t r = add_object(c);
             prop(c, r, "tova:hazard-radius", 1, 0x10000);
             prop(c, r, "tova:hazard-box", 7, 0x8000, 0x10001, 0x8000);
         },
         {},
         ""},
        {"spin bumper with a reaction",
         [](c3d_course& c) {
             // A spin bumper already has a reaction, 1 in the hazard test below, so naming one as
             // well is refused, even the word spin.
             const uint32_t r = add_object(c);
             prop(c, r, "tova:hazard-radius", 1, 0x10000);
             prop(c, r, "tova:spin-bumper", 2, 1);
             text(c, r, "tova:hazard-reaction", "spin");
         },
         {},
         ""},
        {"unknown reaction",
         [](c3d_course& c) {
             // An unknown word is an error and does not fall back to reaction 0.
             const uint32_t r = add_object(c);
             prop(c, r, "tova:hazard-radius", 1, 0x10000);
             text(c, r, "tova:hazard-reaction", "wobble");
         },
         {},
         ""},
        {"radius of another type",
         [](c3d_course& c) {
             const uint32_t r = add_object(c);
             prop(c, r, "tova:hazard-radius", 0, 0x10000);
         },
         {},
         ""},
    };
    for (const Case& c : cases) {
        // The open must succeed for every case, since the object edits have to pass pack
        // validation and be caught by the index alone. A poke comes after the open, so the index
        // meets the changed word but the validation never does.
        auto o = ring(c.edit);
        ASSERT_EQ(o->ok, 1) << c.name;
        if (c.poke) c.poke(*o);
        const std::string got = create_message(*o);
        const std::string name = c.name;
        std::string expected = c.message;
        // The added object is the last OBJS row. Reading the count from the opened view keeps the
        // expected row right however many objects the fixture starts with.
        const uint32_t objects = o->view("OBJS") ? o->view("OBJS")->rows : 0;
        if (name == "invalid motion") expected = p + "OBJS row=" + std::to_string(objects - 1) + ": invalid tova:motion";
        if (name == "hazard period without active")
            expected = p + "OBJS row=" + std::to_string(objects - 1) + ": invalid tova:hazard-period/active";
        if (name == "box past the radius") expected = p + "OBJS row=" + std::to_string(objects - 1) + ": invalid tova:hazard-box";
        if (name == "spin bumper with a reaction" || name == "unknown reaction")
            expected = p + "OBJS row=" + std::to_string(objects - 1) + ": invalid tova:hazard-reaction";
        if (name == "radius of another type")
            expected = p + "OBJS row=" + std::to_string(objects - 1) + ": invalid tova:hazard-radius";
        EXPECT_EQ(got, expected) << c.name;
    }
    // Vertex positions and a collapsed triangle: the first COLT row that uses COLV row 0.
    {
        auto o = ring();
        uint32_t user = none;
        // A COLT row is 32 bytes and starts with its three vertex numbers as little-endian words.
        // The first row that names vertex 0 is needed because a bad position is reported under the
        // triangle that uses it, not under the COLV row.
        for (uint32_t i = 0; user == none && i < o->view("COLT")->rows; ++i)
            for (int k = 0; k < 3; ++k)
                if (orvane_le32(o->view("COLT")->first + 32 * i + 4 * k) == 0) user = i;
        // Word 2 is the vertex's z, set one unit past 0x10000000, which is 4096.0 in 16.16.
        o->poke("COLV", 0, 2, 0x10000001);
        EXPECT_EQ(create_message(*o), p + "COLT row=" + std::to_string(user) + ": position outside fixed domain");
    }
    {
        auto o = ring();
        // All three corners become one existing vertex, so the references stay valid and only the
        // shape is wrong.
        const uint32_t v0 = orvane_le32(o->view("COLT")->first);
        o->poke("COLT", 0, 1, v0);
        o->poke("COLT", 0, 2, v0);
        EXPECT_EQ(create_message(*o), p + "COLT row=0: degenerate triangle");
    }
    {
        auto o = ring();
        o->view("META")->stride = 64;
        EXPECT_EQ(create_message(*o), p + "tables row=0: invalid collision tables/metadata");
    }
    {
        auto o = ring();
        // One more than the 262144 triangles of the largest grid. Only the count in the view
        // grows, with no rows behind it, so the refusal has to come from the count itself.
        o->view("COLT")->rows = 262145;
        EXPECT_EQ(create_message(*o), p + "tables row=0: invalid collision tables/metadata");
    }
}

TEST(CollisionIndex, HazardPeriodsBoxesAndReactions) {
    uint32_t first_object = 0;
    auto o = ring([&](c3d_course& c) {
        // Three hazards, answered in the order they are added: a ball that switches on and off, a
        // box with a centre of its own, and a spin bumper. The checks below index them as 0, 1 and
        // 2.
        const uint32_t a = add_object(c);
        first_object = a;
        prop(c, a, "tova:hazard-radius", 1, 0x20000);
        prop(c, a, "tova:hazard-period", 0, 10);
        prop(c, a, "tova:hazard-active", 0, 3);
        text(c, a, "tova:hazard-reaction", "tumble");
        const uint32_t b = add_object(c);
        prop(c, b, "tova:hazard-radius", 1, 0x40000);
        prop(c, b, "tova:hazard-box", 7, 0x10000, 0x20000, 0x8000);
        prop(c, b, "tova:hazard-center", 7, 0x50000, 0, 0);
        const uint32_t d = add_object(c);
        prop(c, d, "tova:hazard-radius", 1, 0x10000);
        prop(c, d, "tova:spin-bumper", 2, 1);
    });
    ASSERT_EQ(o->ok, 1);
    char message[256];
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&o->course, message, sizeof message);
    ASSERT_NE(x, nullptr) << message;
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(x);
    orvane_fixed_3d_vec centres[64];
    int32_t radii[64];
    uint8_t reactions[64];
    for (uint32_t tick = 0; tick < 25; ++tick) {
        // The count stays 3 on every tick: a hazard that is off keeps its slot and reports radius
        // 0, so the others do not shift. With period 10 and 3 active ticks, hazard 0 is on while
        // tick % 10 is below 3, so on at 12 and off at 13.
        ASSERT_EQ(orvane_mesh_collision_hazards(mesh, tick, centres, radii, reactions), 3u);
        const bool on = tick == 0 || tick == 1 || tick == 2 || tick == 10 || tick == 11 || tick == 12 ||
                        tick == 20 || tick == 21 || tick == 22;
        EXPECT_EQ(radii[0], on ? 0x20000 : 0) << tick;
    }
    // The arrays still hold tick 24, when hazard 0 is off (24 % 10 = 4), so its centre and
    // reaction are reported even then. Tumble is 3, no reaction given is 0, and the bumper gets 1
    // without naming one.
    EXPECT_EQ(reactions[0], 3);
    EXPECT_EQ(reactions[1], 0);
    EXPECT_EQ(reactions[2], 1);
    EXPECT_EQ(centres[0].x, 0x10000);
    EXPECT_EQ(centres[0].z, 0x30000);
    EXPECT_EQ(centres[1].x, 0x50000);
    // Near a kart the box reports its closest point (identity orientation) with a 1 cm radius.
    const orvane_fixed_3d_vec kart{0x50000 + 0x30000, 0x8000, -0x40000};
    ASSERT_EQ(orvane_mesh_collision_hazards_near(mesh, 0, &kart, centres, radii, nullptr), 3u);
    // Each axis is clamped to the box on its own. x is 0x80000, past 0x50000 + 0x10000, so it
    // becomes 0x60000. y is 0x8000, within 0x20000 of the centre, and stays. z is -0x40000 and
    // stops at -0x8000.
    EXPECT_EQ(centres[1].x, 0x60000);
    EXPECT_EQ(centres[1].y, 0x8000);
    EXPECT_EQ(centres[1].z, -0x8000);
    EXPECT_EQ(radii[1], 655);
    EXPECT_EQ(radii[2], 0x10000);
    orvane_mesh_collision_index_close(x);

    // An empty mesh that belongs to no index has no hazards to report.
    const orvane_mesh other{};
    EXPECT_EQ(orvane_mesh_collision_hazards(&other, 0, centres, radii, reactions), 0u);
    (void)first_object;
}

// The triangles of a mesh as it answers at one tick.
std::vector<int32_t> posed_triangles(const orvane_mesh* m) {
    // Nine numbers per triangle in index order, so two poses compare with ==. They are copied out
    // because the next index_at call with the same storage overwrites the pose.
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < m->triangle_count; ++i) {
        orvane_mesh_triangle t;
        EXPECT_EQ(m->triangle(m->context, i, &t), 1);
        for (const orvane_fixed_3d_vec& v : {t.a, t.b, t.c}) out.insert(out.end(), {v.x, v.y, v.z});
    }
    return out;
}

TEST(CollisionIndex, PosesDependOnTheTickAlone) {
    {
        auto o = ring();
        ASSERT_EQ(o->ok, 1);
        orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&o->course, nullptr, 0);
        ASSERT_NE(x, nullptr);
        const orvane_mesh* mesh = orvane_mesh_collision_index_course(x);
        auto storage = std::make_unique<orvane_mesh_posed>();
        // With nothing that moves, index_at hands back the course mesh itself and must not touch
        // the storage; the 0x5A fill makes a stray write visible. Callers therefore have to use
        // the returned pointer and not assume that the storage holds the mesh.
        std::memset(storage.get(), 0x5A, sizeof *storage);
        EXPECT_EQ(orvane_mesh_collision_index_at(mesh, 7, storage.get()), mesh);
        for (size_t i = 0; i < sizeof *storage; ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(storage.get())[i], 0x5A);
        orvane_mesh_collision_index_close(x);
    }
    auto o = ring([](c3d_course& c) {
        // One spinning object carries four triangles, a second one carries only a hazard. Motions
        // are counted per object and not per triangle, hence the 2 checked below.
        const uint32_t r = add_object(c);
        spinning(c, r);
        for (uint32_t i = 0; i < 4; ++i) c.set_word("COLT", i, 7, r);
        const uint32_t h = add_object(c);
        spinning(c, h);
        prop(c, h, "tova:motion-pivot", 7, 0, 0, 0);
        prop(c, h, "tova:hazard-radius", 1, 0x10000);
    });
    ASSERT_EQ(o->ok, 1);
    orvane_mesh_collision_index* a = orvane_mesh_collision_index_create(&o->course, nullptr, 0);
    orvane_mesh_collision_index* b = orvane_mesh_collision_index_create(&o->course, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->motion_count, 2u);
    auto sa = std::make_unique<orvane_mesh_posed>(), sb = std::make_unique<orvane_mesh_posed>();
    // Index a is asked with these ticks going up, index b with the same ticks going down. A pose
    // built on the previous one, or a cached pose that outlived its tick, would make the two
    // disagree.
    const uint32_t forward[] = {0, 1, 2, 50, 51, 400};
    std::vector<std::vector<int32_t>> seen;
    std::vector<orvane_fixed_3d_vec> hazard_seen;
    for (uint32_t t : forward) {
        const orvane_mesh* m = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(a), t, sa.get());
        ASSERT_NE(m, orvane_mesh_collision_index_course(a));
        seen.push_back(posed_triangles(m));
        orvane_fixed_3d_vec centres[64];
        int32_t radii[64];
        ASSERT_EQ(orvane_mesh_collision_hazards(m, t, centres, radii, nullptr), 1u);
        hazard_seen.push_back(centres[0]);
    }
    for (int k = 5; k >= 0; --k) {
        const orvane_mesh* m = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(b), forward[k], sb.get());
        EXPECT_EQ(posed_triangles(m), seen[static_cast<size_t>(k)]) << forward[k];
        orvane_fixed_3d_vec centres[64];
        int32_t radii[64];
        ASSERT_EQ(orvane_mesh_collision_hazards(m, forward[k], centres, radii, nullptr), 1u);
        EXPECT_EQ(centres[0].x, hazard_seen[static_cast<size_t>(k)].x);
        EXPECT_EQ(centres[0].y, hazard_seen[static_cast<size_t>(k)].y);
        // The cached index poses hazards for the tick on its own and agrees.
        ASSERT_EQ(orvane_mesh_collision_hazards(orvane_mesh_collision_index_course(b), forward[k], centres, radii,
                                                nullptr),
                  1u);
        EXPECT_EQ(centres[0].x, hazard_seen[static_cast<size_t>(k)].x);
    }
    EXPECT_NE(seen[1], seen[2]);  // it does move

    // Every posed triangle is offered by the posed next-triangle search for its own box.
    const orvane_mesh* m = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(a), 51, sa.get());
    for (uint32_t i = 0; i < m->triangle_count; ++i) {
        orvane_mesh_triangle t;
        ASSERT_EQ(m->triangle(m->context, i, &t), 1);
        const orvane_fixed_3d_vec lo{std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}),
                                     std::min({t.a.z, t.b.z, t.c.z})};
        const orvane_fixed_3d_vec hi{std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}),
                                     std::max({t.a.z, t.b.z, t.c.z})};
        uint32_t found = 0;
        // The search gives the lowest index from the start on whose box meets the query. Starting
        // at i with the box of triangle i must therefore give i at once; a moved triangle still
        // looked up at its place at rest could be missed.
        ASSERT_EQ(orvane_mesh_query_next_triangle(m, &lo, &hi, i, &found), 1) << i;
        EXPECT_EQ(found, i);
    }
    // At tick 0 the previous pose is the current one: carrying changes nothing.
    m = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(a), 0, sa.get());
    orvane_fixed_3d_vec point{0x12345, 0x23456, 0x1000};
    ASSERT_EQ(m->carry(m->context, 0, &point, nullptr, nullptr), 1);
    EXPECT_EQ(point.x, 0x12345);
    EXPECT_EQ(point.y, 0x23456);
    // triangle_count is one past the last index and is refused.
    EXPECT_EQ(m->carry(m->context, m->triangle_count, &point, nullptr, nullptr), 0);
    orvane_mesh_collision_index_close(a);
    orvane_mesh_collision_index_close(b);
}

TEST(CollisionIndex, TooManyHazardsAndMovingObjects) {
    // 65 hazards: the 65th is refused.
    auto o = ring([](c3d_course& c) {
        // One hazard on each of 65 objects. The limit of 64 is also the size of the arrays these
        // tests pass for the answers.
        for (int i = 0; i < 65; ++i) prop(c, add_object(c), "tova:hazard-radius", 1, 0x10000);
    });
    ASSERT_EQ(o->ok, 1);
    uint32_t objects = o->view("OBJS")->rows;
    EXPECT_EQ(create_message(*o), "3D collision index course=300 OBJS row=" + std::to_string(objects - 1) +
                                      ": too many hazards");
    // A moving object under the triangles and 64 moving hazards: 65 motions.
    o = ring([](c3d_course& c) {
        const uint32_t r = add_object(c);
        spinning(c, r);
        c.set_word("COLT", 0, 7, r);
        // 64 hazards are within the hazard limit, so here the motions go over: one for the object
        // under triangle 0 and 64 for the hazards. The error names the object that makes it 65.
        for (int i = 0; i < 64; ++i) {
            const uint32_t h = add_object(c);
            spinning(c, h);
            prop(c, h, "tova:hazard-radius", 1, 0x10000);
        }
    });
    ASSERT_EQ(o->ok, 1);
    objects = o->view("OBJS")->rows;
    EXPECT_EQ(create_message(*o), "3D collision index course=300 OBJS row=" + std::to_string(objects - 1) +
                                      ": too many moving objects");
    // 63 of them fit.
    o = ring([](c3d_course& c) {
        const uint32_t r = add_object(c);
        spinning(c, r);
        c.set_word("COLT", 0, 7, r);
        for (int i = 0; i < 63; ++i) {
            const uint32_t h = add_object(c);
            spinning(c, h);
            prop(c, h, "tova:hazard-radius", 1, 0x10000);
        }
    });
    ASSERT_EQ(o->ok, 1);
    EXPECT_EQ(create_message(*o), "");
}

TEST(CollisionIndex, AbsentSurfacesAreNeverOffered) {
    auto o = ring([](c3d_course& c) {
        // The value 2 is a mask of the presence bits that surface 0 exists in. An index made with
        // presence 2 has the surface (2 & 2), one made with presence 1 does not (1 & 2 = 0).
        c.add_row_property("SURF", 0, 10, "tova:present-in", 0, 2);
    });
    ASSERT_EQ(o->ok, 1);
    orvane_mesh_collision_index* all = orvane_mesh_collision_index_create_present(&o->course, 2, nullptr, 0);
    orvane_mesh_collision_index* some = orvane_mesh_collision_index_create_present(&o->course, 1, nullptr, 0);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(some, nullptr);
    const orvane_fixed_3d_vec lo{INT32_MIN, INT32_MIN, INT32_MIN}, hi{INT32_MAX, INT32_MAX, INT32_MAX};
    // Lists what a box over the whole space is offered, moving the start just past each hit so
    // that no index comes twice.
    const auto offered = [&](const orvane_mesh* m) {
        std::vector<uint32_t> out;
        uint32_t start = 0, i = 0;
        while (orvane_mesh_query_next_triangle(m, &lo, &hi, start, &i) == 1) {
            out.push_back(i);
            start = i + 1;
        }
        return out;
    };
    const std::vector<uint32_t> every = offered(orvane_mesh_collision_index_course(all));
    ASSERT_EQ(every.size(), all->mesh.triangle_count);
    for (uint32_t i = 0; i < every.size(); ++i) EXPECT_EQ(every[i], i);
    const std::vector<uint32_t> kept = offered(orvane_mesh_collision_index_course(some));
    uint32_t surface0 = 0;
    for (uint32_t i = 0; i < some->mesh.triangle_count; ++i) {
        orvane_mesh_triangle t;
        ASSERT_EQ(some->mesh.triangle(some->mesh.context, i, &t), 1);  // still readable by index
        if (t.surface_index == 0) {
            ++surface0;
            EXPECT_EQ(std::count(kept.begin(), kept.end(), i), 0) << i;
        }
    }
    // Without this the loop above could pass by never meeting surface 0. The sum below covers the
    // other side: offered and withheld triangles make up the whole mesh, so none of another
    // surface went missing.
    EXPECT_GT(surface0, 0u);
    EXPECT_EQ(kept.size() + surface0, some->mesh.triangle_count);
    orvane_mesh_collision_index_close(all);
    orvane_mesh_collision_index_close(some);
}

}  // namespace

TEST(CollisionIndex, LargestGridIsAccepted) {
    c3d_pack pack;
    c3d_pack_build(course3d_grid_entries(), pack);
    orvane_course_3d course;
    ASSERT_EQ(orvane_course_3d_open(&pack.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0), 1);
    char message[256] = "unset";
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&course, message, sizeof message);
    ASSERT_NE(x, nullptr) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(x->mesh.triangle_count, 262144u);
    // A sphere resting 1 m over cell (10, 20) finds the grid under it.
    const orvane_fixed_3d_vec centre{0xA8000, 0x148000, 0x18000};
    orvane_mesh_support s;
    ASSERT_EQ(orvane_mesh_query_support(&x->mesh, &centre, 0x8000, 0x40000, 0x20000000, &s), 1);
    // The centre is at z 1.5 and the radius is 0.5, so the underside is at 1.0, one metre over the
    // ground at 0. The point is where the centre would come to rest, 1.5 - 1.0 = 0.5, and not the
    // spot touched on the ground.
    EXPECT_EQ(s.gap, 0x10000);
    EXPECT_EQ(s.point.z, 0x8000);
    orvane_mesh_collision_index_close(x);
}

namespace {

// Takes options but no edits, so unlike ring it expects the pack checker to find nothing. A
// finding is reported without stopping, and the caller still has to look at ok.
std::unique_ptr<opened> ring_with(const course3d_fixture_options& options) {
    auto out = std::make_unique<opened>();
    c3d_pack_build(course3d_fixture_entries(options), out->pack);
    EXPECT_EQ(c3d_pack_check(out->pack.view), "");
    out->ok = orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, nullptr, 0);
    return out;
}

// The ring with its moving objects and hazards.
std::unique_ptr<opened> moving_ring() {
    course3d_fixture_options moving;
    moving.moving_objects = true;
    moving.hazards = true;
    return ring_with(moving);
}

// Every hazard and every posed triangle of a mesh at one tick.
std::vector<int32_t> world_at(const orvane_mesh* m, uint32_t tick) {
    // The mesh must be posed for the same tick that is passed in, or triangles and hazards would
    // come from different moments. Radius and reaction are included, so a hazard that switches off
    // counts as a change.
    std::vector<int32_t> out = posed_triangles(m);
    orvane_fixed_3d_vec centres[64];
    int32_t radii[64];
    uint8_t reactions[64];
    const uint32_t n = orvane_mesh_collision_hazards(m, tick, centres, radii, reactions);
    for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), {centres[i].x, centres[i].y, centres[i].z, radii[i], reactions[i]});
    return out;
}

}  // namespace

namespace {

// The candidates of a box as one-by-one next-triangle queries give them from `start`, and as a
// walk gives them.
std::vector<uint32_t> one_by_one(const orvane_mesh* m, const orvane_fixed_3d_vec& lo, const orvane_fixed_3d_vec& hi,
                                 uint32_t start) {
    std::vector<uint32_t> out;
    uint32_t i = 0;
    int rc = 0;
    // The loop ends on any result but 1. The check for a final 0 tells a search that ran out from
    // one that was refused, which would otherwise look like a short list.
    while ((rc = orvane_mesh_query_next_triangle(m, &lo, &hi, start, &i)) == 1) {
        out.push_back(i);
        start = i + 1;
    }
    EXPECT_EQ(rc, 0);
    return out;
}

std::vector<uint32_t> walked(const orvane_mesh* m, const orvane_fixed_3d_vec& lo, const orvane_fixed_3d_vec& hi,
                             uint32_t start) {
    std::vector<uint32_t> out;
    orvane_mesh_walk walk;
    // The walk takes box and start once and then fetches candidates in batches, so after a full
    // batch it has to go on exactly where it stopped. A candidate lost or repeated there shows up
    // against one_by_one.
    orvane_mesh_walk_begin(&walk, m, &lo, &hi, start);
    uint32_t i = 0;
    int rc = 0;
    while ((rc = orvane_mesh_walk_next(&walk, &i)) == 1) out.push_back(i);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(orvane_mesh_walk_next(&walk, &i), 0);  // and stays done
    return out;
}

}  // namespace

// A walk of the index gives the same candidates in the same order as the one-by-one search: on
// the 262,144-triangle grid (boxes with many more candidates than one fill of the walk holds)
// and on the ring posed with its moving objects.
TEST(CollisionIndex, AWalkGivesWhatTheOneByOneSearchGives) {
    struct Box {
        const char* name;
        orvane_fixed_3d_vec lo, hi;
        uint32_t start;
    };
    // The first box is a single point in x and y, (10.5, 20.5), with some height. The square ones
    // cover x 3 to 23 and y 5 to 25, from index 0 and from 40000. The last two have nothing to
    // find: one lies above the ground, the other starts at 262144 when the highest index is
    // 262143.
    const Box grid_boxes[] = {
        {"one cell", {0xA8000, 0x148000, -0x10000}, {0xA8000, 0x148000, 0x10000}, 0},
        {"20 by 20 cells", {0x30000, 0x50000, -0x10000}, {0x170000, 0x190000, 0x10000}, 0},
        {"20 by 20 cells from a middle start", {0x30000, 0x50000, -0x10000}, {0x170000, 0x190000, 0x10000}, 40000},
        {"a long row", {-0x10000000, 0x148000, -0x10000}, {0x10000000, 0x148000, 0x10000}, 0},
        {"above the grid", {0, 0, 0x100000}, {0x100000, 0x100000, 0x200000}, 0},
        {"start past the end", {0, 0, -0x10000}, {0x100000, 0x100000, 0x10000}, 262144},
    };
    c3d_pack pack;
    c3d_pack_build(course3d_grid_entries(), pack);
    orvane_course_3d course;
    ASSERT_EQ(orvane_course_3d_open(&pack.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0), 1);
    orvane_mesh_collision_index* grid = orvane_mesh_collision_index_create(&course, nullptr, 0);
    ASSERT_NE(grid, nullptr);
    size_t most = 0;
    for (const Box& b : grid_boxes) {
        const std::vector<uint32_t> want = one_by_one(&grid->mesh, b.lo, b.hi, b.start);
        EXPECT_EQ(walked(&grid->mesh, b.lo, b.hi, b.start), want) << b.name;
        most = std::max(most, want.size());
    }
    // At least one box must need more than four fills of the walk, or the comparisons could pass
    // without much refilling.
    EXPECT_GT(most, 4 * size_t{orvane_mesh_walk_capacity});
    orvane_mesh_collision_index_close(grid);

    auto c = moving_ring();
    ASSERT_EQ(c->ok, 1);
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&c->course, nullptr, 0);
    ASSERT_NE(x, nullptr);
    ASSERT_GT(x->motion_count, 0u);
    auto storage = std::make_unique<orvane_mesh_posed>();
    const orvane_fixed_3d_vec every_lo{INT32_MIN, INT32_MIN, INT32_MIN}, every_hi{INT32_MAX, INT32_MAX, INT32_MAX};
    for (uint32_t tick : {0u, 29u, 200u, 1024u}) {
        const orvane_mesh* m = orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(x), tick, storage.get());
        ASSERT_NE(m, orvane_mesh_collision_index_course(x));
        EXPECT_EQ(walked(m, every_lo, every_hi, 0).size(), m->triangle_count) << tick;
        // Each triangle's own box, widened by a metre, from the start and from its own index.
        for (uint32_t i = 0; i < m->triangle_count; i += 7) {
            orvane_mesh_triangle t;
            ASSERT_EQ(m->triangle(m->context, i, &t), 1);
            const orvane_fixed_3d_vec lo{std::min({t.a.x, t.b.x, t.c.x}) - 0x10000,
                                         std::min({t.a.y, t.b.y, t.c.y}) - 0x10000,
                                         std::min({t.a.z, t.b.z, t.c.z}) - 0x10000};
            const orvane_fixed_3d_vec hi{std::max({t.a.x, t.b.x, t.c.x}) + 0x10000,
                                         std::max({t.a.y, t.b.y, t.c.y}) + 0x10000,
                                         std::max({t.a.z, t.b.z, t.c.z}) + 0x10000};
            // Start 0 lets in neighbours with lower indexes, start i makes the triangle itself the
            // first possible hit. Neither list can be empty, since triangle i lies in its own box
            // and is not below the start.
            for (uint32_t start : {0u, i}) {
                const std::vector<uint32_t> want = one_by_one(m, lo, hi, start);
                ASSERT_FALSE(want.empty());
                EXPECT_EQ(walked(m, lo, hi, start), want) << "tick " << tick << " triangle " << i;
            }
        }
    }
    // An inverted box is refused as the one-by-one search refuses it.
    orvane_mesh_walk walk;
    uint32_t i = 0;
    // The corners are swapped, so lo is the maximum and hi the minimum. The refusal shows up in
    // the first call of next.
    orvane_mesh_walk_begin(&walk, orvane_mesh_collision_index_course(x), &every_hi, &every_lo, 0);
    EXPECT_EQ(orvane_mesh_walk_next(&walk, &i), -1);
    orvane_mesh_collision_index_close(x);
}

TEST(CollisionIndex, FixtureMovingObjectsAndHazards) {
    course3d_fixture_options moving;
    moving.moving_objects = true;
    course3d_fixture_options hazards;
    hazards.hazards = true;
    course3d_fixture_options both = moving;
    both.hazards = true;
    both.battle_arena = true;
    // The three sets keep the features apart: moving alone must give no hazards, hazards alone no
    // motions, and both together the full counts, also with the battle arena on.
    for (const course3d_fixture_options& o : {moving, hazards, both}) {
        auto c = ring_with(o);
        ASSERT_EQ(c->ok, 1);
        char message[256] = "unset";
        orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&c->course, message, sizeof message);
        ASSERT_NE(x, nullptr) << message;
        EXPECT_EQ(x->motion_count, o.moving_objects ? 3u : 0u);
        EXPECT_EQ(x->hazard_count, o.hazards ? 7u : 0u);
        if (o.moving_objects) {
            EXPECT_EQ(x->motion_objects[0], COURSE3D_FIXTURE_SPIN_OBJECT);
            EXPECT_EQ(x->motion_objects[1], COURSE3D_FIXTURE_ROUTE_OBJECT);
            EXPECT_EQ(x->motion_objects[2], COURSE3D_FIXTURE_SWAY_OBJECT);
            EXPECT_EQ(x->motions[0].kind, orvane_mesh_motion_spin);
            EXPECT_EQ(x->motions[1].kind, orvane_mesh_motion_route);
            EXPECT_EQ(x->motions[1].route_wait, 30u);
            EXPECT_EQ(x->motions[1].route_count, 2u);
            EXPECT_EQ(x->motions[2].kind, orvane_mesh_motion_swing);
            EXPECT_EQ(x->motions[2].sway_links, 3u);
        }
        if (o.hazards) {
            const orvane_mesh* mesh = orvane_mesh_collision_index_course(x);
            orvane_fixed_3d_vec centres[64];
            int32_t radii[64];
            uint8_t reactions[64];
            const uint8_t want[7] = {0, 2, 3, 4, 0, 0, 1};
            // Ticks 39, 40 and 120 sit on the edges of hazard 5's cycle: still on at 39, off at
            // 40, on again at 120. Hazard 6 keeps its radius at tick 40, and the count stays 7
            // while hazard 5 is off.
            ASSERT_EQ(orvane_mesh_collision_hazards(mesh, 39, centres, radii, reactions), 7u);
            for (int i = 0; i < 7; ++i) EXPECT_EQ(reactions[i], want[i]) << i;
            EXPECT_EQ(x->hazards[4].box, 1);
            EXPECT_EQ(radii[5], 0x10000);
            EXPECT_EQ(centres[0].z, 0x8000);
            ASSERT_EQ(orvane_mesh_collision_hazards(mesh, 40, centres, radii, nullptr), 7u);
            EXPECT_EQ(radii[5], 0);
            EXPECT_EQ(radii[6], 0x10000);
            ASSERT_EQ(orvane_mesh_collision_hazards(mesh, 120, centres, radii, nullptr), 7u);
            EXPECT_EQ(radii[5], 0x10000);
        }
        orvane_mesh_collision_index_close(x);
    }

    // Poses depend on the tick alone: two indexes queried at the same ticks in different orders.
    both.battle_arena = false;
    auto c = ring_with(both);
    ASSERT_EQ(c->ok, 1);
    orvane_mesh_collision_index* a = orvane_mesh_collision_index_create(&c->course, nullptr, 0);
    orvane_mesh_collision_index* b = orvane_mesh_collision_index_create(&c->course, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto sa = std::make_unique<orvane_mesh_posed>(), sb = std::make_unique<orvane_mesh_posed>();
    const uint32_t ticks[] = {0, 1, 29, 30, 200, 395, 1024, 100000};
    std::vector<std::vector<int32_t>> seen;
    for (uint32_t t : ticks)
        seen.push_back(world_at(orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(a), t, sa.get()), t));
    // The test k-- > 0 compares before it counts down, so the body sees 7 down to 0 and the
    // unsigned k does not wrap inside it.
    for (size_t k = std::size(ticks); k-- > 0;)
        EXPECT_EQ(world_at(orvane_mesh_collision_index_at(orvane_mesh_collision_index_course(b), ticks[k], sb.get()),
                           ticks[k]),
                  seen[k])
            << ticks[k];
    // Some triangle or hazard must differ between ticks 0 and 200, or equal lists would prove
    // nothing.
    EXPECT_NE(seen[0], seen[4]);
    orvane_mesh_collision_index_close(a);
    orvane_mesh_collision_index_close(b);
}

namespace {

// Every answer of the box, support, face-sweep and floor-trace queries for one body at one
// place, as numbers.
struct body_step {
    // at is the centre of the boxes, the place support is asked for and the start of the sweep. to
    // ends the sweep, and its x and y are the target of the floor trace, which sets out from
    // anchor.
    orvane_fixed_3d_vec at;
    orvane_fixed_3d_vec to;
    orvane_mesh_floor_anchor anchor;
};

void add(std::vector<int64_t>& out, const orvane_fixed_3d_vec& v) { out.insert(out.end(), {v.x, v.y, v.z}); }

// The floor height of a triangle at (x, y) as the floor trace holds its anchors to it.
int32_t floor_z(const orvane_mesh_triangle& t, const orvane_fixed_3d_vec& n, int32_t x, int32_t y) {
    // Solves the plane through t.a with normal n for z: a.z + (n.x (a.x - x) + n.y (a.y - y)) /
    // n.z. The work is done in 64 bits because a product of two 32-bit numbers can overflow 32.
    // n.z must not be 0, and the rounding below counts on it being positive.
    const int64_t d = int64_t{n.x} * (int64_t{t.a.x} - x) + int64_t{n.y} * (int64_t{t.a.y} - y);
    int64_t q = d / n.z;
    // Rounds up. Integer division cuts toward zero, which is already upward for a negative d, so
    // only a positive one needs the extra unit: with n.z = 2, d = 7 gives 3 and then 4, while d =
    // -7 gives -3.
    if (d > 0 && d % n.z != 0) ++q;
    return static_cast<int32_t>(t.a.z + q);
}

std::vector<int64_t> answers(const orvane_mesh* m, const body_step& b) {
    std::vector<int64_t> out;
    // Boxes from a point to wider than a cell reaches, and a column of the whole height.
    for (int32_t margin : {0, 0x100, 0x8000, 0x30000, 0x48000, 0x90000}) {
        const orvane_fixed_3d_vec lo{b.at.x - margin, b.at.y - margin, b.at.z - margin};
        const orvane_fixed_3d_vec hi{b.at.x + margin, b.at.y + margin, b.at.z + margin};
        const std::vector<uint32_t> w = walked(m, lo, hi, 0);
        // The length goes in front of the list; without it, a candidate moving from the end of one
        // list to the start of the next could go unseen.
        out.push_back(static_cast<int64_t>(w.size()));
        out.insert(out.end(), w.begin(), w.end());
    }
    const orvane_fixed_3d_vec column_lo{std::min(b.at.x, b.to.x), std::min(b.at.y, b.to.y), -0x10000000};
    const orvane_fixed_3d_vec column_hi{std::max(b.at.x, b.to.x), std::max(b.at.y, b.to.y), 0x10000000};
    const std::vector<uint32_t> w = walked(m, column_lo, column_hi, 0);
    out.push_back(static_cast<int64_t>(w.size()));
    out.insert(out.end(), w.begin(), w.end());

    // The result structs start zeroed, so when a query finds nothing, fields it leaves alone are
    // the same in both runs that get compared.
    orvane_mesh_support s{};
    out.push_back(orvane_mesh_query_support(m, &b.at, 0x8000, 0x40000, 0x20000000, &s));
    out.insert(out.end(), {s.triangle_index, s.surface_index, s.surface_kind, s.respawn_row, s.gap});
    add(out, s.normal);
    add(out, s.point);
    orvane_mesh_sweep_hit h{};
    out.push_back(orvane_mesh_query_sweep_faces(m, &b.at, &b.to, 0x8000, &h));
    out.insert(out.end(),
               {static_cast<int64_t>(h.fraction), h.triangle_index, h.surface_index, h.surface_kind, h.respawn_row});
    add(out, h.normal);
    add(out, h.centre);
    add(out, h.touch);
    orvane_mesh_floor f{};
    out.push_back(orvane_mesh_query_floor_trace(m, &b.anchor, b.to.x, b.to.y, 0x10000000, &f));
    // Ten numbers follow the return code of the floor trace: these seven and three for the normal.
    // compare_cells_and_tree reads that code as the eleventh value from the end, so a field added
    // here means changing the 11 there.
    out.insert(out.end(), {f.triangle_index, f.x, f.y, f.z, f.surface_index, f.surface_kind, f.respawn_row});
    add(out, f.normal);
    return out;
}

// Bodies wander over a square of a course from (low, low): steps of up to 0.6 m, now and then a
// jump across it. At every step each asks every query once through the index's cells and once
// from its tree alone. Returns how many floor traces found a floor.
int compare_cells_and_tree(orvane_mesh_collision_index* x, int32_t low, int32_t span, uint32_t ticks, int steps) {
    const orvane_mesh* course = orvane_mesh_collision_index_course(x);
    auto storage = std::make_unique<orvane_mesh_posed>();
    // A linear congruential generator with a constant seed, so a failure comes back at the same
    // step and body. The shift keeps the upper 31 bits, because the low bits of such a generator
    // repeat quickly. Results lie in 0 to below - 1, and below must be positive.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&](int32_t below) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int32_t>((seed >> 33) % static_cast<uint64_t>(below));
    };
    constexpr int bodies = 12;
    orvane_fixed_3d_vec at[bodies];
    orvane_mesh_floor_anchor anchor[bodies]{};
    for (auto& p : at) p = {low + next(span), low + next(span), 0x8000 + next(0x30000)};
    int found = 0;
    // Kept so the cells can be taken away and put back. They are back before the answers are
    // compared, so the early return on a mismatch also leaves the index whole.
    orvane_mesh_collision_cells* cells = x->cells;
    for (int step = 0; step < steps; ++step) {
        const uint32_t tick = ticks == 0 ? 0 : static_cast<uint32_t>(step) % ticks;
        const orvane_mesh* m = orvane_mesh_collision_index_at(course, tick, storage.get());
        for (int i = 0; i < bodies; ++i) {
            orvane_fixed_3d_vec& p = at[i];
            // next(0x9999) - 0x4CCC lies between -0x4CCC and 0x4CCC, about 0.3 m either way on
            // each axis, and the height stays. Small steps keep a body near cells it has already
            // used; the jump, about one time in 50, takes it to others.
            if (next(50) == 0) {
                p = {low + next(span), low + next(span), 0x8000 + next(0x30000)};
            } else {
                p = {p.x + next(0x9999) - 0x4CCC, p.y + next(0x9999) - 0x4CCC, p.z};
            }
            // A floor anchor under the body where there is one, kept while it holds.
            if (anchor[i].triangle_index == 0 || next(8) == 0) {
                // Triangle 0 doubles as no anchor yet, so a body anchored there looks again at
                // each step. Other anchors are renewed about one time in eight and may be out of
                // date in between, since triangles can move. That does not upset the comparison,
                // because both runs get the same anchor. Where no support is found the old one
                // stays.
                orvane_mesh_support s{};
                orvane_mesh_triangle t{};
                if (orvane_mesh_query_support(m, &p, 1, 0x40000, 0x10000000, &s) == 1 &&
                    m->triangle(m->context, s.triangle_index, &t) == 1)
                    anchor[i] = {s.triangle_index, p.x, p.y, floor_z(t, s.normal, p.x, p.y)};
            }
            const body_step b{
                p, {p.x + next(0x60000) - 0x30000, p.y + next(0x60000) - 0x30000, p.z - next(0x20000)}, anchor[i]};
            // With x->cells set the queries may use the cell lists, with it null they have only
            // the tree. Body, pose and anchor are the same for both, so the numbers must match in
            // order as well as in content.
            const std::vector<int64_t> cached = answers(m, b);
            x->cells = nullptr;
            const std::vector<int64_t> tree = answers(m, b);
            x->cells = cells;
            if (cached != tree) {
                ADD_FAILURE() << "step " << step << " body " << i << " at " << p.x << ", " << p.y << ", " << p.z;
                return found;
            }
            found += cached[cached.size() - 11] == orvane_mesh_floor_found;
        }
    }
    return found;
}

// Small triangles (a quarter metre across, 2 m apart) over 32 by 32 m at heights of 0 to 3 m:
// many candidates that lie just inside or just outside a cell's reach.
void scatter(c3d_course& c) {
    const uint32_t surface = c.word("COLT", 0, 3);
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j) {
            // Rows are 2 m apart, and the small shifts 0x1100 and 0x900 move each one a little
            // against the next, so the triangles sit at many offsets from a regular cell edge. For
            // i = 0 and j = 2, x is -16 m plus 0x2200, about 0.13 m.
            const int32_t x = -0x100000 + i * 0x20000 + j * 0x1100, y = -0x100000 + j * 0x20000 + i * 0x900;
            const int32_t z = ((i * 7 + j * 3) % 13) * 0x3B00;
            // The row count before the adds is the number of the first new vertex.
            const uint32_t v = c.rows("COLV");
            c.add_row("COLV", {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
            // This corner is raised by 0, 1/32 or 1/16 m, so some triangles lie flat and others
            // slope.
            c.add_row("COLV", {static_cast<uint32_t>(x + 0x4000), static_cast<uint32_t>(y),
                               static_cast<uint32_t>(z + (i % 3) * 0x800)});
            c.add_row("COLV", {static_cast<uint32_t>(x), static_cast<uint32_t>(y + 0x4000), static_cast<uint32_t>(z)});
            // The words are three vertices, the surface, flags 0 and three words left at none. The
            // last is the object, so these triangles do not move.
            c.add_row("COLT", {v, v + 1, v + 2, surface, 0, none, none, none});
        }
}

// The scattered triangles and a cluster of 120 more, a tenth of a metre across, within one metre:
// the cells near the cluster hold more triangles than a list.
void scatter_and_cluster(c3d_course& c) {
    scatter(c);
    const uint32_t surface = c.word("COLT", 0, 3);
    for (int32_t i = 0; i < 120; ++i) {
        // Eleven to a row, 0x1700 (0.09 m) apart, with rows 0x1500 (0.08 m) apart and seven
        // heights 0.125 m apart. That is closer than the triangles are wide, so all 120 fit within
        // a metre of (6, 6), inside the square from -4 to 20 that the clustered case covers.
        const int32_t x = 0x60000 + (i % 11) * 0x1700, y = 0x60000 + (i / 11) * 0x1500, z = 0x8000 + (i % 7) * 0x2000;
        const uint32_t v = c.rows("COLV");
        c.add_row("COLV", {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
        c.add_row("COLV", {static_cast<uint32_t>(x + 0x1999), static_cast<uint32_t>(y), static_cast<uint32_t>(z)});
        c.add_row("COLV",
                  {static_cast<uint32_t>(x), static_cast<uint32_t>(y + 0x1999), static_cast<uint32_t>(z + 0x800)});
        c.add_row("COLT", {v, v + 1, v + 2, surface, 0, none, none, none});
    }
}

// How many slots hold a list, and how many a cell with more triangles than a list holds.
std::pair<uint32_t, uint32_t> cells_in_use(const orvane_mesh_collision_index* x) {
    std::pair<uint32_t, uint32_t> n{0, 0};
    // Slots in a state other than 1 or 2 count for neither number. x->cells must not be null here,
    // as it is for the dense grid.
    for (const auto& c : x->cells->cells) {
        n.first += c.state == 1;
        n.second += c.state == 2;
    }
    return n;
}

}  // namespace

// The cells an index keeps for bodies that stay near one place answer every query exactly as
// the tree does: on the ring at rest, on the ring posed with its moving objects (the rest boxes
// of moving triangles take cells of their own), on the ring strewn with small triangles near
// the edges of cells, and with a cluster whose cells hold more triangles than a list (those fall
// back to the tree). The dense grid, where most cells would, keeps none.
TEST(CollisionIndex, CellListsGiveWhatTheTreeGives) {
    struct Case {
        const char* name;
        std::unique_ptr<opened> course;
        int32_t low, span;  // metres
        uint32_t ticks;     // posed at ticks 0..ticks-1 in turn; 0 at rest
        int steps, floors;  // floors: at least this many traces found a floor
        uint32_t listed;    // at least this many cells listed
        bool overflow;      // some cell holds more triangles than a list
    };
    Case cases[] = {
        {"ring", ring(), -28, 56, 0, 300, 1000, 100, false},
        {"scattered", ring(scatter), -20, 40, 0, 300, 1000, 100, false},
        {"clustered", ring(scatter_and_cluster), -4, 24, 0, 200, 500, 20, true},
        {"moving", moving_ring(), -42, 84, 1024, 300, 500, 100, false},
    };
    for (Case& c : cases) {
        ASSERT_EQ(c.course->ok, 1) << c.name;
        orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&c.course->course, nullptr, 0);
        ASSERT_NE(x, nullptr) << c.name;
        ASSERT_NE(x->cells, nullptr) << c.name;
        // A case with ticks must have motions and a case at rest must have none, or the moving
        // case would only repeat the ring.
        EXPECT_EQ(x->motion_count > 0, c.ticks > 0) << c.name;
        // The counts guard against an empty comparison: cells and tree would also agree if both
        // found nothing or no cell was ever filled. The overflow check works both ways, so the
        // clustered case must have such cells and the others must not.
        EXPECT_GT(compare_cells_and_tree(x, c.low << 16, c.span << 16, c.ticks, c.steps), c.floors) << c.name;
        EXPECT_GT(cells_in_use(x).first, c.listed) << c.name;
        EXPECT_EQ(cells_in_use(x).second > 0, c.overflow) << c.name;
        orvane_mesh_collision_index_close(x);
    }

    c3d_pack pack;
    c3d_pack_build(course3d_grid_entries(), pack);
    orvane_course_3d course;
    ASSERT_EQ(orvane_course_3d_open(&pack.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0), 1);
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&course, nullptr, 0);
    ASSERT_NE(x, nullptr);
    // Null is a regular state and not a failure: the index exists and its queries go to the tree
    // alone. Code that reads x->cells has to allow for it.
    EXPECT_EQ(x->cells, nullptr);
    orvane_mesh_collision_index_close(x);
}
