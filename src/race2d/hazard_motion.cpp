/*
 * Advances the course hazards of a race by one tick, one family per call. Apart from the course
 * props, which go to their own routines, a tick function checks the count, then checks an instance
 * before stepping it; an unsupported value gives 0 at once, so instances earlier in the loop have
 * already moved. In several families an entry state such as 16, 32 or 240 does its setup in a
 * single tick and hands over to the state that repeats. Heights and speeds are Q16 fixed point,
 * and a sine table holds one turn in 1024 entries.
 */
#include "race2d/hazard_motion.h"

#include "base/diagnostic.h"
#include "race_view/race_camera.h"

namespace {

const char* mode_of(const orvane_hazard_course* course) {
    return course && course->mode ? course->mode : "";
}
uint32_t course_of(const orvane_hazard_course* course) { return course ? course->course : 0; }

// Bounds the count before a loop indexes the instances array. A null family name makes the refusal
// silent, as the lava bubble tick asks.
bool count_ok(uint64_t count, const char* family, const orvane_hazard_course* course) {
    if (count <= ORVANE_HAZARD_FAMILY_MAX) return true;
    if (family)
        orvane_diagnostic_printf("course=%u mode=%s %s count=%zu unsupported\n", course_of(course), mode_of(course),
                                 family, static_cast<size_t>(count));
    return false;
}

// The knock-away of seagulls and Gulpas (states 240, 241, 243).
template <typename T>
void knock_away(T& h) {
    // State 240 sets a speed of 3.0 without moving yet; state 241 adds the speed, then takes off
    // 0.25. From height 0 the arc peaks at 19.5 and drops below 0 on the 26th tick of state 241,
    // which moves on to 243 and clears flag bit 0. The negative height is kept, and 243 does
    // nothing more.
    if (h.state == 240) {
        h.flags = static_cast<uint8_t>(h.flags & ~2u);
        h.knocked = 1;
        h.vertical_scale = 256;
        h.vertical_speed = 0x30000;
        h.state = 241;
    } else if (h.state == 241) {
        h.height_q16 += h.vertical_speed;
        if (h.height_q16 >= 0) {
            h.vertical_speed -= 0x4000;
        } else {
            h.state = 243;
            h.flags = static_cast<uint8_t>(h.flags & ~1u);
        }
    }
}

bool knock_state(uint32_t state) { return state == 240 || state == 241 || state == 243; }

// The hop of a hit walker: flag bit 1 clear and bit 0 set.
template <typename T, typename Timer>
void hop(T& h, Timer& timer, const int32_t* sine) {
    // The timer counts down and doubles as the phase: 32 gives index 512, half a turn, 16 gives
    // index 256, the peak, and 0 ends the hop. A caller that caps the timer at 32 therefore stays
    // in the half turn above the ground.
    const int32_t t = static_cast<int32_t>(timer);
    h.height_q16 = sine[(16 * t) & 0x3FF] * 48;
    timer = static_cast<Timer>(t - 1);
    if (t == 0) h.flags = static_cast<uint8_t>(h.flags & ~1u);
}

bool hopping(uint8_t flags) { return (flags & 2) == 0 && (flags & 1) != 0; }

}  // namespace

int orvane_hazard_sound_append(orvane_hazard_sound_list* list, uint16_t sound) {
    if (!list || list->count >= ORVANE_HAZARD_SOUND_CAPACITY) return 0;
    list->sounds[list->count++] = sound;
    return 1;
}

// States 0 to 3 loop: the bubble waits for period ticks, then follows a 64-tick sine arc. States 4
// and 5 are a ballistic flight that ends in 6, where just the timer changes. No length comes with
// the sine table, so it must hold 1024 entries for the masked indexes.
int orvane_lava_bubble_course_advance(orvane_lava_bubble_family* bubbles, const int32_t* sine) {
    if (!bubbles || !count_ok(bubbles->count, nullptr, nullptr)) return 0;
    if (bubbles->count == 0) return 1;
    if (!sine) return 0;
    for (uint64_t i = 0; i < bubbles->count; ++i) {
        orvane_hazard_lava_bubble& b = bubbles->instances[i];
        if (b.state > 6 || b.falling > 1 || b.period == 0) return 0;
        const int32_t m = b.timer - 1;
        switch (b.state) {
            case 0:
            case 1:
                if (b.state == 0) b.flags = static_cast<uint8_t>(b.flags & ~3u);
                if (m < 1) {
                    b.state = 2;
                    b.timer = 64;
                } else {
                    b.timer = m;
                }
                break;
            case 2:
            case 3:
                // The arc starts at timer 64, so m runs from 63 to 0 and 8 * m covers half a turn.
                // The peak is at m = 32, index 256; below that the bubble is marked as falling.
                if (m > 63) return 0;
                if (b.state == 2) {
                    b.flags |= 3;
                    b.falling = 0;
                    b.state = 3;
                }
                if (m < 32) b.falling = 1;
                b.height_q16 = sine[(8 * m) & 0x3FF] * 48;
                if (m == 0) {
                    b.state = 0;
                    b.timer = b.period;
                } else {
                    b.timer = m;
                }
                break;
            case 4:
            case 5: {
                if (b.state == 4) b.flags = static_cast<uint8_t>(b.flags & ~2u);
                b.x_q16 += b.velocity_x;
                b.y_q16 += b.velocity_y;
                b.height_q16 += b.vertical_speed;
                b.falling = b.vertical_speed < 1 ? 1 : 0;
                b.vertical_speed -= 0x4000;
                if (b.height_q16 < 0) {
                    b.state = 6;
                    b.flags = static_cast<uint8_t>(b.flags & ~1u);
                } else {
                    b.state = 5;
                }
                b.timer = m;
                break;
            }
            default:
                b.timer = m;
                break;
        }
    }
    return 1;
}

