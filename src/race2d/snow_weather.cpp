/*
 * Moves a small set of snow flakes by one tick and copies them into the entries the renderer
 * reads. Init clears the state and stores the camera as the anchor; a tick works from the camera's
 * movement since that anchor, moves falling flakes, counts down waiting ones, then stores the new
 * anchor and rewrites the entries. A flake alternates between falling and waiting, and its phase
 * field changes meaning with it. The random state is shared with the caller, so the number and
 * order of draws must stay the same for a race to repeat exactly.
 */
#include "race2d/snow_weather.h"

#include "race2d/visual_random.h"

namespace {

// Distances are 16.16 pixels, so a fall of 0x3000 is 0.1875 pixels a tick. The "ahead" values
// apply when the tick's forward movement g is above zero, the "other" values when it is zero or
// negative.
struct kind_constants {
    int32_t fall_ahead, fall_other;
    int32_t sway_ahead, sway_other;
    int32_t side_divisor;
    int32_t phase_step;
    int32_t lower_limit;
    int32_t growth_threshold;  // 0: never grows
};

constexpr kind_constants kSmall{0x3000, 0x4800, 8, 16, 4, 256, 0x540000, 0x480000};
constexpr kind_constants kMedium{0x6800, 0x9000, 16, 32, 2, 320, 0x6E0000, 0x500000};
constexpr kind_constants kLarge{0xC000, 0x10000, 24, 48, 1, 384, 0xA00000, 0};

const kind_constants& constants_of(uint32_t kind) {
    if (kind <= 1) return kSmall;
    if (kind == 2) return kMedium;
    return kLarge;
}

// The raw stepped state; every draw is 0 without a state.
uint32_t draw(uint32_t* random_state) { return random_state ? orvane_visual_random_step(random_state) : 0; }

// The mask wraps the index, so negative ones work too: -1 reads entry 1023.
int32_t sine_at(const int32_t* sine, int32_t index) { return sine[index & 0x3FF]; }

// Makes four draws in a fixed order whatever the kind turns out to be, so a respawn advances the
// random state by the same amount each time.
void respawn(orvane_snow_flake& flake, const uint8_t* kinds, uint32_t* random_state) {
    const uint32_t r1 = draw(random_state);
    const uint32_t r2 = draw(random_state);
    const uint32_t r3 = draw(random_state);
    const uint32_t r4 = draw(random_state);
    const uint16_t kind = kinds[(r1 >> 16) & 7];
    flake.kind = kind;
    flake.phase = static_cast<int16_t>((r2 >> 16) & 0x7FFF);
    // Columns run from 0 to 315 in steps of 5. Those from 250 up lie past the tick's 248-pixel
    // limit, so such a flake soon waits again unless the motion brings it back.
    flake.x = static_cast<int32_t>(((r3 >> 16) & 0x3F) * 5) * 65536;
    const int32_t base = kind <= 1 ? 16 : 0;
    const uint32_t mask = kind <= 2 ? 31 : 15;
    // First rows by kind: 8 to 39 for 0 and 1, -8 to 23 for 2, -8 to 7 for larger ones.
    flake.y = (base + static_cast<int32_t>((r4 >> 16) & mask) - 8) * 65536;
    flake.active = 1;
    flake.flags = 1;
    flake.growth = 0;
}

int init_common(orvane_snow_weather* state, const orvane_snow_weather_rules* rules, int32_t camera_x, int32_t camera_y,
                uint16_t camera_yaw, int allowed) {
    if (!state) return -1;
    // Checked before the state is cleared, so invalid rules leave it as it was.
    if (rules && !orvane_snow_weather_rules_valid(rules)) return -1;
    *state = {};
    state->anchor_x = camera_x;
    state->anchor_y = camera_y;
    state->anchor_yaw = static_cast<int16_t>(camera_yaw);
    state->initialized = 1;
    if (!rules) return 0;
    state->enabled = (rules->enabled && allowed) ? 1 : 0;
    for (uint32_t i = 0; i < rules->particle_count && i < ORVANE_SNOW_FLAKES; ++i) {
        // Flakes start inactive, with their index as the countdown, which staggers the first
        // arrivals: flake 0 comes due on the first tick, flake 3 on the fourth.
        state->flakes[i].y = -16 * 65536;
        state->flakes[i].phase = static_cast<int16_t>(i);
    }
    orvane_snow_weather_snapshot(state, rules, 0);
    return state->enabled ? 1 : 0;
}

}  // namespace

