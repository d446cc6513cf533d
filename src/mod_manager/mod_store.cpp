/*
 * Fetches a mod catalog or archive, checks it and hands it over only when it passes. A load runs
 * from URL check to fetch, with the cached copy as a fallback, then strict parsing, the origin
 * rule and the copy into the caller's record. A download starts from a loaded catalog, because it
 * needs the entry's size and hash and the recorded source URL. Jobs wrap these two blocking calls
 * in a thread: start one, poll it once per frame, then free it, which joins the thread. The HTTPS
 * settings are shared by all transfers.
 */
#include "mod_manager/mod_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_thread.h>
#include <curl/curl.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/json_cursor.h"
#include "base/message.h"
#include "base/sha.h"
#include "mod_manager/store_builtin.h"
#include "mods/mod_id.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"

namespace {

// The parser returns only true or false, so this one text has to name every kind of rule that can
// fail.
constexpr const char* INVALID_INDEX = "Invalid store index: check version, required fields, limits and duplicate IDs";
// Covers every failed transfer: no network, an HTTP error, a timeout, or receive refusing a body
// over the limit.
constexpr const char* DOWNLOAD_FAILED = "Download unavailable or exceeds size limit. Try again when online.";

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it is.
void say(char* message, const char* text) { tova_message(message, ORVANE_STORE_MESSAGE_SIZE, "%s", text); }

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// ---- HTTPS settings ----

struct https_settings {
    // Empty leaves libcurl on its default certificate store; otherwise the path is passed as
    // CURLOPT_CAINFO.
    char ca_file[ORVANE_STORE_PATH_SIZE];
    long connect_timeout = 5;
    long timeout = 30;
};
// No lock guards this, and job threads read it during a fetch, so change it only while no job is
// running.
https_settings g_https;

// libcurl wants its global setup done once, before other threads use it. The job start calls this
// on the starting thread; fetch_https calls it again for callers that load or download without a
// job.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- Fetching ----

struct fetched {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Bytes are released with free, so whatever fills this must hand over memory from malloc or
    // realloc. It must not be copied, or two owners would free the same block.
    ~fetched() { std::free(bytes); }
};

// Keeps size <= capacity <= limit throughout. It has no destructor: fetch_https either frees the
// data or passes it on to a fetched.
struct receiver {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t limit = 0;
};

// The libcurl write callback. Returning anything other than the chunk's length makes libcurl abort
// the transfer, so 0 is the refusal value.
size_t receive(char* chunk, size_t item_size, size_t item_count, void* user) {
    auto* r = static_cast<receiver*>(user);
    // Guards the product below against wrapping round to a small length.
    if (item_size != 0 && item_count > SIZE_MAX / item_size) return 0;
    const size_t length = item_size * item_count;
    // Written as a subtraction because size never exceeds limit, while size + length could
    // overflow. With a limit of 100 and 90 bytes held, a chunk of 10 fits and one of 11 is
    // refused.
    if (length > r->limit - r->size) return 0;  // refused while receiving: the transfer aborts
    if (r->size + length > r->capacity) {
        // Capacity starts at 64 KiB and doubles, so a first need of 70000 bytes gives 131072. Near
        // the top of the range it jumps to the exact need instead of overflowing.
        size_t grown = r->capacity < 65536 ? 65536 : r->capacity;
        while (grown < r->size + length) grown = grown > SIZE_MAX / 2 ? r->size + length : grown * 2;
        // The check above proved that size + length fits the limit, so trimming to it still leaves
        // enough room.
        if (grown > r->limit) grown = r->limit;
        auto* bigger = static_cast<uint8_t*>(std::realloc(r->data, grown == 0 ? 1 : grown));
        // A failed realloc leaves the old block alive in r->data, where fetch_https frees it after
        // the aborted transfer.
        if (bigger == nullptr) return 0;
        r->data = bigger;
        r->capacity = grown;
    }
    if (length > 0) std::memcpy(r->data + r->size, chunk, length);
    r->size += length;
    return length;
}

// Blocks until the transfer ends or times out. The output is written only on success, so a failed
// call leaves nothing for the caller to release.
int fetch_https(const char* url, size_t limit, fetched* out, char* message) {
    global_init_once();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        say(message, "Cannot initialize HTTPS download");
        return 0;
    }
    receiver r;
    r.limit = limit;
    // Without the protocol limits a redirect could leave HTTPS: no transfer then.
    if (curl_easy_setopt(curl, CURLOPT_URL, url) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK ||
        (g_https.ca_file[0] != '\0' && curl_easy_setopt(curl, CURLOPT_CAINFO, g_https.ca_file) != CURLE_OK)) {
        curl_easy_cleanup(curl);
        say(message, "Cannot initialize HTTPS download");
        return 0;
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A fourth redirect in a row fails the transfer.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    // Without this an HTTP status of 400 or above would count as success and the error page would
    // arrive as the payload.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, g_https.connect_timeout);
    // Limits the whole transfer in seconds, not just a stalled part of it.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, g_https.timeout);
    // Keeps libcurl from using signals for its timeouts, which does not mix with running on a job
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        // The part received before the failure is still owned by the receiver.
        std::free(r.data);
        say(message, DOWNLOAD_FAILED);
        return 0;
    }
    // An empty body never allocates. One spare byte gives a non-null pointer with size 0, so the
    // parser reports an invalid index rather than an absent one.
    if (r.data == nullptr) {
        r.data = static_cast<uint8_t*>(std::malloc(1));
        if (r.data == nullptr) {
            say(message, DOWNLOAD_FAILED);
            return 0;
        }
    }
    out->bytes = r.data;
    out->size = r.size;
    return 1;
}

