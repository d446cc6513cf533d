// Course maps (QOMD section files): object placements, start, respawn and cannon poses,
// checkpoint gates and their paths, item and CPU point paths, object paths, intro cameras and
// the stage settings, read into one record with every offset, count and cross reference checked.
// Every array lives in the import context and holds at least one (zeroed) element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

constexpr uint32_t FRRW_QOM_MAX_ENTRIES = 4096;

struct frrw_qom_object {
    int32_t position[3];
    int32_t rotation[3];  // fx32 degrees
    int32_t scale[3];
    uint32_t object_id;
    int32_t path_id;  // -1: none
    uint32_t word_3a;
    uint32_t settings[4];
};

struct frrw_qom_pose {
    int32_t position[3];
    int32_t rotation[3];
    int32_t index;
    int32_t extra[2];  // -1 for start and cannon poses
};

struct frrw_qom_checkpoint {
    int32_t left[2];   // x, z
    int32_t right[2];  // x, z
    int32_t key;
    int32_t respawn;
    int32_t section[2];
};

struct frrw_qom_point {
    int32_t x, y, z;
    int32_t radius;
};

struct frrw_qom_point_path {
    uint32_t first;
    uint32_t count;
    int32_t next[8];  // -1: no link
    int32_t previous[8];
};

struct frrw_qom_object_path {
    uint32_t first;
    uint32_t count;
    uint32_t loops;
};

struct frrw_qom_camera {
    int32_t position[3];
    int32_t target_begin[3];
    int32_t target_end[3];
    uint32_t fov_begin;
    uint32_t fov_end;
    uint32_t word_3e;
    uint32_t duration;
    uint32_t intro;
    int32_t path;  // -1: none
    int32_t next;  // -1: none
};

struct frrw_qom_map {
    uint32_t version;
    uint32_t laps;
    uint32_t course_number;
    uint32_t fog_enabled;
    uint32_t fog_mode;
    uint32_t fog_shift;
    int32_t fog_offset;
    uint32_t fog_colour;
    uint32_t light_colours[4];
    frrw_qom_object* objects;
    uint32_t object_count;
    frrw_qom_pose* start_poses;
    uint32_t start_pose_count;
    frrw_qom_pose* respawn_poses;
    uint32_t respawn_pose_count;
    frrw_qom_pose* cannon_poses;
    uint32_t cannon_pose_count;
    frrw_qom_checkpoint* checkpoints;
    uint32_t checkpoint_count;
    frrw_qom_point_path* checkpoint_paths;
    uint32_t checkpoint_path_count;
    frrw_qom_point_path* item_paths;
    uint32_t item_path_count;
    frrw_qom_point_path* cpu_paths;
    uint32_t cpu_path_count;
    frrw_qom_point* item_points;
    uint32_t item_point_count;
    frrw_qom_point* cpu_points;
    uint32_t cpu_point_count;
    uint32_t battle_cpu;  // 1: the CPU data came from MEPO/MEPA
    frrw_qom_object_path* object_paths;
    uint32_t object_path_count;
    int32_t (*path_points)[3];
    uint32_t path_point_count;
    int32_t* path_durations;
    frrw_qom_camera* cameras;
    uint32_t camera_count;
};

// Reads one course map; `name` prefixes every failure line.
frrw_qom_map* frrw_qom(frrw_qom_map* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name);
