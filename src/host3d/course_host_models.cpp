// The race models of a 3D course: character view rules, effect art, emitter zones, every course
// object with its model, the racers' driver models and karts (or 2D driver art), skins, extents,
// the palette scene and the render instance array, all allocated once per course before the
// first frame and released together.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/message.h"
#include "course3d_format/driver_kart_3d.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"

namespace host3d {

namespace {

// Builds the drawable state of one course inside orvane_course_3d_host and tears it down again.
// prepare_models drives the order: art and zones, then the fixed-size arrays, the catalogue,
// drivers with their karts, the instance array, the OBJS rows, actor frames, and last the extents
// and the palette, which need the full model list. Meshes go through load_model, which keeps one
// model per mesh id, so the rest of the host refers to models by index. A failing step leaves its
// reason in h->error and prepare_models hands over to fail, which runs close_models, so a
// half-built set is not kept.
constexpr uint64_t k_instance_budget = ORVANE_RENDER_MAX_INSTANCES;
// Headroom that instance_capacity adds on top of the counted need, only while running and only as
// far as the budget allows.
constexpr uint64_t k_spare_instances = 1152;
// prepare_models stops storing zones at this count; store_zone itself does no bounds check and
// relies on that.
constexpr uint32_t k_emitter_zones = 64;

bool local_race(const orvane_course_3d_host* h) { return orvane_mesh_mode_local_race(h->mode); }
// A race, Time Trial or replay is driving: effect art and spare instances are needed.
bool running(const orvane_course_3d_host* h) { return h->driving || h->replay_active; }

// Reads 32-bit word number `word` of a row, so word 6 starts at byte 24. Copying through memcpy
// keeps the read valid when the row is not aligned for an int32_t.
int32_t row_word(const uint8_t* row, uint32_t word) {
    int32_t v;
    std::memcpy(&v, row + 4 * word, 4);
    return v;
}

// Only the posed vertex buffer belongs to a skin; the other pointers in its view are borrowed from
// the model's mesh. Zeroing the struct afterwards makes a second release a free of null.
void release_skin(orvane_course_3d_host_skin* skin) {
    std::free(skin->posed);
    *skin = {};
}

// Releases every model; the reason stays in `error`, the generic line when no callee left one.
int fail(orvane_course_3d_host* h) {
    // A reason already written by a callee wins. This works because prepare_models clears the
    // buffer at its start, so an empty string here means that nobody explained the failure.
    if (!h->error[0])
        tova_message(h->error, sizeof h->error, "3D course=%u model resources allocation failed", h->course.course_id);
    close_models(h);
    return 0;
}

// The model with this entry's mesh, loaded once; its index, and whether it was loaded now.
bool load_model(orvane_course_3d_host* h, const orvane_model_catalog_entry* entry, uint64_t* index, bool* fresh) {
    if (fresh) *fresh = false;
    // Linear search by mesh id alone. Two entries that share a mesh but differ in origin or scale
    // get the same model, so such differences have to be applied by whoever places the instance.
    for (uint64_t i = 0; i < h->model_count; ++i) {
        if (h->model_mesh_ids[i] == entry->mesh_id) {
            *index = i;
            return true;
        }
    }
    if (h->model_count >= h->model_capacity) {
        // The arrays never grow, which keeps addresses into h->models stable. Clearing the error
        // makes fail write its generic allocation line.
        h->error[0] = 0;
        return false;
    }
    const uint64_t i = h->model_count;
    if (!orvane_render_resources_open_model(&h->models[i], entry, h->pack, h->error, sizeof h->error)) return false;
    // The id and the count are recorded only after the open succeeded, so close_models does not
    // visit a slot that failed to open.
    h->model_mesh_ids[i] = entry->mesh_id;
    h->model_count = i + 1;
    *index = i;
    if (fresh) *fresh = true;
    return true;
}

// A catalogue-like entry for an OBJS row's own mesh.
bool row_entry(const orvane_course_3d_host* h, uint32_t mesh_id, orvane_model_catalog_entry* out) {
    *out = {};
    out->kind = ORVANE_MODEL_BINDING_COURSE_OBJECT;
    out->target = h->course.course_id;
    out->mesh_id = mesh_id;
    // 0x10000 is 1.0 in 16.16 fixed point, so the mesh keeps its own size; the row's scale is
    // applied by row_transform instead.
    out->scale_x = out->scale_y = out->scale_z = 0x10000;
    return orvane_model_mesh_open(h->pack, mesh_id, &out->mesh) != 0;
}

// Rotation (Q30 quaternion x, y, z, w) times the diagonal scale, then the translation.
void row_transform(const uint8_t* row, double out[3][4]) {
    // Dividing by 2^30 turns Q30 into a real number: a stored 0x40000000 becomes 1.0. The matrix
    // below is a pure rotation only for a unit quaternion; nothing here normalises it.
    const double x = row_word(row, 6) / 1073741824.0, y = row_word(row, 7) / 1073741824.0;
    const double z = row_word(row, 8) / 1073741824.0, w = row_word(row, 9) / 1073741824.0;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i) {
        // Word 10 + j scales column j, so the scale acts along the object's own axes before the
        // rotation. A stored 0x18000 gives a factor of 1.5.
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][j] * (row_word(row, 10 + j) / 65536.0);
        out[i][3] = row_word(row, 3 + i) / 65536.0;
    }
}

