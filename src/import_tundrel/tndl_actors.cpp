/*
 * Places the actors of one course in the model being built, as meshes plus one object row per
 * instance. Control starts in tndl_objects, which keeps the course's counters on its stack and
 * lends them to each actor family through a pass, so mesh numbers and limits run on across
 * families. The table-driven props are handled here: each row matching the course is drawn once
 * into a mesh, its places are read, and properties and then the object row are written for every
 * place. The remaining functions supply the shared conventions for position, turn and spin, and
 * build the texture segment that textured props address.
 */
#include "import_tundrel/tndl_actors.h"

#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_course.h"

// The row index is the course index. Rows 12 to 19 are not written out and so are all zero, which
// reads as no blocks; row 9 uses all twelve entries and has no closing 0.
const uint32_t tndl_actor_texture_blocks[20][12] = {
    {0x4F45C, 0x56408, 0x5662C, 0x5688C, 0x56AD0, 0x56CF0, 0x56EC8, 0x57084, 0x57288, 0x57590},
    {},
    {0x50FCC},
    {},
    {0x4F7A4},
    {0x513CC, 0x51820},
    {},
    {0x4FB3C, 0x50D50, 0x56408, 0x5662C, 0x5688C, 0x56AD0, 0x56CF0, 0x56EC8, 0x57084, 0x57288, 0x57590},
    {0x50468, 0x50678},
    {0x4FE28, 0x50118, 0x51C54, 0x51FD8, 0x5232C, 0x526B8, 0x52A20, 0x52D3C, 0x5300C, 0x532F8, 0x5363C, 0x53950},
    {},
    {0x53C34, 0x53F74, 0x54270, 0x54518, 0x5488C},
};

