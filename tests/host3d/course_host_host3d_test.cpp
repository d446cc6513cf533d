// The 3D course host over host3d.pack: the catalogue and selector order, the queries, the race
// configuration with its refusals, the launch and the free camera, and the failure line.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "race3d/record_files.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"

namespace {

using ::testing::HasSubstr;

// Closes a host through its own close call, so a fatal assertion that returns early from a test
// still releases it. unique_ptr skips the deleter for a null pointer.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

// The 32 bytes all differ, so a copy that is short or shifted shows up when the stored digest is
// compared. The same digest keys the cup records, which must match the configured one to be found.
const uint8_t kDigest[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Only the first slot is filled, which is enough for one local player. Two players with a zero
// second driver are refused.
const uint32_t kOneDriver[4] = {3, 0, 0, 0};

// Each test gets its own pack, loaded from the path host3d_pack_path gives. The hosts are locals
// of the test bodies, so they close before the fixture and its pack are destroyed.
class CourseHost : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the pack
    // without checking it again.
    void SetUp() override {
        const char* path = host3d_pack_path();
        ASSERT_NE(path, nullptr) << HOST3D_PACK_ENV << " is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
    }
    // Fatal assertions work only in functions returning void, so a failed create is recorded as
    // non-fatal and the null host is returned. Callers therefore need their own ASSERT_TRUE before
    // using it.
    Host create() {
        char message[256] = "";
        Host h(orvane_course_3d_host_create(&pack->view, message, sizeof message));
        EXPECT_NE(h, nullptr) << message;
        return h;
    }
    std::unique_ptr<fixture_pack_file> pack;
};

// The selector is an index list: filtered[k] is a position in listing, not a course id, so ids are
// reached in two steps.
std::vector<uint32_t> selector_order(const orvane_course_3d_host* h) {
    std::vector<uint32_t> ids;
    for (uint64_t k = 0; k < h->filtered_count; ++k) ids.push_back(h->listing[h->filtered[k]].course_id);
    return ids;
}

// A pack built in memory from host3d.pack's sections with one course edited.
struct EditedPack {
    // Declared before the host because members are destroyed in reverse order: the host closes
    // while the pack it was created over still exists.
    c3d_pack pack;
    Host host;
};
// Builds the pack inside a heap object before creating the host from its view, so returning the
// pointer leaves the view's address unchanged. The callback picks the course to edit by its id.
std::unique_ptr<EditedPack> edited(const std::function<void(uint32_t, c3d_course&)>& edit) {
    auto p = std::make_unique<EditedPack>();
    c3d_pack_build(host3d_pack_entries(edit), p->pack);
    EXPECT_EQ(p->pack.status, 0);
    char message[256] = "";
    p->host.reset(orvane_course_3d_host_create(&p->pack.view, message, sizeof message));
    EXPECT_NE(p->host, nullptr) << message;
    return p;
}

// Checks two orders over the same six courses: the listing keeps the order of the pack's rows,
// while the selector sorts by order word and settles ties by id. The selector is complete here
// because no race mode has been configured yet.
TEST_F(CourseHost, ListsEveryCourseInCatalogueOrderAndTheSelectorInOrderThenId) {
    Host h = create();
    ASSERT_TRUE(h);
    EXPECT_EQ(orvane_course_3d_host_available(h.get()), 1);
    ASSERT_EQ(orvane_course_3d_host_listing_count(h.get()), 6u);
    const std::vector<host3d_pack_row>& rows = host3d_pack_rows();
    for (uint64_t i = 0; i < rows.size(); ++i) {
        orvane_course_3d_listing_view v{};
        ASSERT_EQ(orvane_course_3d_host_listing(h.get(), i, &v), 1);
        EXPECT_EQ(v.course_id, rows[i].course_id);
        EXPECT_EQ(v.cup_id, rows[i].cup_id);
        EXPECT_EQ(v.slot, rows[i].slot);
        EXPECT_EQ(v.modes, rows[i].modes);
        EXPECT_EQ(v.order, rows[i].order);
        EXPECT_EQ(std::string(v.name), "Host Course " + std::to_string(rows[i].course_id));
        // Course 106 is the one entry that is listed but not raceable; launching it leads to the
        // preview instead.
        EXPECT_EQ(v.raceable, rows[i].course_id == HOST3D_EXPLORE_ID ? 0 : 1);
    }
    orvane_course_3d_listing_view v{};
    // Index 6 is the first one past the end of six entries. The next call has a valid index and a
    // null view, so each refusal is checked on its own.
    EXPECT_EQ(orvane_course_3d_host_listing(h.get(), 6, &v), 0);
    EXPECT_EQ(orvane_course_3d_host_listing(h.get(), 0, nullptr), 0);

    // Order words 30, 10, 20, 10, 5, 40: 102 and 104 tie and go by id.
    EXPECT_EQ(selector_order(h.get()), (std::vector<uint32_t>{105, 102, 104, 103, 101, 106}));
    // Creation already selects the first selector entry, 105 with order word 5, and not the first
    // entry of the listing.
    EXPECT_EQ(h->course.course_id, 105u);
    EXPECT_NE(h->collision, nullptr);  // the arena's actors follow the ground

    ::testing::internal::CaptureStdout();
    // The printed count is that of the selector, which a configuration can shrink; it is 6 here
    // because nothing is filtered out.
    EXPECT_EQ(orvane_course_3d_host_show(h.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D course selector: count=6\n");
    EXPECT_EQ(orvane_course_3d_host_active(h.get()), 1);
}

// Configuring a race rebuilds the selector for the mode and then selects its first entry. Creation
// has selected arena 105, so the Grand Prix step has to move the selection away and the Battle
// step has to bring it back.
TEST_F(CourseHost, ConfigurationFiltersTheSelectorAndMovesTheSelection) {
    Host h = create();
    ASSERT_TRUE(h);
    ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_GP, 1, 0, kOneDriver, nullptr,
                                                   nullptr),
              1);
    // 105 and 106 drop out and the other four keep their relative order, including the tie of 102
    // before 104.
    EXPECT_EQ(selector_order(h.get()), (std::vector<uint32_t>{102, 104, 103, 101}));
    EXPECT_EQ(h->course.course_id, 102u);
    // The arena's collision was present after creation, so null here shows that it does not
    // outlive the change of course.
    EXPECT_EQ(h->collision, nullptr);

    // Two local players need two nonzero drivers, so kOneDriver would be refused here.
    const uint32_t drivers[4] = {3, 4, 0, 0};
    ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_BATTLE, 2, 1, drivers, nullptr,
                                                   nullptr),
              1);
    EXPECT_EQ(selector_order(h.get()), (std::vector<uint32_t>{105}));
    EXPECT_EQ(h->course.course_id, 105u);
    EXPECT_NE(h->collision, nullptr);
    // Battle has four racers although two players are local; the local count below stays at 2.
    EXPECT_EQ(h->racer_count, 4u);
    EXPECT_EQ(orvane_course_3d_host_local_count(h.get()), 2u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_course_3d_host_show(h.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D course selector: count=1\n");
}

// A pack without courses is not an error: create still returns a host, which reports itself
// unavailable, refuses to show the selector and prints nothing to either stream.
TEST(CourseHostWithoutCourses, IsUnavailableAndSilent) {
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    ASSERT_EQ(pack->status, 0);
    char message[256] = "";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Host h(orvane_course_3d_host_create(&pack->view, message, sizeof message));
    // The null test comes first and the fatal assertion waits until both captures are read.
    // Returning earlier would leave the streams captured, and GoogleTest aborts when a second
    // capture starts on the same stream.
    const bool shown = h && orvane_course_3d_host_show(h.get());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr) << message;
    EXPECT_EQ(orvane_course_3d_host_available(h.get()), 0);
    EXPECT_EQ(orvane_course_3d_host_listing_count(h.get()), 0u);
    EXPECT_FALSE(shown);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

// Callers may pass a null host to these functions. Counts answer 0, the Grand Prix queries -1,
// pointers null and the error an empty string, while actions report refusal.
TEST(CourseHostNull, QueriesAnswerTheirNeutralValues) {
    orvane_course_3d_host* none = nullptr;
    orvane_course_3d_listing_view view{};
    orvane_native_image image{};
    EXPECT_EQ(orvane_course_3d_host_available(none), 0);
    EXPECT_EQ(orvane_course_3d_host_active(none), 0);
    EXPECT_EQ(orvane_course_3d_host_show(none), 0);
    EXPECT_EQ(orvane_course_3d_host_listing_count(none), 0u);
    EXPECT_EQ(orvane_course_3d_host_listing(none, 0, &view), 0);
    EXPECT_EQ(orvane_course_3d_host_preview_image(none, 101, &image), 0);
    EXPECT_EQ(orvane_course_3d_host_local_count(none), 0u);
    EXPECT_EQ(orvane_course_3d_host_gp_course_index(none), -1);
    EXPECT_EQ(orvane_course_3d_host_gp_retry_credits(none), -1);
    EXPECT_EQ(orvane_course_3d_host_race(none), nullptr);
    EXPECT_EQ(orvane_course_3d_host_session(none), nullptr);
    EXPECT_EQ(orvane_course_3d_host_driving(none), 0);
    EXPECT_EQ(orvane_course_3d_host_world_active(none), 0);
    uint32_t w = 0, hh = 0, v = 0;
    EXPECT_EQ(orvane_course_3d_host_benchmark_info(none, &w, &hh, &v), 0);
    char message[64] = "";
    // The one query here that explains itself: besides returning 0 it writes a message to the
    // caller's buffer.
    EXPECT_EQ(orvane_course_3d_host_wait_idle(none, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D benchmark: no GPU backend");
    EXPECT_STREQ(orvane_course_3d_host_error(none), "");
    EXPECT_EQ(orvane_course_3d_host_set_roster(none, kOneDriver, 1), 0);
    EXPECT_EQ(orvane_course_3d_host_configure_race(none, kDigest, 2, 1, 0, kOneDriver, nullptr, nullptr), 0);
    EXPECT_EQ(orvane_course_3d_host_configure(none, kDigest, 3, nullptr, nullptr), 0);
    orvane_course_3d_karts karts{};
    EXPECT_EQ(orvane_course_3d_host_set_karts(none, &karts), 0);
    EXPECT_EQ(orvane_course_3d_host_launch(none, 101, 0), 0);
    EXPECT_EQ(orvane_course_3d_host_launch_failed(none), 0);
    EXPECT_EQ(orvane_course_3d_host_item_input(none, 0, 1), 0);
    EXPECT_EQ(orvane_course_3d_host_device_event(none, nullptr), 0);
    // Starts at ones so that the zeros checked below must have been written by the call. The OR is
    // zero only if all four entries are.
    orvane_course_3d_local_input out[4] = {1, 1, 1, 1};
    orvane_course_3d_host_sample_locals(none, out, nullptr);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
    // The calls from here on return nothing that is checked; the test passes if they come back
    // without crashing on the null host.
    orvane_course_3d_host_set_presentation(none, 1, 1, 1);
    orvane_course_3d_host_set_paused(none, 1);
    orvane_course_3d_host_set_gamepad(none, 1);
    orvane_course_3d_host_set_graphics(none, nullptr);
    orvane_course_3d_host_reset_renderer(none);
    orvane_course_3d_host_close(none);
}

// The whole value has to be "4": "44" and "4 " begin with it and still give one view, as do an
// empty and an unset variable. The variable is set before each create because a new host takes its
// view count from it.
TEST(CourseHostViews, OnlyExactlyFourGivesFourViews) {
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    ASSERT_EQ(pack->status, 0);
    const struct {
        const char* value;
        uint8_t views;
    } cases[] = {{"4", 4}, {"44", 1}, {"4 ", 1}, {"", 1}, {nullptr, 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("TOVA_AID_MESH_VIEWS", c.value, 1);
        else
            unsetenv("TOVA_AID_MESH_VIEWS");
        // A null message buffer of size 0 is accepted when the caller does not want the failure
        // text.
        Host h(orvane_course_3d_host_create(&pack->view, nullptr, 0));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->views, c.views) << (c.value ? c.value : "(unset)");
    }
    unsetenv("TOVA_AID_MESH_VIEWS");
}

// Alpha is capped at 0x10000: 0x18000 is stored as 0x10000, while 0x8000 stays as it is.
// 0xFFFFFFFF must also end at the cap, which it would not if it were compared as a signed -1. The
// interpolate argument is reduced to 0 or 1, so 5 is stored as 1.
TEST_F(CourseHost, PresentationClampsAlphaAndResetDropsTheSnapshot) {
    Host h = create();
    ASSERT_TRUE(h);
    const struct {
        uint32_t alpha;
        int interpolate, reset;
        uint32_t stored;
        uint8_t interpolating, snapshot;
    } cases[] = {{0x18000, 5, 0, 0x10000, 1, 1}, {0x8000, 0, 0, 0x8000, 0, 1}, {0xFFFFFFFF, 1, 1, 0x10000, 1, 0}};
    for (const auto& c : cases) {
        // Set again for each case, so a cleared flag can come only from that case's reset
        // argument.
        h->snapshot_valid = 1;
        orvane_course_3d_host_set_presentation(h.get(), c.alpha, c.interpolate, c.reset);
        EXPECT_EQ(h->presentation_alpha, c.stored);
        EXPECT_EQ(h->interpolate, c.interpolating);
        EXPECT_EQ(h->snapshot_valid, c.snapshot);
    }
}

TEST_F(CourseHost, PreviewImageSkipsEntriesWithoutPicture) {
    Host h = create();
    ASSERT_TRUE(h);
    orvane_native_image image{};
    // Two different misses: 101 is listed but has no picture, while 999 is not listed at all.
    EXPECT_EQ(orvane_course_3d_host_preview_image(h.get(), 101, &image), 0);
    EXPECT_EQ(orvane_course_3d_host_preview_image(h.get(), 999, &image), 0);
    ASSERT_EQ(orvane_course_3d_host_preview_image(h.get(), 104, &image), 1);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(orvane_native_image_pixel(&image, 3, 5), HOST3D_PREVIEW_ARGB);
    // An earlier entry of the same course without a picture is passed over.
    h->listing[0].course_id = 104;
    orvane_native_image again{};
    ASSERT_EQ(orvane_course_3d_host_preview_image(h.get(), 104, &again), 1);
    // Entry 0 was course 101, which has no picture, and now carries id 104. Getting the same pixel
    // pointer as before shows that the search went past it to the real entry instead of stopping
    // at the first matching id.
    EXPECT_EQ(again.pixels, image.pixels);
    EXPECT_EQ(orvane_course_3d_host_preview_image(h.get(), 104, nullptr), 0);
}

// A refused configuration must leave the host exactly as it was, because the previous
// configuration stays in force. The first half compares the host byte for byte around each
// refusal; the second half checks the limits that are accepted and what they store.
TEST_F(CourseHost, ConfigurationRefusalsChangeNothing) {
    Host h = create();
    ASSERT_TRUE(h);
    // One driver for what will be two players: the second slot is the zero that gets refused.
    const uint32_t two[4] = {7, 0, 0, 0};
    const uint32_t four[4] = {3, 4, 5, 6};
    // One character more than the longest accepted directory; the 4095 characters further down are
    // stored whole.
    const std::string long_dir(4096, 'd');
    const struct {
        const char* name;
        const uint8_t* digest;
        uint32_t mode, players, engine_class;
        const uint32_t* drivers;
        const char* data_dir;
        bool driving;
    } cases[] = {
        {"mode 0", kDigest, 0, 1, 0, kOneDriver, nullptr, false},
        {"mode 3", kDigest, 3, 1, 0, kOneDriver, nullptr, false},
        {"mode 32", kDigest, 32, 1, 0, kOneDriver, nullptr, false},
        {"class 3", kDigest, 2, 1, 3, kOneDriver, nullptr, false},
        {"no players", kDigest, 16, 0, 0, four, nullptr, false},
        {"five players", kDigest, 16, 5, 0, four, nullptr, false},
        {"second driver 0", kDigest, 8, 2, 0, two, nullptr, false},
        {"no digest", nullptr, 2, 1, 0, kOneDriver, nullptr, false},
        {"no drivers", kDigest, 2, 1, 0, nullptr, nullptr, false},
        {"4096-byte data directory", kDigest, 2, 1, 0, kOneDriver, long_dir.c_str(), false},
        {"while driving", kDigest, 2, 1, 0, kOneDriver, nullptr, true},
    };
    // Holds a raw image of the host, so a change to a field this test does not name is caught as
    // well.
    auto before = std::make_unique<uint8_t[]>(sizeof(orvane_course_3d_host));
    for (const auto& c : cases) {
        // Set before the image is taken, otherwise the test's own change would count as a
        // difference.
        h->driving = c.driving ? 1 : 0;
        std::memcpy(before.get(), h.get(), sizeof(orvane_course_3d_host));
        EXPECT_EQ(orvane_course_3d_host_configure_race(h.get(), c.digest, c.mode, c.players, c.engine_class, c.drivers,
                                                       c.data_dir, nullptr),
                  0)
            << c.name;
        EXPECT_EQ(std::memcmp(before.get(), h.get(), sizeof(orvane_course_3d_host)), 0) << c.name;
    }
    // The last case left driving set, which would make the accepted configurations below fail.
    h->driving = 0;
    EXPECT_EQ(h->configured, 0);

    const std::string dir(4095, 'd');
    ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_BATTLE, 1, 2, kOneDriver,
                                                   dir.c_str(), nullptr),
              1);
    EXPECT_EQ(std::string(h->data_dir), dir);
    // One local player still gives a Battle of four racers.
    EXPECT_EQ(h->racer_count, 4u);
    // 2 is the highest class accepted; 3 is refused above.
    EXPECT_EQ(h->engine_class, 2u);
    EXPECT_EQ(h->driver, 3u);
    EXPECT_EQ(h->configured, 1);
    // The stored bytes are compared, not a pointer to them.
    EXPECT_EQ(std::memcmp(h->content_digest, kDigest, 32), 0);

    // The racer count depends on the mode: Grand Prix and Quick Run with one player race eight, VS
    // races just its players, so 3 gives 3, and Time Trial races one.
    const struct {
        uint32_t mode, players, racers;
    } counts[] = {{ORVANE_MESH_MODE_GP, 1, 8}, {ORVANE_MESH_MODE_QUICK, 1, 8}, {ORVANE_MESH_MODE_VS, 3, 3}, {ORVANE_MESH_MODE_TIME_TRIAL, 1, 1}};
    for (const auto& c : counts) {
        ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, c.mode, c.players, 0, four, nullptr, nullptr),
                  1);
        EXPECT_EQ(h->racer_count, c.racers) << c.mode;
        // Time Trial reports no local players even though it was configured with one.
        EXPECT_EQ(orvane_course_3d_host_local_count(h.get()), c.mode == ORVANE_MESH_MODE_TIME_TRIAL ? 0 : c.players);
    }

    // Roster and karts refuse the same way while driving.
    const uint32_t roster[65] = {1, 2, 3};
    // The array really has 65 entries, so what is refused is the count and not a short buffer.
    EXPECT_EQ(orvane_course_3d_host_set_roster(h.get(), roster, 65), 0);
    EXPECT_EQ(orvane_course_3d_host_set_roster(h.get(), nullptr, 1), 0);
    ASSERT_EQ(orvane_course_3d_host_set_roster(h.get(), roster, 3), 1);
    EXPECT_EQ(h->roster_count, 3u);
    EXPECT_EQ(h->roster[2], 3u);
    const orvane_course_3d_karts karts{{9, 0, 0, 0}};
    h->driving = 1;
    // The roster and karts used here are ones the host accepts when it is not driving, which
    // leaves driving as the only reason to refuse.
    EXPECT_EQ(orvane_course_3d_host_set_roster(h.get(), roster, 1), 0);
    EXPECT_EQ(orvane_course_3d_host_set_karts(h.get(), &karts), 0);
    h->driving = 0;
    ASSERT_EQ(orvane_course_3d_host_set_karts(h.get(), &karts), 1);
    EXPECT_EQ(h->karts.kart[0], 9u);
    // A new configuration forgets the karts.
    ASSERT_EQ(orvane_course_3d_host_configure(h.get(), kDigest, 5, nullptr, nullptr), 1);
    EXPECT_EQ(h->karts.kart[0], 0u);
    EXPECT_EQ(h->mode, ORVANE_MESH_MODE_TIME_TRIAL);
    // The short form of configure takes a single driver and selects Time Trial.
    EXPECT_EQ(h->driver, 5u);
}