bool find_property(const orvane_course_3d_host* h, uint32_t first, uint32_t count, const char* key,
                   orvane_course_3d_property* out) {
    return orvane_course_3d_property_find(&h->course, first, count, key, out) != 0;
}

// Instances the actor families add per extra view.
uint64_t family_instances(const orvane_mesh_course_actors_config& c) {
    return uint64_t{c.fantels.count} + c.seagulls.count + c.falling_stars.count + c.gearnots.count + c.zebbin.count;
}

// Everything is zero-filled, so after a partial failure close_models finds either null or a valid
// pointer, and per-object fields such as sky_role start at 0 for "none".
bool allocate(orvane_course_3d_host* h, uint64_t models, uint64_t objects) {
    h->models = static_cast<orvane_render_resources*>(std::calloc(models, sizeof(orvane_render_resources)));
    h->model_mesh_ids = static_cast<uint64_t*>(std::calloc(models, sizeof(uint64_t)));
    h->model_skins = static_cast<orvane_course_3d_host_skin*>(std::calloc(models, sizeof(orvane_course_3d_host_skin)));
    h->model_z_sums = static_cast<double*>(std::calloc(models, sizeof(double)));
    h->model_x_sums = static_cast<double*>(std::calloc(models, sizeof(double)));
    h->model_extents = static_cast<double(*)[6]>(std::calloc(models, sizeof(double[6])));
    // At least one element is requested, because calloc of zero elements may return null and a
    // course without objects would then look like a failed allocation.
    h->objects = static_cast<orvane_course_3d_host_object*>(std::calloc(objects ? objects : 1, sizeof(orvane_course_3d_host_object)));
    h->model_capacity = models;
    h->model_count = 0;
    return h->models && h->model_mesh_ids && h->model_skins && h->model_z_sums && h->model_x_sums &&
           h->model_extents && h->objects;
}

// The instance capacity; 0 with the budget line.
uint64_t instance_capacity(orvane_course_3d_host* h, uint64_t item_term, uint64_t objects) {
    const orvane_mesh_course_actors_config& c = h->actor_config;
    const bool race = local_race(h);
    // A local race counts one view per local player and the real number of racers; other modes use
    // h->views and a single racer, with the ghost added separately further down.
    const uint64_t v = race ? h->local_count : h->views;
    const uint64_t racers = race ? h->racer_count : 1;
    // Worked example: a running local race with 100 objects, 8 racers, one view, no items and no
    // actors starts at 0 + 200 + 1 = 201, gains 8 racers for 209, then 8 * (3 * 1 + 3) = 48 for
    // 257. With 1152 spares that gives 1409, if the budget has room.
    uint64_t n = item_term + 2 * objects + 1;
    if (running(h)) n += race ? h->racer_count : 2;
    if (v > 1) {
        // The 2 * objects term does not grow with the views, so a sky layer whose bit is set adds
        // one more instance for each view after the first.
        for (uint32_t bit : {1u, 2u, 4u})
            if (c.sky.layer_flags & bit) n += v - 1;
    }
    if (c.sky.present && (c.sky.palette.present || c.sky.rules.split_line >= 0)) n += v;
    if (v > 1) {
        for (uint32_t i = 0; i < c.mice.count && i < ORVANE_MESH_ACTOR_SLOTS; ++i)
            if (c.mice.records[i].variant != 0x8001) n += v - 1;
        n += (v - 1) * family_instances(c);
    }
    n += v * c.teepees.count;
    if (c.pier_fantels.count) n += 16;
    if (h->mode == ORVANE_MESH_MODE_BATTLE && running(h)) n += uint64_t{h->racer_count} * h->local_count * 3;
    if (running(h)) {
        n += racers * (3 * v + 3);
        if (!race && h->ghost_active) n += 3 * v + 3;
        if (n > k_instance_budget) return 0;
        // The spare part is clipped so that the total lands exactly on the budget instead of
        // failing. Only the counted need itself can exceed the budget, and that returned 0 just
        // above.
        n += n + k_spare_instances > k_instance_budget ? k_instance_budget - n : k_spare_instances;
    } else if (n > k_instance_budget) {
        return 0;
    }
    return n;
}

// Tells whether something other than the plain row drives this object: a controller property, an
// actor binding, a sky layer or a coin placement. prepare_object uses it to refuse an art bank on
// such rows.
bool controlled_object(const orvane_course_3d_host* h, uint32_t object, uint32_t first, uint32_t count) {
    if (find_property(h, first, count, "tova:controller", nullptr)) return true;
    const orvane_mesh_course_actors_config& c = h->actor_config;
    for (uint32_t b = 0, n = orvane_mesh_course_actors_config_count(&c); b < n; ++b) {
        orvane_mesh_course_actor_binding binding{};
        // A binding that cannot be read is passed over here; prepare_models reads the same
        // bindings itself and fails on a bad one.
        if (orvane_mesh_course_actors_binding(&c, b, &binding) && binding.row == object) return true;
    }
    if (c.sky.present)
        for (int32_t row : c.sky_rows)
            if (row >= 0 && static_cast<uint32_t>(row) == object) return true;
    if (c.coins.enabled)
        for (uint32_t p = 0; p < c.coins.placement_count && p < ORVANE_MESH_COIN_PLACEMENTS; ++p)
            if (c.coins.placements[p].object == object) return true;
    return false;
}

