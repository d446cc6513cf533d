// Hash throughput of the engine against the system's sha256sum on the same 64 MiB.
#include "base/sha.h"
#include "base/sha_internal.h"
#include "support/bench_short.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const size_t buffer_size = bench_count(size_t{64} << 20, size_t{1} << 20);
const int repeats = bench_count(3, 1);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytes_per_second(double seconds) { return static_cast<double>(buffer_size) / 1e6 / seconds; }

// Best of a few runs of one engine configuration; returns MB/s and the digest's hex text.
double time_engine(const std::vector<uint8_t>& data, uint32_t mode, std::string* hex) {
    double best = 1e30;
    uint8_t digest[32];
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (mode == TOVA_HASH_SHA1) tova_sha1(data.data(), data.size(), digest);
        else tova_sha256(data.data(), data.size(), digest);
        double s = seconds_since(start);
        if (s < best) best = s;
    }
    char text[65];
    tova_hex(digest, mode == TOVA_HASH_SHA1 ? 20 : 32, text);
    if (hex) *hex = text;
    return megabytes_per_second(best);
}

}  // namespace

int main() {
    std::vector<uint8_t> data(buffer_size);
    uint32_t x = 0x9E3779B9u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }

    std::string ours;
    const bool accelerated = tova_sha_path_available(TOVA_SHA_PATH_INSTRUCTIONS) != 0;
    double sha256_speed = time_engine(data, TOVA_HASH_SHA256, &ours);
    double sha1_speed = time_engine(data, TOVA_HASH_SHA1, nullptr);
    int previous = tova_sha_force_path(TOVA_SHA_PATH_PORTABLE);
    double sha256_portable = time_engine(data, TOVA_HASH_SHA256, nullptr);
    double sha1_portable = time_engine(data, TOVA_HASH_SHA1, nullptr);
    // The vector schedules, which a CPU without SHA instructions runs.
    double sha256_avx2 = 0, sha256_ssse3 = 0;
    if (tova_sha_path_available(TOVA_SHA_PATH_AVX2)) {
        tova_sha_force_path(TOVA_SHA_PATH_AVX2);
        sha256_avx2 = time_engine(data, TOVA_HASH_SHA256, nullptr);
    }
    if (tova_sha_path_available(TOVA_SHA_PATH_SSSE3)) {
        tova_sha_force_path(TOVA_SHA_PATH_SSSE3);
        sha256_ssse3 = time_engine(data, TOVA_HASH_SHA256, nullptr);
    }
    tova_sha_force_path(previous);

    std::printf("engine path: %s\n", accelerated ? "SHA instructions" : "portable");
    std::printf("tova_sha256           %9.1f MB/s\n", sha256_speed);
    std::printf("tova_sha1             %9.1f MB/s\n", sha1_speed);
    std::printf("tova_sha256 portable  %9.1f MB/s\n", sha256_portable);
    std::printf("tova_sha1 portable    %9.1f MB/s\n", sha1_portable);
    if (sha256_avx2 > 0) std::printf("tova_sha256 avx2      %9.1f MB/s\n", sha256_avx2);
    if (sha256_ssse3 > 0) std::printf("tova_sha256 ssse3     %9.1f MB/s\n", sha256_ssse3);

    char path[] = "/tmp/tova-bench-sha-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", path);
        unlink(path);
        return 1;
    }

    // mkstemp names hold only safe characters, so the path can go into the command as it is.
    const std::string command = std::string("sha256sum '") + path + "'";
    double best = 1e30;
    std::string theirs;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) break;
        char line[256] = {};
        bool got = std::fgets(line, sizeof line, pipe) != nullptr;
        int rc = pclose(pipe);
        double s = seconds_since(start);
        if (!got || rc != 0) {
            best = 0;
            break;
        }
        theirs.assign(line, strnlen(line, 64));
        if (s < best) best = s;
    }
    unlink(path);
    if (best <= 0 || best >= 1e30) {
        std::printf("sha256sum             unavailable\n");
        return 0;
    }
    double tool_speed = megabytes_per_second(best);
    std::printf("sha256sum             %9.1f MB/s (file in page cache, process start included)\n", tool_speed);
    std::printf("digests %s\n", theirs == ours ? "agree" : "DIFFER");
    std::printf("ratio engine/sha256sum %.2f, portable/sha256sum %.2f\n", sha256_speed / tool_speed,
                sha256_portable / tool_speed);
    return theirs == ours ? 0 : 1;
}
