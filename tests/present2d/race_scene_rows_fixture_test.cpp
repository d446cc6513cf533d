// The race frame drawn on the row workers is the one drawn on one thread, byte for byte: both
// records of fixture.pack's course, plain and mirrored, 240 and 428 wide, at internal scales 1, 4
// and 8, each matched against the checksum the single-thread drawing gave before the workers
// existed; the frames of a Grand Prix race driven on the course, drawn on one thread and on two
// to eight, at every internal scale, both widths; the sprites and HUD drawn by bands of rows
// with sprites across the bands' edges and above the top row; and a failing sprite or banner
// step, which says so once and draws what one thread draws. Also run under ThreadSanitizer (see
// ARCHITECTURE.md).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/software_frame.h"
#include "gp2d/gp_session_kit.h"
#include "gp2d/gp_session_snapshot.h"
#include "present2d/race_effects.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene_render.h"
#include "race_scene_fixture.h"
#include "scene3d/scene_3d.h"
#include "sprite_world.h"
#include "support/fixture_pack.h"
#include "support/golden_pictures.h"
#include "support/hud_payloads.h"

namespace {

const std::map<std::string, uint32_t>& goldens() {
    static const std::map<std::string, uint32_t> table = {
        {"tt-plain-240-s1", 0x1f3fd794u},
        {"tt-plain-240-s4", 0xb11249ddu},
        {"tt-plain-240-s8", 0xbd70e94au},
        {"tt-plain-428-s1", 0xd3ee5e7u},
        {"tt-plain-428-s4", 0xbc6bdd28u},
        {"tt-plain-428-s8", 0xdd706339u},
        {"tt-mirrored-240-s1", 0x36f885feu},
        {"tt-mirrored-240-s4", 0xcccba81fu},
        {"tt-mirrored-240-s8", 0xbb10c463u},
        {"tt-mirrored-428-s1", 0xca83813du},
        {"tt-mirrored-428-s4", 0x9b9b47b5u},
        {"tt-mirrored-428-s8", 0x4753a079u},
        {"gp-plain-240-s1", 0xa95bb0e6u},
        {"gp-plain-240-s4", 0xb61f537eu},
        {"gp-plain-240-s8", 0xe3b377b3u},
        {"gp-plain-428-s1", 0x55090e9bu},
        {"gp-plain-428-s4", 0x15b20d46u},
        {"gp-plain-428-s8", 0xc568c8a9u},
        {"gp-mirrored-240-s1", 0x1db3a302u},
        {"gp-mirrored-240-s4", 0x5b9adfb7u},
        {"gp-mirrored-240-s8", 0x49c292adu},
        {"gp-mirrored-428-s1", 0xf3b0d2f2u},
        {"gp-mirrored-428-s4", 0xe30ad369u},
        {"gp-mirrored-428-s8", 0x5f396cf7u},
    };
    return table;
}

class RaceSceneRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fixture_pack_path() != nullptr) pack_ = fixture_pack_load(fixture_pack_path()).release();
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
        ASSERT_EQ(pack_->status, 0);
        ASSERT_EQ(plain_.open(&pack_->view, 0), 0);
        ASSERT_EQ(mirrored_.open(&pack_->view, 1), 0);
        hud_open_drawable_screens(screens_);
        for (orvane_race_particle_asset& set : impact_sets_) set = particles_.art;
        // A 16 x 16 portrait, a third of it transparent, every opaque pixel its own colour.
        for (uint32_t i = 0; i < 16 * 16; ++i) {
            const uint32_t colour = (i % 3 == 0 ? 0u : 0xFF000000u) | (0x10203u * i);
            for (int b = 0; b < 4; ++b) portrait_bytes_[4 * i + b] = static_cast<uint8_t>(colour >> (8 * b));
        }
        portrait_ = {portrait_bytes_, 16, 16, 0, 0, nullptr, 0, 0};
    }
    // fixture.pack has no drawable finish banner, particles or portraits: the scene borrows the
    // test kits' for the impacts, the entry splash and the banner, and a portrait of its own for
    // every local player in the rank column.
    orvane_race_scene with_effects(const race_scene_fixture& course) const {
        orvane_race_scene scene = course.scene;
        scene.finish_banner = &screens_.banner;
        scene.impact_sets = impact_sets_;
        scene.entry_splash = &particles_.art;
        scene.portraits[0] = &portrait_;
        return scene;
    }
    static fixture_pack_file* pack_;
    race_scene_fixture plain_;
    race_scene_fixture mirrored_;
    hud_drawable_screens screens_;
    particle_world particles_;
    orvane_race_particle_asset impact_sets_[ORVANE_IMPACT_ART_SETS];
    uint8_t portrait_bytes_[16 * 16 * 4];
    orvane_native_image portrait_{};
};

