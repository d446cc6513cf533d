// The driver and kart instance of one racer for one view: the driver's rig model, posed with a
// clip chosen from the race (and seated on a kart whose four wheels roll and steer), or a
// billboard of the driver's sprite art picked by the direction the view sees it from. The kart
// animation leans, bobs, scales and turns it; course actors override its look; the star makes it
// glow. Skins are opened lazily per racer, resampled only when their clip, time, travel or
// steering changed, and freed with the race's models.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "course3d_format/course_3d.h"
#include "base/message.h"
#include "host3d/course_host_internal.h"

namespace host3d {

namespace {

// Builds the render instance of one racer for one view. kart_world_of picks the run, item world
// and actor world that apply, and kart_instance_of takes the pose through hits, animation, art
// choice, ground contact, tint and visibility. Model art is posed into skins kept per presentation
// slot, where the ghost has slot 1 although its index in its worlds is 0. A skin remembers what it
// was last sampled for, so several views in a frame can share one pose. The skins still refer to
// their models' meshes and must be closed along with them.
constexpr double k_pi = 3.14159265358979323846;
// Star tints, stepped by the item world's tick: each lasts four ticks, and the cycle repeats after
// sixteen.
constexpr uint32_t k_star_glow[4] = {0xFFFFB0B0u, 0xFFFFFFB0u, 0xFFB0FFFFu, 0xFFFFB0FFu};
// Indexed by the look override, where only 5, 6 and 7 occur besides 0. Used for sprite art alone.
constexpr uint32_t k_override_tints[8] = {0, 0, 0, 0, 0, 0xFF303030u, 0xFFE0D8D8u, 0xFFA0B8FFu};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Works in a local copy, so the result may overwrite either operand.
void cross(const double a[3], const double b[3], double out[3]) {
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, c, sizeof c);
}

// Rodrigues: v cos + (axis x v) sin + axis (axis . v)(1 - cos).
void rotate_about(double v[3], const double axis[3], double angle) {
    double c[3];
    // The cross and dot products must be taken before the loop, which overwrites v. The axis has
    // to be of unit length, or the result is scaled as well as turned.
    cross(axis, v, c);
    const double d = dot(axis, v), cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 3; ++i) v[i] = v[i] * cs + c[i] * sn + axis[i] * d * (1.0 - cs);
}

// Only the exact value "1" switches an aid on; unset, empty or "true" leave it off.
bool aid_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Clearing the whole record also nulls the buffer pointer, so a second call frees nothing.
void release(orvane_course_3d_host_skin* skin) {
    std::free(skin->posed);
    *skin = {};
}

// Gives an opened rig its own copy of the mesh's vertices to pose; false (and the skin cleared)
// when the copy cannot be had.
bool start_skin(orvane_course_3d_host_skin* skin, const orvane_render_mesh& mesh) {
    // Asks for at least one element, so that an empty mesh cannot get a null pointer that looks
    // like a failed allocation.
    skin->posed = static_cast<orvane_render_vertex*>(
        std::calloc(mesh.vertex_count ? mesh.vertex_count : 1, sizeof(orvane_render_vertex)));
    if (skin->posed == nullptr) {
        *skin = {};
        return false;
    }
    // The copy starts as the unposed mesh, which makes the view drawable before the first
    // sampling.
    std::memcpy(skin->posed, mesh.vertices, mesh.vertex_count * sizeof(orvane_render_vertex));
    skin->vertex_count = mesh.vertex_count;
    // The view keeps everything of the model's mesh except the vertices, so it is usable only
    // while that model stays loaded.
    skin->view = mesh;
    skin->view.vertices = skin->posed;
    // Neither value matches a real clip or clip time, which forces the first use to sample.
    skin->clip = 0xFFFFFFFFu;
    skin->sampled_time = -1.0;
    skin->active = 1;
    return true;
}

// The driver's rig skin of slot `slot`, opened again when the model entry changed; null without
// a usable rig (the model is then drawn unposed).
orvane_course_3d_host_skin* driver_skin(orvane_course_3d_host* h, uint32_t slot, const orvane_model_catalog_entry* entry,
                                        uint64_t model) {
    orvane_course_3d_host_skin& skin = h->driver_skins[slot];
    // A changed catalog entry frees the old pose and allows one new attempt for the new model.
    if (h->driver_skin_entries[slot] != entry) {
        release(&skin);
        h->driver_skin_entries[slot] = entry;
        h->driver_skin_tried[slot] = 0;
    }
    if (!h->driver_skin_tried[slot]) {
        // Marked before the attempt, so a model without a usable rig is not opened again every
        // frame. A new entry or close_kart_skins lifts the mark.
        h->driver_skin_tried[slot] = 1;
        const orvane_render_mesh& mesh = h->models[model].mesh;
        // The rig poses vertices by index, so its count must equal the mesh's.
        if (!orvane_model_rig_open(h->pack, entry->mesh_id, &entry->mesh, &skin.rig) ||
            skin.rig.vertex_count != mesh.vertex_count) {
            skin = {};
            return nullptr;
        }
        if (!start_skin(&skin, mesh)) return nullptr;
    }
    return skin.active ? &skin : nullptr;
}

