// Local races of the 3D course host over host3d.pack: the start of Quick Run, VS and Battle with
// their rivals and refusals, the per-racer rules handed to the race, one tick's bookkeeping (item
// effect mask, item, Battle and hazard lines, audio facts, input hashes), the pause and result
// menus, the finish with its lines and results record, the Grand Prix hand-offs and the reset
// mask of the presentation publishing. Publishing itself is replaced at link time (its masks are
// recorded), and so are the cup's finish and menus; the race tick is wrapped so that a case can
// add item events, hazard reports and Battle changes to a real tick, or end the race early.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_input.h"
#include "support/course3d_tables.h"
#include "support/course_3d_host_drive.h"
#include "support/host3d_pack.h"
#include "support/le_bytes.h"

namespace {

// What the link-time replacements record and answer.
struct doubles {
    // One entry per publish_chase call, with bit i set when racer i is to be reset.
    std::vector<uint32_t> chase_masks;
    // The same racer mask for the effects, with the reset argument folded in as bit 0x100.
    std::vector<uint32_t> vfx_masks;
    // Returned by the replaced gp_race_finished: 1 lets the result screen go on, 0 ends the race.
    int gp_finished_answer = 1;
    int gp_finished_calls = 0;
    // Button words given to the cup's menu, in call order. Ticks that do not reach the menu add
    // nothing.
    std::vector<uint16_t> gp_pressed;
    // Applied to the race after a real tick.
    std::function<void(orvane_mesh_race*, uint8_t (*)[ORVANE_MESH_RACE_REPORT])> after_tick;
    // Makes the rules setter refuse racer 2, so that a start fails after part of the field has
    // been set up.
    bool refuse_rules = false;
};
// Global because the replacements below must keep the signatures of the functions they replace and
// have no other way to reach a test's settings. The fixture resets it around each test.
doubles g;

}  // namespace

// The linker's wrap option sends calls of the mangled name to __wrap_ and makes the race's own
// function reachable as __real_. extern "C" keeps these spellings as written. The mangled name
// encodes the parameter types, so changing that signature means changing these names too.
extern "C" int __real__Z27orvane_mesh_race_tick_itemsP16orvane_mesh_racePKjPK27orvane_course_3d_item_inputPA14_hPcm(
    orvane_mesh_race*, const uint32_t*, const orvane_course_3d_item_input*, uint8_t (*)[ORVANE_MESH_RACE_REPORT], char*,
    size_t);
// Runs the real tick first and then the case's edit, so the host sees an ordinary tick with the
// case's events, reports or early finish laid over it.
extern "C" int __wrap__Z27orvane_mesh_race_tick_itemsP16orvane_mesh_racePKjPK27orvane_course_3d_item_inputPA14_hPcm(
    orvane_mesh_race* race, const uint32_t* inputs, const orvane_course_3d_item_input* items,
    uint8_t (*reports)[ORVANE_MESH_RACE_REPORT], char* message, size_t size) {
    const int status =
        __real__Z27orvane_mesh_race_tick_itemsP16orvane_mesh_racePKjPK27orvane_course_3d_item_inputPA14_hPcm(
            race, inputs, items, reports, message, size);
    // A failed tick is passed on as it is; the edit only makes sense on a race that advanced.
    if (status == 0 && g.after_tick) g.after_tick(race, reports);
    return status;
}
extern "C" int __real__Z32orvane_mesh_race_set_racer_rulesP16orvane_mesh_racejPK22orvane_mesh_kart_rulesPcm(
    orvane_mesh_race*, uint32_t, const orvane_mesh_kart_rules*, char*, size_t);
// Passes every call through except the one a test asks to have refused.
extern "C" int __wrap__Z32orvane_mesh_race_set_racer_rulesP16orvane_mesh_racejPK22orvane_mesh_kart_rulesPcm(
    orvane_mesh_race* race, uint32_t racer, const orvane_mesh_kart_rules* rules, char* message, size_t size) {
    // Racer 2 is a slot in the field, not a driver id. In the Quick Run field 3,2,1,... it is
    // driver 1, the one named in the expected refusal.
    if (g.refuse_rules && racer == 2) {
        std::snprintf(message, size, "driver profile refused");
        return 1;
    }
    return __real__Z32orvane_mesh_race_set_racer_rulesP16orvane_mesh_racejPK22orvane_mesh_kart_rulesPcm(
        race, racer, rules, message, size);
}
// Answers 1, so the host goes on as after a successful publish.
extern "C" int __wrap__ZN6host3d13publish_chaseEP21orvane_course_3d_hostj(orvane_course_3d_host*, uint32_t mask) {
    g.chase_masks.push_back(mask);
    return 1;
}
// Nothing is recorded here because no test looks at the animation mask.
extern "C" int __wrap__ZN6host3d17publish_animationEP21orvane_course_3d_hostj(orvane_course_3d_host*, uint32_t) {
    return 1;
}
extern "C" void __wrap__ZN6host3d11publish_vfxEP21orvane_course_3d_hostji(orvane_course_3d_host*, uint32_t mask,
                                                                          int reset) {
    // Racer bits use the low eight positions, so bit 0x100 is free for the flag: a full reset of
    // eight racers is stored as 0x1FF.
    g.vfx_masks.push_back(mask | (reset ? 0x100u : 0u));
}
// Counts its calls, so a test can show that the finish is handed over once and not on every later
// tick.
extern "C" int __wrap__ZN6host3d16gp_race_finishedEP21orvane_course_3d_host(orvane_course_3d_host*) {
    g.gp_finished_calls += 1;
    return g.gp_finished_answer;
}
extern "C" void __wrap__ZN6host3d7gp_menuEP21orvane_course_3d_hostt(orvane_course_3d_host*, uint16_t pressed) {
    g.gp_pressed.push_back(pressed);
}

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Lets a unique_ptr close the host at the end of a test, including one stopped early by an ASSERT.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

