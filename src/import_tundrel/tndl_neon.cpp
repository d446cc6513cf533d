// The neon signs of course 13: three animated signs whose light programs are played through once
// and frozen into looping palette flipbooks, and seven static signs placed from float records.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_rig.h"

namespace {

// Matches none of the frame numbers 0 to 4, so sprite_frames gives every node a zero pose and
// nothing shows for that step.
constexpr uint8_t kDark = 255;
constexpr uint64_t kStaticRecords = 0xE7334;
constexpr uint32_t kStaticSigns = 7;

struct neon_sign {
    int16_t x, y, z;
    uint32_t texture;
    uint32_t palettes;
};
// Each sign has five 512-byte palettes in a row, so the next sign's begin 0xA00 further on, and
// those of the static signs follow at 0x06007200.
constexpr neon_sign kSigns[3] = {{-1431, 827, -2957, 0x06008000, 0x06005400},
                                 {799, 1193, -5891, 0x06009000, 0x06005E00},
                                 {-2013, 555, 0, 0x0600A000, 0x06006800}};

// One run of a light program: a frame (or dark) shown for a number of steps.
struct run {
    uint8_t frame;
    uint16_t steps;
};

// A phase of a light program: `repeat` passes over its runs.
struct phase {
    const run* runs;
    uint32_t run_count;
    uint32_t repeat;
};

// The programs as the steps they show, phase by phase; a phase change can hold the frame shown
// one step longer, which the runs below already carry.
constexpr run kCycle12[5] = {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 12}};
constexpr run kCycle12Long[5] = {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 13}};
constexpr run kSlow34[2] = {{3, 5}, {4, 5}};
constexpr run kHold3[1] = {{3, 22}};
constexpr run kCycle12Held[5] = {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 34}};
constexpr run kFast34[2] = {{3, 1}, {4, 1}};
constexpr run kEnd3[1] = {{3, 2}};
// 787 steps in all: 240 + 61 + 100 + 22 + 240 + 82 + 40 + 2.
constexpr phase kSign0[8] = {{kCycle12, 5, 4}, {kCycle12Long, 5, 1}, {kSlow34, 2, 10}, {kHold3, 1, 1}, {kCycle12, 5, 4}, {kCycle12Held, 5, 1}, {kFast34, 2, 20}, {kEnd3, 1, 1}};

constexpr run kSign1Runs[10] = {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 13}, {3, 13}, {4, 13}, {3, 1}, {kDark, 12}, {0, 2}};
constexpr phase kSign1[1] = {{kSign1Runs, 10, 1}};

constexpr run kSign2Up[5] = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 38}};
constexpr run kBlink[2] = {{kDark, 1}, {4, 1}};
constexpr run kSign2Down[8] = {{kDark, 1}, {4, 32}, {3, 5}, {2, 5}, {1, 5}, {0, 6}, {kDark, 15}, {0, 2}};
// 141 steps: 58 up, 12 blinking and 71 down. The blink ends on frame 4, so the dark step that
// opens kSign2Down gives one more blink.
constexpr phase kSign2[3] = {{kSign2Up, 5, 1}, {kBlink, 2, 6}, {kSign2Down, 8, 1}};

struct program {
    const phase* phases;
    uint32_t phase_count;
};
// The counts are written by hand and must match the array lengths, as tndl_neon_loop indexes by
// them without another check.
constexpr program kPrograms[3] = {{kSign0, 8}, {kSign1, 1}, {kSign2, 3}};

// Reads a big-endian float. A NaN or an infinity fails the comparison too, so after a true result
// the value can be cast to int32_t. The output is written either way.
bool be_float_units(const uint8_t* p, float* out) {
    const uint32_t bits = tndl_be32(p);
    std::memcpy(out, &bits, sizeof bits);
    return std::fabs(*out) < 32768.0f;
}

}  // namespace

