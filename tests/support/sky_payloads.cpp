/*
 * Test payloads are built here byte by byte, and the sky ones are joined into an opened 3D course.
 * Builders with a fixed head start from a zeroed block, write little-endian fields at literal
 * offsets and append whatever has a variable length. sky_fixture_add wraps the sky payloads as
 * pack entries and ties them to the course through properties that repeat their kind and id.
 * sky_fixture runs the whole path: fixture entries, course, sky, the caller's edit, store, sort,
 * pack, open.
 */
#include "support/sky_payloads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/course3d_fixture.h"
#include "support/le_bytes.h"

ambient_spec palette_ambient(bool stage_lane) {
    ambient_spec a;
    // Emptying the lists makes lane, script entry and patch numbers start at 0; first_entry 64 and
    // the patch numbers 64 + s below count on that.
    a.lanes.clear();
    a.scripts.clear();
    a.patches.clear();
    ambient_lane_spec cycle;
    cycle.kind = 1;
    cycle.frame_count = 64;
    cycle.loop_frame = 0xFFFF;
    a.lanes.push_back(cycle);
    for (uint16_t t = 0; t < 64; ++t) {
        a.scripts.push_back(ambient_script_spec{1, t, 1});
        // Data byte i is i & 0xFF: colour t becomes (2t + 2) | (2t + 3) << 8, never zero.
        a.patches.push_back(ambient_patch_spec{0, 0, t, 1, 0, uint32_t(2 * t + 2)});
    }
    // The stage lane's script entries follow the cycle's 64, so they are entries 64 and 65 and
    // name patches 64 and 65. Their sources 300 and 302 give the colours 0x2D2C and 0x2F2E by the
    // byte rule above.
    if (stage_lane) {
        ambient_lane_spec stage;
        stage.priority = 1;
        stage.kind = 0;
        stage.first_entry = 64;
        stage.frame_count = 2;
        a.lanes.push_back(stage);
        for (uint16_t s = 0; s < 2; ++s) {
            a.scripts.push_back(ambient_script_spec{4, uint16_t(64 + s), 1});
            a.patches.push_back(ambient_patch_spec{1, 0, 0, 1, 0, uint32_t(300 + 2 * s)});
        }
    }
    return a;
}

// Layout: a 304-byte head (48 bytes of fields, then 128 palette words), 32 bytes per binding, the
// ambient record, the planes.
std::vector<uint8_t> mpa1_payload(const mpa1_spec& spec) {
    const std::vector<uint8_t> ambient = ambient_payload(spec.ambient);
    std::vector<uint8_t> planes;
    if (spec.planes) {
        planes = *spec.planes;
    } else {
        // The bytes restart at 0 for each binding: a 2 x 2 one adds 0, 1, 2, 3.
        for (const mpa1_binding_spec& b : spec.bindings)
            for (uint32_t i = 0; i < b.width * b.height; ++i) planes.push_back(uint8_t(i % 64));
    }
    std::vector<uint8_t> p(304, 0);
    std::memcpy(p.data(), "MPA1", 4);
    le_put32(p, 4, 1);
    le_put32(p, 12, spec.profile_id);
    le_put32(p, 16, spec.rules_word);
    // An explicit binding_count changes this field alone; the records written below still follow
    // the list.
    le_put32(p, 20, spec.binding_count.value_or(uint32_t(spec.bindings.size())));
    le_put32(p, 24, uint32_t(ambient.size()));
    le_put32(p, 28, uint32_t(planes.size()));
    for (uint32_t i = 0; i < 128; ++i) le_put16(p, 48 + 2 * i, 0x7C00 + i);  // base palette
    // Start of a binding's bytes within the plane block: two 2 x 2 bindings get 0 and 4. It
    // follows width times height even when spec.planes supplies the bytes.
    uint32_t offset = 0;
    for (const mpa1_binding_spec& b : spec.bindings) {
        le_append32(p, b.kind);
        le_append32(p, b.id);
        le_append32(p, b.flag);
        le_append32(p, b.width);
        le_append32(p, b.height);
        le_append32(p, offset);
        le_append32(p, b.width * b.height);
        le_append32(p, 0);
        offset += b.width * b.height;
    }
    p.insert(p.end(), ambient.begin(), ambient.end());
    p.insert(p.end(), planes.begin(), planes.end());
    // The total length is known after the last append, so this field is filled in at the end.
    le_put32(p, 8, uint32_t(p.size()));
    return p;
}

std::vector<uint8_t> msk1_payload(const msk1_spec& spec) {
    std::vector<uint8_t> p(4244, 0);
    std::memcpy(p.data(), "MSK1", 4);
    le_put32(p, 4, 1);
    le_put32(p, 8, 4244);
    le_put32(p, 12, spec.profile_id);
    le_put32(p, 16, spec.rules_word);
    le_put32(p, 20, spec.layer_flags);
    le_put32(p, 24, spec.start_flag);
    le_put32(p, 28, 1024);
    le_put32(p, 32, uint32_t(spec.controller));
    le_put32(p, 36, spec.layer_shift0);
    le_put32(p, 48, spec.layer_mask);
    le_put32(p, 64, uint32_t(spec.base_x0));
    le_put32(p, 88, uint32_t(spec.split_line));
    // A layer with a clear flag bit keeps two zero words. The pair of layer 2 ends at byte 148,
    // where the sine table starts.
    for (uint32_t k = 0; k < 3; ++k) {
        if (((spec.layer_flags >> k) & 1u) == 0) continue;
        le_put32(p, 124 + 8 * k, 256);
        le_put32(p, 128 + 8 * k, 0x10000);
    }
    // A short table leaves zeros and a long one is cut, so the size stays 148 + 4 * 1024 = 4244.
    for (size_t i = 0; i < 1024 && i < spec.sine.size(); ++i) le_put32(p, 148 + 4 * i, uint32_t(spec.sine[i]));
    return p;
}

