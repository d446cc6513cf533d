// The menus' sound: title music at init, menu sounds for flow events, delayed voices and the
// title-to-menu music change, all read back from the command stream.
#include "audio/frontend_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A copy of one stream entry that compares by value, so a whole expected list can be checked with
// a single EXPECT_EQ, including order and length.
struct command {
    uint32_t tick;
    uint8_t operation;
    uint8_t player;
    uint16_t argument;
    bool operator==(const command&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside command. The
// casts make the byte fields print as numbers; a uint8_t would stream as a character.
void PrintTo(const command& c, std::ostream* os) {
    *os << "{tick " << c.tick << " op " << unsigned(c.operation) << " player " << unsigned(c.player) << " arg "
        << c.argument << "}";
}

constexpr uint8_t P = ORVANE_AUDIO_OP_PLAY, V = ORVANE_AUDIO_OP_VOLUME, PAUSE = ORVANE_AUDIO_OP_PAUSE;
constexpr uint8_t D = ORVANE_AUDIO_DEFAULT_PLAYER;

// Every group has its own number range, so a wrong lookup shows in the result. Cues 0 to 7 belong
// to the character confirm and 8 to 15 to the course confirm, each as song and volume. Characters
// count from 1 in the flow, so character 3 uses cue 2, {302, 402}, and its course cue is 10, {312,
// 502}.
orvane_character_audio_rules cue_table() {
    orvane_character_audio_rules t{};
    for (uint16_t d = 0; d < 8; ++d) {
        t.voice_songs[d] = uint16_t(200 + d);
        t.horn_songs[d] = uint16_t(220 + d);
        t.character_songs[d] = uint16_t(230 + d);
        t.cues[d] = {uint16_t(300 + d), uint16_t(400 + d)};      // character confirm
        t.cues[8 + d] = {uint16_t(310 + d), uint16_t(500 + d)};  // course confirm
    }
    // Entry 0 stays 0 for no song. Unlike the voices, these are indexed by the character number
    // itself: preview 4 gives 254.
    for (uint16_t i = 0; i < 9; ++i) t.optional_songs[i] = i == 0 ? 0 : uint16_t(250 + i);
    return t;
}

// Owns all that the audio and the stream point to. The audio keeps the address of table and the
// stream writes into buffer, so both must live as long as the fixture, and a fixture must not be
// copied or moved once it is set up.
struct fixture {
    std::unique_ptr<orvane_frontend_flow> flow = std::make_unique<orvane_frontend_flow>();
    orvane_audio_command buffer[512]{};
    orvane_audio_command_stream stream{};
    orvane_frontend_audio audio{};
    orvane_character_audio_rules table = cue_table();
    uint8_t players[16]{};

    explicit fixture(uint32_t page, uint32_t frame = 100, uint8_t variant = 0) {
        *flow = orvane_frontend_flow{};
        flow->page = page;
        flow->frame = frame;
        flow->title_variant = variant;
        orvane_audio_command_stream_init(&stream, buffer, 512);
        // One player for each of the 16 cues, kept within 0 to 10: cue 2 gets player 2, cue 8
        // player 8 and cue 12 player 1.
        for (uint8_t i = 0; i < 16; ++i) players[i] = uint8_t(i % 11);
    }
    bool init() { return orvane_frontend_audio_init(&audio, flow.get(), &stream) == 1; }
    bool cues() { return orvane_frontend_audio_set_character_cues(&audio, &table, players) == 1; }
    // The order differs from the struct: callers pass code before value, while the event stores
    // value before code.
    void event(int32_t frame, uint8_t code, int32_t value, uint8_t page) {
        flow->events[flow->event_count++] = {frame, value, code, page};
    }
    // One menu tick at `frame` as the shell runs it: tick, then the events consumed and the
    // stream emptied. Returns the tick's commands.
    std::vector<command> tick(uint32_t frame, bool* ok = nullptr) {
        flow->frame = frame;
        // An event keeps its own frame, which may be earlier than this one. Commands carry the
        // frame of the event or the due frame of the cue, not the frame of the tick.
        const int result = orvane_frontend_audio_tick(&audio, flow.get(), &stream);
        if (ok) *ok = result == 1;
        // Must come before the stream is initialised again below, since that empties it and these
        // commands would be lost.
        std::vector<command> out = taken();
        flow->event_count = 0;
        // Goes back to 0 together with event_count. Left behind, it would stand past the end of
        // the emptied event list, and the next tick would fail.
        audio.next_event = 0;
        orvane_audio_command_stream_init(&stream, buffer, 512);
        return out;
    }
    // Only copies and leaves the stream as it is, so it can also show what init wrote before the
    // first tick.
    std::vector<command> taken() const {
        std::vector<command> out;
        for (size_t i = 0; i < stream.count; ++i)
            out.push_back({buffer[i].tick, buffer[i].operation, buffer[i].player, buffer[i].argument});
        return out;
    }
};

TEST(FrontendAudio, InitPlaysTheTitleMusicOfThePage) {
    // On page 1 variant 2 has a song of its own, 51, and variants 0 and 1 share 53. Page 2 gives
    // 52.
    struct row {
        uint32_t page;
        uint8_t variant;
        uint16_t song;
    } rows[] = {{1, 2, 51}, {1, 1, 53}, {1, 0, 53}, {2, 2, 52}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.page * 10 + r.variant);
        fixture f(r.page, 77, r.variant);
        ASSERT_TRUE(f.init());
        EXPECT_EQ(f.taken(), (std::vector<command>{{77, P, D, r.song}}));
    }
    // Init accepts only the two title pages among those tried here; the others make it fail.
    for (uint32_t page : {0u, 3u, 7u}) {
        fixture f(page);
        EXPECT_FALSE(f.init()) << page;
    }
    // On the title menu the title music was given: entering the title menu again is silent.
    fixture f(2, 10);
    ASSERT_TRUE(f.init());
    // This tick takes away the command that init left in the stream. Without it the title music
    // would turn up in the next comparison.
    f.tick(10);
    f.event(20, ORVANE_EVENT_PAGE_ENTERED, 2, 2);
    EXPECT_TRUE(f.tick(20).empty());
    // From the intro the first title-menu entry gives it once.
    fixture g(1, 10);
    ASSERT_TRUE(g.init());
    g.tick(10);
    g.event(20, ORVANE_EVENT_PAGE_ENTERED, 2, 2);
    g.event(21, ORVANE_EVENT_PAGE_ENTERED, 2, 2);
    // Two entries but one command, stamped 20 for the first of them although the tick runs at 21.
    EXPECT_EQ(g.tick(21), (std::vector<command>{{20, P, D, 52}}));
}

TEST(FrontendAudio, MenuEventsGiveTheirSoundsAtOnce) {
    // Values outside the character range, such as 0 and 9, are silent but not an error, which is
    // why the tick must still succeed for every row. A confirm of 3 gives 202, the third voice.
    struct row {
        uint8_t code;
        int32_t value;
        uint8_t page;
        std::vector<command> expected;
    } rows[] = {
        {ORVANE_EVENT_CURSOR_MOVED, 0, 3, {{50, P, D, 141}}},
        {ORVANE_EVENT_CHOICE, 0, 3, {{50, P, D, 142}}},
        {ORVANE_EVENT_BACK, 0, 3, {{50, P, D, 144}}},
        {ORVANE_EVENT_REFUSED, 0, 3, {{50, P, D, 145}}},
        {ORVANE_EVENT_COURSE_SET_CHANGED, 0, 6, {{50, P, D, 147}}},
        {ORVANE_EVENT_CHARACTER_TURN, 1, 5, {{50, P, D, 123}}},
        {ORVANE_EVENT_FORWARD, 4, 3, {{50, P, D, 143}}},
        {ORVANE_EVENT_ERASE_RECORDS, 0, 10, {{50, P, D, 143}}},
        {ORVANE_EVENT_ERASE_RECEIVED_GHOST, 0, 10, {{50, P, D, 143}}},
        {ORVANE_EVENT_EXPORT_GHOST, 0, 10, {}},
        {ORVANE_EVENT_CHARACTER_CONFIRMED, 3, 5, {{50, P, D, 202}}},
        {ORVANE_EVENT_CHARACTER_CONFIRMED, 0, 5, {}},
        {ORVANE_EVENT_CHARACTER_CONFIRMED, 9, 5, {}},
        {ORVANE_EVENT_CHARACTER_PREVIEW, 4, 5, {{50, P, D, 254}}},
        {ORVANE_EVENT_CHARACTER_PREVIEW, 0, 5, {}},
        {ORVANE_EVENT_CHARACTER_PREVIEW, 9, 5, {}},
        {ORVANE_EVENT_RACE_START, 0, 7, {}},
    };
    for (const row& r : rows) {
        // Code and value together name the failing row, since several rows share a code.
        SCOPED_TRACE(int(r.code) * 100 + r.value);
        fixture f(2, 40);
        ASSERT_TRUE(f.init());
        ASSERT_TRUE(f.cues());
        f.tick(40);
        f.event(50, r.code, r.value, r.page);
        bool ok = false;
        EXPECT_EQ(f.tick(50, &ok), r.expected);
        EXPECT_TRUE(ok);
    }
    // Without a cue table the voices and page extras are silent.
    fixture f(2, 40);
    ASSERT_TRUE(f.init());
    f.tick(40);
    f.event(50, ORVANE_EVENT_CHARACTER_CONFIRMED, 3, 5);
    f.event(50, ORVANE_EVENT_CHARACTER_PREVIEW, 4, 5);
    EXPECT_TRUE(f.tick(50).empty());
}

TEST(FrontendAudio, DelayedCuesComeDueAcrossMenuTicks) {
    // Leaving the character page for voice 3: 143 now, the third driver's confirm 35 frames on.
    {
        fixture f(2, 100);
        ASSERT_TRUE(f.init());
        ASSERT_TRUE(f.cues());
        f.tick(100);
        f.flow->character_id = 3;
        f.event(200, ORVANE_EVENT_FORWARD, ORVANE_PAGE_COURSE, ORVANE_PAGE_CHARACTER);
        EXPECT_EQ(f.tick(200), (std::vector<command>{{200, P, D, 143}}));
        // One frame before the cue is due nothing may come out. The tick at 236 then gives it late
        // but stamped 235, which is 200 + 35. The play goes to the default player, while the
        // volume names the real player 2.
        EXPECT_TRUE(f.tick(234).empty());
        EXPECT_EQ(f.tick(236), (std::vector<command>{{235, P, D, 302}, {235, V, 2, 402}}));
    }
    // Leaving the course page: the course voice at f + 19 and 156 at f + 37 unless mode 0.
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        fixture f(2, 100);
        ASSERT_TRUE(f.init());
        ASSERT_TRUE(f.cues());
        f.tick(100);
        f.flow->character_id = 5;
        f.flow->mode = mode;
        f.event(300, ORVANE_EVENT_FORWARD, ORVANE_PAGE_RACE, ORVANE_PAGE_COURSE);
        std::vector<command> all = f.tick(300);
        // Ticks each frame up to 340, past the last due frame 337, so the sum shows that both cues
        // come exactly once. Character 5 uses cue 8 + 4 = 12, which is {314, 504} on player 1.
        for (uint32_t frame = 301; frame <= 340; ++frame)
            for (const command& c : f.tick(frame)) all.push_back(c);
        std::vector<command> expected{{300, P, D, 143}, {319, P, D, 314}, {319, V, 1, 504}};
        if (mode != 0) expected.push_back({337, P, D, 156});
        EXPECT_EQ(all, expected);
    }
    // Turning the character away: 156 now, 159 eighteen frames on.
    {
        fixture f(2, 100);
        ASSERT_TRUE(f.init());
        f.tick(100);
        // A turn with value 0 gives 156 and the later 159; value 1 gives the single 123. Neither
        // needs the cue table, which this fixture never sets.
        f.event(120, ORVANE_EVENT_CHARACTER_TURN, 0, ORVANE_PAGE_CHARACTER);
        EXPECT_EQ(f.tick(120), (std::vector<command>{{120, P, D, 156}}));
        EXPECT_EQ(f.tick(140), (std::vector<command>{{138, P, D, 159}}));
    }
}