const uint8_t kDigest[32] = {9};
constexpr uint32_t kKph1 = 102;  // the kart physics profile's section kind

// A pack, the host created from it and the text captured so far. The pack is declared first, so it
// is destroyed after the host that uses it.
struct Built {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
    std::string out, err;
};

// host3d.pack with `edit` on its courses and `entries` on its sections.
std::unique_ptr<Built> build(const std::function<void(uint32_t, c3d_course&)>& edit = {},
                             const std::function<void(std::vector<raw_pack_entry>&)>& entries = {}) {
    // Heap allocation keeps the pack at one address while the pointer to it is passed around.
    auto b = std::make_unique<Built>();
    std::vector<raw_pack_entry> all = host3d_pack_entries(edit);
    // Runs on the finished section list, so a test can patch a payload or append a section of its
    // own.
    if (entries) entries(all);
    // An appended section lands at the end of the list, so the list is put back in order of kind
    // and then id: a copy with id 301 moves next to 300 of the same kind. The stable sort keeps
    // entries that compare equal in their former order.
    std::stable_sort(all.begin(), all.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
        return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
    });
    c3d_pack_build(all, b->pack);
    EXPECT_EQ(b->pack.status, 0);
    char message[256] = "";
    b->host.reset(orvane_course_3d_host_create(&b->pack.view, message, sizeof message));
    // EXPECT, since a function that returns a value cannot use ASSERT. On a failure the host stays
    // null.
    EXPECT_NE(b->host, nullptr) << message;
    return b;
}

// Configures `mode` for drivers 3, 4, ... and selects `course`; the host is shown but not racing.
bool configure(orvane_course_3d_host* h, uint32_t mode, uint32_t players, uint32_t course, uint32_t engine_class = 2) {
    // Four drivers are always listed; the player count tells how many of them take part.
    const uint32_t drivers[4] = {3, 4, 5, 6};
    // The configuration comes before the course is chosen. A refusal ends here with the host's
    // error left for the caller to print.
    if (orvane_course_3d_host_configure_race(h, kDigest, mode, players, engine_class, drivers, nullptr, nullptr) != 1)
        return false;
    // Looks the course up by id. An id that is not listed leaves the earlier selection, so callers
    // have to name a course from the pack.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == course) h->selected = i;
    if (!host3d::select_course(h)) return false;
    // Set by hand, since no screen code runs here to show the host.
    h->active = 1;
    return true;
}

// Starts the configured race with its lines captured into `b`.
int begin(Built& b) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures are collected before returning, so the caller's assertions run with normal
    // output again.
    const int started = host3d::begin_local_race(b.host.get());
    b.out = ::testing::internal::GetCapturedStdout();
    b.err = ::testing::internal::GetCapturedStderr();
    return started;
}

// Neutral input for four local players, used when a test only needs time to pass.
const orvane_course_3d_local_input kNone[4] = {};

// Ticks with every output captured (appended to `b`).
void ticks(Built& b, uint32_t count, uint16_t buttons = 0, const orvane_course_3d_local_input* inputs = kNone) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // All the ticks share one capture, and the text is appended, so a test can look at everything
    // printed since it last cleared the strings.
    for (uint32_t t = 0; t < count; ++t) orvane_course_3d_host_tick_locals(b.host.get(), inputs, buttons);
    b.out += ::testing::internal::GetCapturedStdout();
    b.err += ::testing::internal::GetCapturedStderr();
}
// One tick with the button down and one with it released, so the next press counts as new. A press
// therefore costs two ticks, which the tick counts in the tests below rely on.
void press(Built& b, uint16_t buttons) {
    ticks(b, 1, buttons);
    ticks(b, 1, 0);
}

// Splits the text at newlines and keeps the lines that begin with the prefix, in order. A last
// line without a newline is looked at too.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test that does not scan the rest.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return found;
}

// Starts and leaves each test with default replacements, so neither a refusal nor a stored edit
// with captured references reaches the next test.
class LocalRaces : public ::testing::Test {
protected:
    void SetUp() override { g = doubles{}; }
    void TearDown() override { g = doubles{}; }
};

