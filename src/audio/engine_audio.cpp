/*
 * Turns a driver's audio block into sound requests, one small step at a time. The rev ticks move
 * the simulated rev, the pitch function bends it into a pitch, and the engine step looks up a
 * volume for that pitch and chooses a song. Engine, tire, surface and jump steps share one control
 * record: the tire step sets skid, which holds back surface sounds, and the power-slide bit is
 * cleared by three of them. A song of 0 in an output means no new song. Outputs are zeroed before
 * the rules run, so an early return asks for nothing.
 */
#include "audio/engine_audio.h"

namespace {

constexpr uint16_t kAccelerate = 0x8000;
constexpr uint16_t kBrake = 0x4000;
constexpr uint16_t kSteering = 0x0300;
constexpr uint8_t kRunningGiven = 1;
constexpr uint8_t kIdleGiven = 2;
constexpr uint8_t kPowerSlide = 0x10;
constexpr uint8_t kEngineCut = 0x20;
constexpr uint16_t kPowerSlideSong = 164;

bool silent(const orvane_driver_audio_block& b) { return (b.flags & 0x20) != 0; }
bool airborne(const orvane_driver_audio_block& b) { return (b.air_flags & 0x08) != 0; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi
                                                                               : v; }

// a x (a x a / 4096) / 4096, divisions toward zero.
int64_t cube(int64_t a) { return a * (a * a / 4096) / 4096; }

// Keeps the low 16 bits, so a value out of range wraps instead of stopping at the limit: 32768
// becomes -32768.
int16_t as_i16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// The revving of the prestart, and of state 7 with bigger steps.
void rev_up_and_down(orvane_engine_control& c, uint16_t control_word, int32_t falling, int32_t rising,
                     int32_t released) {
    // Works on a wider copy so that a step past either end is still exact when the direction tests
    // read it; the clamp comes last.
    int32_t rev = c.rev;
    if (control_word & kAccelerate) {
        if (c.rev_direction == -1) {
            rev -= falling;
            // With the prestart steps, 4032 falls to 3520, which is still above the threshold,
            // then to 3008, where the direction turns back to rising. With state 7's step of 4096
            // one fall gives -64, stored as 0.
            if (rev <= 3519) c.rev_direction = 0;
        } else {
            rev += rising;
            if (rev > 4031) c.rev_direction = -1;
        }
    } else if (c.rev_direction == 0) {
        // Without the accelerator the rev drops only while the direction is 0. With the direction
        // at -1 it holds its value until the accelerator is pressed again.
        rev -= released;
    }
    c.rev = static_cast<int16_t>(clamp(rev, 0, 4032));
}

// The pitch picks one of 16 curve points, 256 apart: 3584 gives 14, 4096 and above give 15, and a
// negative pitch gives 0. The character is not checked here, so callers must have limited it to 0
// to 7.
uint16_t curve_volume(const orvane_engine_sound_rules& rules, uint32_t character, int32_t pitch, uint8_t* index) {
    const int32_t i = clamp(pitch / 256, 0, 15);
    if (index != nullptr) *index = static_cast<uint8_t>(i);
    return rules.volume_curve[character][i];
}

uint16_t song_of(int16_t song) { return static_cast<uint16_t>(song); }

}  // namespace

void orvane_engine_control_init(orvane_engine_control* control) {
    if (control != nullptr) *control = orvane_engine_control{};
}

void orvane_engine_control_prestart_tick(orvane_engine_control* control, uint16_t control_word) {
    if (control != nullptr) rev_up_and_down(*control, control_word, 512, 32, 256);
}

