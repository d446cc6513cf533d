/*
 * Copies a course's props into a working set, moves them tick by tick, applies hits to them and
 * picks their picture frames. Each prop is a small state machine: damage and teepee hits mostly
 * just record a new state, and the next tick plays it out. Two passes share that state, the
 * general advance and the teepee tick, which also needs the karts that were hit. Positions,
 * heights and speeds are 16.16 fixed point and angles are 16-bit full turns. An impossible state
 * makes a pass stop with a failure value, leaving earlier props already moved.
 */
#include "race2d/course_props.h"

#include <cstring>

#include "base/diagnostic.h"

namespace {

// Entries in one full turn of the sine table. Lookups mask their index with 0x3FF, so a shorter
// table would be read past its end; the helpers that take no length rely on their caller for this.
constexpr uint64_t kSineLength = 1024;

// The code packs the type in its high half and the variant in its low half: 0x00080001 is type 8,
// variant 1.
uint16_t prop_type(const orvane_course_prop& p) { return static_cast<uint16_t>(p.code >> 16); }
uint16_t prop_variant(const orvane_course_prop& p) { return static_cast<uint16_t>(p.code & 0xFFFFu); }

// Adds through unsigned so that an overflowing position wraps instead of being undefined
// behaviour.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Sine table index of a 16-bit angle: the angle read as signed, divided by 64 toward zero.
int32_t angle_step(uint16_t angle) { return static_cast<int16_t>(angle) / 64; }
// The mask folds negative steps back into the table: angle 0xC000 reads as -16384, gives step -256
// and so entry 768, three quarters of a turn.
int32_t sine_of(const int32_t* sine, uint16_t angle) { return sine[angle_step(angle) & 0x3FF]; }

// The types that the lookup by position, orvane_course_prop_at, may return; a type missing here is
// passed over even when it stands in the right cell.
bool contact_capable(uint16_t type) {
    switch (type) {
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 12:
        case 14:
        case 134:
        case 152:
            return true;
        default:
            return false;
    }
}

// Appends a prop sound when the listener hears it loud enough.
void heard(const orvane_course_prop& prop, const orvane_course_prop_listener* listener, uint16_t sound) {
    // A missing listener or list, or flag 0x20, means silence. That is not an error, so the prop's
    // own state still moves on.
    if (listener == nullptr || listener->sounds == nullptr || (listener->flags & 0x20) != 0) return;
    // The subtraction is done in 64 bits because two far apart 32-bit positions could overflow;
    // the division leaves whole pixels.
    const int16_t dx = static_cast<int16_t>((static_cast<int64_t>(prop.x_q16) - listener->x_q16) / 65536);
    const int16_t dy = static_cast<int16_t>((static_cast<int64_t>(prop.y_q16) - listener->y_q16) / 65536);
    const int64_t d = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    if (d > 0x3FFFF) return;
    // Volume falls with the squared distance: 320 pixels away gives 102400 / 1024 = 100, so volume
    // 156. The floor of 64 below makes 444 pixels the farthest audible straight-line distance.
    const int64_t volume = 256 - d / 1024;
    if (volume < 64) return;
    orvane_course_prop_sound_list& list = *listener->sounds;
    // A full list drops the sound without telling the caller.
    if (list.count >= ORVANE_PROP_SOUND_CAPACITY) return;
    list.sounds[list.count] = sound;
    list.volumes[list.count] = static_cast<uint16_t>(volume);
    list.count = static_cast<uint8_t>(list.count + 1);
}

// The lake rock's fall into the water, with the new vertical speed.
void rock_fall(orvane_course_prop& p, int32_t height, int32_t speed) {
    // Shrinks by 24 a tick and settles at 192. The test against 217 keeps the subtraction from
    // passing that floor: 217 becomes 193, while 216 goes straight to 192.
    p.scale = static_cast<int16_t>(p.scale < 217 ? 192 : p.scale - 24);
    p.vertical_scale = p.scale;
    p.rock_vertical_speed = speed;
    p.height_q16 = wrap_add(height, speed);
    // Landing clamps the height and hands over to the splash. From the 0x300000 start, with the
    // speed growing by 3072 a tick, this happens on the 45th call.
    if (p.height_q16 < 1) {
        p.height_q16 = 0;
        p.state = 4;
    }
}

// The lake rock's skip across the water; 1 when it came down.
int rock_jump(orvane_course_prop& p, int32_t speed) {
    // The sideways and downward quarter pixel is applied before the landing test, so the tick that
    // lands still moves the rock.
    p.x_q16 = wrap_add(p.x_q16, p.rock_drift != 0 ? -0x4000 : 0x4000);
    p.y_q16 = wrap_add(p.y_q16, 0x4000);
    p.height_q16 = wrap_add(p.height_q16, speed);
    if (p.height_q16 > 0) {
        // The speed is stored only while airborne. On landing the field keeps the speed of the
        // last step, which state 8 needs to work out the bounce.
        p.rock_vertical_speed = wrap_add(speed, -6144);
        return 0;
    }
    p.height_q16 = 0;
    // Only the two airborne states move on. A landing in another state just puts the height at
    // zero.
    if (p.state == 7) p.state = 8;
    else if (p.state == 9) p.state = 10;
    return 1;
}

// One tick of the rock's cycle: hide at home (0), wait (1), drop (2, 3), splash (4, 5), leap (6,
// 7), bounce (8, 9), rest (10, 11), then back to 0. Returns false for a state or splash frame
// outside the cycle.
bool advance_lake_rock(orvane_course_prop& p, const orvane_course_prop_listener* listener) {
    if (p.state > 11 || p.splash_frame > 4) return false;
    switch (p.state) {
        case 0:
            p.state = 1;
            p.flags = static_cast<uint8_t>(p.flags & ~(ORVANE_PROP_SHOWN | ORVANE_PROP_SOLID));
            p.x_q16 = p.rock_home_x;
            p.y_q16 = p.rock_home_y;
            // One tick is already spent here, so the drop starts exactly rock_period ticks after
            // this one: a period of 60 stores 59, and state 2 runs on the 60th tick from now. A
            // period of 1 or less skips the wait.
            p.rock_countdown = static_cast<int16_t>(p.rock_period - 1);
            if (p.rock_countdown < 1) p.state = 2;
            break;
        case 1:
        // The wait before the drop and the rest after the bounce share one countdown and differ
        // only in where they lead. The rock stays shown and solid while it rests, since only state
        // 0 clears those flags.
        case 11: {
            const int16_t old = p.rock_countdown;
            p.rock_countdown = static_cast<int16_t>(old - 1);
            if (old < 2) p.state = p.state == 1 ? 2 : 0;
            break;
        }
        case 2:
            p.flags = static_cast<uint8_t>(p.flags | ORVANE_PROP_SHOWN | ORVANE_PROP_SOLID);
            // Set before rock_fall, which may overwrite it with 4 on landing.
            p.state = 3;
            p.splash_frame = 0;
            p.scale = 1024;
            heard(p, listener, ORVANE_PROP_SOUND_ROCK_DROP);
            rock_fall(p, 0x300000, -3072);
            break;
        case 3:
            rock_fall(p, p.height_q16, wrap_add(p.rock_vertical_speed, -3072));
            break;
        case 4:
        case 5: {
            // The splash setup runs once and goes on into the countdown in the same tick, so the
            // first splash frame shows at once.
            if (p.state == 4) {
                p.state = 5;
                p.rock_countdown = 10;
                p.scale = 192;
                p.vertical_scale = 192;
                heard(p, listener, ORVANE_PROP_SOUND_ROCK_SPLASH);
            }
            // Counting 10 down to 1 shows frame 1 for two ticks, frames 2 and 3 for three each and
            // frame 4 for two, then state 6 makes the rock leap.
            const int16_t c = p.rock_countdown;
            if (c > 8) {
                p.splash_frame = 1;
            } else if (c >= 6) {
                p.splash_frame = 2;
            } else {
                p.splash_frame = c >= 3 ? 3 : 4;
                if (c < 2) p.state = 6;
            }
            p.rock_countdown = static_cast<int16_t>(c - 1);
            break;
        }
        case 6:
            p.state = 7;
            p.rock_vertical_speed = 0x10000;
            p.splash_frame = 0;
            heard(p, listener, ORVANE_PROP_SOUND_ROCK_LEAP);
            rock_jump(p, 0x10000);
            break;
        case 7:
        case 9:
            rock_jump(p, p.rock_vertical_speed);
            break;
        case 8:
            p.state = 9;
            // The stored landing speed is negative, so this turns it upward at half strength. The
            // leap starts at 65536 and loses 6144 a tick, lands at -69632, and so bounces at
            // 34816.
            p.rock_vertical_speed = -(p.rock_vertical_speed / 2);
            heard(p, listener, ORVANE_PROP_SOUND_ROCK_BOUNCE);
            rock_jump(p, p.rock_vertical_speed);
            break;
        case 10:
            p.state = 11;
            p.rock_countdown = 127;
            break;
        default:
            break;
    }
    return true;
}

// One tick of a 352-tick patrol: 96 ticks out, 80 on the spot, 96 back, 80 on the spot. At half a
// pixel a tick each walk covers 48 pixels, so the prop ends where it began. The walk speed is
// never changed here and must match the variant's direction.
bool advance_gearnot(orvane_course_prop& p) {
    const int32_t expected = prop_variant(p) == 1 ? -0x8000 : 0x8000;
    if (p.patrol_cycle > 351 || p.stride_side > 1 || p.stride_frame > 9 || p.walking > 1 || p.walk_speed != expected) {
        return false;
    }
    int32_t s = p.walk_speed;
    uint8_t stride_length = 6;
    const uint16_t c = p.patrol_cycle;
    if (c <= 95) {
        p.x_q16 = wrap_add(p.x_q16, s);
    } else if (c <= 175) {
        stride_length = 10;
    } else if (c <= 271) {
        // Only the local copy is reversed; negating the field would fail the speed check on the
        // next tick.
        s = -s;
        p.x_q16 = wrap_add(p.x_q16, s);
    } else {
        s = -s;
        stride_length = 10;
    }
    p.walk_facing = s < 1 ? 0xC000 : 0x4000;
    p.walking = 1;
    p.stride_frame = static_cast<uint8_t>(p.stride_frame + 1);
    // From frame 0 each leg holds whole strides (96 / 6 and 80 / 10). The >= also covers a prop
    // that enters a six-frame leg with a higher frame left over.
    if (p.stride_frame >= stride_length) {
        p.stride_frame = 0;
        p.stride_side = static_cast<uint8_t>(p.stride_side ^ 1);
    }
    p.patrol_cycle = static_cast<uint16_t>(c == 351 ? 0 : c + 1);
    return true;
}

// Bobs in state 0, flies up and falls after a hit (5, then 6), and is gone in 8. Other states are
// refused, which fails the whole prop tick.
bool advance_pier_ghost(orvane_course_prop& p, const int32_t* sine) {
    switch (p.state) {
        case 0:
            // The phase moves 16 table entries a tick, so one bob around 8 pixels of height takes
            // 64 ticks.
            p.height_q16 = sine_of(sine, p.ghost_phase) * 3 + 0x80000;
            p.ghost_phase = static_cast<uint16_t>(p.ghost_phase + 1024);
            return true;
        case 5:
            p.state = 6;
            p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SOLID);
            // Stored in 16 bits this is -256, a negative vertical scale.
            p.vertical_scale = static_cast<int16_t>(0xFF00);
            p.ghost_vertical_speed = 0xC0000;
            p.height_q16 = wrap_add(p.height_q16, 0xC0000);
            if (p.height_q16 < 0) {
                p.state = 8;
                p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SHOWN);
            } else {
                // The hit tick has already taken the first 12-pixel step, so this is 0xC0000 less
                // one tick of the 0x4000 gravity used in state 6.
                p.ghost_vertical_speed = 0xBC000;
            }
            return true;
        case 6:
            p.height_q16 = wrap_add(p.height_q16, p.ghost_vertical_speed);
            if (p.height_q16 < 0) {
                p.state = 8;
                p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SHOWN);
            } else {
                p.ghost_vertical_speed = wrap_add(p.ghost_vertical_speed, -0x4000);
            }
            return true;
        case 8:
            return true;
        default:
            return false;
    }
}

