// The 3D course host's race start through its public ticks: a course whose only actor is its sky,
// the palette diagnostic line behind its developer aid, the intro shots played before the first
// race tick, and the VS item rules picked for the race modes.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_input.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"
#include "support/kart_test_rules.h"
#include "support/le_bytes.h"
#include "support/sky_payloads.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;
using Edit = std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>;

// host3d.pack with `edit` applied to course `id` and the pack's entries.
struct Variant {
    c3d_pack pack;
    Host host;
    std::string out;
};

std::unique_ptr<Variant> variant(const Edit& edit, uint32_t course_id = HOST3D_PLAIN_ID) {
    auto v = std::make_unique<Variant>();
    c3d_course course;
    std::vector<raw_pack_entry> entries = host3d_pack_entries([&](uint32_t id, c3d_course& c) {
        if (id == course_id) course = c;
    });
    edit(course, entries);
    c3d_store(entries, course);
    std::sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    c3d_pack_build(entries, v->pack);
    EXPECT_EQ(v->pack.status, 0);
    char message[256] = "";
    v->host.reset(orvane_course_3d_host_create(&v->pack.view, message, sizeof message));
    EXPECT_NE(v->host, nullptr) << message;
    return v;
}

// Driver 3's Time Trial on `course`, started by the first driving tick, then `ticks` more;
// stdout kept in `out`.
void start(Variant& v, uint32_t ticks = 0, uint32_t course = HOST3D_PLAIN_ID) {
    orvane_course_3d_host* h = v.host.get();
    ASSERT_EQ(orvane_course_3d_host_configure(h, v.pack.view.deterministic_sha256, 3, nullptr, nullptr), 1);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(orvane_course_3d_host_launch(h, course, 0), 1);
    for (uint32_t i = 0; i <= ticks; ++i) orvane_course_3d_host_tick_driving(h, 0x10000, 0);
    v.out = ::testing::internal::GetCapturedStdout();
}

// Driving ticks that take the racer out of the countdown, so that the actor world runs.
constexpr uint32_t kPastCountdown = 190;

Edit sky(int32_t controller) {
    return [controller](c3d_course& c, std::vector<raw_pack_entry>& e) { sky_fixture_add(c, e, controller); };
}

// ---- Sky alone ----

TEST(RaceStart, ASkyAloneNeedsNoItemRules) {
    struct Case {
        int32_t controller;
        const char* line;
    };
    const Case cases[] = {
        {0, "3D sky start: course=101 profile=5 revision=1 controller=0 layers=1\n"},
        {4, "3D sky start: course=101 profile=5 revision=1 controller=4 layers=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        auto v = variant(sky(c.controller));
        ASSERT_TRUE(v->host);
        start(*v, kPastCountdown);
        orvane_course_3d_host* h = v->host.get();
        EXPECT_EQ(h->driving, 1) << h->error;
        EXPECT_EQ(h->items_enabled, 0);
        EXPECT_THAT(v->out, HasSubstr(c.line));
        EXPECT_THAT(v->out, HasSubstr("3D source actors start: course=101 crabs=0 profile=5 revision=1\n"));
        EXPECT_THAT(v->out, Not(HasSubstr("require")));
        EXPECT_EQ(h->trial_racer.run.tick, kPastCountdown);
    }
}

// ---- Palette line ----

class PaletteAid : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TOVA_AID_MESH_PALETTE");
        if (old) saved = old;
        had = old != nullptr;
    }
    void TearDown() override {
        if (had)
            setenv("TOVA_AID_MESH_PALETTE", saved.c_str(), 1);
        else
            unsetenv("TOVA_AID_MESH_PALETTE");
    }
    std::string run(const char* aid) {
        if (aid)
            setenv("TOVA_AID_MESH_PALETTE", aid, 1);
        else
            unsetenv("TOVA_AID_MESH_PALETTE");
        // The actors course, so that the actor world's tick runs beside the palette.
        auto v = variant(sky(4), HOST3D_ACTORS_ID);
        if (!v->host) return "";
        start(*v, kPastCountdown, HOST3D_ACTORS_ID);
        EXPECT_EQ(v->host->driving, 1) << v->host->error;
        return v->out;
    }
    std::string saved;
    bool had = false;
};

TEST_F(PaletteAid, OnlyExactlyOnePrintsAndTheLinesRepeat) {
    const std::string on = run("1");
    EXPECT_THAT(on, HasSubstr("3D palette state: course=103 tick=1 phase="));
    EXPECT_THAT(on, HasSubstr(" split=-1\n"));
    EXPECT_EQ(run("1"), on);
    for (const char* aid : {static_cast<const char*>(nullptr), "", "0", "1 ", "11", "true"}) {
        SCOPED_TRACE(aid ? aid : "(unset)");
        EXPECT_THAT(run(aid), Not(HasSubstr("3D palette state")));
    }
}

