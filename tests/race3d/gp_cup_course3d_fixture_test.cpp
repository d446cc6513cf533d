// The 3D Grand Prix cup over finished races on the fixture ring (cup 7, slot 0): the start grid,
// scoring and standings, failed races with and without credits, retries, advancing through the
// four races, and the checks on a race handed in.
#include "race3d/gp_cup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "course3d_format/kart_assets.h"
#include "support/course3d_ring.h"
#include "support/le_bytes.h"

namespace {

constexpr uint32_t kCup = 7;

// The ring named as race `slot` of cup 7, in META and in its catalogue row.
std::unique_ptr<course3d_ring_under_test> cup_ring(uint32_t slot = 0) {
    // The course is opened on the address of the pack view inside this same object. Keeping it on
    // the heap means that address stays put when the pointer is returned or moved into a fixture.
    auto r = std::make_unique<course3d_ring_under_test>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries({});
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    c.set_word("META", 0, 5, kCup);
    c.set_word("META", 0, 6, slot);
    c3d_store(entries, c);
    // The catalogue row repeats the cup and slot from META, at byte offsets 20 and 24. Both places
    // get the same pair here, before the pack is built from the entries.
    std::vector<uint8_t>& row = c3d_entry(entries, 100, COURSE3D_FIXTURE_ID)->payload;
    le_put32(row, 20, kCup);
    le_put32(row, 24, slot);
    c3d_pack_build(entries, r->pack);
    // The && loads the kart rules only after the course has opened, and opened is true only when
    // both calls return 1. Tests assert it before they build a race on the ring.
    r->opened = orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0) == 1 &&
                orvane_mesh_kart_rules_asset_load(&r->pack.view, COURSE3D_FIXTURE_ID, &r->rules) == 1;
    return r;
}

// A fresh cup together with the ring that serves its current race. A test that moves the cup to
// another slot has to replace the ring as well, because finishing compares the slot stored in the
// course with the cup's race.
struct cup_fixture {
    std::unique_ptr<course3d_ring_under_test> ring = cup_ring();
    orvane_mesh_cup cup{};
    // The first eight bytes are the points by finishing place, so a winner gets 15, the runner-up
    // 12 and the eighth 1.
    uint8_t scoring[ORVANE_MESH_CUP_SCORING_SIZE] = {15, 12, 10, 8, 6, 4, 2, 1, 2};
    uint32_t roster[8] = {11, 12, 13, 14, 15, 16, 17, 18};

    cup_fixture() {
        for (uint32_t i = 9; i < sizeof scoring; ++i) scoring[i] = static_cast<uint8_t>(i);
        const orvane_mesh_cup_definition def{kCup, {COURSE3D_FIXTURE_ID, 301, 302, 303}};
        // The buffer starts as "x", so the empty string expected below shows that a successful
        // set-up clears the message.
        char message[128] = "x";
        EXPECT_EQ(orvane_mesh_cup_init(&cup, &def, roster, 2, scoring, message, sizeof message), 0) << message;
        EXPECT_STREQ(message, "");
    }

    // A finished Grand Prix on the cup's grid whose finish order is `order`.
    std::unique_ptr<orvane_mesh_race> finished(const uint8_t order[8]) {
        // Nothing is simulated here. The race is set up normally and its result fields are then
        // filled in to agree with each other, which is what the cup checks when the race is handed
        // in.
        auto race = std::make_unique<orvane_mesh_race>();
        int32_t grid[8];
        // The race has to start on the cup's own rows, or finishing refuses it with a start grid
        // mismatch. The values are widened from bytes to the int32_t the race takes.
        for (uint32_t i = 0; i < 8; ++i) grid[i] = cup.grid[i];
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_race_init_mode(race.get(), &ring->course, &ring->rules, orvane_mesh_mode_gp, 1, 8, grid,
                                             message, sizeof message),
                  0)
            << message;
        orvane_course_3d_meta_info meta{};
        EXPECT_EQ(orvane_course_3d_meta(&ring->course, &meta), 1);
        // The two tables are inverses with different bases: finish_order maps a place from 0 to a
        // racer, and finish_rank maps a racer to a rank from 1. With kFifth, order[4] is 0, so
        // finish_rank[0] becomes 5.
        for (uint32_t k = 0; k < 8; ++k) {
            race->finish_order[k] = order[k];
            race->finish_rank[order[k]] = static_cast<uint8_t>(k + 1);
        }
        race->finished_count = 8;
        race->racers[0].phase = orvane_mesh_phase_finished;
        // Both tick counts of the player must agree; the refusal test sets finish_ticks to 4999
        // against 5000 and the race is turned away.
        race->racers[0].finish_ticks = race->racers[0].run_ticks = 5000;
        // The laps come from the course's META, because the cup refuses a player whose count
        // differs from it.
        race->racers[0].laps = meta.laps;
        race->over = 1;
        return race;
    }

    int finish(const uint8_t order[8], std::string* text = nullptr) {
        auto race = finished(order);
        char message[256] = "";
        const int status = orvane_mesh_cup_finish(&cup, race.get(), message, sizeof message);
        // The text is copied whether the race was taken or refused, so callers can print it on
        // failure or compare it.
        if (text != nullptr) *text = message;
        return status;
    }
};

