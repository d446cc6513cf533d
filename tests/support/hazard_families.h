// Hazard family arrays built the way a race gets them: 12-byte placement rows written into the
// course's actor rules sections of a small pack, then read by the pack's own course actor
// loader. One line per instance: `{ORVANE_HAZARD_CRAB_KIND, {x, y, code}}` is a crab with code
// 1 at (x, y) when code is 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/course_actor_rules.h"
#include "support/course_actor_payloads.h"

// Placement section kinds of the hazard families.
constexpr uint32_t HAZARD_LAVA_BUBBLE_KIND = 39;
constexpr uint32_t HAZARD_DOLMAR_KIND = 41;
constexpr uint32_t HAZARD_CRAB_KIND = 43;
constexpr uint32_t HAZARD_SEAGULL_KIND = 45;
constexpr uint32_t HAZARD_CANNONBALL_KIND = 47;
constexpr uint32_t HAZARD_GULPA_KIND = 49;
constexpr uint32_t HAZARD_SNOWMAN_KIND = 51;
constexpr uint32_t HAZARD_PENGUIN_KIND = 53;
constexpr uint32_t HAZARD_FANTEL_KIND = 55;
constexpr uint32_t HAZARD_MOUSE_KIND = 73;
constexpr uint32_t HAZARD_THUNDERCLOUD_KIND = 75;
constexpr uint32_t HAZARD_FALLING_STAR_KIND = 77;

// One placement: family kind, 16.16 position, code, checkpoint and placement order.
struct hazard_placement {
    uint32_t kind;
    int32_t x_q16;
    int32_t y_q16;
    uint16_t code = 0;
    uint8_t checkpoint = 5;
    uint8_t order = 0;
};

// The course actors group and its lists, as the loader fills them (heap-owned: the group is
// large). status is the loader's result (0 success).
struct hazard_families {
    std::unique_ptr<orvane_course_actors> actors = std::make_unique<orvane_course_actors>();
    orvane_course_actor_lists lists{};
    int status = -1;
};

// Course id of the built sections.
constexpr uint32_t HAZARD_FAMILIES_COURSE = 7;

hazard_families build_hazard_families(const std::vector<hazard_placement>& placements);
