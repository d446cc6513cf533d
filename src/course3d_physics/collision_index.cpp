/*
 * Finds the course triangles a box may touch, using a tree of bounding boxes built once over the
 * triangles at rest. Creation checks the course tables, copies triangles and surfaces, collects
 * motions and hazards, builds the tree and offers it as an orvane_mesh whose callbacks read the
 * index. For one tick, orvane_mesh_collision_index_at wraps that mesh in a posed one, which
 * carries queries into each object's rest frame instead of moving the tree. Repeated queries are
 * served from a shared table of cells that one query holds at a time; others walk the tree. The
 * index must outlive its meshes.
 */
#include "course3d_physics/collision_index.h"

#include "base/payload_bytes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Stands for a missing reference in a table row and, as a motion slot, for something that does not
// move.
constexpr uint32_t none = orvane_mesh_collision_none;
// Accepted vertices and hazard centres lie in -2^28..2^28, so the difference of two coordinates
// fits 32 bits.
constexpr int32_t domain = 0x10000000;

int32_t get(const orvane_fixed_3d_vec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
void set(orvane_fixed_3d_vec& v, int k, int32_t x) { (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = x; }
bool in_domain(int64_t v) { return v >= -domain && v <= domain; }

bool overlaps(const orvane_fixed_3d_vec& amin, const orvane_fixed_3d_vec& amax, const orvane_fixed_3d_vec& bmin,
              const orvane_fixed_3d_vec& bmax) {
    // The boxes are closed: faces that merely touch count as meeting.
    for (int k = 0; k < 3; ++k)
        if (get(amax, k) < get(bmin, k) || get(bmax, k) < get(amin, k)) return false;
    return true;
}

// Says where creation stopped. Both pointers refer to string literals, so nothing has to be freed.
struct failure {
    const char* stage;
    uint32_t row;
    const char* reason;
};

// Null means a missing table as well as one with another stride or row count, so a caller that
// gets a view can rely on its columns. The array reference admits only tags of four letters.
const orvane_course_3d_table_view* table(const orvane_course_3d* c, const char (&tag)[5], uint32_t stride,
                                         uint32_t min_rows, uint32_t max_rows) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag(tag));
    if (t == nullptr || t->stride != stride || t->rows < min_rows || t->rows > max_rows) return nullptr;
    return t;
}

// Reads column i as a little-endian word without checking row or column; callers do that first.
// The row is widened so that the byte offset is computed in 64 bits.
uint32_t word(const orvane_course_3d_table_view* t, uint32_t row, int i) {
    return orvane_le32(t->first + uint64_t{row} * t->stride + 4 * i);
}

// The cached callbacks receive the index as context and answer 0 for a number out of range. The
// address of this one also marks a mesh as belonging to an index, see is_index.
int cached_triangle(void* context, uint32_t i, orvane_mesh_triangle* out) {
    const auto* x = static_cast<const orvane_mesh_collision_index*>(context);
    if (i >= x->mesh.triangle_count) return 0;
    *out = x->triangles[i].triangle;
    return 1;
}

int cached_surface(void* context, uint32_t i, orvane_mesh_surface* out) {
    const auto* x = static_cast<const orvane_mesh_collision_index*>(context);
    if (i >= x->surface_count) return 0;
    *out = x->surfaces[i];
    return 1;
}

// The normal the index computed from the triangle when it was built.
int cached_normal(void* context, uint32_t i, const orvane_mesh_triangle*, orvane_fixed_3d_vec* out) {
    const auto* x = static_cast<const orvane_mesh_collision_index*>(context);
    if (i >= x->mesh.triangle_count) return 0;
    *out = x->triangles[i].normal;
    return 1;
}

// The smallest triangle index at or after start, below best, whose box meets the query box
// (and whose motion slot equals the filter when one is given).
void find(const orvane_mesh_collision_index* x, uint32_t node, const orvane_fixed_3d_vec& qmin,
          const orvane_fixed_3d_vec& qmax, uint32_t start, bool filtered, uint32_t filter, uint32_t* best) {
    const orvane_mesh_collision_node& n = x->nodes[node];
    // Drops a subtree whose indices all lie before start or not below the best so far, or whose
    // box misses the query.
    if (n.highest < start || n.lowest >= *best || !overlaps(n.box_min, n.box_max, qmin, qmax)) return;
    if (n.count == 0) {
        // Visiting the child with the smaller lowest index first tends to lower best early, so the
        // other child can often be dropped. The answer is the same in either order.
        const bool left_first = x->nodes[n.left].lowest <= x->nodes[n.right].lowest;
        find(x, left_first ? n.left : n.right, qmin, qmax, start, filtered, filter, best);
        find(x, left_first ? n.right : n.left, qmin, qmax, start, filtered, filter, best);
        return;
    }
    for (uint32_t k = 0; k < n.count; ++k) {
        // Leaves refer to a stretch of present, which lists triangle numbers; sorting while
        // building moves that list and leaves the entries in place.
        const uint32_t i = x->present[n.first + k];
        const orvane_mesh_collision_entry& e = x->triangles[i];
        if (i >= start && i < *best && overlaps(e.box_min, e.box_max, qmin, qmax) &&
            (!filtered || e.motion_slot == filter))
            *best = i;
    }
}

// The smallest triangle indices at or after start whose boxes meet the query box (and whose
// motion slot equals the filter when one is given), kept in increasing order in out[0..n), at
// most `capacity` of them: one walk of the tree for what find answers one index at a time.
struct gathered {
    uint32_t* out;
    uint32_t capacity;
    // Once this equals capacity, out[n - 1] is the largest index kept and bounds what can still
    // enter.
    uint32_t n;
    uint32_t start;
};

// Inserts i at its place in the sorted list. With capacity 3 and 2, 5, 9 kept, adding 4 finds k =
// 1, moves 5 to the last place over the 9 and leaves 2, 4, 5. Adding 12 instead finds k = 3 and
// changes nothing.
void keep(gathered& g, uint32_t i) {
    uint32_t k = g.n;
    while (k > 0 && g.out[k - 1] > i) --k;
    if ((k > 0 && g.out[k - 1] == i) || k == g.capacity) return;  // kept already, or past a full list
    const uint32_t end = g.n < g.capacity ? g.n++ : g.n - 1;
    for (uint32_t j = end; j > k; --j) g.out[j] = g.out[j - 1];
    g.out[k] = i;
}