namespace {

// One row describes one mesh and where it stands. The lists, texture and palette are segmented
// addresses with the segment number in the top byte, while spawn_list is a bare offset into
// segment 6.
struct prop_family {
    uint8_t course;
    uint8_t actor;
    int16_t filter;       // -1: none
    uint32_t spawn_list;  // 0: one prop at the fixed position
    int16_t fixed[3];
    // The second list, when not 0, is drawn into the same mesh after the first.
    uint32_t lists[2];
    uint32_t texture;
    uint32_t palette;
    uint8_t billboard;
    uint8_t hazard;  // source units
    uint8_t spin;    // degrees per source frame
    // Must be 8 or 10: it is both the stride of the spawn list and what selects the mask for the
    // kind word.
    uint8_t record_size;
    uint8_t alpha;
    // Index into kReactions, so it must stay within 0 to 3.
    uint8_t reaction;
};

constexpr uint32_t kPalette = 0x0D004C68;
// Table order decides mesh numbering. Rows may share a spawn list and split it by filter, as the
// three rows of course 6 do with kinds 0, 1 and 2. Keep the array size equal to the number of
// rows: a missing one would be zero-filled and place an empty prop at the origin of course 0.
constexpr prop_family kProps[31] = {
    {0, 0x02, -1, 0x9570, {}, {0x06006A68, 0}, 0, kPalette, 1, 3, 0, 8, 0, 0},
    {0, 0x08, -1, 0x9518, {}, {0x06006990, 0}, 0x03009800, 0, 1, 5, 0, 8, 0, 1},
    {0, 0x17, -1, 0, {150, 40, -1300}, {0x06009330, 0}, 0, 0, 0, 0, 1, 8, 0, 0},
    {0, 0x17, -1, 0, {2520, 0, 1240}, {0x06009330, 0}, 0, 0, 0, 0, 1, 8, 0, 0},
    {2, 0x21, -1, 0x9290, {}, {0x060090C8, 0}, 0, kPalette, 1, 3, 0, 8, 0, 0},
    {3, 0x90, -1, 0, {-1765, 45, 70}, {0x0600A9D8, 0}, 0, 0, 0, 0, 0, 8, 0, 0},
    {4, 0x03, -1, 0x180A0, {}, {0x06015B48, 0}, 0, kPalette, 1, 3, 0, 8, 0, 0},
    {5, 0x1D, -1, 0x7718, {}, {0x060075A0, 0}, 0, 0, 1, 3, 0, 8, 0, 0},
    {6, 0x19, 0, 0x18F70, {}, {0x060186A8, 0x060185E8}, 0, 0, 0, 3, 0, 8, 0, 0},
    {6, 0x19, 1, 0x18F70, {}, {0x060189F8, 0x06018938}, 0, 0, 0, 3, 0, 8, 0, 0},
    {6, 0x19, 2, 0x18F70, {}, {0x06018D48, 0x06018C88}, 0, 0, 0, 3, 0, 8, 0, 0},
    {7, 0x1C, 6, 0xDA78, {}, {0x0600D578, 0}, 0, kPalette, 1, 0, 0, 8, 0, 0},
    {7, 0x04, 7, 0xDA78, {}, {0x0600D4A0, 0}, 0, kPalette, 1, 3, 0, 8, 0, 0},
    {7, 0x08, -1, 0xD9F0, {}, {0x0600D850, 0}, 0x0300A000, 0, 1, 5, 0, 8, 0, 1},
    {8, 0x1A, -1, 0xFE80, {}, {0x0600FC70, 0}, 0, kPalette, 1, 3, 0, 8, 0, 0},
    {9, 0x13, -1, 0x14330, {}, {0x06013F20, 0}, 0, kPalette, 1, 0, 0, 8, 0, 0},
    {11, 0x1E, 5, 0x22F08, {}, {0x06008528, 0}, 0, 0, 1, 3, 0, 8, 0, 0},
    {11, 0x1F, 6, 0x22F08, {}, {0x06008628, 0}, 0, 0, 1, 3, 0, 8, 0, 0},
    {11, 0x20, 7, 0x22F08, {}, {0x06008728, 0}, 0, 0, 1, 3, 0, 8, 0, 0},
    {14, 0x22, -1, 0, {-131, 83, 286}, {0x0600CA60, 0}, 0, 0, 0, 0, 1, 8, 0, 0},
    {14, 0x22, -1, 0, {-2353, 72, -1608}, {0x0600CA60, 0}, 0, 0, 0, 0, 1, 8, 0, 0},
    {14, 0x22, -1, 0, {-2622, 79, 739}, {0x0600CA60, 0}, 0, 0, 0, 0, 1, 8, 0, 0},
    {9, 0x12, 0, 0x14200, {}, {0x06013C00, 0}, 0, 0, 1, 0, 0, 8, 1, 0},
    {9, 0x12, 1, 0x14200, {}, {0x06013CA0, 0}, 0, 0, 1, 0, 0, 8, 1, 0},
    {9, 0x12, 2, 0x14200, {}, {0x06013D20, 0}, 0, 0, 1, 0, 0, 8, 1, 0},
    {9, 0x12, 3, 0x14200, {}, {0x06013DA0, 0}, 0, 0, 1, 0, 0, 8, 1, 0},
    {9, 0x12, 4, 0x14200, {}, {0x06013E20, 0}, 0, 0, 1, 0, 0, 8, 1, 0},
    {18, 0x19, 0, 0x13F78, {}, {0x06010CC0, 0}, 0, 0, 1, 0, 0, 10, 1, 0},
    {18, 0x19, 4, 0x13F78, {}, {0x06011DC8, 0}, 0, 0, 1, 0, 0, 10, 1, 0},
    {18, 0x19, 5, 0x13F78, {}, {0x06012EF0, 0}, 0, 0, 1, 0, 0, 10, 1, 0},
    {18, 0x19, 6, 0x13F78, {}, {0x060138D0, 0}, 0, 0, 0, 0, 0, 10, 1, 0},
};

constexpr const char* kReactions[4] = {"bump", "spin", "tumble", "squash"};

}  // namespace

