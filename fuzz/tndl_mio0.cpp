// Feeds arbitrary bytes to the MIO0 decoder as one block (and, from the same bytes, as a row of
// blocks walked with the block stepper). Every fault must end as an import failure with the
// output never longer than its header's size.
#include <cstddef>
#include <cstdint>

#include "import_tundrel/tndl_bytes.h"
#include "support/cartridge_fuzz.h"

namespace {

void run_one(ri_context* ctx, void*) {
    uint64_t consumed = 0;
    ri_buffer* out = tndl_mio0_block(ctx, ctx->source, ctx->source_size, &consumed);
    cartridge_fuzz_check(out->length >= 1 && out->length <= TNDL_MIO0_MAX);
    cartridge_fuzz_check(consumed <= ctx->source_size);
    ri_buf_free(ctx, out);
}

void walk(ri_context* ctx, void*) {
    uint64_t at = 0;
    for (int i = 0; i < 4 && at < ctx->source_size; ++i) {
        const uint64_t next = tndl_mio0_next(ctx, at);
        cartridge_fuzz_check(next > at);
        at = next;
    }
}

void mio0_group(ri_context* ctx) {
    char message[256];
    ri_try(ctx, run_one, nullptr, message, sizeof message);
    ri_try(ctx, walk, nullptr, message, sizeof message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, mio0_group);
    return 0;
}
