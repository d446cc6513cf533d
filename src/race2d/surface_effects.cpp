/*
 * Computes the kart's surface trail, the ageing of impact slots and the start of coin effects,
 * along with two helpers for projection and terrain cells. For the trail, the driver and camera
 * are first reduced to an input record holding the kart's screen position; the tick then spawns
 * from that record and moves the entries. Coin requests are checked, then turned into either one
 * falling coin or an emitter, both in slots handed out by the same allocator. The groups share no
 * state with each other.
 */
#include "race2d/surface_effects.h"

#include "base/int_math.h"
#include "race_view/race_camera.h"

namespace {

int32_t floor_div(int32_t a, int32_t b) { return static_cast<int32_t>(tova_floor_div(a, b)); }

// The trail's 128-direction sine and cosine on the 1,024-entry table.
int32_t sin128(const int32_t* sine, int32_t k) { return sine[(8 * k) & 0x3F8]; }
// Cosine is sine a quarter turn (256 entries) on, read backward. The mask keeps multiples of 8 and
// wraps any k, negative ones included, into the 128 directions.
int32_t cos128(const int32_t* sine, int32_t k) { return sine[(256 - 8 * k) & 0x3F8]; }

// Response states that suppress the trail; status 15 does so in every slot but 3.
bool blocks_trail(uint8_t status, uint8_t slot) {
    if (status == 5 || status == 6 || status == 7 || status == 8 || status == 13) return true;
    return status == 15 && slot != 3;
}

}  // namespace

int orvane_surface_trail_driver_inputs(const orvane_driver* driver, uint16_t camera_yaw,
                                       const orvane_trail_finish_camera* finish_camera, uint32_t scene_clock,
                                       uint8_t horizon, const int32_t* sine, size_t sine_count,
                                       orvane_surface_trail_input* out) {
    if (!driver || !finish_camera || !sine || sine_count < 1024 || !out) return 0;
    // An active finish camera replaces the yaw here and the camera position below, so both come
    // from the same view.
    const uint16_t yaw = finish_camera->active ? finish_camera->yaw : camera_yaw;
    *out = orvane_surface_trail_input{};
    out->camera_yaw = static_cast<int16_t>(yaw);
    out->heading = static_cast<uint16_t>(driver->steering.steering_heading);
    out->reference_angle = static_cast<uint16_t>(driver->normal_offset);
    out->forward_flags = driver->forward.forward_flags;
    out->height_q16 = driver->position.position_z_q16;
    out->speed_q16 = driver->kart.speed_q16;
    out->state_flags = driver->steering.steering_state_flags;
    out->material = driver->last_material;
    out->response_status = driver->steering.steering_response_status;
    out->response_slot = driver->steering.steering_response_slot;
    out->clock_parity = static_cast<uint8_t>(scene_clock & 1u);
    // A retired driver needs no projection. The screen position stays zero, and the trail tick
    // tests the same bit and hides the trail.
    if (driver->steering.steering_state_flags & 0x20u) return 1;

    orvane_race_camera camera{};
    if (finish_camera->active)
        orvane_camera_state_update(&camera, finish_camera->x_q16, finish_camera->y_q16, yaw);
    else
        orvane_camera_state_update(&camera, driver->position.position_x_q16, driver->position.position_y_q16, yaw);
    // The horizon byte is read as signed, so 0xFF is a row offset of -1.
    camera.row_offset = static_cast<int8_t>(horizon);
    // A 65,536-unit turn maps onto 1,024 table entries, 64 units each; the masks below wrap
    // negative indexes.
    const int32_t index = static_cast<int16_t>(yaw) / 64;
    orvane_camera_projection projection{};
    // Projection calls report success as 0, the reverse of this function's own result.
    if (orvane_camera_projection_build(&camera, sine[index & 1023], sine[(256 - index) & 1023],
                                       ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, &projection) != 0)
        return 0;
    orvane_projected_point ground{};
    if (orvane_camera_projection_project(&camera, &projection, driver->position.position_x_q16,
                                         driver->position.position_y_q16, &ground) != 0)
        return 0;
    orvane_projected_point raised{};
    if (orvane_camera_projection_body(&ground, driver->position.position_z_q16, &raised) != 0) return 0;
    out->screen_x = raised.x;
    out->screen_y = raised.y;
    return 1;
}

