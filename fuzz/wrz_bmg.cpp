// Feeds arbitrary bytes to the BMG message reader and converts every message it declares, with
// and without glyph substitutes, into a 32-byte text. Every fault must end as an import failure
// and every text must stay within its capacity.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "import/pack_build.h"
#include "import_ferrow/wrz_archive.h"
#include "support/cartridge_fuzz.h"

namespace {

void one_message(ri_context* ctx, void* argument) {
    const auto* view = static_cast<const wrz_bmg_view*>(ctx->importer_state);
    const uint32_t index = *static_cast<const uint32_t*>(argument);
    static constexpr wrz_glyph_substitute substitutes[] = {{0xE037, "PLR "}, {0xE038, ""}, {0xE000, nullptr}};
    char text[33];
    std::memset(text, 'x', sizeof text);
    wrz_bmg_ascii(ctx, view, index, substitutes, 3, text, 32);
    cartridge_fuzz_check(std::strlen(text) < 32 && text[32] == 'x');
}

void bmg_group(ri_context* ctx) {
    wrz_bmg_view view;
    wrz_bmg(&view, ctx, ctx->source, ctx->source_size, "fuzz.bmg");
    ctx->importer_state = &view;
    char message[160];
    // Each message on its own: a faulty one does not hide the others.
    for (uint32_t i = 0; i < view.message_count && i < 64; ++i) ri_try(ctx, one_message, &i, message, sizeof message);
    ctx->importer_state = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, bmg_group);
    return 0;
}
