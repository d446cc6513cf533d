/*
 * Writes scenery meshes and the rigs that move them. Sprite flipbooks and armatures take the same
 * path: geometry is drawn into a tndl_draw with a node number per vertex, tndl_scenery_mesh_write
 * stores the mesh, and write_rig stores one pose per frame and node under the same id. Armatures
 * first go through tndl_armature_parse and armature_pose, which turn a part list and an animation
 * frame into rotations and translations. Mesh ids come from a counter shared through the pass, so
 * its limit must be checked before a mesh is written.
 */
#include "import_tundrel/tndl_rig.h"

#include <cstdio>
#include <cstring>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_bytes.h"

// The counter is the next mesh's index and fills the low 8 bits of its id; past 255 it would run
// into the course bits.
void tndl_scenery_check(const tndl_actor_pass* pass) {
    if (*pass->scenery_meshes >= TNDL_SCENERY_MESH_LIMIT)
        ri_fail(pass->course->context, "%s: more than 256 scenery meshes", pass->course->name);
}

uint32_t tndl_scenery_mesh_id(const tndl_actor_pass* pass) {
    return 0x54500000u | (pass->course_index + 1) << 8 | *pass->scenery_meshes;
}

uint32_t tndl_scenery_material_base(const tndl_actor_pass* pass) {
    // Leaves 16 material ids for each mesh: course index 13, mesh 5 starts at 0x5460E050 and mesh
    // 6 at 0x5460E060.
    return 0x54600000u | (pass->course_index + 1) << 12 | *pass->scenery_meshes << 4;
}

uint32_t tndl_scenery_mesh_write(const tndl_actor_pass* pass, tndl_draw* d) {
    const uint32_t mesh_id = tndl_scenery_mesh_id(pass);
    write_mesh_shaded(d, mesh_id, tndl_scenery_material_base(pass), 0, 0);
    // Both ids above come from the counter, so it moves only after the mesh is written.
    ++*pass->scenery_meshes;
    return mesh_id;
}

uint32_t tndl_flipbook_mesh_write(const tndl_actor_pass* pass, tndl_draw* d, const tndl_flipbook_row* flipbook,
                                  uint32_t base_texture) {
    if (flipbook == nullptr) return tndl_scenery_mesh_write(pass, d);
    ri_context* ctx = pass->course->context;
    ri_buffer* swaps = ri_buf(ctx);
    const uint32_t count = flipbook_swaps(d, flipbook, base_texture, swaps);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    if (count != 0)
        write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, nullptr, 0, 0, nullptr, swaps, count);
    ri_buf_free(ctx, swaps);
    return mesh_id;
}

// Lays out a header, one node byte per vertex, padding, the clip with its poses, then the swaps.
// Clip and swaps are optional, but a buffer that does not match its count fails the import.
void write_rig(ri_context* ctx, uint32_t vertex_count, uint32_t mesh_id, const uint8_t* node_map, uint32_t node_count,
               uint32_t frames, const ri_buffer* poses, const ri_buffer* swaps, uint32_t swap_count) {
    const uint32_t nodes = node_count == 0 ? 1 : node_count;
    ri_buffer* rig = ri_buf(ctx);
    ri_put(ctx, rig, "RIG1", 4);
    ri_words(ctx, rig, 7, vertex_count, nodes, frames != 0 ? 1u : 0u, nodes * frames, swap_count, 0u, 0u);
    if (node_map != nullptr) ri_put(ctx, rig, node_map, vertex_count);
    else
        for (uint32_t i = 0; i < vertex_count; ++i) ri_u8(ctx, rig, 255);
    // Pads the node bytes to a multiple of 4: 6 vertices take 2 zero bytes, and the outer
    // remainder makes 8 take none.
    ri_put_zero(ctx, rig, (4 - vertex_count % 4) % 4);
    if (frames != 0) {
        ri_put(ctx, rig, "LOOP", 4);
        ri_words(ctx, rig, 3, frames, 0u, 1u);
        // A pose is 12 words, 48 bytes; the product is taken in 64 bits, so that it does not wrap
        // at 32.
        if (poses == nullptr || poses->length != uint64_t{nodes} * frames * 48)
            ri_fail(ctx, "rig %08X: %u nodes and %u frames need as many poses", mesh_id, nodes, frames);
        ri_put_buf(ctx, rig, poses);
    }
    if (swap_count != 0) {
        if (swaps == nullptr || swaps->length != uint64_t{swap_count} * 16)
            ri_fail(ctx, "rig %08X: %u swaps missing", mesh_id, swap_count);
        ri_put_buf(ctx, rig, swaps);
    }
    ri_section(ctx, 109, mesh_id, 1, rig);
}