// Spawns first and moves afterwards, so a new entry is already moved and aged to 2 in the tick
// that creates it.
int orvane_surface_trail_tick(orvane_surface_trail* trail, const orvane_surface_trail_asset* rules,
                              const orvane_surface_trail_input* input, const int32_t* sine, size_t sine_count) {
    if (!trail || !input || !sine || sine_count < 1024 || !orvane_surface_trail_rules_valid(rules)) return -1;
    trail->splash = 0;
    const bool retired = (input->state_flags & 0x20u) != 0;
    trail->visible = retired ? 0 : 1;
    // Returns before the movement step, so entries keep their place and age while the driver is
    // retired.
    if (retired) return 0;

    int result = 0;
    const uint16_t f = input->forward_flags;
    const uint8_t m = input->material;
    // Spawning and splash need a height of exactly zero; entries already alive move on regardless.
    if ((f & 0x8000u) == 0 && input->height_q16 == 0) {
        bool qualifies;
        // With these flag bits clear, and the kart stopped or on a material below the threshold,
        // only flag 0x20 gives a trail. Otherwise the response status can block it, and a moving
        // kart must also be off the no-trail material.
        if ((f & 0xC) == 0 && (f & 1) == 0 && (input->speed_q16 == 0 || m < rules->material_threshold))
            qualifies = (f & 0x20) != 0;
        else if (blocks_trail(input->response_status, input->response_slot))
            qualifies = false;
        else
            qualifies = input->speed_q16 == 0 || m != rules->no_trail_material;
        const uint8_t kind = rules->trail_kinds[m];
        if (qualifies && kind != 0) {
            // Counts qualifying ticks only and spawns on every fourth, when the counter wraps to
            // 0.
            trail->spawn_counter = static_cast<uint8_t>((trail->spawn_counter + 1) & 3);
            if (trail->spawn_counter == 0) {
                const uint8_t s = trail->side;
                // The side flips even if no entry is free. Under steady spawning the seventh
                // attempt, 24 ticks after the first, finds all six still alive and adds nothing.
                trail->side = static_cast<uint8_t>(1 - s);
                for (orvane_surface_trail_entry& e : trail->entries) {
                    if (e.age != 0) continue;
                    // The angle between camera and heading in steps of 512 units, 128 to a turn.
                    // The yaw is signed and the heading is not, but the two readings differ by a
                    // whole turn, which the masks remove.
                    const int32_t u = floor_div(static_cast<int32_t>(input->camera_yaw) - input->heading, 512);
                    const int32_t a = (31 - u) & 0x7F;
                    // The two wheels sit 80 steps apart. With camera and heading equal, u is 0 and
                    // a is 31: side 0 spawns at direction 55 with angle 35, side 1 at 135 (wrapped
                    // to 7) with angle 27.
                    const int32_t v = s == 1 ? 135 - u : 55 - u;
                    e.angle = static_cast<uint16_t>(s == 1 ? a - 4 : a + 4);
                    e.x = static_cast<int16_t>((cos128(sine, v) / 2048 + input->screen_x) * 128);
                    // Positions are in 1/128 pixel, so the added 1024 puts the entry 8 pixels
                    // lower.
                    e.y = static_cast<int16_t>(((sin128(sine, v) * 6) / 65536 + input->screen_y) * 128 + 1024);
                    e.age = 1;
                    e.kind = kind;
                    result = 1;
                    break;
                }
            }
        }
        // Does not depend on the trail qualifying, only on the ground test above; the parity shows
        // it on alternate clock ticks.
        trail->splash = (m == rules->splash_material && input->clock_parity == 1) ? 1 : 0;
    }

    // One shared drift for all entries, taken from the reference angle rather than the heading.
    const int32_t l = 31 - floor_div(static_cast<int32_t>(input->camera_yaw) - input->reference_angle, 512);
    const int32_t dx = cos128(sine, l) / 64;
    // 21845 / 2^24 is about 1/768, so the vertical drift is scaled to a twelfth of the horizontal
    // one.
    const int32_t dy = (sin128(sine, l) * 21845) / (1 << 24);
    for (orvane_surface_trail_entry& e : trail->entries) {
        if (e.age == 0) continue;
        // Each entry also moves along its own angle, but only in x, which spreads the two sides
        // apart.
        e.x = static_cast<int16_t>(e.x + dx + cos128(sine, e.angle) / 128);
        e.y = static_cast<int16_t>(e.y + dy);
        e.age = static_cast<uint8_t>(e.age + 1);
        // Age 0 marks the entry free for a later spawn.
        if (e.age >= 30) e.age = 0;
    }
    return result;
}

