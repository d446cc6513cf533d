// Feeds arbitrary bytes as a sound archive and traces entry 0 of sequence archive 0 into a song.
// Every fault must end as an import failure, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/frrw_sound.h"
#include "support/cartridge_fuzz.h"

namespace {

void ssar_group(ri_context* ctx) { frrw_sound_effect(ctx, ctx->source, ctx->source_size, 0, 0, 4, 0x1000); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, ssar_group);
    return 0;
}
