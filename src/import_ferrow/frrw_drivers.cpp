// Drivers and karts: each model built straight into an MSH1 mesh whose vertices carry a rig node
// (the driver's own skeleton, or the kart's four wheels), its rig with clips and poses, the
// emblem, and the DRV3 / KRT3 rows the 3D race engine reads.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/payload_bytes.h"
#include "import/import_engine.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_geometry.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/wrz_archive.h"

namespace {

// Builds drivers and karts through the same steps: a mesh builder is initialised, materials are
// added, triangles are appended part by part, and the mesh is written, followed by its rig and its
// DRV3 or KRT3 row. The builder holds the state in common: material rows, deduplicated vertices,
// and one node byte per vertex in step with them. Materials have to be in place before the
// triangles that use them, because triangles look up their material's row. Mesh, rig and row are
// tied together by ids computed from the driver or kart index.
constexpr uint32_t KIND_MATERIAL = 97;
constexpr uint32_t KIND_RIG = 109;
constexpr uint32_t KIND_DRIVER = 110;
constexpr uint32_t KIND_KART = 111;
// Vertex indices are stored as 16-bit values, which this limit fits with room to spare. It also
// bounds the linear search for equal vertices.
constexpr uint32_t MESH_VERTEX_LIMIT = 2048;
constexpr uint32_t MESH_TRIANGLE_LIMIT = 4096;
constexpr uint32_t DRIVER_NODE_LIMIT = 32;
constexpr uint32_t SEAT_LIMIT = 16;

// One animation clip of a driver: suffix completes the file name after the model path, tag is the
// four-byte mark in the rig, and loop is copied into the clip's record.
struct clip_row {
    const char* suffix;
    const char* tag;
    uint32_t loop;
};
// The rig header written further down states a clip count of 4 as a literal, so adding or removing
// an entry means changing that too. Tags are written as exactly four bytes, hence the padding
// space in "WIN ".
constexpr clip_row CLIPS[4] = {{"drive", "DRIV", 0}, {"spin", "SPIN", 0}, {"win", "WIN ", 1}, {"lose", "LOSE", 1}};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Brings a 64-bit coordinate down to 32 bits and fails the import instead of wrapping, so callers
// can do their scaling in 64 bits.
int32_t narrow(frrw_mesh_builder* m, int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) ri_fail(m->model.context, "%s: vertex out of range", m->model.name);
    return static_cast<int32_t>(value);
}

// The caller has to release the table with wrz_table_free, and only once nothing reads the
// archive's models, textures or palettes any longer.
wrz_file_table* open_archive(ri_context* ctx, const wrz_file_table* table, const char* path) {
    const ri_bytes bytes = wrz_file(ctx, table, path);
    auto* archive = frrw_zeroed<wrz_file_table>(ctx, 1);
    wrz_qobx(archive, ctx, bytes.data, bytes.size, path);
    return archive;
}

// The emblem file of a driver code: its texture set with "emblem" and "emblem_pl".
void open_emblem(ri_context* ctx, const char* name, const wrz_file_table* menu, const char* code,
                 kestin_texture_set* set, const kestin_texture** texture, const kestin_palette** palette) {
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "emblem/%s_emblem.vqtex", code);
    const ri_bytes bytes = wrz_file(ctx, menu, path);
    kestin_btx(set, ctx, bytes.data, bytes.size, path);
    *texture = kestin_find_texture(set, "emblem");
    *palette = kestin_find_palette(set, "emblem_pl");
    if (*texture == nullptr || *palette == nullptr) ri_fail(ctx, "%s: emblem file lacks emblem/emblem_pl", name);
}

// Writes a full 32 bytes whatever the length of the text, which keeps the fields that follow at
// fixed offsets in the driver and kart rows.
void put_display_name(ri_context* ctx, ri_buffer* out, const char* text) {
    uint8_t field[32];
    frrw_display_name(text, field);
    ri_put(ctx, out, field, sizeof field);
}

}  // namespace

