/*
 * Runs green shells from item use to removal, and supplies the terrain bounce, orbit and hit steps
 * that work on plain views and can serve other items. A single shell is placed at its owner, held,
 * released and flown until its wall contacts run out, a collision destroys it or the ground
 * removes it. Triple shells wait, circle the kart and are fired one per press through the same
 * release. The shell functions change an owner view, and the roster functions build that view from
 * a racer, run one step and write it back. The throw lock and held count in the view tie the
 * shells of one owner together.
 */
#include "gp2d/gp_green_shell.h"

#include "race2d/driver_terrain.h"
#include "gp2d/gp_battle.h"
#include "gp2d/gp_item_motion.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_kart_contacts.h"

using namespace gp_item_motion;

namespace {

// A single shell goes from attached to held to flying, and a triple shell from waiting to orbiting
// to flying. A spent wall budget leads through kBudgetSpent to kDestroyed, while a collision goes
// there directly. Each tick function refuses states other than its own with 2, so callers must
// pick the tick by state.
enum : uint8_t {
    kAttached = 1,
    kHeld = 2,
    kFlying = 3,
    kDestroyed = 4,
    kGone = 5,
    kBudgetSpent = 6,
    kWaiting = 7,
    kOrbiting = 8,
};

constexpr uint32_t kGreenHits = 2;  // word of item_counters_b

bool rules_ok(const orvane_green_shell_rules* r) { return orvane_green_shell_rules_valid(r) == 1; }

void advance_frame(uint8_t& frame, uint8_t& previous) {
    previous = frame;
    frame = static_cast<uint8_t>((frame + 1) % 6);
}

// Clearing the collidable bit takes the shell out of further contacts while it falls. The starting
// velocity is loaded here because the destroying tick only carries the fall on from it.
void destroy(orvane_gp_green_shell& s) {
    s.destruction_mark = 0x8000;
    s.destroyed_velocity_q16 = static_cast<int32_t>(s.rules->destruction_velocity_q16);
    s.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
    s.velocity_z_q16 = 0;
    s.state = kDestroyed;
}

// Shared by the held and the free collision: 1 no effect, else the shell is destroyed.
int collide_common(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* s, uint16_t tag, int32_t height,
                   uint8_t owner_flag, bool pass_greens, bool held) {
    const uint8_t kind = tag_kind(tag);
    // These cases leave shell and owner untouched apart from the result code: either side being
    // too high, the item box tag, kind 1, kind 2 under the owner flag, and another green shell
    // when greens may pass.
    if (kind == 1 || tag == kItemBoxTag || height > kHighLimit || s->z_q16 > kHighLimit ||
        (owner_flag != 0 && kind == 2) || (pass_greens && tag == ORVANE_GP_GREEN_SHELL_TAG)) {
        s->hit_result = 1;
        return 0;
    }
    // The lock goes with the shell, otherwise an owner whose shell broke early could stay unable
    // to throw.
    owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    // Only a shell still at the kart counts as held. A flying one was already taken off the count
    // by its release, so lowering it again would lose another shell.
    if (held) {
        if (owner->held_shell_count > 0) --owner->held_shell_count;
        owner->trailing_code = 0;
    }
    destroy(*s);
    if (kind == 8) s->contact_cue = 1;
    // Result 3 marks a kind 8 contact, which also raises the sound cue. The kart hit goes on to
    // the victim only for result 2.
    s->hit_result = kind == 8 ? 3 : 2;
    return 0;
}

// Builds a copy, so changes made by a shell function reach the racer only through write_back.
// Callers skip that step after a failure and the racer keeps its old state.
orvane_gp_green_shell_owner view_of(const orvane_gp_racer& r) {
    orvane_gp_green_shell_owner o{};
    fill_owner_view(r, o);
    o.speed_q16 = r.speed_q16;
    o.orbit_rules = r.orbit_rules;
    o.rules = r.green_rules;
    return o;
}

void write_back(const orvane_gp_green_shell_owner& o, orvane_gp_racer& r) { write_back_view(o, r); }

using green_at = actor_at<orvane_gp_green_shell>;

bool find(orvane_gp_race_roster* roster, uint32_t index, green_at* out) {
    return find_actor(roster, index, orvane_gp_green_actor_owner, orvane_gp_green_actor_mutable, out);
}

template <class Op>
int with_owner(orvane_gp_race_roster* roster, uint32_t index, Op op) {
    return with_owner_view(roster, index, orvane_gp_green_actor_owner, orvane_gp_green_actor_mutable, view_of, op);
}

// Arctangent of a Q14 ratio, in 16-bit angle units (16384 gives 8192).
int32_t arctan_q14(int32_t r) {
    // Evaluates an odd polynomial in the ratio by Horner's scheme, with s as the squared ratio in
    // Q14. For r = 16384, s is 16384 and p runs 1589, 2433, 3369, 4952, 8953, 32768, so 32768 *
    // 16384 / 65536 gives 8192. The sign of r survives through the last product, so negative
    // ratios give negative angles.
    const int64_t rr = static_cast<int64_t>(r) * r;
    const int64_t s = rr >> 14;
    int64_t p = rr < 0x4000 ? -912 : ((169 * s + 0x3FFF) >> 14) - 912;
    p = (s * p) / 16384 + 2332;
    const int64_t c[5] = {4022, 5802, 8321, 13905, 41721};
    for (int64_t k : c) p = (-s * p) / 16384 + k;
    return static_cast<int32_t>((p * r) / 65536);
}

}  // namespace

