// Presentation publishing: after every accepted tick the race state becomes the inputs of the
// chase camera, the kart animation and the particles, each kept as a previous and a current
// record per racer so that the drawing interpolates between ticks. Nothing here changes the race
// or allocates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "course3d_physics/kart_contacts.h"
#include "host3d/course_host_internal.h"
#include "race3d_state/course_tables.h"

namespace host3d {

namespace {

constexpr double k_pi = 3.14159265358979323846;

bool local_race(const orvane_course_3d_host* h) { return orvane_mesh_mode_local_race(h->mode); }

// Items run in the race record's own switch in the race modes, in the host's elsewhere.
bool items_running(const orvane_course_3d_host* h) {
    return local_race(h) ? h->race.items_enabled != 0 : h->items_enabled != 0;
}

// The race's own rule table wins only in a race mode that has one set; otherwise the host's table
// is used, so callers get a valid reference either way.
const orvane_mesh_item_rules& item_rules(const orvane_course_3d_host* h) {
    return local_race(h) && h->race.item_rules ? *h->race.item_rules : h->item_rules;
}

// Null means that no item effect applies: items are off, the racer has no item world, or its index
// lies past the racers that world holds. Callers must take null as an ordinary answer;
// damage_timer, for instance, turns it into 0.
const orvane_mesh_item_racer_status* item_status(const orvane_course_3d_host* h, const published_racer& p) {
    if (!items_running(h) || p.items == nullptr || p.world_index >= p.items->status.racer_count) return nullptr;
    return &p.items->status.racers[p.world_index];
}

uint32_t damage_timer(const orvane_mesh_item_racer_status* s) { return s ? s->spin_left : 0; }

uint32_t damage_duration(const orvane_course_3d_host* h) { return item_rules(h).rules[ORVANE_MESH_ITEM_SPIN_TICKS]; }

// The racers a publisher covers: every racer of the race (or the Time Trial's player and ghost).
uint32_t published_racers(orvane_course_3d_host* h, bool with_ghost, published_racer out[ORVANE_COURSE_3D_HOST_RACERS]) {
    return local_race(h) ? race_racers(h, out) : trial_racers(h, with_ghost, out);
}

// Joins two sources: the kart's own boost state, and the boost or star time left in the item
// world. The second is skipped when item_status gives null, so the kart's own boosts still count
// with items off.
bool boosting(const orvane_course_3d_host* h, const published_racer& p) {
    if (orvane_mesh_kart_boosting(&p.racer->run.kart)) return true;
    const orvane_mesh_item_racer_status* s = item_status(h, p);
    return s && (s->boost_left != 0 || s->star_left != 0);
}

// Absolute speed over top speed in 16.16, capped at 2.0 (0x20000); half the top speed gives
// 0x8000. A top speed below 2 counts as 1, which avoids dividing by zero. The 64-bit arithmetic
// keeps both the negation and the multiplication by 65536 from overflowing.
uint32_t speed_ratio_q16(const orvane_course_3d_host* h, const orvane_mesh_kart_state& k) {
    const int64_t top = h->base_rules.top_speed < 2 ? 1 : h->base_rules.top_speed;
    const int64_t speed = k.speed < 0 ? -int64_t{k.speed} : int64_t{k.speed};
    const int64_t r = speed * 65536 / top;
    return static_cast<uint32_t>(r > 0x20000 ? 0x20000 : r);
}

double speed_ratio(const orvane_course_3d_host* h, const orvane_mesh_kart_state& k) {
    const double top = h->base_rules.top_speed > 0 ? static_cast<double>(h->base_rules.top_speed) : 65536.0;
    const double r = std::fabs(static_cast<double>(k.speed)) / top;
    return r > 2.0 ? 2.0 : r;
}

// The collision mesh the racer drives on, posed at its tick; null when the course has none.
const orvane_mesh* posed_mesh(orvane_course_3d_host* h, const published_racer& p) {
    return racer_mesh_at(h, p.racer, p.racer->run.tick);
}

// Builds the pose from the kart state, then lets the support call work it out against the mesh.
// The height passed on is body radius plus body height, converted from 16.16 and multiplied by
// shrink. False means either step failed, and `out` must not be used then.
bool support_pose(orvane_course_3d_host* h, const published_racer& p, const orvane_mesh_kart_state& kart,
                  const orvane_mesh* mesh, double shrink, orvane_render_support* out) {
    orvane_render_pose pose{};
    if (!orvane_render_pose_from_kart(&pose, &kart)) return false;
    const double height =
        (static_cast<double>(h->base_rules.body_radius) + static_cast<double>(h->base_rules.body_height)) / 65536.0;
    (void)p;
    return orvane_render_pose_support(out, &pose, &kart, mesh, height * shrink) == 1;
}

// The posed mesh's surface under the kart, when readable.
bool mesh_surface(const orvane_mesh* mesh, const orvane_mesh_kart_state& k, orvane_mesh_surface* out) {
    // The sign test must come before the cast: a floor surface of -1 would otherwise become
    // 4294967295 and be asked for as a real index.
    if (mesh == nullptr || mesh->surface == nullptr || k.floor_surface < 0) return false;
    return mesh->surface(mesh->context, static_cast<uint32_t>(k.floor_surface), out) == 1;
}

// The double-record rule: a reset or a first result snaps both, a new tick shifts, the same tick
// changes nothing.
template <class R>
void store_double(R* previous, R* current, const R& result, bool snap) {
    // Snapping makes both records equal, so interpolation between them shows no movement across a
    // jump. Otherwise, with current at tick 10, a result for tick 11 leaves previous at 10 and
    // current at 11; a second result for tick 11 is dropped, which keeps the 10 to 11 pair intact.
    if (snap) {
        *previous = *current = result;
    } else if (!current->valid || current->tick != result.tick) {
        *previous = *current;
        *current = result;
    }
}

// Reads a course property as 16.16, so a stored 0x8000 becomes 0.5. A property that is missing or
// has another type than FIXED gives the fallback.
double squash_property(const orvane_course_3d_host* h, const char* key, double fallback) {
    orvane_course_3d_property p{};
    if (!orvane_course_3d_property_find(&h->course, h->meta.property_first, h->meta.property_count, key, &p) ||
        p.type != ORVANE_COURSE_3D_PROPERTY_FIXED)
        return fallback;
    return orvane_course_3d_property_int(p) / 65536.0;
}

}  // namespace

// The racers of a Time Trial or preview: the player (or the replay), then the ghost when shown
// and `with_ghost` asks for it.
uint32_t trial_racers(orvane_course_3d_host* h, bool with_ghost, published_racer out[2]) {
    // A running replay takes the player's slot together with its own item and actor worlds. The
    // three pointers must be switched together, since the racer's effects are looked up in those
    // worlds.
    if (h->replay_active)
        out[0] = {&h->replay_racer, &h->replay_items, &h->replay_actors, 0, 0};
    else
        out[0] = {&h->trial_racer, &h->items, &h->actors, 0, 0};
    if (!with_ghost || !h->ghost_active) return 1;
    // The ghost is entry 1 of the output but index 0 of its own worlds. Per-racer masks and host
    // arrays therefore use the position in `out`, while item and actor lookups use world_index.
    out[1] = {&h->ghost_racer, &h->ghost_items, &h->ghost_actors, 0, 1};
    return 2;
}

// Refills h->race_views and points `out` into it, so the entries refer to host storage that the
// next call overwrites. All racers share one item world and one actor world, each indexed by the
// racer's number; a world that is switched off is passed as null. Outside the race modes the
// result is 0 racers.
uint32_t race_racers(orvane_course_3d_host* h, published_racer out[ORVANE_COURSE_3D_HOST_RACERS]) {
    if (!local_race(h)) return 0;
    const orvane_mesh_race& race = h->race;
    const uint32_t n = race.racer_count < ORVANE_COURSE_3D_HOST_RACERS ? race.racer_count : ORVANE_COURSE_3D_HOST_RACERS;
    const orvane_mesh_items* items = race.items_enabled ? &race.worlds.items : nullptr;
    const orvane_mesh_course_actors* actors = race.actors ? &race.worlds.actor_world : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        h->race_views[i] = orvane_mesh_race_view(race, i);
        out[i] = {&h->race_views[i], items, actors, i, 0};
    }
    return n;
}