int32_t orvane_engine_control_race_tick(orvane_engine_control* control, const orvane_engine_rev_group* group,
                                        const orvane_driver_audio_block* block) {
    if (control == nullptr || group == nullptr || block == nullptr) return 0;
    orvane_engine_control& c = *control;
    const orvane_driver_audio_block& b = *block;
    // Returns before the rev is touched, so the result here is a number made from the state and
    // must not be read as a rev.
    if (b.state >= 1 && b.state <= 6) return b.state - 1;
    int32_t rev = c.rev;
    if (b.state == 7) {
        rev_up_and_down(c, b.control_word, 4096, 256, 2048);
        rev = c.rev;
    } else if (b.state == 8 || b.ground_kind == 13 || (b.ground_kind >= 5 && b.ground_kind <= 7 && b.ramp_value == 0)) {
        // Steps are added, so a step that lowers the rev has to be negative in the group. This
        // branch moves eight times as fast as the normal use of the same step.
        rev += 8 * int32_t{group->rev_step_down[1]};
    } else {
        const bool accelerate_alone = (b.control_word & (kAccelerate | kBrake)) == kAccelerate;
        int32_t step;
        // The order of tests matters. Holding the brake or the hold flag beats everything. With
        // traction above 9 the rev hovers around a quarter of the limit, so a limit of 4000 turns
        // it at 1000. With surface bit 0x0004 the third down step takes over in the last 512 below
        // the limit.
        if (!accelerate_alone || b.hold_flag)
            step = group->rev_step_down[0];
        else if (b.traction > 9)
            step = rev < group->rev_limit / 4 ? group->rev_step_up : group->rev_step_down[1];
        else if ((b.surface_flags & 0x0004) && rev >= group->rev_limit - 512)
            step = group->rev_step_down[2];
        else
            step = group->rev_step_up;
        rev += step;
        if (rev > group->rev_limit) rev = group->rev_limit;
    }
    // Keeps the rev from going negative and inside int16. The upper bound in normal driving is the
    // group's rev_limit, applied above, and not the 4032 used by the revving helper.
    c.rev = static_cast<int16_t>(clamp(rev, 0, 32767));
    return c.rev;
}

int16_t orvane_engine_pitch(int32_t rev, const orvane_driver_audio_block* block) {
    if (block == nullptr) return 0;
    // Checked before the curve, so neither the rev nor any lift changes the airborne pitch.
    if (airborne(*block)) return 256;
    // The curve is flat around 4096 and steep away from it. A rev of 2048 gives a = -2048, a cube
    // of -512 and a pitch of 3584; a rev of 0 gives 0.
    int64_t pitch = 4096 + cube(int64_t{rev} - 4096);
    if (block->pitch_kind == 8 || block->pitch_kind == 12) pitch += 512;
    if (block->pitch_lift != 0) pitch += 1024;
    pitch += 2 * int64_t{block->pitch_bias};
    return as_i16(pitch);
}