// A common prop standing, or hopping away after a hit.
bool advance_common(orvane_course_prop& p, const int32_t* sine) {
    // Also plays the hop of a struck gearnot, whose patrol stops once its state leaves 0.
    if (p.state == 0) return true;
    if (p.state != 1 || p.timer > 32) return false;
    const uint32_t t = p.timer;
    p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SOLID);
    // The timer runs from 32 to 0, so the index goes from 512 through 256 to 0: half a sine wave,
    // starting and ending on the ground.
    p.height_q16 = sine[16 * t] * 48;
    p.timer = t - 1;
    // Hiding the prop makes the tick loop skip it from now on, so the timer that was just stepped
    // below zero is not used again.
    if (t == 0) p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SHOWN);
    return true;
}

bool counts_launch(const orvane_teepee_victim& v) { return v.counted != 0 && v.retired == 0; }

}  // namespace

// Clears the set before checking the source, so a refused call leaves it empty. The entries are
// copied, while source itself is kept as a pointer.
int orvane_course_props_init_with_random(orvane_course_props* props, const orvane_course_prop* source, uint64_t count,
                                         orvane_course_prop_generator generator, void* context) {
    if (props == nullptr) return 0;
    std::memset(props, 0, sizeof *props);
    if (count > ORVANE_COURSE_PROPS_MAX || (count != 0 && source == nullptr)) return 0;
    props->source = source;
    props->count = count;
    for (uint64_t i = 0; i < count; ++i) {
        props->props[i] = source[i];
        if (generator != nullptr && prop_type(props->props[i]) == ORVANE_PROP_TYPE_PIER_GHOST) {
            // Draws one number per pier ghost, in source order, so other props do not disturb the
            // random sequence. The mask leaves multiples of 1024, the step of the bob, giving 64
            // possible starting points.
            props->props[i].ghost_phase = static_cast<uint16_t>(generator(context) & 0xFC00u);
        }
    }
    return 1;
}