// The bytes at a store source, at most `limit` of them.
int fetch(const char* url, size_t limit, fetched* out, char* message) {
    // Built-in payloads are matched by their exact URL before any scheme is looked at, so they
    // need neither network nor disk.
    for (const orvane_store_builtin_payload& p : orvane_store_builtin_payloads) {
        if (std::strcmp(url, p.url) != 0) continue;
        if (limit < p.size) {
            say(message, "Store payload exceeds size limit");
            return 0;
        }
        // A copy, because the fetched destructor frees its bytes and the payload table is static.
        out->bytes = static_cast<uint8_t*>(std::malloc(p.size));
        if (out->bytes == nullptr) {
            say(message, "Cannot allocate store payload");
            return 0;
        }
        std::memcpy(out->bytes, p.bytes, p.size);
        out->size = p.size;
        return 1;
    }
    if (starts_with(url, "file:///")) {
        if (orvane_file_read_bounded(url + 7, limit, &out->bytes, &out->size) != ORVANE_FILE_READ_OK) {
            say(message, "Local store file unavailable or too large");
            return 0;
        }
        return 1;
    }
    if (starts_with(url, "https://") && orvane_store_url_valid(url)) return fetch_https(url, limit, out, message);
    say(message, "Store requires HTTPS or an absolute local file URL");
    return 0;
}

// ---- Catalog text ----

// A string of 1 to capacity - 1 characters, none of them a control byte or DEL.
bool read_text(orvane_json_cursor* c, char* out, size_t capacity) {
    if (!orvane_json_string(c, out, capacity) || out[0] == '\0') return false;
    for (const char* p = out; *p != '\0'; ++p) {
        // As a signed char, a UTF-8 byte above 127 would be negative and fail the test for control
        // bytes; unsigned lets it pass.
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b < 32 || b == 127) return false;
    }
    return true;
}

// Only lowercase passes because orvane_store_verify compares this text character by character with
// the computed digest.
bool lowercase_hex64(const char* text) {
    size_t n = 0;
    for (; text[n] != '\0'; ++n)
        if (!((text[n] >= '0' && text[n] <= '9') || (text[n] >= 'a' && text[n] <= 'f'))) return false;
    return n == 64;
}