// The checks run from strongest to weakest: silence, mute or stop, cut, driver state, airborne,
// then normal driving. The result is 0 only for bad arguments, and then the output is left
// unwritten; a tick that asks for nothing still returns 1.
int orvane_engine_audio_control(orvane_engine_control* control, const orvane_engine_sound_rules* rules,
                                uint32_t character, const orvane_driver_audio_block* block, int mute, int running,
                                orvane_engine_audio_out* out) {
    if (control == nullptr || rules == nullptr || block == nullptr || out == nullptr || character > 7) return 0;
    *out = orvane_engine_audio_out{};
    orvane_engine_control& c = *control;
    const orvane_driver_audio_block& b = *block;
    auto clear = [&c](uint8_t bits) { c.flags = static_cast<uint8_t>(c.flags & ~bits); };
    if (silent(b)) {
        // Asks for the stop only if a song had been given. Clearing both bits makes this happen
        // once, and lets the engine song be given anew after the silence.
        out->stop_engine = (c.flags & (kRunningGiven | kIdleGiven)) != 0;
        clear(kRunningGiven | kIdleGiven);
        return 1;
    }
    if (mute || b.engine_stop_event) {
        // A plain mute keeps rev and fade, so the engine resumes where it was. Only a stop event
        // without mute sets them back to 0.
        if (b.engine_stop_event && !mute) c.rev = c.fade = 0;
        clear(kRunningGiven | kIdleGiven | kEngineCut);
        out->stop_engine = 1;
        out->stop_player5 = 1;
        return 1;
    }
    // Shared by the cut event and state 4. The cut bit it sets keeps state 4 from giving song 161
    // again each tick, also when the event came first. In this step the bit is cleared only by the
    // mute or stop branch.
    auto cut = [&] {
        c.rev = c.fade = 0;
        clear(kRunningGiven | kIdleGiven);
        c.flags |= kEngineCut;
        out->stop_engine = 1;
        out->song = 161;
    };
    if (b.engine_cut_event) {
        cut();
        out->second_song = 138;
        return 1;
    }
    if (b.state == 3 || b.state == 5 || b.state == 6) return 1;
    if (b.state == 4) {
        if (!(c.flags & kEngineCut)) cut();
        return 1;
    }
    if (airborne(b)) {
        // Bit 0x04 wins when both landing bits are set. The given bits are left alone, so the
        // engine song is not requested again after the flight.
        if (b.height == 0) out->song = (b.landing_sound_flags & 0x04) ? 98 : (b.landing_sound_flags & 0x08) ? 97
                                                                                                            : 0;
        return 1;
    }

    const int16_t pitch = orvane_engine_pitch(c.rev, &b);
    int32_t volume = curve_volume(*rules, character, pitch, &out->curve_index);
    // A fade of 0 means full volume, not silence, because scaling is skipped. Otherwise 341 /
    // 32768 stands in for 1 / 96: with a volume of 200, a fade of 96 gives 199 and 48 gives 99.
    // The fade is the one left by the previous tick, as the song rules below change it afterwards.
    if (c.fade > 0) volume = static_cast<int32_t>(int64_t{c.fade} * volume * 341 / 32768);
    int32_t second = pitch;
    if (b.state == 2) {
        volume = static_cast<int32_t>(int64_t{volume} * b.volume_scale / 64);
        // Taken from the volume after scaling. A scale of 64 leaves the volume as it was.
        second = volume / 2;
    }
    out->volume = static_cast<uint16_t>(volume);
    out->second_value = static_cast<uint16_t>(second);
    out->pitch = pitch;
    out->set_volume_and_pitch = 1;

    // The given bits record which engine song was last requested, so each is asked for once. Every
    // change sets one bit and clears the other, or sets the idle bit when neither was set.
    const uint16_t song_a = song_of(rules->engine_songs[0][character]);
    if (b.ground_kind == 13) {
        if (!(c.flags & kIdleGiven)) {
            out->song = song_a;
            c.flags = static_cast<uint8_t>((c.flags | kIdleGiven) & ~kRunningGiven);
            c.fade = 0;
        }
    } else if (running) {
        if (b.control_word & kAccelerate) {
            c.fade = 0;
            if (!(c.flags & kRunningGiven)) {
                out->song = song_of(rules->engine_songs[2][character]);
                c.flags = static_cast<uint8_t>((c.flags | kRunningGiven) & ~kIdleGiven);
            }
        } else if (c.flags & kIdleGiven) {
            // After the switch to the idle song the volume climbs by one step a tick until 96.
            if (c.fade < 96) ++c.fade;
        } else if (!(c.flags & kRunningGiven)) {
            c.fade = 96;
            out->song = song_of(rules->engine_songs[1][character]);
            c.flags |= kIdleGiven;
        } else if (c.fade == 0) {
            // Start of the fade after the accelerator is released: 95 now, then one less each
            // tick. When it reaches 32, 63 ticks later and at a third of the volume, the idle song
            // replaces the running one.
            c.fade = 95;
        } else if (c.fade > 0 && --c.fade == 32) {
            out->song = song_a;
            c.flags = static_cast<uint8_t>((c.flags | kIdleGiven) & ~kRunningGiven);
        }
    }
    return 1;
}