int orvane_course_props_init(orvane_course_props* props, const orvane_course_prop* source, uint64_t count) {
    return orvane_course_props_init_with_random(props, source, count, nullptr, nullptr);
}

orvane_course_prop* orvane_course_prop_at(orvane_course_props* props, int32_t pixel_x, int32_t pixel_y) {
    if (props == nullptr || props->count > ORVANE_COURSE_PROPS_MAX) return nullptr;
    const int32_t cx = pixel_x / 8;
    const int32_t cy = pixel_y / 8;
    // Searches from the end, so the later of two props in one cell wins. Both sides are cut to
    // 8-pixel cells: pixel 100 and a prop at 100.0 both give 12. Flags are not looked at, so a
    // hidden prop can be returned.
    for (uint64_t i = props->count; i-- > 0;) {
        orvane_course_prop& p = props->props[i];
        if (contact_capable(prop_type(p)) && p.x_q16 / 0x80000 == cx && p.y_q16 / 0x80000 == cy) return &p;
    }
    return nullptr;
}

// Has three outcomes by type: no effect, state 5 for the two flying kinds, or the 32-step hop of
// advance_common for the rest.
void orvane_course_prop_damage(orvane_course_prop* prop) {
    if (prop == nullptr) return;
    const uint16_t type = prop_type(*prop);
    switch (type) {
        case 133:
        case 140:
        case 144:
        case 154:
        case ORVANE_PROP_TYPE_LAKE_ROCK:
            return;
        case ORVANE_PROP_TYPE_ZEBBIN:
        case ORVANE_PROP_TYPE_PIER_GHOST:
            // The limit keeps a second hit from restarting a flight already under way.
            if (prop->state <= 4) prop->state = 5;
            return;
        case 1:
        case 2:
        case ORVANE_PROP_TYPE_TEEPEE:
        case 7:
        case 11:
        case 155:
            return;
        default:
            break;
    }
    if (prop->state != 0) return;
    prop->state = 1;
    prop->timer = 32;
    prop->vertical_scale = static_cast<int16_t>(0xFF00);
    // A gearnot stops being solid at once; the other hopping props stay solid until their next
    // tick.
    if (type == ORVANE_PROP_TYPE_GEARNOT) prop->flags = static_cast<uint8_t>(prop->flags & ~ORVANE_PROP_SOLID);
}

