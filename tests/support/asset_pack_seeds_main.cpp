// Writes a few small valid packs into a folder, as a starting corpus for the pack fuzz target.
// usage: asset_pack_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/raw_pack.h"

namespace {

// Payload bytes count up from kind + id, cut to 8 bits, so the content is repeatable: kind 6 with
// id 5 and size 16 holds 11 to 26.
raw_pack_entry entry(uint32_t kind, uint32_t id, size_t size, uint32_t flags, uint32_t version = 1) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.flags = flags;
    e.version = version;
    for (size_t i = 0; i < size; ++i) e.payload.push_back(uint8_t(kind + id + i));
    return e;
}

bool save(const std::string& path, const std::vector<uint8_t>& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // The file is closed even after a short write, and a failing close counts as a failure because
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 on wrong usage, 1 at the first seed that cannot be written and 0 otherwise. The
// folder must already exist.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(raw_pack_write({}));
    seeds.push_back(raw_pack_write({entry(1, 1, 10, 3), entry(6, 5, 16, 3, 16), entry(117, 2, 5, 0, 9)}));
    {
        // Unsorted keys, payloads in reverse order, directory after a gap, trailing bytes.
        std::vector<raw_pack_entry> e = {entry(5, 1, 8, 2), entry(1, 7, 9, 0), entry(3, 1, 4, 1)};
        // The payloads take 4, 9 and 8 bytes, so these offsets also leave gaps between them.
        e[2].offset = 256;
        e[1].offset = 272;
        e[0].offset = 288;
        raw_pack_options o;
        o.directory_offset = 120;
        o.trailing_bytes = 3;
        seeds.push_back(raw_pack_write(e, o));
    }
    {
        std::vector<raw_pack_entry> e;
        // With 24 entries the kinds and ids both run from 1 to 24, while sizes cycle through 1 to
        // 13 and flags through 0 to 3; i = 13 gives kind 14, size 1, flags 1.
        for (uint32_t i = 0; i < 24; ++i) e.push_back(entry(1 + i % 116, 1 + i, 1 + i % 13, i % 4));
        seeds.push_back(raw_pack_write(e));
    }
    const std::string dir = argv[1];
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = dir + "/seed-" + std::to_string(i) + ".pack";
        if (!save(path, seeds[i])) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
