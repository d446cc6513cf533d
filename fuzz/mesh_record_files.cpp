// The 3D record file loads: the input, saved as a file, is loaded as a personal best, a ghost and
// a cup record (the first byte picks which), each against a fixed key whose serialised form the
// input may carry. Every status is one of 0..4, nothing is written or changed in the folder, and
// a loaded ghost is freed by its caller.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race3d/record_files.h"

namespace {

const std::string& folder() {
    static std::string* path = [] {
        char name[] = "/tmp/tova-fuzz-mesh3d-XXXXXX";
        return new std::string(mkdtemp(name));
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t target = data[0] % 3;
    const std::string path = folder() + "/record";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    orvane_mesh_compatibility c{300, 1, 300, 1, 4389, 262144, {}, 0};
    orvane_mesh_cup_key key{1, 0, 1, {300, 301, 302, 303}, {}};
    uint32_t status = 0;
    if (target == 0) {
        orvane_mesh_personal_best best{};
        status = orvane_mesh_personal_best_load(path.c_str(), &c, &best);
        if (status == ORVANE_MESH_STORE_OK && (best.best_lap_ticks == 0 || best.best_lap_ticks > best.total_ticks))
            std::abort();
    } else if (target == 1) {
        uint8_t* bytes = nullptr;
        size_t loaded = 0;
        status = orvane_mesh_ghost_load(path.c_str(), &c, &bytes, &loaded);
        if (status == ORVANE_MESH_STORE_OK) {
            if (loaded != size - 1 || std::memcmp(bytes, "TOVA3GHO", 8) != 0) std::abort();
            std::free(bytes);
        }
    } else {
        orvane_mesh_cup_result result{};
        status = orvane_mesh_cup_store_load(path.c_str(), &key, &result);
        if (status == ORVANE_MESH_STORE_OK && !orvane_mesh_cup_result_valid(&result)) std::abort();
    }
    if (status > ORVANE_MESH_STORE_IO_ERROR) std::abort();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size - 1) std::abort();
    std::remove(path.c_str());
    return 0;
}
