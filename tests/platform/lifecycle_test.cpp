/*
 * Pushes SDL application events and checks the bit word they leave behind: 1 for background, 2 for
 * foreground, 4 for terminating. SDL runs event watches inside SDL_PushEvent, on the pushing
 * thread, so a take can follow a push without pumping events. Notices add up between start and
 * stop, and a take returns them and clears them. The MobileBack tests need neither the fixture nor
 * the queue: they hand over built events and read a hint back.
 */
#include "platform/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>

namespace {

class Lifecycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    // The table test leaves its pushed events in the queue, where they could satisfy the
    // SDL_PeepEvents of a later test.
    void SetUp() override { SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST); }
    // Runs after a failed assertion too, so a watch never carries over into the next test.
    void TearDown() override { orvane_mobile_lifecycle_stop(); }
};

void push(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    // A fatal assertion leaves only this helper, so the calling test carries on. SDL_PushEvent
    // also returns false when an event filter drops the event.
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

TEST_F(Lifecycle, NoticesBetweenTwoTakes) {
    struct case_ {
        const char* name;
        std::initializer_list<SDL_EventType> events;
        // Bits are ORed, so two notices of one kind count once: will and did enter background give
        // 1 | 1 = 1, while background then foreground gives 1 | 2 = 3.
        int taken;
    };
    const case_ cases[] = {
        {"will then did enter background", {SDL_EVENT_WILL_ENTER_BACKGROUND, SDL_EVENT_DID_ENTER_BACKGROUND}, 1},
        {"background then foreground", {SDL_EVENT_DID_ENTER_BACKGROUND, SDL_EVENT_WILL_ENTER_FOREGROUND}, 3},
        {"both foreground notices", {SDL_EVENT_WILL_ENTER_FOREGROUND, SDL_EVENT_DID_ENTER_FOREGROUND}, 2},
        {"terminating", {SDL_EVENT_TERMINATING}, 4},
        {"everything", {SDL_EVENT_WILL_ENTER_BACKGROUND, SDL_EVENT_DID_ENTER_FOREGROUND, SDL_EVENT_TERMINATING}, 7},
        {"low memory is not ours", {SDL_EVENT_LOW_MEMORY}, 0},
        {"other events are not ours", {SDL_EVENT_KEY_DOWN, SDL_EVENT_WINDOW_FOCUS_LOST}, 0},
        {"nothing", {}, 0},
    };
    // One start serves the whole table; the rows stay independent only because a take clears the
    // word.
    orvane_mobile_lifecycle_start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (SDL_EventType type : c.events) push(type);
        EXPECT_EQ(orvane_mobile_lifecycle_take(), c.taken);
        EXPECT_EQ(orvane_mobile_lifecycle_take(), 0);  // a take right after a take
    }
}

TEST_F(Lifecycle, EventsStillReachTheQueue) {
    orvane_mobile_lifecycle_start();
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    SDL_Event event;
    // The watch notes the event without consuming it, so it must be both here in the queue and in
    // the take below.
    ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_DID_ENTER_BACKGROUND, SDL_EVENT_DID_ENTER_BACKGROUND), 1);
    EXPECT_EQ(orvane_mobile_lifecycle_take(), 1);
}

TEST_F(Lifecycle, NoticesFromAnotherThread) {
    orvane_mobile_lifecycle_start();
    std::atomic<bool> done{false};
    std::thread other([&done] {
        // Even rounds give bit 1 and odd rounds bit 2, 50 of each, hence the 3 expected at the
        // end.
        for (int i = 0; i < 100; ++i) push(i % 2 ? SDL_EVENT_WILL_ENTER_FOREGROUND : SDL_EVENT_WILL_ENTER_BACKGROUND);
        done = true;
    });
    // Taking while the other thread adds: nothing is lost between a watch update and a take.
    int seen = 0;
    while (!done) seen |= orvane_mobile_lifecycle_take();
    other.join();
    // Picks up bits added after the loop's last take but before it saw done.
    seen |= orvane_mobile_lifecycle_take();
    EXPECT_EQ(seen, 3);
}

TEST_F(Lifecycle, StartAndStop) {
    // Without the watch nothing is collected.
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    EXPECT_EQ(orvane_mobile_lifecycle_take(), 0);
    // Stopping discards what was not taken.
    orvane_mobile_lifecycle_start();
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    orvane_mobile_lifecycle_stop();
    EXPECT_EQ(orvane_mobile_lifecycle_take(), 0);
    // A second start installs nothing more: one stop removes the watch.
    orvane_mobile_lifecycle_start();
    orvane_mobile_lifecycle_start();
    push(SDL_EVENT_TERMINATING);
    EXPECT_EQ(orvane_mobile_lifecycle_take(), 4);
    orvane_mobile_lifecycle_stop();
    push(SDL_EVENT_TERMINATING);
    // A second watch left over from the double start would make this 4.
    EXPECT_EQ(orvane_mobile_lifecycle_take(), 0);
    orvane_mobile_lifecycle_stop();  // stopping twice is harmless
}

TEST(MobileBack, OnlyAFreshKeyDownOfTheBackKey) {
    struct case_ {
        const char* name;
        SDL_EventType type;
        SDL_Scancode scancode;
        bool repeat;
        int expected;
    };
    const case_ cases[] = {
        {"back pressed", SDL_EVENT_KEY_DOWN, SDL_SCANCODE_AC_BACK, false, 1},
        {"back repeating", SDL_EVENT_KEY_DOWN, SDL_SCANCODE_AC_BACK, true, 0},
        {"back released", SDL_EVENT_KEY_UP, SDL_SCANCODE_AC_BACK, false, 0},
        {"escape pressed", SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE, false, 0},
        {"backspace pressed", SDL_EVENT_KEY_DOWN, SDL_SCANCODE_BACKSPACE, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event event{};
        event.type = c.type;
        // The key code stays 0, so the scancode alone has to identify the key.
        event.key.scancode = c.scancode;
        event.key.repeat = c.repeat;
        EXPECT_EQ(orvane_mobile_back(&event), c.expected);
    }
    // The back key is scancode 282.
    SDL_Event raw{};
    raw.type = SDL_EVENT_KEY_DOWN;
    raw.key.scancode = static_cast<SDL_Scancode>(282);
    EXPECT_EQ(orvane_mobile_back(&raw), 1);
    EXPECT_EQ(orvane_mobile_back(nullptr), 0);
}

TEST(MobileBack, TheHintTrapsTheBackButton) {
    orvane_mobile_lifecycle_hint();
    EXPECT_STREQ(SDL_GetHint("SDL_ANDROID_TRAP_BACK_BUTTON"), "1");
}

}  // namespace
