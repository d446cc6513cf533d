// The first run: makes sure a usable game.pack exists before the game starts. A current pack
// is only read (into the start-up cache, behind the loading window). Without a pack a setup
// window asks for the player's cartridge dump (file dialog or drop), converts it on a "rom
// import" thread and, on a genuinely first start, asks three preferences. A pack from an older
// importer is offered for conversion again. Developer smoke runs take the same flow hidden.
#pragma once

#include <cstddef>

#include "import/rom_file.h"

// The status shown when no file dialog can be opened: how to go on without one.
constexpr const char* ORVANE_FIRST_RUN_NO_DIALOG =
    "No file dialog is available here. Drop the ROM onto this window instead, or start the game with: "
    "tova --rom PATH";

// A pack recording an importer version below this build's (RI_CONVERTER_VERSION) is offered
// for conversion again.
// `rom`: null asks the player, "-" uses the remembered dump, "keep" keeps any existing pack,
// anything else is a dump to convert. Writes the pack path into the buffer. 1 when a usable pack
// exists there (it may be waiting in the start-up cache, with the loading window open); 0 when
// the player ended the flow without a pack or cancelled the pack read; -1 on failure.
int orvane_first_run(const char* rom, int hidden, char* pack_path, size_t pack_path_size);

// The --window-scale given on the command line, 0 for none. The setup window is sized like the
// game's window: at this scale, else at the saved one, else at the default, as far as the display
// fits it.
void orvane_first_run_use_window_scale(unsigned scale);

// ---- Test seam: the conversion step. The program always converts with the base-game importer
// (identity check included); tests put a conversion of synthetic images here. Null restores it.
void orvane_first_run_use_convert(orvane_rom_convert_fn convert);

// ---- Test seam: each status the setup screen shows (its text, 1 for an error), in order; null
// stops the reports.
void orvane_first_run_watch_status(void (*watch)(const char* status, int error));
