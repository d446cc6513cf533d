// The hot-air balloon falls from 300 units, brakes, then rises and sinks in a fixed cycle while
// it turns; the cycle's heights become the frames of a one-node rig.
#include <cstdio>

#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_rig.h"

namespace {

// Plays the balloon's motion out step by step in 16.16 fixed point and turns the heights of one
// full cycle into rig poses. The cycle function is a small state machine whose stages change the
// velocity through brake and accelerate; its result is kept for the life of the process, and
// tndl_balloon draws the mesh, writes the poses and adds the object row. The mesh has to be
// written before the rig, which refers to it by id.
constexpr int32_t kBrake = 3277;
constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kMaxSamples = 1024;

// One braking step toward 0; true once v is within reach and has become 0.
bool brake(int32_t* v) {
    // Speeds of 3277 or less in either direction become 0 instead of overshooting. From -131072,
    // 39 calls leave -3269 and the 40th sets 0 and returns true.
    if (*v < -kBrake) *v += kBrake;
    else if (*v >= kBrake + 1) *v -= kBrake;
    else {
        *v = 0;
        return true;
    }
    return false;
}

// One step of v toward +-1 unit per step.
void accelerate(int32_t* v, int32_t target) {
    if (target > 0 && *v < target) {
        *v += kBrake;
        // 62259 is one step short of 65536, so the 19th step from rest, at 62263, lands exactly on
        // the target. Stages 4 and 7 depend on that equality to finish.
        if (*v >= 62259) *v = target;
    } else if (target < 0 && *v > target) {
        *v -= kBrake;
        if (*v <= -62259) *v = target;
    }
}

}  // namespace

// Returns how many heights were written to samples, which needs room for kMaxSamples, or 0 if no
// usable cycle was found. Recording starts at the first mark, where the fall has been braked to
// rest, and stops at the second before storing that step: 2 + 20 + 91 + 20 + 20 + 91 + 91 steps
// give 335 heights.
uint32_t tndl_balloon_cycle(int32_t* samples) {
    int32_t y = 300 * kUnit;
    int32_t v = -2 * kUnit;
    int stage = 1;
    int timer = -1;
    uint32_t count = 0;
    int marks = 0;
    for (int step = 0; step < 4000; ++step) {
        bool mark = false;
        switch (stage) {
            case 1: {
                // Tested before the move, so the fall runs one step further: the step that starts
                // at 18 units ends at 16.
                const bool low = y <= 0x120000;
                y += v;
                if (low) stage = 2;
                break;
            }
            case 2:
            case 6:
                if (brake(&v)) {
                    if (stage == 2) mark = true;
                    stage = stage == 2 ? 3 : 7;
                } else {
                    y += v;
                }
                break;
            case 3:
                y += v;
                if (++timer == 1) stage = 4, timer = -1;
                break;
            case 4:
            case 7: {
                const int32_t target = stage == 4 ? kUnit : -kUnit;
                const bool there = v == target;
                accelerate(&v, target);
                y += v;
                if (there) stage = stage == 4 ? 5 : 8;
                break;
            }
            case 5:
            case 8:
                y += v;
                if (++timer == 90) stage = stage == 5 ? 6 : 9, timer = -1;
                break;
            default:  // 9: braking over 91 steps, the last of which closes the cycle
                brake(&v);
                y += v;
                // Speed is already 0 by now, so re-entering stage 3 with the timer at -1 repeats
                // the same heights.
                if (++timer == 90) mark = true, stage = 3, timer = -1;
                break;
        }
        if (mark && ++marks == 2) return count >= 100 ? count : 0;
        if (marks == 1) {
            if (count == kMaxSamples) return 0;
            samples[count++] = y;
        }
    }
    return 0;
}

namespace {

// The cycle depends on nothing read from the cartridge: it is played out once per process.
struct balloon_heights {
    int32_t samples[kMaxSamples];
    uint32_t count;
};

const balloon_heights& heights() {
    static const balloon_heights played = [] {
        balloon_heights out{};
        out.count = tndl_balloon_cycle(out.samples);
        return out;
    }();
    return played;
}

}  // namespace

void tndl_balloon(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    const int32_t* samples = heights().samples;
    const uint32_t count = heights().count;
    if (count == 0) ri_fail(ctx, "%s: the balloon does not settle", b->name);

    tndl_scenery_check(pass);
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "hot-air balloon");
    tndl_draw_init(d, ctx, name, pass->segments);
    d->texturing = 1;
    d->builder.vertex_nodes = ri_buf(ctx);
    d->node = 0;
    draw_list(d, 0x0600F960, 0);
    draw_list(d, 0x0600F650, 0);
    const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
    ri_buffer* poses = ri_buf(ctx);
    for (uint32_t r = 0; r < 2 * count; ++r) {
        // Each height fills two poses, so 335 heights become 670 frames. The factor 5/88 turns
        // source units into metres, and the result is the vertical translation at the end of the
        // pose's third row.
        const auto height = static_cast<uint32_t>(static_cast<int64_t>(samples[r / 2]) * 5 / 88);
        const uint32_t pose[12] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, height};
        pose_put(ctx, poses, pose);
    }
    write_rig(ctx, d->builder.tables[FRRW_VERT].row_count, mesh_id, d->builder.vertex_nodes->data, 1, 2 * count,
              poses, nullptr, 0);
    ri_buf_free(ctx, poses);

    // Read before the properties are added, so that tndl_objs_row receives the index of this
    // object's first one.
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "spin"), 0);
    const int32_t axis[3] = {0, 0, 0x10000};
    frrw_property_vector(b, "tova:motion-axis", axis);
    frrw_property(b, "tova:spin-rate", FRRW_PROP_INT, 0xFF800000u, 0);
    frrw_property(b, "tova:present-in", FRRW_PROP_INT, 0xFFF0F, 0);
    const int32_t position[3] = {-655360, -8650007, 0};
    tndl_objs_row(b, 0xEB, mesh_id, position, 0, 0x10000, 0xFFFFFFFFu, first);
}
