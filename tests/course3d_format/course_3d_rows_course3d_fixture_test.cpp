// The accessors, settings and textures of the fixture ring as written by the CTest fixture, and
// small variants of it made with the table editor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack_kind.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"
#include "support/effect_payloads.h"
#include "support/fixture_pack.h"
#include "support/le_bytes.h"

namespace {

// Marks an absent row, id or texture in the course tables.
constexpr uint32_t none = 0xFFFFFFFFu;

// The course is opened on a view inside the pack, so the two are kept in one heap record that is
// never moved.
struct opened {
    c3d_pack pack;
    orvane_course_3d course{};
    std::string message;
    int ok = 0;
};

// Builds a fresh copy of the fixture for each call, lets the edit change its tables and its other
// pack entries, then packs and opens it. Success is left to the caller, because many tests want
// the refusal and its message.
std::unique_ptr<opened> variant(const std::function<void(std::vector<raw_pack_entry>&, c3d_course&)>& edit) {
    auto out = std::make_unique<opened>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, 300);
    edit(entries, c);
    // The edited tables reach the entries here. Packing before this step would store the unedited
    // course.
    c3d_store(entries, c);
    c3d_pack_build(entries, out->pack);
    char message[512] = "";
    out->ok = orvane_course_3d_open(&out->pack.view, 300, &out->course, message, sizeof message);
    out->message = message;
    return out;
}

// Makes a further pack entry for an edit to append, leaving the remaining fields at their
// defaults.
raw_pack_entry section(uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.payload = std::move(payload);
    return e;
}

}  // namespace