// Reads an array of 0..max strings of 1..capacity-1 characters; `min` is the least count.
bool read_text_array(orvane_json_cursor* c, char* rows, size_t capacity, uint32_t min, uint32_t max, uint32_t* count) {
    if (!orvane_json_take(c, '[')) return false;
    uint32_t n = 0;
    if (!orvane_json_take(c, ']')) {
        for (;;) {
            // The count is tested before reading, so an element past the maximum is refused before
            // it could be written beyond the rows. Row n starts at n * capacity. After a comma
            // another string must follow, so a trailing comma fails too.
            if (n == max || !read_text(c, rows + n * capacity, capacity)) return false;
            ++n;
            if (orvane_json_take(c, ']')) break;
            if (!orvane_json_take(c, ',')) return false;
        }
    }
    *count = n;
    return n >= min;
}

// Allows digits and dots only, so "1.2.0" passes and "1.0-beta" does not. Whether the dots are
// well placed is left to the manifest parser.
bool version_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
    return true;
}

// The mod's id and version must make a manifest the game accepts.
bool manifest_accepts(const char* id, const char* version) {
    // Both texts are inserted without escaping. That works because read_mod has already held the
    // id to orvane_mod_id_valid and the version to digits and dots.
    char text[256];
    const int length = std::snprintf(text, sizeof text,
                                     "{\"id\":\"%s\",\"name\":\"Store\",\"version\":\"%s\",\"api_version\":1,"
                                     "\"script\":\"main.lua\"}",
                                     id, version);
    // snprintf returns the length it needed, so a value of 256 or more means the text was cut; it
    // is refused rather than parsed in part.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return false;
    orvane_mod_manifest manifest;
    return orvane_mod_manifest_parse(text, static_cast<size_t>(length), &manifest, nullptr) == 1;
}

// Reads one member's key and its colon: the key's index in `keys`, or -1 for an unknown, repeated
// or unreadable key (`capacity` bounds the key's length).
int read_key(orvane_json_cursor* c, size_t capacity, const char* const* keys, unsigned count, unsigned* seen) {
    char key[40];
    // The capacity is checked against the local buffer first, since read_text writes up to that
    // many bytes.
    if (capacity > sizeof key || !read_text(c, key, capacity) || !orvane_json_take(c, ':')) return -1;
    for (unsigned k = 0; k < count; ++k) {
        if (std::strcmp(key, keys[k]) != 0) continue;
        // Bit k of seen records key k. A second "id" (k = 0) finds bit 0 set and is refused, so a
        // later value cannot replace an earlier one.
        if ((*seen & (1u << k)) != 0) return -1;
        *seen |= 1u << k;
        return static_cast<int>(k);
    }
    return -1;
}

