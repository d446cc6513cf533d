/*
 * Resolves courses, characters and extra drivers from the rows of a pack and checks that the
 * sections they name are present. Lookups walk the pack on each call and keep no state between
 * calls. Character rows are parsed and checked by shared helpers; the roster is rebuilt from its
 * sections whenever a lookup must tell roster drivers from base drivers. Results are gathered in
 * locals and copied to the caller only on success, so a failing call leaves its output untouched.
 * The order of the checks matters, because the first failure decides the status returned.
 */
#include "pack/content_registry.h"

#include <utility>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// Tag and id take 8 bytes, the ten words after them 40, which leaves 20 bytes for the reserved
// words.
constexpr uint64_t course_row_size = 68;
constexpr uint64_t character_row_size = 24;
constexpr uint64_t roster_header_size = 8;
constexpr uint64_t roster_entry_size = 8;
constexpr uint64_t import_stamp_size = 8;
constexpr uint32_t base_import_stamp_id = 1;
constexpr uint32_t roster_max_character_id = 255;
constexpr uint8_t roster_max_select_byte = 8;
// Refused although it lies inside the range 0 to 8.
constexpr uint8_t roster_reserved_select_byte = 4;
constexpr uint8_t roster_max_voice = 8;

// Finds a row of `kind` by walking the pack: the first with content id `id`, or with id 0 the
// lowest content id (the first of equals). OK, NOT_FOUND, or BAD_MANIFEST when the walk fails.
int find_row(const orvane_asset_pack* pack, uint32_t kind, uint32_t id, orvane_asset_pack_section* out) {
    // Needed beside best because 0 is a possible content id and cannot mark an empty result.
    bool found = false;
    orvane_asset_pack_section best{};
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return ORVANE_CONTENT_BAD_MANIFEST;
        if (s.kind != kind) continue;
        // A nonzero id ends the walk at its first match, so a section that cannot be read further
        // on goes unnoticed. Id 0 has to see the whole pack; the strict comparison keeps the
        // earlier of two equal ids, so ids 5, 3, 3 yield the second section.
        if (id != 0) {
            if (s.content_id == id) {
                *out = s;
                return ORVANE_CONTENT_OK;
            }
        } else if (!found || s.content_id < best.content_id) {
            best = s;
            found = true;
        }
    }
    if (!found) return ORVANE_CONTENT_NOT_FOUND;
    *out = best;
    return ORVANE_CONTENT_OK;
}

// A referenced section: OK when present, NOT_FOUND when absent or named by id 0, BAD_MANIFEST
// when the walk fails.
int find_reference(const orvane_asset_pack* pack, uint32_t kind, uint32_t id) {
    // Must be caught here, because find_row takes id 0 as a request for the lowest id and would
    // accept an unrelated section.
    if (id == 0) return ORVANE_CONTENT_NOT_FOUND;
    orvane_asset_pack_section s{};
    // Only presence is tested; the payload of the referenced section is not looked at.
    return find_row(pack, kind, id, &s);
}

bool parse_course_row(const orvane_asset_pack_section& s, orvane_content_selection& out) {
    if (s.version != 1 || s.size != course_row_size || !s.data || !orvane_tag_is(s.data, "CRS1")) return false;
    // The id is stored in the payload and in the section entry; requiring them to agree means a
    // row found by content id really describes that course.
    if (orvane_le32(s.data + 4) != s.content_id) return false;
    out.course_id = orvane_le32(s.data + 4);
    // The order of these pointers is the order of the words in the payload, from byte 8 to byte
    // 47. Swapping two of them silently swaps the ids they receive.
    uint32_t* words[] = {&out.course_kind, &out.rules_id, &out.route_id, &out.world_id,
                         &out.material_id, &out.road_id, &out.sky_id, &out.minimap_id,
                         &out.hud_id, &out.collision_id};
    size_t at = 8;
    for (uint32_t* w : words) {
        *w = orvane_le32(s.data + at);
        at += 4;
    }
    // Continues at byte 48 of 68, so more than five reserved words would read past the row.
    for (uint32_t& w : out.course_reserved) {
        w = orvane_le32(s.data + at);
        at += 4;
    }
    return true;
}