int orvane_snow_weather_init(orvane_snow_weather* state, const orvane_snow_weather_rules* rules, int32_t camera_x,
                             int32_t camera_y, uint16_t camera_yaw) {
    return init_common(state, rules, camera_x, camera_y, camera_yaw, 1);
}

int orvane_snow_weather_init_allowed(orvane_snow_weather* state, const orvane_snow_weather_rules* rules,
                                     int32_t camera_x, int32_t camera_y, uint16_t camera_yaw, int allowed) {
    return init_common(state, rules, camera_x, camera_y, camera_yaw, allowed);
}

int orvane_snow_weather_tick(orvane_snow_weather* state, const orvane_snow_weather_rules* rules,
                             const orvane_snow_input* input, const int32_t* sine, size_t sine_length,
                             uint32_t* random_state) {
    if (!state || !input) return -1;
    if (!rules) return 0;
    if (!orvane_snow_weather_rules_valid(rules) || !state->initialized) return -1;
    if (!rules->enabled || !state->enabled) return 0;
    // The anchor is not moved here, so the next tick that runs sees the camera movement of the
    // skipped ones as well.
    if (input->skip) return 1;
    if (!sine || sine_length < 1024) return -1;

    // The difference of two 32-bit positions may not fit 32 bits.
    const int64_t dx = static_cast<int64_t>(input->camera_x) - state->anchor_x;
    const int64_t dy = static_cast<int64_t>(input->camera_y) - state->anchor_y;
    const int32_t a = static_cast<int16_t>(static_cast<uint16_t>(input->camera_yaw - 0x4000)) / 64;
    const int64_t s = sine_at(sine, a);
    const int64_t c = sine_at(sine, 256 - a);
    // Dividing before multiplying drops movement of less than half a unit on an axis (two units
    // for f).
    const int32_t g = static_cast<int32_t>((dx / 32768) * c + (dy / 32768) * s);
    const int32_t f = static_cast<int32_t>((dx / 131072) * s + (dy / 131072) * c);
    // At g == 0 the second eight choices are used, yet the flakes still move with the "other"
    // constants.
    const uint8_t* kinds = g >= 0 ? rules->stage_choices + 8 : rules->stage_choices;
    const bool ahead = g > 0;
    // The 16-bit wrap keeps a turn across zero small: from 0xFFF0 to 0x0010 gives -32, which moves
    // flakes half a pixel left.
    const int32_t turn = static_cast<int16_t>(static_cast<uint16_t>(state->anchor_yaw) - input->camera_yaw);

    for (uint32_t i = 0; i < rules->particle_count && i < ORVANE_SNOW_FLAKES; ++i) {
        orvane_snow_flake& flake = state->flakes[i];
        if (flake.active) {
            // The starting kind governs the whole step, even after flake.kind changes below. A
            // kind 2 flake can thus be raised twice in one tick and end as 4.
            const uint16_t k = flake.kind;
            const kind_constants& kc = constants_of(k);
            const int16_t phase = flake.phase;
            const int16_t next_phase = static_cast<int16_t>(static_cast<uint16_t>(phase + kc.phase_step));
            // Only the change in sine is added, so the sway cancels out over a full cycle while
            // its multiplier stays the same.
            const int32_t sway = sine_at(sine, next_phase / 64) - sine_at(sine, phase / 64);
            flake.phase = next_phase;
            flake.y += ahead ? kc.fall_ahead : kc.fall_other;
            flake.x = static_cast<int32_t>(static_cast<int64_t>(flake.x) + turn * 1024 +
                                           static_cast<int64_t>(sway) * (ahead ? kc.sway_ahead : kc.sway_other) +
                                           f / kc.side_divisor);
            if (k == 2 || (k >= 3 && ahead)) {
                if (flake.y > 0x500000)
                    flake.y += static_cast<int32_t>((static_cast<int64_t>((flake.y - 0x3C0000) >> 16) * g) >> 6);
                if (flake.y > 0x460000) {
                    if (flake.kind == 2) flake.kind = 3;
                    // Pushes the flake away from column 120 when g is positive, more strongly the
                    // lower it is. With g = 65536, x = 140 and y = 92, it moves 19200, about 0.29
                    // pixels.
                    const int64_t across = (static_cast<int64_t>((flake.x - 0x780000) / 65536) * g) / 32;
                    flake.x = static_cast<int32_t>(flake.x + (across * ((flake.y - 0x200000) >> 15)) / 256);
                }
            }
            if (k <= 2) {
                flake.growth += g;
                if (flake.growth >= kc.growth_threshold) {
                    // The remainder carries over to the next size; moving backward lowers the
                    // total again.
                    flake.growth -= kc.growth_threshold;
                    flake.kind = static_cast<uint16_t>(flake.kind + 1);
                }
            }
            // The unsigned comparison catches both edges, since a negative x becomes a huge value.
            if (static_cast<uint32_t>(flake.x) > 0xF80000u) {
                flake.flags &= static_cast<uint16_t>(~1u);
                flake.active = 0;
                flake.phase = static_cast<int16_t>((draw(random_state) >> 16) & 0x1F);
            }
            // A flake past both limits draws twice, and this longer wait of 20 to 83 replaces the
            // first.
            if (flake.y > kc.lower_limit) {
                flake.flags &= static_cast<uint16_t>(~1u);
                flake.active = 0;
                flake.phase = static_cast<int16_t>(((draw(random_state) >> 16) & 0x3F) + 20);
            }
        } else {
            flake.phase = static_cast<int16_t>(flake.phase - 1);
            if (flake.phase < 0) {
                // Flakes 10 and 11 return only while g and f are both zero; otherwise they draw
                // another wait of 0 to 31.
                if (i < 10 || (g == 0 && f == 0))
                    respawn(flake, kinds, random_state);
                else
                    flake.phase = static_cast<int16_t>((draw(random_state) >> 16) & 0x1F);
            }
        }
    }
    state->anchor_x = input->camera_x;
    state->anchor_y = input->camera_y;
    state->anchor_yaw = static_cast<int16_t>(input->camera_yaw);
    orvane_snow_weather_snapshot(state, rules, input->parity);
    return 1;
}

