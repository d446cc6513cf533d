// The developer aids' variables come from the environment: any text is either refused or gives
// values inside their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devruns/developer_aids.h"
#include "devruns/shell_3d_aids.h"

// Each parser is held to its contract: it may refuse the text, but whatever it accepts must lie in
// range, and a trap marks a breach. Outputs are checked only after acceptance. The parsers see the
// text up to its first zero byte, while the last loop tests every input byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();

    int32_t routes[4] = {};
    if (aid_mesh_routes_parse(t, routes))
        for (int32_t r : routes)
            if (r < -1 || r > int32_t(GAME_SHELL_MESH_ROUTE_MAX)) __builtin_trap();

    int32_t target = 0;
    uint32_t families = 0;
    // Accepted text must set at least one family bit and none outside the mask.
    if (aid_mesh_hazards_parse(t, &target, &families) &&
        (target < -1 || target > 3 || families == 0 || (families & ~GAME_SHELL_HAZARD_ALL_FAMILIES)))
        __builtin_trap();

    uint32_t start = 0;
    uint32_t end = 0;
    // The order is tested first because the subtraction is unsigned: 3 - 5 would wrap to
    // 4294967294.
    if (aid_mesh_trace_parse(t, &start, &end) && (end < start || end - start > GAME_SHELL_MESH_TRACE_SPAN))
        __builtin_trap();

    uint32_t ticks[SHELL_3D_SHOT_TICKS] = {};
    uint32_t count = 0;
    if (shell_3d_shot_ticks_parse(t, ticks, &count) && (count == 0 || count > SHELL_3D_SHOT_TICKS)) __builtin_trap();

    unsigned value = 0;
    if (aid_decimal(t, 255, &value) && value > 255) __builtin_trap();
    if (menu_tour_delay_parse(t, &value) && value > MENU_TOUR_DELAY_MAX_MS) __builtin_trap();

    for (char c : text)
        if (menu_tour_token(c).kind == menu_tour_kind::press && menu_tour_token(c).button == 0) __builtin_trap();
    return 0;
}
