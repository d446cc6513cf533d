// Corners, geometry, skinning transforms, the mesh writer, object meshes with their rigs, and
// the opening of a model file with its textures and texture animations.
#include "import_ferrow/frrw_geometry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "course3d_format/fixed_3d.h"

namespace {

// Turns runner models into the target's meshes. frrw_resources opens a model with its textures and
// animations; frrw_object_mesh then sets up a builder, fills its material rows and has
// frrw_geometry pass the corners of drawing triangles through frrw_corner into the builder's
// tables, which frrw_mesh_write puts out as sections. An animated model also gets a rig, with one
// matrix per node and frame from frrw_pose_relative. The builder is the shared state: its material
// rows must exist before geometry runs, and its placement pointer decides which coordinate path
// frrw_corner takes.
constexpr int64_t sky_reach = 0xFA00000;  // 4000 m in Q16.16
// Placements are fx32 values of real objects; anything past this is refused so that every
// product below stays inside 128 bits.
constexpr int64_t placement_bound = int64_t{1} << 31;
// Beyond this a length is far past 4096 m whatever follows; stopping keeps products in range.
constexpr __int128 length_bound = static_cast<__int128>(1) << 62;

[[noreturn]] void beyond(frrw_model_builder* b) { ri_fail(b->context, "%s: geometry lies beyond 4096 m", b->name); }

// The bound lies inside the 64-bit range, so the cast loses nothing once the check has passed.
int64_t narrow_length(frrw_model_builder* b, __int128 value) {
    if (value > length_bound || value < -length_bound) beyond(b);
    return static_cast<int64_t>(value);
}

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }


// With both factors held to 2^31, the largest product, a rotation entry times a normal times a
// scale factor, stays near 2^112. The translation is not tested here; it is added in 128 bits and
// narrow_length judges the sum.
void check_placement(frrw_model_builder* b, const frrw_placement* p) {
    for (const int64_t v : p->scale)
        if (magnitude(v) > placement_bound) ri_fail(b->context, "%s: placement out of range", b->name);
    for (const int64_t v : p->rotation)
        if (magnitude(v) > placement_bound) ri_fail(b->context, "%s: placement out of range", b->name);
}

const frrw_material_slot* material_row(frrw_model_builder* b, uint64_t row) {
    if (row >= b->tables[FRRW_MATS].row_count || row > b->material_capacity || b->materials[row].material == nullptr)
        ri_fail(b->context, "%s: triangle uses missing material %llu", b->name, static_cast<unsigned long long>(row));
    return &b->materials[row];
}

// A formatted text kept in a buffer of the context (file names that readers keep pointers to).
const char* context_text(ri_context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* context_text(ri_context* ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char probe[1];
    // vsnprintf uses up its va_list and the text is formatted twice, so the measuring pass works
    // on a copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(probe, sizeof(probe), format, copy);
    va_end(copy);
    // One byte more than the measured length, for the terminating zero: "a/b.vqmdl" has 9
    // characters and takes 10 bytes.
    ri_buffer* text = ri_buf_zero(ctx, static_cast<uint64_t>(length < 0 ? 0 : length) + 1);
    std::vsnprintf(reinterpret_cast<char*>(text->data), text->length, format, args);
    va_end(args);
    return reinterpret_cast<const char*>(text->data);
}

// The file "<base><suffix>" of a table; false when the table has no such file (a path too long
// to be stored cannot be there).
bool find_file(const wrz_file_table* table, const char* base, const char* suffix, ri_bytes* out) {
    char path[WRZ_PATH_CAPACITY];
    const int length = std::snprintf(path, sizeof(path), "%s%s", base, suffix);
    // snprintf returns the length it wanted to write, so a result equal to the array size already
    // means that the last character was cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) return false;
    return wrz_find(table, path, out) == 1;
}

}  // namespace

