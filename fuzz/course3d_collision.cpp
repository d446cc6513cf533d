// Fuzzed motion and hazard properties of two objects added to the fixture ring: one moving
// object under the first COLT rows and one hazard object. Each input rewrites the type and value
// words of their property rows in place; the collision index must then be built or refused with
// one message, never crash, and what builds is posed and queried at a few ticks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

namespace {

const char* const keys[] = {
    "tova:motion", "tova:motion-pivot", "tova:motion-axis", "tova:motion-phase", "tova:spin-rate",
    "tova:spin-run", "tova:spin-ramp", "tova:spin-stop", "tova:swing-amplitude",
    "tova:swing-period", "tova:route-wait", "tova:route-face", "tova:sway-link", "tova:sway-amplitude",
    "tova:sway-period", "tova:sway-lag", "tova:sway-axis", "tova:sway-length", "tova:hazard-radius",
    "tova:hazard-center", "tova:hazard-period", "tova:hazard-active", "tova:spin-bumper", "tova:hazard-reaction",
    "tova:hazard-box"};
constexpr uint32_t key_count = sizeof keys / sizeof keys[0];
const char* const texts[] = {"spin", "swing", "route", "bump", "tumble", "squash", "hop"};

struct world {
    c3d_pack pack;
    orvane_course_3d course{};
    uint8_t* prop_rows = nullptr;  // the added property rows inside the pack image
    std::vector<uint8_t> pristine;
    std::vector<uint32_t> strings;
    uint32_t slots = 0;
};

world& fixture() {
    static world* w = [] {
        auto* out = new world;
        std::vector<raw_pack_entry> entries = course3d_fixture_entries();
        c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
        for (const char* t : texts) out->strings.push_back(c.add_string(t));
        const uint32_t first = c.rows("PROP");
        for (uint32_t o = 0; o < 2; ++o) {
            const uint32_t row = c.add_row("OBJS", {1, 96, COURSE3D_FIXTURE_MODEL_ID, 0x10000, 0x20000, 0x30000, 0,
                                                    0, 0, 0x40000000, 0x10000, 0x10000, 0x10000, 0, 0, 0});
            const uint32_t span = c.rows("PROP");
            for (uint32_t k = 0; k < key_count; ++k) c.add_property(keys[k], 0, 0);
            c.set_word("OBJS", row, 14, span);
            c.set_word("OBJS", row, 15, key_count);
            if (o == 0)
                for (uint32_t i = 0; i < 4; ++i) c.set_word("COLT", i, 7, row);
        }
        c3d_store(entries, c);
        c3d_pack_build(entries, out->pack);
        if (!orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, nullptr, 0)) std::abort();
        // The inputs rewrite property rows after the open: every read checks them as it would an
        // unopened record's.
        out->course.properties_checked = 0;
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(&out->course, orvane_course_3d_tag("PROP"));
        out->prop_rows = const_cast<uint8_t*>(prop->first) + uint64_t{first} * 32;
        out->slots = 2 * key_count;
        out->pristine.assign(out->prop_rows, out->prop_rows + out->slots * 32);
        return out;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world& w = fixture();
    std::memcpy(w.prop_rows, w.pristine.data(), w.pristine.size());
    c3d_fuzz_properties(w.prop_rows, w.slots, w.strings, data, size, false);
    char message[256];
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&w.course, message, sizeof message);
    if (x == nullptr) {
        if (message[0] == '\0' || std::strchr(message, '\n') != nullptr) std::abort();
        return 0;
    }
    static orvane_mesh_posed storage;
    for (uint32_t tick : {0u, 1u, 77u, 100000u}) {
        const orvane_mesh* m = orvane_mesh_collision_index_at(&x->mesh, tick, &storage);
        const orvane_fixed_3d_vec p{0x10000, 0x20000, 0x20000}, q{0x18000, 0x10000, -0x10000};
        orvane_mesh_support s;
        orvane_mesh_sweep_hit hit;
        orvane_mesh_query_support(m, &p, 0x8000, 0x40000, 0x20000000, &s);
        orvane_mesh_query_sweep_faces(m, &p, &q, 0x8000, &hit);
        orvane_fixed_3d_vec centres[64];
        int32_t radii[64];
        uint8_t reactions[64];
        orvane_mesh_collision_hazards_near(m, tick, &p, centres, radii, reactions);
        if (m->carry != nullptr) {
            orvane_fixed_3d_vec point = p, dir{0, 0, 0x40000000};
            m->carry(m->context, 0, &point, &dir, nullptr);
        }
    }
    orvane_mesh_collision_index_close(x);
    return 0;
}
