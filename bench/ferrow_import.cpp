// The whole synthetic Ferrow cartridge through the import's internal entry: seconds per import
// and whether it stays within 256 MiB of live import memory (the import's own limit, set to
// that bound).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "import_ferrow/frrw_import.h"
#include "support/bench_short.h"
#include "support/ferrow_content.h"

namespace {

const int kRepeats = bench_count(3, 1);
// 256 shifted left by 20 is 268,435,456 bytes. The same constant is the limit given to the import
// and, shifted back, the MiB figure in the messages.
constexpr uint64_t kMemoryBound = 256ull << 20;

}  // namespace

int main() {
    const std::vector<uint8_t> image = ferrow_whole_cartridge();
    // The digest is taken from the generated image, outside the timing, and handed to the import
    // as the one to expect. The string must stay alive through the loop because hex points into
    // it.
    const std::string digest = ferrow_image_digest(image);
    const char* hex = digest.c_str();
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        char message[512] = "";
        tova_rom_import_result result{};
        tova_frrw_import_summary summary{};
        const auto start = std::chrono::steady_clock::now();
        const int status = frrw_import_expecting(image.data(), image.size(), hex, kMemoryBound, nullptr, nullptr,
                                                 &result, &summary, message, sizeof message);
        // Read before the result is freed, so releasing the pack is not timed. The free then comes
        // ahead of the status check, so both outcomes pass through it.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tova_rom_import_free(&result);
        if (status != 1) {
            std::fprintf(stderr, "import failed within %llu MiB: %s\n",
                         static_cast<unsigned long long>(kMemoryBound >> 20), message);
            return 1;
        }
        if (s < best) best = s;
    }
    std::printf("ferrow_import: %.3f s per import (best of %d), within %llu MiB of import memory\n", best, kRepeats,
                static_cast<unsigned long long>(kMemoryBound >> 20));
    // A full run fails at 5 seconds or more, while a short run passes at any speed: a best of 6.2
    // s exits with 1 in full and 0 in short.
    return best < 5.0 || bench_short() ? 0 : 1;
}
