// The course group's table and standings readers over the planted course set with fuzzed bytes
// patched into the three course tables, the course header words the group reads, and every
// standings source (graphics pointers and blocks, background map, display order, row pointers).
// Every fault must end as an import failure with one message and no pack; a standings screen
// that is built must be its exact size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/import_engine.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/cartridge_fuzz.h"
#include "support/course_planter.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr cartridge_fuzz_region kRegions[] = {
    {0xE7464, 0xD0},                         // GP, Extra and Battle tables
    {0xE7FEC, 0xD0},                         // header pointers
    {COURSE_PLANTER_HEADERS + 0x100, 0x40},  // header 4: directory, song, graphics pointer
    {0xDB254, 0x14},                         // cup graphics pointers
    {COURSE_SET_CUP_GRAPHICS, 0x100},        // cup 0's graphics
    {0x9B2AC, 0x120},                        // background map
    {0xD97B0, 0x20},                         // display order
    {0xDB3DC, 0x44},                         // row pointers
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_course_set(cart));
        return cart.bytes;
    }();
    return bytes;
}

// The table of this run (the input's length picks it) and a position in each.
uint32_t g_table = 0;

void standings_unit(ri_context* ctx) {
    const uint32_t positions[3] = {7, 19, 3};
    ri_section(ctx, 23, 1, 1, standings(ctx, 1, positions[g_table], g_table));
}

void check_pack(const orvane_asset_pack& pack) {
    orvane_asset_pack_section s{};
    cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 23, 1, &s) == 0 && s.size == 15186);
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_table = static_cast<uint32_t>(size % 3);
    cartridge_fuzz_patch patch(source(), kRegions, data, size);
    cartridge_fuzz_build(source(), standings_unit, check_pack);
    return 0;
}
