// The convoys of courses 11 and 18 over a segment 6 that holds every list they draw, with the
// fuzzed bytes written over both convoy paths (from offset 0x6C60 on): path records, the resampled
// path's limits, tracks, wheel rigs, smoke and crossings. The first byte picks the course. Every
// fault must end as an import failure; a finished pass keeps the course limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "support/cartridge_fuzz.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

constexpr uint32_t kPaths = 0x6C60;
constexpr uint32_t kPathSpan = 0x7520 + 8 * 513 - kPaths;  // both paths, each up to its record limit

const std::vector<uint8_t>& segment6() {
    static const std::vector<uint8_t> bytes = tundrel_vehicle_segment6();
    return bytes;
}

// The segment the convoys read: made once, and per input only the path span is written again
// (the input's bytes, then the planted ones past its end), so no input pays for a fresh copy.
std::vector<uint8_t>& working_segment6() {
    static std::vector<uint8_t> bytes = segment6();
    return bytes;
}

int floor_at(const tndl_course_state*, const int32_t point[3], int32_t* height) {
    *height = point[0] & 0xFFFFF;
    return (point[1] & 1) == 0;
}

void convoys(ri_context* ctx) {
    if (ctx->source_size == 0) return;
    std::vector<uint8_t>& seg = working_segment6();
    const uint64_t given = std::min<uint64_t>(ctx->source_size - 1, kPathSpan);
    std::copy_n(ctx->source + 1, given, seg.begin() + kPaths);
    std::copy(segment6().begin() + kPaths + given, segment6().begin() + kPaths + kPathSpan, seg.begin() + kPaths + given);
    static const std::vector<uint8_t> seg13(0x2A000, 0);
    segment_table table{};
    table.views[6] = {seg.data(), seg.size()};
    table.views[13] = {seg13.data(), seg13.size()};
    frrw_model_builder builder;
    frrw_model_init(&builder, ctx, "fuzz", 0, nullptr, 0, 1);
    uint32_t meshes = 0, collidables = 0, tracks = 0;
    tndl_actor_pass pass{&builder, &table, (ctx->source[0] & 1) != 0 ? 18u : 11u, &meshes, &collidables, &tracks};
    const tndl_actor_ground ground{floor_at, floor_at, nullptr, nullptr, 0};
    tndl_convoys(&pass, &ground);
    cartridge_fuzz_check(meshes <= TNDL_SCENERY_MESH_LIMIT);
    cartridge_fuzz_check(collidables <= TNDL_COLLIDABLE_LIMIT);
    cartridge_fuzz_check(tracks <= TNDL_VEHICLE_TRACK_LIMIT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, convoys);
    return 0;
}
