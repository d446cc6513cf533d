// Kestin models: the BMD0 reader and the render-command and display-list runner.
#include "import_ferrow/kestin_model.h"

#include <cstring>

namespace {

// For the pivot cell at row r and column c (index 3r + c), the four cells outside that row and
// column, in row-major order. Pivot 4, the centre, leaves the corners 0, 2, 6 and 8.
constexpr uint8_t pivot_cells[9][4] = {{4, 5, 7, 8}, {3, 5, 6, 8}, {3, 4, 6, 7}, {1, 2, 7, 8}, {0, 2, 6, 8}, {0, 1, 6, 7}, {1, 2, 4, 5}, {0, 2, 3, 5}, {0, 1, 3, 4}};

// One element more than asked is requested, so a count of zero still asks for a non-empty buffer;
// the 64-bit count keeps count + 1 from wrapping when the caller's count has 32 bits. The elements
// start as zero bytes, which read_model uses as defaults.
template <typename T>
T* array_of(ri_context* ctx, uint64_t count) {
    return reinterpret_cast<T*>(ri_buf_zero(ctx, (count + 1) * sizeof(T))->data);
}

// Cuts the view down to the model's own size word first, so later offsets count from the model's
// start and are read against its end rather than the block's. The model's name must already be
// set, because the failure messages print it.
void read_model(ri_context* ctx, kestin_model* m, const char* file, const uint8_t* block, uint64_t block_size,
                uint64_t offset) {
    const uint32_t model_size = ri_get_u32(ctx, block, block_size, offset);
    const ri_bytes view = ri_span(ctx, block, block_size, offset, model_size);
    const uint8_t* d = view.data;
    const uint64_t n = view.size;
    m->file_name = file;
    m->data = d;
    m->size = n;
    const uint32_t commands = ri_get_u32(ctx, d, n, 4);
    const uint32_t materials = ri_get_u32(ctx, d, n, 8);
    const uint32_t shapes = ri_get_u32(ctx, d, n, 12);
    // The commands run up to the materials, and this test keeps the unsigned subtraction below
    // from wrapping to a huge length. Equal offsets pass and give an empty stream, which
    // runner::run refuses.
    if (materials < commands) ri_fail(ctx, "%s: %s render commands overlap its materials", file, m->name);
    const ri_bytes cmd = ri_span(ctx, d, n, commands, uint64_t{materials} - commands);
    m->commands = cmd.data;
    m->commands_size = cmd.size;
    m->texture_matrix_mode = ri_get_u8(ctx, d, n, 22);
    m->position_scale = ri_get_i32(ctx, d, n, 28);
    if (m->position_scale < 1) ri_fail(ctx, "%s: %s has a non-positive position scale", file, m->name);

    kestin_dictionary nd;
    kestin::dict(&nd, ctx, d, n, 64, file, "node");
    m->node_count = nd.count;
    m->nodes = array_of<ri_bytes>(ctx, nd.count);
    for (uint32_t i = 0; i < nd.count; ++i) {
        // Node offsets count from the dictionary at 64, not from the model's start. A node's
        // length depends on its flags, so its view runs to the model's end; an offset past the end
        // gets length 0 instead of a wrapped difference.
        const uint64_t at = 64 + uint64_t{kestin::dict_word(ctx, d, n, nd, i)};
        m->nodes[i] = ri_span(ctx, d, n, at, at <= n ? n - at : 0);
    }

    // The section opens with two 16-bit offsets to the pairing dictionaries, which is why its own
    // dictionary starts at 4. Material offsets count from the start of this section.
    const ri_bytes mb = ri_span(ctx, d, n, materials, n - (materials <= n ? materials : n));
    kestin_dictionary md;
    kestin::dict(&md, ctx, mb.data, mb.size, 4, file, "material");
    m->material_count = md.count;
    m->materials = array_of<kestin_material>(ctx, md.count);
    for (uint32_t i = 0; i < md.count; ++i) {
        kestin_material& mat = m->materials[i];
        kestin::dict_name(ctx, mb.data, mb.size, md.name_offset, i, mat.name);
        const uint64_t at = kestin::dict_word(ctx, mb.data, mb.size, md, i);
        if (ri_get_u16(ctx, mb.data, mb.size, at) != 0) ri_fail(ctx, "%s: material %s has an unknown tag", file, mat.name);
        mat.diffuse_ambient = ri_get_u32(ctx, mb.data, mb.size, at + 4);
        mat.specular_emission = ri_get_u32(ctx, mb.data, mb.size, at + 8);
        mat.polygon_attributes = ri_get_u32(ctx, mb.data, mb.size, at + 12);
        mat.texture_parameters = ri_get_u32(ctx, mb.data, mb.size, at + 20);
        const uint32_t flags = ri_get_u16(ctx, mb.data, mb.size, at + 30);
        mat.texture_width = ri_get_u16(ctx, mb.data, mb.size, at + 32);
        mat.texture_height = ri_get_u16(ctx, mb.data, mb.size, at + 34);
        // 4096 is 1.0 with 12 fraction bits. These values, and the zeroes already in the record,
        // stand when the flags say that a part is not stored.
        mat.scale_s = mat.scale_t = 4096;
        mat.rotation[1] = 4096;
        uint64_t p = at + 44;
        // A set flag means that the pair is absent. Stored pairs are packed, so p moves on just
        // past those present: with flags 2, the rotation is read at at + 44 and the translation at
        // at + 52.
        if (!(flags & 2)) {
            mat.scale_s = ri_get_i32(ctx, mb.data, mb.size, p);
            mat.scale_t = ri_get_i32(ctx, mb.data, mb.size, p + 4);
            p += 8;
        }
        if (!(flags & 4)) {
            mat.rotation[0] = ri_get_i32(ctx, mb.data, mb.size, p);
            mat.rotation[1] = ri_get_i32(ctx, mb.data, mb.size, p + 4);
            p += 8;
        }
        if (!(flags & 8)) {
            mat.translate_s = ri_get_i32(ctx, mb.data, mb.size, p);
            mat.translate_t = ri_get_i32(ctx, mb.data, mb.size, p + 4);
        }
    }
    // The pairings write names into the materials by index, so the array and its count must be in
    // place by now.
    kestin::material_pairs(ctx, mb.data, mb.size, ri_get_u16(ctx, mb.data, mb.size, 0), m, 0);
    kestin::material_pairs(ctx, mb.data, mb.size, ri_get_u16(ctx, mb.data, mb.size, 2), m, 1);

    const ri_bytes sb = ri_span(ctx, d, n, shapes, n - (shapes <= n ? shapes : n));
    kestin_dictionary sd;
    kestin::dict(&sd, ctx, sb.data, sb.size, 0, file, "shape");
    m->shape_count = sd.count;
    m->shapes = array_of<ri_bytes>(ctx, sd.count);
    m->shape_names = reinterpret_cast<char(*)[17]>(ri_buf_zero(ctx, (uint64_t{sd.count} + 1) * 17)->data);
    for (uint32_t i = 0; i < sd.count; ++i) {
        kestin::dict_name(ctx, sb.data, sb.size, sd.name_offset, i, m->shape_names[i]);
        const uint64_t at = kestin::dict_word(ctx, sb.data, sb.size, sd, i);
        if (ri_get_u16(ctx, sb.data, sb.size, at) != 0)
            ri_fail(ctx, "%s: shape %s has an unknown tag", file, m->shape_names[i]);
        // The list offset counts from the shape's own record, whereas the record's offset counts
        // from the start of the shape section.
        const uint64_t list = at + ri_get_u32(ctx, sb.data, sb.size, at + 8);
        m->shapes[i] = ri_span(ctx, sb.data, sb.size, list, ri_get_u32(ctx, sb.data, sb.size, at + 12));
    }
}

}  // namespace

