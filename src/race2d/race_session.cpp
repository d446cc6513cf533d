/*
 * Checks a race setup, then runs the tick cycle that turns driver moves into route progress, laps
 * and times. A racing tick is a pair of calls: begin_tick advances the clock and sets
 * motion_pending, then commit_motion clears it and feeds the move to the zone rule, the route rule
 * and, in mode 1, the finish line. Both lap rules end in record_lap, which moves the phase to
 * finished after the last lap. Rescue and resampling belong between such pairs and are refused
 * while a move is pending.
 */
#include "race2d/race_session.h"

namespace {

// At this limit every point index still fits the 16-bit checkpoint fields.
constexpr uint64_t kMaxPoints = 65535;
constexpr int64_t kMaxStepComponent = 0x40000;  // 4 pixels in 16.16
// The square of 0x40000, so the length test cuts diagonals that the per-axis test lets through: 3
// pixels both ways passes on each axis, but 9 + 9 = 18 exceeds 16.
constexpr int64_t kMaxStepSquared = int64_t{1} << 36;
constexpr uint8_t kFinishZoneBit = 0x80;
constexpr uint8_t kLapRawBeforeStart = 0x7F;
constexpr uint8_t kLapRawFloor = 0x74;
constexpr uint8_t kRescueLiftHopMode = 6;
constexpr int32_t kAirborneHeight = 0x40000;

bool point_in_range(const orvane_route_point& p) {
    return p.x >= -32768 && p.x <= 32767 && p.y >= -32768 && p.y <= 32767;
}

// Closes the lap in progress; the last lap ends the race.
void record_lap(orvane_race_session* s) {
    // In mode 3 lap_count is 0, so this returns at once and no lap can end the race. The second
    // test keeps the index inside lap_ticks.
    if (s->laps_completed >= s->lap_count || s->laps_completed >= ORVANE_RACE_MAX_LAPS) return;
    // Rescue penalties are already in elapsed_ticks, so they count in the lap in which they were
    // charged.
    s->lap_ticks[s->laps_completed] = s->elapsed_ticks - s->lap_start_ticks;
    s->lap_start_ticks = s->elapsed_ticks;
    s->laps_completed += 1;
    if (s->laps_completed == s->lap_count) s->phase = ORVANE_RACE_PHASE_FINISHED;
}

// Airborne samples off the finish zones, taken off the route row, say nothing about the zone.
bool zone_sample_ignored(const orvane_race_progress_sample* sample) {
    return (sample->sample_cell & kFinishZoneBit) == 0 && sample->sample_source_row < 0 &&
           sample->sample_height > kAirborneHeight;
}

// A zone at or past point_count leaves both fields as they were. With 30 points, zone 29 gives
// next index 0 and zone 30 is ignored.
void follow_zone(orvane_race_session* s, uint8_t cell) {
    const uint8_t zone = cell & 0x7F;
    if (zone < s->point_count) {
        s->checkpoint_raw = zone;
        s->checkpoint_next_index = static_cast<uint16_t>((zone + 1u) % s->point_count);
    }
}

// Progress along the nearest route segment: the move must reach the segment of the next
// point, or of the one after, and point forward along the route.
void advance_route(orvane_race_session* s, const orvane_race_progress_sample* sample, int64_t dx, int64_t dy) {
    const uint64_t count = s->point_count;
    const uint64_t g = orvane_route_nearest_segment(s->points, count, sample->sample_to_x, sample->sample_to_y);
    // Forward distance, with wrap, from the expected point to the nearest segment. With 10 points,
    // next 9 and g 0 it is (0 + 10 - 9) % 10 = 1; the segment just behind, g 8, gives 9 and is
    // dropped.
    const uint64_t c = (g + count - s->next_route_index) % count;
    if (c > 1) return;
    const orvane_route_point& ahead = s->points[(g + 1) % count];
    const orvane_route_point& behind = s->points[(g + count - 1) % count];
    // The route direction at g runs from the point before it to the point after it. A dot product
    // of zero or less means a sideways or backward move and earns nothing.
    const int64_t ex = static_cast<int64_t>(ahead.x) - behind.x;
    const int64_t ey = static_cast<int64_t>(ahead.y) - behind.y;
    if (dx * ex + dy * ey <= 0) return;
    // Takes c + 1 steps, so a point that was jumped over is still walked through. With next 9 of
    // 10 points and c 1, the index goes 9, 0, 1 and the finish is armed on leaving 9.
    for (uint64_t step = 0; step <= c; ++step) {
        if (s->route_mode == 1 && s->next_route_index == count - 1) s->finish_armed = 1;
        s->next_route_index = (s->next_route_index + 1) % count;
    }
}

}  // namespace

