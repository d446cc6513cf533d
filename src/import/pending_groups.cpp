// Stand-ins for the conversion steps whose converters are not in the tree yet, so that the
// import entries link. Each one fails the import loudly; whoever adds a step's converter
// deletes its stand-in here.
#include "import/frontend.h"
#include "import/import_groups.h"

ri_buffer* ri_fe_ceremony_payload(ri_context* ctx) {
    ri_fail(ctx, "award ceremony conversion is not available in this build");
}
