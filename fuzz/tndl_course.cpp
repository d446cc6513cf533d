// Tundrel course conversion over one planted image holding the synthetic ring and arena, with
// fuzzed bytes patched into their headers, segments, packed display lists, texture tables,
// source path pointers and the ring's sky sprites. Every fault must end as one failure line and
// no pack; converted, the two courses register their sections and course 8's actor meshes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_shared.h"
#include "support/cartridge_fuzz.h"
#include "support/tundrel_courses.h"

namespace {

std::vector<cartridge_fuzz_region>& regions() {
    static std::vector<cartridge_fuzz_region> list;
    return list;
}

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        tundrel_image image = tundrel_course_image({tundrel_ring_plan(), tundrel_arena_plan()});
        for (const uint32_t row : {8u, 15u}) {
            const uint64_t header = 0x122390 + 48 * uint64_t{row};
            regions().push_back({header, 48});
            for (int pair = 0; pair < 3; ++pair) {
                const uint32_t start = tndl_be32(image.bytes.data() + header + 8 * pair);
                const uint32_t end = tndl_be32(image.bytes.data() + header + 8 * pair + 4);
                regions().push_back({start, end - start});
            }
            regions().push_back({0xDD4D0 + 16 * uint64_t{row}, 16});
        }
        regions().push_back({0xE7638, 24});
        return image.bytes;
    }();
    return bytes;
}

// The shared segment 13 lies outside every patched region, so its decoding is the same for every
// input: decoded once for the run and handed to both courses.
const std::vector<uint8_t>& segment13() {
    static const std::vector<uint8_t> bytes = [] {
        const std::vector<uint8_t>& image = source();
        for (const cartridge_fuzz_region& r : regions())
            cartridge_fuzz_check(r.offset + r.length <= TNDL_SEGMENT13_OFFSET ||
                                 r.offset >= TNDL_SEGMENT13_OFFSET + TNDL_SEGMENT13_SPAN);
        static std::vector<uint8_t> decoded;
        char message[256];
        const ri_group_fn group[] = {[](ri_context* ctx) {
            const ri_buffer* segment = tndl_segment13(ctx);
            decoded.assign(segment->data, segment->data + segment->length);
        }};
        ri_build_view(image.data(), image.size(), group, 1, [](const orvane_asset_pack&, void*) {}, nullptr, nullptr,
                      message, sizeof message);
        cartridge_fuzz_check(!decoded.empty());
        return decoded;
    }();
    return bytes;
}

void courses(ri_context* ctx) {
    const ri_bytes shared{segment13().data(), segment13().size()};
    tndl_course_convert_sharing(ctx, 8, &tndl_courses[8], &shared);
    tndl_course_convert_sharing(ctx, 15, &tndl_courses[15], &shared);
}

// Three sections a course, and the meshes, materials and rig of course 8's prop row and balloon.
void check_pack(const orvane_asset_pack& pack) { cartridge_fuzz_check(pack.section_count == 3 + 3 + 5); }

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& image = source();
    segment13();
    cartridge_fuzz_patch patch(image, regions(), data, size);
    cartridge_fuzz_build(image, courses, check_pack);
    return 0;
}
