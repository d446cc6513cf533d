// Times opening a synthetic 32 MiB pack against the SHA-256 engine alone and against sha256sum
// on the same file. Opening hashes the whole file once (pack digest) and the deterministic
// sections once more (deterministic digest); nothing else touches the payload bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/sha.h"
#include "pack/asset_pack.h"
#include "support/bench_short.h"
#include "support/raw_pack.h"

namespace {

using clock_type = std::chrono::steady_clock;
const int kRuns = bench_count(7, 1);
// Divided by kSections this gives a mean payload of 111,848 bytes. The real total varies around
// the target because build_pack draws the sizes at random.
constexpr uint64_t kTarget = 32ull << 20;
constexpr uint32_t kSections = 300;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

template <typename F>
double best_of(int runs, F&& f) {
    // Keeping the minimum drops runs slowed by other work on the machine. The start value comes
    // back unchanged if runs is zero.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        f();
        const double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

std::vector<uint8_t> build_pack(uint32_t flags, uint64_t* deterministic_bytes) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        // The fixed seed gives both packs the same sizes and payload bytes, whatever the flags.
        // The shift keeps the top 31 bits, as the low bits of such a generator repeat quickly.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    std::vector<raw_pack_entry> entries(kSections);
    const uint64_t mean = kTarget / kSections;
    *deterministic_bytes = 0;
    for (uint32_t i = 0; i < kSections; ++i) {
        raw_pack_entry& e = entries[i];
        // The pair of kind and content id stays unique: section 0 is (1, 1), section 99 is (1,
        // 100), section 100 is (2, 1) and section 299 is (3, 100).
        e.kind = 1 + i / 100;
        e.content_id = 1 + i % 100;
        e.flags = flags;
        // Sizes between half and one and a half times the mean, not multiples of 8.
        const uint64_t size = mean / 2 + next() % mean;
        e.payload.resize(size);
        for (auto& b : e.payload) b = uint8_t(next());
        if (flags & ORVANE_ASSET_PACK_FLAG_DETERMINISTIC) *deterministic_bytes += size + ORVANE_ASSET_PACK_ENTRY_SIZE;
    }
    return raw_pack_write(entries);
}

double mbps(uint64_t bytes, double seconds) { return double(bytes) / (1024.0 * 1024.0) / seconds; }

bool run(const char* label, uint32_t flags) {
    uint64_t deterministic_bytes = 0;
    const std::vector<uint8_t> image = build_pack(flags, &deterministic_bytes);

    // mkstemp writes the real name over the X characters, so this must be a writable array.
    char path[] = "/tmp/tova-bench-pack-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        return false;
    }
    bool written = ::write(fd, image.data(), image.size()) == ssize_t(image.size());
    ::close(fd);
    if (!written) {
        std::fprintf(stderr, "could not write %s\n", path);
        ::unlink(path);
        return false;
    }

    int status = -1;
    orvane_asset_pack view;
    // Opening works on the image in memory; the file on disk serves sha256sum alone. The status of
    // the last run is checked once all timing is over.
    const double open_s = best_of(kRuns, [&] { status = orvane_asset_pack_open(image.data(), image.size(), &view); });
    uint8_t digest[32];
    const double engine_s = best_of(kRuns, [&] { tova_sha256(image.data(), image.size(), digest); });
    // The path comes from mkstemp: no shell metacharacters.
    const std::string command = std::string("sha256sum ") + path + " > /dev/null";
    int rc = 0;
    // This time includes starting a shell and the tool and reading the file, which the two
    // in-process timings do not.
    const double tool_s = best_of(kRuns, [&] { rc = std::system(command.c_str()); });
    ::unlink(path);
    if (status != 0) {
        std::fprintf(stderr, "%s: open failed: %s\n", label, orvane_asset_pack_status_name(status));
        return false;
    }

    const uint64_t hashed = image.size() + deterministic_bytes;
    std::printf("%s: %.1f MiB, %u sections, open hashes %.2fx the file\n", label, image.size() / 1048576.0,
                view.section_count, double(hashed) / double(image.size()));
    std::printf("  open                 %8.2f ms  %8.1f MB/s of file\n", open_s * 1e3, mbps(image.size(), open_s));
    std::printf("  SHA-256 engine, once %8.2f ms  %8.1f MB/s\n", engine_s * 1e3, mbps(image.size(), engine_s));
    if (rc == 0)
        std::printf("  sha256sum            %8.2f ms  %8.1f MB/s\n", tool_s * 1e3, mbps(image.size(), tool_s));
    else
        std::printf("  sha256sum            unavailable\n");
    // The engine time is scaled to the bytes opening hashes. With an engine time of 100 ms and a
    // hashed ratio of 2, an open of 210 ms prints 1.05; the excess over 1 is work other than
    // hashing.
    std::printf("  open / engine over the bytes open must hash: %.2f\n",
                open_s / (engine_s * double(hashed) / double(image.size())));
    if (rc == 0) std::printf("  open / sha256sum: %.2f\n", open_s / tool_s);
    return true;
}

}  // namespace

int main() {
    std::printf("best of %d runs each\n", kRuns);
    bool ok = run("all sections deterministic (as the importers write)", 3);
    // run stands left of && so that the second pack is measured even when the first failed.
    ok = run("no deterministic sections", 1) && ok;
    return ok ? 0 : 1;
}