void pose_put(ri_context* ctx, ri_buffer* buffer, const uint32_t pose[12]) { ri_words_array(ctx, buffer, pose, 12); }

// Builds a flipbook out of poses: each frame is its own quad on its own node, all in one place,
// and every rig frame scales the wanted quad to 1 and the rest to 0. sequence holds one frame
// number per rig frame; a number of frame_count or more hides all quads.
uint32_t sprite_frames(tndl_actor_pass* pass, tndl_draw* d, const uint8_t* sequence, uint32_t sequence_length,
                       uint32_t frame_count, int32_t quad_width, int32_t quad_height, const uint32_t* textures,
                       const uint32_t* palettes, uint32_t tile_width, uint32_t tile_height, uint32_t s_mode) {
    ri_context* ctx = d->builder.context;
    tndl_scenery_check(pass);
    if (d->builder.vertex_nodes == nullptr) d->builder.vertex_nodes = ri_buf(ctx);
    for (uint32_t f = 0; f < frame_count; ++f) {
        tndl_draw_ci8(d, textures[f], palettes[f], tile_width, tile_height, s_mode, 0);
        d->node = static_cast<uint8_t>(f);
        sprite_quad(d, quad_width, quad_height, 0, 0, 0);
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t i = 0; i < sequence_length; ++i)
        for (uint32_t j = 0; j < frame_count; ++j) {
            const uint32_t g = j == sequence[i] ? 0x10000u : 0;
            const uint32_t pose[12] = {g, 0, 0, 0, 0, g, 0, 0, 0, 0, g, 0};
            pose_put(ctx, poses, pose);
        }
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, frame_count,
              sequence_length, poses, nullptr, 0);
    ri_buf_free(ctx, poses);
    return mesh_id;
}

namespace {

const uint8_t* resolve_or_fail(tndl_draw* d, uint32_t address, uint64_t length) {
    const uint8_t* p = tndl_resolve(d->segments, address, length);
    if (p == nullptr)
        ri_fail(d->builder.context, "%s: unresolved segment address 0x%08X", d->builder.name, address);
    return p;
}

// Row-major a x b in Q30: a product has 60 fraction bits and the shift brings back 30. The result
// must not share storage with a or b, as it is written while both are still read.
void multiply(const int64_t a[9], const int64_t b[9], int64_t out[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const __int128 sum = static_cast<__int128>(a[3 * r]) * b[c] + static_cast<__int128>(a[3 * r + 1]) * b[3 + c] +
                                 static_cast<__int128>(a[3 * r + 2]) * b[6 + c];
            out[3 * r + c] = static_cast<int64_t>(sum >> 30);
        }
}

// (m x v) >> 30.
void apply(const int64_t m[9], const int64_t v[3], int64_t out[3]) {
    // v may be a Q16 length of up to 47 bits, so its product with a Q30 entry does not fit 64
    // bits.
    for (int r = 0; r < 3; ++r)
        out[r] = static_cast<int64_t>((static_cast<__int128>(m[3 * r]) * v[0] + static_cast<__int128>(m[3 * r + 1]) * v[1] +
                                       static_cast<__int128>(m[3 * r + 2]) * v[2]) >>
                                      30);
}

struct animation_view {
    uint32_t frames;
    uint32_t values;
    uint32_t indices;
};

// The animation at address; its frame count must lie in 1..512.
animation_view animation_at(tndl_draw* d, uint32_t address) {
    const uint8_t* h = resolve_or_fail(d, address, 20);
    const animation_view a{tndl_be16(h + 4), tndl_be32(h + 12), tndl_be32(h + 16)};
    if (a.frames < 1 || a.frames > TNDL_ANIMATION_FRAMES)
        ri_fail(d->builder.context, "%s: animation of %u frames", d->builder.name, a.frames);
    return a;
}

// Component `k` of triplet `triplet` at frame f.
int32_t component(tndl_draw* d, const animation_view& a, uint32_t triplet, uint32_t k, uint32_t f) {
    const uint8_t* index = resolve_or_fail(d, a.indices + 12 * triplet + 4 * k, 4);
    const uint32_t count = tndl_be16(index), first = tndl_be16(index + 2);
    // A component that has no value for frame f uses its first: with count 1 and first 37, each
    // frame reads value 37.
    return tndl_i16(resolve_or_fail(d, a.values + 2 * (first + (f < count ? f : 0)), 2));
}

// The eight animation addresses of a list; those outside segment 6 count as absent (0).
void animation_list(tndl_draw* d, uint32_t address, uint32_t out[8]) {
    const uint8_t* list = resolve_or_fail(d, address, 32);
    for (int i = 0; i < 8; ++i) {
        const uint32_t a = tndl_be32(list + 4 * i);
        out[i] = a >> 24 == 6 ? a : 0;
    }
}

}  // namespace