// The wheel skin of presentation slot `slot` for the kart racer `racer` sits in: only a rig of
// exactly four nodes and no clips qualifies.
orvane_course_3d_host_skin* kart_skin(orvane_course_3d_host* h, uint32_t slot, uint32_t racer) {
    const orvane_course_3d_host_kart& a = h->kart_attachments[racer];
    orvane_course_3d_host_skin& skin = h->kart_skins[slot];
    if (!a.attached || a.kart_model >= h->model_count) return nullptr;
    // Unlike the driver's skin, this one is not compared with its model again; it stays as first
    // opened until close_kart_skins resets the slot.
    if (!h->kart_skin_tried[slot]) {
        h->kart_skin_tried[slot] = 1;
        const orvane_render_mesh& mesh = h->models[a.kart_model].mesh;
        if (!orvane_model_rig_open(h->pack, a.kart.mesh_id, &a.kart.mesh, &skin.rig) || skin.rig.node_count != 4 ||
            skin.rig.clip_count != 0 || skin.rig.vertex_count != mesh.vertex_count) {
            skin = {};
            return nullptr;
        }
        if (!start_skin(&skin, mesh)) return nullptr;
        // Each wheel turns about its own centre; its radius is half its height.
        double lo[4][3], hi[4][3];
        bool seen[4] = {};
        for (uint32_t v = 0; v < mesh.vertex_count; ++v) {
            const uint8_t n = skin.rig.vertex_nodes[v];
            // Vertices bound to no wheel node are left out of the bounds.
            if (n >= 4) continue;
            for (int k = 0; k < 3; ++k) {
                const double p = mesh.vertices[v].position[k];
                // A wheel's first vertex seeds its bounds, because lo and hi start uninitialised.
                lo[n][k] = seen[n] ? std::fmin(lo[n][k], p) : p;
                hi[n][k] = seen[n] ? std::fmax(hi[n][k], p) : p;
            }
            seen[n] = true;
        }
        for (int n = 0; n < 4; ++n) {
            // A wheel spanning 2 to 10 in z gets centre 6 and radius 4. One without vertices gets
            // zeros, and its zero radius later stops it from rolling.
            for (int k = 0; k < 3; ++k) h->kart_wheels[slot][n][k] = seen[n] ? (lo[n][k] + hi[n][k]) / 2.0 : 0.0;
            h->kart_wheels[slot][n][3] = seen[n] ? (hi[n][2] - lo[n][2]) / 2.0 : 0.0;
        }
    }
    return skin.active ? &skin : nullptr;
}

// Poses the four wheels of slot `slot` for the travelled distance and the steering; recomputed
// only when either changed. Null when the skin cannot be posed.
const orvane_render_mesh* pose_wheels(orvane_course_3d_host* h, uint32_t slot, uint32_t racer, double distance,
                                      int32_t steering) {
    orvane_course_3d_host_skin* skin = kart_skin(h, slot, racer);
    if (skin == nullptr) return nullptr;
    // The posed flag is tested too, since a freshly opened skin has not been posed for any
    // distance or steering yet.
    if (skin->sampled_time == distance && h->kart_wheel_steering[slot] == steering && h->kart_wheels_posed[slot])
        return &skin->view;
    const double K = h->kart_scale > 0.0 ? h->kart_scale : 1.0;
    // Steering is Q16, so 32768 is half lock: 0.5 * 0.4 = 0.2 radians. The clamp limits the turn
    // to 0.4 either way.
    const double steer = std::fmax(-1.0, std::fmin(1.0, steering / 65536.0)) * 0.4;
    double nodes[4][3][4];
    for (int n = 0; n < 4; ++n) {
        const double* c = h->kart_wheels[slot][n];
        // Uses the same 0.05 and 0.72 factors and kart scale that the kart is drawn with, so the
        // roll matches the distance covered at normal size.
        const double radius = c[3] * 0.05 * 0.72 * K;
        // Distance over radius is the angle in radians: radius 0.1 and distance 1 give 10, which
        // wraps to about 3.72. A zero radius skips the division.
        const double roll = radius > 0.0 ? std::fmod(distance / radius, 2.0 * k_pi) : 0.0;
        // Nodes 0 and 1 steer as well as roll; nodes 2 and 3 only roll.
        const double yaw = n < 2 ? steer : 0.0;
        // R = Rz(yaw) Rx(roll): the axle is the model's x, the vertical its z.
        const double cy = std::cos(yaw), sy = std::sin(yaw), cr = std::cos(roll), sr = std::sin(roll);
        const double R[3][3] = {{cy, -sy * cr, sy * sr}, {sy, cy * cr, -cy * sr}, {0.0, sr, cr}};
        for (int r = 0; r < 3; ++r) {
            double rc = 0.0;
            for (int k = 0; k < 3; ++k) {
                nodes[n][r][k] = R[r][k];
                rc += R[r][k] * c[k];
            }
            // The translation c - Rc leaves the wheel's centre where it was, so the wheel turns in
            // place instead of around the model's origin.
            nodes[n][r][3] = c[r] - rc;
        }
    }
    if (!orvane_render_model_skin_nodes(&h->models[h->kart_attachments[racer].kart_model], &skin->rig, nodes,
                                        skin->posed))
        return nullptr;
    // Recorded only after a successful pose, so a failed one is tried again on the next call.
    skin->sampled_time = distance;
    h->kart_wheel_steering[slot] = steering;
    h->kart_wheels_posed[slot] = 1;
    return &skin->view;
}