// Six words fill the 24 bytes: tag, id and the four fields below. The class and the referenced ids
// are only read here; callers must check them.
bool parse_character_row(const orvane_asset_pack_section& s, orvane_content_character& out) {
    if (s.version != 1 || s.size != character_row_size || !s.data || !orvane_tag_is(s.data, "CHR1")) return false;
    if (orvane_le32(s.data + 4) != s.content_id) return false;
    out.character_id = orvane_le32(s.data + 4);
    out.character_word = orvane_le32(s.data + 8);
    out.graphics_id = orvane_le32(s.data + 12);
    out.motion_id = orvane_le32(s.data + 16);
    out.character_class = orvane_le32(s.data + 20);
    return true;
}

// A character row found in the pack, checked for layout (BAD_MANIFEST), then class and the
// graphics and motion it names (INCOMPATIBLE).
int check_character_row(const orvane_asset_pack* pack, const orvane_asset_pack_section& s,
                        orvane_content_character& out) {
    orvane_content_character row{};
    if (!parse_character_row(s, row)) return ORVANE_CONTENT_BAD_MANIFEST;
    if (row.character_class >= ORVANE_CONTENT_CLASS_COUNT) return ORVANE_CONTENT_INCOMPATIBLE;
    const std::pair<uint32_t, uint32_t> references[] = {{ORVANE_KIND_CHARACTER_GRAPHICS, row.graphics_id},
                                                        {ORVANE_KIND_DRIVER_MOTION, row.motion_id}};
    for (const auto& [kind, id] : references) {
        const int r = find_reference(pack, kind, id);
        // An absent graphics or motion section makes the character unusable, so the plain
        // NOT_FOUND is not passed on; a caller would read it as a missing character row.
        if (r == ORVANE_CONTENT_NOT_FOUND) return ORVANE_CONTENT_INCOMPATIBLE;
        if (r != ORVANE_CONTENT_OK) return r;
    }
    out = row;
    return ORVANE_CONTENT_OK;
}

// Roster entries have ids of at least 1, so asking for id 0 gives false.
bool roster_holds(const orvane_driver_roster& roster, uint32_t character_id) {
    for (uint64_t i = 0; i < roster.count; ++i)
        if (roster.entries[i].character_id == character_id) return true;
    return false;
}

// Appends the entries of one section to the roster built so far. A failure can leave earlier
// entries of the section in place, so the roster is usable only when the result is OK.
int merge_roster_section(const orvane_asset_pack* pack, const orvane_asset_pack_section& s,
                         orvane_driver_roster& roster) {
    if (s.version != 1 || s.size < roster_header_size || !s.data || !orvane_tag_is(s.data, "DRV1"))
        return ORVANE_CONTENT_BAD_MANIFEST;
    const uint32_t count = orvane_le32(s.data + 4);
    if (count < 1 || count > ORVANE_DRIVER_ROSTER_CAPACITY) return ORVANE_CONTENT_BAD_MANIFEST;
    // count is already bounded, and the exact size shows that each entry read below is present: 3
    // entries need 8 + 8 * 3 = 32 bytes.
    if (s.size != roster_header_size + roster_entry_size * count) return ORVANE_CONTENT_BAD_MANIFEST;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = s.data + roster_header_size + roster_entry_size * i;
        const uint32_t character_id = orvane_le32(e);
        const uint8_t select_byte = e[4];
        const uint8_t voice = e[5];
        if (select_byte > roster_max_select_byte || select_byte == roster_reserved_select_byte ||
            voice > roster_max_voice || e[6] != 0 || e[7] != 0)
            return ORVANE_CONTENT_BAD_MANIFEST;
        if (character_id < 1 || character_id > roster_max_character_id) return ORVANE_CONTENT_BAD_MANIFEST;
        // The roster carries over from one section to the next, so this catches a driver listed
        // twice in one section as well as one repeated in another.
        if (roster_holds(roster, character_id)) return ORVANE_CONTENT_INCOMPATIBLE;
        // The limit on count above covers one section; this one covers the merged total.
        if (roster.count >= ORVANE_DRIVER_ROSTER_CAPACITY) return ORVANE_CONTENT_INCOMPATIBLE;
        orvane_content_character c{};
        const int r = orvane_content_registry_character(pack, character_id, &c);
        // The driver's own row keeps its detailed status, so missing graphics stay INCOMPATIBLE
        // and only an absent row is renamed.
        if (r == ORVANE_CONTENT_NOT_FOUND) return ORVANE_CONTENT_MISSING_REFERENCE;
        if (r != ORVANE_CONTENT_OK) return r;
        // Voice 0 means that none is named. For a voice driver each failure, even a malformed row,
        // becomes MISSING_REFERENCE. The row in c is dropped, as the lookup serves only as a
        // check.
        if (voice != 0 && orvane_content_registry_character(pack, voice, &c) != ORVANE_CONTENT_OK)
            return ORVANE_CONTENT_MISSING_REFERENCE;
        roster.entries[roster.count] = {character_id, select_byte, voice};
        ++roster.count;
    }
    return ORVANE_CONTENT_OK;
}