// A vector of 128-bit components as the 64-bit input of the normalisation; huge components are
// shifted down together, which keeps the direction.
bool frrw_normalise_wide(const __int128 v[3], int32_t out[3]) {
    __int128 x = v[0], y = v[1], z = v[2];
    while (x > length_bound || x < -length_bound || y > length_bound || y < -length_bound || z > length_bound ||
           z < -length_bound) {
        // Division truncates toward zero, so a vector and its negative shrink to mirrored results,
        // which a right shift would not give. Components 2^64 and 2^63 leave the loop as 2^62 and
        // 2^61.
        x /= 2;
        y /= 2;
        z /= 2;
    }
    const orvane_fixed_3d_wide_vec w{static_cast<int64_t>(x), static_cast<int64_t>(y), static_cast<int64_t>(z)};
    orvane_fixed_3d_vec n{};
    // On failure out is left untouched, so a caller must look at the result before it reads the
    // normal.
    if (orvane_fixed_3d_normalize(&w, &n) == 0) return false;
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    return true;
}

// The difference of two 32-bit positions needs 33 bits and a product of two differences can near
// 2^64, hence 64-bit edges and a 128-bit cross product. Corners (0,0,0), (1,0,0), (0,1,0) give
// (0,0,1), so swapping two corners flips the normal.
bool frrw_face_normal(const frrw_corner_vertex corners[3], int32_t out[3]) {
    int64_t e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = int64_t{corners[1].position[k]} - corners[0].position[k];
        e2[k] = int64_t{corners[2].position[k]} - corners[0].position[k];
    }
    const __int128 cross[3] = {static_cast<__int128>(e1[1]) * e2[2] - static_cast<__int128>(e1[2]) * e2[1],
                               static_cast<__int128>(e1[2]) * e2[0] - static_cast<__int128>(e1[0]) * e2[2],
                               static_cast<__int128>(e1[0]) * e2[1] - static_cast<__int128>(e1[1]) * e2[0]};
    return frrw_normalise_wide(cross, out);
}

int frrw_resources(ri_context* ctx, const wrz_file_table* model_archive, const wrz_file_table* texture_archive,
                   const char* base, frrw_model_resources* out) {
    ri_bytes model_bytes{};
    // Leaves before out is cleared, so a missing model file does not disturb what the caller had
    // there.
    if (!find_file(model_archive, base, ".vqmdl", &model_bytes)) return 0;
    *out = {};
    const char* model_name = context_text(ctx, "%s/%s.vqmdl", model_archive->name, base);
    kestin_bmd(&out->file, ctx, model_bytes.data, model_bytes.size, model_name);
    // The rest of the import works on models[0] alone, so a file with more models is refused
    // rather than cut down to its first.
    if (out->file.model_count != 1) ri_fail(ctx, "%s holds %zu models", model_name, size_t{out->file.model_count});
    out->model = &out->file.models[0];

    ri_bytes texture_bytes{};
    // The order of the tests is the order of preference. A null texture archive is passed over,
    // and one that merely lacks the file falls through to the model archive.
    if (texture_archive != nullptr && find_file(texture_archive, base, ".vqtex", &texture_bytes)) {
        kestin_btx(&out->textures, ctx, texture_bytes.data, texture_bytes.size,
                   context_text(ctx, "%s/%s.vqtex", texture_archive->name, base));
    } else if (find_file(model_archive, base, ".vqtex", &texture_bytes)) {
        kestin_btx(&out->textures, ctx, texture_bytes.data, texture_bytes.size,
                   context_text(ctx, "%s/%s.vqtex", model_archive->name, base));
    } else if (out->file.has_texture_block) {
        out->textures = out->file.texture_set;
    } else {
        ri_fail(ctx, "%s has no textures", model_name);
    }

    ri_bytes animation{};
    if (find_file(model_archive, base, ".vqsra", &animation)) {
        kestin_bta(&out->srt, ctx, animation.data, animation.size,
                   context_text(ctx, "%s/%s.vqsra", model_archive->name, base));
        // The animation struct holds data only when its flag is set; frrw_object_mesh tests the
        // flag and passes null otherwise.
        out->has_srt = 1;
    }
    if (find_file(model_archive, base, ".vqpat", &animation)) {
        kestin_btp(&out->pattern, ctx, animation.data, animation.size,
                   context_text(ctx, "%s/%s.vqpat", model_archive->name, base));
        out->has_pattern = 1;
    }
    return 1;
}

