// The eight Tundrel racers as sprite drivers: a KSP1 sheet of 291 frames with their palettes,
// a portrait material and a DRV3 row each.
#include <cstdio>
#include <cstring>

#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_shared.h"

namespace {

struct racer_row {
    const char* name;
    uint32_t driver_class;
    uint32_t portrait;
};

// The rows follow cartridge order: each racer's data is found from the end of the one before, so
// they cannot be reordered. Driver classes must stay distinct because the section and material ids
// are built from them.
constexpr racer_row kRacers[8] = {
    {"Venzo T7Q", 2, 0x737494},
    {"Pallo T7Q", 1, 0x729A30},
    {"Draxo T7Q", 5, 0x75F1C4},
    {"Orla T7Q", 3, 0x744674},
    {"Grell T7Q", 7, 0x779F00},
    {"Quib T7Q", 4, 0x754900},
    {"BQ T7Q", 6, 0x76A4EC},
    {"Hulgar T7Q", 8, 0x78D210},
};

constexpr uint64_t kFirstRacer = 0x145470;
constexpr uint64_t kFramesEnd = 0x619EF9;
constexpr uint32_t kSourceFrames = 321;
constexpr uint32_t kSheetFrames = 291;
constexpr uint32_t kPaletteSets = 289;
// The 289 palettes of 512 bytes come first, and 289 * 512 is 0x24200.
constexpr uint64_t kSharedPalette = 0x24200;
// The 192 shared colours end at 0x24380; the further 15, with the mask at the end of
// convert_racer, rounds up to a multiple of 16.
constexpr uint64_t kNextRacer = 0x2438F;
// Indexed by band. Each value must also appear in kRearSets, or sheet_of returns 0xFFFF for the
// table entries made from it.
constexpr uint32_t kRearStart[9] = {195, 195, 215, 235, 235, 235, 255, 275, 275};
constexpr uint32_t kRearSets[5] = {195, 215, 235, 255, 275};
constexpr uint16_t kThresholds[9] = {0x8000, 0xF8E5, 0xFB07, 0xFDDF, 0xFE95, 0x016C, 0x0222, 0x04FA, 0x071C};

uint32_t argb_of(uint32_t colour) {
    // Copies the top bits into the low ones so that full scale stays full: 31 becomes 248 | 7 =
    // 255, and 16 becomes 132.
    const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return (colour & 1 ? 0xFF000000u : 0) | widen(colour >> 11) << 16 | widen((colour >> 6) & 31) << 8 |
           widen((colour >> 1) & 31);
}

// The source frame of sheet frame s.
uint32_t source_of(uint32_t s) {
    if (s < 189) return s;
    // Of sources 189 to 288 only five runs of 14 are kept: sheet frame 203 is run 1, step 0, so
    // source 215.
    if (s < 259) return kRearSets[(s - 189) / 14] + (s - 189) % 14;
    return s + 30;
}

// The sheet frame of a source frame above 188, or 0xFFFF where the sheet has none.
uint32_t sheet_of(uint32_t source) {
    if (source <= 188) return source;
    if (source >= 289) return source - 30;
    for (uint32_t set = 0; set < 5; ++set)
        if (source >= kRearSets[set] && source <= kRearSets[set] + 13) return 189 + 14 * set + (source - kRearSets[set]);
    return 0xFFFF;
}

void put_colours(ri_context* ctx, ri_buffer* out, const uint8_t* colours, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) ri_u32(ctx, out, argb_of(tndl_be16(colours + 2 * i)));
}