// Removes the ghost at once, without the flight that damage gives it, even if that flight has
// already begun.
void orvane_pier_fantel_vanish(orvane_course_prop* prop) {
    if (prop == nullptr || prop_type(*prop) != ORVANE_PROP_TYPE_PIER_GHOST || prop->state > 7) return;
    prop->state = 8;
    prop->flags = static_cast<uint8_t>(prop->flags & ~(ORVANE_PROP_SHOWN | ORVANE_PROP_SOLID));
}

// Only notes the hit; the next teepee tick attaches or throws the rider. Until then another hit
// replaces the victim and the drift.
void orvane_teepee_hit(orvane_course_prop* prop, uint8_t victim_index, int16_t motion_x, int16_t motion_y) {
    if (prop == nullptr || prop_type(*prop) != ORVANE_PROP_TYPE_TEEPEE || prop->state > 1) return;
    prop->state = 1;
    prop->victim_index = victim_index;
    prop->tent_drift_x = motion_x * 256;
    prop->tent_drift_y = motion_y * 256;
}

int orvane_zebbin_advance(orvane_course_prop* prop, const int32_t* sine) {
    if (prop == nullptr || sine == nullptr) return 0;
    orvane_course_prop& p = *prop;
    // The speed must be a multiple of 2048 within the limits, because it is stepped by 2048 until
    // it equals its target. An odd value would step past the target and never match it.
    if (p.state > 8 || p.timer > 128 || p.flying > 1 || p.fly_speed < -0x8000 || p.fly_speed > 0x8000 ||
        p.fly_speed % 2048 != 0) {
        return 0;
    }
    if (p.state >= 5) {
        // States 5 and 6 run in the same tick, so a hit starts to rise immediately.
        if (p.state == 5) {
            p.state = 6;
            p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SOLID);
            p.vertical_scale = static_cast<int16_t>(0xFF00);
            p.fly_vertical_speed = 0x30000;
        }
        if (p.state == 6) {
            p.height_q16 = wrap_add(p.height_q16, p.fly_vertical_speed);
            if (p.height_q16 >= 0) {
                p.fly_vertical_speed = wrap_add(p.fly_vertical_speed, -0x4000);
                return 1;
            }
        }
        if (p.state == 6 || p.state == 7) {
            p.state = 8;
            p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SHOWN);
        }
        return 1;
    }
    // While waiting the prop only bobs. The first leg lasts 64 ticks and later ones 128, so the
    // flight swings to both sides of the starting point.
    const bool waiting = p.state == 0;
    bool forward = false;
    if (waiting) {
        if (p.timer != 0) p.timer -= 1;
        if (p.timer == 0) {
            p.state = 2;
            p.timer = 64;
        }
    } else {
        forward = p.state == 1 || p.state == 2;
        // States 1 and 3 last one tick and lead into 2 and 4, the long forward and backward legs.
        if (p.state == 1 || p.state == 3) {
            p.state = static_cast<uint8_t>(p.state + 1);
            p.timer = 128;
        }
        p.x_q16 = wrap_add(p.x_q16, p.fly_speed);
    }
    p.fly_phase = static_cast<uint16_t>(p.fly_phase + 1024);
    p.height_q16 = sine_of(sine, p.fly_phase) * 3 + 0xC0000;
    if (waiting) return 1;

    const int32_t d = p.fly_reverse != 0 ? -1 : 1;
    // fly_reverse mirrors the whole route. Turning from full speed one way to the other takes 32
    // steps of 2048, so the prop slows down before it goes back.
    const int32_t step = forward ? 2048 * d : -2048 * d;
    const int32_t target = forward ? 0x8000 * d : -0x8000 * d;
    if (p.fly_speed != target) p.fly_speed += step;
    // At the moment of turning the speed is 0 and has no sign, so the step decides: slowing from
    // 2048 by -2048 already faces 0xC000.
    const int32_t facing_sign = p.fly_speed != 0 ? p.fly_speed : step;
    p.fly_facing = facing_sign < 1 ? 0xC000 : 0x4000;
    p.flying = 1;
    const uint32_t old = p.timer;
    p.timer = old - 1;
    if (old < 2) {
        p.state = forward ? 3 : 1;
        p.timer = 128;
    }
    return 1;
}

