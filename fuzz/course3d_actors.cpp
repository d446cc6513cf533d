// The course actor configuration reader. The fixture ring with one actor of every family (the
// "actors" fixture option) is built once; each input rewrites the property rows of its actor
// objects and actor rule keys in place (first byte even) or lays the rest of the input over its
// MSA1 rules (odd). The open (on the course's property table with the rewritten rows decoded
// again) must give a configuration or one line; what opens initialises on the ring's floor,
// and every view, pose and binding is asked for; then the world runs 30 race ticks of actor tick,
// two scripted karts driving onto the actors in turn (the last byte picks where the turns start)
// and the contacts, hashed every tick. Nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_actors/actor_tick.h"
#include "course3d_actors/checksum.h"
#include "course3d_actors/contacts.h"
#include "course3d_physics/collision_index.h"
#include "support/actor_fixture.h"
#include "support/course3d_fixture.h"
#include "support/kart_test_rules.h"

namespace {

struct world {
    c3d_pack pack;
    orvane_course_3d course{};
    uint8_t* prop_rows = nullptr;  // the live rows the inputs rewrite, `live` of them
    std::vector<uint8_t> pristine_props;
    uint32_t live = 0;
    uint32_t slots = 0;  // the rows one slot byte reaches
    std::vector<uint32_t> strings;
    // The course's property table decoded once; each input decodes again only the rows it rewrote.
    uint32_t first_row = 0;
    std::vector<orvane_course_3d_property> pristine_rows, rows;
    std::vector<uint32_t> pristine_hashes, hashes;
    uint8_t* msa1 = nullptr;
    std::vector<uint8_t> pristine_msa1;
    orvane_mesh_collision_index* index = nullptr;
    orvane_mesh_course_actors_config config{};
    orvane_mesh_course_actors actors{};
    orvane_mesh_kart_rules kart_rules = template_kart_rules();
    orvane_mesh_item_rules item_rules = template_item_rules();
    orvane_mesh_items items{};
    // The ground follow's starting supports of this input's configuration, found once for its ticks.
    orvane_actor_ground_supports supports{};
};

// Racer r one metre short of actor `index`, driving into it along +x. The caller has validated
// the world this tick.
void script_kart(world& w, orvane_mesh_time_trial& racer, uint32_t index) {
    orvane_mesh_course_actor_pose p{};
    if (!pose_checked(&w.config, &w.actors, index, &p)) return;
    const int32_t at[3] = {p.x - 0x10000, p.y, p.z + w.kart_rules.body_height}, heading[3] = {0x10000, 0, 0};
    orvane_mesh_time_trial next{};
    if (orvane_mesh_kart_init(&next.kart, &w.kart_rules, at, heading) != 0) return;
    next.kart.grounded = 1;
    next.kart.speed = 4 * 0x10000;
    next.kart.velocity = {4 * 0x10000, 0, 0};
    next.phase = orvane_mesh_phase_racing;
    racer = next;
}

void run_ticks(world& w, uint32_t actors, uint8_t seed) {
    constexpr uint32_t racers = 2;
    std::memset(&w.items, 0, sizeof w.items);
    std::memset(&w.supports, 0, sizeof w.supports);
    if (orvane_mesh_item_status_init(&w.items.status, racers, 1) != 0 ||
        orvane_mesh_item_inventory_init(&w.items.inventory, racers, 1, 7) != 0)
        std::abort();
    for (uint32_t r = 0; r < racers; ++r) w.items.standings[r] = uint8_t(r);
    w.items.status.racers[1].star_left = seed & 1 ? 100 : 0;
    orvane_mesh_items_config owner{&w.course, &w.item_rules, &w.kart_rules, 2, racers, 1, 0, 0, nullptr};
    // The item rules are checked once here; the resolutions take them checked.
    orvane_mesh_item_checked_rules rules{};
    if (!orvane_mesh_item_rules_check(&w.item_rules, &rules)) std::abort();
    orvane_mesh_time_trial karts[racers]{};
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(w.index);
    char message[256];
    for (uint32_t t = 0; t < 30; ++t) {
        orvane_mesh_course_actor_events events{};
        // The configuration was validated once after the open and nothing writes it: the ticks check
        // the world only (the first tick through the checking entry point).
        const int advanced =
            t == 0 ? orvane_mesh_course_actors_advance_events_on_course(&w.config, mesh, &w.actors, karts, racers,
                                                                        &events, message, sizeof message)
                   : orvane_actor_advance_in(w.config, mesh, &w.actors, karts, racers, &events, message,
                                             sizeof message, &w.supports);
        if (!advanced) return;
        // One validation for both karts' poses and the resolution (scripting moves only the karts);
        // a world that fails it goes to the checking entry point, which must refuse it with a line.
        const bool valid = world_valid_in(w.config, &w.actors) != 0;
        if (valid && actors != 0)
            for (uint32_t r = 0; r < racers; ++r) script_kart(w, karts[r], (t / 4 + r * 7 + seed) % actors);
        const int resolved =
            valid ? resolve_checked(&w.config, &w.actors, &w.items, &owner, karts, racers, &events, message,
                                    sizeof message, &rules)
                  : orvane_mesh_course_actors_resolve(&w.config, &w.actors, &w.items, &owner, karts, racers, &events,
                                                      message, sizeof message);
        if (!resolved) {
            if (message[0] == '\0' || std::strchr(message, '\n') != nullptr) std::abort();
            return;
        }
        orvane_mesh_course_actors_checksum(&w.actors);
    }
}

world& fixture() {
    static world* w = [] {
        auto* out = new world;
        course3d_fixture_options options;
        options.actors = true;
        std::vector<raw_pack_entry> entries = course3d_fixture_entries(options);
        c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
        for (const std::string& name : actor_controllers()) out->strings.push_back(c.add_string(name));
        out->strings.push_back(c.add_string("coins"));
        c3d_store(entries, c);
        c3d_pack_build(entries, out->pack);
        char message[256];
        if (out->pack.status != 0 ||
            !orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, message, sizeof message))
            std::abort();
        // The inputs rewrite property rows after the open: every read checks them as it would an
        // unopened record's.
        out->course.properties_checked = 0;
        // The actor rules' four keys end META's span, which the actors' fresh spans follow to the
        // end of PROP: every row from the first of those keys on is one a reader uses.
        const orvane_course_3d* course = &out->course;
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
        orvane_course_3d_meta_info meta{};
        const uint32_t objects = course3d::count_at(course, "OBJS");
        if (objects != actor_controllers().size() || !orvane_course_3d_meta(course, &meta) || meta.property_count < 4)
            std::abort();
        uint32_t end = meta.property_first + meta.property_count;
        for (uint32_t r = 0; r < objects; ++r) {
            const uint8_t* row = course3d::row_at(course, "OBJS", r);
            if (orvane_le32(row + 56) != end) std::abort();
            end += orvane_le32(row + 60);
        }
        const uint32_t first = meta.property_first + meta.property_count - 4;
        orvane_course_3d_property p{};
        // A slot byte reaches 256 rows, from the first or (mode byte's second bit) to the last.
        if (end != prop->rows || prop->rows - first > 2 * 256 || !orvane_course_3d_property_at(course, first, &p) ||
            std::strcmp(p.key, "tova:actor-rules") != 0)
            std::abort();
        out->prop_rows = const_cast<uint8_t*>(prop->first) + uint64_t{first} * 32;
        out->live = prop->rows - first;
        out->slots = out->live < 256 ? out->live : 256;
        out->pristine_props.assign(out->prop_rows, out->prop_rows + uint64_t{out->live} * 32);
        out->first_row = first;
        out->pristine_rows.resize(prop->rows);
        out->pristine_hashes.resize(prop->rows);
        if (!orvane_course_property_rows_decode(&out->course, 0, prop->rows, out->pristine_rows.data(),
                                                out->pristine_hashes.data()))
            std::abort();
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_find_section(&out->pack.view, 104, ACTOR_FIXTURE_RULES_ID, &s) != ORVANE_ASSET_PACK_OK)
            std::abort();
        out->msa1 = const_cast<uint8_t*>(s.data);
        out->pristine_msa1.assign(s.data, s.data + s.size);
        out->index = orvane_mesh_collision_index_create(&out->course, message, sizeof message);
        if (out->index == nullptr) std::abort();
        return out;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    world& w = fixture();
    std::memcpy(w.prop_rows, w.pristine_props.data(), w.pristine_props.size());
    std::memcpy(w.msa1, w.pristine_msa1.data(), w.pristine_msa1.size());
    w.rows = w.pristine_rows;
    w.hashes = w.pristine_hashes;
    // Every rewritten row decodes again (the others, and the MSA1 bytes, change no row's decoding);
    // a row that does not decode sends the input through the open's own decoding of every row.
    bool decoded = true;
    if ((data[0] & 1) == 0) {
        // The slot bytes count from the first live row, or (second bit) from the row that makes
        // their reach end at the last.
        const uint32_t base = data[0] & 2 ? w.live - w.slots : 0;
        c3d_fuzz_properties(w.prop_rows + uint64_t{base} * 32, w.slots, w.strings, data + 1, size - 1, true);
        for (size_t at = 1; w.slots != 0 && at + 16 <= size && decoded; at += 16) {
            const uint32_t k = w.first_row + base + data[at] % w.slots;
            decoded = orvane_course_property_rows_decode(&w.course, k, 1, &w.rows[k], &w.hashes[k]);
        }
    } else if (size >= 3) {
        const size_t at = orvane_le16(data + 1) % w.pristine_msa1.size();
        for (size_t i = 3; i < size && at + i - 3 < w.pristine_msa1.size(); ++i) w.msa1[at + i - 3] = data[i];
    }
    char message[256] = "";
    const orvane_course_property_table table{w.rows.data(), w.hashes.data(), uint32_t(w.rows.size())};
    const int opened = decoded ? orvane_mesh_course_actors_config_open_decoded(&w.course, &table, &w.config, message,
                                                                               sizeof message)
                               : orvane_mesh_course_actors_config_open(&w.course, &w.config, message, sizeof message);
    if (!opened) {
        if (message[0] == '\0' || std::strchr(message, '\n') != nullptr) std::abort();
        return 0;
    }
    if (!config_valid(&w.config)) std::abort();
    const uint32_t n = orvane_mesh_course_actors_config_count(&w.config);
    // Every binding on the configuration just validated; the checking entry point for one index
    // and for the first one past the end.
    for (uint32_t i = 0; i <= n; ++i) {
        orvane_mesh_course_actor_binding b;
        if (binding_checked(&w.config, i, &b) != (i < n ? 1 : 0)) std::abort();
    }
    orvane_mesh_course_actor_binding b;
    if ((n != 0 && !orvane_mesh_course_actors_binding(&w.config, data[size - 1] % n, &b)) ||
        orvane_mesh_course_actors_binding(&w.config, n, &b))
        std::abort();
    if (!orvane_mesh_course_actors_init_on_course(&w.config, orvane_mesh_collision_index_course(w.index), &w.actors,
                                                  message, sizeof message))
        return 0;
    if (!world_valid(&w.config, &w.actors)) std::abort();
    // Every view after one validation, and every pose (the world was validated above); the
    // single-view path, which validates the world each call, for one instance.
    static orvane_mesh_course_actor_view views[ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS];
    uint32_t viewed = 0;
    orvane_mesh_course_actors_views(&w.config, &w.actors, views, ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS,
                                    &viewed);
    for (uint32_t i = 0; i < n; ++i) {
        orvane_mesh_course_actor_pose p;
        pose_checked(&w.config, &w.actors, i, &p);
    }
    orvane_mesh_course_actor_view v;
    if (n != 0) orvane_mesh_course_actors_view(&w.config, &w.actors, data[size - 1] % n, &v);
    for (uint32_t t = 0; t < w.actors.teepees.count; ++t) {
        orvane_mesh_course_actor_view v;
        orvane_mesh_course_teepee_rider_view(&w.config, &w.actors, t, 0x4000, &v);
    }
    if (!orvane_mesh_course_actors_haunt_view(&w.config, &w.actors, 0, &v)) std::abort();
    run_ticks(w, n, data[size - 1]);
    return 0;
}
