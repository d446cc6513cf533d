// Feeds arbitrary bytes, as a cartridge, to the engine's readers of compressed and cell data:
// the LZ77 decoder (whose output must have exactly the announced length) and the cell list
// renderer in both image forms (whose payloads must open with the native image reader).
// Every fault must end as an import failure, never as a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "import/image_encode.h"
#include "import/pack_build.h"
#include "pack/native_image.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void lz77_group(ri_context* ctx) {
    ri_buffer* out = ri_lz77(ctx, ctx->source, ctx->source_size, 0);
    const uint64_t announced = ctx->source[1] | (ctx->source[2] << 8) | (uint64_t{ctx->source[3]} << 16);
    check(out->length == announced);
}

// The input is both the cell list (at offset 0) and the graphics; its first 64 bytes the palette.
void cells_group(ri_context* ctx) {
    const uint64_t palette_length = ctx->source_size < 64 ? ctx->source_size & ~uint64_t{1} : 64;
    orvane_native_image image;
    ri_buffer* direct = ri_cell_image(ctx, ctx->source, ctx->source_size, 0, ctx->source, ctx->source_size,
                                      ctx->source, palette_length);
    check(orvane_native_image_open(direct->data, direct->length, &image) == 1);
    ri_buffer* indexed = ri_cell_image_indexed(ctx, ctx->source, ctx->source_size, 0, ctx->source, ctx->source_size,
                                               ctx->source, palette_length, 16);
    check(orvane_native_image_open(indexed->data, indexed->length, &image) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr ri_group_fn lz77[] = {lz77_group};
    static constexpr ri_group_fn cells[] = {cells_group};
    char message[128];
    tova_rom_import_result result{};
    for (ri_group_table groups : {lz77, cells}) {
        const int status = ri_build_steps(data, size, groups, 1, nullptr, nullptr, nullptr, &result, message,
                                          sizeof message);
        check(status == 0 || status == 1);
        check(status == 1 || result.bytes == nullptr);
        tova_rom_import_free(&result);
    }
    return 0;
}
