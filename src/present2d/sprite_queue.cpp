/*
 * Collects the moving and standing things of a race view as queue entries with a projected depth,
 * orders them with larger depths first and draws each through the renderer of its kind, so that
 * later ones paint over earlier ones. Callers add entries, sort, then draw. An entry holds a kind
 * and an index rather than a picture, so the presentation and scene must stay unchanged until the
 * queue is drawn; opponents, the ghost and items are projected again then. A return of 0 is a
 * failure and stops the drawing, while a ground point the camera cannot project is skipped as a
 * success.
 */
#include "present2d/sprite_queue.h"

#include <algorithm>
#include <cstdlib>

#include "base/diagnostic.h"
#include "present2d/character_sprite.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/hazard_sprites.h"
#include "present2d/item_sprites.h"
#include "present2d/racer_models.h"
#include "present2d/scenery_sprites.h"
#include "scene3d/scene_3d.h"

namespace {

// Scales count in 1/256 steps, so 256 leaves the other factor of a product unchanged. The squashed
// pair is 224 / 256 = 0.875 across and 384 / 256 = 1.5 down.
constexpr uint16_t k_default_scale = 256;
constexpr uint16_t k_squashed_across = 224;
constexpr uint16_t k_squashed_down = 384;

// Decides only whether queue entries get a separately projected precise depth; the drawing step
// also asks for a depth buffer and pixels before it tests against them.
bool has_scene_3d(const world_sprite_context* context) { return context->scene->scene_3d != nullptr; }

// Queues one ground point. The projection is tried before the capacity is checked, so a full queue
// fails only for a point that would really need a slot; a point out of view still gives 1 and
// leaves the count alone.
int add_projected(world_sprite* queue, size_t* count, const world_sprite_context* context, uint32_t kind,
                  uint64_t index, int32_t x, int32_t y) {
    orvane_projected_point point{};
    if (orvane_camera_projection_project(context->camera, context->projection, x, y, &point) != 0) return 1;
    // The caller's array must have room for this many entries, as its real size is not known here.
    if (*count >= ORVANE_WORLD_SPRITE_CAPACITY) return 0;
    // Without a 3D scene the precise depth is the whole depth moved up 16 bits: 300 becomes
    // 19,660,800. The shift is done unsigned because depths from 32768 up reach the sign bit; the
    // drawing step casts the value back to unsigned.
    int32_t precise_depth = static_cast<int32_t>(uint32_t{point.depth} << 16);
    if (has_scene_3d(context)) {
        orvane_projected_point_precise precise{};
        if (orvane_camera_projection_project_precise(context->camera, context->projection, x, y, &precise) != 0)
            return 0;
        precise_depth = precise.depth;
    }
    // The count before the insertion doubles as the entry's order number. It is unique within the
    // queue, which lets the comparison settle equal depths by the order of adding.
    queue[*count] = {kind, index, *count, point.depth, precise_depth};
    ++*count;
    return 1;
}

// The sprite scale of a lightning scale word: 0 reads as 256.
uint16_t lightning_step(int32_t lightning_scale) {
    // Only the low 16 bits count, so a word of 65536 also reads as 0 and gives 256.
    const uint16_t s = static_cast<uint16_t>(lightning_scale);
    return s == 0 ? k_default_scale : s;
}

// Multiplies two 1/256 scales: 384 and 128 give 384 * 128 / 256 = 192. Two 16-bit factors cannot
// overflow the 32-bit product, and a result above 65535 is held there, since wrapping would turn a
// very large scale into a small one.
uint16_t scaled(uint32_t scale, uint16_t s) { return static_cast<uint16_t>(std::min<uint32_t>(scale * s / 256, 0xFFFF)); }

// How one kart is drawn once its art copy, palette and point are settled.
struct kart_draw {
    // Borrowed from the drawing function, where both the copy and its palette are locals, so this
    // record must not outlive that call.
    const orvane_character_asset* art;  // the palette-adjusted copy
    orvane_projected_point point;       // the lifted point handed to the projected renderer
    int32_t x;                          // the 2D top-left position
    int32_t y;
    // Non-zero makes pose_word and pose_flip decide the pose; zero leaves it to view_frame.
    uint8_t pose_valid;
    // Low byte the pose, high byte the bank.
    uint16_t pose_word;
    uint8_t pose_flip;
    uint8_t view_frame;
    int32_t lightning_scale;
    // Zero in either affine field means that the kart has no scale of its own on that axis.
    uint16_t affine_across;
    uint16_t affine_down;
    uint8_t squashed;
    // Reaches only the projected renderer; the flat ones get their height through y.
    int8_t lift_byte;
    // Non-zero keeps the flat path away from the pose renderer even when pose_valid is set.
    uint8_t bomb;
};

// The affine scales of a kart: its own, else the squashed or the natural ones.
uint16_t kart_across(uint16_t across, uint8_t squashed) {
    // Each axis is settled by itself: a squashed kart with 300 across and 0 down is drawn with 300
    // across and 384 down.
    return across ? across : squashed ? k_squashed_across
                                      : k_default_scale;
}
uint16_t kart_down(uint16_t down, uint8_t squashed) { return down ? down : squashed ? k_squashed_down
                                                                                    : k_default_scale; }

// The three pose bytes the character renderers take: {pose, bank, mirror}.
void kart_pose(uint8_t valid, uint16_t word, uint8_t flip, uint8_t view_frame, uint8_t pose[3]) {
    // A word of 0x0203 gives pose 3 in bank 2, with the mirror byte taken from the flip as it is.
    if (valid) {
        pose[0] = static_cast<uint8_t>(word & 0xFF);
        pose[1] = static_cast<uint8_t>(word >> 8);
        pose[2] = flip;
    } else {
        pose[0] = view_frame;
        pose[1] = 0;
        // Without a pose word the mirror follows from the view number: view 70 gives {70, 0, 1},
        // view 10 gives {10, 0, 0}.
        pose[2] = view_frame >= 64;
    }
}

// The common renderer choice of every kart.
int draw_kart(const world_sprite_context* context, const kart_draw& k) {
    const uint16_t s = lightning_step(k.lightning_scale);
    const uint16_t across = kart_across(k.affine_across, k.squashed);
    const uint16_t down = kart_down(k.affine_down, k.squashed);
    uint8_t pose[3];
    kart_pose(k.pose_valid, k.pose_word, k.pose_flip, k.view_frame, pose);
    orvane_software_frame* frame = context->frame;
    // Depth bands take precedence over every flat choice below. This renderer gets the lightning
    // scale as a separate argument, so across and down must not be multiplied by it first; it also
    // places the kart by the lifted point and ignores x and y.
    if (context->scene->depth_bands != nullptr)
        return orvane_character_render_driver_pose_projected(k.art, frame, context->scene->depth_bands, &k.point, pose,
                                                             s, across, down, k.lift_byte);
    // The flat renderers have no separate lightning argument, so from here on it is multiplied
    // into both axes. The cases below serve bombs and karts without a valid pose.
    if (k.pose_valid && !k.bomb)
        return orvane_character_render_driver_pose(k.art, frame, k.x, k.y, pose, scaled(across, s), scaled(down, s));
    // Both axes must be set for this case, unlike in kart_across and kart_down. With 300 across
    // and 0 down, the kart goes on to the squashed or the plain case.
    if (k.affine_across != 0 && k.affine_down != 0)
        return orvane_character_render_driver_view(k.art, frame, k.x, k.y, k.view_frame, scaled(k.affine_across, s),
                                                   scaled(k.affine_down, s));
    if (k.squashed)
        return orvane_character_render_driver_view(k.art, frame, k.x, k.y, k.view_frame,
                                                   scaled(k_squashed_across, s), scaled(k_squashed_down, s));
    return orvane_character_render_view_affine(k.art, frame, k.x, k.y, k.view_frame, 0, s);
}

bool has_images(const orvane_character_asset* art) {
    return art != nullptr && art->sheet != nullptr && art->frame_count > 0;
}

// Does not accept null; call it only after has_images has passed the same art.
bool has_pose_map(const orvane_character_asset* art) { return art->frame_table != nullptr; }

// The ground point's row moved to the kart's body: with depth bands the lift of the projection,
// else the height in whole rows.
int kart_offset(const world_sprite_context* context, const orvane_projected_point& ground, int32_t height,
                orvane_projected_point* lifted, int32_t* offset) {
    *lifted = ground;
    // The height is 16.16 and rows grow downward, so 5.5 rows up, 0x58000, gives an offset of -5.
    if (context->scene->depth_bands == nullptr) {
        *offset = -(height >> 16);
        return 1;
    }
    // The offset is then read back from the lifted point, so balloons and the flat position move
    // by the same number of rows as the projected kart.
    if (orvane_camera_projection_body(&ground, height, lifted) != 0) return 0;
    *offset = lifted->y - ground.y;
    return 1;
}

// Draws one opponent between two balloon passes, 0 before the kart and 1 after it, so the second
// pass lands over the kart. A model is tried first, and the sprite is drawn only when no model
// was.
int draw_opponent(const world_sprite_context* context, uint64_t index) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    // Entries come through world_sprite_add, which takes any index.
    if (index >= ORVANE_PRESENTATION_RACERS) return 0;
    const orvane_racer_pose& pose = p->racers[index];
    const orvane_character_asset* art = nullptr;
    // Missing bomb art is a failure, and it is tested before visibility, so it is reported for a
    // hidden bomb too. An ordinary opponent without art is merely skipped.
    if (pose.battle_bomb) {
        art = scene->battle_bomb;
        if (!has_images(art)) {
            orvane_diagnostic_printf("Battle opponent=%zu bomb graphics unavailable; reimport assets\n",
                                     static_cast<size_t>(index));
            return 0;
        }
    } else {
        art = index < ORVANE_RACE_SCENE_MAX_OPPONENTS ? scene->opponents[index] : nullptr;
    }
    if (!pose.visible || art == nullptr) return 1;

