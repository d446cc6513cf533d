// Songs as flat event lists and the audio group as a whole: event order, loop targets and
// markers, patterns, running status, the step budget, the cartridge check with its game-code
// rule, and one refusal per check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "import/audio_import.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/audio_checker.h"
#include "support/audio_planter.h"
#include "support/import_harness.h"

namespace {

// Converts planted songs into flat event lists and checks the events, the whole audio group and
// its refusals. A test plants tracks as raw command bytes, usually through one_song, and run_group
// passes the image to ri_group_audio and opens the pack. The song payload is then decoded by
// events_of into the event records that the tests compare. A refused run yields its message
// instead, and the pack is left unopened.
struct event {
    uint32_t tick, target, value, track, kind, p1, p2;
};

// The event count is at byte 20, and 16-byte records follow a 32-byte header, so event 5 starts at
// byte 112. The payload must hold at least the header, so callers make sure the run succeeded
// first.
std::vector<event> events_of(const std::vector<uint8_t>& p) {
    std::vector<event> out;
    for (uint32_t i = 0; i < orvane_le32(p.data() + 20); ++i) {
        const uint8_t* e = p.data() + 32 + 16 * i;
        out.push_back({orvane_le32(e), orvane_le32(e + 4), orvane_le16(e + 8), e[10], e[11], e[12], e[13]});
    }
    return out;
}

// This object owns the import result and frees it when it goes out of scope, so it is passed by
// reference and must not be copied. The payloads it hands out are copies and may outlive it.
struct group_run {
    int status = 0;
    std::string message;
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    ~group_run() { tova_rom_import_free(&result); }
    std::vector<uint8_t> payload(uint32_t kind, uint32_t id) const {
        orvane_asset_pack_section s{};
        // The empty vector for a missing section is itself a result that a test relies on: it
        // shows that an empty song slot wrote nothing.
        if (orvane_asset_pack_find_section(&pack, kind, id, &s) != 0) return {};
        return std::vector<uint8_t>(s.data, s.data + s.size);
    }
};

// Taking a span lets a test pass images of other sizes, such as one that is a byte too long. The
// function returns void because of the fatal assertion below.
void run_group(std::span<const uint8_t> bytes, group_run& out) {
    out.status = run_import(
        bytes, [](ri_context* ctx) { ri_group_audio(ctx); }, &out.message, &out.result);
    if (out.status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &out.pack), 0);
    }
}

TEST(AudioGroup, StandardSourceGivesEverySectionTheCheckerAccepts) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(audio_plant_standard(cart));
    group_run g;
    run_group(cart.bytes, g);
    ASSERT_EQ(g.status, 1) << g.message;
    EXPECT_EQ(audio_check_pack(g.pack), "");
    EXPECT_TRUE(g.payload(16, 2).empty());  // the empty slot
    ASSERT_FALSE(g.payload(16, 1).empty());
    // Songs keep their slot number as id: slot 2 is empty, and song 3 is not moved down into its
    // place.
    ASSERT_FALSE(g.payload(16, 3).empty());
    EXPECT_FALSE(g.payload(18, 1).empty());
    EXPECT_FALSE(g.payload(18, 0x8000).empty());
    // Two songs, two banks, two samples and four rule tables make 10 sections.
    EXPECT_EQ(g.pack.section_count, 2u + 2 + 2 + 4);

    const auto song1 = g.payload(16, 1);
    EXPECT_EQ(orvane_le16(song1.data() + 12), 1);
    EXPECT_EQ(song1[14], 2);
    EXPECT_EQ(song1[15], 5);
    EXPECT_EQ(song1[16], 9);
    EXPECT_EQ(song1[17], 3);
    // Bank ids follow the groups' addresses and not the order in which songs use them, so the
    // first song gets bank 2.
    EXPECT_EQ(orvane_le16(song1.data() + 18), 2);  // group B lies above group A
    EXPECT_EQ(orvane_le16(g.payload(16, 3).data() + 18), 1);
    // Events are sorted by tick, then by track, and keep their source order within a track. At
    // tick 9 the jump of track 0 therefore comes before the end of track 1. The jump's target of 5
    // is an index into this list: it names the marker of kind 20 at tick 4, where the loop begins.
    const std::vector<event> expected = {
        {0, 0, 75, 0, 2, 0, 0},
        {0, 0, 0, 0, 5, 0, 0},
        {0, 0, 1, 0, 15, 60, 100},
        {0, 0, 100, 1, 6, 0, 0},
        {0, 0, 0, 1, 16, 48, 64},
        {4, 0, 0, 0, 20, 0, 0},
        {6, 0, 9, 0, 15, 62, 90},
        {6, 0, 2, 0, 15, 62, 90},
        {8, 0, 0, 1, 17, 48, 0},
        {8, 0, 0, 1, 18, 3, 4},
        {9, 5, 0, 0, 19, 0, 0},
        {9, 0, 0, 1, 1, 0, 0},
    };
    const std::vector<event> got = events_of(song1);
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Comparing raw bytes works because the struct is seven 32-bit members with no padding
        // between them. A new member of another size would break this.
        EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(event)), 0) << "event " << i << " kind " << got[i].kind;
    }
}

