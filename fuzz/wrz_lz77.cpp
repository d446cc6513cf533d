// Feeds arbitrary bytes to the handheld LZ77 decoder (types 0x10 and 0x11) under a 1 MiB limit:
// a decoded stream must have exactly its declared size; every fault must end as an import
// failure.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/wrz_archive.h"
#include "support/cartridge_fuzz.h"

namespace {

void lz77_group(ri_context* ctx) {
    const uint8_t* data = ctx->source;
    ri_buffer* out = wrz_lz77(ctx, data, ctx->source_size, uint64_t{1} << 20, "fuzz.lz");
    uint64_t declared = static_cast<uint64_t>(data[1]) | static_cast<uint64_t>(data[2]) << 8 |
                        static_cast<uint64_t>(data[3]) << 16;
    if (declared == 0) declared = ri_le32(data + 4);
    cartridge_fuzz_check(out->length == declared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, lz77_group);
    return 0;
}