// Fills object `index` from its OBJS row; 0 with the reason in `error`.
int prepare_object(orvane_course_3d_host* h, uint32_t index, const uint8_t* row) {
    const uint32_t course = h->course.course_id;
    orvane_course_3d_host_object& o = h->objects[index];
    const uint32_t first = static_cast<uint32_t>(row_word(row, 14)), count = static_cast<uint32_t>(row_word(row, 15));
    orvane_course_3d_property prop{};

    const orvane_model_catalog_entry* bank_entry = nullptr;
    // An art bank swaps the row's own mesh for a catalogue entry. The lookup may find nothing, in
    // which case bank_entry stays null and the row's own mesh is used.
    if (find_property(h, first, count, "tova:scenery-art-bank", &prop)) {
        const int32_t bank = orvane_course_3d_property_int(prop);
        if (prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || bank < 0 || bank > 63) {
            tova_message(h->error, sizeof h->error, "3D course=%u object=%u tova:scenery-art-bank requires integer 0..63",
                         course, index);
            return 0;
        }
        if (controlled_object(h, index, first, count)) {
            tova_message(h->error, sizeof h->error,
                         "3D course=%u object=%u tova:scenery-art-bank unsupported on controlled object", course, index);
            return 0;
        }
        bank_entry = orvane_model_catalog_find(&h->model_catalog, ORVANE_MODEL_BINDING_COURSE_OBJECT, course,
                                               static_cast<uint32_t>(bank), 0);
    }
    const uint32_t kind = static_cast<uint32_t>(row_word(row, 1)), id = static_cast<uint32_t>(row_word(row, 2));
    orvane_model_catalog_entry own{};
    // The row's own mesh must open even when a bank will replace it, since it is the fallback.
    // Kind 96 is the only one accepted.
    if (kind != 96 || !row_entry(h, id, &own)) {
        tova_message(h->error, sizeof h->error, "3D course=%u object=%u model kind=%u id=%u unsupported/invalid", course,
                     index, kind, id);
        return 0;
    }
    double placed[3][4], transform[3][4];
    row_transform(row, placed);
    if (!orvane_render_model_local_transform(transform, placed, nullptr)) {
        tova_message(h->error, sizeof h->error, "3D course=%u object=%u required OBJ transform invalid", course, index);
        return 0;
    }
    const orvane_model_catalog_entry* entry = &own;
    bool art_bank = false;
    double banked[3][4];
    // The banked transform goes into a separate buffer, so if it cannot be built the entry and the
    // transform both stay with the row's own mesh and never mix.
    if (bank_entry && orvane_render_model_local_transform(banked, placed, bank_entry)) {
        entry = bank_entry;
        std::memcpy(transform, banked, sizeof transform);
        art_bank = true;
    }
    bool fresh = false;
    if (!load_model(h, entry, &o.model, &fresh)) return 0;
    // The skin belongs to the model, not the object, so it is set up only on the first load. A
    // later object with the same mesh shares it, and opening it again would throw away the shared
    // buffer.
    if (fresh && !open_scenery_skin(h, o.model, entry)) return 0;

    o.property_first = first;
    o.property_count = count;
    o.object_id = static_cast<uint32_t>(row_word(row, 0));
    o.route = static_cast<uint32_t>(row_word(row, 13));
    const orvane_mesh_course_actors_config& c = h->actor_config;
    // The role is stored as layer + 1, so layer 0 becomes 1 and 0 keeps meaning no role.
    // coin_placement below uses the same shift.
    if (c.sky.present)
        for (uint32_t l = 0; l < 3; ++l)
            if (c.sky_rows[l] >= 0 && static_cast<uint32_t>(c.sky_rows[l]) == index) o.sky_role = l + 1;
    if (c.coins.enabled)
        for (uint32_t p = 0; p < c.coins.placement_count && p < ORVANE_MESH_COIN_PLACEMENTS; ++p)
            if (c.coins.placements[p].object == index) o.coin_placement = p + 1;

    if (find_property(h, first, count, "tova:billboard", &prop)) {
        if (prop.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN) {
            tova_message(h->error, sizeof h->error, "3D course=%u object=%u tova:billboard requires boolean", course,
                         index);
            return 0;
        }
        o.billboard = prop.value ? 1 : 0;
        // billboard_count must match the number of objects whose flag is set; the end of this
        // function takes one back when it clears the flag.
        h->billboard_count += o.billboard;
    }
    for (int a = 0; a < 3; ++a) o.scale[a] = row_word(row, 10 + a) / 65536.0;
    // A negative result is a malformed motion, 0 is none and a positive one is a usable motion.
    // Moving objects may not use an art bank, so that pair is rejected with the same message.
    const int motion = orvane_mesh_collision_object_motion(&h->course, index, &o.motion);
    if (motion < 0 || (motion > 0 && art_bank)) {
        tova_message(h->error, sizeof h->error, "3D course=%u object=%u invalid tova:motion", course, index);
        return 0;
    }
    if (motion == 0) o.motion = {};
    o.motion_kind = static_cast<uint8_t>(motion > 0 ? o.motion.kind : 0);

    if (find_property(h, first, count, "tova:shadow", &prop)) {
        orvane_course_3d_property size{};
        orvane_model_material material{};
        bool ok = prop.type == ORVANE_COURSE_3D_PROPERTY_INTEGER &&
                  find_property(h, first, count, "tova:shadow-size", &size) &&
                  size.type == ORVANE_COURSE_3D_PROPERTY_VECTOR;
        if (ok) {
            // A vector property packs its first two components into the low and high halves of
            // `value` and the third into `extra`. For example 0x0002000000010000 gives 65536 and
            // 131072, which are sizes 1.0 and 2.0.
            const int32_t v[3] = {static_cast<int32_t>(static_cast<uint32_t>(size.value)),
                                  static_cast<int32_t>(static_cast<uint32_t>(size.value >> 32)),
                                  static_cast<int32_t>(size.extra)};
            for (int a = 0; a < 3; ++a) {
                ok = ok && v[a] > 0;
                o.shadow_size[a] = v[a] / 65536.0;
            }
        }
        ok = ok && orvane_model_material_open(h->pack, static_cast<uint32_t>(orvane_course_3d_property_int(prop)),
                                              &material);
        if (ok) {
            // The decal is stored in the object before it is opened, so a failed open is still
            // cleaned up: close_models closes and deletes any non-null shadow.
            o.shadow = new (std::nothrow) orvane_mesh_shadow_decal{};
            ok = o.shadow && orvane_mesh_shadow_decal_open(o.shadow, &material);
        }
        if (!ok) {
            tova_message(h->error, sizeof h->error,
                         "3D course=%u object=%u tova:shadow needs a textured material and a positive tova:shadow-size",
                         course, index);
            return 0;
        }
    }
    if (find_property(h, first, count, "tova:route-window", &prop)) {
        orvane_course_3d_property follower{}, outside{};
        const int32_t v[3] = {static_cast<int32_t>(static_cast<uint32_t>(prop.value)),
                              static_cast<int32_t>(static_cast<uint32_t>(prop.value >> 32)),
                              static_cast<int32_t>(prop.extra)};
        const bool has_outside = find_property(h, first, count, "tova:route-window-outside", &outside);
        // Negative components are refused here because they are cast to unsigned below, where -1
        // would turn into 4294967295.
        const bool ok = prop.type == ORVANE_COURSE_3D_PROPERTY_VECTOR && v[0] >= 0 && v[1] >= 0 && v[2] >= 0 &&
                        find_property(h, first, count, "tova:route-window-follower", &follower) &&
                        follower.type == ORVANE_COURSE_3D_PROPERTY_INTEGER &&
                        (!has_outside || outside.type == ORVANE_COURSE_3D_PROPERTY_BOOLEAN);
        if (!ok) {
            tova_message(h->error, sizeof h->error,
                         "3D course=%u object=%u tova:route-window requires vector (route, from, to), integer "
                         "tova:route-window-follower and boolean tova:route-window-outside",
                         course, index);
            return 0;
        }
        // 1 is a window without the outside flag, 2 one with it set to true. The zero left by
        // calloc means that the object has no route window.
        o.window_mode = has_outside && outside.value ? 2 : 1;
        o.window_route = static_cast<uint32_t>(v[0]);
        o.window_from = static_cast<uint32_t>(v[1]);
        o.window_to = static_cast<uint32_t>(v[2]);
        o.window_follower = static_cast<uint32_t>(orvane_course_3d_property_int(follower));
    }
    const orvane_course_3d_host_skin& shared = h->model_skins[o.model];
    // A moving object with a non-zero phase gets its own skin, because the shared one holds a
    // single pose for all objects of the model. Objects without a phase keep using the shared
    // skin.
    if (o.motion_kind != 0 && o.motion.phase != 0 && shared.active) {
        o.skin = static_cast<orvane_course_3d_host_skin*>(std::calloc(1, sizeof(orvane_course_3d_host_skin)));
        if (o.skin) {
            *o.skin = shared;
            // The struct copy above also copied the shared `posed` pointer. It is replaced at
            // once, even by null on failure, so that release_skin never frees the model's buffer
            // through this object.
            o.skin->posed = static_cast<orvane_render_vertex*>(std::calloc(shared.vertex_count, sizeof(orvane_render_vertex)));
        }
        if (!o.skin || !o.skin->posed) {
            tova_message(h->error, sizeof h->error, "3D course=%u object=%u: skin allocation failed", course, index);
            return 0;
        }
        std::memcpy(o.skin->posed, shared.posed, shared.vertex_count * sizeof(orvane_render_vertex));
        // The copied view still points at the shared vertices and must be redirected, or this
        // object would draw the shared pose.
        o.skin->view.vertices = o.skin->posed;
        o.skin->sampled_time = -1.0;
        o.skin->pose_revision = 0;
    }
    orvane_render_instance_identity(&o.instance, &h->models[o.model].mesh);
    // Copied after the instance is initialised, so the placement is what remains in it.
    std::memcpy(o.instance.transform, transform, sizeof transform);
    // Banked art is not drawn as a billboard, even if the property asked for it, so the flag and
    // its count are undone together.
    if (art_bank && o.billboard) {
        o.billboard = 0;
        --h->billboard_count;
    }
    return 1;
}