int orvane_race_session_init(orvane_race_session* session, const orvane_race_session_setup* setup) {
    if (session == nullptr || setup == nullptr || setup->points == nullptr) return 0;
    const uint64_t count = setup->point_count;
    if (count < 2 || count > kMaxPoints) return 0;
    if (setup->start_checkpoint >= count) return 0;
    const uint32_t mode = setup->route_mode;
    if (mode < 1 || mode > 3 || setup->progress_mode != mode) return 0;
    if (mode != 1 && (setup->start_checkpoint_raw & 0x7F) != setup->start_checkpoint) return 0;
    if (mode == 3 ? setup->lap_count != 0 : (setup->lap_count < 1 || setup->lap_count > ORVANE_RACE_MAX_LAPS)) return 0;
    if (setup->countdown_ticks == 0 || setup->rescue_penalty_ticks == 0) return 0;
    // The range lets apply_rescue shift a coordinate up to 16.16 without overflow: 32767 << 16
    // still fits an int32_t.
    for (uint64_t i = 0; i < count; ++i) {
        if (!point_in_range(setup->points[i])) return 0;
    }

    orvane_race_session s{};
    // Only the pointer is kept, so the point array must outlive the session.
    s.points = setup->points;
    s.point_count = count;
    s.start_x_q16 = setup->start_x_q16;
    s.start_y_q16 = setup->start_y_q16;
    s.start_heading = setup->start_heading;
    s.start_checkpoint = setup->start_checkpoint;
    s.start_checkpoint_raw = setup->start_checkpoint_raw;
    s.route_mode = mode;
    s.progress_mode = setup->progress_mode;
    s.finish_line_y_q16 = setup->finish_line_y_q16;
    s.lap_count = setup->lap_count;
    s.countdown_ticks = setup->countdown_ticks;
    s.rescue_penalty_ticks = setup->rescue_penalty_ticks;
    s.record_key = setup->record_key;
    s.roster_driver = setup->roster_driver;
    orvane_race_session_restart(&s);
    *session = s;
    return 1;
}

void orvane_race_session_restart(orvane_race_session* session) {
    if (session == nullptr || session->points == nullptr || session->point_count < 2) return;
    orvane_race_session& s = *session;
    s.next_route_index = s.start_checkpoint;
    s.phase = ORVANE_RACE_PHASE_COUNTDOWN;
    s.laps_completed = 0;
    s.countdown_remaining = s.countdown_ticks;
    s.lap_started = 0;
    s.finish_armed = 0;
    s.motion_pending = 0;
    if (s.route_mode == 1) {
        s.checkpoint_raw = 0;
        s.lap_raw = 0;
        s.max_progress_raw = 0;
        s.checkpoint_next_index = s.start_checkpoint;
    } else {
        s.checkpoint_raw = s.start_checkpoint_raw;
        s.lap_raw = kLapRawBeforeStart;
        // The first forward crossing scores 0x8000, which is above whatever is formed here (0x7F05
        // for zone 5), so it is accepted as new progress.
        s.max_progress_raw = static_cast<uint16_t>(0x7F00 | s.start_checkpoint_raw);
        s.checkpoint_next_index = 0;
    }
    s.elapsed_ticks = 0;
    s.lap_start_ticks = 0;
    for (uint32_t& t : s.lap_ticks) t = 0;
    s.rescue_count = 0;
    s.rescue_x_q16 = s.start_x_q16;
    s.rescue_y_q16 = s.start_y_q16;
    s.rescue_heading = s.start_heading;
}

uint32_t orvane_race_session_begin_tick(orvane_race_session* session) {
    if (session == nullptr || session->points == nullptr) return ORVANE_RACE_PHASE_NONE;
    orvane_race_session& s = *session;
    if (s.motion_pending) return ORVANE_RACE_PHASE_NONE;
    switch (s.phase) {
        case ORVANE_RACE_PHASE_FINISHED:
            return ORVANE_RACE_PHASE_FINISHED;
        case ORVANE_RACE_PHASE_RACING:
            // The clock advances before the move is committed, so a lap closed by this tick
            // includes the tick itself.
            s.elapsed_ticks += 1;
            s.motion_pending = 1;
            return ORVANE_RACE_PHASE_RACING;
        case ORVANE_RACE_PHASE_COUNTDOWN:
            // The stored phase changes before the caller sees it. With 3 countdown ticks, three
            // calls return countdown, the third leaves the phase at racing, and the fourth is the
            // first to advance the clock.
            if (s.countdown_remaining > 0) s.countdown_remaining -= 1;
            if (s.countdown_remaining == 0) s.phase = ORVANE_RACE_PHASE_RACING;
            return ORVANE_RACE_PHASE_COUNTDOWN;
        default:
            return ORVANE_RACE_PHASE_NONE;
    }
}

