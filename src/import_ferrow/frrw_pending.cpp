// Converters whose formats this build does not read yet: each fails its unit with one line, so
// any such unit ends the import. Kept apart from the groups so that each can be replaced on its
// own.
#include "import_ferrow/frrw_converters.h"

void frrw_driver_convert(ri_context* ctx, const wrz_file_table*, const frrw_driver_job*, ri_buffer*) {
    ri_fail(ctx, "Ferrow %s conversion is not available in this build", "driver");
}

void frrw_kart_convert(ri_context* ctx, const wrz_file_table*, const frrw_kart_job*) {
    ri_fail(ctx, "Ferrow %s conversion is not available in this build", "kart");
}