fixture_pack_file* RaceSceneRows::pack_ = nullptr;

// The row clip's cases draw on one thread only, so the ThreadSanitizer run leaves them out.
class RaceSceneClip : public RaceSceneRows {};

uint32_t draw(const orvane_race_scene& scene, const orvane_gp_race_presentation& record, size_t width, uint8_t scale) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    EXPECT_EQ(orvane_race_scene_render(&scene, &record, &frame), 1);
    return orvane_software_frame_checksum(&frame);
}

TEST_F(RaceSceneRows, WorkersDrawTheSingleThreadFrame) {
    // Three workers besides the caller, whatever the machine has.
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    for (auto style : {race_record_style::time_trial, race_record_style::grand_prix})
        for (int mirror : {0, 1}) {
            const race_scene_fixture& course = mirror ? mirrored_ : plain_;
            const auto record = race_scene_fixture_record(course, style);
            for (size_t width : {240u, 428u})
                for (uint8_t scale : {1, 4, 8}) {
                    const std::string name = std::string(style == race_record_style::time_trial ? "tt" : "gp") +
                                             (mirror ? "-mirrored-" : "-plain-") + std::to_string(width) + "-s" +
                                             std::to_string(scale);
                    const uint32_t single = draw(course.scene, *record, width, scale);
                    const auto golden = goldens().find(name);
                    const std::string row = "{\"" + name + "\", " + golden_literal(single) + "},";
                    if (golden == goldens().end()) {
                        ADD_FAILURE() << "no golden for " << name << "; add: " << row;
                        continue;
                    }
                    EXPECT_TRUE(same_picture(name + " on one thread", single, golden->second, row));
                    orvane_race_scene shared = course.scene;
                    shared.row_workers = &workers;
                    EXPECT_EQ(draw(shared, *record, width, scale), single) << name << " on the workers";
                }
        }
    orvane_scene_3d_close(&workers);
}

std::vector<uint32_t> pixels_of(const orvane_race_scene& scene, const orvane_gp_race_presentation& record,
                                size_t width, uint8_t scale) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    EXPECT_EQ(orvane_race_scene_render(&scene, &record, &frame), 1);
    return pixels;
}

// A race as the player sees it: the session ticked with the throttle held and the steering
// swung, its record built every tick, and every 60th frame drawn at all eight scales, each on
// one thread and on the workers (two to eight threads in turn), 240 or 428 wide in turn.
TEST_F(RaceSceneRows, RaceFramesMatchOnEveryThreadCount) {
    GP_SESSION_COURSE_OR_SKIP(c);
    std::array<orvane_scene_3d, 7> pools{};
    for (uint32_t n = 1; n <= 7; ++n) ASSERT_EQ(orvane_scene_3d_workers_open(&pools[n - 1], n), n);
    auto session = gp_new_session();
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto record = std::make_unique<orvane_gp_race_presentation>();
    ASSERT_EQ(orvane_gp_race_session_init(session.get(), c->course->rules.get(), c->slot), 0);
    ASSERT_EQ(orvane_gp_race_session_configure_hud(session.get(), nullptr, &kClockHud.view), 0);
    // The single-thread frames of each scale folded into one value, pinned as the code before
    // the stacked sky drew them.
    std::array<uint32_t, 9> folded{};
    int drawn = 0, motion_sky = 0;
    uint32_t phase = 0;
    for (uint32_t tick = 1; tick <= 720; ++tick) {
        const uint16_t steer = (tick / 90) % 3 == 1 ? 0x10 : (tick / 90) % 3 == 2 ? 0x20
                                                                                  : 0;
        ASSERT_EQ(orvane_gp_race_session_tick(session.get(), static_cast<uint16_t>(0x01 | steer), &phase), 0)
            << "tick " << tick;
        if (tick % 60 != 0) continue;
        ASSERT_EQ(orvane_gp_race_session_snapshot(session.get(), snapshot.get()), 0);
        ASSERT_EQ(orvane_gp_race_presentation_build(session.get(), snapshot.get(), record.get()), 1);
        motion_sky += record->sky.sky_view_initialized;
        for (uint8_t scale = 1; scale <= 8; ++scale) {
            const size_t width = (tick / 60 + scale) % 2 ? 428 : 240;
            const uint32_t threads = 2 + (tick / 60 + scale) % 7;
            SCOPED_TRACE(testing::Message() << "tick " << tick << ", " << width << " wide at scale " << int(scale)
                                            << " on " << threads << " threads");
            const std::vector<uint32_t> single = pixels_of(plain_.scene, *record, width, scale);
            orvane_software_frame view{};
            orvane_software_frame_init(&view, const_cast<uint32_t*>(single.data()), width, 160);
            view.scale = scale;
            folded[scale] = (folded[scale] ^ orvane_software_frame_checksum(&view)) * 16777619u;
            orvane_race_scene shared = plain_.scene;
            shared.row_workers = &pools[threads - 2];
            EXPECT_TRUE(pixels_of(shared, *record, width, scale) == single);
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 96);
    const std::array<uint32_t, 9> pinned = {0u, 0x822fb237u, 0xc324f8eau, 0x5a11e15cu, 0x3af1e558u,
                                            0xca742761u, 0x3581d618u, 0xcf4c00d1u, 0x716f5584u};
    std::string row = "{0u";
    for (uint8_t scale = 1; scale <= 8; ++scale) row += ", " + golden_literal(folded[scale]);
    row += "}";
    for (uint8_t scale = 1; scale <= 8; ++scale)
        EXPECT_TRUE(same_picture("the frames at scale " + std::to_string(scale), folded[scale], pinned[scale], row));
    EXPECT_GT(motion_sky, 0) << "the race never drew its sky motion";
    for (orvane_scene_3d& pool : pools) orvane_scene_3d_close(&pool);
}

// Drawn through a frame that writes only physical rows [begin, end) (the background takes every
// row whatever the clip; the sprites and the HUD keep to it).
std::vector<uint32_t> clipped_pixels(const orvane_race_scene& scene, const orvane_gp_race_presentation& record,
                                     size_t width, uint8_t scale, size_t begin, size_t end) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    frame.row_clip = 1;
    frame.row_begin = begin;
    frame.row_end = end;
    EXPECT_EQ(orvane_race_scene_render(&scene, &record, &frame), 1);
    return pixels;
}

