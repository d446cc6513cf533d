// Arbitrary roots and relative names through the source-path resolver: a name that passes
// must join to a path under the root, with no "." or ".." part and no ":" or "\".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first zero byte splits root and name.
    const char* begin = reinterpret_cast<const char*>(data);
    const void* split = std::memchr(data, 0, size);
    size_t root_length = split ? static_cast<const uint8_t*>(split) - data : size;
    std::string root(begin, root_length);
    std::string name = split ? std::string(begin + root_length + 1, size - root_length - 1) : std::string("a");
    name = name.c_str();  // stop at a further zero, as a C string would
    char out[ORVANE_SOURCE_PATH_CAPACITY];
    size_t capacity = size ? 1 + data[size - 1] * 16 : sizeof out;
    if (capacity > sizeof out) capacity = sizeof out;
    if (orvane_source_path_resolve(root.c_str(), name.c_str(), out, capacity) != 1) return 0;
    size_t joined = std::strlen(out);
    if (joined >= capacity || std::strncmp(out, root.c_str(), root.size()) != 0 || out[root.size()] != '/') std::abort();
    std::string rest = std::string("/") + (out + root.size() + 1) + "/";
    if (rest.find("/../") != std::string::npos || rest.find("/./") != std::string::npos ||
        rest.find("//") != std::string::npos || rest.find_first_of(":\\") != std::string::npos)
        std::abort();
    return 0;
}
