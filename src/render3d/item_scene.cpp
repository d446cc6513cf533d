/*
 * Turns the item state of a race into render instances. Opening a scene builds the billboard quads
 * from the item art, and binding a profile can then fill model slots; where a present model fits,
 * it is drawn in place of the billboard. Each append makes two passes over the boxes and actor
 * poses: the first checks and counts, the second writes. Both passes must apply the same
 * conditions in the same order, because the capacity test trusts the first pass's count. Opening
 * comes first, and rebinding models replaces what the scene's slots and icons held.
 */
#include "render3d/item_scene.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/game_tick.h"
#include "base/message.h"
#include "pack/item_table.h"

namespace {

constexpr uint32_t kFirstCode = ORVANE_ITEM_CODE_FIRST;
// With this mode bit the append draws neither boxes nor shards, though it still checks their rows
// and cooldowns.
constexpr uint32_t kTimeTrial = 2;
constexpr double kPi = 3.14159265358979323846;
// 4096 metres in 16.16 fixed point: 0x10000000 / 65536 = 4096, the raw counterpart of
// kWorldMetres.
constexpr int64_t kRawLimit = 0x10000000;
constexpr double kWorldMetres = 4096.0;
constexpr uint32_t kMaxPoses = ORVANE_MESH_ITEM_ACTORS;

// `row` depends on the caller: an ITEM row or a pose index while appending, a profile or mesh id
// while binding models, and 0 where there is nothing to point at.
void fail(char* text, size_t size, uint32_t course, uint32_t row, const char* why) {
    tova_message(text, size, "3D item scene course=%u row=%u: %s", course, row, why);
}

void clear(char* text, size_t size) {
    if (text != nullptr && size > 0) text[0] = '\0';
}

// Returns false before touching the quad unless the image has pixels and is exactly `side` square.
// The half width is side / 32, so a 32 pixel box spans -1..1 and a 16 pixel shell -0.5..0.5. The
// instance scale multiplies this later, which is why boxes come out twice as wide as actors at the
// same scale.
bool build_quad(orvane_mesh_item_quad* q, const orvane_native_image* image, uint32_t side) {
    if (image == nullptr || image->pixels == nullptr || image->width != side || image->height != side) return false;
    const double h = side / 32.0;
    const double corners[4][3] = {{-h, 0, h}, {h, 0, h}, {-h, 0, -h}, {h, 0, -h}};
    // v runs downwards: the two upper corners (z = h) take v = 0 and the lower two v = 1.
    const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        q->vertices[i] = {};
        for (int k = 0; k < 3; ++k) q->vertices[i].position[k] = corners[i][k];
        q->vertices[i].normal[1] = -1;
        q->vertices[i].u = uv[i][0];
        q->vertices[i].v = uv[i][1];
    }
    // Both triangles share the edge between corners 1 and 2 and wind the same way round.
    const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    for (int i = 0; i < 6; ++i) q->indices[i] = indices[i];
    q->material = {};
    q->material.base_argb = 0xFFFFFFFFu;
    q->material.flags = ORVANE_RENDER_DOUBLE_SIDED | ORVANE_RENDER_ALPHA_TEST;
    q->material.cutoff_q16 = 1;
    q->material.texture = *image;
    q->run = {0, 6, 0};
    // The mesh points into its own quad, so a quad must stay where it was built. Copying or moving
    // one would leave the copy's mesh aimed at the old vertices, indices, material and run.
    q->mesh = {q->vertices, q->indices, &q->material, &q->run, 4, 6, 1, 1, nullptr, 0};
    return true;
}

// Also correct for a model that was never filled or only partly filled. The frame count is set
// after both arrays exist, and vertex pointers not yet allocated are null, so deleting them does
// nothing. The final reset clears `present` and the pointers, so closing a second time frees no
// frame twice.
void close_model(orvane_mesh_item_model* m) {
    orvane_render_resources_close(&m->resources);
    if (m->frame_vertices != nullptr)
        for (uint32_t f = 0; f < m->frame_count; ++f) delete[] m->frame_vertices[f];
    delete[] m->frame_vertices;
    delete[] m->frames;
    *m = orvane_mesh_item_model{};
}

