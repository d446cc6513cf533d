// Race physics, kart rules and the race-start items and actors of the 3D course host, on packs
// built from host3d.pack's sections with driver and kart rows added: the chase rig, the stat
// offsets of the driver's and kart's multipliers, which kart each racer slot gets, the rival
// line-up, and which courses arm items and actors.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "course3d_format/kart_assets.h"
#include "support/course3d_tables.h"
#include "support/driver_kart_rows.h"
#include "support/host3d_pack.h"
#include "support/sky_payloads.h"

namespace {

using ::testing::HasSubstr;

// Lets a unique_ptr end the host through the library's own close call instead of delete.
// unique_ptr skips the deleter when it holds null, so a failed create closes nothing.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

// Only the first byte is given; the language fills the other 31 with zero. build hands it to
// configure for each host.
const uint8_t kDigest[32] = {7};

raw_pack_entry row_entry(uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.payload = std::move(payload);
    return e;
}

// host3d.pack's sections, course edits, extra rows; the host configured for a Time Trial of
// `driver` on `course`.
struct Built {
    // The host is created from the address of pack.view, so pack has to outlive it. Members are
    // destroyed in reverse order of declaration, which closes host before pack goes; swapping the
    // two lines would reverse that.
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
};
// Sorts the extra rows in among the stock sections, builds the pack, then creates, configures and
// selects in that order. Checks here are EXPECT because a fatal ASSERT can only return from a void
// function; a host that could not be created is therefore handed back as null after the failure is
// recorded.
std::unique_ptr<Built> build(uint32_t course, uint32_t driver, std::vector<raw_pack_entry> rows = {},
                             const std::function<void(uint32_t, c3d_course&)>& edit = {}) {
    // Built lives on the heap so that the address of pack.view, given to the host below, stays the
    // same when the result is returned.
    auto b = std::make_unique<Built>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries(edit);
    for (raw_pack_entry& e : rows) entries.push_back(std::move(e));
    // Orders by kind, then by content id: a row (110, 40) lands before (111, 41) although both
    // were appended at the end. The sort is stable, so of two entries with the same key the stock
    // one stays ahead of the added one.
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
        return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
    });
    c3d_pack_build(entries, b->pack);
    EXPECT_EQ(b->pack.status, 0);
    char message[256] = "";
    b->host.reset(orvane_course_3d_host_create(&b->pack.view, message, sizeof message));
    EXPECT_NE(b->host, nullptr) << message;
    if (!b->host) return b;
    orvane_course_3d_host* h = b->host.get();
    EXPECT_EQ(orvane_course_3d_host_configure(h, kDigest, driver, nullptr, nullptr), 1);
    // selected is an index into the listing, not a course id, hence the search. A course that is
    // not listed leaves the selection as configure left it.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == course) h->selected = i;
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    return b;
}

// A scale of 1.0 expects four zeros rather than the rig's full lengths. At 0x8000, which is 0.5 in
// 16.16, the expected rig is 1.95, 0.85, 0.425 and 0.95.
TEST(CourseHostRules, ChaseRigIsZeroOnlyForTheDefaultCameraAtScaleOne) {
    const struct {
        const char* name;
        uint32_t scale;
        double rig[4];
    } cases[] = {
        {"scale 1.0", 0x10000, {0, 0, 0, 0}},
        {"scale 0.5", 0x8000, {3.9 * 0.5, 1.7 * 0.5, 0.85 * 0.5, 1.9 * 0.5}},
    };
    for (const auto& c : cases) {
        // The property is added only when the scale differs from 1.0, so the first case also
        // covers a course to which no scale was added.
        auto b = build(101, 3, {}, [&](uint32_t id, c3d_course& course) {
            if (id == 101 && c.scale != 0x10000) course.add_meta_property("tova:kart-scale", 1, c.scale);
        });
        orvane_course_3d_host* h = b->host.get();
        ASSERT_EQ(host3d::load_physics(h, h->meta.default_profile, 2), 1) << c.name;
        EXPECT_EQ(h->physics_class, 2u) << c.name;
        EXPECT_EQ(h->chase.kart_scale, static_cast<int32_t>(c.scale)) << c.name;
        EXPECT_DOUBLE_EQ(h->kart_scale, c.scale / 65536.0) << c.name;
        const double rig[4] = {h->chase_rig.back, h->chase_rig.up, h->chase_rig.look, h->chase_rig.ahead};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(rig[k], c.rig[k], 1e-9) << c.name << " word " << k;
        EXPECT_EQ(h->base_rules.profile_id, h->meta.default_profile) << c.name;
    }
    // A profile the pack lacks changes nothing.
    auto b = build(101, 3);
    orvane_course_3d_host* h = b->host.get();
    // Preset to 1 while the call asks for 2, so a refused load that had already stored its class
    // would show.
    h->physics_class = 1;
    EXPECT_EQ(host3d::load_physics(h, 9999, 2), 0);
    EXPECT_EQ(h->physics_class, 1u);
}

