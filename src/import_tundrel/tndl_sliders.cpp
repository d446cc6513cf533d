// The sliding penguins of course 12: each slides out along its heading, stops, turns round and
// slides back. The slide is played out step by step once and frozen into a route and an
// armature clip of two full slides.
#include <cstdio>

#include "course3d_format/fixed_3d.h"
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_rig.h"
#include "import_tundrel/tndl_routes.h"

namespace {

struct slider_row {
    int32_t x, z;
    uint16_t heading;
    uint32_t speed;  // tenths of a source unit per step
};
constexpr slider_row kSliders[6] = {{146, -380, 0x9000, 10}, {380, -766, 0x5000, 15}, {-2300, -210, 0xC000, 25}, {-2500, -250, 0x4000, 25}, {-535, 875, 0x8000, 25}, {-250, 953, 0x9000, 25}};
constexpr uint32_t kLastFrame[3] = {18, 24, 24};  // waddle, slide start, slide end
constexpr uint32_t kSteps = 4000;
// One source unit is 65536 * 5 / 88 in the fixed-point units of the course, so 200 of them make
// 744727.
constexpr int32_t kProbe = 744727;  // 200 source units
// play_once sets this bit through flags 23 or 2, and the player clears it once the clip has played
// out; stages 3 and 6 wait for that.
constexpr uint32_t kBusy = 2;

enum play_mode { kLoop,
                 kOnce,
                 kDone1,
                 kDone2 };

// Plays one animation at a time, with one advance per step. While started is false, the next
// advance shows frame 0 without moving on.
struct player {
    uint32_t animation = 0, frame = 0, step = 2;
    play_mode mode = kLoop;
    bool started = false;
    uint32_t flags = 20;

    void play_once(uint32_t index, uint32_t new_flags) {
        animation = index, frame = 0, mode = kOnce, started = false, flags = new_flags;
    }
    void advance() {
        const uint32_t last = kLastFrame[animation];
        switch (mode) {
            case kLoop:
                // A loop returns to 0 and drops the excess: with step 4 and last frame 18 it shows
                // 0, 4, 8, 12, 16, 0.
                if (!started) frame = 0, started = true;
                else frame = frame + step > last ? 0 : frame + step;
                break;
            case kOnce:
                if (!started) frame = 0, started = true;
                else if (frame + 1 > last) frame = last, started = false, mode = kDone1;
                else ++frame;
                break;
            // kOnce spends one advance on reaching kDone1 and this one on clearing the flags. A
            // clip whose last frame is 24 thus stays busy until the 27th advance after play_once.
            case kDone1: flags = 0, mode = kDone2; break;
            case kDone2: break;
        }
    }
};

// Clamping makes s land exactly on the target, which the equality test in stage 3 relies on.
int32_t toward(int32_t s, int32_t target, int32_t by) {
    if (s < target) return s + by > target ? target : s + by;
    if (s > target) return s - by < target ? target : s - by;
    return s;
}

}  // namespace

// The difference is target minus heading modulo 65536, so values from 0x8000 up turn the heading
// down. Steps shrink near the target; exactly half a turn, 0x8000, gives -1792.
int32_t tndl_step_angle(uint16_t difference) {
    if (difference < 1024) return 128;
    if (difference < 2048) return 512;
    if (difference < 0x4000) return 1024;
    if (difference < 0x8000) return 1792;
    if (difference < 0xC000) return -1792;
    if (difference < 0xF800) return -1024;
    if (difference < 0xFC00) return -512;
    return -128;
}

// Plays three passes and records the second and third. The first turns at speed 0, unlike the
// later ones, so it is left out of the loop. Returns 0 for an unknown slider, a full buffer, a run
// that does not finish within kSteps, or a count out of range.
uint32_t tndl_penguin_slide(uint32_t slider, tndl_slide_sample* samples, uint32_t capacity) {
    if (slider >= 6) return 0;
    const slider_row& row = kSliders[slider];
    uint16_t target = row.heading;
    uint16_t h = target ^ 0x8000;
    int32_t s = 0;
    int stage = 1;
    uint32_t timer = 0;
    player anim;
    uint32_t passes = 0, count = 0;
    int64_t x = 0, z = 0;
    // Speed in 1/65536 units per step: 25 tenths give 163840, which is 2.5.
    const auto slide_speed = static_cast<int32_t>(uint64_t{row.speed} * 65536 / 10);
    for (uint32_t step = 0; step < kSteps; ++step) {
        anim.advance();
        switch (stage) {
            case 1:
                // The XOR is below 256 when both high bytes agree; h then snaps to the target so
                // that the slide runs exactly along it.
                if (h == target || (h ^ target) < 256) h = target, s = 26214, anim.step = 4, timer = 0, stage = 2;
                else h = static_cast<uint16_t>(h + tndl_step_angle(static_cast<uint16_t>(target - h)));
                break;
            case 2:
                s = toward(s, 52429, 1311);
                if (++timer == 16) anim.step = 1, anim.play_once(1, 23), stage = 3;
                break;
            case 3:
                s = toward(s, slide_speed, 9830);
                if (s == slide_speed && (anim.flags & kBusy) == 0) timer = 0, stage = 4;
                break;
            case 4:
                if (++timer == 31) timer = 0, stage = 5;
                break;
            case 5:
                // From 163840, ten steps of 13107 leave 32770 and the eleventh clamps to 26214,
                // just as the timer runs out. s keeps that value through stage 6 and the next
                // turn.
                s = toward(s, 26214, 13107);
                if (++timer == 11) anim.play_once(2, 2), stage = 6;
                break;
            default:  // 6: stopped until the slide's end plays out, then turn round
                if ((anim.flags & kBusy) == 0) {
                    target ^= 0x8000;
                    anim.animation = 0, anim.frame = 0, anim.mode = kLoop, anim.started = false;
                    stage = 1;
                    // The caller makes two clip frames from a sample, so it is twice the count
                    // that has to fit 16 bits.
                    if (++passes == 3) return count >= 16 && 2 * count <= 65535 ? count : 0;
                }
                break;
        }
        // passes has already been raised when a pass ends, so the last step of the first pass
        // gives sample 0, still at the slider's own heading.
        if (passes == 1 || passes == 2) {
            if (count == capacity) return 0;
            samples[count++] = {static_cast<int32_t>(x), static_cast<int32_t>(z), h, anim.animation, anim.frame};
        }
        // The move comes after recording, so a sample holds the position before its step.
        int32_t sine = 0, cosine = 0;
        orvane_fixed_3d_sincos(h, &sine, &cosine);
        x += (int64_t{s} * (sine >> 14)) >> 16;
        z += (int64_t{s} * (cosine >> 14)) >> 16;
    }
    return 0;
}