namespace kestin {

// Each dictionary entry names one texture or palette and points, from the block's start, to a list
// of one-byte material indices. The name is copied to each listed material; if two entries list
// the same material, the later one wins. A material in no list keeps its empty name.
void material_pairs(ri_context* ctx, const uint8_t* block, uint64_t size, uint64_t dictionary_offset,
                    kestin_model* model, int which) {
    kestin_dictionary d;
    dict(&d, ctx, block, size, dictionary_offset, model->file_name, which == 0 ? "texture pairing" : "palette pairing");
    for (uint32_t i = 0; i < d.count; ++i) {
        char name[17];
        dict_name(ctx, block, size, d.name_offset, i, name);
        const uint64_t entry = d.entry_offset + uint64_t{i} * d.entry_size;
        const uint64_t list = ri_get_u16(ctx, block, size, entry);
        const uint32_t count = ri_get_u8(ctx, block, size, entry + 2);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t index = ri_get_u8(ctx, block, size, list + k);
            // The index comes straight from the file and picks the record written below, so it has
            // to be tested before the copy.
            if (index >= model->material_count)
                ri_fail(ctx, "%s: %s pairs %s with missing material %u", model->file_name, model->name, name, index);
            std::memcpy(which == 0 ? model->materials[index].texture_name : model->materials[index].palette_name, name,
                        sizeof(name));
        }
    }
}

}  // namespace kestin

