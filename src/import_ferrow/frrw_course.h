// Content ids of converted courses and cups (the conversion's entry is in frrw_converters.h).
#pragma once

#include <cstdint>

// Course n (0..37, the course table order) and race cup c (0..7).
constexpr uint32_t FRRW_COURSE_ID_BASE = 0x514A4401;
constexpr uint32_t FRRW_CUP_ID_BASE = 0x514A4301;