// The clip of a racer's driver: "WIN " on the podium, "SPIN" while a hit spins it, the finish
// clips for a finished racer, else "DRIV".
uint32_t wanted_clip(const orvane_course_3d_host* h, uint32_t r, const kart_world& k,
                     const orvane_mesh_item_racer_status* st) {
    if (h->gp_podium) return orvane_course_3d_tag("WIN ");
    // A rule value of zero spin ticks disables the clip even while a spin timer runs.
    if (st && st->spin_left != 0 && h->item_rules.rules[ORVANE_MESH_ITEM_SPIN_TICKS] != 0) return orvane_course_3d_tag("SPIN");
    if (k.run != nullptr && k.run->phase == 2) {
        if (!race_mode(h) || r >= ORVANE_COURSE_3D_HOST_RACERS) return orvane_course_3d_tag("WIN ");
        // finish_rank is 1-based with 0 for not yet given, while standings_rank is 0-based. A
        // standing of 3 therefore becomes rank 4 and plays "LOSE"; ranks 1 to 3 play "WIN ".
        const uint32_t rank = h->race.finish_rank[r] != 0 ? h->race.finish_rank[r] : h->race.standings_rank[r] + 1u;
        return rank > 3 ? orvane_course_3d_tag("LOSE") : orvane_course_3d_tag("WIN ");
    }
    return orvane_course_3d_tag("DRIV");
}

}  // namespace

void facing_camera(double axis[3], const orvane_render_view* view) {
    const double* f = view->basis[2];
    const double d = dot(axis, f);
    double rest[3] = {axis[0] - d * f[0], axis[1] - d * f[1], axis[2] - d * f[2]};
    const double q = dot(rest, rest);
    // An axis almost parallel to the view direction has nothing left to normalise, so it is kept
    // unchanged rather than divided by a length near zero.
    if (q < 1e-6) return;
    const double l = std::sqrt(q);
    for (int i = 0; i < 3; ++i) axis[i] = rest[i] / l;
}

kart_world kart_world_of(orvane_course_3d_host* h, uint32_t r, bool ghost) {
    kart_world k{};
    k.index = r;
    k.slot = ghost ? 1 : r;
    k.ghost = ghost ? 1 : 0;
    // Actor worlds are handed out only while driving and off the podium, so every reader must
    // accept a null one.
    const bool live = h->driving && !h->gp_podium;
    if (race_mode(h)) {
        // An index beyond the field leaves the run null instead of pointing at an unused racer.
        if (r < ORVANE_COURSE_3D_HOST_RACERS && r < h->race.racer_count) k.run = &h->race.racers[r];
        if (h->items_enabled && h->race.items_enabled) k.items = &h->race.worlds.items;
        if (live && h->race.actors != nullptr) k.actors = &h->race.worlds.actor_world;
        return k;
    }
    // In single modes each world holds its one racer at index 0, whichever racer was asked for.
    k.index = 0;
    // The ghost is tested first, so it keeps its own worlds even while a replay is active.
    if (ghost) {
        k.run = &h->ghost_racer.run;
        k.items = h->items_enabled ? &h->ghost_items : nullptr;
        if (live) k.actors = &h->ghost_actors;
    } else if (h->replay_active) {
        k.run = &h->replay_racer.run;
        k.items = h->items_enabled ? &h->replay_items : nullptr;
        if (live) k.actors = &h->replay_actors;
    } else {
        k.run = &h->trial_racer.run;
        k.items = h->items_enabled ? &h->items : nullptr;
        if (live) k.actors = &h->actors;
    }
    return k;
}

// Null without an item world or when the index lies beyond its racers; callers treat that as
// having no status effects.
const orvane_mesh_item_racer_status* kart_status(const kart_world& k) {
    if (k.items == nullptr || k.index >= k.items->status.racer_count) return nullptr;
    return &k.items->status.racers[k.index];
}

