// The course actor configuration reader. The fixture ring with one actor of every family (the
// "actors" fixture option) is built once; each input rewrites the property rows of its actor
// objects in place (first byte even) or lays the rest of the input over its MSA1 rules (odd).
// The open must give a configuration or one line; what opens initialises on the ring's floor,
// and every view, pose and binding is asked for. Nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_actors/actor_world.h"
#include "course3d_physics/collision_index.h"
#include "support/actor_fixture.h"
#include "support/course3d_fixture.h"

namespace {

struct world {
    c3d_pack pack;
    orvane_course_3d course{};
    uint8_t* prop_rows = nullptr;
    std::vector<uint8_t> pristine_props;
    uint32_t slots = 0;
    std::vector<uint32_t> strings;
    uint8_t* msa1 = nullptr;
    std::vector<uint8_t> pristine_msa1;
    orvane_mesh_collision_index* index = nullptr;
    orvane_mesh_course_actors_config config{};
    orvane_mesh_course_actors actors{};
};

world& fixture() {
    static world* w = [] {
        auto* out = new world;
        course3d_fixture_options options;
        options.actors = true;
        std::vector<raw_pack_entry> entries = course3d_fixture_entries(options);
        c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
        for (const std::string& name : actor_controllers()) out->strings.push_back(c.add_string(name));
        out->strings.push_back(c.add_string("coins"));
        const uint32_t first = c.word("OBJS", 0, 14);
        c3d_store(entries, c);
        c3d_pack_build(entries, out->pack);
        char message[256];
        if (out->pack.status != 0 ||
            !orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, message, sizeof message))
            std::abort();
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(&out->course, orvane_course_3d_tag("PROP"));
        out->prop_rows = const_cast<uint8_t*>(prop->first) + uint64_t{first} * 32;
        out->slots = prop->rows - first;
        out->pristine_props.assign(out->prop_rows, out->prop_rows + uint64_t{out->slots} * 32);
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
    if ((data[0] & 1) == 0) {
        c3d_fuzz_properties(w.prop_rows, w.slots, w.strings, data + 1, size - 1, true);
    } else if (size >= 3) {
        const size_t at = orvane_le16(data + 1) % w.pristine_msa1.size();
        for (size_t i = 3; i < size && at + i - 3 < w.pristine_msa1.size(); ++i) w.msa1[at + i - 3] = data[i];
    }
    char message[256] = "";
    if (!orvane_mesh_course_actors_config_open(&w.course, &w.config, message, sizeof message)) {
        if (message[0] == '\0' || std::strchr(message, '\n') != nullptr) std::abort();
        return 0;
    }
    if (!config_valid(&w.config)) std::abort();
    const uint32_t n = orvane_mesh_course_actors_config_count(&w.config);
    for (uint32_t i = 0; i <= n; ++i) {
        orvane_mesh_course_actor_binding b;
        if (orvane_mesh_course_actors_binding(&w.config, i, &b) != (i < n ? 1 : 0)) std::abort();
    }
    if (!orvane_mesh_course_actors_init_on_course(&w.config, orvane_mesh_collision_index_course(w.index), &w.actors,
                                                  message, sizeof message))
        return 0;
    if (!world_valid(&w.config, &w.actors)) std::abort();
    for (uint32_t i = 0; i < n; ++i) {
        orvane_mesh_course_actor_view v;
        orvane_mesh_course_actor_pose p;
        orvane_mesh_course_actors_view(&w.config, &w.actors, i, &v);
        orvane_mesh_course_actors_pose(&w.config, &w.actors, i, &p);
    }
    for (uint32_t t = 0; t < w.actors.teepees.count; ++t) {
        orvane_mesh_course_actor_view v;
        orvane_mesh_course_teepee_rider_view(&w.config, &w.actors, t, 0x4000, &v);
    }
    orvane_mesh_course_actor_view v;
    if (!orvane_mesh_course_actors_haunt_view(&w.config, &w.actors, 0, &v)) std::abort();
    return 0;
}
