// The mod manager's candidates and background previews over fixture.pack: a candidate is the
// selection loaded strictly with its scripts test-loaded, and every failure leaves the staged
// selection and sources as they were; a preview is the first 3D course's preview texture.
#include "mod_manager/mod_manager.h"

#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mod_manager/manager_rows.h"
#include "mod_scripts/script_host.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"
#include "support/effect_payloads.h"
#include "support/fixture_pack.h"
#include "support/mod_tree.h"
#include "support/raw_pack.h"

namespace {

using manager_rows::manager_ptr;
struct candidate_free {
    void operator()(orvane_mod_manager_candidate* c) const { orvane_mod_manager_candidate_free(c); }
};
using candidate_ptr = std::unique_ptr<orvane_mod_manager_candidate, candidate_free>;

constexpr uint32_t PREVIEW_TEXTURE = 0x4D0;
constexpr uint32_t PREVIEW_COLOUR = 0xFF123456u;

// A mod without a pack carries a script.
std::string script_manifest(const std::string& id, const std::string& extra = "") {
    return "{\"id\":\"" + id + "\",\"name\":\"Mod " + id +
           "\",\"version\":\"1.0.0\",\"api_version\":1,\"script\":\"main.lua\"" + extra + "}";
}

// The fixture ring whose META names a 4 x 4 preview texture of its own.
std::vector<uint8_t> previewed_course_pack() {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course course = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    course.set_word("META", 0, 9, PREVIEW_TEXTURE);
    c3d_store(entries, course);
    raw_pack_entry texture;
    texture.kind = 101;
    texture.content_id = PREVIEW_TEXTURE;
    texture.payload = effect_direct_image_filled(4, 4, PREVIEW_COLOUR);
    entries.push_back(texture);
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return raw_pack_write(entries);
}

class ModManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = fixture_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_FIXTURE_PACK is not set";
        base = fixture_pack_load(path);
        ASSERT_EQ(base->status, 0);
        const std::string quiet = "function on_tick(r) end\n";
        tree.folder_mod("good", script_manifest("good"), {{"main.lua", quiet}});
        tree.folder_mod("other", script_manifest("other"), {{"main.lua", quiet}});
        tree.folder_mod("deep", script_manifest("deep", ",\"targets\":[\"3d\"]"), {{"main.lua", quiet}});
        tree.folder_mod("bad2d", script_manifest("bad2d"), {{"main.lua", "x = = 1\n"}});
        tree.folder_mod("bad3d", script_manifest("bad3d", ",\"targets\":[\"3d\"]"), {{"main.lua", "x = = 1\n"}});
        tree.folder_mod("nofile", script_manifest("nofile"));
        const std::vector<uint8_t> course = previewed_course_pack();
        tree.folder_mod("ring", mod_manifest_text("ring", ",\"targets\":[\"3d\"]"));
        tree.file("ring/content.pack", course);
    }

    manager_ptr make(const std::vector<std::string>& ids) { return manager_rows::make(tree.root, ids); }

    candidate_ptr prepare(orvane_mod_manager* m, orvane_mods_report* report = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        candidate_ptr c(orvane_mod_manager_prepare(m, &base->view, report));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return c;
    }

    // Polls until the manager's job has ended (about ten seconds at most).
    static bool settle(orvane_mod_manager* m) {
        for (int i = 0; i < 10000; ++i) {
            if (orvane_mod_manager_preview_poll(m) == 1) return true;
            SDL_Delay(1);
        }
        return false;
    }

    std::unique_ptr<fixture_pack_file> base;
    mod_tree tree;
};

TEST_F(ModManagerFixture, AGoodSelectionGivesACandidateWithItsScriptHost) {
    manager_ptr m = make({"good", "deep", "other"});
    ASSERT_NE(m, nullptr);
    orvane_asset_source_ids sources{};
    std::snprintf(sources.ids[0], 64, "@base");
    ASSERT_EQ(orvane_mod_manager_set_sources(m.get(), &sources), 1);
    candidate_ptr c = prepare(m.get());
    ASSERT_NE(c, nullptr) << orvane_mod_manager_notice(m.get());
    EXPECT_STREQ(orvane_mod_manager_notice(m.get()), "Candidate validated; later mods override earlier matching content");
    ASSERT_NE(c->mods, nullptr);
    EXPECT_EQ(orvane_mods_loaded_count(c->mods), 3u);
    ASSERT_NE(c->scripts, nullptr);
    EXPECT_EQ(orvane_script_host_active_count(c->scripts), 2u);  // the 3D script is only test-loaded
    EXPECT_EQ(c->count, 3u);
    EXPECT_STREQ(c->ids[1], "deep");
    EXPECT_EQ(c->ids[3][0], '\0');
    EXPECT_STREQ(c->sources.ids[0], "@base");

    // Nothing selected: a candidate without scripts.
    manager_ptr none = make({});
    candidate_ptr empty = prepare(none.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->scripts, nullptr);
    EXPECT_EQ(empty->count, 0u);
    orvane_mod_manager_candidate_free(nullptr);
}

