// Feeds arbitrary bytes as a KCL collision file; decoded triangles are written as collision (on
// an empty course map) and asked for floors. Every fault must end as an import failure, never a
// crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/frrw_kcl.h"
#include "support/cartridge_fuzz.h"

namespace {

void kcl_group(ri_context* ctx) {
    const frrw_kcl_result r = frrw_kcl(ctx, ctx->source, ctx->source_size, "fuzz.kcl");
    for (size_t i = 0; i < r.count && i < 64; ++i) {
        int32_t height = 0;
        uint32_t kind = 0;
        const int32_t* p = r.triangles[i].vertex[0];
        frrw_floor_at(r.triangles, r.count, p[0], p[2], p[1], &height, &kind);
    }
    frrw_model_builder b;
    frrw_model_init(&b, ctx, "fuzz", 0, nullptr, 0, 4);
    frrw_qom_map map{};
    frrw_collision_context c{"fuzz", r.triangles, r.count, &map, nullptr, nullptr, 0, nullptr, 0};
    frrw_collision(&b, &c);
    cartridge_fuzz_check(b.tables[FRRW_COLT].row_count != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, kcl_group);
    return 0;
}
