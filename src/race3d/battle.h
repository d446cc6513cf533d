// Battle scoring in a 3D race: every racer starts with the same balloons, loses one per accepted
// hit (a hit right after another waits one step on its cool-down), is eliminated a set number of
// steps after losing its last one, and the Battle ends when at most one racer keeps balloons.
// Plain record, stepped on a copy and written back only on success; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ORVANE_MESH_BATTLE_RACERS = 8;
constexpr uint16_t ORVANE_MESH_BATTLE_HIT_PENDING = 0x0001;
constexpr uint16_t ORVANE_MESH_BATTLE_HIT_COOLDOWN = 0x8000;

struct orvane_mesh_battle_config {
    uint32_t racer_count;        // 2..8
    uint32_t starting_balloons;  // 1..3
    int32_t elimination_delay;   // steps from the last balloon to elimination, at least 1
};

struct orvane_mesh_battle_elimination {
    uint8_t countdown;  // 0..delay
    uint8_t eliminated;
};

struct orvane_mesh_battle {
    uint8_t racer_count;
    uint8_t starting_balloons;
    int8_t elimination_delay;
    uint8_t reserved0;
    uint16_t hit[ORVANE_MESH_BATTLE_RACERS];  // pending and cool-down bits only
    uint8_t balloons[ORVANE_MESH_BATTLE_RACERS];
    orvane_mesh_battle_elimination elimination[ORVANE_MESH_BATTLE_RACERS];
    uint8_t order[ORVANE_MESH_BATTLE_RACERS];  // racer per place
    uint8_t rank[ORVANE_MESH_BATTLE_RACERS];   // 1-based place per racer
    uint32_t last_tick;
    uint8_t stepped;
    uint8_t over;
    uint8_t reserved1[2];
};

// Racer masks of one step.
struct orvane_mesh_battle_output {
    uint32_t lost;        // lost a balloon
    uint32_t popped;      // lost the last one
    uint32_t eliminated;  // eliminated
};

// 1 ready, 0 refused ("3D Battle tick=0 state=invalid configuration").
int orvane_mesh_battle_init(orvane_mesh_battle* out, const orvane_mesh_battle_config* config, char* message,
                            size_t message_size);
// 1 stepped (or a repeated tick or an over Battle: zero output), 0 refused with the record as it was.
int orvane_mesh_battle_step(orvane_mesh_battle* battle, uint32_t tick, uint32_t hit_mask,
                            orvane_mesh_battle_output* out, char* message, size_t message_size);
// 1 when the record keeps every rule the step checks before it runs.
int orvane_mesh_battle_valid(const orvane_mesh_battle* battle);
// The racers that still hold balloons.
uint32_t orvane_mesh_battle_alive(const orvane_mesh_battle& battle);
