/*
 * Turns a Tundrel course's display lists into collision triangles and answers height questions
 * about the resulting faces. The list walk follows calls and jumps, has tndl_course_vertices
 * resolve vertex slots into source vertex indices, and hands each triangle to the caller's sink
 * with the mask in force. The other functions keep no state: they give a surface type its values,
 * drop faces by flags and slope, bound the coarse grid and find the highest face near a point. The
 * walk structure carries its command count from one list to the next, so a course needs one
 * structure that starts at zero.
 */
#include "import_tundrel/tndl_course_collision.h"

#include "import_tundrel/tndl_bytes.h"

namespace {

constexpr int32_t kNearlyFlat = 966367641;     // 0.9 in Q2.30
constexpr int32_t kNearlyUpright = 107374182;  // 0.1 in Q2.30
constexpr uint32_t kMaxGridCells = 65536;
constexpr int64_t kReach = 0x30000;  // 3 m

}  // namespace

tndl_surface_kind tndl_surface_type(ri_context* ctx, const char* name, uint32_t type) {
    switch (type) {
        case 7:
        case 8:
        case 11:
        case 13: return {1, 0x10000, 0x999A, 0, 1, 0};
        case 9: return {2, 0x4CCD, 0x10000, 0, 1, 1};
        case 12: return {3, 0x10000, 0x10000, 0, 0, 0};
        case 252:
        case 254: return {4, 0x10000, 0x10000, 0x30000, 1, 0};
        case 253: return {8, 0x10000, 0x10000, 0, 1, 0};
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 10:
        case 14:
        case 15:
        case 16:
        case 17:
        case 255:
            return {0, 0x10000, 0x10000, 0, 1, 0};
        default: ri_fail(ctx, "%s: unknown surface %u", name, type);
    }
}

// Uses the normal's absolute z, so winding does not matter. Flag 0x8000 drops faces within about
// 26 degrees of level (above 0.9) and flag 0x2000 drops nearly vertical ones (below 0.1).
int tndl_surface_keeps(uint32_t flags, int32_t normal_z) {
    const int64_t nz = normal_z < 0 ? -int64_t{normal_z} : normal_z;
    if ((flags & 0x8000) && nz > kNearlyFlat) return 0;
    if ((flags & 0x2000) && nz < kNearlyUpright) return 0;
    return 1;
}

uint32_t tndl_collision_grid_cells(ri_context* ctx, const char* name, int64_t x_extent, int64_t y_extent) {
    // A shift by 22 divides Q16.16 by 64 m, and the added one counts the cell holding the far
    // edge: 100 m gives 1 + 1 = 2 cells.
    const uint64_t cells = static_cast<uint64_t>((x_extent >> 22) + 1) * static_cast<uint64_t>((y_extent >> 22) + 1);
    if (cells > kMaxGridCells) ri_fail(ctx, "%s: collision extent too large", name);
    return static_cast<uint32_t>(cells);
}

int tndl_surface_at(const tndl_collision_face* faces, uint32_t count, const int32_t point[3], int all, int32_t* height) {
    // Coordinates drop to 1/256 m so that products of two differences fit 64 bits; the plane's
    // third factor still needs 128, and the height is scaled back by 256.
    const int64_t px = point[0] >> 8, py = point[1] >> 8;
    int found = 0;
    int64_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const tndl_collision_face& f = faces[i];
        if (!f.floor && !all) continue;
        int64_t x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = f.corner[k][0] >> 8;
            y[k] = f.corner[k][1] >> 8;
            z[k] = f.corner[k][2] >> 8;
        }
        // 2D cross products of each edge with the point; inside for either winding.
        int64_t side[3];
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            side[k] = (x[j] - x[k]) * (py - y[k]) - (y[j] - y[k]) * (px - x[k]);
        }
        const int64_t nx = (y[1] - y[0]) * (z[2] - z[0]) - (z[1] - z[0]) * (y[2] - y[0]);
        const int64_t ny = (z[1] - z[0]) * (x[2] - x[0]) - (x[1] - x[0]) * (z[2] - z[0]);
        const int64_t nz = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        // A face that is vertical or has no area in projection gives no single height here, and nz
        // is the divisor below.
        if (nz == 0) continue;
        const bool inside = (side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0);
        if (!inside) continue;
        const __int128 rise = static_cast<__int128>(nx) * (px - x[0]) + static_cast<__int128>(ny) * (py - y[0]);
        const int64_t h = (z[0] - static_cast<int64_t>(rise / nz)) * 256;
        // Leaves out faces more than 3 m above the point, so a deck overhead does not hide the
        // ground.
        if (h > point[2] + kReach) continue;
        if (!found || h > best) best = h;
        found = 1;
    }
    if (found) *height = static_cast<int32_t>(best);
    return found;
}

