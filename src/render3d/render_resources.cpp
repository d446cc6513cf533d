/*
 * Turns course tables and catalogued models into render meshes, and builds the transforms and
 * skinned vertices used to draw them. Both openers check their input, measure one zeroed block
 * with a sizing pass, repeat the same layout on the block, fill it, and hand it to the resources
 * only when all of it decoded. A failed open therefore leaves the resources' earlier contents in
 * place, and closing frees one pointer. The skinning functions read an opened model with its
 * matching rig and write posed vertices to the caller's buffer, leaving the stored mesh as the
 * rest shape.
 */
#include "render3d/render_resources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "render3d/render_pose.h"
#include "render3d/render_vec.h"

namespace {

using namespace render_vec;

// Q16.16 to double: 0x18000 becomes 1.5. Scaling by a power of two keeps any 32-bit input exact.
constexpr double k_q16 = 1.0 / 65536.0;
// Q2.30 to double, used for normals and rotation entries: 0x40000000 becomes 1.0.
constexpr double k_q30 = 1.0 / 1073741824.0;
// Largest magnitude transform_within accepts in the 3x3 part; model_transform_scaled also uses it
// to bound each axis scale.
constexpr double k_axis_limit = 32768.0;
constexpr double k_translation_limit = 4096.0;
// Written in RGBA order like the course's own colours, because material ambients go through
// argb_of_rgba afterwards.
constexpr uint32_t k_default_ambient = 0x404040FFu;

constexpr auto argb_of_rgba = orvane_render_argb_of_rgba;

// Hands out aligned slices of one block: a sizing pass, then the same calls on the block.
struct block_layout {
    // Null during the sizing pass, when take only advances `used`; the block's start during the
    // placing pass.
    uint8_t* base = nullptr;
    size_t used = 0;
    template <typename T>
    T* take(size_t count) {
        // Rounds up to the strictest standard alignment so a slice suits any ordinary type. With
        // 16-byte alignment, 20 used bytes round up to 32, and a 10-byte slice then leaves 42. The
        // padding depends on the preceding calls, so both passes must take the same slices in the
        // same order.
        used = (used + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        // An empty slice gives null rather than a pointer to its neighbour's bytes.
        T* p = base != nullptr && count != 0 ? reinterpret_cast<T*>(base + used) : nullptr;
        used += sizeof(T) * count;
        return p;
    }
};

// Returns 0 so that callers can report and fail in a single return statement.
int course_fail(char* text, size_t size, uint32_t course, uint32_t row, const char* reason) {
    tova_message(text, size, "3D render course=%u row=%u: %s", course, row, reason);
    return 0;
}

// Accepts a null entry, reported as model 0 and target 0, since open_model calls it before it
// knows the entry exists.
int model_fail(char* text, size_t size, const orvane_model_catalog_entry* entry, uint32_t row, const char* reason) {
    tova_message(text, size, "3D render model=%u target=%u row=%u: %s", entry != nullptr ? entry->mesh_id : 0u,
                 entry != nullptr ? entry->target : 0u, row, reason);
    return 0;
}

void clear_text(char* text, size_t size) {
    if (text != nullptr && size != 0) text[0] = '\0';
}

// The row limits also bound the size arithmetic and fixed arrays that follow; an absent table
// fails like a malformed one.
bool table_usable(const orvane_course_3d_table_view* t, uint32_t min_rows, uint32_t max_rows, uint32_t stride) {
    return t != nullptr && t->first != nullptr && t->rows >= min_rows && t->rows <= max_rows && t->stride == stride;
}

// Treats a missing optional table as an empty one, so its slices and loops simply vanish.
uint32_t table_rows(const orvane_course_3d* course, const char (&tag)[5]) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(course, orvane_course_3d_tag(tag));
    return t != nullptr && t->first != nullptr ? t->rows : 0;
}

// Appends a triangle's indices, extending the last run when it has the same material.
void append_triangle(orvane_render_run* runs, uint32_t* run_count, uint32_t* indices, uint32_t* index_count,
                     const uint32_t v[3], uint32_t material) {
    for (int k = 0; k < 3; ++k) indices[*index_count + k] = v[k];
    // Compares with the last run alone, which keeps the triangles in source order. Materials 5, 5,
    // 2, 5 give three runs of 6, 3 and 3 indices. In the worst case every triangle starts a run,
    // so `runs` needs room for one per triangle.
    if (*run_count > 0 && runs[*run_count - 1].material == material) {
        runs[*run_count - 1].index_count += 3;
    } else {
        runs[*run_count] = {*index_count, 3, material};
        ++*run_count;
    }
    *index_count += 3;
}

// Pointers into one course block, null where the count was 0. None of them is freed separately;
// releasing the block ends them all.
struct course_arrays {
    orvane_render_vertex* vertices;
    orvane_render_material* materials;
    uint32_t* indices;
    orvane_render_run* runs;
    uint32_t* colours;
    orvane_render_texture_animation* animations;
    orvane_render_texture_matrix* matrices;
    uint32_t* keys;
    orvane_native_image* images;
};

// Called once to measure and once to place. Changing the order or a count in one place serves both
// passes, which is why the takes live here and not in the opener.
course_arrays lay_out_course(block_layout& b, uint32_t vertices, uint32_t materials, uint32_t triangles,
                             uint32_t colours, uint32_t animations, uint32_t matrices, uint32_t patterns) {
    course_arrays a{};
    a.vertices = b.take<orvane_render_vertex>(vertices);
    a.materials = b.take<orvane_render_material>(materials);
    // Widened before multiplying so the product is computed in size_t.
    a.indices = b.take<uint32_t>(size_t{3} * triangles);
    a.runs = b.take<orvane_render_run>(triangles);
    a.colours = b.take<uint32_t>(colours);
    a.animations = b.take<orvane_render_texture_animation>(animations);
    a.matrices = b.take<orvane_render_texture_matrix>(matrices);
    a.keys = b.take<uint32_t>(patterns);
    a.images = b.take<orvane_native_image>(patterns);
    return a;
}

// The material flags from "tova:" properties; 0 on an invalid texture filter.
int material_properties(const orvane_course_3d* c, const orvane_course_3d_material_info& m, uint32_t default_ambient,
                        uint32_t* flags, uint32_t* ambient, uint32_t* filter) {
    orvane_course_3d_property p{};
    // True only for a property that is present, boolean and nonzero; a property of another type
    // counts as off rather than as an error.
    auto flag = [&](const char* key) {
        return orvane_course_3d_property_find(c, m.property_first, m.property_count, key, &p) == 1 &&
               p.type == ORVANE_COURSE_3D_PROPERTY_BOOLEAN && static_cast<uint32_t>(p.value) != 0;
    };
    uint32_t f = 0;
    // Sky decides two other flags: sky-world counts only on a sky material, and fog is ignored on
    // one.
    const bool sky = flag("tova:sky");
    if (sky) {
        f |= ORVANE_RENDER_SKY;
        if (flag("tova:sky-world")) f |= ORVANE_RENDER_SKY_WORLD;
    }
    if (flag("tova:lit")) f |= ORVANE_RENDER_LIT;
    if (!sky && flag("tova:fog")) f |= ORVANE_RENDER_FOG;
    *ambient = default_ambient;
    if (orvane_course_3d_property_find(c, m.property_first, m.property_count, "tova:ambient", &p) == 1 &&
        p.type == ORVANE_COURSE_3D_PROPERTY_INTEGER)
        *ambient = static_cast<uint32_t>(p.value);
    *filter = 0;
    // An absent filter means 0, but a present one must be an integer from 0 to 2. The refusal
    // comes before `flags` is written, so the caller must not use the outputs after a 0.
    if (orvane_course_3d_property_find(c, m.property_first, m.property_count, "tova:texture-filter", &p) == 1) {
        const uint32_t v = static_cast<uint32_t>(p.value);
        if (p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || v > 2) return 0;
        *filter = v;
    }
    *flags = f;
    return 1;
}

void adopt(orvane_render_resources* resources, const orvane_render_mesh& mesh, void* storage,
           const orvane_asset_pack* pack, uint32_t course_id) {
    // Releases the previous block before the new one is stored, so the resources must be zeroed or
    // hold an earlier open. Callers get here after their last check, which is what preserves the
    // old contents on failure.
    orvane_render_resources_close(resources);
    resources->mesh = mesh;
    resources->storage = storage;
    resources->pack = pack;
    resources->course_id = course_id;
}

// Face normals summed per vertex, then one normalised sum per group of bit-identical positions.
void smooth_normals(orvane_render_vertex* v, uint32_t vertex_count, const uint32_t* indices, uint32_t index_count) {
    // The cross product is left unnormalised: its length is twice the triangle's area, so larger
    // faces pull the shared normal harder. The sums start from zero because the block came from
    // calloc.
    for (uint32_t i = 0; i + 2 < index_count; i += 3) {
        const double* a = v[indices[i]].position;
        const double* b = v[indices[i + 1]].position;
        const double* c = v[indices[i + 2]].position;
        double e1[3], e2[3], n[3];
        sub(b, a, e1);
        sub(c, a, e2);
        cross(e1, e2, n);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) v[indices[i + k]].normal[j] += n[j];
    }
    // Sorting indices instead of vertices leaves the index buffer valid. The array has a fixed
    // size, so vertex_count must not exceed ORVANE_MODEL_MAX_VERTICES, which open_model checks
    // first.
    std::array<uint16_t, ORVANE_MODEL_MAX_VERTICES> order{};
    for (uint32_t i = 0; i < vertex_count; ++i) order[i] = static_cast<uint16_t>(i);
    // Orders by x, then y, then z, which puts equal positions side by side; the index breaks ties
    // so the result does not depend on the sort's handling of equals.
    auto less = [v](uint16_t a, uint16_t b) {
        for (int k = 0; k < 3; ++k) {
            if (v[a].position[k] < v[b].position[k]) return true;
            if (v[a].position[k] > v[b].position[k]) return false;
        }
        return a < b;
    };
    std::sort(order.begin(), order.begin() + vertex_count, less);
    uint32_t start = 0;
    while (start < vertex_count) {
        uint32_t end = start + 1;
        // Extends the group over equal positions. These come from integers times a positive
        // constant, so there is no NaN or negative zero and a bit comparison agrees with the
        // sort's idea of equality.
        while (end < vertex_count &&
               std::memcmp(v[order[end]].position, v[order[start]].position, sizeof v[0].position) == 0)
            ++end;
        double sum[3] = {0, 0, 0};
        for (uint32_t k = start; k < end; ++k)
            for (int j = 0; j < 3; ++j) sum[j] += v[order[k]].normal[j];
        const double len = std::sqrt(dot(sum, sum));
        // Unused vertices, degenerate faces and faces that cancel out give a zero sum; they keep a
        // zero normal instead of dividing by zero.
        for (int j = 0; j < 3; ++j) sum[j] = len > 0.0 ? sum[j] / len : 0.0;
        // Every vertex of the group gets the same normal, so vertices split for different texture
        // coordinates show no shading seam.
        for (uint32_t k = start; k < end; ++k) copy(sum, v[order[k]].normal);
        start = end;
    }
}