TEST_F(PaletteAid, NoLineWithoutAPalette) {
    setenv("TOVA_AID_MESH_PALETTE", "1", 1);
    auto v = variant(sky(0), HOST3D_ACTORS_ID);
    ASSERT_TRUE(v->host);
    start(*v, kPastCountdown, HOST3D_ACTORS_ID);
    EXPECT_EQ(v->host->driving, 1) << v->host->error;
    EXPECT_THAT(v->out, Not(HasSubstr("3D palette state")));
}

// ---- Intro shots ----

// Intro shots of 3 and 2 ticks from (1, 2, 3) m toward (10, 0, 3) m.
void intro_shots(c3d_course& c, std::vector<raw_pack_entry>&) {
    const uint32_t m = 0x10000;
    const uint32_t ticks[2] = {3, 2};
    for (uint32_t order = 0; order < 2; ++order) {
        const uint32_t row = c.add_row("CAMR", {1 * m, 2 * m, 3 * m, 0, 0, 0, 0x40000000u, 0x2000, m / 10, 4096 * m,
                                                0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0});
        c.add_row_property("CAMR", row, 14, "tova:intro-order", 0, order);
        c.add_row_property("CAMR", row, 14, "tova:camera-ticks", 0, ticks[order]);
        c.add_row_property("CAMR", row, 14, "tova:camera-fov-end", 0, 0x2000);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-begin", 7, 10 * m, 0, 3 * m);
        c.add_row_property("CAMR", row, 14, "tova:camera-target-end", 7, 10 * m, 0, 3 * m);
    }
}

TEST(RaceStart, IntroShotsPlayInOrderBeforeTheFirstRaceTick) {
    auto v = variant(intro_shots);
    ASSERT_TRUE(v->host);
    start(*v);
    orvane_course_3d_host* h = v->host.get();
    ASSERT_EQ(h->driving, 1) << h->error;
    ASSERT_EQ(h->intro_running, 1);
    const uint32_t tick = h->trial_racer.run.tick;
    // (shot, tick within it) after each intro tick: three of shot 0, two of shot 1, then done.
    struct Step {
        uint32_t shot, intro_tick;
        uint8_t running;
    };
    const Step steps[] = {{0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0}};
    for (const Step& s : steps) {
        orvane_course_3d_host_tick_driving(h, 0x10000, 0);
        EXPECT_EQ(h->intro_shot, s.shot);
        EXPECT_EQ(h->intro_tick, s.intro_tick);
        EXPECT_EQ(h->intro_running, s.running);
        EXPECT_EQ(h->trial_racer.run.tick, tick) << "the race waits for the intro";
    }
    orvane_course_3d_host_tick_driving(h, 0x10000, 0);
    EXPECT_EQ(h->trial_racer.run.tick, tick + 1);
}

TEST(RaceStart, AOrStartEndsTheIntroAtOnce) {
    for (const uint16_t button : {uint16_t{ORVANE_BUTTON_A}, uint16_t{ORVANE_BUTTON_START}}) {
        SCOPED_TRACE(button);
        auto v = variant(intro_shots);
        ASSERT_TRUE(v->host);
        start(*v);
        orvane_course_3d_host* h = v->host.get();
        ASSERT_EQ(h->intro_running, 1);
        orvane_course_3d_host_tick_driving(h, 0x10000, 0);
        orvane_course_3d_host_tick_driving(h, 0x10000, button);
        EXPECT_EQ(h->intro_running, 0);
        EXPECT_EQ(h->intro_shot, 0u);
        EXPECT_EQ(h->paused, 0);
    }
}

// ---- Item rules by mode ----

// The items course with its rules copied as 301 and named the VS rule set.
void vs_item_rules(c3d_course& c, std::vector<raw_pack_entry>& entries) {
    raw_pack_entry copy = *c3d_entry(entries, 103, 300);
    copy.content_id = 301;
    le_put32(copy.payload, 12, 301);
    entries.push_back(copy);
    c.add_meta_property("tova:item-rules-vs", 4, 103, 301);
}

TEST(RaceStart, QuickRunAndVsArmTheVsItemRules) {
    auto v = variant(vs_item_rules, HOST3D_ITEMS_ID);
    ASSERT_TRUE(v->host);
    orvane_course_3d_host* h = v->host.get();
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == HOST3D_ITEMS_ID) h->selected = i;
    ASSERT_EQ(host3d::select_course(h), 1) << h->error;
    h->base_rules = h->racer_rules[0] = template_kart_rules();
    h->kart_scale = 1.0;
    struct Case {
        uint32_t mode, locals, racers, profile;
    };
    const Case cases[] = {
        {ORVANE_MESH_MODE_TIME_TRIAL, 1, 1, 300},
        {ORVANE_MESH_MODE_QUICK, 1, 8, 301},
        {ORVANE_MESH_MODE_VS, 2, 2, 301},
        {ORVANE_MESH_MODE_BATTLE, 2, 4, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        h->mode = c.mode;
        h->local_count = c.locals;
        h->racer_count = c.racers;
        h->item_rules = {};
        // Only the rule set chosen is looked at here: arming the race's own item world belongs
        // to the race start.
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        host3d::prepare_items(h);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(h->item_rules.profile, c.profile);
        host3d::close_models(h);
    }
}

}  // namespace