ri_buffer* tndl_actor_textures(ri_context* ctx, uint32_t course) {
    // The leading zeros make buffer offsets equal segment offsets, so the address 0x03009800 lands
    // 0x800 bytes into the first decoded block.
    ri_buffer* out = ri_buf_zero(ctx, TNDL_ACTOR_TEXTURE_START);
    if (course >= 20) return out;
    for (const uint32_t entry : tndl_actor_texture_blocks[course]) {
        if (entry == 0) break;
        const uint64_t offset = uint64_t{entry} + TNDL_ACTOR_TEXTURE_BASE;
        // This has to come before the decode, because the remaining size passed there is an
        // unsigned subtraction that would wrap.
        if (offset >= ctx->source_size) ri_fail(ctx, "TNDL: actor texture outside the cartridge");
        ri_buffer* block = tndl_mio0(ctx, ctx->source + offset, ctx->source_size - offset);
        ri_put_buf(ctx, out, block);
        ri_buf_free(ctx, block);
        // The outer modulo keeps an aligned length unpadded: a length ending in 5 gets 11 zero
        // bytes, one ending in 0 gets none.
        ri_put_zero(ctx, out, (16 - out->length % 16) % 16);
    }
    return out;
}

void tndl_collidable(const tndl_actor_pass* pass) {
    if (*pass->collidables >= TNDL_COLLIDABLE_LIMIT)
        ri_fail(pass->course->context, "%s: more than 64 collidable actors", pass->course->name);
    ++*pass->collidables;
}

// 11930465 is 2^32 / 360 rounded, so a full turn is 2^32 and the shift halves the rate for ticks;
// 1 degree gives 5965232. The 32-bit product wraps from 360 degrees upward.
uint32_t tndl_spin_rate(uint32_t degrees_per_frame) { return (degrees_per_frame * 11930465u) >> 1; }

void tndl_actor_position(int32_t x, int32_t y, int32_t z, int32_t out[3]) {
    out[0] = tndl_course_metres(x);
    out[1] = tndl_course_metres(z);
    out[2] = tndl_course_metres(y);
}

void tndl_objs_row(frrw_model_builder* b, uint32_t actor_code, uint32_t mesh_id, const int32_t position[3],
                   uint32_t heading, int32_t scale, uint32_t route, uint32_t first_property) {
    int32_t sine = 0, cosine = 0x40000000;
    // A quaternion holds the sine and cosine of half the angle, hence the division: a quarter turn
    // of 0x4000 looks up 0x2000.
    if (heading != 0) orvane_fixed_3d_sincos(static_cast<uint16_t>(heading / 2), &sine, &cosine);
    const int32_t turn[2] = {sine, cosine};
    tndl_objs_row_turned(b, actor_code, mesh_id, position, turn, scale, route, first_property);
}

void tndl_objs_row_turned(frrw_model_builder* b, uint32_t actor_code, uint32_t mesh_id, const int32_t position[3],
                          const int32_t turn[2], int32_t scale, uint32_t route, uint32_t first_property) {
    const uint32_t s = static_cast<uint32_t>(scale);
    // The last word counts the properties added since first_property, so an actor's properties
    // must be written just before its row, with no other actor's in between.
    const uint32_t row[16] = {0x54370000u | actor_code, 96, mesh_id,
                              static_cast<uint32_t>(position[0]), static_cast<uint32_t>(position[1]),
                              static_cast<uint32_t>(position[2]), 0, 0, static_cast<uint32_t>(turn[0]),
                              static_cast<uint32_t>(turn[1]), s, s, s, route, first_property,
                              b->tables[FRRW_PROP].row_count - first_property};
    frrw_words(b, FRRW_OBJS, row, 16);
}

void tndl_vehicle_track_count(const tndl_actor_pass* pass) {
    if (pass->vehicle_tracks == nullptr) return;
    if (*pass->vehicle_tracks == TNDL_VEHICLE_TRACK_LIMIT)
        ri_fail(pass->course->context, "%s: too many vehicle routes", pass->course->name);
    ++*pass->vehicle_tracks;
}