// The name pointer is stored in the result and in each model, not copied, so the string must
// outlive them. With a single block the texture set stays zeroed and has_texture_block stays 0.
kestin_model_file* kestin_bmd(kestin_model_file* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                              const char* name) {
    kestin::header(ctx, data, size, "BMD0", 2, name);
    const uint32_t blocks = ri_le16(data + 14);
    if (blocks != 1 && blocks != 2) ri_fail(ctx, "%s: expected one or two blocks, found %u", name, blocks);
    *out = {};
    out->name = name;
    const uint64_t mdl = ri_get_u32(ctx, data, size, 16);
    // The order of these tests matters: size - mdl has meaning only once mdl is known to lie
    // within the file, and the tag compare needs the bytes that the second test has proved.
    if (mdl > size || size - mdl < 8 || std::memcmp(data + mdl, "MDL0", 4) != 0)
        ri_fail(ctx, "%s: missing MDL0 block", name);
    const uint8_t* block = data + mdl;
    const uint64_t block_size = size - mdl;
    kestin_dictionary d;
    kestin::dict(&d, ctx, block, block_size, 8, name, "model");
    out->model_count = d.count;
    out->models = array_of<kestin_model>(ctx, d.count);
    for (uint32_t i = 0; i < d.count; ++i) {
        kestin::dict_name(ctx, block, block_size, d.name_offset, i, out->models[i].name);
        read_model(ctx, &out->models[i], name, block, block_size, kestin::dict_word(ctx, block, block_size, d, i));
    }
    if (blocks == 2) {
        kestin::tex0(&out->texture_set, ctx, data, size, ri_get_u32(ctx, data, size, 20), name);
        out->has_texture_block = 1;
    }
    return out;
}

// Starts from the identity and overwrites the parts that the flags say are stored. They follow the
// 4-byte head as translation, rotation, scale, and `at` has to advance past each one present or
// the next is read from the wrong place. The node index is not checked here; runner::node does so
// before calling.
void kestin_node_transform(ri_context* ctx, const kestin_model* model, uint32_t node, kestin_transform* out) {
    const ri_bytes v = model->nodes[node];
    *out = {};
    for (int i = 0; i < 9; ++i) out->rotation[i] = (i % 4 == 0) ? 4096 : 0;
    for (int i = 0; i < 3; ++i) out->scale[i] = 4096;
    const uint32_t flags = ri_get_u16(ctx, v.data, v.size, 0);
    // The first cell of a full matrix sits in the head, ahead of the translation. The other
    // rotation forms ignore it.
    const int64_t r0 = ri_get_i16(ctx, v.data, v.size, 2);
    uint64_t at = 4;
    if (!(flags & 1)) {
        for (int i = 0; i < 3; ++i) out->translation[i] = ri_get_i32(ctx, v.data, v.size, at + 4 * i);
        at += 12;
    }
    // With bit 2 set no rotation is stored, so the identity stays and `at` does not move. Being
    // tested first, it overrides bit 8.
    if (flags & 2) {
    } else if (flags & 8) {
        const int64_t A = ri_get_i16(ctx, v.data, v.size, at);
        const int64_t B = ri_get_i16(ctx, v.data, v.size, at + 2);
        at += 4;
        const uint32_t pivot = (flags >> 4) & 15;
        // Four bits can also hold 9 to 15, which would index past both the table and the nine
        // cells.
        if (pivot > 8) ri_fail(ctx, "%s: %s node %u has pivot %u", model->file_name, model->name, node, pivot);
        for (int i = 0; i < 9; ++i) out->rotation[i] = 0;
        out->rotation[pivot] = (flags & 0x100) ? -4096 : 4096;
        const uint8_t* c = pivot_cells[pivot];
        // Two numbers fill the four cells outside the pivot's row and column, and the flags give
        // the signs of the second pair. Pivot 4 with flag 0x200 gives the rows (A, 0, B), (0,
        // 4096, 0), (-B, 0, A).
        out->rotation[c[0]] = A;
        out->rotation[c[1]] = B;
        out->rotation[c[2]] = (flags & 0x200) ? -B : B;
        out->rotation[c[3]] = (flags & 0x400) ? -A : A;
    } else {
        out->rotation[0] = r0;
        for (int i = 1; i < 9; ++i) out->rotation[i] = ri_get_i16(ctx, v.data, v.size, at + 2 * (i - 1));
        at += 16;
    }
    if (!(flags & 4))
        for (int i = 0; i < 3; ++i) out->scale[i] = ri_get_i32(ctx, v.data, v.size, at + 4 * i);
}

