// Feeds arbitrary bytes as a texture file to the BTX0 opener and decodes every texture with every
// palette (and none). Every fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/kestin_texture.h"
#include "support/cartridge_fuzz.h"

namespace {

void decode_one(ri_context* ctx, void* argument) {
    const auto* job = static_cast<const void* const*>(argument);
    const auto* set = static_cast<const kestin_texture_set*>(job[0]);
    const auto* texture = static_cast<const kestin_texture*>(job[1]);
    const auto* palette = static_cast<const kestin_palette*>(job[2]);
    const ri_buffer* out = kestin_texture_argb(ctx, set, texture, palette);
    cartridge_fuzz_check(out->length == uint64_t{texture->width} * texture->height * 4);
    ri_buf_free(ctx, const_cast<ri_buffer*>(out));
}

void texture_group(ri_context* ctx) {
    kestin_texture_set set;
    kestin_btx(&set, ctx, ctx->source, ctx->source_size, "fuzz.btx");
    char message[256];
    for (uint32_t t = 0; t < set.texture_count; ++t)
        for (uint32_t p = 0; p <= set.palette_count; ++p) {
            const void* job[3] = {&set, &set.textures[t], p < set.palette_count ? &set.palettes[p] : nullptr};
            ri_try(ctx, decode_one, job, message, sizeof(message));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, texture_group);
    return 0;
}