// Tests run in order: silence, brake released, power slide, end of a power slide, ordinary skid.
// The skid field makes a tire song start once per slide, and the surface step reads it, so its
// value affects more than this function.
void orvane_engine_tire_audio_tick(orvane_engine_control* control, const orvane_engine_sound_rules* rules,
                                   const orvane_driver_audio_block* block, int mute, orvane_tire_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_tire_audio_out{};
    if (control == nullptr || rules == nullptr || block == nullptr) return;
    orvane_engine_control& c = *control;
    const orvane_driver_audio_block& b = *block;
    if (b.flags & 0x4000) return;
    if (silent(b)) {
        out->stop_song = kPowerSlideSong;
        out->only_when_current = 1;
        return;
    }
    if (b.state == 4) return;
    const uint16_t stop_tire = song_of(rules->tire_songs[0]);
    if (!(b.control_word & kBrake)) {
        if (c.skid) {
            out->stop_song = stop_tire;
            c.skid = 0;
            c.flags = static_cast<uint8_t>(c.flags & ~kPowerSlide);
        }
        return;
    }
    if ((b.control_word & kAccelerate) && !mute && b.ground_kind == 15) {
        if (!(c.flags & kPowerSlide)) {
            out->song = kPowerSlideSong;
            c.flags |= kPowerSlide;
            c.skid = 1;
        }
        // Sent on every tick of the slide, not only the first, so the volume follows the steering
        // bits.
        out->volume = (b.control_word & kSteering) ? 478 : 256;
        out->set_volume = 1;
        return;
    }
    // Ending the power slide takes a tick of its own; the ordinary skid rules are reached again
    // from the next tick.
    if (c.flags & kPowerSlide) {
        c.flags = static_cast<uint8_t>(c.flags & ~kPowerSlide);
        out->stop_song = kPowerSlideSong;
        out->only_when_current = 1;
        return;
    }
    if (b.state != 0 || b.speed < 1) {
        if (c.skid) {
            out->stop_song = stop_tire;
            c.skid = 0;
        }
    } else if (!c.skid) {
        // Speed is at least 1 here, so the index cannot be negative. A speed of 0x2800000 gives 2,
        // and anything from 0x3000000 up uses the last song.
        const int32_t index = b.speed / 0x1000000;
        out->song = song_of(rules->tire_songs[index > 3 ? 3 : index]);
        c.skid = 1;
    }
}

void orvane_engine_surface_audio_tick(orvane_engine_control* control, orvane_surface_audio_state* state,
                                      const orvane_surface_sound_rules* rules, const orvane_driver_audio_block* block,
                                      int32_t x, int32_t y, int mute, orvane_surface_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_surface_audio_out{};
    if (control == nullptr || state == nullptr || block == nullptr) return;
    const orvane_driver_audio_block& b = *block;
    if (b.state == 4) return;
    const bool skidding = control->skid || (b.flags & 0x40000);
    const bool reverse = b.speed < 0 && b.reverse_value != 0;
    const uint8_t g = b.ground_kind;
    // Leaves out ground kinds 5 to 8, 13 and 15.
    const bool ground_ok = g > 15 || g <= 4 || (g >= 9 && g <= 12) || g == 14;
    const bool allowed = !mute && !silent(b) && !(b.surface_flags & 0x8001) && (!skidding || reverse) && ground_ok;
    const bool wanted = (b.speed != 0 && (b.surface_bits >> 4) == 5) ||
                        (g >= 1 && g <= 4 && (b.surface_flags & 0x24)) || reverse;
    if (!(allowed && wanted)) {
        // The stop is asked for only if a surface song is on record and no skid is under way. The
        // record is reset in either case, so the next allowed tick starts its song afresh.
        if (state->song != 0 && !skidding && !(b.surface_flags & 0x8000)) {
            out->stop_player5 = 1;
            control->flags = static_cast<uint8_t>(control->flags & ~kPowerSlide);
        }
        *state = orvane_surface_audio_state{};
        return;
    }
    uint16_t song = 0;
    uint16_t period = 0;
    if ((b.surface_bits & 0x40) && rules != nullptr) {
        // Bits 1 to 4 hold the table index, so surface bits of 0x5A give 13. Without bit 0x40, or
        // without rules, the song stays 0 and a stored song is stopped below.
        const int i = (b.surface_bits >> 1) & 15;
        song = rules->songs[i];
        period = rules->intervals[i];
    }
    // Packs a map cell into 12 bits: six of x in bits 10 to 15, six of y in bits 4 to 9. Cell x 3,
    // y 5 gives 0xC50. The low four bits stay free for the countdown, and cells 64 apart share a
    // key.
    const auto key = static_cast<uint16_t>(((static_cast<uint32_t>(x >> 18) * 1024) |
                                            ((static_cast<uint32_t>(y >> 18) * 16) & 0x3F0)) &
                                           0xFFF0);
    if (song == state->song) {
        // Forgetting the song makes the next tick see a change and play it again. This needs both
        // an expired countdown and a new cell, so standing still does not repeat the sound.
        if (period != 0 && (state->counter & 15) == 0 && (state->counter & 0xFFF0) != key) state->song = 0;
    } else {
        if (song != 0)
            out->song = song;
        else
            out->stop_player5 = 1;
        state->song = song;
        // The interval must fit in 0 to 15, or it would run into the cell key. The countdown
        // already drops on this tick: an interval of 3 allows a repeat four ticks later at the
        // earliest.
        state->counter = static_cast<uint16_t>(period | key);
    }
    if (state->counter & 15) --state->counter;
}

