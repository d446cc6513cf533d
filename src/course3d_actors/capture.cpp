/*
 * Decides on each tick which karts a plant takes, then moves a taken kart until it is launched.
 * Admission works on a copy of the capture records and writes it back once every racer has passed;
 * the move counts one racer's record down and stores kart and record together. The record's stamp
 * links the two: on the tick it names, the move holds the kart but does not count, so the first
 * pull step comes one tick later. An all-zero record means the racer is free. Both entry points
 * return 0 before any world, kart or event data is written.
 */
#include "course3d_actors/capture.h"

#include <cstring>

#include "base/message.h"

namespace {

constexpr int32_t UNIT_MIN = 1311, UNIT_MAX = 131072;
constexpr int64_t WORLD = 0x10000000;
constexpr uint32_t LAUNCH_MAX = 0x1000000;
constexpr uint32_t PULL_END = 60;  // the pull runs while ticks >= 60: 33 ticks from 92
// Largest sum that the truncating division by 2^30 still brings down to LAUNCH_MAX: 2^54 + 2^30 -
// 1 gives 2^24, and one more would give 2^24 + 1.
constexpr int64_t LAUNCH_SUM = 0x4000003FFFFFFFll;

int fail(char* message, size_t size, const orvane_mesh_course_actors_config* config, const char* reason) {
    tova_message(message, size, "3D course=%u capture: %s", config ? config->course_id : 0, reason);
    return 0;
}

// Compares raw memory with an all-zero record, so a record must be cleared as a whole: one
// leftover field would make the racer count as captured.
bool free_record(const orvane_mesh_course_capture& k) {
    static constexpr orvane_mesh_course_capture none{};
    return std::memcmp(&k, &none, sizeof k) == 0;
}

bool launch_speeds(const orvane_mesh_course_actors_config& c) {
    return c.capture_forward >= 1 && c.capture_forward <= LAUNCH_MAX && c.capture_up >= 1 &&
           c.capture_up <= LAUNCH_MAX;
}

bool on_capture_surface(const orvane_mesh_course_actors_config& c, int32_t surface) {
    for (uint32_t i = 0; i < c.capture_count; ++i)
        if (int64_t{c.capture_surfaces[i]} == surface) return true;
    return false;
}

// The plant that takes a kart standing at height c above its floor contact, or -1.
int32_t winner(const orvane_mesh_course_actors_config& c, const orvane_mesh_kart_state& kart, int64_t height) {
    const int64_t u = c.metres_per_unit;
    int32_t best = -1;
    for (uint32_t g = 0; g < c.gulpas.count; ++g) {
        const int32_t* a = c.gulpas.at.anchors[g];
        const int64_t sx = c.gulpas.records[g].x, sy = c.gulpas.records[g].y;
        // Turns the kart's offset from the anchor into the scale of the plant records, where
        // metres_per_unit world units become 65536. An offset of 3 * u gives 196608.
        const int64_t fx = (int64_t{kart.position.x} - a[0]) * 65536 / u;
        const int64_t fy = (int64_t{kart.position.y} - a[1]) * 65536 / u;
        // Distance in whole cells of 0x80000, counted from the plant's own cell. With sx =
        // 0x100000 (cell 2), fx = 0x27FFFF lands in cell 6 and passes with 4, while fx = 0x280000
        // lands in cell 7 and fails with 5. The division truncates toward zero, so the cell around
        // 0 is twice as wide.
        const int64_t cx = (sx + fx) / 0x80000 - sx / 0x80000;
        const int64_t cy = (sy + fy) / 0x80000 - sy / 0x80000;
        if (cx < -4 || cx > 4 || cy < -4 || cy > 4) continue;
        // Distance from the anchor to the kart along the kart's own up axis (2^30 is 1.0), less
        // the kart's standing height. It must lie within two units either way, which keeps out
        // karts on a road above or below the plant.
        const int64_t h = (int64_t{kart.position.x} - a[0]) * kart.up.x / (1ll << 30) +
                          (int64_t{kart.position.y} - a[1]) * kart.up.y / (1ll << 30) +
                          (int64_t{kart.position.z} - a[2]) * kart.up.z / (1ll << 30) - height;
        if (h < -2 * u || h > 2 * u) continue;
        // Of several plants in reach the one with the lowest checkpoint wins; on a tie the strict
        // comparison keeps the lower index.
        if (best < 0 || c.gulpas.records[g].checkpoint < c.gulpas.records[best].checkpoint) best = int32_t(g);
    }
    return best;
}

}  // namespace