// Merges every roster section once, in ascending content-id order whatever the pack order.
int build_roster(const orvane_asset_pack* pack, orvane_driver_roster& roster) {
    roster = {};
    // Without this flag the first round would skip a section with content id 0, since 0 is not
    // above the initial last_id.
    bool merged_any = false;
    uint32_t last_id = 0;
    // Each round takes the lowest content id above the last one merged, so ids 7, 2, 5 are merged
    // as 2, 5, 7. The rising last_id guarantees an end. Of sections that share an id, the first in
    // the pack is merged and the others are passed over.
    for (;;) {
        bool found = false;
        orvane_asset_pack_section pick{};
        for (uint32_t i = 0; i < pack->section_count; ++i) {
            orvane_asset_pack_section s{};
            if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK)
                return ORVANE_CONTENT_BAD_MANIFEST;
            if (s.kind != ORVANE_KIND_DRIVER_ROSTER || (merged_any && s.content_id <= last_id)) continue;
            if (!found || s.content_id < pick.content_id) {
                pick = s;
                found = true;
            }
        }
        // A pack without roster sections leaves here in the first round with an empty roster,
        // which is a valid result. The voice check below has to wait for this point, because a
        // later section may add the very driver that an earlier entry names as its voice.
        if (!found) break;
        const int r = merge_roster_section(pack, pick, roster);
        if (r != ORVANE_CONTENT_OK) return r;
        merged_any = true;
        last_id = pick.content_id;
    }
    // A voice must belong to a base driver, never to another roster driver.
    for (uint64_t i = 0; i < roster.count; ++i)
        if (roster_holds(roster, roster.entries[i].voice)) return ORVANE_CONTENT_INCOMPATIBLE;
    return ORVANE_CONTENT_OK;
}

}  // namespace

