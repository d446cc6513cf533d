/*
 * Builds a fixed cup session with four races recorded and the ceremony as follow-up; only the
 * finish order depends on the argument.
 */
#include "support/ceremony_cup.h"

orvane_gp_cup_session ceremony_cup(uint8_t place) {
    orvane_gp_cup_session c{};
    c.course_id = 4;
    c.mode_word = 0x100;
    c.cup = 0;
    c.catalog = 0;
    c.race_index = 3;
    c.engine_class = 0;
    c.player_character = 1;
    for (uint8_t r = 0; r < 8; ++r) c.characters[r] = static_cast<uint8_t>((r + 1) % 8);
    const uint8_t others[7] = {3, 5, 6, 1, 2, 4, 7};
    // Racer 0 takes the given place and the others fill the rest in order: place 2 gives 3, 5, 0,
    // 6, 1, 2, 4, 7. The place must be 0 to 7, as `others` has only seven entries.
    for (uint8_t p = 0, k = 0; p < 8; ++p) c.finish_order[p] = p == place ? 0 : others[k++];
    for (uint8_t r = 0; r < 4; ++r) {
        c.race_coins[r] = static_cast<uint8_t>(10 * (r + 1));
        c.race_positions[r] = r;
        c.race_points[r] = static_cast<uint8_t>(9 - r);
        c.race_course_ids[r] = r + 1u;
        c.race_centiseconds[r] = 6000 + 100u * r;
        c.race_ticks[r] = 3600 + r;
    }
    c.points[0] = 22;
    c.quality.cup_average = 30;
    c.quality_races = 15;
    c.follow_up = ORVANE_GP_FOLLOW_UP_CEREMONY;
    c.state = ORVANE_GP_CUP_STANDINGS;
    return c;
}
