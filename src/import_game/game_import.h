// Importing the player's own dumps of the two further games: the dump is read (raw or from a
// ZIP archive), recognised as Tundrel (any of its byte orders) or handed to the Ferrow
// importer, and the pack it yields is installed as a generated content mod (a folder named
// after the mod id holding "content.pack" and "mod.json"). Offered as the command
// "--import-game ROM [MODS_DIR]" and as a background job that the shell polls once a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_thread.h>

#include "import/import_engine.h"
#include "import/pack_build.h"
#include "import_ferrow/frrw_import.h"
#include "import_tundrel/tndl_import.h"

// Largest dump read, and longest path composed.
constexpr size_t ORVANE_GAME_IMPORT_READ_LIMIT = 0x4000000;  // 64 MiB
constexpr size_t ORVANE_GAME_IMPORT_PATH_MAX = 4095;
constexpr size_t ORVANE_GAME_IMPORT_MESSAGE_SIZE = 512;

constexpr char ORVANE_FERROW_MOD_ID[] = "ferrow-content";
constexpr char ORVANE_TUNDREL_MOD_ID[] = "tundrel-content";

struct orvane_game_import_outcome {
    tova_frrw_import_summary ferrow;
    tova_tndl_import_summary tundrel;
    uint32_t tundrel_dump;                             // 1 when the dump was a Tundrel dump
    char mod_folder[ORVANE_GAME_IMPORT_PATH_MAX + 1];  // set on success
    char pack_sha256[65];
    // Set when the mod folder's manifest did not read: the line that says where it was kept.
    char kept_aside[2 * ORVANE_GAME_IMPORT_PATH_MAX + 64];
};

struct orvane_game_import {
    char dump_path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    char mods_folder[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    char message[ORVANE_GAME_IMPORT_MESSAGE_SIZE];
    orvane_game_import_outcome outcome;
    SDL_Thread* thread;
    SDL_AtomicInt steps_done;
    SDL_AtomicInt steps_total;
    SDL_AtomicInt cancel;
    SDL_AtomicInt finished;
    int result;  // written before finished is set; read only after
    const struct orvane_game_converters* converters;
};

// The importers a file import runs (the program's are tova_frrw_import and tova_tndl_import).
struct orvane_game_converters {
    int (*ferrow)(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user, tova_rom_import_result* result,
                  tova_frrw_import_summary* summary, char* message, size_t message_size);
    int (*tundrel)(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                   tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                   size_t message_size);
};

// 1 installed, 0 failed with a message, -1 cancelled through the callback.
int orvane_game_import_file(const char* dump_path, const char* mods_folder, ri_progress_fn progress, void* user,
                            orvane_game_import_outcome* outcome, char* message, size_t message_size);

// The summary line of a successful import (at most 511 characters); returns its length.
int orvane_game_import_summary(const orvane_game_import_outcome* outcome, char* text);

// "--import-game ROM [MODS_DIR]": -1 when the command line is not this command's; else the
// exit code (0 installed, 1 import failed, 2 wrong usage or no usable mods folder).
int orvane_game_import_command(int argc, char** argv);

// "1.0.%u" with the converter version of the mod id (Tundrel's for "tundrel-content", Ferrow's
// otherwise); returns the text's length.
int orvane_game_import_version(const char* mod_id, char* buffer, size_t size);

// The remembered dump of the mod id's game; 1 when one was read.
int orvane_game_import_stored_rom(const char* mod_id, char* buffer, size_t capacity);

// The folder of a generated mod (`mod_id`) in `mods_folder` that an interrupted import of an
// older build left half-made (its pack or temporaries, but no "mod.json") is mended when its
// "mod.json.importing" is whole, names the mod and its "content.pack" is there; else it is kept
// aside as ".<mod_id>.bad[-n]" beside it, which mod discovery skips. A folder whose "mod.json"
// does not read or parse is kept aside the same way, since it would block every import. 1 with
// one line in `message` when any was done; 0 when nothing was to do (or the folder could not be
// moved).
int orvane_game_import_mend(const char* mods_folder, const char* mod_id, char* message, size_t message_size);

// A running job, or null when a path is too long, memory runs out or no thread starts.
orvane_game_import* orvane_game_import_start(const char* dump_path, const char* mods_folder);
// 2 while running; once finished, copies the message and returns the result (1, 0, -1).
int orvane_game_import_poll(orvane_game_import* job, uint32_t* steps_done, uint32_t* steps_total, char* message,
                            size_t message_size);
// The installed mod's id once the job finished with result 1; else null.
const char* orvane_game_import_mod_id(const orvane_game_import* job);
void orvane_game_import_cancel(orvane_game_import* job);
// Cancels, waits for the thread to end and releases the job; null is fine.
void orvane_game_import_free(orvane_game_import* job);

// ---- Internal entries for tests: the program always uses the importers above. ----

int orvane_game_import_file_with(const char* dump_path, const char* mods_folder, const orvane_game_converters* converters,
                                 ri_progress_fn progress, void* user, orvane_game_import_outcome* outcome,
                                 char* message, size_t message_size);
int orvane_game_import_command_with(int argc, char** argv, const orvane_game_converters* converters, FILE* out,
                                    FILE* err);
orvane_game_import* orvane_game_import_start_with(const char* dump_path, const char* mods_folder,
                                                  const orvane_game_converters* converters);

namespace game_import {
// When set and nonzero for a step, a first import fails there: 0 the hidden folder, 1 the pack,
// 2 the manifest, 3 the move into place.
extern int (*install_fault)(uint32_t step);
}  // namespace game_import