// One event is served per call, in the order 156, landing, 159. A landing of a kind without a rule
// still uses up the turn, so event 159 is then not looked at.
void orvane_engine_jump_audio(orvane_engine_control* control, orvane_surface_audio_state* state,
                              const orvane_driver_audio_block* block, orvane_jump_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_jump_audio_out{};
    if (control == nullptr || state == nullptr || block == nullptr || silent(*block)) return;
    const orvane_driver_audio_block& b = *block;
    auto clear_slide = [control] { control->flags = static_cast<uint8_t>(control->flags & ~kPowerSlide); };
    if (b.event_156) {
        out->song = 156;
        clear_slide();
    } else if (b.landing_event) {
        const int kind = b.surface_bits & 0x0F;
        if (kind == 0 || kind == 2 || kind == 14) {
            // Resetting the record together with the stop keeps the surface step from believing
            // its song is still playing. Kind 14 ends here with the stop alone.
            if (state->song != 0) {
                out->stop_player5 = 1;
                *state = orvane_surface_audio_state{};
            }
            clear_slide();
            if (kind == 2) out->song = 155;
            if (kind == 0) out->song = b.pitch_kind == 8 ? 158 : 157;
        }
    } else if (b.event_159 && !(b.surface_bits & 0x20)) {
        out->song = 159;
        out->only_when_idle = 1;
    }
}

uint16_t orvane_engine_horn_song(const uint16_t* horn_songs, uint32_t character, uint32_t flags) {
    // Either bit of 0x4020 suppresses the horn, and so do flags of 0. The table needs eight
    // entries.
    if (horn_songs == nullptr || flags == 0 || (flags & 0x4020) || character > 7) return 0;
    return horn_songs[character];
}

void orvane_engine_hazard_audio(const orvane_hazard_sound_rules* rules, uint32_t character, uint32_t kind,
                                uint32_t variant, int rival, uint32_t flags, uint16_t volume,
                                orvane_hazard_audio_out* out) {
    if (out == nullptr) return;
    *out = {0, 0, 255};
    if (rules == nullptr || variant > 1 || character > 7 || (flags & 0x20)) return;
    if (kind == 1) {
        // Each character has four entries, the player's pair and then the rival's. Character 3 as
        // a rival with variant 1 reads entry 15. The limits on character and variant keep the
        // index from 0 to 31.
        out->song = song_of(rules->hazard_songs[0][4 * character + 2 * (rival ? 1 : 0) + variant]);
        out->volume = rival ? (volume < 64 ? 64 : volume) : 256;
    } else if (kind == 2 && !rival) {
        *out = {139, 256, 6};
    }
}