int orvane_course_props_advance_heard(orvane_course_props* props, const int32_t* sine, uint64_t sine_count,
                                      const orvane_course_prop_listener* listener) {
    if (props == nullptr || sine == nullptr || sine_count < kSineLength || props->count > ORVANE_COURSE_PROPS_MAX) {
        return 0;
    }
    if (listener != nullptr && listener->sounds != nullptr) {
        // Emptied once per tick before any prop can add a sound; the new serial marks the list as
        // fresh, even when it stays empty.
        listener->sounds->count = 0;
        listener->sounds->serial += 1;
    }
    for (uint64_t i = 0; i < props->count; ++i) {
        orvane_course_prop& p = props->props[i];
        const uint16_t type = prop_type(p);
        // Handled before the shown test, because the rock hides itself while it waits and its
        // countdown must go on.
        if (type == ORVANE_PROP_TYPE_LAKE_ROCK) {
            if (!advance_lake_rock(p, listener)) return 0;
            continue;
        }
        // Teepees are left to orvane_course_props_tick_teepees, which has the karts they need.
        if ((p.flags & ORVANE_PROP_SHOWN) == 0 || type == ORVANE_PROP_TYPE_TEEPEE) continue;
        bool ok = true;
        if (type == ORVANE_PROP_TYPE_ZEBBIN) {
            ok = orvane_zebbin_advance(&p, sine) != 0;
        } else if (type == ORVANE_PROP_TYPE_GEARNOT && p.state == 0) {
            ok = advance_gearnot(p);
        } else if (type == ORVANE_PROP_TYPE_PIER_GHOST) {
            ok = advance_pier_ghost(p, sine);
        } else {
            ok = advance_common(p, sine);
        }
        if (!ok) return 0;
    }
    return 1;
}