// Writes the bounding box of a model's vertices: minima in slots 0 to 2, maxima in 3 to 5. An
// empty mesh has no box, and the false result makes prepare_models fail.
bool model_extent(orvane_course_3d_host* h, uint64_t i) {
    const orvane_render_mesh& m = h->models[i].mesh;
    if (m.vertex_count == 0 || m.vertices == nullptr) return false;
    double* e = h->model_extents[i];
    // Both corners start at the first vertex rather than at zero, otherwise a mesh lying away from
    // the origin would get a box stretched to include it.
    for (int a = 0; a < 3; ++a) e[a] = e[a + 3] = m.vertices[0].position[a];
    for (uint32_t v = 1; v < m.vertex_count; ++v)
        for (int a = 0; a < 3; ++a) {
            e[a] = std::fmin(e[a], m.vertices[v].position[a]);
            e[a + 3] = std::fmax(e[a + 3], m.vertices[v].position[a]);
        }
    // Minimum plus maximum is twice the centre: a model from z = -2 to z = 6 stores 4 for a centre
    // at 2.
    h->model_z_sums[i] = e[2] + e[5];
    h->model_x_sums[i] = e[0] + e[3];
    return true;
}

// Passes the course mesh and then the loaded models to the palette scene. It has to run after the
// last load_model call, since a model added later would be missed. A course without a palette
// succeeds with no scene.
int prepare_palette(orvane_course_3d_host* h) {
    const orvane_mesh_palette_config& palette = h->actor_config.sky.palette;
    if (!palette.present) return 1;
    h->palette_scene = orvane_mesh_palette_scene_create(&palette, h->pack, h->error, sizeof h->error);
    if (!h->palette_scene) return 0;
    if (!orvane_mesh_palette_scene_mesh(h->palette_scene, &h->course_resources.mesh, 0, h->error, sizeof h->error))
        return 0;
    for (uint64_t i = 0; i < h->model_count; ++i)
        if (!orvane_mesh_palette_scene_mesh(h->palette_scene, &h->models[i].mesh, 0, h->error, sizeof h->error))
            return 0;
    uint64_t textures = 0, bytes = 0, meshes = 0;
    orvane_mesh_palette_scene_stats(h->palette_scene, &textures, &bytes, &meshes);
    std::printf("3D palette resources: course=%u textures=%zu rgba-bytes=%zu meshes=%zu\n", h->course.course_id,
                static_cast<size_t>(textures), static_cast<size_t>(bytes), static_cast<size_t>(meshes));
    return 1;
}

