// Archives (QOBX, usually LZ77-compressed), the two LZ77 stream types and BMG message files of
// the handheld cartridge. An archive opens into the same file table as the cartridge itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/wrz_fs.h"

// The largest archive the opener decompresses.
constexpr uint64_t WRZ_ARCHIVE_LIMIT = 0x1000000;  // 16 MiB

// Opens an archive (decompressing it first unless it begins with "QOBX") into `out`, named by
// `name` (its cartridge path). The rows borrow `data` or the decoded buffer (out->decoded).
wrz_file_table* wrz_qobx(wrz_file_table* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name);

// Decompresses an LZ77 stream of type 0x10 or 0x11 into a new buffer of exactly the declared
// size, which may not pass `limit`. `name` labels the messages.
ri_buffer* wrz_lz77(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t limit, const char* name);

// A validated message file; every view borrows the file's bytes.
struct wrz_bmg_view {
    char name[WRZ_PATH_CAPACITY];
    ri_bytes entries;
    ri_bytes text;
    uint32_t message_count;
    uint32_t entry_size;
};

// One replacement of a special glyph: `text` may be empty (the glyph vanishes); a null text
// marks an entry that is skipped.
struct wrz_glyph_substitute {
    uint16_t code_unit;
    const char* text;
};

void wrz_bmg(wrz_bmg_view* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name);

// Writes message `index` as NUL-terminated ASCII of at most capacity - 1 characters: control
// tags are dropped, other code units outside printable ASCII go through the substitutes.
void wrz_bmg_ascii(ri_context* ctx, const wrz_bmg_view* view, uint32_t index, const wrz_glyph_substitute* substitutes,
                   size_t substitute_count, char* out, size_t capacity);
