// One 32-bit value over the observable state of the frontend flow, taken after every tick so that
// a recorded menu session can be verified tick by tick. Constant tables (configuration, sine,
// heading rules, 3D cup rows) are not covered.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"

// The two multipliers every recording depends on: never change them.
constexpr uint32_t ORVANE_FLOW_CHECKSUM_BYTE_MULTIPLIER = 0x2545F491u;
constexpr uint32_t ORVANE_FLOW_CHECKSUM_HALF_MULTIPLIER = 0x9E3779B1u;

// 0 for a null flow.
uint32_t orvane_frontend_flow_checksum(const orvane_frontend_flow* flow);
