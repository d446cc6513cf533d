// The Mods tab's paging of detail texts (mod manifests and downloaded store descriptions): every
// page moves forward, holds at most 128 bytes and the pages cover the text exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/modern_menu_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Detail texts are at most 511 bytes, NUL-terminated.
    const std::string text(reinterpret_cast<const char*>(data), size < 511 ? size : 511);
    const size_t length = std::strlen(text.c_str());
    size_t start = 0;
    do {
        const size_t end = mods_detail_end(text.c_str(), length, start);
        if (end > length || (length > 0 && end <= start) || end - start > 128) std::abort();
        start = end;
    } while (start < length);
    return 0;
}
