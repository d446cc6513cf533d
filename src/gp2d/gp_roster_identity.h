// The roster identity: the roster's simulation state reduced to one 64-bit FNV-1a value, so
// determinism checks can compare two rosters (or one roster over time) cheaply. Pointers and
// transient per-tick fields are left out. A pure query; nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

constexpr uint64_t ORVANE_GP_ROSTER_IDENTITY_BASIS = 0x14650FB0739D0383ull;

// 0 for a missing roster.
uint64_t orvane_gp_race_roster_identity(const orvane_gp_race_roster* roster);

// The item actor sequences: each field widened to 32 bits and fed as four bytes.
uint64_t hash_green_shell(uint64_t state, const orvane_gp_green_shell& shell);
uint64_t hash_red_shell(uint64_t state, const orvane_gp_red_shell& shell);
uint64_t hash_banana(uint64_t state, const orvane_gp_banana& banana);