// Leaves the quads alone, so a scene without models still draws items as billboards.
void clear_models(orvane_mesh_item_scene* s) {
    for (orvane_native_image& icon : s->icons) icon = {};
    for (orvane_mesh_item_model& m : s->models) close_model(&m);
}

// The four letters packed with the first one in the lowest byte, the form in which the rig is
// asked for a clip.
constexpr uint32_t kIdleClip = uint32_t('I') | uint32_t('D') << 8 | uint32_t('L') << 16 | uint32_t('E') << 24;
constexpr uint32_t kMaxIdleFrames = 600;
constexpr uint32_t kIconBank = 40;  // banks 40..63: the icons
// Model banks and icon banks share one numbering, so the model banks have to end at or before the
// first icon bank.
static_assert(ORVANE_ITEM_SCENE_MODELS <= kIconBank);

// The idle clip skinned once per frame; null text when done (or when there is no idle clip).
const char* skin_frames(orvane_mesh_item_model* m, const orvane_asset_pack* pack, const orvane_model_catalog_entry& e) {
    // Three outcomes matter to the caller. A rig that does not open, a missing clip or a frame
    // count outside 1..600 returns null with frame_count 0, and the model is drawn with its static
    // mesh. A failed allocation or skinning returns a reason and leaves partial frames for
    // close_model to free. Otherwise all frames are ready.
    orvane_model_rig rig{};
    if (orvane_model_rig_open(pack, e.mesh_id, &e.mesh, &rig) != 1) return nullptr;
    const int clip = orvane_model_rig_clip(&rig, kIdleClip);
    if (clip < 0) return nullptr;
    const uint32_t frames = rig.clips[clip].frame_count;
    if (frames < 1 || frames > kMaxIdleFrames) return nullptr;
    const uint32_t vertices = m->resources.mesh.vertex_count;
    m->frames = new (std::nothrow) orvane_render_mesh[frames]{};
    // The braces set the pointers to null, which close_model needs if a later allocation in the
    // loop fails.
    m->frame_vertices = new (std::nothrow) orvane_render_vertex* [frames] {};
    if (m->frames == nullptr || m->frame_vertices == nullptr) return "rig frame allocation failed";
    // Set before the loop, so that close_model visits the frames already allocated when the loop
    // stops early.
    m->frame_count = frames;
    for (uint32_t f = 0; f < frames; ++f) {
        m->frame_vertices[f] = new (std::nothrow) orvane_render_vertex[vertices];
        if (m->frame_vertices[f] == nullptr) return "rig frame allocation failed";
        if (orvane_render_model_skin(&m->resources, &rig, uint32_t(clip), f, m->frame_vertices[f]) != 1)
            return "invalid item model rig";
        // The frame takes over the static mesh's description and swaps in its own vertices.
        // Indices, materials and runs remain those of `resources`, which therefore has to stay
        // open as long as the frames are used.
        m->frames[f] = m->resources.mesh;
        m->frames[f].vertices = m->frame_vertices[f];
    }
    return nullptr;
}