int orvane_gp_item_terrain_response(const orvane_gp_item_track_context* track, const orvane_gp_item_body* body,
                                    orvane_material_sample* sample, uint8_t* budget_spent) {
    *budget_spent = 0;
    *sample = orvane_material_sample{};
    // Ground contact is examined only at height exactly zero. A body in the air returns success
    // with a blank sample and keeps its material flags and contact count.
    if (*body->z_q16 != 0) return 0;
    if (track == nullptr) return 1;
    const int status =
        orvane_driver_material_sample(track->material, track->raster, track->grid, *body->x_q16, *body->y_q16, sample);
    // Status 2 is accepted like 0, so the material is still recorded and the validity test below
    // decides whether terrain effects follow.
    if (status != 0 && status != 2) return 1;
    *body->material_flags = sample->material;
    if (!sample->terrain_valid) return 0;
    orvane_driver_terrain_effect effect{};
    effect.current_cell = *body->terrain_phase;
    if (orvane_driver_terrain_effect_tick(sample, *body->z_q16, &effect) != 0) return 1;
    *body->terrain_phase = effect.current_cell;
    // Any valid ground tick without a bounce clears the contact word, so it counts only contacts
    // that follow each other without a break.
    if (!effect.bounce) {
        *body->wall_contact = 0;
        return 0;
    }
    orvane_driver_terrain_effect_result result{};
    if (orvane_driver_terrain_effect_dispatch(sample, track->material, track->grid, track->offsets, effect.direction,
                                              body->velocity_x_q16, body->velocity_y_q16, &result) != 0)
        return 1;
    uint16_t word = *body->wall_contact;
    // Once the 0x4000 bit is set, further contacts in the same run neither raise the cue nor cost
    // budget. The effect dispatch above has still been applied to the velocities.
    if ((word & 0x4000) != 0) return 0;
    // Seven contacts carry into bit 3 and stop the counting.
    const bool overflow = (word & 7) == 7;
    // The first contact gives 0x8001 and the seventh 0x8007. The eighth carries to 8 and adds the
    // stop bit, giving 0xC008.
    word = static_cast<uint16_t>(word + 1);
    if (overflow) word |= 0x4000;
    *body->wall_contact = static_cast<uint16_t>(word | 0x8000);
    *body->contact_cue = 1;
    // The contact that takes the budget from 1 to 0 already reports it as spent. A budget that is
    // 0 beforehand is not lowered, which avoids a wrap to 255, and reports spent as well.
    if (*body->bounce_budget > 0) --*body->bounce_budget;
    if (*body->bounce_budget == 0) *budget_spent = 1;
    return 0;
}

// The lower bound on the animation period matters most, since the orbit tick divides by it.
// Returns 1 for usable rules, unlike the operations here, where 1 means a bad argument.
int orvane_shell_orbit_rules_valid(const orvane_shell_orbit_rules* r) {
    return r != nullptr && r->radius_multiplier >= 1 && r->radius_multiplier <= 255 && r->angle_step >= 1 &&
                   r->angle_step <= 65535 && r->animation_period >= 1 && r->animation_period <= 65535
               ? 1
               : 0;
}

