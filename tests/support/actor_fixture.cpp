/*
 * Writes course actors into the tables of a 3D test course, along with the rule payloads those
 * actors refer to. One family table supplies the frame counts, object codes and family order that
 * the rest relies on. Each actor becomes one OBJS row pointing at a run of PROP rows, whose keys
 * are offsets into the shared STRS table. Rules go in first, then actors, then a test's own edit,
 * and the finished pack is opened as a course. The tables and the entry list belong to the caller
 * and are extended in place.
 */
#include "support/actor_fixture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/course3d_fixture.h"
#include "support/course_actor_payloads.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"
#include "support/sky_payloads.h"

namespace {

struct family_row {
    const char* controller;
    uint32_t frames;
    uint32_t code;  // object code, 0 when not tested
};

// Row order is significant: actor_controllers() copies it, and add_actor_fixture() derives each
// actor's position, checkpoint and placement order from the index.
const family_row FAMILY_ROWS[18] = {
    {"crabs", 4, 0},
    {"snowmen", 2, 0},
    {"penguins", 6, 0},
    {"mice", 2, 0},
    {"gulpas", 5, 0},
    {"seagulls", 3, 0},
    {"lava_bubbles", 2, 0},
    {"dolmars", 1, 0},
    {"cannonballs", 7, 0},
    {"fantels", 2, 0},
    {"rocks", 5, 0},
    {"teepees", 11, 4120},
    {"falling_stars", 5, 4113},
    {"thunderclouds", 72, 4112},
    {"common_props", 1, 4121},
    {"gearnots", 4, 4124},
    {"zebbin", 2, 4123},
    {"pier_fantels", 3, 4104},
};

// Returns null for an unknown name; the lookups below then fall back to one frame and code 0.
const family_row* row_of(const std::string& controller) {
    for (const family_row& r : FAMILY_ROWS)
        if (controller == r.controller) return &r;
    return nullptr;
}

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The STRS offset of a string already there, else a new one: large actor courses share keys.
uint32_t interned(c3d_course& c, const std::string& text) {
    const std::vector<uint8_t>& b = c.table("STRS").bytes;
    // Walks the NUL-terminated strings from one start to the next, so only a whole string matches,
    // never the tail of a longer one. The bound leaves room for the text and its terminator: a
    // 4-character key in a 10-byte table is tried no later than offset 5.
    for (size_t at = 0; at + text.size() < b.size();) {
        const char* here = reinterpret_cast<const char*>(b.data() + at);
        const size_t len = std::strlen(here);
        if (len == text.size() && text.compare(0, len, here, len) == 0) return uint32_t(at);
        at += len + 1;
    }
    return c.add_string(text);
}

// w0 and w1 depend on the type: type 3 takes a STRS offset in w0, type 4 a section kind and an id,
// and type 0 a plain integer.
void property(c3d_course& c, const std::string& key, uint32_t type, uint32_t w0, uint32_t w1 = 0) {
    c.add_row("PROP", {interned(c, key), type, w0, w1, 0, 0, 0, 0});
}

}  // namespace

const std::vector<std::string>& actor_controllers() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const family_row& r : FAMILY_ROWS) out.push_back(r.controller);
        return out;
    }();
    return names;
}

uint32_t actor_family_frames(const std::string& controller, int32_t code) {
    // The count for common props depends on the source code, so the table's 1 is bypassed:
    // 0x860000 gives two frames, and any other code, including the default -1, gives one.
    if (controller == "common_props") return code == 0x860000 ? 2 : 1;
    const family_row* r = row_of(controller);
    return r ? r->frames : 1;
}

uint32_t actor_family_code(const std::string& controller) {
    const family_row* r = row_of(controller);
    return r ? r->code : 0;
}

std::vector<uint8_t> msa1_payload(const msa1_spec& spec) {
    const std::vector<int32_t> words = spec.words.empty() ? q15_sine_table() : spec.words;
    // 4128 is the 32-byte header plus 1024 words of 4 bytes. A shorter word list leaves zeros at
    // the end, and a longer one is cut at 1024.
    std::vector<uint8_t> p(4128, 0);
    std::memcpy(p.data(), "MSA1", 4);
    le_put32(p, 4, 1);
    le_put32(p, 8, 4128);
    le_put32(p, 12, spec.content_id);
    le_put32(p, 16, spec.rules_word);
    le_put32(p, 20, 1024);
    for (size_t k = 0; k < 1024 && k < words.size(); ++k) le_put32(p, 32 + 4 * k, u(words[k]));
    return p;
}