// Unrolls a light program into one frame number per step and returns the number of steps. 0 stands
// for failure: no such sign, a loop longer than capacity, or one that begins dark. After an
// overflow the steps already written stay in the buffer.
uint32_t tndl_neon_loop(uint32_t sign, uint8_t* steps, uint32_t capacity) {
    if (sign >= 3) return 0;
    uint32_t count = 0;
    const program& p = kPrograms[sign];
    for (uint32_t i = 0; i < p.phase_count; ++i)
        for (uint32_t r = 0; r < p.phases[i].repeat; ++r)
            for (uint32_t k = 0; k < p.phases[i].run_count; ++k)
                for (uint32_t s = 0; s < p.phases[i].runs[k].steps; ++s) {
                    if (count == capacity) return 0;
                    steps[count++] = p.phases[i].runs[k].frame;
                }
    // A loop that starts dark would show nothing in its first frame.
    if (count == 0 || steps[0] == kDark) return 0;
    return count;
}

void tndl_neon_signs(tndl_actor_pass* pass) {
    frrw_model_builder* b = pass->course;
    ri_context* ctx = b->context;
    char name[96];
    std::snprintf(name, sizeof name, "%s %s", b->name, "neon sign");
    for (uint32_t sign = 0; sign < 3; ++sign) {
        ri_buffer* loop_buffer = ri_buf_zero(ctx, TNDL_NEON_STEPS);
        ri_buffer* sequence_buffer = ri_buf_zero(ctx, 2 * TNDL_NEON_STEPS);
        uint8_t* loop = loop_buffer->data;
        uint8_t* sequence = sequence_buffer->data;
        const uint32_t steps = tndl_neon_loop(sign, loop, TNDL_NEON_STEPS);
        if (steps == 0) ri_fail(ctx, "%s: neon sign %u does not loop", b->name, sign);
        // Each step is held for two rig frames: 0, 0, 1 becomes 0, 0, 0, 0, 1, 1, and sign 0's 787
        // steps become 1574 frames.
        for (uint32_t i = 0; i < steps; ++i) sequence[2 * i] = sequence[2 * i + 1] = loop[i];
        const neon_sign& s = kSigns[sign];
        uint32_t textures[5], palettes[5];
        // The five frames share one texture and differ only in palette: frame 2 of sign 0 uses
        // 0x06005800.
        for (uint32_t f = 0; f < 5; ++f) textures[f] = s.texture, palettes[f] = s.palettes + 512 * f;
        auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
        tndl_draw_init(d, ctx, name, pass->segments);
        d->texturing = 1;
        const uint32_t mesh_id = sprite_frames(pass, d, sequence, 2 * steps, 5, 64, 64, textures, palettes, 64, 64, 0);
        ri_buf_free(ctx, sequence_buffer);
        ri_buf_free(ctx, loop_buffer);
        int32_t position[3];
        tndl_actor_position(s.x, s.y, s.z, position);
        // Taken before the property is added, so that the object row gets the index of its first
        // property.
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
        tndl_objs_row(b, 0xEC, mesh_id, position, 0, 0x80000, 0xFFFFFFFFu, first);
    }
    // Asks for all 84 bytes at once, so the loop can index the records directly.
    const uint8_t* records = ri_at(ctx, ctx->source, ctx->source_size, kStaticRecords, 12 * kStaticSigns);
    for (uint32_t k = 0; k < kStaticSigns; ++k) {
        float at[3];
        for (uint32_t axis = 0; axis < 3; ++axis)
            if (!be_float_units(records + 12 * k + 4 * axis, &at[axis]))
                ri_fail(ctx, "%s: neon sign %u position", b->name, 3 + k);
        tndl_scenery_check(pass);
        auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
        tndl_draw_init(d, ctx, name, pass->segments);
        // Texels and palettes advance with the sign: k = 6 reads 0x06011000 and 0x06007E00.
        tndl_draw_ci8(d, 0x0600B000 + 0x1000 * k, 0x06007200 + 0x200 * k, 64, 64, 0, 0);
        sprite_quad(d, 64, 64, 0, 0, 0);
        const uint32_t mesh_id = tndl_scenery_mesh_write(pass, d);
        int32_t position[3];
        // The cast drops the fraction toward zero: -12.75 becomes -12.
        tndl_actor_position(static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), static_cast<int32_t>(at[2]),
                            position);
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        frrw_property(b, "tova:billboard", FRRW_PROP_BOOL, 1, 0);
        tndl_objs_row(b, 0xEC, mesh_id, position, 0, 0x80000, 0xFFFFFFFFu, first);
    }
}
