// A store catalog fetched from a "file://" URL, kept in the cache folder and read back from there
// when the source is gone: any bytes load or fail with one line; a catalog that loads names its
// source, is kept, and the kept copy gives the same catalog offline. Nothing may crash or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "mod_manager/mod_store.h"

namespace {

// Success and failure both say one line.
void check_message(const char* message) {
    if (std::memchr(message, '\0', ORVANE_STORE_MESSAGE_SIZE) == nullptr) std::abort();
    if (message[0] == '\0' || std::strchr(message, '\n') != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = fuzz_folder("tova-fuzz-store-load");
    const std::string source = base + "/catalog.json", cache = base + "/cache";
    fuzz_clear(cache);
    ::mkdir(cache.c_str(), 0700);
    fuzz_write_file(source, std::vector<uint8_t>(data, data + size));
    const std::string url = "file://" + source;
    // Some hundred kilobytes each: kept between inputs.
    static orvane_store_catalog* online = new orvane_store_catalog;
    static orvane_store_catalog* offline = new orvane_store_catalog;
    char message[ORVANE_STORE_MESSAGE_SIZE];
    const int loaded = orvane_store_load(url.c_str(), cache.c_str(), online, message);
    check_message(message);
    ::unlink(source.c_str());
    const int kept = orvane_store_load(url.c_str(), cache.c_str(), offline, message);
    check_message(message);
    if (loaded != kept) std::abort();
    if (loaded == 1) {
        if (online->offline != 0 || offline->offline != 1 || std::strcmp(online->source_url, url.c_str()) != 0 ||
            std::strcmp(offline->source_url, url.c_str()) != 0 || online->count != offline->count ||
            online->count > ORVANE_STORE_MAX_MODS ||
            std::memcmp(online->entries, offline->entries, sizeof online->entries[0] * online->count) != 0)
            std::abort();
    }
    return 0;
}
