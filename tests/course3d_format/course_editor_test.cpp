/*
 * Exercises the 3D course editor by editing documents in memory, packing them into bytes and
 * reading those bytes back. fresh() supplies a document filled by course_editor_new, the put,
 * delete and undo calls change its current snapshot, and pack_of() packs it and opens the result
 * for the course reader and for course_editor_unpack. Some refusals come from documents that lack
 * a needed piece, others from taking a good pack apart, altering one table and building it again.
 * Put, pack and unpack report success as 1, while the asset pack calls report it as 0.
 */
#include "course3d_format/course_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "course3d_format/course_3d.h"
#include "support/course3d_tables.h"

namespace {

// Keeps the packed bytes together with the view opened on them. The view points into bytes, so it
// is usable only while this object lives and bytes is left unchanged.
struct packed {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
    std::string message;
    int result = 0;
};

std::unique_ptr<packed> pack_of(const course_editor& d, uint32_t id = 300, const char* name = "Test") {
    auto out = std::make_unique<packed>();
    // The pointer and size start as junk on purpose: a refused pack has to overwrite them with
    // null and 0, which the else branch checks.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    size_t size = 7;
    char message[256] = "";
    out->result = course_editor_pack(&d, id, name, &bytes, &size, message, sizeof message);
    out->message = message;
    if (out->result) {
        // On success the caller owns the buffer and releases it with free. The bytes are copied
        // first and the view is opened on the copy, so nothing refers to the freed memory.
        out->bytes.assign(bytes, bytes + size);
        std::free(bytes);
        EXPECT_EQ(orvane_asset_pack_open(out->bytes.data(), out->bytes.size(), &out->view), 0);
    } else {
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(size, 0u);
    }
    return out;
}

// Each call gives an independent document, so a test can edit one or replace it without affecting
// another.
std::unique_ptr<course_editor> fresh() {
    auto d = std::make_unique<course_editor>();
    course_editor_new(d.get());
    return d;
}

}  // namespace

TEST(CourseEditor, NewDocumentPacksToTheKnownTables) {
    auto d = fresh();
    EXPECT_EQ(d->current.count, 31u);
    EXPECT_EQ(d->history_length, 1u);
    EXPECT_EQ(d->selected, -1);
    auto p = pack_of(*d);
    ASSERT_EQ(p->result, 1) << p->message;
    orvane_course_3d c;
    char message[256] = "";
    ASSERT_EQ(orvane_course_3d_open(&p->view, 300, &c, message, sizeof message), 1) << message;
    // Row count of a table by its four-letter tag. A missing table gives 0xFFFFFFFF, which keeps
    // it distinct from a table that is present with no rows, as ITEM is expected to be.
    const auto rows = [&](const char* tag) {
        const orvane_course_3d_table_view* t =
            orvane_course_3d_table(&c, orvane_course_3d_tag({tag[0], tag[1], tag[2], tag[3], 0}));
        return t ? t->rows : 0xFFFFFFFFu;
    };
    EXPECT_EQ(rows("VERT"), 100u);
    EXPECT_EQ(rows("COLV"), 100u);
    EXPECT_EQ(rows("TRIS"), 50u);
    EXPECT_EQ(rows("COLT"), 50u);
    EXPECT_EQ(rows("CPNT"), 4u);
    EXPECT_EQ(rows("GRID"), 1u);
    EXPECT_EQ(rows("RESP"), 1u);
    EXPECT_EQ(rows("ITEM"), 0u);
    // Two properties for each of the 31 pieces and one for the document: 2 x 31 + 1 = 63.
    EXPECT_EQ(rows("PROP"), 63u);
    orvane_course_3d_respawn_info resp;
    ASSERT_EQ(orvane_course_3d_respawn(&c, 0, &resp), 1);
    EXPECT_EQ(resp.gate, 3u);
    orvane_course_3d_meta_info meta;
    ASSERT_EQ(orvane_course_3d_meta(&c, &meta), 1);
    EXPECT_STREQ(meta.name, "Test");
    EXPECT_STREQ(meta.author, "");
    EXPECT_EQ(meta.modes, 2u);
    EXPECT_EQ(meta.laps, 3u);
    EXPECT_EQ(meta.gravity, 1845723);
    EXPECT_EQ(meta.property_count, 63u);
    // The fixed layout: C3D1 at 272 and its first table at 404.
    EXPECT_EQ(p->bytes[272], 'C');
    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&p->view, 99, 300, &s), 0);
    EXPECT_EQ(s.data - p->bytes.data(), 272);
    // Table pointers lead into the pack's own bytes, so the offset is a plain subtraction. It has
    // to be taken before s is reused for section 103 below.
    EXPECT_EQ(c.tables[0].first - s.data, 404);
    ASSERT_EQ(orvane_asset_pack_find_section(&p->view, 103, 300, &s), 0);
    const uint8_t* catalog = nullptr;
    orvane_asset_pack_section cat;
    ASSERT_EQ(orvane_asset_pack_find_section(&p->view, 100, 300, &cat), 0);
    catalog = cat.data;
    EXPECT_EQ(s.data - catalog, 928);
    // Deterministic: the same document packs to the same bytes.
    auto again = pack_of(*d);
    EXPECT_EQ(p->bytes, again->bytes);
    // And unpacks to the same snapshot.
    course_editor_snapshot snap;
    ASSERT_EQ(course_editor_unpack(&p->view, 300, &snap, message, sizeof message), 1) << message;
    EXPECT_EQ(snap.count, d->current.count);
    // Comparing the whole struct covers the unused piece slots as well. Since snap starts
    // uninitialised, unpack has to fill those slots with the same bytes the editor keeps there.
    EXPECT_EQ(std::memcmp(&snap, &d->current, sizeof snap), 0);
}