// Reads entries up to the closing one of type 3, which is kept and counted. Type 0 is a part, with
// its display list and offset; types 1 and 2 shape the tree that armature_pose walks.
void tndl_armature_parse(tndl_draw* d, uint32_t address, tndl_armature* out) {
    ri_context* ctx = d->builder.context;
    std::memset(out, 0, sizeof *out);
    uint32_t at = address;
    for (uint32_t i = 0;; ++i) {
        if (i >= TNDL_ARMATURE_ENTRIES)
            ri_fail(ctx, "%s: armature longer than %u entries", d->builder.name, TNDL_ARMATURE_ENTRIES);
        const uint8_t* h = resolve_or_fail(d, at, 8);
        tndl_armature_entry& e = out->entries[i];
        e.type = tndl_be32(h);
        e.length = tndl_be32(h + 4);
        // Lengths are in words and include the two header words, so less than 2 would leave the
        // next read inside this entry. A part needs exactly 7, the 28 bytes read below.
        if (e.type > 3 || e.length < 2 || e.length > 7 || (e.type == 0 && e.length != 7))
            ri_fail(ctx, "%s: armature entry %u {%u, %u}", d->builder.name, i, e.type, e.length);
        if (e.type == 0) {
            const uint8_t* part = resolve_or_fail(d, at, 28);
            e.list = tndl_be32(part + 12);
            for (int k = 0; k < 3; ++k) e.offset[k] = static_cast<int32_t>(tndl_be32(part + 16 + 4 * k));
        }
        at += 4 * e.length;
        out->count = i + 1;
        if (e.type == 3) return;
    }
}