int orvane_crab_motion_tick(orvane_crab_family* crabs, const int32_t* sine, const orvane_hazard_course* course) {
    if (!crabs || !count_ok(crabs->count, "crab", course)) return 0;
    if (crabs->count == 0) return 1;
    if (!sine) return 0;
    for (uint64_t i = 0; i < crabs->count; ++i) {
        orvane_hazard_crab& c = crabs->instances[i];
        const bool walking = (c.flags & 2) != 0;
        // A crab that neither walks nor hops has no timer limit, since a finished hop leaves the
        // timer one below 0, cast to its type.
        if (c.pose > 3 || c.frame > 1 || c.step > 9 || (walking && c.timer > 379) || (!walking && hopping(c.flags) && c.timer > 32)) {
            orvane_diagnostic_printf("course=%u mode=%s crab=%zu variant=%u timer=%d unsupported\n", course_of(course),
                                     mode_of(course), static_cast<size_t>(i), static_cast<unsigned>(c.code),
                                     static_cast<int>(c.timer));
            return 0;
        }
        if (walking) {
            // The walk lasts 380 ticks: 150 forward, 40 standing, 150 back at the same velocity,
            // 40 standing. The two moving spans must stay equal, or the crab would drift a little
            // further from its start each round.
            const uint32_t t = c.timer;
            const bool forward = t <= 149;
            const bool back = t >= 190 && t <= 339;
            if (forward) {
                c.x_q16 += c.velocity_x;
                c.y_q16 += c.velocity_y;
            } else if (back) {
                c.x_q16 -= c.velocity_x;
                c.y_q16 -= c.velocity_y;
            }
            c.step = static_cast<uint8_t>(c.step + 1);
            // Frames swap after 6 ticks on the move and 10 while standing. The test is >= because
            // a step of up to 9 is accepted at the start of a walk too.
            if (c.step >= ((forward || back) ? 6 : 10)) {
                c.step = 0;
                c.frame ^= 1;
                c.pose = static_cast<uint8_t>(c.frame + ((c.code & 0x8000) ? 2 : 0));
            }
            c.timer = t >= 379 ? 0 : t + 1;
        } else if (hopping(c.flags)) {
            hop(c, c.timer, sine);
        }
    }
    return 1;
}

// A flight takes 40 ticks: 8 flaps of 5 ticks, the first tick being state 16. The sine index grows
// by 16 on four of the five ticks and holds on the fifth, so it goes from 16 to 512, half a turn.
// State 0 then sets the height to 0. The table must hold 1024 entries, as no length is passed.
int orvane_seagull_motion_tick(orvane_seagull_family* seagulls, const int32_t* sine,
                               const orvane_hazard_course* course) {
    if (!seagulls || !count_ok(seagulls->count, "seagull", course)) return 0;
    if (seagulls->count == 0) return 1;
    if (!sine) return 0;
    for (uint64_t i = 0; i < seagulls->count; ++i) {
        orvane_hazard_seagull& s = seagulls->instances[i];
        const bool known = s.state == 0 || s.state == 1 || s.state == 16 || s.state == 17 || knock_state(s.state);
        if (!known || s.pose > 2 || (s.state == 17 && (s.beat > 4 || s.flap > 7))) {
            orvane_diagnostic_printf("course=%u mode=%s seagull=%zu state=%u timer=%d unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i), s.state,
                                     static_cast<int>(s.beat));
            return 0;
        }
        switch (s.state) {
            case 0:
                s.state = 1;
                s.flags |= 2;
                s.pose = 0;
                s.height_q16 = 0;
                s.scale = 256;
                break;
            case 1:
                s.scale = 256;
                break;
            case 16:
                s.state = 17;
                s.beat = 1;
                s.flap = 0;
                s.scale = 256;
                s.pose = 1;
                s.height_q16 = sine[16] * 20;
                break;
            case 17: {
                const uint32_t b = s.beat, c = s.flap;
                s.scale = 256;
                // Beat 4 repeats the height index of beat 3 but already takes the pose of the next
                // flap. For flap 0 both beats use index 64, and beat 0 of flap 1 goes on with 80.
                if (b == 4) {
                    s.flap = c + 1;
                    s.beat = 0;
                    if (c == 7) {
                        s.state = 0;
                        s.height_q16 = sine[512] * 20;
                    } else {
                        s.pose = (c & 1) ? 1 : 2;
                        s.height_q16 = sine[(64 * c + 64) & 0x3FF] * 20;
                    }
                } else {
                    s.beat = b + 1;
                    s.pose = static_cast<uint8_t>((c & 1) + 1);
                    s.height_q16 = sine[(16 * b + 64 * c + 16) & 0x3FF] * 20;
                }
                break;
            }
            default:
                knock_away(s);
                break;
        }
    }
    return 1;
}

