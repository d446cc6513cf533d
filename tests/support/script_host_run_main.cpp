// script_host_run [--record LOG [--restart-at TICK] | --verify LOG | --quick-run] [--mods-dir DIR]
//                 PACK COURSE CHARACTER TICKS SCRIPT...
// The script host over Lua files in a headless Time Trial. Each file is one mod's script (its mod
// id the file name without ".lua"); with --mods-dir each SCRIPT is instead the id of a mod in DIR,
// loaded over the pack as the game loads it (its scripts and the mods view's content, so that a
// log recorded so replays with `tova --time-trial-replay ... --mods-dir DIR --mod ID`). Prints
// "mod scripts: N of M active", binds the host to a Time Trial of the course opened from the
// pack, drives it on the autopilot for TICKS ticks, pressing the item button now and then
// (writing the Time Trial's replay log to LOG with --record, restarting the race before tick
// TICK as the Time Trial host restarts one with --restart-at), prints the race's state checksum
// and the mushrooms left, then the host's live count, its tick count and the message on show,
// and ends the race. With --verify the race is the replay LOG's instead (TICKS is not used) and
// its verdict is printed too. With --quick-run the race is a Quick Run driven by the GP smoke's
// automatic driver, and the last line is "race: digest=D item=I".
// Exit 0; 1 for bad operands, a failed race or a replay that does not verify.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/fnv.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_aids.h"
#include "mod_loader/mods_load.h"
#include "mod_scripts/script_host.h"
#include "pack/course_open.h"
#include "race2d/driver_input.h"
#include "race2d/driving_aids.h"
#include "race2d/replay_log.h"
#include "race2d/time_trial.h"
#include "support/fixture_pack.h"

namespace {

constexpr size_t kScriptLimit = 262144;
constexpr uint16_t kItemControl = 0x0040;  // the control word's item bit

bool parse_unsigned(const char* text, unsigned long max, unsigned long* out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > max) return false;
    *out = value;
    return true;
}

std::string mod_id_of(const char* path) {
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    return name;
}

struct loaded_script {
    std::string id;
    uint8_t* bytes = nullptr;
    size_t size = 0;
};

// The autopilot's control word as the driving buttons a player would press, and the item
// button every 150th tick, so that a mushroom is due now and then.
uint8_t autopilot_buttons(uint16_t word, unsigned long tick) {
    uint8_t buttons = 0;
    if (word & ORVANE_CONTROL_ACCELERATE) buttons |= 0x10;
    if (word & ORVANE_CONTROL_BRAKE) buttons |= 0x20;
    if (word & ORVANE_CONTROL_LEFT) buttons |= 0x01;
    if (word & ORVANE_CONTROL_RIGHT) buttons |= 0x02;
    if (word & ORVANE_CONTROL_HOP) buttons |= 0x40;
    if (tick % 150 == 149) buttons |= 0x80;
    return buttons;
}

// FNV-1a 64 over what a Quick Run's race state is: the item random state and, for every racer,
// its position, speed, held item, lap, place, flags and coins.
uint64_t quick_run_digest(const orvane_gp_race_session& s) {
    uint64_t h = TOVA_FNV1A64_OFFSET;
    auto add = [&](uint64_t v) { h = tova_fnv1a64_update(h, &v, sizeof v); };
    add(s.item_random_state);
    for (const orvane_gp_racer& r : s.roster.racers) {
        add(static_cast<uint64_t>(static_cast<int64_t>(r.position_x_q16)));
        add(static_cast<uint64_t>(static_cast<int64_t>(r.position_y_q16)));
        add(static_cast<uint64_t>(static_cast<int64_t>(r.speed_q16)));
        add(r.item_slot.item);
        add(r.lap);
        add(r.rank_slot);
        add(r.flags);
        add(r.coins);
    }
    return h;
}