// The instance of a model at `scale` times its binding's scale; the position in metres.
void model_instance(const orvane_mesh_item_model& m, uint32_t frame, const double position[3], double yaw,
                    double scale, orvane_render_instance* out) {
    // The frame number wraps at the clip length, so callers may pass a running tick: with 30
    // frames, tick 65 shows frame 5.
    const orvane_render_mesh* mesh = m.frame_count != 0 ? &m.frames[frame % m.frame_count] : &m.resources.mesh;
    orvane_render_instance_identity(out, mesh);
    const double s = scale * m.scale;
    // The binding's origin is subtracted after scaling, so that this point of the model, not the
    // mesh's own zero, lands on `position`. An offset of 0.5 at a total scale of 2 shifts the mesh
    // by -1 metre.
    double ox = -m.offset[0] * s;
    double oy = -m.offset[1] * s;
    // An upright billboard gets its scale on its own and ignores `yaw`; its offset stays
    // unrotated.
    if (m.binding_word & 1u) {
        out->billboard = 1;
        out->billboard_scale[0] = out->billboard_scale[1] = out->billboard_scale[2] = s;
    } else {
        const double c = std::cos(yaw), n = std::sin(yaw);
        const double rows[3][3] = {{s * c, -s * n, 0}, {s * n, s * c, 0}, {0, 0, s}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) out->transform[r][k] = rows[r][k];
        // The offset has to turn with the model, or the model would swing around `position`
        // instead of spinning on it. An offset of (-1, 0) at a quarter turn becomes (0, -1). The
        // temporary is needed because the next line still reads the old `ox`.
        const double rx = c * ox - n * oy;
        oy = n * ox + c * oy;
        ox = rx;
    }
    out->transform[0][3] = position[0] + ox;
    out->transform[1][3] = position[1] + oy;
    out->transform[2][3] = position[2] - m.height * s;
}

void billboard_instance(const orvane_mesh_item_quad& q, const int32_t position[3], double d,
                        orvane_render_instance* out) {
    // `d` multiplies the quad's own size: with d = 1 a box quad is 2 metres wide and a shell quad
    // 1 metre. The raw position is 16.16 fixed point, hence the division.
    orvane_render_instance_identity(out, &q.mesh);
    out->billboard = 1;
    out->billboard_scale[0] = out->billboard_scale[1] = out->billboard_scale[2] = d;
    for (int k = 0; k < 3; ++k) out->transform[k][3] = position[k] / 65536.0;
}

// The model slot an actor code draws with (triple shells as their single shell), or -1.
int model_slot(const orvane_mesh_item_scene& s, uint32_t code) {
    // Actor codes reach slots 0..31 only. The slots from 32 up hold the box, shard and blast
    // models, which must not be picked by a code. Testing against kFirstCode first keeps the
    // unsigned subtraction from wrapping.
    code = orvane_item_drawn_as(code);
    if (code < kFirstCode || code - kFirstCode >= 32 || !s.models[code - kFirstCode].present) return -1;
    return int(code - kFirstCode);
}

// The billboard of an actor code, or null.
const orvane_mesh_item_quad* actor_quad(const orvane_mesh_item_scene& s, uint32_t code, uint32_t shell_frame) {
    // `shell_frame` must be 0..5, since the shell quads lie in three blocks of six: red frame 2 is
    // quad 128 + 6 + 2 = 136. A larger value would run into the next colour. A code without a row
    // has no billboard, and a box actor shows the first box frame without animating.
    const orvane_item_row* row = orvane_item_row_of(code);
    switch (row != nullptr ? row->billboard : uint8_t{ORVANE_ITEM_BILLBOARD_NONE}) {
        case ORVANE_ITEM_BILLBOARD_GREEN_SHELL: return &s.quads[ORVANE_ITEM_SCENE_SHELL_QUAD + shell_frame];
        case ORVANE_ITEM_BILLBOARD_RED_SHELL: return &s.quads[ORVANE_ITEM_SCENE_SHELL_QUAD + 6 + shell_frame];
        case ORVANE_ITEM_BILLBOARD_NETTIK_SHELL: return &s.quads[ORVANE_ITEM_SCENE_SHELL_QUAD + 12 + shell_frame];
        case ORVANE_ITEM_BILLBOARD_BANANA: return &s.quads[ORVANE_ITEM_SCENE_BANANA_QUAD];
        case ORVANE_ITEM_BILLBOARD_FANTEL: return &s.quads[ORVANE_ITEM_SCENE_FANTEL_QUAD];
        case ORVANE_ITEM_BILLBOARD_BOX: return &s.quads[ORVANE_ITEM_SCENE_BOX_QUAD];
        default: return nullptr;
    }
}