// Appends a zone, converting 16.16 positions and the Q30 quaternion. Only the second and third
// columns of the rotation matrix are kept, so the identity quaternion gives y_axis (0, 1, 0) and
// z_axis (0, 0, 1).
void store_zone(orvane_course_3d_host* h, const orvane_course_3d_emitter_zone_info& z) {
    orvane_course_3d_host_emitter_zone& out = h->emitter_zones[h->emitter_zone_count];
    const double x = z.orientation[0] / 1073741824.0, y = z.orientation[1] / 1073741824.0;
    const double zq = z.orientation[2] / 1073741824.0, w = z.orientation[3] / 1073741824.0;
    for (int a = 0; a < 3; ++a) out.position[a] = z.position[a] / 65536.0;
    out.y_axis[0] = 2 * (x * y - zq * w);
    out.y_axis[1] = 1 - 2 * (x * x + zq * zq);
    out.y_axis[2] = 2 * (y * zq + x * w);
    out.z_axis[0] = 2 * (x * zq + y * w);
    out.z_axis[1] = 2 * (y * zq - x * w);
    out.z_axis[2] = 1 - 2 * (x * x + y * y);
    // emitter_words runs parallel to emitter_zones, so both are written at the same index before
    // the count moves.
    h->emitter_words[h->emitter_zone_count] = static_cast<uint32_t>(z.emitter);
    ++h->emitter_zone_count;
}

}  // namespace