// The records of the band tests: stepped along the course (every world sprite moves down the
// frame), the kart lifted past the top row, and impacts and the finish banner on top.
std::unique_ptr<orvane_gp_race_presentation> overlay_record(const race_scene_fixture& course, race_record_style style,
                                                            int32_t camera_step, int32_t height, bool effects) {
    auto record = race_scene_fixture_record(course, style);
    record->player_y += camera_step << 16;
    record->player_z = height << 16;
    if (effects) {
        // An impact reaching above the top row, the entry splash on the HUD's left column and the
        // banner across the middle.
        record->impacts[0] = {100, static_cast<uint16_t>(-4), 257, 100, 2, 0, 1};
        record->impacts[1] = {60, 131, 257, 256, 4, 0, 1};
        record->splash_frame = 2;
        record->splash_x = 20;
        record->splash_y = 38;
        record->splash_scale = 200;
        record->finish_banner_shown = 1;
        record->banner_word_a = 256;
        record->banner_word_b = 47;
    }
    return record;
}

// The background of a record alone: the same camera and sky without a sprite, an effect or the HUD.
std::vector<uint32_t> bare_background(const race_scene_fixture& course, const orvane_gp_race_presentation& record,
                                      size_t width, uint8_t scale) {
    orvane_race_scene scene = course.scene;
    scene.scenery = nullptr;
    auto bare = std::make_unique<orvane_gp_race_presentation>(record);
    bare->hud_hidden = 1;
    bare->player_hidden = 1;
    bare->racer_count = 0;
    for (orvane_racer_pose& r : bare->racers) r.visible = 0;
    bare->props.count = 0;
    bare->lava_bubbles.count = 0;
    bare->crabs.count = 0;
    bare->item_box_count = 0;
    for (orvane_impact_slot& i : bare->impacts) i.active = 0;
    bare->splash_frame = 0;
    bare->finish_banner_shown = 0;
    return pixels_of(scene, *bare, width, scale);
}

