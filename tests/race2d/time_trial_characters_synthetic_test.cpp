// Every character of the full synthetic import races a Time Trial start on course 1: the race
// opens for it and a few hundred ticks under the steering aid pass without a failed tick, the
// first ones on the countdown and the rest on the road.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "support/fixture_pack.h"
#include "support/synthetic_pack.h"

namespace {

// Each character gets a newly opened race, rules and trial, so nothing carries over from one
// character to the next.
TEST(SyntheticPackCharacters, EveryCharacterRacesATimeTrialStartOnCourseOne) {
    ASSERT_NE(synthetic_pack_path(), nullptr) << SYNTHETIC_PACK_ENV << " is not set";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(synthetic_pack_path());
    ASSERT_EQ(pack->status, 0);
    uint32_t raced = 0;
    // The loop counts classes while the selection takes a character id, so the registry lookup
    // turns one into the other.
    for (uint32_t character_class = 0; character_class < ORVANE_CONTENT_CLASS_COUNT; ++character_class) {
        orvane_content_character character{};
        ASSERT_EQ(orvane_content_registry_find_character_class(&pack->view, character_class, &character),
                  ORVANE_CONTENT_OK)
            << character_class;
        SCOPED_TRACE("character " + std::to_string(character.character_id));
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&pack->view, 1, character.character_id, &selection), ORVANE_CONTENT_OK);
        auto race = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        ASSERT_EQ(orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0), 0);
        auto trial = std::make_unique<orvane_recovered_time_trial>();
        ASSERT_EQ(orvane_recovered_time_trial_init(trial.get(), rules.get()), 0);
        const int32_t start_x = trial->driver.position.position_x_q16;
        const int32_t start_y = trial->driver.position.position_y_q16;
        uint32_t racing_ticks = 0;
        for (uint32_t tick = 0; tick < 400; ++tick) {
            // The phase is read before the tick, so the tick that ends the countdown still gets
            // word 0 and is not counted as racing.
            const bool racing = trial->runtime.session.phase == ORVANE_RACE_PHASE_RACING;
            const uint16_t word = racing ? orvane_recovered_race_smoke_control(&trial->runtime) : 0;
            uint32_t phase = 0;
            ASSERT_EQ(orvane_recovered_time_trial_tick_source(trial.get(), word, &phase), 0)
                << "tick " << tick << " runtime " << trial->last_runtime_status;
            if (racing) ++racing_ticks;
        }
        // At least 101 of the 400 ticks must begin in the racing phase, which leaves at most 299
        // for the countdown.
        EXPECT_GT(racing_ticks, 100u);
        // A change on either axis is enough, so the check does not depend on which way the start
        // faces.
        EXPECT_TRUE(trial->driver.position.position_x_q16 != start_x || trial->driver.position.position_y_q16 != start_y)
            << "the driver left the start";
        ++raced;
    }
    // A failed ASSERT leaves the test at once, so this line is reached only after every class has
    // raced, and it pins the class count at 8.
    EXPECT_EQ(raced, 8u);
}

}  // namespace