// Runs both at the normal end and from fail at any stage of prepare_models, so the arrays may be
// missing or partly filled. Pointers and counts are reset as it goes, which lets prepare_models
// build from the start again.
void close_models(orvane_course_3d_host* h) {
    orvane_render_gpu_close(h->gpu_renderer);
    orvane_render_gles_close(h->gles_renderer);
    release_world_texture(h);
    h->gpu_renderer = nullptr;
    h->gles_renderer = nullptr;
    h->backend_renderer = nullptr;  // the next frame chooses a back end again
    h->world_width = h->world_height = 0;
    orvane_mesh_palette_scene_close(h->palette_scene);
    orvane_mesh_item_scene_close(h->item_scene);
    orvane_mesh_item_art_close(h->item_art);
    orvane_mesh_kart_fx_art_close(h->kart_fx_art);
    orvane_mesh_fx_set_close(h->fx_set);
    for (orvane_mesh_driver_art*& art : h->driver_art) {
        orvane_mesh_driver_art_close(art);
        art = nullptr;
    }
    orvane_mesh_battle_art_close(h->battle_art);
    h->palette_scene = nullptr;
    h->item_scene = nullptr;
    h->item_art = nullptr;
    h->kart_fx_art = nullptr;
    h->fx_set = nullptr;
    h->battle_art = nullptr;
    // With this cleared, a later prepare_models reserves no item instances unless items have been
    // enabled and their art opened again beforehand.
    h->items_enabled = 0;
    for (uint64_t i = 0; h->objects && i < h->object_count; ++i) {
        orvane_course_3d_host_object& o = h->objects[i];
        if (o.shadow) orvane_mesh_shadow_decal_close(o.shadow);
        delete o.shadow;
        // Only objects with their own phase have a skin here. Its vertex buffer goes first, then
        // the struct that holds the pointer.
        if (o.skin) release_skin(o.skin);
        std::free(o.skin);
    }
    std::free(h->objects);
    h->objects = nullptr;
    h->object_count = 0;
    close_kart_skins(h);
    for (uint64_t i = 0; h->models && i < h->model_count; ++i) {
        orvane_render_resources_close(&h->models[i]);
        if (h->model_skins) release_skin(&h->model_skins[i]);
    }
    std::free(h->models);
    std::free(h->model_mesh_ids);
    std::free(h->model_skins);
    std::free(h->model_z_sums);
    std::free(h->model_x_sums);
    std::free(h->model_extents);
    h->models = nullptr;
    h->model_mesh_ids = nullptr;
    h->model_skins = nullptr;
    h->model_z_sums = h->model_x_sums = nullptr;
    h->model_extents = nullptr;
    h->model_count = h->model_capacity = 0;
    std::free(h->instances);
    h->instances = nullptr;
    h->instance_capacity = 0;
    h->billboard_count = 0;
    h->player_model = nullptr;
    h->player_model_index = 0;
    // driver_models may point into kart_attachments or at entries found in the catalogue, so these
    // pointers are dropped before the catalogue is closed below.
    for (uint32_t j = 0; j < ORVANE_COURSE_3D_HOST_RACERS; ++j) {
        h->driver_models[j] = nullptr;
        h->driver_model_index[j] = 0;
        h->kart_attachments[j] = {};
    }
    h->emitter_zone_count = 0;
    h->character_view_rules = 0;
    orvane_model_catalog_close(&h->model_catalog);
    h->models_ready = 0;
    h->world_valid = 0;
    h->podium_bounds_valid = 0;
    release_course_light(h);
}

// Gives a model an animated copy of its vertices if its rig has a looping clip. A missing rig or
// no looping clip is no error: the skin stays inactive and 1 is returned. Only a failed allocation
// returns 0.
int open_scenery_skin(orvane_course_3d_host* h, uint64_t model, const orvane_model_catalog_entry* entry) {
    orvane_course_3d_host_skin& skin = h->model_skins[model];
    release_skin(&skin);
    if (!orvane_model_rig_open(h->pack, entry->mesh_id, &entry->mesh, &skin.rig)) {
        skin = {};
        return 1;
    }
    // The four letters packed with the first in the lowest byte, 0x454C4449, which is the form
    // orvane_model_rig_clip is given.
    static constexpr uint32_t idle = 'I' | 'D' << 8 | 'L' << 16 | static_cast<uint32_t>('E') << 24;
    const int named = orvane_model_rig_clip(&skin.rig, idle);
    // The named clip counts only if its loop bit is set; otherwise the first looping clip is
    // taken. With loop bits 0, 0, 1 and the name on clip 0, the choice falls on clip 2.
    int clip = named >= 0 && static_cast<uint32_t>(named) < skin.rig.clip_count && (skin.rig.clips[named].loop & 1u)
                   ? named
                   : -1;
    for (uint32_t c = 0; clip < 0 && c < skin.rig.clip_count && c < ORVANE_MODEL_RIG_MAX_CLIPS; ++c)
        if (skin.rig.clips[c].loop & 1u) clip = static_cast<int>(c);
    if (clip < 0) {
        skin = {};
        return 1;
    }
    const orvane_render_mesh& mesh = h->models[model].mesh;
    skin.posed = static_cast<orvane_render_vertex*>(std::calloc(mesh.vertex_count ? mesh.vertex_count : 1,
                                                                sizeof(orvane_render_vertex)));
    if (!skin.posed) {
        skin = {};
        tova_message(h->error, sizeof h->error, "3D course=%u model=%u: skin allocation failed", h->course.course_id,
                     static_cast<unsigned>(model));
        return 0;
    }
    // The buffer starts as the rest pose, so the skin has complete vertices before any clip is
    // sampled.
    std::memcpy(skin.posed, mesh.vertices, mesh.vertex_count * sizeof(orvane_render_vertex));
    skin.vertex_count = mesh.vertex_count;
    skin.clip = static_cast<uint32_t>(clip);
    // A shallow copy of the mesh with only the vertex pointer exchanged. The rest still belongs to
    // the model, so the view must not outlive it.
    skin.view = mesh;
    skin.view.vertices = skin.posed;
    skin.pose_revision = 0;
    skin.sampled_time = -1.0;
    skin.active = 1;
    return 1;
}

