// The course conversion's actor step: the actors' segment table and ground, then every actor
// family of the course.
#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_course_convert.h"
#include "import_tundrel/tndl_shared.h"

void tndl_course_actors(tndl_course_state* c) {
    ri_context* ctx = c->ctx;
    const ri_buffer* textures = tndl_actor_textures(ctx, c->index);
    const ri_bytes shared = tndl_course_segment13(c);
    segment_table segments{};
    segments.views[3] = {textures->data, textures->length};
    segments.views[5] = {c->textures, c->texture_size};
    segments.views[6] = {c->segment6, c->size6};
    segments.views[7] = {c->segment7, c->size7};
    segments.views[13] = {shared.data, shared.size};
    const tndl_actor_ground ground{tndl_course_floor, tndl_course_surface, c, c->battle ? nullptr : c->path_points[0],
                                   c->battle ? 0 : c->path_count[0]};
    tndl_objects(c->b, &segments, c->index, &ground);
}