uint32_t add_actor(c3d_course& c, const actor_spec& s) {
    // An explicit code wins, then the family's, then 1: teepees get 4120, while crabs, whose table
    // entry is 0, get 1.
    const uint32_t code = s.object_code != 0 ? s.object_code
                                             : (actor_family_code(s.controller) ? actor_family_code(s.controller) : 1);
    // The last two words are placeholders for the property span, filled in once its rows exist.
    const uint32_t row = c.add_row("OBJS", {code, 96, COURSE3D_FIXTURE_MODEL_ID, u(s.anchor[0]), u(s.anchor[1]),
                                            u(s.anchor[2]), 0, 0, 0, 0x40000000, 0x10000, 0x10000, 0x10000,
                                            0xFFFFFFFFu, 0, 0});
    // The row's properties are written as one fresh span at the end of PROP.
    const uint32_t first = c.rows("PROP");
    property(c, "tova:controller", 3, interned(c, s.controller));
    if (s.version) property(c, "tova:controller-version", 0, u(s.version_value));
    if (s.code >= 0) property(c, "source:code", 0, u(s.code));
    property(c, "source:x-q16", 0, u(s.x));
    property(c, "source:y-q16", 0, u(s.y));
    if (s.controller != "common_props" || s.common_variant) property(c, "source:variant", 0, s.variant);
    property(c, "source:checkpoint", 0, s.checkpoint);
    property(c, "source:placement-order", 0, s.order);
    // An override changes only the declared count. The loop below still writes the family's own
    // number of frame rows, so crabs with frames set to 2 declare two but carry four.
    const uint32_t frames = s.frames >= 0 ? u(s.frames) : actor_family_frames(s.controller, s.code);
    property(c, "source:frame-count", 0, frames);
    if (s.affine >= 0) property(c, "source:affine-q8", 0, u(s.affine));
    for (uint32_t k = 0; k < actor_family_frames(s.controller, s.code); ++k)
        property(c, "source:frame:" + std::to_string(k), 4, s.model_kind, s.model);
    c.set_word("OBJS", row, 14, first);
    // The count is the growth of PROP since first, so nothing else may add PROP rows in between. A
    // default crabs actor has eight general properties and four frames, giving 12.
    c.set_word("OBJS", row, 15, c.rows("PROP") - first);
    return row;
}

void add_actor_rules(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t metres_per_unit) {
    // The id here, the default content id inside the payload and the META reference below are all
    // ACTOR_FIXTURE_RULES_ID; change them together.
    entries.push_back(course_test_entry(104, ACTOR_FIXTURE_RULES_ID, 1, msa1_payload()));
    c.add_meta_property("tova:actor-rules", 4, 104, ACTOR_FIXTURE_RULES_ID);
    entries.push_back(course_test_entry(62, 1, 1, rules_words_payload("FAN1", rules_fantel_fields())));
    entries.push_back(course_test_entry(
        81, 12, 1, afr1_payload({{{256, 256, 2}}, {{256, 256, 2}}, {{320, 128, 3}}, {{300, 100, 4}}, {{200, 300, 2}}})));
    c.add_meta_property("tova:actor-affine-rules", 4, 81, 12);
    c.add_meta_property("source:metres-per-unit", 1, uint32_t(metres_per_unit));
}

void add_actor_fixture(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t metres_per_unit) {
    add_actor_rules(c, entries, metres_per_unit);
    c.add_meta_property("tova:actor-ground-follow", 0, 1);
    const std::vector<std::string>& names = actor_controllers();
    for (uint32_t f = 0; f < names.size(); ++f) {
        actor_spec s;
        s.controller = names[f];
        s.x = int32_t(0x200000 * (f + 1));
        s.y = 0x400000;
        s.checkpoint = f;
        // 17 is odd, so the orders stay distinct modulo 256: the first family gets 17, the
        // fifteenth 255 and the sixteenth wraps to 16.
        s.order = (17 * (f + 1)) % 256;
        // Anchors run from -17 to 17 metres in steps of 2 over the eighteen families.
        s.anchor[0] = (-17 + 2 * int32_t(f)) * 0x10000;
        s.anchor[1] = -12 * 0x10000;
        s.anchor[2] = 0x100;
        if (s.controller == "common_props") s.code = 0x60000;
        add_actor(c, s);
    }
}

std::unique_ptr<sky_course> actor_course(
    const std::vector<actor_spec>& actors,
    const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit, bool rules) {
    return sky_fixture(-1, [&](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        if (rules) add_actor_rules(c, entries);
        for (const actor_spec& a : actors) add_actor(c, a);
        // Runs last so that a test can alter rows already written; the check is needed because
        // calling an empty std::function throws.
        if (edit) edit(c, entries);
    });
}

std::unique_ptr<sky_course> actor_fixture_course() {
    course3d_fixture_options options;
    options.actors = true;
    auto out = std::make_unique<sky_course>();
    // The pack is built inside the returned object because the course is opened on that pack's
    // view.
    c3d_pack_build(course3d_fixture_entries(options), out->pack);
    // A failed build still returns an object, with the status in its message and no course opened,
    // so callers must check the result before using the course.
    if (out->pack.status != 0) {
        std::snprintf(out->message, sizeof out->message, "pack status %d", out->pack.status);
        return out;
    }
    out->opened = orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, out->message,
                                        sizeof out->message);
    return out;
}
