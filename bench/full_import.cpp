// The full synthetic import (every converter group over the planted 4 MiB cartridge, through
// the base-game table) beside reading and SHA-1 hashing the same 4 MiB file: cartridge MB/s of
// each and the peak resident memory of the process.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/sha.h"
#include "import/pack_build.h"
#include "support/bench_short.h"
#include "support/synthetic_pack.h"

namespace {

const int kRepeats = bench_count(3, 1);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ru_maxrss is a high-water mark that never falls during the process, so the figure after the
// import can only equal or exceed the one before it. Dividing kilobytes by 1024 gives units of
// 1,048,576 bytes.
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main() {
    const std::vector<uint8_t> cartridge = synthetic_pack_cartridge();
    if (cartridge.empty()) return 1;
    // Decimal megabytes: a 4 MiB cartridge of 4,194,304 bytes counts as about 4.19 here.
    const double megabytes = static_cast<double>(cartridge.size()) / 1e6;

    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/tova-bench-import-XXXXXX";
    const int fd = mkstemp(path);
    // A write that stores fewer bytes than asked counts as a failure too, since a truncated file
    // would make the read look faster.
    if (fd < 0 || write(fd, cartridge.data(), cartridge.size()) != static_cast<ssize_t>(cartridge.size())) {
        std::fprintf(stderr, "cannot write the cartridge file\n");
        return 1;
    }
    close(fd);

    double read_best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        uint8_t* bytes = nullptr;
        size_t size = 0;
        // The 8 MiB bound leaves the 4 MiB file plenty of room.
        const int status = orvane_file_read_bounded(path, 8u << 20, &bytes, &size);
        uint8_t digest[20];
        if (status == ORVANE_FILE_READ_OK) tova_sha1(bytes, size, digest);
        // The buffer is new on each pass and released before the clock is read, so the read figure
        // includes the free. After a failed read the pointer may still be null, which free
        // accepts.
        std::free(bytes);
        const double s = seconds_since(start);
        if (status != 0) {
            std::fprintf(stderr, "cannot read the cartridge file (status %d)\n", status);
            unlink(path);
            return 1;
        }
        if (s < read_best) read_best = s;
    }
    // The file is no longer needed: the import below works on the cartridge in memory.
    unlink(path);
    // Must be sampled before the first import, because the peak cannot be recovered once the
    // import has raised it.
    const double before_import = peak_megabytes();

    double import_best = 1e30;
    uint64_t pack_size = 0, sections = 0;
    for (int i = 0; i < kRepeats; ++i) {
        tova_rom_import_result result{};
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        const int status = synthetic_pack_build(cartridge, &result, &message);
        // Taken before the result is freed, so unlike the read loop this figure leaves out the
        // release.
        const double s = seconds_since(start);
        if (status != 1) {
            std::fprintf(stderr, "import failed: %s\n", message.c_str());
            return 1;
        }
        // Copied out before the free below; the report shows the values of the last run.
        pack_size = result.size;
        sections = result.section_count;
        tova_rom_import_free(&result);
        if (s < import_best) import_best = s;
    }
    std::printf("read + SHA-1 of the 4 MiB cartridge: %.1f MB/s (%.2f ms)\n", megabytes / read_best,
                read_best * 1e3);
    std::printf("full synthetic import: %.2f MB/s of cartridge (%.0f ms), pack %.1f MB, %llu sections\n",
                megabytes / import_best, import_best * 1e3, static_cast<double>(pack_size) / 1e6,
                static_cast<unsigned long long>(sections));
    // Both times cover the same cartridge, so they divide directly: 60 ms over 10 ms is 6.0 and
    // still counts as met. The verdict is only printed and the exit code stays 0.
    const double ratio = import_best / read_best;
    std::printf("import time %.0f ms = %.1f x reading + SHA-1 of the cartridge (aim 6 x: %s)\n", import_best * 1e3,
                ratio, ratio <= 6.0 ? "met" : "not met");
    std::printf("peak resident memory: %.0f MB before the import, %.0f MB after\n", before_import, peak_megabytes());
    return 0;
}
