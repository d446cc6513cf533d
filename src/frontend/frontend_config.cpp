/*
 * Reads asset pack sections into the tables the menus work from and answers lookups on the same
 * sections. build_frontend_config fills a grid of nine-cell pages and a list of course sets; the
 * two add functions append drivers behind the pages already there, so they need a config it has
 * filled. Course sets come from four catalogues, or from the course registry when the first is
 * absent, and the cup lookup repeats the whole build as a check before it reads its rows. The
 * motion readers share one validator, so the offsets they use afterwards need no checks of their
 * own.
 */
#include "frontend/frontend_config.h"

#include <cstring>

#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"

namespace {

constexpr uint32_t max_characters = 64;
constexpr uint32_t max_courses = 128;
// Five cups of four slots, the most the fallback in build_into can lay out in groups 0 to 4.
constexpr uint32_t default_catalogue_courses = 20;
constexpr uint32_t catalogue_count = 4;
constexpr uint64_t catalogue_header = 8;
// With one row per cup and slot, five cups can use no more than this. The four catalogues together
// reach 20 + 20 + 4 + 20 = 64 rows, exactly the course set capacity.
constexpr uint32_t catalogue_max_rows = 20;
constexpr uint32_t battle_max_rows = 4;
// Used by the song lookup alone, which accepts longer catalogues than read_catalogue does.
constexpr uint32_t song_max_rows = 64;
// Marks a page-0 cell that offers no class: the centre, an absent character, or one whose registry
// row could not be read.
constexpr uint8_t no_class = 255;

// Per catalogue id 1..4: the group of cup 0, the cup limit and the base-game course number limit.
constexpr uint8_t catalogue_group_base[catalogue_count] = {0, 5, ORVANE_FRONTEND_BATTLE_GROUP, 11};
constexpr uint32_t catalogue_cup_limit[catalogue_count] = {5, 5, 1, 5};
constexpr uint32_t catalogue_number_limit[catalogue_count] = {44, 52, 48, 256};

// The payload runs end to end: a 16-byte head, 37 position pairs of four bytes each up to 164,
// then 1024 four-byte sine values up to 4260. Five cup pairs add 20 bytes and give 4280.
constexpr uint64_t motion_size_plain = 4260;
constexpr uint64_t motion_size_cups = 4280;
// Counts the 8-byte block head and four 12-byte group heads, 4280 + 8 + 48, without letters. As
// validate_motion wants at least one 8-byte letter per group, the shortest heading payload that
// passes has 4368 bytes.
constexpr uint64_t motion_size_headings_min = 4336;
// Four groups of sixteen letters: 4280 + 8 + 4 x (12 + 16 x 8) = 4848.
constexpr uint64_t motion_size_headings_max = 4848;
constexpr uint64_t motion_positions_at = 16;
constexpr uint32_t motion_position_count = 37;
constexpr uint64_t motion_sine_at = 164;
constexpr uint32_t motion_sine_count = 1024;
constexpr uint64_t motion_cups_at = 4260;
constexpr uint32_t motion_cup_count = 5;
constexpr uint64_t motion_headings_at = 4280;
constexpr uint32_t heading_group_count = 4;
constexpr uint32_t heading_max_letters = 16;
// The heading setter of the flow holds letters and sine values to the same two limits, so what
// passes here is accepted there. Change them together.
constexpr int32_t position_limit = 1024;
constexpr int32_t sine_limit = 32768;

bool in_position_range(int32_t v) { return v >= -position_limit && v <= position_limit; }

// Ascending insert of a content id into a bounded list; false when the list is full.
bool insert_sorted(uint32_t* ids, uint32_t& count, uint32_t capacity, uint32_t id) {
    if (count >= capacity) return false;
    uint32_t at = count;
    // Only larger ids move up, so an equal id lands behind its twin and duplicates stay in the
    // list. Inserting 5 into 2, 7, 9 shifts 9 and 7 and writes at index 1.
    while (at > 0 && ids[at - 1] > id) {
        ids[at] = ids[at - 1];
        --at;
    }
    ids[at] = id;
    ++count;
    return true;
}

bool contains(const uint32_t* ids, uint32_t count, uint32_t id) {
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == id) return true;
    return false;
}

