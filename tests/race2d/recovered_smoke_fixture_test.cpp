// The developer Time Trial run on fixture.pack's course, opened the way the developer command
// opens it: the aided race finishes all its laps, its ghost plays back to the same finish.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "pack/course_open.h"
#include "race2d/recovered_smoke.h"
#include "support/fixture_pack.h"

namespace {

TEST(RecoveredSmokeFixture, TheAidedRunFinishesEveryLap) {
    ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
    unsetenv(ORVANE_SMOKE_TRACE_VARIABLE);
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(fixture_pack_path());
    ASSERT_EQ(pack->status, 0);
    orvane_content_selection selection{};
    ASSERT_EQ(orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection), ORVANE_CONTENT_OK);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    ASSERT_EQ(orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0), 0);

    orvane_driver driver = rules->initial_driver;
    orvane_recovered_smoke_result result{};
    const uint32_t status = orvane_recovered_race_smoke_run(rules.get(), &driver, &result);
    EXPECT_STREQ(orvane_recovered_smoke_status_name(status), "ok")
        << "after " << result.ticks << " ticks: hop mode " << unsigned(driver.motion.hop_mode) << ", route index "
        << result.route_index << ", last progress at tick " << result.last_progress_tick;
    EXPECT_EQ(result.laps, rules->setup.lap_count);
    EXPECT_EQ(rules->setup.lap_count, 3);
    EXPECT_GT(result.race_ticks, 0u);
}

}  // namespace
