// The handheld cartridge's header and its file system: the name table and allocation table of
// the cartridge (and of every archive inside it) become one flat table of full paths, so every
// later step finds a file by its path. Every read is range-checked; every fault leaves through
// ri_fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

struct wrz_cartridge_header {
    char title[13];     // up to 12 printable characters
    char game_code[5];  // exactly 4 printable characters
    uint32_t version;
    uint32_t name_table_offset;
    uint32_t name_table_size;
    uint32_t allocation_table_offset;
    uint32_t allocation_table_size;
};

// Longest stored path, terminator included.
constexpr size_t WRZ_PATH_CAPACITY = 128;

struct wrz_file_row {
    char path[WRZ_PATH_CAPACITY];  // '/'-separated, no leading '/'
    const uint8_t* data;           // borrowed from the image or the archive's decoded bytes
    uint64_t size;
};

struct wrz_file_table {
    char name[WRZ_PATH_CAPACITY];  // "ROM", or the archive's path; names the table in messages
    wrz_file_row* rows;            // inside rows_buffer
    uint64_t count;
    ri_buffer* rows_buffer;  // the context's; freed with the context or by wrz_table_free
    ri_buffer* decoded;      // an archive's decompressed bytes, which the rows borrow; or null
};

// What the table builder reads: allocation-table offsets count from the data view's start.
struct wrz_fs_source {
    const char* name;
    ri_bytes name_table;
    ri_bytes allocation_table;
    ri_bytes data;
};

// Limits of one file system.
constexpr uint64_t WRZ_MAX_FILES = 4096;
constexpr uint32_t WRZ_MAX_DIRECTORIES = 4096;
constexpr uint64_t WRZ_MAX_PATH = 126;  // before a directory's '/' is added
constexpr uint32_t WRZ_MAX_DEPTH = 32;

// CRC-16 with initial value 0xFFFF and the reflected polynomial 0xA001, no final XOR.
uint16_t wrz_crc16(const uint8_t* data, size_t length);

// 1 when the image holds at least 512 bytes and the CRC-16 of bytes 0x000..0x15D equals the
// u16 at 0x15E; 0 otherwise (also for null). Never fails the import.
int wrz_header_valid(const uint8_t* image, uint64_t size);

// Checks the header's CRC and its title and game code texts and fills `out` (zeroed first).
void wrz_header(ri_context* ctx, const uint8_t* image, uint64_t size, wrz_cartridge_header* out);

// The cartridge's own file table, named "ROM" (every file must be named).
wrz_file_table* wrz_rom_fs(wrz_file_table* out, ri_context* ctx, const uint8_t* image, uint64_t size,
                           const wrz_cartridge_header* header);

// The shared table builder. With anonymous files allowed, a source whose names reach no file
// lists every allocation entry as "#0", "#1", ...
void wrz_build_table(ri_context* ctx, const wrz_fs_source& source, int allow_anonymous, wrz_file_table* out);

// 1 when a row's path equals `path` byte for byte (the first such row), copying its view into
// `out` when that is not null; 0 otherwise, with `out` untouched.
int wrz_find(const wrz_file_table* table, const char* path, ri_bytes* out);

// The first row's view for `path`; "%s: missing %s" (table name, path) when there is none.
ri_bytes wrz_file(ri_context* ctx, const wrz_file_table* table, const char* path);

// Frees the table's rows and its decoded archive bytes before the context ends (a unit that
// opened an archive releases it); the table is emptied. Views taken from it die with it.
void wrz_table_free(ri_context* ctx, wrz_file_table* table);