// Inside the world with room for a billboard of `reach` metres around it.
bool placed(const int32_t p[3], double limit) {
    // The limit is applied per axis, height included, and counts as inside when met exactly.
    for (int k = 0; k < 3; ++k)
        if (p[k] < -kRawLimit || p[k] > kRawLimit || std::fabs(p[k] / 65536.0) > limit) return false;
    return true;
}

}  // namespace

int orvane_mesh_item_scene_open(const orvane_mesh_item_art* art, orvane_mesh_item_scene** scene, char* text,
                                size_t text_size) {
    if (art == nullptr || scene == nullptr) {
        fail(text, text_size, 0, 0, "invalid art/owner");
        return 0;
    }
    // Value initialisation matters here: it leaves the models empty and not present, so the scene
    // can be drawn or closed before any models are bound.
    auto* s = new (std::nothrow) orvane_mesh_item_scene{};
    if (s == nullptr) {
        fail(text, text_size, 0, 0, "allocation failed");
        return 0;
    }
    bool ok = true;
    // The first bad image clears `ok`, which ends this loop and skips the ones after it.
    for (uint32_t f = 0; f < ORVANE_ITEM_ART_BOX_FRAMES && ok; ++f)
        ok = build_quad(&s->quads[ORVANE_ITEM_SCENE_BOX_QUAD + f], orvane_mesh_item_art_box(art, f), 32);
    const uint32_t shells[3] = {ORVANE_GP_ITEM_GREEN_SHELL, ORVANE_GP_ITEM_RED_SHELL, ORVANE_GP_ITEM_NETTIK_SHELL};
    for (uint32_t k = 0; k < 3 && ok; ++k)
        for (uint32_t f = 0; f < 6 && ok; ++f)
            ok = build_quad(&s->quads[ORVANE_ITEM_SCENE_SHELL_QUAD + 6 * k + f],
                            orvane_mesh_item_art_actor(art, shells[k], f), 16);
    ok = ok &&
         build_quad(&s->quads[ORVANE_ITEM_SCENE_BANANA_QUAD], orvane_mesh_item_art_actor(art, ORVANE_GP_ITEM_BANANA, 0),
                    16) &&
         build_quad(&s->quads[ORVANE_ITEM_SCENE_FANTEL_QUAD], orvane_mesh_item_art_actor(art, ORVANE_GP_ITEM_FANTEL, 0),
                    16);
    if (!ok) {
        // A plain delete is enough, because no model has been opened yet and the quads own no
        // separate memory.
        delete s;
        fail(text, text_size, 0, 0, "missing or invalid immutable item image");
        return 0;
    }
    // The old scene is closed only once the new one is complete. `*scene` is read here, so the
    // caller must start it at null or at an open scene; null closes as a no-op.
    orvane_mesh_item_scene_close(*scene);
    *scene = s;
    clear(text, text_size);
    return 1;
}

void orvane_mesh_item_scene_close(orvane_mesh_item_scene* scene) {
    if (scene == nullptr) return;
    for (orvane_mesh_item_model& m : scene->models) close_model(&m);
    delete scene;
}

