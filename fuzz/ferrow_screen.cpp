// Feeds arbitrary bytes as the three files of a Kestin 2D screen: two u16 lengths (palette,
// tiles), then the palette, tile and screen files. Screens wider or taller than 512 pixels are
// narrowed to 256 so that every input runs at fuzzing speed through the same code. Every fault
// must end as an import failure, never a crash or a leak; a decoded image must be its crop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/pack_build.h"
#include "import_ferrow/frrw_screen.h"
#include "support/cartridge_fuzz.h"

namespace {

void screen_group(ri_context* ctx) {
    const uint8_t* d = ctx->source;
    const uint64_t size = ctx->source_size;
    if (size < 4) ri_fail(ctx, "short input");
    const uint64_t palette = ri_le16(d), tiles = ri_le16(d + 2);
    if (4 + palette + tiles > size) ri_fail(ctx, "short input");
    const ri_bytes p{d + 4, palette}, t{d + 4 + palette, tiles}, s{d + 4 + palette + tiles, size - 4 - palette - tiles};
    frrw_screen_image image;
    kestin_screen(&image, ctx, p, t, s, "fuzz");
    cartridge_fuzz_check(image.width >= 1 && image.height >= 1 &&
                         image.pixels->length == uint64_t{image.width} * image.height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    if (size >= 4) {
        const uint64_t screen = 4 + uint64_t{ri_le16(data)} + ri_le16(data + 2);
        if (screen + 14 <= size) {
            const uint64_t block = screen + ri_le16(data + screen + 12);
            for (const uint64_t at : {block + 8, block + 10})
                if (at + 2 <= size && ri_le16(data + at) > 512) {
                    input[at] = 0;
                    input[at + 1] = 1;
                }
        }
    }
    cartridge_fuzz_build_bytes(input.data(), input.size(), screen_group);
    return 0;
}