bool read_mod(orvane_json_cursor* c, orvane_store_entry* e) {
    // A key's place in this list is both its case number in the switch and its bit in seen. Adding
    // one means changing the list, the count of 11 in two places and the switch together.
    static const char* const keys[] = {"id", "name", "author", "version",
                                       "description", "download_url", "sha256", "size",
                                       "license", "compatible_game_versions", "screenshots"};
    // Eleven low bits, 2047: the value seen reaches once each key has appeared.
    constexpr unsigned all = (1u << 11) - 1;
    unsigned seen = 0;
    if (!orvane_json_take(c, '{')) return false;
    for (;;) {
        const int which = read_key(c, 40, keys, 11, &seen);
        // An index of -1 matches no case, so ok stays false and the entry is refused.
        bool ok = false;
        switch (which) {
            case 0: ok = read_text(c, e->id, sizeof e->id) && orvane_mod_id_valid(e->id); break;
            case 1: ok = read_text(c, e->name, sizeof e->name); break;
            case 2: ok = read_text(c, e->author, sizeof e->author); break;
            case 3: ok = read_text(c, e->version, sizeof e->version) && version_text(e->version); break;
            case 4: ok = read_text(c, e->description, sizeof e->description); break;
            case 5:
                ok = read_text(c, e->download_url, sizeof e->download_url) &&
                     (orvane_store_url_valid(e->download_url) || starts_with(e->download_url, "builtin://"));
                break;
            case 6: ok = read_text(c, e->sha256, sizeof e->sha256) && lowercase_hex64(e->sha256); break;
            // The size is later both the download limit and the exact length verified; zero is
            // refused.
            case 7: ok = orvane_json_number(c, &e->size) && e->size >= 1 && e->size <= ORVANE_STORE_ARCHIVE_MAX_BYTES; break;
            case 8: ok = read_text(c, e->license, sizeof e->license); break;
            case 9: ok = read_text_array(c, &e->compatible[0][0], sizeof e->compatible[0], 1, 8, &e->compatible_count); break;
            case 10:
                ok = read_text_array(c, &e->screenshots[0][0], sizeof e->screenshots[0], 0, 4, &e->screenshot_count);
                // Stricter than download_url: file URLs are valid for orvane_store_url_valid, but
                // not as screenshots.
                for (uint32_t s = 0; ok && s < e->screenshot_count; ++s)
                    ok = starts_with(e->screenshots[s], "https://") && orvane_store_url_valid(e->screenshots[s]);
                break;
        }
        if (!ok) return false;
        if (orvane_json_take(c, '}')) break;
        if (!orvane_json_take(c, ',')) return false;
    }
    // Members may come in any order, so completeness and the manifest can be checked only after
    // the closing brace.
    return seen == all && manifest_accepts(e->id, e->version);
}

// `entries` null is the checking pass: every entry is read into one scratch record and only
// the ids are kept, so that a catalog is proven whole before anything is written.
bool read_mods(orvane_json_cursor* c, orvane_store_entry* entries, uint32_t* count) {
    if (!orvane_json_take(c, '[')) return false;
    *count = 0;
    if (orvane_json_take(c, ']')) return true;
    orvane_store_entry scratch;
    // Ids are kept apart from the entries because the checking pass overwrites its single scratch
    // record for each mod.
    char ids[ORVANE_STORE_MAX_MODS][sizeof scratch.id];
    for (;;) {
        // Checked before the slot is chosen, so the write pass cannot step past the entries array.
        if (*count == ORVANE_STORE_MAX_MODS) return false;
        orvane_store_entry* e = entries != nullptr ? &entries[*count] : &scratch;
        *e = orvane_store_entry{};
        // The count moves on only after the entry and its id have been accepted, so it is always
        // the index of the slot being filled.
        if (!read_mod(c, e)) return false;
        for (uint32_t i = 0; i < *count; ++i)
            if (std::strcmp(ids[i], e->id) == 0) return false;
        std::memcpy(ids[*count], e->id, sizeof ids[0]);
        ++*count;
        if (orvane_json_take(c, ']')) return true;
        if (!orvane_json_take(c, ',')) return false;
    }
}

// The id and name buffers must be as large as the catalog's own fields, since their sizes are
// taken from there.
bool read_catalog(const char* text, size_t length, char* id, char* name, orvane_store_entry* entries,
                  uint32_t* count) {
    orvane_json_cursor c{text, text + length};
    static const char* const keys[] = {"format_version", "id", "name", "mods"};
    unsigned seen = 0;
    if (!orvane_json_take(&c, '{')) return false;
    for (;;) {
        const int which = read_key(&c, 32, keys, 4, &seen);
        bool ok = false;
        uint32_t version = 0;
        switch (which) {
            // Any format version other than 1 fails the whole index.
            case 0: ok = orvane_json_number(&c, &version) && version == 1; break;
            case 1: ok = read_text(&c, id, sizeof orvane_store_catalog::id) && orvane_mod_id_valid(id); break;
            case 2: ok = read_text(&c, name, sizeof orvane_store_catalog::name); break;
            case 3: ok = read_mods(&c, entries, count); break;
        }
        if (!ok) return false;
        if (orvane_json_take(&c, '}')) break;
        if (!orvane_json_take(&c, ',')) return false;
    }
    // 15 is 1 + 2 + 4 + 8, all four keys seen. Only whitespace may follow the closing brace.
    return seen == 15 && orvane_json_whitespace(&c) == c.end;
}