// Angle 0 puts the shell straight above the centre on the map, at a smaller y, and growing angles
// move it first towards larger x. Height and route floor are copied so the shell follows the kart
// over hops and levels.
int orvane_gp_shell_orbit_position(const orvane_shell_orbit_rules* rules, const int32_t* sine, uint64_t count,
                                   const orvane_gp_shell_orbit* centre, orvane_gp_shell_orbit* shell) {
    if (!orvane_shell_orbit_rules_valid(rules) || !sine_ok(sine, count) || centre == nullptr || shell == nullptr)
        return 1;
    const int32_t m = static_cast<int32_t>(rules->radius_multiplier);
    shell->x_q16 = add_q16(m * sin_of(sine, shell->angle), centre->x_q16);
    shell->y_q16 = add_q16(centre->y_q16, -(m * cos_of(sine, shell->angle)));
    shell->z_q16 = centre->z_q16;
    shell->route_floor = centre->route_floor;
    return 0;
}

int orvane_gp_shell_orbit_tick(const orvane_shell_orbit_rules* rules, const int32_t* sine, uint64_t count,
                               const orvane_gp_shell_orbit* centre, uint8_t hop_mode, orvane_gp_shell_orbit* shell) {
    if (!orvane_shell_orbit_rules_valid(rules) || !sine_ok(sine, count) || centre == nullptr || shell == nullptr)
        return 1;
    // The angle is computed afresh from the tick counter instead of being added up, so any angle
    // set before is replaced. With a step of 512, tick 128 gives 65536, which wraps to 0 and
    // closes one circle.
    shell->angle = static_cast<uint16_t>(rules->angle_step * shell->tick_counter);
    orvane_gp_shell_orbit_position(rules, sine, count, centre, shell);
    if (shell->tick_counter % rules->animation_period == 0) advance_frame(shell->frame, shell->previous_frame);
    ++shell->tick_counter;
    set_draw_bits(hop_mode, centre->z_q16, shell->draw_flags);
    return 0;
}

// Turns an offset into a 16-bit heading with 0 towards negative y, 0x4000 towards positive x and
// 0x8000 towards positive y. For dx = dy = 100 the ratio is 16384, its arctangent 0x2000, and the
// result 0x6000. A zero offset gives 0x4000. The inputs are widened first so that negating -32768
// cannot overflow.
uint16_t orvane_gp_red_shell_target_angle(int16_t dx16, int16_t dy16) {
    const int32_t dx = dx16;
    const int32_t dy = dy16;
    if (dy == 0) return dx >= 0 ? 0x4000 : 0xC000;
    if (dx == 0) return dy > 0 ? 0x8000 : 0;
    int32_t a;
    if (dy < 0) {
        // Each branch divides the shorter leg by the longer one, which keeps the ratio within
        // 16384 either way, and then adds or subtracts from the nearest axis.
        if (dx < dy)
            a = arctan_q14(-dy * 16384 / -dx) - 0x4000;
        else if (dx > 0 && dx >= -dy)
            a = 0x4000 - arctan_q14(-dy * 16384 / dx);
        else
            a = -arctan_q14(dx * 16384 / dy);
    } else {
        if (dx >= dy)
            a = 0x4000 + arctan_q14(dy * 16384 / dx);
        else if (dx < 0 && -dx >= dy)
            a = 0xC000 - arctan_q14(dy * 16384 / -dx);
        else
            a = 0x8000 - arctan_q14(dx * 16384 / dy);
    }
    // The cast wraps negative angles into the 16-bit circle, so -0x2000 becomes 0xE000.
    return static_cast<uint16_t>(a);
}

// Makes one attached shell and empties the slot. The shell is built in a local and stored after
// every check, so a refusal leaves owner, slot and output unchanged. It cannot be released until
// the attached tick has moved it to kHeld.
int orvane_gp_green_shell_use(orvane_gp_green_shell_owner* owner, orvane_gp_item_slot* slot,
                              orvane_gp_green_shell* out, const int32_t* sine, uint64_t count) {
    if (owner == nullptr || slot == nullptr || out == nullptr || !sine_ok(sine, count) || !rules_ok(owner->rules))
        return 1;
    if (slot->item != ORVANE_GP_ITEM_GREEN_SHELL) return 2;
    if (!may_throw(owner->flags, owner->control_word, owner->held_shell_count)) return 2;
    orvane_gp_green_shell s{};
    s.orbit_rules = owner->orbit_rules;
    s.rules = owner->rules;
    s.body_tag = ORVANE_GP_GREEN_SHELL_TAG;
    s.state = kAttached;
    s.active = 1;
    place_held(sine, *owner, owner->holding_angle, s);
    *out = s;
    owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    owner->held_shell_count = 1;
    clear_slot_hand(*slot);
    return 0;
}