struct content_lists {
    uint32_t characters[max_characters];
    uint32_t character_count;
    uint32_t courses[max_courses];
    uint32_t course_count;
};

// Gathers the content ids of one section kind in ascending order, whatever order the pack stores
// them in. Finding none is a failure, as is an unreadable section or one more than the capacity,
// so build_into never goes on with an empty list.
bool collect_kind(const orvane_asset_pack* pack, uint32_t kind, uint32_t* ids, uint32_t& count, uint32_t capacity) {
    count = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return false;
        if (s.kind == kind && !insert_sorted(ids, count, capacity, s.content_id)) return false;
    }
    return count > 0;
}

// The page-0 cell whose character id matches, in cell order; -1 when none does.
int page0_cell_of(const orvane_frontend_driver_slot* slots, uint32_t id) {
    // Reads all nine cells whatever the slot count is, so the table must hold a full first page.
    // config_usable makes sure of that for the add functions.
    for (uint32_t c = 0; c < ORVANE_FRONTEND_CELLS_PER_PAGE; ++c)
        if (slots[c].character_id == id) return static_cast<int>(c);
    return -1;
}

// Holds on every page, not just the first: indices 4, 13, 22 and so on are kept free of drivers.
bool is_centre(uint64_t index) { return index % ORVANE_FRONTEND_CELLS_PER_PAGE == ORVANE_FRONTEND_CENTRE_CELL; }

// Reads catalogue `id` (1..4) into the course sets. 1 read, 0 absent, -1 failure.
int read_catalogue(const orvane_asset_pack* pack, uint32_t id, const content_lists& lists,
                   orvane_frontend_course_set* sets, uint64_t& set_count) {
    orvane_asset_pack_section s{};
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_COURSE_CATALOGUE, id, &s);
    // Only a missing section counts as absent, which lets build_into choose its fallback. Any
    // other lookup error fails the build.
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return 0;
    if (found != ORVANE_ASSET_PACK_OK) return -1;
    if ((s.version != 1 && s.version != 2) || s.size < catalogue_header || !s.data || !orvane_tag_is(s.data, "CAT1"))
        return -1;
    // Version 2 rows add a 32-bit course number at offset 8; the first eight bytes are read alike
    // in both versions.
    const uint64_t row_size = s.version == 1 ? 8 : 12;
    const uint32_t rows = orvane_le32(s.data + 4);
    const uint32_t max_rows = id == 3 ? battle_max_rows : catalogue_max_rows;
    // The size must match the row count exactly, for instance 8 + 12 x 20 = 248 bytes for a full
    // version 2 catalogue, so the loop below cannot read past the payload.
    if (rows > max_rows || s.size != catalogue_header + row_size * rows) return -1;
    const uint32_t c = id - 1;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = s.data + catalogue_header + row_size * r;
        const uint32_t course = orvane_le32(row);
        const uint8_t cup = row[4];
        const uint8_t slot = row[5];
        if (id == 4 && course >= 256) return -1;
        if (s.version == 2 && orvane_le32(row + 8) >= catalogue_number_limit[c]) return -1;
        // The cup limits keep the groups of the catalogues apart: 0 to 4, 5 to 9, 10, and 11 to
        // 15. Cup 2 of catalogue 4 becomes group 13.
        if (cup >= catalogue_cup_limit[c] || slot > 3) return -1;
        if (!contains(lists.courses, lists.course_count, course)) return -1;
        const uint8_t group = static_cast<uint8_t>(catalogue_group_base[c] + cup);
        // Sets from earlier catalogues are searched as well, so a course is offered at one place
        // only and a group and slot name a single course.
        for (uint64_t e = 0; e < set_count; ++e)
            if (sets[e].course_id == course || (sets[e].group == group && sets[e].slot == slot)) return -1;
        if (set_count >= ORVANE_FRONTEND_COURSE_SET_CAPACITY) return -1;
        sets[set_count++] = {course, group, slot, 1};
    }
    return 1;
}