    // The scene's art is shared and read-only, so the palette, and for a bomb the walk view, are
    // changed in a local copy.
    orvane_character_asset copy = *art;
    // Declared outside the bomb branch because the copy prepared with it is drawn further down.
    uint8_t flashing_map[ORVANE_BOMB_POSE_MAP_LENGTH];
    if (pose.battle_bomb) {
        // The fuse makes the bomb flash: the same odd-frame step as its walk.
        if (bomb_walk_view(&copy, flashing_map, pose.bomb_flash_phase, pose.bomb_fuse, pose.view_frame,
                           pose.facing) == 0)
            return 0;
    }
    uint16_t palette[ORVANE_CHARACTER_PALETTE_COLOURS];
    // An asset that counts no palettes still accepts palette 0, hence the minimum of 1. For any
    // other asset the number must be below its count, even if the lookup itself succeeds.
    if (orvane_character_asset_palette(art, pose.palette, palette) == 0 ||
        pose.palette >= std::max<uint64_t>(art->palette_count, 1)) {
        orvane_diagnostic_printf("race scene opponent=%zu palette=%u unavailable; reimport assets\n",
                                 static_cast<size_t>(index), static_cast<unsigned>(pose.palette));
        return 0;
    }
    copy.palette = palette;

    orvane_projected_point ground{};
    // An opponent out of view is a success, but once its ground point projects, a failing lift in
    // the next step is an error.
    if (orvane_camera_projection_project(context->camera, context->projection, pose.x, pose.y, &ground) != 0) return 1;
    orvane_projected_point lifted{};
    int32_t offset = 0;
    if (!kart_offset(context, ground, pose.z, &lifted, &offset)) return 0;
    if (!render_balloons(scene, p, context->frame, &ground, offset, pose.balloon_heading, pose.balloon_count, 0))
        return 0;