int orvane_gp_green_shell_use_triple(orvane_gp_green_shell_owner* owner, orvane_gp_item_slot* slot,
                                     const uint8_t delays[3], orvane_gp_green_shell out[3], const int32_t* sine,
                                     uint64_t count) {
    if (owner == nullptr || slot == nullptr || delays == nullptr || out == nullptr || !sine_ok(sine, count) ||
        !rules_ok(owner->rules) || !orvane_shell_orbit_rules_valid(owner->orbit_rules))
        return 1;
    if (slot->item != ORVANE_GP_ITEM_TRIPLE_GREEN) return 2;
    if (!may_throw(owner->flags, owner->control_word, owner->held_shell_count)) return 2;
    for (int n = 0; n < 3; ++n) {
        orvane_gp_green_shell s{};
        s.orbit_rules = owner->orbit_rules;
        s.rules = owner->rules;
        s.body_tag = ORVANE_GP_GREEN_SHELL_TAG;
        // While the shell waits, bounce_budget carries its own start delay. Release later
        // overwrites the field with the wall contact budget.
        s.bounce_budget = delays[n];
        s.state = kWaiting;
        s.active = 1;
        s.orbiting = 1;
        place_in_orbit(*owner, sine, count, s);
        out[n] = s;
    }
    owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    // All three count as held from the start, even while waiting. Each firing or collision then
    // takes one off.
    owner->held_shell_count = 3;
    clear_slot_hand(*slot);
    return 0;
}

// Runs for a single tick as the step between use and holding. It zeroes the counter that the CPU
// hold time is measured with and shows the shell as the owner's trailing item.
int orvane_gp_green_shell_tick_attached(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                        const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules)) return 1;
    if (shell->state != kAttached) return 2;
    place_held(sine, *owner, owner->holding_angle, *shell);
    shell->draw_flags |= kDrawBoth;
    shell->tick_counter = 0;
    shell->speed = 0;
    owner->trailing_code = ORVANE_GP_ITEM_GREEN_SHELL;
    shell->state = kHeld;
    return 0;
}

int orvane_gp_green_shell_tick_held_active(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                           const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules) ||
        !rules_ok(owner->rules))
        return 1;
    if (shell->state != kHeld || owner->steering_response_status > 15) return 2;
    uint16_t angle = owner->holding_angle;
    // For these steering states the shell sits opposite the direction the kart faces, since the
    // XOR with 0x8000 is a half turn. In the others it follows the holding angle.
    switch (owner->steering_response_status) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 13: angle = static_cast<uint16_t>(owner->facing ^ 0x8000); break;
        default: break;
    }
    place_held(sine, *owner, angle, *shell);
    if (shell->tick_counter % 8 == 0) advance_frame(shell->frame, shell->previous_frame);
    ++shell->tick_counter;
    set_draw_bits(owner->hop_mode, owner->z_q16, shell->draw_flags);
    const bool button = (owner->control_word & kItemHeld) != 0;
    if (cpu_driven(owner->flags)) {
        // Bit 0 of the intent means keep holding. It is cleared once the hold time is reached, so
        // with a limit of 300 the 300th held tick drops it and releases the shell at once, unless
        // the item button is still down.
        if (shell->tick_counter >= static_cast<uint16_t>(shell->rules->cpu_hold_ticks)) owner->intent &= ~1u;
        if (button || (owner->intent & 1) != 0) return 0;
    } else if (button) {
        return 0;
    }
    return orvane_gp_green_shell_release(owner, shell, sine, count);
}