TEST(FrontendAudio, FourSlotsEqualTicksInSlotOrderAndEventsFlushFirst) {
    fixture f(2, 100);
    ASSERT_TRUE(f.init());
    ASSERT_TRUE(f.cues());
    f.tick(100);
    // Five turns in one tick: four cues at 128, 128, 129, 129 and the fifth (at 130) dropped.
    f.event(110, ORVANE_EVENT_CHARACTER_TURN, 0, 5);
    f.event(110, ORVANE_EVENT_CHARACTER_TURN, 0, 5);
    f.event(111, ORVANE_EVENT_CHARACTER_TURN, 0, 5);
    f.event(111, ORVANE_EVENT_CHARACTER_TURN, 0, 5);
    f.event(112, ORVANE_EVENT_CHARACTER_TURN, 0, 5);
    // Five commands are the immediate 156 of each turn. The drop concerns only the delayed cue, so
    // the fifth turn is still heard at first.
    EXPECT_EQ(f.tick(112).size(), 5u);
    // A menu sound at 129 lets the cues due by then out first, in tick then slot order.
    f.event(129, ORVANE_EVENT_CURSOR_MOVED, 0, 5);
    EXPECT_EQ(f.tick(200), (std::vector<command>{
                               {128, P, D, 159}, {128, P, D, 159}, {129, P, D, 159}, {129, P, D, 159}, {129, P, D, 141}}));
    // Were the fifth cue still stored, its 159 for frame 130 would have come out by now.
    EXPECT_TRUE(f.tick(300).empty());
    // Equal ticks with volumes show slot order: the character voice (slot 0) before the course
    // voice (slot 1).
    f.flow->character_id = 1;
    // Both cues fall due together: 400 + 35 and 416 + 19 are 435. The mode is still 0, so the
    // second event adds no 156 at 453.
    f.event(400, ORVANE_EVENT_FORWARD, ORVANE_PAGE_COURSE, ORVANE_PAGE_CHARACTER);  // 435
    f.event(416, ORVANE_EVENT_FORWARD, ORVANE_PAGE_RACE, ORVANE_PAGE_COURSE);       // 435
    f.tick(416);
    EXPECT_EQ(f.tick(435), (std::vector<command>{{435, P, D, 300}, {435, V, 0, 400}, {435, P, D, 310}, {435, V, 8, 500}}));
}

