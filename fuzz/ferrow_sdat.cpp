// Feeds arbitrary bytes as a sound archive and converts sequence 0 with its bank and wave
// archives into a song. Every fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/frrw_converters.h"
#include "support/cartridge_fuzz.h"

namespace {

void sdat_group(ri_context* ctx) { frrw_sound_sequence(ctx, ctx->source, ctx->source_size, 0, 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, sdat_group);
    return 0;
}
