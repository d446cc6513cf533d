// Hash throughput of the engine against the system's sha256sum on the same 64 MiB, and of each
// SHA-256 code path on 16 KiB messages as `openssl speed -bytes 16384 sha256` measures it.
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
const int message_repeats = bench_count(5, 1);
const double message_seconds = bench_count(0.2, 0.001);
constexpr size_t message_size = 16384;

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

// MB/s of 16 KiB messages hashed one after another for `message_seconds`, each padded and
// finished on its own, on whichever path is forced.
double time_messages(const std::vector<uint8_t>& data) {
    uint8_t digest[32];
    size_t bytes = 0;
    double s = 0;
    auto start = std::chrono::steady_clock::now();
    do {
        for (int j = 0; j < 16; ++j) tova_sha256(data.data(), message_size, digest);
        bytes += 16 * message_size;
        s = seconds_since(start);
    } while (s < message_seconds);
    return static_cast<double>(bytes) / 1e6 / s;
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
    std::string portable_hex, vector_hex;
    double sha256_portable = time_engine(data, TOVA_HASH_SHA256, &portable_hex);
    double sha1_portable = time_engine(data, TOVA_HASH_SHA1, nullptr);
    // The vector schedules, which a CPU without SHA instructions runs.
    double sha256_avx2 = 0, sha256_ssse3 = 0;
    bool paths_agree = portable_hex == ours;
    if (tova_sha_path_available(TOVA_SHA_PATH_AVX2)) {
        tova_sha_force_path(TOVA_SHA_PATH_AVX2);
        sha256_avx2 = time_engine(data, TOVA_HASH_SHA256, &vector_hex);
        paths_agree = paths_agree && vector_hex == portable_hex;
    }
    if (tova_sha_path_available(TOVA_SHA_PATH_SSSE3)) {
        tova_sha_force_path(TOVA_SHA_PATH_SSSE3);
        sha256_ssse3 = time_engine(data, TOVA_HASH_SHA256, &vector_hex);
        paths_agree = paths_agree && vector_hex == portable_hex;
    }
    // Each path on 16 KiB messages, best of a few stretches; the paths take turns so that a change
    // in the machine's load falls on all of them alike.
    struct message_path {
        int path;
        const char* name;
        double best;
    };
    message_path message_paths[] = {{TOVA_SHA_PATH_INSTRUCTIONS, "instructions", 0},
                                    {TOVA_SHA_PATH_AVX2, "avx2", 0},
                                    {TOVA_SHA_PATH_SSSE3, "ssse3", 0},
                                    {TOVA_SHA_PATH_PORTABLE, "portable", 0}};
    for (int i = 0; i < message_repeats; ++i) {
        for (message_path& m : message_paths) {
            if (!tova_sha_path_available(m.path)) continue;
            tova_sha_force_path(m.path);
            const double speed = time_messages(data);
            if (speed > m.best) m.best = speed;
        }
    }
    tova_sha_force_path(previous);

    std::printf("engine path: %s\n", accelerated ? "SHA instructions" : "portable");
    std::printf("tova_sha256           %9.1f MB/s\n", sha256_speed);
    std::printf("tova_sha1             %9.1f MB/s\n", sha1_speed);
    std::printf("tova_sha256 portable  %9.1f MB/s\n", sha256_portable);
    std::printf("tova_sha1 portable    %9.1f MB/s\n", sha1_portable);
    if (sha256_avx2 > 0) std::printf("tova_sha256 avx2      %9.1f MB/s\n", sha256_avx2);
    if (sha256_ssse3 > 0) std::printf("tova_sha256 ssse3     %9.1f MB/s\n", sha256_ssse3);
    for (const message_path& m : message_paths)
        if (m.best > 0) std::printf("sha256 16 KiB %-12s %9.1f MB/s\n", m.name, m.best);
    std::printf("code paths' digests %s\n", paths_agree ? "agree" : "DIFFER");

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
        return paths_agree ? 0 : 1;
    }
    double tool_speed = megabytes_per_second(best);
    std::printf("sha256sum             %9.1f MB/s (file in page cache, process start included)\n", tool_speed);
    std::printf("digests %s\n", theirs == ours ? "agree" : "DIFFER");
    std::printf("ratio engine/sha256sum %.2f, portable/sha256sum %.2f\n", sha256_speed / tool_speed,
                sha256_portable / tool_speed);
    return theirs == ours && paths_agree ? 0 : 1;
}