void sky_fixture_add(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t controller) {
    if (controller >= 0) {
        msk1_spec sky;
        sky.controller = controller;
        entries.push_back(course_test_entry(106, sky.profile_id, 1, msk1_payload(sky)));
        c.add_meta_property("tova:sky-motion", 4, 106, sky.profile_id);
        const uint32_t row = c.add_row("OBJS", {1, 96, COURSE3D_FIXTURE_MODEL_ID, 0, 0, 0x100000, 0, 0, 0,
                                                0x40000000, 0x10000, 0x10000, 0x10000, 0xFFFFFFFFu, 0, 0});
        c.add_row_property("OBJS", row, 14, "tova:sky-layer", 0, 0);
    }
    if (controller == 4) {
        mpa1_spec palette;
        palette.profile_id = 6;
        entries.push_back(course_test_entry(107, 6, 1, mpa1_payload(palette)));
        c.add_meta_property("tova:palette-motion", 4, 107, 6);
        c.add_meta_property("source:progress-stage-count", 0, 4);
        const uint32_t raw[4] = {0, 30, 60, 90};
        for (uint32_t k = 0; k < 4; ++k) c.add_meta_property("source:progress-raw:" + std::to_string(k), 0, raw[k]);
    }
}

std::unique_ptr<sky_course> sky_fixture(int32_t controller,
                                        const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit) {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    sky_fixture_add(c, entries, controller);
    if (edit) edit(c, entries);
    // The course is not read again after this store, so the sky and the edit have to reach it
    // earlier.
    c3d_store(entries, c);
    // The sky entries were appended at the end; sorting by kind, then content id, puts them and
    // anything the edit added in their place.
    std::sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    auto out = std::make_unique<sky_course>();
    c3d_pack_build(entries, out->pack);
    // A pack that fails to build still returns an object: opened stays 0 and the message carries
    // the status.
    if (out->pack.status != 0) {
        std::snprintf(out->message, sizeof out->message, "pack status %d", out->pack.status);
        return out;
    }
    out->opened = orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, out->message,
                                        sizeof out->message);
    return out;
}

std::vector<uint8_t> afr1_payload(const std::vector<std::vector<afr1_row>>& tables) {
    static const uint32_t ids[5] = {1, 4, 5, 6, 7};
    std::vector<uint8_t> p;
    p.insert(p.end(), {'A', 'F', 'R', '1'});
    le_append32(p, 5);
    // The stored table count is 5 whatever the list's size, and a sixth table would get id 0. A
    // table takes 8 bytes plus 6 per row, so two rows make 20.
    for (size_t t = 0; t < tables.size(); ++t) {
        le_append32(p, t < 5 ? ids[t] : 0);
        le_append32(p, uint32_t(tables[t].size()));
        for (const afr1_row& r : tables[t]) {
            le_append16(p, uint16_t(r.horizontal));
            le_append16(p, uint16_t(r.vertical));
            p.push_back(uint8_t(r.duration));
            p.push_back(r.reserved);
        }
    }
    return p;
}

std::vector<uint8_t> mcr1_payload(const mcr1_spec& spec) {
    std::vector<uint8_t> p(452, 0);
    std::memcpy(p.data(), "MCR1", 4);
    le_put32(p, 4, 1);
    le_put32(p, 8, 452);
    le_put32(p, 12, spec.content_id);
    le_put32(p, 16, spec.revision);
    le_put32(p, 20, spec.mode_mask);
    le_put32(p, 24, spec.cap);
    le_put32(p, 28, spec.initial);
    // The ratios fill bytes 32 to 431, right up to the losses; missing ones stay 0.
    for (size_t k = 0; k < 100 && k < spec.ratio.size(); ++k) le_put32(p, 32 + 4 * k, spec.ratio[k]);
    for (size_t k = 0; k < 5; ++k) le_put32(p, 432 + 4 * k, spec.loss[k]);
    return p;
}

uint32_t add_coin_object(c3d_course& c, int32_t coin_id, int32_t x, int32_t y, int32_t z, int32_t half_x,
                         int32_t half_y, int32_t half_z) {
    // Signed coordinates go in as their two's complement bits: -1.0 in Q16.16 becomes 0xFFFF0000.
    // The returned row number links the properties below to this object.
    const uint32_t row = c.add_row("OBJS", {0x20000001u, 96, COURSE3D_FIXTURE_MODEL_ID, uint32_t(x), uint32_t(y),
                                            uint32_t(z), 0, 0, 0, 0x40000000, 0x10000, 0x10000, 0x10000,
                                            0xFFFFFFFFu, 0, 0});
    c.add_row_property("OBJS", row, 14, "tova:controller", 3, c.add_string("coins"));
    c.add_row_property("OBJS", row, 14, "tova:controller-version", 0, 1);
    c.add_row_property("OBJS", row, 14, "coin:id", 0, uint32_t(coin_id));
    c.add_row_property("OBJS", row, 14, "coin:half-x", 1, uint32_t(half_x));
    c.add_row_property("OBJS", row, 14, "coin:half-y", 1, uint32_t(half_y));
    c.add_row_property("OBJS", row, 14, "coin:half-z", 1, uint32_t(half_z));
    return row;
}