TEST(CourseEditor, PutDeleteUndoAndPick) {
    auto d = fresh();
    const course_editor_piece road{-16, -16, 0, COURSE_EDITOR_ROAD, 0};
    EXPECT_EQ(course_editor_put(d.get(), &road), 0);  // equal to piece 0
    // Only the last field differs from piece 0, which is enough for the piece to count as a new
    // one.
    const course_editor_piece turned{-16, -16, 0, COURSE_EDITOR_ROAD, 1};
    EXPECT_EQ(course_editor_put(d.get(), &turned), 1);
    EXPECT_EQ(d->current.count, 32u);
    // Every position that put accepts in these tests is a multiple of four; -15 is not, and the
    // piece is refused.
    const course_editor_piece odd{-15, 0, 0, COURSE_EDITOR_ROAD, 0};
    EXPECT_EQ(course_editor_put(d.get(), &odd), 0);
    // Replacing the selected piece with itself changes nothing and records nothing.
    d->selected = 0;
    const uint32_t length = d->history_length;
    EXPECT_EQ(course_editor_put(d.get(), &road), 0);
    EXPECT_EQ(d->history_length, length);
    EXPECT_EQ(course_editor_delete(d.get()), 1);
    EXPECT_EQ(d->selected, -1);
    EXPECT_EQ(d->current.count, 31u);
    // The delete brings the count from 32 back to 31 and clears the vacated slot at index 31.
    // Stale data there would upset the whole-struct comparisons used after unpacking.
    EXPECT_EQ(d->current.pieces[31].kind, 0u);
    // The first delete reset the selection to -1, so there is nothing left to delete.
    EXPECT_EQ(course_editor_delete(d.get()), 0);

    // After 40 edits, undo works 31 times and then fails.
    d = fresh();
    for (int32_t i = 0; i < 40; ++i) {
        // Each x is different because put refuses a piece equal to an existing one. With nothing
        // selected, every put adds a piece instead of replacing one.
        const course_editor_piece p{-400 + 4 * i, 100, 0, COURSE_EDITOR_DECORATION, 0};
        ASSERT_EQ(course_editor_put(d.get(), &p), 1);
    }
    // The starting state plus 40 edits makes 41 states, but the history holds 32, so the oldest
    // nine are dropped. One of the 32 is the current state, which leaves 31 undo steps.
    EXPECT_EQ(d->history_length, 32u);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(course_editor_undo(d.get(), 0), 1) << i;
    EXPECT_EQ(course_editor_undo(d.get(), 0), 0);
    // The oldest state still held is the one after nine edits, with 31 + 9 = 40 pieces.
    EXPECT_EQ(d->current.count, 31u + 40u - 31u);
    // A second argument of 1 means redo. One redo makes exactly one further undo possible.
    EXPECT_EQ(course_editor_undo(d.get(), 1), 1);
    EXPECT_EQ(course_editor_undo(d.get(), 0), 1);
    EXPECT_EQ(course_editor_undo(d.get(), 0), 0);
    // An edit after two undos makes redo fail.
    d = fresh();
    for (int32_t i = 0; i < 3; ++i) {
        const course_editor_piece p{4 * i, 100, 0, COURSE_EDITOR_DECORATION, 0};
        ASSERT_EQ(course_editor_put(d.get(), &p), 1);
    }
    EXPECT_EQ(course_editor_undo(d.get(), 0), 1);
    EXPECT_EQ(course_editor_undo(d.get(), 0), 1);
    const course_editor_piece p{200, 100, 0, COURSE_EDITOR_DECORATION, 0};
    // Two undone states could be redone at this point; a new edit discards them both.
    EXPECT_EQ(course_editor_put(d.get(), &p), 1);
    EXPECT_EQ(course_editor_undo(d.get(), 1), 0);

    // Pick: within 3 m, same height, the later piece wins.
    d = fresh();
    EXPECT_EQ(course_editor_pick(d.get(), 9, 7, 0), 26);  // the gate at (8, 8) after the road there
    EXPECT_EQ(course_editor_pick(d.get(), 9, 7, 4), -1);
    // The limit of 3 m is inclusive: (11, 8) is exactly three from the gate at (8, 8), while (12,
    // 8) is four away and finds nothing.
    EXPECT_EQ(course_editor_pick(d.get(), 11, 8, 0), 26);
    EXPECT_EQ(course_editor_pick(d.get(), 12, 8, 0), -1);
    EXPECT_EQ(course_editor_pick(d.get(), 8, 12, 0), 30);  // respawn after the start grid
    EXPECT_STREQ(course_editor_kind_name(3), "Boost pad");
    EXPECT_STREQ(course_editor_kind_name(9), "Unknown");
}

