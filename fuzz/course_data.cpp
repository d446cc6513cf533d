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
#include "support/synthetic_cartridge.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct region {
    uint64_t offset;
    uint64_t length;
};

constexpr uint64_t kBlock = COURSE_PLANTER_BLOCK;
constexpr region kRegions[] = {
    {COURSE_PLANTER_HEADERS + 0x40 * 5, 4},                 // directory number
    {0x258000, 196},                                         // directory
    {kBlock, 240},                                           // block fields
    {kBlock + COURSE_PLANTER_OBJECTS, 64},                   // object list
    {kBlock + COURSE_PLANTER_STARTS, 40},                    // start list
    {kBlock + COURSE_PLANTER_CHECKPOINTS, 48},               // checkpoint header and entries
    {kBlock + COURSE_PLANTER_TERRAIN, 256},                  // compressed terrain
    {COURSE_PLANTER_SHADE, 16},                              // shade tiles
    {0xF1060, 16},                                           // class words of header 5
};

// One planted cartridge for the whole run; each input restores exactly the bytes it patched.
std::vector<uint8_t>& planted_source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        check(cart_plant_course(cart));
        return cart.bytes;
    }();
    return bytes;
}

struct patch {
    uint64_t offset;
    uint8_t original;
};

void convert(ri_context* ctx) {
    rc_course course;
    rc_prepare_course(ctx, 5, -1, &course);
    check(course.terrain->length == uint64_t{course.width} * course.height);
    check(course.raster->length == uint64_t{course.raster_side} * course.raster_side);
    check(course.road_tiles->length == 16384);
    rc_grid_slot slots[8];
    rc_rom_grid(ctx, 5, 4, slots);
    const uint32_t id = course.content_id;
    rc_release_course(ctx, &course);
    ri_section(ctx, 1, id, 1, rc_course_record(ctx, id, 3));
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& source = planted_source();
    static std::vector<patch> patches;
    patches.clear();
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const region& r = kRegions[data[i] % (sizeof kRegions / sizeof kRegions[0])];
        const uint64_t at = r.offset + (orvane_le16(data + i + 1) % r.length);
        patches.push_back({at, source[at]});
        source[at] = data[i + 3];
    }
    // The width byte of the block the header names sizes the raster quadratically (266 MB at
    // 255); small widths exercise the same code at fuzzing speed.
    const uint32_t number = orvane_le32(source.data() + COURSE_PLANTER_HEADERS + 0x40 * 5);
    if (number < 49) {
        const uint64_t width_at = 0x258000 + uint64_t{orvane_le32(source.data() + 0x258000 + 4 * number)} + 4;
        if (width_at < source.size() && source[width_at] > 3) {
            patches.push_back({width_at, source[width_at]});
            source[width_at] &= 3;
        }
    }
    static constexpr ri_group_fn groups[] = {convert};
    tova_rom_import_result result;
    char message[256];
    const int status = ri_build(source.data(), source.size(), 0, groups, 1, &result, message, sizeof message);
    if (status == 1) {
        orvane_asset_pack pack;
        check(orvane_asset_pack_open(result.bytes, result.size, &pack) == 0);
    } else {
        check(status == 0 && message[0] != '\0' && result.bytes == nullptr && result.size == 0);
    }
    tova_rom_import_free(&result);
    for (auto it = patches.rbegin(); it != patches.rend(); ++it) source[it->offset] = it->original;
    return 0;
}