// The whole build into the caller's scratch tables; false on any failure.
bool build_into(const orvane_asset_pack* pack, orvane_frontend_driver_slot* slots, uint64_t& slot_count,
                orvane_frontend_course_set* sets, uint64_t& set_count) {
    // Index 72 must start a page: it is then never a centre, so the centre step below cannot write
    // past the table, and padding the last page stops at 72 at the latest.
    static_assert(ORVANE_FRONTEND_SLOT_CAPACITY % ORVANE_FRONTEND_CELLS_PER_PAGE == 0);
    content_lists lists{};
    if (!collect_kind(pack, ORVANE_KIND_CHARACTER, lists.characters, lists.character_count, max_characters))
        return false;
    if (!collect_kind(pack, ORVANE_KIND_COURSE_REGISTRY, lists.courses, lists.course_count, max_courses))
        return false;

    // Page 0 sets only some of its fields and relies on zeros in the rest, voice_id among them.
    for (uint64_t i = 0; i < ORVANE_FRONTEND_SLOT_CAPACITY; ++i) slots[i] = {};
    uint8_t classes[ORVANE_FRONTEND_CELLS_PER_PAGE];
    for (uint32_t c = 0; c < ORVANE_FRONTEND_CELLS_PER_PAGE; ++c) {
        classes[c] = no_class;
        if (c == ORVANE_FRONTEND_CENTRE_CELL) {
            // The centre counts as present but keeps character id 0, which the flow's init demands
            // of it.
            slots[c].present = 1;
            continue;
        }
        // Ids 1 to 8 run round the centre: cells 0 to 3 hold 1 to 4, cells 5 to 8 hold 5 to 8. An
        // absent character keeps its id and loses only the present mark; the flow's init refuses
        // id 0 in these cells.
        const uint32_t id = c < ORVANE_FRONTEND_CENTRE_CELL ? c + 1 : c;
        slots[c].character_id = id;
        slots[c].present = contains(lists.characters, lists.character_count, id) ? 1 : 0;
    }

    orvane_driver_roster roster{};
    if (orvane_content_registry_driver_roster(pack, &roster) != 0) return false;
    for (uint32_t c = 0; c < ORVANE_FRONTEND_CELLS_PER_PAGE; ++c) {
        if (c == ORVANE_FRONTEND_CENTRE_CELL || !slots[c].present) continue;
        orvane_content_character row{};
        // A failed lookup is tolerated here and just leaves the cell without a class. For a roster
        // driver the same failure ends the build.
        if (orvane_content_registry_character(pack, slots[c].character_id, &row) == 0)
            classes[c] = static_cast<uint8_t>(row.character_class);
    }

    uint64_t next = ORVANE_FRONTEND_CELLS_PER_PAGE;
    for (uint64_t e = 0; e < roster.count; ++e) {
        // Five roster drivers take slots 9 to 12 and 14, with 13 left empty as the centre of page
        // 1. Padding then brings the count to 18.
        if (is_centre(next)) slots[next++] = {};
        if (next >= ORVANE_FRONTEND_SLOT_CAPACITY) return false;
        const orvane_driver_roster_entry& entry = roster.entries[e];
        orvane_content_character row{};
        if (orvane_content_registry_character(pack, entry.character_id, &row) != 0) return false;
        int base = -1;
        // The lowest cell with the driver's class becomes its base. Without one there is no cell
        // or fallback voice to give the driver, so the build fails.
        for (uint32_t c = 0; c < ORVANE_FRONTEND_CELLS_PER_PAGE && base < 0; ++c)
            if (classes[c] == row.character_class) base = static_cast<int>(c);
        if (base < 0) return false;
        if (page0_cell_of(slots, entry.character_id) >= 0) return false;
        orvane_frontend_driver_slot& slot = slots[next++];
        slot = {};
        slot.character_id = entry.character_id;
        slot.present = 1;
        // A roster voice of 0 means that the driver borrows the voice of its base character.
        slot.voice_id = entry.voice != 0 ? entry.voice : slots[base].character_id;
        slot.base_cell = static_cast<uint8_t>(base);
        slot.roster_cell = entry.select_byte;
    }
    while (next % ORVANE_FRONTEND_CELLS_PER_PAGE != 0) slots[next++] = {};
    slot_count = next;

    set_count = 0;
    for (uint32_t id = 1; id <= catalogue_count; ++id) {
        const int r = read_catalogue(pack, id, lists, sets, set_count);
        if (r < 0) return false;
        // Without catalogue 1 the registry courses fill groups 0 to 4 in ascending id order: index
        // 13 goes to group 3, slot 1. The loop then ends, since every registry course is already
        // placed and any row of a later catalogue would be refused as a repeat.
        if (r == 0 && id == 1) {
            if (lists.course_count > default_catalogue_courses) return false;
            for (uint32_t i = 0; i < lists.course_count; ++i)
                sets[set_count++] = {lists.courses[i], static_cast<uint8_t>(i / 4), static_cast<uint8_t>(i % 4), 1};
            break;
        }
    }
    return set_count > 0;
}