// One song (id 1, one track) over the standard rules and groups; the track is given.
struct one_song {
    synthetic_cartridge cart = synthetic_cartridge_make();
    // A constructor cannot use fatal assertions, so the outcome of planting is kept here and each
    // test asserts it before running.
    bool ok;
    explicit one_song(const audio_track& track, uint16_t player = 0) {
        ok = audio_plant_rules(cart) && audio_plant_track(cart, track);
        const audio_entry group[] = {audio_direct(0x01, 60, 0)};
        ok = ok && audio_plant_group(cart, AUDIO_PLAYER_TABLE - 12, group);
        // The song header is planted at 0x200000, and tests below patch it there directly: bytes 0
        // and 1, and the track pointer at 0x200008.
        const audio_song_spec songs[] = {{1, 0x200000, AUDIO_PLAYER_TABLE - 12, {track.base}, player}};
        ok = ok && audio_plant_songs(cart, songs);
    }
    // Each call imports the current bytes of cart, so a test can patch the image and run again.
    // The events are filled in only on success; after a refusal the caller's vector is unchanged.
    std::string run(std::vector<event>* events = nullptr) {
        group_run g;
        run_group(cart.bytes, g);
        if (g.status != 1) return g.message;
        const auto p = g.payload(16, 1);
        if (events != nullptr) *events = events_of(p);
        return "ok";
    }
};

// This is an offset into the image. Several expected messages print it, so moving it means
// changing their text as well.
constexpr uint64_t kTrack = 0x300000;

// No marker is needed when an event already starts at the loop target. The note at tick 1 is event
// 0, so the list has two entries and the jump points to 0.
TEST(AudioSequence, LoopTargetOnANotePointsAtTheNote) {
    audio_track t{kTrack, {}};
    t.wait(1);
    const uint64_t loop = t.here();
    t.note(0xD0, {60, 100}).wait(2).go_to(loop);
    one_song s(t);
    ASSERT_TRUE(s.ok);
    std::vector<event> e;
    ASSERT_EQ(s.run(&e), "ok");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].kind, 19);
    EXPECT_EQ(e[1].target, 0u);
    EXPECT_EQ(e[0].tick, 1u);
}

// The loop target here is a wait, which makes no event of its own, so a marker has to stand in for
// it at tick 0. One jump lies inside the pattern and the other follows the call, and both must
// find that same marker.
TEST(AudioSequence, TwoGotosToOneTargetShareOneMarker) {
    audio_track t{kTrack, {}};
    const uint64_t loop = t.here();
    const uint64_t pattern = kTrack + 0x40;
    t.wait(2).note(0xD0, {60, 100}).wait(1).call(pattern).wait(1).go_to(loop);
    audio_track p{pattern, {}};
    p.wait(1).go_to(loop);
    one_song s(t);
    ASSERT_TRUE(s.ok && audio_plant_track(s.cart, p));
    // The converter gives both jumps the one marker (the player's reader wants one jump per
    // track, so the payload is inspected here rather than through the checker).
    std::vector<event> e;
    group_run g;
    run_group(s.cart.bytes, g);
    ASSERT_EQ(g.status, 1) << g.message;
    e = events_of(g.payload(16, 1));
    int markers = 0, jumps = 0;
    for (const event& x : e) {
        markers += x.kind == 20;
        if (x.kind == 19) {
            ++jumps;
            // The target is a position in the event list, not a tick or an address.
            EXPECT_EQ(e[x.target].kind, 20u);
        }
    }
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(jumps, 2);
    EXPECT_EQ(e[0].kind, 20u);
    EXPECT_EQ(e[0].tick, 0u);
}