TEST_F(LocalRaces, StartsPrintTheirLinesAndFillTheField) {
    // The rivals follow the players in the printed driver lists. Quick Run fills up to eight
    // racers and Battle up to four, skipping drivers already taken: three Battle players 3,4,5 get
    // rival 2, one player gets 2,1,8. VS adds nobody. The cap is in 16.16, so 1572864 is 24.0 and
    // class 0 comes to about 19.2.
    const struct {
        const char* name;
        uint32_t mode, players, course, engine_class;
        std::vector<std::string> lines;  // exact, in order, among the lines beginning "3D "
        uint32_t racers;
    } cases[] = {
        {"Quick Run: seven rivals of the donor class, the authored profile",
         ORVANE_MESH_MODE_QUICK,
         1,
         101,
         2,
         {"3D Quick start: course=101 players=1 drivers=3,2,1,8,7,6,5,4 profile=300 revision=10",
          "3D Quick class: selected=2 profile=300 policy=authored-profile racers=8",
          "3D Quick physics: class=2 base_profile=300 selected_profile=300 revision=10 cap_q16=1572864 "
          "policy=authored-profile"},
         8},
        {"VS of three on the items course: VS item rules, three racers",
         ORVANE_MESH_MODE_VS,
         3,
         102,
         2,
         {"3D items start: course=102 mode=8 profile=300 revision=2 racers=3",
          "3D VS start: course=102 players=3 drivers=3,4,5 profile=300 revision=10",
          "3D VS physics: class=2 base_profile=300 selected_profile=300 revision=10 cap_q16=1572864 "
          "policy=authored-profile"},
         3},
        {"VS in class 0 with a class profile of its own",
         ORVANE_MESH_MODE_VS,
         2,
         101,
         0,
         {"3D VS start: course=101 players=2 drivers=3,4 profile=301 revision=10",
          "3D VS physics: class=0 base_profile=300 selected_profile=301 revision=10 cap_q16=1258296 "
          "policy=class-profile"},
         2},
        {"Battle of three: one rival that is not a player",
         ORVANE_MESH_MODE_BATTLE,
         3,
         105,
         2,
         {"3D Battle start: course=105 players=3 drivers=3,4,5,2 profile=300 revision=10"},
         4},
        {"Battle of one: three rivals, none repeated",
         ORVANE_MESH_MODE_BATTLE,
         1,
         105,
         2,
         {"3D Battle start: course=105 players=1 drivers=3,2,1,8 profile=300 revision=10"},
         4},
        {"Battle of four: no rival",
         ORVANE_MESH_MODE_BATTLE,
         4,
         105,
         2,
         {"3D Battle start: course=105 players=4 drivers=3,4,5,6 profile=300 revision=10"},
         4},
    };
    // Course 101 names a copy of the ring's profile (id 301) for class 0.
    const auto class_profile = [](uint32_t id, c3d_course& c) {
        // The property holds a section kind and an id. Only course 101 carries it, and only the
        // class 0 case reads it: that case reports profile 301 while its base stays 300.
        if (id == 101) c.add_meta_property("tova:physics-50cc", 4, kKph1, 301);
    };
    // Supplies the section with id 301 that the course property above points to.
    const auto copy_profile = [](std::vector<raw_pack_entry>& e) {
        for (const raw_pack_entry& s : e)
            if (s.kind == kKph1 && s.content_id == 300) {
                // Copied before the push because push_back may move the vector's storage and leave
                // s dangling. The return right after it is needed for the same reason: the loop's
                // iterators may no longer be valid.
                raw_pack_entry copy = s;
                copy.content_id = 301;
                // The payload carries its own id at byte 12, so it is changed along with the
                // section's content id.
                le_put32(copy.payload, 12, 301);
                e.push_back(copy);
                return;
            }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so a rival list or profile chosen by one case cannot show up
        // in the next.
        auto b = build(class_profile, copy_profile);
        orvane_course_3d_host* h = b->host.get();
        ASSERT_TRUE(configure(h, c.mode, c.players, c.course, c.engine_class)) << h->error;
        ASSERT_EQ(begin(*b), 1) << b->err;
        std::vector<std::string> found;
        for (const std::string& line : c.lines) {
            // The text before the first colon names the kind of line, for example "3D VS start".
            // Exactly one line of that kind may be printed, so a duplicate with other values fails
            // as well.
            const std::string prefix = line.substr(0, line.find(':'));
            const std::vector<std::string> all = lines_with(b->out, prefix + ":");
            ASSERT_EQ(all.size(), 1u) << prefix << "\n"
                                      << b->out;
            EXPECT_EQ(all[0], line);
        }
        // A start that succeeds prints nothing to the error stream.
        EXPECT_EQ(b->err, "");
        EXPECT_EQ(h->driving, 1);
        EXPECT_EQ(h->race.racer_count, c.racers);
        // Rivals count as racers but not as humans: the Battle of three has four racers and three
        // humans.
        EXPECT_EQ(h->race.human_count, c.players);
        // The race has to use the collision mesh held by this host's own index, compared here by
        // address.
        EXPECT_EQ(h->race.collision_mesh, orvane_mesh_collision_index_course(h->collision));
        // The FNV-1a starting value, meaning that no input word has been folded in yet.
        for (uint32_t p = 0; p < c.players; ++p) EXPECT_EQ(h->input_hashes[p], 0xcbf29ce484222325ull);
        // Every racer's rules are the host's own record for that slot.
        for (uint32_t i = 0; i < c.racers; ++i) EXPECT_EQ(h->race.racer_rules[i], &h->racer_rules[i]) << i;
    }
}

// The factor is applied on top of a racer's own scaled rules, and only for computer drivers. The
// test computes those rules again and compares them with what the start stored.
TEST_F(LocalRaces, ComputerDriversRaceAtTheClassSpeedFactorOnly) {
    // The ring's profile with a class-0 computer factor of 0x0F000 (the first of the three words
    // after the class multipliers).
    auto b = build({}, [](std::vector<raw_pack_entry>& e) {
        // The word patched is at byte 32 + 4 * 190 = 792 of the payload. 0x0F000 / 0x10000 is
        // 0.9375, so a computer driver loses a sixteenth of its speed.
        for (raw_pack_entry& s : e)
            if (s.kind == kKph1 && s.content_id == 300) le_put32(s.payload, 32 + 4 * (70 + 13 + 104 + 3), 0x0F000);
    });
    orvane_course_3d_host* h = b->host.get();
    ASSERT_TRUE(configure(h, ORVANE_MESH_MODE_QUICK, 1, 101, 0));
    ASSERT_EQ(begin(*b), 1) << b->err;
    // Confirms that the patched bytes landed in the field the factor is read from. With a wrong
    // offset the checks below would say nothing about it.
    ASSERT_EQ(h->kart_profile.class_spare[0], 0x0F000);
    for (uint32_t i = 0; i < 8; ++i) {
        orvane_mesh_kart_rules own{};
        // Gives the rules for this driver and kart in the chosen class before any computer factor.
        ASSERT_EQ(host3d::scaled_rules(h, h->drivers[i], h->racer_karts[i], &own), 1);
        if (i == 0) {
            // Compares the whole record, so any scaling of the player would show and not just a
            // changed top speed.
            EXPECT_EQ(std::memcmp(&h->racer_rules[0], &own, sizeof own), 0) << "the player is not scaled";
            continue;
        }
        // The product is formed in 64 bits because it does not fit in 32: a top speed of 1572864
        // times 0x0F000 is about 9.7e10, and the division brings it to 1474560.
        EXPECT_EQ(h->racer_rules[i].top_speed, static_cast<int32_t>(int64_t{own.top_speed} * 0x0F000 / 0x10000)) << i;
        // The scale is replaced along with the speed, so the factor also shows in the rules the
        // race is given.
        EXPECT_EQ(h->racer_rules[i].base_scale, 0x0F000) << i;
        EXPECT_EQ(own.base_scale, 0x10000) << i;
    }
}

