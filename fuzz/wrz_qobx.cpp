// Feeds arbitrary bytes, as an archive (plain or compressed), to the QOBX opener and looks up
// every row it yields. Every fault must end as an import failure, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"
#include "import_ferrow/wrz_archive.h"
#include "support/cartridge_fuzz.h"

namespace {

void archive_group(ri_context* ctx) {
    wrz_file_table table;
    wrz_qobx(&table, ctx, ctx->source, ctx->source_size, "fuzz.carc");
    for (uint64_t i = 0; i < table.count; ++i) {
        const ri_bytes view = wrz_file(ctx, &table, table.rows[i].path);
        cartridge_fuzz_check(view.size == 0 || view.data != nullptr);
    }
    wrz_table_free(ctx, &table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, archive_group);
    return 0;
}