// Where a catalog from `url` may send its downloads.
bool origin_allowed(const orvane_store_catalog* catalog, const char* url) {
    if (std::strcmp(url, "builtin://official") == 0) return true;
    // A catalog read from a local file may mix HTTPS and file downloads; one fetched over HTTPS
    // may name HTTPS only, so it cannot point at files on the player's disk.
    const bool local = starts_with(url, "file:///");
    for (uint32_t i = 0; i < catalog->count; ++i) {
        const char* d = catalog->entries[i].download_url;
        if (starts_with(d, "https://")) continue;
        if (local && starts_with(d, "file:///")) continue;
        // One entry out of bounds refuses the whole catalog, not just that entry.
        return false;
    }
    return true;
}

struct catalog_free {
    void operator()(orvane_store_catalog* c) const { delete c; }
};
using catalog_ptr = std::unique_ptr<orvane_store_catalog, catalog_free>;

}  // namespace

int orvane_store_url_valid(const char* url) {
    if (url == nullptr) return 0;
    size_t n = 0;
    for (; url[n] != '\0'; ++n) {
        const unsigned char b = static_cast<unsigned char>(url[n]);
        // The length is checked at each character, so reading stops at the limit. Bytes above 126
        // and backslashes are refused; a space is allowed.
        if (n >= ORVANE_STORE_URL_SIZE - 1 || b < 32 || b > 126 || b == '\\') return 0;
    }
    if (starts_with(url, "https://")) return url[8] != '\0' && url[8] != '/';
    if (starts_with(url, "file:///")) return url[8] != '\0';
    return std::strcmp(url, "builtin://official") == 0;
}

// Turns an absolute path into a file URL. The output is written only when the finished URL is
// valid, so it is unchanged on failure.
int orvane_store_file_url(const char* path, char* out, size_t size) {
    if (path == nullptr || out == nullptr || size == 0) return 0;
    // The tests run left to right and stop at the first mismatch, so a path shorter than three
    // characters is not read past its NUL.
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                       (path[2] == '/' || path[2] == '\\');
    const char* scheme = drive ? "file:///" : path[0] == '/' ? "file://"
                                                             : nullptr;
    if (scheme == nullptr) return 0;
    const size_t scheme_length = std::strlen(scheme);
    const size_t path_length = std::strlen(path);
    // The >= keeps one byte for the NUL.
    if (scheme_length + path_length >= size) return 0;
    char url[ORVANE_STORE_URL_SIZE + 1];
    if (scheme_length + path_length >= sizeof url) return 0;
    std::memcpy(url, scheme, scheme_length);
    // Runs up to and including path_length so that the NUL is copied as well.
    for (size_t i = 0; i <= path_length; ++i) url[scheme_length + i] = path[i] == '\\' ? '/' : path[i];
    if (!orvane_store_url_valid(url)) return 0;
    std::memcpy(out, url, scheme_length + path_length + 1);
    return 1;
}

// On failure the caller's record is untouched. On success it fills the id, name, entries and
// count; source_url and offline are left for orvane_store_load to set.
int orvane_store_parse(const char* text, size_t length, orvane_store_catalog* catalog, char* message) {
    if (message != nullptr) message[0] = '\0';
    if (text == nullptr || catalog == nullptr || length > ORVANE_STORE_CATALOG_MAX_BYTES) {
        say(message, "Store index is too large or absent");
        return 0;
    }
    // A checking pass into small scratch records first, then the same reading straight into the
    // caller's record: a catalog is 400 KB and most inputs fill a few entries or fail early.
    char id[sizeof catalog->id] = {};
    char name[sizeof catalog->name] = {};
    uint32_t count = 0;
    if (!read_catalog(text, length, id, name, nullptr, &count)) {
        say(message, INVALID_INDEX);
        return 0;
    }
    std::memcpy(catalog->id, id, sizeof catalog->id);
    std::memcpy(catalog->name, name, sizeof catalog->name);
    // Clears entries from an earlier catalog, so that slots past the new count are zero.
    std::memset(catalog->entries, 0, sizeof catalog->entries);
    // The text passed once already, so this pass cannot fail.
    (void)read_catalog(text, length, id, name, catalog->entries, &catalog->count);
    return 1;
}