// Seats the driver of a slot in that racer's kart. `entry` is the driver's catalogue entry, whose
// model the caller has already loaded. Kart 0 means none: the slot keeps the plain entry and the
// call succeeds.
int attach_kart(orvane_course_3d_host* h, uint32_t slot, uint32_t seat_driver, const orvane_model_catalog_entry* entry) {
    orvane_course_3d_host_kart& a = h->kart_attachments[slot];
    a.attached = 0;
    const uint32_t kart = h->racer_karts[slot];
    if (kart == 0) return 1;
    orvane_kart_3d_row row{};
    int32_t seat[3] = {};
    orvane_model_mesh mesh{};
    if (!orvane_kart_3d_find(h->pack, kart, &row) || !orvane_kart_3d_seat(&row, seat_driver, seat) ||
        !orvane_model_mesh_open(h->pack, row.mesh_id, &mesh)) {
        tova_message(h->error, sizeof h->error, "3D course=%u driver=%u: kart %u has no seat or mesh",
                     h->course.course_id, seat_driver, kart);
        return 0;
    }
    a.driver = *entry;
    // The driver's origin is the kart's origin minus the seat, which places the two relative to
    // each other. With an offset of 0x10000 and a seat of 0x4000 on one axis, the kart gets
    // 0x10000, the driver 0xC000, and a.seat holds 0.25.
    a.driver.origin_x = row.offsets[0] - seat[0];
    a.driver.origin_y = row.offsets[1] - seat[1];
    a.driver.origin_z = row.offsets[2] - seat[2];
    // The kart starts as a copy of the driver's entry, so fields not replaced below, such as the
    // scale, are the driver's.
    a.kart = *entry;
    a.kart.mesh = mesh;
    a.kart.mesh_id = row.mesh_id;
    a.kart.origin_x = row.offsets[0];
    a.kart.origin_y = row.offsets[1];
    a.kart.origin_z = row.offsets[2];
    for (int i = 0; i < 3; ++i) a.seat[i] = seat[i] / 65536.0;
    if (!load_model(h, &a.kart, &a.kart_model, nullptr)) return 0;
    a.kart_flag = (row.flags & 4u) ? 1 : 0;
    a.attached = 1;
    // From here the slot uses the adjusted copy instead of the catalogue entry. The mesh id is
    // unchanged, so driver_model_index stays right.
    h->driver_models[slot] = &a.driver;
    return 1;
}

