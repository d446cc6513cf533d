/*
 * Turns a driver's contact with course props and wall cells into motion changes, timers, flags and
 * impact effects. Under full rules a contact tick first tries a prop bounce and replaces a touched
 * wall cell; it then tests for a cell crossing and advances a schedule word that decides whether
 * the motion is reflected or replaced from a table. The driver carries the last cell, the schedule
 * word, a latched effect and two timers from tick to tick. A bounce leaves a contact word that the
 * impact spawn consumes and clears.
 */
#include "race2d/vector_effects.h"

#include "race2d/course_props.h"
#include "race2d/driver_hits.h"
#include "race2d/driver_reports.h"

namespace {

constexpr uint64_t kSineLength = 1024;
constexpr int32_t kContactHeight = 0x40000;  // 4.0 pixels
constexpr uint32_t kFlagRetired = 0x20;
constexpr uint32_t kFlagContact = 0x1000;
constexpr uint32_t kFlagHoldMotion = 0x4000;
// In the schedule word, bit 15 marks a contact being counted and bit 14 one that has lasted eight
// armed ticks; the low byte is the count.
constexpr uint16_t kScheduled = 0x8000;
constexpr uint16_t kDirectional = 0x4000;

int16_t negate16(int16_t v) { return static_cast<int16_t>(0u - static_cast<uint32_t>(static_cast<uint16_t>(v))); }

int16_t clamp_push(int64_t v) { return static_cast<int16_t>(v < -1024 ? -1024 : (v > 1024 ? 1024 : v)); }

// Sine and cosine of a 16-bit angle through the 1,024-entry table.
int32_t angle_step(uint16_t angle) { return static_cast<int16_t>(angle) / 64; }
// Truncation toward zero sends 0xFFFF (-1) to entry 0, not 1023; the mask folds 0x8000, step -512,
// onto entry 512.
int64_t sine_at(const int32_t* sine, uint16_t angle) { return sine[angle_step(angle) & 1023]; }
int64_t cosine_at(const int32_t* sine, uint16_t angle) { return sine[(256 - angle_step(angle)) & 1023]; }

// The arctangent polynomial over a signed Q14 ratio.
int64_t arctangent(int64_t r) {
    static constexpr int64_t kCoefficients[] = {912, 2332, 4022, 5802, 8321, 13905};
    // Horner's rule in the squared ratio, giving 1/65,536 turns for ratios from -16384 to 16384.
    // At 16384 the loop ends with p = -8953, and 16384 * 32768 >> 16 is 8192, an eighth of a turn.
    const int64_t s = (r * r) >> 14;
    int64_t p = (s * -169) >> 14;
    for (int64_t c : kCoefficients) p = ((p + c) * -s) >> 14;
    return (r * (p + 41721)) >> 16;
}

int64_t ratio(int64_t numerator, int64_t denominator) { return numerator * 16384 / denominator; }

// Angle 0 points toward negative y, 0x4000 toward positive x. Offsets are cut to 16 bits first,
// and a zero offset yields 0x4000.
uint16_t source_angle(int32_t dx_in, int32_t dy_in) {
    const int32_t dx = static_cast<int16_t>(dx_in);
    const int32_t dy = static_cast<int16_t>(dy_in);
    if (dy == 0) return dx >= 0 ? 0x4000 : 0xC000;
    if (dx == 0) return dy < 0 ? 0 : 0x8000;
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    // Each quadrant divides the smaller distance by the larger, which keeps the ratio in the
    // polynomial's range. For (10, -10) the ratio is -16384, the arctangent -8192 and the angle
    // 0x4000 - 0x2000 = 0x2000.
    int64_t a = 0;
    if (dx < 0 && dy < 0) {
        a = ax > ay ? 0xC000 + arctangent(ratio(ay, ax)) : -arctangent(ratio(ax, ay));
    } else if (dx > 0 && dy < 0) {
        a = ay <= dx ? 0x4000 + arctangent(ratio(-ay, dx)) : -arctangent(ratio(-dx, ay));
    } else if (dx < 0 && dy > 0) {
        a = dy <= ax ? 0xC000 + arctangent(ratio(-dy, ax)) : 0x8000 - arctangent(ratio(-ax, dy));
    } else {
        a = dy <= dx ? 0x4000 + arctangent(ratio(dy, dx)) : 0x8000 - arctangent(ratio(dx, dy));
    }
    return static_cast<uint16_t>(a);
}

bool add_offset(int32_t base, int32_t offset, int32_t* out) {
    const int64_t v = static_cast<int64_t>(base) + offset;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

void run_contact_timers(orvane_driver* d, uint16_t word, uint8_t fire) {
    orvane_contact_flag_state state{d->steering.steering_state_flags, d->contact_timer_38, d->contact_timer_62};
    orvane_driver_b550_finish_flags(word, fire, &state);
    d->steering.steering_state_flags = state.steering_state_flags;
    d->contact_timer_38 = state.contact_timer_38;
    d->contact_timer_62 = state.contact_timer_62;
}

void arm_contact_collision(orvane_driver* d) {
    d->contact_timer_62 = 8;
    d->collision_armed = 1;
    d->contact_active = 1;
    d->contact_push = 1;
    d->collision_from_contact = 1;
}

// Step 1 of the contacts: the bounce off a course prop. 0 done; 7 a failed push.
int prop_contact(orvane_driver* d, const orvane_driver_tables* t, const orvane_material_sample& s, uint8_t material,
                 orvane_driver_contact_tick* tick) {
    // Bits 7 and 4 must both be set; the vector trigger wants bit 4 clear, so a cell takes one
    // path or the other. A timer above 1 means the last bounce is still running and blocks
    // another.
    if ((material & 0x90) != 0x90 || tick->entry_height_q16 > kContactHeight || d->contact_timer_38 >= 2 ||
        tick->entry_hop_mode == ORVANE_HOP_RESCUE_LIFT || d->contact_guard_66 != 0) {
        return 0;
    }
    orvane_course_prop* prop = orvane_course_prop_at(t->course_props, s.pixel_x, s.pixel_y);
    if (prop != nullptr && prop->state != 0) prop = nullptr;  // already knocked over
    if (prop == nullptr) return 0;
    if (d->invulnerability_timer != 0) {
        orvane_course_prop_damage(prop);
        driver_request_sound(d, 160, 0, 1, 0);
        return 0;
    }
    const int32_t centre_x = s.pixel_x / 8 * 8 + 4;
    const int32_t centre_y = s.pixel_y / 8 * 8 + 4;
    orvane_object_contact push{};
    // At timer 1 the last bounce is running out with the driver still on a prop, so the push goes
    // straight away from the centre; at 0 it is built from the incoming motion.
    const int status =
        d->contact_timer_38 == 1
            ? orvane_driver_object_contact_escape(s.pixel_x, s.pixel_y, centre_x, centre_y, t->sine, t->sine_count, &push)
            : orvane_driver_object_contact_resultant(d->contact_anchor_x, d->contact_anchor_y, centre_x, centre_y,
                                                     d->kart.motion_component_x, d->kart.motion_component_y,
                                                     d->steering.steering_angle, t->sine, t->sine_count, &push);
    if (status != 0) return 7;
    if (prop->code == 0x860000) {
        if (d->contact_timer_38 == 0) {
            const uint8_t was = prop->sound_toggle;
            prop->sound_toggle = was == 1 ? 0 : 1;
            orvane_driver_pilot_request_contact_audio(d, was == 1 ? 375 : 376, 1);
        }
    } else if (prop->code < 0xA0004 || prop->code > 0xA0006) {
        orvane_driver_pilot_request_contact_audio(d, 170, 1);
    }
    // Bit 15 requests an impact; with bit 14 clear the spawn picks kind 0 or 1.
    d->contact_word = 0x8007;
    d->kart.motion_component_x = push.push_x;
    d->kart.motion_component_y = push.push_y;
    d->contact_active = 1;
    d->contact_push = 1;
    tick->contact_flag = 1;
    d->steering.steering_state_flags |= kFlagContact;
    // Step 8 already counts this down to 7 in the same tick, and props are ignored until it reads
    // 1.
    d->contact_timer_38 = 8;
    d->collision_armed = 1;
    d->collision_from_contact = 1;
    d->collision_pending = 1;
    return 0;
}

}  // namespace

int orvane_driver_vector_effect_source_angle(int32_t dx, int32_t dy, uint16_t* out) {
    if (out == nullptr) return 1;
    *out = source_angle(dx, dy);
    return 0;
}

// Angle from a 16.16 position to a pixel point, measured in 8-pixel cells and looked up in a
// one-quadrant table. A distance outside the table returns 1.
int orvane_driver_track_direction_source_angle(int32_t x_q16, int32_t y_q16, int32_t point_x, int32_t point_y,
                                               const int16_t* directions, uint64_t direction_count, uint16_t* out) {
    if (directions == nullptr || out == nullptr) return 1;
    const int32_t cx = static_cast<int16_t>(((point_x / 8) & 0xFF) - x_q16 / 0x80000);
    const int32_t cy = static_cast<int16_t>(((point_y / 8) & 0xFF) - y_q16 / 0x80000);
    // Within one column, the point counts as straight up or down. This test runs first, so a zero
    // offset gives 0.
    if (cx >= -1 && cx <= 1) {
        *out = cy < 2 ? 0 : 0x8000;
        return 0;
    }
    if (cy >= -1 && cy <= 1) {
        *out = cx < 2 ? 0xC000 : 0x4000;
        return 0;
    }
    const int64_t hx = cx / 2 < 0 ? -(cx / 2) : cx / 2;
    const int64_t hy = cy / 2 < 0 ? -(cy / 2) : cy / 2;
    // Both halves are at least 1 here, so this equals (hy - 1) * 128 + (hx - 1): offset (6, -4)
    // gives hx 3, hy 2 and entry 130.
    const int64_t index = hy * 128 + hx - 129;
    if (index < 0 || static_cast<uint64_t>(index) >= direction_count) return 1;
    const int32_t t = directions[index];
    int32_t angle = 0;
    if (cx >= 2 && cy <= -2) angle = t;
    else if (cx >= 2) angle = 0x8000 - t;
    else if (cy >= 2) angle = t + 0x8000;
    else angle = -t;
    *out = static_cast<uint16_t>(angle);
    return 0;
}

// Column in the low byte, row in the high byte: pixel (83, 42) gives 0x050A. The column is not
// masked, so x must stay below 2048 to keep out of the row bits.
uint16_t orvane_driver_contact_cell_key(int32_t pixel_x, int32_t pixel_y) {
    return static_cast<uint16_t>((static_cast<uint32_t>(pixel_x) >> 3) | ((static_cast<uint32_t>(pixel_y) & 0x7F8u) << 5));
}

// Fills the record on both outcomes and returns 0 when a crossing triggers. Eligible means a low
// driver on a wall-type cell; triggered also needs a move from a known, different cell.
int orvane_driver_vector_effect_source_trigger(uint8_t material, uint16_t previous_cell, uint16_t cell_key,
                                               uint8_t previous_valid, int32_t entry_height_q16,
                                               uint16_t schedule_word, orvane_vector_effect_trigger* trigger) {
    if (trigger == nullptr) return 2;
    orvane_vector_effect_trigger r{};
    r.from_cell = previous_cell;
    r.to_cell = cell_key;
    r.cell_step = static_cast<int16_t>(cell_key - previous_cell);
    r.direction = -1;
    r.material = material;
    // Reads the word before this tick advances it, so it reflects the previous tick.
    r.scheduled = (schedule_word & kDirectional) != 0 ? 1 : 0;
    if (entry_height_q16 > kContactHeight || (material & 0x90) != 0x80) {
        *trigger = r;
        return 1;
    }
    r.eligible = 1;
    if (previous_valid == 0 || previous_cell == cell_key) {
        *trigger = r;
        return 1;
    }
    // Turns the key step into a direction: 0 right, 2 down, 4 left, 6 up, odd for diagonals.
    // Down-left is +255 and gives 1; up-left is -257 and gives 7. A step such as 2 fits no range
    // and does not trigger.
    const int32_t step = r.cell_step;
    int32_t direction = -1;
    if (step == 1) direction = 0;
    else if (step >= 254 && step <= 261) direction = step - 254;
    else if (step >= -249 && step <= -1) direction = 4;
    else if (step >= -257 && step <= -250) direction = -step - 250;
    if (direction >= 0) {
        r.direction = direction;
        r.triggered = 1;
    }
    *trigger = r;
    return r.triggered != 0 ? 0 : 1;
}

// Armed ticks count from 0 through 0x8001 to 0x8007, then 0xC008 sets bit 14 and the word holds
// while armed. A contact that ends earlier fires on its first unarmed tick; one that reached bit
// 14 is cleared without firing.
int orvane_driver_vector_effect_source_schedule_normal_collision(uint16_t schedule_word, uint8_t armed,
                                                                 orvane_vector_effect_schedule* out) {
    if (out == nullptr) return 1;
    if (armed > 1) return 2;
    orvane_vector_effect_schedule r{schedule_word, 0, 0};
    if ((schedule_word & kDirectional) != 0) {
        if (armed == 0) r.word = 0;
    } else if (armed != 0) {
        const uint32_t n = (schedule_word & 0xFFu) + 1;
        r.word = static_cast<uint16_t>((schedule_word & 0x7F00u) | kScheduled | n | (n > 7 ? kDirectional : 0u));
    } else {
        r.fire = (schedule_word & kScheduled) != 0 ? 1 : 0;
        r.word = 0;
    }
    r.directional = (r.word & kDirectional) != 0 ? 1 : 0;
    *out = r;
    return 0;
}

// Bit 15 freezes both timers. Otherwise a call takes one tick from timer 38, or from 62 once 38 is
// zero, and the hold flag clears when both are found at zero: timers of 1 and 8 hold for nine
// calls and release on the tenth.
int orvane_driver_b550_finish_flags(uint16_t schedule_word, uint8_t fire, orvane_contact_flag_state* state) {
    if (state == nullptr || fire > 1) return 1;
    if (fire != 0) state->steering_state_flags |= kFlagContact;
    if ((schedule_word & kScheduled) == 0) {
        if (state->contact_timer_38 != 0) {
            state->contact_timer_38 = static_cast<uint16_t>(state->contact_timer_38 - 1);
        } else if (state->contact_timer_62 != 0) {
            state->contact_timer_62 = static_cast<uint16_t>(state->contact_timer_62 - 1);
        } else {
            state->steering_state_flags &= ~kFlagHoldMotion;
            return 0;
        }
    }
    state->steering_state_flags |= kFlagHoldMotion;
    return 0;
}

// Returns 1 on success, the reverse of the status codes around it, and writes the output only
// then.
int query_neighbor_flags(const orvane_track_material* material, const orvane_terrain_grid* grid, int32_t pixel_x,
                         int32_t pixel_y, uint8_t* out) {
    if (out == nullptr) return 0;
    uint8_t byte = 0;
    uint8_t m = 0;
    if (orvane_terrain_query8(grid, pixel_x, pixel_y, &byte) != ORVANE_TERRAIN_OK) return 0;
    if (orvane_track_material_query(material, byte, &m) != 0) return 0;
    *out = m;
    return 1;
}

// Reflects the motion off a wall. Motion and result are written at the end, so a failing call
// leaves them unchanged: 1 for a missing input, 2 for a bad direction, 3 for a neighbour that
// cannot be read.
int orvane_driver_vector_effect_apply(const orvane_material_sample* sample, const orvane_track_material* material,
                                      const orvane_terrain_grid* grid, const orvane_vector_offset_tables* offsets,
                                      int32_t direction, int16_t* motion_x, int16_t* motion_y,
                                      orvane_vector_effect_result* result) {
    if (material == nullptr || material->table == nullptr || grid == nullptr || grid->data == nullptr ||
        offsets == nullptr || offsets->x == nullptr || offsets->y == nullptr || offsets->x_count < 8 ||
        offsets->y_count < 8 || motion_x == nullptr || motion_y == nullptr || result == nullptr) {
        return 1;
    }
    if (direction < 0 || direction > 7) return 2;
    int16_t x = *motion_x;
    int16_t y = *motion_y;
    orvane_vector_effect_result r{};
    r.direction = direction;
    // Directions 0 and 4 cross a column and flip x; 2 and 6 cross a row and flip y; odd ones are
    // diagonal and probe the neighbours.
    switch (direction & 3) {
        case 0:
            x = negate16(x);
            // Codes 0 and 1 mean x was flipped, 2 and 3 y or both, with the low bit set when the
            // new component is negative.
            r.reflection = x < 0 ? 1 : 0;
            break;
        case 2:
            y = negate16(y);
            r.reflection = static_cast<uint8_t>((y < 0 ? 1 : 0) + 2);
            break;
        default: {
            if (sample == nullptr || sample->terrain_valid == 0) return 1;
            int32_t probe_x = 0;
            int32_t probe_y = 0;
            uint8_t first = 0;
            uint8_t second = 0;
            if (!add_offset(sample->pixel_x, offsets->x[direction], &probe_x) ||
                !query_neighbor_flags(material, grid, probe_x, sample->pixel_y, &first)) {
                return 3;
            }
            if (!add_offset(sample->pixel_y, offsets->y[direction], &probe_y) ||
                !query_neighbor_flags(material, grid, sample->pixel_x, probe_y, &second)) {
                return 3;
            }
            const uint8_t h = (first >> 7) & 1;
            const uint8_t v = (second >> 7) & 1;
            // Equal bits name no single wall side, so both components flip. With h = 1 and v = 0,
            // motion (200, -300) becomes (200, 300), with code 2 and reflection_bits 2.
            if (h == v) {
                x = negate16(x);
                y = negate16(y);
                r.reflection = static_cast<uint8_t>((y < 0 ? 1 : 0) + 2);
            } else if (v != 0) {
                x = negate16(x);
                r.reflection = x < 0 ? 1 : 0;
            } else {
                y = negate16(y);
                r.reflection = static_cast<uint8_t>((y < 0 ? 1 : 0) + 2);
            }
            r.first_material = first;
            r.second_material = second;
            r.reflection_bits = static_cast<uint8_t>(h * 2 + v);
            break;
        }
    }
    r.applied = 1;
    *motion_x = x;
    *motion_y = y;
    *result = r;
    return 0;
}

// Replaces the motion with one of four table pairs picked by the top two heading bits: 0x9000
// gives 2. The direction is recorded without a range check, so -1 is accepted.
int orvane_driver_vector_effect_apply_alternate(uint16_t heading, int32_t direction, const int16_t* x_table,
                                                uint64_t x_count, const int16_t* y_table, uint64_t y_count,
                                                int16_t* motion_x, int16_t* motion_y,
                                                orvane_vector_effect_result* result) {
    if (x_table == nullptr || y_table == nullptr || motion_x == nullptr || motion_y == nullptr || result == nullptr) {
        return 1;
    }
    if (x_count < 4 || y_count < 4) return 3;
    const uint8_t quadrant = static_cast<uint8_t>(heading >> 14);
    *motion_x = x_table[quadrant];
    *motion_y = y_table[quadrant];
    orvane_vector_effect_result r{};
    r.direction = direction;
    r.applied = 1;
    r.reflection = quadrant;
    *result = r;
    return 0;
}

int orvane_driver_vector_effect_apply_collision(int16_t motion_x, int16_t motion_y, uint16_t target_angle,
                                                uint16_t current_angle, uint32_t flags, int16_t value, uint8_t mode,
                                                orvane_cpu_collision_record* out) {
    if (out == nullptr) return 1;
    orvane_cpu_collision_record r{flags & ~kFlagContact, value, mode, 0};
    if (motion_x != 0 || motion_y != 0) {
        // Wraps to the shorter turn: target 0x1000 and current 0xF000 give 8192.
        r.value = static_cast<int16_t>(static_cast<uint16_t>(target_angle - current_angle));
        r.mode = 11;
        r.valid = 1;
    }
    *out = r;
    return 0;
}

// The push points from the centre to the driver and ignores its motion; a table entry of 32768
// gives 512. A driver exactly on the centre gets angle 0x4000.
int orvane_driver_object_contact_escape(int32_t pixel_x, int32_t pixel_y, int32_t centre_x, int32_t centre_y,
                                        const int32_t* sine, uint64_t sine_count, orvane_object_contact* result) {
    if (result == nullptr || sine == nullptr || sine_count < kSineLength) return 1;
    const uint16_t angle = source_angle(pixel_x - centre_x, pixel_y - centre_y);
    orvane_object_contact r{};
    r.contact_angle = angle;
    r.push_angle = angle;
    r.push_x = clamp_push(sine_at(sine, angle) * 512 / 32768);
    r.push_y = clamp_push(-cosine_at(sine, angle) * 512 / 32768);
    *result = r;
    return 0;
}

// Turns back the part of the motion that heads into the centre and keeps the sideways part,
// relative to the line from centre to anchor.
int orvane_driver_object_contact_resultant(int32_t anchor_x, int32_t anchor_y, int32_t centre_x, int32_t centre_y,
                                           int16_t motion_x, int16_t motion_y, int16_t steering_angle,
                                           const int32_t* sine, uint64_t sine_count, orvane_object_contact* result) {
    if (result == nullptr || sine == nullptr || sine_count < kSineLength) return 1;
    const uint16_t m = source_angle(anchor_x - centre_x, anchor_y - centre_y);
    const uint16_t facing = static_cast<uint16_t>(steering_angle);
    const uint16_t reverse = static_cast<uint16_t>(facing + 0x8000);
    // Within 2048 units, 1/32 turn, of either end of the facing line, the push angle moves to
    // exactly 2048 units off it. With facing 0 and m = 0x7F00, d is 256 and t becomes 0x7800.
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(reverse - m));
    uint16_t t = m;
    if (d >= 0 && d <= 2048) t = static_cast<uint16_t>(reverse - 2048);
    else if (d >= -2048 && d <= -1) t = static_cast<uint16_t>(reverse + 2048);
    else if (d >= 30720) t = static_cast<uint16_t>(reverse - 30720);
    else if (d <= -30720) t = static_cast<uint16_t>(reverse + 30720);
    const int64_t u = sine_at(sine, t);
    const int64_t v = cosine_at(sine, t);
    const int64_t mx = motion_x;
    const int64_t my = motion_y;
    // a runs along the surface, b away from the centre. With u = 32768, v = 0 and motion (-1000,
    // 200), b is 500, a is 100 and the push is (500, 100), half the motion's size.
    const int64_t a = (mx * v + my * u) / 65536;
    int64_t b = -((u * mx - v * my) / 65536);
    // A slow or departing driver still gets an outward part of 256.
    if (b < 257) b = 256;
    orvane_object_contact r{};
    r.contact_angle = m;
    r.push_angle = t;
    r.push_x = clamp_push((b * u + a * v) / 32768);
    r.push_y = clamp_push((a * u - b * v) / 32768);
    *result = r;
    return 0;
}

