// The race official's overlays: the start signal, rescue and wrong-way frames, the finish flag
// art found through the finish script, and the replay overlays; and the finish script itself,
// condensed into the "FCR1" record that the course group stores with the official's rules.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

// Finish script.
constexpr uint64_t kFinishScript = 0xEF578;
// The script is read as 8-byte commands, a 32-bit op followed by a 32-bit argument. A script that
// has not reached its end command within this many is rejected.
constexpr uint32_t kFinishCommands = 128;
// Counts frames after merging, not hold commands: back-to-back holds on one bank use up a single
// frame.
constexpr uint32_t kFinishMaxFrames = 32;
// Banks 21 to 28 in the script map to indexes 0 to 7 of bank_cells and kFinishBanks; other bank
// numbers are rejected.
constexpr uint32_t kFirstBank = 21;
constexpr uint32_t kBanks = 8;
// The order matters: a callback's index here is its phase number, and the schedule check requires
// the phases to start in this order.
constexpr uint32_t kPhaseCallbacks[3] = {0x0805045D, 0x08050DF9, 0x08050755};
constexpr uint32_t kArtCallbacks[2] = {0x0804FEA1, 0x08050C45};
// The script's total length must stay below this, so times and tick counts fit the 16-bit fields
// of the record.
constexpr uint32_t kMaxTime = 65535;

// Start palette: bank 0 of the drawn overlays, bank 7 of the finish art and replay sprite.
constexpr uint64_t kStartPalette = 0x66ECC;
constexpr uint64_t kPaletteBytes = 32;
// Palette banks are 32 bytes each, so bank 7 starts at 7 * 32 = 224.
constexpr uint64_t kBank7 = 0xE0;

constexpr uint32_t kKindImage = 15;
// The ids of numbered frames are bases to which the frame or bank index is added: the start signal
// takes 0x27000 to 0x27006, the finish art 0x27030 to 0x27037.
constexpr uint32_t kStartIds = 0x27000;
constexpr uint32_t kRescueIds = 0x27010;
constexpr uint32_t kWrongWayIds = 0x27020;
constexpr uint32_t kFinishArtIds = 0x27030;
constexpr uint32_t kReplayLabelId = 0x27040;
constexpr uint32_t kSpeedometerId = 0x27041;
constexpr uint32_t kReplaySpriteId = 0x27042;

constexpr uint64_t kFrameTileBytes = 768;  // 24 tiles

// Start signal frames: frame 0 is 512 + 256 bytes; frames 1 to 6 are 512 + 128 + the shared 128.
constexpr uint64_t kStartFrame0[2] = {0x68F8C, 0x6938C};
// This is 0x6938C + 128, the second half of frame 0's 256-byte block, so all seven frames end in
// the same four tiles.
constexpr uint64_t kStartShared = 0x6940C;
// Indexed by frame - 1. Column 0 is the 512-byte block, alternating between two sources; column 1
// is the 128-byte block, which changes every second frame.
constexpr uint64_t kStartStates[6][2] = {{0x6918C, 0x6948C}, {0x68F8C, 0x6948C}, {0x6918C, 0x6958C}, {0x68F8C, 0x6958C}, {0x6918C, 0x6968C}, {0x68F8C, 0x6968C}};
constexpr uint64_t kRescueFrames[2] = {0x6B18C, 0x6B38C};
constexpr uint64_t kRescueShared = 0x6B08C;
constexpr uint64_t kWrongWay[4] = {0x6A48C, 0x6A78C, 0x6AA8C, 0x6AD8C};
// Row j belongs to script bank 21 + j: a 512-byte block that several banks share, then a 256-byte
// block of its own.
constexpr uint64_t kFinishBanks[8][2] = {{0x6B58C, 0x6BB8C}, {0x6B78C, 0x6BC8C}, {0x6B78C, 0x6BD8C}, {0x6B78C, 0x6BE8C}, {0x6B58C, 0x6BF8C}, {0x6B98C, 0x6C08C}, {0x6B98C, 0x6C18C}, {0x6B98C, 0x6C28C}};
constexpr uint64_t kObjectTileBytes = 0x8000;

