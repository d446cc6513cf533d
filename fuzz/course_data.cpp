// The cartridge course data over a planted course with fuzzed bytes patched into the header,
// the directory, the block fields and lists, the checkpoint entries and the compressed terrain.
// Every fault must end as one failure line and an empty result; a course that prepares must
// give a working set of the sizes its block announces and a course record that opens in a pack.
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
    {COURSE_PLANTER_HEADERS + 0x40 * 5, 4},     // directory number
    {0x258000, 196},                            // directory
    {kBlock, 240},                              // block fields
    {kBlock + COURSE_PLANTER_OBJECTS, 64},      // object list
    {kBlock + COURSE_PLANTER_STARTS, 40},       // start list
    {kBlock + COURSE_PLANTER_CHECKPOINTS, 48},  // checkpoint header and entries
    {kBlock + COURSE_PLANTER_TERRAIN, 256},     // compressed terrain
    {COURSE_PLANTER_SHADE, 16},                 // shade tiles
    {0xF1060, 16},                              // class words of header 5
};

void convert(ri_context* ctx) {
    rc_course course;
    rc_prepare_course(ctx, 5, -1, &course);
    cartridge_fuzz_check(course.terrain->length == uint64_t{course.width} * course.height);
    cartridge_fuzz_check(course.raster->length == uint64_t{course.raster_side} * course.raster_side);
    cartridge_fuzz_check(course.road_tiles->length == 16384);
    rc_grid_slot slots[8];
    rc_rom_grid(ctx, 5, 4, slots);
    const uint32_t id = course.content_id;
    rc_release_course(ctx, &course);
    ri_section(ctx, 1, id, 1, rc_course_record(ctx, id, 3));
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
