// The race HUD of running local races on host3d.pack, read back from what the render layer draws
// on a recording canvas: the countdown digits, "GO!" and each player's timer in every mode; the
// lap and place of the player's own run after player one's first lap in a Grand Prix and a Quick
// Run, and in each viewport of a two-player VS race; a minimap dot at every racer's kart; a
// Battle's balloons and the revenge bomb of a player who lost them all. The world under the HUD
// is not drawn here (its own tests draw it).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "host3d/course_host_hud.h"
#include "host3d/course_host_internal.h"
#include "race3d/battle.h"
#include "support/course_3d_host_drive.h"
#include "support/host3d_pack.h"
#include "support/hud_capture.h"
#include "ui/modern_menu.h"

namespace {

// Racers hit in every Battle step on top of the race's own hits (a mask).
uint32_t g_forced_hits = 0;

}  // namespace

extern "C" int __wrap__ZN6host3d10draw_worldEP21orvane_course_3d_hostP9ui_canvas(orvane_course_3d_host*, ui_canvas*) {
    return 1;
}

extern "C" int __real__Z23orvane_mesh_battle_stepP18orvane_mesh_battlejjP25orvane_mesh_battle_outputPcm(
    orvane_mesh_battle*, uint32_t, uint32_t, orvane_mesh_battle_output*, char*, size_t);
extern "C" int __wrap__Z23orvane_mesh_battle_stepP18orvane_mesh_battlejjP25orvane_mesh_battle_outputPcm(
    orvane_mesh_battle* battle, uint32_t tick, uint32_t hits, orvane_mesh_battle_output* out, char* message,
    size_t size) {
    return __real__Z23orvane_mesh_battle_stepP18orvane_mesh_battlejjP25orvane_mesh_battle_outputPcm(
        battle, tick, hits | g_forced_hits, out, message, size);
}