// Turns a held shell into a flying one and refuses while the item button is down. The CPU hold
// intent is not tested here, so a caller can release a CPU racer's shell early. The orbit tick
// also comes through here when it fires.
int orvane_gp_green_shell_release(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                  const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count)) return 1;
    if (shell->state != kHeld || (owner->control_word & kItemHeld) != 0) return 2;
    if (!rules_ok(owner->rules)) return 1;
    orvane_gp_green_shell& s = *shell;
    const orvane_green_shell_rules& r = *owner->rules;
    // Both rule sets are taken again from the owner, so the flight follows the owner's present
    // rules and not those stored at use.
    s.orbit_rules = owner->orbit_rules;
    s.rules = owner->rules;
    // The shell starts at the kart's own position on the ground, not where it was drawn while
    // held. Height zero is also what the terrain response needs to act on it.
    s.x_q16 = owner->x_q16;
    s.y_q16 = owner->y_q16;
    s.z_q16 = 0;
    s.velocity_x_q16 = s.velocity_y_q16 = s.velocity_z_q16 = 0;
    s.destroyed_velocity_q16 = 0;
    s.grace_ticks = r.collision_grace_ticks;
    s.tick_counter = 0;
    s.material_flags = 0;
    s.wall_contact = 0;
    s.terrain_phase = 0;
    s.bounce_budget = static_cast<uint8_t>(r.wall_contact_budget);
    // A CPU racer has its backward throw in intent bit 1, while a player chooses it with the down
    // button.
    const bool backward =
        cpu_driven(owner->flags) ? (owner->intent & 2) != 0 : (owner->control_word & kDownHeld) != 0;
    s.angle = backward ? static_cast<uint16_t>(owner->aim_angle + 0x8000) : owner->aim_angle;
    s.speed = launch_speed(owner->speed_q16, r.launch_speed_bonus, r.max_speed);
    s.velocity_x_q16 = velocity_x(sine, s.angle, s.speed);
    s.velocity_y_q16 = velocity_y(sine, s.angle, s.speed);
    s.state = kFlying;
    s.release_cue = 1;
    // The guard keeps an unsigned count of 0 from wrapping to 255.
    if (owner->held_shell_count > 0) --owner->held_shell_count;
    owner->trailing_code = 0;
    // The lock blocks the owner's next throw until this shell has flown for release_lock_ticks or
    // ends sooner.
    owner->flags |= ORVANE_GP_RACER_THROW_LOCK;
    return 0;
}

int orvane_gp_green_shell_tick_released(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                        const orvane_gp_item_track_context* track) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    orvane_gp_green_shell& s = *shell;
    // The last bounce only marks the shell, which finishes that tick's movement and is destroyed
    // on the following call.
    if (s.state == kBudgetSpent) {
        owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
        destroy(s);
        return 0;
    }
    if (s.state != kFlying) return 2;
    if (track == nullptr || track->material == nullptr || track->raster == nullptr || track->grid == nullptr)
        return 1;
    orvane_gp_item_body body = body_of(s);
    orvane_material_sample sample{};
    uint8_t spent = 0;
    // Terrain is handled before the move at the end, so a bounce that changes the velocity already
    // steers this tick's step.
    if (orvane_gp_item_terrain_response(track, &body, &sample, &spent) != 0) return 1;
    if (spent) s.state = kBudgetSpent;
    uint8_t cell = 0;
    const int raster = orvane_track_raster_query16(track->raster, s.x_q16 / 65536, s.y_q16 / 65536, &cell);
    if (raster == ORVANE_TRACK_OK) {
        // Cell 127 and positions outside the raster leave the last route floor in place. Other
        // raster failures end the tick with an error.
        if (cell != 127) s.route_floor = static_cast<uint8_t>(cell & 0x7F);
    } else if (raster != ORVANE_TRACK_OUTSIDE_RASTER) {
        return 1;
    }
    if (s.grace_ticks != 0) --s.grace_ticks;
    // Material bit 0x20 removes the shell at once, without the destruction fall. The lock must be
    // opened here because the shell will never reach its unlock tick. This also overrides a budget
    // spent in the same tick.
    if ((s.material_flags & 0x20) != 0) {
        owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
        s.draw_flags &= static_cast<uint16_t>(~ORVANE_GP_ACTOR_COLLIDABLE);
        s.state = kGone;
        s.active = 0;
        return 0;
    }
    s.draw_flags |= kDrawBoth;
    if (s.tick_counter % 8 == 0) s.frame = static_cast<uint8_t>((s.frame + 1) % 6);
    ++s.tick_counter;
    // Tested for equality so the lock opens once. With a greater-or-equal test, an older shell
    // still in flight would keep clearing the lock set by a later throw.
    if (s.tick_counter == static_cast<uint16_t>(s.rules->release_lock_ticks)) owner->flags &= ~ORVANE_GP_RACER_THROW_LOCK;
    s.x_q16 = add_q16(s.x_q16, s.velocity_x_q16);
    s.y_q16 = add_q16(s.y_q16, s.velocity_y_q16);
    return 0;
}