TEST(AudioSequence, NotesTakeTheLastKeyAndVelocityAndRunningStatusRepeatsTheCommand) {
    audio_track t{kTrack, {}};
    // The zero wait ends the arguments of 0xD1; without it, 72 would be taken as that note's
    // velocity. The bytes 72 and 33 after it have no command, so they repeat 0xD1, which shows
    // that a wait leaves the running status alone. The last two commands carry no key and use 72.
    t.note(0xD0).note(0xD1, {70}).wait(0).raw({72, 33}).note(0xCF).raw({0xCE}).wait(1).fine();
    one_song s(t);
    ASSERT_TRUE(s.ok);
    std::vector<event> e;
    ASSERT_EQ(s.run(&e), "ok");
    // Waits move the tick but add no events, which leaves three notes, the 0xCF, the 0xCE and the
    // end.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].p1, 0u);  // nothing yet: key 0, velocity 0
    EXPECT_EQ(e[0].p2, 0u);
    EXPECT_EQ(e[1].p1, 70u);
    EXPECT_EQ(e[1].p2, 0u);
    EXPECT_EQ(e[2].kind, 15u);  // 0xD1 again through running status
    EXPECT_EQ(e[2].p1, 72u);
    EXPECT_EQ(e[2].p2, 33u);
    EXPECT_EQ(e[2].value, 2u);
    EXPECT_EQ(e[3].kind, 16u);
    EXPECT_EQ(e[3].p1, 72u);
    EXPECT_EQ(e[4].kind, 17u);
    EXPECT_EQ(e[4].p1, 72u);
    EXPECT_EQ(e[5].tick, 1u);
}

TEST(AudioSequence, PatternsNestThreeDeep) {
    audio_track t{kTrack, {}};
    audio_track p1{kTrack + 0x100, {}}, p2{kTrack + 0x200, {}}, p3{kTrack + 0x300, {}}, p4{kTrack + 0x400, {}};
    // The calls go from the track to p1, p2 and p3, which is the deepest nesting accepted. p4 is
    // planted too but is not reached until p3 is patched.
    t.call(p1.base).wait(1).fine();
    p1.note(0xD0, {1, 1}).call(p2.base).pattern_end();
    p2.note(0xD0, {2, 2}).call(p3.base).pattern_end();
    p3.note(0xD0, {3, 3}).pattern_end();
    p4.note(0xD0, {4, 4}).pattern_end();
    {
        one_song s(t);
        ASSERT_TRUE(s.ok && audio_plant_track(s.cart, p1) && audio_plant_track(s.cart, p2) &&
                    audio_plant_track(s.cart, p3) && audio_plant_track(s.cart, p4));
        std::vector<event> e;
        ASSERT_EQ(s.run(&e), "ok");
        // Three notes and the end: calls and pattern ends leave no events in the list.
        ASSERT_EQ(e.size(), 4u);
        EXPECT_EQ(e[2].p1, 3u);
        // A fourth level.
        audio_poke32(s.cart, p3.base + 3, 0);
        // The note in p3 takes three bytes, so its pattern end is at offset 3. A call command
        // replaces it, and the pointer goes into the four bytes after it.
        s.cart.bytes[p3.base + 3] = 0xB3;
        audio_poke32(s.cart, p3.base + 4, cart_pointer(p4.base));
        EXPECT_EQ(s.run(), "recursive or over-depth pattern");
        // A pattern that calls itself.
        audio_poke32(s.cart, p3.base + 4, cart_pointer(p3.base));
        // The self-call is also made from the third level, and recursion and excess depth share
        // one message.
        EXPECT_EQ(s.run(), "recursive or over-depth pattern");
    }
}