constexpr uint64_t kReplayLabelTiles = 0x6500C;
constexpr uint64_t kReplayLabelPalette = 0x627D4;
constexpr uint64_t kReplayTileBytes = 576;  // 18 tiles
constexpr uint64_t kSpeedometerTiles = 0x66C0C;
constexpr uint64_t kSpeedometerPalette = 0x627B4;
constexpr uint64_t kSpeedometerMap = 0xEE76C;
constexpr uint32_t kSpeedometerBank = 12;
// The map numbers the speedometer's 18 tiles from 320, so 320 to 337 stand for tiles 0 to 17 of
// the cartridge slice.
constexpr uint32_t kSpeedometerFirstTile = 320;
constexpr uint32_t kSpeedometerLastTile = 337;
constexpr uint64_t kReplaySpriteList = 0xEE764;
constexpr uint64_t kReplaySpriteTiles = 0x6640C;

// Read as x, y, width, height and first tile: the second part covers 32 by 32 pixels at (4, 0)
// with tiles 0 to 15, and the others draw on the tiles from 16 up. The furthest edges, 4 + 32 and
// 5 + 32, give the 36 by 37 canvas passed to drawn_frame.
constexpr ri_fe_part kStartParts[3] = {{0, 5, 8, 32, 16}, {4, 0, 32, 32, 0}, {4, 0, 8, 16, 20}};
constexpr ri_fe_part kRecoveryParts[3] = {{5, 0, 8, 32, 16}, {5, 32, 8, 32, 20}, {0, 12, 32, 32, 0}};
constexpr ri_fe_part kWrongWayParts[2] = {{1, 20, 32, 16, 16}, {0, 0, 32, 32, 0}};

struct finish_frame {
    // The script's own bank number, 21 to 28, not the 0 to 7 index.
    uint32_t bank;
    uint32_t ticks;
};

// The cartridge slice [offset, offset + length), clamped to the image.
ri_bytes slice(ri_context* ctx, uint64_t offset, uint64_t length) { return ri_fe_rom_slice(ctx, offset, offset + length); }

// Placing at the current length makes the buffer grow block by block. A clamped slice leaves it
// short, so the final length tells whether data was missing.
void append(ri_context* ctx, ri_buffer* buffer, ri_bytes bytes) { ri_fe_place(ctx, buffer, buffer->length, bytes.data, bytes.size); }

// A 512-byte palette holding the start palette as bank 7.
ri_buffer* bank7_palette(ri_context* ctx, ri_bytes start_palette) {
    ri_buffer* palette = ri_buf_zero(ctx, 512);
    ri_fe_place(ctx, palette, kBank7, start_palette.data, start_palette.size);
    return palette;
}

// Stores a version 1 image section. No caller here frees or touches the payload after handing it
// over.
void image(ri_context* ctx, uint32_t id, ri_buffer* payload) { ri_section(ctx, kKindImage, id, 1, payload); }

// Draws the parts into one image and then frees tiles, so callers build a new buffer for each
// frame and must not use it afterwards. The palette is only a view and stays valid for the next
// frame.
template <size_t N>
void drawn_frame(ri_context* ctx, uint32_t id, ri_buffer* tiles, ri_bytes palette, const ri_fe_part (&parts)[N],
                 uint32_t width, uint32_t height, int32_t anchor_x, int32_t anchor_y) {
    image(ctx, id, draw_parts(ctx, tiles->data, tiles->length, palette.data, palette.size, parts, N, width, height, anchor_x, anchor_y));
    ri_buf_free(ctx, tiles);
}

// frame must be 0 to 6, or kStartStates is indexed out of bounds. Both branches add up to 768
// bytes, which the caller checks.
ri_buffer* start_frame_tiles(ri_context* ctx, uint32_t frame) {
    ri_buffer* tiles = ri_buf(ctx);
    if (frame == 0) {
        append(ctx, tiles, slice(ctx, kStartFrame0[0], 512));
        append(ctx, tiles, slice(ctx, kStartFrame0[1], 256));
    } else {
        append(ctx, tiles, slice(ctx, kStartStates[frame - 1][0], 512));
        append(ctx, tiles, slice(ctx, kStartStates[frame - 1][1], 128));
        append(ctx, tiles, slice(ctx, kStartShared, 128));
    }
    return tiles;
}

// Object tile memory: 0x8000 zero bytes with the given blocks placed.
ri_buffer* object_tiles(ri_context* ctx, std::initializer_list<std::pair<uint64_t, ri_bytes>> blocks) {
    ri_buffer* tiles = ri_buf_zero(ctx, kObjectTileBytes);
    for (const auto& [at, bytes] : blocks) ri_fe_place(ctx, tiles, at, bytes.data, bytes.size);
    return tiles;
}