// A bite runs from state 16 back to state 0 in 24 ticks. A pose is held for its timer plus one
// tick, so poses 0, 1, 2, 4 and 3 last 4, 4, 7, 5 and 3 ticks before the closing step.
int orvane_gulpa_motion_tick(orvane_gulpa_family* plants, uint32_t steering_state_flags,
                             const orvane_hazard_course* course, orvane_hazard_sound_list* sounds) {
    if (!plants || !count_ok(plants->count, "gulpa", course)) return 0;
    for (uint64_t n = plants->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_gulpa& g = plants->instances[i];
        const bool known = g.state == 0 || g.state == 1 || g.state == 16 || g.state == 17 || knock_state(g.state);
        if (!known || g.pose > 4 || (g.state == 17 && (g.timer > 6 || g.step > 4))) {
            orvane_diagnostic_printf("course=%u mode=%s gulpa=%zu state=%d timer=%d unsupported\n", course_of(course),
                                     mode_of(course), static_cast<size_t>(i), static_cast<int>(g.state),
                                     static_cast<int>(g.timer));
            return 0;
        }
        switch (g.state) {
            case 0:
                g.state = 1;
                g.flags = static_cast<uint8_t>((g.flags & 0xFC) | 2);
                break;
            case 16:
                g.state = 17;
                g.step = 0;
                g.flags = static_cast<uint8_t>((g.flags & 0xFC) | 1);
                g.pose = 0;
                g.timer = 3;
                break;
            case 17:
                if (g.timer > 0) {
                    g.timer -= 1;
                    break;
                }
                switch (g.step) {
                    case 0:
                        g.timer = 3;
                        g.pose = 1;
                        break;
                    case 1:
                        // A full sound list ends the tick with 0 after pose and timer are set.
                        // Flag 0x20, a null list or a contact that was not audible skips the sound
                        // without failing. The list is not emptied here.
                        g.timer = 6;
                        g.pose = 2;
                        // The mouth opens wide: one bite sound, when the provoking contact was heard.
                        if (sounds && (steering_state_flags & 0x20u) == 0 && g.audible &&
                            !orvane_hazard_sound_append(sounds, ORVANE_GULPA_BITE_SOUND))
                            return 0;
                        break;
                    case 2:
                        g.timer = 4;
                        g.pose = 4;
                        break;
                    case 3:
                        g.timer = 2;
                        g.pose = 3;
                        break;
                    default:
                        g.pose = 3;
                        g.state = 0;
                        break;
                }
                if (g.state == 17) g.step += 1;
                break;
            case 240:
            case 241:
                knock_away(g);
                break;
            default:
                break;
        }
    }
    return 1;
}

