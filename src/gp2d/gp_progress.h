// Where each racer of the roster stands: its route cell from the track raster, its lap byte
// counted at the finish line, its rank in the standings (changed only by swapping neighbours),
// the CPU behaviour row recomputed for one racer per roster tick, and the finish transition of
// the Pallo GP and Quick Run classes. Nothing allocates.
#pragma once

#include <cstdint>

#include "pack/track_raster.h"
#include "gp2d/gp_roster.h"

// 0; 1 a missing argument or a setup without route points, point count or CPU table; 3 a
// raster failure other than "outside", a cell beyond the route or a table index beyond its
// table (the racer then keeps everything but the cleared off-route bits and speed zone).
int orvane_gp_race_roster_track_progress(orvane_gp_racer* racer, const orvane_gp_setup_block* block,
                                         const orvane_track_raster* raster, uint8_t route_tier);
// The lap step with the new lap byte: lap flags, the final lap and the finish.
void orvane_gp_race_roster_apply_route_wrap(orvane_gp_racer* racer, const orvane_gp_setup_block* block, uint8_t lap);
// Moves one racer up past the racers it beats; 1 for an inconsistent order.
int update_standings_for_racer(orvane_gp_race_roster* roster, uint8_t racer, uint8_t balloons);
int orvane_gp_race_roster_update_standings(orvane_gp_race_roster* roster, uint8_t balloons);
// The CPU behaviour row of a racer by its neighbours in the standings (3 when one is missing).
uint8_t initial_rank_row(const orvane_gp_race_roster* roster, const orvane_gp_racer* racer, uint64_t point_count);
// End of every roster tick: the CPU item cooldown, one racer's behaviour row, the cursor.
void cpu_roster_publish_rank_row(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block);
// 0; 1 a missing roster; 4 another mode class or nothing to advance.
int orvane_gp_race_roster_tick_finish_transition(orvane_gp_race_roster* roster);
