/*
 * Turns the scenery and hazard sections of one course into the records its props and hazards start
 * from. The loader works in two passes: it first finds and checks the sections, then decodes their
 * rows into the caller's actors record and points the list entries at it. The decoding pass does
 * no range checks of its own, so it depends on the first pass having accepted the same bytes. The
 * lists point into the actors record, so they hold good only while that record stays in place.
 */
#include "pack/course_actor_rules.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// Highest x or y a row may hold, inclusive: 2048 in 16.16 fixed point (2048 * 65536).
constexpr uint32_t kMaxCoord = 0x8000000;

// What the last byte of a row, its object index, has to satisfy.
enum class index_rule : uint8_t {
    any,
    zero_in_version_1,  // version 1 numbers its actors by row position instead
    below_64,
};

// The families in the order their sections are processed.
enum family : uint8_t {
    lava_bubble,
    dolmar,
    crab,
    seagull,
    gulpa,
    snowman,
    falling_star,
    thundercloud,
    mouse,
    penguin,
    fantel,
    cannonball,
    family_count,
};

// The facts that differ between families when a section is checked. What a row becomes is left to
// the make_ function passed to write_family.
struct family_rule {
    uint32_t kind;
    // Four characters plus the terminating null.
    char tag[5];
    uint32_t max_version;
    index_rule index;
    // Besides refusing unknown variants, this keeps the table lookups of make_lava_bubble and
    // make_dolmar in range, as neither tests the variant again.
    bool (*variant_ok)(uint16_t);
};

bool only_0(uint16_t v) { return v == 0; }
bool up_to_1(uint16_t v) { return v <= 1; }
bool up_to_3(uint16_t v) { return v <= 3; }
bool up_to_5(uint16_t v) { return v <= 5; }
bool up_to_11(uint16_t v) { return v <= 11; }
// Has to agree with the 13 entries of kLavaRise and kLavaPeriod, just as up_to_11 has to agree
// with the 12 entries of kStarts.
bool up_to_12(uint16_t v) { return v <= 12; }
// The high bit and the low 15 bits are separate choices: make_crab takes the pose from the first
// and the direction from the rest.
bool crab_variant(uint16_t v) { return v <= 1 || (v >= 0x8000 && v <= 0x8002); }
bool mouse_variant(uint16_t v) { return v <= 1 || v == 0x8001; }

// Indexed by the family values, so a row added or moved here needs the same change in the enum.
constexpr family_rule kFamilies[family_count] = {
    {ORVANE_KIND_LAVA_BUBBLE_RULES, "LVB1", 2, index_rule::zero_in_version_1, up_to_12},
    {ORVANE_KIND_DOLMAR_RULES, "DLM1", 2, index_rule::zero_in_version_1, up_to_11},
    {ORVANE_KIND_CRAB_RULES, "CRB1", 1, index_rule::any, crab_variant},
    {ORVANE_KIND_SEAGULL_RULES, "SGL1", 1, index_rule::any, only_0},
    {ORVANE_KIND_GULPA_RULES, "GLP1", 1, index_rule::any, only_0},
    {ORVANE_KIND_SNOWMAN_RULES, "SNM1", 1, index_rule::any, only_0},
    {ORVANE_KIND_FALLING_STAR_RULES, "STR1", 1, index_rule::below_64, up_to_5},
    {ORVANE_KIND_THUNDERCLOUD_RULES, "TCD1", 1, index_rule::below_64, up_to_3},
    {ORVANE_KIND_MOUSE_RULES, "MUS1", 1, index_rule::below_64, mouse_variant},
    {ORVANE_KIND_PENGUIN_RULES, "PGN1", 1, index_rule::any, up_to_1},
    {ORVANE_KIND_FANTEL_RULES, "FAN1", 1, index_rule::any, up_to_1},
    {ORVANE_KIND_CANNONBALL_RULES, "CBL1", 1, index_rule::any, up_to_3},
};