namespace {

// Takes a point p, as a column, to m * p + t, in 12 fraction bits. The tag is the index of the
// last node applied and travels with the matrix through the stack, which is how a vertex learns
// its node.
struct matrix {
    int64_t m[9];  // M(i, k) at 3i + k
    int64_t t[3];
    uint8_t tag;
};

void set_identity(matrix* x) {
    *x = {};
    x->m[0] = x->m[4] = x->m[8] = 4096;
    // 255 marks a matrix that no node has changed; node() refuses indices from 255 up, so the mark
    // cannot be mistaken for a node.
    x->tag = 255;
}

using kestin_mul = int64_t (*)(int64_t, int64_t);
constexpr kestin_mul R = kestin_mul12;

// The state of one pass over a model's render commands. The same pass serves both results: with
// mesh null, draw commands are checked but produce nothing, and with pose null, node matrices are
// not recorded. Set it up with start() before run().
struct runner {
    ri_context* ctx;
    const kestin_model* model;
    kestin_mesh* mesh;
    matrix stack[32];
    matrix current;
    uint32_t material;
    int material_selected;
    const kestin_joint_animation* animation;
    uint32_t frame;
    kestin_node_pose* pose;
    int resolve_camera_facing;

    const char* file() const { return model->file_name; }
    const char* name() const { return model->name; }

    // Command bytes are fetched through here, so a stream that lacks its end command fails at its
    // last byte instead of running on.
    uint8_t byte(uint64_t at) const {
        if (at >= model->commands_size) ri_fail(ctx, "%s: %s render commands do not end", file(), name());
        return model->commands[at];
    }

    uint32_t slot(uint32_t p) const {
        if (p > 31) ri_fail(ctx, "%s: %s uses matrix stack slot %u", file(), name(), p);
        return p;
    }

