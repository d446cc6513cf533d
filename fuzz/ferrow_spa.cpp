// Feeds arbitrary bytes as a particle file and renders every emitter's repeated image. Every
// fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/kestin_particles.h"
#include "support/cartridge_fuzz.h"

namespace {

void spa_group(ri_context* ctx) {
    kestin_spa view;
    kestin_spa_read(&view, ctx, ctx->source, ctx->source_size, "fuzz.spa");
    for (uint32_t e = 0; e < view.emitter_count && e < 8; ++e) {
        uint32_t width = 0, height = 0;
        kestin_spa_emitter_argb(ctx, &view, e, &width, &height);
        cartridge_fuzz_check(width != 0 && height != 0);
        kestin_spa_emitter_colour(&view, e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, spa_group);
    return 0;
}
