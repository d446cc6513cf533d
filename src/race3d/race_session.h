// The race3d module: 3D racing: the racer (`racer`), the computer driver over the shared route
// geometry (`cpu_driver`, `route_geometry`), the aid runs' route, item and hazard pilots
// (`route_aid*`), the per-tick input words (`local_input`), the 3D Time Trial (`time_trial`), its
// replays and ghosts (`mesh_replay`), the record files (`record_files`), the replay verify command
// (`replay_verify`), the local race of two to eight racers (this header), Battle (`battle`,
// `battle_pilot`) and the Grand Prix cup (`gp_cup`).
//
// One local 3D race of two to eight racers on a mesh course: Grand Prix and Quick Run (one human,
// seven computer racers), VS (two to four humans) and Battle (one to four humans among up to
// eight). The record owns every racer's run record and computer driver, the optional item and
// course-actor worlds, the Battle state, the finish order and the standings, and advances them
// all in one transactional tick: a refused tick leaves the race exactly as it was. The record is
// caller-owned and flat (no heap); a tick works on the two worlds in place and keeps them as
// they were in `scratch`, to put them back unless it commits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "race3d/battle.h"
#include "race3d/cpu_driver.h"
#include "race3d/local_input.h"
#include "race3d/racer.h"
#include "race3d_state/item_world.h"

constexpr uint32_t ORVANE_MESH_RACE_RACERS = 8;
constexpr uint32_t ORVANE_MESH_RACE_REPORT = 14;
constexpr uint8_t ORVANE_MESH_RACE_NO_PLACE = 0xFF;

// Mode bits (Time Trial, 2, is not a race of this record).
constexpr uint32_t orvane_mesh_mode_gp = 1;
constexpr uint32_t orvane_mesh_mode_time_trial = 2;
constexpr uint32_t orvane_mesh_mode_quick = 4;
constexpr uint32_t orvane_mesh_mode_vs = 8;
constexpr uint32_t orvane_mesh_mode_battle = 16;

// The items and the course actors of a race with their per-tick event blocks.
struct orvane_mesh_race_worlds {
    orvane_mesh_items items;
    orvane_mesh_item_events item_events;
    orvane_mesh_course_actors actor_world;
    orvane_mesh_course_actor_events actor_events;
};

// Everything of a race but its worlds: what one tick copies, changes and commits.
struct orvane_mesh_race_core {
    const orvane_course_3d* course;                                      // not owned
    const orvane_mesh_kart_rules* kart_rules;                            // the default, not owned
    const orvane_mesh_kart_rules* racer_rules[ORVANE_MESH_RACE_RACERS];  // null = the default
    int32_t fall_height;
    int32_t grid[ORVANE_MESH_RACE_RACERS];
    uint32_t mode;
    uint32_t human_count;  // humans are racers 0 .. human_count - 1
    uint32_t lap_stages;   // 1 + the highest checkpoint stage (0 in Battle)
    orvane_mesh_cpu cpu[ORVANE_MESH_RACE_RACERS];
    orvane_mesh_time_trial racers[ORVANE_MESH_RACE_RACERS];
    uint32_t tick;
    uint32_t racer_count;
    uint32_t finished_count;
    uint8_t finish_order[ORVANE_MESH_RACE_RACERS];  // racer per place, 0xFF = not given
    uint8_t finish_rank[ORVANE_MESH_RACE_RACERS];   // 1-based, 0 = not finished
    uint8_t placed_at_end[ORVANE_MESH_RACE_RACERS];
    uint8_t standings_order[ORVANE_MESH_RACE_RACERS];
    uint8_t standings_rank[ORVANE_MESH_RACE_RACERS];
    uint8_t over;
    uint8_t items_enabled;  // 0 or 1
    uint8_t route_mask;     // humans driven by their computer driver this tick (Ramshot)
    uint8_t freeze_ended_mask;
    const orvane_mesh_item_rules* item_rules;  // null until items are enabled
    orvane_mesh_battle battle;
    orvane_mesh_battle_output battle_output;
    uint8_t respawn_wait[ORVANE_MESH_RACE_RACERS];    // Battle: ticks before an eliminated racer returns
    uint8_t freeze_started[ORVANE_MESH_RACE_RACERS];  // Battle: a respawn freeze not yet reported
    const orvane_mesh_course_actors_config* actors;   // null until actors are enabled
    const orvane_mesh* collision_mesh;                // null = the course's own tables
    // The course whose declared item rules a committed tick checked (null: none yet), whether
    // it declares them, and whether it declares source actors: later ticks on the same course
    // take those checks as made.
    const orvane_course_3d* rules_checked_course;
    uint8_t items_declared;
    uint8_t actors_declared;
    // Whether the worlds are the ones a committed racing tick checked and left (1), on the actor
    // configuration it checked them with and at the ticks of race, item world and actor world it
    // left: the next tick that finds them so takes them as checked. 0: none yet.
    uint8_t worlds_checked;
    const orvane_mesh_course_actors_config* worlds_checked_actors;
    uint32_t worlds_checked_ticks[3];
};