int orvane_impact_effect_tick(orvane_driver* driver, const uint16_t* lifetimes) {
    if (!driver || !lifetimes) return 0;
    // All lifetimes are checked before any slot is touched, so a bad table changes nothing.
    for (uint32_t k = 0; k < ORVANE_IMPACT_KINDS; ++k)
        if (lifetimes[k] < 1 || lifetimes[k] > 8192) return 0;
    for (orvane_impact_slot& slot : driver->impact_slots) {
        if (!slot.active) continue;
        if (slot.kind > 5) return 0;
        slot.age = static_cast<uint16_t>(slot.age + 1);
        // The slot is still active at an age equal to its lifetime and ends one tick later: with
        // lifetime 1 and a starting age of 0, the second tick clears it.
        if (lifetimes[slot.kind] < slot.age) slot.active = 0;
    }
    return 1;
}

// The last slot is the fallback when the others are taken, and its running effect is then
// overwritten. The returned slot is zeroed and so still counts as free; the caller must set its
// state before allocating again.
orvane_coin_effect* orvane_coin_effect_allocate(orvane_coin_effect* slots) {
    orvane_coin_effect* chosen = &slots[ORVANE_COIN_EFFECT_SLOTS - 1];
    for (uint32_t i = 0; i + 1 < ORVANE_COIN_EFFECT_SLOTS; ++i)
        if (slots[i].state == ORVANE_COIN_EFFECT_FREE) {
            chosen = &slots[i];
            break;
        }
    *chosen = {};
    return chosen;
}

orvane_coin_effect* orvane_coin_effect_bounce(orvane_coin_effect* slots, const orvane_coin_effect_asset* rules,
                                              uint16_t x, int16_t y, uint16_t depth, uint8_t launch_step,
                                              uint8_t cause) {
    orvane_coin_effect* slot = orvane_coin_effect_allocate(slots);
    // Shifting as unsigned keeps a negative y well defined: -2 becomes -131072, which is -2 in
    // 16.16.
    slot->height_q16 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(y)) << 16);
    // Missing rules or a step outside the speed table give a coin that starts with no vertical
    // speed.
    slot->vertical_speed_q16 =
        rules && launch_step < ORVANE_COIN_EFFECT_MOTION_COUNT ? static_cast<int32_t>(rules->speeds[launch_step]) : 0;
    slot->x = x;
    slot->y = y;
    slot->depth = depth;
    slot->scale = 256;
    slot->state = ORVANE_COIN_EFFECT_FALLING;
    slot->step = launch_step;
    slot->cause = cause;
    slot->shown = 1;
    return slot;
}