// A Quick Run of the course (class 0, no options) with the scripts bound, driven by the GP smoke's
// automatic driver for `ticks` ticks with the item button every 150th tick; prints its digest and
// the player's item. 0 or 1 (a failed start or tick).
int run_quick_run(orvane_script_host* host, const orvane_asset_pack* view, const orvane_content_selection* selection,
                  orvane_recovered_race* race, orvane_race_rules* rules, uint32_t course, unsigned long ticks) {
    auto session = std::make_unique<orvane_gp_race_session>();
    auto store = std::make_unique<orvane_presentation_store>();
    auto presentation = std::make_unique<orvane_presentation>();
    const uint8_t slot = static_cast<uint8_t>(rules->setup.record_key.words[6]);
    if (orvane_course_open_presentation(view, selection, race, rules, store.get(), presentation.get(), 0) != 0 ||
        orvane_gp_race_session_init_quick_run(session.get(), rules, slot, 0, 0) != 0 ||
        orvane_gp_race_session_configure_hud(session.get(), &presentation->gp_race_hud, &presentation->hud) != 0 ||
        !orvane_script_host_begin_race(host, session.get(), ORVANE_SCRIPT_MODE_QUICK_RUN, course, 0)) {
        std::fprintf(stderr, "script_host_run: the Quick Run did not start\n");
        return 1;
    }
    int status = 0;
    for (unsigned long t = 0; t < ticks && status == 0; ++t) {
        uint16_t control = orvane_gp_race_smoke_control(session.get(), static_cast<uint32_t>(t));
        if (t % 150 == 149) control |= kItemControl;
        uint32_t phase = 0;
        if (orvane_gp_race_session_tick(session.get(), control, &phase) != 0) {
            std::fprintf(stderr, "script_host_run: race tick %lu failed\n", t + 1);
            status = 1;
        }
    }
    if (status == 0)
        std::printf("race: digest=%016llx item=%u\n", static_cast<unsigned long long>(quick_run_digest(*session)),
                    static_cast<unsigned>(session->roster.racers[0].item_slot.item));
    orvane_script_host_end_race(host);
    session->script_hooks = nullptr;
    return status;
}