// A launch is refused before configuration, while the host is active and while it is driving.
// Otherwise the last argument and the course decide: 0 on a raceable course queues a race, while 1
// or a course that cannot be raced opens the preview.
TEST_F(CourseHost, LaunchShowsARaceOrThePreview) {
    Host h = create();
    ASSERT_TRUE(h);
    EXPECT_EQ(orvane_course_3d_host_launch(h.get(), 101, 0), 0);  // not configured
    ASSERT_EQ(orvane_course_3d_host_configure(h.get(), kDigest, 3, nullptr, nullptr), 1);

    // An unknown course leaves an error text and keeps the host inactive, so the launch that
    // follows is not blocked.
    EXPECT_EQ(orvane_course_3d_host_launch(h.get(), 999, 0), 0);
    EXPECT_STREQ(orvane_course_3d_host_error(h.get()), "3D course=999 is not installed");
    EXPECT_EQ(orvane_course_3d_host_active(h.get()), 0);

    ::testing::internal::CaptureStdout();
    // The last argument asks for a race, but 106 is not raceable, so the preview opens and
    // launch_pending stays 0.
    ASSERT_EQ(orvane_course_3d_host_launch(h.get(), HOST3D_EXPLORE_ID, 0), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D course preview: course=106 name=Host Course 106\n");
    // The successful launch has cleared the text left by course 999.
    EXPECT_STREQ(orvane_course_3d_host_error(h.get()), "");
    EXPECT_EQ(h->course.course_id, HOST3D_EXPLORE_ID);
    EXPECT_EQ(h->preview, 1);
    EXPECT_EQ(h->wait_release, 1);
    EXPECT_EQ(h->launch_pending, 0);
    EXPECT_EQ(h->launched, 1);
    EXPECT_EQ(h->previous_buttons, 0xFFFF);
    EXPECT_EQ(orvane_course_3d_host_world_active(h.get()), 1);
    EXPECT_EQ(orvane_course_3d_host_launch(h.get(), 101, 0), 0);  // active

    // Ends the preview by hand, since launch refuses an active host.
    h->active = 0;
    h->preview = 0;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(orvane_course_3d_host_launch(h.get(), 101, 0), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D cup launch: course=101 cup=7 mode=2\n");
    // The race is only queued at this point; launch returns 1 before its start has been tried.
    EXPECT_EQ(h->launch_pending, 1);
    EXPECT_EQ(h->preview, 0);
    EXPECT_EQ(h->course.course_id, 101u);

    h->active = 0;
    // With active cleared, driving alone has to block the launch, even one that asks for the
    // preview.
    h->driving = 1;
    EXPECT_EQ(orvane_course_3d_host_launch(h.get(), 101, 1), 0);  // driving
}

// The preview camera is derived from the rotation of grid slot 0: 8 m back along its facing, 5 m
// up and pitched by -0.16. In the second case the quarter turn faces the kart along +x, so x is 2
// - 8 = -6, y stays -3, z is 1 + 5 = 6 and the yaw is a quarter turn.
TEST(CourseHostCamera, StartsEightMetresBehindGridSlotZero) {
    const double half = std::sqrt(0.5);
    const struct {
        int32_t x, y, z;
        double qz, qw;
        double camera[5];
    } cases[] = {
        // Identity rotation at the origin faces -y: the camera stands 8 m along +y.
        {0, 0, 0, 0.0, 1.0, {0.0, 8.0, 5.0, 0.0, -0.16}},
        // A quarter turn about z at (2, -3, 1) m.
        {2, -3, 1, half, half, {-6.0, -3.0, 6.0, std::atan2(1.0, 0.0), -0.16}},
    };
    for (const auto& c : cases) {
        auto p = edited([&](uint32_t id, c3d_course& course) {
            if (id != 101) return;
            // Positions are metres times 65536, so 2 m is 131072. A negative value such as -3 m
            // goes through the unsigned cast as its two's complement bits.
            course.set_word("GRID", 0, 0, static_cast<uint32_t>(c.x * 65536));
            course.set_word("GRID", 0, 1, static_cast<uint32_t>(c.y * 65536));
            course.set_word("GRID", 0, 2, static_cast<uint32_t>(c.z * 65536));
            course.set_word("GRID", 0, 3, 0);
            course.set_word("GRID", 0, 4, 0);
            // Words 3 to 6 hold the quaternion as x, y, z, w scaled by 2^30. For the quarter turn
            // z and w are both 0.7071, stored as 759250125, and the rounding error stays far below
            // the 1e-6 tolerance.
            course.set_word("GRID", 0, 5, static_cast<uint32_t>(std::lround(c.qz * 1073741824.0)));
            course.set_word("GRID", 0, 6, static_cast<uint32_t>(std::lround(c.qw * 1073741824.0)));
        });
        ASSERT_TRUE(p->host);
        orvane_course_3d_host* h = p->host.get();
        ASSERT_EQ(orvane_course_3d_host_configure(h, kDigest, 3, nullptr, nullptr), 1);
        ::testing::internal::CaptureStdout();
        // The last argument opens the preview on a course that could also be raced.
        ASSERT_EQ(orvane_course_3d_host_launch(h, 101, 1), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3D course preview: course=101 name=Host Course 101\n");
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(h->camera[k], c.camera[k], 1e-6) << k;
    }
}

// Each refused start gives exactly one line on stderr, keeps the same text as the host's error and
// leaves driving at 0. The cases cover a course without a usable physics profile, player counts a
// mode does not offer yet, and modes the course does not admit.
TEST_F(CourseHost, RaceStartsRefuseWithOneLine) {
    Host h = create();
    ASSERT_TRUE(h);
    const uint32_t two[4] = {3, 4, 0, 0};
    const struct {
        uint32_t mode, players, course;
        const char* line;
    } cases[] = {
        {ORVANE_MESH_MODE_TIME_TRIAL, 1, HOST3D_EXPLORE_ID,
         "3D course=106 mode=TT state=0: missing or invalid physics profile"},
        {ORVANE_MESH_MODE_GP, 2, 102, "3D course=102 mode=GP state=0: selected mode is not available yet"},
        {ORVANE_MESH_MODE_VS, 1, 101, "3D course=101 mode=VS state=0: selected mode is not available yet"},
        {ORVANE_MESH_MODE_BATTLE, 1, 101, "3D course=101 mode=Battle state=0: course does not admit selected mode"},
        {ORVANE_MESH_MODE_TIME_TRIAL, 1, 105,
         "3D course=105 mode=TT state=0: course does not admit selected mode"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, c.mode, c.players, 0, two, nullptr, nullptr),
                  1);
        // The previous round left the host active, and launch would refuse it.
        h->active = 0;
        ::testing::internal::CaptureStdout();
        // Launching as a preview puts the course in place without queuing a race, so the start can
        // be called directly below and its refusal seen alone.
        ASSERT_EQ(orvane_course_3d_host_launch(h.get(), c.course, 1), 1);
        ::testing::internal::GetCapturedStdout();
        // Cleared so that the check after the loop shows whether a direct start sets it.
        h->launch_failed = 0;
        // The end of an earlier race or run is not the state of the one refused now.
        h->race.over = 1;
        // Together with race.over this is leftover state from a finished run; the lines still have
        // to say state=0.
        h->trial_racer.run.phase = orvane_mesh_phase_finished;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(host3d::begin_selected_race(h.get()), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.line) + "\n");
        EXPECT_STREQ(orvane_course_3d_host_error(h.get()), c.line);
        EXPECT_EQ(h->driving, 0);
    }
    EXPECT_EQ(h->launch_failed, 0);  // the last refusals never reached a race start

    // The text is cut at 191 characters; the state is the Time Trial racer's phase.
    ASSERT_EQ(orvane_course_3d_host_configure(h.get(), kDigest, 3, nullptr, nullptr), 1);
    // Selects by position in the listing: entry 0 is course 101, whatever the selector's order.
    h->selected = 0;
    ASSERT_EQ(host3d::select_course(h.get()), 1);
    h->trial_racer.run.phase = 2;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host3d::trial_error(h.get(), std::string(300, 'x').c_str()), 0);
    ::testing::internal::GetCapturedStderr();
    // The limit applies to the reason alone: the 31 characters of prefix come on top, which makes
    // 222 in all.
    EXPECT_EQ(std::string(orvane_course_3d_host_error(h.get())), "3D course=101 mode=TT state=2: " + std::string(191, 'x'));
    h->trial_racer.run.phase = 0;

    // A launched race that cannot start (VS for one player) marks the launch failed on the driving tick and returns.
    ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_VS, 1, 0, two, nullptr, nullptr),
              1);
    // The host is still active from the last preview, which would block this launch.
    h->active = 0;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(orvane_course_3d_host_launch(h.get(), 101, 0), 1);
    // The first driving tick tries the queued start. Its failure prints the return line, sets
    // launch_failed and makes the host inactive, which is how a caller learns that a launch that
    // returned 1 never became a race.
    orvane_course_3d_host_tick_driving(h.get(), 0, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "3D cup launch: course=101 cup=7 mode=8\n3D cup return: course=101\n");
    EXPECT_EQ(orvane_course_3d_host_launch_failed(h.get()), 1);
    EXPECT_EQ(orvane_course_3d_host_active(h.get()), 0);
}

}  // namespace

