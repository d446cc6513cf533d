/*
 * Builds the rules of a Time Trial on the synthetic course and, on request, lines hazards and
 * props up along the aided driver's path. The make step comes first, since the hazard step edits
 * the rules it filled in. Those rules then hold plain pointers into the loop's props and Fantel
 * rules, so the loop must outlive their use and its prop list must not be resized afterwards.
 */
#include "support/time_trial_loop.h"

namespace {

// The aided driver's line along the top straight: y 163 at x 750 down to 197 at x 220.
int32_t line_y(int32_t x) { return 163 + (750 - x) * 34 / 530; }

}  // namespace

std::unique_ptr<time_trial_loop> time_trial_loop_make(uint32_t route_mode, uint16_t laps) {
    auto r = std::make_unique<time_trial_loop>();
    synthetic_course_options o;
    o.route_mode = route_mode;
    o.lap_count = laps;
    o.route_at_zone_exits = route_mode == 2;
    r->track = synthetic_course_make(o);
    r->driving = synthetic_course_driving_make(*r->track);
    r->rules->setup = r->track->setup;
    r->rules->driver_tables = r->driving->tables;
    r->rules->initial_driver = synthetic_course_start_driver(*r->track);
    // The official's hover path: 16 still steps.
    static const uint8_t kStill[128] = {};
    // The array is static because the rules keep its address after this function returns.
    r->rules->cirrel_start_values = kStill;
    return r;
}

int time_trial_loop_add_hazards(time_trial_loop& loop) {
    std::vector<hazard_placement> placements;
    const uint32_t kinds[] = {HAZARD_LAVA_BUBBLE_KIND, HAZARD_DOLMAR_KIND, HAZARD_CRAB_KIND,
                              HAZARD_SEAGULL_KIND, HAZARD_CANNONBALL_KIND, HAZARD_GULPA_KIND,
                              HAZARD_SNOWMAN_KIND, HAZARD_PENGUIN_KIND, HAZARD_FANTEL_KIND,
                              HAZARD_MOUSE_KIND, HAZARD_THUNDERCLOUD_KIND, HAZARD_FALLING_STAR_KIND};
    int32_t x = 720;
    uint8_t order = 0;
    for (uint32_t kind : kinds) {
        const uint16_t code = kind == HAZARD_LAVA_BUBBLE_KIND ? 7 : 0;
        // Positions are 16.16 fixed point. The first hazard stands at x 720, y 163 + 30 * 34 / 530
        // = 164, and the twelfth at x 390, which leaves the props the stretch from x 340 down to
        // 244.
        placements.push_back({kind, x << 16, line_y(x) << 16, code, 2, 0});
        ++order;
        x -= 30;
    }
    loop.hazards = build_hazard_families(placements);
    if (loop.hazards.status != 0) return loop.hazards.status;
    // This assignment replaces the whole set of lists, so the prop list has to be hooked in after
    // it.
    loop.rules->actor_lists = loop.hazards.lists;
    loop.props.assign(5, orvane_course_prop{});
    const uint32_t codes[] = {0x80000, 0x30000, 0xA00000, 0xA10001, 0xA30000};
    for (size_t i = 0; i < loop.props.size(); ++i) {
        const int32_t px = 340 - 24 * static_cast<int32_t>(i);
        if (orvane_course_prop_init(&loop.props[i], px << 16, line_y(px) << 16, codes[i], 256, 0) != 1) return -1;
        loop.props[i].checkpoint = 2;
        // The counter has already passed the twelve hazards, so the props get orders 12 to 16.
        loop.props[i].order = order++;
    }
    loop.rules->actor_lists.props = loop.props.data();
    loop.rules->actor_lists.prop_count = loop.props.size();
    loop.fantel = orvane_fantel_rules{};
    loop.fantel.invisibility_ticks = 100;
    loop.fantel.lock_ticks = 300;
    loop.fantel.orbit_ticks = 4;
    loop.fantel.orbit_step = 0x400;
    loop.fantel.bob_step = 0x800;
    loop.fantel.repel_velocity_q16 = 0x10000;
    loop.fantel.repel_gravity_q16 = 0x8000;
    loop.rules->driver_tables.fantel_rules = &loop.fantel;
    return 0;
}