// Every writer of the sprites and the HUD keeps to the frame's row clip and computes as without
// it: under an empty clip only the background is drawn (the record's without sprites, effects or
// HUD), each band of a frame drawn under a clip holds the whole frame's rows inside the band and
// the background's outside, and the bands together are the whole frame. The bands' edges cut logical rows and sprites in two.
TEST_F(RaceSceneClip, OverlayWritersKeepToTheRowClip) {
    struct clip_case {
        const char* name;
        race_record_style style;
        int32_t height;
        bool effects;
    };
    const clip_case cases[] = {
        {"gp", race_record_style::grand_prix, 0, false},
        {"tt kart above the top", race_record_style::time_trial, 120, false},
        {"gp effects", race_record_style::grand_prix, 0, true},
    };
    for (const clip_case& c : cases) {
        const auto record = overlay_record(plain_, c.style, 5, c.height, c.effects);
        const orvane_race_scene scene = c.effects ? with_effects(plain_) : plain_.scene;
        for (size_t width : {240u, 428u})
            for (uint8_t scale : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << width << " wide at scale " << int(scale));
                const std::vector<uint32_t> whole = pixels_of(scene, *record, width, scale);
                const std::vector<uint32_t> background = clipped_pixels(scene, *record, width, scale, 0, 0);
                EXPECT_FALSE(whole == background) << "nothing drawn over the background";
                EXPECT_TRUE(background == bare_background(plain_, *record, width, scale))
                    << "an empty clip let a sprite or the HUD through";
                const size_t ph = 160u * scale, pw = width * scale;
                if (c.effects) {
                    // The impact reaching above the frame shows on its top row, the banner on row 47
                    // and the last local player's portrait on row 100.
                    const auto bare = overlay_record(plain_, c.style, 5, c.height, false);
                    const std::vector<uint32_t> without = pixels_of(plain_.scene, *bare, width, scale);
                    for (size_t row : {size_t{0}, size_t{47} * scale, size_t{100} * scale + scale - 1})
                        EXPECT_FALSE(std::equal(whole.begin() + row * pw, whole.begin() + (row + 1) * pw,
                                                without.begin() + row * pw))
                            << "row " << row << " shows no effect";
                }
                const size_t edges[] = {0, ph * 13 / 100 + 1, ph * 31 / 100, ph / 2 - 1, ph * 62 / 100 + 1,
                                        ph * 77 / 100, ph * 9 / 10 + 1, ph};
                std::vector<uint32_t> together = background;
                for (size_t e = 0; e + 1 < std::size(edges); ++e) {
                    const std::vector<uint32_t> band =
                        clipped_pixels(scene, *record, width, scale, edges[e], edges[e + 1]);
                    size_t wrong = 0;
                    for (size_t r = 0; r < ph; ++r) {
                        const bool inside = r >= edges[e] && r < edges[e + 1];
                        const auto& expected = inside ? whole : background;
                        if (!std::equal(band.begin() + r * pw, band.begin() + (r + 1) * pw, expected.begin() + r * pw))
                            ++wrong;
                        if (inside) std::copy(band.begin() + r * pw, band.begin() + (r + 1) * pw, together.begin() + r * pw);
                    }
                    EXPECT_EQ(wrong, 0u) << "rows " << edges[e] << " to " << edges[e + 1];
                }
                EXPECT_TRUE(together == whole);
            }
    }
}

// The frame fails on one thread and on the workers alike: result 0, the same lines printed once
// (the given ones) and the same pixels left.
void expect_failing_alike(orvane_race_scene broken, const orvane_gp_race_presentation& record,
                          orvane_scene_3d* workers, size_t width, uint8_t scale, const char* message) {
    std::vector<uint32_t> alone(width * 160 * scale * scale, 0xFF00FF00u), shared_pixels(alone);
    orvane_software_frame a{}, b{};
    orvane_software_frame_init(&a, alone.data(), width, 160);
    orvane_software_frame_init(&b, shared_pixels.data(), width, 160);
    a.scale = b.scale = scale;
    broken.row_workers = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_race_scene_render(&broken, &record, &a), 0);
    const std::string single_message = testing::internal::GetCapturedStderr();
    broken.row_workers = workers;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_race_scene_render(&broken, &record, &b), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), single_message);
    EXPECT_EQ(single_message, message);
    EXPECT_TRUE(alone == shared_pixels);
}