// Runs the finish script only for its cell offsets and frees the record unused. That call fails
// when a bank has no cell, so the loop can use all of cells without testing them.
void finish_art(ri_context* ctx, ri_bytes start_palette) {
    uint64_t cells[kBanks];
    ri_buf_free(ctx, ri_fe_finish_cirrel_program(ctx, cells));
    ri_buffer* palette = bank7_palette(ctx, start_palette);
    for (uint32_t j = 0; j < kBanks; ++j) {
        // Tiles are 32 bytes, so the first block starts at tile 320 and its 512 bytes end where
        // the second begins, at tile 336.
        ri_buffer* tiles =
            object_tiles(ctx, {{0x2800, slice(ctx, kFinishBanks[j][0], 512)}, {0x2A00, slice(ctx, kFinishBanks[j][1], 256)}});
        image(ctx, kFinishArtIds + j,
              ri_cell_image(ctx, ctx->source, ctx->source_size, cells[j], tiles->data, tiles->length, palette->data,
                            palette->length));
        ri_buf_free(ctx, tiles);
    }
    ri_buf_free(ctx, palette);
}

void replay_label(ri_context* ctx) {
    const ri_bytes tiles = slice(ctx, kReplayLabelTiles, kReplayTileBytes);
    const ri_bytes palette = slice(ctx, kReplayLabelPalette, kPaletteBytes);
    // slice shortens its result instead of failing, so missing data has to be caught here, before
    // 18 tiles are drawn from it.
    if (tiles.size != kReplayTileBytes || palette.size != kPaletteBytes) ri_fail(ctx, "truncated Replay Mode graphics");
    uint32_t entries[18];
    // The 9 by 2 cells use the 18 tiles in order, with no flips.
    for (uint32_t i = 0; i < 18; ++i) entries[i] = i;
    image(ctx, kReplayLabelId, cell_rectangle(ctx, tiles.data, tiles.size, palette.data, palette.size, entries, 9, 2, -1, 0, 0));
}

void speedometer(ri_context* ctx) {
    const ri_bytes tiles = slice(ctx, kSpeedometerTiles, kReplayTileBytes);
    const ri_bytes palette = slice(ctx, kSpeedometerPalette, kPaletteBytes);
    uint32_t entries[30];
    for (uint64_t i = 0; i < 30; ++i) {
        const uint32_t entry = ri_get_u16(ctx, ctx->source, ctx->source_size, kSpeedometerMap + 2 * i);
        if (entry == 0) {
            // A blank cell needs a marker of its own, because 0 is a real entry after rebasing:
            // tile 320 without flips.
            entries[i] = 0xFFFFFFFFu;
            continue;
        }
        const uint32_t tile = entry & 0x3FF;
        // The tile is in the low 10 bits, the flips in bits 10 and 11 and the palette bank in the
        // top 4. The range check keeps the subtraction below from wrapping and the result within
        // the 18 tiles.
        if ((entry >> 12) != kSpeedometerBank || tile < kSpeedometerFirstTile || tile > kSpeedometerLastTile)
            ri_fail(ctx, "invalid replay speedometer cell");
        // For example, 0xC540 is bank 12, tile 320 and flip bit 0x400, and becomes 0x400. The bank
        // is dropped because the palette slice holds just one bank.
        entries[i] = (tile - kSpeedometerFirstTile) | (entry & 0xC00);
    }
    image(ctx, kSpeedometerId, cell_rectangle(ctx, tiles.data, tiles.size, palette.data, palette.size, entries, 6, 5, 0, 0, 0));
}

void replay_sprite(ri_context* ctx, ri_bytes start_palette) {
    // 2048 bytes from 0x7800 end exactly at 0x8000, filling the last 64 tiles.
    ri_buffer* tiles = object_tiles(ctx, {{0x7800, slice(ctx, kReplaySpriteTiles, 2048)}});
    ri_buffer* palette = bank7_palette(ctx, start_palette);
    image(ctx, kReplaySpriteId,
          ri_cell_image(ctx, ctx->source, ctx->source_size, kReplaySpriteList, tiles->data, tiles->length, palette->data,
                        palette->length));
    ri_buf_free(ctx, tiles);
    ri_buf_free(ctx, palette);
}

}  // namespace