// Places appended drivers from the current count on; false (nothing kept) when slot 72 is reached.
struct append_row {
    uint32_t id;
    uint32_t voice;
    uint8_t base_cell;
};

// Writes straight into the live grid from slot_count on, stepping over each centre, and raises the
// count only at the end. From slot 63 eight drivers fit, in 63 to 66 and 68 to 71; a ninth
// overflows.
bool place_appended(const append_row* rows, size_t count, uint8_t platform, orvane_frontend_driver_slot* slots,
                    orvane_frontend_config* config) {
    const uint64_t old_count = config->slot_count;
    uint64_t next = old_count;
    // Empty cells carry the platform too, so centres and padding written here answer with the same
    // platform as the drivers beside them.
    auto cleared = [platform]() {
        orvane_frontend_driver_slot s{};
        s.platform = platform;
        return s;
    };
    // Undoes a partial run by wiping everything past the old count. The count itself has not
    // changed yet.
    auto overflow = [&]() {
        for (uint64_t i = old_count; i < ORVANE_FRONTEND_SLOT_CAPACITY; ++i) slots[i] = {};
        return false;
    };
    for (size_t i = 0; i < count; ++i) {
        if (next < ORVANE_FRONTEND_SLOT_CAPACITY && is_centre(next)) slots[next++] = cleared();
        if (next >= ORVANE_FRONTEND_SLOT_CAPACITY) return overflow();
        orvane_frontend_driver_slot& s = slots[next++];
        s = cleared();
        s.character_id = rows[i].id;
        s.present = 1;
        s.voice_id = rows[i].voice;
        s.base_cell = rows[i].base_cell;
        s.is_3d = 1;
    }
    while (next % ORVANE_FRONTEND_CELLS_PER_PAGE != 0) slots[next++] = cleared();
    config->slot_count = next;
    return true;
}

bool slot_holds(const orvane_frontend_driver_slot* slots, uint64_t count, uint32_t id) {
    for (uint64_t i = 0; i < count; ++i)
        if (slots[i].character_id == id) return true;
    return false;
}

// The config must describe this very slot table, because drivers are written through one pointer
// and counted through the other.
bool config_usable(const orvane_frontend_driver_slot* slots, const orvane_frontend_config* config) {
    return slots && config && config->slots == slots && config->slot_count >= ORVANE_FRONTEND_CELLS_PER_PAGE &&
           config->slot_count <= ORVANE_FRONTEND_SLOT_CAPACITY;
}

