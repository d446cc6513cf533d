/*
 * Keeps a record of how the player drives and turns it into one signed score per race. During a
 * race the tick and event functions add to the counters, provided the mode is right; finishing a
 * race combines them with the result and the rating table. Starting a race clears the counters but
 * carries the race scores over, because the fourth race averages all four. The record must
 * therefore be initialised once per cup and restarted before each later race.
 */
#include "scoring/driving_quality.h"

#include <cstring>

#include "pack/item_table.h"

namespace {

void count_ticks(uint32_t& counter) {
    if (counter < ORVANE_GP_QUALITY_TICK_LIMIT) ++counter;
}

void count_event(orvane_gp_driving_quality* q, uint8_t code) {
    // Codes other than 10 and 36 must be 20 to 28, because they index the nine-entry array
    // directly: 20 goes to entry 0 and 28 to entry 8.
    if (code == 10) ++q->event_10;
    else if (code == 36) ++q->event_36;
    else ++q->events_20_28[code - 20];
}

bool known_event(uint8_t code) { return code == 10 || code == 36 || (code >= 20 && code <= 28); }

}  // namespace

void orvane_gp_driving_quality_init(orvane_gp_driving_quality* quality) {
    if (quality) std::memset(quality, 0, sizeof *quality);
}

void orvane_gp_driving_quality_begin_race(orvane_gp_driving_quality* quality) {
    if (!quality) return;
    int16_t scores[4];
    std::memcpy(scores, quality->race_scores, sizeof scores);
    std::memset(quality, 0, sizeof *quality);
    std::memcpy(quality->race_scores, scores, sizeof scores);
}

int orvane_gp_driving_quality_tick(orvane_gp_driving_quality* quality, uint16_t mode_word, uint8_t racer_flags,
                                   uint16_t control_word, uint8_t material) {
    if (!quality) return 1;
    if (mode_word != ORVANE_GP_QUALITY_MODE || (racer_flags & ORVANE_GP_RACER_FINISHED)) return 0;
    // The three conditions are independent, so a single tick can raise all three counters.
    if (!(control_word & 0x8000)) count_ticks(quality->ticks_unaccelerated);
    if (control_word & 0x4000) count_ticks(quality->ticks_braking);
    if (material >= 90) count_ticks(quality->ticks_rough);
    return 0;
}

int orvane_gp_driving_quality_record_event(orvane_gp_driving_quality* quality, uint8_t code, uint16_t mode_word,
                                           uint8_t racer_flags) {
    if (!quality) return 1;
    if (!known_event(code)) return 2;
    if (mode_word != ORVANE_GP_QUALITY_MODE) return 0;
    const bool item_use = code >= 20 && code <= 22;
    if (!item_use && (racer_flags & ORVANE_GP_RACER_FINISHED)) return 0;
    count_event(quality, code);
    return 0;
}

int orvane_gp_driving_quality_record_item_use(orvane_gp_driving_quality* quality, uint16_t item_code,
                                              uint16_t mode_word) {
    const orvane_item_row* row = orvane_item_row_or_twin(item_code, ORVANE_ITEM_TWIN_USE);
    const uint8_t code = row != nullptr ? row->quality_event : 0;
    if (!quality) return 1;
    if (!code) return 2;
    if (mode_word != ORVANE_GP_QUALITY_MODE) return 0;
    count_event(quality, code);
    return 0;
}

int orvane_gp_driving_quality_finish_race(orvane_gp_driving_quality* quality,
                                          const orvane_gp_driving_quality_input* input, int16_t* out_score) {
    if (!quality || !input || !input->rating) return 1;
    const orvane_gp_driving_quality_input& in = *input;
    if (in.race_index > 3 || in.gap_class > 2 || in.engine_class > 2 || in.character > 7 || in.rating_level > 3 ||
        in.checkpoints == 0 || quality->ticks_unaccelerated > ORVANE_GP_QUALITY_TICK_LIMIT ||
        quality->ticks_braking > ORVANE_GP_QUALITY_TICK_LIMIT || quality->ticks_rough > ORVANE_GP_QUALITY_TICK_LIMIT)
        return 2;
    const int32_t* position_bonus = in.rating;  // [gap class][position]
    const int32_t* time_factor = in.rating + 12;
    const int32_t* character_bonus = in.rating + 15;

    const uint32_t capped_ticks = in.race_ticks < 59999 ? in.race_ticks : 59999;
    // The par time grows with the checkpoints: 30 checkpoints at a factor of 100 against 2600
    // ticks leave 400, which is worth 50 points. A slower race goes negative and is raised to
    // zero, so it earns nothing here but costs nothing either.
    const int32_t par = int32_t(uint32_t(in.checkpoints) * uint32_t(time_factor[in.engine_class]) - capped_ticks);
    int32_t under_par = par / 8;
    if (under_par < 0) under_par = 0;

    int32_t placing = in.catalog_1 ? 100 : 0;
    // The bonus table is flat with four entries per gap class, so class 1 and position 2 read
    // entry 6. Lower finishers skip the lookup, which would otherwise run into the next row.
    if (in.position <= 3) placing += position_bonus[in.gap_class * 4 + in.position];

    const uint8_t* e = quality->events_20_28;  // e[n - 20] is event n
    // A braking tick weighs eight times as much as the others: 400 unaccelerated, 30 braking and
    // 80 rough ticks cost 100 + 60 + 20 = 180.
    const int32_t slack = int32_t(quality->ticks_unaccelerated / 4 + 2 * quality->ticks_braking +
                                  quality->ticks_rough / 4);
    // Rating level 3 costs nothing, and each level below it takes 120 points, so level 1 loses
    // 240.
    const int32_t score = 40 * int32_t(quality->event_10) + 4 * int32_t(in.coins) + character_bonus[in.character] -
                          120 * (3 - int32_t(in.rating_level)) - slack + under_par - 5 * (e[0] + e[2]) -
                          30 * (e[1] + e[3]) - 20 * e[5] + 25 * e[7] + 15 * (e[8] + quality->event_36 - e[4] - e[6]) +
                          placing;
    // Only the low 16 bits are kept, so a total outside the signed range wraps: -40000 is stored
    // as 25536.
    const int16_t stored = int16_t(uint16_t(uint32_t(score)));
    quality->race_scores[in.race_index] = stored;
    if (in.race_index == 3) {
        // The sum is taken in 32 bits, where four 16-bit scores cannot overflow. The division
        // drops the fraction towards zero, so -7 averages to -1.
        const int32_t sum = int32_t(quality->race_scores[0]) + quality->race_scores[1] + quality->race_scores[2] +
                            quality->race_scores[3];
        quality->cup_average = int16_t(sum / 4);
    }
    if (out_score) *out_score = stored;
    return 0;
}