int orvane_race_session_commit_motion(orvane_race_session* session, const orvane_race_progress_sample* sample) {
    if (session == nullptr || sample == nullptr || session->points == nullptr) return 0;
    orvane_race_session& s = *session;
    if (!s.motion_pending || s.phase != ORVANE_RACE_PHASE_RACING) return 0;
    s.motion_pending = 0;
    // Runs ahead of the early return below, so in modes 2 and 3 a driver that stands still can
    // still update its zone.
    source_sample_checkpoint(session, sample);

    const int64_t dx = static_cast<int64_t>(sample->sample_to_x) - sample->sample_from_x;
    const int64_t dy = static_cast<int64_t>(sample->sample_to_y) - sample->sample_from_y;
    if ((dx == 0 && dy == 0) || sample->sample_cell_valid == 0) return 1;
    if (s.route_mode == 1) {
        // A longer move is a placement (a rescue or a teleport), not driving.
        if (dx > kMaxStepComponent || dx < -kMaxStepComponent || dy > kMaxStepComponent || dy < -kMaxStepComponent ||
            dx * dx + dy * dy > kMaxStepSquared) {
            return 1;
        }
    }
    // The order matters: a move that passes the last route point can arm the finish and cross the
    // line in the same tick.
    advance_route(session, sample, dx, dy);
    if (s.route_mode == 1) commit_finish_crossing(session, sample);
    return 1;
}

void source_sample_checkpoint(orvane_race_session* session, const orvane_race_progress_sample* sample) {
    if (session == nullptr || sample == nullptr) return;
    orvane_race_session& s = *session;
    if (s.route_mode == 1 || sample->sample_cell_valid_again == 0) return;
    if (zone_sample_ignored(sample)) return;
    const uint8_t cell = sample->sample_cell;
    follow_zone(session, cell);

    // The zone has already been followed; from here on only the lap line is at stake. Mode 3 stops
    // here because init requires progress_mode to equal route_mode.
    if ((cell & kFinishZoneBit) == 0 || s.progress_mode != 2 || sample->sample_hop_mode == kRescueLiftHopMode) return;
    const int16_t from = static_cast<int16_t>(sample->sample_from_y / 65536);
    const int16_t to = static_cast<int16_t>(sample->sample_to_y >> 16);
    const int16_t line = static_cast<int16_t>(s.finish_line_y_q16 >> 16);
    // Racing direction is falling y. With the line at 100, a move from 99 to 100 is backward and
    // one from 100 to 99 is forward; a move that stays on one side matches neither branch.
    if (from < line && line <= to) {
        // Backwards over the line: the lap byte drops, but never below 0x74.
        if (s.lap_raw > kLapRawFloor) s.lap_raw -= 1;
        s.finish_armed = 0;
    } else if (from >= line && line > to) {
        const uint8_t old = s.lap_raw;
        s.lap_raw = static_cast<uint8_t>(old + 1);
        // Overrides the zone that follow_zone has just set. It comes before the repeat test, so a
        // crossing that earns no lap still restarts the zones.
        s.checkpoint_raw = 0;
        s.checkpoint_next_index = s.point_count < 2 ? 0 : 1;
        // Reaching 0x81 stores 0x8100. Backing over the line lowers the byte to 0x80, and the next
        // forward crossing scores 0x8100 again, which is not higher, so no second lap is recorded.
        const uint16_t progress = static_cast<uint16_t>(s.lap_raw << 8);
        // A crossing already counted once (after driving back over the line) counts nothing.
        if (progress <= s.max_progress_raw) return;
        s.max_progress_raw = progress;
        if (s.lap_raw == 0x80) {
            s.lap_started = 1;  // lap 1 keeps the ticks before the start line
        } else if (old >= 0x80 && old <= 0xFE) {
            // The step from 0x80 to 0x81 closes lap 1, the one from 0x81 to 0x82 closes lap 2.
            record_lap(session);
        }
    }
}

