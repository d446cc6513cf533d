// Hand-built payloads of the 3D sky and its neighbours: the MPA1 palette animation (kind 107)
// around an AMB1 record, the MSK1 sky profile (kind 106), the MCR1 coin rules (kind 105) and the
// AFR1 affine rules (kind 81). Each builder starts from a small valid payload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "course3d_format/course_3d.h"
#include "support/course3d_tables.h"
#include "support/course_actor_payloads.h"

// An ambient record of the shape the palette animation takes: a cycle lane of 64 steps whose
// step t writes colour t (so the colours pile up as the sunset runs), and optionally a stage lane
// of two steps writing colour 64.
ambient_spec palette_ambient(bool stage_lane = false);

struct mpa1_binding_spec {
    uint32_t kind = 97;
    uint32_t id = 1;
    uint32_t flag = 0;
    uint32_t width = 2;
    uint32_t height = 2;
};

struct mpa1_spec {
    uint32_t profile_id = 7;
    uint32_t rules_word = 1;
    std::vector<mpa1_binding_spec> bindings = {mpa1_binding_spec{}};
    ambient_spec ambient = palette_ambient();
    std::optional<std::vector<uint8_t>> planes;  // default: plane byte i is i % 64
    std::optional<uint32_t> binding_count;       // stored count; defaults to the list's size
};

std::vector<uint8_t> mpa1_payload(const mpa1_spec& spec = {});

struct msk1_spec {
    uint32_t profile_id = 5;
    uint32_t rules_word = 1;
    uint32_t layer_flags = 1;  // layer 0 drawn
    uint32_t start_flag = 0;
    int32_t controller = 0;
    uint32_t layer_mask = 7;
    int32_t split_line = -1;
    int32_t base_x0 = 16;
    uint32_t layer_shift0 = 2;
    std::vector<int32_t> sine = q15_sine_table();
};

std::vector<uint8_t> msk1_payload(const msk1_spec& spec = {});

struct afr1_row {
    int16_t horizontal = 256;
    int16_t vertical = 256;
    int8_t duration = 1;
    uint8_t reserved = 0;
};

// AFR1 affine rules (kind 81): the tables of kinds 1, 4, 5, 6 and 7 in that order.
std::vector<uint8_t> afr1_payload(const std::vector<std::vector<afr1_row>>& tables);

// The 3D fixture ring (with a sky unless the controller is negative), opened. Controller 0 is a static sky, layer 0 on the unit
// model (OBJS row 0); controller 4 the sunset, which also gets the progress map (stages 0 to 3
// of the ring's gates to 0, 30, 60 and 90) and an MPA1 palette (profile 6) around
// palette_ambient(). `edit` sees the course and the pack's entries last.
struct sky_course {
    c3d_pack pack;
    orvane_course_3d course{};
    int opened = 0;
    char message[256] = {};
};

std::unique_ptr<sky_course> sky_fixture(
    int32_t controller, const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit = {});
// The sky of `sky_fixture` put on a copy of the ring: `c` gains the sky properties and object,
// `entries` the sky profile (and, for controller 4, the palette); nothing for a negative one.
void sky_fixture_add(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t controller);

struct mcr1_spec {
    uint32_t content_id = 20;
    uint32_t revision = 1;
    uint32_t mode_mask = 31;
    uint32_t cap = 10;
    uint32_t initial = 2;
    std::vector<uint32_t> ratio = std::vector<uint32_t>(100, 0x10000);
    uint32_t loss[5] = {1, 1, 2, 3, 1};
};

// MCR1 coin rules (kind 105).
std::vector<uint8_t> mcr1_payload(const mcr1_spec& spec = {});

// Adds a coin placement of the unit model at (x, y, z) Q16.16 with the given half extents to a
// course: class 0x20000001, "tova:controller" "coins", version 1, "coin:id". Its OBJS row.
uint32_t add_coin_object(c3d_course& c, int32_t coin_id, int32_t x, int32_t y, int32_t z, int32_t half_x,
                         int32_t half_y, int32_t half_z);