struct orvane_mesh_race : orvane_mesh_race_core {
    orvane_mesh_race_worlds worlds;
    orvane_mesh_race_worlds scratch;  // the tick's saved worlds and its events; meaningless between ticks
};

// Statuses are orvane_mesh_status codes; messages "3D race mode=%u course=%u tick=%u racer=%u:
// %s (%s)" or the called part's own. The out record is written only on success.
int orvane_mesh_race_init_mode(orvane_mesh_race* out, const orvane_course_3d* course,
                               const orvane_mesh_kart_rules* kart_rules, uint32_t mode, uint32_t human_count,
                               uint32_t racer_count, const int32_t* grid_values, char* message, size_t message_size);
// VS with `count` humans.
int orvane_mesh_race_init(orvane_mesh_race* out, const orvane_course_3d* course, const orvane_mesh_kart_rules* kart_rules,
                          uint32_t count, const int32_t* grid_values, char* message, size_t message_size);
// Only before the first tick; null unbinds.
int orvane_mesh_race_set_racer_rules(orvane_mesh_race* race, uint32_t racer, const orvane_mesh_kart_rules* rules,
                                     char* message, size_t message_size);
int orvane_mesh_race_enable_items(orvane_mesh_race* race, const orvane_mesh_item_rules* item_rules, uint32_t seed,
                                  char* message, size_t message_size);
int orvane_mesh_race_enable_actors(orvane_mesh_race* race, const orvane_mesh_course_actors_config* config,
                                   char* message, size_t message_size);
// One tick: inputs[racer_count], item_inputs[human_count] or null, reports[racer_count][14].
int orvane_mesh_race_tick_items(orvane_mesh_race* race, const uint32_t* inputs,
                                const orvane_course_3d_item_input* item_inputs, uint8_t (*reports)[ORVANE_MESH_RACE_REPORT],
                                char* message, size_t message_size);
int orvane_mesh_race_tick(orvane_mesh_race* race, const uint32_t* inputs, uint8_t (*reports)[ORVANE_MESH_RACE_REPORT],
                          char* message, size_t message_size);
// 1 with the racer's result time (estimated 1 for an unfinished Grand Prix or Quick Run racer), 0 none.
int orvane_mesh_race_result_ticks(const orvane_mesh_race* race, uint32_t racer, uint32_t* ticks, uint32_t* estimated);
// The Battle checksum after a tick; 0 outside Battle.
uint64_t orvane_mesh_race_battle_checksum(const orvane_mesh_race* race);
// Its constants: they never change once replays compare them.
constexpr uint64_t ORVANE_MESH_BATTLE_CHECKSUM_START = 0xBB67AE8584CAA73Bull;
constexpr uint64_t ORVANE_MESH_BATTLE_CHECKSUM_BYTE = 0x9E3779B97F4A7C15ull;
constexpr uint64_t ORVANE_MESH_BATTLE_CHECKSUM_WORD = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t ORVANE_MESH_BATTLE_CHECKSUM_PRIME = 0x100000001B3ull;

// A racer's progress: (laps x lap stages + stage) x 65536 + the Q16 place between its gate and the next.
uint64_t orvane_mesh_race_progress(const orvane_mesh_race_core& race, uint32_t racer);
// The racer view the tick drives: the race's course, the racer's rules, its grid row and run record.
orvane_mesh_racer orvane_mesh_race_view(const orvane_mesh_race_core& race, uint32_t racer);

// The Battle pilot of a computer racer for one tick, on the committed race: 0 with the driving
// input (steering low, buttons high) and item input written, 1 invalid, 2 unsupported, or the
// patrol's status. Messages "3D Battle course=%u tick=%u racer=%u pilot: %s".
int orvane_mesh_battle_pilot(const orvane_mesh_race* race, uint32_t racer, uint32_t* driving,
                             orvane_course_3d_item_input* item_input, char* message, size_t message_size);
// Whether a racer may be hunted.
bool orvane_mesh_battle_pilot_eligible(const orvane_mesh_race_core& race, const orvane_mesh_items& items,
                                       uint32_t racer, bool require_unshielded);
