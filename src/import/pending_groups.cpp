// Stand-ins for the conversion steps whose converters are not in the tree yet, so that the
// import entries link. Each one fails the import loudly; whoever adds a step's converter
// deletes its stand-in here.
#include "import/frontend.h"
#include "import/import_groups.h"

void ri_fe_character_sections(ri_context* ctx) {
    ri_fail(ctx, "character selection conversion is not available in this build");
}
void ri_fe_course_sections(ri_context* ctx) {
    ri_fail(ctx, "course selection conversion is not available in this build");
}
ri_buffer* ri_fe_ceremony_payload(ri_context* ctx) {
    ri_fail(ctx, "award ceremony conversion is not available in this build");
}