// Checks finiteness separately because a NaN would pass the magnitude comparison. The translation
// column has the tighter limit.
bool transform_within(const double m[3][4]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m[i][j]) || std::fabs(m[i][j]) > k_axis_limit) return false;
        if (!std::isfinite(m[i][3]) || std::fabs(m[i][3]) > k_translation_limit) return false;
    }
    return true;
}

// Confirms that rig and mesh have equal vertex counts and that the node count fits the fixed node
// arrays used by the skinning functions. Equal counts do not prove the rig belongs to this model;
// pairing them is up to the caller.
bool model_vertex_counts(const orvane_render_resources* r, const orvane_model_rig* rig) {
    return r != nullptr && rig != nullptr && r->mesh.vertices != nullptr && r->mesh.vertex_count == rig->vertex_count &&
           rig->vertex_nodes != nullptr && rig->node_count >= 1 && rig->node_count <= ORVANE_MODEL_RIG_MAX_NODES;
}

}  // namespace

// An all-ones mask skips the presence test, so every triangle is kept.
int orvane_render_resources_open_course(orvane_render_resources* resources, const orvane_course_3d* course,
                                        char* text, size_t text_size) {
    return orvane_render_resources_open_course_present(resources, course, 0xFFFFFFFFu, text, text_size);
}