void tndl_facing(const int32_t from[3], const int32_t to[3], int32_t turn[2]) {
    turn[0] = 0, turn[1] = 0x40000000;
    // Widened to 64 bits first, since the difference of two 32-bit coordinates can overflow.
    const orvane_fixed_3d_wide_vec d{int64_t{to[0]} - from[0], int64_t{to[1]} - from[1], 0};
    orvane_fixed_3d_vec u{};
    if (orvane_fixed_3d_normalize(&d, &u) == 0) return;
    // An unturned actor faces +y. Adding that unit vector to the wanted direction gives the
    // half-angle without trigonometry: for a target along +x the pair is (-1, 1), which normalises
    // to about (-0.707, 0.707), a quarter turn clockwise seen from above.
    const orvane_fixed_3d_wide_vec half{-int64_t{u.x}, int64_t{0x40000000} + u.y, 0};
    orvane_fixed_3d_vec q{};
    // Straight back the two vectors cancel and nothing is left to normalise, so the half turn is
    // set by hand.
    if (orvane_fixed_3d_normalize(&half, &q) == 0) {
        turn[0] = 0x40000000, turn[1] = 0;
        return;
    }
    turn[0] = q.x, turn[1] = q.y;
}

uint32_t tndl_spawn_list(ri_context* ctx, const char* name, const segment_table* segments, uint32_t offset,
                         uint32_t record_size, int32_t filter, int16_t (*out)[3]) {
    const tndl_segment_view& view = segments->views[6];
    const uint32_t mask = record_size == 10 ? 0x0F : 0xFF;
    uint32_t count = 0;
    for (uint32_t i = 0;; ++i) {
        // Counts records read, including filtered ones, so the end mark must be among the first
        // 512. This also keeps writes within an output array of TNDL_SPAWN_LIMIT places.
        if (i == TNDL_SPAWN_LIMIT) ri_fail(ctx, "%s: unterminated spawn list", name);
        const uint8_t* r = ri_at(ctx, view.data, view.size, uint64_t{offset} + uint64_t{i} * record_size, record_size);
        if (tndl_be16(r) == 0x8000) return count;
        // With 10-byte records only the low four bits count, so a kind word of 0x14 matches filter
        // 4.
        if (filter >= 0 && (tndl_be16(r + 6) & mask) != static_cast<uint32_t>(filter)) continue;
        out[count][0] = static_cast<int16_t>(tndl_be16(r));
        out[count][1] = static_cast<int16_t>(tndl_be16(r + 2));
        out[count][2] = static_cast<int16_t>(tndl_be16(r + 4));
        ++count;
    }
}