// Two entry states lead to state 34, where nothing more happens: 32 runs the 35-tick blink of
// state 33 and ends with flag bit 0 set, while 48 runs the 40-tick blink of state 49 and ends with
// it clear. Both end in pose 1.
int orvane_snowman_motion_tick(orvane_snowman_family* snowmen, const orvane_hazard_course* course) {
    if (!snowmen || !count_ok(snowmen->count, "snowman", course)) return 0;
    for (uint64_t n = snowmen->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_snowman& s = snowmen->instances[i];
        const uint32_t st = s.state;
        const bool known = st <= 1 || st == 16 || st == 17 || st == 32 || st == 33 || st == 34 || st == 48 || st == 49;
        if (!known || s.pose > 1) {
            orvane_diagnostic_printf("course=%u mode=%s snowman=%zu state=%d timer=%d unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<int>(s.state), static_cast<int>(s.timer));
            return 0;
        }
        switch (st) {
            case 0:
                s.state = 1;
                break;
            case 32:
                s.state = 33;
                s.timer = 0;
                break;
            case 33: {
                const uint32_t t = s.timer;
                s.timer = t + 1;
                // Bit 0 goes off when t is a multiple of 4 and on again two ticks later, with the
                // pose alternating: 1 at t = 2, 0 at t = 6, 1 at t = 10. The last tick, 34, is one
                // that sets the bit.
                if (t <= 34) {
                    if ((t & 3) == 2) {
                        s.pose = (t & 6) == 2 ? 1 : 0;
                        s.flags |= 1;
                    } else if ((t & 3) == 0) {
                        s.flags = static_cast<uint8_t>(s.flags & ~1u);
                    }
                    if (t == 34) {
                        s.state = 34;
                        s.pose = 1;
                    }
                }
                break;
            }
            case 48:
                s.state = 49;
                s.timer = 0;
                s.flags = static_cast<uint8_t>(s.flags & ~2u);
                s.pose = 1;
                break;
            case 49: {
                const uint32_t t = s.timer + 1;
                s.timer = t;
                // Bit 0 copies bit 2 of t: off for t = 1 to 3, on for 4 to 7, off for 8 to 11.
                s.flags = static_cast<uint8_t>((s.flags & ~1u) | ((t >> 2) & 1));
                if (t > 39) {
                    s.flags = static_cast<uint8_t>(s.flags & ~1u);
                    s.state = 34;
                }
                break;
            }
            default:
                break;
        }
    }
    return 1;
}

int orvane_penguin_motion_tick(orvane_penguin_family* penguins, const int32_t* sine, size_t sine_length,
                               const orvane_hazard_course* course) {
    if (!penguins || !count_ok(penguins->count, "penguin", course)) return 0;
    if (penguins->count == 0) return 1;
    if (!sine || sine_length < 1024) return 0;
    for (uint64_t n = penguins->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_penguin& p = penguins->instances[i];
        const bool waddling = (p.flags & 2) != 0;
        if (p.pose >= 6 || (waddling && p.timer > 41) || (!waddling && hopping(p.flags) && p.timer > 32)) {
            orvane_diagnostic_printf("course=%u mode=%s penguin=%zu timer=%d unsupported\n", course_of(course),
                                     mode_of(course), static_cast<size_t>(i), static_cast<int>(p.timer));
            return 0;
        }
        if (waddling) {
            // Pose k starts when the timer equals kPoseAt[k] and is left alone until the next
            // entry, so the poses last 6, 8, 6, 8, 6 and 8 ticks of the 42-tick round.
            static constexpr uint32_t kPoseAt[6] = {0, 6, 14, 20, 28, 34};
            for (uint8_t k = 0; k < 6; ++k)
                if (p.timer == kPoseAt[k]) p.pose = k;
            p.timer = p.timer >= 41 ? 0 : p.timer + 1;
        } else if (hopping(p.flags)) {
            hop(p, p.timer, sine);
        }
    }
    return 1;
}

int orvane_fantel_motion_tick(orvane_fantel_family* ghosts, const int32_t* sine, size_t sine_length,
                              const orvane_hazard_course* course) {
    if (!ghosts || !count_ok(ghosts->count, "fantel", course)) return 0;
    if (ghosts->count == 0) return 1;
    if (!sine || sine_length < 1024) return 0;
    for (uint64_t n = ghosts->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_fantel& f = ghosts->instances[i];
        if (f.state != 16 && f.state != 17) {
            orvane_diagnostic_printf("course=%u mode=%s fantel=%zu state=%u unsupported\n", course_of(course),
                                     mode_of(course), static_cast<size_t>(i), f.state);
            return 0;
        }
        f.state = 17;
        // The low 16 bits are read as a signed angle, divided by 64 toward zero and masked into
        // the table. A tick adds 1024, which is 16 entries, so the bob around the base height
        // repeats every 64 ticks.
        const int32_t phase = static_cast<int16_t>(static_cast<uint16_t>(f.bob_phase));
        f.height_q16 = sine[(phase / 64) & 0x3FF] * 3 + f.base_height_q16;
        f.bob_phase += 1024;
    }
    return 1;
}

int orvane_mouse_motion_tick(orvane_mouse_family* mice, const int32_t* sine, size_t sine_length,
                             const orvane_hazard_course* course) {
    if (!mice || !count_ok(mice->count, "mouse", course)) return 0;
    if (mice->count == 0) return 1;
    if (!sine || sine_length < 1024) return 0;
    for (uint64_t n = mice->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_mouse& m = mice->instances[i];
        const bool walker = m.code == 0 || m.code == 1;
        const bool walking = (m.flags & 2) != 0;
        bool bad = (!walker && m.code != 0x8001) || m.facing > 1 || m.step > 9 || m.jumping > 1;
        if (walker && walking && m.timer > 620) bad = true;
        if (walker && !walking && hopping(m.flags) && static_cast<int16_t>(m.timer) < 0) bad = true;
        if (!walker && walking && m.timer > 0x7FFE) bad = true;
        if (bad) {
            orvane_diagnostic_printf("course=%u mode=%s mouse=%zu variant=%u timer=%d flags=%u unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<unsigned>(m.code), static_cast<int>(m.timer),
                                     static_cast<unsigned>(m.flags));
            return 0;
        }
        if (walker) {
            // Keeps the velocity from before a possible reversal below, so on ticks 0 and 311 the
            // start velocity points opposite to the movement.
            m.start_velocity_x = m.velocity_x;
            m.start_velocity_y = m.velocity_y;
            m.alert = 0;
            if (walking) {
                const uint32_t t = m.timer;
                if ((t <= 150) || (t >= 311 && t <= 460)) {
                    if (t == 0 || t == 311) {
                        m.velocity_x = -m.velocity_x;
                        m.velocity_y = -m.velocity_y;
                    }
                    m.x_q16 += m.velocity_x;
                    m.y_q16 += m.velocity_y;
                    m.step = static_cast<uint8_t>(m.step + 1);
                    if (m.step > 9) {
                        m.step = 0;
                        m.facing ^= 1;
                        m.pose = m.facing;
                    }
                }
                // Both pauses follow one pattern: 40 ticks in pose 1, then alert for 20, off for
                // 20 and alert for 20. For the pause that starts at 151 this gives 191 to 210 and
                // 231 to 250.
                if ((t >= 191 && t <= 210) || (t >= 231 && t <= 250) || (t >= 501 && t <= 520) ||
                    (t >= 541 && t <= 560))
                    m.alert = 1;
                if ((t >= 151 && t <= 190) || (t >= 461 && t <= 500)) m.pose = 1;
                m.timer = static_cast<uint16_t>(t >= 620 ? 0 : t + 1);
            } else if (hopping(m.flags)) {
                hop(m, m.timer, sine);
            }
            continue;
        }
        if (walking) {
            const uint32_t t = m.timer;
            m.timer = static_cast<uint16_t>(t + 1);
            if (!m.jumping) {
                m.pose = 1;
                // After 59 ticks on the ground, timer 0 to 58, the next tick starts a jump at 2.0
                // and already moves it in the block below. With 0.25 of gravity per tick the jump
                // peaks at 9.0 and lands on its 17th tick, which resets the timer, so a round
                // takes 76 ticks.
                if (t > 58) {
                    m.jumping = 1;
                    m.vertical_speed = 0x20000;
                }
            }
        }
        // Also carries a mouse that was hit, with flag bit 1 clear and bit 0 set. On landing, bit
        // 1 still set means another round; otherwise both low bits go off.
        if (m.jumping || hopping(m.flags)) {
            m.pose = 0;
            m.height_q16 += m.vertical_speed;
            m.vertical_speed -= 0x4000;
            if (m.height_q16 < 1) {
                m.height_q16 = 0;
                if (m.flags & 2) {
                    m.jumping = 0;
                    m.timer = 0;
                } else {
                    m.flags = static_cast<uint8_t>(m.flags & ~3u);
                }
            }
        }
    }
    return 1;
}

int orvane_course_prop_motion_tick(orvane_course_props* props, const int32_t* sine, size_t sine_length,
                                   const orvane_hazard_course* course, const orvane_course_prop_listener* listener) {
    // The advance call does the work and the print call reports a failure; a null course is passed
    // on as 0 with an empty mode.
    if (orvane_course_props_advance_heard(props, sine, sine_length, listener)) return 1;
    orvane_course_props_print_failure(props, course_of(course), mode_of(course));
    return 0;
}

// ---- Dolmar, thundercloud, falling star ----

namespace {

void dolmar_thump(const orvane_hazard_dolmar& d, int32_t lx, int32_t ly, uint32_t flags,
                  orvane_dolmar_thump_list* thumps) {
    // Volume falls with the square of the distance in whole units: 256 away gives 65536 / 1024 =
    // 64, so volume 192. The floor of 24 ends thumps at about 487 units, before the 512 limit. The
    // subtraction is done in 64 bits because the difference of two Q16 positions may not fit in
    // 32. A full list drops the thump silently.
    if (!thumps || (flags & 0x20u)) return;
    const int64_t dx = (static_cast<int64_t>(d.x_q16) - lx) / 65536;
    const int64_t dy = (static_cast<int64_t>(d.y_q16) - ly) / 65536;
    const int64_t dist = dx * dx + dy * dy;
    if (dist >= 0x40000) return;
    const int64_t volume = 256 - dist / 1024;
    if (volume > 24 && thumps->count < ORVANE_HAZARD_FAMILY_MAX)
        thumps->volumes[thumps->count++] = static_cast<uint16_t>(volume);
}

void dolmar_knocked(orvane_hazard_dolmar& d) {
    // With bit 0 clear nothing changes, so a Dolmar stays where its fall ended.
    if (!(d.flags & 1)) return;
    d.x_q16 += d.step_x;
    d.y_q16 += d.step_y;
    d.height_q16 += d.vertical_speed;
    d.vertical_speed -= 0x4000;
    if (d.height_q16 <= 0) d.flags = static_cast<uint8_t>(d.flags & ~1u);
}

int32_t jitter(int32_t t, int32_t low, int32_t high) {
    // Half a unit of shake. The mask ~0xB drops bits 0, 1 and 3, so the first test matches t from
    // 4 to 7 and from 12 to 15; low to high adds one more burst.
    return ((t & ~0xB) == 4 || (t >= low && t <= high)) ? 0x8000 : 0;
}

// Rise and slam in place; true when it slammed this tick.
bool dolmar_in_place(orvane_hazard_dolmar& d) {
    // In a running round, states 0 to 6 last 32, 36, 64, 32, 36, 8 and 32 ticks: 240 in all, with
    // one slam. State 7 is the knocked-away fall. Heights come from the timer; vertical_speed
    // records the matching rate but does not drive them in these states.
    const int32_t t = d.timer;
    const int32_t u = t - 1;
    const int32_t j = ((u & ~0xB) == 4 || (t >= 23 && t <= 28)) ? 0x8000 : 0;
    auto next = [&](uint8_t state, int32_t timer) {
        if (u < 1) {
            d.state = state;
            d.timer = timer;
            return true;
        }
        d.timer = u;
        return false;
    };
    switch (d.state) {
        case 0:
            next(1, 36);
            return false;
        case 1:
            d.height_q16 = j;
            if (next(2, 64)) d.vertical_speed = 0x8000;
            return false;
        case 2:
            d.height_q16 = 0x200000 - u * 0x8000;
            next(3, 32);
            return false;
        case 3:
            next(4, 36);
            return false;
        case 4:
            d.height_q16 = 0x200000 + j;
            if (next(5, 8)) d.vertical_speed = -0x40000;
            return false;
        case 5:
            // Falls 4.0 per tick, from 28.0 at u = 7 to 0 at u = 0, the tick that reports the
            // slam.
            d.height_q16 = u * 0x40000;
            if (next(6, 32)) {
                d.vertical_speed = 0;
                return true;
            }
            return false;
        case 6:
            d.height_q16 = (u >= 0 && u <= 31) ? ((u & 4) << 13) : 0;
            next(0, 32);
            return false;
        default:
            dolmar_knocked(d);
            return false;
    }
}

// Segments times sub-states: 4 * 8 for variants up to 5, 6 * 9 for 6, 9 and 11, and 4 * 9 for 7, 8
// and 10. The number n returned here is itself an idle state and n + 1 is the knocked-away fall,
// so the tick accepts states up to n + 1.
uint32_t patrol_states(uint8_t variant) {
    if (variant <= 5) return 32;
    if (variant == 6 || variant == 9 || variant == 11) return 54;
    return 36;
}

// Sign of the move along x (1, -1) or y (2, -2) in a segment, 0 for none.
int patrol_move(uint8_t variant, uint32_t segment) {
    // The moves of a pattern cancel out, which brings a Dolmar back to its start after the last
    // segment. A new pattern must keep that balance and match the number of segments in
    // patrol_states.
    switch (variant) {
        case 4:
        case 5:
        case 7:
        case 8: {
            static constexpr int kMoves[4] = {1, -1, 2, -2};
            return segment < 4 ? kMoves[segment] : 0;
        }
        case 6:
        case 9: {
            static constexpr int kMoves[6] = {1, 1, -1, -1, 2, -2};
            return segment < 6 ? kMoves[segment] : 0;
        }
        case 10:
            return segment < 2 ? 1 : (segment < 4 ? -1 : 0);
        default:
            return segment < 3 ? 1 : (segment < 6 ? -1 : 0);
    }
}

// Patrol while raised; true when it slammed this tick.
bool dolmar_patrol(orvane_hazard_dolmar& d) {
    // The state number is segment * p + sub. For variant 4, state 19 is segment 2, sub 3: the
    // slide that adds step_y. In a running patrol, a segment of variants 4 and 5 takes 48 + 36 +
    // 64 + 48 + 64 + 36 + 8 + 36 = 340 ticks.
    const uint32_t n = patrol_states(d.variant);
    const uint32_t p = d.variant <= 5 ? 8 : 9;
    const bool small = d.variant <= 5;
    if (d.state == n + 1) {
        dolmar_knocked(d);
        return false;
    }
    if (d.state == n) return false;
    const uint32_t segment = d.state / p;
    const uint32_t sub = d.state % p;
    const int32_t t = d.timer;
    auto advance = [&](int32_t timer) {
        // Wraps to 0 before reaching n, so the patrol cannot step into the idle or knocked state
        // by itself.
        d.state = static_cast<uint8_t>(static_cast<uint32_t>(d.state) + 1 >= n ? 0 : d.state + 1);
        d.timer = timer;
    };
    // The shaking sub-states and the rise count up from 0 while the others count down, so advance
    // takes 0 for the former and a duration for the latter.
    if (sub == 1 || sub == p - 3 || sub == p - 1) {
        const int32_t t1 = t + 1;
        d.height_q16 = jitter(t, 22, 27) + (sub == p - 3 ? 0x200000 : 0);
        d.timer = t1;
        if (t1 > 35) {
            if (sub == 1) {
                d.vertical_speed = 0x8000;
                advance(0);
            } else if (sub == p - 3) {
                d.vertical_speed = -0x40000;
                advance(8);
            } else {
                advance(small ? 48 : 16);
            }
        }
        return false;
    }
    if (sub == 2) {
        const int32_t t1 = t + 1;
        d.height_q16 = t1 * 0x8000;
        d.timer = t1;
        if (t1 > 63) advance(small ? 48 : 16);
        return false;
    }
    const int32_t u = t - 1;
    // The slide lasts 48 ticks in both layouts, at the raised height of 32.0; variants from 6 up
    // first wait 16 ticks in an extra sub-state 3.
    if (sub == (small ? 3u : 4u)) {
        const int move = patrol_move(d.variant, segment);
        if (move == 1) d.x_q16 += d.step_x;
        if (move == -1) d.x_q16 -= d.step_x;
        if (move == 2) d.y_q16 += d.step_y;
        if (move == -2) d.y_q16 -= d.step_y;
        if (u < 1) {
            const int32_t timer = small ? 64 : (d.variant <= 9 ? 32 : (d.variant == 10 ? 24 : 16));
            advance(timer);
        } else {
            d.timer = u;
        }
        return false;
    }
    if (sub == p - 2) {
        d.height_q16 = u * 0x40000;
        if (u < 1) {
            d.vertical_speed = 0;
            advance(0);
            return true;
        }
        d.timer = u;
        return false;
    }
    if (u < 1)
        advance(sub == 3 && d.variant >= 6 ? 48 : 0);
    else
        d.timer = u;
    return false;
}

}  // namespace

int orvane_dolmar_motion_tick(orvane_dolmar_family* dolmars, const orvane_hazard_course* course, int32_t listener_x,
                              int32_t listener_y, uint32_t listener_flags, orvane_dolmar_thump_list* thumps) {
    if (!dolmars || !count_ok(dolmars->count, "Dolmar", course)) return 0;
    // The list is emptied at each call, so thumps must be read before the next tick. The counter
    // advances even when nothing slams.
    if (thumps) {
        thumps->tick_counter += 1;
        thumps->count = 0;
    }
    for (uint64_t i = 0; i < dolmars->count; ++i) {
        orvane_hazard_dolmar& d = dolmars->instances[i];
        const bool in_place = d.variant <= 3;
        if (d.variant > 11 || (in_place && d.state > 7) || (!in_place && static_cast<uint32_t>(d.state) > patrol_states(d.variant) + 1)) {
            orvane_diagnostic_printf("course=%u mode=%s Dolmar=%zu variant=%u state=%u unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<unsigned>(d.variant), static_cast<unsigned>(d.state));
            return 0;
        }
        const bool slammed = in_place ? dolmar_in_place(d) : dolmar_patrol(d);
        if (slammed) dolmar_thump(d, listener_x, listener_y, listener_flags, thumps);
    }
    return 1;
}

namespace {

void thundercloud_lane(orvane_thundercloud_family* clouds, orvane_hazard_thundercloud& c) {
    // Variant 0 drives strike_stage[0] and variant 2 strike_stage[1]; variants 1 and 3 leave these
    // shared stages alone. A lane round is 241 ticks: stage 1 is set at 0 and 170, stage 2 at 178,
    // and so on up to stage 8 at 222, which holds until the wrap.
    if (c.variant != 0 && c.variant != 2) return;
    uint8_t& stage = clouds->strike_stage[c.variant / 2];
    const uint32_t w = c.lane_timer;
    if (w == 0 || w == 170) stage = 1;
    static constexpr uint32_t kStageAt[7] = {178, 186, 194, 202, 210, 218, 222};
    for (uint8_t k = 0; k < 7; ++k)
        if (w == kStageAt[k]) stage = static_cast<uint8_t>(k + 2);
    c.lane_timer = w >= 240 ? 0 : w + 1;
}

}  // namespace

int orvane_thundercloud_motion_tick(orvane_thundercloud_family* clouds, const orvane_hazard_course* course) {
    if (!clouds || clouds->count > ORVANE_HAZARD_FAMILY_MAX) return 0;
    for (uint64_t n = clouds->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_thundercloud& c = clouds->instances[i];
        const uint32_t st = c.state;
        const bool bad = c.variant > 3 || c.pose > 7 || c.lane_timer > 241 || clouds->strike_stage[0] > 8 ||
                         clouds->strike_stage[1] > 8 || !(st == 0 || st == 1 || st == 16 || st == 17) ||
                         (st == 1 && c.timer > 32) || (st == 17 && c.timer > 241);
        if (bad) {
            orvane_diagnostic_printf("course=%u mode=%s thundercloud=%zu state=%d timer=%d unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<int>(c.state), static_cast<int>(c.timer));
            return 0;
        }
        const uint8_t base = c.variant <= 1 ? 0 : 4;
        switch (st) {
            // States 0 and 1 skip the lane step through continue, so the lane timer stands still
            // during the opening wait and first moves on the tick that sets state 16.
            case 0:
                c.state = 1;
                c.timer = 31;
                c.pose = base;
                continue;
            case 1:
                if (c.timer != 0) {
                    c.timer -= 1;
                    continue;
                }
                c.state = 16;
                break;
            case 16:
                c.state = 17;
                c.timer = 1;
                c.flags = static_cast<uint8_t>(c.flags & ~2u);
                c.pose = base;
                break;
            default: {
                // A round is t = 0 to 241, one tick longer than the lane's, so do not assume that
                // the two timers keep step. Pose base + 1 appears for 4 ticks at 60, 94, 158 and
                // 166. From 234 until the wrap, flag bit 1 is set together with base + 3.
                const uint32_t t = c.timer;
                if (t == 0) {
                    c.flags = static_cast<uint8_t>(c.flags & ~2u);
                    c.pose = base;
                } else if (t == 60 || t == 94 || t == 158 || t == 166) {
                    c.pose = static_cast<uint8_t>(base + 1);
                } else if (t == 64 || t == 98 || t == 162 || t == 170) {
                    c.pose = base;
                } else if (t == 226) {
                    c.pose = static_cast<uint8_t>(base + 2);
                } else if (t == 234) {
                    c.flags |= 2;
                    c.pose = static_cast<uint8_t>(base + 3);
                }
                c.timer = t >= 241 ? 0 : t + 1;
                break;
            }
        }
        thundercloud_lane(clouds, c);
    }
    return 1;
}

namespace {

int32_t star_swing(uint8_t variant) { return (variant & 1) ? -0x280000 : 0x280000; }
// Variants share a pause in pairs: 32 for 0 and 1, 48 for 2 and 3, 64 for 4 and 5. The tick
// refuses a star whose pause or swing differs from these two functions.
uint16_t star_pause(uint8_t variant) { return static_cast<uint16_t>(32 + 16 * ((variant >> 1) & 3)); }

void star_position(orvane_hazard_falling_star& s, int32_t t) {
    s.spin_angle = static_cast<uint16_t>(s.spin_angle + (s.swing < 0 ? 0x400 : -0x400));
    // A parabola from t = 64 to 0: it starts at base + swing and height 64.0, has 3/4 of the swing
    // and height 48.0 left at t = 32, and arrives at the base x and height 0. The end is exact
    // because 0x280000 / 4096 = 640 leaves no remainder.
    const int32_t g = (64 - t) * (64 - t);
    s.x_q16 = s.base_x_q16 + s.swing - (s.swing / 4096) * g;
    s.height_q16 = 0x400000 - 1024 * g;
    s.state = 3;
}

void star_bounce(orvane_hazard_falling_star& s, uint16_t spin_base, int32_t t) {
    // Starting at 2.5 and losing 0.15625 per tick, the star is back at height 0 on its 33rd step,
    // t = 8. The clamp then holds it there while it slides on until t = 0.
    s.x_q16 += s.horizontal_speed;
    const int32_t h = s.height_q16 + s.vertical_speed;
    s.height_q16 = h > 0 ? h : 0;
    s.spin_angle = static_cast<uint16_t>(s.swing >= 0 ? spin_base - 0x300 : spin_base + 0x300);
    s.vertical_speed -= 0x2800;
    s.pose = t <= 3 ? 4 : t <= 7 ? 1
                      : t <= 11  ? 3
                      : t <= 15  ? 2
                      : t <= 19  ? 1
                                 : 0;
    s.state = 5;
}

}  // namespace

// A round of variant 0 takes 139 ticks: 1 for the setup, 32 of pause, 65 falling and 41 bouncing.
int orvane_falling_star_motion_tick(orvane_falling_star_family* stars, const orvane_hazard_course* course) {
    if (!stars || !count_ok(stars->count, "falling_star", course)) return 0;
    for (uint64_t n = stars->count; n > 0; --n) {
        const uint64_t i = n - 1;
        orvane_hazard_falling_star& s = stars->instances[i];
        if (s.variant > 5 || s.state > 5 || s.pose > 4 || s.timer > 64 || s.pause != star_pause(s.variant) ||
            s.swing != star_swing(s.variant)) {
            orvane_diagnostic_printf("course=%u mode=%s falling_star=%zu state=%d timer=%d unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<int>(s.state), static_cast<int>(s.timer));
            return 0;
        }
        int32_t t = s.timer;
        uint8_t state = s.state;
        // A timer at 0 moves to the next state within this tick, and state 5 wraps to 0, whose
        // setup runs at once. States 2 and 4 replace the -1 with their own durations.
        if (t > 0) {
            t -= 1;
        } else {
            t = state == 5 ? 0 : -1;
            state = state == 5 ? 0 : static_cast<uint8_t>(state + 1);
        }
        s.state = state;
        switch (state) {
            case 0:
                s.flags = static_cast<uint8_t>(s.flags & ~3u);
                s.state = 1;
                t = s.pause;
                break;
            case 1:
                break;
            case 2:
                s.pose = 0;
                s.scale = 960;
                s.flags |= 3;
                t = 64;
                star_position(s, t);
                break;
            case 3:
                s.scale = s.scale <= 320 ? 256 : static_cast<uint16_t>(s.scale - 64);
                star_position(s, t);
                break;
            case 4:
                s.scale = 256;
                // Keeps going in the direction of the fall, against the swing, at 40 / 64 = 0.625
                // per tick.
                s.horizontal_speed = -(s.swing / 64);
                t = 40;
                s.vertical_speed = 0x28000;
                star_bounce(s, 0, t);
                break;
            default:
                star_bounce(s, s.spin_angle, t);
                break;
        }
        s.timer = static_cast<int16_t>(t);
    }
    return 1;
}

namespace {

void cannonball_flight(orvane_hazard_cannonball& c, int32_t height, int32_t vertical_speed, int32_t base_scale) {
    // Loses 24 per tick down to a floor of 256, so 1024 reaches 256 after 32 ticks.
    const uint16_t scale = base_scale < 281 ? 256 : static_cast<uint16_t>(base_scale - 24);
    c.scale_x = scale;
    c.scale_y = scale;
    c.vertical_speed = vertical_speed;
    c.height_q16 = height + vertical_speed;
    // Speed grows by 1/32 per tick, so a fall from 40.0 lands on its 51st tick: 50 ticks cover
    // 39.8 and 51 cover 41.4. State 4 gets timer 1 so that the next step counts down to 0 and
    // still runs state 4; with 0 it would go straight to 5.
    if (c.height_q16 < 1) {
        c.height_q16 = 0;
        c.state = 4;
        c.timer = 1;
    }
}

void cannonball_explosion_pose(orvane_hazard_cannonball& c, uint32_t t) {
    // Expects t between 0 and 31; larger values change nothing. Art bank 20 comes in with pose 1
    // and stays through the later poses until state 0 puts it back to 4.
    if (t >= 28 && t <= 31) {
        c.pose = 1;
        c.art_bank = 20;
    } else if (t >= 24 && t <= 27) {
        c.pose = 2;
    } else if (t >= 20 && t <= 23) {
        c.pose = 3;
    } else if (t >= 14 && t <= 19) {
        c.pose = 4;
    } else if (t >= 8 && t <= 13) {
        c.pose = 5;
    } else if (t <= 7) {
        c.pose = 6;
    }
}

void cannonball_step(orvane_hazard_cannonball& c) {
    // When state 5 wraps to 0, the setup case runs in this same step. States 2 and 4 replace the
    // 0xFFFFFFFF at once with 999 and 31.
    if (c.timer > 0) {
        c.timer -= 1;
    } else {
        c.state = c.state == 5 ? 0 : c.state + 1;
        c.timer = c.state == 0 ? 0u : 0xFFFFFFFFu;
    }
    switch (c.state) {
        case 1:
            break;
        case 2:
            c.state = 3;
            c.timer = 999;
            c.pose = 0;
            c.flags = static_cast<uint8_t>(c.flags | 3u);
            cannonball_flight(c, 0x280000, -2048, 1024);
            break;
        case 3:
            cannonball_flight(c, c.height_q16, c.vertical_speed - 2048, c.scale_x);
            break;
        case 4: {
            const uint32_t before = c.timer;
            c.state = 5;
            c.timer = 31;
            c.scale_x = 256;
            c.scale_y = 256;
            c.flags = static_cast<uint8_t>(c.flags & ~2u);
            cannonball_explosion_pose(c, before);
            break;
        }
        case 5:
            cannonball_explosion_pose(c, c.timer);
            break;
        default:  // 0
            c.state = 1;
            c.timer = 64;
            c.art_bank = 4;
            c.flags = static_cast<uint8_t>(c.flags & ~3u);
            break;
    }
}

}  // namespace

int orvane_cannonball_motion_tick(orvane_cannonball_family* balls, const orvane_hazard_course* course,
                                  const orvane_cannonball_listener* listener, const int32_t* sine,
                                  size_t sine_length, orvane_cannonball_sound_list* sounds) {
    if (!balls || !listener || !sounds || !count_ok(balls->count, "cannonball", course)) return 0;
    sounds->count = 0;
    sounds->tick_counter += 1;
    if (balls->count == 0) return 1;
    if (!sine || sine_length < 1024) {
        orvane_diagnostic_printf("course=%u mode=%s cannonball audio missing camera sine table\n", course_of(course),
                                 mode_of(course));
        return 0;
    }
    // Builds the listener's camera for this tick, to test whether a launch falls within its view.
    // Cosine is read as sine[256 - index], and the mask folds negative indexes back into the
    // table.
    orvane_race_camera camera{};
    orvane_camera_state_update(&camera, listener->x_q16, listener->y_q16, static_cast<uint16_t>(listener->view_angle));
    const int32_t index = listener->view_angle / 64;
    orvane_camera_projection projection{};
    if (orvane_camera_projection_build(&camera, sine[index & 0x3FF], sine[(256 - index) & 0x3FF],
                                       ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, &projection) != 0)
        return 0;
    const bool muted = (listener->flags & 0x20u) != 0;
    for (uint64_t i = 0; i < balls->count; ++i) {
        orvane_hazard_cannonball& c = balls->instances[i];
        // Gives the state that the step below will act on: state 1 with timer 0 gives 2, the
        // launch, and a landed ball in state 4 with timer 1 gives 4, the impact. It must be read
        // before cannonball_step overwrites both fields.
        const uint32_t moment = c.state + (c.timer == 0 ? 1u : 0u);
        if (moment == 2 || moment == 4) {
            bool heard = !muted;
            if (heard && moment == 2) {
                orvane_projected_point ground{};
                orvane_projected_point raised{};
                // A launch must also project successfully, both on the ground and at the ball's
                // height; an impact depends on distance alone.
                heard = orvane_camera_projection_project(&camera, &projection, c.x_q16, c.y_q16, &ground) == 0 &&
                        orvane_camera_projection_body(&ground, c.height_q16, &raised) == 0;
            }
            if (heard) {
                const int64_t dx = (static_cast<int64_t>(c.x_q16) - listener->x_q16) / 65536;
                const int64_t dy = (static_cast<int64_t>(c.y_q16) - listener->y_q16) / 65536;
                const int64_t d = dx * dx + dy * dy;
                const int64_t volume = 256 - d / 1024;
                // The floor of 64 is higher than the Dolmar's, so a cannonball is heard up to
                // about 444 units away. A full list drops the sound without failing the tick.
                if (d <= 0x3FFFF && volume >= 64 && sounds->count < ORVANE_HAZARD_FAMILY_MAX)
                    sounds->entries[sounds->count++] = {
                        moment == 2 ? ORVANE_CANNONBALL_LAUNCH_SOUND : ORVANE_CANNONBALL_IMPACT_SOUND,
                        static_cast<uint16_t>(volume), static_cast<uint8_t>(moment == 2 ? 1 : 0)};
            }
        }
        if (c.state > 5 || c.timer > 999 || c.pose > 6) {
            orvane_diagnostic_printf("course=%u mode=%s cannonball=%zu state=%u timer=%d unsupported\n",
                                     course_of(course), mode_of(course), static_cast<size_t>(i),
                                     static_cast<unsigned>(c.state), static_cast<int>(c.timer));
            return 0;
        }
        cannonball_step(c);
    }
    return 1;
}