// Works in two stages for position and normal: place the value in the source axes, then swap the
// second and third components for the target. Without a placement just the swap and the change of
// unit remain. The swap mirrors space, which frrw_geometry makes up for in its corner order.
void frrw_corner(frrw_corner_vertex* out, frrw_model_builder* b, const kestin_mesh_vertex* vertex,
                 const frrw_material_slot* slot) {
    ri_context* ctx = b->context;
    const kestin_material* material = slot->material;
    if (material == nullptr) ri_fail(ctx, "%s: triangle uses a missing material", b->name);
    *out = {};
    const frrw_placement* p = b->placement;
    if (p != nullptr) {
        // Repeated for each vertex, because the placement is a bare pointer that callers exchange
        // between runs.
        check_placement(b, p);
        __int128 scaled[3];
        // The factor 16 takes the runner's 1/256 units to 1/4096, the unit in which the
        // translation is added below; dividing by 4096 removes the scale's fraction. Position 100
        // at scale 8192 (2.0) becomes 100 * 8192 * 16 / 4096 = 3200.
        for (int i = 0; i < 3; ++i)
            scaled[i] = narrow_length(b, frrw_round_div_wide(static_cast<__int128>(vertex->position[i]) * p->scale[i] * 16, 4096));
        int32_t row[3];
        for (int j = 0; j < 3; ++j) {
            __int128 sum = 0;
            for (int k = 0; k < 3; ++k) sum += static_cast<__int128>(p->rotation[3 * j + k]) * scaled[k];
            row[j] = frrw_units(b, narrow_length(b, frrw_round_div_wide(sum, 4096) + p->translation[j]));
        }
        out->position[0] = row[0];
        out->position[1] = row[2];
        out->position[2] = row[1];
    } else {
        const int32_t* v = vertex->position;
        if (slot->sky) {
            // Gives Q16.16 metres at 20 world units to the metre: 5120 is 20 units, and 5120 * 256
            // / 20 = 65536, one metre.
            int64_t q[3] = {frrw_round_div(int64_t{v[0]} * 256, 20), frrw_round_div(int64_t{v[2]} * 256, 20),
                            frrw_round_div(int64_t{v[1]} * 256, 20)};
            int64_t largest = 0;
            for (const int64_t c : q)
                if (magnitude(c) > largest) largest = magnitude(c);
            // A vertex too far out is pulled in along its own direction by scaling all three
            // components alike, so it looks the same from the origin. This also makes the 32-bit
            // cast below fit, as a full-range input times 12.8 would not.
            if (largest > sky_reach)
                for (int64_t& c : q) c = static_cast<int64_t>(static_cast<__int128>(c) * sky_reach / largest);
            for (int i = 0; i < 3; ++i) out->position[i] = static_cast<int32_t>(q[i]);
        } else {
            out->position[0] = frrw_metres(b, v[0]);
            out->position[1] = frrw_metres(b, v[2]);
            out->position[2] = frrw_metres(b, v[1]);
        }
    }

    // Both extents are divisors just below, so a zero has to stop here.
    if (material->texture_width == 0 || material->texture_height == 0)
        ri_fail(ctx, "%s: material %s has no texture extent", b->name, material->name);
    // Texture coordinates become Q16.16 fractions of the texture: s = 1024 on a width of 64 gives
    // 1024 * 4096 / 64 = 65536, exactly one repeat.
    const int64_t s0 = frrw_round_div(int64_t{vertex->s} * 4096, material->texture_width);
    const int64_t t0 = frrw_round_div(int64_t{vertex->t} * 4096, material->texture_height);
    const int32_t* m = slot->texture_matrix;
    // The matrix is stored by columns: entries 0 and 2 with offset 4 make u, entries 1 and 3 with
    // offset 5 make v. It acts on normalised coordinates, so an offset of 65536 moves by one whole
    // texture.
    const int64_t u = frrw_q16_mul(m[0], s0) + frrw_q16_mul(m[2], t0) + m[4];
    const int64_t v = frrw_q16_mul(m[1], s0) + frrw_q16_mul(m[3], t0) + m[5];
    if (u < INT32_MIN || u > INT32_MAX || v < INT32_MIN || v > INT32_MAX)
        ri_fail(ctx, "%s: material %s texture coordinates overflow", b->name, material->name);
    out->u = static_cast<int32_t>(u);
    out->v = static_cast<int32_t>(v);

    // If one of the low four attribute bits is set, the corner turns opaque white and the vertex's
    // own colour is dropped.
    out->colour = (material->polygon_attributes & 15) != 0 ? 0xFFFFFFFFu : frrw_rgb_word(vertex->colour & 0x7FFF);
    out->node = vertex->node;

    if (vertex->has_normal) {
        const int32_t* n = vertex->normal;
        __int128 turned[3];
        if (p == nullptr) {
            turned[0] = n[0];
            turned[1] = n[2];
            turned[2] = n[1];
        } else {
            // Each component is weighted by the other two scales, which keeps a normal
            // perpendicular to its surface under uneven scaling. Scale (8192, 4096, 4096) gives
            // factors (4096, 8192, 8192): stretching along x makes normals lean away from x. The
            // overall length does not matter, as the result is normalised.
            const __int128 factor[3] = {frrw_round_div_wide(static_cast<__int128>(p->scale[1]) * p->scale[2], 4096),
                                        frrw_round_div_wide(static_cast<__int128>(p->scale[2]) * p->scale[0], 4096),
                                        frrw_round_div_wide(static_cast<__int128>(p->scale[1]) * p->scale[0], 4096)};
            __int128 row[3];
            for (int j = 0; j < 3; ++j) {
                row[j] = 0;
                for (int k = 0; k < 3; ++k) row[j] += p->rotation[3 * j + k] * (n[k] * factor[k]);
            }
            turned[0] = row[0];
            turned[1] = row[2];
            turned[2] = row[1];
        }
        // A normal of zero length leaves has_normal clear, and frrw_geometry then uses the face
        // normal for this corner.
        if (frrw_normalise_wide(turned, out->normal)) out->has_normal = 1;
    }
}