int orvane_gp_green_shell_tick_orbit(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                     const int32_t* sine, uint64_t count) {
    if (owner == nullptr || shell == nullptr || !sine_ok(sine, count) || !rules_ok(shell->rules) ||
        !orvane_shell_orbit_rules_valid(shell->orbit_rules))
        return 1;
    orvane_gp_green_shell& s = *shell;
    // Decided before the orbit step, so a shell that only starts orbiting in this tick cannot fire
    // yet. The first shell fired sets the throw lock, which keeps its siblings from answering the
    // same press.
    const bool fire = s.state == kOrbiting && (owner->control_word & kItemPressed) != 0 &&
                      (owner->flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_THROW_LOCK)) == 0;
    // Checked before the shell moves because the result of the release below is not looked at.
    // With the rules valid, the button bit cleared and the state set to kHeld, that release has no
    // reason left to refuse.
    if (fire && !rules_ok(owner->rules)) return 1;
    if (!orbit_step(*owner, s, sine, count, kWaiting, kOrbiting)) return 2;
    if (!fire) return 0;
    // Fired always forward: the copy of the view holds neither the item button, down nor the
    // backward intent.
    orvane_gp_green_shell_owner copy = *owner;
    copy.control_word &= static_cast<uint16_t>(~(kDownHeld | kItemHeld));
    copy.intent &= ~2u;
    s.state = kHeld;
    orvane_gp_green_shell_release(&copy, &s, sine, count);
    // Only the three fields that release changes come back. Copying the whole view would also
    // erase the owner's real buttons and backward intent.
    owner->flags = copy.flags;
    owner->held_shell_count = copy.held_shell_count;
    owner->trailing_code = copy.trailing_code;
    s.orbiting = 0;
    return 0;
}

int orvane_gp_green_shell_tick_destroying(orvane_gp_green_shell* shell) {
    if (shell == nullptr || !rules_ok(shell->rules)) return 1;
    orvane_gp_green_shell& s = *shell;
    if (s.state != kDestroyed) return 2;
    // Passes kGone as the state that ends the fall, with the velocity loaded at destruction and
    // the gravity from the rules.
    fall_step(s, s.destroyed_velocity_q16, s.rules->destruction_gravity_q16, kGone);
    return 0;
}

// Covers both shells held behind the kart and orbiting ones, and a hit lowers the held count.
// Other green shells are not passed through here.
int orvane_gp_green_shell_collide_held(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                       uint16_t tag, int32_t height, uint8_t owner_flag) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    if (shell->state != kHeld && shell->state != kOrbiting) return 2;
    return collide_common(owner, shell, tag, height, owner_flag, false, true);
}

int orvane_gp_green_shell_collide(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell, uint16_t tag,
                                  int32_t height, uint8_t owner_flag, uint8_t pass_greens) {
    if (owner == nullptr || shell == nullptr || !rules_ok(shell->rules)) return 1;
    // A shell with a spent budget can still hit something before the tick that destroys it.
    if (shell->state != kFlying && shell->state != kBudgetSpent) return 2;
    return collide_common(owner, shell, tag, height, owner_flag, pass_greens != 0, false);
}

int orvane_gp_green_shell_take_contact_audio(orvane_gp_green_shell* shell, uint8_t owner_finished, uint16_t volume,
                                             orvane_gp_item_cue* out) {
    if (shell == nullptr || out == nullptr) return 1;
    return take_contact_cue(*shell, owner_finished, volume, out);
}