// The sprites and the HUD drawn by bands of rows on one to eight threads (from scale 3) are the
// frame one thread draws, at every scale and both widths. The camera steps along the course so that the karts,
// the prop, the hazards and the item box cross the bands' edges (which move with the thread
// count); a kart lifted past the top row is drawn from negative rows; the Time Trial record
// shows the course map, its markers and the roulette, the Grand Prix one the rank column, the
// portraits, the coins and the drift lamps.
TEST_F(RaceSceneRows, OverlaysByBandsMatchOneThread) {
    std::array<orvane_scene_3d, 7> pools{};
    for (uint32_t n = 1; n <= 7; ++n) ASSERT_EQ(orvane_scene_3d_workers_open(&pools[n - 1], n), n);
    struct overlay_case {
        const char* name;
        race_record_style style;
        int mirror;
        int32_t camera_step;  // pixels along the course
        int32_t height;       // the player's kart above the ground, in pixels
        bool effects;
    };
    const overlay_case cases[] = {
        {"gp", race_record_style::grand_prix, 0, 0, 0, false},
        {"gp stepped", race_record_style::grand_prix, 0, 6, 0, false},
        {"gp stepped further", race_record_style::grand_prix, 0, 13, 0, false},
        {"gp kart above the top", race_record_style::grand_prix, 0, 0, 150, false},
        {"gp effects", race_record_style::grand_prix, 1, 2, 0, true},
        {"tt", race_record_style::time_trial, 0, 0, 0, false},
        {"tt stepped", race_record_style::time_trial, 0, 9, 0, false},
        {"tt mirrored stepped", race_record_style::time_trial, 1, 4, 0, false},
        {"tt kart above the top", race_record_style::time_trial, 1, 3, 120, false},
    };
    std::set<size_t> pictures;
    uint32_t k = 0;
    for (const overlay_case& c : cases) {
        const race_scene_fixture& course = c.mirror ? mirrored_ : plain_;
        const auto record = overlay_record(course, c.style, c.camera_step, c.height, c.effects);
        const orvane_race_scene scene = c.effects ? with_effects(course) : course.scene;
        // Each case at every scale, in turn 240 or 428 wide and on one to eight threads.
        for (uint8_t scale = 1; scale <= 8; ++scale, ++k) {
            const size_t width = (k + k / 8) % 2 ? 428 : 240;
            const uint32_t threads = 1 + (3 * k + k / 8) % 8;
            SCOPED_TRACE(testing::Message() << c.name << ", " << width << " wide at scale " << int(scale) << " on "
                                            << threads << " threads");
            const std::vector<uint32_t> single = pixels_of(scene, *record, width, scale);
            orvane_race_scene shared = scene;
            shared.row_workers = threads > 1 ? &pools[threads - 2] : nullptr;
            EXPECT_TRUE(pixels_of(shared, *record, width, scale) == single);
            if (scale == 2)
                pictures.insert(std::hash<std::string_view>{}(std::string_view(
                    reinterpret_cast<const char*>(single.data()), single.size() * sizeof(uint32_t))));
        }
    }
    EXPECT_EQ(pictures.size(), std::size(cases)) << "two cases drew the same picture";
    for (orvane_scene_3d& pool : pools) orvane_scene_3d_close(&pool);
}

// A sprite or banner step that fails prints the lines one thread prints, once, and leaves the
// frame as one thread leaves it: the band at the top speaks for all of them.
TEST_F(RaceSceneRows, FailingOverlayStepFailsAlikeOnTheWorkers) {
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    struct failing_case {
        const char* name;
        void (*breaks)(orvane_race_scene*, orvane_gp_race_presentation*);
        const char* message;
    };
    const failing_case cases[] = {
        {"opponent palette past its banks",
         [](orvane_race_scene*, orvane_gp_race_presentation* p) { p->racers[3].palette = 40; },
         "race scene opponent=3 palette=40 unavailable; reimport assets\nrace scene world sprites failed\n"},
        {"finish banner without its art",
         [](orvane_race_scene* s, orvane_gp_race_presentation* p) {
             s->finish_banner = nullptr;
             p->finish_banner_shown = 1;
         },
         "race scene GP finish banner failed\n"},
    };
    for (const failing_case& c : cases)
        for (uint8_t scale : {2, 5, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << int(scale));
            auto record = race_scene_fixture_record(plain_, race_record_style::grand_prix);
            orvane_race_scene broken = plain_.scene;
            c.breaks(&broken, record.get());
            expect_failing_alike(broken, *record, &workers, 428, scale, c.message);
        }
    orvane_scene_3d_close(&workers);
}

// A frame whose background fails on every band says so once and draws the same as on one
// thread: without sky art the back sky fails after the backdrop is cleared.
TEST_F(RaceSceneRows, FailingBackgroundFailsAlikeOnTheWorkers) {
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    const auto record = race_scene_fixture_record(plain_, race_record_style::grand_prix);
    orvane_race_scene broken = plain_.scene;
    broken.sky = nullptr;
    expect_failing_alike(broken, *record, &workers, 240, 4, "race scene sky failed\n");
    orvane_scene_3d_close(&workers);
}

}  // namespace