// Checks scaled_rules against rules assembled by hand from the same profile, class and body scale,
// first for a driver and kart with rows and then for a driver with neither.
TEST(CourseHostRules, DriverMultipliersMoveTheStatLevelsByTheTruncatedProduct) {
    // Driver 40: donor class 2, every multiplier 1.1 (0x11999); kart 41 neutral.
    std::vector<raw_pack_entry> rows;
    rows.push_back(row_entry(110, 40, drv3(2, 1, 0x11999, "Tenth")));
    rows.push_back(row_entry(111, 41, krt3(40, 2)));
    auto b = build(101, 40, std::move(rows));
    orvane_course_3d_host* h = b->host.get();
    // Has to come first: the hand-built rules below read the host's kart_profile and
    // chase.kart_scale.
    ASSERT_EQ(host3d::load_physics(h, h->meta.default_profile, 2), 1);
    orvane_mesh_kart_rules rules{};
    ASSERT_EQ(host3d::scaled_rules(h, 40, 41, &rules), 1);

    // 1.1 x 1.0 truncates to 72089 / 65536: 1.99982 levels, not 2.0, in the paired slots.
    orvane_mesh_kart_stats offsets{};
    // 72089 exceeds 65536 by 6553, and 20 times that is 131060, or 0x1FFF4; an exact 1.1 would
    // have given 0x20000. Slots 2, 3 and 4 are not listed and keep the zero from the initialiser.
    for (int s : {0, 1, 5, 6, 7, 8, 9, 10, 11, 12}) offsets.level[s] = 0x1FFF4;
    orvane_mesh_kart_stats stats{};
    // This 2 is the driver's donor class, while the 2 in the resolve call below is the physics
    // class given to load_physics. The plain case further down separates them: 3 here, still 2
    // there.
    orvane_mesh_kart_stat_levels(&h->kart_profile, 2, &offsets, &stats);
    orvane_mesh_kart_rules expected{};
    ASSERT_EQ(orvane_mesh_kart_rules_resolve(&h->kart_profile, 2, &stats, &expected), 1);
    ASSERT_EQ(orvane_mesh_kart_rules_scale_body(&expected, h->chase.kart_scale), 1);
    // Compares the whole struct. Both sides start zeroed, so a field that neither path writes
    // still matches.
    EXPECT_EQ(std::memcmp(&rules, &expected, sizeof rules), 0);

    // Without a row and without a kart: the profile's levels of variant = the driver id.
    orvane_mesh_kart_rules plain{};
    ASSERT_EQ(host3d::scaled_rules(h, 3, 0, &plain), 1);
    // Null offsets give the profile's levels unshifted, the counterpart of a driver without
    // multipliers.
    orvane_mesh_kart_stat_levels(&h->kart_profile, 3, nullptr, &stats);
    ASSERT_EQ(orvane_mesh_kart_rules_resolve(&h->kart_profile, 2, &stats, &expected), 1);
    ASSERT_EQ(orvane_mesh_kart_rules_scale_body(&expected, h->chase.kart_scale), 1);
    EXPECT_EQ(std::memcmp(&plain, &expected, sizeof plain), 0);
}

