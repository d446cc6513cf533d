/*
 * Serves a 3D course's collision tables through mesh callbacks, and tests whether a move between
 * two points passes through a checkpoint gate. A mesh built here holds the course pointer as its
 * callback context and looks rows up by index on demand, so the course must outlive the mesh. The
 * racer and item meshes differ only in their triangle callback. The gate arithmetic has an entry
 * that takes its input as given and another that checks ranges and directions first.
 */
#include "race3d_state/course_tables.h"

namespace {

constexpr int64_t q30 = int64_t{1} << 30;
constexpr uint32_t none = 0xFFFFFFFFu;

// Course-table adapter slots.
// The racers are not served the triangles of moving objects (they refuse zoned ones at set-up); the
// item world serves object triangles in place and refuses zoned ones here.
int table_triangle(const orvane_course_3d* course, uint32_t index, bool items, orvane_mesh_triangle* out) {
    // A row on object 3 with no zone is refused to racers but served to items; a zoned row without
    // an object is the reverse.
    orvane_course_3d_collision_info row{};
    if (out == nullptr || !orvane_course_3d_collision(course, index, &row) || (items ? row.zone : row.object) != none)
        return 0;
    orvane_fixed_3d_vec* corners[3] = {&out->a, &out->b, &out->c};
    for (int i = 0; i < 3; ++i) {
        orvane_course_3d_collision_vertex_info v{};
        // A failure here can leave earlier corners already written, so callers must discard `out`
        // on 0.
        if (!orvane_course_3d_collision_vertex(course, row.vertex[i], &v)) return 0;
        *corners[i] = {v.position[0], v.position[1], v.position[2]};
    }
    out->surface_index = row.surface;
    out->respawn_row = row.respawn;
    return 1;
}

int course_triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
    return table_triangle(static_cast<const orvane_course_3d*>(context), index, false, out);
}

int item_triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
    return table_triangle(static_cast<const orvane_course_3d*>(context), index, true, out);
}

int course_surface(void* context, uint32_t index, orvane_mesh_surface* out) {
    orvane_course_3d_surface_info row{};
    if (out == nullptr || !orvane_course_3d_surface(static_cast<const orvane_course_3d*>(context), index, &row))
        return 0;
    orvane_mesh_surface_from_course(&row, out);
    return 1;
}

}  // namespace

bool orvane_mesh_gate_crossed(const orvane_course_3d_checkpoint_info& g, const int32_t p[3], const int32_t q[3], int64_t* fraction) {
    int64_t da[3], db[3];
    for (int i = 0; i < 3; ++i) {
        // Subtracting as unsigned makes an out-of-range difference wrap instead of being signed
        // overflow.
        da[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) - static_cast<uint32_t>(g.centre[i]));
        db[i] = static_cast<int32_t>(static_cast<uint32_t>(q[i]) - static_cast<uint32_t>(g.centre[i]));
    }
    const int64_t a = da[0] * g.normal[0] + da[1] * g.normal[1] + da[2] * g.normal[2];
    const int64_t b = db[0] * g.normal[0] + db[1] * g.normal[1] + db[2] * g.normal[2];
    // The two tests split at one unit behind the plane, so a forward step that ends past it cannot
    // fire again on the next step. Going from -4 to -0.5 units crosses; continuing from -0.5 to 3
    // does not. Backward mirrors this one unit in front, unless flag 4 forbids it.
    const bool forward = a <= -q30 && b > -q30;
    const bool backward = a >= q30 && b < q30 && (g.flags & 4u) == 0;
    if (!forward && !backward) return false;
    // Division truncates towards zero, so a forward crossing has a1 <= -1 and b1 >= 0, and a
    // backward one the opposite. The divisor is therefore nonzero and the fraction lies above 0
    // and up to q30.
    const int64_t a1 = a / q30, b1 = b / q30;
    if (b1 == a1) return false;
    // Q30 share of the step: a1 = -4 and b1 = 4 give q30 / 2, while b1 = 0 gives exactly q30.
    const int64_t t = -(a1 * q30) / (b1 - a1);
    int64_t x[3];
    for (int i = 0; i < 3; ++i) x[i] = da[i] + (da[i] - db[i]) * a1 / (b1 - a1);
    const int64_t lateral = (x[0] * g.axis[0] + x[1] * g.axis[1] + x[2] * g.axis[2]) / q30;
    // Normal cross axis gives the gate's second in-plane direction, against which half_cross is
    // measured.
    const int64_t cross[3] = {
        (int64_t{g.normal[1]} * g.axis[2] - int64_t{g.normal[2]} * g.axis[1]) / q30,
        (int64_t{g.normal[2]} * g.axis[0] - int64_t{g.normal[0]} * g.axis[2]) / q30,
        (int64_t{g.normal[0]} * g.axis[1] - int64_t{g.normal[1]} * g.axis[0]) / q30,
    };
    const int64_t vertical = (x[0] * cross[0] + x[1] * cross[1] + x[2] * cross[2]) / q30;
    if (lateral < -int64_t{g.half_axis} || lateral > g.half_axis) return false;
    if (vertical < -int64_t{g.half_cross} || vertical > g.half_cross) return false;
    *fraction = t;
    return true;
}