int orvane_course_props_advance(orvane_course_props* props, const int32_t* sine, uint64_t sine_count) {
    return orvane_course_props_advance_heard(props, sine, sine_count, nullptr);
}

// Puts the rider 12 table amplitudes from the kart, turned with its heading. Heading 0 gives a =
// -256, so x reads entry 512 (zero) and y entry 768 (the lowest point), which moves the rider
// toward larger y.
void orvane_teepee_ride(orvane_course_prop* prop, const orvane_teepee_victim* victim, const int32_t* sine,
                        uint32_t clock) {
    if (prop == nullptr || victim == nullptr || sine == nullptr) return;
    const uint16_t h = victim->heading;
    const int32_t a = angle_step(static_cast<uint16_t>(h - 0x4000));
    prop->rider_x = wrap_add(victim->x_q16, -12 * sine[(256 - a) & 0x3FF]);
    prop->rider_y = wrap_add(victim->y_q16, -12 * sine[a & 0x3FF]);
    int32_t height = victim->height_q16;
    // At speeds from 1 to just under 160 the rider jolts up half a pixel, two ticks on and two
    // off.
    if (victim->speed_q16 >= 0x10000 && victim->speed_q16 <= 0x9FFFFF && (clock & 2) != 0) {
        height = wrap_add(height, 0x8000);
    }
    prop->rider_height = height;
    prop->rider_heading = h;
}