int orvane_mesh_course_capture_admit(const orvane_mesh_course_actors_config* config,
                                     orvane_mesh_course_actors* world, const orvane_course_3d* course,
                                     const orvane_mesh_kart_rules* kart_rules,
                                     const orvane_mesh_item_rules* item_rules,
                                     const orvane_mesh_item_status* status, const orvane_mesh_time_trial* racers,
                                     uint32_t racer_count, uint8_t skip_mask, orvane_mesh_course_actor_events* events,
                                     char* message, size_t message_size) {
    if (config == nullptr || world == nullptr || course == nullptr || kart_rules == nullptr ||
        item_rules == nullptr || status == nullptr || racers == nullptr || events == nullptr || racer_count < 1 ||
        racer_count > ORVANE_MESH_ACTOR_RACERS || status->racer_count != racer_count ||
        (skip_mask >> racer_count) != 0 || config->course_id != course->course_id ||
        config->gulpas.count > ORVANE_MESH_ACTOR_SLOTS || config->gulpas.count != world->gulpas.count ||
        config->capture_count > ORVANE_MESH_CAPTURE_SURFACES)
        return fail(message, message_size, config, "invalid admission owner");
    const orvane_mesh_course_actors_config& c = *config;
    // A course without plants succeeds here, before the unit scale, rules and stored captures are
    // checked.
    if (c.gulpas.count == 0) return 1;
    if (c.metres_per_unit < UNIT_MIN || c.metres_per_unit > UNIT_MAX || !orvane_mesh_kart_rules_valid(kart_rules) ||
        !orvane_mesh_item_rules_valid(item_rules))
        return fail(message, message_size, config, "invalid SI profile");
    orvane_mesh_course_capture captures[ORVANE_MESH_ACTOR_RACERS];
    // All changes go to this copy, so a failure at a later racer also drops what was decided for
    // earlier ones.
    std::memcpy(captures, world->captures, sizeof captures);
    uint8_t caught = 0;
    for (uint32_t j = 0; j < racer_count; ++j) {
        orvane_mesh_course_capture& k = captures[j];
        const orvane_mesh_time_trial& r = racers[j];
        if (!capture_valid(&k, &c, world->tick) || !orvane_mesh_kart_state_valid(&r.kart))
            return fail(message, message_size, config, "invalid capture/racer state");
        // A racer who leaves the race, is held elsewhere or is masked out loses a running capture
        // here, without a launch.
        if (r.phase != orvane_mesh_phase_racing || orvane_actor_racer_held(r) || (skip_mask & (1u << j)) != 0) {
            k = {};
            continue;
        }
        const orvane_mesh_item_racer_status& st = status->racers[j];
        // A running capture is left as it is, so a kart cannot be taken again while it is held.
        // The other tests keep out airborne karts, racers with one of these four status timers
        // running and karts on other surfaces.
        if (!free_record(k) || !r.kart.grounded || st.star_left != 0 || st.spin_left != 0 || st.recover_left != 0 ||
            st.fantel_left != 0 || c.capture_count == 0 || !on_capture_surface(c, r.kart.floor_surface))
            continue;
        // A shrunk racer has a smaller body, so its standing height shrinks by the same 16.16
        // factor; 0x10000 is full size.
        const int32_t s =
            st.shrink_left != 0 ? int32_t(item_rules->rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR]) : 0x10000;
        const int64_t height = int64_t{orvane_fixed_3d_mul(kart_rules->body_height, s)} +
                               orvane_fixed_3d_mul(kart_rules->body_radius, s);
        const int32_t g = winner(c, r.kart, height);
        // The flag is tested on the chosen plant alone, in the live world record. If that plant
        // has bit 2 clear, no other plant in reach is tried.
        if (g < 0 || (world->gulpas.records[g].flags & 2) == 0) continue;
        // Launch speeds are required only when a kart is about to be caught, so a course lacking
        // them runs until then.
        if (!launch_speeds(c)) return fail(message, message_size, config, "missing bounded launch speeds");
        orvane_mesh_course_capture next{};
        next.ticks = ORVANE_MESH_CAPTURE_TICKS;
        // Stored as index plus one: slot 0 becomes 1.
        next.plant = uint32_t(g) + 1;
        next.stamp = world->tick;
        const int32_t* a = c.gulpas.at.anchors[g];
        const int32_t up[3] = {r.kart.up.x, r.kart.up.y, r.kart.up.z};
        const int32_t fw[3] = {r.kart.forward.x, r.kart.forward.y, r.kart.forward.z};
        const int32_t at[3] = {r.kart.position.x, r.kart.position.y, r.kart.position.z};
        bool fits = true;
        for (int i = 0; i < 3; ++i) {
            next.forward[i] = fw[i];
            next.up[i] = up[i];
            // One thirty-second of the way from the kart to its standing point on the anchor,
            // fixed now for the whole pull. With 3200 units to go on an axis the step is 100. The
            // range test must come before the narrowing to 32 bits, which would hide an overflow.
            const int64_t step = (int64_t{a[i]} + int64_t{up[i]} * height / (1ll << 30) - at[i]) / 32;
            if (step < INT32_MIN || step > INT32_MAX) fits = false;
            next.step[i] = int32_t(step);
        }
        if (!fits || !capture_valid(&next, &c, world->tick))
            return fail(message, message_size, config, "pull outside supported envelope");
        k = next;
        caught = uint8_t(caught | (1u << j));
    }
    std::memcpy(world->captures, captures, sizeof captures);
    events->captured_racers = uint8_t(events->captured_racers | caught);
    return 1;
}