// Each racer slot resolves on its own: a local player's choice first, then the default kart of its
// driver, then 0. Slot 2 shows the last step, since driver 5 gets no rows here.
TEST(CourseHostRules, ChosenKartsGoOnlyToLocalSlotsAndAMissingKartIsNamed) {
    // Driver 3 owns default kart 9; kart 8 exists too.
    std::vector<raw_pack_entry> rows;
    rows.push_back(row_entry(110, 3, drv3(3, 1)));
    rows.push_back(row_entry(111, 8, krt3(3, 0)));
    // Kart 9 is the expected default although kart 8 has the lower id, so the row's second
    // argument decides and not the order of ids.
    rows.push_back(row_entry(111, 9, krt3(3, 2)));
    auto b = build(101, 3, std::move(rows));
    orvane_course_3d_host* h = b->host.get();
    const uint32_t drivers[3] = {3, 3, 5};
    const struct {
        const char* name;
        uint32_t chosen;
        int ok;
        uint32_t karts[3];
        const char* error;
    } cases[] = {
        {"no choice", 0, 1, {9, 9, 0}, ""},
        {"player one's kart", 8, 1, {8, 9, 0}, ""},
        {"a kart the pack lacks", 77, 0, {0, 0, 0}, "3D course=101 driver=3: kart 77 is missing"},
    };
    for (const auto& c : cases) {
        // The 8s in the other places are bait: slot 1 must still resolve to 9, which shows that
        // choices beyond the local players are ignored.
        h->karts = {{c.chosen, 8, 8, 8}};  // only player one is local
        // Cleared for each case, so the text compared below can only come from this call.
        h->error[0] = 0;
        EXPECT_EQ(host3d::resolve_karts(h, drivers, 3), c.ok) << c.name;
        // The host is shared by the cases. The one before the refusal leaves {8, 9, 0}, so the
        // expected zeros mean a failed call also wipes the slots it could have filled, such as
        // slot 1 with kart 9.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(h->racer_karts[i], c.karts[i]) << c.name << " slot " << i;
        EXPECT_STREQ(h->error, c.error) << c.name;
    }
}

TEST(CourseHostRules, RivalLineUpRepeatsPerSeedAndNeedsMoreThanThePlayer) {
    // Listed 3D drivers 40..47 with donor classes 1..8 may replace the base rivals.
    std::vector<raw_pack_entry> rows;
    for (uint32_t k = 0; k < 8; ++k) rows.push_back(row_entry(110, 40 + k, drv3(k + 1, 1)));
    auto b = build(101, 1, std::move(rows));
    orvane_course_3d_host* h = b->host.get();
    uint32_t first[8] = {}, again[8] = {};
    ASSERT_EQ(host3d::rival_drivers(h, 101, first), 1);
    ASSERT_EQ(host3d::rival_drivers(h, 101, again), 1);
    EXPECT_EQ(std::memcmp(first, again, sizeof first), 0);
    // Slot 0 belongs to the player, the driver 1 given to build; rivals start at slot 1.
    EXPECT_EQ(first[0], 1u);
    bool swapped = false;
    // Stops at the first seed whose line-up differs from that of seed 101. One is enough, as
    // different seeds may well give the same line-up.
    for (uint32_t seed = 0; seed < 8 && !swapped; ++seed) {
        uint32_t other[8] = {};
        ASSERT_EQ(host3d::rival_drivers(h, seed, other), 1);
        swapped = std::memcmp(first, other, sizeof first) != 0;
    }
    EXPECT_TRUE(swapped) << "no seed changed the line-up";

    // A roster fills every rival slot from itself; the player alone cannot.
    const uint32_t roster[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(orvane_course_3d_host_set_roster(h, roster, 8), 1);
    uint32_t listed[8] = {};
    ASSERT_EQ(host3d::rival_drivers(h, 101, listed), 1);
    // Seven slots holding distinct values from 2 to 8 must use each roster driver except the
    // player exactly once. The upper bound also keeps out the added drivers 40 to 47.
    for (uint32_t j = 1; j < 8; ++j) {
        EXPECT_NE(listed[j], 1u);
        EXPECT_GE(listed[j], 2u);
        EXPECT_LE(listed[j], 8u);
        for (uint32_t k = 1; k < j; ++k) EXPECT_NE(listed[j], listed[k]);
    }
    // Passes only the first entry, which is the player's own driver. The roster itself is
    // accepted; the refusal comes when rivals are drawn from it.
    ASSERT_EQ(orvane_course_3d_host_set_roster(h, roster, 1), 1);
    EXPECT_EQ(host3d::rival_drivers(h, 101, listed), 0);
}

// Obstacles and coins need the item world's status owner; a course that names no item rules
// but places them cannot start, and says why.
TEST(CourseHostItems, ActorsWithoutItemRulesRefuseTheStart) {
    auto b = build(103, 3, {}, [](uint32_t id, c3d_course& c) {
        if (id != 103) return;
        const uint32_t at = c.meta_property("tova:item-rules");
        ASSERT_NE(at, UINT32_MAX);
        // Points the property's first word at another name, so a lookup of the item rules finds
        // nothing while the property stays in the table.
        c.set_word("PROP", at, 0, c.add_string("tova:x-unused"));
    });
    orvane_course_3d_host* h = b->host.get();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host3d::begin_trial(h), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "3D course=103 mode=TT state=0: source controllers require a MIR item/status owner\n");
    // The refusal must come before any start line is printed, and the checks below show that it
    // leaves neither driving nor items switched on.
    EXPECT_EQ(out, "");
    EXPECT_EQ(h->driving, 0);
    EXPECT_EQ(h->items_enabled, 0);
}