// One 12-byte row in decoded form, the same for the twelve families. The variant is the part whose
// meaning changes from family to family.
struct actor_row {
    int32_t x;
    int32_t y;
    uint16_t variant;
    uint8_t parameter;  // the placement checkpoint
    uint8_t id;         // object index, or the row position where version 1 numbers by position
};

// A found section, or none (a failed lookup counts as absence).
bool find(const orvane_asset_pack* pack, uint32_t kind, uint32_t course_id, orvane_asset_pack_section* out) {
    return orvane_asset_pack_find_section(pack, kind, course_id, out) == ORVANE_ASSET_PACK_OK;
}

// The row count of a valid actor rules section, or -1.
int64_t check_actor_section(const orvane_asset_pack_section& s, const family_rule& rule) {
    if (s.version < 1 || s.version > rule.max_version) return -1;
    // The size test has to come before the tag test, which reads the first bytes of the data.
    if (s.data == nullptr || s.size < ORVANE_ACTOR_RULES_HEADER_SIZE || !orvane_tag_is(s.data, rule.tag)) return -1;
    const uint32_t count = orvane_le32(s.data + 4);
    // Limiting the count first also bounds the loop below and the number of records write_family
    // fills.
    if (count > ORVANE_ACTOR_RULES_MAX_ROWS) return -1;
    // The size must match exactly, so trailing bytes are refused too. Three rows, for example,
    // need 8 + 12 * 3 = 44 bytes.
    if (s.size != ORVANE_ACTOR_RULES_HEADER_SIZE + uint64_t{ORVANE_ACTOR_RULES_ROW_SIZE} * count) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = s.data + ORVANE_ACTOR_RULES_HEADER_SIZE + ORVANE_ACTOR_RULES_ROW_SIZE * i;
        // The coordinates are compared as unsigned values, so a negative one appears as a huge
        // number and fails the same test.
        if (orvane_le32(p) > kMaxCoord || orvane_le32(p + 4) > kMaxCoord) return -1;
        // The checkpoint has to lie in 0 to 127.
        if (p[10] & 0x80u) return -1;
        if (!rule.variant_ok(orvane_le16(p + 8))) return -1;
        const uint8_t index = p[11];
        if (rule.index == index_rule::below_64 && index > 63) return -1;
        // In version 1 the byte carries no number, so anything but 0 is refused here instead of
        // being silently replaced by the row position later.
        if (rule.index == index_rule::zero_in_version_1 && s.version == 1 && index != 0) return -1;
    }
    // A section with no rows is valid and gives 0, which the loader keeps apart from the -1 of a
    // missing or bad one.
    return count;
}

// Decodes row i of a section that check_actor_section has accepted, with i below its count.
// Neither is tested here.
actor_row read_actor_row(const orvane_asset_pack_section& s, const family_rule& rule, uint32_t i) {
    const uint8_t* p = s.data + ORVANE_ACTOR_RULES_HEADER_SIZE + ORVANE_ACTOR_RULES_ROW_SIZE * i;
    actor_row r;
    r.x = orvane_le32s(p);
    r.y = orvane_le32s(p + 4);
    r.variant = orvane_le16(p + 8);
    r.parameter = p[10];
    const bool by_position = rule.index == index_rule::zero_in_version_1 && s.version == 1;
    // The fifth row of a version 1 section gets id 4, whatever the family's later versions would
    // store. The row limit of 64 keeps the position within a byte.
    r.id = by_position ? static_cast<uint8_t>(i) : p[11];
    return r;
}

// Starting timer by variant. Variants 8 to 12 start 24 apart, from 146 down to 50, and share the
// period 180 in the next table, so they run out of step with one another.
constexpr int32_t kLavaRise[13] = {0, 100, 180, 140, 160, 200, 120, 30, 146, 122, 98, 74, 50};
constexpr uint16_t kLavaPeriod[13] = {90, 100, 90, 100, 140, 100, 90, 80, 180, 180, 180, 180, 180};