// Lowers each capital that directly follows a letter, so "RED KART 2" becomes "Red Kart 2". Text
// is cut after 31 bytes, leaving at least one zero at the end.
void frrw_display_name(const char* text, uint8_t out[32]) {
    std::memset(out, 0, 32);
    for (size_t i = 0; i < 31 && text[i] != '\0'; ++i) {
        char c = text[i];
        // Looks at the previous character of the source and not of the output. A capital after a
        // space, digit or apostrophe is kept, and lower case letters pass through unchanged.
        if (i > 0 && is_letter(text[i - 1]) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out[i] = static_cast<uint8_t>(c);
    }
}

// Must run before materials or triangles are added. It clears the counts and gives the builder
// fresh buffers; material_base is the id of the first material, not a row number.
void frrw_mesh_init(frrw_mesh_builder* m, ri_context* ctx, const char* name, uint32_t material_base) {
    *m = {};
    frrw_model_init(&m->model, ctx, name, 0, nullptr, 0, 15);
    m->material_base = material_base;
    m->vertices = ri_buf(ctx);
    m->nodes = ri_buf(ctx);
    m->triangles = ri_buf(ctx);
}

// Appends one part to the mesh, merging equal vertices across all parts added so far. Here
// material_base is the row at which the part's materials start in the builder, unlike the content
// id of the same name in frrw_mesh_init. A node of FRRW_OWN_NODE keeps each vertex's own node;
// another value is given to all vertices of the part.
void frrw_add_triangles(frrw_mesh_builder* m, const kestin_mesh* mesh, uint32_t material_base,
                        const frrw_part_transform* transform, uint32_t node) {
    frrw_model_builder* b = &m->model;
    ri_context* ctx = b->context;
    const auto* vertices = reinterpret_cast<const kestin_mesh_vertex*>(mesh->vertices->data);
    const auto* triangles = reinterpret_cast<const kestin_mesh_triangle*>(mesh->triangles->data);
    for (uint32_t i = 0; i < mesh->triangle_count; ++i) {
        const kestin_mesh_triangle& tri = triangles[i];
        // Added in 64 bits so that a large material number cannot wrap around and slip past the
        // range check.
        const uint64_t row = uint64_t{material_base} + tri.material;
        if (row >= b->tables[FRRW_MATS].row_count) ri_fail(ctx, "%s: triangle uses a missing material", b->name);
        const frrw_material_slot& slot = b->materials[row];
        // Skipped before the corners are handled, so invisible triangles leave no unused vertices
        // behind.
        if (slot.draws_nothing) continue;
        // The axis change below turns (x, y, z) into (-x, -z, y), which flips handedness, so a
        // plain triangle needs its corners reversed to keep facing the same way. Mirroring the
        // part flips it once more, and a material that shows only its back wants the opposite
        // side, so either one alone restores the source order and both together cancel out.
        const bool forward = (slot.back_only != 0) != (transform->mirror != 0);
        const uint32_t order[3] = {forward ? tri.vertex[0] : tri.vertex[2], tri.vertex[1],
                                   forward ? tri.vertex[2] : tri.vertex[0]};
        uint16_t indices[4];
        for (int c = 0; c < 3; ++c) {
            if (order[c] >= mesh->vertex_count) ri_fail(ctx, "%s: triangle uses missing vertex %u", b->name, order[c]);
            const kestin_mesh_vertex& source = vertices[order[c]];
            frrw_corner_vertex corner;
            frrw_corner(&corner, b, &source, &slot);
            int64_t p[3];
            // Scales with 4096 as 1.0 and adds the translation afterwards, so the translation
            // itself is not scaled.
            for (int k = 0; k < 3; ++k)
                p[k] = frrw_round_div(int64_t{source.position[k]} * transform->scale, 4096) + transform->translation[k];
            // Reflects the part about its own position and not about the model's centre. With
            // translation -100, a point 30 to the right lies at -70 and moves to -200 + 70 = -130,
            // which is 30 to the left.
            if (transform->mirror) p[0] = 2 * transform->translation[0] - p[0];
            // Swaps to the engine's axes with height in the third word, at 448 per unit: (10, 20,
            // 30) becomes (-4480, -13440, 8960). The products are 64-bit, and narrow rejects what
            // does not fit.
            const int32_t words[5] = {narrow(m, -448 * p[0]), narrow(m, -448 * p[2]), narrow(m, 448 * p[1]), corner.u,
                                      corner.v};
            uint8_t key[20];
            for (int w = 0; w < 5; ++w) frrw_put_word(reinterpret_cast<uint32_t*>(key + 4 * w), static_cast<uint32_t>(words[w]));
            const uint8_t node_byte = node == FRRW_OWN_NODE ? source.node : static_cast<uint8_t>(node);
            // vertex_count stands for "not found". A match needs the same position, texture
            // coordinates and node; vertices that differ only in node stay separate because they
            // move with different parts of the rig.
            uint32_t found = m->vertex_count;
            for (uint32_t v = 0; v < m->vertex_count; ++v)
                if (m->nodes->data[v] == node_byte && std::memcmp(m->vertices->data + uint64_t{v} * 20, key, 20) == 0) {
                    found = v;
                    break;
                }
            if (found == m->vertex_count) {
                if (m->vertex_count == MESH_VERTEX_LIMIT)
                    ri_fail(ctx, "%s: more than %u vertices", b->name, MESH_VERTEX_LIMIT);
                // Vertices and nodes must grow together, since the rig's node byte number i
                // describes vertex i.
                ri_put(ctx, m->vertices, key, 20);
                ri_put(ctx, m->nodes, &node_byte, 1);
                // Tracks the smallest height over the whole mesh. The count test makes the first
                // vertex set it, as the zero left by initialisation would otherwise win over a
                // mesh lying entirely above 0.
                if (m->vertex_count == 0 || words[2] < m->lowest) m->lowest = words[2];
                ++m->vertex_count;
            }
            indices[c] = static_cast<uint16_t>(found);
        }
        if (m->triangle_count == MESH_TRIANGLE_LIMIT)
            ri_fail(ctx, "%s: more than %u triangles", b->name, MESH_TRIANGLE_LIMIT);
        // Each triangle is four 16-bit values: three vertex indices, then the material row.
        indices[3] = static_cast<uint16_t>(row);
        for (const uint16_t index : indices) ri_u16(ctx, m->triangles, index);
        ++m->triangle_count;
    }
    m->material_count = b->tables[FRRW_MATS].row_count;
}

// The order matters: materials, mesh, blink rows, clips, and only then the sections that use their
// counts. The model may come from the main or the sub archive, while the emblem is read from the
// menu archive and the face pattern from the main one.
void frrw_driver_convert(ri_context* ctx, const wrz_file_table* table, const frrw_driver_job* job, ri_buffer* bindings) {
    if (job == nullptr) ri_fail(ctx, "Ferrow driver conversion needs a driver request");
    const uint32_t n = job->driver_index;
    char name[96];
    std::snprintf(name, sizeof name, "Ferrow driver %s", job->folder);
    // Each driver owns 16 ids: driver 0 starts at 0x514A6D10, driver 1 at 0x514A6D20. Offsets 0 to
    // 14 are for material rows and offset 15 is kept for the emblem.
    const uint32_t material_base = 0x514A6D00u | ((n + 1) << 4);
    auto* m = frrw_zeroed<frrw_mesh_builder>(ctx, 1);
    frrw_mesh_init(m, ctx, name, material_base);
    frrw_model_builder* b = &m->model;
    if (job->character > 12) ri_fail(ctx, "%s: character number %u out of range", name, job->character);

    wrz_file_table* main_archive = open_archive(ctx, table, "data/KartModelMain.carc");
    wrz_file_table* menu = open_archive(ctx, table, "data/KartModelMenu.carc");
    wrz_file_table* sub = open_archive(ctx, table, "data/KartModelSub.carc");
    const ri_bytes params = wrz_file(ctx, table, "data/KartModelMenu/charmenuparam.bin");
    // 26 bytes are 13 entries of 16 bits, one for each character 0 to 12. Together with the
    // character check above, this keeps the later read of W inside the file.
    if (params.size < 26) ri_fail(ctx, "%s: charmenuparam.bin is truncated", name);

    const wrz_file_table* model_archive = job->archive ? main_archive : sub;
    char model_path[WRZ_PATH_CAPACITY];
    std::snprintf(model_path, sizeof model_path, "character/%s/P_%s", job->folder, job->code);
    auto* res = frrw_zeroed<frrw_model_resources>(ctx, 1);
    if (!frrw_resources(ctx, model_archive, model_archive, model_path, res))
        ri_fail(ctx, "%s: player model %s is missing", name, model_path);
    auto* emblem_set = frrw_zeroed<kestin_texture_set>(ctx, 1);
    const kestin_texture* emblem = nullptr;
    const kestin_palette* emblem_palette = nullptr;
    open_emblem(ctx, name, menu, job->code, emblem_set, &emblem, &emblem_palette);
    const kestin_model* model = res->model;
    if (model->node_count > DRIVER_NODE_LIMIT) ri_fail(ctx, "%s: more than %u nodes", name, DRIVER_NODE_LIMIT);

    frrw_materials(b, model, &res->textures, nullptr, nullptr, 0);
    kestin_mesh mesh;
    kestin_model_mesh(&mesh, ctx, model, 0);
    // Rig poses hold one transform per node and frame with no regard to the viewer, so a node that
    // turns towards the camera cannot be expressed.
    if (mesh.camera_facing_count != 0) ri_fail(ctx, "%s: %u camera-facing nodes", name, mesh.camera_facing_count);
    const frrw_part_transform identity = {4096, {0, 0, 0}, 0};
    frrw_add_triangles(m, &mesh, 0, &identity, FRRW_OWN_NODE);

    // Face blink: each face material gets a second row with the closed-eyes texture.
    ri_buffer* swaps = ri_buf(ctx);
    uint32_t swap_count = 0;
    {
        const char* pattern_name = "data/KartModelMain.carc/character/common/P_faceanim.vqpat";
        const ri_bytes bytes = wrz_file(ctx, main_archive, "character/common/P_faceanim.vqpat");
        kestin_pattern_animation pattern;
        kestin_btp(&pattern, ctx, bytes.data, bytes.size, pattern_name);
        // Fixed before rows are added. The added rows copy the slot of the row they came from,
        // material name included, so a loop up to the live count would match them again.
        const uint32_t original_rows = b->tables[FRRW_MATS].row_count;
        for (uint32_t e = 0; e < pattern.material_count; ++e) {
            const kestin_pattern_material& entry = pattern.materials[e];
            for (uint32_t row = 0; row < original_rows; ++row) {
                const frrw_material_slot& slot = b->materials[row];
                if (slot.material == nullptr || std::strcmp(slot.material->name, entry.name) != 0) continue;
                if (entry.key_count != 2)
                    ri_fail(ctx, "%s: face pattern %s has %zu keys, expected 2", name, entry.name, size_t{entry.key_count});
                // The second key is the closed-eyes image. The first one is not used here because
                // the existing row already stands for the open eyes.
                const kestin_pattern_key& key = entry.keys[1];
                const kestin_texture* texture = kestin_find_texture(&res->textures, key.texture);
                const kestin_palette* palette = kestin_find_palette(&res->textures, key.palette);
                if (texture == nullptr || palette == nullptr)
                    ri_fail(ctx, "%s: face pattern texture %s/%s is missing", name, key.texture, key.palette);
                const uint32_t new_row = b->tables[FRRW_MATS].row_count;
                // Row 14 is the last one allowed, because offset 15 in the driver's id block
                // belongs to the emblem.
                if (new_row > 14) ri_fail(ctx, "%s: more than %u materials", name, 15u);
                const frrw_texture_slot* added =
                    frrw_texture(b, &res->textures, texture, palette, slot.mirror, slot.material->name);
                const frrw_table_record& mats = b->tables[FRRW_MATS];
                uint32_t words[12];
                // Copies the original row and replaces only its texture id, so the swapped face
                // keeps the other settings of the open one.
                std::memcpy(words, mats.data->data + uint64_t{row} * mats.row_width, sizeof words);
                frrw_put_word(&words[0], added->texture_id);
                frrw_words(b, FRRW_MATS, words, 12);
                // Keeps the slot array in step with the table, so a row number is valid in both.
                b->materials[new_row] = b->materials[row];
                // Records the original row and its replacement; the swap count goes into the rig
                // header and must match the number of these records.
                ri_words(ctx, swaps, 4, row, new_row, 150u, 144u);
                ++swap_count;
            }
        }
    }

    // Clips: per frame and node the skinning transform in the driver's axes.
    ri_buffer* rest = ri_buf(ctx);
    ri_buffer* posed = ri_buf(ctx);
    // The rest pose is worked out once, without an animation, and serves as the reference for each
    // frame. Its buffer is not written again, so the pointer taken from it stays good through the
    // loops.
    kestin_model_pose(ctx, model, nullptr, 0, rest);
    const auto* rest_poses = reinterpret_cast<const kestin_node_pose*>(rest->data);
    ri_buffer* clips = ri_buf(ctx);
    ri_buffer* poses = ri_buf(ctx);
    uint32_t pose_rows = 0;
    // Same range check as narrow, for pose values.
    const auto word = [&](int64_t value) {
        if (value < INT32_MIN || value > INT32_MAX)
            ri_fail(ctx, "%s: value %lld out of range", name, static_cast<long long>(value));
        return static_cast<uint32_t>(value);
    };
    for (const clip_row& clip : CLIPS) {
        char path[WRZ_PATH_CAPACITY + 16];
        std::snprintf(path, sizeof path, "%s_%s.vqjnt", model_path, clip.suffix);
        const ri_bytes bytes = wrz_file(ctx, model_archive, path);
        kestin_joint_animation animation;
        kestin_bca(&animation, ctx, bytes.data, bytes.size, path);
        ri_put(ctx, clips, clip.tag, 4);
        // A clip records the pose row it starts at. Frame f, node k is then found at start + f x
        // node_count + k: with 20 nodes and a first clip of 30 frames, the second clip starts at
        // row 600, and its frame 2, node 5 is row 645.
        ri_words(ctx, clips, 3, animation.frame_count, pose_rows, clip.loop);
        for (uint32_t frame = 0; frame < animation.frame_count; ++frame) {
            kestin_model_pose(ctx, model, &animation, frame, posed);
            // Fetched again after each pose, because the buffer's storage may have moved while it
            // was refilled.
            const auto* frame_poses = reinterpret_cast<const kestin_node_pose*>(posed->data);
            for (uint32_t node = 0; node < model->node_count; ++node) {
                int64_t M[9], T[3];
                // The mesh holds the model at rest, so the transform stored is the one from the
                // rest pose to this frame. A node that has not moved gives an identity.
                frrw_pose_relative(b, &frame_poses[node], &rest_poses[node], M, T);
                // The same change of axes as for the vertices, applied to both sides of the
                // matrix, which explains the swapped rows and signs. Matrix entries are multiplied
                // by 16, so 4096 becomes 65536, and translations take the vertex factor of 448. An
                // identity puts 65536 into words 0, 5 and 10 and leaves the rest 0.
                const uint32_t words[12] = {word(M[0] * 16), word(M[2] * 16), word(-M[1] * 16), word(-448 * T[0]),
                                            word(M[6] * 16), word(M[8] * 16), word(-M[7] * 16), word(-448 * T[2]),
                                            word(-M[3] * 16), word(-M[5] * 16), word(M[4] * 16), word(448 * T[1])};
                ri_words_array(ctx, poses, words, 12);
                ++pose_rows;
            }
        }
    }

    const frrw_texture_slot* emblem_slot = frrw_texture(b, emblem_set, emblem, emblem_palette, 0, "emblem");
    // The mesh, its rig and the binding row all use this id.
    const uint32_t mesh_id = 0x514A4401u + n;
    frrw_mesh_write(b, material_base, m->vertices->data, m->vertex_count, m->triangles->data, m->triangle_count, mesh_id);

    ri_buffer* rig = ri_buf(ctx);
    ri_put(ctx, rig, "RIG1", 4);
    // The counts must agree with the blocks that follow in this order: node bytes, clips, poses,
    // swaps.
    ri_words(ctx, rig, 7, m->vertex_count, model->node_count, 4u, pose_rows, swap_count, 0u, 0u);
    ri_put(ctx, rig, m->nodes->data, m->vertex_count);
    // Pads the node bytes to a multiple of four so the words after them stay aligned: 5 vertices
    // need 3 zero bytes. The outer remainder turns a padding of 4 into 0.
    ri_put_zero(ctx, rig, (4 - m->vertex_count % 4) % 4);
    ri_put(ctx, rig, clips->data, clips->length);
    ri_put(ctx, rig, poses->data, poses->length);
    ri_put(ctx, rig, swaps->data, swaps->length);
    ri_section(ctx, KIND_RIG, mesh_id, 1, rig);

    const uint32_t W = orvane_le16(params.data + 2 * job->character);
    // Offset 15 of the driver's id block: driver 0 gets 0x514A6D1F.
    const uint32_t emblem_id = 0x514A6D0Fu | ((n + 1) << 4);
    ri_section(ctx, KIND_MATERIAL, emblem_id, 1, frrw_material_section(b, 0xFFFFFFFFu, 0, emblem_slot->image));
    ri_buffer* row = ri_buf(ctx);
    ri_put(ctx, row, "DRV3", 4);
    // The four derived words depend on W alone. W = 10 gives 20480, 61928, 74182 and 71300. The
    // arithmetic is unsigned, and the third one stays positive for W up to 198.
    ri_words(ctx, row, 7, job->driver_class, 1u, W << 11, W * 164 + 60288, 78112 - W * 393, 73920 - W * 262, emblem_id);
    put_display_name(ctx, row, job->driver_name);
    ri_section(ctx, KIND_DRIVER, job->driver_id, 1, row);
    ri_words(ctx, bindings, 11, 1u, job->driver_id, 0u, 0u, mesh_id, 0x10000u, 0x10000u, 0x10000u, 0u, 0u, 0u);
    wrz_table_free(ctx, sub);
    wrz_table_free(ctx, menu);
    wrz_table_free(ctx, main_archive);
}

// Joins a body and four placed copies of one tire model into a single mesh. It needs the owner for
// the character and the colours, and the list of owners for the seats.
void frrw_kart_convert(ri_context* ctx, const wrz_file_table* table, const frrw_kart_job* job) {
    if (job == nullptr || job->owner == nullptr) ri_fail(ctx, "Ferrow kart conversion needs a kart request");
    const uint32_t n = job->kart_index;
    char name[96];
    std::snprintf(name, sizeof name, "Ferrow kart %u (%s)", n, job->kart_name);
    const uint32_t material_base = 0x514B0010u + 16 * n;
    auto* m = frrw_zeroed<frrw_mesh_builder>(ctx, 1);
    frrw_mesh_init(m, ctx, name, material_base);
    frrw_model_builder* b = &m->model;
    const uint32_t character = job->owner->character;
    // Karts come in threes by character: kart 7 belongs to character 2. The limit of 36 leaves
    // character 12 with a single kart, and the match also bounds character for the palette read
    // below.
    if (n > 36 || n / 3 != character) ri_fail(ctx, "%s: kart row does not belong to %s", name, job->kart_folder);

    wrz_file_table* main_archive = open_archive(ctx, table, "data/KartModelMain.carc");
    wrz_file_table* menu = open_archive(ctx, table, "data/KartModelMenu.carc");
    const ri_bytes offsets = wrz_file(ctx, table, "data/KartModelMenu/kartoffsetdata.bin");
    // 37 records of 224 bytes make 8288, and the check below relies on 37 x 152 = 5624 in the same
    // way. Reads of row n, at most 36, therefore stay inside both files.
    if (offsets.size < 8288) ri_fail(ctx, "%s: kartoffsetdata.bin is truncated", name);
    const ri_bytes physical = wrz_file(ctx, table, "data/KartModelMenu/kartphysicalparam.bin");
    if (physical.size < 5624) ri_fail(ctx, "%s: kartphysicalparam.bin is truncated", name);

    // Variant 0 is a body common to all characters, coloured per character further down. Variants
    // 1 and 2 are the character's own bodies, with the letters b and c.
    const uint32_t variant = n % 3;
    char body_path[WRZ_PATH_CAPACITY];
    if (variant == 0)
        std::snprintf(body_path, sizeof body_path, "kart/pallo/kart_PL_a");
    else
        std::snprintf(body_path, sizeof body_path, "kart/%s/kart_%s_%c", job->kart_folder, job->kart_code,
                      static_cast<char>('a' + variant));
    auto* body = frrw_zeroed<frrw_model_resources>(ctx, 1);
    if (!frrw_resources(ctx, main_archive, main_archive, body_path, body))
        ri_fail(ctx, "%s: kart model %s is missing", name, body_path);
    // The record holds the tire name in 16 bytes, the front tire scale at 16, four wheel positions
    // of 12 bytes from 20, and 13 seat positions of 12 bytes from 68, ending at 224.
    const uint8_t* record = offsets.data + uint64_t{n} * 224;
    // One byte more than the field, so that a name filling all 16 bytes is still terminated.
    char tire_name[17] = {};
    std::memcpy(tire_name, record, 16);
    char tire_path[WRZ_PATH_CAPACITY];
    std::snprintf(tire_path, sizeof tire_path, "kart/tire/%s", tire_name);
    auto* tire = frrw_zeroed<frrw_model_resources>(ctx, 1);
    if (!frrw_resources(ctx, main_archive, main_archive, tire_path, tire))
        ri_fail(ctx, "%s: tire model %s is missing", name, tire_path);

    // The body's own copy of its texture set, with the owner's emblem and kart colours.
    auto* emblem_set = frrw_zeroed<kestin_texture_set>(ctx, 1);
    const kestin_texture* emblem = nullptr;
    const kestin_palette* emblem_palette = nullptr;
    open_emblem(ctx, name, menu, job->kart_code, emblem_set, &emblem, &emblem_palette);
    kestin_texture_set set = body->textures;
    // The struct copy above still points at the body's arrays. Fresh arrays are needed so that
    // replacing the emblem and palettes leaves body->textures unchanged.
    set.textures = frrw_zeroed<kestin_texture>(ctx, set.texture_count);
    set.palettes = frrw_zeroed<kestin_palette>(ctx, set.palette_count);
    if (set.texture_count != 0) std::memcpy(set.textures, body->textures.textures, sizeof(kestin_texture) * set.texture_count);
    if (set.palette_count != 0) std::memcpy(set.palettes, body->textures.palettes, sizeof(kestin_palette) * set.palette_count);
    // Searches the private copy, so the palette returned may be modified. It fails the import
    // instead of returning null.
    const auto palette_named = [&](const char* palette_name) {
        for (uint32_t i = 0; i < set.palette_count; ++i)
            if (std::strcmp(set.palettes[i].name, palette_name) == 0) return &set.palettes[i];
        ri_fail(ctx, "%s: kart has no palette %s", name, palette_name);
    };
    for (uint32_t i = 0; i < set.texture_count; ++i)
        if (std::strcmp(set.textures[i].name, "emblem") == 0) {
            set.textures[i] = *emblem;
            std::snprintf(set.textures[i].name, sizeof set.textures[i].name, "emblem");
            kestin_palette* target = palette_named("emblem_pl");
            // Only the colour data is replaced. The palette keeps its name, so a lookup by name
            // still finds it. The colours are not copied here, so the emblem's data must stay
            // available until the materials are converted.
            target->colours = emblem_palette->colours;
            target->colours_size = emblem_palette->colours_size;
        }
    if (variant == 0) {
        const ri_bytes colours = wrz_file(ctx, main_archive, "kart/palette/kart_a.VPLT");
        // A 40-byte header plus 13 rows of 32 bytes comes to 456, enough for characters 0 to 12.
        if (colours.size < 456 || std::memcmp(colours.data, "TLPV", 4) != 0)
            ri_fail(ctx, "%s: kart/palette/kart_a.VPLT is not a 16-row palette", name);
        kestin_palette* target = palette_named("kart_PL_a_pl");
        // Each character takes one row of 32 bytes: character 2 starts at 40 + 64 = 104, and
        // character 12 ends exactly at 456.
        target->colours = colours.data + 40 + 32 * uint64_t{character};
        target->colours_size = 32;
    }

    frrw_materials(b, body->model, &set, nullptr, nullptr, 0);
    // Must be read between the two material passes: it is the row where the tire's materials
    // begin, and the wheels add it to their material numbers.
    const uint32_t tire_base = b->tables[FRRW_MATS].row_count;
    frrw_materials(b, tire->model, &tire->textures, nullptr, nullptr, 0);
    kestin_mesh mesh;
    kestin_model_mesh(&mesh, ctx, body->model, 0);
    const frrw_part_transform identity = {4096, {0, 0, 0}, 0};
    // The body's node is 255, outside the range 0 to 3 used for the wheels.
    frrw_add_triangles(m, &mesh, 0, &identity, 255);
    // Reuses mesh, which is possible because the body's triangles have already been copied into
    // the builder.
    kestin_model_mesh(&mesh, ctx, tire->model, 0);
    const int64_t front_scale = static_cast<int32_t>(orvane_le32(record + 16));
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* at = record + 20 + 12 * k;
        frrw_part_transform place{};
        // Only wheels 0 and 1 take the scale from the record; wheels 2 and 3 keep the model's own
        // size.
        place.scale = k < 2 ? front_scale : 4096;
        for (int i = 0; i < 3; ++i) place.translation[i] = frrw_round_div(static_cast<int32_t>(orvane_le32(at + 4 * i)), 16);
        // One tire model serves both sides, so wheels with negative x are mirrored. The sign is
        // taken from the raw value: -5 rounds to 0 after the division by 16 but still counts as
        // negative.
        place.mirror = static_cast<int32_t>(orvane_le32(at)) < 0 ? 1 : 0;
        frrw_add_triangles(m, &mesh, tire_base, &place, k);
    }

    // Kart 0 is the yardstick for the stats, so its own ratios all come out as 65536.
    const uint8_t* reference = physical.data;
    const uint8_t* own = physical.data + uint64_t{n} * 152;
    // Pairs of own value and reference value; the loop below divides each even entry by the odd
    // one after it.
    const int64_t values[8] = {static_cast<int32_t>(orvane_le32(own + 16)), static_cast<int32_t>(orvane_le32(reference + 16)),
                               static_cast<int32_t>(orvane_le32(own + 20)), static_cast<int32_t>(orvane_le32(reference + 20)),
                               orvane_le16s(own + 48), orvane_le16s(reference + 48),
                               orvane_le16s(own + 12), orvane_le16s(reference + 12)};
    // Rules out a division by zero, and also negative values, which would turn huge in the
    // unsigned division.
    for (const int64_t v : values)
        if (v <= 0) ri_fail(ctx, "%s: kartphysicalparam.bin has a non-positive stat", name);
    uint32_t s[4];
    // Ratio in 16.16 fixed point, rounded down: 1100 against 1000 gives 72089. The multiplication
    // needs the 64 bits.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<uint32_t>(uint64_t(values[2 * i]) * 65536 / uint64_t(values[2 * i + 1]));

    if (job->owner_count > SEAT_LIMIT) ri_fail(ctx, "%s: more than %u drivers to seat", name, SEAT_LIMIT);
    ri_buffer* seats = ri_buf(ctx);
    // One seat for each driver in the list, tagged with the driver's id, so the order of owners
    // does not need to follow the character numbers.
    for (uint64_t i = 0; i < job->owner_count; ++i) {
        const frrw_driver_job& seated = job->owners[i];
        // Character 12 starts at 68 + 144 = 212 and ends exactly at 224, the record's size. A
        // higher number would read into the next kart's record and is refused.
        const uint64_t at = 68 + 12 * uint64_t{seated.character};
        if (at + 12 > 224) ri_fail(ctx, "%s is truncated", "kartoffsetdata.bin");
        const int64_t x = static_cast<int32_t>(orvane_le32(record + at));
        const int64_t y = static_cast<int32_t>(orvane_le32(record + at + 4));
        const int64_t z = static_cast<int32_t>(orvane_le32(record + at + 8));
        // Uses the axes and the factor of the mesh vertices, without the division by 16 that the
        // wheel positions get.
        ri_words(ctx, seats, 4, seated.driver_id, narrow(m, -448 * x), narrow(m, -448 * z), narrow(m, 448 * y));
    }

    const uint32_t mesh_id = 0x514A4B01u + n;
    frrw_mesh_write(b, material_base, m->vertices->data, m->vertex_count, m->triangles->data, m->triangle_count, mesh_id);
    ri_buffer* rig = ri_buf(ctx);
    ri_put(ctx, rig, "RIG1", 4);
    // Four nodes, one per wheel, and no clips, poses or swaps, so the rig ends after the padded
    // node bytes.
    ri_words(ctx, rig, 7, m->vertex_count, 4u, 0u, 0u, 0u, 0u, 0u);
    ri_put(ctx, rig, m->nodes->data, m->vertex_count);
    ri_put_zero(ctx, rig, (4 - m->vertex_count % 4) % 4);
    ri_section(ctx, KIND_RIG, mesh_id, 1, rig);

    ri_buffer* row = ri_buf(ctx);
    ri_put(ctx, row, "KRT3", 4);
    // The second and fourth ratios are averaged with 1.0, which halves their distance from kart 0:
    // 72089 becomes 68812. The lowest height covers body and wheels together, and the last word
    // must equal the number of seats appended after the name.
    ri_words(ctx, row, 11, job->owner->driver_id, variant == 0 ? 7u : 5u, mesh_id, 0u, 0u,
             static_cast<uint32_t>(m->lowest), s[0], (s[1] + 0x10000u) / 2, s[2], (s[3] + 0x10000u) / 2,
             static_cast<uint32_t>(job->owner_count));
    put_display_name(ctx, row, job->kart_name);
    ri_put(ctx, row, seats->data, seats->length);
    ri_section(ctx, KIND_KART, mesh_id, 1, row);
    // Released last, because the replaced emblem and palette colours still point into data from
    // these archives.
    wrz_table_free(ctx, menu);
    wrz_table_free(ctx, main_archive);
}