    bool drawn = false;
    if (!pose.battle_bomb) {
        // The index is below ORVANE_RACE_SCENE_MAX_OPPONENTS here: any larger one got null art
        // above and has already returned.
        const uint32_t target = scene->opponent_models[index];
        drawn = render_driver_model(context, target, pose.x, pose.y, pose.z, pose.heading,
                                    lightning_step(pose.lightning_scale), pose.affine_across, pose.affine_down,
                                    pose.squashed, pose.palette_override.lift,
                                    pose.valid ? static_cast<uint32_t>(pose.pose_word >> 8) : 0u, offset) != 0;
    }
    if (!drawn) {
        // The ground point lies 32 columns and 32 rows inside the picture's top-left corner.
        // Ground (120, 100) with an offset of -5 places the corner at (88, 63).
        const int32_t x = ground.x - 32, y = ground.y + offset - 32;
        int ok = 0;
        if (has_images(&copy) && has_pose_map(&copy)) {
            ok = draw_kart(context, {&copy, lifted, x, y, pose.valid, pose.pose_word, pose.pose_flip, pose.view_frame,
                                     pose.lightning_scale, pose.affine_across, pose.affine_down, pose.squashed,
                                     pose.palette_override.lift, pose.battle_bomb});
        } else {
            // Art without images or a pose table cannot follow the kart's pose; only its lightning
            // scale is passed on.
            ok = orvane_character_render_affine(&copy, context->frame, x, y, 0, 0,
                                                lightning_step(pose.lightning_scale));
        }
        if (!ok) {
            orvane_diagnostic_printf("race scene opponent character failed\n");
            return 0;
        }
    }
    return render_balloons(scene, p, context->frame, &ground, offset, pose.balloon_heading, pose.balloon_count, 1);
}