TEST(Course3dRows, WrittenFixtureHoldsTheRing) {
    // The path is null when the environment variable named in the message is not set.
    const char* path = course3d_fixture_path();
    ASSERT_NE(path, nullptr) << "TOVA_COURSE3D_PACK is not set";
    auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    EXPECT_EQ(c3d_pack_check(file->view), "");
    // Left uninitialised on purpose of use: the open has to fill the record before anything reads
    // it.
    orvane_course_3d c;
    ASSERT_EQ(orvane_course_3d_open(&file->view, COURSE3D_FIXTURE_ID, &c, nullptr, 0), 1);
    orvane_course_3d_meta_info meta;
    ASSERT_EQ(orvane_course_3d_meta(&c, &meta), 1);
    EXPECT_STREQ(meta.name, "Fixture Ring");
    EXPECT_EQ(meta.modes, 15u);
    EXPECT_EQ(course3d::count_at(&c, "GRID"), 8u);
    EXPECT_EQ(course3d::count_at(&c, "ITEM"), 2u);
    EXPECT_EQ(course3d::count_at(&c, "RTHD"), 2u);
    EXPECT_EQ(course3d::count_at(&c, "CPNT"), 4u);
    orvane_course_3d_route_info route;
    ASSERT_EQ(orvane_course_3d_route(&c, 1, &route), 1);
    EXPECT_EQ(route.kind, 1u);
    // Route 1 takes nodes 4 to 7, so node indexes run over the whole table and do not restart for
    // each route.
    EXPECT_EQ(route.node_first, 4u);
    EXPECT_EQ(route.node_count, 4u);
    orvane_course_3d_grid_info grid;
    ASSERT_EQ(orvane_course_3d_grid(&c, 7, &grid), 1);
    // Positions have 16 fraction bits, so 10 << 16 is 10. Orientations have 30, so 0x40000000 is
    // 1.
    EXPECT_EQ(grid.position[0], 10 << 16);
    EXPECT_EQ(grid.position[1], 18 << 16);
    EXPECT_EQ(grid.orientation[3], 0x40000000);
    orvane_course_3d_catalog_row row;
    ASSERT_EQ(orvane_course_3d_catalog_count(&file->view), 1u);
    ASSERT_EQ(orvane_course_3d_catalog_at(&file->view, 0, &row, nullptr, 0), 1);
    EXPECT_EQ(row.course_id, 300u);
    EXPECT_EQ(row.modes, 15u);
    char message[128] = "";
    // The catalogue holds one row, so index 1 is the first past the end. The refusal also clears
    // the row that held course 300, so old data cannot be taken for a result.
    EXPECT_EQ(orvane_course_3d_catalog_at(&file->view, 1, &row, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=0 table=C3C1 row=0: catalog index out of range");
    EXPECT_EQ(row.course_id, 0u);
    orvane_asset_pack_section model;
    // The lookup for the model must fail under both kinds, 96 and 97, in the written fixture.
    EXPECT_EQ(orvane_asset_pack_find_section(&file->view, 96, COURSE3D_FIXTURE_MODEL_ID, &model), 0);
    EXPECT_EQ(orvane_asset_pack_find_section(&file->view, 97, COURSE3D_FIXTURE_MODEL_ID, &model), 0);
}

TEST(Course3dRows, LookupsAndRowAccessors) {
    auto o = variant([](auto&, auto&) {});
    ASSERT_EQ(o->ok, 1) << o->message;
    const orvane_course_3d* c = &o->course;
    // The grid has eight rows: 7 is the last and 8 gives null.
    EXPECT_EQ(course3d::row_at(c, "GRID", 8), nullptr);
    EXPECT_NE(course3d::row_at(c, "GRID", 7), nullptr);
    // A table the course does not have counts as empty, and so does a null course, so loops over a
    // count need no check of their own.
    EXPECT_EQ(course3d::count_at(c, "ZONE"), 0u);
    EXPECT_EQ(course3d::count_at(nullptr, "GRID"), 0u);
    EXPECT_EQ(orvane_course_3d_table(nullptr, orvane_course_3d_tag("GRID")), nullptr);
    // The first letter goes in the lowest byte: V is 0x56, E 0x45, R 0x52 and T 0x54. The value
    // therefore equals the four characters read as a little-endian word.
    EXPECT_EQ(orvane_course_3d_tag("VERT"), 0x54524556u);

    orvane_course_3d_vertex_info v;
    ASSERT_EQ(orvane_course_3d_vertex(c, 0, &v), 1);
    EXPECT_EQ(v.position[0], -20 << 16);  // first road at (-16, -16), corner (-4, -4)
    EXPECT_EQ(v.normal[2], 0x40000000);
    // The row count itself is the first index refused; a null output is refused even for a good
    // row.
    EXPECT_EQ(orvane_course_3d_vertex(c, course3d::count_at(c, "VERT"), &v), 0);
    EXPECT_EQ(orvane_course_3d_vertex(c, 0, nullptr), 0);
    EXPECT_EQ(orvane_course_3d_vertex_rgba(c, 0), 0xFFFFFFFFu);
    orvane_course_3d_checkpoint_info gate;
    ASSERT_EQ(orvane_course_3d_checkpoint(c, 3, &gate), 1);
    EXPECT_EQ(gate.centre[0], -8 << 16);
    EXPECT_EQ(gate.flags, 4u);
    EXPECT_EQ(gate.normal[0], 0);  // rotation 2 turns (0, -1) to (0, 1)
    EXPECT_EQ(gate.normal[1], 0x40000000);
    uint32_t next = 0;
    // Gate 3 is the last of four, and its edge leads back to gate 0, which closes the ring.
    ASSERT_EQ(orvane_course_3d_checkpoint_edge(c, 3, &next), 1);
    EXPECT_EQ(next, 0u);
    orvane_course_3d_item_info item;
    ASSERT_EQ(orvane_course_3d_item(c, 1, &item), 1);
    EXPECT_EQ(item.position[1], -8 << 16);
    EXPECT_EQ(item.cooldown, 180u);
    // Route and gate rows read from their table give every row as the course lookup does, and
    // refuse the same rows past the end, a missing table and a null output.
    const auto same_rows = [&](const char(&tag)[5], auto by_course_of, auto by_table_of, auto row) {
        // The table must be present and hold rows, or the loop below would prove nothing.
        const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag(tag));
        ASSERT_NE(t, nullptr) << tag;
        ASSERT_GT(t->rows, 0u) << tag;
        // Goes one index past the end, so the refusal is compared as well as the rows.
        for (uint32_t i = 0; i <= t->rows; ++i) {
            // Both outputs start from the same bytes. After a refused read they must still match,
            // so one reader may not clear its output while the other leaves it alone.
            auto by_course = row, by_table = row;
            const int got = by_course_of(c, i, &by_course);
            EXPECT_EQ(got, i < t->rows ? 1 : 0) << tag << " " << i;
            ASSERT_EQ(by_table_of(t, i, &by_table), got) << tag << " " << i;
            EXPECT_EQ(std::memcmp(&by_course, &by_table, sizeof by_course), 0) << tag << " " << i;
        }
        EXPECT_EQ(by_table_of(nullptr, 0, &row), 0) << tag;
        EXPECT_EQ(by_table_of(t, 0, nullptr), 0) << tag;
    };
    same_rows("RTND", orvane_course_3d_route_node, orvane_course_3d_route_node_in, orvane_course_3d_route_node_info{});
    // Edges are read into a bare number. It starts at 0xDEAD, so a difference in how the two
    // readers treat a refused row would show.
    same_rows("RTED", orvane_course_3d_route_edge, orvane_course_3d_route_edge_in, uint32_t{0xDEADu});
    same_rows("CPNT", orvane_course_3d_checkpoint, orvane_course_3d_checkpoint_in, orvane_course_3d_checkpoint_info{});
    same_rows("CPED", orvane_course_3d_checkpoint_edge, orvane_course_3d_checkpoint_edge_in, uint32_t{0xDEADu});
    orvane_course_3d_material_info mat;
    ASSERT_EQ(orvane_course_3d_material(c, 3, &mat), 1);
    EXPECT_EQ(mat.base_colour, 0xF5CC43FFu);
    // A material without a base texture reads as none, and collision row 0 below does the same for
    // its respawn.
    EXPECT_EQ(mat.base_texture, none);
    orvane_course_3d_collision_info col;
    ASSERT_EQ(orvane_course_3d_collision(c, 0, &col), 1);
    EXPECT_EQ(col.respawn, none);
    orvane_course_3d_surface_info surf;
    ASSERT_EQ(orvane_course_3d_surface(c, 3, &surf), 1);
    EXPECT_EQ(surf.word[0], 4u);
    EXPECT_EQ(surf.word[6], 0x30000u);
    EXPECT_EQ(surf.trick, 0);

    // PROP row 0 is the item rules reference: kind low, id high.
    orvane_course_3d_property p;
    ASSERT_EQ(orvane_course_3d_property_at(c, 0, &p), 1);
    EXPECT_STREQ(p.key, "tova:item-rules");
    EXPECT_EQ(p.type, 4u);
    EXPECT_EQ(p.value, 103u | (uint64_t{300} << 32));
    ASSERT_EQ(orvane_course_3d_property_find(c, 0, 3, "editor:piece:0", &p), 1);
    EXPECT_EQ(orvane_course_3d_property_int(p), 0);
    // An empty span finds nothing, although row 0 holds this key.
    EXPECT_EQ(orvane_course_3d_property_find(c, 0, 0, "tova:item-rules", &p), 0);
    // A span that reaches past the table is refused as a whole and not cut to fit, even though the
    // key is in its first row.
    EXPECT_EQ(orvane_course_3d_property_find(c, 0, 100000, "tova:item-rules", &p), 0);
    EXPECT_EQ(orvane_course_3d_property_find(c, 0, 3, "tova:absent", &p), 0);
    // Offset 0 is a valid string, while an offset beyond the string data gives null.
    EXPECT_NE(course3d::string_at(c, 0), nullptr);
    EXPECT_EQ(course3d::string_at(c, 1000000), nullptr);
}

TEST(Course3dRows, OpenedRecordReadsPropertiesAsTheCheckingDecode) {
    // A property of every type, read from the opened record (marked as checked by its open) and
    // from a copy without the mark, which decodes every row with all its checks again.
    course3d_fixture_options options;
    options.moving_objects = true;  // OBJS rows for the object property
    std::vector<raw_pack_entry> entries = course3d_fixture_entries(options);
    c3d_course edit = c3d_course_of(entries, 300);
    // The eight properties have types 0 to 7 in turn. This word is -7 when read as signed.
    edit.add_property("test:integer", 0, 0xFFFFFFF9u);
    edit.add_property("test:fixed", 1, 0x18000);
    edit.add_property("test:boolean", 2, 1);
    // The two escaped bytes are one accented letter in UTF-8, so the string check meets text
    // beyond ASCII. The escape ends at the letter l, which is not a hexadecimal digit.
    edit.add_property("test:string", 3, edit.add_string("h\xC3\xA9llo"));
    edit.add_property("test:section", 4, ORVANE_KIND_KART_PHYSICS_PROFILE, 300);
    edit.add_property("test:object", 5, COURSE3D_FIXTURE_ROUTE_OBJECT);
    edit.add_property("test:route", 6, 1);
    // A vector uses three value words, while most of the other types here need one. The first word
    // is -1 with 16 fraction bits.
    edit.add_property("test:vector", 7, 0xFFFF0000u, 0x20000, 3);
    c3d_store(entries, edit);
    c3d_pack pack;
    c3d_pack_build(entries, pack);
    orvane_course_3d opened;
    char message[512] = "";
    ASSERT_EQ(orvane_course_3d_open(&pack.view, 300, &opened, message, sizeof message), 1) << message;
    EXPECT_EQ(opened.properties_checked, 1u);
    // The copy refers to the same pack and differs in the mark alone, so any difference in the
    // results comes from the path taken to decode a row.
    orvane_course_3d unchecked = opened;
    unchecked.properties_checked = 0;
    const auto same = [](const orvane_course_3d_property& a, const orvane_course_3d_property& b) {
        // Keys are compared as pointers: both records must hand out the same string inside the
        // pack, not an equal copy.
        return a.key == b.key && a.type == b.type && a.value == b.value && a.extra == b.extra;
    };
    const uint32_t rows = course3d::count_at(&opened, "PROP");
    uint32_t types = 0;
    for (uint32_t i = 0; i <= rows; ++i) {  // and one row past the table
        orvane_course_3d_property a{}, b{};
        const int found = orvane_course_3d_property_at(&opened, i, &a);
        ASSERT_EQ(found, i < rows ? 1 : 0) << i;
        ASSERT_EQ(orvane_course_3d_property_at(&unchecked, i, &b), found) << i;
        if (!found) continue;
        EXPECT_TRUE(same(a, b)) << a.key;
        // Collects one bit per type met; 0xFF afterwards shows that types 0 to 7 all went through
        // both decoders.
        types |= 1u << a.type;
        // Where a key occurs more than once, the find may return a row other than i. The two
        // results are therefore compared with one another and not with the row just read.
        ASSERT_EQ(orvane_course_3d_property_find(&opened, 0, rows, a.key, &a), 1) << b.key;
        ASSERT_EQ(orvane_course_3d_property_find(&unchecked, 0, rows, b.key, &b), 1) << b.key;
        EXPECT_TRUE(same(a, b)) << b.key;
    }
    EXPECT_EQ(types, 0xFFu);
    // The caller provides room for the whole span, one record for each row asked for.
    std::vector<orvane_course_3d_property> run(rows), unchecked_run(rows);
    ASSERT_EQ(orvane_course_3d_properties(&opened, 0, rows, run.data()), 1);
    ASSERT_EQ(orvane_course_3d_properties(&unchecked, 0, rows, unchecked_run.data()), 1);
    for (uint32_t i = 0; i < rows; ++i) EXPECT_TRUE(same(run[i], unchecked_run[i])) << i;
    // The settings built on the META span read the same from both.
    for (const orvane_course_3d* c : {&opened, &unchecked}) {
        orvane_course_3d_chase_info chase;
        uint32_t items = 0, vs = 0, profile = 0;
        ASSERT_EQ(orvane_course_3d_chase(c, &chase, nullptr, 0), 1);
        EXPECT_EQ(chase.kart_scale, 0x10000);
        ASSERT_EQ(orvane_course_3d_item_rules_mode(c, 1, &items, nullptr, 0), 1);
        // The fixture names no separate rule set for mode 8, so it gets the general one, 300, just
        // as mode 1 does.
        ASSERT_EQ(orvane_course_3d_item_rules_mode(c, 8, &vs, nullptr, 0), 1);
        EXPECT_EQ(items, 300u);
        EXPECT_EQ(vs, 300u);
        ASSERT_EQ(orvane_course_3d_physics_profile(c, 2, &profile, nullptr, 0), 1);
        EXPECT_EQ(profile, 300u);
    }
    // A record the open refuses is left cleared, unmarked.
    EXPECT_EQ(orvane_course_3d_open(&pack.view, 301, &opened, nullptr, 0), 0);
    EXPECT_EQ(opened.properties_checked, 0u);
}

TEST(Course3dRows, PropertiesZonesSurfacesAndShots) {
    auto o = variant([](auto&, c3d_course& c) {
        // The same key is added twice to one row, false first and true second, to show which of
        // them a lookup returns.
        c.add_row_property("MATS", 0, 10, "tova:lit", 2, 0);
        c.add_row_property("MATS", 0, 10, "tova:lit", 2, 1);
        c.add_row_property("SURF", 0, 10, "tova:trick", 2, 0);
        c.add_row_property("SURF", 0, 10, "tova:surface-class", 0, 4);
        // Sound zone with half-extents 3, 7 and 5 m; a gravity path without a next point.
        const uint32_t z = c.add_row("ZONE", {0, 0, 0, 3 << 16, 7 << 16, 5 << 16, 0, 0, 0, 0x40000000, 0, 0, 0, 3});
        // The row number returned by add_row ties the property to the new zone. The last word of
        // the row is the zone's kind: 3 here, 1 for the gravity point that follows.
        c.add_row_property("ZONE", z, 17, "tova:sound", 0, 12);
        // Word 12 is -1 with 16 fraction bits, which stands for no next point and is read back as
        // none.
        c.add_row("ZONE", {0, 0, 0, 1 << 16, 1 << 16, 1 << 16, 0, 0, 0, 0x40000000, 0, 0,
                           static_cast<uint32_t>(-0x10000), 1});
        // A material shown only in VS 150cc.
        c.add_row_property("MATS", 2, 10, "tova:present-in", 0, 0x4000);
        // This has the right key but is a boolean instead of an integer, so its 1 must not be read
        // as a mask.
        c.add_row_property("ITEM", 0, 6, "tova:present-in", 2, 1);
        c.add_row_property("SURF", 5, 10, "tova:jump-max-distance", 1, 0x10000);
        // Makes the row one to which jump-max-distance applies. The open checks the property
        // against the words of its row, so the order of these two edits does not matter.
        c.set_word("SURF", 5, 0, 5);
    });
    ASSERT_EQ(o->ok, 1) << o->message;
    const orvane_course_3d* c = &o->course;
    orvane_course_3d_material_info mat;
    ASSERT_EQ(orvane_course_3d_material(c, 0, &mat), 1);
    orvane_course_3d_property p;
    ASSERT_EQ(orvane_course_3d_property_find(c, mat.property_first, mat.property_count, "tova:lit", &p), 1);
    EXPECT_EQ(p.value, 1u);  // the later of two wins
    orvane_course_3d_surface_info surf;
    ASSERT_EQ(orvane_course_3d_surface(c, 0, &surf), 1);
    // A trick property of false reads as 2. That keeps it apart from the 0 that surface 3 gives in
    // the unedited fixture.
    EXPECT_EQ(surf.trick, 2);
    EXPECT_EQ(surf.surface_class, 4);
    ASSERT_EQ(orvane_course_3d_surface(c, 5, &surf), 1);
    EXPECT_EQ(surf.jump_max_distance, 0x10000);
    orvane_course_3d_sound_zone_info sound;
    ASSERT_EQ(orvane_course_3d_sound_zone(c, 0, &sound), 1);
    // The reach is the largest of the three half-extents: 3, 7 and 5 give 7.
    EXPECT_EQ(sound.reach, 7 << 16);
    EXPECT_EQ(sound.sound, 12);
    EXPECT_EQ(sound.period, 0);
    orvane_course_3d_gravity_point_info g;
    // The index counts rows of the zone table, not gravity points. Row 0 is the sound zone, so it
    // is refused here and row 1 is the first to succeed.
    EXPECT_EQ(orvane_course_3d_gravity_point(c, 0, &g), 0);
    ASSERT_EQ(orvane_course_3d_gravity_point(c, 1, &g), 1);
    EXPECT_EQ(g.next, none);
    EXPECT_EQ(g.flag, 0u);
    orvane_course_3d_emitter_zone_info e;
    EXPECT_EQ(orvane_course_3d_emitter_zone(c, 0, &e), 0);
    orvane_course_3d_intro_shot_info shot;
    EXPECT_EQ(orvane_course_3d_intro_shot(c, 0, &shot), 0);

    EXPECT_EQ(orvane_course_3d_presence(8, 2), 0x4000u);
    // Mode 3 has two bits set and class 4 is out of range. Neither picks a single bit, so both
    // give all ones.
    EXPECT_EQ(orvane_course_3d_presence(3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(orvane_course_3d_presence(1, 4), 0xFFFFFFFFu);
    ASSERT_EQ(orvane_course_3d_material(c, 2, &mat), 1);
    // A row is present when its mask and the asked bit meet. Mode 8 in class 2 does, mode 2 in the
    // same class does not, and all ones meets any mask that has a bit set.
    EXPECT_EQ(orvane_course_3d_present(c, mat.property_first, mat.property_count, orvane_course_3d_presence(8, 2)), 1);
    EXPECT_EQ(orvane_course_3d_present(c, mat.property_first, mat.property_count, orvane_course_3d_presence(2, 2)), 0);
    EXPECT_EQ(orvane_course_3d_present(c, mat.property_first, mat.property_count, 0xFFFFFFFFu), 1);
    orvane_course_3d_item_info item;
    ASSERT_EQ(orvane_course_3d_item(c, 0, &item), 1);  // a boolean present-in: always present
    ASSERT_EQ(item.property_count, 1u);
    EXPECT_EQ(orvane_course_3d_present(c, item.property_first, item.property_count, orvane_course_3d_presence(2, 0)), 1);
    // An empty span has no mask, so the row is shown in every mode.
    EXPECT_EQ(orvane_course_3d_present(c, 0, 0, orvane_course_3d_presence(2, 0)), 1);

    // Decoding faults reported by the open.
    EXPECT_EQ(variant([](auto&, c3d_course& c) {
                  c.set_word("SURF", 5, 0, 5);
                  // Word 0 and the property are the same as on the accepted row above, so word 8
                  // is what makes the property inapplicable.
                  c.set_word("SURF", 5, 8, 0x8000);
                  c.add_row_property("SURF", 5, 10, "tova:jump-max-distance", 1, 0x10000);
              })->message,
              "3D course=300 table=SURF row=5: invalid jump-max-distance property/applicability");
    EXPECT_EQ(variant([](auto&, c3d_course& c) {
                  c.set_word("SURF", 0, 0, 9);
                  // The same message also covers the cannon properties: a target alone on this row
                  // is refused, and so is a heading alone in the next case.
                  c.add_row_property("SURF", 0, 10, "tova:cannon-target", 7, 0, 0, 0);
              })->message,
              "3D course=300 table=SURF row=0: invalid jump-max-distance property/applicability");
    EXPECT_EQ(variant([](auto&, c3d_course& c) {
                  c.set_word("SURF", 3, 0, 3);
                  c.add_row_property("SURF", 3, 10, "tova:cannon-heading", 7, 0, 0, 0);
              })->message,
              "3D course=300 table=SURF row=3: invalid jump-max-distance property/applicability");
    // The first marked camera decides, even when a later one would do.
    const auto camera = [](c3d_course& c, bool with_fov_end) {
        // Appends a camera without a route. Word 7 is the field of view at the start, 8192, which
        // the shot reports as fov_begin.
        const uint32_t row = c.add_row("CAMR", {0, 0, 0x20000, 0, 0, 0, 0x40000000, 8192, 0x10000, 0x1000000, none,
                                                none, 0, 0, 0, 0});
        // This property marks the camera as an intro shot. From then on the others are required,
        // and leaving out the end field of view makes the open fail.
        c.add_row_property("CAMR", row, 14, "tova:intro-order", 0, 0);
        c.add_row_property("CAMR", row, 14, "tova:camera-ticks", 0, 60);
        if (with_fov_end) c.add_row_property("CAMR", row, 14, "tova:camera-fov-end", 0, 4000);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-begin", 7, 0, 0, 0);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-end", 7, 0, 0x10000, 0);
    };
    auto shots = variant([&](auto&, c3d_course& c) { camera(c, true); });
    ASSERT_EQ(shots->ok, 1) << shots->message;
    ASSERT_EQ(orvane_course_3d_intro_shot(&shots->course, 0, &shot), 1);
    EXPECT_EQ(shot.ticks, 60u);
    EXPECT_EQ(shot.fov_begin, 8192u);
    EXPECT_EQ(shot.fov_end, 4000u);
    EXPECT_EQ(shot.target_end[1], 0x10000);
    EXPECT_EQ(shot.route, none);
    // The incomplete camera is row 0 and a complete one follows it, yet the open is refused. The
    // text starts at 14 because "3D course=300 " has fourteen characters; what comes after the
    // match is not compared.
    EXPECT_EQ(variant([&](auto&, c3d_course& c) {
                  camera(c, false);
                  camera(c, true);
              })->message.find("table=CAMR row=0: intro shot needs"),
              size_t{14});
}

TEST(Course3dRows, SettingsChaseProfilesAndItemRules) {
    // Without META properties: scale 1.0, no camera, item rules 0, all classes on the default.
    auto bare = variant([](auto&, c3d_course& c) { c.set_word("META", 0, 25, 0); });
    ASSERT_EQ(bare->ok, 1) << bare->message;
    orvane_course_3d_chase_info chase;
    ASSERT_EQ(orvane_course_3d_chase(&bare->course, &chase, nullptr, 0), 1);
    EXPECT_EQ(chase.kart_scale, 0x10000);
    EXPECT_EQ(chase.has_camera, 0u);
    EXPECT_EQ(chase.fov, 0u);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    uint32_t id = 99;
    ASSERT_EQ(orvane_course_3d_item_rules(&bare->course, &id, nullptr, 0), 1);
    EXPECT_EQ(id, 0u);
    // Classes 0 to 2 fall back on the default profile 300. Class 3 does not exist and is refused
    // without a fallback.
    for (uint32_t cls = 0; cls < 3; ++cls) {
        ASSERT_EQ(orvane_course_3d_physics_profile(&bare->course, cls, &id, nullptr, 0), 1);
        EXPECT_EQ(id, 300u);
    }
    EXPECT_EQ(orvane_course_3d_physics_profile(&bare->course, 3, &id, nullptr, 0), 0);
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&bare->course, 300), 1);
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&bare->course, 301), 0);
    // An id of 0 means no profile, so it never counts as one that the course has.
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&bare->course, 0), 0);
    orvane_course_3d_minimap_info minimap;
    EXPECT_EQ(orvane_course_3d_minimap(&bare->course, &minimap), 0);

    // VS with a separate rule set: used only while the course has its general one.
    auto vs = variant([](auto& e, c3d_course& c) {
        // Copied by value before the push_back, since growing the vector would leave a pointer
        // into it dangling.
        raw_pack_entry copy = *c3d_entry(e, 103, 300);
        copy.content_id = 301;
        // The payload repeats the id at byte 12, so it is changed along with the entry's own id.
        le_put32(copy.payload, 12, 301);
        e.push_back(copy);
        c.add_meta_property("tova:item-rules-vs", 4, 103, 301);
        c.add_meta_property("tova:camera-eye", 7, 0, static_cast<uint32_t>(-0x30000), 0x20000);
        c.add_meta_property("tova:camera-target", 7, 0, 0x10000, 0x8000);
        // 0x2000 is 0.125 with 16 fraction bits, well apart from the default scale of 1.
        c.add_meta_property("tova:kart-scale", 1, 0x2000);
        c.add_meta_property("tova:physics-150cc", 4, 102, 300);
    });
    ASSERT_EQ(vs->ok, 1) << vs->message;
    // Modes 8 and 4 take the separate set 301, while mode 16 stays with the general 300.
    ASSERT_EQ(orvane_course_3d_item_rules_mode(&vs->course, 8, &id, nullptr, 0), 1);
    EXPECT_EQ(id, 301u);
    ASSERT_EQ(orvane_course_3d_item_rules_mode(&vs->course, 4, &id, nullptr, 0), 1);
    EXPECT_EQ(id, 301u);
    ASSERT_EQ(orvane_course_3d_item_rules_mode(&vs->course, 16, &id, nullptr, 0), 1);
    EXPECT_EQ(id, 300u);
    ASSERT_EQ(orvane_course_3d_chase(&vs->course, &chase, nullptr, 0), 1);
    // Eye and target are both given here, and the course then reports a camera of its own.
    EXPECT_EQ(chase.has_camera, 1u);
    EXPECT_EQ(chase.kart_scale, 0x2000);
    EXPECT_EQ(chase.eye[1], -0x30000);
    EXPECT_EQ(chase.target[2], 0x8000);
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&vs->course, 300), 1);

    auto vs_only = variant([](auto& e, c3d_course& c) {
        raw_pack_entry copy = *c3d_entry(e, 103, 300);
        copy.content_id = 301;
        le_put32(copy.payload, 12, 301);
        e.push_back(copy);
        // The span has to be emptied before the new property is added. The other way round the new
        // one would be cut off too, and the case would equal the bare course.
        c.set_word("META", 0, 25, 0);
        c.add_meta_property("tova:item-rules-vs", 4, 103, 301);
    });
    ASSERT_EQ(vs_only->ok, 1) << vs_only->message;
    ASSERT_EQ(orvane_course_3d_item_rules_mode(&vs_only->course, 8, &id, nullptr, 0), 1);
    // The separate set is present but ignored, because the course has no general one. The result
    // is 0, meaning no rules, and still a success.
    EXPECT_EQ(id, 0u);

    // A preview-only course (default profile 0) opens but has no profile for any class.
    auto preview = variant([](auto&, c3d_course& c) { c.set_word("META", 0, 22, 0); });
    ASSERT_EQ(preview->ok, 1) << preview->message;
    char message[256] = "";
    // The call fails with a message instead of returning id 0, so callers cannot mistake a preview
    // course for one that can be driven.
    EXPECT_EQ(orvane_course_3d_physics_profile(&preview->course, 1, &id, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=300 table=META row=1: preview-only physics profile");
    EXPECT_EQ(orvane_course_3d_has_physics_profile(&preview->course, 300), 0);

    // A minimap with its corners.
    auto mapped = variant([](auto& e, c3d_course& c) {
        e.push_back(section(101, 5, effect_direct_image(8, 8)));
        // Word 10 of META holds the id of the minimap image, which has to match the entry just
        // added.
        c.set_word("META", 0, 10, 5);
        c.add_meta_property("tova:minimap-low", 7, static_cast<uint32_t>(-20 << 16), static_cast<uint32_t>(-20 << 16));
        c.add_meta_property("tova:minimap-high", 7, 20 << 16, 20 << 16);
    });
    ASSERT_EQ(mapped->ok, 1) << mapped->message;
    ASSERT_EQ(orvane_course_3d_minimap(&mapped->course, &minimap), 1);
    EXPECT_EQ(minimap.image.width, 8);
    EXPECT_EQ(minimap.low_x, -20 << 16);
    EXPECT_EQ(minimap.high_y, 20 << 16);
    // A corner row of another type, or one that does not decode, is no corner.
    orvane_course_3d_meta_info meta{};
    ASSERT_TRUE(orvane_course_3d_meta(&mapped->course, &meta));
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(&mapped->course, orvane_course_3d_tag("PROP"));
    ASSERT_NE(prop, nullptr);
    // The corners were the last properties added, so the low one is second from the end of META's
    // span. Rows are 32 bytes long. The cast allows writing into the pack behind the opened
    // course, so the accessor sees the change without another open.
    uint8_t* low = const_cast<uint8_t*>(prop->first) + uint64_t{meta.property_first + meta.property_count - 2} * 32;
    const struct {
        uint32_t type, w1, w2;
    } corners[] = {{0, 0, 0}, {9, static_cast<uint32_t>(-20 << 16), 0}, {4, static_cast<uint32_t>(-20 << 16), 0}, {7, static_cast<uint32_t>(-20 << 16), 0}};
    for (const auto& corner : corners) {
        orvane_put_le32(low + 4, corner.type);
        orvane_put_le32(low + 12, corner.w1);
        orvane_put_le32(low + 16, corner.w2);
        EXPECT_EQ(orvane_course_3d_minimap(&mapped->course, &minimap), corner.type == 7 ? 1 : 0) << corner.type;
    }
}

TEST(Course3dRows, TextureResolution) {
    // Builds a bundle with one image. Four tag bytes and seven words make 32 bytes, which is why
    // the image offset is 32 and the total is 32 plus the image size.
    const auto bundle = [](uint32_t id, const std::vector<uint8_t>& image) {
        std::vector<uint8_t> out = {'T', 'X', 'B', '1'};
        le_append32(out, 1);
        le_append32(out, static_cast<uint32_t>(32 + image.size()));
        le_append32(out, 1);
        le_append32(out, id);
        le_append32(out, 32);
        le_append32(out, static_cast<uint32_t>(image.size()));
        le_append32(out, 0);
        out.insert(out.end(), image.begin(), image.end());
        return out;
    };
    auto o = variant([&](auto& e, c3d_course& c) {
        // The images differ in width, 3 in bundle 2, 5 in bundle 3 and 2 for the loose one, so the
        // width found tells where a texture came from.
        e.push_back(section(108, 2, bundle(7, effect_direct_image(3, 3))));
        e.push_back(section(108, 3, bundle(8, effect_direct_image(5, 5))));
        e.push_back(section(101, 8, effect_direct_image(2, 2)));   // hides bundle 3's entry
        e.push_back(section(101, 9, effect_indexed_image(2, 2)));  // never a course texture
        // Both rows with this key count, unlike a setting where the later one wins. Texture 7 is
        // still found in the first bundle after the second is named.
        c.add_meta_property("tova:texture-bundle", 4, 108, 2);
        c.add_meta_property("tova:texture-bundle", 4, 108, 3);
        c.set_word("MATS", 0, 0, 7);
    });
    ASSERT_EQ(o->ok, 1) << o->message;
    orvane_native_image image;
    ASSERT_EQ(orvane_course_3d_texture(&o->course, 7, &image), 1);
    EXPECT_EQ(image.width, 3);
    ASSERT_EQ(orvane_course_3d_texture(&o->course, 8, &image), 1);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(orvane_course_3d_texture(&o->course, 9, &image), 0);
    EXPECT_EQ(orvane_course_3d_texture(&o->course, 10, &image), 0);
    // The marker for no texture is refused like an unknown id, so a material's empty slot can be
    // passed in as it is.
    EXPECT_EQ(orvane_course_3d_texture(&o->course, none, &image), 0);
    EXPECT_EQ(orvane_course_3d_texture(nullptr, 7, &image), 0);
    // An invalid kind-101 image hides a valid bundle entry of the same id.
    auto hidden = variant([&](auto& e, c3d_course& c) {
        std::vector<uint8_t> broken = effect_direct_image(2, 2);
        // One missing byte makes the image invalid. The course still opens; the failure appears
        // when the texture is asked for, and there is no fallback to the bundle.
        broken.pop_back();
        e.push_back(section(108, 2, bundle(7, effect_direct_image(3, 3))));
        e.push_back(section(101, 7, broken));
        c.add_meta_property("tova:texture-bundle", 4, 108, 2);
    });
    ASSERT_EQ(hidden->ok, 1) << hidden->message;
    EXPECT_EQ(orvane_course_3d_texture(&hidden->course, 7, &image), 0);
    // 129 distinct textures are refused at the first beyond 128.
    auto capped = variant([&](auto& e, c3d_course& c) {
        // Gives 129 images with ids 1001 to 1129, so every reference below can be resolved and the
        // number of textures is the fault.
        for (uint32_t id = 1; id <= 129; ++id) e.push_back(section(101, id + 1000, effect_direct_image(1, 1)));
        for (uint32_t id = 1; id <= 128; ++id) {
            // A material has four texture slots, so 128 ids fill 32 rows: 1001 goes to row 0 slot
            // 0 and 1128 to row 31 slot 3.
            const uint32_t m = (id - 1) / 4;
            // Adds materials once the fixture's own rows run out. New slots start as none, so they
            // do not count as textures until they are set.
            if (m >= c.rows("MATS")) c.add_row("MATS", {none, none, none, none, 0xFFFFFFFF, 0, 0, 0, 0, 1, 0, 0});
            c.set_word("MATS", m, (id - 1) % 4, id + 1000);
        }
        // Names 1129, the 129th distinct texture. The materials are counted before this table, so
        // the refusal points at this row.
        c.add_row("TXPT", {0, 1129});
        c.add_row("TXAN", {0, 1, 1, 0, 1});
    });
    EXPECT_EQ(capped->message, "3D course=300 table=TXPT row=0: texture cap exceeded");
}