// Decodes materials and animations before vertices and triangles, so triangle materials can be
// checked and filtered by presence. A different mask needs a new open, because hidden triangles
// are left out of the index buffer itself.
int orvane_render_resources_open_course_present(orvane_render_resources* resources, const orvane_course_3d* course,
                                                uint32_t presence_mask, char* text, size_t text_size) {
    if (resources == nullptr || course == nullptr) {
        tova_message(text, text_size, "3D render scene: %s", "missing course/resources");
        return 0;
    }
    const uint32_t id = course->course_id;
    const orvane_course_3d_table_view* vert = orvane_course_3d_table(course, orvane_course_3d_tag("VERT"));
    const orvane_course_3d_table_view* tris = orvane_course_3d_table(course, orvane_course_3d_tag("TRIS"));
    const orvane_course_3d_table_view* mats = orvane_course_3d_table(course, orvane_course_3d_tag("MATS"));
    // The 256-material cap matches the size of the `present` array below.
    if (!table_usable(vert, 1, 131072, 32) || !table_usable(tris, 1, 262144, 16) || !table_usable(mats, 1, 256, 48))
        return course_fail(text, text_size, id, 0, "invalid mesh table/count/stride");
    const uint32_t vertex_count = vert->rows, triangle_count = tris->rows, material_count = mats->rows;
    const uint32_t colour_count = table_rows(course, "VCOL") != 0 ? vertex_count : 0;
    const uint32_t animation_rows = table_rows(course, "TXAN");
    const uint32_t matrix_count = table_rows(course, "TXSR");
    const uint32_t pattern_count = table_rows(course, "TXPT");
    // Animation records are indexed by material, not by TXAN row, so one record can carry both a
    // matrix and a pattern animation. Any TXAN row at all therefore reserves a record per
    // material.
    const uint32_t animation_count = animation_rows != 0 ? material_count : 0;

    block_layout sizing;
    lay_out_course(sizing, vertex_count, material_count, triangle_count, colour_count, animation_count, matrix_count,
                   pattern_count);
    // Zeroing matters: materials without a texture or animation, and animation records with just
    // one kind, rely on the untouched fields being zero or null.
    void* storage = std::calloc(1, sizing.used);
    if (storage == nullptr) return course_fail(text, text_size, id, 0, "mesh allocation failed");
    block_layout placing{static_cast<uint8_t*>(storage), 0};
    const course_arrays a = lay_out_course(placing, vertex_count, material_count, triangle_count, colour_count,
                                           animation_count, matrix_count, pattern_count);
    // From here until adoption the block belongs to this function, so each early exit must release
    // it.
    auto fail = [&](uint32_t row, const char* reason) {
        std::free(storage);
        return course_fail(text, text_size, id, row, reason);
    };

    orvane_course_3d_meta_info meta{};
    // The course's own ambient is the fallback for materials without a tova:ambient property; the
    // constant applies when the course metadata cannot be read.
    const uint32_t default_ambient =
        orvane_course_3d_meta(course, &meta) == 1 ? meta.ambient_colour : k_default_ambient;

    for (uint32_t row = 0; row < material_count; ++row) {
        orvane_course_3d_material_info m{};
        if (!orvane_course_3d_material(course, row, &m)) return fail(row, "material decode failed");
        // Stored flags use the low six bits, and 0x10000 is a cutoff of 1.0, the top of the Q16.16
        // range.
        if (m.flags > 63 || m.alpha_cutoff > 0x10000) return fail(row, "invalid material flags/cutoff");
        uint32_t flags = 0, ambient = 0, filter = 0;
        if (!material_properties(course, m, default_ambient, &flags, &ambient, &filter))
            return fail(row, "invalid tova:texture-filter");
        orvane_render_material& out = a.materials[row];
        out.base_argb = argb_of_rgba(m.base_colour);
        out.flags = m.flags | flags;
        out.cutoff_q16 = m.alpha_cutoff;
        out.ambient_argb = argb_of_rgba(ambient);
        out.emissive_argb = argb_of_rgba(m.tint_colour);
        out.filter = filter;
        // A material that names no texture is fine and keeps its zeroed image; one that names a
        // texture which cannot be fetched fails the whole open.
        if (m.base_texture != ORVANE_COURSE_3D_NONE && !orvane_course_3d_texture(course, m.base_texture, &out.texture))
            return fail(row, "base texture unavailable");
    }
    for (uint32_t row = 0; row < matrix_count; ++row) {
        orvane_course_3d_texture_srt_info s{};
        if (!orvane_course_3d_texture_srt(course, row, &s)) return fail(row, "texture matrix decode failed");
        for (int k = 0; k < 6; ++k) a.matrices[row].m[k] = s.word[k] * k_q16;
    }
    for (uint32_t row = 0; row < pattern_count; ++row) {
        uint32_t start = 0, texture = 0;
        // The key's start and its image go to the same index of two parallel arrays, so one
        // key_first offset addresses both.
        if (!orvane_course_3d_texture_key(course, row, &start, &texture) ||
            !orvane_course_3d_texture(course, texture, &a.images[row]))
            return fail(row, "texture pattern key unavailable");
        a.keys[row] = start;
    }
    for (uint32_t row = 0; row < animation_rows; ++row) {
        orvane_course_3d_texture_animation_info t{};
        if (!orvane_course_3d_texture_animation(course, row, &t) || t.material >= material_count)
            return fail(row, "texture animation decode failed");
        // The course reader keeps each span inside TXSR/TXPT and one animation per kind per material.
        orvane_render_texture_animation& anim = a.animations[t.material];
        // Kind 0 scrolls or scales through matrices, other kinds switch images. Each branch fills
        // its own fields, so a second row for the same material adds to the record instead of
        // replacing it.
        if (t.kind == 0) {
            anim.matrix_period = t.frames;
            anim.matrix_count = t.key_count;
            anim.matrices = a.matrices + t.key_first;
        } else {
            anim.pattern_period = t.frames;
            anim.pattern_count = t.key_count;
            anim.pattern_keys = a.keys + t.key_first;
            anim.pattern_images = a.images + t.key_first;
        }
        a.materials[t.material].animation = &anim;
    }
    for (uint32_t row = 0; row < colour_count; ++row) a.colours[row] = argb_of_rgba(orvane_course_3d_vertex_rgba(course, row));
    for (uint32_t row = 0; row < vertex_count; ++row) {
        orvane_course_3d_vertex_info v{};
        if (!orvane_course_3d_vertex(course, row, &v)) return fail(row, "vertex decode failed");
        for (int k = 0; k < 3; ++k) {
            // Positions and texture coordinates are Q16.16 while normals are Q2.30; mixing up the
            // two factors would be off by 16384.
            a.vertices[row].position[k] = v.position[k] * k_q16;
            a.vertices[row].normal[k] = v.normal[k] * k_q30;
        }
        a.vertices[row].u = v.u * k_q16;
        a.vertices[row].v = v.v * k_q16;
    }
    // Presence per material; a row that does not decode counts as present.
    std::array<uint8_t, 256> present{};
    // Decided once per material so the triangle loop needs just a lookup.
    for (uint32_t row = 0; row < material_count; ++row) {
        orvane_course_3d_material_info m{};
        present[row] = presence_mask == 0xFFFFFFFFu || !orvane_course_3d_material(course, row, &m)
                           ? 1
                           : static_cast<uint8_t>(orvane_course_3d_present(course, m.property_first, m.property_count,
                                                                           presence_mask) != 0);
    }
    uint32_t index_count = 0, run_count = 0;
    for (uint32_t row = 0; row < triangle_count; ++row) {
        orvane_course_3d_triangle_info t{};
        if (!orvane_course_3d_triangle(course, row, &t) || t.material >= material_count)
            return fail(row, "triangle/material decode failed");
        if (t.vertex[0] >= vertex_count || t.vertex[1] >= vertex_count || t.vertex[2] >= vertex_count)
            return fail(row, "triangle vertex outside mesh");
        // Skipped after the range checks, so a broken triangle fails the open even when its
        // material is hidden. Vertices and materials stay in place, which keeps all other indices
        // unchanged.
        if (present[t.material] == 0) continue;
        append_triangle(a.runs, &run_count, a.indices, &index_count, t.vertex, t.material);
    }
    orvane_render_mesh mesh{};
    mesh.vertices = a.vertices;
    // A mask that hides every triangle leaves an empty mesh, described by null pointers with zero
    // counts.
    mesh.indices = index_count != 0 ? a.indices : nullptr;
    mesh.materials = a.materials;
    mesh.runs = run_count != 0 ? a.runs : nullptr;
    mesh.vertex_count = vertex_count;
    mesh.index_count = index_count;
    mesh.material_count = material_count;
    mesh.run_count = run_count;
    mesh.vertex_colours = colour_count != 0 ? a.colours : nullptr;
    mesh.revision = 0;
    // The finished mesh is checked as a whole before adoption. The check receives the text buffer,
    // so no second message is written here.
    if (!orvane_render_mesh_valid(&mesh, 0, text, text_size)) {
        std::free(storage);
        return 0;
    }
    adopt(resources, mesh, storage, course->pack, id);
    clear_text(text, text_size);
    return 1;
}