// The buffer must be the memory the grid reads, otherwise later terrain queries would still see
// the old cell.
int orvane_driver_wall_material_contact(const orvane_material_sample* sample, const orvane_terrain_grid* grid,
                                        uint8_t* buffer, uint64_t buffer_size, uint8_t replacement,
                                        uint16_t invulnerability_timer, uint8_t* stands, uint32_t* cell_index) {
    if (sample == nullptr || grid == nullptr || grid->data == nullptr || buffer == nullptr || stands == nullptr ||
        cell_index == nullptr || sample->terrain_valid == 0 || sample->pixel_x < 0 || sample->pixel_y < 0 ||
        buffer != grid->data || grid->stride < grid->width) {
        return 1;
    }
    const uint64_t cx = static_cast<uint64_t>(sample->pixel_x / 8);
    const uint64_t cy = static_cast<uint64_t>(sample->pixel_y / 8);
    if (cx >= grid->width || cy >= grid->height) return 2;
    const uint64_t index = grid->stride * cy + cx;
    if (index >= buffer_size || index > UINT32_MAX) return 2;
    // The cell is replaced in both cases; stands tells the caller whether this contact still acts
    // as a wall, and is 0 for material 0x84 met while invulnerable.
    buffer[index] = replacement;
    *cell_index = static_cast<uint32_t>(index);
    *stands = invulnerability_timer != 0 && sample->material == 0x84 ? 0 : 1;
    return 0;
}