int orvane_mesh_item_scene_open_models(orvane_mesh_item_scene* scene, const orvane_asset_pack* pack,
                                       uint32_t profile, char* text, size_t text_size, double kart_scale) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // scales; the second test refuses infinity.
    if (!(kart_scale > 0) || !std::isfinite(kart_scale)) {
        fail(text, text_size, 0, profile, "invalid item kart scale");
        return 0;
    }
    if (scene == nullptr || pack == nullptr) {
        fail(text, text_size, 0, profile, "invalid item model scene/pack");
        return 0;
    }
    // Old models go before the new ones are loaded, because the loops below fill the same slots in
    // place.
    clear_models(scene);
    orvane_model_catalog catalog{};
    if (orvane_model_catalog_open(&catalog, pack) != 1) {
        fail(text, text_size, 0, profile, "item model catalog");
        return 0;
    }
    uint32_t models = 0, icons = 0;
    const char* why = nullptr;
    // The row reported on failure is the profile, except when a model's rig fails; then it is the
    // mesh id.
    uint32_t row = profile;
    // Set when the resource loader failed. It was given the caller's text buffer, so the general
    // message must not be written over its own.
    bool own_message = false;
    for (uint32_t bank = 0; bank < ORVANE_ITEM_SCENE_MODELS && why == nullptr && !own_message; ++bank) {
        const orvane_model_catalog_entry* e = orvane_model_catalog_find_item(&catalog, profile, bank);
        // A bank without a binding is no error: its slot stays empty and the item keeps its
        // billboard.
        if (e == nullptr) continue;
        orvane_mesh_item_model& m = scene->models[bank];
        if (orvane_render_resources_open_model(&m.resources, e, pack, text, text_size) != 1) {
            own_message = true;
            break;
        }
        m.binding_word = e->pose;
        // 16.16 fixed point times the kart scale: 0x20000 with a kart scale of 1.5 gives 3.0. The
        // offsets and height stay unscaled, as model_instance multiplies them by this scale.
        m.scale = e->scale_x / 65536.0 * kart_scale;
        m.offset[0] = e->origin_x / 65536.0;
        m.offset[1] = e->origin_y / 65536.0;
        m.height = e->origin_z / 65536.0;
        for (uint32_t v = 0; v < m.resources.mesh.vertex_count; ++v) {
            const double* p = m.resources.mesh.vertices[v].position;
            // Measured in the mesh's unscaled units, so users have to multiply it by `scale`, as
            // the blast does.
            m.radius = std::fmax(m.radius, std::hypot(p[0], p[1]));
        }
        if (e->mesh.slot_count > 0) m.overlay = e->mesh.materials[0].image;
        if ((why = skin_frames(&m, pack, *e)) != nullptr) {
            row = e->mesh_id;
            break;
        }
        // Set last, after the frames are skinned, because the drawing code takes `present` as
        // leave to use the model.
        m.present = 1;
        ++models;
    }
    // The icons in a loop of their own, counted from slot 0: indexed by `bank - kIconBank` inside
    // the loop over every bank, the difference wraps for the model banks, and g++ at -O2 and above
    // took it for an index that never wraps and stored 2^32 slots past the array.
    for (uint32_t slot = 0; slot < ORVANE_ITEM_SCENE_ICONS && why == nullptr && !own_message; ++slot) {
        const orvane_model_catalog_entry* e = orvane_model_catalog_find_item(&catalog, profile, kIconBank + slot);
        if (e == nullptr) continue;
        const orvane_native_image& image = e->mesh.materials[0].image;
        if (e->mesh.slot_count == 0 || image.pixels == nullptr) {
            why = "item icon mesh has no texture";
            break;
        }
        scene->icons[slot] = image;
        ++icons;
    }
    // The loops break instead of returning, so this one call closes the catalog on success and
    // failure alike.
    orvane_model_catalog_close(&catalog);
    if (why != nullptr || own_message) {
        clear_models(scene);
        if (why != nullptr) fail(text, text_size, 0, row, why);
        return 0;
    }
    // Says nothing for a profile without bindings. One with icons but no models still prints, with
    // models=0.
    if (models + icons > 0) std::printf("3D item models: profile=%u models=%u\n", profile, models);
    clear(text, text_size);
    return 1;
}

// The pointer leads into the scene itself: it ends with the scene, and binding models again
// changes the image behind it.
const orvane_native_image* orvane_mesh_item_scene_icon(const orvane_mesh_item_scene* scene, uint32_t code) {
    if (scene == nullptr || code < kFirstCode || code - kFirstCode >= ORVANE_ITEM_SCENE_ICONS) return nullptr;
    const orvane_native_image& icon = scene->icons[code - kFirstCode];
    return icon.pixels != nullptr ? &icon : nullptr;
}