TEST(CourseEditor, PackRefusalsAndCoveredRoads) {
    auto d = fresh();
    std::string long_name(81, 'a');
    auto p = pack_of(*d, 300, long_name.c_str());
    EXPECT_EQ(p->result, 0);
    // A name of 81 characters is refused without any text, so a caller has to go by the result and
    // not by the message.
    EXPECT_EQ(p->message, "");
    p = pack_of(*d, 300, "");
    EXPECT_EQ(p->message, "");
    p = pack_of(*d, 0);
    EXPECT_EQ(p->message, "Invalid editor document");
    p = pack_of(*d, 0xFFFFFFFF);
    EXPECT_EQ(p->message, "Invalid editor document");

    // The three faulty documents below all give the same message. pack_of also checks that each
    // refusal returns a null buffer and a size of 0.
    const auto refused = [&](course_editor& doc) {
        auto r = pack_of(doc);
        EXPECT_EQ(r->result, 0);
        EXPECT_EQ(r->message, "Need one start, at least two gates and a road");
    };
    auto two_starts = fresh();
    // A new document already has a start grid, so this one makes two.
    const course_editor_piece start{0, 0, 0, COURSE_EDITOR_START_GRID, 0};
    ASSERT_EQ(course_editor_put(two_starts.get(), &start), 1);
    refused(*two_starts);
    auto one_gate = fresh();
    for (int i = 0; i < 3; ++i) {
        // A successful delete leaves selected at -1, so it has to be set again before each one.
        one_gate->selected = 27;
        ASSERT_EQ(course_editor_delete(one_gate.get()), 1);
    }
    refused(*one_gate);
    auto no_road = fresh();
    // A new document has 25 roads: its 100 vertices at four per road.
    for (int i = 0; i < 25; ++i) {
        no_road->selected = 0;
        ASSERT_EQ(course_editor_delete(no_road.get()), 1);
    }
    refused(*no_road);

    // A boost pad over a road leaves one face; a ramp at another height leaves the road.
    auto covered = fresh();
    const course_editor_piece pad{0, 0, 0, COURSE_EDITOR_BOOST_PAD, 0};
    const course_editor_piece ramp{8, 0, 4, COURSE_EDITOR_RAMP, 0};
    ASSERT_EQ(course_editor_put(covered.get(), &pad), 1);
    ASSERT_EQ(course_editor_put(covered.get(), &ramp), 1);
    p = pack_of(*covered);
    ASSERT_EQ(p->result, 1) << p->message;
    orvane_course_3d c;
    ASSERT_EQ(orvane_course_3d_open(&p->view, 300, &c, nullptr, 0), 1);
    // The pad replaces the face of the road at (0, 0, 0), so the 25 ground faces still give 100
    // vertices. The ramp is at height 4 above the road at (8, 0), which therefore stays, and adds
    // four more.
    EXPECT_EQ(course3d::count_at(&c, "VERT"), 100u + 4u);
}