int orvane_coin_effect_request(orvane_coin_effect* slots, const orvane_coin_effect_asset* rules,
                               const orvane_coin_effect_request_record* request) {
    if (!slots || !request || !orvane_coin_effect_rules_valid(rules) || request->cause > 5 ||
        request->coins_lost > 8)
        return 0;
    // A valid request with no cause or no lost coins succeeds without taking a slot.
    if (request->cause == 0 || request->coins_lost == 0) return 1;
    const uint8_t cause = static_cast<uint8_t>(request->cause);
    // Only the falling coins use this depth; the emitters below take a fixed 256.
    const uint16_t depth = static_cast<uint16_t>(request->depth + 1);
    // Causes 3 and 5 drop a single coin however many were lost. The low bit of value, or of
    // coins_left for cause 5, picks launch step 3 or 4.
    if (cause == 3) {
        orvane_coin_effect_bounce(slots, rules, request->x, request->y, depth,
                                  static_cast<uint8_t>(3 + (request->value & 1)), cause);
        return 1;
    }
    if (cause == 5) {
        orvane_coin_effect_bounce(slots, rules, request->x, request->y, depth,
                                  static_cast<uint8_t>(3 + (request->coins_left & 1)), cause);
        return 1;
    }
    uint16_t x = request->x;
    // Shifts the start by +4 down to -3 pixels, from the low three bits of value.
    if (cause == 1) x = static_cast<uint16_t>(x - (request->value & 7) + 4);
    orvane_coin_effect* slot = orvane_coin_effect_allocate(slots);
    slot->x = x;
    slot->y = request->y;
    slot->depth = 256;
    slot->scale = 256;
    slot->state = cause == 2 ? ORVANE_COIN_EFFECT_FOUNTAIN : ORVANE_COIN_EFFECT_SPRAY;
    slot->cause = cause;
    // The emitter carries the number of lost coins; shown stays 0 from the allocator's clearing.
    slot->count = request->coins_lost;
    return 1;
}

int coin_terrain_cell(const orvane_driver_tables* tables, int32_t x_q16, int32_t y_q16, uint64_t* out_cell) {
    if (!tables || !out_cell) return 0;
    const orvane_terrain_grid* grid = tables->terrain_grid;
    if (!grid || !grid->data || grid->stride < grid->width || x_q16 < 0 || y_q16 < 0) return 0;
    // Dropping 16 fraction bits and 3 more divides by 8: position 20.0 falls in cell 2.
    const uint64_t cx = static_cast<uint64_t>(x_q16) >> 19;
    const uint64_t cy = static_cast<uint64_t>(y_q16) >> 19;
    if (cx >= grid->width || cy >= grid->height) return 0;
    // Ensures cx + stride * cy fits 64 bits before it is computed; row 0 is left out because it
    // would divide by zero.
    if (cy != 0 && grid->stride > (UINT64_MAX - cx) / cy) return 0;
    const uint64_t index = cx + grid->stride * cy;
    *out_cell = index;
    // A replacement table counts only if it is the grid's own data and covers the cell. The index
    // is already written by then, so callers must go by the return value.
    if (tables->cell_replacement) {
        if (tables->cell_replacement != grid->data || index >= tables->cell_replacement_size) return 0;
    }
    return 1;
}

int orvane_impact_anchor_project(orvane_driver* driver, const orvane_driver_tables* tables, int32_t camera_x,
                                 int32_t camera_y, uint16_t yaw, uint8_t horizon) {
    if (!driver || !tables || !tables->sine || tables->sine_count < 1024) return 0;
    orvane_driver& d = *driver;
    orvane_race_camera camera{};
    orvane_camera_state_update(&camera, camera_x, camera_y, yaw);
    camera.row_offset = static_cast<int8_t>(horizon);
    const int32_t index = static_cast<int16_t>(yaw) / 64;
    orvane_camera_projection projection{};
    orvane_projected_point ground{};
    orvane_projected_point raised{};
    // Each step needs the result of the one before, and the chain stops at the first failure,
    // before the anchor is written.
    if (orvane_camera_projection_build(&camera, tables->sine[index & 1023], tables->sine[(256 - index) & 1023],
                                       ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, &projection) != 0 ||
        orvane_camera_projection_project(&camera, &projection, d.position.position_x_q16, d.position.position_y_q16,
                                         &ground) != 0 ||
        orvane_camera_projection_body(&ground, d.position.position_z_q16, &raised) != 0)
        return 0;
    // The anchor is unsigned, so a screen coordinate of -1 is stored as 65535.
    d.impact_anchor_x = static_cast<uint16_t>(raised.x);
    d.impact_anchor_y = static_cast<uint16_t>(raised.y);
    d.impact_anchor_depth = raised.depth;
    return 1;
}
