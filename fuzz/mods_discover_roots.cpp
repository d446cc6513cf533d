// The mod-folder scan runs over folders the player fills: any tree of folder mods, archives,
// stray files, empty folders and links in two roots gives a catalog or one error, never a crash.
// The input describes the tree (support/mod_tree_input.h), which is made in a scratch folder for
// each input and removed after. A catalog holds at most 128 entries, sorted by name, each with a
// terminated name and error, and a usable entry's manifest id is its name.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_folder.h"
#include "mods/mod_discovery.h"
#include "support/mod_tree_input.h"

namespace {

bool terminated(const char* text, size_t capacity) {
    return std::memchr(text, '\0', capacity) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = fuzz_folder("tova-fuzz-mod-roots") + "/tree";
    const std::string roots_path[2] = {base + "/a", base + "/b"};
    fuzz_clear(base);
    ::mkdir(base.c_str(), 0700);
    for (const std::string& root : roots_path) ::mkdir(root.c_str(), 0700);
    fuzz_lay_mod_tree(mod_tree_input_read(data, size, 24), roots_path);
    orvane_mod_roots roots{};
    roots.paths[0] = roots_path[0].c_str();
    roots.paths[1] = roots_path[1].c_str();
    roots.count = size > 0 && (data[0] & 0x80) ? 1 : 2;
    // One catalog for every input (it is some hundred kilobytes; the scan zeroes it first).
    static orvane_mod_catalog* catalog = new orvane_mod_catalog;
    const int built = orvane_mods_discover_roots(&roots, catalog);
    if (!terminated(catalog->error, sizeof catalog->error) || catalog->count > ORVANE_MOD_CATALOG_MAX) std::abort();
    if (built == 1 && catalog->error[0] != '\0') std::abort();
    if (built == 0 && catalog->error[0] == '\0') std::abort();
    for (uint64_t i = 0; built == 1 && i < catalog->count; ++i) {
        const orvane_mod_catalog_entry& e = catalog->entries[i];
        if (!terminated(e.name, sizeof e.name) || !terminated(e.error, sizeof e.error) || e.name[0] == '\0' ||
            e.root_index >= roots.count)
            std::abort();
        if (i > 0 && std::strcmp(catalog->entries[i - 1].name, e.name) > 0) std::abort();
        if (e.usable && (e.error[0] != '\0' || std::strcmp(e.manifest.id, e.name) != 0)) std::abort();
        if (!e.usable && e.error[0] == '\0') std::abort();
    }
    fuzz_clear(base);
    return 0;
}