// Draws the ghost as a model or, failing that, as a sprite, with no balloon passes. It does not go
// through draw_kart: with a pose table it uses the pose renderers even when its pose word is not
// valid, as kart_pose then builds the bytes from the view frame.
int draw_ghost(const world_sprite_context* context) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    if (p->ghost_and_overlays_hidden || !p->ghost_visible || scene->ghost == nullptr) return 1;
    orvane_projected_point ground{};
    if (orvane_camera_projection_project(context->camera, context->projection, p->ghost_x, p->ghost_y, &ground) != 0)
        return 1;
    const uint16_t s = lightning_step(p->ghost_lightning_scale);
    const orvane_model_placement placement =
        driver_model_placement(p->ghost_x, p->ghost_y, p->ghost_z, p->ghost_view_angle, s, p->ghost_affine_across,
                               p->ghost_affine_down, p->ghost_squashed, p->ghost_lift, 0);
    // A drawn model completes the ghost, so the sprite below is purely the fallback.
    if (render_bound_model(scene, p, context->camera, context->projection, context->frame, ORVANE_MODEL_BINDING_DRIVER,
                           scene->ghost_model, 0, p->ghost_pose_valid ? (p->ghost_pose_word & 0xFF) : 0u, &placement))
        return 1;

    const orvane_character_asset* art = scene->ghost;
    int ok = 0;
    if (has_images(art) && has_pose_map(art)) {
        orvane_character_asset copy = *art;
        uint16_t palette[ORVANE_CHARACTER_PALETTE_COLOURS];
        if (orvane_character_asset_palette(art, p->ghost_palette, palette) == 0) return 0;
        copy.palette = palette;
        uint8_t pose[3];
        kart_pose(p->ghost_pose_valid, p->ghost_pose_word, p->ghost_pose_flag, p->ghost_view_frame, pose);
        const uint16_t across = kart_across(p->ghost_affine_across, p->ghost_squashed);
        const uint16_t down = kart_down(p->ghost_affine_down, p->ghost_squashed);
        // As in draw_kart, the projected renderer takes the lightning scale separately, while the
        // flat one gets it multiplied into both axes.
        if (scene->depth_bands != nullptr) {
            orvane_projected_point lifted{};
            if (orvane_camera_projection_body(&ground, p->ghost_z, &lifted) != 0) return 0;
            ok = orvane_character_render_driver_pose_projected(&copy, context->frame, scene->depth_bands, &lifted,
                                                               pose, s, across, down, p->ghost_lift);
        } else {
            ok = orvane_character_render_driver_pose(&copy, context->frame, ground.x - 32,
                                                     ground.y - (p->ghost_z >> 16) - 32, pose, scaled(across, s),
                                                     scaled(down, s));
        }
    } else {
        ok = orvane_character_render(art, context->frame, ground.x - 32, ground.y - (p->ghost_z >> 16) - 32, 0, 0);
    }
    if (!ok) {
        orvane_diagnostic_printf("race scene ghost character failed\n");
        return 0;
    }
    return 1;
}