// Entry k is the racer in place k counted from 0, and racer 0 is the player. In kWins the player
// comes first, in kFifth at index 4.
constexpr uint8_t kWins[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kFifth[8] = {7, 6, 5, 4, 0, 3, 2, 1};

TEST(MeshCup, FreshCupStartsThePlayerLast) {
    cup_fixture f;
    ASSERT_TRUE(f.ring->opened);
    // The grid is indexed by racer and holds the start row, so racer 7 starts in front and the
    // player on the last row.
    EXPECT_EQ(f.cup.grid[0], 7);
    EXPECT_EQ(f.cup.grid[7], 0);
    EXPECT_EQ(f.cup.retry_credits, 2);
    // 0xFF stands for no place yet, since 0 is a real place, the win.
    EXPECT_EQ(f.cup.player_place, 0xFF);
    EXPECT_EQ(f.cup.state, orvane_mesh_cup_racing);

    // Set-up refusals.
    orvane_mesh_cup out{};
    // A marker value: it must still be 99 after all three refused set-ups, which shows that a
    // refusal leaves the cup alone.
    out.cup_id = 99;
    char message[128] = "";
    // Course 300 is listed twice, and a cup needs four different courses.
    const orvane_mesh_cup_definition twice{kCup, {300, 300, 302, 303}};
    EXPECT_EQ(orvane_mesh_cup_init(&out, &twice, f.roster, 2, f.scoring, message, sizeof message), 2);
    EXPECT_STREQ(message, "3D GP cup=7 course=300 state=0: invalid definition/roster/class/scoring");
    const orvane_mesh_cup_definition def{kCup, {300, 301, 302, 303}};
    EXPECT_EQ(orvane_mesh_cup_init(&out, &def, f.roster, 3, f.scoring, message, sizeof message), 2);
    EXPECT_EQ(orvane_mesh_cup_init(&out, &def, nullptr, 2, f.scoring, message, sizeof message), 2);
    // With the roster missing, the message reports cup and course as 0 although the definition was
    // given.
    EXPECT_STREQ(message, "3D GP cup=0 course=0 state=0: missing cup/roster/scoring");
    EXPECT_EQ(out.cup_id, 99u);
}

TEST(MeshCup, ScoredRaceAddsPointsAndAdvanceRegrids) {
    cup_fixture f;
    ASSERT_TRUE(f.ring->opened);
    const uint8_t order[8] = {5, 0, 2, 7, 1, 3, 4, 6};
    std::string text;
    ASSERT_EQ(f.finish(order, &text), 0) << text;
    EXPECT_EQ(f.cup.state, orvane_mesh_cup_scored);
    // Places count from 0: the player is order[1], so the place is 1 and the award 12 points.
    EXPECT_EQ(f.cup.player_place, 1);
    EXPECT_EQ(f.cup.player_ticks, 5000u);
    EXPECT_EQ(f.cup.player_place_per_race[0], 1);
    EXPECT_EQ(f.cup.player_ticks_per_race[0], 5000u);
    EXPECT_EQ(f.cup.points[5], 15);
    EXPECT_EQ(f.cup.points[0], 12);
    EXPECT_EQ(f.cup.awarded[6], 1);
    // standings_order goes from place to racer and standings_place from racer to place. All points
    // started at 0, so after one race the standings equal the finish order.
    EXPECT_EQ(f.cup.standings_order[0], 5);
    EXPECT_EQ(f.cup.standings_place[0], 1);
    // Advance: the winner starts the next race on row 0.
    ASSERT_EQ(orvane_mesh_cup_advance(&f.cup, nullptr, 0), 0);
    EXPECT_EQ(f.cup.race_index, 1u);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(f.cup.grid[order[k]], k);
    EXPECT_EQ(f.cup.player_place, 0xFF);
    EXPECT_EQ(f.cup.state, orvane_mesh_cup_racing);
    char message[128] = "";
    EXPECT_EQ(orvane_mesh_cup_advance(&f.cup, message, sizeof message), 2);
    // The message names course 301 because the first advance already moved the cup to its second
    // race. That race has not been scored, so a second advance in a row is refused.
    EXPECT_STREQ(message, "3D GP cup=7 course=301 state=0: advance requires successful standings");
}

// Equal cup points go to the lower racer index.
TEST(MeshCup, EqualPointsOrderByLowerIndex) {
    cup_fixture f;
    ASSERT_TRUE(f.ring->opened);
    f.cup.points[6] = 3;  // 3 + 1 (eighth) = 4
    f.cup.points[2] = 2;  // 2 + 2 (seventh) = 4
    // Racer 7 comes sixth and also ends on 4 points, so three racers tie and the index order among
    // them is 2, 6, 7.
    const uint8_t order[8] = {0, 1, 3, 4, 5, 7, 2, 6};
    ASSERT_EQ(f.finish(order), 0);
    EXPECT_EQ(f.cup.points[2], 4);
    EXPECT_EQ(f.cup.points[6], 4);
    // Inverts standings_order into the place of each racer, so that the two tied racers can be
    // compared by position.
    uint32_t at[8] = {};
    for (uint32_t k = 0; k < 8; ++k) at[f.cup.standings_order[k]] = k;
    EXPECT_EQ(at[6], at[2] + 1);
}

TEST(MeshCup, FifthPlaceScoresNobodyAndSpendsCredits) {
    struct failed {
        uint8_t credits;
        uint32_t state;
    };
    // The same fifth place leads to two states: with a credit left the race is failed and can be
    // retried, with none the cup is lost.
    for (const failed& c : {failed{2, orvane_mesh_cup_failed}, failed{0, orvane_mesh_cup_lost}}) {
        cup_fixture f;
        ASSERT_TRUE(f.ring->opened);
        f.cup.retry_credits = c.credits;
        ASSERT_EQ(f.finish(kFifth), 0);
        EXPECT_EQ(f.cup.state, c.state);
        EXPECT_EQ(f.cup.player_place, 4);
        // Both values are unsigned, so a sum of 0 means that neither points nor an award was given
        // to this racer.
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(f.cup.points[i] + f.cup.awarded[i], 0);
        // The current place is recorded as 4, but the per-race result stays unset because the race
        // did not count.
        EXPECT_EQ(f.cup.player_place_per_race[0], 0xFF);
        char message[128] = "";
        const int retried = orvane_mesh_cup_retry(&f.cup, message, sizeof message);
        if (c.credits == 0) {
            EXPECT_EQ(retried, 2);
            EXPECT_STREQ(message, "3D GP cup=7 course=300 state=4: retry requires an active/failed race and credit");
        } else {
            EXPECT_EQ(retried, 0);
            EXPECT_EQ(f.cup.retry_credits, 1);
            EXPECT_EQ(f.cup.state, orvane_mesh_cup_racing);
            EXPECT_EQ(f.cup.grid[0], 7);  // same race, same grid
        }
    }
    // Retrying a race still running spends a credit too.
    cup_fixture f;
    ASSERT_EQ(orvane_mesh_cup_retry(&f.cup, nullptr, 0), 0);
    EXPECT_EQ(f.cup.retry_credits, 1);
}

TEST(MeshCup, FourthAdvanceCompletesWithoutRegrid) {
    cup_fixture f;
    ASSERT_TRUE(f.ring->opened);
    // Jumps straight to the last race instead of playing three. The course list and the ring have
    // to follow, since finishing checks course and slot against this index.
    f.cup.race_index = 3;
    f.cup.courses[3] = COURSE3D_FIXTURE_ID;
    // The fixture course now stands in slot 3, so slot 0 gets another id and the four courses stay
    // different.
    f.cup.courses[0] = 304;
    f.ring = cup_ring(3);
    ASSERT_TRUE(f.ring->opened);
    std::string text;
    ASSERT_EQ(f.finish(kWins, &text), 0) << text;
    uint8_t grid[8];
    std::memcpy(grid, f.cup.grid, 8);
    ASSERT_EQ(orvane_mesh_cup_advance(&f.cup, nullptr, 0), 0);
    EXPECT_EQ(f.cup.state, orvane_mesh_cup_complete);
    // The player won from row 7, so a regrid would have put him on row 0. An unchanged grid shows
    // that the last advance skipped that step.
    EXPECT_EQ(std::memcmp(grid, f.cup.grid, 8), 0);
    EXPECT_EQ(f.cup.player_ticks_per_race[3], 5000u);
}

// Races the cup must not take, each refused with the cup unchanged.
TEST(MeshCup, FinishRefusesRacesThatDoNotBelong) {
    cup_fixture f;
    ASSERT_TRUE(f.ring->opened);
    struct refusal {
        void (*edit)(orvane_mesh_race&);
        const char* reason;
    };
    // Each edit breaks one thing in an otherwise valid kWins race. Setting finish_rank[2] to 4,
    // for example, contradicts finish_order, where racer 2 is third.
    const refusal cases[] = {
        {[](orvane_mesh_race& r) { r.over = 0; }, "race is not a completed cup entry"},
        {[](orvane_mesh_race& r) { r.mode = orvane_mesh_mode_quick; }, "race is not a completed cup entry"},
        {[](orvane_mesh_race& r) { r.racers[0].finish_ticks = 4999; }, "race is not a completed cup entry"},
        {[](orvane_mesh_race& r) { r.placed_at_end[0] = 1; }, "race is not a completed cup entry"},
        {[](orvane_mesh_race& r) { r.finish_order[3] = r.finish_order[4]; }, "race is not a completed cup entry"},
        {[](orvane_mesh_race& r) { r.finish_rank[2] = 4; }, "race finish ranks or start grid mismatch"},
        {[](orvane_mesh_race& r) { std::swap(r.grid[0], r.grid[7]); }, "race finish ranks or start grid mismatch"},
        {[](orvane_mesh_race& r) { r.racers[0].laps += 1; }, "course/cup/slot/lap mismatch"},
    };
    const orvane_mesh_cup before = f.cup;
    for (const refusal& c : cases) {
        // Every case starts from a new race, so one edit cannot hide behind the one before it.
        auto race = f.finished(kWins);
        c.edit(*race);
        char message[160] = "";
        EXPECT_EQ(orvane_mesh_cup_finish(&f.cup, race.get(), message, sizeof message), 2) << c.reason;
        EXPECT_EQ(std::string(message), std::string("3D GP cup=7 course=300 state=0: ") + c.reason);
        EXPECT_EQ(std::memcmp(&before, &f.cup, sizeof before), 0);
    }
    // A race started on other rows than the cup's grid, otherwise valid.
    f.cup.grid[0] = 6;
    // finished() copies the cup's grid, so swapping the two rows around that call gives a race
    // that agrees with itself but not with the restored cup.
    f.cup.grid[1] = 7;
    auto race = f.finished(kWins);
    f.cup.grid[0] = 7;
    f.cup.grid[1] = 6;
    EXPECT_EQ(orvane_mesh_cup_finish(&f.cup, race.get(), nullptr, 0), 2);
    // The wrong cup slot on the course.
    f.ring = cup_ring(2);
    ASSERT_TRUE(f.ring->opened);
    std::string text;
    EXPECT_EQ(f.finish(kWins, &text), 2);
    EXPECT_EQ(text, "3D GP cup=7 course=300 state=0: course/cup/slot/lap mismatch");
}

}  // namespace