uint32_t frrw_geometry(frrw_model_builder* b, const kestin_model* model, uint32_t material_base, int runner_flag) {
    ri_context* ctx = b->context;
    kestin_mesh mesh;
    kestin_model_mesh(&mesh, ctx, model, runner_flag);
    // Camera-facing nodes pass only when a placement is set. frrw_object_mesh relies on that: it
    // sets one even for an unmoved model and deals with the returned count itself.
    if (mesh.camera_facing_count != 0 && b->placement == nullptr)
        ri_fail(ctx, "%s: %s has %u camera-facing billboard nodes", b->name, model->name, mesh.camera_facing_count);
    const auto* vertices = reinterpret_cast<const kestin_mesh_vertex*>(mesh.vertices->data);
    const auto* triangles = reinterpret_cast<const kestin_mesh_triangle*>(mesh.triangles->data);
    for (uint32_t i = 0; i < mesh.triangle_count; ++i) {
        const kestin_mesh_triangle& tri = triangles[i];
        // Added in 64 bits so that a large base cannot wrap round to a valid row.
        const uint64_t row = uint64_t{material_base} + tri.material;
        const frrw_material_slot* slot = material_row(b, row);
        if (slot->draws_nothing) continue;
        // The axis swap in frrw_corner reverses the winding, so corners are taken as 2, 1, 0 to
        // turn it back. Materials that show only their back keep the order 0, 1, 2 and so face the
        // other way.
        const uint32_t order[3] = {slot->back_only ? tri.vertex[0] : tri.vertex[2], tri.vertex[1],
                                   slot->back_only ? tri.vertex[2] : tri.vertex[0]};
        frrw_corner_vertex corners[3];
        for (int c = 0; c < 3; ++c) {
            if (order[c] >= mesh.vertex_count) ri_fail(ctx, "%s: triangle uses missing vertex %u", b->name, order[c]);
            frrw_corner(&corners[c], b, &vertices[order[c]], slot);
        }
        int32_t face[3];
        // Tested on converted positions, so a sliver that collapses in rounding is dropped too.
        // This comes before frrw_render_vertex so that a dropped triangle adds no vertices.
        if (!frrw_face_normal(corners, face)) continue;
        uint32_t tris[4];
        for (int c = 0; c < 3; ++c)
            tris[c] = frrw_render_vertex(b, &corners[c], corners[c].has_normal ? corners[c].normal : face);
        tris[3] = static_cast<uint32_t>(row);
        frrw_words(b, FRRW_TRIS, tris, 4);
    }
    return mesh.camera_facing_count;
}