int prepare_models(orvane_course_3d_host* h) {
    // Repeated calls cost nothing until close_models clears the flag.
    if (h->models_ready) return 1;
    const uint32_t course = h->course.course_id;
    h->error[0] = 0;

    const orvane_character_view_asset* view = nullptr;
    if (!orvane_character_view_asset_load(h->pack, &h->character_view, &view)) {
        tova_message(h->error, sizeof h->error, "3D course=%u mode=%u: invalid character view rules", course, h->mode);
        return fail(h);
    }
    if (running(h)) {
        if (!h->kart_fx_art && !orvane_mesh_kart_fx_art_open(h->pack, &h->kart_fx_art, h->error, sizeof h->error))
            return fail(h);
        if (!h->fx_set) {
            orvane_course_3d_property prop{};
            uint32_t set = 0;
            // The property must refer to section 116 in its low word; the high word is then the
            // set number. A value of 0x0000000500000074 selects set 5, and anything else falls
            // back to set 0.
            if (find_property(h, h->meta.property_first, h->meta.property_count, "tova:fx-set", &prop) &&
                prop.type == ORVANE_COURSE_3D_PROPERTY_SECTION && static_cast<uint32_t>(prop.value) == 116)
                set = static_cast<uint32_t>(prop.value >> 32);
            if (!orvane_mesh_fx_set_open(h->pack, set, &h->fx_set, h->error, sizeof h->error)) return fail(h);
        }
    }
    h->emitter_zone_count = 0;
    const uint32_t zones = course3d::count_at(&h->course, "ZONE");
    for (uint32_t i = 0; i < zones && h->emitter_zone_count < k_emitter_zones; ++i) {
        orvane_course_3d_emitter_zone_info z{};
        // A zone that cannot be read is skipped without using a slot, so an index into
        // emitter_zones need not equal the ZONE row number.
        if (orvane_course_3d_emitter_zone(&h->course, i, &z)) store_zone(h, z);
    }
    h->character_view_rules = view ? 1 : 0;

    const uint32_t objects = course3d::count_at(&h->course, "OBJS");
    uint64_t bound_models = 0;
    const uint32_t bindings = orvane_mesh_course_actors_config_count(&h->actor_config);
    for (uint32_t b = 0; b < bindings; ++b) {
        orvane_mesh_course_actor_binding binding{};
        if (!orvane_mesh_course_actors_binding(&h->actor_config, b, &binding)) return fail(h);
        bound_models += binding.frame_count;
    }
    // Room for one model per object, 16 for the player, drivers and karts, and one per actor
    // frame. Shared meshes use less; running out makes load_model fail.
    if (!allocate(h, uint64_t{objects} + 16 + bound_models, objects)) return fail(h);

    uint64_t item_term = 0;
    if (h->items_enabled && h->item_art) {
        item_term = 112;
        if (h->mode != ORVANE_MESH_MODE_TIME_TRIAL) item_term += course3d::count_at(&h->course, "ITEM");
    }

    if (!orvane_model_catalog_open(&h->model_catalog, h->pack)) return fail(h);
    h->player_model = orvane_model_catalog_find(&h->model_catalog, ORVANE_MODEL_BINDING_DRIVER, h->driver, 0, 0);
    if (h->player_model && !load_model(h, h->player_model, &h->player_model_index, nullptr)) return fail(h);

    const bool race = local_race(h);
    // Limited to the size of the per-racer arrays, even if racer_count is larger.
    const uint32_t slots = race ? (h->racer_count < ORVANE_COURSE_3D_HOST_RACERS ? h->racer_count
                                                                                 : ORVANE_COURSE_3D_HOST_RACERS)
                                : 1;
    for (uint32_t j = 0; j < slots; ++j) {
        const uint32_t driver = race ? h->drivers[j] : h->driver;
        const orvane_model_catalog_entry* entry =
            orvane_model_catalog_find(&h->model_catalog, ORVANE_MODEL_BINDING_DRIVER, driver, 0, 0);
        if (entry) {
            h->driver_models[j] = entry;
            if (!load_model(h, entry, &h->driver_model_index[j], nullptr)) return fail(h);
            if (!attach_kart(h, j, driver, entry)) return fail(h);
        } else if (running(h)) {
            // Without a 3D model the slot falls back to driver art, opened only while running.
            // Otherwise driver_models stays null for this slot.
            if (!orvane_mesh_driver_art_open(h->pack, driver, &h->driver_art[j], h->error, sizeof h->error))
                return fail(h);
        }
    }
    // Outside a local race slot 0 is the player, so player_model has to follow to the seated copy,
    // or it would keep the unadjusted origin.
    if (!race && h->kart_attachments[0].attached) h->player_model = &h->kart_attachments[0].driver;

    if (h->mode == ORVANE_MESH_MODE_BATTLE && running(h) && !h->battle_art &&
        !orvane_mesh_battle_art_open(h->pack, &h->battle_art, h->error, sizeof h->error))
        return fail(h);
    const uint64_t capacity = instance_capacity(h, item_term, objects);
    if (capacity == 0) {
        tova_message(h->error, sizeof h->error, "3D course=%u: scene instance budget exceeded", course);
        return fail(h);
    }
    h->instances = std::calloc(capacity, sizeof(orvane_render_instance));
    if (!h->instances) return fail(h);
    h->instance_capacity = capacity;

    // Set before the loop so that, if a row fails, close_models also releases the shadows and
    // skins of the rows already prepared. The untouched rows are zero.
    h->object_count = objects;
    for (uint32_t i = 0; i < objects; ++i)
        if (!prepare_object(h, i, course3d::row_at(&h->course, "OBJS", i))) return fail(h);

    for (uint32_t b = 0; b < bindings; ++b) {
        orvane_mesh_course_actor_binding binding{};
        if (!orvane_mesh_course_actors_binding(&h->actor_config, b, &binding) || binding.row >= objects)
            return fail(h);
        // Stored as b + 1 so that 0 means unbound. If two bindings name the same row, the later
        // one stays.
        h->objects[binding.row].actor_binding = b + 1;
        for (uint32_t f = 0; f < binding.frame_count; ++f) {
            orvane_model_catalog_entry entry{};
            if (!row_entry(h, binding.frames[f], &entry)) return fail(h);
            uint64_t index = 0;
            // The index is not kept: the call makes sure that the frame's mesh is loaded, and
            // model_mesh_ids records where it is.
            if (!load_model(h, &entry, &index, nullptr)) return fail(h);
        }
    }
    // Extents wait until here because objects and actor frames were still adding models.
    for (uint64_t i = 0; i < h->model_count; ++i)
        if (!model_extent(h, i)) return fail(h);
    if (!prepare_palette(h)) return fail(h);
    // Set last, so the flag is only up once all the steps above have succeeded.
    h->models_ready = 1;
    return 1;
}

}  // namespace host3d