    // Applies one node below the current matrix. The rows of the local rotation are the images of
    // the axes, so row j, scaled by scale[j], becomes column j after the product. The translation
    // goes through the parent matrix alone and is not affected by the node's own scale.
    void node(uint32_t index) {
        if (index >= 255) ri_fail(ctx, "%s: %s has more than %u nodes", file(), name(), 255u);
        if (index >= model->node_count) ri_fail(ctx, "%s: %s render commands use missing node %u", file(), name(), index);
        kestin_transform bind, local;
        kestin_node_transform(ctx, model, index, &bind);
        // The bind transform is used when there is no animation or when the animation gives no
        // transform for this node.
        if (animation == nullptr || !kestin_joint_transform(ctx, animation, index, frame, &bind, &local)) local = bind;
        int64_t rows[9];
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) rows[3 * j + k] = R(local.rotation[3 * j + k], local.scale[j]);
        // The result is built in a copy because each sum still reads the parent's cells; writing
        // into current would mix old and new values.
        matrix next = current;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                int64_t sum = 0;
                for (int k = 0; k < 3; ++k) sum = kestin_wrap_add(sum, R(current.m[3 * i + k], rows[3 * j + k]));
                next.m[3 * i + j] = sum;
            }
            int64_t sum = current.t[i];
            for (int k = 0; k < 3; ++k) sum = kestin_wrap_add(sum, R(current.m[3 * i + k], local.translation[k]));
            next.t[i] = sum;
        }
        next.tag = static_cast<uint8_t>(index);
        current = next;
        if (pose != nullptr) {
            kestin_node_pose& p = pose[index];
            // The position scale goes into the linear part as well as the translation. If the
            // commands visit a node twice, the later matrix replaces the earlier one.
            for (int i = 0; i < 9; ++i) p.matrix[i] = static_cast<int32_t>(R(current.m[i], model->position_scale));
            for (int i = 0; i < 3; ++i) p.matrix[9 + i] = static_cast<int32_t>(R(current.t[i], model->position_scale));
            p.written = 1;
        }
    }

    static void normalise(int64_t v[3]) { kestin::normalise(v); }

    // Turns the current matrix so that its z axis points from its translation towards the origin,
    // keeping the length of each column and leaving translation and tag alone. With locked_y the
    // matrix's own y axis serves as up and the turn is about that axis; otherwise up is (0, 4096,
    // 0).
    void face_camera(int locked_y) {
        int64_t s[3];
        for (int j = 0; j < 3; ++j) {
            // A squared 64-bit value can reach 2^126, and three of them exceed a signed 128-bit
            // integer but fit an unsigned one. The sum is clamped to 64 bits before the root is
            // taken.
            unsigned __int128 sum = 0;
            for (int i = 0; i < 3; ++i)
                sum += static_cast<unsigned __int128>(static_cast<__int128>(current.m[3 * i + j]) * current.m[3 * i + j]);
            s[j] = static_cast<int64_t>(kestin::isqrt(sum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sum)));
        }
        int64_t d[3] = {kestin_wrap_sub(0, current.t[0]), kestin_wrap_sub(0, current.t[1]), kestin_wrap_sub(0, current.t[2])};
        int64_t u[3] = {0, 4096, 0};
        // A y column of length zero has no direction, and dividing by it would be undefined, so
        // the default up is kept. A column (0, 8192, 0) has length 8192 and gives u = (0, 4096,
        // 0).
        if (locked_y && s[1] != 0) {
            for (int i = 0; i < 3; ++i) u[i] = static_cast<int64_t>(static_cast<__int128>(current.m[3 * i + 1]) * 4096 / s[1]);
            // p is the part of d along u. Taking it away leaves d at right angles to the locked
            // axis.
            const int64_t p = kestin_wrap_add(kestin_wrap_add(R(u[0], d[0]), R(u[1], d[1])), R(u[2], d[2]));
            for (int i = 0; i < 3; ++i) d[i] = kestin_wrap_sub(d[i], R(p, u[i]));
        }
        // The matrix sits at the origin or, when locked, in line with its own y axis. There is no
        // direction to face, so it stays as it was.
        if (d[0] == 0 && d[1] == 0 && d[2] == 0) return;
        normalise(d);
        const int64_t a0 = R(u[1], d[2]), b0 = R(u[2], d[1]);
        const int64_t a1 = R(u[2], d[0]), b1 = R(u[0], d[2]);
        const int64_t a2 = R(u[0], d[1]), b2 = R(u[1], d[0]);
        int64_t r[3] = {kestin_wrap_sub(a0, b0), kestin_wrap_sub(a1, b1), kestin_wrap_sub(a2, b2)};
        // The cross product of u and d vanishes when they are parallel, as when looking straight
        // along the up axis. The x axis then stands in, so that there is something to normalise.
        if (a0 == b0 && a1 == b1 && a2 == b2) {
            r[0] = 4096;
            r[1] = r[2] = 0;
        }
        normalise(r);
        int64_t v[3];
        kestin::cross(d, r, v);
        // The new axes have unit length, so each is multiplied by the length its column had
        // before; otherwise the node's scale would be lost.
        for (int i = 0; i < 3; ++i) {
            current.m[3 * i + 0] = R(r[i], s[0]);
            current.m[3 * i + 1] = R(v[i], s[1]);
            current.m[3 * i + 2] = R(d[i], s[2]);
        }
    }

    void draw(uint32_t shape);
    void run();
};

// Parameter counts of the geometry commands; -1 for bytes outside the command set.
constexpr int8_t gx_params(uint32_t c) {
    // A count is needed even for commands that draw() ignores, since their parameters must be
    // stepped over to find the next command. Some commands counted here are still refused by
    // draw() as unsupported.
    switch (c) {
        case 0x00:
        case 0x11:
        case 0x15:
        case 0x41: return 0;
        case 0x10:
        case 0x12:
        case 0x13:
        case 0x14: return 1;
        case 0x16:
        case 0x18: return 16;
        case 0x17:
        case 0x19: return 12;
        case 0x1A: return 9;
        case 0x1B:
        case 0x1C: return 3;
        case 0x20:
        case 0x21:
        case 0x22: return 1;
        case 0x23: return 2;
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B: return 1;
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x33: return 1;
        case 0x34: return 32;
        case 0x40:
        case 0x50:
        case 0x60:
        case 0x72: return 1;
        case 0x70: return 3;
        case 0x71: return 2;
        default: return -1;
    }
}

