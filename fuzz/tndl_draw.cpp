// Feeds arbitrary bytes as segments 4 to 7 of the actor-mesh drawer (the input is split into four
// equal views) and draws the list at the start of segment 7, then writes the mesh. Every fault
// (cycles, unresolved addresses, tiles, materials) must end as an import failure; a written
// mesh must keep its limits.
#include <cstddef>
#include <cstdint>

#include "import_tundrel/tndl_draw.h"
#include "support/cartridge_fuzz.h"

namespace {

void draw_group(ri_context* ctx) {
    segment_table table{};
    const uint64_t quarter = ctx->source_size / 4;
    for (uint32_t s = 0; s < 4; ++s) table.views[4 + s] = {ctx->source + quarter * s, quarter};
    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    tndl_draw_init(d, ctx, "fuzz", &table);
    draw_list(d, 0x07000000u, 0);
    cartridge_fuzz_check(d->material_count <= TNDL_DRAW_MATERIALS);
    cartridge_fuzz_check(d->budget <= TNDL_DRAW_BUDGET);
    write_mesh_shaded(d, 1, 0x100, 0, 1);
    cartridge_fuzz_check(d->builder.tables[FRRW_VERT].row_count <= 2048);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, draw_group);
    return 0;
}