// Draws the player in the same layers as an opponent, but from the ground point already held in
// the context instead of projecting again. The caller must therefore have filled in player_ground
// and player_anchor for the current camera.
int draw_player(const world_sprite_context* context) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    // Balloons and the sprite move by both parts, whereas the model placement below gets
    // context->lift alone, along with the player's height.
    const int32_t lift = context->lift + context->kart_offset;
    const bool shown = context->player_visible && !p->ghost_and_overlays_hidden;
    const orvane_projected_point& ground = context->player_ground;
    if (shown && !p->player_hidden &&
        !render_balloons(scene, p, context->frame, &ground, lift, static_cast<uint16_t>(p->balloon_heading),
                         p->balloon_count, 0))
        return 0;
    const orvane_character_asset* art = scene->player;
    // Tested before the return for a player who is not shown, so missing bomb art fails the queue
    // even then.
    if (p->battle_bomb) {
        art = scene->battle_bomb;
        if (!has_images(art)) {
            orvane_diagnostic_printf("Battle player bomb graphics unavailable; reimport assets\n");
            return 0;
        }
    }
    if (!shown) return 1;

    const uint16_t s = lightning_step(p->lightning_scale);
    bool drawn = false;
    if (!p->battle_bomb && !p->player_hidden) {
        const orvane_model_placement placement =
            driver_model_placement(p->player_x, p->player_y, p->player_z, p->player_view_angle, s, p->affine_across,
                                   p->affine_down, p->squashed, p->palette_override.lift, context->lift);
        drawn = render_bound_model(scene, p, context->camera, context->projection, context->frame,
                                   ORVANE_MODEL_BINDING_DRIVER, scene->player_model, 0,
                                   p->pose_valid ? (p->pose_word & 0xFF) : 0u, &placement) != 0;
    }
    if (!drawn) {
        // A hidden player skips the model as well, so this is where that case ends: neither
        // balloon pass runs for it.
        if (p->player_hidden) return 1;
        const int32_t x = ground.x - 32, y = ground.y + lift - 32;
        // A sheet below 16 * 32 = 512 bytes counts as unusable here, like missing images or a
        // missing pose table. The simple affine drawing then takes over, with no pose or squash.
        if (!has_images(art) || !has_pose_map(art) || art->sheet_bytes < 16 * 32) {
            if (!orvane_character_render_affine(scene->player, context->frame, x, y, 0, 0, s)) {
                orvane_diagnostic_printf("race scene character failed\n");
                return 0;
            }
        } else {
            orvane_character_asset copy = *art;
            uint8_t walk_map[ORVANE_BOMB_POSE_MAP_LENGTH];
            if (p->battle_bomb &&
                !bomb_walk_view(&copy, walk_map, p->bomb_step, p->player_speed, p->view_frame, p->bomb_pose))
                return 0;
            uint16_t palette[ORVANE_CHARACTER_PALETTE_COLOURS];
            if (orvane_character_asset_palette(art, p->palette, palette) == 0 ||
                p->palette >= std::max<uint64_t>(art->palette_count, 1)) {
                orvane_diagnostic_printf("race scene character=%u palette=%u banks=%zu unavailable; reimport assets\n",
                                         static_cast<unsigned>(art->character), static_cast<unsigned>(p->palette),
                                         static_cast<size_t>(art->palette_count));
                return 0;
            }
            copy.palette = palette;
            // The two positions serve different paths: the anchor is used with depth bands, x and
            // y without them.
            kart_draw k{&copy, context->player_anchor, x, y, p->pose_valid, p->pose_word, p->pose_flag, p->view_frame,
                        p->lightning_scale, p->affine_across, p->affine_down, p->squashed, p->palette_override.lift,
                        p->battle_bomb};
            // Clearing the flag makes kart_pose use bank 0 and take the mirror from the view
            // number.
            if (p->battle_bomb) k.pose_valid = 0;  // a bomb's pose is its view frame
            if (!draw_kart(context, k)) {
                orvane_diagnostic_printf("race scene directional character failed\n");
                return 0;
            }
        }
    }
    return render_balloons(scene, p, context->frame, &ground, lift, static_cast<uint16_t>(p->balloon_heading),
                           p->balloon_count, 1);
}