// Takes a slot, not an item code, so the box, shard and blast models can be asked for too.
const orvane_native_image* orvane_mesh_item_scene_overlay(const orvane_mesh_item_scene* scene, uint32_t slot) {
    if (scene == nullptr || slot >= ORVANE_ITEM_SCENE_MODELS || !scene->models[slot].present ||
        scene->models[slot].overlay.pixels == nullptr)
        return nullptr;
    return &scene->models[slot].overlay;
}

// Uses the code as it stands, without the mapping model_slot applies, so a code whose own slot is
// empty gives 0 even if another model is drawn for it on the course. `out` is untouched on 0.
int orvane_mesh_item_scene_rider(const orvane_mesh_item_scene* scene, uint32_t code, const double position[3],
                                 uint32_t frame, orvane_render_instance* out, double yaw) {
    if (scene == nullptr || position == nullptr || out == nullptr || code < kFirstCode ||
        code - kFirstCode >= ORVANE_ITEM_SCENE_MODELS || !scene->models[code - kFirstCode].present)
        return 0;
    model_instance(scene->models[code - kFirstCode], frame, position, yaw, 1.0, out);
    return 1;
}

// View v is taken to belong to racer v. With 33..343 ticks left the kart is hidden from the other
// views throughout and flickers in its own, hidden on odd ticks. Outside that range it flickers
// for the others too, following the parity of the ticks left. Racer 1 of 4 views with 100 left
// gives 1111 in binary on an odd tick and 1101 on an even one; with 20 left, 0010 and 0000.
uint32_t orvane_mesh_item_scene_kart_hidden_views(const orvane_mesh_items* world, uint32_t racer,
                                                  uint32_t view_count) {
    if (world == nullptr || view_count == 0 || view_count > ORVANE_RENDER_MAX_VIEWS ||
        racer >= world->status.racer_count)
        return 0;
    const uint32_t left = world->status.racers[racer].fantel_left;
    if (left == 0) return 0;
    const bool odd_tick = (world->tick & 1u) != 0;
    if ((left >= 33 && left <= 343) || (left & 1u) != 0) {
        uint32_t mask = 0;
        for (uint32_t v = 0; v < view_count; ++v)
            if (v != racer || odd_tick) mask |= 1u << v;
        return mask;
    }
    // A racer without a view of its own has no bit to set, and the test also keeps the shift in
    // range.
    return odd_tick && racer < view_count ? 1u << racer : 0u;
}

