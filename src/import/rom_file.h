// The file side of the base-game import: reading a cartridge dump (raw or from a ZIP archive),
// writing the finished pack through a temporary name, remembering where the dump lives, and
// the command "--import ROM [PACK]".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "import/pack_build.h"

// Size limit of a base-game dump as read (and, for an archive, of the chosen entry).
constexpr size_t ORVANE_ROM_READ_LIMIT = 0x2000000;  // 32 MiB
// Longest path the import composes or accepts.
constexpr size_t ORVANE_ROM_PATH_MAX = 4095;

// Reads a dump under `limit` bytes. A ZIP archive yields its entry chosen by the ";"-separated
// extension list; any other file is returned as it is. Returns 1 with a block from malloc
// (release with free) and its size; 0 with one line in message.
int orvane_rom_read(const char* path, const char* extensions, size_t limit, uint8_t** out_bytes, size_t* out_size,
                    char* message, size_t message_size);

// Imports the supported dump at rom_path into a new pack file at pack_path, which must not
// exist; prints "pack=... sections=... pack_sha256=..." on success. Returns 1 when the pack
// was written; 0 with one line in message. Never replaces a file and leaves no temporary.
int orvane_rom_import_file(const char* rom_path, const char* pack_path, char* message, size_t message_size);

// Reads the dump and runs the title-backgrounds import on it (1 done, 0 failed); saving the
// pack is the caller's.
int orvane_rom_import_title_presentation_read(const char* rom_path, tova_rom_import_result* result, char* message,
                                              size_t message_size);

// Remembers a dump's path (made absolute) in the named file of the data directory. 1 on success.
int orvane_store_rom_path_as(const char* file_name, const char* rom_path);
int orvane_store_rom_path(const char* rom_path);  // "rom-path.txt"

// Reads a remembered path into buffer (at most capacity - 1 bytes, NUL-terminated). 1 when a
// non-empty path without NUL bytes that fits whole was read.
int orvane_stored_rom_path_as(const char* file_name, char* buffer, size_t capacity);
int orvane_stored_rom_path(char* buffer, size_t capacity);  // "rom-path.txt"

// "--import ROM [PACK]": -1 when the command line is not this command's, else the exit code
// (0 done, 1 import failed, 2 wrong usage or no data directory).
int orvane_rom_import_command(int argc, char** argv);

// ---- Internal entries for tests: the program always goes through the functions above. ----

// The conversion step (tova_rom_import in the program).
using orvane_rom_convert_fn = int (*)(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result,
                                      char* message, size_t message_size);

// orvane_rom_import_file with the conversion given and the summary line written to `out`.
int orvane_rom_import_file_with(const char* rom_path, const char* pack_path, orvane_rom_convert_fn convert, FILE* out,
                                char* message, size_t message_size);

// orvane_rom_import_command with the conversion given and both output streams.
int orvane_rom_import_command_with(int argc, char** argv, orvane_rom_convert_fn convert, FILE* out, FILE* err);
