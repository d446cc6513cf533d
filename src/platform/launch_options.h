// Launch options: command-line words that override settings for one run, never saved.
#pragma once

#include <cstdint>

#include "platform/settings.h"

struct orvane_settings_overrides {
    orvane_settings settings;             // the given values, over the defaults
    uint8_t given[ORVANE_SETTING_COUNT];  // given[id]: that setting was given
    const char* mod_directory;            // the --mods-dir word itself, or null
    uint8_t no_mods;
    uint8_t mods_given;  // the ids are in settings.mods
    uint8_t watch_mods;
    uint8_t watch_mods_given;
    uint8_t asset_sources_given;  // 1 drivers, 2 items, 4 courses
};

// Reads `count` words into the override record (reset first). 1 when every word was
// accepted; 0 at the first that was not, with one line in `message` (96 bytes, may be null).
int orvane_settings_cli(int count, const char* const* words, orvane_settings_overrides* overrides, char* message);
// The same, with the index of the refused option word in `refused` (-1 when none was refused).
int orvane_settings_cli_at(int count, const char* const* words, orvane_settings_overrides* overrides, char* message,
                           int* refused);
// Copies the overridden mods, asset sources and masked settings into `settings`.
int orvane_settings_apply(orvane_settings* settings, const orvane_settings_overrides* overrides);
int append_launch_mod(orvane_settings_overrides* overrides, const char* id, char* message);
// The switch setting a word names, with its value; ORVANE_SETTING_COUNT when it names none.
orvane_setting_id switch_option(const char* word, int* value);