// A refused start writes one line to the error stream, keeps the same text in the host's error
// without the newline, prints no start line and leaves the host not driving.
TEST_F(LocalRaces, StartRefusalsAreOneLineAndLeaveNoRace) {
    const struct {
        const char* name;
        uint32_t mode, players, course, engine_class;
        std::function<void(uint32_t, c3d_course&)> edit;
        // Runs between configuring and starting, so the refusal comes from begin_local_race and
        // not from the setup.
        std::function<void(orvane_course_3d_host*)> prepare;
        const char* line;
    } cases[] = {
        {"Quick Run with a roster of only the player",
         ORVANE_MESH_MODE_QUICK,
         1,
         101,
         2,
         {},
         [](orvane_course_3d_host* h) {
             // The player is the only driver in the roster, which leaves no one to race against.
             const uint32_t only[1] = {3};
             orvane_course_3d_host_set_roster(h, only, 1);
         },
         "3D course=101 mode=Quick state=0: missing or invalid imported donor-class rival roster"},
        {"Battle with a roster of only the players",
         ORVANE_MESH_MODE_BATTLE,
         2,
         105,
         2,
         {},
         [](orvane_course_3d_host* h) {
             // Both roster drivers are already playing, so no rival is left for the field of four.
             const uint32_t only[2] = {3, 4};
             orvane_course_3d_host_set_roster(h, only, 2);
         },
         "3D course=105 mode=Battle state=0: Battle rival roster missing/invalid"},
        {"a chosen kart that is missing",
         ORVANE_MESH_MODE_VS,
         2,
         101,
         2,
         {},
         [](orvane_course_3d_host* h) {
             // Slots follow the players, so 77 belongs to the second one. That is driver 4, as the
             // refusal says.
             const orvane_course_3d_karts karts{{0, 77, 0, 0}};
             orvane_course_3d_host_set_karts(h, &karts);
         },
         "3D course=101 mode=VS state=0: 3D course=101 driver=4: kart 77 is missing"},
        {"rules the race refuses",
         ORVANE_MESH_MODE_QUICK,
         1,
         101,
         2,
         {},
         [](orvane_course_3d_host*) { g.refuse_rules = true; },
         "3D course=101 mode=Quick state=0: 3D course=101 driver=1: driver profile refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal flag set by one case would otherwise still be on in the next.
        g = doubles{};
        auto b = build(c.edit);
        orvane_course_3d_host* h = b->host.get();
        ASSERT_TRUE(configure(h, c.mode, c.players, c.course, c.engine_class)) << h->error;
        if (c.prepare) c.prepare(h);
        EXPECT_EQ(begin(*b), 0);
        // The line must be the whole error output, so a second message fails the test too.
        EXPECT_EQ(b->err, std::string(c.line) + "\n");
        EXPECT_STREQ(h->error, c.line);
        EXPECT_THAT(b->out, Not(HasSubstr("start: course=")));
        EXPECT_EQ(h->driving, 0);
        // A tick of the refused race does nothing.
        ticks(*b, 1);
        // The race did not start, so its tick must not print item lines either.
        EXPECT_EQ(b->out.find("3D item"), std::string::npos);
    }
}

// The configured race started afresh, its start lines dropped.
void restart(Built& b) {
    // Non-fatal, since this is a helper. The message includes both the host's error and the
    // captured text.
    if (begin(b) != 1) ADD_FAILURE() << "no race: " << b.host->error << b.err;
    b.out.clear();
    b.err.clear();
}

// A host racing `mode` on `course`, just started.
std::unique_ptr<Built> racing(uint32_t mode, uint32_t players, uint32_t course) {
    // The caller gets the object even when something failed; the failure has been recorded by
    // then.
    auto b = build();
    if (!configure(b->host.get(), mode, players, course)) {
        ADD_FAILURE() << "not configured: " << b->host->error;
        return b;
    }
    restart(*b);
    return b;
}

// Builds an event without an actor or a box; a pick-up sets its box afterwards. The tests pass 255
// as other when an event has no target.
orvane_mesh_item_event event(uint8_t kind, uint16_t code, uint8_t racer, uint8_t other, uint32_t serial) {
    orvane_mesh_item_event e{};
    e.actor = ORVANE_MESH_ITEM_NO_ACTOR;
    e.box = -1;
    e.kind = kind;
    e.code = code;
    e.racer = racer;
    e.other = other;
    e.serial = serial;
    return e;
}

TEST_F(LocalRaces, OneTickKeepsTheEffectMaskAndPrintsItsEvents) {
    using race_edit = std::function<void(orvane_mesh_race*, uint8_t(*)[ORVANE_MESH_RACE_REPORT])>;
    // Appends behind the events already there. The edits below set the count to 0 first, so that
    // events of the real tick do not mix with the case's own.
    const auto add = [](orvane_mesh_race* r, const orvane_mesh_item_event& e) {
        r->worlds.item_events.events[r->worlds.item_events.count++] = e;
    };
    const struct {
        const char* name;
        // Bit i stands for racer i. The mask is kept between ticks, so each case chooses what the
        // tick starts from.
        uint32_t mask_before;
        race_edit edit;
        uint32_t mask_after;
        std::vector<std::string> lines;  // each must appear once
        std::vector<uint8_t> reactions;  // racers 0..3
        // The number of held-item lines, checked apart from the listed lines so that an extra one
        // is noticed.
        size_t held_uses;
    } cases[] = {
        {"a hit sets the target's bit; use and pick-up print their lines",
         0,
         [&](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             // The bit set by the hit survives the tick only while its racer has an effect
             // running. With an idle status it would be cleared again and the mask would end as 0.
             r->worlds.items.status.racers[1].spin_left = 30;
             // Read back in the held-use line as star_after=12.
             r->worlds.items.status.racers[0].star_left = 12;
             add(r, event(0, 0x1001, 0, 255, 7));
             orvane_mesh_item_event box = event(1, 0, 1, 255, 8);
             box.box = 3;
             // Half in 16.16, printed as the plain number 32768.
             box.box_fraction = 0x8000;
             add(r, box);
             add(r, event(3, 0x1002, 0, 1, 9));
         },
         0x2,
         {"3D item event: course=105 tick=1 kind=0 item=1001 racer=0 target=255 serial=7",
          "3D held item use: course=105 tick=1 racer=0 item=1001 held_before=0000 fantel_before=0 fantel_after=0 "
          "star_after=12",
          "3D item event: course=105 tick=1 kind=1 item=0000 racer=1 target=255 serial=8",
          "3D item pickup: course=105 tick=1 racer=1 placement=3 fraction=32768",
          "3D item event: course=105 tick=1 kind=3 item=1002 racer=0 target=1 serial=9"},
         {0, 2, 0, 0},
         1},
        {"lightning clears its target, an idle status clears every other bit",
         0x7,
         [&](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             // Racer 0 still has an effect running and keeps its bit. Racer 1 has one too, but the
             // lightning event clears its bit. Racer 2 is idle and loses its own, so 0x7 ends as
             // 0x1.
             r->worlds.items.status.racers[0].shrink_left = 40;
             r->worlds.items.status.racers[1].shrink_left = 40;
             add(r, event(3, 0x1005, 3, 1, 4));
         },
         0x1,
         {"3D item event: course=105 tick=1 kind=3 item=1005 racer=3 target=1 serial=4"},
         {0, 2, 0, 0},
         0},
        {"a bomb contact sets its bit and detonates",
         0,
         [&](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             // One tick left is enough to count as active, so bit 2 stays and the mask ends as
             // 0x4.
             r->worlds.items.status.racers[2].spin_left = 1;
             // A contact of this kind sets the mask like a hit and also prints the detonation, but
             // gives no audio reaction.
             add(r, event(13, 0, 0, 2, 5));
         },
         0x4,
         {"3D item event: course=105 tick=1 kind=13 item=0000 racer=0 target=2 serial=5",
          "3D Battle detonate: tick=1 racer=2"},
         {0, 0, 0, 0},
         0},
        {"a target beyond the mask is only printed",
         0,
         [&](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             // Target 40 has no bit in the mask, so the event is printed and nothing else changes.
             add(r, event(3, 0x1002, 0, 40, 6));
             // Racer 9 is outside the field of four: the event line appears, but no held-use line
             // follows.
             add(r, event(0, 0x1003, 9, 255, 7));
         },
         0,
         {"3D item event: course=105 tick=1 kind=3 item=1002 racer=0 target=40 serial=6",
          "3D item event: course=105 tick=1 kind=0 item=1003 racer=9 target=255 serial=7"},
         {0, 0, 0, 0},
         0},
        {"a lost balloon and an elimination print the balloons left and the bomb",
         0,
         [&](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             r->battle.balloons[1] = 2;
             // Both fields are racer masks: 0x2 is racer 1 and 0x8 is racer 3. A line is printed
             // for each, and racer 3 still shows 3 balloons because the edit did not touch its
             // count.
             r->battle_output.lost = 0x2;
             r->battle_output.eliminated = 0x8;
         },
         0,
         {"3D Battle balloons: tick=1 racer=1 remaining=2 bomb=0",
          "3D Battle balloons: tick=1 racer=3 remaining=3 bomb=0"},
         {0, 0, 0, 0},
         0},
        {"a hazard hit sets its racer's reaction",
         0,
         [&](orvane_mesh_race* r, uint8_t(*reports)[ORVANE_MESH_RACE_REPORT]) {
             r->worlds.item_events.count = 0;
             // Byte 13 of a racer's report carries the hazard reaction, here 3 for racer 2.
             reports[2][13] = 3;
         },
         0,
         {"3D hazard hit: course=105 tick=1 racer=2 reaction=3"},
         {0, 0, 3, 0},
         0},
    };
    // One host serves all the cases. Restarting takes the race back to tick 0, which is why each
    // expected line says tick=1.
    auto b = racing(ORVANE_MESH_MODE_BATTLE, 2, 105);
    orvane_course_3d_host* h = b->host.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(*b);
        // Set after the restart, so that the start cannot change the value the tick begins with.
        h->item_effect_mask = c.mask_before;
        g.after_tick = c.edit;
        ticks(*b, 1);
        // Removed right after the tick, so the next restart and tick do not run this case's edit.
        g.after_tick = nullptr;
        EXPECT_EQ(h->race.tick, 1u);
        EXPECT_EQ(h->item_effect_mask, c.mask_after);
        for (const std::string& line : c.lines) {
            size_t count = 0;
            // The search includes the newline, and the character before a match must be a newline
            // or the start of the text. Only whole lines are counted, not the tail of a longer
            // one.
            for (size_t at = b->out.find(line + "\n"); at != std::string::npos; at = b->out.find(line + "\n", at + 1))
                count += at == 0 || b->out[at - 1] == '\n';
            EXPECT_EQ(count, 1u) << line;
        }
        EXPECT_EQ(lines_with(b->out, "3D held item use:").size(), c.held_uses);
        // The reaction belongs to this tick alone, so zeros are expected for racers that were not
        // hit.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(h->audio_reactions[i], c.reactions[i]) << i;
        EXPECT_EQ(h->ticks_since_start, 1u);
    }
}