int orvane_store_compatible(const orvane_store_entry* entry) {
    if (entry == nullptr) return 0;
    // The bound of 8 is the array's size and holds even for a record whose count did not come from
    // the parser.
    for (uint32_t i = 0; i < entry->compatible_count && i < 8; ++i)
        if (std::strcmp(entry->compatible[i], ORVANE_STORE_GAME_VERSION) == 0) return 1;
    return 0;
}

int orvane_store_verify(const orvane_store_entry* entry, const uint8_t* bytes, size_t length) {
    // The length is compared first, so a wrong-sized archive is refused without hashing it.
    if (entry == nullptr || (bytes == nullptr && length > 0) || length != entry->size) return 0;
    const uint8_t* parts[1] = {bytes};
    const uint64_t lengths[1] = {length};
    uint8_t digest[32];
    orvane_asset_pack_sha256(parts, lengths, 1, digest);
    char hex[65];
    tova_hex(digest, sizeof digest, hex);
    // 65 characters take in the NUL, so the expected text must end after 64 digits as well as
    // match them.
    return std::strncmp(hex, entry->sha256, sizeof hex) == 0;
}

int orvane_store_load(const char* url, const char* cache_folder, orvane_store_catalog* catalog, char* message) {
    if (message != nullptr) message[0] = '\0';
    if (!orvane_store_url_valid(url) || catalog == nullptr) {
        say(message, "Invalid store URL");
        return 0;
    }
    uint8_t digest[32];
    // Hashing the URL gives each store its own cache file, with a fixed-length name free of
    // slashes and other URL characters.
    tova_sha256(url, std::strlen(url), digest);
    char hex[65];
    tova_hex(digest, sizeof digest, hex);
    char cache[ORVANE_STORE_PATH_SIZE];
    const int n = std::snprintf(cache, sizeof cache, "%s/store-%s.json", cache_folder ? cache_folder : "", hex);
    if (n < 0 || static_cast<size_t>(n) >= sizeof cache) {
        say(message, "Store cache path too long");
        return 0;
    }
    fetched bytes;
    bool offline = false;
    char fetch_message[ORVANE_STORE_MESSAGE_SIZE];
    // The fetch error goes to its own buffer because it matters only if the cache cannot help
    // either.
    if (!fetch(url, ORVANE_STORE_CATALOG_MAX_BYTES, &bytes, fetch_message)) {
        // Any failed fetch falls back to the cache, but a fetched catalog that turns out invalid
        // does not: that fails below.
        if (cache_folder == nullptr ||
            orvane_file_read_bounded(cache, ORVANE_STORE_CATALOG_MAX_BYTES, &bytes.bytes, &bytes.size) !=
                ORVANE_FILE_READ_OK) {
            say(message, fetch_message);
            return 0;
        }
        offline = true;
    }
    // Parsed into a separate record so that a failure in parsing or in the origin check leaves the
    // caller's catalog as it was. It is on the heap because of its size.
    catalog_ptr work(new (std::nothrow) orvane_store_catalog());
    if (!work) {
        say(message, "Cannot allocate store catalog");
        return 0;
    }
    // Cached bytes pass through the same parser and origin check as fresh ones.
    if (!orvane_store_parse(reinterpret_cast<const char*>(bytes.bytes), bytes.size, work.get(), message)) return 0;
    if (!origin_allowed(work.get(), url)) {
        say(message, "Remote stores may only download HTTPS archives");
        return 0;
    }
    // Kept so that orvane_store_download can apply the origin rule again for this catalog.
    tova_message(work->source_url, sizeof work->source_url, "%s", url);
    work->offline = offline ? 1 : 0;
    // First change to the caller's record, after every check has passed. The cache is written only
    // from here on, so a broken catalog cannot replace the last good copy.
    std::memcpy(catalog, work.get(), sizeof *catalog);
    // The cache only helps later offline browsing: failing to write it loses nothing.
    if (cache_folder != nullptr && !offline) (void)orvane_atomic_write_tmp(cache, bytes.bytes, bytes.size);
    say(message, offline ? "Offline: browsing the last saved catalog" : "Catalog ready");
    return 1;
}