// As in the other make_ functions, the record starts zeroed, so a field that isn't assigned here
// begins at 0.
orvane_hazard_lava_bubble make_lava_bubble(const actor_row& r) {
    orvane_hazard_lava_bubble h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.timer = kLavaRise[r.variant];
    h.period = kLavaPeriod[r.variant];
    h.state = 1;
    h.checkpoint = r.parameter;
    h.order = r.id;
    return h;
}

// The variant picks a whole starting state from a table, since step, timer and state don't follow
// from it by a formula.
orvane_hazard_dolmar make_dolmar(const actor_row& r) {
    struct dolmar_start {
        int32_t step_x, step_y, timer;
        uint8_t state;
    };
    // Variants 0 to 3 have no step and differ only in their timers, 32 apart. Variants 4 to 9 step
    // by equal amounts of opposite sign on x and y, and 10 and 11 step along x alone.
    static constexpr dolmar_start kStarts[12] = {
        {0, 0, 1, 0},
        {0, 0, 33, 0},
        {0, 0, 65, 0},
        {0, 0, 97, 0},
        {-185685, 185685, 0, 0},
        {185685, -185685, 0, 16},
        {-0x20000, 0x20000, 32, 0},
        {-0x20000, 0x20000, 56, 18},
        {0x20000, -0x20000, 0, 0},
        {0x20000, -0x20000, 80, 36},
        {-109226, 0, 0, 9},
        {-109226, 0, 0, 36},
    };
    const dolmar_start& st = kStarts[r.variant];
    orvane_hazard_dolmar h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.step_x = st.step_x;
    h.step_y = st.step_y;
    h.timer = st.timer;
    h.variant = static_cast<uint8_t>(r.variant);
    h.state = st.state;
    h.flags = 3;
    h.checkpoint = r.parameter;
    h.order = r.id;
    return h;
}

orvane_hazard_crab make_crab(const actor_row& r) {
    orvane_hazard_crab h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    // The high bit is masked off so that it can't affect the direction: 1 and 0x8001 start along
    // y, while 0, 0x8000 and 0x8002 start along x.
    if ((r.variant & 0x7FFFu) == 1)
        h.velocity_y = 0x8000;
    else
        h.velocity_x = 0x8000;
    h.code = r.variant;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    // Variants 0x8000 to 0x8002 start in pose 2, the others in pose 0.
    h.pose = (r.variant & 0x8000u) ? 2 : 0;
    return h;
}

orvane_hazard_seagull make_seagull(const actor_row& r) {
    orvane_hazard_seagull h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.scale = 224;
    h.vertical_scale = 224;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    return h;
}

// Starts like the seagull, except that flags is 2 and not 3.
orvane_hazard_gulpa make_gulpa(const actor_row& r) {
    orvane_hazard_gulpa h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.scale = 224;
    h.vertical_scale = 224;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 2;
    return h;
}

orvane_hazard_snowman make_snowman(const actor_row& r) {
    orvane_hazard_snowman h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.state = 17;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    return h;
}

// Packs two choices into the variant: bit 0 gives the side of the swing and the bits above it the
// length of the pause.
orvane_hazard_falling_star make_falling_star(const actor_row& r) {
    orvane_hazard_falling_star h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.base_x_q16 = r.x;
    // Odd variants swing to the negative side first. The amount is 40 * 65536 either way.
    h.swing = (r.variant & 1u) ? -0x280000 : 0x280000;
    // Masking with 6 drops the swing bit and leaves 0, 2 or 4, so the pause is 32, 48 or 64.
    // Variant 5 gives 8 * 4 + 32 = 64 with a negative swing.
    h.pause = static_cast<uint16_t>(8 * (r.variant & 6u) + 32);
    h.scale = 224;
    h.state = 1;
    h.variant = static_cast<uint8_t>(r.variant);
    h.checkpoint = r.parameter;
    h.order = r.id;
    return h;
}