// The kart drawing and the publishing read each racer's latest hazard reaction: a hit sets it, a
// tick without one keeps it (the audio byte is per tick), a later hit replaces it, a new race
// clears it.
TEST_F(LocalRaces, TheLatestHazardReactionStaysWithItsRacerUntilTheRaceStartsAgain) {
    auto b = racing(ORVANE_MESH_MODE_QUICK, 1, 101);
    orvane_course_3d_host* h = b->host.get();
    ASSERT_EQ(h->race.racer_count, 8u);
    // Filled with a value the start has to clear; zeros left over from the first start would prove
    // nothing.
    std::memset(h->hazard_reactions, 7, sizeof h->hazard_reactions);
    restart(*b);
    for (uint8_t reaction : h->hazard_reactions) EXPECT_EQ(reaction, 0);

    struct step {
        const char* name;
        uint8_t hits[8];
        // What stays with each racer after the step, as opposed to the audio row, which shows this
        // tick's hits alone.
        uint8_t latest[8];
        uint8_t audio[8];
    };
    const step steps[] = {
        {"racer 2 hit", {0, 0, 3, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0, 0, 0}},
        {"no hit keeps it", {}, {0, 0, 3, 0, 0, 0, 0, 0}, {}},
        {"a later hit replaces it, the last racer is hit too",
         {1, 0, 4, 0, 0, 0, 0, 2},
         {1, 0, 4, 0, 0, 0, 0, 2},
         {1, 0, 4, 0, 0, 0, 0, 2}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        // Holds the step by reference, so it is removed again below before the loop moves on.
        g.after_tick = [&s](orvane_mesh_race* r, uint8_t(*reports)[ORVANE_MESH_RACE_REPORT]) {
            r->worlds.item_events.count = 0;
            // All eight bytes are written, zeros included, so a hazard met in the real tick cannot
            // change the expected values.
            for (uint32_t i = 0; i < 8; ++i) reports[i][13] = s.hits[i];
        };
        ticks(*b, 1);
        g.after_tick = nullptr;
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(h->hazard_reactions[i], s.latest[i]) << i;
            EXPECT_EQ(h->audio_reactions[i], s.audio[i]) << i;
        }
    }
    // The last step left hits on racers 0, 2 and 7, so this checks that a start clears real
    // reactions as well as the filled ones.
    restart(*b);
    for (uint8_t reaction : h->hazard_reactions) EXPECT_EQ(reaction, 0);
}

