// Stand-ins for the conversion groups whose converters are not in the tree yet, so that the
// import entries link. Each one fails the import loudly; whoever adds a group's converter
// deletes its stand-in here.
#include "import/import_groups.h"

void ri_group_courses(ri_context* ctx) { ri_fail(ctx, "course conversion is not available in this build"); }
void ri_group_frontend(ri_context* ctx) { ri_fail(ctx, "frontend conversion is not available in this build"); }
void ri_fe_title_presentation_sections(ri_context* ctx) {
    ri_fail(ctx, "title conversion is not available in this build");
}