void gather(const orvane_mesh_collision_index* x, uint32_t node, const orvane_fixed_3d_vec& qmin,
            const orvane_fixed_3d_vec& qmax, bool filtered, uint32_t filter, gathered& g) {
    const orvane_mesh_collision_node& n = x->nodes[node];
    // While the list has room a subtree is dropped only for its box or for lying before start;
    // when the list is full, also if its lowest index is not below the largest one kept.
    if (n.highest < g.start || (g.n == g.capacity && n.lowest >= g.out[g.n - 1]) ||
        !overlaps(n.box_min, n.box_max, qmin, qmax))
        return;
    if (n.count == 0) {
        const bool left_first = x->nodes[n.left].lowest <= x->nodes[n.right].lowest;
        gather(x, left_first ? n.left : n.right, qmin, qmax, filtered, filter, g);
        gather(x, left_first ? n.right : n.left, qmin, qmax, filtered, filter, g);
        return;
    }
    for (uint32_t k = 0; k < n.count; ++k) {
        const uint32_t i = x->present[n.first + k];
        const orvane_mesh_collision_entry& e = x->triangles[i];
        if (i >= g.start && overlaps(e.box_min, e.box_max, qmin, qmax) && (!filtered || e.motion_slot == filter))
            keep(g, i);
    }
}

using cells_type = orvane_mesh_collision_cells;

// The cell of a query box and the cell's box; false when the box fits no cell.
bool cell_of(const orvane_fixed_3d_vec& qmin, const orvane_fixed_3d_vec& qmax, int32_t key[3],
             orvane_fixed_3d_vec& cmin, orvane_fixed_3d_vec& cmax) {
    // The low corner alone picks the cell, and the cell's box extends by reach beyond its far
    // edge. A query no longer than reach therefore fits wherever in the cell it begins; a longer
    // one fits only while its high corner stays inside.
    for (int k = 0; k < 3; ++k) {
        const int32_t lo = get(qmin, k), hi = get(qmax, k);
        // An axis on which the query spans the whole domain gets a key of its own and no limits,
        // as such a box would otherwise be too long for a cell.
        if (lo <= -domain && hi >= domain) {
            key[k] = cells_type::whole;
            set(cmin, k, INT32_MIN);
            set(cmax, k, INT32_MAX);
            continue;
        }
        // The shift rounds down for negative numbers too: -1 falls into cell -1, not 0, so cells
        // on both sides of zero have the same width.
        key[k] = lo >> cells_type::shift;
        // The far edge can lie beyond INT32_MAX, hence 64 bits until it is limited below.
        const int64_t first = int64_t{key[k]} * (int64_t{1} << cells_type::shift);
        const int64_t last = first + (int64_t{1} << cells_type::shift) + cells_type::reach;
        if (hi > last) return false;
        set(cmin, k, static_cast<int32_t>(first));
        set(cmax, k, last > INT32_MAX ? INT32_MAX : static_cast<int32_t>(last));
    }
    return true;
}

// What gather would keep for the query box, taken from the list of its cell (walked out of the
// tree first when the slot holds another cell): true when served, false when the box fits no cell
// or its cell holds more than a list (the caller walks the tree).
bool gather_cell(const orvane_mesh_collision_index* x, const orvane_fixed_3d_vec& qmin, const orvane_fixed_3d_vec& qmax,
                 bool filtered, uint32_t filter, gathered& g) {
    cells_type& t = *x->cells;
    int32_t key[3];
    orvane_fixed_3d_vec cmin{}, cmax{};
    if (!cell_of(qmin, qmax, key, cmin, cmax)) return false;
    // Mixes the three keys into one slot number. Different cells can land on the same slot; the
    // key stored there tells them apart.
    const uint64_t h = (uint64_t{static_cast<uint32_t>(key[0])} * 0x9E3779B97F4A7C15u) ^
                       (uint64_t{static_cast<uint32_t>(key[1])} * 0xC2B2AE3D27D4EB4Fu) ^
                       (uint64_t{static_cast<uint32_t>(key[2])} * 0x165667B19E3779F9u);
    const uint32_t slot = static_cast<uint32_t>((h ^ (h >> 32)) % cells_type::slots);
    // State 0 is an unused slot, 3 a cell asked for once, 1 a cell with a complete list and 2 a
    // cell with too many triangles for its list.
    cells_type::cell& c = t.cells[slot];
    uint32_t* list = t.lists + uint64_t{slot} * cells_type::capacity;
    // On another key the new cell takes over the slot, and the list of the old one is lost.
    if (c.state == 0 || c.key[0] != key[0] || c.key[1] != key[1] || c.key[2] != key[2]) {
        // A cell asked for once may never be asked for again (a query far from any body): its
        // list is walked out only when it is asked for a second time.
        c = {{key[0], key[1], key[2]}, 3u, 0};
        return false;
    }
    if (c.state == 3) {
        // Walks with the cell's box from index 0 and without a filter, so the list can serve any
        // start, filter and query box that fits the cell.
        gathered all{list, cells_type::capacity, 0, 0};
        gather(x, 0, cmin, cmax, false, 0, all);
        // A list filled to capacity may have left triangles out, so it counts as too crowded.
        // State 2 lasts until another cell takes the slot, which spares repeating a walk that
        // cannot help.
        c.state = all.n == all.capacity ? 2u : 1u;
        c.count = all.n;
    }
    if (c.state != 1) return false;
    // The list is in increasing order: skip what lies before the start, then stop at the first
    // meeting candidate a full list cannot take (it changes only as candidates are kept).
    const orvane_mesh_collision_entry* entries = x->triangles;
    const uint32_t count = c.count;
    uint32_t k = 0;
    while (k < count && list[k] < g.start) ++k;
    for (; k < count; ++k) {
        const uint32_t i = list[k];
        const orvane_mesh_collision_entry& e = entries[i];
        if (!overlaps(e.box_min, e.box_max, qmin, qmax)) continue;
        // The entries that follow are larger still, so none of them can enter. g may already hold
        // indices from an earlier gather of the same query.
        if (g.n == g.capacity && i >= g.out[g.n - 1]) break;
        if (!filtered || e.motion_slot == filter) keep(g, i);
    }
    return true;
}

// Holds the index's cells for one query; a query that finds them held (another thread asking the
// same index) walks the tree.
struct cells_hold {
    const orvane_mesh_collision_index* x;
    bool held;
    // Tries once and does not wait. The acquire here pairs with the release in the destructor, so
    // the next holder sees cells and lists as the last one left them.
    explicit cells_hold(const orvane_mesh_collision_index* index)
        : x(index), held(index->cells != nullptr && index->cells->busy.exchange(1, std::memory_order_acquire) == 0) {}
    ~cells_hold() {
        if (held) x->cells->busy.store(0, std::memory_order_release);
    }
    // A copy would release the table a second time, possibly while another query holds it.
    cells_hold(const cells_hold&) = delete;
    cells_hold& operator=(const cells_hold&) = delete;
};

