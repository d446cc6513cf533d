// The course openers: the one way the game shell, the race hosts, the Time Trial record loaders
// and the developer commands open a 2D course. They open the race record and each racer's
// presentation exactly as for normal play and then, in mirror mode, reflect the filled records
// (pack/course_mirror.h). Callers pass orvane_mod_identity_mirror() as the mirror flag.
#pragma once

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/course_mirror.h"
#include "pack/presentation.h"
#include "pack/race_opener.h"
#include "pack/recovered_race.h"

// Opens the race record and race rules with orvane_recovered_pack_open_race; its nonzero status,
// or any status with a zero mirror flag, is returned as it is. With a nonzero flag the records
// are then mirrored: 0 done, 4 (unsupported_content) when the course cannot be mirrored, the
// records then holding the normal course, which must not be raced in mirror mode.
int orvane_course_open_race(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                            orvane_recovered_race* race, orvane_race_rules* rules, int mirror);

// Opens one racer's presentation with orvane_presentation_pack_open over records that
// orvane_course_open_race opened with the same mirror flag (open the race first); the same
// status rule applies, with 4 when the presentation cannot be mirrored.
int orvane_course_open_presentation(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                    const orvane_recovered_race* race, const orvane_race_rules* rules,
                                    orvane_presentation_store* store, orvane_presentation* presentation, int mirror);