int orvane_mesh_racer_course_mesh(const orvane_course_3d* course, orvane_mesh* out) {
    orvane_course_3d_meta_info meta{};
    const orvane_course_3d_table_view* colt =
        course ? orvane_course_3d_table(course, orvane_course_3d_tag("COLT")) : nullptr;
    // The row count covers the whole table, including rows the triangle callback refuses.
    if (out == nullptr || colt == nullptr || !orvane_course_3d_meta(course, &meta)) return 0;
    *out = {const_cast<orvane_course_3d*>(course), colt->rows, meta.gravity, course_triangle, course_surface, nullptr,
            nullptr, nullptr, nullptr};
    return 1;
}

int orvane_mesh_items_course_mesh(const orvane_course_3d* course, orvane_mesh* out) {
    if (!orvane_mesh_racer_course_mesh(course, out)) return 0;
    out->triangle = item_triangle;
    return 1;
}

bool orvane_mesh_racer_gate_crossing(const orvane_course_3d_checkpoint_info* gate, const int32_t previous[3],
                                     const int32_t current[3], int64_t* fraction) {
    if (gate == nullptr || previous == nullptr || current == nullptr || fraction == nullptr) return false;
    // Positions within 2^28 keep differences within 2^29, so the Q30 products and their three-term
    // sums fit in 64 bits.
    constexpr int64_t limit = int64_t{1} << 28;
    const auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    if (!in(gate->half_axis, 1, limit) || !in(gate->half_cross, 1, limit) || gate->flags > 7) return false;
    for (int i = 0; i < 3; ++i)
        if (!in(gate->centre[i], -limit, limit) || !in(previous[i], -limit, limit) || !in(current[i], -limit, limit) ||
            !in(gate->normal[i], -q30, q30) || !in(gate->axis[i], -q30, q30))
            return false;
    const auto dot = [](const int32_t* u, const int32_t* v) {
        return int64_t{u[0]} * v[0] + int64_t{u[1]} * v[1] + int64_t{u[2]} * v[2];
    };
    // A unit vector's squared length in Q30 is 2^60; the slack allows an error of 1 part in 1024
    // there and in the dot product of normal and axis.
    constexpr int64_t one = int64_t{1} << 60, slack = int64_t{1} << 50;
    const int64_t nn = dot(gate->normal, gate->normal), ll = dot(gate->axis, gate->axis);
    const int64_t nl = dot(gate->normal, gate->axis);
    if (!in(nn, one - slack, one + slack) || !in(ll, one - slack, one + slack) || !in(nl, -slack, slack)) return false;
    return orvane_mesh_gate_crossed(*gate, previous, current, fraction);
}