// Bit 15 of the contact word requests the effect, and clearing the word keeps one contact from
// spawning twice.
void orvane_driver_impact_spawn(orvane_driver* driver, const orvane_driver_tables* tables) {
    if (driver == nullptr) return;
    orvane_driver& d = *driver;
    if (d.impact_effects_enabled == 0 || (d.steering.steering_state_flags & kFlagRetired) != 0 ||
        (d.contact_word & 0x8000) == 0) {
        return;
    }
    const uint8_t u = d.kart.speed_q16 < 0 ? 1 : 0;
    uint8_t kind = u;
    if ((d.contact_word & 0x4000) != 0) {
        // Under full rules contact_direction holds a reflection code, so a straight bounce is
        // judged by the component that was not flipped.
        uint8_t v = 0;
        switch (d.contact_direction) {
            case 0: v = d.kart.motion_component_y >= 0; break;
            case 1: v = d.kart.motion_component_y < 0; break;
            case 2: v = d.kart.motion_component_x < 0; break;
            case 3: v = d.kart.motion_component_x >= 0; break;
            default: v = 0; break;
        }
        // Kinds run from 2 to 5: driving forward, u = 0, with v = 1 gives 2, and with v = 0 gives
        // 4.
        kind = static_cast<uint8_t>(u + 2 + (v == u ? 2 : 0));
    }
    d.contact_word = 0;
    if (tables != nullptr && tables->impact_parameters != nullptr && tables->impact_parameter_count >= 6) {
        // The last slot is the fallback and gets overwritten when the earlier ones are active.
        unsigned slot = ORVANE_DRIVER_IMPACT_SLOTS - 1;
        for (unsigned i = 0; i + 1 < ORVANE_DRIVER_IMPACT_SLOTS; ++i) {
            if (d.impact_slots[i].active == 0) {
                slot = i;
                break;
            }
        }
        d.impact_slots[slot] = orvane_impact_slot{d.impact_anchor_x, d.impact_anchor_y,
                                                  static_cast<uint16_t>(d.impact_anchor_depth + 1), 256, 0, kind, 1};
    }
    d.impact_spawned = kind <= 1 ? 1 : 2;
}