int orvane_store_download(const orvane_store_catalog* catalog, uint32_t index, const char* destination,
                          char* message) {
    if (message != nullptr) message[0] = '\0';
    // The index test alone is not enough: a count above the array's size would let an index past
    // the end through.
    if (catalog == nullptr || destination == nullptr || index >= catalog->count ||
        catalog->count > ORVANE_STORE_MAX_MODS) {
        say(message, "No store mod selected");
        return 0;
    }
    const orvane_store_entry* entry = &catalog->entries[index];
    if (!orvane_store_compatible(entry)) {
        say(message, "Mod does not support this game compatibility version");
        return 0;
    }
    // Repeats the check made at load time, on the record as it stands now.
    if (!origin_allowed(catalog, catalog->source_url)) {
        say(message, "Store download origin is not allowed");
        return 0;
    }
    fetched bytes;
    // The entry's size is the fetch limit, so a longer archive is refused during the transfer; a
    // shorter one is caught by the check below. The message is the one fetch wrote.
    if (!fetch(entry->download_url, entry->size, &bytes, message)) return 0;
    if (!orvane_store_verify(entry, bytes.bytes, bytes.size)) {
        say(message, "Archive size or SHA-256 mismatch; nothing installed");
        return 0;
    }
    // Leaves room for the temporary name: sizeof ".tmp" is 5, four characters and the NUL. Nothing
    // is written until the archive has been verified.
    if (std::strlen(destination) + sizeof ".tmp" > ORVANE_STORE_PATH_SIZE ||
        orvane_atomic_write_tmp(destination, bytes.bytes, bytes.size) != ORVANE_ATOMIC_WRITE_OK) {
        say(message, "Cannot save downloaded archive");
        return 0;
    }
    return 1;
}

// ---- Jobs ----

struct orvane_store_job {
    SDL_Thread* thread;
    // Set to 1 as the worker's last step. The result and message may be read only after it is seen
    // set.
    SDL_AtomicInt done;
    // Borrowed: the caller keeps it alive and leaves it alone until the job has ended, because the
    // worker writes to it.
    orvane_store_catalog* catalog;       // load jobs
    const orvane_store_catalog* source;  // download jobs
    uint32_t index;
    char url[ORVANE_STORE_URL_SIZE];
    char path[ORVANE_STORE_PATH_SIZE];
    char message[ORVANE_STORE_MESSAGE_SIZE];
    int result;
    uint8_t download;
    uint8_t has_url;  // the URL (load) or path (download) was given
    uint8_t has_path;
    uint8_t url_too_long;   // did not fit the job: the job fails instead of
    uint8_t path_too_long;  // working on a shortened text
};

