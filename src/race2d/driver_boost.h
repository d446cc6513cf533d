// Boosts: the mushroom from the item slot, the start boost of the launch, the boost panels and
// the charged boost after a held drift; how each starts, holds the speed and ends, the sounds
// it queues, and the drift charge that arms the charged boost. The pure steps take the fields
// they change by pointer so that computer racers and items can reuse them.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"
#include "pack/item_rules_valid.h"

constexpr uint16_t ORVANE_START_BOOST_TICKS = 24;
constexpr uint16_t ORVANE_PANEL_BOOST_TICKS = 34;
constexpr uint16_t ORVANE_DRIFT_CHARGE_FULL = 120;
constexpr uint16_t ORVANE_BOOST_SOUND = 125;
constexpr uint16_t ORVANE_BOOST_CHARGED_SOUND = 163;

// Mode 8, exit timer = boost_ticks, flags gain 0x80. 0, or 1 for invalid rules or a null argument.
int orvane_driver_mushroom_begin(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags, const orvane_mushroom_rules* rules);

// Starts a requested mushroom (bit 15 of the item requests) on the ground: status 14, base
// angle 0, the request cleared. 0 (whether or not it started), 1 invalid rules or null.
int orvane_driver_mushroom_consume(uint8_t entry_hop_mode, uint16_t* item_requests, uint8_t* mode,
                                   uint16_t* exit_timer, uint16_t* flags, uint8_t* status, int16_t* base_angle,
                                   const orvane_mushroom_rules* rules);

// Starts a requested start boost (bits 0xA001 of the requests equal to 1): 24 ticks of mode 8.
// *started tells whether it did. 0, or 1 for a null argument.
int orvane_driver_start_boost_consume(uint8_t entry_hop_mode, uint16_t* item_requests, uint8_t* mode,
                                      uint16_t* exit_timer, uint16_t* flags, uint8_t* started);

// A boost panel (materials 0x06 and 0x16) under a driver on the ground: 34 ticks of mode 8,
// status 14. started may be null. 0, or 1 for a null argument.
int orvane_driver_surface_boost(uint8_t entry_hop_mode, uint8_t material, uint8_t* mode, uint16_t* exit_timer,
                                uint16_t* flags, uint8_t* status, uint8_t* started);

// One tick of mode 8: pushes toward max_speed_q16 until the exit timer runs out. False done;
// true for invalid rules or a null argument.
bool orvane_driver_mushroom_tick(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags, orvane_kart_motion_block* kart,
                                 int32_t* acceleration, const orvane_mushroom_rules* rules);

// One tick of mode 12: holds the speed near the speed target plus 192.0. 0, or 1 for null.
int orvane_driver_charged_boost_tick(uint8_t* mode, uint16_t* exit_timer, uint16_t* flags, int32_t speed_target,
                                     orvane_kart_motion_block* kart, int32_t* acceleration);

// The pilot's request handling: a requested mushroom, else a requested start boost, with the
// particles and the boost voice and sound. 1 done (also when nothing started), 0 failure.
int consume_mushroom_request(orvane_driver* driver, uint8_t entry_hop_mode, const orvane_driver_tables* tables);

// Queues the boost voice (when the selected one is nonzero) and sound 125, with second sound
// 163 when bit 0 of the flags before the boost was set. Nothing for a retired driver.
void queue_boost_audio(orvane_driver* driver, const orvane_driver_tables* tables, uint16_t flags_before);

// Counts the charge on the ground while accelerate, hop and a direction are held; resets it
// otherwise. 0; 1 null; 2 hop mode above 1.
int orvane_driver_drift_charge_pre_tick(uint16_t* drift_charge, uint16_t control_word, uint8_t hop_mode);

// Counts the charge every tick; from 120 ticks on, near the speed target, marks the charge held
// (bit 0x40 of the forward flags). 0, or 1 for null.
int orvane_driver_drift_charge_post_tick(uint16_t* drift_charge, uint16_t control_word, int32_t speed,
                                         int32_t speed_target, uint16_t* forward_flags);