TEST(AudioSequence, StepBudget) {
    // The two counts bracket the budget without fixing its exact value. Even the longer track fits
    // the image: it starts at 3145728 and takes 1000001 bytes, ending below 4194304, so the
    // refusal comes from the budget and not from the end of the data.
    for (const auto& [waits, message] : {std::pair<uint64_t, const char*>{900000, "ok"},
                                         {1000000, "sequence expansion exceeds step budget"}}) {
        audio_track t{kTrack, std::vector<uint8_t>(waits, 0x80)};
        t.fine();
        one_song s(t);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.run(), message) << waits;
    }
}

// An empty message does not mean acceptance in this table. It marks the two gate cases, whose
// expected text the loop fills in.
struct track_case {
    const char* what;
    std::vector<uint8_t> bytes;  // planted at kTrack
    const char* message;
};

TEST(AudioSequence, EachCommandCheckRefusesItsFault) {
    const uint32_t back = cart_pointer(kTrack);
    const uint32_t ahead = cart_pointer(kTrack + 0x20);
    // Track pointers are stored low byte first and need no alignment, so they can follow a command
    // byte directly.
    auto ptr = [](uint32_t p) {
        return std::vector<uint8_t>{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
    };
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Addresses in the messages point at the offending byte: with 0xBE at 0x300000, the missing
    // value is reported at 0x300001. The jump into an argument goes backward, to the 0x10 that
    // belongs to 0xBE, so it passes the direction rule and fails on the event boundary. The cases
    // that expect success need a final 0xB1, while a refused track can stop at its fault.
    const track_case cases[] = {
        {"byte before running status", {0x40, 0xB1}, "missing running status at 0x300000"},
        {"forward GOTO", cat({0x81, 0xB2}, ptr(ahead)), "only bounded backward GOTO is supported"},
        {"GOTO into an argument", cat({0xBE, 0x10, 0x81, 0xB2}, ptr(back + 1)), "loop target 0x300001 is not an event boundary"},
        {"REPT", {0xB5}, "REPT is not used by the V03 inventory"},
        {"MEMACC add", {0xB9, 1, 2, 3, 0xB1}, "only MEMACC set is used by the V03 inventory"},
        {"parameter without value", {0xBE, 0x90, 0xB1}, "missing parameter at 0x300001"},
        {"gate above 255", {0xFF, 60, 100, 0x7F, 0xB1}, ""},
        {"gate 256", {0xFF, 60, 100, 0x7F}, ""},
        {"refused command", {0xC6, 0xB1}, "unsupported command 0xc6 at 0x300000"},
        {"unused command", {0xB7}, "unsupported command 0xb7 at 0x300000"},
        {"FINE in a pattern", cat({0xB3}, ptr(cart_pointer(kTrack + 0x10))), "FINE inside pattern"},
    };
    for (const track_case& c : cases) {
        audio_track t{kTrack, c.bytes};
        one_song s(t);
        ASSERT_TRUE(s.ok) << c.what;
        // The pattern body lies at offset 0x10, beyond the five bytes of the case, so it is
        // written separately. Its single command is the end of track that a pattern may not
        // contain.
        if (std::string(c.what) == "FINE in a pattern") s.cart.bytes[kTrack + 0x10] = 0xB1;
        std::string expected = c.message;
        if (std::string(c.what) == "gate above 255") expected = "ok";  // 48 + 127 = 175
        if (std::string(c.what) == "gate 256") {
            // A note's length comes from a table indexed by its distance from 0xCF, so 0xFF uses
            // entry 48. The extra argument of 127 is added to it, and 256 is the first sum that no
            // longer fits in eight bits.
            s.cart.bytes[AUDIO_LENGTH_TABLE + 48] = 129;  // 129 + 127
            expected = "note gate exceeds normalized field";
        }
        EXPECT_EQ(s.run(), expected) << c.what;
    }
}

TEST(AudioSequence, TrackRunningOffTheImage) {
    // The three waits fill the last three bytes of the image with no end command, so the next
    // command would be read past the end.
    audio_track t{SYNTHETIC_CARTRIDGE_SIZE - 3, {0x81, 0x81, 0x81}};
    one_song s(t);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.run(), "track command exceeds sequence section");
    audio_track u{kTrack, {0xD0, 60}};
    one_song n(u);
    ASSERT_TRUE(n.ok);
    // A note as the image's last byte: its optional arguments run off the end.
    n.cart.bytes[SYNTHETIC_CARTRIDGE_SIZE - 1] = 0xD0;
    // The song is planted with a valid track first, and then its track pointer is moved to the
    // last byte of the image.
    audio_poke32(n.cart, 0x200008, cart_pointer(SYNTHETIC_CARTRIDGE_SIZE - 1));
    EXPECT_EQ(n.run(), "track command exceeds sequence section");
}

