// The 3D cups of the game shell with mods: the composed mods view names the provider of each 3D
// course, and at most sixteen providers get a group. Mods that each bring one course of their own
// are loaded over host3d.pack from a mod tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "shell/shell_3d.h"
#include "mod_loader/mods_load.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"
#include "support/mod_tree.h"
#include "support/raw_pack.h"

namespace {

using ::testing::HasSubstr;

struct mods_free {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};

struct Loaded {
    c3d_pack base;
    mod_tree tree;
    std::unique_ptr<orvane_mods, mods_free> mods;
    std::unique_ptr<game_application> app = std::make_unique<game_application>();
    std::string out, err;
    ~Loaded() { game_shell_close_3d(app.get()); }
};

// `count` mods, mod k bringing course 201 + k only, loaded in order over host3d.pack (without its
// own six courses unless `base_courses`), then the shell's 3D start-up steps with the mods view.
std::unique_ptr<Loaded> load(uint32_t count, bool base_courses) {
    auto l = std::make_unique<Loaded>();
    std::vector<raw_pack_entry> base = host3d_pack_entries();
    if (!base_courses)
        base.erase(std::remove_if(base.begin(), base.end(),
                                  [](const raw_pack_entry& e) { return e.kind == 99 || e.kind == 100; }),
                   base.end());
    c3d_pack_build(base, l->base);
    EXPECT_EQ(l->base.status, 0);
    std::vector<std::array<char, 64>> rows(count);
    for (uint32_t k = 0; k < count; ++k) {
        const std::string id = "course" + std::to_string(k);
        std::snprintf(rows[k].data(), rows[k].size(), "%s", id.c_str());
        l->tree.folder_mod(id, mod_manifest_text(id, R"(,"targets":["3d"])"));
        l->tree.file(id + "/content.pack",
                     raw_pack_write(host3d_course_entries({201 + k, 20 + k, 0, 15, 10})));
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    orvane_mods_report report{};
    l->mods.reset(orvane_mods_load_domains_report(&l->base.view, &l->base.view, l->tree.root.c_str(),
                                                  reinterpret_cast<const char(*)[64]>(rows.data()), count, &report));
    game_application& app = *l->app;
    if (l->mods) {
        app.pack = orvane_mods_pack(l->mods.get());
        app.pack_3d = orvane_mods_pack_3d(l->mods.get());
        app.mods_3d = l->mods.get();
        orvane_settings_defaults(&app.settings);
        EXPECT_EQ(game_shell_prepare_3d_host(&app), 0);
        EXPECT_EQ(build_frontend_config(app.pack, app.slots, app.course_sets, &app.config), 1);
        EXPECT_EQ(orvane_frontend_flow_init(&app.flow, &app.config), 1);
        EXPECT_EQ(game_shell_prepare_3d_cups(&app), 0);
    }
    l->out = testing::internal::GetCapturedStdout();
    l->err = testing::internal::GetCapturedStderr();
    EXPECT_NE(l->mods, nullptr) << report.first_message;
    return l;
}

bool listed(const game_application& app, uint32_t course) {
    for (uint64_t r = 0; r < app.mesh_cup_count; ++r)
        for (uint32_t i = 0; i < app.mesh_cups[r].course_count; ++i)
            if (app.mesh_cups[r].course_ids[i] == course) return true;
    return false;
}

TEST(Shell3dMods, SixteenProvidersGetGroupsAndTheRestAreUnlisted) {
    const struct {
        uint32_t mods;
        bool base_courses;
        const char* line;
        std::vector<uint32_t> unlisted, kept;
    } cases[] = {
        // Seventeen providers and no unprovided course: the last mod in load order is left out.
        {17, false, "3D cups: more than 16 course providers; 1 courses unlisted\n", {217}, {201, 216}},
        // Sixteen providers: host3d.pack's own six courses, without a provider, are left out.
        {16, true, "3D cups: more than 16 course providers; 6 courses unlisted\n", {101, 102, 103, 104, 105, 106}, {201, 216}},
    };
    for (const auto& c : cases) {
        auto l = load(c.mods, c.base_courses);
        ASSERT_NE(l->mods, nullptr);
        const game_application& app = *l->app;
        EXPECT_THAT(l->err + l->out, HasSubstr(c.line)) << c.mods;
        EXPECT_EQ(app.mesh_group_count, 16) << c.mods;
        for (uint32_t id : c.unlisted) EXPECT_FALSE(listed(app, id)) << c.mods << " lists " << id;
        for (uint32_t id : c.kept) EXPECT_TRUE(listed(app, id)) << c.mods << " drops " << id;
        // Each group is named by its provider.
        EXPECT_STREQ(app.mesh_group_names[0], "Mod course0") << c.mods;
    }
}

}  // namespace
