// The archive installer's review over mod roots the player fills: the input's first record is the
// archive chosen for installation (laid outside the roots), the rest lay out the two roots
// (support/mod_tree_input.h, with kind 6 adding "<name>/main.lua" to a folder), and the folder
// mods among them are the staged ones. Preparation and the review with the shell's check (which
// accepts or refuses by the first byte) give an installation or one line; a refused one leaves
// every file in the roots as it was, and one that passes publishes "<id>.zip" into the first root.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "mod_manager/mod_install.h"
#include "pack/asset_pack.h"
#include "support/course3d_fixture.h"
#include "support/driver_payloads.h"
#include "support/mod_tree_input.h"
#include "support/raw_pack.h"
#include "support/rules_payloads.h"

namespace {

struct base_packs {
    std::vector<uint8_t> bytes_2d, bytes_3d;
    orvane_asset_pack pack_2d{}, pack_3d{};
};

// The 2D base the installer composes over (the shared rules and one driver motion table) and the
// 3D fixture ring, as the installer's own tests use them.
const base_packs& bases() {
    static base_packs* b = [] {
        auto* out = new base_packs;
        std::vector<raw_pack_entry> e = rules_shared_entries();
        e.push_back(rules_entry(13, 1, 8, driver_motion_payload(8)));
        std::stable_sort(e.begin(), e.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
            return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
        });
        out->bytes_2d = raw_pack_write(e);
        out->bytes_3d = course3d_fixture_build();
        if (orvane_asset_pack_open(out->bytes_2d.data(), out->bytes_2d.size(), &out->pack_2d) != 0 ||
            orvane_asset_pack_open(out->bytes_3d.data(), out->bytes_3d.size(), &out->pack_3d) != 0)
            std::abort();
        return out;
    }();
    return *b;
}

void check_message(const char* message, bool failed) {
    if (std::memchr(message, '\0', ORVANE_MOD_INSTALL_MESSAGE_SIZE) == nullptr) std::abort();
    if (std::strchr(message, '\n') != nullptr || (failed && message[0] == '\0')) std::abort();
}

int shell_check(const orvane_asset_pack* pack, void* context, char* message) {
    if (pack == nullptr) std::abort();
    if (*static_cast<const bool*>(context)) return 1;
    std::snprintf(message, ORVANE_MOD_INSTALL_MESSAGE_SIZE, "refused by the shell");
    return 0;
}

struct install_free {
    void operator()(orvane_mod_install* i) const { orvane_mod_install_free(i); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const base_packs& b = bases();
    const std::string base = fuzz_folder("tova-fuzz-mod-install") + "/tree";
    const std::string roots_path[2] = {base + "/a", base + "/b"};
    const std::string zip = base + "/incoming.zip";
    fuzz_clear(base);
    ::mkdir(base.c_str(), 0700);
    for (const std::string& root : roots_path) ::mkdir(root.c_str(), 0700);
    std::vector<mod_tree_input_record> records = mod_tree_input_read(data + 1, size - 1, 12);
    if (records.empty()) return 0;
    fuzz_write_file(zip, records[0].content);
    records.erase(records.begin());
    fuzz_lay_mod_tree(records, roots_path);
    std::vector<std::array<char, 64>> staged;
    for (const mod_tree_input_record& r : records) {
        if (r.name.empty() || r.name == "." || r.name == "..") continue;
        const std::string folder = roots_path[(r.kind >> 3) & 1] + "/" + r.name;
        if ((r.kind & 7) == 6) {
            ::mkdir(folder.c_str(), 0700);
            fuzz_write_file(folder + "/main.lua", r.content);
        }
        if ((r.kind & 7) == 0 && staged.size() < 32 && r.name.size() < 64) {
            std::array<char, 64> id{};
            std::memcpy(id.data(), r.name.data(), r.name.size());
            staged.push_back(id);
        }
    }
    const char(*staged_ids)[64] = staged.empty() ? nullptr : reinterpret_cast<const char(*)[64]>(staged.data());
    const auto count = static_cast<uint32_t>(staged.size());
    orvane_mod_roots roots{};
    roots.paths[0] = roots_path[0].c_str();
    roots.paths[1] = roots_path[1].c_str();
    roots.count = data[0] & 0x80 ? 1 : 2;
    const std::map<std::string, std::string> before = fuzz_tree(base);

    char message[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    std::unique_ptr<orvane_mod_install, install_free> install(orvane_mod_install_prepare_roots_domains(
        &b.pack_2d, &b.pack_3d, &roots, zip.c_str(), staged_ids, count, message));
    check_message(message, install == nullptr);
    bool accepted = (data[0] & 1) != 0;
    int reviewed = 0;
    if (install != nullptr) {
        const orvane_mod_manifest* manifest = orvane_mod_install_manifest(install.get());
        if (manifest == nullptr || manifest->id[0] == '\0' ||
            std::strncmp(install->destination, roots_path[0].c_str(), roots_path[0].size()) != 0)
            std::abort();
        reviewed = orvane_mod_install_validate_roots_domains_with(install.get(), &b.pack_2d, &b.pack_3d, &roots,
                                                                  staged_ids, count, shell_check, &accepted, message);
        check_message(message, reviewed != 1);
        if (reviewed == 1 && !accepted) std::abort();
    }
    if (reviewed != 1) {
        if (fuzz_tree(base) != before) std::abort();
    } else if ((data[0] & 2) != 0) {
        const int published = orvane_mod_install_publish(install.get(), message);
        check_message(message, published != 1);
        struct stat st {};
        if (published == 1 && ::stat(install->destination, &st) != 0) std::abort();
    }
    install.reset();
    fuzz_clear(base);
    return 0;
}