// Carries out the latched effect. A failure returns 7 before the driver's motion or latch is
// written, so the effect stays pending; success clears it.
int apply_pending_vector_effect(orvane_driver* driver, const orvane_driver_tables* tables) {
    if (driver == nullptr || tables == nullptr) return 7;
    orvane_driver& d = *driver;
    const bool full = d.full_rules != 0;
    // Stored as a byte; the signed cast brings 255 back to -1.
    const int32_t direction = static_cast<int8_t>(d.latched_effect_direction);
    int16_t x = d.kart.motion_component_x;
    int16_t y = d.kart.motion_component_y;
    orvane_vector_effect_result r{};
    if (d.alternate_effect_latched == 0) {
        orvane_material_sample sample{};
        const orvane_material_sample* probe = nullptr;
        if ((direction & 1) != 0) {
            if (tables->material == nullptr || tables->raster == nullptr || tables->terrain_grid == nullptr) return 7;
            if (orvane_driver_material_sample(tables->material, tables->raster, tables->terrain_grid,
                                              d.position.position_x_q16, d.position.position_y_q16, &sample) != 0) {
                return 7;
            }
            probe = &sample;
        }
        const orvane_vector_offset_tables offsets{tables->vector_offset_x, tables->vector_offset_x_count,
                                                  tables->vector_offset_y, tables->vector_offset_y_count};
        if (orvane_driver_vector_effect_apply(probe, tables->material, tables->terrain_grid, &offsets, direction, &x, &y,
                                              &r) != 0) {
            return 7;
        }
        d.contact_word = 0xC007;
        if (full) d.contact_direction = r.reflection;
    } else {
        const uint16_t heading = full ? static_cast<uint16_t>(d.steering.steering_heading) : d.contact_direction;
        if (orvane_driver_vector_effect_apply_alternate(heading, direction, tables->alternate_effect_x,
                                                        tables->alternate_effect_x_count, tables->alternate_effect_y,
                                                        tables->alternate_effect_y_count, &x, &y, &r) != 0) {
            return 7;
        }
        d.contact_word = 0;
        if (full) d.contact_direction = 0;
    }
    d.kart.motion_component_x = x;
    d.kart.motion_component_y = y;
    d.vector_effect_result = r;
    d.vector_effect_latched = 0;
    d.vector_effects_applied += 1;
    return 0;
}

