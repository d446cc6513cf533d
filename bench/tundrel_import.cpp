// The synthetic Tundrel release with all 20 course rows through the import's internal entry:
// seconds per import. Its course actors are stood in for (the synthetic courses carry no actor
// data), so the figure covers identity, shared sections, drivers, effects, item art, sound and the
// 20 course conversions.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/sha.h"
#include "import_tundrel/tndl_course_convert.h"
#include "import_tundrel/tndl_import.h"
#include "support/bench_short.h"
#include "support/tundrel_courses.h"

extern "C" void __wrap__Z18tndl_course_actorsP17tndl_course_state(tndl_course_state*) {}

namespace {

const int kRepeats = bench_count(3, 1);

}  // namespace

int main() {
    const tundrel_image& image = tundrel_twenty_courses();
    uint8_t digest[20];
    char hex[41];
    tova_sha1(image.bytes.data(), image.bytes.size(), digest);
    tova_hex(digest, sizeof digest, hex);
    double best = 1e30;
    uint64_t pack_size = 0;
    for (int i = 0; i < kRepeats; ++i) {
        char message[512] = "";
        tova_rom_import_result result{};
        tova_tndl_import_summary summary{};
        const auto start = std::chrono::steady_clock::now();
        const int status = tndl_import_expecting(image.bytes.data(), image.bytes.size(), hex, nullptr, nullptr, &result,
                                                 &summary, message, sizeof message);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pack_size = result.size;
        tova_rom_import_free(&result);
        if (status != 1) {
            std::fprintf(stderr, "import failed: %s\n", message);
            return 1;
        }
        if (s < best) best = s;
    }
    std::printf("tundrel_import: %.3f s per import of 20 courses (best of %d, course actors stood in), pack %llu bytes\n",
                best, kRepeats, static_cast<unsigned long long>(pack_size));
    return best < 5.0 ? 0 : 1;
}