// Poses each part for one animation frame and returns the number of parts. The stack's top is the
// last part placed: type 1 makes the next part its child, a part with no type 1 before it is a
// sibling and drops the last one first, and type 2 drops a level. For 1, A, 1, B, C, 2, D, parts B
// and C hang on A, and D stands beside A.
uint32_t armature_pose(tndl_draw* d, const tndl_armature* armature, uint32_t animation, uint32_t frame,
                       tndl_part_pose out[TNDL_ARMATURE_DEPTH]) {
    ri_context* ctx = d->builder.context;
    const char* name = d->builder.name;
    const animation_view a = animation_at(d, animation);
    tndl_part_pose stack[TNDL_ARMATURE_DEPTH + 2] = {};
    constexpr int64_t one = int64_t{1} << 30;
    for (auto& level : stack) level.rotation[0] = level.rotation[4] = level.rotation[8] = one;
    uint32_t top = 1, parts = 0;
    bool child = false;
    for (uint32_t i = 0; i < armature->count; ++i) {
        const tndl_armature_entry& e = armature->entries[i];
        if (e.type == 3) break;
        if (e.type == 1) {
            child = true;
            continue;
        }
        if (e.type == 2 || !child) {
            // The base has no part to drop, so a list whose first part has no type 1 entry before
            // it fails here too.
            if (top <= 1) ri_fail(ctx, "%s: armature pops its base", name);
            --top;
            if (e.type == 2) continue;
        }
        if (parts >= TNDL_ARMATURE_DEPTH || top >= TNDL_ARMATURE_DEPTH)
            ri_fail(ctx, "%s: armature deeper than %u", name, TNDL_ARMATURE_DEPTH);
        // Triplet 0 is the movement of part 0, so rotations start at triplet 1: part 3 reads
        // triplet 4.
        const uint32_t rotation_triplet = parts == 0 ? 1 : parts + 1;
        int32_t sine[3], cosine[3];
        for (uint32_t k = 0; k < 3; ++k)
            orvane_fixed_3d_sincos(static_cast<uint16_t>(component(d, a, rotation_triplet, k, frame)), &sine[k],
                                   &cosine[k]);
        const int64_t rx[9] = {one, 0, 0, 0, cosine[0], -sine[0], 0, sine[0], cosine[0]};
        const int64_t ry[9] = {cosine[1], 0, sine[1], 0, one, 0, -sine[1], 0, cosine[1]};
        const int64_t rz[9] = {cosine[2], -sine[2], 0, sine[2], cosine[2], 0, 0, 0, one};
        int64_t zy[9], local[9];
        // The local rotation is rz x ry x rx, so the x turn acts first; another order gives other
        // poses.
        multiply(rz, ry, zy);
        multiply(zy, rx, local);
        int64_t offset[3];
        // Offsets become Q16; only part 0 also takes the animation's movement, which its children
        // inherit.
        for (uint32_t k = 0; k < 3; ++k)
            offset[k] = (int64_t{e.offset[k]} + (parts == 0 ? component(d, a, 0, k, frame) : 0)) * 65536;
        const tndl_part_pose& parent = stack[top];
        tndl_part_pose& pose = out[parts];
        multiply(parent.rotation, local, pose.rotation);
        int64_t moved[3];
        apply(parent.rotation, offset, moved);
        for (int k = 0; k < 3; ++k) pose.translation[k] = moved[k] + parent.translation[k];
        stack[++top] = pose;
        child = false;
        ++parts;
    }
    return parts;
}

// Draws the armature once, in the pose of frames[0], and writes a rig that carries that mesh to
// each listed frame.
uint32_t armature_mesh(tndl_actor_pass* pass, const char* actor_name, uint32_t armature, uint32_t animations,
                       const tndl_frame_pair* frames, uint32_t frame_count) {
    ri_context* ctx = pass->course->context;
    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[64];
    std::snprintf(name, sizeof name, "%.31s %.31s", pass->course->name, actor_name);
    tndl_draw_init(d, ctx, name, pass->segments);
    d->builder.vertex_nodes = ri_buf(ctx);
    auto* parsed = reinterpret_cast<tndl_armature*>(ri_buf_zero(ctx, sizeof(tndl_armature))->data);
    tndl_armature_parse(d, armature, parsed);
    uint32_t list[8];
    animation_list(d, animations, list);
    if (frame_count == 0) ri_fail(ctx, "%s: armature frame %u/%u is not in the animation list", name, 0u, 0u);
    for (uint32_t k = 0; k < frame_count; ++k) {
        const tndl_frame_pair& pair = frames[k];
        // The order matters: the number is checked before it indexes the list, and the address
        // before it is resolved.
        if (pair.animation >= 8 || list[pair.animation] == 0 || animation_at(d, list[pair.animation]).frames <= pair.frame)
            ri_fail(ctx, "%s: armature frame %u/%u is not in the animation list", name, pair.animation, pair.frame);
    }
    tndl_part_pose bind[TNDL_ARMATURE_DEPTH], posed[TNDL_ARMATURE_DEPTH];
    const uint32_t parts = armature_pose(d, parsed, list[frames[0].animation], frames[0].frame, bind);
    // The drawn parts, in part order.
    uint32_t drawn[TNDL_ARMATURE_DEPTH];
    uint32_t nodes = 0, part = 0;
    for (uint32_t i = 0; i < parsed->count && part < parts; ++i) {
        const tndl_armature_entry& e = parsed->entries[i];
        if (e.type != 0) continue;
        // Only parts with a list become nodes, but part counts all of them to stay in step with
        // armature_pose: if part 1 of three draws nothing, drawn holds 0 and 2 and nodes is 2.
        if (e.list != 0) {
            d->transform_on = 1;
            std::memcpy(d->matrix, bind[part].rotation, sizeof d->matrix);
            std::memcpy(d->translation, bind[part].translation, sizeof d->translation);
            d->node = static_cast<uint8_t>(nodes);
            draw_list(d, e.list, 0);
            if (d->builder.tables[FRRW_VERT].row_count > 2048) ri_fail(ctx, "%s: more than 2048 vertices", name);
            drawn[nodes++] = part;
        }
        ++part;
    }
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);

    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t k = 0; k < frame_count; ++k) {
        armature_pose(d, parsed, list[frames[k].animation], frames[k].frame, posed);
        for (uint32_t n = 0; n < nodes; ++n) {
            const tndl_part_pose& A = posed[drawn[n]];
            const tndl_part_pose& B = bind[drawn[n]];
            const int64_t bt[9] = {B.rotation[0], B.rotation[3], B.rotation[6], B.rotation[1], B.rotation[4],
                                   B.rotation[7], B.rotation[2], B.rotation[5], B.rotation[8]};
            int64_t R[9], moved[3], t[3];
            // The mesh is already drawn in the bind pose, so each pose undoes that one, using the
            // transpose as the inverse rotation, and then applies the wanted one. For frames[0]
            // the result is the identity but for rounding.
            multiply(A.rotation, bt, R);
            apply(R, B.translation, moved);
            for (int c = 0; c < 3; ++c) t[c] = A.translation[c] - moved[c];
            const auto m = [&](int r, int c) { return static_cast<uint32_t>(R[3 * r + c] >> 14); };
            // Scales lengths by 5/88: 88 model units become 5.0 in Q16.16.
            const auto len = [&](int c) { return static_cast<uint32_t>(static_cast<int32_t>(t[c] * 5 / 88)); };
            // Rows and columns 1 and 2 are exchanged, which turns the model's y axis into the
            // output's z.
            const uint32_t pose[12] = {m(0, 0), m(0, 2), m(0, 1), len(0), m(2, 0), m(2, 2),
                                       m(2, 1), len(2), m(1, 0), m(1, 2), m(1, 1), len(1)};
            pose_put(ctx, poses, pose);
        }
    }
    // With no drawn part nodes is 0 and the poses are empty; write_rig then expects the poses of
    // one node and fails the import.
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, nodes, frame_count,
              poses, nullptr, 0);
    ri_buf_free(ctx, poses);
    return mesh_id;
}

