// The records the Ferrow import groups hand to the converters of courses, drivers, karts,
// effects, sound and item art, and those converters' entries. A record names texts that live
// in the import state or the group tables; nothing here owns memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/wrz_fs.h"

struct frrw_course_job {
    const char* folder;
    const char* course_name;
    const char* cup_name;  // "Battle Stages" for a battle stage
    uint32_t course_index;
    uint32_t battle;  // 1 for a battle stage
    uint32_t cup;
    uint32_t slot;
    uint32_t song_plus_one;
};

struct frrw_driver_job {
    const char* folder;
    const char* code;
    const char* driver_name;
    uint32_t driver_index;
    uint32_t character;
    uint32_t driver_id;
    uint32_t driver_class;
    uint32_t archive;  // 0 "data/KartModelSub.carc", 1 "data/KartModelMain.carc"
};

struct frrw_kart_job {
    uint32_t kart_index;
    const char* kart_name;
    const char* kart_folder;
    const char* kart_code;
    const frrw_driver_job* owner;
    const frrw_driver_job* owners;  // all 13
    uint64_t owner_count;
};

// One course into the sections of the 3D course format.
void frrw_course_convert(ri_context* ctx, const wrz_file_table* table, const frrw_course_job* job);
// One driver; appends its binding row.
void frrw_driver_convert(ri_context* ctx, const wrz_file_table* table, const frrw_driver_job* job,
                         ri_buffer* bindings);
void frrw_kart_convert(ri_context* ctx, const wrz_file_table* table, const frrw_kart_job* job);
void frrw_kart_shadow(ri_context* ctx, const wrz_file_table* table, const frrw_kart_job* job, ri_buffer* shadows);
void frrw_effects(ri_context* ctx, const wrz_file_table* table, ri_buffer* shadows, uint32_t shadow_count);
// The item art of the given item profiles; returns how many binding rows it appended.
uint32_t frrw_item_art(ri_context* ctx, const wrz_file_table* table, const uint32_t* profile_ids, size_t profile_count,
                       ri_buffer* bindings);
// One sequence of the sound archive (content id sequence + 1).
void frrw_sound_sequence(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, uint32_t sequence,
                         uint32_t follow_up);
// The sound set of the given drivers.
void frrw_sound_set(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, const uint32_t* driver_ids,
                    const uint32_t* characters, size_t driver_count);