namespace {

using hud_capture::find_text;
using hud_capture::joined;
using hud_capture::Recorded;
using hud_capture::Recorder;
using hud_capture::Text;
using hud_capture::texts;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
struct MenuDeleter {
    void operator()(modern_menu* m) const { modern_menu_destroy(m); }
};

constexpr int32_t kMetre = 0x10000;
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kLaps = 3;
const uint8_t kDigest[32] = {7};
const orvane_course_3d_local_input kNone[4] = {};

// The minimap mapping given to courses 101 and 105: (-64, -64) m to (64, 64) m over the 8 x 8
// preview picture.
constexpr double kLow = -64.0, kSpan = 128.0;

struct Race {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
    std::unique_ptr<modern_menu, MenuDeleter> menu;
    std::string out;  // the host's lines, kept out of the test's output
};

void quietly(Race& r, const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    r.out += ::testing::internal::GetCapturedStdout();
}

// A race of `players` local players in `mode` on `course`, launched through the host and past
// its intro: the racers are on the grid, counting down. Course 101 races three laps here.
std::unique_ptr<Race> launch(uint32_t mode, uint32_t players, uint32_t course) {
    auto r = std::make_unique<Race>();
    c3d_pack_build(host3d_pack_entries([](uint32_t id, c3d_course& c) {
                       if (id == 101) c.set_word("META", 0, 4, kLaps);
                       if (id != 101 && id != HOST3D_BATTLE_ID) return;
                       c.set_word("META", 0, 10, HOST3D_PREVIEW_TEXTURE);
                       c.add_meta_property("tova:minimap-low", 7, static_cast<uint32_t>(-64 * kMetre),
                                           static_cast<uint32_t>(-64 * kMetre));
                       c.add_meta_property("tova:minimap-high", 7, 64 * kMetre, 64 * kMetre);
                   }),
                   r->pack);
    EXPECT_EQ(r->pack.status, 0);
    char message[256] = "";
    r->host.reset(orvane_course_3d_host_create(&r->pack.view, message, sizeof message));
    EXPECT_NE(r->host, nullptr) << message;
    r->menu.reset(modern_menu_create());
    if (!r->host || !r->menu) return nullptr;
    orvane_course_3d_host* h = r->host.get();
    const uint32_t drivers[4] = {3, 4, 5, 6};
    EXPECT_EQ(orvane_course_3d_host_configure_race(h, kDigest, mode, players, 2, drivers, nullptr, nullptr), 1);
    quietly(*r, [&] {
        EXPECT_EQ(orvane_course_3d_host_launch(h, course, 0), 1) << h->error;
        for (int k = 0; k < 8 && (!h->driving || h->intro_running); ++k) course_3d_host_press_race(h, ORVANE_BUTTON_A);
    });
    EXPECT_TRUE(h->driving && !h->intro_running) << h->error;
    EXPECT_EQ(h->course.course_id, course);
    return r;
}

// Ticks without input while `more` holds (at most `limit` ticks); true when it stopped holding.
bool tick_while(Race& r, const std::function<bool()>& more, uint32_t limit = 2000) {
    orvane_course_3d_host* h = r.host.get();
    quietly(r, [&] {
        for (uint32_t t = 0; t < limit && more() && h->driving; ++t) orvane_course_3d_host_tick_locals(h, kNone, 0);
    });
    return !more();
}

// Player one on the route aid (the other players' input `others`) until its first lap is done.
bool drive_first_lap(Race& r, uint32_t others) {
    orvane_course_3d_host* h = r.host.get();
    bool ok = true;
    quietly(r, [&] {
        for (uint32_t t = 0; t < 20000 && ok && h->race.racers[0].laps == 0 && !h->race.over; ++t)
            ok = course_3d_host_race_tick(h, others) == 1;
    });
    return ok && h->race.racers[0].laps == 1;
}

std::unique_ptr<Recorder> draw(Race& r) {
    auto rec = std::make_unique<Recorder>(kWidth, kHeight);
    SDL_Texture* backdrop = nullptr;
    EXPECT_EQ(orvane_course_3d_host_render_layer(r.menu.get(), &rec->canvas, nullptr, &backdrop, r.host.get()), 1)
        << r.host->error;
    return rec;
}

// Player p's viewport: the whole canvas for one player, the top or bottom half for two, a
// quadrant for three or four.
struct Port {
    int32_t x, y, width, height;
    float s;
};
Port port_of(uint32_t players, uint32_t p) {
    if (players == 1) return {0, 0, kWidth, kHeight, 1.0f};
    if (players == 2) return {0, p == 0 ? 0 : kHeight / 2, kWidth, kHeight / 2, 0.5f};
    return {(p & 1) ? kWidth / 2 : 0, p >= 2 ? kHeight / 2 : 0, kWidth / 2, kHeight / 2, 0.5f};
}

std::vector<Text> texts_of(const Recorder& rec, const Port& port) { return texts(rec.clipped_at(port.x, port.y)); }

// The countdown and "GO!" are the only texts of 220s and more.
const Text* countdown_text(const std::vector<Text>& all, float s) {
    for (const Text& t : all)
        if (t.size >= 219.9f * s) return &t;
    return nullptr;
}

// The minimap's dots in a viewport: one per racer at its kart, the others in slot order, then
// the player in its colour.
void expect_minimap_dots(const Recorder& rec, const Port& port, const orvane_mesh_race& race, uint32_t player) {
    const std::vector<Recorded> commands = rec.clipped_at(port.x, port.y);
    const Recorded* map = nullptr;
    std::vector<const Recorded*> dots;
    for (const Recorded& c : commands) {
        if (c.command.kind == UI_DRAW_IMAGE && c.image_pixel == HOST3D_PREVIEW_ARGB) map = &c;
        // Filled circles are recorded as round rectangles of radius half their side.
        if (map != nullptr && c.command.kind == UI_DRAW_ROUND_RECT &&
            c.command.round_rect.radius * 2 == c.command.round_rect.width)
            dots.push_back(&c);
    }
    ASSERT_NE(map, nullptr) << "no minimap in the viewport at y " << port.y;
    const ui_draw_image_params& m = map->command.image;
    // 300s wide, its right edge at the margin, vertically centred in the viewport.
    EXPECT_FLOAT_EQ(m.width, 300 * port.s);
    EXPECT_FLOAT_EQ(m.x + m.width, port.x + port.width - 48 * port.s);
    EXPECT_FLOAT_EQ(m.y + m.height / 2, port.y + port.height / 2.0f);
    ASSERT_EQ(dots.size(), race.racer_count) << "one dot per racer";
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < race.racer_count; ++i)
        if (i != player) slots.push_back(i);
    slots.push_back(player);
    for (size_t k = 0; k < slots.size(); ++k) {
        const orvane_fixed_3d_vec& at = race.racers[slots[k]].kart.position;
        const double fx = (at.x / 65536.0 - kLow) / kSpan, fy = (at.y / 65536.0 - kLow) / kSpan;
        const ui_draw_round_rect_params& d = dots[k]->command.round_rect;
        EXPECT_NEAR(d.x + d.radius, m.x + fx * m.width, 0.01) << "racer " << slots[k];
        EXPECT_NEAR(d.y + d.radius, m.y + fy * m.height, 0.01) << "racer " << slots[k];
        const bool own = slots[k] == player;
        EXPECT_FLOAT_EQ(d.radius, (own ? 11 : 7) * port.s) << "racer " << slots[k];
        EXPECT_EQ(d.paint.colors[0], own ? host3d::HUD_PLAYER_COLOURS[player] : 0xFFE6EEF8u) << "racer " << slots[k];
    }
}