bool kart_captured(const orvane_course_3d_host* h, const kart_world& k) {
    if (!h->driving || h->gp_podium || k.actors == nullptr || k.index >= 8) return false;
    const uint32_t t = k.actors->captures[k.index].ticks;
    return t >= 1 && t <= 59;
}

bool kart_revenge(const orvane_course_3d_host* h, const kart_world& k) {
    return h->mode == ORVANE_MESH_MODE_BATTLE && k.index < ORVANE_MESH_BATTLE_RACERS &&
           h->race.battle.elimination[k.index].eliminated != 0;
}

// A held kart gets no bob or lean and is not treated as the viewer's own. Any single cause is
// enough, including a crush whose affine mode is still set after its timer has reached zero.
bool kart_held(const orvane_course_3d_host* h, const kart_world& k) {
    if (!h->driving || h->gp_podium) return false;
    const orvane_mesh_item_racer_status* st = kart_status(k);
    if (st && st->spin_left != 0) return true;
    if (k.actors != nullptr && k.index < 8) {
        const orvane_mesh_course_crush_state& c = k.actors->crush[k.index];
        const orvane_mesh_course_strong_hit& s = k.actors->strong_hits[k.index];
        if (c.timer != 0 || c.affine.affine_mode != 0 || s.requested || s.spinning || kart_captured(h, k)) return true;
    }
    return kart_revenge(h, k);
}

uint32_t kart_hidden_views(const orvane_course_3d_host* h, const kart_world& k) {
    // 15 sets the bits of all four views.
    if (kart_captured(h, k)) return 15;
    return orvane_mesh_item_scene_kart_hidden_views(k.items, k.index, race_mode(h) ? h->local_count : 1);
}

// Resets the tried marks and entries as well as the buffers; otherwise a slot whose mark stayed
// set would never open a skin for the next models.
void close_kart_skins(orvane_course_3d_host* h) {
    for (uint32_t i = 0; i < ORVANE_COURSE_3D_HOST_RACERS; ++i) {
        release(&h->driver_skins[i]);
        release(&h->kart_skins[i]);
        h->driver_skin_entries[i] = nullptr;
        h->driver_skin_tried[i] = h->kart_skin_tried[i] = h->kart_wheels_posed[i] = 0;
    }
}

