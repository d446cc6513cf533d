// Every section of one planted course with fuzzed bytes patched into its header words, block
// fields and lists, compressed data, sky record, class words, scenery descriptors and the
// shared rules it reads. Every fault must end as one failure line and no pack; a course that
// converts must give a pack that opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "import/course_convert.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "base/payload_bytes.h"
#include "support/course_planter.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr uint64_t kBlock = COURSE_PLANTER_BLOCK;
constexpr cartridge_fuzz_region kRegions[] = {
    {COURSE_PLANTER_HEADERS + 0x40 * 5, 56},       // header words
    {0x258000, 196},                               // directory
    {kBlock, 240},                                 // block fields
    {kBlock + COURSE_PLANTER_OBJECT_PALETTE, 96},  // object palette
    {kBlock + COURSE_PLANTER_OBJECTS, 64},         // object list
    {kBlock + COURSE_PLANTER_STARTS, 40},          // start list
    {kBlock + COURSE_PLANTER_ITEM_BOXES, 32},      // item boxes and coins
    {kBlock + COURSE_PLANTER_CHECKPOINTS, 80},     // checkpoints and route points
    {kBlock + COURSE_PLANTER_TERRAIN, 256},        // compressed terrain
    {kBlock + COURSE_PLANTER_HUD, 64},             // compressed race HUD block
    {0x234000, 8},                                 // sky table
    {COURSE_PLANTER_SKY, 0x40 + 0x20},             // sky record and layer map
    {0xF1060, 16},                                 // class words of header 5
    {0xF0E08 + 4 * 0x90, 4},                       // item box class word
    {0xF06A8, 32},                                 // scenery descriptors
    {0xF0FA8, 32},
    {COURSE_PLANTER_CELL, 8},     // the planted cell
    {0xF1B38, 32},                // shared palette script
    {0xED058, 60},                // Battle roulettes
    {COURSE_PLANTER_FREE, 0x60},  // Time Trial records and target rows
    {0xE7464, 20},                // cup table
};

void convert(ri_context* ctx) {
    ri_buffer* minimap = ri_buf_zero(ctx, 660);
    rc_course_sections(ctx, 5, 1, -1, 0, minimap);
    ri_buf_free(ctx, minimap);
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& source = cartridge_fuzz_planted_course();
    cartridge_fuzz_patch patch(source, kRegions, data, size);
    cartridge_fuzz_keep_course_raster_small(source, patch);
    cartridge_fuzz_build(source, convert);
    return 0;
}