void ri_fe_countdown_sections(ri_context* ctx) {
    const ri_bytes start_palette = slice(ctx, kStartPalette, kPaletteBytes);
    for (uint32_t f = 0; f < 7; ++f) {
        ri_buffer* tiles = start_frame_tiles(ctx, f);
        // The palette size is tested only here. The later overlays reuse the same slice, so this
        // loop has to stay ahead of them.
        if (tiles->length != kFrameTileBytes || start_palette.size != kPaletteBytes)
            ri_fail(ctx, "truncated Cirrel start graphics");
        drawn_frame(ctx, kStartIds + f, tiles, start_palette, kStartParts, 36, 37, 0, -5);
    }
    for (uint32_t f = 0; f < 2; ++f) {
        ri_buffer* tiles = ri_buf(ctx);
        append(ctx, tiles, slice(ctx, kRescueFrames[f], 512));
        append(ctx, tiles, slice(ctx, kRescueShared, 256));
        drawn_frame(ctx, kRescueIds + f, tiles, start_palette, kRecoveryParts, 32, 64, -7, -28);
    }
    for (uint32_t f = 0; f < 4; ++f) {
        ri_buffer* tiles = ri_buf(ctx);
        append(ctx, tiles, slice(ctx, kWrongWay[f], kFrameTileBytes));
        if (tiles->length != kFrameTileBytes) ri_fail(ctx, "truncated Cirrel wrong-way graphics");
        drawn_frame(ctx, kWrongWayIds + f, tiles, start_palette, kWrongWayParts, 33, 36, -16, -16);
    }
    finish_art(ctx, start_palette);
    replay_label(ctx);
    speedometer(ctx);
    replay_sprite(ctx, start_palette);
}

// Walks the script once, carrying the current cell, bank and time from command to command, and
// returns a new record that the caller frees. bank_cells receives the cartridge offset of the cell
// for each bank.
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
                // 0 doubles as "no cell yet", so a pointer to the very start of the cartridge is
                // refused by the next bank command.
                cell = arg - RI_CARTRIDGE_BASE;
                break;
            case 0x41: {
                if (arg < kFirstBank || arg >= kFirstBank + kBanks || cell == 0) ri_fail(ctx, "invalid finish Cirrel art bank");
                uint64_t& slot = bank_cells[arg - kFirstBank];
                // A bank may be selected repeatedly, but only with the same cell, since there is
                // one slot and one image per bank.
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
                // ri_fail must not return here: phase is still -1 and the next line uses it as an
                // index.
                if (phase < 0) ri_fail(ctx, "invalid finish Cirrel callback");
                if (phase_seen[phase]) ri_fail(ctx, "duplicate finish Cirrel callback");
                phase_seen[phase] = true;
                phase_time[phase] = time;
                break;
            }
            case 0xF1:
                // A hold needs a selected bank and a nonzero length. The sum is widened to 64 bits
                // so that it can't wrap, and the total stays at 65534 or less.
                if (bank == 0 || arg == 0 || arg > kMaxTime || time + uint64_t{arg} >= kMaxTime)
                    ri_fail(ctx, "invalid finish Cirrel hold");
                time += arg;
                // Bank 21 held for 3 ticks and then for 5 gives one frame of 8. A bank that is
                // selected but not held leaves no frame.
                if (frame_count > 0 && frames[frame_count - 1].bank == bank) {
                    frames[frame_count - 1].ticks += arg;
                } else {
                    if (frame_count == kFinishMaxFrames) ri_fail(ctx, "too many finish Cirrel frames");
                    frames[frame_count++] = {bank, arg};
                }
                break;
            // These callbacks are accepted but add nothing to the record.
            case 0xF4:
                if (arg != kArtCallbacks[0] && arg != kArtCallbacks[1]) ri_fail(ctx, "invalid finish Cirrel art callback");
                break;
            default:
                ri_fail(ctx, "unsupported finish Cirrel command");
        }
    }
    // Phase 0 must start at once, phase 1 at tick 20 or later, phase 2 after that, and some hold
    // must follow it. This keeps the three lengths written below above zero.
    if (!ended || !phase_seen[0] || !phase_seen[1] || !phase_seen[2] || phase_time[0] != 0 || phase_time[1] < 20 ||
        phase_time[2] <= phase_time[1] || time <= phase_time[2] || frame_count == 0)
        ri_fail(ctx, "invalid finish Cirrel phase schedule");
    for (uint32_t j = 0; j < kBanks; ++j)
        if (bank_cells[j] == 0) ri_fail(ctx, "missing finish Cirrel art bank");

    ri_buffer* out = ri_buf(ctx);
    // The header is 4 bytes of tag, 2 of frame count, 6 of phase lengths and 4 of zero; each frame
    // adds 4.
    ri_reserve(ctx, out, 16 + 4 * uint64_t{frame_count});
    ri_put(ctx, out, "FCR1", 4);
    ri_u16(ctx, out, frame_count);
    // Lengths are stored, not start times: phases at 0, 60 and 90 in a script of 150 ticks give
    // 60, 30 and 60.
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