// Unlike a course, a model stores no normals that are read here; they are computed from the faces
// once all indices are in place. The source mesh is bounded first because the layout and the
// smoothing arrays depend on those limits.
int orvane_render_resources_open_model(orvane_render_resources* resources, const orvane_model_catalog_entry* entry,
                                       const orvane_asset_pack* pack, char* text, size_t text_size) {
    if (resources == nullptr || entry == nullptr || pack == nullptr)
        return model_fail(text, text_size, entry, 0, "missing resources/binding/pack");
    const orvane_model_mesh& mesh = entry->mesh;
    if (mesh.vertices == nullptr || mesh.triangles == nullptr || mesh.vertex_count < 1 ||
        mesh.vertex_count > ORVANE_MODEL_MAX_VERTICES || mesh.triangle_count < 1 ||
        mesh.triangle_count > ORVANE_MODEL_MAX_TRIANGLES || mesh.slot_count < 1 ||
        mesh.slot_count > ORVANE_MODEL_MAX_SLOTS)
        return model_fail(text, text_size, entry, 0, "invalid model counts/storage");
    const int32_t scales[3] = {entry->scale_x, entry->scale_y, entry->scale_z};
    // A zero scale would flatten the model. The reported row is the axis: 0 for x, 1 for y, 2 for
    // z.
    for (uint32_t k = 0; k < 3; ++k)
        if (scales[k] == 0) return model_fail(text, text_size, entry, k, "zero binding scale");
    for (uint32_t s = 0; s < mesh.slot_count; ++s) {
        const orvane_model_material& m = mesh.materials[s];
        const orvane_native_image& im = m.image;
        // Bits 0 to 3 and bit 5 are accepted; bit 4 and everything above bit 5 is refused.
        bool ok = (m.flags & ~0x2Fu) == 0;
        if (im.pixels != nullptr) {
            ok = ok && im.width >= 1 && im.width <= 1024 && im.height >= 1 && im.height <= 1024;
            // The palette's entries must end within 256 slots: base 240 with 16 entries just fits,
            // with 17 it fails. A palette without pixels is refused as well.
            if (im.palette != nullptr)
                ok = ok && im.palette_count >= 1 && uint32_t{im.palette_count} + im.palette_base <= 256;
        } else if (im.palette != nullptr) {
            ok = false;
        }
        if (!ok) return model_fail(text, text_size, entry, s, "invalid material/texture");
    }
    orvane_model_rig rig{};
    // A model whose rig does not open is still usable; it just gets no material swaps.
    const uint32_t swaps = orvane_model_rig_open(pack, entry->mesh_id, &mesh, &rig) == 1 ? rig.swap_count : 0;

    const uint32_t vertex_count = mesh.vertex_count, triangle_count = mesh.triangle_count,
                   material_count = mesh.slot_count;
    // Used for both passes, like lay_out_course. Keys and images get two entries per swap because
    // each swapped slot also needs one for its own image: three swaps on three slots fill all 6,
    // three on one slot use 4.
    auto lay_out = [&](block_layout& b, orvane_render_vertex** v, uint32_t** idx, orvane_render_material** mat,
                       orvane_render_run** runs, orvane_render_texture_animation** anim, uint32_t** keys,
                       orvane_native_image** images) {
        *v = b.take<orvane_render_vertex>(vertex_count);
        *idx = b.take<uint32_t>(size_t{3} * triangle_count);
        *mat = b.take<orvane_render_material>(material_count);
        *runs = b.take<orvane_render_run>(triangle_count);
        *anim = b.take<orvane_render_texture_animation>(swaps);
        *keys = b.take<uint32_t>(size_t{2} * swaps);
        *images = b.take<orvane_native_image>(size_t{2} * swaps);
    };
    orvane_render_vertex* vertices = nullptr;
    uint32_t* indices = nullptr;
    orvane_render_material* materials = nullptr;
    orvane_render_run* runs = nullptr;
    orvane_render_texture_animation* animations = nullptr;
    uint32_t* keys = nullptr;
    orvane_native_image* images = nullptr;
    block_layout sizing;
    // Base is null here, so this pass sets the pointers to null; the second call gives them their
    // real addresses.
    lay_out(sizing, &vertices, &indices, &materials, &runs, &animations, &keys, &images);
    void* storage = std::calloc(1, sizing.used);
    if (storage == nullptr) return model_fail(text, text_size, entry, 0, "allocation failed");
    block_layout placing{static_cast<uint8_t*>(storage), 0};
    lay_out(placing, &vertices, &indices, &materials, &runs, &animations, &keys, &images);
    auto fail = [&](uint32_t row, const char* reason) {
        std::free(storage);
        return model_fail(text, text_size, entry, row, reason);
    };

    for (uint32_t i = 0; i < vertex_count; ++i) {
        int32_t p[3], t[2];
        if (!orvane_model_vertex(&mesh, i, p, t)) return fail(i, "vertex decode failed");
        for (int k = 0; k < 3; ++k) vertices[i].position[k] = p[k] * k_q16;
        vertices[i].u = t[0] * k_q16;
        vertices[i].v = t[1] * k_q16;
    }
    for (uint32_t s = 0; s < material_count; ++s) {
        const orvane_model_material& m = mesh.materials[s];
        orvane_render_material& out = materials[s];
        out.base_argb = m.colour;
        out.texture = m.image;
        out.ambient_argb = 0xFF393939u;
        out.emissive_argb = 0xFF424242u;
        out.filter = 0;
        // The repeat bits carry over unchanged, while the lit, fog and blend bits are translated
        // to render flags one by one.
        uint32_t f = m.flags & (ORVANE_RENDER_REPEAT_U | ORVANE_RENDER_REPEAT_V);
        if ((m.flags & 0x04) != 0) f |= ORVANE_RENDER_LIT;
        if ((m.flags & 0x08) != 0) f |= ORVANE_RENDER_FOG;
        // Blended materials use the smallest nonzero cutoff, 1 in Q16.16; the others are alpha
        // tested at 0x8000, one half. Both are double sided.
        if ((m.flags & 0x20) != 0) {
            f |= ORVANE_RENDER_BLEND | ORVANE_RENDER_DOUBLE_SIDED;
            out.cutoff_q16 = 1;
        } else {
            f |= ORVANE_RENDER_ALPHA_TEST | ORVANE_RENDER_DOUBLE_SIDED;
            out.cutoff_q16 = 0x8000;
        }
        out.flags = f;
    }
    // Material swaps as pattern animations: key 0 the material's own image, then each swap.
    uint32_t animation_used = 0, key_used = 0;
    for (uint32_t w = 0; w < swaps; ++w) {
        const uint32_t slot = rig.swaps[w].slot;
        bool seen = false;
        // The first swap of a slot gathers every later one for that slot, so the later ones are
        // skipped here and each slot ends up with a single animation.
        for (uint32_t e = 0; e < w; ++e) seen = seen || rig.swaps[e].slot == slot;
        if (seen) continue;
        orvane_render_texture_animation& anim = animations[animation_used++];
        anim.pattern_period = rig.swaps[w].period;
        anim.pattern_keys = keys + key_used;
        anim.pattern_images = images + key_used;
        // Key 0 makes the original image show until the first swap starts. Swaps with starts 30
        // and 45 give the keys 0, 30, 45 and a count of 3.
        keys[key_used] = 0;
        images[key_used++] = mesh.materials[slot].image;
        // Starting at w is enough, since no earlier swap has this slot. The keys follow the rig's
        // order and are not sorted.
        for (uint32_t e = w; e < swaps; ++e) {
            if (rig.swaps[e].slot != slot) continue;
            keys[key_used] = rig.swaps[e].start;
            images[key_used++] = mesh.materials[rig.swaps[e].replacement].image;
        }
        // The slot's entries are contiguous because the inner loop is the only user of key_used
        // until it ends.
        anim.pattern_count = static_cast<uint32_t>((keys + key_used) - anim.pattern_keys);
        materials[slot].animation = &anim;
    }
    uint32_t index_count = 0, run_count = 0;
    for (uint32_t i = 0; i < triangle_count; ++i) {
        uint16_t v16[3];
        uint16_t slot = 0;
        if (!orvane_model_triangle(&mesh, i, v16, &slot) || slot >= material_count)
            return fail(i, "triangle/material decode failed");
        if (v16[0] >= vertex_count || v16[1] >= vertex_count || v16[2] >= vertex_count)
            return fail(i, "triangle vertex outside model");
        // Model indices are 16-bit; append_triangle and the index buffer take 32-bit ones.
        const uint32_t v[3] = {v16[0], v16[1], v16[2]};
        append_triangle(runs, &run_count, indices, &index_count, v, slot);
    }
    // Must follow the triangle loop, as it reads the finished index buffer and adds to normals
    // that are still zero.
    smooth_normals(vertices, vertex_count, indices, index_count);
    orvane_render_mesh out{};
    out.vertices = vertices;
    out.indices = indices;
    out.materials = materials;
    out.runs = runs;
    out.vertex_count = vertex_count;
    out.index_count = index_count;
    out.material_count = material_count;
    out.run_count = run_count;
    // Models are not part of a course, so their course id is 0.
    adopt(resources, out, storage, pack, 0);
    clear_text(text, text_size);
    return 1;
}