int orvane_mesh_item_scene_append(const orvane_mesh_item_scene* scene, const orvane_course_3d* course,
                                  const orvane_mesh_items* world, const orvane_mesh_item_rules* rules,
                                  uint32_t mode_bit, orvane_render_instance* instances, uint32_t capacity,
                                  uint32_t* count, char* text, size_t text_size) {
    const uint32_t course_id = course != nullptr ? course->course_id : 0;
    const bool mode_ok = mode_bit == 1 || mode_bit == 2 || mode_bit == 4 || mode_bit == 8 || mode_bit == 16;
    // `capacity < *count` is refused here so that the unsigned subtraction in the capacity test
    // cannot wrap.
    if (scene == nullptr || course == nullptr || world == nullptr || rules == nullptr || instances == nullptr ||
        count == nullptr || !orvane_mesh_item_rules_valid(rules) || capacity < *count || !mode_ok ||
        world->inventory.racer_count < 1 || world->inventory.racer_count > 8 ||
        world->inventory.racer_count != world->status.racer_count) {
        fail(text, text_size, course_id, 0, "invalid immutable scene inputs");
        return 0;
    }
    const orvane_course_3d_table_view* table = orvane_course_3d_table(course, orvane_course_3d_tag("ITEM"));
    const uint32_t rows = table != nullptr ? table->rows : 0;
    if (table != nullptr && (table->stride != 32 || (rows != 0 && table->first == nullptr))) {
        fail(text, text_size, course_id, 0, "invalid ITEM table storage");
        return 0;
    }
    // Cooldowns are matched to boxes by row number, so the two counts must agree. Without an ITEM
    // table the world must hold no boxes either.
    if (rows > ORVANE_MESH_ITEM_MAX_BOXES || rows != world->boxes.box_count) {
        fail(text, text_size, course_id, 0, "ITEM/cooldown count mismatch");
        return 0;
    }
    // The item diameter in metres, used as the billboard scale: a radius of 0x8000 is 0.5 metres
    // and gives d = 1.
    const double d = 2.0 * rules->rules[ORVANE_MESH_ITEM_ITEM_RADIUS] / 65536.0;
    const bool boxes_drawn = mode_bit != kTimeTrial;
    const bool shards = scene->models[ORVANE_ITEM_SCENE_SHARD_MODEL].present != 0;
    const uint32_t tick = world->tick;
    uint64_t needed = 0;
    uint32_t budget = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        orvane_course_3d_item_info box{};
        if (!orvane_course_3d_item(course, r, &box) || !placed(box.position, kWorldMetres - d)) {
            fail(text, text_size, course_id, r, "invalid ITEM placement or billboard bounds");
            return 0;
        }
        const uint32_t cooldown = world->boxes.cooldowns[r];
        // A cooldown above the box's full time would make the elapsed ticks, full time minus
        // cooldown, wrap around.
        if (cooldown > box.cooldown) {
            fail(text, text_size, course_id, r, "invalid ITEM cooldown");
            return 0;
        }
        if (!boxes_drawn) continue;
        if (cooldown == 0) {
            // A burst lasts while 0..35 ticks have passed since the box was taken and costs six
            // instances. The budget of 48 holds eight bursts; further ones in row order are left
            // out, which is not an error.
            ++needed;
        } else if (shards && box.cooldown - cooldown <= 35 && budget + 6 <= ORVANE_ITEM_SCENE_SHARD_BUDGET) {
            budget += 6;
        }
    }
    orvane_mesh_item_actor_pose poses[kMaxPoses];
    const uint32_t pose_count = orvane_mesh_items_actor_poses(world, poses, kMaxPoses);
    if (pose_count > kMaxPoses) {
        fail(text, text_size, course_id, 0, "actor pose capacity exceeded");
        return 0;
    }
    const uint32_t shell_frame = (tick / 2) % 6;
    for (uint32_t i = 0; i < pose_count; ++i) {
        const orvane_mesh_item_actor_pose& p = poses[i];
        // This test is what allows the last line of the actor loop to dereference actor_quad
        // without a check. An explosion needs artwork of its own code as well, even if the blast
        // model ends up drawing it.
        const bool drawable = model_slot(*scene, p.code) >= 0 || actor_quad(*scene, p.code, shell_frame) != nullptr;
        if (p.kind < 1 || p.kind > 9 || p.owner >= world->inventory.racer_count || !drawable ||
            !placed(p.position, kWorldMetres - d - d / 2)) {
            fail(text, text_size, course_id, i, "invalid actor pose/artwork bounds");
            return 0;
        }
        // Deploying actors are checked like the others but take no instance, matching the skip in
        // the second pass.
        if (p.kind != ORVANE_MESH_ITEM_ACTOR_DEPLOYING) ++needed;
    }
    // Summed in 64 bits. Nothing has been written so far, so a failure leaves the caller's
    // instances and count as they were.
    if (uint64_t{capacity - *count} < needed + budget) {
        fail(text, text_size, course_id, 0, "instance capacity exceeded");
        return 0;
    }

    uint32_t at = *count;
    if (boxes_drawn) {
        // Starts at what the first pass reserved and is spent in the same row order, so the same
        // boxes get their shards.
        uint32_t left = budget;
        const orvane_mesh_item_model& box_model = scene->models[ORVANE_ITEM_SCENE_BOX_MODEL];
        const orvane_mesh_item_model& shard_model = scene->models[ORVANE_ITEM_SCENE_SHARD_MODEL];
        static const double horizontal[6] = {2.5, 3.0, 3.5, 2.5, 3.0, 3.5};
        static const double vertical[6] = {3, 5, 4, 3, 5, 4};
        for (uint32_t r = 0; r < rows; ++r) {
            orvane_course_3d_item_info box{};
            orvane_course_3d_item(course, r, &box);
            const uint32_t cooldown = world->boxes.cooldowns[r];
            const double where[3] = {box.position[0] / 65536.0, box.position[1] / 65536.0, box.position[2] / 65536.0};
            if (cooldown == 0) {
                // Seven frames of shift per row keep neighbouring animated boxes out of step. The
                // billboards share one frame, tick % 128.
                if (box_model.present)
                    model_instance(box_model, tick + 7 * r, where, 0, 1.0, &instances[at++]);
                else
                    billboard_instance(scene->quads[ORVANE_ITEM_SCENE_BOX_QUAD + tick % 128], box.position, d,
                                       &instances[at++]);
                continue;
            }
            const uint32_t e = box.cooldown - cooldown;
            if (!shards || e > 35 || left < 6) continue;
            left -= 6;
            const double t = e / TOVA_TICKS_PER_SECOND;
            for (int k = 0; k < 6; ++k) {
                // Six shards at 60 degree steps, with the whole ring turned by one radian per row
                // so that bursts differ from box to box.
                const double theta = r + k * kPi / 3;
                // Thrown flight: constant speed outwards, and upwards speed less half of gravity
                // (4.9 t²). After half a second shard 0 is 2.5 * 0.5 = 1.25 metres out and 1.5 -
                // 1.225 = 0.275 metres above the box.
                const double at_pos[3] = {where[0] + std::cos(theta) * horizontal[k] * t,
                                          where[1] + std::sin(theta) * horizontal[k] * t,
                                          where[2] + vertical[k] * t - 4.9 * t * t};
                // Shards spin at 9 radians a second and shrink from full size at e = 0 through 0.8
                // at e = 18 to about 0.61 at e = 35.
                model_instance(shard_model, tick, at_pos, 9 * t + theta, 0.6 + 0.4 * (1 - e / 36.0),
                               &instances[at++]);
            }
        }
    }
    const orvane_mesh_item_model& blast = scene->models[ORVANE_ITEM_SCENE_BLAST_MODEL];
    for (uint32_t i = 0; i < pose_count; ++i) {
        const orvane_mesh_item_actor_pose& p = poses[i];
        if (p.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING) continue;
        const double where[3] = {p.position[0] / 65536.0, p.position[1] / 65536.0, p.position[2] / 65536.0};
        if (p.kind == ORVANE_MESH_ITEM_ACTOR_EXPLOSION && blast.present) {
            // Size follows the phase timer: 40 gives an eighth, 33 and below full size.
            const double grow = std::fmin((41.0 - p.phase_timer) * 0.125, 1.0);
            // Dividing by the model's scaled radius makes the full blast reach 5 metres whatever
            // the mesh size. With radius 2 and scale 0.5 the factor is 5, model_instance
            // multiplies by 0.5 again, and 2 * 2.5 = 5. The floor of 0.01 prevents a division by
            // zero for a mesh without width.
            const double scale = grow * 5 / std::fmax(blast.radius * blast.scale, 0.01);
            model_instance(blast, tick, where, 0.1 * tick, scale, &instances[at++]);
            continue;
        }
        const int slot = model_slot(*scene, p.code);
        if (slot >= 0) {
            const orvane_mesh_item_model& m = scene->models[slot];
            // Spinning models turn 0.2 radians a tick. The others point their local -y axis along
            // the velocity, which is what the added quarter turn does; at rest atan2 gives 0 and
            // the yaw is a quarter turn.
            const double yaw =
                (m.binding_word & 2u) ? 0.2 * tick : std::atan2(double(p.velocity[1]), double(p.velocity[0])) + kPi / 2;
            model_instance(m, tick, where, yaw, 1.0, &instances[at++]);
            continue;
        }
        billboard_instance(*actor_quad(*scene, p.code, shell_frame), p.position, d, &instances[at++]);
    }
    *count = at;
    clear(text, text_size);
    return 1;
}