orvane_hazard_thundercloud make_thundercloud(const actor_row& r) {
    orvane_hazard_thundercloud h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    // 4 in 16.16 fixed point.
    h.height_q16 = 0x40000;
    h.state = 1;
    h.timer = 32;
    h.variant = static_cast<uint8_t>(r.variant);
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 1;
    h.pose = 4;
    return h;
}

orvane_hazard_mouse make_mouse(const actor_row& r) {
    // The whole variant word is compared, high bit included. Variant 0 starts along negative x, 1
    // along negative y, and 0x8001 starts with no velocity.
    const int32_t vx = r.variant == 0 ? -0x8000 : 0;
    const int32_t vy = r.variant == 1 ? -0x8000 : 0;
    orvane_hazard_mouse h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.velocity_x = vx;
    h.velocity_y = vy;
    // The starting velocity is stored a second time, apart from the current one, so it can still
    // be read once the current one has changed.
    h.start_velocity_x = vx;
    h.start_velocity_y = vy;
    h.scale = 256;
    h.code = r.variant;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    return h;
}

orvane_hazard_penguin make_penguin(const actor_row& r) {
    orvane_hazard_penguin h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.scale = 256;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    return h;
}

orvane_hazard_fantel make_fantel(const actor_row& r) {
    orvane_hazard_fantel h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    // 8 in 16.16 fixed point.
    h.base_height_q16 = 0x80000;
    h.state = 16;
    h.art_word = 0x4000;
    h.vertical_scale = 0x100;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.flags = 3;
    return h;
}

orvane_hazard_cannonball make_cannonball(const actor_row& r) {
    orvane_hazard_cannonball h{};
    h.x_q16 = r.x;
    h.y_q16 = r.y;
    h.state = 1;
    // Spreads the start of a group: variants 0 to 3 begin with timers of 0, 32, 64 and 96.
    h.timer = 32u * r.variant;
    h.scale_x = 256;
    h.scale_y = 256;
    h.checkpoint = r.parameter;
    h.order = r.id;
    h.art_bank = 4;
    return h;
}

// Fills one family's records from a checked section (rows = its count), or clears the family
// when the section is absent (rows < 0), and points the list entry at the records.
template <typename Record, Record (*make)(const actor_row&)>
void write_family(const orvane_asset_pack_section& s, const family_rule& rule, int64_t rows,
                  Record (&records)[ORVANE_HAZARD_FAMILY_MAX], const Record** list, uint64_t* count) {
    // The records themselves are left as they were. With a null pointer and a count of 0, nothing
    // reaches them through the list.
    if (rows < 0) {
        *list = nullptr;
        *count = 0;
        return;
    }
    // Clears the full array and not just the rows in use, so records of an earlier, longer load
    // don't remain behind the new ones.
    std::memset(records, 0, sizeof records);
    // The array must hold at least ORVANE_ACTOR_RULES_MAX_ROWS records, because that constant is
    // the only limit placed on rows.
    for (uint32_t i = 0; i < rows; ++i) records[i] = make(read_actor_row(s, rule, i));
    *list = records;
    *count = static_cast<uint64_t>(rows);
}

struct prop_row {
    int32_t x;
    int32_t y;
    uint8_t checkpoint;
    uint8_t art_frame;
    uint16_t scale;
    uint32_t code;
    uint8_t order;
};

// Leaves out bytes 17 to 19 of the row, which check_prop_section requires to be 0.
prop_row read_prop_row(const uint8_t* p) {
    prop_row r;
    r.x = orvane_le32s(p);
    r.y = orvane_le32s(p + 4);
    r.checkpoint = p[8];
    r.art_frame = p[9];
    r.scale = orvane_le16(p + 10);
    r.code = orvane_le32(p + 12);
    r.order = p[16];
    return r;
}

