// The conversion groups of the base-game import, in the order the base-game table runs them,
// and the one group of the title-backgrounds import. Each registers its sections and fails
// only through ri_fail.
#pragma once

#include "import/import_engine.h"

void ri_group_drivers(ri_context* ctx);
void ri_group_overlays(ri_context* ctx);
void ri_group_courses(ri_context* ctx);
void ri_group_audio(ri_context* ctx);
void ri_group_frontend(ri_context* ctx);
// ri_group_stamp (the import stamp) is the engine's own: import/import_engine.h.

void ri_fe_title_presentation_sections(ri_context* ctx);