// gather from the root, through the cells where they serve.
void gather_any(const cells_hold& hold, const orvane_fixed_3d_vec& qmin, const orvane_fixed_3d_vec& qmax, bool filtered,
                uint32_t filter, gathered& g) {
    // gather_cell answers false before it has kept anything, so the walk below starts with an
    // unchanged g.
    if (hold.held && gather_cell(hold.x, qmin, qmax, filtered, filter, g)) return;
    gather(hold.x, 0, qmin, qmax, filtered, filter, g);
}

// Rejects null and inverted boxes, for which the query callbacks answer -1.
bool box_ok(const orvane_fixed_3d_vec* a, const orvane_fixed_3d_vec* b) {
    if (a == nullptr || b == nullptr) return false;
    for (int k = 0; k < 3; ++k)
        if (get(*a, k) > get(*b, k)) return false;
    return true;
}

// Answers 1 with the smallest matching index, 0 for none and -1 for bad arguments. Passing the
// last answer plus 1 as start steps through all matches.
int next_triangle(void* context, const orvane_fixed_3d_vec* qmin, const orvane_fixed_3d_vec* qmax, uint32_t start,
                  uint32_t* index) {
    const auto* x = static_cast<const orvane_mesh_collision_index*>(context);
    if (!box_ok(qmin, qmax) || index == nullptr) return -1;
    if (start >= x->mesh.triangle_count || x->node_count == 0) return 0;
    // One past the last index, so every triangle is below it and an unchanged value means none was
    // found.
    uint32_t best = x->mesh.triangle_count;
    find(x, 0, *qmin, *qmax, start, false, 0, &best);
    if (best >= x->mesh.triangle_count) return 0;
    *index = best;
    return 1;
}

// 1 when the list holds every candidate left, 2 when it is full and more may follow.
int gathered_status(const gathered& g) { return g.n == g.capacity ? 2 : 1; }

// Fills out in increasing order. A list of exactly capacity answers 2 even if nothing follows;
// asking again from the last index plus 1 then answers 1 with a count of 0. A capacity of 0 is
// refused, since such a caller could not advance.
int candidates(void* context, const orvane_fixed_3d_vec* qmin, const orvane_fixed_3d_vec* qmax, uint32_t start,
               uint32_t* out, uint32_t capacity, uint32_t* count) {
    const auto* x = static_cast<const orvane_mesh_collision_index*>(context);
    if (!box_ok(qmin, qmax) || out == nullptr || count == nullptr || capacity == 0) return -1;
    *count = 0;
    if (start >= x->mesh.triangle_count || x->node_count == 0) return 1;
    gathered g{out, capacity, 0, start};
    const cells_hold hold(x);
    gather_any(hold, *qmin, *qmax, false, 0, g);
    *count = g.n;
    return gathered_status(g);
}

int posed_triangle(void* context, uint32_t i, orvane_mesh_triangle* out) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    if (i >= p->index->mesh.triangle_count) return 0;
    const orvane_mesh_collision_entry& e = p->index->triangles[i];
    *out = e.triangle;
    // The copy above keeps surface and respawn; only the corners move. They are read from the
    // index at rest, so poses of different ticks do not add up.
    if (e.motion_slot != none) {
        const orvane_mesh_pose& pose = p->current[e.motion_slot];
        orvane_mesh_pose_point(&pose, &e.triangle.a, &out->a);
        orvane_mesh_pose_point(&pose, &e.triangle.b, &out->b);
        orvane_mesh_pose_point(&pose, &e.triangle.c, &out->c);
    }
    return 1;
}

// A static triangle's normal as built; a moving one's from where it is this tick.
int posed_normal(void* context, uint32_t i, const orvane_mesh_triangle* triangle, orvane_fixed_3d_vec* out) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    if (i >= p->index->mesh.triangle_count) return 0;
    const orvane_mesh_collision_entry& e = p->index->triangles[i];
    // Uses the triangle passed in, which must be the posed one; the stored normal belongs to the
    // rest position.
    if (e.motion_slot != none) return orvane_mesh_query_normal(triangle, out);
    *out = e.normal;
    return 1;
}

int posed_surface(void* context, uint32_t i, orvane_mesh_surface* out) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    // The const_cast only meets the callback's signature; cached_surface makes the index const
    // again and just reads it.
    return cached_surface(const_cast<orvane_mesh_collision_index*>(p->index), i, out);
}

// The query box carried back into the rest frame of motion slot `slot`, widened by 4.
void rest_box(const orvane_mesh_posed* p, uint32_t slot, const orvane_fixed_3d_vec* qmin,
              const orvane_fixed_3d_vec* qmax, orvane_fixed_3d_vec& rmin, orvane_fixed_3d_vec& rmax) {
    const orvane_mesh_pose& pose = p->current[slot];
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    // A turned box is no longer aligned with the axes, so all eight corners are carried back and
    // their extremes taken. Bits 0, 1 and 2 of corner select the high side in x, y and z.
    for (int corner = 0; corner < 8; ++corner) {
        const int64_t c[3] = {(corner & 1) ? qmax->x : qmin->x, (corner & 2) ? qmax->y : qmin->y,
                              (corner & 4) ? qmax->z : qmin->z};
        int64_t rel[3];
        // Undoes the pose in reverse: pivot and offset come off, the rotation is turned back, and
        // the pivot is added again.
        for (int k = 0; k < 3; ++k) rel[k] = c[k] - get(pose.pivot, k) - get(pose.offset, k);
        for (int i = 0; i < 3; ++i) {
            int64_t sum = 0;
            // Indexing by 3 * j + i reads the transposed matrix, which is the inverse of a
            // rotation. Its entries have 30 fraction bits, removed by the shift below.
            for (int j = 0; j < 3; ++j) sum += int64_t{pose.r[3 * j + i]} * rel[j];
            const int64_t rest = (sum >> 30) + get(pose.pivot, i);
            if (rest < lo[i]) lo[i] = rest;
            if (rest > hi[i]) hi[i] = rest;
        }
    }
    // The margin makes up for rounding such as that of the shift, which could otherwise lose a
    // triangle at the edge. Without a turn and with an offset of 100, x from 150 to 200 becomes 46
    // to 104.
    for (int k = 0; k < 3; ++k) {
        set(rmin, k, orvane_fixed_3d_clamp(lo[k] - 4));
        set(rmax, k, orvane_fixed_3d_clamp(hi[k] + 4));
    }
}

int posed_next(void* context, const orvane_fixed_3d_vec* qmin, const orvane_fixed_3d_vec* qmax, uint32_t start,
               uint32_t* index) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    const orvane_mesh_collision_index* x = p->index;
    if (!box_ok(qmin, qmax) || index == nullptr) return -1;
    if (start >= x->mesh.triangle_count || x->node_count == 0) return 0;
    uint32_t best = x->mesh.triangle_count;
    // Static triangles are searched with the box as given, then each motion slot with the box in
    // its rest frame. The walks share best, so a later one looks only below the smallest index
    // found so far.
    find(x, 0, *qmin, *qmax, start, true, none, &best);
    for (uint32_t slot = 0; slot < x->motion_count; ++slot) {
        orvane_fixed_3d_vec rmin, rmax;
        rest_box(p, slot, qmin, qmax, rmin, rmax);
        find(x, 0, rmin, rmax, start, true, slot, &best);
    }
    if (best >= x->mesh.triangle_count) return 0;
    *index = best;
    return 1;
}

