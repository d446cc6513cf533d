// The application record of the shell's 3D tests: prepared over host3d.pack (plus extra rows)
// as the start-up content does, with the course page's launch request as the flow leaves it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "shell/shell_3d.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"

namespace shell_3d_test {

// An application record prepared over host3d.pack plus `rows`: the 3D pack is a second view of
// the same bytes, so the extra drivers and karts apply as they do with a mods pack.
struct Prepared {
    c3d_pack pack;
    orvane_asset_pack view_3d{};
    std::unique_ptr<game_application> app = std::make_unique<game_application>();
    std::string out, err;
    std::string records;  // the aid's save directory
    int status = -1;
    ~Prepared() { game_shell_close_3d(app.get()); }
};
inline std::unique_ptr<Prepared> prepare(std::vector<raw_pack_entry> rows, bool own_3d_pack) {
    auto p = std::make_unique<Prepared>();
    host3d_pack_build_with(std::move(rows), p->pack);
    EXPECT_EQ(p->pack.status, 0);
    p->view_3d = p->pack.view;
    game_application& app = *p->app;
    app.pack = &p->pack.view;
    app.pack_3d = own_3d_pack ? &p->view_3d : app.pack;
    orvane_settings_defaults(&app.settings);
    p->records = testing::TempDir() + "shell_3d_records/";
    std::filesystem::create_directories(p->records);
    app.aid_copy.save_directory = p->records.c_str();
    app.settings.steering_deadzone = 8000;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p->status = game_shell_prepare_3d_host(&app);
    if (p->status == 0) {
        EXPECT_EQ(build_frontend_config(app.pack, app.slots, app.course_sets, &app.config), 1);
        game_shell_prepare_3d_drivers(&app);
        EXPECT_EQ(orvane_frontend_flow_init(&app.flow, &app.config), 1);
        p->status = game_shell_prepare_3d_cups(&app);
        game_shell_prepare_3d_karts(&app);
    }
    p->out = testing::internal::GetCapturedStdout();
    p->err = testing::internal::GetCapturedStderr();
    return p;
}

// The course page with a launch request as the flow leaves it.
inline void request(game_application& app, uint8_t kind, uint32_t course, uint8_t mode, uint8_t players, uint32_t character) {
    app.flow.page = ORVANE_PAGE_COURSE;
    app.flow.transition_timer = 0;
    app.flow.mesh_request = kind;
    app.flow.mesh_course_id = course;
    app.flow.mode = mode;
    app.flow.players = players;
    app.flow.character_id = character;
    for (uint32_t i = 0; i < 4; ++i) app.flow.player_choices[i] = character;
    app.flow.kart_id = 52;
}

}  // namespace shell_3d_test