// Returns the next racer's start.
uint64_t convert_racer(ri_context* ctx, const racer_row& racer, uint64_t start) {
    const uint8_t* rom = ctx->source;
    const uint64_t size = ctx->source_size;
    uint64_t blocks[kSourceFrames];
    uint64_t position = start;
    // The blocks are found by stepping from one to the next, so all 321 are walked, even those the
    // sheet leaves out. The position after the last is where the palettes start.
    for (uint32_t f = 0; f < kSourceFrames; ++f) {
        blocks[f] = position;
        position = tndl_mio0_next(ctx, position);
    }
    const uint64_t P = position;
    if (P >= kFramesEnd) ri_fail(ctx, "TNDL %s: kart frames overrun the kart_textures segment", racer.name);

    ri_buffer* sheet = ri_buf(ctx);
    ri_put(ctx, sheet, "KSP1", 4);
    ri_u16(ctx, sheet, 64);
    ri_u16(ctx, sheet, 64);
    ri_words(ctx, sheet, 5, kSheetFrames, 4u, 192u, 1745u, 19660u);
    const uint8_t bytes[4] = {9, 32, 2, 1};
    ri_put(ctx, sheet, bytes, 4);
    ri_words(ctx, sheet, 4, 0x70u, 0x707000u, 0x700000u, 0x7000u);
    const uint8_t tints[3] = {2, 0x70, 0x60};
    ri_put(ctx, sheet, tints, 3);
    ri_put_zero(ctx, sheet, 13);
    for (const uint16_t t : kThresholds) ri_u16(ctx, sheet, t);
    ri_put_zero(ctx, sheet, 2);
    // Each band gets 64 entries, sampled at the middle of steps 0x200 wide. The first 20 pick from
    // the band's own run of 21 frames, the other 44 from its rear set.
    for (uint32_t band = 0; band < 9; ++band)
        for (uint32_t x = 0x100; x < 0x8000; x += 0x200) {
            uint32_t source;
            if (x < 0x2880) {
                source = x / 520 + 21 * band;
            } else {
                // Here x starts at 0x2900, so step runs from 6 to 19; taking off 6 gives exactly
                // the 14 frames of a kept run.
                const uint32_t step = x / 1638 < 19 ? x / 1638 : 19;
                source = step + kRearStart[band] - 6;
            }
            ri_u16(ctx, sheet, sheet_of(source));
        }
    // The band table never reaches these last 32 frames (sources 289 to 320), so they are listed
    // in order after it.
    for (uint32_t s = 259; s < kSheetFrames; ++s) ri_u16(ctx, sheet, s);
    put_colours(ctx, sheet, ri_at(ctx, rom, size, P + kSharedPalette, 192 * 2), 192);
    const uint8_t* palettes = ri_at(ctx, rom, size, P, uint64_t{kPaletteSets} * 512);
    for (uint32_t s = 0; s < kSheetFrames; ++s) {
        const uint32_t source = source_of(s);
        ri_buffer* frame = tndl_mio0(ctx, rom + blocks[source], size - blocks[source]);
        if (frame->length != 4096) ri_fail(ctx, "TNDL %s: kart frame %u is not 64x64 CI8", racer.name, source);
        ri_put_buf(ctx, sheet, frame);
        ri_buf_free(ctx, frame);
        // Palettes exist for sources 0 to 288 only; later frames borrow palette 84.
        const uint32_t set = source > 288 ? 84 : source;
        put_colours(ctx, sheet, palettes + 512 * set, 256);
    }
    const uint32_t id = racer.driver_class + 219;
    ri_section(ctx, 113, id, 2, sheet);

    // Checked first because the unsigned subtraction below would wrap.
    if (racer.portrait >= size) ri_fail(ctx, "TNDL %s: portrait outside the cartridge", racer.name);
    ri_buffer* portrait = tndl_mio0(ctx, rom + racer.portrait, size - racer.portrait);
    if (portrait->length != 8192) ri_fail(ctx, "TNDL %s: portrait is not 64x64 RGBA16", racer.name);
    ri_buffer* argb = ri_buf_zero(ctx, 4096 * 4);
    for (uint32_t i = 0; i < 4096; ++i) orvane_put_le32(argb->data + 4 * i, argb_of(tndl_be16(portrait->data + 2 * i)));
    ri_buf_free(ctx, portrait);
    const uint32_t material = 0x54700000u | (racer.driver_class - 1);
    tndl_argb_material(ctx, material, argb, 64, 64);
    ri_buf_free(ctx, argb);

    ri_buffer* row = ri_buf(ctx);
    ri_put(ctx, row, "DRV3", 4);
    ri_words(ctx, row, 7, racer.driver_class, 1u, 0x10000u, 0x10000u, 0x10000u, 0x10000u, material);
    char name[32] = {};
    std::snprintf(name, sizeof name, "%s", racer.name);
    ri_put(ctx, row, name, sizeof name);
    ri_section(ctx, 110, id, 1, row);
    // Start of the next racer, past both palette blocks.
    return (P + kNextRacer) & ~uint64_t{15};
}

}  // namespace

void tndl_drivers(ri_context* ctx) {
    uint64_t start = kFirstRacer;
    for (const racer_row& racer : kRacers) start = convert_racer(ctx, racer, start);
}