int posed_candidates(void* context, const orvane_fixed_3d_vec* qmin, const orvane_fixed_3d_vec* qmax,
                     uint32_t start, uint32_t* out, uint32_t capacity, uint32_t* count) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    const orvane_mesh_collision_index* x = p->index;
    if (!box_ok(qmin, qmax) || out == nullptr || count == nullptr || capacity == 0) return -1;
    *count = 0;
    if (start >= x->mesh.triangle_count || x->node_count == 0) return 1;
    // All walks of the query add to this one list, and keep holds it in order, so static and
    // moving candidates come out merged by index.
    gathered g{out, capacity, 0, start};
    // One hold covers the static walk and those of all slots.
    const cells_hold hold(x);
    gather_any(hold, *qmin, *qmax, true, none, g);
    for (uint32_t slot = 0; slot < x->motion_count; ++slot) {
        orvane_fixed_3d_vec rmin, rmax;
        rest_box(p, slot, qmin, qmax, rmin, rmax);
        // The slot's box holds its triangles at rest; when the carried-back query misses it, the
        // walk would find nothing and is spared.
        if (overlaps(x->motion_box_min[slot], x->motion_box_max[slot], rmin, rmax))
            gather_any(hold, rmin, rmax, true, slot, g);
    }
    *count = g.n;
    return gathered_status(g);
}

int posed_carry(void* context, uint32_t i, orvane_fixed_3d_vec* point, orvane_fixed_3d_vec* direction,
                orvane_fixed_3d_vec* vector) {
    const auto* p = static_cast<const orvane_mesh_posed*>(context);
    if (i >= p->index->mesh.triangle_count) return 0;
    const uint32_t slot = p->index->triangles[i].motion_slot;
    // Hands over the poses of the tick before and of this one, so that a contact can follow the
    // object. For a static triangle the arguments stay as they are and the answer is still 1.
    if (slot != none) orvane_mesh_pose_carry(&p->previous[slot], &p->current[slot], point, direction, vector);
    return 1;
}

// The motion slot of an OBJS row: reused, newly parsed, or none for an object that does not move.
bool motion_slot(orvane_mesh_collision_index* x, const orvane_course_3d* c, uint32_t object, uint32_t* slot,
                 const char** reason) {
    // Triangles and hazards of one object share a slot, so its motion is stored and posed once.
    for (uint32_t s = 0; s < x->motion_count; ++s)
        if (x->motion_objects[s] == object) {
            *slot = s;
            return true;
        }
    orvane_mesh_object_motion m;
    // 0 means the object does not move, a negative answer that its motion is malformed.
    const int rc = orvane_mesh_collision_object_motion(c, object, &m);
    if (rc == 0) {
        *slot = none;
        return true;
    }
    if (rc < 0) {
        *reason = "invalid tova:motion";
        return false;
    }
    // Tested before anything is stored, because the motion arrays have a fixed size.
    if (x->motion_count == orvane_mesh_collision_max_motions) {
        *reason = "too many moving objects";
        return false;
    }
    x->motions[x->motion_count] = m;
    x->motion_objects[x->motion_count] = object;
    *slot = x->motion_count++;
    return true;
}

// Components have 30 fraction bits, so the squares of a unit quaternion add up to 2^60; about 2^50
// either way is tolerated. (0, 0, 0, 2^30 + 2^18) is over by about 2^49 and passes, while 2^30 +
// 2^20 is over by about 2^51 and fails.
bool unit_quaternion(const int32_t q[4]) {
    int64_t d = 0;
    for (int k = 0; k < 4; ++k) d += int64_t{q[k]} * q[k];
    return d >= (int64_t{1} << 60) - (int64_t{1} << 50) + (int64_t{1} << 30) &&
           d <= (int64_t{1} << 60) + (int64_t{1} << 50) - 1;
}

// Writes the box's three axes one after another with 30 fraction bits: axes[3 * a + j] is
// coordinate j of axis a. The identity (0, 0, 0, 2^30) puts 2^30 on the diagonal; a quarter turn
// about z, with z and w at 759250125, turns the first axis to about (0, 2^30, 0).
void box_axes(const int32_t q[4], int32_t axes[9]) {
    const int64_t x = q[0], y = q[1], z = q[2], w = q[3];
    const auto sh = [](int64_t v) { return v >> 30; };
    const int64_t one = int64_t{1} << 30;
    const int64_t r[9] = {one + sh(-2 * y * y - 2 * z * z),
                          sh(2 * x * y) + sh(2 * z * w),
                          sh(2 * x * z) - sh(2 * y * w),
                          sh(2 * x * y) - sh(2 * z * w),
                          one + sh(-2 * x * x - 2 * z * z),
                          sh(2 * y * z) + sh(2 * x * w),
                          sh(2 * x * z) + sh(2 * y * w),
                          sh(2 * y * z) - sh(2 * x * w),
                          one + sh(-2 * x * x - 2 * y * y)};
    for (int i = 0; i < 9; ++i) axes[i] = static_cast<int32_t>(r[i]);
}

