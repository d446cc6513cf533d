// Tundrel course conversion over one planted image holding the synthetic ring and arena, with
// fuzzed bytes patched into their headers, segments, packed display lists, texture tables,
// source path pointers and the ring's sky sprites. Every fault must end as one failure line and
// no pack; converted, each course registers its sections (and course 8 its actor meshes).
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_course.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_shared.h"
#include "support/cartridge_fuzz.h"
#include "support/tundrel_courses.h"

namespace {

std::vector<cartridge_fuzz_region>& regions() {
    static std::vector<cartridge_fuzz_region> list;
    return list;
}

// Per region, the courses whose conversion reads it: bit 0 the ring (row 8), bit 1 the arena
// (row 15). A course none of an input's patches reaches converts exactly as the planted image
// does, which the run checks once at its start, so the input does not convert it again.
std::vector<uint32_t>& readers() {
    static std::vector<uint32_t> list;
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
            readers().resize(regions().size(), row == 8 ? 1u : 2u);
        }
        // The sky sprites are read by whichever course has a sky set there: both convert.
        regions().push_back({0xE7638, 24});
        readers().push_back(3);
        // Regions that share bytes share their readers.
        const std::vector<uint32_t> own = readers();
        for (size_t a = 0; a < regions().size(); ++a)
            for (size_t b = 0; b < regions().size(); ++b)
                if (regions()[a].offset < regions()[b].offset + regions()[b].length &&
                    regions()[b].offset < regions()[a].offset + regions()[a].length)
                    readers()[a] |= own[b];
        return image.bytes;
    }();
    return bytes;
}

// What every input converts the same: the shared segment 13 and the walks to each course's
// outline and preview blocks lie outside every patched region, and a course's data segment and
// vertex block decode as planted while no patch lands in them. All decoded once for the run.
struct planted_course {
    tndl_course_given given;
    std::vector<uint8_t> data, vertices;
};
std::vector<uint8_t> planted_segment13;
planted_course planted[2];  // the ring, the arena

void decode_planted(ri_context* ctx) {
    const ri_buffer* segment = tndl_segment13(ctx);
    planted_segment13.assign(segment->data, segment->data + segment->length);
    for (int k = 0; k < 2; ++k) {
        const uint32_t row = k == 0 ? 8 : 15;
        planted_course& p = planted[k];
        p.given.outline_at = tndl_course_outline_block(ctx, row);
        p.given.preview_at = tndl_course_preview_block(ctx, row);
        const uint8_t* header = ctx->source + TNDL_COURSE_HEADERS + 48 * uint64_t{row};
        const uint32_t data_at = tndl_be32(header), data_end = tndl_be32(header + 4);
        const uint32_t geometry_at = tndl_be32(header + 8), list_offset = tndl_be32(header + 32) & 0xFFFFFF;
        const ri_buffer* data = tndl_mio0(ctx, ctx->source + data_at, data_end - data_at);
        p.data.assign(data->data, data->data + data->length);
        p.given.data = {data_at, data_end - data_at, {}};
        const ri_buffer* vertices = tndl_mio0(ctx, ctx->source + geometry_at, list_offset);
        p.vertices.assign(vertices->data, vertices->data + vertices->length);
        p.given.vertices = {geometry_at, list_offset, {}};
    }
}

void plant_shared() {
    static const bool planted_once = [] {
        const std::vector<uint8_t>& image = source();
        char message[256];
        const ri_group_fn group[] = {decode_planted};
        ri_build_view(
            image.data(), image.size(), group, 1, [](const orvane_asset_pack&, void*) {}, nullptr, nullptr,
            message, sizeof message);
        cartridge_fuzz_check(!planted_segment13.empty());
        auto outside = [](uint64_t from, uint64_t to) {
            for (const cartridge_fuzz_region& r : regions())
                if (r.offset < to && from < r.offset + r.length) return false;
            return true;
        };
        cartridge_fuzz_check(outside(TNDL_SEGMENT13_OFFSET, TNDL_SEGMENT13_OFFSET + TNDL_SEGMENT13_SPAN));
        for (planted_course& p : planted) {
            cartridge_fuzz_check(p.given.outline_at != 0 && p.given.preview_at != 0 && !p.data.empty() &&
                                 !p.vertices.empty());
            cartridge_fuzz_check(outside(TNDL_OUTLINE_BLOCKS, p.given.outline_at) &&
                                 outside(TNDL_PREVIEW_BLOCKS, p.given.preview_at));
            p.given.segment13 = {planted_segment13.data(), planted_segment13.size()};
        }
        return true;
    }();
    (void)planted_once;
}

// The courses this input converts (readers() bits), and what each is given.
uint32_t converting = 3;
tndl_course_given given[2];

void courses(ri_context* ctx) {
    if ((converting & 1) != 0) tndl_course_convert_sharing(ctx, 8, &tndl_courses[8], &given[0]);
    if ((converting & 2) != 0) tndl_course_convert_sharing(ctx, 15, &tndl_courses[15], &given[1]);
}

// Hands a course its planted decodings of the ranges none of the input's patched bytes lands in.
void give(std::span<const std::pair<uint64_t, uint8_t>> patched) {
    for (int k = 0; k < 2; ++k) {
        const planted_course& p = planted[k];
        given[k] = p.given;
        given[k].data.bytes = {p.data.data(), p.data.size()};
        given[k].vertices.bytes = {p.vertices.data(), p.vertices.size()};
        for (const auto& [at, value] : patched) {
            if (at - p.given.data.at < p.given.data.size) given[k].data.bytes = {};
            if (at - p.given.vertices.at < p.given.vertices.size) given[k].vertices.bytes = {};
        }
    }
}

// Three sections a course, and the meshes, materials and rig of course 8's prop row and balloon.
void check_pack(const orvane_asset_pack& pack) {
    cartridge_fuzz_check(pack.section_count == ((converting & 1) != 0 ? 3u + 5u : 0u) + ((converting & 2) != 0 ? 3u : 0u));
}

// The planted image converts whole, once per run: what an input leaves alone is known good.
void check_planted() {
    static const bool checked = [] {
        converting = 3;
        give({});
        char message[256];
        const ri_group_fn group[] = {courses};
        int built = 0;
        cartridge_fuzz_check(ri_build_view(
                                 source().data(), source().size(), group, 1,
                                 [](const orvane_asset_pack& pack, void* user) {
                                     check_pack(pack);
                                     *static_cast<int*>(user) = 1;
                                 },
                                 &built, nullptr, message, sizeof message) == 1 &&
                             built == 1);
        return true;
    }();
    (void)checked;
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}. One course converts per
// input, the one the first record reaches (the ring where that is the shared sky sprites); records
// in regions only the other course reads are left out, since they could change nothing it converts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& image = source();
    plant_shared();
    check_planted();
    if (size < 4) return 0;
    const size_t count = regions().size();
    converting = readers()[data[0] % count] & 1 ? 1u : 2u;
    static std::vector<uint8_t> kept;  // kept from input to input: no allocation once grown
    kept.clear();
    for (size_t i = 0; i + 4 <= size; i += 4)
        if ((readers()[data[i] % count] & converting) != 0) kept.insert(kept.end(), data + i, data + i + 4);
    cartridge_fuzz_patch patch(image, regions(), kept.data(), kept.size());
    give(patch.changed());
    cartridge_fuzz_build(image, courses, check_pack);
    return 0;
}
