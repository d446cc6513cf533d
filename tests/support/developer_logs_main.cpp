// developer_logs FIXTURE_PACK MENUS_PACK DIR [MODS_DIR MOD_ID]: the logs the developer replay commands are tested
// with. From fixture.pack's course driven by the steering aid: "finished.log" (the whole race to
// its finish), "cut.log" (its first 100 ticks) and "bad-header.log"; from menus.pack's menus:
// "frontend.replay", a short menu session recorded as the game shell records one. With MODS_DIR
// and MOD_ID also "modded.log": the finished race over fixture.pack with that mod loaded, so its
// header carries the mods view's digest.
#include <cstdio>
#include <memory>
#include <string>

#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "frontend/input_replay.h"
#include "mod_loader/mods_load.h"
#include "pack/course_open.h"
#include "race2d/replay_log.h"
#include "race2d/time_trial.h"
#include "support/fixture_pack.h"
#include "support/steering_aid_buttons.h"

namespace {

constexpr uint32_t race_tick_limit = 60000;
constexpr uint32_t cut_ticks = 100;

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// Records the aided race of course 1 with character 1, at most `limit` ticks or to its finish.
bool write_race_log(const orvane_asset_pack* pack, const std::string& path, uint32_t limit) {
    orvane_content_selection selection{};
    auto course = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    auto race = std::make_unique<orvane_recovered_time_trial>();
    if (orvane_content_registry_select(pack, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(pack, &selection, course.get(), rules.get(), 0) != 0 ||
        orvane_recovered_time_trial_init(race.get(), rules.get()) != 0)
        return false;
    file_handle log(std::fopen(path.c_str(), "w"));
    if (!log || !orvane_recovered_replay_write_header_file(log.get(), race.get())) return false;
    for (uint32_t k = 0; k < limit && race->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED; ++k) {
        const uint8_t buttons = aid_buttons(*race);
        uint32_t phase = 0;
        if (orvane_recovered_time_trial_tick(race.get(), buttons, &phase) != 0 ||
            !orvane_recovered_replay_write_tick_file(log.get(), k, buttons, phase, race.get()))
            return false;
    }
    return limit < race_tick_limit || race->runtime.session.phase == ORVANE_RACE_PHASE_FINISHED;
}

struct menus {
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    orvane_frontend_flow flow{};
};

// Title, A to the mode page, right, A, then back out once, with the shell's consume lines.
bool write_frontend_replay(const orvane_asset_pack* pack, const std::string& path) {
    auto m = std::make_unique<menus>();
    if (!build_frontend_config(pack, m->slots, m->sets, &m->config) || !orvane_frontend_flow_init(&m->flow, &m->config) ||
        !orvane_frontend_flow_settle_title(&m->flow) || !orvane_frontend_configure_motion(pack, &m->flow))
        return false;
    file_handle out(std::fopen(path.c_str(), "wb"));
    if (!out || orvane_frontend_input_replay_write_header_file(out.get()) != ORVANE_INPUT_REPLAY_OK) return false;
    struct press {
        uint32_t tick;
        uint16_t buttons;
    };
    const press presses[] = {{60, 0x1}, {160, 0x10}, {200, 0x1}, {300, 0x2}};
    for (uint32_t tick = 0; tick < 400; ++tick) {
        uint16_t buttons = 0;
        for (const press& p : presses)
            if (p.tick == tick) buttons = p.buttons;
        if (!orvane_frontend_flow_tick(&m->flow, buttons) ||
            orvane_frontend_input_replay_write_tick_file(out.get(), tick, buttons, &m->flow) != ORVANE_INPUT_REPLAY_OK)
            return false;
        if (m->flow.event_count &&
            orvane_frontend_input_replay_write_consume_file(out.get(), &m->flow) != ORVANE_INPUT_REPLAY_OK)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: developer_logs FIXTURE_PACK MENUS_PACK DIR [MODS_DIR MOD_ID]\n");
        return 2;
    }
    const std::unique_ptr<fixture_pack_file> fixture = fixture_pack_load(argv[1]);
    const std::unique_ptr<fixture_pack_file> menus_file = fixture_pack_load(argv[2]);
    const std::string dir = argv[3];
    if (fixture->status != 0 || menus_file->status != 0) {
        std::fprintf(stderr, "developer_logs: a pack did not open\n");
        return 1;
    }
    file_handle bad(std::fopen((dir + "/bad-header.log").c_str(), "w"));
    bool ok = bad && std::fputs("TOVA-RECOVERED-REPLAY 66 nonsense\n", bad.get()) >= 0;
    bad.reset();
    ok = ok && write_race_log(&fixture->view, dir + "/finished.log", race_tick_limit);
    ok = ok && write_race_log(&fixture->view, dir + "/cut.log", cut_ticks);
    ok = ok && write_frontend_replay(&menus_file->view, dir + "/frontend.replay");
    if (ok && argc == 6) {
        char row[1][64] = {};
        std::snprintf(row[0], sizeof row[0], "%s", argv[5]);
        orvane_mods* mods = orvane_mods_load(&fixture->view, argv[4], row, 1);
        ok = mods != nullptr && orvane_mods_loaded_count(mods) == 1 &&
             write_race_log(orvane_mods_pack(mods), dir + "/modded.log", race_tick_limit);
        orvane_mods_free(mods);
    }
    if (!ok) std::fprintf(stderr, "developer_logs: a log could not be written\n");
    return ok ? 0 : 1;
}