// Null means no error, whether or not a hazard was added; otherwise the answer is the reason for
// the failure. Columns 14 and 15 give the object's range of properties, and an object without
// tova:hazard-radius is no hazard.
const char* read_hazard(orvane_mesh_collision_index* x, const orvane_course_3d* c,
                        const orvane_course_3d_table_view* objs, uint32_t row, uint32_t presence) {
    const uint32_t first = word(objs, row, 14), count = word(objs, row, 15);
    orvane_course_3d_property p;
    if (!orvane_course_3d_property_find(c, first, count, "tova:hazard-radius", &p)) return nullptr;
    // Comes before the values are examined, so an object left out by presence is skipped even if
    // its hazard properties are malformed.
    if (!orvane_course_3d_present(c, first, count, presence)) return nullptr;
    if (x->hazard_count == orvane_mesh_collision_max_hazards) return "too many hazards";
    orvane_mesh_hazard h{};
    h.radius = orvane_course_3d_property_int(p);
    if (p.type != ORVANE_COURSE_3D_PROPERTY_FIXED || h.radius < 1 || h.radius > 0x400000)
        return "invalid tova:hazard-radius";
    // The object's own position is the centre unless tova:hazard-center replaces it.
    h.centre = {static_cast<int32_t>(word(objs, row, 3)), static_cast<int32_t>(word(objs, row, 4)),
                static_cast<int32_t>(word(objs, row, 5))};
    if (orvane_course_3d_property_find(c, first, count, "tova:hazard-center", &p)) {
        // A vector property keeps x in the low half of value, y in the high half and z in extra.
        if (p.type != ORVANE_COURSE_3D_PROPERTY_VECTOR) return "invalid tova:hazard-center";
        h.centre = {static_cast<int32_t>(static_cast<uint32_t>(p.value)),
                    static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32)), static_cast<int32_t>(p.extra)};
    }
    if (!in_domain(h.centre.x) || !in_domain(h.centre.y) || !in_domain(h.centre.z)) return "hazard outside fixed domain";
    int32_t period = 0, active = 0;
    if (orvane_course_3d_property_find(c, first, count, "tova:hazard-period", &p)) {
        if (p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER) return "invalid tova:hazard-period/active";
        period = orvane_course_3d_property_int(p);
    }
    if (orvane_course_3d_property_find(c, first, count, "tova:hazard-active", &p)) {
        if (p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER) return "invalid tova:hazard-period/active";
        active = orvane_course_3d_property_int(p);
    }
    // Period 0 means active at every tick and permits no active count. Otherwise active lies in
    // 1..period: with 120 and 30, the hazard is on for the first 30 of every 120 ticks.
    if (period < 0 || period > 0xFFFF || (period != 0 && (active < 1 || active > period)) ||
        (period == 0 && active != 0))
        return "invalid tova:hazard-period/active";
    h.period = static_cast<uint32_t>(period);
    h.active = static_cast<uint32_t>(active);
    bool bumper = false;
    if (orvane_course_3d_property_find(c, first, count, "tova:spin-bumper", &p)) {
        if (p.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN) return "invalid tova:spin-bumper";
        bumper = p.value != 0;
    }
    // Code 1 can come only from tova:spin-bumper, so the name table below has null in that place.
    // The position in that table is the stored code, so its order must not change.
    h.reaction = bumper ? 1 : 0;
    if (orvane_course_3d_property_find(c, first, count, "tova:hazard-reaction", &p)) {
        // A bumper has already fixed the reaction, so naming one as well is refused.
        if (p.type != ORVANE_COURSE_3D_PROPERTY_STRING || bumper) return "invalid tova:hazard-reaction";
        static constexpr const char* names[] = {"bump", nullptr, "spin", "tumble", "squash"};
        const char* text = orvane_course_3d_property_string(p);
        int found = -1;
        for (int k = 0; k < 5; ++k)
            if (names[k] != nullptr && std::strcmp(text, names[k]) == 0) found = k;
        if (found < 0) return "invalid tova:hazard-reaction";
        h.reaction = static_cast<uint8_t>(found);
    }
    if (orvane_course_3d_property_find(c, first, count, "tova:hazard-box", &p)) {
        const int32_t half[3] = {static_cast<int32_t>(static_cast<uint32_t>(p.value)),
                                 static_cast<int32_t>(static_cast<uint32_t>(p.value >> 32)),
                                 static_cast<int32_t>(p.extra)};
        // The box is oriented by the object's quaternion, whose length is checked only for hazards
        // that have a box.
        const int32_t q[4] = {static_cast<int32_t>(word(objs, row, 6)), static_cast<int32_t>(word(objs, row, 7)),
                              static_cast<int32_t>(word(objs, row, 8)), static_cast<int32_t>(word(objs, row, 9))};
        if (p.type != ORVANE_COURSE_3D_PROPERTY_VECTOR || !unit_quaternion(q)) return "invalid tova:hazard-box";
        // A half size beyond the radius is refused, axis by axis.
        for (int k = 0; k < 3; ++k)
            if (half[k] < 1 || half[k] > h.radius) return "invalid tova:hazard-box";
        h.box = 1;
        h.half = {half[0], half[1], half[2]};
        box_axes(q, h.axes);
    }
    const char* reason = nullptr;
    // Taken last, so a hazard refused above uses up no motion slot.
    if (!motion_slot(x, c, row, &h.motion_slot, &reason)) return reason;
    x->hazards[x->hazard_count++] = h;
    return nullptr;
}

// Stable bottom-up merge sort of list[0..n) by the key, through scratch.
void sort_range(uint32_t* list, uint32_t* scratch, uint32_t n, const orvane_mesh_collision_entry* t, int axis) {
    // Low plus high is twice the middle of the box, which orders by middle without a division that
    // drops a bit.
    const auto key = [&](uint32_t i) { return int64_t{get(t[i].box_min, axis)} + get(t[i].box_max, axis); };
    // Merges neighbouring runs of 1, 2, 4 and more entries. For a last run without a partner, mid
    // or hi is cut to n and the trailing loops copy it.
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            const uint32_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            uint32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi) {
                const int64_t ka = key(list[a]), kb = key(list[b]);
                // Equal keys are ordered by triangle index, so the outcome does not depend on how
                // a sort along another axis left the list.
                scratch[o++] = (kb < ka || (kb == ka && list[b] < list[a])) ? list[b++] : list[a++];
            }
            while (a < mid) scratch[o++] = list[a++];
            while (b < hi) scratch[o++] = list[b++];
        }
        std::memcpy(list, scratch, sizeof(uint32_t) * n);
    }
}

// Builds the subtree for present[first..first + count), with count at least 1. A node is numbered
// before its children, so the root is 0, where the walks begin. Twenty triangles split into 10 and
// 10 and then into four leaves of 5, seven nodes in all; halving keeps the recursion shallow.
uint32_t build(orvane_mesh_collision_index* x, uint32_t* scratch, uint32_t first, uint32_t count) {
    const uint32_t id = x->node_count++;
    orvane_mesh_collision_node n{};
    n.box_min = x->triangles[x->present[first]].box_min;
    n.box_max = x->triangles[x->present[first]].box_max;
    n.lowest = n.highest = x->present[first];
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = x->present[first + k];
        const orvane_mesh_collision_entry& e = x->triangles[i];
        for (int a = 0; a < 3; ++a) {
            if (get(e.box_min, a) < get(n.box_min, a)) set(n.box_min, a, get(e.box_min, a));
            if (get(e.box_max, a) > get(n.box_max, a)) set(n.box_max, a, get(e.box_max, a));
        }
        if (i < n.lowest) n.lowest = i;
        if (i > n.highest) n.highest = i;
    }
    // A count above 0 is what marks a leaf; inner nodes keep the 0 they were initialised with.
    if (count <= 8) {
        n.first = first;
        n.count = count;
        n.left = n.right = none;
        x->nodes[id] = n;
        return id;
    }
    // Splits along the longest side of the box; on a tie x goes before y and y before z.
    int axis = 0;
    int64_t extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = int64_t{get(n.box_max, a)} - get(n.box_min, a);
    if (extent[1] > extent[0]) axis = 1;
    if (extent[2] > extent[axis]) axis = 2;
    // Reorders only this node's stretch of present, so leaves built elsewhere stay correct. The
    // scratch space is free again afterwards, which lets the whole recursion share one buffer.
    sort_range(x->present + first, scratch, count, x->triangles, axis);
    x->nodes[id] = n;
    const uint32_t left = build(x, scratch, first, count / 2);
    const uint32_t right = build(x, scratch, first + count / 2, count - count / 2);
    x->nodes[id].left = left;
    x->nodes[id].right = right;
    return id;
}

