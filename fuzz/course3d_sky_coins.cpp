// The 3D sky, palette, coin, affine and model-row readers. The first input byte picks a target:
// 0 an MSK1 profile, 1 an MPA1 palette, 2 a DRV3 row, 3 a KRT3 row (each the rest of the input
// laid over a valid payload), 4 the fixture ring with a sunset sky, coins and AFR1 rules whose
// sky, coin and affine property rows the input rewrites in place. What opens is initialised,
// advanced and hashed; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_actors/coins.h"
#include "course3d_actors/crush.h"
#include "course3d_actors/sky.h"
#include "course3d_format/driver_kart_3d.h"
#include "support/course3d_fixture.h"
#include "support/sky_payloads.h"

namespace {

struct world {
    std::unique_ptr<sky_course> course;
    uint8_t* prop_rows = nullptr;
    std::vector<uint8_t> pristine;
    uint32_t slots = 0;
    std::vector<uint32_t> strings;
    std::vector<uint8_t> msk1 = msk1_payload();
    std::vector<uint8_t> mpa1 = mpa1_payload();
    std::vector<uint8_t> buffer;
    orvane_mesh_sky_config sky{};
    orvane_mesh_sky_state state{};
    orvane_mesh_palette_config palette{};
    orvane_mesh_course_coins_config coins{};
    orvane_mesh_course_crush crush{};
};

world& fixture() {
    static world* w = [] {
        auto* out = new world;
        out->course = sky_fixture(4, [out](c3d_course& c, std::vector<raw_pack_entry>& entries) {
            const uint32_t sky = c.rows("OBJS") - 1;
            out->strings = {c.add_string("coins"), c.add_string("spin")};
            entries.push_back(course_test_entry(105, 20, 1, mcr1_payload()));
            c.add_meta_property("tova:coin-rules", 4, 105, 20);
            add_coin_object(c, 1, 0x50000, 0, 0, 0x8000, 0x10000, 0x100000);
            add_coin_object(c, 1, 0x50000, 0, 0, 0x8000, 0x10000, 0x100000);
            entries.push_back(course_test_entry(81, 12, 1,
                                                afr1_payload({{{256, 256, 2}}, {{256, 256, 2}}, {{320, 128, 3}}, {{300, 100, 4}}, {{200, 300, 2}}})));
            c.add_meta_property("tova:actor-affine-rules", 4, 81, 12);
            // The sky layer's one-row span lies far before the others: written again at the end of
            // PROP, it joins the rows the input rewrites.
            c.set_word("OBJS", sky, 14, c.add_property("tova:sky-layer", 0, 0));
        });
        if (!out->course->opened) std::abort();
        // The inputs rewrite property rows after the open: every read checks them as it would an
        // unopened record's.
        out->course->course.properties_checked = 0;
        // Each added property copies its row's span to the end of PROP, so the live rows end the
        // table: the two coin objects' spans (between them the rows the copying left behind), META's
        // span (the sky, palette, progress, coin and affine keys last) and the sky layer's row.
        const orvane_course_3d* course = &out->course->course;
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
        orvane_course_3d_meta_info meta{};
        if (course3d::count_at(course, "OBJS") != 3 || !orvane_course_3d_meta(course, &meta)) std::abort();
        auto span = [course](uint32_t row, uint32_t word) {
            return orvane_le32(course3d::row_at(course, "OBJS", row) + 4 * word);
        };
        const uint32_t first = span(1, 14);
        const uint32_t keys = 9;  // META's last: the sky, palette, progress, coin and affine keys
        orvane_course_3d_property p{};
        if (span(1, 15) != 6 || span(2, 15) != 6 || span(2, 14) + 6 != meta.property_first ||
            meta.property_count < keys || meta.property_first + meta.property_count != span(0, 14) ||
            span(0, 15) != 1 || span(0, 14) + 1 != prop->rows || prop->rows - first > 256 ||
            !orvane_course_3d_property_at(course, meta.property_first + meta.property_count - keys, &p) ||
            std::strcmp(p.key, "tova:sky-motion") != 0)
            std::abort();
        // Untouched, the rows open every reader, the sky with its layer on the moved row.
        char message[256];
        int32_t layers[3];
        if (!orvane_mesh_sky_config_open(course, &out->sky, layers, message, sizeof message) || layers[0] != 0 ||
            !orvane_mesh_course_coins_config_open(course, &out->coins, message, sizeof message) ||
            !orvane_mesh_course_crush_rules_open(course, &out->crush, message, sizeof message))
            std::abort();
        out->prop_rows = const_cast<uint8_t*>(prop->first) + uint64_t{first} * 32;
        out->slots = prop->rows - first;
        out->pristine.assign(out->prop_rows, out->prop_rows + uint64_t{out->slots} * 32);
        return out;
    }();
    return *w;
}

void overlay(std::vector<uint8_t>& buffer, const std::vector<uint8_t>& base, const uint8_t* data, size_t size) {
    buffer = base;
    if (size < 2) return;
    const size_t at = orvane_le16(data) % base.size();
    for (size_t i = 2; i < size && at + i - 2 < buffer.size(); ++i) buffer[at + i - 2] = data[i];
}

void run_sky(world& w) {
    if (!orvane_mesh_sky_init(&w.sky, &w.state)) return;
    const orvane_mesh_sky_racer_input racers[2] = {{3, 0, 1}, {1, 0, 1}};
    for (int t = 0; t < 8; ++t) {
        if (w.sky.progress.present)
            orvane_mesh_sky_advance_racers(&w.sky, &w.state, &w.state, racers, 2, 1);
        else
            orvane_mesh_sky_advance(&w.sky, &w.state, &w.state);
    }
    orvane_mesh_sky_racer_snapshot snap;
    orvane_mesh_sky_snapshot_racer(&w.sky, &w.state, 1, 0x1234, &snap);
    orvane_mesh_sky_checksum(&w.sky, &w.state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    world& w = fixture();
    char message[256];
    const uint8_t mode = data[0] % 5;
    ++data;
    --size;
    switch (mode) {
        case 0: {
            overlay(w.buffer, w.msk1, data, size);
            if (orvane_mesh_sky_decode(w.buffer.data(), w.buffer.size(), 5, &w.sky, message, sizeof message) &&
                !profile_valid(&w.sky))
                std::abort();
            break;
        }
        case 1: {
            overlay(w.buffer, w.mpa1, data, size);
            if (orvane_mesh_palette_decode(w.buffer.data(), w.buffer.size(), 7, &w.palette, message,
                                           sizeof message)) {
                orvane_mesh_palette_state s{};
                if (!orvane_mesh_palette_init(&w.palette, &s, message, sizeof message)) std::abort();
                orvane_mesh_palette_checksum(&w.palette, &s);
            }
            break;
        }
        case 2:
        case 3: {
            w.buffer.assign(data, data + size);
            const orvane_asset_pack_section s{mode == 2 ? 110u : 111u, 9, 1, 3, 1, w.buffer.data(), w.buffer.size()};
            orvane_driver_3d_row d;
            orvane_kart_3d_row k;
            int32_t seat[3];
            if (mode == 2) driver_3d_row(&s, &d);
            else if (kart_3d_row(&s, &k)) orvane_kart_3d_seat(&k, 3, seat);
            break;
        }
        default: {
            std::memcpy(w.prop_rows, w.pristine.data(), w.pristine.size());
            c3d_fuzz_properties(w.prop_rows, w.slots, w.strings, data, size, true);
            const orvane_course_3d* course = &w.course->course;
            int32_t rows[3];
            if (orvane_mesh_sky_config_open(course, &w.sky, rows, message, sizeof message)) run_sky(w);
            if (orvane_mesh_course_coins_config_open(course, &w.coins, message, sizeof message)) {
                orvane_mesh_course_coins_state s{};
                if (!orvane_mesh_course_coins_init(&w.coins, &s)) std::abort();
                orvane_mesh_course_coins_advance(&w.coins, &s);
                orvane_mesh_course_coins_hash(&s, 1);
            }
            orvane_mesh_course_crush_rules_open(course, &w.crush, message, sizeof message);
            break;
        }
    }
    return 0;
}
