// The first run: makes sure a usable game.pack exists before the game starts. A current pack
// is only read (into the start-up cache, behind the loading window). Without a pack a setup
// window asks for the player's cartridge dump (file dialog or drop), converts it on a "rom
// import" thread and, on a genuinely first start, asks three preferences. A pack from an older
// importer is offered for conversion again. Developer smoke runs take the same flow hidden.
#pragma once

#include <cstddef>

#include "import/rom_file.h"

// The importer version this build writes; a pack recording less is offered for conversion.
constexpr unsigned ORVANE_FIRST_RUN_IMPORTER_VERSION = 28;

// `rom`: null asks the player, "-" uses the remembered dump, "keep" keeps any existing pack,
// anything else is a dump to convert. Writes the pack path into the buffer. 1 when a usable pack
// exists there (it may be waiting in the start-up cache, with the loading window open); 0 when
// the player ended the flow without a pack or cancelled the pack read; -1 on failure.
int orvane_first_run(const char* rom, int hidden, char* pack_path, size_t pack_path_size);

// ---- Test seam: the conversion step. The program always converts with the base-game importer
// (identity check included); tests put a conversion of synthetic images here. Null restores it.
void orvane_first_run_use_convert(orvane_rom_convert_fn convert);
