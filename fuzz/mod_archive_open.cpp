// Mod archives are outside input: any bytes open or fail with one line; an opened archive
// validates and reads its "mod.json" without reading outside its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mods/mod_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses whether the archive's file name gives an expected id.
    const char* expected = size > 0 && (data[0] & 1) ? "cool" : nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (bytes == nullptr) return 0;
    if (size) std::memcpy(bytes, data, size);
    char error[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    orvane_mod_archive* archive = orvane_mod_archive_open_memory(bytes, size, expected, error);
    if (std::memchr(error, '\0', sizeof error) == nullptr) __builtin_trap();
    if (archive == nullptr) {
        if (error[0] == '\0') __builtin_trap();
        return 0;
    }
    if (archive->entry_count < 1 || archive->entry_count > 256) __builtin_trap();
    const int valid = orvane_mod_archive_validate(archive, error);
    size_t manifest_size = 0;
    uint8_t* manifest = orvane_mod_archive_read(archive, "mod.json", 16384, &manifest_size, error);
    if (manifest != nullptr) {
        if (manifest_size == 0 || manifest_size > 16384) __builtin_trap();
        std::free(manifest);
    } else if (manifest_size != 0 || error[0] == '\0') {
        __builtin_trap();
    }
    (void)valid;
    orvane_mod_archive_free(archive);
    return 0;
}
