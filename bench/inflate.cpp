// Inflate throughput on one 64 MiB dynamic-Huffman ZIP entry, the size of a large mod pack:
// it should decode at 100 MB/s or more in the release build (a 64 MiB pack in under a second).
#include "base/crc32.h"
#include "base/inflate.h"
#include "base/payload_bytes.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "support/bench_short.h"
#include "support/zip_writer.h"

namespace {

const size_t kSize = bench_count(size_t{64} << 20, size_t{1} << 20);
const int kRepeats = bench_count(3, 1);

// Pack-like bytes: short literal stretches, near and far repeats and runs.
std::vector<uint8_t> sample(size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = 12345;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        uint32_t pick = x >> 28;
        if (pick < 11 || out.size() < 300) {
            out.push_back(uint8_t(x >> 16));
        } else if (pick < 15) {
            size_t back = 1 + (x >> 8) % std::min<size_t>(out.size(), 32768);
            size_t len = 3 + (x >> 4) % 20;
            for (size_t k = 0; k < len && out.size() < size; k++) out.push_back(out[out.size() - back]);
        } else {
            size_t len = (x >> 8) % 40;
            for (size_t k = 0; k < len && out.size() < size; k++) out.push_back(uint8_t(pick));
        }
    }
    return out;
}

}  // namespace

int main() {
    const std::vector<uint8_t> data = sample(kSize);
    const std::vector<uint8_t> zip = zip_write({zip_file("content.pack", data, zip_encoding::deflate_dynamic)});
    // The entry's data follows its 30-byte local header and 12-byte name.
    const uint32_t compressed = orvane_le32(zip.data() + 18);
    const uint8_t* stream = zip.data() + 30 + 12;
    std::vector<uint8_t> out(kSize);
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        int ok = orvane_inflate(stream, compressed, out.data(), out.size());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ok != 1 || out != data) {
            std::printf("FAIL inflate of the %zu MiB entry\n", kSize >> 20);
            return 1;
        }
        if (seconds < best) best = seconds;
    }
    std::printf("inflate: %zu bytes from %u deflated (dynamic Huffman) in %.3f s: %.1f MB/s (crc %08x)\n", kSize,
                compressed, best, double(kSize) / 1e6 / best, tova_crc32(out.data(), out.size()));
    return 0;
}
