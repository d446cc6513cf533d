// The Tundrel importer's entry and its summary, which the game-import job reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"

// Converter version, the generated mod's version number.
constexpr uint32_t TNDL_CONVERTER_VERSION = 24;

struct tova_tndl_import_summary {
    uint32_t courses;
    uint32_t battle_stages;
};

// Imports a Tundrel dump in any byte order: 1 done, 0 failed (message), -1 cancelled.
int tova_tndl_import(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                     size_t message_size);
