// Motions of the course hazard families of a 2D race. Each race copies the race record's
// instance arrays into its own family records and advances them once a tick in a fixed order;
// the course contacts change their states, the presentation draws them, the replay log hashes
// them. A failing motion prints its diagnostic line (naming the race's mode) and fails the tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pack/course_hazards.h"
#include "pack/course_prop.h"
#include "race2d/course_props.h"

// A family: 64 instance slots, the race record's source array, the instance count (at most 64).
struct orvane_lava_bubble_family {
    orvane_hazard_lava_bubble instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_lava_bubble* source;
    uint64_t count;
};
struct orvane_dolmar_family {
    orvane_hazard_dolmar instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_dolmar* source;
    uint64_t count;
};
struct orvane_crab_family {
    orvane_hazard_crab instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_crab* source;
    uint64_t count;
};
struct orvane_seagull_family {
    orvane_hazard_seagull instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_seagull* source;
    uint64_t count;
};
struct orvane_cannonball_family {
    orvane_hazard_cannonball instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_cannonball* source;
    uint64_t count;
};
struct orvane_gulpa_family {
    orvane_hazard_gulpa instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_gulpa* source;
    uint64_t count;
};
struct orvane_snowman_family {
    orvane_hazard_snowman instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_snowman* source;
    uint64_t count;
};
struct orvane_penguin_family {
    orvane_hazard_penguin instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_penguin* source;
    uint64_t count;
};
struct orvane_fantel_family {
    orvane_hazard_fantel instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_fantel* source;
    uint64_t count;
};
struct orvane_mouse_family {
    orvane_hazard_mouse instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_mouse* source;
    uint64_t count;
};
struct orvane_thundercloud_family {
    orvane_hazard_thundercloud instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_thundercloud* source;
    uint64_t count;
    uint8_t strike_stage[2];  // 0 to 8: one for variants 0 and 1, one for 2 and 3
};
struct orvane_falling_star_family {
    orvane_hazard_falling_star instances[ORVANE_HAZARD_FAMILY_MAX];
    const orvane_hazard_falling_star* source;
    uint64_t count;
};

// Copies a family from its source: 1 done, 0 for a count above 64 or a missing source with a
// nonzero count. Every race that carries the families loads them through it.
template <typename Family, typename Record>
bool orvane_hazard_family_load(Family& f, const Record* source, uint64_t count) {
    if (count > ORVANE_HAZARD_FAMILY_MAX || (count != 0 && !source)) return false;
    std::memset(static_cast<void*>(f.instances), 0, sizeof(f.instances));
    f.source = source;
    f.count = count;
    for (uint64_t i = 0; i < count; ++i) f.instances[i] = source[i];
    return true;
}

// The hazard sound list of a race: emptied once a tick before the hazards run; appending to a
// full list fails the appending step.
constexpr uint32_t ORVANE_HAZARD_SOUND_CAPACITY = 64;
struct orvane_hazard_sound_list {
    uint32_t tick_counter;
    uint16_t sounds[ORVANE_HAZARD_SOUND_CAPACITY];
    uint8_t count;
};

// 1 appended, 0 for a missing or full list.
int orvane_hazard_sound_append(orvane_hazard_sound_list* list, uint16_t sound);

// Who is ticking, for the diagnostic lines: the course id and the mode name ("Time Trial",
// "Pallo GP").
struct orvane_hazard_course {
    uint32_t course;
    const char* mode;
};

constexpr uint16_t ORVANE_GULPA_BITE_SOUND = 378;

// The Dolmar thumps of one tick: emptied by the Dolmar tick at its start.
struct orvane_dolmar_thump_list {
    uint32_t tick_counter;
    uint16_t volumes[ORVANE_HAZARD_FAMILY_MAX];
    uint8_t count;
};

// Every motion tick returns 1 on success and 0 on failure (count above 64, an instance out of
// range, a missing sine table for the families that need one).
int orvane_lava_bubble_course_advance(orvane_lava_bubble_family* bubbles, const int32_t* sine);
int orvane_crab_motion_tick(orvane_crab_family* crabs, const int32_t* sine, const orvane_hazard_course* course);
int orvane_seagull_motion_tick(orvane_seagull_family* seagulls, const int32_t* sine,
                               const orvane_hazard_course* course);
int orvane_gulpa_motion_tick(orvane_gulpa_family* plants, uint32_t steering_state_flags,
                             const orvane_hazard_course* course, orvane_hazard_sound_list* sounds);
int orvane_snowman_motion_tick(orvane_snowman_family* snowmen, const orvane_hazard_course* course);
int orvane_penguin_motion_tick(orvane_penguin_family* penguins, const int32_t* sine, size_t sine_length,
                               const orvane_hazard_course* course);
int orvane_fantel_motion_tick(orvane_fantel_family* ghosts, const int32_t* sine, size_t sine_length,
                              const orvane_hazard_course* course);
int orvane_mouse_motion_tick(orvane_mouse_family* mice, const int32_t* sine, size_t sine_length,
                             const orvane_hazard_course* course);

// Dolmar blocks: rise and slam in place (variants 0 to 3) or patrol while raised (4 to 11);
// each slam heard by the listener (not retired, within 512 pixels) appends its volume.
int orvane_dolmar_motion_tick(orvane_dolmar_family* dolmars, const orvane_hazard_course* course, int32_t listener_x,
                              int32_t listener_y, uint32_t listener_flags, orvane_dolmar_thump_list* thumps);
// The 242-tick storm cycle; the strike (flag bit 1) lasts t 234 to 241.
int orvane_thundercloud_motion_tick(orvane_thundercloud_family* clouds, const orvane_hazard_course* course);
// A fall along a parabola, a bounce and a pause.
int orvane_falling_star_motion_tick(orvane_falling_star_family* stars, const orvane_hazard_course* course);

// The cannonball sounds of one tick (382 launch, 383 impact): emptied by the cannonball tick at
// its start.
constexpr uint16_t ORVANE_CANNONBALL_LAUNCH_SOUND = 382;
constexpr uint16_t ORVANE_CANNONBALL_IMPACT_SOUND = 383;
struct orvane_cannonball_sound {
    uint16_t sound;
    uint16_t volume;
    uint8_t launch;
};
struct orvane_cannonball_sound_list {
    orvane_cannonball_sound entries[ORVANE_HAZARD_FAMILY_MAX];
    uint32_t tick_counter;
    uint8_t count;
};

// Where the cannonballs are heard and seen from: the driver's position, its steering state
// flags (bit 5 mutes) and its steering offset as the view angle.
struct orvane_cannonball_listener {
    int32_t x_q16;
    int32_t y_q16;
    uint32_t flags;
    int16_t view_angle;
};

// Waiting, launch, a shrinking 51-tick flight, impact and a 32-tick explosion. A launch is heard
// only when the cannonball projects onto the listener's view.
int orvane_cannonball_motion_tick(orvane_cannonball_family* balls, const orvane_hazard_course* course,
                                  const orvane_cannonball_listener* listener, const int32_t* sine,
                                  size_t sine_length, orvane_cannonball_sound_list* sounds);

// The props' step with their sounds heard from the listener; on failure prints the props'
// failure lines.
int orvane_course_prop_motion_tick(orvane_course_props* props, const int32_t* sine, size_t sine_length,
                                   const orvane_hazard_course* course, const orvane_course_prop_listener* listener);