// Sign-extends the low ten bits and ignores the rest, so callers can shift a packed word without
// masking it. 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
int64_t s10(uint32_t v) { return (v & 0x200) ? static_cast<int64_t>(v & 0x3FF) - 0x400 : (v & 0x3FF); }
int64_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// Decodes one display list and appends its vertices and triangles to the mesh. Matrix restores act
// on a local copy, so the matrix that run() holds is unchanged afterwards. The material and shape
// index must be valid, which run() checks.
void runner::draw(uint32_t shape_index) {
    const ri_bytes list = model->shapes[shape_index];
    const char* shape = model->shape_names[shape_index];
    if (list.size < 4) return;
    matrix work = current;
    int64_t normal[3] = {0, 0, 0};
    int has_normal = 0;
    int64_t s = 0, t = 0;
    // The last vertex is kept for the whole list, because the shorter vertex commands send two
    // coordinates or a difference and take the rest from here.
    int64_t v[3] = {0, 0, 0};
    int open = 0;
    uint32_t type = 0, first = 0;
    uint32_t colour = model->materials[material].diffuse_ambient & 0x7FFF;

    // Turns the vertices sent since the last begin into triangles. A second call does nothing, as
    // the flag is already cleared. Vertices left over from an incomplete primitive stay in the
    // mesh but no triangle uses them.
    const auto close = [&]() {
        if (!open) return;
        open = 0;
        const uint32_t count = mesh->vertex_count - first;
        const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            const kestin_mesh_triangle tri{{a, b, c}, material};
            ri_put(ctx, mesh->triangles, &tri, sizeof(tri));
            ++mesh->triangle_count;
        };
        if (type == 0) {
            for (uint32_t m = 0; m + 3 <= count; m += 3) add(first + m, first + m + 1, first + m + 2);
        } else if (type == 1) {
            for (uint32_t m = 0; m + 4 <= count; m += 4) {
                add(first + m, first + m + 1, first + m + 2);
                add(first + m, first + m + 2, first + m + 3);
            }
        } else if (type == 2) {
            for (uint32_t i = 0; i + 3 <= count; ++i) {
                // Each step of a strip reverses the winding, so odd triangles swap their first two
                // vertices. Vertices 0 to 3 give (0, 1, 2) and (2, 1, 3).
                if (i % 2 == 0)
                    add(first + i, first + i + 1, first + i + 2);
                else
                    add(first + i + 1, first + i, first + i + 2);
            }
        } else {
            // Quad strip vertices come in pairs across the strip, so the outline of the first quad
            // is 0, 1, 3, 2. It is split into (0, 1, 3) and (0, 3, 2).
            for (uint32_t last = 4; last <= count; last += 2) {
                const uint32_t q0 = first + last - 4;
                add(q0, q0 + 1, q0 + 3);
                add(q0, q0 + 3, q0 + 2);
            }
        }
    };

    const auto emit = [&]() {
        if (!open) ri_fail(ctx, "%s: %s shape %s sends a vertex outside BEGIN_VTXS", file(), name(), shape);
        if (mesh->vertex_count >= 0x100000) ri_fail(ctx, "%s: %s has too many vertices", file(), name());
        kestin_mesh_vertex out{};
        for (int i = 0; i < 3; ++i) {
            int64_t sum = work.t[i];
            for (int k = 0; k < 3; ++k) sum += R(work.m[3 * i + k], v[k]);
            // The position is tested while still 64 bits wide, because the cast below would
            // silently drop the high bits.
            const int64_t p = R(sum, model->position_scale);
            if (p < INT32_MIN || p > INT32_MAX) ri_fail(ctx, "%s: %s vertex position overflows", file(), name());
            out.position[i] = static_cast<int32_t>(p);
            out.source[i] = static_cast<int32_t>(v[i]);
            if (has_normal) {
                int64_t n = 0;
                // The normal goes through the linear part in force when the vertex is sent, not
                // when the normal was, and is not brought back to unit length.
                for (int k = 0; k < 3; ++k) n += R(work.m[3 * i + k], normal[k]);
                out.normal[i] = static_cast<int32_t>(n);
            }
        }
        out.s = static_cast<int32_t>(s);
        out.t = static_cast<int32_t>(t);
        out.colour = static_cast<uint16_t>(colour & 0x7FFF);
        out.has_normal = static_cast<uint8_t>(has_normal);
        out.node = work.tag;
        ri_put(ctx, mesh->vertices, &out, sizeof(out));
        ++mesh->vertex_count;
    };

    uint64_t at = 0;
    // `at` cannot pass the list's end, given the parameter check below, so the subtraction does
    // not wrap. A tail shorter than one word is ignored.
    while (list.size - at >= 4) {
        const uint8_t* ops = list.data + at;
        at += 4;
        // Four command bytes share one word, and their parameters follow in the same order. For
        // the bytes 0x40, 0x21, 0x23, 0x00 the next words are one, one and two parameters, then
        // comes the next command word.
        for (int c = 0; c < 4; ++c) {
            const uint32_t op = ops[c];
            const int8_t count = gx_params(op);
            if (count < 0) ri_fail(ctx, "%s: %s shape %s uses unknown GX command 0x%02X", file(), name(), shape, op);
            if (list.size - at < uint64_t(count) * 4)
                ri_fail(ctx, "data range outside source: %#zx+%#zx", static_cast<size_t>(at), static_cast<size_t>(count * 4));
            const uint8_t* p = list.data + at;
            at += uint64_t(count) * 4;
            const uint32_t p0 = count > 0 ? ri_le32(p) : 0;
            switch (op) {
                // These have no effect on the mesh; their parameters have already been stepped
                // over.
                case 0x00:
                case 0x29:
                case 0x2A:
                case 0x2B:
                case 0x31:
                case 0x32:
                case 0x33:
                case 0x34: break;
                case 0x14:
                    if (p0 > 31) ri_fail(ctx, "%s: %s shape %s restores matrix %u", file(), name(), shape, p0);
                    // The tag comes along with the matrix, so one shape can hold vertices placed
                    // by different nodes.
                    work = stack[p0];
                    break;
                case 0x20: colour = p0; break;
                case 0x21:
                    normal[0] = s10(p0);
                    normal[1] = s10(p0 >> 10);
                    normal[2] = s10(p0 >> 20);
                    has_normal = 1;
                    break;
                case 0x22:
                    s = s16(p0);
                    t = s16(p0 >> 16);
                    break;
                case 0x23:
                    v[0] = s16(p0);
                    v[1] = s16(p0 >> 16);
                    v[2] = s16(ri_le32(p + 4));
                    emit();
                    break;
                case 0x24:
                    // These fields have 6 fraction bits, and the factor 64 brings them to the 12
                    // used elsewhere: a field of 64 becomes 4096, or 1.0.
                    v[0] = s10(p0) * 64;
                    v[1] = s10(p0 >> 10) * 64;
                    v[2] = s10(p0 >> 20) * 64;
                    emit();
                    break;
                case 0x25:
                    v[0] = s16(p0);
                    v[1] = s16(p0 >> 16);
                    emit();
                    break;
                case 0x26:
                    v[0] = s16(p0);
                    v[2] = s16(p0 >> 16);
                    emit();
                    break;
                case 0x27:
                    v[1] = s16(p0);
                    v[2] = s16(p0 >> 16);
                    emit();
                    break;
                case 0x28:
                    // The differences are already in the units of v and are added without the
                    // factor 64.
                    v[0] += s10(p0);
                    v[1] += s10(p0 >> 10);
                    v[2] += s10(p0 >> 20);
                    emit();
                    break;
                case 0x30:
                    // Bit 15 makes the diffuse colour the vertex colour too; without it the
                    // current colour stays.
                    if (p0 & 0x8000) colour = p0;
                    break;
                case 0x40:
                    // A begin may arrive without an end, so the previous primitive is finished
                    // first, while type and first still describe it.
                    close();
                    open = 1;
                    type = p0 & 3;
                    first = mesh->vertex_count;
                    break;
                case 0x41: close(); break;
                default: ri_fail(ctx, "%s: %s shape %s uses unsupported GX command 0x%02X", file(), name(), shape, op);
            }
        }
    }
    // A list may stop without an end command; its last primitive still has to give its triangles.
    close();
}

