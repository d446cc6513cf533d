// A race scene and presentation records of fixture.pack's course for the race scene renderer's
// pictures and benchmark: the scene filled from the opened course presentation (plain or
// mirrored), every opponent drawn with the player's graphics; and two records: the player on
// the course start ((800, 560) on the plain course, heading 0), the course's props, lava bubble
// and crab, seven opponents on grid slots 1 to 7 and the item boxes; a Time Trial style record
// (the roulette spinning, course map and markers) and a Grand Prix style one (an item shown, the
// live rank and coin records, drift lamps at tier 2). fixture.pack's own sky and road hold one
// tile each, so the scene takes the background pictures' synthetic sky and ring road instead
// (mirrored with the course), which gives the frames something to show behind the sprites.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/presentation.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "race_view/hud_rank.h"
#include "sky_road_art.h"

struct race_scene_fixture {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    orvane_race_scene scene{};
    int mirror = 0;
    test_sky_art sky = make_scene_sky();
    test_road_art road = make_scene_road();
    orvane_road_asset road_art{};

    // 0 opened; otherwise the failing opener's status (or 100 for the registry, 101 the scene).
    int open(const orvane_asset_pack* pack, int mirrored) {
        mirror = mirrored;
        orvane_content_selection selection{};
        if (orvane_content_registry_select(pack, 1, 1, &selection) != ORVANE_CONTENT_OK) return 100;
        if (int s = orvane_course_open_race(pack, &selection, race.get(), rules.get(), mirror); s != 0) return s;
        if (int s = orvane_course_open_presentation(pack, &selection, race.get(), rules.get(), store.get(),
                                                    presentation.get(), mirror);
            s != 0)
            return s;
        const orvane_driver_tables& tables = rules->driver_tables;
        if (!orvane_race_scene_from_presentation(&scene, presentation.get(), tables.sine, tables.sine_count, nullptr))
            return 101;
        if (mirror)
            for (uint64_t row = 0; row < road.view.height; ++row)
                std::reverse(road.map.begin() + static_cast<std::ptrdiff_t>(row * road.view.width),
                             road.map.begin() + static_cast<std::ptrdiff_t>((row + 1) * road.view.width));
        road.refresh();
        road_art = {road.view.tiles, road.view.tiles_size, road.view.palette, road.view.palette_size, 0, 0, 4};
        scene.road = &road_art;
        scene.road_map = {road.view.map, road.view.map_size, road.view.width, road.view.height, 0};
        scene.sky = &sky.view;
        for (uint32_t i = 0; i < ORVANE_RACE_SCENE_MAX_OPPONENTS; ++i) scene.opponents[i] = &presentation->character;
        scene.opponent_count = ORVANE_RACE_SCENE_MAX_OPPONENTS;
        return 0;
    }
};

enum class race_record_style { time_trial,
                               grand_prix };

// A mirrored course flips x about the course's right edge (1,024 pixels).
inline int32_t fixture_course_x(int32_t x_pixels, int mirror) {
    return mirror ? 0x03FFFFFF - (x_pixels << 16) : x_pixels << 16;
}

inline std::unique_ptr<orvane_gp_race_presentation> race_scene_fixture_record(const race_scene_fixture& f,
                                                                              race_record_style style) {
    auto record = std::make_unique<orvane_gp_race_presentation>();
    orvane_gp_race_presentation& p = *record;
    std::memset(&p, 0, sizeof(p));
    p.player_x = fixture_course_x(800, f.mirror);
    p.player_y = 560 << 16;
    p.camera_heading = 0x8000;  // looking back over the grid
    p.lightning_scale = 256;
    p.view_frame = 0;
    p.player_character = 0;

    const orvane_course_actors& actors = f.race->course_actors;
    const orvane_course_actor_lists& lists = f.rules->actor_lists;
    p.props = actors.props;
    p.props.source = nullptr;
    p.lava_bubbles.count = std::min<uint64_t>(lists.lava_bubble_count, 1);
    if (p.lava_bubbles.count) p.lava_bubbles.instances[0] = actors.lava_bubbles[0];
    p.crabs.count = std::min<uint64_t>(lists.crab_count, 1);
    if (p.crabs.count) p.crabs.instances[0] = actors.crabs[0];

    p.racer_count = ORVANE_PRESENTATION_RACERS;
    for (uint32_t i = 0; i < ORVANE_PRESENTATION_RACERS; ++i) {
        orvane_racer_pose& r = p.racers[i];
        const orvane_start_grid_slot& slot = f.race->start_grid[i + 1];
        r.x = slot.x_q16;
        r.y = slot.y_q16;
        r.view_frame = static_cast<uint8_t>(8 * i);
        r.pose_word = r.view_frame;
        r.valid = 1;
        r.lightning_scale = 256;
        r.palette = static_cast<uint8_t>(i % 2);
        r.visible = 1;
        r.character = static_cast<uint8_t>(i + 1);
        r.heading = static_cast<uint16_t>(slot.heading);
    }
    const uint64_t boxes = std::min<uint64_t>(f.rules->item_box_count, ORVANE_PRESENTATION_ITEM_BOXES);
    for (uint64_t i = 0; i < boxes; ++i)
        p.item_boxes[i] = {f.rules->item_boxes[i].x_q16, f.rules->item_boxes[i].y_q16, 0, 1};
    p.item_box_count = boxes;

    // The course places its prop and hazards far from the start: move them in front of the
    // camera, clear of the frame's 64-column side margins, so that every frame shows them.
    const auto place = [&](int32_t& x, int32_t& y, int32_t px, int32_t py) {
        x = fixture_course_x(px, f.mirror);
        y = py << 16;
    };
    if (p.props.count) place(p.props.props[0].x_q16, p.props.props[0].y_q16, 762, 600);
    if (p.lava_bubbles.count) place(p.lava_bubbles.instances[0].x_q16, p.lava_bubbles.instances[0].y_q16, 838, 606);
    if (p.crabs.count) place(p.crabs.instances[0].x_q16, p.crabs.instances[0].y_q16, 786, 592);
    if (boxes) place(p.item_boxes[0].x, p.item_boxes[0].y, 818, 588);

    p.race_phase = 2;
    p.lap_index = 1;
    p.lap_count = 3;
    p.race_clock = 3723;
    if (style == race_record_style::time_trial) {
        p.hud_roulette = 1;
        p.hud_roulette_frame = 2;
        return record;
    }
    p.gp_hud = 1;
    p.hud_item_visible = 1;
    p.hud_item = 0x1002;
    p.rank = 2;
    p.coin_count = 7;
    for (uint8_t i = 0; i < 4; ++i) p.local_characters[i] = i;
    const orvane_gp_hud_art* art = f.scene.gp_hud_art;
    orvane_gp_rank_hud_init(&p.rank_hud, art->rank_strips, art->portrait_pages, art->block_64, 2, p.local_characters);
    orvane_gp_rank_hud_separator_step(&p.rank_hud, 4, art->block_8);
    orvane_gp_coin_hud_init(&p.coin_hud, 100, 7, art->blocks_6);
    p.drift_lamps_shown = 1;
    p.drift.modern_charge_tier = 2;
    return record;
}
