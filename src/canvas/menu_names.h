// Player-facing names of drivers, courses and cups for the menus, and the 1-5 stat bars of
// drivers and karts: from the stored names document (parsed once, lazily) and from the 3D driver
// and kart rows of the shell's content pack. Main thread only; all storage is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/driver_3d_row.h"
#include "pack/kart_3d_row.h"

// The stored document (generated into the build from src/canvas/menu_names.json).
extern const char orvane_embed_menu_names_json[];
extern const unsigned int orvane_embed_menu_names_json_size;

enum : uint32_t {
    ORVANE_MENU_NAMES_CAPACITY = 96,
    ORVANE_MENU_NAMES_3D_CAPACITY = 64,
};

// Parses a names document of `length` bytes; only a complete, valid one replaces the table.
int orvane_menu_names_parse(const char* text, size_t length);

// Refreshes the 3D caches from the content pack (none empties both); returns the karts cached.
int orvane_menu_names_set_3d_drivers(const orvane_asset_pack* pack);
// The seam the 3D listers feed: replaces both caches with the given rows (at most 64 of each).
int orvane_menu_names_set_3d_rows(const orvane_driver_3d_row* drivers, size_t driver_count,
                                  const orvane_kart_3d_row* karts, size_t kart_count);

const char* orvane_menu_driver_name(uint32_t driver_id);
const char* orvane_menu_course_name(uint32_t course_id);
const char* orvane_menu_cup_name(uint32_t cup);
int orvane_menu_driver_stats(uint32_t driver_id, int32_t* speed, int32_t* weight);
const char* orvane_menu_kart(uint32_t kart_id, int32_t ratings[3]);

// Tests only: forgets the parsed table so the next lookup parses the stored document again.
void orvane_menu_names_reset_for_tests();

// The race screens' small texts, shared by the race hosts and the modern menus.
// A results action by index (taken modulo 256): Try Again, Change Course, Change Driver, Replay,
// Quit, anything else Continue.
const char* modern_menu_host_result_action_label(uint32_t index);
// Centiseconds as "m:ss.hh"; the formatter's result.
int modern_menu_host_format_time(char* buffer, size_t size, uint32_t centiseconds);
