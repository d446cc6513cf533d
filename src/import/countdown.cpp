// The race official's overlays: the start signal, rescue and wrong-way frames, the finish flag
// art found through the finish script, and the replay overlays; and the finish script itself,
// condensed into the "FCR1" record that the course group stores with the official's rules.
#include <cstdint>
#include <cstring>

#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

// Finish script.
constexpr uint64_t kFinishScript = 0xEF578;
constexpr uint32_t kFinishCommands = 128;
constexpr uint32_t kFinishMaxFrames = 32;
constexpr uint32_t kFirstBank = 21;
constexpr uint32_t kBanks = 8;
constexpr uint32_t kPhaseCallbacks[3] = {0x0805045D, 0x08050DF9, 0x08050755};
constexpr uint32_t kArtCallbacks[2] = {0x0804FEA1, 0x08050C45};
constexpr uint32_t kMaxTime = 65535;

struct finish_frame {
    uint32_t bank;
    uint32_t ticks;
};

}  // namespace

ri_buffer* ri_fe_finish_cirrel_program(ri_context* ctx, uint64_t bank_cells[8]) {
    for (uint32_t j = 0; j < kBanks; ++j) bank_cells[j] = 0;
    uint32_t time = 0, frame_count = 0, bank = 0;
    uint64_t cell = 0;
    finish_frame frames[kFinishMaxFrames] = {};
    uint32_t phase_time[3] = {0, 0, 0};
    bool phase_seen[3] = {false, false, false};
    bool ended = false;
    for (uint32_t i = 0; i < kFinishCommands && !ended; ++i) {
        const uint64_t at = kFinishScript + 8 * uint64_t{i};
        const uint32_t op = ri_get_u32(ctx, ctx->source, ctx->source_size, at);
        const uint32_t arg = ri_get_u32(ctx, ctx->source, ctx->source_size, at + 4);
        switch (op) {
        case 0x11:
            if (arg < RI_CARTRIDGE_BASE || arg - RI_CARTRIDGE_BASE >= ctx->source_size)
                ri_fail(ctx, "finish Cirrel cell outside ROM");
            cell = arg - RI_CARTRIDGE_BASE;
            break;
        case 0x41: {
            if (arg < kFirstBank || arg >= kFirstBank + kBanks || cell == 0) ri_fail(ctx, "invalid finish Cirrel art bank");
            uint64_t& slot = bank_cells[arg - kFirstBank];
            if (slot != 0 && slot != cell) ri_fail(ctx, "invalid finish Cirrel art bank");
            slot = cell;
            bank = arg;
            break;
        }
        case 0x42:
            ended = true;
            break;
        case 0x43: {
            int phase = -1;
            for (int p = 0; p < 3; ++p)
                if (arg == kPhaseCallbacks[p]) phase = p;
            if (phase < 0) ri_fail(ctx, "invalid finish Cirrel callback");
            if (phase_seen[phase]) ri_fail(ctx, "duplicate finish Cirrel callback");
            phase_seen[phase] = true;
            phase_time[phase] = time;
            break;
        }
        case 0xF1:
            if (bank == 0 || arg == 0 || arg > kMaxTime || time + uint64_t{arg} >= kMaxTime)
                ri_fail(ctx, "invalid finish Cirrel hold");
            time += arg;
            if (frame_count > 0 && frames[frame_count - 1].bank == bank) {
                frames[frame_count - 1].ticks += arg;
            } else {
                if (frame_count == kFinishMaxFrames) ri_fail(ctx, "too many finish Cirrel frames");
                frames[frame_count++] = {bank, arg};
            }
            break;
        case 0xF4:
            if (arg != kArtCallbacks[0] && arg != kArtCallbacks[1]) ri_fail(ctx, "invalid finish Cirrel art callback");
            break;
        default:
            ri_fail(ctx, "unsupported finish Cirrel command");
        }
    }
    if (!ended || !phase_seen[0] || !phase_seen[1] || !phase_seen[2] || phase_time[0] != 0 || phase_time[1] < 20 ||
        phase_time[2] <= phase_time[1] || time <= phase_time[2] || frame_count == 0)
        ri_fail(ctx, "invalid finish Cirrel phase schedule");
    for (uint32_t j = 0; j < kBanks; ++j)
        if (bank_cells[j] == 0) ri_fail(ctx, "missing finish Cirrel art bank");

    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 16 + 4 * uint64_t{frame_count});
    ri_put(ctx, out, "FCR1", 4);
    ri_u16(ctx, out, frame_count);
    ri_u16(ctx, out, phase_time[1]);
    ri_u16(ctx, out, phase_time[2] - phase_time[1]);
    ri_u16(ctx, out, time - phase_time[2]);
    ri_u32(ctx, out, 0);
    for (uint32_t f = 0; f < frame_count; ++f) {
        ri_u8(ctx, out, frames[f].bank);
        ri_u8(ctx, out, 0);
        ri_u16(ctx, out, frames[f].ticks);
    }
    return out;
}