// Tries the racer's own collision mesh, then the mesh of the host's collision index, and last one
// made from the racer's course into h->course_mesh. The chosen mesh is then posed for the tick
// with h->posed as working storage, which every call shares, so finish with one racer's mesh
// before asking for the next.
const orvane_mesh* racer_mesh_at(orvane_course_3d_host* h, const orvane_mesh_racer* racer, uint32_t tick) {
    const orvane_mesh* mesh = racer->collision_mesh;
    if (mesh == nullptr && h->collision) mesh = orvane_mesh_collision_index_course(h->collision);
    if (mesh == nullptr) {
        if (!orvane_mesh_racer_course_mesh(racer->course, &h->course_mesh)) return nullptr;
        mesh = &h->course_mesh;
    }
    return orvane_mesh_collision_index_at(mesh, tick, &h->posed);
}

// The tick the actor snapshot follows: the replay's, the Time Trial's, else the selector's.
uint32_t published_tick(const orvane_course_3d_host* h) {
    if (local_race(h)) return h->race.tick;
    if (h->replay_active) return h->replay_racer.run.tick;
    if (h->driving) return h->trial_racer.run.tick;
    return h->selector_ticks;
}

namespace {

// Keeps the actor world and the item poses as a previous and a current copy. A repeated call for
// the same tick returns early unless a reset is asked for, as shifting twice would make both
// copies equal and stop the interpolation.
void snapshot_actors(orvane_course_3d_host* h, uint32_t reset_mask) {
    const uint32_t t = published_tick(h);
    if (reset_mask == 0 && h->actor_snapshot_valid && t == h->actor_snapshot_tick) return;
    const orvane_mesh_course_actors* world = h->replay_active ? &h->replay_actors : &h->actors;
    const orvane_mesh_items* items = h->replay_active ? &h->replay_items : &h->items;
    if (local_race(h)) {
        world = &h->race.worlds.actor_world;
        items = &h->race.worlds.items;
    }
    // Only the directly following tick counts as continuous. After a snapshot at 40, tick 41
    // shifts the records, while 39 or 43 is a jump and fills both with the new state, so nothing
    // is drawn sliding across the gap.
    const bool jump = reset_mask != 0 || !h->actor_snapshot_valid || t != h->actor_snapshot_tick + 1;
    if (!jump) {
        // The shift has to happen before the new state is written below, or the old current state
        // would be lost.
        h->actors_previous = h->actors_current;
        std::memcpy(h->item_poses_previous, h->item_poses_current, sizeof h->item_poses_current);
        h->item_pose_count_previous = h->item_pose_count_current;
    }
    h->actors_current = *world;
    // The pose arrays are filled up to 64 entries. With items off the count becomes 0, and older
    // poses left in the array are not counted.
    h->item_pose_count_current = items_running(h) ? orvane_mesh_items_actor_poses(items, h->item_poses_current, 64) : 0;
    if (jump) {
        h->actors_previous = h->actors_current;
        std::memcpy(h->item_poses_previous, h->item_poses_current, sizeof h->item_poses_current);
        h->item_pose_count_previous = h->item_pose_count_current;
    }
    h->actor_snapshot_tick = t;
    h->actor_snapshot_valid = 1;
}

bool capture_active(const published_racer& p) { return p.actors && p.actors->captures[p.world_index].ticks != 0; }

}  // namespace