// Checks tags, sizes and value ranges before a reader uses the payload. The size alone selects the
// layout: 4260 bytes end after the sine table, 4280 add the cup positions, and anything longer
// must carry a heading block.
bool validate_motion(const uint8_t* p, uint64_t size) {
    const bool size_ok = size == motion_size_plain || size == motion_size_cups ||
                         (size >= motion_size_headings_min && size <= motion_size_headings_max);
    if (!size_ok || !orvane_tag_is(p, "FEM1")) return false;
    if (orvane_le32(p + 4) != 9 || orvane_le32(p + 8) != 14 || orvane_le32(p + 12) != 5) return false;
    for (uint32_t i = 0; i < motion_position_count * 2; ++i)
        if (!in_position_range(orvane_le16s(p + motion_positions_at + 2 * i))) return false;
    for (uint32_t i = 0; i < motion_sine_count; ++i) {
        const int32_t v = orvane_le32s(p + motion_sine_at + 4 * i);
        if (v < -sine_limit || v > sine_limit) return false;
    }
    if (size > motion_size_plain)
        for (uint32_t i = 0; i < motion_cup_count * 2; ++i)
            if (!in_position_range(orvane_le16s(p + motion_cups_at + 2 * i))) return false;
    if (size <= motion_size_cups) return true;
    if (!orvane_tag_is(p + motion_headings_at, "MHG1") || orvane_le32(p + motion_headings_at + 4) != heading_group_count)
        return false;
    uint64_t at = motion_headings_at + 8;
    for (uint32_t g = 0; g < heading_group_count; ++g) {
        // The tests subtract from the size instead of adding to the offset. As at never passes
        // size, the unsigned difference cannot wrap.
        if (size - at < 12) return false;
        const uint32_t letters = orvane_le32(p + at);
        if (letters < 1 || letters > heading_max_letters || orvane_le32(p + at + 4) == 0) return false;
        if (size - at - 12 < uint64_t{letters} * 8) return false;
        at += 12;
        for (uint32_t l = 0; l < letters; ++l, at += 8)
            if (orvane_le32(p + at) == 0 || !in_position_range(orvane_le16s(p + at + 4)) ||
                !in_position_range(orvane_le16s(p + at + 6)))
                return false;
    }
    // Trailing bytes are refused: the last letter must end exactly at the end of the payload.
    return at == size;
}

// The motion section when present: 1 found and valid, 0 absent, -1 invalid.
int find_motion(const orvane_asset_pack* pack, orvane_asset_pack_section& s) {
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_FRONTEND_MOTION, 1, &s);
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return 0;
    if (found != ORVANE_ASSET_PACK_OK || s.version < 1 || s.version > 3 || !s.data) return -1;
    return validate_motion(s.data, s.size) ? 1 : -1;
}

}  // namespace

int build_frontend_config(const orvane_asset_pack* pack, orvane_frontend_driver_slot* slots,
                          orvane_frontend_course_set* course_sets, orvane_frontend_config* config) {
    if (!pack || !slots || !course_sets || !config) return 0;
    // Built in local tables first, so a failure leaves the caller's three outputs as they were. On
    // success only the entries up to each count are copied, and whatever the caller had beyond
    // them stays.
    orvane_frontend_driver_slot built_slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set built_sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    uint64_t slot_count = 0;
    uint64_t set_count = 0;
    if (!build_into(pack, built_slots, slot_count, built_sets, set_count)) return 0;
    for (uint64_t i = 0; i < slot_count; ++i) slots[i] = built_slots[i];
    for (uint64_t i = 0; i < set_count; ++i) course_sets[i] = built_sets[i];
    *config = {slots, slot_count, course_sets, set_count};
    return 1;
}

int orvane_frontend_add_3d_drivers(const orvane_driver_3d_row* rows, size_t count,
                                   orvane_frontend_driver_slot* slots, orvane_frontend_config* config) {
    if (!config_usable(slots, config) || (count > 0 && !rows)) return 0;
    append_row kept[ORVANE_FRONTEND_SLOT_CAPACITY];
    size_t kept_count = 0;
    for (size_t i = 0; i < count; ++i) {
        const orvane_driver_3d_row& r = rows[i];
        // Flag bit 0 admits a row to the grid. A driver already shown is skipped rather than
        // refused, and so is one whose donor has no page-0 cell, since the donor supplies both
        // voice and base cell.
        if ((r.flags & 1u) == 0 || slot_holds(slots, config->slot_count, r.driver_id)) continue;
        const int cell = page0_cell_of(slots, r.donor_driver);
        if (cell < 0) continue;
        // More kept rows than slots can only overflow; one past the capacity is enough to tell.
        if (kept_count == ORVANE_FRONTEND_SLOT_CAPACITY) break;
        kept[kept_count++] = {r.driver_id, r.donor_driver, static_cast<uint8_t>(cell)};
    }
    return place_appended(kept, kept_count, 0, slots, config) ? 1 : 0;
}