TEST(FrontendAudio, LeavingTheTitleMenuPausesTheTitleMusicThenPlaysTheMenuSong) {
    fixture f(2, 100);
    ASSERT_TRUE(f.init());
    f.tick(100);
    f.event(500, ORVANE_EVENT_FORWARD, ORVANE_PAGE_MODE, ORVANE_PAGE_TITLE_MENU);
    EXPECT_EQ(f.tick(500), (std::vector<command>{{500, P, D, 143}}));
    EXPECT_TRUE(f.tick(516).empty());
    // The pause comes 17 frames after the event and the menu song at 521, 21 frames after it. The
    // empty ticks at 516 and 520 pin both frames from below.
    EXPECT_EQ(f.tick(517), (std::vector<command>{{517, PAUSE, 0, 0}}));
    EXPECT_TRUE(f.tick(520).empty());
    EXPECT_EQ(f.tick(530), (std::vector<command>{{521, P, D, 2}}));
    EXPECT_TRUE(f.tick(600).empty());
    // A forward event on the intro is the title music, not 143.
    fixture g(1, 10);
    ASSERT_TRUE(g.init());
    g.tick(10);
    g.event(30, ORVANE_EVENT_FORWARD, ORVANE_PAGE_TITLE_MENU, ORVANE_PAGE_TITLE_INTRO);
    EXPECT_EQ(g.tick(30), (std::vector<command>{{30, P, D, 52}}));
}