// Either id may be 0 to take the lowest one in the pack. The roster is not consulted, so a roster
// driver can be selected like any other character.
int orvane_content_registry_select(const orvane_asset_pack* pack, uint32_t course_id, uint32_t character_id,
                                   orvane_content_selection* out) {
    if (!pack || !out) return ORVANE_CONTENT_INVALID_ARGUMENT;
    if (pack->section_count == 0) return ORVANE_CONTENT_NOT_FOUND;
    orvane_asset_pack_section course{};
    orvane_asset_pack_section character{};
    int r = find_row(pack, ORVANE_KIND_COURSE_REGISTRY, course_id, &course);
    if (r != ORVANE_CONTENT_OK) return r;
    r = find_row(pack, ORVANE_KIND_CHARACTER, character_id, &character);
    if (r != ORVANE_CONTENT_OK) return r;

    orvane_content_selection selection{};
    orvane_content_character row{};
    // The character row is parsed directly and not through check_character_row, because an absent
    // graphics or motion section must count here as MISSING_REFERENCE, not INCOMPATIBLE.
    if (!parse_course_row(course, selection) || !parse_character_row(character, row))
        return ORVANE_CONTENT_BAD_MANIFEST;
    if (row.character_class >= ORVANE_CONTENT_CLASS_COUNT) return ORVANE_CONTENT_INCOMPATIBLE;

    // In this order, so that the first missing section decides.
    const std::pair<uint32_t, uint32_t> references[] = {
        {ORVANE_KIND_RACE_RULES, selection.rules_id},
        {ORVANE_KIND_ROUTE, selection.route_id},
        {ORVANE_KIND_WORLD, selection.world_id},
        {ORVANE_KIND_COURSE_MATERIAL, selection.material_id},
        {ORVANE_KIND_ROAD, selection.road_id},
        {ORVANE_KIND_SKY, selection.sky_id},
        {ORVANE_KIND_MINIMAP, selection.minimap_id},
        {ORVANE_KIND_HUD_LAYOUT, selection.hud_id},
        {ORVANE_KIND_COLLISION_RULES, selection.collision_id},
        {ORVANE_KIND_CHARACTER_GRAPHICS, row.graphics_id},
        {ORVANE_KIND_DRIVER_MOTION, row.motion_id},
    };
    for (const auto& [kind, id] : references) {
        r = find_reference(pack, kind, id);
        if (r == ORVANE_CONTENT_NOT_FOUND) return ORVANE_CONTENT_MISSING_REFERENCE;
        if (r != ORVANE_CONTENT_OK) return r;
    }
    selection.character_id = row.character_id;
    selection.character_word = row.character_word;
    selection.graphics_id = row.graphics_id;
    selection.motion_id = row.motion_id;
    selection.character_class = row.character_class;
    *out = selection;
    return ORVANE_CONTENT_OK;
}

// Id 0 is refused, since find_row would answer it with the lowest character. This function never
// builds the roster, which lets merge_roster_section call it without recursion.
int orvane_content_registry_character(const orvane_asset_pack* pack, uint32_t character_id,
                                      orvane_content_character* out) {
    if (!pack || !out || character_id == 0) return ORVANE_CONTENT_INVALID_ARGUMENT;
    orvane_asset_pack_section s{};
    const int r = find_row(pack, ORVANE_KIND_CHARACTER, character_id, &s);
    if (r != ORVANE_CONTENT_OK) return r;
    return check_character_row(pack, s, *out);
}

int orvane_content_registry_driver_roster(const orvane_asset_pack* pack, orvane_driver_roster* out) {
    if (!pack || !out) return ORVANE_CONTENT_INVALID_ARGUMENT;
    // Left unset because build_roster clears it first.
    orvane_driver_roster roster;
    const int r = build_roster(pack, roster);
    if (r != ORVANE_CONTENT_OK) return r;
    *out = roster;
    return ORVANE_CONTENT_OK;
}

// Finds the one base driver of a class, meaning a character of that class that is not in the
// roster. If characters 3 and 40 share a class and 40 is a roster driver, the answer is 3; if
// neither is in the roster, the class is ambiguous and the result is INCOMPATIBLE.
int orvane_content_registry_find_character_class(const orvane_asset_pack* pack, uint32_t character_class,
                                                 orvane_content_character* out) {
    if (!pack || !out) return ORVANE_CONTENT_INVALID_ARGUMENT;
    if (character_class >= ORVANE_CONTENT_CLASS_COUNT) return ORVANE_CONTENT_INCOMPATIBLE;
    orvane_driver_roster roster;
    int r = build_roster(pack, roster);
    if (r != ORVANE_CONTENT_OK) return r;
    if (pack->section_count == 0) return ORVANE_CONTENT_NOT_FOUND;
    // Every character row is checked, also those of other classes: a broken row fails the lookup.
    uint32_t matches = 0;
    orvane_content_character match{};
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return ORVANE_CONTENT_BAD_MANIFEST;
        if (s.kind != ORVANE_KIND_CHARACTER) continue;
        orvane_content_character c{};
        r = check_character_row(pack, s, c);
        if (r != ORVANE_CONTENT_OK) return r;
        // Comes after the row check, so broken rows of roster drivers also fail the lookup.
        if (c.character_class != character_class || roster_holds(roster, c.character_id)) continue;
        // Counting goes on past the first match so that a second one is detected below.
        if (matches++ == 0) match = c;
    }
    if (matches == 0) return ORVANE_CONTENT_NOT_FOUND;
    if (matches > 1) return ORVANE_CONTENT_INCOMPATIBLE;
    *out = match;
    return ORVANE_CONTENT_OK;
}