// The order of the steps matters: triangles receive their motion slots before the boxes per slot
// are collected, and the tree comes last because it needs the finished boxes and the present list.
// On failure f names the row, and the caller releases the partly filled index.
bool fill(orvane_mesh_collision_index* x, const orvane_course_3d* c, uint32_t presence, failure* f) {
    const orvane_course_3d_table_view* surf = orvane_course_3d_table(c, orvane_course_3d_tag("SURF"));
    const orvane_course_3d_table_view* colt = orvane_course_3d_table(c, orvane_course_3d_tag("COLT"));
    const orvane_course_3d_table_view* colv = orvane_course_3d_table(c, orvane_course_3d_tag("COLV"));
    const orvane_course_3d_table_view* resp = orvane_course_3d_table(c, orvane_course_3d_tag("RESP"));
    for (uint32_t i = 0; i < x->surface_count; ++i) {
        orvane_course_3d_surface_info s;
        bool ok = orvane_course_3d_surface(c, i, &s) && s.word[0] <= 9 && s.word[1] == 0 && s.word[5] <= 0x10000;
        // The words are unsigned as stored; one with its top bit set would be a negative
        // coefficient.
        for (int k = 2; k <= 8 && ok; ++k) ok = static_cast<int32_t>(s.word[k]) >= 0;
        if (!ok) {
            *f = {"SURF", i, "invalid coefficients/type"};
            return false;
        }
        orvane_mesh_surface_from_course(&s, &x->surfaces[i]);
    }
    uint32_t present = 0;
    for (uint32_t i = 0; i < x->mesh.triangle_count; ++i) {
        orvane_mesh_collision_entry& e = x->triangles[i];
        // Columns 0 to 2 of COLT are the vertices, 3 the surface, 5 the respawn row and 7 the
        // object; 4 must be 0 and 6 must be none. Without a RESP table, only none is accepted as
        // respawn row.
        const uint32_t surface = word(colt, i, 3), respawn = word(colt, i, 5), object = word(colt, i, 7);
        if (surface >= x->surface_count || word(colt, i, 4) != 0 || word(colt, i, 6) != none ||
            (respawn != none && (resp == nullptr || respawn >= resp->rows))) {
            *f = {"COLT", i, "invalid reference/flags or unsupported gravity zone"};
            return false;
        }
        e.motion_slot = none;
        if (object != none) {
            const char* reason = nullptr;
            // The wording of the reason decides which row is blamed: the object's for a malformed
            // motion, the triangle's for too many moving objects. Rewording it in motion_slot
            // alone would send the report to the wrong table.
            if (!motion_slot(x, c, object, &e.motion_slot, &reason)) {
                *f = std::strcmp(reason, "invalid tova:motion") == 0 ? failure{"OBJS", object, reason}
                                                                     : failure{"COLT", i, reason};
                return false;
            }
        }
        orvane_fixed_3d_vec v[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t vi = word(colt, i, k);
            if (vi >= colv->rows) {
                *f = {"COLT", i, "invalid vertex reference"};
                return false;
            }
            v[k] = {static_cast<int32_t>(word(colv, vi, 0)), static_cast<int32_t>(word(colv, vi, 1)),
                    static_cast<int32_t>(word(colv, vi, 2))};
            if (!in_domain(v[k].x) || !in_domain(v[k].y) || !in_domain(v[k].z)) {
                *f = {"COLT", i, "position outside fixed domain"};
                return false;
            }
        }
        e.triangle = {v[0], v[1], v[2], surface, respawn};
        // The box describes the rest position, for moving triangles too; queries reach those
        // through rest_box.
        for (int a = 0; a < 3; ++a) {
            int32_t lo = get(v[0], a), hi = lo;
            for (int k = 1; k < 3; ++k) {
                if (get(v[k], a) < lo) lo = get(v[k], a);
                if (get(v[k], a) > hi) hi = get(v[k], a);
            }
            set(e.box_min, a, lo);
            set(e.box_max, a, hi);
        }
        if (!orvane_mesh_query_normal(&e.triangle, &e.normal)) {
            *f = {"COLT", i, "degenerate triangle"};
            return false;
        }
        // A triangle whose surface is not present stays in triangles, so numbers remain equal to
        // COLT rows, but it is left out of the tree and box queries do not return it. Its data has
        // been checked all the same.
        if (orvane_course_3d_present(c, word(surf, surface, 10), word(surf, surface, 11), presence))
            x->present[present++] = i;
    }
    // Starts each box inverted so that the first triangle of the slot sets it. A slot used only by
    // a hazard stays inverted and meets no box smaller than the whole domain.
    for (uint32_t slot = 0; slot < orvane_mesh_collision_max_motions; ++slot) {
        x->motion_box_min[slot] = {domain, domain, domain};
        x->motion_box_max[slot] = {-domain, -domain, -domain};
    }
    for (uint32_t i = 0; i < x->mesh.triangle_count; ++i) {
        const orvane_mesh_collision_entry& e = x->triangles[i];
        if (e.motion_slot == none) continue;
        for (int a = 0; a < 3; ++a) {
            if (get(e.box_min, a) < get(x->motion_box_min[e.motion_slot], a))
                set(x->motion_box_min[e.motion_slot], a, get(e.box_min, a));
            if (get(e.box_max, a) > get(x->motion_box_max[e.motion_slot], a))
                set(x->motion_box_max[e.motion_slot], a, get(e.box_max, a));
        }
    }
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(c, orvane_course_3d_tag("OBJS"));
    if (objs != nullptr) {
        // 64 bytes are 16 words, and read_hazard reads up to word 15.
        if (objs->stride != 64) {
            *f = {"OBJS", 0, "invalid stride"};
            return false;
        }
        for (uint32_t row = 0; row < objs->rows; ++row) {
            const char* reason = read_hazard(x, c, objs, row, presence);
            if (reason != nullptr) {
                *f = {"OBJS", row, reason};
                return false;
            }
        }
    }
    // With no triangle present no node is built, and the queries stop at a node_count of 0.
    if (present > 0) {
        auto* scratch = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * present));
        if (scratch == nullptr) {
            *f = {"allocation", 0, "cannot allocate bounded collision index"};
            return false;
        }
        // Needs no overflow check: each leaf holds at least one triangle, so the nodes stay under
        // the 2 * rows that were allocated.
        build(x, scratch, 0, present);
        std::free(scratch);
    }
    return true;
}