void tndl_sliding_penguins(tndl_actor_pass* pass, const tndl_actor_ground* ground) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    ri_buffer* sample_buffer = ri_buf_zero(ctx, sizeof(tndl_slide_sample) * TNDL_SLIDE_SAMPLES);
    auto* samples = reinterpret_cast<tndl_slide_sample*>(sample_buffer->data);
    ri_buffer* frame_buffer = ri_buf_zero(ctx, sizeof(tndl_frame_pair) * 2 * TNDL_SLIDE_SAMPLES);
    auto* frames = reinterpret_cast<tndl_frame_pair*>(frame_buffer->data);
    ri_buffer* plan_buffer = ri_buf_zero(ctx, sizeof(tndl_route_plan));
    auto* plan = reinterpret_cast<tndl_route_plan*>(plan_buffer->data);
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t count = tndl_penguin_slide(k, samples, TNDL_SLIDE_SAMPLES);
        if (count == 0) ri_fail(ctx, "%s: penguin %u does not settle", b->name, k + 9);
        for (uint32_t i = 0; i < count; ++i) frames[2 * i] = frames[2 * i + 1] = {samples[i].animation, samples[i].frame};
        char name[32];
        std::snprintf(name, sizeof name, "sliding penguin %u", k + 9);
        const uint32_t mesh_id = armature_mesh(pass, name, 0x06008EB0, 0x06009AC8, frames, 2 * count);

        int32_t base[3];
        tndl_actor_position(kSliders[k].x, 0, kSliders[k].z, base);
        const int32_t probe[3] = {base[0], base[1], kProbe};
        int32_t floor = 0;
        if (ground == nullptr || ground->floor == nullptr || ground->floor(ground->state, probe, &floor) == 0) floor = 0;
        plan->count = 0;
        for (uint32_t j = 0; 4 * j < count; ++j) {
            const tndl_slide_sample& sample = samples[4 * j];
            const int32_t at[3] = {static_cast<int32_t>(base[0] + int64_t{sample.x} * 5 / 88),
                                   static_cast<int32_t>(base[1] + int64_t{sample.z} * 5 / 88), floor};
            // Points are four samples, or 8 ticks, apart and the last leg takes the rest: 10
            // samples give 8 + 8 + 4 = 20 ticks, the length of the clip, so route and clip loop
            // together.
            const uint32_t leg = 4 * (j + 1) < count ? 8 : 2 * count - 8 * j;
            if (leg < 1 || leg > 65535) ri_fail(ctx, "%s: actor leg of %u ticks", b->name, leg);
            tndl_plan_add(b, plan, at, 0, 0, leg);
        }
        const uint32_t route = tndl_loop_route(b, plan);
        // Taken before the first property is added, so that it marks where this object's
        // properties begin.
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:motion", FRRW_PROP_STRING, frrw_string(b, "route"), 0);
        frrw_property(b, "tova:route-wait", FRRW_PROP_INT, 0, 0);
        frrw_property(b, "tova:motion-phase", FRRW_PROP_INT, 0, 0);
        frrw_property(b, "tova:route-face", FRRW_PROP_BOOL, 1, 0);
        tndl_collidable(pass);
        frrw_property(b, "tova:hazard-radius", FRRW_PROP_Q16, 14894, 0);
        int32_t turn[2];
        // Half the first heading, negated and wrapped to 16 bits: 0x9000 becomes 0xB800. samples
        // still holds this slider's run; the next turn of the loop overwrites it.
        orvane_fixed_3d_sincos(static_cast<uint16_t>(-static_cast<int32_t>(samples[0].heading) / 2), &turn[0], &turn[1]);
        tndl_objs_row_turned(b, 0xE3, mesh_id, plan->points[0], turn, 0xA3D, route, first);
    }
    ri_buf_free(ctx, plan_buffer);
    ri_buf_free(ctx, frame_buffer);
    ri_buf_free(ctx, sample_buffer);
}