// contact_flag is not reset here, so the caller's value carries in and a prop bounce raises it. A
// failing step returns 7 at once, keeping earlier writes and leaving the stored cell unchanged.
int orvane_driver_contacts_tick(orvane_driver* driver, const orvane_driver_tables* tables,
                                const orvane_material_sample* sample, orvane_driver_contact_tick* tick) {
    if (driver == nullptr || tables == nullptr || sample == nullptr || tick == nullptr || tables->material == nullptr ||
        tables->terrain_grid == nullptr || tables->vector_offset_x == nullptr || tables->vector_offset_y == nullptr) {
        return 1;
    }
    orvane_driver& d = *driver;
    const bool full = d.full_rules != 0;
    uint8_t material = sample->material;
    tick->timers_ran = 0;

    // 1. Course props.
    if (full && tables->sine != nullptr) {
        if (prop_contact(&d, tables, *sample, material, tick) != 0) return 7;
    }

    // 2. Replaceable walls.
    if (full && tick->entry_height_q16 <= kContactHeight && material >= 0x82 && material <= 0x8F) {
        // These materials have bit 7 set and bit 4 clear, so they also reach the vector trigger,
        // which tests the local copy and not the replaced cell.
        uint8_t stands = 1;
        uint32_t index = 0;
        if (orvane_driver_wall_material_contact(sample, tables->terrain_grid, tables->cell_replacement,
                                                tables->cell_replacement_size, tables->cell_replacement_byte,
                                                d.invulnerability_timer, &stands, &index) != 0) {
            return 7;
        }
        if (material == 0x84) orvane_driver_pilot_request_contact_audio(&d, 124, 1);
        d.wall_mutation_count += 1;
        d.wall_mutation_cell = index;
        d.wall_mutation_digest = ((d.wall_mutation_digest ^ index) * 16777619u ^ tables->cell_replacement_byte) * 16777619u;
        // 0x40 has bit 7 clear, so the trigger ignores the wall and the driver passes through.
        if (stands == 0) material = 0x40;
    }

    // 3. Vector trigger.
    const uint16_t key = orvane_driver_contact_cell_key(sample->pixel_x, sample->pixel_y);
    const int triggered = orvane_driver_vector_effect_source_trigger(material, d.contact_cell, key, d.contact_cell_valid,
                                                                     tick->entry_height_q16, d.contact_scheduler,
                                                                     &d.vector_effect_trigger);
    const orvane_vector_effect_trigger& trigger = d.vector_effect_trigger;

    // 4. Schedule.
    orvane_vector_effect_schedule schedule{};
    // Full rules count each tick on a wall cell; otherwise just a crossing counts, so the word
    // fires on the next tick without one.
    const uint8_t armed = full ? trigger.eligible : trigger.triggered;
    orvane_driver_vector_effect_source_schedule_normal_collision(d.contact_scheduler, armed, &schedule);
    d.contact_scheduler = schedule.word;

    // 5. Surface contact.
    if (full && trigger.eligible != 0) {
        const uint8_t status = d.steering.steering_response_status;
        const bool spinning = (d.steering.steering_state_flags & 0x8000) != 0 && (status == 5 || status == 6);
        if (material != 0x84 && !spinning) orvane_driver_pilot_request_contact_audio(&d, tables->vector_surface_sound, 0);
        d.contact_timer_62 = 8;
        d.forward.forward_flags = static_cast<uint16_t>(d.forward.forward_flags & ~0x40);
        d.steering.steering_response_flags = static_cast<uint16_t>(d.steering.steering_response_flags & ~0x40);
        d.charged_exit_active = 0;
        d.collision_armed = 1;
        d.contact_active = 1;
        d.contact_push = 1;
        d.collision_from_contact = 1;
    }

    // 6. Triggered effect.
    if (triggered == 0 || (full && trigger.eligible != 0 && trigger.scheduled != 0)) {
        // Status 0 is a crossing. Under full rules a contact held past its eighth tick can act
        // without one too, with direction -1, which the table-driven path accepts.
        d.vector_effects_triggered += 1;
        if (full && tables->normal_resultant_x != nullptr && tables->normal_resultant_y != nullptr) {
            arm_contact_collision(&d);
        }
        // A pending effect keeps its direction; a new one does not replace it.
        if (d.vector_effect_latched == 0) {
            d.vector_effect_latched = 1;
            d.latched_effect_direction = static_cast<uint8_t>(trigger.direction);
            d.alternate_effect_latched = trigger.scheduled;
        }
        if (full && apply_pending_vector_effect(&d, tables) != 0) return 7;
    }

    // 7. Firing.
    if (schedule.fire != 0) {
        d.collision_ticks += 1;
        if (d.collision_armed != 0) {
            d.collision_pending = 1;
            if (d.contact_active != 0) d.steering.steering_state_flags |= kFlagContact;
        }
        if (tick->contact_flag != 0) {
            int16_t x = 0;
            int16_t y = 0;
            orvane_normal_resultant_mode mode{};
            if (orvane_driver_b550_normal_resultant(d.kart.motion_component_x, d.kart.motion_component_y,
                                                    d.kart.speed_q16, d.contact_direction, tables->normal_resultant_x,
                                                    tables->normal_resultant_x_count, tables->normal_resultant_y,
                                                    tables->normal_resultant_y_count, &x, &y, &mode) != 0) {
                return 7;
            }
            d.kart.motion_component_x = x;
            d.kart.motion_component_y = y;
        }
    }

    // 8. Contact-flag timers.
    if (full) {
        if (tick->contact_flag != 0) {
            run_contact_timers(&d, schedule.word, schedule.fire);
            tick->timers_ran = 1;
        } else if (d.contact_timer_38 != 0 || d.contact_timer_62 != 0 || (schedule.word & kScheduled) != 0) {
            run_contact_timers(&d, schedule.word, schedule.fire);
            tick->timers_ran = 1;
        }
    }
    tick->hold_motion = (d.steering.steering_state_flags & kFlagHoldMotion) != 0 ? 1 : 0;

    // 9. Contact cell.
    d.contact_cell = key;
    // The cell is stored last because the trigger compares against the previous tick's cell.
    d.contact_cell_valid = 1;
    return 0;
}
