/*
 * Picks one rumble pulse kind per race tick from what changed since the tick before, and maps a
 * kind to motor strengths. orvane_rumble_step compares the block and the two request sequences
 * with the values kept in orvane_rumble_state, then stores the current ones, so ticks must arrive
 * in order. Later tests may override the kind chosen by earlier ones.
 */
#include "audio_state/driver_audio.h"

namespace {

bool ground_5_6_13(uint8_t kind) { return kind == 5 || kind == 6 || kind == 13; }
bool ground_7_8(uint8_t kind) { return kind == 7 || kind == 8; }

}  // namespace

orvane_rumble_pulse_values orvane_rumble_pulse(int kind) {
    static constexpr orvane_rumble_pulse_values kPulses[7] = {
        {0, 0, 0},
        {0x2000, 0x6000, 180},
        {0x6000, 0x2000, 90},
        {0x5000, 0x3000, 110},
        {0x9000, 0x5000, 350},
        {0xC000, 0x8000, 400},
        {0xFFFF, 0x9000, 500},
    };
    if (kind < 0 || kind > 6) return {0, 0, 0};
    return kPulses[kind];
}

int orvane_rumble_step(orvane_rumble_state* state, const orvane_rumble_inputs* inputs) {
    if (!state || !inputs || !inputs->block || !inputs->sound || !inputs->voice) return 0;
    const orvane_driver_audio_block& block = *inputs->block;
    int kind = 0;
    if (state->primed) {
        if (inputs->sound->sequence != state->last_sound_sequence) {
            switch (inputs->sound->song) {
                case 125: kind = 1; break;
                case 133:
                case 162:
                case 165: kind = 0; break;
                case 160: kind = 5; break;
                default: kind = 3; break;
            }
        }
        // A new voice counts only when the sound chose nothing: with song 160 the kind stays 5,
        // with song 133 it becomes 1.
        if (inputs->voice->sequence != state->last_voice_sequence && kind == 0) kind = 1;
        // Only entry into the group pulses: ground 4 to 5 does, 5 to 6 does not.
        if (ground_5_6_13(block.ground_kind) && !ground_5_6_13(state->last_ground_kind)) kind = 5;
        else if (ground_7_8(block.ground_kind) && !ground_7_8(state->last_ground_kind) && kind < 5) kind = 4;
        if (block.fall_flag && !state->last_fall) kind = 5;
        if (block.spin_timer > 0 && state->last_spin <= 0) kind = 5;
        if (block.hazard_kind) kind = 6;
        if (block.chain_hit_flag && state->chain_latch && kind < 3) kind = 2;
        // Set after the test above, so a landing arms the latch for later ticks only.
        if (block.landing_event) state->chain_latch = 1;
        else if (block.chain_hit_flag || block.hazard_kind) state->chain_latch = 0;
    }
    state->last_sound_sequence = inputs->sound->sequence;
    state->last_voice_sequence = inputs->voice->sequence;
    state->last_ground_kind = block.ground_kind;
    state->last_fall = block.fall_flag;
    state->last_spin = block.spin_timer;
    state->primed = 1;
    return kind;
}