// The result carries a point from its rest place to its posed place. When pose and rest are equal,
// it is the identity with no translation, apart from rounding.
void frrw_pose_relative(frrw_model_builder* b, const kestin_node_pose* pose, const kestin_node_pose* rest,
                        int64_t matrix[9], int64_t translation[3]) {
    constexpr int32_t identity[12] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0};
    const int32_t* P = pose != nullptr && pose->written ? pose->matrix : identity;
    const int32_t* Q = rest != nullptr && rest->written ? rest->matrix : identity;
    using wide = __int128;
    const auto q = [Q](int i) { return static_cast<wide>(Q[i]); };
    // Cofactors C(i, j) of the rest matrix; the adjugate is their transpose.
    wide cof[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give each cofactor its sign without a separate sign table. For i = 0,
            // j = 1 they yield q5*q6 - q3*q8, which is the minor already negated.
            const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
            cof[3 * i + j] = q(3 * r0 + c0) * q(3 * r1 + c1) - q(3 * r0 + c1) * q(3 * r1 + c0);
        }
    // Entries carry 12 fraction bits and cofactors 24, so this division leaves the determinant
    // with 24. The inverse below then returns to 12: for the identity, 2^24 * 4096 / 2^24 = 4096.
    const wide det = frrw_round_div_wide(q(0) * cof[0] + q(1) * cof[1] + q(2) * cof[2], 4096);
    // Catches a determinant that merely rounds to zero as well, since it is the divisor of the
    // inverse.
    if (det == 0) ri_fail(b->context, "%s: a rest-pose node matrix is singular", b->name);
    wide inverse[9];
    // Reading cof with i and j exchanged is the transposition that turns cofactors into the
    // adjugate.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse[3 * i + j] = frrw_round_div_wide(cof[3 * j + i] * 4096, det);
    // A nearly singular rest pose gives entries no rig can hold.
    constexpr wide bound = static_cast<wide>(1) << 62;
    const auto fits = [&](wide v) {
        if (v > bound || v < -bound) ri_fail(b->context, "%s: a node transform is out of range", b->name);
        return static_cast<int64_t>(v);
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            wide sum = 0;
            for (int k = 0; k < 3; ++k) sum += static_cast<wide>(P[3 * i + k]) * fits(inverse[3 * k + j]);
            matrix[3 * i + j] = fits(frrw_round_div_wide(sum, 4096));
        }
    // Needs the finished matrix: the translation is what remains after the rest position has been
    // turned by it. With no rotation, a rest x of 256 and a posed x of 512 give 512 - 256 = 256.
    for (int i = 0; i < 3; ++i) {
        wide sum = 0;
        for (int k = 0; k < 3; ++k) sum += static_cast<wide>(matrix[3 * i + k]) * Q[9 + k];
        translation[i] = fits(P[9 + i] - frrw_round_div_wide(sum, 4096));
    }
}

// The mesh holds its tag, three counts, one material id per row, then the packed vertices and
// triangles. Triangles name materials by row number, so ids have to be written in row order,
// including rows that no triangle uses.
void frrw_mesh_write(frrw_model_builder* b, uint32_t material_base, const uint8_t* vertices, uint32_t vertex_count,
                     const uint8_t* triangles, uint32_t triangle_count, uint32_t mesh_id) {
    ri_context* ctx = b->context;
    const frrw_table_record& mats = b->tables[FRRW_MATS];
    ri_buffer* mesh = ri_buf(ctx);
    ri_put(ctx, mesh, "MSH1", 4);
    ri_words(ctx, mesh, 3, vertex_count, triangle_count, mats.row_count);
    for (uint32_t i = 0; i < mats.row_count; ++i) {
        const uint8_t* row = mats.data->data + uint64_t{i} * mats.row_width;
        const uint32_t texture_id = orvane_le32(row);
        const uint32_t row_flags = orvane_le32(row + 36);
        const kestin_material* material = material_row(b, i)->material;
        uint32_t colour = 0xFFFFFFFFu;
        const ri_buffer* image = nullptr;
        if (texture_id == 0xFFFFFFFFu) {
            // RGBA with alpha 255 turned right by 8 bits is ARGB with alpha 255.
            const uint32_t rgba = frrw_rgb_word(material->diffuse_ambient & 0x7FFF);
            // For instance, 0x112233FF becomes 0x00112233 | 0xFF000000 = 0xFF112233.
            colour = rgba >> 8 | rgba << 24;
        } else {
            for (uint32_t t = 0; t < b->texture_count && image == nullptr; ++t)
                if (b->textures[t].texture_id == texture_id) image = b->textures[t].image;
            if (image == nullptr) ri_fail(ctx, "%s: material %s uses missing texture %u", b->name, material->name, texture_id);
        }
        // Row flags are remapped, not copied: bits 0 and 1 pass through, 0x20 passes only with
        // blend_in_sections, and 4 is set when row bit 8 is clear. Row flags 0x21 with blending on
        // give 0x25, before the polygon attribute may add 8.
        uint32_t flags = row_flags & 3;
        if (b->blend_in_sections) flags |= row_flags & 0x20;
        if (!(row_flags & 8)) flags |= 4;
        if ((material->polygon_attributes >> 15) & 1) flags |= 8;
        // Combined with OR, so material_base must have the low bits clear that row numbers use;
        // otherwise two rows could share an id.
        const uint32_t id = material_base | i;
        ri_section(ctx, 97, id, 1, frrw_material_section(b, colour, flags, image));
        ri_u32(ctx, mesh, id);
    }
    ri_put(ctx, mesh, vertices, uint64_t{vertex_count} * 20);
    ri_put(ctx, mesh, triangles, uint64_t{triangle_count} * 8);
    ri_section(ctx, 96, mesh_id, 1, mesh);
}