void commit_finish_crossing(orvane_race_session* session, const orvane_race_progress_sample* sample) {
    if (session == nullptr || sample == nullptr) return;
    orvane_race_session& s = *session;
    // Arming needs the last route point to be passed, so weaving back and forth over the line
    // gains no laps.
    if (!s.finish_armed) return;
    // A move that ends exactly on the line does not count, but the next one leaving it upwards
    // does, so one passage is not counted twice.
    if (!(sample->sample_from_y >= s.finish_line_y_q16 && sample->sample_to_y < s.finish_line_y_q16)) return;
    s.finish_armed = 0;
    // The first armed crossing opens lap 1 instead of closing one, and the lap clock starts there.
    // Crossing at tick 130 and again at 1330 gives a first lap of 1200.
    if (!s.lap_started) {
        s.lap_started = 1;
        s.lap_start_ticks = s.elapsed_ticks;
        return;
    }
    record_lap(session);
}

int orvane_race_session_resample_checkpoint(orvane_race_session* session, const orvane_race_progress_sample* sample) {
    if (session == nullptr || sample == nullptr || session->points == nullptr) return 0;
    const orvane_race_session& s = *session;
    // Hop mode 6 also makes source_sample_checkpoint stop before the lap line, so this call can
    // move the zone but not the lap byte.
    if (sample->sample_hop_mode != kRescueLiftHopMode || s.motion_pending || s.phase != ORVANE_RACE_PHASE_RACING ||
        s.route_mode == 1) {
        return 0;
    }
    source_sample_checkpoint(session, sample);
    return 1;
}

int orvane_race_session_update_finished_checkpoint(orvane_race_session* session,
                                                   const orvane_race_progress_sample* sample) {
    if (session == nullptr || sample == nullptr || session->points == nullptr) return 0;
    orvane_race_session& s = *session;
    if (s.phase != ORVANE_RACE_PHASE_FINISHED || s.motion_pending) return 0;
    // Goes to follow_zone directly, which leaves the lap byte and the recorded times as they were
    // at the finish. An ignored sample is still reported as accepted.
    if (s.route_mode != 1 && sample->sample_cell_valid_again != 0 && !zone_sample_ignored(sample)) {
        follow_zone(session, sample->sample_cell);
    }
    return 1;
}

int orvane_race_session_apply_rescue(orvane_race_session* session) {
    if (session == nullptr || session->points == nullptr || session->point_count == 0) return 0;
    orvane_race_session& s = *session;
    if (s.phase != ORVANE_RACE_PHASE_RACING || s.motion_pending) return 0;
    const uint64_t count = s.point_count;
    // next_route_index itself stays put, so a second rescue without progress gives the same target
    // and charges the penalty again.
    const uint64_t n = s.next_route_index % count;
    const uint64_t p = (n + count - 1) % count;
    const orvane_route_point& next = s.points[n];
    const orvane_route_point& previous = s.points[p];
    // Shifting as unsigned keeps negative coordinates well defined: -2 becomes 0xFFFE0000, which
    // reads back as -2.0 in 16.16.
    s.rescue_x_q16 = static_cast<int32_t>(static_cast<uint32_t>(previous.x) << 16);
    s.rescue_y_q16 = static_cast<int32_t>(static_cast<uint32_t>(previous.y) << 16);
    s.rescue_heading = orvane_route_bearing(next.x - previous.x, next.y - previous.y);
    s.rescue_count += 1;
    // lap_start_ticks is not moved along, so the penalty lengthens both the open lap and the
    // total.
    s.elapsed_ticks += s.rescue_penalty_ticks;
    return 1;
}

uint32_t orvane_race_session_total_ticks(const orvane_race_session* session) {
    // Mode 3 does not set lap_started, so its total stays 0.
    if (session == nullptr || !session->lap_started) return 0;
    const orvane_race_session& s = *session;
    if (s.elapsed_ticks < s.lap_start_ticks) return 0;
    uint32_t total = 0;
    if (s.phase == ORVANE_RACE_PHASE_FINISHED) {
        for (unsigned i = 0; i < s.lap_count && i < ORVANE_RACE_MAX_LAPS; ++i) total += s.lap_ticks[i];
        return total;
    }
    // The open lap plus the closed ones: with laps of 1200 and 1150 and 300 ticks since the last
    // crossing, the total is 2650.
    total = s.elapsed_ticks - s.lap_start_ticks;
    for (unsigned i = 0; i < s.laps_completed && i < ORVANE_RACE_MAX_LAPS; ++i) total += s.lap_ticks[i];
    return total;
}

uint32_t orvane_race_session_current_lap_ticks(const orvane_race_session* session) {
    if (session == nullptr || !session->lap_started || session->phase == ORVANE_RACE_PHASE_FINISHED) return 0;
    if (session->elapsed_ticks < session->lap_start_ticks) return 0;
    // record_lap moves lap_start_ticks up to the clock, so this reads 0 right after a lap closes.
    return session->elapsed_ticks - session->lap_start_ticks;
}