// Projects a ground point and lifts it by a height; false when either step leaves it out.
bool lifted_point(const world_sprite_context* context, int32_t x, int32_t y, int32_t height,
                  orvane_projected_point* out) {
    // The output may be used only after true. The item, box and attack drawings treat false as out
    // of view and return 1, so for them a failing lift is not an error as it is for karts.
    orvane_projected_point ground{};
    if (orvane_camera_projection_project(context->camera, context->projection, x, y, &ground) != 0) return false;
    return orvane_camera_projection_body(&ground, height, out) == 0;
}

int draw_item(const world_sprite_context* context, const world_sprite& entry) {
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_item_art* art = context->scene->item_art;
    orvane_software_frame* frame = context->frame;
    // Any kind other than green shell or banana selects the red shells, so draw_entry must pass
    // only the three item kinds here.
    const orvane_presentation_item_actor* pool = entry.kind == WORLD_SPRITE_GREEN_SHELL ? p->green_shells
                                                 : entry.kind == WORLD_SPRITE_BANANA    ? p->bananas
                                                                                        : p->red_shells;
    if (entry.index >= ORVANE_PRESENTATION_ITEM_ACTORS) return 0;
    const orvane_presentation_item_actor& item = pool[entry.index];
    orvane_projected_point point{};
    if (!lifted_point(context, item.x, item.y, item.z, &point)) return 1;
    switch (entry.kind) {
        case WORLD_SPRITE_GREEN_SHELL:
            return orvane_green_shell_render_projected(art, frame, point.x, point.y, item.detail, point.depth);
        case WORLD_SPRITE_BANANA:
            return orvane_banana_render_projected(art, frame, point.x, point.y, point.depth);
        default:
            // These actors share the red shell pool and its queue kind, so only the actor's own
            // kind word tells them apart.
            if (item.kind == 0x8403)
                return orvane_nettik_shell_render_projected(art, frame, point.x, point.y, item.detail, point.depth);
            return orvane_red_shell_render_projected(art, frame, point.x, point.y, item.detail, point.depth);
    }
}

int draw_fantel_attack(const world_sprite_context* context, uint64_t index) {
    if (index >= ORVANE_FANTEL_ATTACK_SLOTS) return 0;
    const orvane_fantel_attack& attack = context->presentation->fantel_attacks[index];
    orvane_projected_point point{};
    if (!lifted_point(context, attack.x_q16, attack.y_q16, attack.height_q16, &point)) return 1;
    // The top bit of the direction word mirrors the ghost across.
    return orvane_fantel_attack_render(context->scene->item_art, context->frame, point.x, point.y,
                                       static_cast<uint8_t>(attack.angle >> 15), 0);
}

