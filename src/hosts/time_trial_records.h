// The records of one course as the classic records page shows them: personal bests merged with
// the target times, the course's own ghost, the two received slots and the library; the erase
// operations; and the ghost choices handed to the frontend flow. Drawing lives with the menus.
#pragma once

#include <cstdint>

#include "hosts/ghost_library.h"
#include "hosts/personal_best.h"
#include "hosts/time_trial_results.h"
#include "pack/asset_pack.h"
#include "pack/records_rules.h"

struct orvane_time_trial_records {
    uint32_t course;  // 0: empty record
    orvane_personal_best_table personal_bests;
    orvane_time_trial_result_row board[6];
    uint8_t board_valid;  // the course has target times and board holds the merge
    uint32_t personal_best_status;
    uint32_t ghost_status;
    uint32_t ghost_time;
    uint32_t ghost_driver;
    uint32_t ghost_roster_driver;
    orvane_time_trial_ghost_exchange received[2];
    const char* notice;  // placed by the shell after an export or a receive
    uint8_t erase_failed;
    uint8_t ghost_needs_other_mods;
    orvane_time_trial_ghost_library library;
    orvane_records_ghost_rules ghost_rules;
    uint8_t ghost_rules_valid;
    uint8_t received_count;  // slots holding a file
};

// Ghost choice bits: the own ghost, received slot 1, received slot 2.
enum : uint8_t { ORVANE_GHOST_CHOICE_OWN = 1,
                 ORVANE_GHOST_CHOICE_RECEIVED_1 = 2,
                 ORVANE_GHOST_CHOICE_RECEIVED_2 = 4 };

// 1 with the record filled, or 0 with it untouched.
int orvane_time_trial_records_load(const orvane_asset_pack* pack, uint32_t course_id, uint32_t character_id,
                                   const char* data_directory, orvane_time_trial_records* out);
// 1 when the course's ghost file of the current record suffix is gone.
int orvane_time_trial_records_erase_ghost(const char* data_directory, uint32_t course_id);
// 1 only when both the ".pb" and the ".ghost" files are gone.
int orvane_time_trial_records_erase(const char* data_directory, uint32_t course_id);
uint8_t orvane_time_trial_records_ghost_choices(const orvane_time_trial_records* records);
