// script_host_run [--record LOG | --verify LOG] PACK COURSE CHARACTER TICKS SCRIPT...: the script
// host over Lua files in a headless Time Trial. Each file is one mod's script (its mod id the file
// name without ".lua"). Prints "mod scripts: N of M active", binds the host to a Time Trial of the
// course opened from the pack, drives it on the autopilot for TICKS ticks, pressing the item button
// now and then (writing the Time Trial's
// replay log to LOG with --record), prints the race's state checksum and the mushrooms left, then
// the host's live count, its tick count and the message on show, and ends the race. With --verify
// the race is the replay LOG's instead (TICKS is not used) and its verdict is printed too.
// Exit 0; 1 for bad operands, a failed race or a replay that does not verify.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "mod_scripts/script_host.h"
#include "pack/course_open.h"
#include "race2d/driver_input.h"
#include "race2d/driving_aids.h"
#include "race2d/replay_log.h"
#include "race2d/time_trial.h"
#include "support/fixture_pack.h"

namespace {

constexpr size_t kScriptLimit = 262144;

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

int usage() {
    std::fprintf(stderr, "usage: script_host_run [--record LOG | --verify LOG] PACK COURSE CHARACTER TICKS SCRIPT...\n");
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
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    orvane_content_selection selection{};
    if (orvane_content_registry_select(&pack->view, static_cast<uint32_t>(course), static_cast<uint32_t>(character),
                                       &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack->view, &selection, race.get(), rules.get(), 0) != 0) {
        std::fprintf(stderr, "script_host_run: cannot open course %lu with character %lu\n", course, character);
        return 1;
    }

    std::vector<loaded_script> scripts;
    int status = 0;
    for (int i = 5; i < argc && status == 0; ++i) {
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
        host = orvane_script_host_create(entries.data(), entries.size());
        if (host == nullptr) {
            std::fprintf(stderr, "script_host_run: could not create the script host\n");
            status = 1;
        }
    }
    if (status == 0) {
        std::printf("mod scripts: %zu of %zu active\n", orvane_script_host_active_count(host), scripts.size());
        std::fflush(stdout);
        if (orvane_recovered_time_trial_init(trial.get(), rules.get()) != 0 ||
            !orvane_script_host_begin_time_trial(host, trial.get(), static_cast<uint32_t>(course))) {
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
    return status;
}
