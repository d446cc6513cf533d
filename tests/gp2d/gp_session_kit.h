// The race session on fixture.pack's course: the course opened once per test program, and a
// fresh heap session per test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gp_course_kit.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"

struct gp_session_course {
    std::unique_ptr<fixture_pack_file> pack;
    std::unique_ptr<gp_opened_course> course;
    uint8_t slot = 0;
};

// The fixture course, opened once; null (with a failed expectation) when it cannot be.
inline gp_session_course* gp_session_course_shared() {
    static gp_session_course* shared = [] {
        auto* c = new gp_session_course;
        if (fixture_pack_path() == nullptr) return c;
        c->pack = fixture_pack_load(fixture_pack_path());
        if (!c->pack || c->pack->status != 0) return c;
        c->course = gp_open_course(&c->pack->view, FIXTURE_PACK_COURSE_ID);
        c->slot = static_cast<uint8_t>(c->course->rules->setup.record_key.words[6]);
        return c;
    }();
    return shared->course && shared->course->status == 0 ? shared : nullptr;
}

#define GP_SESSION_COURSE_OR_SKIP(name)                   \
    gp_session_course* name = gp_session_course_shared(); \
    ASSERT_NE(name, nullptr) << "fixture.pack's course did not open (run through ctest)"

inline std::unique_ptr<orvane_gp_race_session> gp_new_session() {
    return std::make_unique<orvane_gp_race_session>();
}

// The race clock's centisecond steps for the HUD binding: 40 steps of 2 and 20 of 1 make a second.
struct gp_clock_hud {
    uint8_t steps[60];
    orvane_hud_asset view{};
    gp_clock_hud() {
        for (int i = 0; i < 60; ++i) steps[i] = i % 3 == 2 ? 1 : 2;
        view.hundredths = steps;
        view.hundredth_count = 60;
    }
};
inline const gp_clock_hud kClockHud;

// Byte comparison of two sessions.
inline bool gp_same_session(const orvane_gp_race_session& a, const orvane_gp_race_session& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