// Resetting everything after the free makes a second close harmless and drops the mesh pointers
// into the released block.
void orvane_render_resources_close(orvane_render_resources* resources) {
    if (resources == nullptr) return;
    std::free(resources->storage);
    *resources = orvane_render_resources{};
}

// Applies the entry's scale in model space, then shifts so the pivot lands on the incoming
// translation. Works on a copy, so `out` may be the same array as `transform` and stays untouched
// on failure. A null entry just validates and copies.
int orvane_render_model_local_transform(double out[3][4], const double transform[3][4],
                                        const orvane_model_catalog_entry* entry) {
    if (out == nullptr || transform == nullptr || !transform_within(transform)) return 0;
    double m[3][4];
    std::memcpy(m, transform, sizeof m);
    if (entry != nullptr) {
        const double s[3] = {entry->scale_x * k_q16, entry->scale_y * k_q16, entry->scale_z * k_q16};
        const double pivot[3] = {entry->origin_x * k_q16, entry->origin_y * k_q16, entry->origin_z * k_q16};
        if (s[0] == 0.0 || s[1] == 0.0 || s[2] == 0.0) return 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] *= s[j];
        if (!transform_within(m)) return 0;
        // Uses the already scaled columns. With scale 2, pivot 3 and translation 10 on one axis,
        // the translation becomes 10 - 6 = 4, and the pivot maps to 2 * 3 + 4 = 10. The result is
        // checked again because a far pivot can push it out of range.
        for (int i = 0; i < 3; ++i) m[i][3] -= m[i][0] * pivot[0] + m[i][1] * pivot[1] + m[i][2] * pivot[2];
        if (!transform_within(m)) return 0;
    }
    std::memcpy(out, m, sizeof m);
    return 1;
}