// Plays animation 0 of the list, moving step frames at a time, until the walk is back at frame 0.
uint32_t armature_loop(tndl_actor_pass* pass, const char* actor_name, uint32_t armature, uint32_t animations,
                       uint32_t step) {
    ri_context* ctx = pass->course->context;
    const uint8_t* first = tndl_resolve(pass->segments, animations, 4);
    if (first == nullptr)
        ri_fail(ctx, "%s: unresolved segment address 0x%08X", pass->course->name, animations);
    const uint32_t address = tndl_be32(first);
    const uint8_t* header = tndl_resolve(pass->segments, address, 20);
    if (header == nullptr) ri_fail(ctx, "%s: unresolved segment address 0x%08X", pass->course->name, address);
    const uint32_t b = tndl_be16(header + 4);
    if (b < 1 || b > TNDL_ANIMATION_FRAMES) ri_fail(ctx, "%s: animation of %u frames", pass->course->name, b);
    // Greatest common divisor of b and step by Euclid's method; a step of 0 leaves g equal to b,
    // which gives a single frame.
    uint32_t g = b, s = step;
    while (s != 0) {
        const uint32_t r = g % s;
        g = s;
        s = r;
    }
    // The walk repeats after b / g frames: 30 frames at step 4 visit 15 of them, 0 to 28 by fours
    // and then 2 to 26.
    const uint32_t distinct = b / g;
    auto* frames = reinterpret_cast<tndl_frame_pair*>(ri_buf_zero(ctx, uint64_t{distinct} * 2 * sizeof(tndl_frame_pair))->data);
    for (uint32_t k = 0; k < distinct; ++k) {
        const uint32_t f = static_cast<uint32_t>((uint64_t{step} * k) % b);
        // Each frame is entered twice, just as tndl_neon_signs doubles its steps.
        frames[2 * k] = {0, f};
        frames[2 * k + 1] = {0, f};
    }
    return armature_mesh(pass, actor_name, armature, animations, frames, 2 * distinct);
}