TEST(FrontendAudio, AFullTickFailsAndTheNextStartsEmpty) {
    fixture f(2, 100);
    ASSERT_TRUE(f.init());
    f.tick(100);
    // 200 flow events of one tick cannot overfill 512; a stream already holding 400 can.
    for (int i = 0; i < 200; ++i) f.event(110, ORVANE_EVENT_CURSOR_MOVED, 0, 3);
    for (int i = 0; i < 400; ++i) orvane_audio_command_stream_emit(&f.stream, 110, P, D, 141);
    bool ok = true;
    f.tick(110, &ok);
    EXPECT_FALSE(ok);
    f.event(111, ORVANE_EVENT_CURSOR_MOVED, 0, 3);
    // Only the new sound is left: neither the 400 earlier commands nor the events of the failed
    // tick carry over.
    EXPECT_EQ(f.tick(111, &ok), (std::vector<command>{{111, P, D, 141}}));
    EXPECT_TRUE(ok);
    // A cursor behind the event count fails.
    f.audio.next_event = 3;
    f.tick(112, &ok);
    EXPECT_FALSE(ok);
}

TEST(FrontendAudio, ACueWithoutAPlayerStaysSilentAndTheOthersPlay) {
    fixture f(2, 100);
    ASSERT_TRUE(f.init());
    // Has to be set before cues(), which works out the player for each cue and stores it in the
    // audio.
    f.players[2] = ORVANE_AUDIO_DEFAULT_PLAYER;  // the third driver's confirm song has no player
    ASSERT_TRUE(f.cues());
    f.tick(100);
    f.flow->character_id = 3;
    f.event(200, ORVANE_EVENT_FORWARD, ORVANE_PAGE_COURSE, ORVANE_PAGE_CHARACTER);
    std::vector<command> all = f.tick(200);
    for (uint32_t frame = 201; frame <= 240; ++frame)
        for (const command& c : f.tick(frame)) all.push_back(c);
    EXPECT_EQ(all, (std::vector<command>{{200, P, D, 143}})) << "no voice, no volume for player 255";
    // Character 4 uses cue 3, which has a player, so its voice comes at 300 + 35 with volume 403.
    // The silent cue before it must not block later ones.
    f.flow->character_id = 4;
    f.event(300, ORVANE_EVENT_FORWARD, ORVANE_PAGE_COURSE, ORVANE_PAGE_CHARACTER);
    all = f.tick(300);
    for (uint32_t frame = 301; frame <= 340; ++frame)
        for (const command& c : f.tick(frame)) all.push_back(c);
    EXPECT_EQ(all, (std::vector<command>{{300, P, D, 143}, {335, P, D, 303}, {335, V, 3, 403}}));
}

