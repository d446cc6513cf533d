// The Time Trial host with mod scripts, on menus.pack's course in a dummy SDL window: the
// scripts are bound when the host begins, their message is drawn over the race as a notice and
// captured as "tt-script-message", a restart begins them again with fresh states, and the end
// unbinds them.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosts/time_trial_host.h"
#include "mod_scripts/script_host.h"
#include "pack/course_open.h"
#include "present2d/screen_capture.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

TEST(TimeTrialHostScripts, MessageNoticeAndRestart) {
    // SDL picks its drivers when a subsystem is initialised, so these are set before the host
    // begins. The dummy drivers need neither a display nor a sound device.
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(menus_pack_path());
    ASSERT_EQ(pack->status, 0);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    orvane_content_selection selection{};
    ASSERT_EQ(orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection), ORVANE_CONTENT_OK);
    ASSERT_EQ(orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0), 0);
    // The process id keeps test processes that run at the same time in separate directories.
    // Clearing the directory first removes pictures left by an earlier process with the same id,
    // which would otherwise end the frame loop at once.
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("tt_scripts_" + std::to_string(getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "data");
    std::filesystem::create_directories(work / "screens");
    const std::string data = (work / "data").string() + "/";

    // count is a script global that grows on each call, so the number in the message shows how
    // long the script state has lived. A fresh state reaches tick 2 with count at 2.
    const std::string text =
        "function on_tick(r)\n"
        "  count = (count or 0) + 1\n"
        "  if r.tick == 2 then race.message('attempt ' .. count, 300) end\n"
        "end\n";
    // The entry borrows the bytes of text and gives their length explicitly.
    const orvane_script_entry entry{"notice", reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    orvane_script_host* scripts = orvane_script_host_create(&entry, 1);
    ASSERT_NE(scripts, nullptr);

    auto launch = std::make_unique<orvane_time_trial_host_launch>();
    // The launch holds plain pointers to objects owned by this test, which stay alive until after
    // the host has ended.
    launch->rules = rules.get();
    launch->pack = &pack->view;
    launch->data_directory = data.c_str();
    launch->developer_run = 1;
    launch->script_host = scripts;
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->race.script_hooks, &scripts->hooks);
    EXPECT_EQ(orvane_script_host_live_count(scripts), 1u);

    orvane_screen_capture_reset();
    setenv("TOVA_SCREEN_DIR", (work / "screens").c_str(), 1);
    // Two ticks with no buttons held take the script to the tick on which it posts its message.
    for (int i = 0; i < 2; ++i) {
        uint32_t phase = 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(&host->race, 0, &phase), 0);
    }
    // The script wrote the word in lower case; the host hands the message back in capitals.
    ASSERT_STREQ(orvane_script_host_message(scripts), "ATTEMPT 2");
    testing::internal::CaptureStdout();
    // Setting redraw by hand asks for a drawing on every pass. The loop stops once the picture
    // exists, and ten frames without one lead to the failed assertion below.
    for (int frame = 0; frame < 10 && !std::filesystem::exists(work / "screens" / "tt-script-message.ppm"); ++frame) {
        host->redraw = 1;
        EXPECT_EQ(orvane_time_trial_host_frame(host), 0);
    }
    testing::internal::GetCapturedStdout();
    const std::filesystem::path picture = work / "screens" / "tt-script-message.ppm";
    ASSERT_TRUE(std::filesystem::exists(picture));
    // Before the race starts the frame is black: the notice is what shows at the top, nothing below.
    std::ifstream ppm(picture, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    ppm >> magic >> width >> height >> depth;
    // Reading the depth stops before the single whitespace byte that ends the header. It must be
    // consumed, or every pixel byte would be read one place off.
    ppm.get();
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    ppm.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, 240);
    const auto lit = [&](int x, int y) {
        // Three bytes per pixel, row by row: at width 240 the point (10, 26) is pixel 6250 and
        // starts at byte 18750.
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return rgb[i] + rgb[i + 1] + rgb[i + 2] != 0;
    };
    EXPECT_TRUE(lit(120, 40));
    EXPECT_TRUE(lit(10, 26));
    EXPECT_FALSE(lit(120, 100));

    // A restart begins the scripts again: fresh globals, tick count and message.
    SDL_Event restart{};
    restart.type = SDL_EVENT_KEY_DOWN;
    restart.key.scancode = SDL_SCANCODE_R;
    restart.key.down = true;
    orvane_time_trial_host_event(host, &restart);
    // The same script host stays bound over the restart while its state starts afresh. Had count
    // survived, the next message would show at least 4 instead of 2.
    EXPECT_EQ(host->race.script_hooks, &scripts->hooks);
    EXPECT_EQ(scripts->tick_count, 0u);
    EXPECT_EQ(orvane_script_host_message(scripts), nullptr);
    for (int i = 0; i < 2; ++i) {
        uint32_t phase = 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(&host->race, 0, &phase), 0);
    }
    EXPECT_STREQ(orvane_script_host_message(scripts), "ATTEMPT 2");

    // The host ends before the script host is freed, because its race points at the hooks inside
    // scripts. Ending drops the live script state but leaves the script host itself to this test.
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
    EXPECT_EQ(orvane_script_host_live_count(scripts), 0u);
    unsetenv("TOVA_SCREEN_DIR");
    orvane_screen_capture_reset();
    orvane_script_host_free(scripts);
    std::filesystem::remove_all(work);
}

}  // namespace