int usage() {
    std::fprintf(stderr, "usage: script_host_run [--record LOG [--restart-at TICK] | --verify LOG | --quick-run] "
                         "[--mods-dir DIR] PACK COURSE CHARACTER TICKS SCRIPT...\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* record_path = nullptr;
    const char* verify_path = nullptr;
    if (argc >= 3 && (std::strcmp(argv[1], "--record") == 0 || std::strcmp(argv[1], "--verify") == 0)) {
        (argv[1][2] == 'r' ? record_path : verify_path) = argv[2];
        argc -= 2;
        argv += 2;
    }
    // With --record, `--restart-at TICK` restarts the race before that tick as the Time Trial host
    // restarts it (a restart line in the log, the scripts begun afresh).
    unsigned long restart_at = 0;
    if (argc >= 3 && record_path != nullptr && std::strcmp(argv[1], "--restart-at") == 0 &&
        parse_unsigned(argv[2], 0xFFFFFFFFul, &restart_at)) {
        argc -= 2;
        argv += 2;
    }
    bool quick_run = false;
    if (argc >= 2 && std::strcmp(argv[1], "--quick-run") == 0 && record_path == nullptr && verify_path == nullptr) {
        quick_run = true;
        argc -= 1;
        argv += 1;
    }
    const char* mods_dir = nullptr;
    if (argc >= 3 && std::strcmp(argv[1], "--mods-dir") == 0) {
        mods_dir = argv[2];
        argc -= 2;
        argv += 2;
    }
    unsigned long course = 0, character = 0, ticks = 0;
    if (argc < 6 || !parse_unsigned(argv[2], 0xFFFFFFFFul, &course) ||
        !parse_unsigned(argv[3], 0xFFFFFFFFul, &character) || !parse_unsigned(argv[4], 0xFFFFFFFFul, &ticks))
        return usage();
    if (argc - 5 > static_cast<int>(ORVANE_SCRIPT_HOST_SLOTS)) {
        std::fprintf(stderr, "script_host_run: at most %zu scripts\n", ORVANE_SCRIPT_HOST_SLOTS);
        return 1;
    }

    std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(argv[1]);
    if (!pack || pack->status != 0) {
        std::fprintf(stderr, "script_host_run: cannot open pack %s\n", argv[1]);
        return 1;
    }
    orvane_mods* mods = nullptr;
    const orvane_asset_pack* view = &pack->view;
    if (mods_dir != nullptr) {
        const size_t count = static_cast<size_t>(argc - 5);
        auto ids = std::make_unique<char[][64]>(count);
        for (size_t i = 0; i < count; ++i) std::snprintf(ids[i], sizeof ids[i], "%s", argv[5 + i]);
        mods = orvane_mods_load(&pack->view, mods_dir, ids.get(), count);
        if (mods == nullptr || orvane_mods_loaded_count(mods) != count) {
            std::fprintf(stderr, "script_host_run: cannot load the mods from %s\n", mods_dir);
            orvane_mods_free(mods);
            return 1;
        }
        view = orvane_mods_pack(mods);
    }
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    orvane_content_selection selection{};
    if (orvane_content_registry_select(view, static_cast<uint32_t>(course), static_cast<uint32_t>(character),
                                       &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(view, &selection, race.get(), rules.get(), 0) != 0) {
        std::fprintf(stderr, "script_host_run: cannot open course %lu with character %lu\n", course, character);
        return 1;
    }

    std::vector<loaded_script> scripts;
    int status = 0;
    for (int i = 5; i < argc && status == 0 && mods == nullptr; ++i) {
        loaded_script s;
        s.id = mod_id_of(argv[i]);
        if (orvane_file_read_bounded(argv[i], kScriptLimit, &s.bytes, &s.size) != ORVANE_FILE_READ_OK) {
            std::fprintf(stderr, "script_host_run: cannot read %s\n", argv[i]);
            status = 1;
        }
        scripts.push_back(s);
    }
    orvane_script_host* host = nullptr;
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    if (status == 0) {
        std::vector<orvane_script_entry> entries;
        for (const loaded_script& s : scripts) entries.push_back({s.id.c_str(), s.bytes, s.size});
        if (mods != nullptr) {
            entries.resize(ORVANE_SCRIPT_HOST_SLOTS);
            entries.resize(orvane_script_entries_of_mods(mods, 0, entries.data()));
        }
        host = orvane_script_host_create(entries.data(), entries.size());
        if (host == nullptr) {
            std::fprintf(stderr, "script_host_run: could not create the script host\n");
            status = 1;
        }
    }
    if (status == 0) {
        std::printf("mod scripts: %zu of %zu active\n", orvane_script_host_active_count(host), host->slot_count);
        std::fflush(stdout);
    }
    if (status == 0 && quick_run) {
        status = run_quick_run(host, view, &selection, race.get(), rules.get(), static_cast<uint32_t>(course), ticks);
        orvane_script_host_free(host);
        for (loaded_script& s : scripts) std::free(s.bytes);
        orvane_mods_free(mods);
        return status;
    }
    if (status == 0) {
        if (orvane_recovered_time_trial_init(trial.get(), rules.get()) != 0 ||
            !orvane_script_host_begin_time_trial(host, trial.get(), trial->runtime.session.record_key.words[0])) {
            std::fprintf(stderr, "script_host_run: the Time Trial did not start\n");
            status = 1;
        }
    }
    FILE* log = nullptr;
    if (status == 0 && (record_path != nullptr || verify_path != nullptr)) {
        log = std::fopen(record_path != nullptr ? record_path : verify_path, record_path != nullptr ? "w" : "r");
        if (log == nullptr || (record_path != nullptr && !orvane_recovered_replay_write_header_file(log, trial.get()))) {
            std::fprintf(stderr, "script_host_run: cannot open the replay log\n");
            status = 1;
        }
    }
    if (status == 0 && verify_path != nullptr) {
        size_t replayed = 0;
        const int passed = orvane_recovered_replay_run_file(log, trial.get(), stdout, &replayed);
        std::printf("replay: %s ticks=%zu\n", passed ? "PASS" : "FAIL", replayed);
        if (!passed) status = 1;
    }
    for (unsigned long t = 0; t < ticks && status == 0 && verify_path == nullptr; ++t) {
        if (restart_at != 0 && t == restart_at &&
            (!orvane_recovered_replay_write_action_file(log, ORVANE_RECOVERED_REPLAY_RESTART, 0) ||
             orvane_recovered_time_trial_restart(trial.get()) != 0 ||
             !orvane_script_host_begin_time_trial(host, trial.get(), trial->runtime.session.record_key.words[0]))) {
            std::fprintf(stderr, "script_host_run: the restart failed\n");
            status = 1;
            break;
        }
        const bool racing = trial->runtime.session.phase == ORVANE_RACE_PHASE_RACING;
        const uint8_t buttons = racing ? autopilot_buttons(orvane_recovered_race_smoke_control(&trial->runtime), t) : 0;
        uint32_t phase = 0;
        if (orvane_recovered_time_trial_tick(trial.get(), buttons, &phase) != 0) {
            std::fprintf(stderr, "script_host_run: race tick %lu failed\n", t + 1);
            status = 1;
        } else if (record_path != nullptr &&
                   !orvane_recovered_replay_write_tick_file(log, static_cast<uint32_t>(t), buttons, phase, trial.get())) {
            std::fprintf(stderr, "script_host_run: the replay log could not be written\n");
            status = 1;
        }
    }
    if (log != nullptr && std::fclose(log) != 0 && record_path != nullptr) status = 1;
    if (status == 0) {
        std::printf("race: checksum=%08x mushrooms=%u\n", orvane_recovered_replay_state_checksum(trial.get()),
                    static_cast<unsigned>(trial->mushrooms_remaining));
        const char* message = orvane_script_host_message(host);
        std::printf("script host: live=%zu ticks=%u message=%s\n", orvane_script_host_live_count(host),
                    host->tick_count, message != nullptr ? message : "");
    }
    orvane_script_host_end_race(host);
    trial->script_hooks = nullptr;
    orvane_script_host_free(host);
    for (loaded_script& s : scripts) std::free(s.bytes);
    orvane_mods_free(mods);
    return status;
}