// Whether most cells of the course hold no more triangles than a list: tried at 64 triangles
// spread over it. On a course where they do not, every cell a body enters would be walked out
// of the tree only to be given up.
bool cells_worth_keeping(const orvane_mesh_collision_index* x) {
    uint32_t present = 0;
    // Inner nodes have a count of 0, so this adds up the triangles in the leaves.
    for (uint32_t n = 0; n < x->node_count; ++n) present += x->nodes[n].count;
    if (present == 0) return false;
    constexpr uint32_t samples = 64;
    uint32_t tried = 0, crowded = 0;
    uint32_t list[cells_type::capacity];
    for (uint32_t k = 0; k < samples && k < present; ++k) {
        // Multiplying before dividing spreads the samples: with 6400 triangles present it takes
        // positions 0, 100, 200 and so on.
        const orvane_mesh_collision_entry& e = x->triangles[x->present[uint64_t{k} * present / samples]];
        int32_t key[3];
        orvane_fixed_3d_vec cmin{}, cmax{};
        // Passing the low corner twice asks for the cell in which the triangle's box begins.
        if (!cell_of(e.box_min, e.box_min, key, cmin, cmax)) continue;
        gathered all{list, cells_type::capacity, 0, 0};
        gather(x, 0, cmin, cmax, false, 0, all);
        ++tried;
        crowded += all.n == all.capacity;
    }
    // Up to a quarter of the tried cells may be crowded: with 64 tried, 16 still pass and 17 do
    // not.
    return 4 * crowded <= tried;
}

void report(char* message, size_t size, uint32_t course, const failure& f) {
    // A message buffer is optional; snprintf cuts a long text to its size and still terminates it.
    if (message != nullptr && size > 0)
        std::snprintf(message, size, "3D collision index course=%u %s row=%u: %s", course, f.stage, f.row, f.reason);
}

// The triangle callback serves as a type tag: it tells what context points to, so the casts that
// follow these tests are valid.
bool is_index(const orvane_mesh* m) { return m != nullptr && m->triangle == cached_triangle; }
bool is_posed(const orvane_mesh* m) { return m != nullptr && m->triangle == posed_triangle; }

}  // namespace

// Only surfaces and hazards that pass the presence mask take part in queries. On failure the
// answer is null and message, if given, holds the reason; on success message is empty. The caller
// owns the index and releases it with orvane_mesh_collision_index_close.
orvane_mesh_collision_index* orvane_mesh_collision_index_create_present(const orvane_course_3d* course,
                                                                        uint32_t presence, char* message,
                                                                        size_t message_size) {
    if (message != nullptr && message_size > 0) message[0] = '\0';
    if (course == nullptr || course->course_id == 0 || course->table_count > ORVANE_COURSE_3D_MAX_TABLES) {
        report(message, message_size, 0, {"course", 0, "missing view"});
        return nullptr;
    }
    const uint32_t id = course->course_id;
    const orvane_course_3d_table_view* colt = table(course, "COLT", 32, 1, orvane_mesh_max_triangles);
    const orvane_course_3d_table_view* colv = table(course, "COLV", 12, 1, 131072);
    const orvane_course_3d_table_view* surf = table(course, "SURF", 48, 1, 256);
    const orvane_course_3d_table_view* meta = table(course, "META", 128, 1, 1);
    const orvane_course_3d_table_view* resp = orvane_course_3d_table(course, orvane_course_3d_tag("RESP"));
    orvane_course_3d_meta_info meta_info{};
    // RESP is optional and so is looked up without limits: its absence is accepted, a wrong stride
    // or too many rows is not.
    if (colt == nullptr || colv == nullptr || surf == nullptr || meta == nullptr ||
        !orvane_course_3d_meta(course, &meta_info) || meta_info.gravity < 0 || meta_info.gravity > 0x4000000 ||
        (resp != nullptr && (resp->stride != 48 || resp->rows > 1024))) {
        report(message, message_size, id, {"tables", 0, "invalid collision tables/metadata"});
        return nullptr;
    }
    // Zeroed memory leaves pointers null until they are set, so orvane_mesh_collision_index_close
    // can release the index at any stage of creation.
    auto* x = static_cast<orvane_mesh_collision_index*>(std::calloc(1, sizeof(orvane_mesh_collision_index)));
    if (x != nullptr) {
        x->triangles = static_cast<orvane_mesh_collision_entry*>(std::calloc(colt->rows, sizeof(orvane_mesh_collision_entry)));
        x->surfaces = static_cast<orvane_mesh_surface*>(std::calloc(surf->rows, sizeof(orvane_mesh_surface)));
        x->nodes = static_cast<orvane_mesh_collision_node*>(std::calloc(2 * uint64_t{colt->rows}, sizeof(orvane_mesh_collision_node)));
        x->present = static_cast<uint32_t*>(std::calloc(colt->rows, sizeof(uint32_t)));
    }
    if (x == nullptr || x->triangles == nullptr || x->surfaces == nullptr || x->nodes == nullptr ||
        x->present == nullptr) {
        orvane_mesh_collision_index_close(x);
        report(message, message_size, id, {"allocation", 0, "cannot allocate bounded collision index"});
        return nullptr;
    }
    // Set before fill, which takes the triangle count from here. The null is the place of the
    // carry callback: the course at rest moves nothing.
    x->mesh = {x, colt->rows, meta_info.gravity, cached_triangle, cached_surface, next_triangle, nullptr, cached_normal,
               candidates};
    x->surface_count = surf->rows;
    failure f{};
    if (!fill(x, course, presence, &f)) {
        orvane_mesh_collision_index_close(x);
        report(message, message_size, id, f);
        return nullptr;
    }
    // Without room for the cells, or on a course too dense for them, every query walks the tree:
    // the same answers.
    if (cells_worth_keeping(x)) {
        void* cells = std::calloc(1, sizeof(orvane_mesh_collision_cells));
        // Placement new is needed to start the life of the atomic flag inside; closing therefore
        // calls the destructor before freeing.
        if (cells != nullptr) x->cells = new (cells) orvane_mesh_collision_cells{};
    }
    static std::atomic<uint64_t> generations{0};
    // Numbers start at 1, which leaves 0 for a mesh that is no index. They differ even when a new
    // index receives the address of a closed one.
    x->generation = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    return x;
}

orvane_mesh_collision_index* orvane_mesh_collision_index_create(const orvane_course_3d* course, char* message,
                                                                size_t message_size) {
    // All presence bits are set.
    return orvane_mesh_collision_index_create_present(course, 0xFFFFFFFFu, message, message_size);
}