TEST(FrontendAudio, CharacterCuesAreCheckedWhole) {
    fixture f(2);
    ASSERT_TRUE(f.init());
    ASSERT_TRUE(f.cues());
    orvane_character_audio_rules bad = cue_table();
    // A single volume of 1024 makes the whole table fail, and the audio keeps the table it had.
    bad.cues[4].volume = 1024;
    EXPECT_EQ(orvane_frontend_audio_set_character_cues(&f.audio, &bad, f.players), 0);
    EXPECT_EQ(f.audio.cue_table, &f.table);
    uint8_t players[16]{};
    // 11 is refused, while 10 in the fixture's own list was accepted. The all-zero rest of this
    // list would give cue 13 player 0, so the 2 checked below, from 13 % 11, shows that nothing
    // was taken over.
    players[15] = 11;
    EXPECT_EQ(orvane_frontend_audio_set_character_cues(&f.audio, &f.table, players), 0);
    EXPECT_EQ(f.audio.resolved_players[13], 2);
    // Null for both is a valid call that removes the table, unlike the two refused calls above,
    // which leave it in place.
    EXPECT_EQ(orvane_frontend_audio_set_character_cues(&f.audio, nullptr, nullptr), 1);
    EXPECT_EQ(f.audio.cue_table, nullptr);
}

}  // namespace