// Restores a driver from a saved class and roster id. Roster id 0 stands for the base driver of
// the class; another id must still be in the roster.
int orvane_content_registry_saved_driver(const orvane_asset_pack* pack, uint32_t character_class, uint32_t roster_id,
                                         orvane_content_character* out) {
    if (roster_id == 0) return orvane_content_registry_find_character_class(pack, character_class, out);
    if (!pack || !out) return ORVANE_CONTENT_INVALID_ARGUMENT;
    orvane_driver_roster roster;
    int r = build_roster(pack, roster);
    if (r != ORVANE_CONTENT_OK) return r;
    if (roster.count == 0 || !roster_holds(roster, roster_id)) return ORVANE_CONTENT_NOT_FOUND;
    orvane_content_character c{};
    r = orvane_content_registry_character(pack, roster_id, &c);
    if (r != ORVANE_CONTENT_OK) return r;
    // The saved class must still match the row, so a character that has since changed class is
    // refused and not quietly accepted.
    if (c.character_class != character_class) return ORVANE_CONTENT_INCOMPATIBLE;
    *out = c;
    return ORVANE_CONTENT_OK;
}

// Picks the character whose voice is used. A roster driver 40 with voice 3 gives row 3; with voice
// 0 it gets the base driver of its class. The roster is built first, so a faulty roster fails the
// call even for a base driver.
int orvane_content_registry_voice_driver(const orvane_asset_pack* pack, uint32_t character_id,
                                         orvane_content_character* out) {
    if (!pack || !out) return ORVANE_CONTENT_INVALID_ARGUMENT;
    orvane_driver_roster roster;
    int r = build_roster(pack, roster);
    if (r != ORVANE_CONTENT_OK) return r;
    orvane_content_character c{};
    // Also rejects character id 0, and supplies the class needed for the fallback.
    r = orvane_content_registry_character(pack, character_id, &c);
    if (r != ORVANE_CONTENT_OK) return r;
    for (uint64_t i = 0; i < roster.count; ++i) {
        const orvane_driver_roster_entry& e = roster.entries[i];
        if (e.character_id == character_id && e.voice != 0)
            return orvane_content_registry_character(pack, e.voice, out);
    }
    // The base driver of the class speaks for a character without a voice of its own.
    return orvane_content_registry_find_character_class(pack, c.character_class, out);
}

const char* orvane_content_status_name(int code) {
    switch (code) {
        case ORVANE_CONTENT_OK: return "ok";
        case ORVANE_CONTENT_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_CONTENT_NOT_FOUND: return "not_found";
        case ORVANE_CONTENT_BAD_MANIFEST: return "bad_manifest";
        case ORVANE_CONTENT_MISSING_REFERENCE: return "missing_reference";
        case ORVANE_CONTENT_INCOMPATIBLE: return "incompatible";
        default: return "invalid_status";
    }
}

// Returns 0 for a null pack, an absent stamp and a malformed one alike, so a stored version of 0
// cannot be told apart from these.
uint32_t orvane_content_import_version(const orvane_asset_pack* pack) {
    if (!pack) return 0;
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_IMPORT_STAMP, base_import_stamp_id, &s) !=
        ORVANE_ASSET_PACK_OK)
        return 0;
    if (s.version != 1 || s.size != import_stamp_size || !s.data || !orvane_tag_is(s.data, "IMP1")) return 0;
    return orvane_le32(s.data + 4);
}
