// A Time Trial started from the shell with the race renderer setting at "3d", over a kit of
// menus.pack with a model bound to character 1 (a magenta cube, 16 map pixels wide, for every pose the
// player's sprite can take): the road is drawn as the 3D ground and the player as the model. The
// same race on the original renderer, or without the binding, draws other pictures; the same
// race twice draws the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/race_start.h"
#include "frame/software_frame.h"
#include "hosts/time_trial_compose.h"
#include "hosts/time_trial_host.h"
#include "pack/asset_pack_kind.h"
#include "platform/launch_options.h"
#include "support/model_kit_pack.h"

namespace {

constexpr uint32_t kModelColour = MODEL_KIT_COLOUR;

// The kit with or without the cube bound to character 1.
std::unique_ptr<fixture_pack_file> kit_pack(bool bound) {
    return model_kit_pack(bound ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
}

struct race_picture {
    uint32_t checksum = 0;
    size_t model_pixels = 0;
    uint32_t ticks = 0;  // race ticks run
    int frames = 0;      // main-loop iterations since the race began
    std::string err;
};

class TimeTrialModels : public GameShell {
protected:
    // A Time Trial on course 1 with character 1 on the renderer, its picture taken after `frames`
    // iterations, or with `frames` 0 at the first drawn race picture whose player pose a binding
    // can name (0 to 31: the player turning one way).
    race_picture race(const char* renderer, bool bound, int frames) {
        race_picture picture;
        const auto file = kit_pack(bound);
        EXPECT_EQ(file->status, 0);
        const char* words[2] = {"--race-renderer", renderer};
        orvane_settings_overrides overrides{};
        char message[96] = "";
        EXPECT_EQ(orvane_settings_cli(2, words, &overrides, message), 1) << message;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int started = game_shell_start(&file->view, &aid, &overrides, &app);
        const orvane_time_trial_host* host = nullptr;
        if (started == -1 && app) {
            iterate(3);
            app->flow.page = ORVANE_PAGE_RACE;
            app->flow.transition_timer = 0;
            app->flow.mode = 1;
            app->flow.players = 1;
            app->flow.race_course_id = FIXTURE_PACK_COURSE_ID;
            app->flow.character_id = 1;
            iterate(1);
            host = app->session ? app->session->host : nullptr;
            while (host && !HasFatalFailure() && !host->failed && picture.frames < 3000 &&
                   (frames ? picture.frames < frames : !bindable_pose(host))) {
                iterate(1);
                ++picture.frames;
            }
        }
        testing::internal::GetCapturedStdout();
        picture.err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, -1);
        if (!host) {
            ADD_FAILURE() << "no Time Trial runs: " << picture.err;
            return picture;
        }
        EXPECT_EQ(host->failed, 0u) << host->failure;
        picture.ticks = host->replay_tick;
        const orvane_software_frame& frame = host->frame;
        picture.checksum = orvane_software_frame_checksum(&frame);
        const size_t count = size_t(frame.width) * frame.height * frame.scale * frame.scale;
        picture.model_pixels = size_t(std::count(frame.pixels, frame.pixels + count, kModelColour));
        close();
        return picture;
    }

    static bool bindable_pose(const orvane_time_trial_host* host) {
        if (!host->race_started) return false;
        auto view = std::make_unique<orvane_gp_race_presentation>();
        trial_race_view(host->launch.rules, &host->render_snapshot, nullptr, nullptr, view.get());
        return (view->pose_word & 0xFF) < 32;
    }
};

TEST_F(TimeTrialModels, TheThreeDRendererDrawsTheGroundAndTheBoundModel) {
    const race_picture model = race("3d", true, 0);
    ASSERT_GT(model.ticks, 0u);
    ASSERT_LT(model.frames, 3000) << "the player never turned";
    const race_picture again = race("3d", true, model.frames);
    const race_picture billboard = race("original", true, model.frames);
    const race_picture ground = race("3d", false, model.frames);
    for (const race_picture* p : {&model, &again, &billboard, &ground}) {
        EXPECT_EQ(p->err.find("Optional model catalog unavailable"), std::string::npos) << p->err;
        EXPECT_EQ(p->err.find("model unavailable"), std::string::npos) << p->err;
        EXPECT_EQ(p->ticks, model.ticks) << "every run stands at the same tick";
    }
    EXPECT_GT(model.model_pixels, 40u) << "the player is the magenta cube";
    EXPECT_EQ(billboard.model_pixels, 0u) << "the original renderer draws the player's sprite";
    EXPECT_EQ(ground.model_pixels, 0u) << "without a binding the player stays a sprite";
    EXPECT_NE(model.checksum, billboard.checksum);
    EXPECT_NE(ground.checksum, billboard.checksum) << "the 3D ground is not the road plane";
    EXPECT_NE(model.checksum, ground.checksum);
    EXPECT_EQ(again.checksum, model.checksum) << "the same race draws the same picture";
}

}  // namespace
