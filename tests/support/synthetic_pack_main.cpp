// Writes synthetic.pack, the full synthetic import of every converter group (see
// support/synthetic_pack.h). The options write a variant of it for the tests of what the game
// does when a pack misses a section or holds one it cannot read: every section as imported but
// those named by --drop, and those named by --break with their first eight bytes zeroed (a
// payload no reader opens), the digests written anew.
// usage: synthetic_pack PATH [--drop KIND:ID | --break KIND:ID]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/atomic_write.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/raw_pack.h"
#include "support/synthetic_pack.h"

namespace {

struct section_key {
    uint32_t kind, id;
};

bool parse_key(const char* text, section_key* out) {
    char* end = nullptr;
    const unsigned long kind = std::strtoul(text, &end, 10);
    if (end == text || *end != ':') return false;
    const char* id_text = end + 1;
    const unsigned long id = std::strtoul(id_text, &end, 10);
    if (end == id_text || *end != '\0') return false;
    *out = {static_cast<uint32_t>(kind), static_cast<uint32_t>(id)};
    return true;
}

bool named(const std::vector<section_key>& keys, const orvane_asset_pack_section& s) {
    for (const section_key& k : keys)
        if (k.kind == s.kind && k.id == s.content_id) return true;
    return false;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s PATH [--drop KIND:ID | --break KIND:ID]...\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "synthetic_pack";
    if (argc < 2 || argv[1][0] == '\0') return usage(program);
    std::vector<section_key> dropped, broken;
    for (int i = 2; i < argc; i += 2) {
        section_key key{};
        if (i + 1 >= argc || !parse_key(argv[i + 1], &key)) return usage(program);
        if (std::strcmp(argv[i], "--drop") == 0) dropped.push_back(key);
        else if (std::strcmp(argv[i], "--break") == 0) broken.push_back(key);
        else return usage(program);
    }
    if (dropped.empty() && broken.empty()) {
        if (synthetic_pack_write(argv[1]) != 0) return 1;
        std::printf("wrote %s\n", argv[1]);
        return 0;
    }

    tova_rom_import_result result{};
    std::string message;
    const std::vector<uint8_t> cartridge = synthetic_pack_cartridge();
    if (cartridge.empty() || synthetic_pack_build(cartridge, &result, &message) != 1) {
        std::fprintf(stderr, "synthetic pack: import failed: %s\n", message.c_str());
        return 1;
    }
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(result.bytes, result.size, &pack) != 0) {
        std::fprintf(stderr, "synthetic pack: the import does not open\n");
        tova_rom_import_free(&result);
        return 1;
    }
    std::vector<raw_pack_entry> entries;
    uint32_t found = 0;
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s{};
        orvane_asset_pack_section_at(&pack, i, &s);
        if (named(dropped, s)) {
            ++found;
            continue;
        }
        raw_pack_entry e;
        e.kind = s.kind;
        e.content_id = s.content_id;
        e.version = s.version;
        e.flags = s.flags;
        e.entry_word = s.entry_word;
        e.payload.assign(s.data, s.data + s.size);
        if (named(broken, s)) {
            ++found;
            std::memset(e.payload.data(), 0, e.payload.size() < 8 ? e.payload.size() : 8);
        }
        entries.push_back(std::move(e));
    }
    tova_rom_import_free(&result);
    if (found != dropped.size() + broken.size()) {
        std::fprintf(stderr, "synthetic pack: a named section is not in the pack\n");
        return 1;
    }
    const std::vector<uint8_t> image = raw_pack_write(entries);
    if (orvane_atomic_write_tmp(argv[1], image.data(), image.size()) != 0) {
        std::fprintf(stderr, "synthetic pack: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