// FNV-1a 64 over the little-endian bytes of each word.
uint64_t fnv_words(const std::vector<uint32_t>& words) {
    // The same starting value the host gives its hashes at the start of a race, so the two can be
    // compared directly.
    uint64_t hash = 0xcbf29ce484222325ull;
    // Fed low byte first: 0x00017FFF goes in as FF, 7F, 01, 00. The order of the words matters as
    // much as their values.
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) hash = (hash ^ ((w >> (8 * k)) & 0xFF)) * 0x100000001b3ull;
    return hash;
}

TEST_F(LocalRaces, InputHashesFoldEveryLocalWordAndTheDrivingTickForwardsPlayerOne) {
    auto b = racing(ORVANE_MESH_MODE_VS, 3, 101);
    orvane_course_3d_host* h = b->host.get();
    // The high half of each word holds the buttons and the low half the remaining input. The
    // fourth entry is unused in a race of three.
    const orvane_course_3d_local_input first[4] = {0x00017FFFu, 0x00030000u, 0x0000FF01u, 0};
    const orvane_course_3d_local_input second[4] = {0x00058001u, 0, 0x00010002u, 0};
    ticks(*b, 1, 0, first);
    ticks(*b, 1, 0, second);
    // Taken from the latest tick: 0x00058001 has 5 in its high half and 0x00010002 has 1.
    EXPECT_EQ(h->audio_buttons[0], 5);
    EXPECT_EQ(h->audio_buttons[2], 1);
    // The driving tick of a local race hands its input to player one, zero to the others.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    orvane_course_3d_host_tick_driving(h, 0x00010040u, 0);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h->race.tick, 3u);
    // One word per tick, three in all, the last being the one handed to the driving tick.
    EXPECT_EQ(h->input_hashes[0], fnv_words({0x00017FFFu, 0x00058001u, 0x00010040u}));
    // Zero words are folded in as well. They still change the hash, so a player who does nothing
    // does not keep the value of the tick before.
    EXPECT_EQ(h->input_hashes[1], fnv_words({0x00030000u, 0, 0}));
    EXPECT_EQ(h->input_hashes[2], fnv_words({0x0000FF01u, 0x00010002u, 0}));
    // Zero and not the FNV starting value: slots beyond the player count are not set up at all.
    EXPECT_EQ(h->input_hashes[3], 0u) << "no fourth player";
    EXPECT_EQ(h->audio_tick, 3u);
}

// The state a menu case should end in. It decides which lines, flags and tick count are checked
// after the presses.
enum class outcome { paused,
                     resumed,
                     restarted,
                     left,
                     finished };