// Steps one camera per followed racer on local copies and writes them back only when all have
// succeeded. On failure it returns 0 with chase_failed and the error text set, and the published
// records stay as they were. Bit i of reset_mask snaps racer i's camera.
int publish_chase(orvane_course_3d_host* h, uint32_t reset_mask) {
    published_racer racers[ORVANE_COURSE_3D_HOST_RACERS];
    uint32_t n = published_racers(h, false, racers);
    // The race modes follow their local players only.
    if (local_race(h)) n = h->local_count < n ? h->local_count : n;
    // The local record arrays hold four cameras, so this bound protects the indexing in the loop.
    if (n > 4) n = 4;
    orvane_render_chase previous[4], current[4];
    std::memcpy(previous, h->chase_previous, sizeof previous);
    std::memcpy(current, h->chase_current, sizeof current);
    for (uint32_t i = 0; i < n; ++i) {
        const published_racer& p = racers[i];
        const orvane_mesh_kart_state& kart = p.racer->run.kart;
        const orvane_mesh* mesh = posed_mesh(h, p);
        orvane_render_support support{};
        if (!support_pose(h, p, kart, mesh, 1.0, &support)) {
            h->chase_failed = 1;
            tova_message(h->error, sizeof h->error, "3D course=%u mode=%u racer=%u: chase support invalid",
                         h->course.course_id, h->mode, i);
            return 0;
        }
        orvane_fixed_3d_vec up{};
        orvane_mesh_kart_gravity_up(&kart, &up);
        // A racer without a valid record yet is treated as a reset, because there is no earlier
        // camera to continue from.
        const bool reset = ((reset_mask >> i) & 1u) != 0 || !((h->chase_valid >> i) & 1u);
        const orvane_mesh_item_racer_status* status = item_status(h, p);
        orvane_render_chase_input in{};
        in.kart_pose = support.pose;
        in.rig = h->chase_rig;
        // The up vector has 30 fraction bits: a component of 1073741824 becomes 1.0.
        in.gravity_up[0] = up.x / 1073741824.0;
        in.gravity_up[1] = up.y / 1073741824.0;
        in.gravity_up[2] = up.z / 1073741824.0;
        in.tick = p.racer->run.tick;
        in.slide_angle = kart.slip_angle;
        in.grounded = kart.grounded ? 1 : 0;
        in.speed_ratio = speed_ratio_q16(h, kart);
        in.boosting = boosting(h, p) ? 1 : 0;
        in.reset = reset ? 1 : 0;
        in.item_effect = damage_timer(status) != 0 ? 1 : 0;
        in.dynamic_camera = h->settings.dynamic_camera ? 1 : 0;
        in.camera_shake = h->settings.camera_shake ? 1 : 0;
        in.immersive_camera = h->settings.immersive_camera ? 1 : 0;
        char text[160] = {};
        orvane_render_chase result{};
        // The step continues from the racer's current record and writes into a separate result.
        // Here 0 means success, the reverse of the animation step's return value.
        const int r = orvane_render_chase_step(&result, &current[i], &in, mesh, text, sizeof text);
        if (r != 0) {
            h->chase_failed = 1;
            tova_message(h->error, sizeof h->error, "3D course=%u mode=%u racer=%u: chase (%d) %.120s",
                         h->course.course_id, h->mode, i, r, text);
            return 0;
        }
        store_double(&previous[i], &current[i], result, reset);
    }
    std::memcpy(h->chase_previous, previous, sizeof previous);
    std::memcpy(h->chase_current, current, sizeof current);
    // Sets one bit for each camera just published, for example 3 for two of them. The other bits
    // are cleared, so a racer that is followed later starts with a reset.
    h->chase_valid = static_cast<uint8_t>((1u << n) - 1u);
    h->chase_failed = 0;
    return 1;
}

