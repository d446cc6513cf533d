// Converters this build does not have yet: each fails the import with one line, so no partial
// import is ever written. Kept apart so that each can be replaced on its own.
#include "import_tundrel/tndl_converters.h"

void tndl_sounds(ri_context* ctx) { ri_fail(ctx, "Tundrel %s conversion is not available in this build", "sound"); }