TEST(AudioSequence, HeaderAndPlayerChecks) {
    audio_track t{kTrack, {0x81, 0xB1}};
    // Player 10 is accepted below, so 11 is the first number out of range.
    one_song s(t, 11);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.run(), "invalid sequence player");
    one_song h(t, 10);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.run(), "ok");
    h.cart.bytes[0x200001] = 1;
    EXPECT_EQ(h.run(), "unsupported song header");
    // Byte 1 is restored first, so that the 17 in byte 0 is the only fault left in the header.
    h.cart.bytes[0x200001] = 0;
    h.cart.bytes[0x200000] = 17;
    EXPECT_EQ(h.run(), "unsupported song header");
}

TEST(AudioGroup, CartridgeCheckAndTheGameCodeRule) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(audio_plant_standard(cart));
    const char* refused = "audio import requires the 4 MiB US revision 0 ROM";
    {
        std::vector<uint8_t> bigger = cart.bytes;
        // One extra byte is enough for a refusal, since the size has to match exactly.
        bigger.push_back(0);
        group_run g;
        run_group(bigger, g);
        EXPECT_EQ(g.message, refused);
        EXPECT_EQ(g.result.bytes, nullptr);
    }
    {
        std::vector<uint8_t> revision = cart.bytes;
        // Offset 0xBC is the software version in a Game Boy Advance cartridge header; the
        // four-character game code is at 0xAC.
        revision[0xBC] = 1;
        group_run g;
        run_group(revision, g);
        EXPECT_EQ(g.message, refused);
    }
    std::vector<uint8_t> other = cart.bytes;
    // Size and revision stay as they were, so the game code alone causes the refusal.
    std::memcpy(other.data() + 0xAC, "RQTP", 4);
    {
        group_run g;
        run_group(other, g);
        EXPECT_EQ(g.message, refused);
    }
    // A build that has matched the bytes against the release digest needs no game code.
    uint8_t digest[20];
    char hex[41];
    // The digest is taken from the altered bytes, so the build's comparison succeeds although the
    // game code is still the wrong one.
    tova_sha1(other.data(), other.size(), digest);
    tova_hex(digest, 20, hex);
    static constexpr ri_group_fn groups[] = {ri_group_audio};
    tova_rom_import_result result{};
    char message[256];
    EXPECT_EQ(ri_build_expecting(other.data(), other.size(), hex, groups, 1, &result, message, sizeof message), 1)
        << message;
    // No group_run owns this result, so it has to be freed by hand.
    tova_rom_import_free(&result);
}

TEST(AudioGroup, FailureLaterInTheGroupLeavesNoPack) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(audio_plant_standard(cart));
    // The fault sits in a track's data, so the cartridge check passes and the group is already at
    // work when it is refused.
    cart.bytes[AUDIO_STD_TRACKS + 0x200] = 0xB5;
    group_run g;
    run_group(cart.bytes, g);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.message, "REPT is not used by the V03 inventory");
    // The result must be left empty, with no bytes and no sections from the steps that had already
    // succeeded.
    EXPECT_EQ(g.result.bytes, nullptr);
    EXPECT_EQ(g.result.section_count, 0u);
}

}  // namespace
