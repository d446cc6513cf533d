// Feeds arbitrary bytes as a joint, texture SRT and texture pattern animation file; the joint
// animation is sampled for every node byte at a few frames. Every fault must end as an import
// failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/kestin_animation.h"
#include "support/cartridge_fuzz.h"

namespace {

void joint(ri_context* ctx, void*) {
    kestin_joint_animation a;
    kestin_bca(&a, ctx, ctx->source, ctx->source_size, "fuzz.bca");
    kestin_transform bind{};
    for (uint32_t node = 0; node < 256; ++node)
        for (const uint32_t frame : {0u, 1u, 2u, 3u, 9u, a.frame_count - 1}) {
            kestin_transform out;
            kestin_joint_transform(ctx, &a, node, frame, &bind, &out);
        }
}

void srt(ri_context* ctx, void*) {
    kestin_srt_animation a;
    kestin_bta(&a, ctx, ctx->source, ctx->source_size, "fuzz.bta");
    for (uint32_t m = 0; m < a.material_count; ++m) {
        kestin_texture_affine out;
        kestin_texture_matrix(ctx, a.mode, &a.materials[m].frames[0], &out, "fuzz.bta");
    }
}

void pattern(ri_context* ctx, void*) {
    kestin_pattern_animation a;
    kestin_btp(&a, ctx, ctx->source, ctx->source_size, "fuzz.btp");
    for (uint32_t m = 0; m < a.material_count; ++m) cartridge_fuzz_check(a.materials[m].keys[0].frame == 0);
}

void animation_group(ri_context* ctx) {
    char message[256];
    ri_try(ctx, joint, nullptr, message, sizeof(message));
    ri_try(ctx, srt, nullptr, message, sizeof(message));
    ri_try(ctx, pattern, nullptr, message, sizeof(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, animation_group);
    return 0;
}