void orvane_snow_weather_snapshot(orvane_snow_weather* state, const orvane_snow_weather_rules* rules, uint8_t parity) {
    if (!state || !rules) return;
    // Clearing all entries first leaves those beyond the particle count empty.
    for (orvane_snow_render_entry& e : state->render) e = {};
    state->render_count = rules->particle_count;
    state->render_parity = parity & 1;
    state->render_enabled = state->enabled;
    state->render_valid = 1;
    for (uint32_t i = 0; i < rules->particle_count && i < ORVANE_SNOW_FLAKES; ++i) {
        const orvane_snow_flake& flake = state->flakes[i];
        orvane_snow_render_entry& e = state->render[i];
        const uint8_t y_byte = static_cast<uint8_t>(flake.y >> 16);
        e.x = static_cast<uint8_t>(flake.x >> 16);
        e.y = y_byte;
        e.size = flake.kind <= 1 ? 0 : (flake.kind == 2 ? 1 : 2);
        const bool visible = (flake.flags & 1) != 0;
        // Even flakes are set on parity 0 and odd ones on parity 1; shown below ignores parity.
        e.blink = state->enabled && (i & 1) == state->render_parity && visible ? 1 : 0;
        e.x_q16 = flake.x & 0xFFFFFF;
        // Rows whose byte is 160 or more count as above the screen: a y of -16 has byte 240 and
        // comes out as -16 again.
        e.y_q16 = (flake.y & 0xFFFFFF) - (y_byte >= 160 ? 0x1000000 : 0);
        e.shown = state->enabled && flake.active && visible ? 1 : 0;
    }
}
