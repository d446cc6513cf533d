// Feeds arbitrary bytes to the handheld file-table builder: the first two bytes give the name
// table's length, the allocation table follows it up to a multiple of 8 bytes, and the whole
// input is the data the entries point into. Every fault must end as an import failure, and
// every kept row must lie inside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "import/pack_build.h"
#include "import_ferrow/wrz_fs.h"
#include "support/cartridge_fuzz.h"

namespace {

void table_group(ri_context* ctx) {
    const uint8_t* data = ctx->source;
    const uint64_t size = ctx->source_size;
    if (size < 2) return;
    uint64_t names = static_cast<uint64_t>(data[0]) | static_cast<uint64_t>(data[1]) << 8;
    if (names > size - 2) names = size - 2;
    const uint64_t rest = size - 2 - names;
    const wrz_fs_source source{"fuzz", {data + 2, names}, {data + 2 + names, rest - rest % 8}, {data, size}};
    for (int anonymous = 0; anonymous < 2; ++anonymous) {
        wrz_file_table table;
        wrz_build_table(ctx, source, anonymous, &table);
        for (uint64_t i = 0; i < table.count; ++i) {
            const wrz_file_row& row = table.rows[i];
            cartridge_fuzz_check(std::strlen(row.path) < WRZ_PATH_CAPACITY);
            cartridge_fuzz_check(row.data >= data && row.size <= size && row.data - data <= static_cast<ptrdiff_t>(size - row.size));
            cartridge_fuzz_check(wrz_find(&table, row.path, nullptr) == 1);
        }
        wrz_table_free(ctx, &table);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_build_bytes(data, size, table_group);
    return 0;
}