// The prop count of a valid version-4 scenery section, -1 for an invalid one, and -2 for the
// versions that carry no props.
int64_t check_prop_section(const orvane_asset_pack_section& s) {
    // Not an error: the course simply gets no props from this section. Version 3 does not count
    // among these and is refused by the next test.
    if (s.version <= 2) return -2;
    if (s.version != ORVANE_SCENERY_PROP_VERSION) return -1;
    if (s.data == nullptr || s.size < ORVANE_SCENERY_PROP_HEADER_SIZE || !orvane_tag_is(s.data, "SCN1")) return -1;
    if (orvane_le32(s.data + 12) != 0) return -1;
    const uint32_t count = orvane_le32(s.data + 4);
    // The number of picture sets that follow the rows. The frame numbers of the props are checked
    // against it.
    const uint32_t banks = orvane_le32(s.data + 8);
    if (count > ORVANE_COURSE_PROPS_MAX || banks > ORVANE_COURSE_PROPS_MAX) return -1;
    // A lower bound and not an exact size, because the picture sets come after the rows. They
    // aren't examined here.
    if (s.size < ORVANE_SCENERY_PROP_HEADER_SIZE + uint64_t{ORVANE_SCENERY_PROP_ROW_SIZE} * count) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = s.data + ORVANE_SCENERY_PROP_HEADER_SIZE + ORVANE_SCENERY_PROP_ROW_SIZE * i;
        if (orvane_le32(p) > kMaxCoord || orvane_le32(p + 4) > kMaxCoord) return -1;
        const prop_row r = read_prop_row(p);
        // Some props draw from the frames after their first one.
        const uint32_t type = r.code >> 16;
        // For type 0x86 the full code has to match, so other codes of that type count as using one
        // frame.
        uint32_t frames_used = 1;
        if (type == ORVANE_PROP_TYPE_GEARNOT) frames_used = 4;
        if (type == ORVANE_PROP_TYPE_ZEBBIN || r.code == 0x860000u) frames_used = 2;
        // The last frame used must exist as well: a prop with first frame 5 that uses four frames
        // needs at least 9 banks. Widening to 32 bits keeps the sum from wrapping.
        if (uint32_t{r.art_frame} + frames_used > banks) return -1;
        if (r.order > 63 || p[17] != 0 || orvane_le16(p + 18) != 0) return -1;
        orvane_course_prop probe;
        // A trial run on a throwaway prop. write_props repeats the call with the same values and
        // ignores its result, so a row that the call refuses has to be caught here.
        if (!orvane_course_prop_init(&probe, r.x, r.y, r.code, r.scale, r.art_frame)) return -1;
    }
    return count;
}

void write_props(const orvane_asset_pack_section& s, int64_t count, orvane_course_props* props,
                 orvane_course_actor_lists* lists) {
    // Reached with -2 for absent scenery or a version without props. The loader has already
    // returned on -1.
    if (count < 0) {
        lists->props = nullptr;
        lists->prop_count = 0;
        return;
    }
    std::memset(props, 0, sizeof *props);
    for (uint32_t i = 0; i < count; ++i) {
        const prop_row r = read_prop_row(s.data + ORVANE_SCENERY_PROP_HEADER_SIZE + ORVANE_SCENERY_PROP_ROW_SIZE * i);
        orvane_course_prop& prop = props->props[i];
        orvane_course_prop_init(&prop, r.x, r.y, r.code, r.scale, r.art_frame);
        // The init call takes neither value, so they are filled in after it.
        prop.checkpoint = r.checkpoint;
        prop.order = r.order;
    }
    props->count = static_cast<uint64_t>(count);
    lists->props = props->props;
    lists->prop_count = static_cast<uint64_t>(count);
}

}  // namespace