namespace {

// A cup record written by the race engine's store shows as the Grand Prix best line; records of
// another driver or class, or none at all, show nothing.
TEST_F(CourseHost, GrandPrixBestLineReadsTheCupStore) {
    // A writable array and not a literal, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/tova-h3d-cup-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const struct {
        const char* name;
        uint32_t driver, engine_class;
        bool write;
        const char* line;
    } cases[] = {
        {"the configured driver and class", 3, 2, true, "3D GP preview best: cup=7 rank=2 points=33\n"},
        {"another driver", 4, 2, true, ""},
        {"another class", 3, 1, true, ""},
        {"no record", 3, 2, false, ""},
    };
    for (const auto& c : cases) {
        // Removes the record of the case before; otherwise the last case, which writes none, would
        // still find one.
        std::filesystem::remove_all(dir + "/mesh3d");
        if (c.write) {
            // The record is found only under the same key the host builds from its configuration.
            // Cup, courses and digest match in each case, so the driver or class is the one part
            // that differs: the host always asks for driver 3 and class 2.
            orvane_mesh_cup_key key{HOST3D_CUP_ID, c.engine_class, c.driver, {101, 102, 103, 104}, {}};
            std::memcpy(key.content_digest, kDigest, 32);
            char path[4096];
            ASSERT_EQ(orvane_mesh_cup_store_path(dir.c_str(), &key, path, sizeof path), 1) << c.name;
            const orvane_mesh_cup_result result{1, 33, {900, 950, 1000, 1050}, {0, 1, 2, 0}};
            orvane_mesh_cup_result best{};
            uint32_t improved = 0;
            ASSERT_EQ(orvane_mesh_cup_store_update(path, &key, &result, &best, &improved), 0u) << c.name;
        }
        // A fresh host for each case, so a best line from an earlier one cannot remain in
        // gp_best_text.
        Host h = create();
        ASSERT_TRUE(h);
        testing::internal::CaptureStdout();
        // Configuring is what reads the store and prints the best line; no launch is needed.
        ASSERT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_GP, 1, 2, kOneDriver,
                                                       dir.c_str(), nullptr),
                  1)
            << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        // An empty expectation needs the other branch, because each output contains the empty
        // string and HasSubstr would pass whatever was printed.
        if (c.line[0] != 0) {
            EXPECT_THAT(out, testing::HasSubstr(c.line)) << c.name;
            EXPECT_STREQ(h->gp_best_text, "Best: rank 2 / 33 points") << c.name;
        } else {
            // Looks for the start of the line only, so a best line with any cup, rank or points
            // fails the case.
            EXPECT_THAT(out, testing::Not(testing::HasSubstr("3D GP preview best"))) << c.name;
            EXPECT_STREQ(h->gp_best_text, "") << c.name;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
