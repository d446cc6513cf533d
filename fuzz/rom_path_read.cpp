// "rom-path.txt" is read from the data folder at a first start that reuses the remembered dump:
// any bytes give either the whole file as a path (no NUL, not empty, shorter than the buffer) or
// a refusal with an empty buffer, never a path cut to fit. The first byte picks the buffer size;
// the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "import/rom_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TOVA_DATA_DIR", fuzz_folder("tova-fuzz-rom-path").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr size_t capacities[8] = {1, 2, 3, 8, 64, 255, 4096, 4097};
    const size_t capacity = capacities[data[0] & 7];
    const std::string path = fuzz_folder("tova-fuzz-rom-path") + "/rom-path.txt";
    if (data[0] & 8) {
        std::remove(path.c_str());
    } else {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
        if (std::fclose(f) != 0) std::abort();
    }
    // One byte past the buffer, marked, so that a write past it is caught as well as a read.
    std::vector<char> buffer(capacity + 1, '\x5A');
    const int read = orvane_stored_rom_path(buffer.data(), capacity);
    if (buffer[capacity] != '\x5A') std::abort();
    const size_t length = strnlen(buffer.data(), capacity);
    if (length == capacity) std::abort();  // not terminated inside the buffer
    if (read == 1) {
        if ((data[0] & 8) || length == 0 || length != size - 1 || std::memcmp(buffer.data(), data + 1, length) != 0)
            std::abort();
    } else if (read != 0 || length != 0) {
        std::abort();
    }
    return 0;
}