int orvane_mesh_course_capture_move(const orvane_mesh_course_actors_config* config,
                                    orvane_mesh_course_actors* world, uint32_t racer,
                                    orvane_mesh_time_trial* record, uint32_t input,
                                    orvane_mesh_tick_report* kart_events, uint32_t* held,
                                    orvane_mesh_course_actor_events* events, char* message, size_t message_size) {
    if (input >= orvane_mesh_kart_input_limit || racer >= ORVANE_MESH_ACTOR_RACERS || config == nullptr ||
        world == nullptr || record == nullptr || kart_events == nullptr || held == nullptr || events == nullptr ||
        config->gulpas.count > ORVANE_MESH_ACTOR_SLOTS || config->gulpas.count != world->gulpas.count ||
        !capture_valid(&world->captures[racer], config, world->tick))
        return fail(message, message_size, config, "invalid motion owner");
    const orvane_mesh_course_actors_config& c = *config;
    orvane_mesh_course_capture k = world->captures[racer];
    // A free racer keeps its record untouched and goes on to its own kart tick.
    if (free_record(k)) {
        *held = 0;
        return 1;
    }
    if (c.metres_per_unit < UNIT_MIN || c.metres_per_unit > UNIT_MAX || c.capture_count == 0 || !launch_speeds(c))
        return fail(message, message_size, config, "invalid active SI profile");
    // Work on a copy; record is written only after the last check.
    orvane_mesh_time_trial r = *record;
    // Both counters are raised by one below, so their largest value is refused rather than wrapped
    // to 0.
    if (!orvane_mesh_kart_state_valid(&r.kart) || r.phase != orvane_mesh_phase_racing || r.tick == 0xFFFFFFFFu ||
        r.run_ticks == 0xFFFFFFFFu)
        return fail(message, message_size, config, "invalid held kart");
    orvane_mesh_kart_state& kart = r.kart;
    const orvane_fixed_3d_vec before = kart.position;
    // Drift, slip, speed and turbo state are wiped on each held tick, so nothing from before the
    // capture carries over into the launch.
    kart.drift_direction = 0;
    kart.drift_tier = 0;
    kart.velocity = {0, 0, 0};
    kart.speed = 0;
    kart.slip_angle = 0;
    kart.drift_charge = 0;
    std::memset(kart.mini_turbo_ticks, 0, sizeof kart.mini_turbo_ticks);
    kart.dash_ticks = 0;
    if (k.stamp != world->tick) {
        // Counts 92 down to 60 pull, which is 33 steps. Counts 59 down to 1 hold the kart in
        // place, and the move that reaches 0 launches it: 33 + 59 = 92.
        if (k.ticks >= PULL_END) {
            const int64_t at[3] = {int64_t{kart.position.x} + k.step[0], int64_t{kart.position.y} + k.step[1],
                                   int64_t{kart.position.z} + k.step[2]};
            for (int64_t v : at)
                if (v < -WORLD || v > WORLD) return fail(message, message_size, config, "pull outside world bounds");
            kart.position = {int32_t(at[0]), int32_t(at[1]), int32_t(at[2])};
            // The angle wraps at 0x10000; after all 33 steps from 0 it is 101376 - 65536 = 35840.
            k.spin = (k.spin + 3072) & 0xFFFF;
            k.ticks -= 1;
        } else {
            k.ticks -= 1;
            if (k.ticks == 0) {
                const int64_t f = c.capture_forward, u = c.capture_up;
                int64_t v[3];
                for (int i = 0; i < 3; ++i) {
                    // Uses the axes stored at admission, not the kart's present ones. Both are
                    // scaled by 2^30, hence the division below.
                    const int64_t sum = f * k.forward[i] + u * k.up[i];
                    if (sum < -LAUNCH_SUM || sum > LAUNCH_SUM)
                        return fail(message, message_size, config, "launch velocity outside SI bounds");
                    v[i] = sum / (1ll << 30);
                }
                kart.velocity = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2])};
                kart.speed = int32_t(f);
                // The kart leaves as an airborne one without a floor; the old floor values would
                // otherwise outlive the launch.
                kart.grounded = 0;
                kart.air_ticks = 0;
                kart.floor_triangle = -1;
                kart.floor_surface = -1;
                if (!orvane_mesh_kart_state_valid(&kart))
                    return fail(message, message_size, config, "invalid launched kart");
                *record = r;
                // Clearing the record frees the racer. This path leaves tick, run_ticks and
                // previous_position alone, because with *held at 0 the racer still runs its own
                // kart tick.
                world->captures[racer] = {};
                events->capture_byte = uint8_t(events->capture_byte | (1u << racer));
                *held = 0;
                return 1;
            }
        }
    }
    // From here the code stands in for the skipped kart tick: previous position, both tick
    // counters and the last buttons must move on as they would there.
    r.previous_position[0] = before.x;
    r.previous_position[1] = before.y;
    r.previous_position[2] = before.z;
    r.tick += 1;
    r.run_ticks += 1;
    kart.previous_buttons = uint16_t(input >> 16);
    if (!orvane_mesh_kart_state_valid(&kart)) return fail(message, message_size, config, "invalid pulled kart");
    *record = r;
    world->captures[racer] = k;
    // The caller's report may still hold the flags of an earlier tick, so it is emptied; -1 stands
    // for no finish.
    std::memset(kart_events->events.flags, 0, sizeof kart_events->events.flags);
    std::memset(kart_events->reserved0, 0, sizeof kart_events->reserved0);
    kart_events->finish_fraction = -1;
    *held = 1;
    return 1;
}
