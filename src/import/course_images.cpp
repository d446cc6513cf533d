// The image payloads of one course built from its working set.
#include <cstdint>

#include "import/course_convert.h"
#include "import/import_engine.h"

namespace {

constexpr uint64_t kRoadColours = 0x76DE8;  // 32 bytes after every road palette
constexpr uint64_t kRoadColourBytes = 32;
constexpr uint64_t kBlockFlags = 3;
constexpr uint64_t kBlockRoadPalette = 132;
constexpr uint64_t kBlockSceneryTiles = 228;
constexpr uint64_t kBlockSceneryReference = 236;
constexpr uint8_t kFlagScenerySplit = 4;
constexpr uint32_t kSceneryTileBytes = 8192;
constexpr uint32_t kSceneryChunks = 2;
constexpr uint32_t kSceneryChunkBytes = 4096;
constexpr uint32_t kRoadTileBytes = 16384;
constexpr uint32_t kRoadPaletteBytes = 96;

}  // namespace

ri_buffer* rc_road_payload(ri_context* ctx, const rc_course& course) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "RAD1", 4);
    rc_word(ctx, out, kRoadTileBytes);
    rc_word(ctx, out, 64);
    rc_word(ctx, out, rc_u8(ctx, static_cast<int64_t>(course.block.begin + kBlockFlags)));
    rc_word(ctx, out, 4);
    rc_word(ctx, out, 0);
    ri_put(ctx, out, course.road_tiles->data, kRoadTileBytes);
    rc_put_span(ctx, out, static_cast<int64_t>(course.block.begin) +
                               rc_u32(ctx, static_cast<int64_t>(course.block.begin + kBlockRoadPalette)),
                kRoadPaletteBytes);
    rc_put_span(ctx, out, kRoadColours, kRoadColourBytes);
    return out;
}

ri_buffer* rc_scenery_tiles(ri_context* ctx, const rc_course& course) {
    const rc_block block = source_course(ctx, course.offsets, course.header_index, kBlockSceneryReference);
    const uint32_t relative = rc_u32(ctx, static_cast<int64_t>(block.begin + kBlockSceneryTiles));
    if (relative == 0) return ri_buf_zero(ctx, kSceneryTileBytes);
    const uint64_t at = rc_offset(ctx, static_cast<int64_t>(block.begin) + relative);
    if (rc_u8(ctx, static_cast<int64_t>(block.begin + kBlockFlags)) & kFlagScenerySplit)
        return split_lz(ctx, ctx->source, ctx->source_size, at, kSceneryChunks, kSceneryChunkBytes);
    ri_buffer* tiles = ri_lz77(ctx, ctx->source, ctx->source_size, at);
    if (tiles->length > kSceneryTileBytes) ri_fail(ctx, "course decompression exceeds destination");
    ri_resize(ctx, tiles, kSceneryTileBytes);
    return tiles;
}
