/*
 * Assembles the host tests' pack as a list of sections in memory and writes it out. The list
 * starts from the menus content, gains the sections shared by the ring and arena fixtures, then
 * one edited course and catalogue row per entry of the row table, and is sorted last. The
 * voiceless variant and the build with extra rows start from that finished list and restore its
 * order themselves. A broken assumption about ids is thrown as logic_error, while a failed write
 * comes back as a status.
 */
#include "support/host3d_pack.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/atomic_write.h"
#include "pack/asset_pack_kind.h"
#include "pack/model_assets.h"
#include "support/actor_fixture.h"
#include "support/course3d_fixture.h"
#include "support/course3d_ring.h"
#include "support/course_actor_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/menus_pack.h"

namespace {

// Kind and content id together identify a section, so the same id under two kinds is no clash.
bool has(const std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t id) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const raw_pack_entry& e) { return e.kind == kind && e.content_id == id; });
}

// A copy of the ring (course 300 of `source`) as course `row.course_id`, with its catalogue row.
void add_course(std::vector<raw_pack_entry>& entries, std::vector<raw_pack_entry>& source, const host3d_pack_row& row,
                const std::function<void(uint32_t, c3d_course&)>& edit) {
    c3d_course c = c3d_course_of(source, COURSE3D_FIXTURE_ID);
    c.course_id = row.course_id;
    c.set_word("META", 0, 0, c.add_string("Host Course " + std::to_string(row.course_id)));
    c.set_word("META", 0, 3, row.modes);
    c.set_word("META", 0, 5, row.cup_id);
    c.set_word("META", 0, 6, row.slot);
    if (row.course_id == HOST3D_EXPLORE_ID) c.set_word("META", 0, 22, 0);
    if (row.course_id == 104) c.set_word("META", 0, 9, HOST3D_PREVIEW_TEXTURE);
    if (row.course_id >= 101 && row.course_id <= 103) {
        // One lap on the route the route aid can finish.
        course3d_ring_crossing_route(c);
        c.set_word("META", 0, 4, 1);
    }
    if (row.course_id == 101) {
        // No items: the key is renamed so the course names no item rules.
        const uint32_t at = c.meta_property("tova:item-rules");
        // Only the key word of the property row changes; the row stays in the table, so the
        // indices of other properties do not shift.
        if (at != UINT32_MAX) c.set_word("PROP", at, 0, c.add_string("tova:x-unused"));
    }
    if (row.course_id == 103) {
        // Every actor family at a scale that keeps the walkers on the plate, and two coins.
        std::vector<raw_pack_entry> added;
        add_actor_fixture(c, added, 0x1000);
        added.push_back(course_test_entry(105, HOST3D_COIN_RULES, 1, mcr1_payload()));
        c.add_meta_property("tova:coin-rules", 4, 105, HOST3D_COIN_RULES);
        add_coin_object(c, 1, -6 * 0x10000, -10 * 0x10000, 0x8000, 0x10000, 0x10000, 0x10000);
        add_coin_object(c, 2, 4 * 0x10000, -10 * 0x10000, 0x8000, 0x10000, 0x10000, 0x10000);
        for (const raw_pack_entry& e : added)
            if (!has(entries, e.kind, e.content_id)) entries.push_back(e);
    }
    if (row.course_id == HOST3D_BATTLE_ID) {
        // The arena's walkers stay on the plate through a whole Battle.
        const uint32_t at = c.meta_property("source:metres-per-unit");
        if (at != UINT32_MAX) c.set_word("PROP", at, 2, 0x1000);
    }
    // The callback runs after the built-in edits, so it can override them, and before the store,
    // so its changes reach the course section.
    if (edit) edit(row.course_id, c);
    c3d_store(entries, c);
    // `source` must hold the fixture's own catalogue row, which is copied here and then patched.
    raw_pack_entry catalog = *c3d_entry(source, 100, COURSE3D_FIXTURE_ID);
    catalog.content_id = row.course_id;
    // The words at byte offsets 16 to 32 are id, cup, slot, modes and order. Cup, slot and modes
    // are read back from META rather than from `row`, so an edit that moves a course to slot 2
    // gives a catalogue row with slot 2 as well.
    le_put32(catalog.payload, 16, row.course_id);
    le_put32(catalog.payload, 20, c.word("META", 0, 5));
    le_put32(catalog.payload, 24, c.word("META", 0, 6));
    le_put32(catalog.payload, 28, c.word("META", 0, 3));
    le_put32(catalog.payload, 32, row.order);
    entries.push_back(catalog);
}

}  // namespace

const std::vector<host3d_pack_row>& host3d_pack_rows() {
    // The order words neither follow the slots nor are unique: 102 and 104 both carry 10.
    static const std::vector<host3d_pack_row> rows = {
        {101, HOST3D_CUP_ID, 0, 15, 30},
        {102, HOST3D_CUP_ID, 1, 15, 10},
        {103, HOST3D_CUP_ID, 2, 15, 20},
        {104, HOST3D_CUP_ID, 3, 15, 10},
        {HOST3D_BATTLE_ID, 8, 0, 16, 5},
        {HOST3D_EXPLORE_ID, 9, 0, 2, 40},
    };
    return rows;
}