TEST(CourseEditor, UnpackRefusesForeignCourses) {
    auto d = fresh();
    auto p = pack_of(*d);
    ASSERT_EQ(p->result, 1);
    course_editor_snapshot snap;
    char message[256] = "";
    EXPECT_EQ(course_editor_unpack(&p->view, 301, &snap, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=301 table=header row=0: missing course or invalid arguments");
    // A property count other than 2 x pieces + 1, or a fractional position, is not a document.
    for (int variant = 0; variant < 2; ++variant) {
        // The entries are taken from the untouched pack each time round, so the two variants do
        // not add up.
        std::vector<raw_pack_entry> entries = c3d_pack_entries(p->view);
        c3d_course c = c3d_course_of(entries, 300);
        if (variant == 0)
            c.add_meta_property("tova:extra", 0, 1);
        else
            c.set_word("PROP", 1, 2, c.word("PROP", 1, 2) + 0x8000);
        c3d_store(entries, c);
        c3d_pack edited;
        c3d_pack_build(entries, edited);
        // The altered pack has to pass the general check first. That shows the refusal below comes
        // from the editor's own rules and not from a damaged pack.
        ASSERT_EQ(c3d_pack_check(edited.view), "");
        EXPECT_EQ(course_editor_unpack(&edited.view, 300, &snap, message, sizeof message), 0);
        EXPECT_STREQ(message, "Not an editable Workshop document");
    }
    // A 128-piece document round-trips too.
    for (int32_t i = 0; d->current.count < 128; ++i) {
        // Going from 31 to 128 pieces takes 97 puts, so i stays below 200 and all the walls lie in
        // one row with distinct x values.
        const course_editor_piece piece{-400 + 4 * (i % 200), 200 + 4 * (i / 200), 0, COURSE_EDITOR_WALL, 1};
        ASSERT_EQ(course_editor_put(d.get(), &piece), 1);
    }
    p = pack_of(*d);
    ASSERT_EQ(p->result, 1) << p->message;
    ASSERT_EQ(course_editor_unpack(&p->view, 300, &snap, message, sizeof message), 1) << message;
    EXPECT_EQ(std::memcmp(&snap, &d->current, sizeof snap), 0);
}

TEST(CourseEditor, UnpackReadsEachPieceKeyOnlyInItsWrittenForm) {
    // A three-piece document whose piece-1 keys are renamed: only the exact decimal form names
    // piece 1, so every other spelling leaves a document with a missing piece (refused).
    auto d = fresh();
    for (int32_t i = 0; d->current.count < 3; ++i) {
        const course_editor_piece piece{-40 + 8 * i, 40, 0, COURSE_EDITOR_WALL, 1};
        ASSERT_EQ(course_editor_put(d.get(), &piece), 1);
    }
    auto p = pack_of(*d);
    ASSERT_EQ(p->result, 1) << p->message;
    // Each case renames one key and states whether the document still unpacks. The first is a
    // control that keeps the spelling, showing that the rewriting itself does no harm. 4294967297
    // is 2^32 + 1, which would pass for 1 if the number were allowed to wrap at 32 bits.
    const struct {
        const char* from;
        const char* to;
        int unpacked;
    } cases[] = {
        {"editor:position:1", "editor:position:1", 1},  // unchanged
        {"editor:position:1", "editor:position:01", 0},
        {"editor:position:1", "editor:position:1x", 0},
        {"editor:position:1", "editor:position:", 0},
        {"editor:piece:1", "editor:piece:+1", 0},
        {"editor:piece:1", "editor:piece:4294967297", 0},
        {"editor:piece:1", "editor:pieces:1", 0},
    };
    for (const auto& c : cases) {
        std::vector<raw_pack_entry> entries = c3d_pack_entries(p->view);
        c3d_course course = c3d_course_of(entries, 300);
        const c3d_table& strings = course.table("STRS");
        uint32_t renamed = 0;
        for (uint32_t r = 0; r < course.rows("PROP"); ++r) {
            // Word 0 of a PROP row is the offset of its key in STRS. It is checked against the
            // table size before use, and data() is read anew for each row because an earlier row
            // may have added a string.
            const uint32_t at = course.word("PROP", r, 0);
            if (at < strings.bytes.size() &&
                std::strcmp(reinterpret_cast<const char*>(strings.bytes.data() + at), c.from) == 0) {
                course.set_word("PROP", r, 0, course.add_string(c.to));
                ++renamed;
            }
        }
        // Exactly one match proves the key was there once. Without this, the control case could
        // pass with nothing renamed.
        ASSERT_EQ(renamed, 1u) << c.to;
        c3d_store(entries, course);
        c3d_pack edited;
        c3d_pack_build(entries, edited);
        ASSERT_EQ(c3d_pack_check(edited.view), "") << c.to;
        course_editor_snapshot snap;
        char message[256] = "";
        EXPECT_EQ(course_editor_unpack(&edited.view, 300, &snap, message, sizeof message), c.unpacked)
            << c.to << ": " << message;
        if (c.unpacked) {
            EXPECT_EQ(std::memcmp(&snap, &d->current, sizeof snap), 0) << c.to;
        } else {
            EXPECT_STREQ(message, "Not an editable Workshop document") << c.to;
        }
        // Unpacked from the course opened by the caller: the same answer.
        orvane_course_3d opened;
        ASSERT_EQ(orvane_course_3d_open(&edited.view, 300, &opened, nullptr, 0), 1) << c.to;
        course_editor_snapshot opened_snap;
        char opened_message[256] = "";
        EXPECT_EQ(course_editor_unpack_opened(&opened, &opened_snap, opened_message, sizeof opened_message),
                  c.unpacked)
            << c.to;
        // Both buffers start empty, so the comparison also holds for the case that succeeds, where
        // unpacking is expected to leave the same text by either route.
        EXPECT_STREQ(opened_message, message) << c.to;
        if (c.unpacked) {
            EXPECT_EQ(std::memcmp(&opened_snap, &snap, sizeof snap), 0) << c.to;
        }
    }
}