// The race clock goes to the renderer alike for every box; no separate phase is kept per box.
int draw_item_box(const world_sprite_context* context, uint64_t index) {
    if (index >= ORVANE_PRESENTATION_ITEM_BOXES) return 0;
    const orvane_presentation_item_box& box = context->presentation->item_boxes[index];
    orvane_projected_point point{};
    if (!lifted_point(context, box.x, box.y, box.z, &point)) return 1;
    return orvane_item_box_render_projected(context->scene->item_box, context->frame, point.x, point.y,
                                            context->presentation->race_clock, point.depth);
}

// Without a precise anchor the effect uses the same ground row, lift and kart offset as
// draw_player, but not the 32 pixel corner shift, so it stays with the kart when that is lifted.
int draw_lightning(const world_sprite_context* context) {
    const orvane_race_scene* scene = context->scene;
    const uint8_t frame_index = context->presentation->lightning_frame;
    if (context->precise_anchor != nullptr)
        return orvane_lightning_effect_render_positioned(scene->lightning, scene->item_art, context->frame,
                                                         context->precise_anchor->x, context->precise_anchor->y,
                                                         frame_index);
    return orvane_lightning_effect_render(scene->lightning, scene->item_art, context->frame, context->player_ground.x,
                                          context->player_ground.y + context->lift + context->kart_offset,
                                          frame_index);
}

int draw_entry(const world_sprite_context* context, const world_sprite& entry) {
    // The kind is turned into a table index, so the kinds from lava bubble to fantel must stay
    // contiguous and in the order of orvane_hazard_renderers. A kind added inside that range needs
    // a table entry at the same place.
    if (entry.kind >= WORLD_SPRITE_LAVA_BUBBLE && entry.kind <= WORLD_SPRITE_FANTEL)
        return orvane_hazard_renderers[entry.kind - WORLD_SPRITE_LAVA_BUBBLE](
            context->scene, context->presentation, context->camera, context->projection, context->frame,
            static_cast<int64_t>(entry.index));
    switch (entry.kind) {
        case WORLD_SPRITE_FANTEL_ATTACK:
            return draw_fantel_attack(context, entry.index);
        case WORLD_SPRITE_GREEN_SHELL:
        case WORLD_SPRITE_BANANA:
        case WORLD_SPRITE_RED_SHELL:
            return draw_item(context, entry);
        case WORLD_SPRITE_ITEM_BOX:
            return draw_item_box(context, entry.index);
        case WORLD_SPRITE_LIGHTNING:
            return draw_lightning(context);
        case WORLD_SPRITE_OPPONENT:
            return draw_opponent(context, entry.index);
        case WORLD_SPRITE_GHOST:
            return draw_ghost(context);
        case WORLD_SPRITE_PLAYER:
            return draw_player(context);
        // Both kinds carry the same sort of index and share one renderer; the last argument tells
        // it whether the rider is wanted.
        case WORLD_SPRITE_SCENERY:
        case WORLD_SPRITE_SCENERY_RIDER:
            return render_course_scenery(context->scene, context->camera, context->projection, context->frame,
                                         context->presentation, static_cast<int64_t>(entry.index),
                                         entry.kind == WORLD_SPRITE_SCENERY_RIDER);
        // An unknown kind counts as a failure, which also stops the entries behind it.
        default:
            return 0;
    }
}

int compare_entries(const void* a, const void* b) {
    return world_sprite_compare(static_cast<const world_sprite*>(a), static_cast<const world_sprite*>(b));
}

}  // namespace

// Open to other sprite sources as well as the racers here. The index is stored as given, and its
// range is checked by the drawing functions that use it, not at this point.
int world_sprite_add(world_sprite* queue, size_t* count, const world_sprite_context* context, uint32_t kind,
                     uint64_t index, int32_t x, int32_t y) {
    if (queue == nullptr || count == nullptr || context == nullptr || context->scene == nullptr) return 0;
    return add_projected(queue, count, context, kind, index, x, y);
}