// "LAP" and the lap text of a viewport, and its place in the place colour when `place` is nonzero.
void expect_lap_and_place(const std::vector<Text>& all, const std::string& lap, uint32_t place, float s) {
    ASSERT_NE(find_text(all, "LAP"), nullptr) << joined(all);
    const Text* shown = find_text(all, lap);
    ASSERT_NE(shown, nullptr) << "no " << lap << " in " << joined(all);
    EXPECT_EQ(shown->colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(shown->size, 76 * s);
    if (place == 0) return;
    // The place number is the only text of 190s.
    const Text* number = nullptr;
    for (const Text& t : all)
        if (t.size > 189.9f * s && t.size < 190.1f * s) number = &t;
    ASSERT_NE(number, nullptr) << joined(all);
    EXPECT_EQ(number->text, std::to_string(place));
    EXPECT_EQ(number->colour, host3d::place_colour(place));
    const Text* suffix = find_text(all, host3d::place_suffix(place));
    ASSERT_NE(suffix, nullptr) << joined(all);
    EXPECT_EQ(suffix->colour, host3d::place_colour(place));
}

TEST(RaceHud, TheCountdownThenGoAndEachPlayersTimerInEveryMode) {
    ASSERT_EQ(ui_font_ready(), 1);
    const struct {
        const char* name;
        uint32_t mode, players, course;
    } cases[] = {{"Grand Prix", ORVANE_MESH_MODE_GP, 1, 101},
                 {"Quick Run", ORVANE_MESH_MODE_QUICK, 1, 101},
                 {"VS of two", ORVANE_MESH_MODE_VS, 2, 101},
                 {"VS of three", ORVANE_MESH_MODE_VS, 3, 101},
                 {"Battle of two", ORVANE_MESH_MODE_BATTLE, 2, HOST3D_BATTLE_ID}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Race> r = launch(c.mode, c.players, c.course);
        ASSERT_NE(r, nullptr);
        const orvane_mesh_race& race = r->host->race;
        ASSERT_EQ(race.racers[0].phase, orvane_mesh_phase_countdown);
        ASSERT_GT(race.racers[0].countdown, 120u);

        // Each phase: until when the race ticks on, then what every player's viewport shows.
        const struct {
            const char* at;
            std::function<bool()> more;
            const char* countdown;  // null: none drawn
            float opacity;
            const char* timer;
        } phases[] = {
            {"the grid", [] { return false; }, "3", 1.0f, "0:00.00"},
            {"120 ticks left", [&] { return race.racers[0].countdown > 120; }, "2", 1.0f, "0:00.00"},
            {"45 ticks raced", [&] { return race.racers[0].run_ticks < 45; }, "GO!", 0.5f, "0:00.75"},
            {"60 ticks raced", [&] { return race.racers[0].run_ticks < 60; }, nullptr, 0, "0:01.00"},
        };
        for (const auto& phase : phases) {
            SCOPED_TRACE(phase.at);
            ASSERT_TRUE(tick_while(*r, phase.more)) << r->host->error;
            const std::unique_ptr<Recorder> rec = draw(*r);
            for (uint32_t p = 0; p < c.players; ++p) {
                SCOPED_TRACE(p);
                const Port port = port_of(c.players, p);
                const std::vector<Text> all = texts_of(*rec, port);
                ASSERT_NE(find_text(all, phase.timer), nullptr) << joined(all);
                // Split screen tags each viewport with its player.
                const Text* tag = find_text(all, "P" + std::to_string(p + 1));
                EXPECT_EQ(tag != nullptr, c.players >= 2) << joined(all);
                if (tag != nullptr) EXPECT_EQ(tag->colour, host3d::HUD_PLAYER_COLOURS[p]);
                const Text* shown = countdown_text(all, port.s);
                if (phase.countdown == nullptr) {
                    EXPECT_EQ(shown, nullptr) << joined(all);
                    continue;
                }
                ASSERT_NE(shown, nullptr) << joined(all);
                EXPECT_EQ(shown->text, phase.countdown);
                EXPECT_EQ(shown->colour, std::string(phase.countdown) == "GO!" ? host3d::HUD_YELLOW : 0xFFFFFFFFu);
                EXPECT_NEAR(shown->opacity, phase.opacity, 1e-6);
            }
        }
    }
}

TEST(RaceHud, AfterTheFirstLapTheLapPlaceAndMinimapFollowThePlayersRun) {
    ASSERT_EQ(ui_font_ready(), 1);
    const struct {
        const char* name;
        uint32_t mode;
    } cases[] = {{"Grand Prix", ORVANE_MESH_MODE_GP}, {"Quick Run", ORVANE_MESH_MODE_QUICK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Race> r = launch(c.mode, 1, 101);
        ASSERT_NE(r, nullptr);
        const orvane_mesh_race& race = r->host->race;
        ASSERT_EQ(race.racer_count, 8u);
        const Port port = port_of(1, 0);
        {
            const std::unique_ptr<Recorder> rec = draw(*r);
            expect_lap_and_place(texts_of(*rec, port), "1/3", race.standings_rank[0], port.s);
            expect_minimap_dots(*rec, port, race, 0);
        }
        ASSERT_TRUE(drive_first_lap(*r, 0)) << r->host->error;
        ASSERT_EQ(race.over, 0);
        ASSERT_NE(race.standings_rank[0], 0);
        const std::unique_ptr<Recorder> rec = draw(*r);
        expect_lap_and_place(texts_of(*rec, port), "2/3", race.standings_rank[0], port.s);
        expect_minimap_dots(*rec, port, race, 0);
    }
}

TEST(RaceHud, EachVsViewportShowsItsOwnPlayersLapPlaceTagAndDot) {
    ASSERT_EQ(ui_font_ready(), 1);
    std::unique_ptr<Race> r = launch(ORVANE_MESH_MODE_VS, 2, 101);
    ASSERT_NE(r, nullptr);
    const orvane_mesh_race& race = r->host->race;
    // Player two stays on the grid while player one does its first lap.
    ASSERT_TRUE(drive_first_lap(*r, 0)) << r->host->error;
    ASSERT_EQ(race.racers[1].laps, 0u);
    ASSERT_EQ(race.standings_rank[0], 1);
    ASSERT_EQ(race.standings_rank[1], 2);
    const std::unique_ptr<Recorder> rec = draw(*r);
    const struct {
        const char* tag;
        const char* lap;
        uint32_t place;
    } expected[] = {{"P1", "2/3", 1}, {"P2", "1/3", 2}};
    for (uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Port port = port_of(2, p);
        const std::vector<Text> all = texts_of(*rec, port);
        const Text* tag = find_text(all, expected[p].tag);
        ASSERT_NE(tag, nullptr) << joined(all);
        EXPECT_EQ(tag->colour, host3d::HUD_PLAYER_COLOURS[p]);
        EXPECT_EQ(find_text(all, expected[1 - p].tag), nullptr) << joined(all);
        expect_lap_and_place(all, expected[p].lap, expected[p].place, port.s);
        expect_minimap_dots(*rec, port, race, p);
    }
}

TEST(RaceHud, BattleShowsEachPlayersBalloonsAndTheRevengeBomb) {
    ASSERT_EQ(ui_font_ready(), 1);
    std::unique_ptr<Race> r = launch(ORVANE_MESH_MODE_BATTLE, 2, HOST3D_BATTLE_ID);
    ASSERT_NE(r, nullptr);
    orvane_course_3d_host* h = r->host.get();
    const orvane_mesh_race& race = h->race;
    ASSERT_EQ(h->items_enabled, 1);
    // Player two is hit in every Battle step until it is eliminated: it drives on as the bomb.
    g_forced_hits = 1u << 1;
    const bool eliminated = tick_while(
        *r, [&] { return race.battle.elimination[1].eliminated == 0; }, 1000);
    g_forced_hits = 0;
    ASSERT_TRUE(eliminated) << h->error;
    ASSERT_EQ(race.over, 0);
    ASSERT_NE(race.battle.balloons[0], 0);
    const std::unique_ptr<Recorder> rec = draw(*r);
    for (uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Port port = port_of(2, p);
        const std::vector<Text> all = texts_of(*rec, port);
        const uint32_t balloons = race.battle.balloons[p];
        const Text* count = find_text(all, std::to_string(balloons));
        ASSERT_NE(count, nullptr) << joined(all);
        EXPECT_EQ(count->colour, 0xFFFF5A6Eu);
        EXPECT_FLOAT_EQ(count->size, 150 * port.s);
        const char* caption = p == 1 ? "RevengeBomb" : balloons == 1 ? "balloon"
                                                                     : "balloons";
        EXPECT_NE(find_text(all, caption), nullptr) << joined(all);
        EXPECT_EQ(find_text(all, "LAP"), nullptr) << joined(all);
        // The bomb holds no item: its item box is gone.
        size_t boxes = 0;
        for (const Recorded& c : rec->clipped_at(port.x, port.y)) boxes += c.command.kind == UI_DRAW_STROKE_ROUND_RECT;
        EXPECT_EQ(boxes, p == 1 ? 0u : 1u);
        expect_minimap_dots(*rec, port, race, p);
    }
    EXPECT_EQ(race.battle.balloons[1], 0);
}

}  // namespace