namespace {

constexpr int32_t kRaceMask = 0x11F1;
constexpr uint32_t kGuardedLists[6] = {0x07000000, 0x07000098, 0x07000178, 0x07000280, 0x07000340, 0x070003C8};

bool guarded(uint32_t course, uint32_t address) {
    if (course != 1) return false;
    for (uint32_t list : kGuardedLists)
        if (list == address) return true;
    return false;
}

bool ignored_in_collision(uint32_t op) {
    switch (op) {
        case 0x03:
        case 0xB6:
        case 0xB7:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBE:
        case 0xE6:
        case 0xE7:
        case 0xE8:
        case 0xF2:
        case 0xF3:
        case 0xF5:
        case 0xFC:
        case 0xFD:
            return true;
        default: return false;
    }
}

}  // namespace

void tndl_collision_list(ri_context* ctx, const char* name, tndl_collision_walk* walk, uint32_t address,
                         tndl_collision_sink sink, void* user) {
    walk->cache = {};
    // The mask belongs to the list being walked: a call saves it with the return address, and the
    // matching end command restores it.
    int32_t mask = guarded(walk->course, address) ? kRaceMask : -1;
    struct frame {
        uint32_t address;
        int32_t mask;
    } stack[TNDL_COLLISION_NESTING];
    uint32_t depth = 0;
    for (;;) {
        if (++walk->commands > TNDL_COLLISION_BUDGET) ri_fail(ctx, "%s: collision display-list cycle/budget", name);
        // The test ignores bit 24, which tells segment 6 from segment 7, and demands 8-byte
        // alignment.
        if ((address & 0xFE000007u) != 0x06000000u) ri_fail(ctx, "%s: invalid display-list address", name);
        const bool course_data = (address >> 24) == 0x06;
        const uint8_t* p = ri_at(ctx, course_data ? walk->segment6 : walk->segment7,
                                 course_data ? walk->size6 : walk->size7, address & 0xFFFFFF, 8);
        const uint32_t w0 = tndl_be32(p), w1 = tndl_be32(p + 4), op = w0 >> 24;
        if (op == 0x06) {
            // With bit 0x10000 clear this is a call and the next command is saved; with it set it
            // is a jump, and the following end command returns to the earlier caller.
            if ((w0 & 0x10000) == 0) {
                if (depth == TNDL_COLLISION_NESTING) ri_fail(ctx, "%s: display-list nesting limit", name);
                stack[depth++] = {address + 8, mask};
            }
            address = w1;
            if (guarded(walk->course, address)) mask = kRaceMask;
            continue;
        }
        if (op == 0xB8) {
            if (depth == 0) return;
            --depth;
            address = stack[depth].address;
            mask = stack[depth].mask;
            continue;
        }
        if (op == 0x04 || op == 0xBF || op == 0xB1 || op == 0xB5) {
            uint32_t triangles[2][3];
            const uint32_t made = tndl_course_vertices(ctx, name, &walk->cache, walk->vertex_count, w0, w1, triangles);
            for (uint32_t t = 0; t < made; ++t) sink(user, triangles[t], mask);
        } else if (w0 > 0xFFFFFF && !ignored_in_collision(op)) {
            // Commands with a zero top byte pass silently; other commands must be drawn, followed
            // or listed as ignored.
            ri_fail(ctx, "%s: unsupported collision command 0x%02X", name, op);
        }
        address += 8;
    }
}