TEST_F(LocalRaces, PauseAndResultMenusWrapResumeRestartAndLeave) {
    const struct {
        const char* name;
        bool finished;  // the result screen, else the pause menu
        // Each entry is a press and a release, so a repeated DOWN moves the cursor each time.
        std::vector<uint16_t> presses;
        outcome expect;
        // The cursor after the last press. Leaving keeps the row it was on, while a restart sets
        // it back to 0.
        uint32_t cursor;
    } cases[] = {
        {"pause: DOWN three times wraps to the top", false, {ORVANE_BUTTON_DOWN, ORVANE_BUTTON_DOWN, ORVANE_BUTTON_DOWN}, outcome::paused, 0},
        {"pause: UP wraps to the bottom", false, {ORVANE_BUTTON_UP}, outcome::paused, 2},
        {"pause: A on the first row resumes", false, {ORVANE_BUTTON_A}, outcome::resumed, 0},
        {"pause: B resumes", false, {ORVANE_BUTTON_DOWN, ORVANE_BUTTON_B}, outcome::resumed, 0},
        {"pause: START resumes", false, {ORVANE_BUTTON_START}, outcome::resumed, 0},
        {"pause: A on the second row restarts", false, {ORVANE_BUTTON_DOWN, ORVANE_BUTTON_A}, outcome::restarted, 0},
        {"pause: A on the last row leaves", false, {ORVANE_BUTTON_UP, ORVANE_BUTTON_A}, outcome::left, 2},
        {"result: DOWN twice wraps", true, {ORVANE_BUTTON_DOWN, ORVANE_BUTTON_DOWN}, outcome::finished, 0},
        {"result: UP wraps to the bottom", true, {ORVANE_BUTTON_UP}, outcome::finished, 1},
        {"result: A on the first row restarts", true, {ORVANE_BUTTON_A}, outcome::restarted, 0},
        {"result: A on the last row leaves", true, {ORVANE_BUTTON_DOWN, ORVANE_BUTTON_A}, outcome::left, 1},
        {"result: B leaves", true, {ORVANE_BUTTON_B}, outcome::left, 0},
        {"result: START does not pause", true, {ORVANE_BUTTON_START}, outcome::finished, 0},
    };
    // The same host runs all the cases, so the start after a case that left also shows that a new
    // race can follow a return.
    auto b = racing(ORVANE_MESH_MODE_QUICK, 1, 101);
    orvane_course_3d_host* h = b->host.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(*b);
        // Five ticks give a known count: a paused race has to stay at 5 and the finished one ends
        // at 6.
        ticks(*b, 5);
        if (c.finished) {
            // Ends the race right after its sixth tick, which brings up the result screen without
            // driving any laps.
            g.after_tick = [](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) { r->over = 1; };
            ticks(*b, 1);
            g.after_tick = nullptr;
            ASSERT_EQ(h->race.over, 1);
        } else {
            // The pause takes hold before the race advances in that same tick, and the release
            // tick does not move it either, so the count stays at 5.
            press(*b, ORVANE_BUTTON_START);
            ASSERT_EQ(h->paused, 1);
            EXPECT_THAT(b->out, HasSubstr("3D Quick pause: paused=1 tick=5\n"));
        }
        // Drops the text of the start and the pause, so the lines found below come from the
        // presses alone.
        b->out.clear();
        for (uint16_t p : c.presses) press(*b, p);
        EXPECT_EQ(h->menu_cursor, c.cursor);
        const bool started = b->out.find("3D Quick start: course=101 ") != std::string::npos;
        const bool returned = b->out.find("3D Quick return: course=101 players=1\n") != std::string::npos;
        EXPECT_EQ(started, c.expect == outcome::restarted);
        EXPECT_EQ(returned, c.expect == outcome::left);
        // A finished race still counts as driving while its result screen is up; only leaving ends
        // that.
        EXPECT_EQ(h->driving, c.expect == outcome::left ? 0 : 1);
        EXPECT_EQ(h->paused, c.expect == outcome::paused ? 1 : 0);
        if (c.expect == outcome::restarted) {
            // The tick with A down starts the race again at 0, and the release tick that belongs
            // to the press brings it to 1.
            EXPECT_EQ(h->race.tick, 1u) << "restarted, then one tick";
        } else if (c.expect == outcome::resumed) {
            // Compared loosely because the number of ticks after resuming depends on how many
            // presses the case makes.
            EXPECT_GT(h->race.tick, 5u);
        } else if (c.expect != outcome::left) {
            EXPECT_EQ(h->race.tick, c.finished ? 6u : 5u);
        }
    }
}

TEST_F(LocalRaces, RestartingResetsEveryRacerAndSteadyTicksPublishOnce) {
    auto b = racing(ORVANE_MESH_MODE_QUICK, 1, 101);
    orvane_course_3d_host* h = b->host.get();
    ticks(*b, 4);
    // The first step after the start snaps (no valid pair yet), then steady steps reset nothing.
    EXPECT_EQ(g.chase_masks, (std::vector<uint32_t>{0, 0, 0, 0}));
    // Set once there is a previous step to blend from, so the steps that follow need no snap.
    EXPECT_EQ(h->snapshot_valid, 1);
    // Restart from the pause menu: the race tick goes back and every racer snaps.
    press(*b, ORVANE_BUTTON_START);
    // Cleared once the pause is on, so the masks collected from here belong to the menu and the
    // restart.
    g.chase_masks.clear();
    g.vfx_masks.clear();
    // Moves to the second row, which is the restart.
    press(*b, ORVANE_BUTTON_DOWN);
    // A single tick and not a press, because the release tick would already take the new race to 1
    // and hide the tick the reset belongs to.
    ticks(*b, 1, ORVANE_BUTTON_A);
    ASSERT_EQ(h->race.tick, 0u);
    ASSERT_FALSE(g.chase_masks.empty());
    // The ticks of the DOWN press were recorded too, so the last entry is the one that counts. 255
    // has a bit for each of the eight racers.
    EXPECT_EQ(g.chase_masks.back(), 255u);
    EXPECT_EQ(g.vfx_masks.back(), 255u | 0x100u);
    // A paused race keeps publishing the same tick without a reset; a released button changes nothing.
    g.chase_masks.clear();
    // This is the release tick of the A above. It takes the new race from 0 to 1 with a mask of 0,
    // so the full reset is published for one tick only.
    ticks(*b, 1);
    EXPECT_EQ(g.chase_masks, (std::vector<uint32_t>{0}));
    EXPECT_EQ(h->race.tick, 1u);
}