int orvane_gp_race_roster_use_green_shell(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine,
                                          uint64_t count) {
    if (roster == nullptr || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (r.item_slot.item == ORVANE_GP_ITEM_TRIPLE_GREEN) {
        // A zero in entry 6 refuses the triple use before anything is made. The first three
        // entries are the start delays of the shells.
        if (roster->orbit_delays[6] == 0) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
        orvane_gp_green_shell_owner view = view_of(r);
        orvane_gp_item_slot slot = r.item_slot;
        orvane_gp_green_shell made[3];
        const int status = orvane_gp_green_shell_use_triple(&view, &slot, roster->orbit_delays, made, sine, count);
        if (status != 0) return roster_status(status);
        // The racer has a single held_green_shell field, so the pool must reserve and retain
        // before each overwrite or the shell already there would be lost. The stamps rise with
        // creation: from a counter of 10 the three shells get 11, 12 and 13.
        for (const orvane_gp_green_shell& s : made) {
            orvane_gp_item_pool_reserve(roster);
            orvane_gp_item_pool_retain_green(roster, racer);
            r.held_green_shell = s;
            r.held_green_shell.stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
        }
        ++roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_GREENS];
        r.item_slot = slot;
        write_back(view, r);
        return ORVANE_GP_ROSTER_OK;
    }
    // A shell still at the kart blocks another use. One already flying in that field does not,
    // since it is retained by the pool below before being replaced.
    if (r.held_green_shell.active && (r.held_green_shell.state == kAttached || r.held_green_shell.state == kHeld))
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    orvane_gp_green_shell_owner view = view_of(r);
    orvane_gp_item_slot slot = r.item_slot;
    orvane_gp_green_shell made{};
    const int status = orvane_gp_green_shell_use(&view, &slot, &made, sine, count);
    if (status != 0) return roster_status(status);
    orvane_gp_item_pool_reserve(roster);
    orvane_gp_item_pool_retain_green(roster, racer);
    r.held_green_shell = made;
    r.held_green_shell.stamp = ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    r.item_slot = slot;
    write_back(view, r);
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_green_shell_attached(orvane_gp_race_roster* roster, uint32_t index,
                                                    const int32_t* sine, uint64_t count) {
    return with_owner(roster, index, [&](orvane_gp_green_shell_owner* o, orvane_gp_green_shell* s) {
        return orvane_gp_green_shell_tick_attached(o, s, sine, count);
    });
}

int orvane_gp_race_roster_tick_green_shell_held_active(orvane_gp_race_roster* roster, uint32_t index,
                                                       const int32_t* sine, uint64_t count) {
    return with_owner(roster, index, [&](orvane_gp_green_shell_owner* o, orvane_gp_green_shell* s) {
        return orvane_gp_green_shell_tick_held_active(o, s, sine, count);
    });
}

int orvane_gp_race_roster_release_green_shell(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                              uint64_t count) {
    return with_owner(roster, index, [&](orvane_gp_green_shell_owner* o, orvane_gp_green_shell* s) {
        return orvane_gp_green_shell_release(o, s, sine, count);
    });
}

int orvane_gp_race_roster_tick_green_shell_released(orvane_gp_race_roster* roster, uint32_t index,
                                                    const orvane_gp_item_track_context* track) {
    return with_owner(roster, index, [&](orvane_gp_green_shell_owner* o, orvane_gp_green_shell* s) {
        return orvane_gp_green_shell_tick_released(o, s, track);
    });
}

int orvane_gp_race_roster_tick_green_shell_orbit(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                                 uint64_t count) {
    green_at at;
    if (!find(roster, index, &at)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // The state before the tick is kept because firing shows only as the change from orbiting to
    // flying.
    const uint8_t before = at.actor->state;
    orvane_gp_green_shell_owner view = view_of(*at.owner);
    const int status = orvane_gp_green_shell_tick_orbit(&view, at.actor, sine, count);
    if (status != 0) return roster_status(status);
    write_back(view, *at.owner);
    // A Battle CPU kart that just fired keeps its intent to hold the next one.
    if ((roster->mode & ORVANE_GP_MODE_BATTLE) != 0 && !at.owner->local_player && before == kOrbiting &&
        at.actor->state == kFlying) {
        // The press is used up here. If it stayed set, it could fire the next shell as soon as the
        // throw lock opens.
        at.owner->control_word &= static_cast<uint16_t>(~kItemPressed);
        at.owner->held_shell_state |= 1;
    }
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_green_shell_destroying(orvane_gp_race_roster* roster, uint32_t index) {
    return with_owner(roster, index, [&](orvane_gp_green_shell_owner*, orvane_gp_green_shell* s) {
        return orvane_gp_green_shell_tick_destroying(s);
    });
}

int orvane_gp_race_roster_resolve_green_shell_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer,
                                                       int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                                       uint64_t count) {
    green_at at;
    if (!find(roster, index, &at) || racer >= orvane_gp_roster_count(roster)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_gp_racer& victim = roster->racers[racer];
    // A protected kart is skipped before the collision, so the shell is not destroyed and simply
    // passes through.
    if (victim.protection_timer != 0) return ORVANE_GP_ROSTER_OK;
    orvane_gp_green_shell_owner view = view_of(*at.owner);
    orvane_gp_green_shell& s = *at.actor;
    const int status = (s.state == kOrbiting || s.state == kHeld)
                           ? orvane_gp_green_shell_collide_held(&view, &s, kart_tag(victim), victim.position_z_q16, 0)
                           : orvane_gp_green_shell_collide(&view, &s, kart_tag(victim), victim.position_z_q16, 0, 0);
    if (status != 0) return roster_status(status);
    // Written back before the victim is handled, because the victim may be the owner itself and a
    // later write could put older values over the effects of the hit.
    write_back(view, *at.owner);
    // A shell with a wall contact still recorded is used up by the collision but does not affect
    // the kart. The next ground tick without a bounce would have cleared that record.
    if (s.hit_result != 2 || s.wall_contact != 0) return ORVANE_GP_ROSTER_OK;
    const int resolved = orvane_gp_race_roster_resolve_shell_victim(roster, racer, s.x_q16, s.y_q16, s.z_q16, 0,
                                                                    s.speed, hit_kind, strike, sine, count);
    if (resolved != 0) return resolved;
    if (roster->racers[racer].shell_hit_result == 1) ++roster->item_counters_b[kGreenHits];
    return ORVANE_GP_ROSTER_OK;
}

// Applies a shell hit in a fixed order: exemptions first, then the star, then a carried bomb, and
// only then the spin and push. It takes position, speed and immunity as plain values, so it needs
// no green shell. Exempt karts return success with nothing written.
int orvane_gp_race_roster_resolve_shell_victim(orvane_gp_race_roster* roster, uint8_t victim, int32_t x_q16,
                                               int32_t y_q16, int32_t z_q16, uint16_t immunity, uint8_t speed,
                                               int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                               uint64_t count) {
    if (roster == nullptr || !sine_ok(sine, count) || victim >= orvane_gp_roster_count(roster))
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& v = roster->racers[victim];
    if (z_q16 > kHighLimit || immunity != 0 || v.contact_exempt != 0 || v.hop_mode >= 2 ||
        v.position_z_q16 > kHighLimit || v.protection_timer != 0)
        return ORVANE_GP_ROSTER_OK;
    // A star repels the hit but records result 2, so the caller can tell it from a hit that
    // landed, which records 1.
    if (v.star_timer != 0) {
        v.shell_hit_result = 2;
        return ORVANE_GP_ROSTER_OK;
    }
    // A kart with a bomb goes off instead of spinning, so the ordinary hit and the push are left
    // out.
    if (v.bomb) {
        v.contact_word = 0x8007;
        v.flags |= ORVANE_GP_RACER_HIT_APPLIED;
        v.contact_timer_38 = 8;
        return orvane_battle_race_roster_detonate_bomb(roster, victim);
    }
    uint32_t ahead[7];
    uint32_t ahead_count = 0;
    if (orvane_gp_race_roster_ahead_flags(roster, victim, ahead, &ahead_count) != 0)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const int begun = orvane_gp_race_roster_begin_kart_hit(&v, nullptr, hit_kind, ahead, ahead_count, sine, count);
    if (begun != 0) return begun;
    // Set after the hit has begun so that it replaces whatever rate that step left. At 4096 it is
    // also above the 255 that frees a haunted player.
    if (strike) v.strong_spin_rate = 4096;
    // Widened to 64 bits because the difference of two 32-bit positions may not fit in 32 bits.
    const int64_t dx = static_cast<int64_t>(v.position_x_q16) - x_q16;
    const int64_t dy = static_cast<int64_t>(v.position_y_q16) - y_q16;
    uint16_t angle = 0;
    // The direction is worked out only when the two are at least one whole unit apart on an axis.
    // Closer than that, the angle stays 0.
    if (dx < -0xFFFF || dx > 0xFFFF || dy < -0xFFFF || dy > 0xFFFF)
        angle = orvane_gp_red_shell_target_angle(static_cast<int16_t>(dx / 65536), static_cast<int16_t>(dy / 65536));
    // The push is 384 below speed 49 and 1024 from 128 up, with eight times the speed between, so
    // speed 100 gives 800.
    int32_t m = speed < 49 ? 384 : (speed >= 128 ? 1024 : speed * 8);
    // Faster shells throw the kart sideways by a quarter turn, with hit_kind choosing the side. At
    // speed 100 with the kart straight to the right, the angle is 0x4000. A nonzero kind makes it
    // 0x8000, a push of about 800 towards positive y, and kind 0 wraps it to 0, the same push
    // towards negative y.
    if (speed >= 49) angle = static_cast<uint16_t>(angle + (hit_kind != 0 ? 0x4000 : 0xC000));
    v.motion_component_x = static_cast<int16_t>(sin_of(sine, angle) * m / 32768);
    v.motion_component_y = static_cast<int16_t>(-cos_of(sine, angle) * m / 32768);
    v.shell_hit_result = 1;
    return ORVANE_GP_ROSTER_OK;
}