int orvane_render_model_transform(double out[3][4], const orvane_model_catalog_entry* entry,
                                  const orvane_render_pose* pose, double drop, double scale) {
    const double ones[3] = {1.0, 1.0, 1.0};
    return orvane_render_model_transform_scaled(out, entry, pose, ones, drop, scale);
}

// Builds the matrix from a pose instead of an existing transform. The result is assembled locally
// and copied at the end, so a refusal leaves `out` as it was.
int orvane_render_model_transform_scaled(double out[3][4], const orvane_model_catalog_entry* entry,
                                         const orvane_render_pose* pose, const double axis_scales[3], double drop,
                                         double scale) {
    if (out == nullptr || entry == nullptr || pose == nullptr || axis_scales == nullptr || !std::isfinite(scale) ||
        scale <= 0.0)
        return 0;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(axis_scales[k]) || axis_scales[k] <= 0.0 || axis_scales[k] > k_axis_limit) return 0;
    double frame[3][4];
    if (!orvane_render_pose_actor(pose, frame, drop)) return 0;
    // Columns: -right, -forward, up, each by its binding scale, the overall scale and its axis scale.
    const double sign[3] = {-1.0, -1.0, 1.0};
    const double words[3] = {entry->scale_x * k_q16, entry->scale_y * k_q16, entry->scale_z * k_q16};
    const double pivot[3] = {entry->origin_x * k_q16, entry->origin_y * k_q16, entry->origin_z * k_q16};
    double m[3][4];
    for (int j = 0; j < 3; ++j) {
        // A binding scale of 2, overall scale 0.5 and axis scale 3 on the forward axis give -3.
        const double f = sign[j] * words[j] * scale * axis_scales[j];
        for (int i = 0; i < 3; ++i) m[i][j] = frame[i][j] * f;
    }
    // Subtracting the transformed pivot puts the model's pivot at the pose position, already
    // lowered by `drop`.
    for (int i = 0; i < 3; ++i) m[i][3] = frame[i][3] - (m[i][0] * pivot[0] + m[i][1] * pivot[1] + m[i][2] * pivot[2]);
    if (!transform_within(m)) return 0;
    std::memcpy(out, m, sizeof m);
    return 1;
}