TEST_F(LocalRaces, AQuickRunFinishesWithItsLinesAndResults) {
    auto b = racing(ORVANE_MESH_MODE_QUICK, 1, 101);
    orvane_course_3d_host* h = b->host.get();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Drives the race through to its end, so the lines and records below come from a real finish
    // and not from a forced one.
    const int finished = course_3d_host_drive_race(h);
    b->out += ::testing::internal::GetCapturedStdout();
    b->err += ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(finished, 1) << b->err;
    EXPECT_EQ(b->err, "");
    const orvane_mesh_race& r = h->race;
    const std::vector<std::string> results = lines_with(b->out, "3D Quick result: ");
    const std::vector<std::string> times = lines_with(b->out, "3D Quick time: ");
    ASSERT_EQ(results.size(), 8u);
    ASSERT_EQ(times.size(), 8u);
    uint32_t zero_inputs = 0;
    // Computer drivers have no local input and print a hash of zeros, which makes the line count
    // equal to the rivals.
    for (const std::string& line : results) zero_inputs += line.find(" input=0000000000000000 ") != std::string::npos;
    EXPECT_EQ(zero_inputs, 7u) << "one local player among eight";
    char expected[128];
    std::snprintf(expected, sizeof expected, "input=%016llx ",
                  static_cast<unsigned long long>(h->input_hashes[0]));
    // The lines are in racer order and the local player is racer 0, so the first line must carry
    // that hash.
    EXPECT_THAT(results[0], HasSubstr(expected));
    // The results record follows the race: places, finishing order and frozen times.
    const orvane_course_3d_host_results& rec = h->results;
    EXPECT_EQ(rec.count, 8u);
    uint32_t seen = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        // order is indexed by place and gives the racer, while racers is indexed by racer and
        // gives its place. k therefore means a different thing in the two checks.
        EXPECT_EQ(rec.order[k], r.finish_order[k]) << k;
        // Eight entries that fill the mask to 0xFF name each racer exactly once, with no
        // duplicate.
        seen |= 1u << rec.order[k];
        const orvane_course_3d_host_result& one = rec.racers[k];
        EXPECT_EQ(one.place, r.finish_rank[k]) << k;
        uint32_t ticks_k = 0, estimated = 0;
        // Gives the time and whether it was estimated. The record and the printed line both have
        // to agree with it.
        ASSERT_EQ(orvane_mesh_race_result_ticks(&r, k, &ticks_k, &estimated), 1);
        EXPECT_EQ(one.finish_ticks, ticks_k) << k;
        EXPECT_EQ(one.estimated, estimated) << k;
        EXPECT_EQ(one.finished, 1) << k;
        char time[96];
        std::snprintf(time, sizeof time, "3D Quick time: racer=%u driver=%u rank=%u ticks=%u estimated=%u ", k,
                      h->drivers[k], r.finish_rank[k], ticks_k, estimated);
        // Only the start of the line is compared, because more text follows after the estimated
        // flag.
        EXPECT_EQ(times[k].rfind(time, 0), 0u) << times[k];
    }
    EXPECT_EQ(seen, 0xFFu);
    // The local player's time has to be the one the race itself stored at the finish.
    EXPECT_EQ(rec.racers[0].finish_ticks, r.racers[0].finish_ticks);
    // The count of ticks on the result screen has not begun yet when the race has just ended.
    EXPECT_EQ(h->result_ticks, 0u);
}

TEST_F(LocalRaces, AGrandPrixRaceHandsItsFinishAndButtonsToTheCup) {
    // Runs the same race twice, once with the cup refusing the finish and once accepting it.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        g = doubles{};
        // Set after the reset of the replacements, which would put the default answer of 1 back.
        g.gp_finished_answer = answer;
        // The race side of a cup race, started by hand: the cup's own start is not under test here.
        auto b = racing(ORVANE_MESH_MODE_GP, 1, 102);
        orvane_course_3d_host* h = b->host.get();
        ticks(*b, 3);
        press(*b, ORVANE_BUTTON_START);
        ASSERT_EQ(h->paused, 1);
        press(*b, ORVANE_BUTTON_DOWN);
        // The START that opened the pause was used by the host, and the release ticks passed
        // nothing on. The cup's menu sees the DOWN alone.
        EXPECT_EQ(g.gp_pressed, (std::vector<uint16_t>{ORVANE_BUTTON_DOWN}));
        // Resumed by a direct call, because the cup's menu is replaced here and cannot act on a
        // button.
        orvane_course_3d_host_set_paused(h, 0);
        g.after_tick = [](orvane_mesh_race* r, uint8_t(*)[ORVANE_MESH_RACE_REPORT]) { r->over = 1; };
        ticks(*b, 1);
        g.after_tick = nullptr;
        EXPECT_EQ(g.gp_finished_calls, 1);
        const size_t results = lines_with(b->out, "3D GP result: ").size();
        const size_t times = lines_with(b->out, "3D GP time: ").size();
        // On a refusal the host stops before printing, so neither the result lines nor the checks
        // further down apply.
        if (answer == 0) {
            EXPECT_EQ(h->driving, 0) << "a failed cup finish ends the race";
            EXPECT_EQ(results, 0u);
            continue;
        }
        // The race stays in its driving state under the cup's result screen, so later buttons
        // still arrive there.
        EXPECT_EQ(h->driving, 1);
        EXPECT_EQ(results, 8u);
        EXPECT_EQ(times, 8u);
        // Result and podium buttons go to the cup; START does not pause a finished race.
        g.gp_pressed.clear();
        press(*b, ORVANE_BUTTON_START);
        // Set by hand, as the cup code that would reach the podium is replaced.
        h->gp_podium = 1;
        press(*b, ORVANE_BUTTON_A);
        EXPECT_EQ(g.gp_pressed, (std::vector<uint16_t>{ORVANE_BUTTON_START, ORVANE_BUTTON_A}));
        EXPECT_EQ(h->paused, 0);
        // Four more ticks have passed with the race over, so a finish handed over on each tick
        // would show as 5.
        EXPECT_EQ(g.gp_finished_calls, 1) << "the finish runs once";
    }
}

}  // namespace