// Takes the actor snapshot first, then turns each racer's state, ghost included, into one
// animation step. The animation records are staged in local copies and written back after the last
// racer succeeds; a failure returns 0 with animation_failed set.
int publish_animation(orvane_course_3d_host* h, uint32_t reset_mask) {
    snapshot_actors(h, reset_mask);
    // The effect art is opened on first use and kept in the host. A failed opening leaves it to be
    // tried again on the next publish if the pointer is still null.
    if (h->kart_fx_art == nullptr &&
        !orvane_mesh_kart_fx_art_open(h->pack, &h->kart_fx_art, h->error, sizeof h->error)) {
        h->animation_failed = 1;
        return 0;
    }
    published_racer racers[ORVANE_COURSE_3D_HOST_RACERS];
    const uint32_t n = published_racers(h, true, racers);
    orvane_render_kart_animation previous[ORVANE_COURSE_3D_HOST_RACERS], current[ORVANE_COURSE_3D_HOST_RACERS];
    std::memcpy(previous, h->animation_previous, sizeof previous);
    std::memcpy(current, h->animation_current, sizeof current);
    const double width_squash = squash_property(h, "tova:squash-width", 1.35);
    const double height_squash = squash_property(h, "tova:squash-height", 0.3);
    const uint32_t duration = damage_duration(h);
    for (uint32_t i = 0; i < n; ++i) {
        const published_racer& p = racers[i];
        const orvane_mesh_item_racer_status* status = item_status(h, p);
        double shrink = 1.0;
        // A star overrides the shrink: the kart keeps its full size while star time is left, even
        // if shrink time is still running.
        if (status && status->shrink_left != 0 && status->star_left == 0)
            shrink = item_rules(h).rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR] / 65536.0;
        // Works on a copy, since a captured kart is marked as airborne for the animation only and
        // the race state must not change. Being airborne also skips the surface lookup below.
        orvane_mesh_kart_state kart = p.racer->run.kart;
        if (capture_active(p)) kart.grounded = 0;
        const orvane_mesh* mesh = posed_mesh(h, p);
        orvane_render_support support{};
        bool ok = support_pose(h, p, kart, mesh, shrink, &support);
        uint32_t depth = 0;
        // Depth is how far the surface's speed factor falls short of 1.0, held within 0 to
        // 0x10000. A factor of 0xC000 gives 0x4000, and a surface faster than 1.0 gives 0. A
        // grounded kart whose surface can't be read fails the publish.
        if (ok && kart.grounded) {
            orvane_mesh_surface surface{};
            ok = mesh_surface(mesh, kart, &surface);
            const int64_t d = 0x10000 - int64_t{surface.speed};
            depth = static_cast<uint32_t>(d < 0 ? 0 : d > 0x10000 ? 0x10000
                                                                  : d);
        }
        if (!ok) {
            h->animation_failed = 1;
            tova_message(h->error, sizeof h->error, "3D course=%u mode=%u racer=%u: animation support invalid",
                         h->course.course_id, h->mode, i);
            return 0;
        }
        const uint32_t timer = damage_timer(status);
        const uint32_t hit = timer != 0 && !p.ghost ? h->hazard_reactions[i] : 2;
        // Angles in the game state divide a turn into 65536 parts, so 16384 becomes a quarter turn
        // in radians.
        double yaw = orvane_mesh_kart_spin_turn(&kart) * (2.0 * k_pi / 65536.0);
        // Adds two full turns that unwind as the timer runs down: 4 pi at the full duration, 2 pi
        // halfway, 0 at the end, so the kart finishes facing its real heading. Reactions 3 and 4
        // don't spin, and the duration test prevents a division by zero.
        if (timer != 0 && hit != 3 && hit != 4 && duration != 0) yaw += 4.0 * k_pi * timer / duration;
        if (p.actors) {
            if (capture_active(p)) yaw += static_cast<uint16_t>(p.actors->captures[p.world_index].spin) * (2.0 * k_pi / 65536.0);
            yaw += p.actors->strong_hits[p.world_index].angle * (2.0 * k_pi / 65536.0);
        }
        const double remaining = timer != 0 && duration != 0 ? static_cast<double>(timer) / duration : 0.0;
        double width = shrink, height = shrink;
        if (p.actors) {
            const orvane_mesh_course_crush_state& crush = p.actors->crush[p.world_index];
            // The affine factors are inverse scales with 256 as 1.0: a value of 512 halves the
            // width. Zero leaves the size alone and would otherwise be a divisor.
            if (crush.affine.affine_x != 0) width *= 256.0 / crush.affine.affine_x;
            if (crush.affine.affine_y != 0) height *= 256.0 / crush.affine.affine_y;
        }
        // The flattening holds in full until a quarter of the time is left, then eases out
        // linearly. With the fallback factors 1.35 and 0.3, the width is multiplied by 1.35 and
        // the height by 0.3 at first; with 0.125 remaining the ramp is 0.5, giving 1.175 and 0.65.
        if (hit == 4 && timer != 0) {
            const double ramp = remaining > 0.25 ? 1.0 : 4.0 * remaining;
            width *= 1.0 + (width_squash - 1.0) * ramp;
            height *= 1.0 - (1.0 - height_squash) * ramp;
        }
        const bool reset = ((reset_mask >> i) & 1u) != 0 || !((h->animation_valid >> i) & 1u);
        orvane_render_kart_animation_input in{};
        in.pose = support.pose;
        in.kart = kart;
        in.tick = p.racer->run.tick;
        in.count_a = orvane_mesh_kart_fx_art_lifetime(h->kart_fx_art, 0);
        in.count_b = orvane_mesh_kart_fx_art_lifetime(h->kart_fx_art, 1);
        in.reference_speed = static_cast<uint32_t>(h->base_rules.top_speed);
        in.bob_scale = depth;
        in.spin_angle = yaw;
        in.art_scale[0] = in.art_scale[1] = width;
        in.art_scale[2] = height;
        // Progress runs opposite to the timer, from 0 at the full duration towards 1, and is 0
        // when no damage is active.
        in.effect_progress = timer != 0 ? 1.0 - remaining : 0.0;
        in.boosting = boosting(h, p) ? 1 : 0;
        in.reset = reset ? 1 : 0;
        char text[160] = {};
        orvane_render_kart_animation result{};
        if (!orvane_render_kart_animation_step(&result, &current[i], &in, text, sizeof text)) {
            h->animation_failed = 1;
            tova_message(h->error, sizeof h->error, "3D course=%u mode=%u racer=%u: animation %.120s",
                         h->course.course_id, h->mode, i, text);
            return 0;
        }
        // Must be worked out before store_double replaces the current record. It repeats that
        // function's condition so that the support records below shift on exactly the same ticks
        // as the animation records.
        const bool shifted = !reset && (!current[i].valid || current[i].tick != result.tick);
        store_double(&previous[i], &current[i], result, reset);
        if (reset) {
            h->support_previous[i] = h->support_current[i] = support;
        } else if (shifted) {
            h->support_previous[i] = h->support_current[i];
            h->support_current[i] = support;
        }
    }
    std::memcpy(h->animation_previous, previous, sizeof previous);
    std::memcpy(h->animation_current, current, sizeof current);
    h->animation_valid = static_cast<uint16_t>((1u << n) - 1u);
    h->animation_failed = 0;
    return 1;
}