// Walks the stream until command 1. The low five bits of a byte pick the command, and for commands
// 6 to 8 the bits 0x20 and 0x40 announce extra slot bytes.
void runner::run() {
    if (model->commands_size == 0) ri_fail(ctx, "%s: %s render commands do not end", file(), name());
    uint64_t at = 0;
    for (;;) {
        const uint32_t op = byte(at);
        const uint32_t command = op & 31;
        switch (command) {
            case 0:
            case 11: at += 1; break;
            case 1: return;
            case 2:
                // The value is not used; fetching the last byte proves that the whole command lies
                // within the stream.
                byte(at + 2);
                at += 3;
                break;
            case 3: {
                const uint32_t p = slot(byte(at + 1));
                current = stack[p];
                at += 2;
                break;
            }
            case 4: {
                const uint32_t p = byte(at + 1);
                if (p >= model->material_count) ri_fail(ctx, "%s: %s binds missing material %u", file(), name(), p);
                material = p;
                material_selected = 1;
                at += 2;
                break;
            }
            case 5: {
                const uint32_t p = byte(at + 1);
                // draw() indexes the materials with the selected one, so a shape ahead of the
                // first material command is refused.
                if (p >= model->shape_count || !material_selected)
                    ri_fail(ctx, "%s: %s draws shape %u without a material", file(), name(), p);
                if (mesh != nullptr) draw(p);
                at += 2;
                break;
            }
            case 6:
            case 7:
            case 8: {
                const uint32_t node_index = byte(at + 1);
                // Slot bytes follow the fixed ones, the store slot before the load slot. Op 0x66
                // is command 6 with both: op, node, two more bytes, store, load, six bytes in all.
                uint64_t next = at + (command == 6 ? 4 : 2);
                if (command == 6) byte(at + 3);
                // 32 is one past the last slot and means that nothing is stored.
                uint32_t store = 32;
                if (op & 0x20) store = slot(byte(next++));
                // The load comes before the node is applied, as it supplies the parent matrix; the
                // store below comes after, so that it saves the result.
                if (op & 0x40) current = stack[slot(byte(next++))];
                if (command == 6) {
                    node(node_index);
                } else if (!resolve_camera_facing) {
                    if (mesh != nullptr) ++mesh->camera_facing_count;
                } else {
                    face_camera(command == 8);
                }
                if (store < 32) stack[store] = current;
                at = next;
                break;
            }
            default:
                ri_fail(ctx, "%s: %s uses unsupported render command 0x%02X", file(), name(), command);
        }
    }
}