// Works on a copy of the incoming pose and returns 0 as soon as a step fails, when the instance
// may be only partly written. Both art branches must end with a transform at the ground point and
// a lift, which the shared code after them applies.
int kart_instance_of(orvane_course_3d_host* h, orvane_render_instance* inst, const orvane_render_pose* pose_in,
                     uint32_t tint, const kart_world& k, const orvane_render_view* view, uint32_t pane,
                     const orvane_render_support* support_in, const orvane_render_mesh** kart_mesh) {
    if (kart_mesh) *kart_mesh = nullptr;
    const uint32_t r = k.index;
    const bool live = h->driving && !h->gp_podium;
    const orvane_mesh_item_racer_status* st = h->gp_podium ? nullptr : kart_status(k);

    // 1. Shrink; 2. art kind and the course actors' override of the look.
    double m = 1.0;
    // The star cancels the shrink. The factor is Q16, so 32768 draws the kart at half size.
    if (st && st->shrink_left != 0 && st->star_left == 0)
        m = h->item_rules.rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR] / 65536.0;
    const bool race = race_mode(h);
    const bool bomb = kart_revenge(h, k) && !h->gp_podium;
    // A null entry for the bomb forces the sprite branch, even for a racer whose driver has a
    // model.
    const orvane_model_catalog_entry* entry =
        bomb ? nullptr : (race ? (r < ORVANE_COURSE_3D_HOST_RACERS ? h->driver_models[r] : nullptr) : h->player_model);
    const uint64_t model = race ? (r < ORVANE_COURSE_3D_HOST_RACERS ? h->driver_model_index[r] : 0) : h->player_model_index;
    const bool as_model = entry != nullptr && model < h->model_count;
    uint32_t over = 0;
    // A star also suppresses the look override. A damage cooldown of 25 picks 5 and one of 10
    // picks 6; haunting picks 7 only while the cooldown is zero.
    if (live && r < 8 && k.actors != nullptr && !(st && st->star_left != 0)) {
        const uint16_t timer = k.actors->damage_cooldowns[r];
        if (timer >= 1 && timer <= 10)
            over = 6;
        else if (timer >= 11)
            over = 5;
        else if ((k.actors->haunted >> r) & 1u)
            over = 7;
    }

    // 3. Support.
    const double body = (static_cast<double>(h->base_rules.body_radius) + h->base_rules.body_height) / 65536.0;
    orvane_render_support own_support{};
    const orvane_render_support* support = support_in;
    // Without support from the caller, one is derived from the pose alone, using the body size
    // after shrinking.
    if (support == nullptr) {
        if (!orvane_render_pose_support(&own_support, pose_in, nullptr, nullptr, body * m)) return 0;
        support = &own_support;
    }

    // 4. Held still; 5. the animation.
    const bool held = kart_held(h, k);
    orvane_render_pose pose = *pose_in;
    orvane_render_kart_animation_frame snap{};
    bool active = false;
    const uint32_t s = k.slot;
    if (live) {
        // A live kart without a valid animation state for its slot fails here instead of being
        // drawn unanimated.
        if (s > 7 || h->animation_failed || !((h->animation_valid >> s) & 1u)) return 0;
        if (!orvane_render_kart_animation_snapshot(&snap, &h->animation_previous[s], &h->animation_current[s],
                                                   pose_fraction(h)))
            return 0;
        active = true;
        if (!held) {
            // The bob follows the up axis before the lean tilts it; leaning first would push the
            // kart sideways.
            for (int i = 0; i < 3; ++i) pose.position[i] += snap.bob * pose.up[i];
            rotate_about(pose.up, pose.forward, snap.lean);
        }
        // The spin turns about the up axis as already leaned, and applies to held karts too.
        rotate_about(pose.forward, pose.up, snap.spin_angle);
    }
    for (int i = 0; i < 3; ++i) pose.position[i] += 0.003 * pose.up[i];

    // 6. A spinning hit turns the kart over once while its timer runs down.
    const uint32_t spin_ticks = h->item_rules.rules[ORVANE_MESH_ITEM_SPIN_TICKS];
    if (h->items_enabled && !k.ghost && st && st->spin_left != 0 && spin_ticks != 0 && r < 8 &&
        h->hazard_reactions[r] == 3) {
        // The angle grows from 0 to a full turn as the timer runs out. With 30 of 40 ticks left it
        // is a quarter turn: forward points along the old up, and up along the old backward
        // direction.
        const double a = (1.0 - static_cast<double>(st->spin_left) / spin_ticks) * 2.0 * k_pi;
        const double c = std::cos(a), sn = std::sin(a);
        // Both new axes need the old pair, so neither is stored until both are known.
        double f[3], u[3];
        for (int i = 0; i < 3; ++i) {
            f[i] = pose.forward[i] * c + pose.up[i] * sn;
            u[i] = pose.up[i] * c - pose.forward[i] * sn;
        }
        std::memcpy(pose.forward, f, sizeof f);
        std::memcpy(pose.up, u, sizeof u);
    }

    // 7. Scale; 8. the ground point.
    const double s0 = 0.72 * (h->kart_scale > 0.0 ? h->kart_scale : 1.0);
    const double shrink = h->gp_podium ? 1.0 : m;
    double scales[3] = {s0 * shrink, s0 * shrink, s0 * shrink};
    // Animation stretches each axis separately; the uniform s0 * shrink is used again below for
    // the resting comparison.
    if (active)
        for (int i = 0; i < 3; ++i) scales[i] *= snap.scale[i];
    // Airborne, the kart's own lowered pose stands in for the floor.
    const orvane_render_pose& foot = support->has_support ? support->ground_pose : support->pose;
    // The ground's own up direction, not the kart's, so contact follows the slope while the body
    // leans.
    const double* normal = foot.up;
    double ground[3];
    for (int i = 0; i < 3; ++i) ground[i] = foot.position[i] + (0.003 + (active ? snap.bob : 0.0)) * normal[i];

    // 9. The pose request and angle from which the view sees the kart.
    const bool own = live && !held && !k.ghost && (race ? pane == r && r < h->local_count : r == 0);
    // Of the karts in a race, only the local player's own in its own pane counts as own, and in
    // single modes the racer; held karts and ghosts never do.
    orvane_mesh_driver_art_pose request{};
    double angle = 0.0;
    if (view != nullptr && active) {
        const orvane_character_view_asset* rules = h->character_view_rules ? &h->character_view : nullptr;
        if (!orvane_render_kart_animation_view(&snap, view, rules, own ? 1u : 0u, &request, &angle)) return 0;
        // The angle is evaluated at both ends of the tick and blended, rather than taken from the
        // blended frame.
        if (h->interpolate) {
            orvane_render_kart_animation_frame ends[2]{};
            double a[2] = {0.0, 0.0};
            orvane_mesh_driver_art_pose unused{};
            for (int e = 0; e < 2; ++e)
                if (!orvane_render_kart_animation_snapshot(&ends[e], &h->animation_previous[s], &h->animation_current[s],
                                                           e == 0 ? 0u : 0x10000u) ||
                    !orvane_render_kart_animation_view(&ends[e], view, rules, own ? 1u : 0u, &unused, &a[e]))
                    return 0;
            // The remainder picks the shorter way round: from 3.0 to -3.0 it turns by about +0.28
            // across pi instead of -6.0 back through zero.
            angle = a[0] + std::remainder(a[1] - a[0], 2.0 * k_pi) * (h->presentation_alpha / 65536.0);
        }
    } else if (view != nullptr) {
        uint32_t direction = 0;
        if (orvane_mesh_driver_art_angle(&pose, view, &direction)) request.direction = static_cast<uint8_t>(direction & 127);
    }

    double lift = 0.0;
    bool mirrored = false;
    // The clamp also keeps the value inside the domain of the arcsine taken for sprite art.
    const double steer = active ? std::fmax(-1.0, std::fmin(1.0, snap.steering / 65536.0)) : 0.0;
    const orvane_mesh_driver_art* sprite_art = nullptr;
    if (as_model) {
        // 10. Model art: the driver's clip, then the transform at the ground point.
        const orvane_render_mesh* mesh = &h->models[model].mesh;
        // The ghost's index is 0 like the player's, so it takes skin slot 1 to avoid overwriting
        // the player's pose.
        orvane_course_3d_host_skin* skin = r < ORVANE_COURSE_3D_HOST_RACERS ? driver_skin(h, k.ghost ? 1 : r, entry, model) : nullptr;
        if (skin != nullptr) {
            int clip = orvane_model_rig_clip(&skin->rig, wanted_clip(h, r, k, st));
            // A rig that lacks the wanted clip falls back to its driving clip; lacking that too,
            // the unposed mesh is drawn.
            if (clip < 0 || static_cast<uint32_t>(clip) >= skin->rig.clip_count) clip = orvane_model_rig_clip(&skin->rig, orvane_course_3d_tag("DRIV"));
            if (clip >= 0 && static_cast<uint32_t>(clip) < skin->rig.clip_count && clip < static_cast<int>(ORVANE_MODEL_RIG_MAX_CLIPS)) {
                const orvane_model_rig_clip_record& c = skin->rig.clips[clip];
                double time = 0.0;
                if (c.loop & 1u) {
                    // Looping clips run on the selector's tick count plus the current fraction.
                    // Count 41 at half a tick is 40.5, which in a 16-frame clip is frame 8.5. The
                    // floor at 0 covers a count of zero.
                    const double t = std::fmax(0.0, h->selector_ticks - 1.0 + presentation_fraction(h) / 65536.0);
                    time = c.frame_count ? std::fmod(t, static_cast<double>(c.frame_count)) : 0.0;
                } else {
                    const bool spin = c.clip_id == orvane_course_3d_tag("SPIN");
                    // Other clips are scrubbed, not played: the spin by its progress, the rest by
                    // steering. In a 31-frame clip, centred steering gives q = 0.5 and frame 15,
                    // while full positive steering gives frame 0.
                    double q = !active ? 0.5 : spin ? snap.effect_progress
                                                    : 0.5 * (1.0 - snap.steering / 65536.0);
                    q = std::fmax(0.0, std::fmin(1.0, q));
                    time = (c.frame_count ? c.frame_count - 1.0 : 0.0) * q;
                }
                if (skin->clip != static_cast<uint32_t>(clip) || skin->sampled_time != time) {
                    if (orvane_render_model_skin_sample(&h->models[model], &skin->rig, static_cast<uint32_t>(clip),
                                                        skin->posed, time)) {
                        // Updated only when sampling succeeded, so the record describes what the
                        // posed vertices really hold.
                        skin->clip = static_cast<uint32_t>(clip);
                        skin->sampled_time = time;
                    }
                }
                // If sampling a new clip failed, the unposed mesh is used instead of a pose from
                // the previous clip. If only the time changed, the older pose of the same clip
                // remains.
                if (skin->clip == static_cast<uint32_t>(clip)) mesh = &skin->view;
            }
        }
        orvane_render_instance_identity(inst, mesh);
        orvane_render_pose at = pose;
        // The model keeps the animated orientation but stands on the ground point, not at the
        // body's position.
        std::memcpy(at.position, ground, sizeof ground);
        if (!orvane_render_model_transform_scaled(inst->transform, entry, &at, scales, 0.0, 0.05)) return 0;
        const orvane_course_3d_host_kart& a = r < ORVANE_COURSE_3D_HOST_RACERS ? h->kart_attachments[r] : h->kart_attachments[0];
        if (kart_mesh != nullptr && r < ORVANE_COURSE_3D_HOST_RACERS && a.attached)
            *kart_mesh = pose_wheels(h, k.ghost ? 1 : r, r, active ? snap.distance : 0.0, active ? snap.steering : 0);
        if (active && view != nullptr && h->model_extents != nullptr) {
            double box[6];
            std::memcpy(box, h->model_extents[model], sizeof box);
            if (r < ORVANE_COURSE_3D_HOST_RACERS && a.attached && a.kart_model < h->model_count)
                for (int i = 0; i < 3; ++i) {
                    // The seat offset is subtracted to bring the kart's extents into the driver's
                    // coordinates: a kart minimum of -10 with a seat at 4 becomes -14. The lift
                    // must account for the kart, which can reach lower than the driver.
                    box[i] = std::fmin(box[i], h->model_extents[a.kart_model][i] - a.seat[i]);
                    box[i + 3] = std::fmax(box[i + 3], h->model_extents[a.kart_model][i + 3] - a.seat[i]);
                }
            // The resting copy has the incoming pose and plain scale at the same ground point. The
            // lift is worked out from this copy and the animated instance.
            orvane_render_instance rest = *inst;
            orvane_render_pose flat = *pose_in;
            std::memcpy(flat.position, ground, sizeof ground);
            const double plain[3] = {s0 * shrink, s0 * shrink, s0 * shrink};
            if (!orvane_render_model_transform_scaled(rest.transform, entry, &flat, plain, 0.0, 0.05)) return 0;
            if (!orvane_render_kart_animation_foot_lift(&rest, inst, view, box, normal, &lift)) return 0;
        }
    } else {
        // 11. Sprite art: the driver's sheet, or the Battle bomb.
        orvane_mesh_driver_art* art = r < ORVANE_COURSE_3D_HOST_RACERS ? h->driver_art[r] : nullptr;
        const orvane_render_mesh* frame = nullptr;
        double g = 0.0;
        bool overrides = false;
        if (art != nullptr && active) {
            // Wheel and pose are set on the racer's art object before a frame is requested,
            // because the frame calls below read from that same object.
            orvane_mesh_driver_art_set_wheel(art, snap.distance);
            overrides = orvane_mesh_driver_art_set_pose(art, std::asin(steer), snap.effect_progress) == 1;
        }
        if (art != nullptr && view != nullptr && !active) {
            uint32_t direction = 0;
            if (orvane_mesh_driver_art_angle(&pose, view, &direction)) mirrored = direction > 63;
        }
        if (bomb) {
            // The bomb alternates between two pictures every ten run ticks: tick 25 gives 0 and
            // tick 37 gives 1.
            const uint32_t ticks = k.run ? k.run->run_ticks : 0;
            frame = orvane_mesh_battle_art_bomb_view(h->battle_art, request.direction, (ticks / 10) & 1u);
            if (frame != nullptr && frame->vertices != nullptr && frame->vertex_count != 0) {
                // The bomb skips the driver art's ground anchor, so its lowest vertex serves
                // instead.
                g = frame->vertices[0].position[2];
                for (uint32_t v = 1; v < frame->vertex_count; ++v) g = std::fmin(g, frame->vertices[v].position[2]);
            }
        } else if (art != nullptr) {
            sprite_art = art;
            frame = overrides ? orvane_mesh_driver_art_pose_blend(art, request) : orvane_mesh_driver_art_pose_view(art, request, over);
            // Art without the override's picture falls back to the ordinary one; the override's
            // tint is still applied later.
            if (frame == nullptr && over != 0 && !overrides) frame = orvane_mesh_driver_art_pose_view(art, request, 0);
        }
        if (frame == nullptr) {
            tova_message(h->error, sizeof h->error, "3D course=%u racer=%u source kart art unavailable",
                         h->course.course_id, r);
            return 0;
        }
        if (!bomb && !orvane_mesh_driver_art_pose_ground_anchor(art, request, &g)) return 0;
        // This value only reaches the diagnostic line; it does not change the transform.
        mirrored = mirrored || request.variant != 0 || request.direction > 63;
        orvane_render_instance_identity(inst, frame);
        double up[3] = {pose.up[0], pose.up[1], pose.up[2]};
        const orvane_driver_sprites* sheet = bomb ? nullptr : orvane_mesh_driver_art_sprites(art);
        const bool rows = sheet != nullptr && sheet->band_count > 1;
        // Sheets with more than one band are turned upright to the camera; a single-band sheet
        // keeps the kart's own up axis.
        if (view != nullptr && rows) facing_camera(up, view);
        // Rolls the picture about the viewing direction by the angle found in step 9.
        if (view != nullptr && angle != 0.0) rotate_about(up, view->basis[2], angle);
        double side[3];
        cross(pose.forward, up, side);
        for (int i = 0; i < 3; ++i) {
            inst->transform[i][0] = side[i];
            inst->transform[i][1] = pose.forward[i];
            inst->transform[i][2] = up[i];
            // Moves the picture so its anchor height, not its origin, sits on the pose. An anchor
            // of -0.5 at scale 0.72 raises it by 0.36 along up.
            inst->transform[i][3] = pose.position[i] - g * scales[2] * up[i];
        }
        inst->billboard = 2;
        // The scale travels separately because the axes written above do not include it.
        std::memcpy(inst->billboard_scale, scales, sizeof scales);
        if (active && view != nullptr && !bomb) {
            double box[6];
            if (!orvane_mesh_driver_art_pose_bounds(art, request, box)) return 0;
            orvane_render_instance rest = *inst;
            // The resting sprite stands along the ground normal without animated stretch, giving
            // the lift the same kind of reference as the model branch.
            for (int i = 0; i < 3; ++i) {
                rest.transform[i][2] = normal[i];
                rest.transform[i][3] = ground[i] - g * s0 * shrink * normal[i];
                rest.billboard_scale[i] = s0 * shrink;
            }
            if (!orvane_render_kart_animation_foot_lift(&rest, inst, view, box, normal, &lift)) return 0;
        }
    }
    // Applied to both kinds of art, along the ground normal; it stays zero when no animation or no
    // view was given.
    for (int i = 0; i < 3; ++i) inst->transform[i][3] += lift * normal[i];

    // 12. Tint: the override's, the star's glow, the sheet's own alpha.
    inst->tint_argb = !as_model && over != 0 ? k_override_tints[over] : tint;
    if (st && st->star_left != 0) {
        // The item world's tick drives the glow, so it stands still whenever that world does not
        // advance.
        const uint32_t counter = k.items ? k.items->tick : 0;
        const orvane_driver_sprites* sheet = sprite_art ? orvane_mesh_driver_art_sprites(sprite_art) : nullptr;
        const uint32_t glows = sheet ? sheet->parameters[0] : 0;
        // Version 2 sheets add their own colours, changing every parameters[0] ticks; a zero there
        // would divide by zero, so it takes the fixed tints. With those, tick 9 gives (9 & 12) / 4
        // = 2.
        if (sheet != nullptr && sheet->version == 2 && glows != 0)
            inst->add_argb = sheet->colours[(counter / glows) & 3u] & 0xFFFFFFu;
        else
            inst->tint_argb = k_star_glow[(counter & 12u) / 4u];
    }
    if (sprite_art != nullptr) {
        const orvane_driver_sprites* sheet = orvane_mesh_driver_art_sprites(sprite_art);
        const uint32_t alpha = sheet && sheet->version == 2 ? sheet->parameters[1] : 0;
        // The sheet's alpha replaces the one in the tint. A ghost also loses any colour to white,
        // while other karts keep theirs.
        if (alpha != 0) inst->tint_argb = alpha << 24 | (k.ghost ? 0xFFFFFFu : (inst->tint_argb & 0xFFFFFFu));
    }

    // 13. Hidden views.
    if (!h->gp_podium) {
        uint32_t hidden = orvane_mesh_item_scene_kart_hidden_views(k.items, r, race ? h->local_count : 1);
        // A player's own kart stays visible in its own pane: for pane 1, a mask of 6 becomes 4.
        // The capture test must follow, since it hides the kart there as well.
        if (own) hidden &= ~(1u << pane);
        if (kart_captured(h, k)) hidden = 15;
        inst->hidden_views = hidden;
    }

    if (!h->gp_podium && aid_on("TOVA_AID_MESH_ANIMATION")) {
        std::printf("3D kart animation: course=%u racer=%u pane=%u tick=%u draw=%u art=%s lean=%.9f bob=%.9f "
                    "scale=%.9f,%.9f,%.9f angle=%u mirror=%u override=%u steer=%d speed=%d spark=%u flame=%u "
                    "tier=%u active=%u owner=%u lift=%.9f\n",
                    h->course.course_id, r, pane, k.run ? k.run->tick : 0u, h->selector_ticks,
                    as_model ? "model" : "sprite", active ? snap.lean : 0.0, active ? snap.bob : 0.0, scales[0] / s0,
                    scales[1] / s0, scales[2] / s0, static_cast<uint32_t>(request.direction), mirrored ? 1u : 0u,
                    over, active ? snap.steering : 0, active ? snap.speed : 0,
                    active ? static_cast<uint32_t>(snap.counter_a) : 0u,
                    active ? static_cast<uint32_t>(snap.counter_b) : 0u,
                    active ? static_cast<uint32_t>(snap.drift_level) : 0u, active ? 1u : 0u, s, lift);
    }
    return 1;
}

int kart_instance(orvane_course_3d_host* h, orvane_render_instance* instance, const orvane_render_pose* pose,
                  uint32_t tint, uint32_t racer, const orvane_render_view* view, uint32_t pane,
                  const orvane_mesh_items* items, const orvane_render_support* support,
                  const orvane_render_mesh** kart_mesh) {
    // The ghost is recognised by the address of its item world, so a caller passing null items
    // gets the player's or replay's run instead.
    const bool ghost = !race_mode(h) && items != nullptr && items == &h->ghost_items;
    kart_world k = kart_world_of(h, racer, ghost);
    // The caller's item world replaces the chosen one even when null, which then means no status,
    // star or shrink.
    k.items = items;
    return kart_instance_of(h, instance, pose, tint, k, view, pane, support, kart_mesh);
}

}  // namespace host3d