// Adds opponents from the highest index down, then the ghost, then the player. At equal depth a
// later entry is drawn later, so the player covers the ghost, the ghost covers opponents, and
// opponent 0 covers opponent 1. A return of 0 leaves the entries added so far in the queue.
int add_racer_sprites(const world_sprite_context* context, world_sprite* queue, size_t* count) {
    if (context == nullptr || context->presentation == nullptr || context->scene == nullptr) return 0;
    const orvane_gp_race_presentation* p = context->presentation;
    const orvane_race_scene* scene = context->scene;
    uint64_t n = p->ghost_and_overlays_hidden ? 0 : p->racer_count;
    // The smallest of the three limits keeps the loop inside the racer array: 7 racers with 3
    // scene opponents give 3. Hidden overlays have already made it 0.
    n = std::min<uint64_t>({n, scene->opponent_count, ORVANE_PRESENTATION_RACERS});
    for (uint64_t i = n; i-- > 0;) {
        const orvane_racer_pose& pose = p->racers[i];
        if (pose.visible && !world_sprite_add(queue, count, context, WORLD_SPRITE_OPPONENT, i, pose.x, pose.y))
            return 0;
    }
    // The same conditions as at the start of draw_ghost, so a ghost that would not be drawn takes
    // up no slot.
    if (!p->ghost_and_overlays_hidden && p->ghost_visible && scene->ghost != nullptr &&
        !world_sprite_add(queue, count, context, WORLD_SPRITE_GHOST, 0, p->ghost_x, p->ghost_y))
        return 0;
    if (context->player_visible && !p->ghost_and_overlays_hidden && !p->player_hidden &&
        !world_sprite_add(queue, count, context, WORLD_SPRITE_PLAYER, 0, p->player_x, p->player_y))
        return 0;
    return 1;
}

// Larger depths come first, then lower order numbers. It compares the plain depth; precise_depth
// serves only the depth test while drawing.
int world_sprite_compare(const world_sprite* a, const world_sprite* b) {
    if (a->depth != b->depth) return a->depth > b->depth ? -1 : 1;
    if (a->order != b->order) return a->order < b->order ? -1 : 1;
    return 0;
}

void world_sprite_sort(world_sprite* queue, size_t count) {
    // qsort does not promise to keep equal elements in order, so without the order number in the
    // comparison, sprites at equal depth could swap places between frames.
    if (queue != nullptr && count > 1) std::qsort(queue, count, sizeof(world_sprite), compare_entries);
}

// Draws the queue in the order given and does not sort it. The first failure ends the loop, and
// what was drawn before it stays in the frame.
int world_sprite_draw_queue(const world_sprite_context* context, const world_sprite* queue, size_t count) {
    if (context == nullptr || context->scene == nullptr || context->presentation == nullptr ||
        context->frame == nullptr || (queue == nullptr && count > 0))
        return 0;
    // Over a 3D ground the sprites are depth tested against it, and leave their depths in the
    // second plane for the models drawn after them.
    orvane_software_depth_target target{};
    const orvane_scene_3d* scene_3d = context->scene->scene_3d;
    if (scene_3d != nullptr && scene_3d->depth != nullptr && scene_3d->target.pixels != nullptr) {
        target = {scene_3d->depth, scene_3d->width, 0, scene_3d->depth2};
        // The frame now points at a local record, so every way out after this line must pass the
        // reset at the end.
        context->frame->depth = &target;
    }
    int ok = 1;
    for (size_t i = 0; i < count && ok; ++i) {
        // Set before the entry is drawn, because the renderers reach this record through the
        // frame. Without a 3D depth buffer the record is not attached and the value goes unused.
        target.current = static_cast<uint32_t>(queue[i].precise_depth);
        ok = draw_entry(context, queue[i]);
    }
    // Runs after a failure too, since the loop ends through ok instead of returning. A frame that
    // arrived with its own depth target leaves without one.
    context->frame->depth = nullptr;
    return ok;
}