namespace {

// The worker's whole life. It reports over-long texts with the messages the direct calls would
// give.
int run_job(void* data) {
    auto* job = static_cast<orvane_store_job*>(data);
    if (!job->download) {
        if (job->url_too_long) {
            say(job->message, "Invalid store URL");
            job->result = 0;
        } else if (job->path_too_long) {
            say(job->message, "Store cache path too long");
            job->result = 0;
        } else {
            job->result = orvane_store_load(job->has_url ? job->url : nullptr, job->has_path ? job->path : nullptr,
                                            job->catalog, job->message);
        }
    } else if (job->path_too_long && job->source != nullptr && job->index < job->source->count) {
        // Reached only for an existing entry. With a null catalog or an index past the count, the
        // call below answers "No store mod selected" instead.
        say(job->message, "Cannot save downloaded archive");
        job->result = 0;
    } else {
        job->result = orvane_store_download(job->source, job->index, job->has_path ? job->path : nullptr, job->message);
    }
    // Must stay last: once it is set, the polling thread reads result and message without a lock.
    SDL_SetAtomicInt(&job->done, 1);
    return 0;
}

// Copies a text the job keeps; 0 when it does not fit (the job then fails rather than use a part).
int copy_text(char* out, size_t size, const char* text) {
    // Emptied first, so a null or over-long text leaves an empty string rather than a cut one.
    out[0] = '\0';
    if (text == nullptr) return 1;
    const size_t n = std::strlen(text);
    if (n >= size) return 0;
    std::memcpy(out, text, n + 1);
    return 1;
}

// Takes ownership of the job, which must be completely filled in, since the worker may run before
// SDL_CreateThread returns. If no thread can be made, the job is deleted and null returned.
orvane_store_job* start(orvane_store_job* job) {
    global_init_once();
    job->thread = SDL_CreateThread(run_job, "mod-store", job);
    if (job->thread == nullptr) {
        delete job;
        return nullptr;
    }
    return job;
}

}  // namespace

// Null means only that memory or a thread was lacking. Bad arguments still give a job, which fails
// and reports through polling.
orvane_store_job* orvane_store_job_load(const char* url, const char* cache_folder, orvane_store_catalog* catalog) {
    auto* job = new (std::nothrow) orvane_store_job();
    if (job == nullptr) return nullptr;
    job->catalog = catalog;
    job->has_url = url != nullptr;
    job->has_path = cache_folder != nullptr;
    job->url_too_long = !copy_text(job->url, sizeof job->url, url);
    job->path_too_long = !copy_text(job->path, sizeof job->path, cache_folder);
    return start(job);
}

// The worker reads the catalog while it runs, so it must not be freed or reloaded before the job
// has ended.
orvane_store_job* orvane_store_job_download(const orvane_store_catalog* catalog, uint32_t index,
                                            const char* destination) {
    auto* job = new (std::nothrow) orvane_store_job();
    if (job == nullptr) return nullptr;
    job->download = 1;
    job->source = catalog;
    job->index = index;
    job->has_path = destination != nullptr;
    job->path_too_long = !copy_text(job->path, sizeof job->path, destination);
    return start(job);
}

// Returns 0 while running or for null, 1 on success and -1 on failure. It frees nothing and gives
// the same answer when called again.
int orvane_store_job_poll(orvane_store_job* job, char* message) {
    if (job == nullptr || SDL_GetAtomicInt(&job->done) == 0) return 0;
    // Copies the full buffer, so the caller's must hold ORVANE_STORE_MESSAGE_SIZE bytes.
    if (message != nullptr) std::memcpy(message, job->message, ORVANE_STORE_MESSAGE_SIZE);
    return job->result == 1 ? 1 : -1;
}

void orvane_store_job_free(orvane_store_job* job) {
    if (job == nullptr) return;
    // Waits for the worker, which still writes into the job. There is no cancel, so freeing a
    // running job can block for as long as its transfer takes.
    SDL_WaitThread(job->thread, nullptr);
    delete job;
}

// Applies to transfers started afterwards. Null restores the defaults of 5 and 30 seconds and
// clears the certificate file.
void orvane_store_set_https_settings(const orvane_store_https_settings* settings) {
    if (settings == nullptr) {
        g_https = https_settings{};
        return;
    }
    copy_text(g_https.ca_file, sizeof g_https.ca_file, settings->ca_file);
    g_https.connect_timeout = settings->connect_timeout_seconds;
    // Passed on unchecked; libcurl takes 0 here as no time limit at all.
    g_https.timeout = settings->timeout_seconds;
}
