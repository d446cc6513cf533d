// The small reports a driver gives to the rest of the race: sound requests, the wrong-way
// watch, and the retire operation that hands a driver over to the drive after the finish.
#pragma once

#include <cstdint>

#include "pack/driver.h"

// Bits of steering_state_flags.
constexpr uint32_t ORVANE_DRIVER_RETIRED = 0x20;
constexpr uint32_t ORVANE_DRIVER_AFTER_FINISH = 0x2000;
constexpr uint32_t ORVANE_DRIVER_WRONG_WAY = 0x400;
// Bits of recovery_requests raised by the wrong-way watch.
constexpr uint16_t ORVANE_REQUEST_WRONG_WAY = 0x1000;
constexpr uint16_t ORVANE_REQUEST_RIGHT_WAY = 0x800;

// 1 when the driver has been retired from control (finished or taken out of the race).
int driver_is_retired(const orvane_driver* driver);

// Queues a sound at full volume (256, pitch 0) through sound_request with a new serial; nothing
// for a retired driver.
void driver_request_sound(orvane_driver* driver, uint16_t sound, uint16_t sound2, uint8_t flag, uint8_t flag2);

// Queues a contact sound whose volume and pitch follow the speed; nothing for a missing driver,
// a sound of 0 or a retired driver.
void orvane_driver_pilot_request_contact_audio(orvane_driver* driver, uint16_t sound, uint8_t flag);

// Compares the driver's facing with the route direction (16-bit angle) and raises a wrong-way
// request (0x1000) when it turns round, or a right-way request (0x800) when it turns back.
void orvane_driver_pilot_wrong_way(orvane_driver* driver, uint16_t route_direction);

// Retires the driver into the drive after the finish.
void orvane_driver_pilot_retire_selected(orvane_driver* driver);
