/*
 * Reads a course's source actors from its object table and properties into one fixed-size
 * configuration, validates it, and answers queries on it such as counts, bindings and placement
 * order. An open goes through META and the property table, coins and sky, declared rules and
 * objects, then the data that depends on which families turned up, and ends with config_valid over
 * the whole. Record types differ by family, so slots() gives the reader, the validator and the
 * accessors one common view of them. The result is built in scratch memory and copied out only on
 * success, so a failed open does not replace the caller's configuration.
 */
#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_pose.h"
#include "course3d_actors/property_table.h"
#include "course3d_actors/scratch_block.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "base/block_checks.h"
#include "base/message.h"
#include "base/payload_bytes.h"

namespace {

constexpr uint32_t KIND_MODEL = 96;
constexpr uint32_t KIND_FANTEL_RULES = 62;
// Limit on the magnitude of an anchor coordinate, inclusive on both sides.
constexpr int32_t WORLD = 0x10000000;
// Inclusive range of metres_per_unit for a course that has actors; one without must leave it 0.
constexpr int32_t SCALE_MIN = 1311, SCALE_MAX = 131072;
constexpr uint32_t ANY = 0;

// A family's facts beside its name (orvane_actor_family_names).
struct family_info {
    uint32_t frames;       // F (common props: 1, or 2 for code 0x860000)
    // Compared with the first word of the object's OBJS row.
    uint32_t object_code;  // 0: not tested
    uint32_t prop_code;    // course-prop families: code of variant 0, else 0
    uint32_t variants;     // course-prop families: accepted variant count
    // Used when "source:affine-q8" is absent; 256 is full scale, so 224 is 0.875 of it.
    uint16_t default_scale;
    const char* placement;  // reason of a refused placement
    const char* affine;     // reason of a bad "source:affine-q8", prop families only
};

// Indexed by family number, so the rows must stay in the order of the ORVANE_ACTOR_ values and of
// orvane_actor_family_names.
const family_info FAMILIES[ORVANE_MESH_ACTOR_FAMILIES] = {
    {4, ANY, 0, 0, 0, "invalid source crab placement", nullptr},
    {2, ANY, 0, 0, 0, "invalid source snowman placement", nullptr},
    {6, ANY, 0, 0, 0, "invalid source penguin placement", nullptr},
    {2, ANY, 0, 0, 0, "invalid source mouse placement", nullptr},
    {5, ANY, 0, 0, 0, "invalid source gulpa placement", nullptr},
    {3, ANY, 0, 0, 0, "invalid source seagull placement", nullptr},
    {2, ANY, 0, 0, 0, "invalid source lava placement", nullptr},
    {1, ANY, 0, 0, 0, "invalid source dolmar placement", nullptr},
    {7, ANY, 0, 0, 0, "invalid source cannonball placement", nullptr},
    {2, ANY, 0, 0, 0, "invalid source fantel placement", nullptr},
    {5, ANY, 0xA20000, 4, 256, "invalid source rock placement", "invalid source rock affine-q8"},
    {11, 4120, 0x30000, 1, 256, "invalid source teepee placement/class", "invalid source teepee affine"},
    {5, 4113, 0, 0, 0, "invalid source falling star placement/class", nullptr},
    {72, 4112, 0, 0, 0, "invalid source thundercloud placement/class", nullptr},
    {1, 4121, 0, 0, 256, "invalid common prop placement/class", "invalid common prop affine"},
    {4, 4124, 0xA10000, 2, 224, "invalid Gearnot placement/class", "invalid Gearnot affine"},
    {2, 4123, 0xA00000, 1, 224, "invalid Zebbin placement/class", "invalid Zebbin affine"},
    {3, 4104, 0xA30000, 1, 256, "invalid Pier Fantel placement/class", "invalid Pier Fantel affine"},
};

// True for the families whose records are orvane_course_prop. The last test takes in every number
// from the common props up, so a family with its own record type has to be numbered below them.
bool prop_family(uint32_t f) { return f == ORVANE_ACTOR_ROCKS || f == ORVANE_ACTOR_TEEPEES || f >= ORVANE_ACTOR_COMMON_PROPS; }

// Returns 0 so that callers can report and fail in one statement.
int fail(char* message, size_t size, uint32_t course, const char* reason) {
    tova_message(message, size, "3D course=%u source actors: %s", course, reason);
    return 0;
}

// Neither all zeros nor all ones is accepted as an id.
bool real_id(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// Generic access to a family's records, placements and count.
struct family_slots {
    // These all point into the configuration, so a write through them changes it and they last no
    // longer than it does.
    uint32_t* count;
    void* records;
    size_t record_size;
    int32_t (*anchors)[3];
    uint32_t* rows;
    // The two-dimensional frame array laid flat: frame k of instance i is at i * columns + k.
    uint32_t* frames;
    uint32_t columns;
};

template <class R, uint32_t F>
family_slots slots_of(uint32_t* count, R* records, orvane_actor_placements<F>& at) {
    return {count, records, sizeof(R), at.anchors, at.rows, &at.frames[0][0], F};
}

// Crabs are the one family whose count sits outside its own table. The default branch serves the
// last family, so a number out of range would also land there; callers must keep f below
// ORVANE_MESH_ACTOR_FAMILIES.
family_slots slots(orvane_mesh_course_actors_config& c, uint32_t f) {
    switch (f) {
        case ORVANE_ACTOR_CRABS: return slots_of(&c.crab_count, c.crabs.records, c.crabs.at);
        case ORVANE_ACTOR_SNOWMEN: return slots_of(&c.snowmen.count, c.snowmen.records, c.snowmen.at);
        case ORVANE_ACTOR_PENGUINS: return slots_of(&c.penguins.count, c.penguins.records, c.penguins.at);
        case ORVANE_ACTOR_MICE: return slots_of(&c.mice.count, c.mice.records, c.mice.at);
        case ORVANE_ACTOR_GULPAS: return slots_of(&c.gulpas.count, c.gulpas.records, c.gulpas.at);
        case ORVANE_ACTOR_SEAGULLS: return slots_of(&c.seagulls.count, c.seagulls.records, c.seagulls.at);
        case ORVANE_ACTOR_LAVA_BUBBLES:
            return slots_of(&c.lava_bubbles.count, c.lava_bubbles.records, c.lava_bubbles.at);
        case ORVANE_ACTOR_DOLMARS: return slots_of(&c.dolmars.count, c.dolmars.records, c.dolmars.at);
        case ORVANE_ACTOR_CANNONBALLS: return slots_of(&c.cannonballs.count, c.cannonballs.records, c.cannonballs.at);
        case ORVANE_ACTOR_FANTELS: return slots_of(&c.fantels.count, c.fantels.records, c.fantels.at);
        case ORVANE_ACTOR_ROCKS: return slots_of(&c.rocks.count, c.rocks.records, c.rocks.at);
        case ORVANE_ACTOR_TEEPEES: return slots_of(&c.teepees.count, c.teepees.records, c.teepees.at);
        case ORVANE_ACTOR_FALLING_STARS:
            return slots_of(&c.falling_stars.count, c.falling_stars.records, c.falling_stars.at);
        case ORVANE_ACTOR_THUNDERCLOUDS:
            return slots_of(&c.thunderclouds.count, c.thunderclouds.records, c.thunderclouds.at);
        case ORVANE_ACTOR_COMMON_PROPS:
            return slots_of(&c.common_props.count, c.common_props.records, c.common_props.at);
        case ORVANE_ACTOR_GEARNOTS: return slots_of(&c.gearnots.count, c.gearnots.records, c.gearnots.at);
        case ORVANE_ACTOR_ZEBBIN: return slots_of(&c.zebbin.count, c.zebbin.records, c.zebbin.at);
        default: return slots_of(&c.pier_fantels.count, c.pier_fantels.records, c.pier_fantels.at);
    }
}

// The placement-order byte of instance i of family f, whose slots are `s`.
uint8_t order_in(const family_slots& s, uint32_t f, uint32_t i) {
    // Steps by the family's own record size, since the element type is known only after the
    // switch.
    const uint8_t* r = static_cast<const uint8_t*>(s.records) + s.record_size * i;
    if (prop_family(f)) return reinterpret_cast<const orvane_course_prop*>(r)->order;
    switch (f) {
        case ORVANE_ACTOR_CRABS: return reinterpret_cast<const orvane_crab*>(r)->order;
        case ORVANE_ACTOR_SNOWMEN: return reinterpret_cast<const orvane_snowman*>(r)->order;
        case ORVANE_ACTOR_PENGUINS: return reinterpret_cast<const orvane_penguin*>(r)->order;
        case ORVANE_ACTOR_MICE: return reinterpret_cast<const orvane_mouse*>(r)->order;
        case ORVANE_ACTOR_GULPAS: return reinterpret_cast<const orvane_gulpa*>(r)->order;
        case ORVANE_ACTOR_SEAGULLS: return reinterpret_cast<const orvane_seagull*>(r)->order;
        case ORVANE_ACTOR_LAVA_BUBBLES: return reinterpret_cast<const orvane_lava_bubble*>(r)->order;
        case ORVANE_ACTOR_DOLMARS: return reinterpret_cast<const orvane_dolmar*>(r)->order;
        case ORVANE_ACTOR_CANNONBALLS: return reinterpret_cast<const orvane_cannonball*>(r)->order;
        case ORVANE_ACTOR_FANTELS: return reinterpret_cast<const orvane_fantel*>(r)->order;
        case ORVANE_ACTOR_FALLING_STARS: return reinterpret_cast<const orvane_falling_star*>(r)->order;
        default: return reinterpret_cast<const orvane_thundercloud*>(r)->order;
    }
}

// The placement-order byte of instance i of family f.
uint8_t order_of(orvane_mesh_course_actors_config& c, uint32_t f, uint32_t i) { return order_in(slots(c, f), f, i); }

// Rebuilds an own-family record from its own placement fields through the initialiser.
template <class R>
bool remade(const R& r, int (*init)(R*, int32_t, int32_t, uint8_t, uint16_t), uint16_t variant) {
    // The initialiser does not take the order, so it is copied over before comparing. The
    // comparison covers whole records, so changing any other field after placement makes the
    // record invalid.
    R fresh{};
    if (!init(&fresh, r.x, r.y, r.checkpoint, variant)) return false;
    fresh.order = r.order;
    return std::memcmp(&fresh, &r, sizeof r) == 0;
}

// An own-family record is exactly its initialiser's output for some accepted variant.
bool own_record_initial(orvane_mesh_course_actors_config& c, uint32_t f, uint32_t i) {
    switch (f) {
        case ORVANE_ACTOR_CRABS: return remade(c.crabs.records[i], orvane_crab_init, c.crabs.records[i].variant);
        // Families called with a literal 0 are valid only if their record equals what variant 0
        // gives.
        case ORVANE_ACTOR_SNOWMEN: return remade(c.snowmen.records[i], orvane_snowman_init, 0);
        case ORVANE_ACTOR_PENGUINS: return remade(c.penguins.records[i], orvane_penguin_init, 0);
        case ORVANE_ACTOR_MICE: return remade(c.mice.records[i], orvane_mouse_init, c.mice.records[i].variant);
        case ORVANE_ACTOR_GULPAS: return remade(c.gulpas.records[i], orvane_gulpa_init, 0);
        case ORVANE_ACTOR_SEAGULLS: return remade(c.seagulls.records[i], orvane_seagull_init, 0);
        case ORVANE_ACTOR_LAVA_BUBBLES:
            // The variant is not taken from the record here, so each of 0 to 12 is tried and one
            // match is enough.
            for (uint16_t v = 0; v <= 12; ++v)
                if (remade(c.lava_bubbles.records[i], orvane_lava_bubble_init, v)) return true;
            return false;
        case ORVANE_ACTOR_DOLMARS:
            return remade(c.dolmars.records[i], orvane_dolmar_init, c.dolmars.records[i].variant);
        case ORVANE_ACTOR_CANNONBALLS:
            // The variant comes from the side array that place() fills, and is range checked
            // before the initialiser sees it.
            return c.cannonballs.variants[i] <= 3 &&
                   remade(c.cannonballs.records[i], orvane_cannonball_init, c.cannonballs.variants[i]);
        case ORVANE_ACTOR_FANTELS: return remade(c.fantels.records[i], orvane_fantel_init, 0);
        case ORVANE_ACTOR_FALLING_STARS:
            return remade(c.falling_stars.records[i], orvane_falling_star_init, c.falling_stars.records[i].variant);
        case ORVANE_ACTOR_THUNDERCLOUDS:
            return remade(c.thunderclouds.records[i], orvane_thundercloud_init, c.thunderclouds.records[i].variant);
        default: return false;
    }
}

// Apart from the common props, a family's codes run on from its variant 0: rocks accept 0xA20000
// to 0xA20003.
bool prop_code_ok(uint32_t f, uint32_t code) {
    if (f == ORVANE_ACTOR_COMMON_PROPS) return common_prop_code(code) != 0;
    return code >= FAMILIES[f].prop_code && code < FAMILIES[f].prop_code + FAMILIES[f].variants;
}

// Accepts a prop only as its initialiser makes it, with equal scales from 1 to 256 and a
// checkpoint of at most 127.
bool prop_record_initial(const orvane_course_prop& p, uint32_t f) {
    if (!prop_code_ok(f, p.code) || p.scale < 1 || p.scale > 256 || p.scale != p.vertical_scale ||
        (p.checkpoint & 0x80) != 0)
        return false;
    orvane_course_prop fresh{};
    // Remade at the record's own scale, although place() makes rocks and teepees at 256 and
    // rescales them. Both ways must give the same bytes, or a scaled rock would be refused.
    if (!orvane_course_prop_init(&fresh, p.x_q16, p.y_q16, p.code, uint16_t(p.scale), 0)) return false;
    fresh.checkpoint = p.checkpoint;
    fresh.order = p.order;
    return std::memcmp(&fresh, &p, sizeof p) == 0;
}

// The count is also 0 when a family is over its slots, so config_valid tests the slot limits
// before relying on this.
bool any_actor(const orvane_mesh_course_actors_config& c) { return orvane_mesh_course_actors_config_count(&c) != 0; }

// The span [first, first + count) of the course's decoded PROP rows.
struct property_span {
    const orvane_course_3d* course;
    const orvane_course_property_table* table;
    uint32_t first, count;
};

// Looks a key up in a span: 1 found, 0 absent.
int find(const property_span& span, const char* key, orvane_course_3d_property* out) {
    return orvane_course_property_table_find(span.course, span.table, span.first, span.count, key, out);
}

// False for an absent key and for one of another type alike; *out is then left as it was.
bool integer(const property_span& span, const char* key, int32_t* out) {
    orvane_course_3d_property p{};
    if (!find(span, key, &p) || p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER) return false;
    *out = orvane_course_3d_property_int(p);
    return true;
}

// Reads the FAN1 record with this reader's own lines.
const char* read_fantel_rules(const orvane_asset_pack* pack, orvane_fantel_rules* out) {
    orvane_asset_pack_section s{};
    // The 36 bytes are the tag, a word count of 7 and the seven words from byte 8 on.
    if (orvane_asset_pack_find_section(pack, KIND_FANTEL_RULES, 1, &s) != ORVANE_ASSET_PACK_OK || s.version != 1 ||
        s.size != 36 || s.data == nullptr || !orvane_tag_is(s.data, "FAN1") || orvane_le32(s.data + 4) != 7)
        return "missing/invalid Pier FAN1 rules";
    uint32_t v[7];
    for (int k = 0; k < 7; ++k) v[k] = orvane_le32(s.data + 8 + 4 * k);
    // Only the first five words have this limit; the last two are judged by the validity check on
    // the assembled rules.
    for (int k = 0; k < 5; ++k)
        if (v[k] >= 0x8000) return "invalid Pier FAN1 field";
    const orvane_fantel_rules r = orvane_fantel_rules_from_words(v);
    if (!orvane_fantel_rules_valid(&r)) return "invalid Pier FAN1 values";
    *out = r;
    return nullptr;
}

// Places one instance: nullptr on success, else the family's reason.
struct placement {
    int32_t x, y;
    uint32_t checkpoint, variant, order, code;
    uint16_t scale;
};

// Fills slot i but leaves the count alone: read_objects raises it once the anchors and frames are
// stored too.
const char* place(orvane_mesh_course_actors_config& c, uint32_t f, uint32_t i, const placement& p) {
    // These narrowings lose nothing because read_objects has already limited the checkpoint to
    // 127, the order to 255 and the variant to 0xFFFF.
    const uint8_t cp = uint8_t(p.checkpoint), order = uint8_t(p.order);
    const uint16_t v = uint16_t(p.variant);
    const char* bad = FAMILIES[f].placement;
    // Shared by the families with their own record type. The order is set afterwards because the
    // initialisers do not take it.
    auto own = [&](auto& record, auto init) -> const char* {
        if (!init(&record, p.x, p.y, cp, v)) return bad;
        record.order = order;
        return nullptr;
    };
    switch (f) {
        case ORVANE_ACTOR_CRABS: return own(c.crabs.records[i], orvane_crab_init);
        case ORVANE_ACTOR_SNOWMEN: return own(c.snowmen.records[i], orvane_snowman_init);
        case ORVANE_ACTOR_PENGUINS: return own(c.penguins.records[i], orvane_penguin_init);
        case ORVANE_ACTOR_MICE: return own(c.mice.records[i], orvane_mouse_init);
        case ORVANE_ACTOR_GULPAS: return own(c.gulpas.records[i], orvane_gulpa_init);
        case ORVANE_ACTOR_SEAGULLS: return own(c.seagulls.records[i], orvane_seagull_init);
        case ORVANE_ACTOR_LAVA_BUBBLES: return own(c.lava_bubbles.records[i], orvane_lava_bubble_init);
        case ORVANE_ACTOR_DOLMARS: return own(c.dolmars.records[i], orvane_dolmar_init);
        case ORVANE_ACTOR_CANNONBALLS: {
            const char* r = own(c.cannonballs.records[i], orvane_cannonball_init);
            // Kept beside the record because own_record_initial needs it to remake the cannonball.
            if (r == nullptr) c.cannonballs.variants[i] = uint8_t(v);
            return r;
        }
        case ORVANE_ACTOR_FANTELS: return own(c.fantels.records[i], orvane_fantel_init);
        case ORVANE_ACTOR_FALLING_STARS: return own(c.falling_stars.records[i], orvane_falling_star_init);
        case ORVANE_ACTOR_THUNDERCLOUDS: return own(c.thunderclouds.records[i], orvane_thundercloud_init);
        default: break;
    }
    orvane_course_prop* prop = static_cast<orvane_course_prop*>(slots(c, f).records) + i;
    // Rocks and teepees are initialised at full scale and get their real scale afterwards; the
    // other props hand it to the initialiser.
    const bool full_scale_init = f == ORVANE_ACTOR_ROCKS || f == ORVANE_ACTOR_TEEPEES;
    if (!orvane_course_prop_init(prop, p.x, p.y, p.code, full_scale_init ? 256 : p.scale, 0)) return bad;
    if (full_scale_init) prop->scale = prop->vertical_scale = int16_t(p.scale);
    prop->checkpoint = cp;
    prop->order = order;
    return nullptr;
}

// Turns OBJS rows with a known controller into family slots. It returns a reason for the general
// message, or nullptr; nullptr with *failed set means that a line naming the object has already
// been written, so callers must test both.
const char* read_objects(const orvane_course_3d* course, const orvane_course_property_table& table,
                         orvane_mesh_course_actors_config& c, bool rules_declared, char* message, size_t size,
                         bool* failed) {
    const uint32_t id = c.course_id;
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    // A course without an object table simply has no actors.
    if (objs == nullptr) return nullptr;
    // Of a 64 byte row this reader uses the object code at 0, the anchor at 12 and the property
    // span at 56 and 60.
    if (objs->stride != 64 || objs->rows > 4096 || (objs->rows != 0 && objs->first == nullptr)) return "invalid OBJS";
    orvane_course_3d_property prop{};
    for (uint32_t row = 0; row < objs->rows; ++row) {
        const uint8_t* r = objs->first + uint64_t{row} * 64;
        const property_span span{course, &table, orvane_le32(r + 56), orvane_le32(r + 60)};
        // An object without a controller is not an actor and is skipped, but a version left
        // without its controller is an error.
        if (!find(span, "tova:controller", &prop)) {
            if (find(span, "tova:controller-version", &prop)) return "controller version without family";
            continue;
        }
        // A controller that is not a string leaves the name null; it matches no family and is
        // reported as <invalid>.
        const char* name = prop.type == ORVANE_COURSE_3D_PROPERTY_STRING ? orvane_course_3d_property_string(prop) : nullptr;
        uint32_t f = ORVANE_MESH_ACTOR_FAMILIES;
        for (uint32_t k = 0; name != nullptr && k < ORVANE_MESH_ACTOR_FAMILIES; ++k)
            if (std::strcmp(name, orvane_actor_family_names[k]) == 0) f = k;
        // Coins are read by their own configuration, so they must be passed over before the
        // unsupported test below.
        if (name != nullptr && std::strcmp(name, "coins") == 0) continue;
        // Returns nullptr so that the return type fits; *failed is what tells the caller to stop.
        auto object_line = [&](const char* what) {
            tova_message(message, size, "3D course=%u object=%u controller=%s %s", id, row, name ? name : "<invalid>",
                         what);
            *failed = true;
            return nullptr;
        };
        if (f == ORVANE_MESH_ACTOR_FAMILIES) return object_line("unsupported");
        // Read before the other properties because the expected frame count depends on it: code
        // 0x860000 has two frames, other common props one.
        int32_t code = 0;
        if (f == ORVANE_ACTOR_COMMON_PROPS &&
            (!integer(span, "source:code", &code) || code < 0 || !common_prop_code(uint32_t(code))))
            return "invalid common prop source:code";
        const uint32_t frames = f == ORVANE_ACTOR_COMMON_PROPS && uint32_t(code) == 0x860000 ? 2 : FAMILIES[f].frames;
        int32_t version = 0;
        if (!integer(span, "tova:controller-version", &version) || version != 1) {
            tova_message(message, size, "3D course=%u object=%u controller=%s version=%d unsupported", id, row, name,
                         version);
            *failed = true;
            return nullptr;
        }
        family_slots s = slots(c, f);
        placement p{};
        int32_t variant = 0, checkpoint = 0, order = 0, frame_count = 0;
        // The slot limit is tested before anything is stored. Casting to unsigned makes one
        // comparison reject negative values as well: a checkpoint of -1 becomes 0xFFFFFFFF, above
        // 127. Common props may leave out the variant, since their code contains it.
        const bool declared =
            rules_declared && *s.count < ORVANE_MESH_ACTOR_SLOTS && integer(span, "source:x-q16", &p.x) &&
            integer(span, "source:y-q16", &p.y) &&
            (f == ORVANE_ACTOR_COMMON_PROPS || integer(span, "source:variant", &variant)) &&
            integer(span, "source:checkpoint", &checkpoint) &&
            integer(span, "source:placement-order", &order) &&
            integer(span, "source:frame-count", &frame_count) && uint32_t(frame_count) == frames &&
            uint32_t(variant) <= 0xFFFF && uint32_t(checkpoint) <= 127 && uint32_t(order) <= 255;
        if (!declared) return object_line("invalid declaration/version or budget");
        p.variant = uint32_t(variant);
        p.checkpoint = uint32_t(checkpoint);
        p.order = uint32_t(order);
        if (prop_family(f)) {
            const family_info& info = FAMILIES[f];
            p.scale = info.default_scale;
            if (find(span, "source:affine-q8", &prop)) {
                const int32_t a = orvane_course_3d_property_int(prop);
                // The value was fetched before its type was known, but it is used only if the type
                // is integer.
                if (prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || a < 1 || a > 256) return info.affine;
                p.scale = uint16_t(a);
            }
            if (info.object_code != ANY && orvane_le32(r) != info.object_code) return info.placement;
            if (f == ORVANE_ACTOR_COMMON_PROPS) {
                p.code = uint32_t(code);
                int32_t given = 0;
                // The variant is the low half of the code, so one that is given must agree: code
                // 0x60001 accepts only 1.
                if (find(span, "source:variant", &prop) &&
                    (!integer(span, "source:variant", &given) || uint32_t(given) != (p.code & 0xFFFF)))
                    return "inconsistent common prop variant";
            } else {
                // Checked before the addition, so a rock of variant 2 becomes 0xA20002 and variant
                // 4 cannot run into another family's codes.
                if (p.variant >= info.variants) return info.placement;
                p.code = info.prop_code + p.variant;
            }
        } else if (FAMILIES[f].object_code != ANY && orvane_le32(r) != FAMILIES[f].object_code) {
            return FAMILIES[f].placement;
        }
        const uint32_t i = *s.count;
        // May leave a partly written slot behind on failure; that does no harm because the scratch
        // configuration is then not copied out.
        if (const char* why = place(c, f, i, p)) return why;
        // Three signed words from bytes 12 to 23 of the row; config_valid checks their range
        // later.
        for (int k = 0; k < 3; ++k) s.anchors[i][k] = orvane_le32s(r + 12 + 4 * k);
        s.rows[i] = row;
        for (uint32_t k = 0; k < frames; ++k) {
            char key[32];
            std::snprintf(key, sizeof key, "source:frame:%u", k);
            orvane_asset_pack_section model{};
            // A section property packs the kind in its low 32 bits and the id in its high 32 bits.
            // The model must exist in the pack, so a missing one fails the open and not a later
            // draw.
            if (!find(span, key, &prop) || prop.type != ORVANE_COURSE_3D_PROPERTY_SECTION ||
                uint32_t(prop.value) != KIND_MODEL ||
                orvane_asset_pack_find_section(course->pack, KIND_MODEL, uint32_t(prop.value >> 32), &model) !=
                    ORVANE_ASSET_PACK_OK)
                return "missing actor frame model";
            // Steps by the width of the array, not by this object's frame count, which can be
            // smaller for a common prop.
            s.frames[i * s.columns + k] = uint32_t(prop.value >> 32);
        }
        // Raised last, so the count covers only instances whose record, anchor, row and frames are
        // all stored.
        ++*s.count;
    }
    return nullptr;
}

// The whole open on a private copy; nullptr on success, else the reason (or an object line
// already written, with *failed set).
const char* open_into(const orvane_course_3d* course, const orvane_course_property_table* given,
                      orvane_mesh_course_actors_config& c, char* message, size_t size, bool* failed) {
    // The steps below depend on their order: the objects need the rules flag, the rules for single
    // families need the counts, and the fallback rule ids need coins and sky.
    orvane_course_3d_meta_info meta{};
    if (!orvane_course_3d_meta(course, &meta)) return "invalid META";
    const orvane_course_3d_table_view* props = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    if (props != nullptr) {
        // Tested before the table is decoded, so an oversized one costs no decoding work.
        if (props->rows > 16384) return "property budget exceeded";
    }
    orvane_course_property_table table{};
    // A caller that has already decoded the properties passes its table in, which saves a second
    // decode.
    if (given != nullptr)
        table = *given;
    else if (!orvane_course_property_table_decode(course, &table))
        return "invalid property/reference";
    const uint32_t mf = meta.property_first, mc = meta.property_count;
    const property_span meta_span{course, &table, mf, mc};
    bool seen = false;
    // Walked row by row, not looked up, so that a second declaration is noticed.
    for (uint32_t k = 0; k < mc; ++k) {
        const uint32_t at = mf + k;  // wraps as a row index would
        if (at >= table.count) return "invalid ground-follow META span";
        const orvane_course_3d_property& p = table.rows[at];
        if (std::strcmp(p.key, "tova:actor-ground-follow") != 0) continue;
        // The only accepted value is 1; a course turns the feature off by leaving the key out.
        if (seen || p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || orvane_course_3d_property_int(p) != 1)
            return "invalid/duplicate tova:actor-ground-follow";
        seen = true;
        c.ground_follow = 1;
    }
    // Both openers are handed the message buffer, so *failed keeps open_with from writing its own
    // line over theirs.
    if (!orvane_mesh_course_coins_config_open_with(course, &table, &c.coins, message, size) ||
        !orvane_mesh_sky_config_open_with(course, &table, &c.sky, c.sky_rows, message, size)) {
        *failed = true;
        return nullptr;
    }
    orvane_course_3d_property p{};
    bool rules_declared = false;
    if (find(meta_span, "tova:actor-rules", &p)) {
        orvane_asset_pack_section s{};
        const uint32_t rid = uint32_t(p.value >> 32);
        // The section must repeat its own size and content id, hold a nonzero word at 16 and zeros
        // at 24 and 28. The rule words follow this 32 byte header.
        if (p.type != ORVANE_COURSE_3D_PROPERTY_SECTION || uint32_t(p.value) != ORVANE_MESH_ACTOR_RULES_KIND ||
            orvane_asset_pack_find_section(course->pack, ORVANE_MESH_ACTOR_RULES_KIND, rid, &s) !=
                ORVANE_ASSET_PACK_OK ||
            s.version != 1 || s.size != ORVANE_MESH_ACTOR_RULES_SIZE || s.data == nullptr ||
            !orvane_tag_is(s.data, "MSA1") || orvane_le32(s.data + 4) != 1 ||
            orvane_le32(s.data + 8) != ORVANE_MESH_ACTOR_RULES_SIZE || orvane_le32(s.data + 12) != s.content_id ||
            orvane_le32(s.data + 16) == 0 || orvane_le32(s.data + 20) != ORVANE_ACTOR_RULE_WORDS ||
            orvane_le32(s.data + 24) != 0 || orvane_le32(s.data + 28) != 0)
            return "invalid MSA1 rules";
        c.rules_id = orvane_le32(s.data + 12);
        c.rules_word = orvane_le32(s.data + 16);
        for (uint32_t k = 0; k < ORVANE_ACTOR_RULE_WORDS; ++k) c.rule[k] = orvane_le32s(s.data + 32 + 4 * k);
        rules_declared = true;
    }
    // Both results have to be tested, because an object line is reported through *failed with a
    // null reason.
    if (const char* why = read_objects(course, table, c, rules_declared, message, size, failed)) return why;
    if (*failed) return nullptr;
    // The FAN1 rules are required only when a Pier Fantel was placed, so other courses can do
    // without the section. The seed is optional and keeps its cleared value if absent.
    if (c.pier_fantels.count != 0) {
        if (const char* why = read_fantel_rules(course->pack, &c.fantel_rules)) return why;
        if (find(meta_span, "tova:actor-visual-seed", &p)) {
            if (p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || orvane_course_3d_property_int(p) < 0)
                return "invalid actor visual seed";
            c.visual_seed = orvane_course_3d_property_int(p);
        }
    }
    // Crush rules are opened only for courses with a dolmar. Their reason goes through a local
    // buffer so that the message gets the same prefix as the others.
    if (c.dolmars.count != 0) {
        char reason[160] = {};
        if (!orvane_mesh_course_crush_rules_open(course, &c.crush, reason, sizeof reason)) {
            tova_message(message, size, "3D course=%u source actors: %s", c.course_id, reason);
            *failed = true;
            return nullptr;
        }
    }
    const bool actors = any_actor(c);
    // Coins alone are enough to justify declared rules; a sky alone is not.
    if (rules_declared && !actors && !c.coins.enabled) return "actor rules declared without controllers";
    if (actors) {
        // Required only with actors. Without them the value stays 0, which is what config_valid
        // demands.
        if (!find(meta_span, "source:metres-per-unit", &p) || p.type != ORVANE_COURSE_3D_PROPERTY_FIXED)
            return "missing source scale";
        c.metres_per_unit = orvane_course_3d_property_int(p);
    }
    // Without declared rules the identity comes from the coins, or else from the sky. Actors
    // cannot reach this point undeclared, since read_objects refuses them.
    if (!rules_declared) {
        if (c.coins.enabled) {
            c.rules_id = c.coins.rules_id;
            c.rules_word = c.coins.revision;
        } else if (c.sky.present) {
            c.rules_id = c.sky.profile_id;
            c.rules_word = c.sky.rules_word;
        }
    }
    const orvane_course_3d_table_view* surf = orvane_course_3d_table(course, orvane_course_3d_tag("SURF"));
    if (surf != nullptr) {
        // A row adds at most one entry below, so this limit also keeps capture_surfaces from
        // overflowing.
        if (surf->rows > ORVANE_MESH_CAPTURE_SURFACES) return "capture surface budget exceeded";
        for (uint32_t k = 0; k < surf->rows; ++k) {
            orvane_course_3d_surface_info info{};
            if (!orvane_course_3d_surface(course, k, &info)) return "invalid capture surface";
            if (!find(property_span{course, &table, info.word[10], info.word[11]}, "tova:capture", &p)) continue;
            if (p.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN) return "tova:capture requires boolean";
            // A declared false is legal and means the same as no key.
            if (orvane_course_3d_property_int(p) != 0) c.capture_surfaces[c.capture_count++] = k;
        }
    }
    static const char* const speeds[2] = {"tova:capture-forward-speed", "tova:capture-up-speed"};
    uint32_t* out[2] = {&c.capture_forward, &c.capture_up};
    for (int k = 0; k < 2; ++k) {
        // A speed that is declared is checked even if nothing captures, but leaving one out is an
        // error only when some surface does.
        if (find(meta_span, speeds[k], &p)) {
            const int32_t v = orvane_course_3d_property_int(p);
            if (p.type != ORVANE_COURSE_3D_PROPERTY_FIXED || v < 1 || v > 0x1000000) return "invalid capture launch speed";
            *out[k] = uint32_t(v);
        } else if (c.capture_count != 0) {
            return "missing capture launch speed";
        }
    }
    // Repeats the range checks on the assembled result and adds those that span families, such as
    // placement orders being unique.
    if (!config_valid(&c)) return "invalid source rules/scale/order";
    return nullptr;
}

}  // namespace

// The high half of the code selects the family and the low half the variant: 0x60001 is family 6,
// variant 1 and accepted, while 0x80001 is refused because family 8 has only variant 0.
int common_prop_code(uint32_t code) {
    const uint32_t family = code >> 16, variant = code & 0xFFFF;
    switch (family) {
        case 6: return variant <= 1;
        case 8: return variant == 0;
        case 10: return variant <= 7;
        case 12: return variant <= 11;
        case 0x86: return variant == 0;
        case 0x98: return variant <= 1;
        default: return 0;
    }
}

uint32_t orvane_actor_count_of(const orvane_mesh_course_actors_config& config, uint32_t family) {
    // The cast only serves slots(), which works on the mutable form; nothing is written.
    return *slots(const_cast<orvane_mesh_course_actors_config&>(config), family).count;
}

// The view points into the configuration, so it is valid only while that lives, and its frame rows
// are columns wide.
orvane_actor_family_view orvane_actor_family(const orvane_mesh_course_actors_config& config, uint32_t family) {
    const family_slots s = slots(const_cast<orvane_mesh_course_actors_config&>(config), family);
    return {*s.count, s.columns, s.anchors, s.rows, s.frames};
}

uint32_t orvane_actor_frame_count(const orvane_mesh_course_actors_config& config, uint32_t family, uint32_t index) {
    // Common props differ from one instance to the next, so the index must be a filled slot; for
    // the other families it is ignored.
    if (family == ORVANE_ACTOR_COMMON_PROPS) return config.common_props.records[index].code == 0x860000 ? 2 : 1;
    return FAMILIES[family].frames;
}

uint8_t orvane_actor_order(const orvane_mesh_course_actors_config& config, uint32_t family, uint32_t index) {
    // order_of only reads; it takes the mutable form the opener works on.
    return order_of(const_cast<orvane_mesh_course_actors_config&>(config), family, index);
}

namespace {

// The last placement order a thread found for the whole range (slot 0) and for one other range.
struct kept_placement {
    // False until a result has been stored completely, so a half-written entry is not served.
    bool known;
    uint32_t first, last, total;
    // Words and codes are kept unsorted, in family and index order, because placement_kept
    // compares them in that order; order holds the sorted result.
    uint32_t words[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    uint16_t codes[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    uint16_t order[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
};
// One pair for each thread, so no lock is needed.
thread_local kept_placement kept_placements[2];

template <uint32_t F>
uint32_t placed_count(const orvane_mesh_course_actors_config& c) {
    if constexpr (F == ORVANE_ACTOR_CRABS)
        return c.crab_count;
    else
        return orvane_actor_pose_detail::member<F>(c).count;
}
// Inverting the order makes an ascending sort put large orders first: order 3 at place 7 becomes
// 252 << 16 | 7. The place in the low half breaks ties and leads back to the code.
uint32_t placement_word(uint8_t order, uint32_t total) { return uint32_t(255 - order) << 16 | total; }

// The placement words and codes of family F's instances from slot `total` on; the new total.
template <uint32_t F>
uint32_t placement_words(const orvane_mesh_course_actors_config& c, uint32_t total, uint32_t* words, uint16_t* codes) {
    const auto& table = orvane_actor_pose_detail::member<F>(c);
    for (uint32_t i = 0, n = placed_count<F>(c); i < n; ++i, ++total) {
        words[total] = placement_word(uint8_t(table.records[i].order), total);
        // Family in the high byte and index in the low byte, so an index must stay below 256.
        codes[total] = uint16_t(F << 8 | i);
    }
    return total;
}

// Whether family F's words and codes from slot `total` on are the kept ones (advancing `total`
// past them): the words are then not built at all.
template <uint32_t F>
bool placement_kept(const orvane_mesh_course_actors_config& c, uint32_t& total, const kept_placement& kept) {
    const auto& table = orvane_actor_pose_detail::member<F>(c);
    // The bound on kept.total comes first, so stale entries past the kept result are not compared
    // when there are more actors than before.
    for (uint32_t i = 0, n = placed_count<F>(c); i < n; ++i, ++total)
        if (total >= kept.total || kept.words[total] != placement_word(uint8_t(table.records[i].order), total) ||
            kept.codes[total] != uint16_t(F << 8 | i))
            return false;
    return true;
}

}  // namespace

// Writes the codes (family << 8 | index) of the families from first to last inclusive and returns
// how many. The out array must have room for all instances in that range.
uint32_t orvane_actor_by_placement(const orvane_mesh_course_actors_config& config, uint32_t first, uint32_t last,
                                   uint16_t* out) {
    // Each instance becomes one word: the order byte inverted above its place in family and index
    // order. The words are distinct, so sorting them ascending gives largest orders first with
    // equal orders in family and index order, whatever the sort; each key is read once and each
    // family's slots found once, and nothing the size of the key range is cleared.
    // A race's configuration does not change while it runs, so every tick asks for the order it
    // asked for before: the last order of each range this thread sorted is kept with the words and
    // codes it came from, and served again when they are the same (compared as they are made).
    kept_placement& kept = kept_placements[first == 0 && last + 1 >= ORVANE_MESH_ACTOR_FAMILIES ? 0 : 1];
    // Slot 1 serves whatever partial range was asked for last, so the range itself has to match
    // before its contents are compared.
    if (kept.known && kept.first == first && kept.last == last) {
        uint32_t seen = 0;
        bool same = true;
        for (uint32_t f = first; same && f <= last && f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
            same = orvane_actor_pose_detail::with_family(
                f, [&](auto F) { return placement_kept<F()>(config, seen, kept); });
        // The comparison alone would pass if actors had only disappeared from the end; requiring
        // the same total catches that.
        if (same && seen == kept.total) {
            std::memcpy(out, kept.order, sizeof(uint16_t) * seen);
            return seen;
        }
    }
    // Sized for full families, so the counts must already be within ORVANE_MESH_ACTOR_SLOTS.
    uint32_t words[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    uint16_t codes[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    uint32_t total = 0;
    for (uint32_t f = first; f <= last && f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
        total = orvane_actor_pose_detail::with_family(
            f, [&](auto F) { return placement_words<F()>(config, total, words, codes); });
    kept.known = false;
    kept.first = first;
    kept.last = last;
    kept.total = total;
    // Copied before the sort below, which destroys the order that later comparisons rely on.
    std::memcpy(kept.words, words, sizeof(uint32_t) * total);
    std::memcpy(kept.codes, codes, sizeof(uint16_t) * total);
    std::sort(words, words + total);
    // The low half of a sorted word is its original place, where its code still stands.
    for (uint32_t k = 0; k < total; ++k) out[k] = codes[words[k] & 0xFFFF];
    std::memcpy(kept.order, out, sizeof(uint16_t) * total);
    kept.known = true;
    return total;
}

// Turns a flat index over all families, in family order, into a family and a place in it. If the
// first two families hold 3 and 2 actors, flat 4 is index 1 of the second. Returns 0 past the last
// actor, with the outputs left alone.
int orvane_actor_locate(const orvane_mesh_course_actors_config& config, uint32_t flat, uint32_t* family,
                        uint32_t* index) {
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f) {
        const uint32_t n = orvane_actor_count_of(config, f);
        if (n > ORVANE_MESH_ACTOR_SLOTS) return 0;
        if (flat < n) {
            *family = f;
            *index = flat;
            return 1;
        }
        flat -= n;
    }
    return 0;
}

uint32_t orvane_mesh_course_actors_config_count(const orvane_mesh_course_actors_config* config) {
    if (config == nullptr) return 0;
    uint32_t sum = 0;
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f) {
        const uint32_t n = orvane_actor_count_of(*config, f);
        // One count over its slots makes the whole answer 0, so a damaged configuration reads as
        // having no actors.
        if (n > ORVANE_MESH_ACTOR_SLOTS) return 0;
        sum += n;
    }
    return sum;
}

// A sky alone does not count here, though it does in orvane_mesh_course_actors_required.
int orvane_mesh_course_actors_needs_items(const orvane_mesh_course_actors_config* config) {
    return config != nullptr && (orvane_mesh_course_actors_config_count(config) != 0 || config->coins.enabled != 0);
}

int orvane_mesh_course_actors_required(const orvane_mesh_course_actors_config* config) {
    return config != nullptr && (orvane_mesh_course_actors_config_count(config) != 0 || config->coins.enabled != 0 ||
                                 config->sky.present != 0);
}

// Checks a whole configuration without changing it: limits, rule identity, the parts some families
// need, and then each placed record. It can be called on any configuration, not only on one being
// opened.
int config_valid(const orvane_mesh_course_actors_config* config) {
    if (config == nullptr) return 0;
    orvane_mesh_course_actors_config& c = const_cast<orvane_mesh_course_actors_config&>(*config);
    // Comes first because the loops and counts further down rely on the counts being within their
    // arrays.
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
        if (orvane_actor_count_of(c, f) > ORVANE_MESH_ACTOR_SLOTS) return 0;
    if (c.capture_count > ORVANE_MESH_CAPTURE_SURFACES || c.ground_follow > 1) return 0;
    // Ground follow is accepted only if at least one crab, penguin, mouse or Gearnot is placed.
    if (c.ground_follow &&
        c.crab_count + c.penguins.count + c.mice.count + c.gearnots.count == 0)
        return 0;
    const bool actors = any_actor(c);
    const bool rules_ok = real_id(c.rules_id) && c.rules_word != 0;
    // Actors need a rule identity and a scale in range; without actors the scale must be 0, so a
    // leftover value is refused.
    if (actors) {
        if (!rules_ok || c.metres_per_unit < SCALE_MIN || c.metres_per_unit > SCALE_MAX) return 0;
        if (c.pier_fantels.count != 0 && (!orvane_fantel_rules_valid(&c.fantel_rules) || c.visual_seed < 0)) return 0;
    } else if (c.metres_per_unit != 0) {
        return 0;
    }
    if (!orvane_mesh_sky_config_valid(&c.sky) || (c.sky.present && !rules_ok)) return 0;
    if (!orvane_mesh_course_coins_config_valid(&c.coins)) return 0;
    // Coins opened for another course are refused, as are coins without a rule identity.
    if (c.coins.enabled && (c.coins.course_id != c.course_id || !rules_ok)) return 0;
    if (c.capture_count != 0 &&
        (c.capture_forward < 1 || c.capture_forward > 0x1000000 || c.capture_up < 1 || c.capture_up > 0x1000000))
        return 0;
    if (c.dolmars.count != 0 && !orvane_mesh_course_crush_rules_valid(&c.crush)) return 0;
    for (uint32_t k = 0; k < c.capture_count; ++k) {
        if (c.capture_surfaces[k] > 255) return 0;
        // Each surface may be listed once; comparing it with the earlier entries is enough to find
        // a repeat.
        for (uint32_t j = 0; j < k; ++j)
            if (c.capture_surfaces[j] == c.capture_surfaces[k]) return 0;
    }
    if (!tova_words_within(c.rule, ORVANE_ACTOR_RULE_WORDS, -32768, 32768)) return 0;
    // Placement orders are unique over all families together, not within one, so a valid
    // configuration holds at most 256 actors.
    bool orders[256] = {};
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f) {
        const family_slots s = slots(c, f);
        for (uint32_t i = 0; i < *s.count; ++i) {
            // The record must still be as placed, so a configuration whose actors have been
            // altered since the open does not pass.
            const bool initial = prop_family(f) ? prop_record_initial(static_cast<orvane_course_prop*>(s.records)[i], f)
                                                : own_record_initial(c, f, i);
            if (!initial) return 0;
            for (int k = 0; k < 3; ++k)
                if (s.anchors[i][k] < -WORLD || s.anchors[i][k] > WORLD) return 0;
            const uint8_t order = order_of(c, f, i);
            if (orders[order]) return 0;
            orders[order] = true;
        }
    }
    return 1;
}

int orvane_mesh_course_actors_binding(const orvane_mesh_course_actors_config* config, uint32_t index,
                                      orvane_mesh_course_actor_binding* out) {
    // Validates the whole configuration on every call, null included; binding_checked is the
    // cheaper way for a caller that has already done so.
    if (out == nullptr || !config_valid(config)) return 0;
    return binding_checked(config, index, out);
}

// Reads the configuration without testing it, so it must be non-null and already valid. The frames
// pointer in the result leads into the configuration and lives only as long.
int binding_checked(const orvane_mesh_course_actors_config* config, uint32_t index,
                    orvane_mesh_course_actor_binding* out) {
    uint32_t f = 0, i = 0;
    if (out == nullptr || !orvane_actor_locate(*config, index, &f, &i)) return 0;
    const orvane_actor_family_view v = orvane_actor_family(*config, f);
    *out = {v.rows[i], orvane_actor_frame_count(*config, f, i), v.frames + size_t{i} * v.frame_count};
    return 1;
}

namespace {

// Common path of both public opens; a null table means that the properties are decoded here.
// Returns 1 on success and 0 after a message has been written.
int open_with(const orvane_course_3d* course, const orvane_course_property_table* given,
              orvane_mesh_course_actors_config* out, char* message, size_t message_size) {
    const uint32_t id = course ? course->course_id : 0;
    if (course == nullptr || out == nullptr) return fail(message, message_size, id, "invalid configuration arguments");
    // Hundreds of KB: built on a per-thread block, copied out once.
    orvane_mesh_course_actors_config* c = orvane_cleared_scratch<orvane_mesh_course_actors_config>();
    if (c == nullptr) return fail(message, message_size, id, "out of memory");
    c->course_id = id;
    bool failed = false;
    const char* why = open_into(course, given, *c, message, message_size, &failed);
    // The message has already been written by the step that failed, so it is left as it stands.
    if (failed) return 0;
    if (why != nullptr) return fail(message, message_size, id, why);
    std::memcpy(out, c, sizeof *c);
    // Success empties the message, so text from an earlier failure does not linger.
    tova_message(message, message_size, "%s", "");
    return 1;
}

}  // namespace

int orvane_mesh_course_actors_config_open(const orvane_course_3d* course, orvane_mesh_course_actors_config* out,
                                          char* message, size_t message_size) {
    return open_with(course, nullptr, out, message, message_size);
}

int orvane_mesh_course_actors_config_open_decoded(const orvane_course_3d* course,
                                                  const orvane_course_property_table* table,
                                                  orvane_mesh_course_actors_config* out, char* message,
                                                  size_t message_size) {
    // Refused here because open_with would take a null table as a request to decode one itself.
    if (table == nullptr) {
        const uint32_t id = course ? course->course_id : 0;
        return fail(message, message_size, id, "invalid configuration arguments");
    }
    return open_with(course, table, out, message, message_size);
}