// `nodes` must hold node_count matrices and `out` vertex_count vertices. `out` must not be the
// mesh's own array: the source vertex is read again after its copy is written.
int orvane_render_model_skin_nodes(const orvane_render_resources* resources, const orvane_model_rig* rig,
                                   const double (*nodes)[3][4], orvane_render_vertex* out) {
    if (nodes == nullptr || out == nullptr || !model_vertex_counts(resources, rig)) return 0;
    // A separate pass over all node numbers, so that a bad one is refused before anything is
    // written.
    for (uint32_t i = 0; i < rig->vertex_count; ++i)
        if (rig->vertex_nodes[i] != ORVANE_MODEL_RIG_UNPOSED && rig->vertex_nodes[i] >= rig->node_count) return 0;
    for (uint32_t i = 0; i < rig->vertex_count; ++i) {
        const orvane_render_vertex& v = resources->mesh.vertices[i];
        // Carries over the texture coordinates, and is the whole result for an unposed vertex.
        out[i] = v;
        const uint8_t node = rig->vertex_nodes[i];
        if (node == ORVANE_MODEL_RIG_UNPOSED) continue;
        const double(&n)[3][4] = nodes[node];
        double normal[3];
        for (int r = 0; r < 3; ++r) {
            out[i].position[r] = n[r][0] * v.position[0] + n[r][1] * v.position[1] + n[r][2] * v.position[2] + n[r][3];
            // Normals are directions, so the translation column is left out.
            normal[r] = n[r][0] * v.normal[0] + n[r][1] * v.normal[1] + n[r][2] * v.normal[2];
        }
        const double len = std::sqrt(dot(normal, normal));
        // Restores unit length after scaled or blended matrices; a vanishing normal becomes zero
        // instead of a huge or undefined one.
        for (int r = 0; r < 3; ++r) out[i].normal[r] = len > 1e-12 ? normal[r] / len : 0.0;
    }
    return 1;
}