// Runs the tent (0 standing, 1 hit, 2 tumbling, 3 gone) and its rider (0 none, 1 riding, 2 thrown)
// side by side. Returns the number of counted launches this tick, or -1 for bad input or state.
int orvane_course_props_tick_teepees(orvane_course_props* props, orvane_teepee_victim* victims, uint64_t victim_count,
                                     const int32_t* sine, uint64_t sine_count, uint32_t clock) {
    if (props == nullptr || sine == nullptr || sine_count < kSineLength || props->count > ORVANE_COURSE_PROPS_MAX ||
        (victims == nullptr && victim_count != 0)) {
        return -1;
    }
    int launches = 0;
    for (uint64_t i = 0; i < props->count; ++i) {
        orvane_course_prop& p = props->props[i];
        if (prop_type(p) != ORVANE_PROP_TYPE_TEEPEE) continue;
        if (p.state > 3 || p.rider_state > 2 || p.tent_frame > 31 || p.tent_pose > 3) return -1;
        if (p.state == 2) {
            const uint8_t f = p.tent_frame;
            p.tent_frame = static_cast<uint8_t>(f + 1);
            p.x_q16 = wrap_add(p.x_q16, p.tent_drift_x);
            p.y_q16 = wrap_add(p.y_q16, p.tent_drift_y);
            // A hit starts the frame at 1, so poses change at 10 and 20 and the tent disappears at
            // 30. Its rider carries on below, which is why hidden teepees are not skipped.
            if (f == 0) p.tent_pose = 1;
            else if (f == 10) p.tent_pose = 2;
            else if (f == 20) p.tent_pose = 3;
            else if (f >= 30) {
                p.state = 3;
                p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SHOWN);
            }
        } else if (p.state == 1) {
            if (p.victim_index >= victim_count) return -1;
            orvane_teepee_victim& v = victims[p.victim_index];
            p.flags = static_cast<uint8_t>(p.flags & ~ORVANE_PROP_SOLID);
            p.rider_angle = 0;
            if (v.invulnerable != 0) {
                // A kart with a star throws the rider off at once.
                p.rider_x = v.x_q16;
                p.rider_y = v.y_q16;
                p.rider_height = v.height_q16;
                p.rider_state = 2;
                p.rider_vspeed = 0x12000;
                // The star throw is half as fast again as the normal one (384 against 256), spins
                // a sixteenth of a turn per tick and falls under stronger gravity.
                p.rider_vx = v.motion_x * 384;
                p.rider_vy = v.motion_y * 384;
                p.rider_spin = 0x1000;
                p.rider_gravity = 0x2000;
                p.rider_heading = v.heading;
                if (counts_launch(v)) launches += 1;
            } else {
                p.rider_state = 1;
                orvane_teepee_ride(&p, &v, sine, clock);
                // The ride length in ticks. This function sets and tests the timer but does not
                // count it down; clearing it early throws the rider early.
                v.ride_timer = 360;
            }
            p.state = 2;
            p.tent_frame = 1;
            p.tent_pose = 1;
            p.x_q16 = wrap_add(p.x_q16, p.tent_drift_x);
            p.y_q16 = wrap_add(p.y_q16, p.tent_drift_y);
            continue;
        }
        if (p.rider_state == 1) {
            if (p.victim_index >= victim_count) return -1;
            orvane_teepee_victim& v = victims[p.victim_index];
            // Placed before the timer test, so a launch starts from the kart's current position.
            orvane_teepee_ride(&p, &v, sine, clock);
            if (v.ride_timer > 0) continue;
            p.rider_state = 2;
            p.rider_vx = v.motion_x * 256;
            p.rider_vy = v.motion_y * 256;
            p.rider_vspeed = 0x12000;
            p.rider_spin = 0;
            p.rider_gravity = 0x1800;
            if (counts_launch(v)) launches += 1;
        } else if (p.rider_state == 2) {
            if (p.victim_index >= victim_count) return -1;
            const orvane_teepee_victim& v = victims[p.victim_index];
            p.rider_angle = static_cast<uint16_t>(p.rider_angle + p.rider_spin);
            p.rider_heading = v.heading;
            p.rider_x = wrap_add(p.rider_x, p.rider_vx);
            p.rider_y = wrap_add(p.rider_y, p.rider_vy);
            p.rider_height = wrap_add(p.rider_height, p.rider_vspeed);
            // Ends the flight below ground, not at it. A normal throw from height 0 is back at
            // exactly 0 on the 25th step and ends on the 26th.
            if (p.rider_height < 0) {
                p.rider_state = 0;
            } else {
                p.rider_vspeed = wrap_add(p.rider_vspeed, -static_cast<int32_t>(p.rider_gravity));
            }
        }
    }
    return launches;
}

