// Mod ZIP archives ("%s.zip" named by the mod id): the accepted subset of ZIP, where the mod's
// "mod.json" sits, and reading entries from an archive held wholly in memory. Entry names must
// name something inside the mod: absolute, parent and empty components, drive colons,
// backslashes, control and non-ASCII bytes are refused when the archive opens.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t ORVANE_MOD_ARCHIVE_MAX_BYTES = 100663296;  // 96 MiB
constexpr uint32_t ORVANE_MOD_ARCHIVE_MAX_ENTRIES = 256;
constexpr uint32_t ORVANE_MOD_ARCHIVE_MAX_ENTRY_BYTES = 67108864;   // 64 MiB uncompressed
constexpr uint64_t ORVANE_MOD_ARCHIVE_MAX_TOTAL_BYTES = 335544320;  // 320 MiB uncompressed
constexpr size_t ORVANE_MOD_ARCHIVE_MESSAGE_SIZE = 192;

struct orvane_mod_archive_entry {
    char name[256];  // zero-terminated, 1 to 255 bytes
    uint32_t crc;    // the central directory's values are authoritative
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_offset;
    uint64_t data_offset;  // after the local header, name and extra field
    uint16_t method;       // 0 stored, 8 deflated
};

struct orvane_mod_archive {
    uint8_t* bytes;  // the whole archive, owned
    uint64_t byte_count;
    orvane_mod_archive_entry* entries;  // owned, in central-directory order
    uint32_t entry_count;               // 1 to 256
    char root_prefix[80];               // "" when mod.json is at the root, else the folder and "/"
    char root_id[80];                   // "" or the folder's name
};

// Every error buffer below is ORVANE_MOD_ARCHIVE_MESSAGE_SIZE bytes or null; it is set to the
// empty text first and receives one line on failure.

// Opens an archive from bytes that came from malloc; takes them in every outcome (freed on
// failure). `expected_id` (or null) is the mod id the archive's file name gives.
orvane_mod_archive* orvane_mod_archive_open_memory(uint8_t* bytes, uint64_t byte_count, const char* expected_id,
                                                   char* error);

// Reads the file (at most 96 MiB) and opens it as above.
orvane_mod_archive* orvane_mod_archive_open(const char* path, const char* expected_id, char* error);

// Frees the entries, the bytes and the record; null is accepted.
void orvane_mod_archive_free(orvane_mod_archive* archive);

// Decodes every entry in order and discards the bytes: 1 when all decode, else 0 with
// "zip entry NAME: REASON".
int orvane_mod_archive_validate(const orvane_mod_archive* archive, char* error);

// The decoded bytes of the entry named root prefix + `name`, in a new malloc block the caller
// frees, with *out_size set; null (and *out_size 0) on failure. The archive is never changed.
uint8_t* orvane_mod_archive_read(const orvane_mod_archive* archive, const char* name, uint64_t size_limit,
                                 size_t* out_size, char* error);

// The archive's bytes and size as read (null and 0 for null); the installer writes them unchanged.
const uint8_t* orvane_mod_archive_bytes(const orvane_mod_archive* archive, uint64_t* out_size);

// The root id ("" when mod.json is at the root), or null for null.
const char* orvane_mod_archive_root(const orvane_mod_archive* archive);
