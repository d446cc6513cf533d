// The built-in store's example mods do what their catalog entries say: their scripts, read out of
// the carried archives, run in the script host over hand-filled races.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mod_manager/store_builtin.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_archive.h"
#include "gp2d/gp_session.h"
#include "race2d/time_trial.h"

namespace {

// Runs the store's built-in example scripts in a real script host and checks what they do to a
// race. A script's text is read out of its carried archive, a host is created with that one
// script, and a begin call binds the host to a hand-filled race record. The tests then change laps
// or phases in the record and call the host's hooks themselves, as a running race would. Results
// are read back from the record's item slots, the host's message and the captured output. The
// begin call has to come before the hooks, since it opens the script's state for that race.
struct host_free {
    void operator()(orvane_script_host* h) const { orvane_script_host_free(h); }
};
using host_ptr = std::unique_ptr<orvane_script_host, host_free>;

// The main.lua of a built-in archive.
std::string builtin_script(const char* url) {
    // Takes the first payload whose url matches. If none does, the test is marked failed and an
    // empty script is returned, so the caller still gets a string.
    for (const orvane_store_builtin_payload& p : orvane_store_builtin_payloads) {
        if (std::strcmp(p.url, url) != 0) continue;
        // The archive is opened over a heap copy, not over the carried bytes, and this function
        // leaves that copy with the opener.
        auto* bytes = static_cast<uint8_t*>(std::malloc(p.size));
        std::memcpy(bytes, p.bytes, p.size);
        char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        orvane_mod_archive* archive = orvane_mod_archive_open_memory(bytes, p.size, nullptr, error);
        EXPECT_NE(archive, nullptr) << error;
        if (archive == nullptr) return "";
        size_t size = 0;
        uint8_t* text = orvane_mod_archive_read(archive, "main.lua", 1 << 16, &size, error);
        // The text is taken by its size, not up to a zero byte, and copied before the buffer is
        // freed. Buffer and archive are released separately.
        std::string script(reinterpret_cast<char*>(text), size);
        std::free(text);
        orvane_mod_archive_free(archive);
        return script;
    }
    ADD_FAILURE() << url;
    return "";
}

host_ptr host_of(const char* id) {
    const std::string text = builtin_script((std::string("builtin://") + id).c_str());
    // The entry only points into text, which ends with this function, while the host lives on and
    // begins races later.
    const orvane_script_entry entry{id, reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    host_ptr host(orvane_script_host_create(&entry, 1));
    // An active count of 1 means the script passed its test-load; without this check a broken
    // example would just look like one that does nothing.
    EXPECT_EQ(orvane_script_host_active_count(host.get()), 1u);
    return host;
}

// Eight karts, one local player, on lap 1 of 3, racing.
std::unique_ptr<orvane_gp_race_session> make_session() {
    auto session = std::make_unique<orvane_gp_race_session>();
    session->runtime.session.phase = 2;
    session->runtime.session.lap_count = 3;
    session->roster.racer_count = 8;
    for (uint8_t k = 0; k < 8; ++k) {
        session->roster.racers[k].lap = 128;
        // Slots go up in twos, so kart index 3 has slot 6 and stands fourth.
        session->roster.racers[k].rank_slot = static_cast<uint16_t>(2 * k);
        session->roster.racers[k].character = k;
    }
    return session;
}

void tick(orvane_script_host* host) { host->hooks.after_tick(host->hooks.context); }

// No message is turned into an empty string, so a test can compare the result directly without a
// null check.
std::string shown(const orvane_script_host* host) {
    const char* m = orvane_script_host_message(host);
    return m != nullptr ? m : "";
}

TEST(StoreBuiltinScripts, BananaSwapTurnsSingleGreenShellsAndRefusesNettikShells) {
    host_ptr host = host_of("item-swap");
    auto session = make_session();
    ASSERT_EQ(orvane_script_host_begin_race(host.get(), session.get(), 0, 1, 0), 1);
    testing::internal::CaptureStderr();
    const struct {
        uint16_t used;
        // The hook's result is the code the race goes on with: 0x1000 becomes a banana (0x1005),
        // 0x1004 is cancelled with 0, and the last three come back as they went in.
        uint16_t becomes;
    } rows[] = {{0x1000, 0x1005}, {0x1004, 0}, {0x1001, 0x1001}, {0x1002, 0x1002}, {0x1007, 0x1007}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.used);
        EXPECT_EQ(host->hooks.item_use(host->hooks.context, 0, r.used), r.becomes);
    }
    // A script that failed would be disabled and would also leave codes unchanged, so the empty
    // stderr is what shows that the last three rows were really decided by the script.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StoreBuiltinScripts, FinalLapMushroomFillsOnlyAnEmptySlotOnTheLastLap) {
    // One pass has an empty slot and one has a banana in it. Host and session are made anew, so
    // nothing carries over from the first pass.
    for (const uint16_t held : {uint16_t{0}, uint16_t{0x1005}}) {
        SCOPED_TRACE(held);
        host_ptr host = host_of("lap-bonus");
        auto session = make_session();
        session->roster.racers[0].item_slot.item = held;
        ASSERT_EQ(orvane_script_host_begin_race(host.get(), session.get(), 0, 1, 0), 1);
        testing::internal::CaptureStderr();
        // The kart's lap number (the roster's count above 128) rises to 2: not yet.
        session->roster.racers[0].lap = 130;
        tick(host.get());
        EXPECT_EQ(shown(host.get()), "");
        EXPECT_EQ(session->roster.racers[0].item_slot.item, held);
        session->roster.racers[0].lap = 131;  // lap 3 of 3: the last lap
        session->roster.racers[3].lap = 131;  // a computer kart gets nothing
        tick(host.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // With a banana in the slot the script stays silent too: the message appears only when the
        // item was given.
        EXPECT_EQ(shown(host.get()), held == 0 ? "FINAL LAP MUSHROOM" : "");
        EXPECT_EQ(session->roster.racers[0].item_slot.item, held == 0 ? 0x1007 : held);
        EXPECT_EQ(session->roster.racers[3].item_slot.item, 0);
    }
}

TEST(StoreBuiltinScripts, LuckyStartDrawsTheSameItemForTheSameRace) {
    // Both passes start a race with the same values and record their item, so a draw that depended
    // on anything else could differ at the end.
    uint16_t drawn[2] = {0, 0};
    for (uint16_t& item : drawn) {
        host_ptr host = host_of("lucky-start");
        auto session = make_session();
        // The script greets before the start (phase 1) and draws once the race runs (phase 2), so
        // the phase is changed between the two ticks.
        session->runtime.session.phase = 1;
        ASSERT_EQ(orvane_script_host_begin_race(host.get(), session.get(), 0, 1, 0), 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tick(host.get());
        EXPECT_EQ(shown(host.get()), "LUCKY START");
        session->runtime.session.phase = 2;
        tick(host.get());
        item = session->roster.racers[0].item_slot.item;
        const char* name = orvane_script_item_name(item);
        // A code without a name ends the test here, before the null could be read as a string.
        ASSERT_NE(name, nullptr);
        std::string upper = name;
        // Messages are shown in capitals, so the item's name is raised to match. The cast is
        // needed because toupper is undefined for negative char values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(shown(host.get()), "LUCKY DRAW " + upper);
        // Item use by the human kart is logged.
        EXPECT_EQ(host->hooks.item_use(host->hooks.context, 0, 0x1005), 0x1005);
        // Scripts count karts from 1, so kart 0 of the hook call is logged as kart 1.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[lucky-start] kart 1 uses banana\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(drawn[0], drawn[1]);

    // A Time Trial only announces the draw.
    host_ptr host = host_of("lucky-start");
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    // The trial is already racing at its first tick, so the draw comes at once.
    trial->runtime.session.phase = 2;
    trial->runtime.session.lap_count = 3;
    trial->mushrooms_remaining = 3;
    ASSERT_EQ(orvane_script_host_begin_time_trial(host.get(), trial.get(), 1), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    tick(host.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // rfind with position 0 tests for a prefix; the drawn item after it is left open.
    EXPECT_EQ(out.rfind("[lucky-start] lucky draw: ", 0), 0u) << out;
    EXPECT_EQ(shown(host.get()).rfind("LUCKY DRAW ", 0), 0u);
    // The announced draw must not change the trial's own mushrooms.
    EXPECT_EQ(trial->mushrooms_remaining, 3);
}

}  // namespace