void frrw_object_mesh(frrw_object_mesh_result* out, ri_context* ctx, const char* name,
                      const frrw_model_resources* resources, const kestin_joint_animation* animation, uint32_t mesh_id,
                      uint32_t material_base, uint32_t blend) {
    const kestin_model* model = resources->model;
    frrw_model_builder b;
    frrw_model_init(&b, ctx, name, 0, nullptr, 0, 15);
    b.blend_in_sections = blend;
    frrw_materials_at_frame(&b, model, &resources->textures, resources->has_srt ? &resources->srt : nullptr,
                            resources->has_pattern ? &resources->pattern : nullptr, 0, FRRW_FRAME_ANIMATED);
    if (animation != nullptr) {
        if (model->node_count < 1 || model->node_count > 64)
            ri_fail(ctx, "%s: animated model has %u nodes (rigs hold 1..64)", b.name, model->node_count);
        // Created before the geometry runs, because the rig further down copies one node byte per
        // vertex out of it.
        b.vertex_nodes = ri_buf(ctx);
    }
    // Changes no coordinates (4096 is 1.0), but a placement that is not null makes frrw_geometry
    // accept camera-facing nodes.
    const frrw_placement identity = {{4096, 4096, 4096}, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}};
    b.placement = &identity;
    uint32_t billboard = 0;
    if (frrw_geometry(&b, model, 0, 0) != 0) {
        if (animation != nullptr) ri_fail(ctx, "%s: animated model has camera-facing nodes", b.name);
        // With a single node the whole model turns to the camera, so one copy of the geometry is
        // enough and the caller learns of it through the billboard field.
        if (model->node_count == 1) {
            billboard = 1;
        } else {
            // Camera-facing parts become two crossed planes: the geometry again, a quarter turn
            // about the vertical axis.
            const frrw_placement quarter = {{4096, 4096, 4096}, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}, {0, 0, 0}};
            b.placement = &quarter;
            // Appends to the same tables, so the whole model is added again, including parts that
            // do not face the camera. The turn takes (x, y, z) to (z, y, -x).
            frrw_geometry(&b, model, 0, 0);
        }
    }
    // The pointer may still aim at quarter, whose scope has ended.
    b.placement = nullptr;

    const uint32_t vertex_count = b.tables[FRRW_VERT].row_count;
    const uint32_t triangle_count = b.tables[FRRW_TRIS].row_count;
    // Checked before the indices are cut to 16 bits below; 2048 vertices fit easily.
    if (vertex_count > 2048 || triangle_count < 1 || triangle_count > 4096)
        ri_fail(ctx, "%s: %u vertices and %u triangles (meshes hold 1..4096 triangles over 2048 vertices)", b.name,
                vertex_count, triangle_count);
    *out = {};
    out->mesh_id = mesh_id;
    out->vertex_count = vertex_count;
    out->triangle_count = triangle_count;
    out->billboard = billboard;
    out->vertices = ri_buf(ctx);
    out->triangles = ri_buf(ctx);
    for (uint32_t i = 0; i < vertex_count; ++i) {
        // Table rows are 32 bytes wide: the position fills the first 12 and the texture
        // coordinates the last 8. The 12 bytes between them do not go into the mesh.
        const uint8_t* row = b.tables[FRRW_VERT].data->data + uint64_t{i} * 32;
        ri_put(ctx, out->vertices, row, 12);
        ri_put(ctx, out->vertices, row + 24, 8);
    }
    for (uint32_t i = 0; i < triangle_count; ++i) {
        const uint8_t* row = b.tables[FRRW_TRIS].data->data + uint64_t{i} * 16;
        for (int w = 0; w < 4; ++w) ri_u16(ctx, out->triangles, orvane_le32(row + 4 * w));
    }
    frrw_mesh_write(&b, material_base, out->vertices->data, vertex_count, out->triangles->data, triangle_count, mesh_id);
    if (animation == nullptr) return;

    if (animation->frame_count == 0) ri_fail(ctx, "%s: animation has no frames", b.name);
    const uint32_t nodes = model->node_count;
    const uint64_t pose_count = uint64_t{nodes} * animation->frame_count;
    ri_buffer* rig = ri_buf(ctx);
    ri_put(ctx, rig, "RIG1", 4);
    ri_words(ctx, rig, 7, vertex_count, nodes, 1u, static_cast<uint32_t>(pose_count), 0u, 0u, 0u);
    ri_put(ctx, rig, b.vertex_nodes->data, vertex_count);
    // Pads the node bytes to a multiple of four: 5 vertices need 3 zeros, and the outer remainder
    // makes 8 vertices need 0 rather than 4.
    ri_put_zero(ctx, rig, (4 - vertex_count % 4) % 4);
    ri_put(ctx, rig, "IDLE", 4);
    ri_words(ctx, rig, 3, animation->frame_count, 0u, 1u);
    ri_buffer* rest = ri_buf(ctx);
    ri_buffer* posed = ri_buf(ctx);
    // Posing without an animation gives the rest pose, which stays the same for all frames and is
    // therefore computed once.
    kestin_model_pose(ctx, model, nullptr, 0, rest);
    const auto* rest_poses = reinterpret_cast<const kestin_node_pose*>(rest->data);
    // Goes from 12 to 16 fraction bits, so 4096 becomes 65536.
    const auto rotation = [&](int64_t m) {
        const int64_t widened = m * 16;
        if (widened < INT32_MIN || widened > INT32_MAX) ri_fail(ctx, "%s: a node transform is out of range", b.name);
        return static_cast<uint32_t>(widened);
    };
    const auto length = [&](int64_t t) { return static_cast<uint32_t>(frrw_metres(&b, t)); };
    for (uint32_t frame = 0; frame < animation->frame_count; ++frame) {
        kestin_model_pose(ctx, model, animation, frame, posed);
        // Fetched anew each frame, as posed is refilled and its data may move. Nodes are indexed
        // from 0, so the buffer must hold this frame alone.
        const auto* poses = reinterpret_cast<const kestin_node_pose*>(posed->data);
        for (uint32_t node = 0; node < nodes; ++node) {
            int64_t M[9], T[3];
            frrw_pose_relative(&b, &poses[node], &rest_poses[node], M, T);
            // Rows in the target axes (x, z, y), translations last in each row.
            constexpr int columns[3] = {0, 2, 1};
            uint32_t words[12];
            for (int r = 0; r < 3; ++r) {
                const int source = columns[r];
                // Rows and columns are both exchanged, because the matrix takes target axes in as
                // well as out. Row 1, column 2 reads M[3 * 2 + 1] = M[7].
                for (int c = 0; c < 3; ++c) words[4 * r + c] = rotation(M[3 * source + columns[c]]);
                words[4 * r + 3] = length(T[source]);
            }
            // Each pose takes 48 bytes, with the nodes of one frame side by side. With 3 nodes,
            // frame 2, node 1 is pose 2 * 3 + 1 = 7, starting 336 bytes into the poses.
            ri_words_array(ctx, rig, words, 12);
        }
    }
    // The rig shares the mesh's id and differs in section kind, 109 against 96.
    ri_section(ctx, 109, mesh_id, 1, rig);
}
