// Everything that lives on a 3D course besides the course mesh and the karts, appended to the
// world frame between them: the placed objects (coins, objects shown only inside or outside a
// route window, billboards, moving and skinned objects), the course actors drawn with the art
// frames their rules choose (one instance per view where the art depends on the viewer), the
// sky layers, the objects' ground shadows, the teepee riders, the pier ghosts' haunts and the
// race's items. Actors, sky layers and items are blended between the last two ticks with the
// presentation fraction. Nothing here allocates; every appender checks the instance budget.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "render3d/sky_scene.h"

namespace host3d {

namespace {

constexpr double k_pi = 3.14159265358979323846;
// One bit per view, views 0 to 3, so 15 hides an instance in all four.
constexpr uint32_t k_all_views = 15;

// One pass over the frame: the host, the frame being filled and the tick it shows.
struct pass {
    orvane_course_3d_host* h;
    orvane_render_frame* frame;
    orvane_render_instance* inst;
    size_t capacity;
    // The actors of the live tick; the blending code pairs them with h->actors_previous.
    const orvane_mesh_course_actors* world;
    uint32_t tick;
    // 0x10000 shows the live tick as it stands; anything lower blends from the previous tick
    // toward it.
    uint32_t fraction;  // the presentation fraction
};

// Reads the world, tick and fraction once, so that every object appended in this pass is drawn for
// the same moment.
pass begin(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst, size_t capacity) {
    return {h, frame, inst, capacity, live_actor_world(h), published_tick(h), presentation_fraction(h)};
}

// Sky layers go through the sky scene only when one of these renderers exists; otherwise
// draw_object treats them as ordinary objects.
bool accelerated(const orvane_course_3d_host* h) { return h->gpu_renderer != nullptr || h->gles_renderer != nullptr; }

// Every view but `v` hidden.
uint32_t only_view(size_t v) { return k_all_views & ~(1u << v); }

// The loaded model of mesh id `id`.
bool loaded_model(const orvane_course_3d_host* h, uint32_t id, uint64_t* index) {
    // A linear search in which the first match wins. *index is left untouched when nothing
    // matches, so callers must test the result before using it.
    for (uint64_t i = 0; i < h->model_count; ++i)
        if (h->model_mesh_ids[i] == id) {
            *index = i;
            return true;
        }
    return false;
}

// Writes only the translation column, from 16.16 fixed point (98304 becomes 1.5). The basis stays
// as it was, and any earlier translation is lost, so offsets have to be added afterwards.
void place_at(orvane_render_instance* in, const orvane_mesh_course_actor_view& v) {
    in->transform[0][3] = v.x / 65536.0;
    in->transform[1][3] = v.y / 65536.0;
    in->transform[2][3] = v.z / 65536.0;
}

// The affine words a and d (256 = 1.0) of a view; false when either is 0.
bool affine_of(const orvane_mesh_course_actor_view& v, double* a, double* d) {
    // The words are inverse scales: 512 gives a factor of 0.5 and 128 gives 2.0. Zero is refused
    // because it would divide by zero.
    const uint16_t wa = static_cast<uint16_t>(v.x_scale), wd = v.y_scale;
    if (wa == 0 || wd == 0) return false;
    *a = 256.0 / wa;
    *d = 256.0 / wd;
    return true;
}

// Columns 0 and 2 of the basis (a billboard: its first and third size) times a and d.
void scale_affine(orvane_render_instance* in, double a, double d) {
    // A billboard takes the factors on its sizes and leaves its basis alone.
    if (in->billboard != 0) {
        in->billboard_scale[0] *= a;
        in->billboard_scale[2] *= d;
        return;
    }
    // Column 1, the forward axis, and the translation in column 3 are not scaled, so the art
    // changes size around its own origin.
    for (int r = 0; r < 3; ++r) {
        in->transform[r][0] *= a;
        in->transform[r][2] *= d;
    }
}

// Stores the message in the host and returns 0, which a bool caller can return directly as false.
int actor_fail(orvane_course_3d_host* h, uint32_t a, const char* what) {
    tova_message(h->error, sizeof h->error, "3D course=%u controller=%s index=%u: %s", h->course.course_id,
                 actor_family(h, a), a, what);
    return 0;
}

int teepee_fail(orvane_course_3d_host* h, uint32_t e, const char* what) {
    tova_message(h->error, sizeof h->error, "3D course=%u mode=%u teepee=%u: %s", h->course.course_id, h->mode, e,
                 what);
    return 0;
}

int haunt_fail(orvane_course_3d_host* h, uint32_t slot, const char* what) {
    tova_message(h->error, sizeof h->error, "3D course=%u mode=%u haunt=%u: %s", h->course.course_id, h->mode, slot,
                 what);
    return 0;
}

// Moves a carried rider or ghost along with racer j: by j's presented pose minus its kart.
bool follow_racer(orvane_course_3d_host* h, uint32_t j, orvane_render_instance* in) {
    // Outside a race only racer 0 can be followed. In a race the index must also fit the fixed
    // racers array, whatever racer_count says.
    const bool race = race_mode(h);
    if (j >= (race ? h->racer_count : 1) || (race && j >= ORVANE_MESH_RACE_RACERS)) return false;
    orvane_render_pose pose{};
    if (!presented_pose(h, j, &pose)) return false;
    const orvane_mesh_kart_state* kart = nullptr;
    if (race) {
        kart = &h->race.racers[j].kart;
    } else {
        published_racer racers[2];
        trial_racers(h, false, racers);
        kart = &racers[0].racer->run.kart;
    }
    // Only the difference is added: with the kart at x = 10.0 in the tick and presented at 9.5,
    // the instance moves by -0.5. It must therefore already stand at its tick position, which is
    // why callers run place_at first.
    const double at[3] = {kart->position.x / 65536.0, kart->position.y / 65536.0, kart->position.z / 65536.0};
    for (int r = 0; r < 3; ++r) in->transform[r][3] += pose.position[r] - at[r];
    return true;
}

// The actor's view in the live world, blended toward the previous tick's when both exist.
bool actor_view(const pass& p, uint32_t a, orvane_mesh_course_actor_view* out) {
    // Failure to view the live tick is an error for the caller. Failure to view the previous one
    // only means that the live view is shown unblended.
    const orvane_mesh_course_actors_config& c = p.h->actor_config;
    if (!orvane_mesh_course_actors_view(&c, p.world, a, out)) return false;
    orvane_mesh_course_actor_view previous{};
    if (p.fraction < 0x10000u && orvane_mesh_course_actors_view(&c, &p.h->actors_previous, a, &previous))
        orvane_render_course_actor_sample(&previous, out, p.fraction);
    return true;
}

// The course collision posed at the tick, or null when the course has none.
const orvane_mesh* course_collision(orvane_course_3d_host* h, uint32_t tick) {
    // racer_mesh_at takes a racer, so an otherwise zeroed one that carries just the course stands
    // in for it.
    orvane_mesh_racer probe{};
    probe.course = &h->course;
    return racer_mesh_at(h, &probe, tick);
}

// Hidden mask k of an object: 15 when it is not shown at all this frame; 0 shown; -1 failed.
int hidden_mask(const pass& p, size_t o) {
    // The tests only ever add hiding: once one of them sets 15, no later test shows the object
    // again.
    orvane_course_3d_host* h = p.h;
    const orvane_course_3d_host_object& obj = h->objects[o];
    int k = 0;
    if (obj.coin_placement != 0) {
        // coin_placement is one-based and 0 means no coin, so placement 1 tests bit 0 of the
        // available mask. The modulo keeps the shift below 64.
        const uint32_t c = obj.coin_placement - 1;
        const bool mode = (h->actor_config.coins.mode_mask & h->mode) != 0;
        if (!mode || ((p.world->coins.available >> (c % 64)) & 1u) == 0) k = k_all_views;
    }
    if (!orvane_course_3d_present(&h->course, obj.property_first, obj.property_count,
                                  orvane_course_3d_presence(h->mode, h->engine_class)))
        k = k_all_views;
    // The window depends on another object, the one with id window_follower moving on
    // window_route. All objects are scanned, and when several match, one inside the window is
    // enough.
    if (obj.window_mode != 0) {
        bool found = false, within = false;
        for (uint64_t f = 0; f < h->object_count; ++f) {
            const orvane_course_3d_host_object& mover = h->objects[f];
            if (mover.motion_kind == 0 || mover.motion.kind != orvane_mesh_motion_route ||
                mover.route != obj.window_route || mover.object_id != obj.window_follower)
                continue;
            found = true;
            within |= orvane_mesh_motion_route_within(&mover.motion, p.tick, obj.window_from, obj.window_to) != 0;
        }
        // A window whose follower does not exist fails the frame with a message, rather than
        // leaving the object silently shown or hidden.
        if (!found) {
            tova_message(h->error, sizeof h->error,
                         "3D course=%u object=%zu: tova:route-window names no object 0x%08X on route %u",
                         h->course.course_id, o, obj.window_follower, obj.window_route);
            return -1;
        }
        // Mode 2 hides the object while the follower is inside the window; any other non-zero mode
        // hides it while the follower is outside.
        if (within == (obj.window_mode == 2)) k = k_all_views;
    }
    return k;
}

// Remembers the art one actor instance shows in one view and prints the change.
void note_view(orvane_course_3d_host* h, uint32_t family, uint32_t index, uint32_t a, size_t v, uint32_t side,
               uint32_t model) {
    // The tables hold a fixed number of slots and four views. An index beyond them is simply not
    // noted, and drawing goes on unaffected.
    if (index >= ORVANE_MESH_ACTOR_SLOTS || v >= 4) return;
    const uint32_t course = h->course.course_id;
    if (family == ORVANE_ACTOR_FANTELS) {
        // The side is stored plus one, so side 0 is kept as 1 and differs from an entry that is
        // still zero.
        if (h->fantel_view_sides[index][v] == side + 1) return;
        h->fantel_view_sides[index][v] = static_cast<uint8_t>(side + 1);
        std::printf("3D source fantel view: course=%u actor=%u view=%zu side=%u model=%u\n", course, a, v, side, model);
    } else if (family == ORVANE_ACTOR_ZEBBIN || family == ORVANE_ACTOR_GEARNOTS) {
        // Both families compare the model id rather than the side, each in its own table, and
        // print only when it changes.
        uint32_t& last =
            family == ORVANE_ACTOR_ZEBBIN ? h->zebbin_view_models[index][v] : h->gearnot_view_models[index][v];
        if (last == model) return;
        last = model;
        std::printf("3D source %s view: course=%u actor=%u view=%zu side=%u model=%u\n",
                    family == ORVANE_ACTOR_ZEBBIN ? "zebbin" : "gearnot", course, a, v, side, model);
    }
}

// The one or two instances of a sky layer object in view v; false fails the frame.
bool sky_layer(const pass& p, const orvane_course_3d_host_object& obj, const orvane_render_instance& I, uint32_t k,
               size_t v) {
    orvane_course_3d_host* h = p.h;
    const orvane_mesh_course_actors_config& c = h->actor_config;
    // Roles 1 to 3 become layers 0 to 2; draw_object has checked the range before calling.
    const uint32_t layer = obj.sky_role - 1;
    // In a race, view v shows the sky state of racer v. In other modes every view uses racer 0.
    const uint32_t racer = race_mode(h) ? static_cast<uint32_t>(v) : 0;
    const orvane_render_view* view = &p.frame->views[v];
    orvane_render_instance out[2];
    uint32_t count = 0;
    // The count is checked against the two local slots and the remaining budget before anything is
    // copied into the frame.
    if (!orvane_mesh_sky_scene_instances_racer(&c.sky, &p.world->sky, racer, layer, &I, view,
                                               static_cast<uint32_t>(v), out, &count) ||
        count > 2 || p.frame->instance_count + count > p.capacity) {
        tova_message(h->error, sizeof h->error, "3D course=%u sky profile=%u layer=%u: invalid camera placement",
                     h->course.course_id, c.sky.profile_id, layer);
        return false;
    }
    orvane_render_instance before[2];
    uint32_t before_count = 0;
    // Instances are paired by position in the two arrays, so blending needs the same count in both
    // ticks. Otherwise the live tick is shown as it is.
    const bool blend = p.fraction < 0x10000u &&
                       orvane_mesh_sky_scene_instances_racer(&c.sky, &h->actors_previous.sky, racer, layer, &I, view,
                                                             static_cast<uint32_t>(v), before, &before_count) &&
                       before_count == count;
    for (uint32_t i = 0; i < count; ++i) {
        if (blend) orvane_render_sky_sample(&before[i], &out[i], p.fraction);
        // Merged with OR, because the instance may already carry a hidden mask from the sky scene.
        out[i].hidden_views |= k;
        p.inst[p.frame->instance_count++] = out[i];
    }
    return true;
}

// The ground shadow of an object: a decal on the floor under it, along its own forward.
bool object_shadow(const pass& p, const orvane_course_3d_host_object& obj, const orvane_render_instance& I,
                   uint32_t k) {
    orvane_course_3d_host* h = p.h;
    const double X[3] = {I.transform[0][3], I.transform[1][3], I.transform[2][3]};
    // The limit keeps the fixed-point conversion below within int32: 4096 * 65536 is 2^28. An
    // object outside it just gets no shadow, which is not a failure.
    for (double x : X)
        if (!std::isfinite(x) || std::fabs(x) > 4096.0) return true;
    const orvane_mesh* mesh = course_collision(h, p.tick);
    if (mesh == nullptr) return true;
    // The query starts 0.05 above the object so that a floor level with its origin is still found.
    // The reach grows by the same 0.05, so it still ends shadow_size[2] below the object.
    const orvane_fixed_3d_vec centre{static_cast<int32_t>(std::lround(X[0] * 65536.0)),
                                     static_cast<int32_t>(std::lround(X[1] * 65536.0)),
                                     static_cast<int32_t>(std::lround((X[2] + 0.05) * 65536.0))};
    const auto reach = static_cast<int32_t>(std::lround((obj.shadow_size[2] + 0.05) * 65536.0));
    orvane_mesh_support found{};
    const int rc = orvane_mesh_query_support(mesh, &centre, 1, reach, 1, &found);
    // A negative result is a failed query and fails the frame; 0 means no floor within reach and
    // simply leaves the shadow out.
    if (rc < 0) {
        tova_message(h->error, sizeof h->error, "3D course=%u: invalid object shadow floor query", h->course.course_id);
        return false;
    }
    if (rc == 0) return true;
    if (p.frame->instance_count >= p.capacity) {
        tova_message(h->error, sizeof h->error, "3D course=%u: object shadow instance budget exceeded",
                     h->course.course_id);
        return false;
    }
    orvane_render_pose pose{};
    // The normal is fixed point with 2^30 as 1.0.
    const double n[3] = {found.normal.x / 1073741824.0, found.normal.y / 1073741824.0, found.normal.z / 1073741824.0};
    const double c1[3] = {I.transform[0][1], I.transform[1][1], I.transform[2][1]};
    // Subtracting the part of the forward axis that lies along the normal lays it flat on the
    // floor. Forward (0, 1, 0) on a slope with normal (0, 0.6, 0.8) gives along = 0.6 and (0,
    // 0.64, -0.48), which normalises to (0, 0.8, -0.6).
    const double along = c1[0] * n[0] + c1[1] * n[1] + c1[2] * n[2];
    double length = 0.0;
    for (int r = 0; r < 3; ++r) {
        // The 0.02 lift along the normal keeps the decal from sharing a plane with the floor and
        // flickering against it.
        pose.position[r] = (r == 0 ? found.point.x : r == 1 ? found.point.y
                                                            : found.point.z) /
                               65536.0 +
                           0.02 * n[r];
        pose.forward[r] = c1[r] - along * n[r];
        pose.up[r] = n[r];
        length += pose.forward[r] * pose.forward[r];
    }
    length = std::sqrt(length);
    // An object pointing straight along the normal has no direction on the floor, so it gets no
    // shadow. Written as a negation, the test also catches NaN.
    if (!(length >= 1e-6)) return true;
    for (double& f : pose.forward) f /= length;
    // The slot is filled in place but counted only at the end, so a failure on the way leaves the
    // instance count unchanged.
    orvane_render_instance* out = &p.inst[p.frame->instance_count];
    orvane_render_instance_identity(out, &obj.shadow->mesh);
    if (!orvane_render_pose_actor(&pose, out->transform, 0.0)) {
        tova_message(h->error, sizeof h->error, "3D course=%u: invalid object shadow floor query", h->course.course_id);
        return false;
    }
    // The first two sizes are the decal's extents. The third was already used as the query's reach
    // and scales nothing here.
    for (int r = 0; r < 3; ++r) {
        out->transform[r][0] *= obj.shadow_size[0];
        out->transform[r][1] *= obj.shadow_size[1];
    }
    out->hidden_views = k;
    ++p.frame->instance_count;
    return true;
}

// The rider of teepee e in every view, made from the teepee object's instance `base`.
bool teepee_riders(const pass& p, uint32_t e, uint32_t a, const orvane_render_instance& base) {
    orvane_course_3d_host* h = p.h;
    const orvane_mesh_course_actors_config& c = h->actor_config;
    // The rider's art depends on the camera's direction, so each view gets an instance of its own.
    for (size_t v = 0; v < p.frame->view_count; ++v) {
        const double* f = p.frame->views[v].basis[2];
        const double angle = std::atan2(f[0], -f[1]);
        if (!std::isfinite(angle)) return teepee_fail(h, e, "invalid rider camera");
        // Turns the angle into 16 bits with 65536 as a full turn. A view axis of (0, -1) gives 0,
        // (1, 0) gives 16384, and (-1, 0) gives -16384, which the mask wraps to 49152.
        const auto heading = static_cast<uint16_t>(std::lround(angle * 65536.0 / (2.0 * k_pi)) & 0xFFFF);
        orvane_mesh_course_actor_view R{};
        if (!orvane_mesh_course_teepee_rider_view(&c, p.world, e, heading, &R))
            return teepee_fail(h, e, "invalid rider state");
        const orvane_course_prop& rider = p.world->teepees.records[e];
        const bool carrying = rider.rider_state == 1;
        orvane_mesh_course_actor_view before{};
        // A carried rider is not blended here: it keeps its tick position, and follow_racer below
        // adds the racer's presented offset to it.
        if (!carrying && p.fraction < 0x10000u &&
            orvane_mesh_course_teepee_rider_view(&c, &h->actors_previous, e, heading, &before))
            orvane_render_course_actor_sample(&before, &R, p.fraction);
        // Tested before the model lookup, so a hidden rider needs neither a loaded model nor a
        // free slot.
        if (!R.shown) continue;
        uint64_t m = 0;
        double sa = 0.0, sd = 0.0;
        if (!loaded_model(h, R.model, &m) || p.frame->instance_count >= p.capacity || !affine_of(R, &sa, &sd))
            return teepee_fail(h, e, "rider model/affine/instance budget");
        // The copy keeps the teepee's basis without the scale or flip of the teepee's own art,
        // since `base` was saved before those were applied.
        orvane_render_instance slot = base;
        slot.mesh = &h->models[m].mesh;
        place_at(&slot, R);
        // The mask is replaced, not merged, and the teepee's own hidden mask is not passed in.
        // R.shown alone decides whether the rider appears.
        slot.hidden_views = only_view(v);
        // Must follow place_at, which would otherwise overwrite the offset.
        if (carrying && !follow_racer(h, rider.victim_index, &slot)) return teepee_fail(h, e, "invalid carried rider");
        scale_affine(&slot, sa, sd);
        if (e < ORVANE_MESH_ACTOR_SLOTS && v < 4 && h->teepee_view_models[e][v] != R.model) {
            h->teepee_view_models[e][v] = R.model;
            std::printf("3D source teepee view: course=%u actor=%u view=%zu model=%u heading=%u\n",
                        h->course.course_id, a, v, R.model, static_cast<uint32_t>(heading));
        }
        p.inst[p.frame->instance_count++] = slot;
    }
    return true;
}

// Object o with its actor, per-view art, shadow and teepee riders; false fails the frame.
bool draw_object(const pass& p, size_t o) {
    orvane_course_3d_host* h = p.h;
    const orvane_course_3d_host_object& obj = h->objects[o];
    const orvane_mesh_course_actors_config& c = h->actor_config;
    // Works on a copy, so the object's stored instance stays the unmoved starting point for the
    // next frame.
    orvane_render_instance I = obj.instance;
    const int hidden = hidden_mask(p, o);
    if (hidden < 0) return false;
    auto k = static_cast<uint32_t>(hidden);
    if (obj.billboard) {
        I.billboard = 1;
        std::memcpy(I.billboard_scale, obj.scale, sizeof obj.scale);
    }
    // Runs before `base` is saved, so a teepee's riders inherit the sampled motion too.
    if (obj.motion_kind != 0) orvane_render_motion_sample(&obj.motion, p.tick, p.fraction, &I);
    // Skinning applies only to plain objects that still show their model's static mesh; actors and
    // sky layers choose their art elsewhere.
    if (obj.actor_binding == 0 && obj.sky_role == 0 && obj.model < h->model_count &&
        I.mesh == &h->models[obj.model].mesh) {
        // An object with its own skin can run out of step with others of the same model through
        // its motion phase. Objects on the model's shared skin must all use the same tick, because
        // they point at one set of posed vertices.
        orvane_course_3d_host_skin* skin = obj.skin ? obj.skin : &h->model_skins[obj.model];
        I.mesh = posed_skin(h, skin, &h->models[obj.model], obj.skin ? p.tick + obj.motion.phase : p.tick);
    }

    // The actor bound to the object: its art frame at its position.
    const orvane_render_instance base = I;
    orvane_mesh_course_actor_view V{};
    bool framed = false;
    uint64_t m = obj.model;
    // The initial family equals the family count and so matches no real family, which keeps the
    // teepee test at the end false for objects without an actor.
    uint32_t a = 0, family = ORVANE_MESH_ACTOR_FAMILIES, index = 0;
    if (obj.actor_binding != 0) {
        // actor_binding is one-based; 0 means that no actor is bound.
        a = obj.actor_binding - 1;
        if (!orvane_actor_locate(c, a, &family, &index) || !actor_view(p, a, &V))
            return actor_fail(h, a, "invalid presentation state");
        if (V.shown) {
            if (!loaded_model(h, V.model, &m)) {
                char text[48];
                std::snprintf(text, sizeof text, "frame model %u not prepared", V.model);
                return actor_fail(h, a, text);
            }
            I.mesh = &h->models[m].mesh;
            place_at(&I, V);
            double sa = 0.0, sd = 0.0;
            if (!affine_of(V, &sa, &sd)) return actor_fail(h, a, "zero frame affine");
            scale_affine(&I, sa, sd);
            // Uses the z sum of the frame actually drawn (m), not of the object's placed model,
            // since the two can differ.
            if (V.flipped && !orvane_render_instance_flip_vertical(&I, h->model_z_sums[m]))
                return actor_fail(h, a, "invalid flipped frame bounds");
            framed = true;
        } else {
            // A hidden actor is still appended, masked in every view, so it uses up a slot of the
            // budget.
            k = k_all_views;
        }
    }

    const bool faces = framed && V.extra_bytes[0] != 0;
    // The high half of second_word marks two-sided art; the low half is passed on below to choose
    // the side.
    const bool two_sided = framed && (V.second_word >> 16) != 0;
    const uint16_t rotation = framed ? static_cast<uint16_t>(V.extra) : 0;
    const bool sky = obj.sky_role >= 1 && obj.sky_role <= 3 && h->driving && accelerated(h);
    // Art that looks the same from everywhere needs one instance shared by all views; the rest
    // needs one per view. With four views, a two-sided actor takes four slots.
    const size_t n = sky || faces || two_sided || rotation != 0 ? p.frame->view_count : 1;
    if (p.frame->instance_count + n > p.capacity) {
        tova_message(h->error, sizeof h->error, "3D course=%u object=%zu: placed instance budget exceeded",
                     h->course.course_id, o);
        return false;
    }
    for (size_t v = 0; v < n; ++v) {
        // A layer may add up to two instances per view, more than the n checked above, so
        // sky_layer does its own budget check.
        if (sky) {
            if (!sky_layer(p, obj, I, k, v)) return false;
            continue;
        }
        const orvane_render_view* view = &p.frame->views[v];
        orvane_render_instance slot = I;
        bool own_view = false;
        if (two_sided) {
            if (v >= 4) return false;
            uint32_t side = 0;
            if (!orvane_render_view_art_side(view, V.second_word & 0xFFFFu, &side))
                return actor_fail(h, a, "invalid two-sided view");
            // Side 1 shows second_model and any other side shows the actor's normal model.
            const uint32_t id = side == 1 ? V.second_model : V.model;
            uint64_t shown = 0;
            if (!loaded_model(h, id, &shown)) {
                char text[48];
                std::snprintf(text, sizeof text, "alternate model %u not prepared", id);
                return actor_fail(h, a, text);
            }
            if (shown != m && V.flipped &&
                (!orvane_render_instance_flip_vertical(&slot, h->model_z_sums[m]) ||
                 !orvane_render_instance_flip_vertical(&slot, h->model_z_sums[shown])))
                return actor_fail(h, a, "invalid alternate flipped bounds");
            slot.mesh = &h->models[shown].mesh;
            note_view(h, family, index, a, v, side, id);
            own_view = true;
        } else if (faces) {
            if (!orvane_render_instance_face_for_view(&I, view, static_cast<int32_t>(V.extra_words[0]),
                                                      static_cast<int32_t>(V.extra_words[1]), V.extra_bytes[1],
                                                      V.extra_bytes[2], h->model_x_sums[m], &slot))
                return actor_fail(h, a, "invalid facing frame bounds");
            own_view = true;
        }
        if (rotation != 0) {
            orvane_render_instance turned{};
            if (!orvane_render_instance_for_view(&slot, view, &turned))
                return actor_fail(h, a, "invalid rotated frame");
            // The instance has just been turned toward this view, so bit 0 is cleared to keep it
            // from being treated as a billboard again, which would discard the rotation below.
            turned.billboard &= ~1u;
            // Rotates columns 0 and 2 about the forward axis, with 65536 as a full turn. A
            // rotation of 16384 is a quarter turn: column 0 becomes -c2 and column 2 becomes c0.
            const double t = rotation * 2.0 * k_pi / 65536.0, cs = std::cos(t), sn = std::sin(t);
            for (int r = 0; r < 3; ++r) {
                const double c0 = turned.transform[r][0], c2 = turned.transform[r][2];
                turned.transform[r][0] = c0 * cs - c2 * sn;
                turned.transform[r][2] = c0 * sn + c2 * cs;
            }
            slot = turned;
            own_view = true;
        }
        // An instance made for view 1 gets mask 13 (all bits but bit 1). With k at 15 it stays
        // hidden there as well.
        slot.hidden_views |= k | (own_view ? only_view(v) : 0u);
        p.inst[p.frame->instance_count++] = slot;
    }
    if (obj.shadow != nullptr && k != k_all_views && !object_shadow(p, obj, I, k)) return false;
    // Runs whether or not the teepee's own frame is shown, and starts from `base`, not from I.
    if (family == ORVANE_ACTOR_TEEPEES && !teepee_riders(p, index, a, base)) return false;
    return true;
}

}  // namespace

const char* actor_family(const orvane_course_3d_host* h, uint32_t index) {
    uint32_t family = 0, within = 0;
    // An index that belongs to none of the located families is reported under this name, so error
    // messages always have one to print.
    if (!orvane_actor_locate(h->actor_config, index, &family, &within)) return "pier_fantels";
    return orvane_actor_family_names[family];
}

const orvane_render_mesh* posed_skin(orvane_course_3d_host* h, orvane_course_3d_host_skin* skin,
                                     const orvane_render_resources* resources, uint32_t tick) {
    // Without a usable skin the static mesh is drawn. The clip test also keeps the index inside
    // the rig's clips array.
    if (skin == nullptr || !skin->active || skin->clip >= ORVANE_MODEL_RIG_MAX_CLIPS) return &resources->mesh;
    const double frame =
        orvane_render_clip_loop_frame(tick, presentation_fraction(h), skin->rig.clips[skin->clip].frame_count);
    // The same tick and fraction give exactly the same frame, so objects sharing a skin cost one
    // sampling. The caller gets a pointer into the skin, so the skin must outlive the frame.
    if (frame != skin->sampled_time) {
        // On failure sampled_time stays as it was, so the next call tries again; meanwhile the
        // object shows its static mesh.
        if (!orvane_render_model_skin_sample(resources, &skin->rig, skin->clip, skin->posed, frame))
            return &resources->mesh;
        // A new revision tells the back ends that the posed vertices changed.
        ++skin->pose_revision;
        skin->view.revision = skin->pose_revision;
        skin->sampled_time = frame;
    }
    return &skin->view;
}

int append_objects(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst,
                   size_t capacity) {
    const pass p = begin(h, frame, inst, capacity);
    // Stops at the first failure with the message already in h->error in nearly every case.
    // Instances appended before it stay counted in the frame.
    for (size_t o = 0; o < h->object_count; ++o)
        if (!draw_object(p, o)) return 0;
    return 1;
}

int append_haunts(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst,
                  size_t capacity) {
    const orvane_mesh_course_actors_config& c = h->actor_config;
    if (c.pier_fantels.count == 0) return 1;
    const pass p = begin(h, frame, inst, capacity);
    const orvane_mesh_course_actors& previous = h->actors_previous;
    for (uint32_t s = 0; s < ORVANE_MESH_HAUNT_SLOTS; ++s) {
        const orvane_fantel_attack& haunt = p.world->haunts[s];
        if (!haunt.active || !haunt.visible) continue;
        const uint32_t pier = p.world->haunt_ghosts[s];
        orvane_mesh_course_actor_view V{};
        // The ghost number is checked here because it indexes the rows table further down.
        if (pier >= c.pier_fantels.count || !orvane_mesh_course_actors_haunt_view(&c, p.world, s, &V))
            return haunt_fail(h, s, "invalid source view");
        const orvane_fantel_attack& was = previous.haunts[s];
        orvane_mesh_course_actor_view before{};
        // Blends only when the slot holds the same haunt in both ticks: same phase, victim and
        // ghost. Otherwise a slot that was reused or changed phase would slide between two
        // unrelated places.
        if (p.fraction < 0x10000u && was.active && was.phase == haunt.phase && was.victim == haunt.victim &&
            previous.haunt_ghosts[s] == pier && orvane_mesh_course_actors_haunt_view(&c, &previous, s, &before))
            orvane_render_course_actor_sample(&before, &V, p.fraction);
        if (!V.shown) continue;
        // The ghost's own placed object supplies the basis and other settings; only the mesh,
        // position and scale are replaced.
        const uint32_t row = c.pier_fantels.at.rows[pier];
        uint64_t m = 0;
        double sa = 0.0, sd = 0.0;
        if (!loaded_model(h, V.model, &m) || row >= h->object_count || frame->instance_count >= capacity ||
            !affine_of(V, &sa, &sd))
            return haunt_fail(h, s, "model/affine/instance budget");
        orvane_render_instance slot = h->objects[row].instance;
        slot.mesh = &h->models[m].mesh;
        place_at(&slot, V);
        // In phases 0 to 5 the ghost moves with its victim's presented kart. From phase 6 on it
        // stays where its own view puts it.
        if (haunt.phase < 6 && !follow_racer(h, haunt.victim, &slot)) return haunt_fail(h, s, "invalid carried victim");
        scale_affine(&slot, sa, sd);
        if (V.flipped && !orvane_render_instance_flip_vertical(&slot, h->model_z_sums[m]))
            return haunt_fail(h, s, "invalid flipped bounds");
        inst[frame->instance_count++] = slot;
    }
    return 1;
}

int append_items(orvane_course_3d_host* h, orvane_render_frame* frame, orvane_render_instance* inst,
                 size_t capacity) {
    if (!h->driving || !h->items_enabled || h->gp_podium) return 1;
    // A race has its own item world, a replay shows the replayed one, and otherwise the host's
    // live items are used.
    const orvane_mesh_items* world = race_mode(h)       ? &h->race.worlds.items
                                     : h->replay_active ? &h->replay_items
                                                        : &h->items;
    // A local count, so the frame's own count is left alone when the item scene fails.
    auto count = static_cast<uint32_t>(frame->instance_count);
    if (!orvane_mesh_item_scene_append(h->item_scene, &h->course, world, &h->item_rules, h->mode, inst,
                                       static_cast<uint32_t>(capacity), &count, h->error, sizeof h->error))
        return 0;
    const size_t first = frame->instance_count;
    frame->instance_count = count;
    orvane_mesh_item_actor_pose poses[64];
    uint32_t n = orvane_mesh_items_actor_poses(world, poses, 64);
    // The returned number may exceed the buffer, so it is cut to the 64 poses that can be read.
    if (n > 64) n = 64;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < n; ++i) drawn += poses[i].kind != 2 ? 1 : 0;
    // The item scene appends the drawn item actors last, in pose order.
    const uint32_t fraction = presentation_fraction(h);
    const orvane_mesh_course_actors* actors = live_actor_world(h);
    // Finds the first instance belonging to an item actor. With first = 100, count = 107 and drawn
    // = 5, at is 102 and skip is 0. If only three were appended (count = 103), at is 100 and skip
    // is 2, so the first two poses are passed over and the last three still match.
    size_t at = count >= first + drawn ? count - drawn : first;
    uint32_t skip = drawn - static_cast<uint32_t>(count - at);
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_mesh_item_actor_pose& pose = poses[i];
        if (pose.kind == 2) continue;
        if (skip != 0) {
            --skip;
            continue;
        }
        // Advances for every matched pose, including those hidden below, so that instances and
        // poses stay paired.
        orvane_render_instance& out = inst[at++];
        double position[3];
        orvane_render_item_sample(h->item_poses_previous, h->item_pose_count_previous, &pose, fraction, position);
        // Only the position is blended; the orientation and size stay as the item scene set them.
        for (int r = 0; r < 3; ++r) out.transform[r][3] = position[r];
        const uint32_t j = pose.owner;
        // Items of kind 1 or 3 are hidden while their owner's capture count is between 1 and 59;
        // at 0 or from 60 on they show again.
        if ((pose.kind == 1 || pose.kind == 3) && j < ORVANE_MESH_ACTOR_RACERS && actors->captures[j].ticks >= 1 &&
            actors->captures[j].ticks <= 59)
            out.hidden_views = k_all_views;
    }
    return 1;
}

}  // namespace host3d