// Poses at a whole frame, without blending; skin_sample handles times between frames.
int orvane_render_model_skin(const orvane_render_resources* resources, const orvane_model_rig* rig, uint32_t clip,
                             uint32_t frame, orvane_render_vertex* out) {
    if (out == nullptr || !model_vertex_counts(resources, rig) || clip >= rig->clip_count ||
        clip >= ORVANE_MODEL_RIG_MAX_CLIPS)
        return 0;
    double nodes[ORVANE_MODEL_RIG_MAX_NODES][3][4];
    for (uint32_t n = 0; n < rig->node_count; ++n) {
        int32_t w[12];
        orvane_model_rig_pose(rig, clip, frame, n, w);
        // Twelve Q16.16 words in row order: word 7 goes to row 1, column 3, a translation.
        for (int k = 0; k < 12; ++k) nodes[n][k / 4][k % 4] = w[k] * k_q16;
    }
    return orvane_render_model_skin_nodes(resources, rig, nodes, out);
}

int orvane_render_model_skin_sample(const orvane_render_resources* resources, const orvane_model_rig* rig,
                                    uint32_t clip, orvane_render_vertex* out, double time) {
    if (out == nullptr || !std::isfinite(time) || time < 0.0 || !model_vertex_counts(resources, rig) ||
        clip >= rig->clip_count || clip >= ORVANE_MODEL_RIG_MAX_CLIPS)
        return 0;
    const orvane_model_rig_clip_record& c = rig->clips[clip];
    const uint32_t frames = c.frame_count;
    if (frames < 1) return 0;
    const bool loops = (c.loop & 1) != 0;
    // A looping clip wraps and others hold their last frame. With 10 frames, time 23.25 becomes
    // 3.25 when looping and 9 when not.
    const double t = loops ? std::fmod(time, static_cast<double>(frames)) : std::min(time, frames - 1.0);
    const uint32_t k = static_cast<uint32_t>(std::trunc(t));
    const double f = t - k;
    // The last frame of a loop blends toward frame 0, so 9.5 of 10 frames lies halfway between
    // frames 9 and 0. Without looping it blends with itself.
    const uint32_t next = k + 1 < frames ? k + 1 : (loops ? 0 : k);
    double nodes[ORVANE_MODEL_RIG_MAX_NODES][3][4];
    for (uint32_t n = 0; n < rig->node_count; ++n) {
        int32_t a[12], b[12];
        orvane_model_rig_pose(rig, clip, k, n, a);
        orvane_model_rig_pose(rig, clip, next, n, b);
        // The subtraction is done in double because the difference of two 32-bit words may not fit
        // in 32 bits. Entries are blended linearly, so a rotation can shorten between frames; the
        // skinning step renormalises the normals.
        for (int w = 0; w < 12; ++w) nodes[n][w / 4][w % 4] = (a[w] + (static_cast<double>(b[w]) - a[w]) * f) / 65536.0;
    }
    return orvane_render_model_skin_nodes(resources, rig, nodes, out);
}

// Evaluates the motion at a whole tick, with no blend between ticks. A null argument leaves the
// transform as it is.
void orvane_render_model_motion(const orvane_mesh_object_motion* motion, uint32_t tick, double transform[3][4]) {
    if (motion == nullptr || transform == nullptr) return;
    orvane_mesh_pose pose{};
    orvane_mesh_motion_pose(motion, tick, &pose);
    double r[3][3], p[3], d[3];
    // Rotation entries are Q2.30 in row order, unlike the Q16.16 pivot and offset.
    for (int k = 0; k < 9; ++k) r[k / 3][k % 3] = pose.r[k] * k_q30;
    set(p, pose.pivot.x * k_q16, pose.pivot.y * k_q16, pose.pivot.z * k_q16);
    set(d, pose.offset.x * k_q16, pose.offset.y * k_q16, pose.offset.z * k_q16);
    rotate_about(r, p, d, transform);
}