// Gathers one entry per racer, steps the particles once, then runs the course's emitter zones.
// Unlike the other two publishers it reports no failure: a racer that is skipped or has no usable
// support pose keeps a zeroed entry with valid at 0, and the rest carry on.
void publish_vfx(orvane_course_3d_host* h, uint32_t skip_mask, int reset) {
    const uint32_t flags = (h->settings.drift_sparks ? ORVANE_RENDER_VFX_DRIFT_SPARKS : 0u) |
                           (h->settings.boost_effects ? ORVANE_RENDER_VFX_BOOST_EFFECTS : 0u) |
                           (h->settings.kart_trails ? ORVANE_RENDER_VFX_KART_TRAILS : 0u);
    published_racer racers[ORVANE_COURSE_3D_HOST_RACERS];
    const uint32_t n = published_racers(h, true, racers);
    const bool race = local_race(h);
    const uint32_t views = race ? h->local_count : 1;
    orvane_render_vfx_kart karts[ORVANE_RENDER_VFX_KARTS] = {};
    const double kart_scale = h->kart_scale > 0 ? h->kart_scale : 1.0;
    for (uint32_t i = 0; i < n; ++i) {
        const published_racer& p = racers[i];
        if ((skip_mask >> i) & 1u) continue;
        const orvane_mesh_item_racer_status* status = item_status(h, p);
        // A kart that is spinning from damage or held by a capture is left out, so its entry
        // produces no driving effects for this tick.
        if (damage_timer(status) != 0 || capture_active(p)) continue;
        if (p.actors) {
            const orvane_mesh_course_crush_state& crush = p.actors->crush[p.world_index];
            const orvane_mesh_course_strong_hit& strong = p.actors->strong_hits[p.world_index];
            if (crush.timer != 0 || crush.affine.affine_mode != 0 || strong.requested || strong.spinning) continue;
        }
        // A Battle racer out of balloons drives on as a bomb and leaves no trail.
        if (race && h->mode == ORVANE_MESH_MODE_BATTLE && h->race.battle.elimination[i].eliminated != 0) continue;
        const orvane_mesh_kart_state& kart = p.racer->run.kart;
        const orvane_mesh* mesh = posed_mesh(h, p);
        orvane_render_support support{};
        if (!support_pose(h, p, kart, mesh, 1.0, &support)) continue;
        orvane_render_vfx_kart& k = karts[i];
        std::memcpy(k.position, support.pose.position, sizeof k.position);
        std::memcpy(k.forward, support.pose.forward, sizeof k.forward);
        std::memcpy(k.up, support.pose.up, sizeof k.up);
        k.velocity[0] = kart.velocity.x / 65536.0;
        k.velocity[1] = kart.velocity.y / 65536.0;
        k.velocity[2] = kart.velocity.z / 65536.0;
        k.size_unit = h->base_rules.body_height / 65536.0;
        k.size_scale = kart_scale;
        k.speed_ratio = speed_ratio(h, kart);
        k.hidden_views =
            orvane_mesh_item_scene_kart_hidden_views(items_running(h) ? p.items : nullptr, p.world_index, views);
        // In a race, local player i owns view i, so player 2 gets the mask 4 and the other racers
        // get 0. In the other modes there is one view, which belongs to the player and not to the
        // ghost.
        if (race)
            k.own_views = i < h->local_count ? 1u << i : 0u;
        else
            k.own_views = p.ghost ? 0u : 1u;
        k.drift = kart.drift_direction < 0 ? -1 : kart.drift_direction > 0 ? 1
                                                                           : 0;
        k.valid = 1;
        k.grounded = kart.grounded ? 1 : 0;
        k.tier = kart.drift_tier > 3 ? 3 : kart.drift_tier;
        k.boosting = boosting(h, p) ? 1 : 0;
        if (kart.grounded) {
            orvane_mesh_surface surface{};
            // Ground counts as loose when its speed factor is below 1.0. The surface is read only
            // after mesh_surface has succeeded, so an unreadable one gives 0.
            k.loose_ground = mesh_surface(mesh, kart, &surface) && surface.speed < 0x10000 ? 1 : 0;
            orvane_course_3d_surface_info row{};
            k.spray_ground = kart.floor_surface >= 0 &&
                                     orvane_course_3d_surface(&h->course, static_cast<uint32_t>(kart.floor_surface), &row) &&
                                     row.splash
                                 ? 1
                                 : 0;
        }
        k.streak_flag = kart.draft_charge != 0 ? 1 : 0;
    }
    const orvane_fx_set* rows = h->fx_set ? orvane_mesh_fx_set_rows(h->fx_set) : nullptr;
    orvane_render_vfx_set_art(&h->vfx, h->fx_set);
    const uint32_t tick = n ? racers[0].racer->run.tick : published_tick(h);
    // Compared before vfx_tick is updated below. The zones then emit once per tick, or after a
    // reset, and publishing the same tick again doesn't add their particles twice.
    const bool fresh = reset || !h->vfx_started || tick != h->vfx_tick;
    orvane_render_vfx_step(&h->vfx, tick, flags, reset ? 1 : 0, karts, n);
    if (fresh && rows) {
        for (uint32_t i = 0; i < h->emitter_zone_count; ++i) {
            const orvane_fx_emitter* row = orvane_fx_set_emitter(rows, h->emitter_words[i]);
            if (row == nullptr) continue;
            const orvane_course_3d_host_emitter_zone& z = h->emitter_zones[i];
            const double zone[9] = {z.position[0], z.position[1], z.position[2], z.y_axis[0], z.y_axis[1],
                                    z.y_axis[2], z.z_axis[0], z.z_axis[1], z.z_axis[2]};
            // The number derived from the index differs from zone to zone (1, 7920, 15839 and so
            // on), so zones that share an emitter row are still told apart.
            orvane_render_vfx_emit(&h->vfx, row, zone, i * 7919u + 1u, kart_scale);
        }
    }
    h->vfx_tick = tick;
    h->vfx_started = 1;
    // Diagnostic output, printed only when the environment variable is exactly "1". The drift and
    // boost values come from slot 0 alone, while the particle and skid counts cover the whole
    // effect state.
    const char* aid = std::getenv("TOVA_AID_MESH_VFX");
    if (aid && std::strcmp(aid, "1") == 0) {
        uint32_t particles = 0, skids = 0;
        orvane_render_vfx_counts(&h->vfx, &particles, &skids);
        const orvane_render_vfx_slot& s = h->vfx.slots[0];
        std::printf("3D VFX: course=%u tick=%u flags=%u particles=%u skids=%u drift=%d tier=%u boost=%u\n",
                    h->course.course_id, tick, flags, particles, skids, s.drift_sparking ? 1 : 0, s.drift_tier,
                    s.boosting);
    }
}

}  // namespace host3d
