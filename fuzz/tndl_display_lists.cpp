// Feeds arbitrary bytes to the packed display-list expansion: the first four bytes give the
// declared size, the rest is the packed list. A success must have exactly the declared length
// plus one command; every fault must end as an import failure.
#include <cstddef>
#include <cstdint>

#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_display_lists.h"
#include "support/cartridge_fuzz.h"

namespace {

void expand_group(ri_context* ctx) {
    if (ctx->source_size < 4) return;
    const uint32_t declared = tndl_be32(ctx->source) & 0x3FFFF8;
    ri_buffer* out = tndl_display_lists(ctx, ctx->source + 4, ctx->source_size - 4, declared);
    cartridge_fuzz_check(out->length == uint64_t{declared} + 8);
    cartridge_fuzz_check(out->length <= TNDL_EXPANDED_LIMIT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, expand_group);
    return 0;
}
