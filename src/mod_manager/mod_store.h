// The mod store: catalogs of downloadable mods from the built-in source, a local "file:///" file
// or an HTTPS server, cached for offline browsing, and archive downloads accepted only when their
// size and SHA-256 equal the catalog's. Loads and downloads run on a "mod-store" thread as jobs.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ORVANE_STORE_MESSAGE_SIZE = 256;
constexpr uint32_t ORVANE_STORE_MAX_MODS = 64;
constexpr size_t ORVANE_STORE_CATALOG_MAX_BYTES = 0x80000;      // 512 KiB of JSON text
constexpr uint32_t ORVANE_STORE_ARCHIVE_MAX_BYTES = 0x6000000;  // 96 MiB
constexpr size_t ORVANE_STORE_URL_SIZE = 1024;
constexpr size_t ORVANE_STORE_PATH_SIZE = 4096;
// Where the shell saves a download before the installer takes it: in the data directory (whose
// path ends in '/'), a name that mod discovery lists in no root; "<name>.tmp" while written.
constexpr const char* ORVANE_STORE_DOWNLOAD_FORMAT = "%sstore-download.part";
// The game compatibility version a catalog entry must list.
constexpr const char* ORVANE_STORE_GAME_VERSION = "1";

struct orvane_store_entry {
    char id[64];
    char name[96];
    char author[96];
    char version[32];
    char description[512];
    char download_url[ORVANE_STORE_URL_SIZE];
    char sha256[65];  // 64 lowercase hexadecimal digits
    char license[96];
    char compatible[8][32];
    char screenshots[4][ORVANE_STORE_URL_SIZE];
    uint32_t size;              // 1 to 96 MiB
    uint32_t compatible_count;  // 1 to 8
    uint32_t screenshot_count;  // 0 to 4
};

// Caller storage, written only by a successful parse or load.
struct orvane_store_catalog {
    char id[64];
    char name[96];
    char source_url[ORVANE_STORE_URL_SIZE];
    orvane_store_entry entries[ORVANE_STORE_MAX_MODS];
    uint32_t count;
    uint8_t offline;  // read from the cache because the source could not be fetched
};

struct orvane_store_job;

// Every message below is a buffer of ORVANE_STORE_MESSAGE_SIZE bytes or null.

// 1 for at most 1023 printable ASCII characters without a backslash that are "https://" and a
// host (not '/'), "file:///" and a path, or exactly "builtin://official".
int orvane_store_url_valid(const char* url);

// A dropped catalog file's URL: "/x" becomes "file:///x", "C:\x" becomes "file:///C:/x"; 1, or 0
// for a relative path, a result that does not fit `size` or an invalid URL.
int orvane_store_file_url(const char* path, char* out, size_t size);

// Parses a catalog text; 1 fills the catalog's id, name, entries and count, 0 leaves it untouched.
int orvane_store_parse(const char* text, size_t length, orvane_store_catalog* catalog, char* message);

// 1 when the entry lists this program's game compatibility version.
int orvane_store_compatible(const orvane_store_entry* entry);

// 1 when the bytes have the entry's exact size and SHA-256.
int orvane_store_verify(const orvane_store_entry* entry, const uint8_t* bytes, size_t length);

// Fetches and parses the catalog at `url`, keeping its bytes as "store-<sha256 of url>.json" in
// `cache_folder` (null: no cache) and falling back to that copy when the source is unreachable.
int orvane_store_load(const char* url, const char* cache_folder, orvane_store_catalog* catalog, char* message);

// Fetches entry `index`, verifies it and saves it at `destination` (through "<destination>.tmp").
int orvane_store_download(const orvane_store_catalog* catalog, uint32_t index, const char* destination,
                          char* message);

// Background jobs on a "mod-store" thread; null when no memory or no thread. A load job writes
// `catalog` from its thread and a download job reads it: the caller keeps it alive and leaves it
// alone until the job is freed.
orvane_store_job* orvane_store_job_load(const char* url, const char* cache_folder, orvane_store_catalog* catalog);
orvane_store_job* orvane_store_job_download(const orvane_store_catalog* catalog, uint32_t index,
                                            const char* destination);
// 0 while the job runs (and for null); then 1 for success or -1 for failure, with its message.
int orvane_store_job_poll(orvane_store_job* job, char* message);
// Waits for the thread and frees the job; null is accepted.
void orvane_store_job_free(orvane_store_job* job);

// The HTTPS transfer's settings. The program keeps the defaults (the system's certificate
// authorities, 5 s to connect, 30 s per transfer); tests trust their own authority and shorten
// the waits. Set before any job starts; null restores the defaults.
struct orvane_store_https_settings {
    const char* ca_file;  // null: the system's certificate authorities
    long connect_timeout_seconds;
    long timeout_seconds;
};
void orvane_store_set_https_settings(const orvane_store_https_settings* settings);