uint32_t orvane_course_prop_view_art(const orvane_course_prop* prop, uint16_t view_angle) {
    if (prop == nullptr) return 0;
    const orvane_course_prop& p = *prop;
    switch (prop_type(p)) {
        case ORVANE_PROP_TYPE_TEEPEE:
            return p.art_frame + p.tent_pose;
        case ORVANE_PROP_TYPE_ZEBBIN:
            if (p.flying != 1) return p.art_frame;
            return p.art_frame + ((static_cast<uint16_t>(p.fly_facing - view_angle) & 0x8000) == 0 ? 1u : 0u);
        case ORVANE_PROP_TYPE_GEARNOT:
            if (p.walking == 0) return p.art_frame;
            // Picks one of four frames: the stride side adds 1 and the side seen adds 2. Facing
            // 0x4000 from view 0 on stride side 0 gives art_frame + 3.
            return p.art_frame + (p.stride_side == 0 ? 1u : 0u) +
                   ((static_cast<uint16_t>(p.walk_facing - view_angle) & 0x8000) != 0 ? 0u : 2u);
        case ORVANE_PROP_TYPE_LAKE_ROCK:
            return p.art_frame + p.splash_frame;
        default:
            return p.art_frame;
    }
}

uint32_t orvane_teepee_rider_art(const orvane_course_prop* prop, uint16_t view_angle) {
    if (prop == nullptr) return 0;
    // The view relative to the rider, wrapped to one turn. View 0 with heading 0x4000 and no spin
    // gives 49152, so offset 9; values from 61440 up keep offset 7.
    const uint16_t r = static_cast<uint16_t>(view_angle - static_cast<uint16_t>(prop->rider_angle + prop->rider_heading));
    uint32_t offset = 7;
    if (r < 12289) offset = 6;
    else if (r < 20481) offset = 5;
    else if (r < 32769) offset = 4;
    else if (r < 45057) offset = 8;
    else if (r < 53249) offset = 9;
    else if (r < 61440) offset = 10;
    return prop->art_frame + offset;
}

// Takes one extra skip step outside the normal tick, with the stored speed; 1 means the rock came
// down.
int orvane_lake_rock_bounce(orvane_course_prop* prop) {
    if (prop == nullptr) return 0;
    return rock_jump(*prop, prop->rock_vertical_speed);
}

void orvane_course_props_print_failure(const orvane_course_props* props, uint32_t course, const char* mode) {
    if (props == nullptr || mode == nullptr) return;
    orvane_diagnostic_printf("course=%u mode=%s common prop count=%zu unsupported\n", course, mode,
                             static_cast<size_t>(props->count));
    // Walks the full capacity, not the count. Slots cleared by init have no shown flag, so they
    // print nothing.
    for (size_t i = 0; i < ORVANE_COURSE_PROPS_MAX; ++i) {
        const orvane_course_prop& p = props->props[i];
        if ((p.flags & ORVANE_PROP_SHOWN) == 0) continue;
        orvane_diagnostic_printf("prop=%zu code=%x state=%u timer=%d patrol_cycle=%u stride=%u/%u\n", i, p.code,
                                 static_cast<unsigned>(p.state), static_cast<int>(p.timer),
                                 static_cast<unsigned>(p.patrol_cycle), static_cast<unsigned>(p.stride_frame),
                                 static_cast<unsigned>(p.stride_side));
    }
}