// Picks one rival per tick and describes its engine as a start, an update or a stop. The stored
// song tells a later stop what to end, and active tells whether a start was already given. The
// limit on the count lets slot + 1 fit its single byte.
int orvane_engine_nearby_tick(orvane_nearby_audio_state* state, const orvane_engine_sound_rules* rules,
                              const orvane_nearby_rival* rivals, uint32_t rival_count, int32_t x, int32_t y,
                              int32_t player_height, uint32_t player_flags, uint32_t race_stage, uint32_t race_mode,
                              orvane_nearby_audio_out* out) {
    if (state == nullptr || rules == nullptr || out == nullptr || rival_count > 254 ||
        (rival_count > 0 && rivals == nullptr))
        return 0;
    *out = orvane_nearby_audio_out{};
    auto stop_stored = [&] {
        if (state->song != 0) {
            out->song = state->song;
            out->stop = 1;
        }
    };
    if (race_stage == 5) {
        stop_stored();
        return 1;
    }
    if (race_stage > 5 || race_stage < 2 || (race_stage == 2 && (race_mode & 0xF00) == 0x100)) return 1;
    if ((race_mode & 0xF00) == 0x800 && (player_flags & 0x20)) {
        stop_stored();
        return 1;
    }
    int nearest = -1;
    // The square of 128 units. The comparison is strict, so a rival at exactly 128 is out of range
    // and the lower slot wins a tie.
    int32_t nearest_d = 0x4000;
    for (uint32_t i = 0; i < rival_count; ++i) {
        if (!rivals[i].present) continue;
        const auto dx = static_cast<int16_t>(static_cast<uint16_t>((int64_t{x} - rivals[i].x) / 65536));
        const auto dy = static_cast<int16_t>(static_cast<uint16_t>((int64_t{y} - rivals[i].y) / 65536));
        const int32_t d = int32_t{dx} * dx + int32_t{dy} * dy;
        if (d < nearest_d) {
            nearest_d = d;
            nearest = static_cast<int>(i);
        }
    }
    if (nearest < 0) {
        if (state->active) stop_stored();
        state->active = 0;
        return 1;
    }
    const orvane_nearby_rival& r = rivals[nearest];
    if (r.character > 7) return 0;
    // A different rival clears active, which makes the grounded branch below ask for a start
    // instead of an update.
    if (state->slot != nearest + 1) {
        state->active = 0;
        state->slot = static_cast<uint8_t>(nearest + 1);
    }
    state->song = song_of(rules->engine_songs[3][r.character]);
    int64_t pitch;
    if (r.block.flags & 0x2000) {
        if (airborne(r.block)) {
            pitch = 256;
        } else {
            // With flag 0x2000 the speed takes the place of the rev: 0x4000000 >> 15 is 2048,
            // giving a pitch of 3584. Here only a pitch_lift of exactly 8 adds its lift.
            pitch = 4096 + cube(int64_t{r.block.speed >> 15} - 4096);
            if (r.block.pitch_kind == 8) pitch += 512;
            if (r.block.pitch_lift == 8) pitch += 1024;
        }
    } else {
        pitch = orvane_engine_pitch(r.rev, &r.block);
    }
    const int16_t final_pitch = as_i16(pitch + r.pitch_offset);
    const int32_t e = 0x4000 - nearest_d;
    const uint16_t curve = curve_volume(*rules, r.character, final_pitch, nullptr);
    // Volume grows as the squared distance shrinks. At 64 units e is 12288, so a curve value of
    // 200 gives 48 + 75 = 123. At distance 0 it is 64 plus half the curve value.
    out->volume = static_cast<uint16_t>((e / 2048) * 8 + (int32_t{curve} * (e / 128)) / 256);
    out->pitch = final_pitch;
    if (!airborne(r.block)) {
        out->song = state->song;
        out->start = state->active ? 0 : 1;
        out->set = 1;
        // Later ticks with the same rival send only volume and pitch.
        state->active = 1;
    } else if (player_height == 0) {
        const uint16_t landing = (r.block.landing_sound_flags & 0x04) ? 100 : (r.block.landing_sound_flags & 0x08) ? 99
                                                                                                                   : 0;
        if (landing != 0) {
            state->song = landing;
            out->song = landing;
            out->start = 1;
            out->set = 1;
        }
    }
    return 1;
}