int orvane_course_actors_load(const orvane_asset_pack* pack, uint32_t course_id, orvane_course_actors* actors,
                              orvane_course_actor_lists* lists) {
    if (pack == nullptr || actors == nullptr || lists == nullptr) return 1;

    // Check every present section first, so that a refusal writes nothing.
    orvane_asset_pack_section scenery{};
    // Starts as "no props", so absent scenery takes the same path as a version that has none.
    int64_t prop_count = -2;
    if (find(pack, ORVANE_KIND_SCENERY, course_id, &scenery)) {
        prop_count = check_prop_section(scenery);
        if (prop_count == -1) return 3;
    }
    orvane_asset_pack_section sections[family_count]{};
    int64_t rows[family_count];
    for (int f = 0; f < family_count; ++f) {
        // Until the section is found, -1 means absent, and write_family reads it that way.
        rows[f] = -1;
        if (!find(pack, kFamilies[f].kind, course_id, &sections[f])) continue;
        rows[f] = check_actor_section(sections[f], kFamilies[f]);
        // For a section that was found, the same -1 means a failed check and ends the load, so
        // past this loop a negative count always stands for an absent family.
        if (rows[f] < 0) return 3;
    }

    // From here on nothing returns early. A new check that can fail belongs above this line, or a
    // refusal would leave the caller's records half written.
    write_props(scenery, prop_count, &actors->props, lists);
    orvane_course_actors& a = *actors;
    orvane_course_actor_lists& l = *lists;
    // The families are written out one by one because the record type and the make_ function are
    // template arguments, which a loop over the enum can't supply.
    write_family<orvane_hazard_lava_bubble, make_lava_bubble>(sections[lava_bubble], kFamilies[lava_bubble],
                                                              rows[lava_bubble], a.lava_bubbles, &l.lava_bubbles,
                                                              &l.lava_bubble_count);
    write_family<orvane_hazard_dolmar, make_dolmar>(sections[dolmar], kFamilies[dolmar], rows[dolmar], a.dolmars,
                                                    &l.dolmars, &l.dolmar_count);
    write_family<orvane_hazard_crab, make_crab>(sections[crab], kFamilies[crab], rows[crab], a.crabs, &l.crabs,
                                                &l.crab_count);
    write_family<orvane_hazard_seagull, make_seagull>(sections[seagull], kFamilies[seagull], rows[seagull],
                                                      a.seagulls, &l.seagulls, &l.seagull_count);
    write_family<orvane_hazard_gulpa, make_gulpa>(sections[gulpa], kFamilies[gulpa], rows[gulpa], a.gulpas,
                                                  &l.gulpas, &l.gulpa_count);
    write_family<orvane_hazard_snowman, make_snowman>(sections[snowman], kFamilies[snowman], rows[snowman],
                                                      a.snowmen, &l.snowmen, &l.snowman_count);
    write_family<orvane_hazard_falling_star, make_falling_star>(sections[falling_star], kFamilies[falling_star],
                                                                rows[falling_star], a.falling_stars,
                                                                &l.falling_stars, &l.falling_star_count);
    write_family<orvane_hazard_thundercloud, make_thundercloud>(sections[thundercloud], kFamilies[thundercloud],
                                                                rows[thundercloud], a.thunderclouds,
                                                                &l.thunderclouds, &l.thundercloud_count);
    write_family<orvane_hazard_mouse, make_mouse>(sections[mouse], kFamilies[mouse], rows[mouse], a.mice, &l.mice,
                                                  &l.mouse_count);
    write_family<orvane_hazard_penguin, make_penguin>(sections[penguin], kFamilies[penguin], rows[penguin],
                                                      a.penguins, &l.penguins, &l.penguin_count);
    write_family<orvane_hazard_fantel, make_fantel>(sections[fantel], kFamilies[fantel], rows[fantel], a.fantels,
                                                    &l.fantels, &l.fantel_count);
    write_family<orvane_hazard_cannonball, make_cannonball>(sections[cannonball], kFamilies[cannonball],
                                                            rows[cannonball], a.cannonballs, &l.cannonballs,
                                                            &l.cannonball_count);
    return 0;
}