int orvane_frontend_add_platform_drivers(const orvane_driver_3d_row* rows, size_t count, uint8_t platform,
                                         orvane_frontend_driver_slot* slots, orvane_frontend_config* config) {
    // The count must end on a full page, otherwise the first platform driver would share a page
    // with others. Platform 0 is refused because it marks the base game.
    if (!config_usable(slots, config) || platform == 0 || config->slot_count % ORVANE_FRONTEND_CELLS_PER_PAGE != 0)
        return 0;
    if (count == 0) return 1;
    if (!rows) return 0;
    append_row kept[ORVANE_FRONTEND_SLOT_CAPACITY];
    size_t kept_count = 0;
    for (size_t i = 0; i < count; ++i) {
        const orvane_driver_3d_row& r = rows[i];
        append_row a{};
        // A page-0 character is repeated on the platform's page with its own voice and cell, even
        // without flag bit 0. Any other driver needs the bit and a donor on page 0.
        const int own = page0_cell_of(slots, r.driver_id);
        if (own >= 0) {
            a = {r.driver_id, r.driver_id, static_cast<uint8_t>(own)};
        } else {
            const int cell = page0_cell_of(slots, r.donor_driver);
            if ((r.flags & 1u) == 0 || cell < 0) continue;
            a = {r.driver_id, r.donor_driver, static_cast<uint8_t>(cell)};
        }
        // Page 0 takes nine of the 72 slots, so 72 kept rows already overflow and the remaining
        // rows cannot change the answer.
        if (kept_count == ORVANE_FRONTEND_SLOT_CAPACITY) break;
        kept[kept_count++] = a;
    }
    return place_appended(kept, kept_count, platform, slots, config) ? 1 : 0;
}

// Maps the group to a catalogue, a cup and a code, then collects that cup's rows: group 13 gives
// catalogue 4, cup 2, code 3. Battle group 10 returns 0. The caller's cup is written only when at
// least one slot is filled.
unsigned orvane_frontend_cup_tracks(const orvane_asset_pack* pack, uint8_t group, orvane_frontend_cup* cup) {
    if (!pack || !cup) return 0;
    uint32_t catalogue = 0;
    uint8_t cup_index = 0;
    uint8_t catalog_code = 0;
    if (group <= 4) {
        catalogue = 1, cup_index = group, catalog_code = 0;
    } else if (group <= 9) {
        catalogue = 2, cup_index = static_cast<uint8_t>(group - 5), catalog_code = 1;
    } else if (group >= 11 && group <= 15) {
        catalogue = 4, cup_index = static_cast<uint8_t>(group - 11), catalog_code = 3;
    } else {
        return 0;
    }
    // The tables of this build are thrown away. It runs so that a pack the menus could not be
    // built from fails here too.
    orvane_frontend_driver_slot scratch_slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set scratch_sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    uint64_t slot_count = 0;
    uint64_t set_count = 0;
    if (!build_into(pack, scratch_slots, slot_count, scratch_sets, set_count)) return 0;
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_COURSE_CATALOGUE, catalogue, &s) != ORVANE_ASSET_PACK_OK)
        return 0;
    // Version 1 rows end before the course number, so base_numbers can come from version 2 alone.
    if (s.version != 2 || s.size < catalogue_header || !s.data || !orvane_tag_is(s.data, "CAT1")) return 0;
    const uint32_t rows = orvane_le32(s.data + 4);
    if (rows > catalogue_max_rows || s.size != catalogue_header + 12ull * rows) return 0;
    orvane_frontend_cup found{};
    found.cup = cup_index;
    found.catalog = catalog_code;
    unsigned filled = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = s.data + catalogue_header + 12ull * r;
        if (row[4] != cup_index) continue;
        const uint8_t slot = row[5];
        if (slot > 3) return 0;
        const uint8_t number = row[8];
        // Two slots of a cup may not share a number. Only filled slots are compared, because the
        // others still hold 0, which is a valid number.
        for (uint8_t other = 0; other < 4; ++other)
            if (other != slot && (filled & (1u << other)) && found.base_numbers[other] == number) return 0;
        found.course_ids[slot] = orvane_le32(row);
        found.base_numbers[slot] = number;
        filled |= 1u << slot;
    }
    if (filled != 0) *cup = found;
    return filled;
}

int orvane_frontend_gp_cup(const orvane_asset_pack* pack, uint8_t group, orvane_frontend_cup* cup) {
    if (!cup) return 0;
    orvane_frontend_cup found{};
    // 15 has all four slot bits set. The local copy keeps a partly filled cup, which the call does
    // write, from reaching the caller.
    if (orvane_frontend_cup_tracks(pack, group, &found) != 15u) return 0;
    *cup = found;
    return 1;
}

