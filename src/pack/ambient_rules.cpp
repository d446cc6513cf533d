/*
 * Decides whether a course's ambient animation records can be run without indexing outside their
 * tables. Counts are held to their capacities and table pointers checked first, since the later
 * loops index by them. Patches, script entries and lanes then follow, so a lane that passes leads
 * to frames and patches already checked. The scan stops at the first broken rule and changes
 * nothing.
 */
#include "pack/ambient_rules.h"

#include "pack/ambient_asset.h"

uint32_t orvane_ambient_patch_capacity(uint8_t kind) {
    switch (kind) {
        case 0:
        case 1:
            return 64;
        case 2:
            return 128;
        case 3:
            return 16384;
        case 4:
        case 5:
        case 6:
            return 4096;
        default:
            return 0;
    }
}

uint32_t orvane_ambient_patch_width(uint8_t kind) { return kind <= 2 ? 2 : 1; }

namespace {

// The start counts from the beginning of the kind's own range, not the whole palette: for kind 1,
// start 60 with count 4 ends at 64 and passes, while count 5 fails.
bool patch_valid(const orvane_ambient_patch_record& p, uint32_t data_size) {
    if (p.kind > ORVANE_AMBIENT_MAX_PATCH_KIND || p.count == 0) return false;
    if (uint32_t{p.start} + p.count > orvane_ambient_patch_capacity(p.kind)) return false;
    // Summed in 64 bits, because a data_offset near the 32-bit limit would otherwise wrap to a
    // small end and pass.
    const uint64_t end = uint64_t{p.data_offset} + uint64_t{p.count} * orvane_ambient_patch_width(p.kind);
    return end <= data_size;
}

// Lane kinds 1 to 4 index their frames by fixed tables of this many frames.
bool frame_count_fits_kind(const orvane_ambient_lane& lane) {
    switch (lane.kind) {
        case ORVANE_AMBIENT_LANE_SCRIPT:
            return lane.parameters[0] <= 1;
        case ORVANE_AMBIENT_LANE_SUNSET:
            return lane.frame_count >= 64;
        case ORVANE_AMBIENT_LANE_SPEED:
        case ORVANE_AMBIENT_LANE_PROGRESS:
            return lane.frame_count >= 18;
        case ORVANE_AMBIENT_LANE_RACE_START:
            return lane.frame_count >= 41;
        default:
            return true;
    }
}

}  // namespace

int orvane_ambient_rules_valid(const orvane_ambient_asset* rules) {
    if (rules == nullptr) return 0;
    const orvane_ambient_asset& r = *rules;
    if (r.lane_count > ORVANE_AMBIENT_MAX_LANES || r.script_count > ORVANE_AMBIENT_MAX_SCRIPTS ||
        r.patch_a_count > ORVANE_AMBIENT_MAX_PATCHES || r.patch_b_count > ORVANE_AMBIENT_MAX_INITIAL_PATCHES ||
        r.patch_data_size > ORVANE_AMBIENT_MAX_DATA)
        return 0;
    // A null table is accepted when its count is zero.
    if ((r.lane_count && !r.lanes) || (r.script_count && !r.script_entries) || (r.patch_a_count && !r.patches_a) ||
        (r.patch_b_count && !r.patches_b) || (r.patch_data_size && !r.patch_data))
        return 0;
    for (uint32_t i = 0; i < r.patch_a_count; ++i)
        if (!patch_valid(r.patches_a[i], r.patch_data_size)) return 0;
    for (uint32_t i = 0; i < r.patch_b_count; ++i)
        if (!patch_valid(r.patches_b[i], r.patch_data_size)) return 0;
    for (uint32_t i = 0; i < r.script_count; ++i) {
        const orvane_ambient_script_entry& s = r.script_entries[i];
        if (s.duration == 0 || s.patch_count > ORVANE_AMBIENT_MAX_FRAME_PATCHES) return 0;
        // An entry with no patches may have first_patch equal to patch_a_count, but not beyond it.
        if (uint64_t{s.first_patch} + s.patch_count > r.patch_a_count) return 0;
    }
    for (uint32_t i = 0; i < r.lane_count; ++i) {
        const orvane_ambient_lane& l = r.lanes[i];
        if (l.priority > 1 || l.reapply > 1 || l.deferred > 1 || l.kind > ORVANE_AMBIENT_LANE_SPAWNER) return 0;
        if (l.frame_count == 0 || uint32_t{l.first_entry} + l.frame_count > r.script_count) return 0;
        if (l.initial_frame >= l.frame_count) return 0;
        // Frame counts cannot exceed the 256 script entries, so the 0xFFFF marker cannot collide
        // with a real frame.
        if (l.loop_frame != ORVANE_AMBIENT_NO_LOOP && l.loop_frame >= l.frame_count) return 0;
        if (!frame_count_fits_kind(l)) return 0;
    }
    // A spawner may only start priority lanes.
    for (uint32_t i = 0; i < r.lane_count; ++i) {
        const orvane_ambient_lane& l = r.lanes[i];
        if (l.kind != ORVANE_AMBIENT_LANE_SPAWNER) continue;
        // All four parameters must name priority lanes; repeats pass, and no value means an unused
        // slot.
        for (uint32_t target : l.parameters)
            if (target >= r.lane_count || r.lanes[target].priority != 1) return 0;
    }
    return 1;
}
