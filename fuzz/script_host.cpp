// A mod script is outside input: any bytes load or are refused with one line, and a bound race
// of hand-filled state survives the script's hooks: the budgets end every call, the item code
// coming back is 0, the one given or a known item, and ending the race closes every state.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mod_scripts/script_host.h"
#include "race2d/time_trial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* trial = new orvane_recovered_time_trial();
    *trial = orvane_recovered_time_trial{};
    trial->runtime.session.lap_count = 3;
    trial->mushrooms_remaining = 3;
    const orvane_script_entry entry{"fuzz", data, size};
    orvane_script_host* host = orvane_script_host_create(&entry, 1);
    if (host == nullptr) __builtin_trap();
    if (orvane_script_host_begin_time_trial(host, trial, 1) != 1) __builtin_trap();
    if (trial->script_hooks != nullptr) {
        static const uint32_t phases[] = {1, 2, 2, 3};
        for (uint32_t step = 0; step < 4; ++step) {
            trial->runtime.session.phase = phases[step];
            trial->runtime.session.laps_completed = static_cast<uint16_t>(step);
            trial->script_hooks->after_tick(trial->script_hooks->context);
            const uint16_t code = trial->script_hooks->item_use(trial->script_hooks->context, 0, 0x1008);
            if (code != 0 && code != 0x1008 && (code < 0x1000 || code > 0x100C)) __builtin_trap();
        }
    }
    orvane_script_host_end_race(host);
    if (orvane_script_host_live_count(host) != 0) __builtin_trap();
    orvane_script_host_free(host);
    return 0;
}