void tndl_scenery_props(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    for (const prop_family& row : kProps) {
        if (row.course != pass->course_index) continue;
        // Checked before any drawing, as each matching row uses up one mesh number even if its
        // spawn list turns out empty.
        tndl_scenery_check(pass);
        auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
        char name[96];
        std::snprintf(name, sizeof name, "%s actor 0x%02X", b->name, row.actor);
        tndl_draw_init(d, ctx, name, pass->segments);
        d->texturing = 1;
        const tndl_flipbook_row* flipbook = nullptr;
        if (row.texture != 0) {
            flipbook = tndl_flipbook_of(pass->course_index, row.actor);
            // The mesh is drawn with the flipbook's first frame, while the mesh writer below gets
            // the unshifted address as the base for its swaps.
            d->texture_address = row.texture + (flipbook != nullptr ? uint32_t{flipbook->frame_bytes} * flipbook->first_frame : 0);
            d->format = TNDL_FMT_CI;
            d->texel_size = 1;
            d->tile_width = 32;
            d->tile_height = 64;
        }
        d->palette_address = row.palette;
        d->alpha_flag = row.alpha != 0 ? 16 : 0;
        if (row.lists[0] != 0) draw_list(d, row.lists[0], 0);
        if (row.lists[0] != 0 && row.lists[1] != 0) draw_list(d, row.lists[1], 0);
        const uint32_t mesh_id = tndl_flipbook_mesh_write(pass, d, flipbook, row.texture);

        ri_buffer* spawned = ri_buf_zero(ctx, sizeof(int16_t[3]) * TNDL_SPAWN_LIMIT);
        auto* places = reinterpret_cast<int16_t(*)[3]>(spawned->data);
        uint32_t count = 1;
        // A fixed prop is a list of one place and ignores record size and filter.
        if (row.spawn_list == 0) {
            for (int k = 0; k < 3; ++k) places[0][k] = row.fixed[k];
        } else {
            count = tndl_spawn_list(ctx, name, pass->segments, row.spawn_list, row.record_size, row.filter, places);
        }
        for (uint32_t i = 0; i < count; ++i) {
            int32_t position[3];
            tndl_actor_position(places[i][0], places[i][1], places[i][2], position);
            int32_t floor = 0;
            // Props from spawn lists are only ever raised to the floor, never lowered; fixed props
            // keep their height.
            if (row.spawn_list != 0 && ground != nullptr && ground->floor != nullptr &&
                ground->floor(ground->state, position, &floor) != 0 && floor > position[2])
                position[2] = floor;
            // Taken before the first property of this instance, so that its row refers to its own
            // properties.
            const uint32_t first = b->tables[FRRW_PROP].row_count;
            if (row.billboard != 0) frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
            if (row.spin != 0) {
                frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "spin"), 0);
                const int32_t axis[3] = {0, 0, 0x10000};
                frrw_property_vector(b, "tova:motion-axis", axis);
                frrw_property(b, "tova:spin-rate", FRRW_PROP_INT, tndl_spin_rate(row.spin), 0);
            }
            // The course-wide limit is charged per instance, not per table row, and only for props
            // with a hazard radius.
            if (row.hazard != 0) {
                tndl_collidable(pass);
                frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16,
                              static_cast<uint32_t>(tndl_course_metres(row.hazard)), 0);
                // Reaction 0 writes no property at all, so "bump" is never written from here.
                if (row.reaction != 0)
                    frrw_property(b, "tova:hazard-reaction", FRRW_PROP_STRING, frrw_string(b, kReactions[row.reaction]), 0);
            }
            tndl_objs_row(b, row.actor, mesh_id, position, 0, 0x10000, 0xFFFFFFFFu, first);
        }
        ri_buf_free(ctx, spawned);
    }
}

#include "import_tundrel/tndl_fire.h"

void tndl_objects(frrw_model_builder* course, const segment_table* segments, uint32_t course_index,
                  const tndl_actor_ground* ground) {
    // The pass points at these locals, so nothing may keep it beyond this call.
    uint32_t meshes = 0;
    uint32_t collidables = 0;
    uint32_t tracks = 0;
    tndl_actor_pass pass{course, segments, course_index, &meshes, &collidables, &tracks};
    tndl_scenery_props(&pass, ground);
    // The order of the calls from here on fixes the mesh ids, because all families draw from one
    // counter; moving a family renumbers the meshes of those after it.
    if (course_index == 11 || course_index == 18) tndl_convoys(&pass, ground);
    if (course_index == 4 || course_index == 6) tndl_walkers(&pass, ground);
    switch (course_index) {
        case 1: tndl_falling_rocks(&pass, ground); break;
        case 2: tndl_crushing_blocks(&pass); break;
        case 4:
            tndl_orbiter(&pass, ground);
            tndl_flags(&pass);
            break;
        case 5: tndl_snowmen(&pass); break;
        case 6: tndl_seagulls(&pass); break;
        case 9: tndl_moles(&pass); break;
        case 12: tndl_penguins(&pass, ground); break;
        case 13: tndl_gnashets(&pass, ground); break;
        default: break;
    }
    // Bomb karts stand between the two switches, which is why courses 2 and 13 appear in both:
    // course 13 gets its Gnashets, then the karts, then the neon signs.
    tndl_bomb_karts(&pass, ground);
    switch (course_index) {
        case 2: tndl_fire_statues(&pass); break;
        case 3: tndl_fantels(&pass, ground); break;
        case 8: tndl_balloon(&pass); break;
        case 13: tndl_neon_signs(&pass); break;
        default: break;
    }
    if (course_index == 10) tndl_traffic(&pass, ground);
}