void orvane_mesh_collision_index_close(orvane_mesh_collision_index* x) {
    if (x == nullptr) return;
    std::free(x->triangles);
    std::free(x->surfaces);
    std::free(x->nodes);
    std::free(x->present);
    if (x->cells != nullptr) {
        x->cells->~orvane_mesh_collision_cells();
        std::free(x->cells);
    }
    std::free(x);
}

uint64_t orvane_mesh_collision_index_generation(const orvane_mesh* mesh) {
    if (!is_index(mesh)) return 0;
    const auto* x = static_cast<const orvane_mesh_collision_index*>(mesh->context);
    // A copy of the mesh carries the same context but is not the index's own mesh, and gets 0.
    return mesh == &x->mesh ? x->generation : 0;
}

const orvane_mesh* orvane_mesh_collision_index_course(const orvane_mesh_collision_index* x) {
    // The mesh is part of the index and ends with it.
    return x == nullptr ? nullptr : &x->mesh;
}

// Gives the mesh itself back when nothing moves, when storage is null or when the mesh is not an
// index's, an already posed one included. Otherwise the result lives inside storage and its
// context points back there, so storage must neither move nor end while the result is in use.
const orvane_mesh* orvane_mesh_collision_index_at(const orvane_mesh* mesh, uint32_t tick, orvane_mesh_posed* storage) {
    if (!is_index(mesh) || storage == nullptr) return mesh;
    const auto* x = static_cast<const orvane_mesh_collision_index*>(mesh->context);
    if (x->motion_count == 0) return mesh;
    storage->index = x;
    for (uint32_t s = 0; s < x->motion_count; ++s) {
        orvane_mesh_motion_pose(&x->motions[s], tick, &storage->current[s]);
        // At tick 0 both poses are equal, so nothing is carried, and the subtraction cannot wrap.
        orvane_mesh_motion_pose(&x->motions[s], tick == 0 ? 0 : tick - 1, &storage->previous[s]);
    }
    storage->mesh = {storage, mesh->triangle_count, mesh->gravity, posed_triangle, posed_surface, posed_next,
                     posed_carry, posed_normal, posed_candidates};
    return &storage->mesh;
}

// Writes one entry per hazard in index order, so the arrays need room for
// orvane_mesh_collision_max_hazards; inactive hazards keep their place with radius 0. Given a kart
// position, an active box is reported as its point nearest to the kart with a small radius, so the
// caller can treat it like a sphere. Only reactions and kart may be null; without centres or radii
// the answer is 0.
uint32_t orvane_mesh_collision_hazards_near(const orvane_mesh* mesh, uint32_t tick, const orvane_fixed_3d_vec* kart,
                                            orvane_fixed_3d_vec* centres, int32_t* radii, uint8_t* reactions) {
    const orvane_mesh_collision_index* x = nullptr;
    const orvane_mesh_posed* posed = nullptr;
    if (is_index(mesh)) {
        x = static_cast<const orvane_mesh_collision_index*>(mesh->context);
    } else if (is_posed(mesh)) {
        posed = static_cast<const orvane_mesh_posed*>(mesh->context);
        x = posed->index;
    } else {
        return 0;
    }
    if (centres == nullptr || radii == nullptr) return 0;
    for (uint32_t i = 0; i < x->hazard_count; ++i) {
        const orvane_mesh_hazard& h = x->hazards[i];
        // With a period of 100 and 25 active, tick 320 leaves 20 and is on, tick 330 leaves 30 and
        // is off.
        const bool active = h.period == 0 || tick % h.period < h.active;
        radii[i] = active ? h.radius : 0;
        if (reactions != nullptr) reactions[i] = h.reaction;
        orvane_fixed_3d_vec centre = h.centre;
        int32_t axes[9];
        // The axes are turned in a copy, since the index is shared between queries.
        std::memcpy(axes, h.axes, sizeof axes);
        if (h.motion_slot != none) {
            orvane_mesh_pose local;
            const orvane_mesh_pose* pose = &local;
            // A posed mesh already holds the pose of its tick. The tick passed in then affects
            // only the period, so both should be the same.
            if (posed != nullptr) {
                pose = &posed->current[h.motion_slot];
            } else {
                orvane_mesh_motion_pose(&x->motions[h.motion_slot], tick, &local);
            }
            orvane_mesh_pose_point(pose, &h.centre, &centre);
            for (int a = 0; a < 3; ++a)
                for (int r = 0; r < 3; ++r) {
                    int64_t sum = 0;
                    // Turns each box axis by the object's rotation. Pivot and offset play no part,
                    // as an axis is a direction.
                    for (int j = 0; j < 3; ++j) sum += int64_t{pose->r[3 * r + j]} * h.axes[3 * a + j];
                    axes[3 * a + r] = static_cast<int32_t>(sum >> 30);
                }
        }
        centres[i] = centre;
        if (kart != nullptr && h.box && active) {
            // Kart coordinates are not limited to the domain here, so the differences are taken in
            // 64 bits.
            const int64_t off[3] = {int64_t{kart->x} - centre.x, int64_t{kart->y} - centre.y,
                                    int64_t{kart->z} - centre.z};
            int64_t point[3] = {centre.x, centre.y, centre.z};
            for (int a = 0; a < 3; ++a) {
                int64_t along = 0;
                // Each product is shifted before it is added: a single one can approach 2^62, and
                // three of them would not fit.
                for (int j = 0; j < 3; ++j) along += (int64_t{axes[3 * a + j]} * off[j]) >> 30;
                const int64_t half = get(h.half, a);
                // Limiting the distance along each axis to the half size gives the nearest point:
                // with a half size of 100, a kart 150 away along the axis gets a point at 100.
                // Inside the box nothing is limited, and the point falls on the kart itself, up to
                // rounding.
                if (along > half) along = half;
                if (along < -half) along = -half;
                for (int j = 0; j < 3; ++j) point[j] += (int64_t{axes[3 * a + j]} * along) >> 30;
            }
            centres[i] = {orvane_fixed_3d_clamp(point[0]), orvane_fixed_3d_clamp(point[1]),
                          orvane_fixed_3d_clamp(point[2])};
            // The nearest point already accounts for the box's size, so a small radius around it
            // replaces the hazard's own.
            radii[i] = 655;
        }
    }
    return x->hazard_count;
}

uint32_t orvane_mesh_collision_hazards(const orvane_mesh* mesh, uint32_t tick, orvane_fixed_3d_vec* centres,
                                       int32_t* radii, uint8_t* reactions) {
    // Without a kart position, boxes are reported like spheres, by centre and full radius.
    return orvane_mesh_collision_hazards_near(mesh, tick, nullptr, centres, radii, reactions);
}
