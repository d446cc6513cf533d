/*
 * Opens a course in two steps, filling the records with the ordinary opener and then reflecting
 * them when the mirror flag is nonzero. The race has to be opened before the presentation, which
 * takes the race record and rules as input, and both calls need the same flag or picture and race
 * would disagree.
 */
#include "pack/course_open.h"

int orvane_course_open_race(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                            orvane_recovered_race* race, orvane_race_rules* rules, int mirror) {
    const int status = orvane_recovered_pack_open_race(pack, selection, race, rules);
    if (status != ORVANE_RECOVERED_PACK_OK || mirror == 0) return status;
    // The mirror pass answers 1 or 0, so its result is translated into the openers' status codes.
    return orvane_course_mirror_race(race, rules) ? ORVANE_RECOVERED_PACK_OK
                                                  : ORVANE_RECOVERED_PACK_UNSUPPORTED_CONTENT;
}

int orvane_course_open_presentation(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                    const orvane_recovered_race* race, const orvane_race_rules* rules,
                                    orvane_presentation_store* store, orvane_presentation* presentation, int mirror) {
    const int status = orvane_presentation_pack_open(pack, selection, race, rules, store, presentation);
    if (status != ORVANE_RECOVERED_PACK_OK || mirror == 0) return status;
    return orvane_course_mirror_presentation(store, presentation, rules) ? ORVANE_RECOVERED_PACK_OK
                                                                         : ORVANE_RECOVERED_PACK_UNSUPPORTED_CONTENT;
}