TEST_F(ModManagerFixture, FailuresNameTheirReasonAndLeaveTheStagedStateAlone) {
    struct row {
        const char* what;
        std::vector<std::string> selection;
        const char* source;  // the drivers' source, or null
        std::string notice;  // empty: the report's first message
    };
    const std::vector<row> rows = {
        {"a mod that fails to load", {"good", "nofile"}, nullptr, ""},
        {"a mod no longer installed", {"ghost"}, nullptr, ""},
        {"a 2D script that fails its load", {"good", "bad2d"}, nullptr, "bad2d: Lua script failed to load; previous mods remain active"},
        {"a 3D script that fails its load", {"deep", "bad3d"}, nullptr, "bad3d: 3D Lua script failed to load; previous mods remain active"},
        {"a source that is not enabled", {"good"}, "other", "Asset source other must be enabled"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        manager_ptr m = make(r.selection);
        ASSERT_NE(m, nullptr);
        if (r.source) {
            orvane_asset_source_ids s{};
            std::snprintf(s.ids[0], 64, "%s", r.source);
            ASSERT_EQ(orvane_mod_manager_set_sources(m.get(), &s), 1);
        }
        char selected[ORVANE_MODS_MAX][64];
        std::memcpy(selected, m->selected, sizeof selected);
        const orvane_asset_source_ids sources = m->sources;
        auto report = std::make_unique<orvane_mods_report>();
        EXPECT_EQ(prepare(m.get(), report.get()), nullptr);
        const std::string notice = orvane_mod_manager_notice(m.get());
        if (r.notice.empty()) {
            EXPECT_NE(notice.find(r.selection.back()), std::string::npos) << notice;
            EXPECT_EQ(notice, report->first_message);
        } else {
            EXPECT_EQ(notice, r.notice);
        }
        EXPECT_EQ(std::memcmp(selected, m->selected, sizeof selected), 0);
        EXPECT_EQ(m->selected_count, r.selection.size());
        EXPECT_EQ(std::memcmp(&sources, &m->sources, sizeof sources), 0);
        // The manager's own report gives the same line.
        EXPECT_EQ(prepare(m.get()), nullptr);
        EXPECT_EQ(orvane_mod_manager_notice(m.get()), notice);
    }

    // Discovery that failed refuses a non-empty selection with the catalog's message.
    const std::string absent = tree.path("absent");
    manager_ptr lost = manager_rows::make(absent, {"good"});
    ASSERT_NE(lost, nullptr);
    const std::string message = lost->catalog.error;
    ASSERT_FALSE(message.empty());
    std::strcpy(lost->notice, "something else");
    EXPECT_EQ(prepare(lost.get()), nullptr);
    EXPECT_EQ(orvane_mod_manager_notice(lost.get()), message);
    lost->catalog.error[0] = '\0';
    EXPECT_EQ(prepare(lost.get()), nullptr);
    EXPECT_STREQ(orvane_mod_manager_notice(lost.get()), "Installed mod discovery failed");
}

TEST_F(ModManagerFixture, PreviewsLoadInTheBackgroundOnceAnId) {
    manager_ptr m = make({});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 1);
    // One load at a time: while ring's job runs, another id waits and is not queued. On a busy
    // machine ring's job may end before this call, and then good's load starts in its place.
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "good", &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 1);
    ASSERT_TRUE(settle(m.get()));
    EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 0);
    if (std::strcmp(m->preview_id, "ring") != 0) {
        EXPECT_STREQ(m->preview_id, "good");
        EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);
        ASSERT_TRUE(settle(m.get()));
    }
    const orvane_native_image* image = orvane_mod_manager_preview_image(m.get(), "ring", &base->view);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 4);
    uint32_t first = 0;
    std::memcpy(&first, image->pixels, 4);
    EXPECT_EQ(first, PREVIEW_COLOUR);

    // A mod without a 3D course caches an empty image and is not loaded again...
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "good", &base->view), nullptr);
    ASSERT_TRUE(settle(m.get()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "good", &base->view), nullptr);
        EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 0);
    }
    // ...until a refresh clears the cache.
    ASSERT_EQ(orvane_mod_manager_refresh(m.get()), 1);
    EXPECT_EQ(m->preview_mods, nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "good", &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 1);
    ASSERT_TRUE(settle(m.get()));

    // A refresh during a job discards its late result.
    ASSERT_EQ(orvane_mod_manager_refresh(m.get()), 1);
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);
    ASSERT_EQ(orvane_mod_manager_refresh(m.get()), 1);
    ASSERT_TRUE(settle(m.get()));
    EXPECT_EQ(m->preview_mods, nullptr);
    EXPECT_STREQ(m->preview_id, "");
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_busy(m.get()), 1);
    ASSERT_TRUE(settle(m.get()));
    EXPECT_NE(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);

    // Null arguments.
    EXPECT_EQ(orvane_mod_manager_preview_image(nullptr, "ring", &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), nullptr, &base->view), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", nullptr), nullptr);
    EXPECT_EQ(orvane_mod_manager_preview_busy(nullptr), 0);
    EXPECT_EQ(orvane_mod_manager_preview_poll(nullptr), 0);
}

TEST_F(ModManagerFixture, AManagerFreedWhileItsPreviewRunsLeavesTheJobToTheDrain) {
    for (int round = 0; round < 3; ++round) {
        manager_ptr m = make({});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(orvane_mod_manager_preview_image(m.get(), "ring", &base->view), nullptr);
        ASSERT_EQ(orvane_mod_manager_preview_busy(m.get()), 1);
        m.reset();  // the job is orphaned, not freed under the worker
        // Another manager's polls reap orphans that have ended; the drain waits for the rest.
        manager_ptr next = make({});
        orvane_mod_manager_preview_poll(next.get());
    }
    orvane_mod_manager_drain();
    orvane_mod_manager_drain();  // nothing left: returns at once
}

}  // namespace