std::vector<raw_pack_entry> host3d_pack_entries(const std::function<void(uint32_t, c3d_course&)>& edit) {
    // The menus pack's 2D content (fixture.pack with the menus' art, courses and sound), so that
    // the game shell starts and tours on this pack.
    std::vector<raw_pack_entry> entries = menus_pack_entries();
    // The ring is merged before the arena, so where both offer the same kind and id the ring's
    // section stays, and the menus' section wins over both. Kinds 99 and 100 are left out of the
    // merge because add_course supplies courses and catalogue rows one by one.
    std::vector<raw_pack_entry> ring = course3d_fixture_entries();
    course3d_fixture_options arena_options;
    arena_options.battle_arena = true;
    arena_options.actors = true;
    std::vector<raw_pack_entry> arena = course3d_fixture_entries(arena_options);
    // The ring's shared sections (physics, item rules, unit model, actor rules) once each.
    for (const std::vector<raw_pack_entry>* from : {&ring, &arena})
        for (const raw_pack_entry& e : *from)
            if (e.kind != 99 && e.kind != 100 && !has(entries, e.kind, e.content_id)) entries.push_back(e);
    // The push below does not look for duplicates, so the id has to be free at this point.
    if (has(entries, 101, HOST3D_PREVIEW_TEXTURE)) throw std::logic_error("host3d pack: preview texture id taken");
    raw_pack_entry preview;
    preview.kind = 101;
    preview.content_id = HOST3D_PREVIEW_TEXTURE;
    preview.payload = effect_direct_image_filled(8, 8, HOST3D_PREVIEW_ARGB);
    entries.push_back(preview);
    // The Battle row copies the arena variant of the fixture; the other rows copy the plain ring.
    for (const host3d_pack_row& row : host3d_pack_rows())
        add_course(entries, row.course_id == HOST3D_BATTLE_ID ? arena : ring, row, edit);
    // Sorting has to wait until add_course has appended its sections of mixed kinds.
    // host3d_voiceless_entries relies on this order to find its insertion point.
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

std::vector<raw_pack_entry> host3d_course_entries(const host3d_pack_row& row) {
    std::vector<raw_pack_entry> ring = course3d_fixture_entries();
    std::vector<raw_pack_entry> entries;
    // The edits tied to an id apply here too: a row with id 103 also brings the actor and coin
    // sections, while an id outside the pack's own gets a plain ring copy.
    add_course(entries, ring, row, {});
    return entries;
}

int host3d_pack_write(const char* path) { return host3d_pack_write(path, false); }

std::vector<raw_pack_entry> host3d_voiceless_entries() {
    std::vector<raw_pack_entry> entries = host3d_pack_entries();
    const raw_pack_entry* first = c3d_entry(entries, ORVANE_KIND_CHARACTER, 1);
    if (first == nullptr || has(entries, ORVANE_KIND_CHARACTER, HOST3D_SECOND_CLASS_0))
        throw std::logic_error("host3d pack: no character 1, or character 9 taken");
    // Character 1's row (class 0, its art and motion) under the new id.
    raw_pack_entry second = *first;
    // The id is held twice, in the section and at byte 4 of its payload, and both have to change.
    // The copy was taken before the insert below, which may move the storage `first` points into.
    second.content_id = HOST3D_SECOND_CLASS_0;
    le_put32(second.payload, 4, HOST3D_SECOND_CLASS_0);
    // Inserting before the first section that sorts after (character, 9) keeps the list ordered:
    // behind character 8, ahead of character 10 or the next kind. With no such section it goes to
    // the end.
    entries.insert(std::find_if(entries.begin(), entries.end(),
                                [](const raw_pack_entry& e) {
                                    return e.kind > ORVANE_KIND_CHARACTER ||
                                           (e.kind == ORVANE_KIND_CHARACTER && e.content_id > HOST3D_SECOND_CLASS_0);
                                }),
                   std::move(second));
    return entries;
}

int host3d_pack_write(const char* path, bool voiceless) {
    // A logic_error from either builder passes through to the caller; the returned status covers
    // only the write.
    const std::vector<uint8_t> image = raw_pack_write(voiceless ? host3d_voiceless_entries() : host3d_pack_entries());
    return orvane_atomic_write_tmp(path, image.data(), image.size());
}

const char* host3d_pack_path() {
    const char* p = std::getenv(HOST3D_PACK_ENV);
    // A variable that is set but empty counts as unset.
    return p && p[0] ? p : nullptr;
}

raw_pack_entry host3d_row_entry(uint32_t kind, uint32_t content_id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.payload = std::move(payload);
    return e;
}

void host3d_pack_build_with(std::vector<raw_pack_entry> rows, c3d_pack& out) {
    std::vector<raw_pack_entry> entries = host3d_pack_entries();
    for (raw_pack_entry& e : rows) entries.push_back(std::move(e));
    // Duplicates are kept: a row whose kind and id the pack already has ends up behind the pack's
    // own, since the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
        return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
    });
    c3d_pack_build(entries, out);
}

// The registry payload is rebuilt with this one binding, so a second call keeps only its own
// driver. Mesh `unit_mesh` is only named, not added. The kart mesh and kart row are appended
// without a duplicate check or a sort, so their ids should be new and the caller has to order the
// list if it needs that.
void host3d_add_driver_model(std::vector<raw_pack_entry>& entries, uint32_t driver, uint32_t unit_mesh,
                             uint32_t kart_mesh, uint32_t kart, const std::vector<model_kart_seat>& seats) {
    const model_binding_row row{ORVANE_MODEL_BINDING_DRIVER, driver, 0, 0, unit_mesh};
    if (raw_pack_entry* bindings = c3d_entry(entries, ORVANE_KIND_MODEL_BINDINGS, 1))
        bindings->payload = bnd1_payload({row});
    else
        entries.push_back(host3d_row_entry(ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload({row})));
    entries.push_back(host3d_row_entry(96, kart_mesh, msh1_unit_cube(1)));
    const int32_t placement[3] = {0, 0x8000, 0x4000};
    entries.push_back(host3d_row_entry(111, kart, krt3_payload(0, 0, kart_mesh, placement, seats)));
}