// The first ticks of a Time Trial started on the host, with the stdout they printed.
std::string first_ticks(orvane_course_3d_host* h, uint32_t ticks) {
    ::testing::internal::CaptureStdout();
    // EXPECT again, because this function returns a string and the capture must still be ended
    // below. Starting inside the capture puts the start lines in the result too.
    EXPECT_EQ(host3d::begin_trial(h), 1) << h->error;
    // Stops early once driving falls to 0, so ticks is an upper limit.
    for (uint32_t t = 0; t < ticks && h->driving; ++t)
        orvane_course_3d_host_tick_driving(h, orvane_course_3d_input_accelerate, 0);
    return ::testing::internal::GetCapturedStdout();
}

// Resumes one character after each match begins, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(CourseHostActorLog, CoinsAloneLogOnlyCoinLines) {
    auto b = build(102, 3, {}, [](uint32_t id, c3d_course& c) {
        if (id != 102) return;
        c.add_meta_property("tova:coin-rules", 4, 105, HOST3D_COIN_RULES);
        // Places a single coin, which is why the log below expects placements=1 and an
        // availability mask with only its lowest bit set.
        add_coin_object(c, 1, -6 * 0x10000, -10 * 0x10000, 0x8000, 0x10000, 0x10000, 0x10000);
    });
    orvane_course_3d_host* h = b->host.get();
    h->active = 1;
    const std::string out = first_ticks(h, 200);
    EXPECT_THAT(out, HasSubstr("3D coins start: course=102 mode=2 profile=20 revision=1 placements=1 cap=10 initial=2\n"));
    EXPECT_THAT(out, HasSubstr("3D coin state: course=102 tick=1 racer=0 before=2 after=2 lost=0 causes=0 "
                               "picked=0000000000000000 available=0000000000000001 ratio=65536 checksum="));
    EXPECT_EQ(count(out, "3D source actors start"), 1u);
    EXPECT_EQ(count(out, "3D source actor state"), 0u);
    // Each coin state line contains " state: " as well, so equal counts mean that no other family
    // printed a state line.
    EXPECT_EQ(count(out, " state: "), count(out, "3D coin state: ")) << out;
}

TEST(CourseHostActorLog, TickOnePrintsEveryInstanceOnce) {
    auto b = build(103, 3);
    orvane_course_3d_host* h = b->host.get();
    h->active = 1;
    const std::string out = first_ticks(h, 200);
    // The space after tick=1 matters: without it the search would also match ticks 10 to 19 and
    // 100 to 199 of this run.
    for (const char* family : {"snowman", "penguin", "mouse", "gulpa", "seagull", "lava", "dolmar", "cannonball",
                               "fantel", "rock", "falling star", "common prop", "pier fantel", "zebbin", "gearnot",
                               "thundercloud", "teepee"})
        EXPECT_EQ(count(out, std::string("3D source ") + family + " state: course=103 tick=1 "), 1u) << family;
    EXPECT_EQ(count(out, "3D source actor state: course=103 tick=1 "), 1u);
    EXPECT_EQ(count(out, "3D source actor state: course=103 tick=6 "), 1u);
    EXPECT_THAT(out, HasSubstr("3D source snowman state: course=103 tick=1 index=0 state="));
    EXPECT_EQ(count(out, "3D palette state"), 0u) << "the palette aid is off";
}

}  // namespace