void start(runner* r, ri_context* ctx, const kestin_model* model) {
    std::memset(static_cast<void*>(r), 0, sizeof(*r));
    r->ctx = ctx;
    r->model = model;
    // Each slot starts as the identity, so loading one that was not stored yet gives a usable
    // matrix with tag 255 rather than zeroes.
    for (matrix& m : r->stack) set_identity(&m);
    set_identity(&r->current);
}

}  // namespace

// No animation is set, so the mesh is in its bind pose.
kestin_mesh* kestin_model_mesh(kestin_mesh* out, ri_context* ctx, const kestin_model* model, int resolve_camera_facing) {
    *out = {};
    out->vertices = ri_buf(ctx);
    out->triangles = ri_buf(ctx);
    runner r;
    start(&r, ctx, model);
    r.mesh = out;
    r.resolve_camera_facing = resolve_camera_facing;
    r.run();
    return out;
}

void kestin_model_pose(ri_context* ctx, const kestin_model* model, const kestin_joint_animation* animation,
                       uint32_t frame, ri_buffer* out) {
    ri_resize(ctx, out, uint64_t{model->node_count} * sizeof(kestin_node_pose));
    // Nodes that the commands do not visit keep written at 0, which tells them apart from posed
    // ones.
    if (out->length != 0) std::memset(out->data, 0, out->length);
    runner r;
    start(&r, ctx, model);
    r.animation = animation;
    // Past the end the last frame is held: with 30 frames, frame 45 becomes 29.
    r.frame = animation != nullptr && frame >= animation->frame_count ? animation->frame_count - 1 : frame;
    r.pose = reinterpret_cast<kestin_node_pose*>(out->data);
    r.run();
}