// Walks the catalogues in id order and lets the first row of the course decide, so a song of 0
// there ends the search with 0. Absent catalogues are skipped, while a malformed one reached
// before the course fails the lookup.
int orvane_frontend_course_song(const orvane_asset_pack* pack, uint32_t course_id, uint16_t* song) {
    if (!pack || !song) return 0;
    for (uint32_t id = 1; id <= catalogue_count; ++id) {
        orvane_asset_pack_section s{};
        const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_COURSE_CATALOGUE, id, &s);
        if (found == ORVANE_ASSET_PACK_NOT_FOUND) continue;
        if (found != ORVANE_ASSET_PACK_OK) return 0;
        if ((s.version != 1 && s.version != 2) || s.size < catalogue_header || !s.data ||
            !orvane_tag_is(s.data, "CAT1"))
            return 0;
        const uint64_t row_size = s.version == 1 ? 8 : 12;
        const uint32_t rows = orvane_le32(s.data + 4);
        if (rows > song_max_rows || s.size != catalogue_header + row_size * rows) return 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* row = s.data + catalogue_header + row_size * r;
            if (orvane_le32(row) != course_id) continue;
            const uint16_t value = orvane_le16(row + 6);
            if (value == 0) return 0;
            *song = value;
            return 1;
        }
    }
    return 0;
}

int orvane_frontend_motion_load(const orvane_asset_pack* pack, orvane_frontend_motion* out) {
    if (!pack || !out) return 0;
    *out = {};
    orvane_asset_pack_section s{};
    const int r = find_motion(pack, s);
    if (r < 0) return 0;
    // The view points into the pack, so it holds only as long as the pack's data stays in place.
    if (r > 0) *out = {s.data, s.size};
    return 1;
}

int orvane_frontend_motion_rules_read(const orvane_asset_pack* pack, orvane_frontend_motion_rules* out) {
    if (!pack || !out) return 0;
    orvane_asset_pack_section s{};
    const int r = find_motion(pack, s);
    if (r < 0) return 0;
    orvane_frontend_motion_rules rules{};
    if (r == 0) {
        *out = rules;
        return 1;
    }
    rules.present = 1;
    rules.sine_table = s.data + motion_sine_at;
    // Takes every 32nd value: i = 0 reads index 32 at byte 128 and i = 7 reads index 256 at byte
    // 1024, inside the 4096-byte table.
    for (uint32_t i = 0; i < 8; ++i) rules.cursor_sine[i] = orvane_le32s(rules.sine_table + 4 * (32 * (i + 1)));
    if (s.size > motion_size_cups) {
        rules.has_headings = 1;
        // Repeats the walk of validate_motion without its bounds checks, because that run has
        // already proved them. A change to the block layout must be made in both.
        uint64_t at = motion_headings_at + 8;
        for (uint32_t g = 0; g < heading_group_count; ++g) {
            orvane_frontend_heading_group& group = rules.headings.groups[g];
            group.letter_count = static_cast<uint8_t>(orvane_le32(s.data + at));
            group.strip_image_id = orvane_le32(s.data + at + 4);
            group.strip_hash = orvane_le32(s.data + at + 8);
            at += 12;
            for (uint32_t l = 0; l < group.letter_count; ++l, at += 8)
                group.letters[l] = {orvane_le32(s.data + at), orvane_le16s(s.data + at + 4),
                                    orvane_le16s(s.data + at + 6)};
            orvane_asset_pack_section strip{};
            if (orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, group.strip_image_id, &strip) !=
                    ORVANE_ASSET_PACK_OK ||
                (!strip.data && strip.size != 0))
                return 0;
            // A strip that differs from its recorded hash is no error but sets the group's bit:
            // differences in groups 0 and 2 give 5. Only a strip that cannot be found, or has a
            // size but no data, fails the read.
            if (tova_fnv1a32(strip.data, strip.size) != group.strip_hash)
                rules.heading_art_flags = static_cast<uint8_t>(rules.heading_art_flags | (1u << g));
        }
    }
    *out = rules;
    return 1;
}
