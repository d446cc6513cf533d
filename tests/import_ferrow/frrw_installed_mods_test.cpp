// The imported content as the program meets it: the whole synthetic Ferrow cartridge through the
// file import (every converter real, the digest it expects being the image's), installed as
// "ferrow-content" beside a "tundrel-content" from the synthetic Tundrel release (its courses stood
// in for at link time), then both enabled over the base packs: the 3D course host and the model
// catalogue see the rows of both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/sha.h"
#include "host3d/course_host.h"
#include "import_ferrow/frrw_import.h"
#include "import_game/game_import.h"
#include "import_tundrel/tndl_import.h"
#include "mod_loader/mods_load.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"
#include "support/ferrow_cartridge.h"
#include "support/ferrow_content.h"
#include "support/fixture_pack.h"
#include "support/tundrel_cartridge.h"

namespace fs = std::filesystem;

// The Tundrel release carries no course data; its course conversion is stood in for.
extern "C" void __wrap__Z19tndl_course_convertP10ri_contextjPK15tndl_course_row(ri_context*, uint32_t,
                                                                                const tndl_course_row*) {}

namespace {

std::string ferrow_digest;
std::string tundrel_digest;

int ferrow_expecting(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_frrw_import_summary* summary, char* message,
                     size_t message_size) {
    return frrw_import_expecting(rom, size, ferrow_digest.c_str(), RI_CONTENT_MEMORY_LIMIT, progress, user, result,
                                 summary, message, message_size);
}

int tundrel_expecting(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                      tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                      size_t message_size) {
    return tndl_import_expecting(rom, size, tundrel_digest.c_str(), progress, user, result, summary, message,
                                 message_size);
}

const orvane_game_converters kExpecting{ferrow_expecting, tundrel_expecting};

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex_sha1(const std::vector<uint8_t>& bytes) {
    uint8_t digest[20];
    char hex[41];
    tova_sha1(bytes.data(), bytes.size(), digest);
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

struct temporary_root {
    fs::path root;
    temporary_root() {
        char pattern[] = "/tmp/tova_ferrow_mods_XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "data");
        setenv("TOVA_DATA_DIR", (root / "data").c_str(), 1);
    }
    ~temporary_root() {
        unsetenv("TOVA_DATA_DIR");
        fs::remove_all(root);
    }
};

}  // namespace

TEST(FerrowAndTundrelMods, InstalledTogetherTheHostAndCatalogueSeeBoth) {
    temporary_root tmp;
    const fs::path mods = tmp.root / "mods";

    // Ferrow through the file import.
    const std::vector<uint8_t> cartridge = ferrow_whole_cartridge();
    ferrow_digest = ferrow_image_digest(cartridge);
    write_bytes(tmp.root / "ferrow.wrz", cartridge);
    orvane_game_import_outcome outcome{};
    char message[ORVANE_GAME_IMPORT_MESSAGE_SIZE] = "";
    ASSERT_EQ(orvane_game_import_file_with((tmp.root / "ferrow.wrz").c_str(), mods.c_str(), &kExpecting, nullptr,
                                           nullptr, &outcome, message, sizeof message),
              1)
        << message;
    ASSERT_GT(orvane_game_import_summary(&outcome, message), 0);
    EXPECT_STREQ(message, "Imported Ferrow: 8 cups, 32 courses, 6 battle stages, 13 drivers, 37 karts; 38 viewable in 3D.");
    EXPECT_TRUE(fs::exists(mods / "ferrow-content" / "mod.json"));
    const std::vector<uint8_t> ferrow_pack = read_bytes(mods / "ferrow-content" / "content.pack");
    ASSERT_FALSE(ferrow_pack.empty());

    // Tundrel through the file import too.
    const tundrel_image& release = tundrel_release();
    tundrel_digest = hex_sha1(release.bytes);
    write_bytes(tmp.root / "tundrel.t7q", release.bytes);
    orvane_game_import_outcome tundrel{};
    ASSERT_EQ(orvane_game_import_file_with((tmp.root / "tundrel.t7q").c_str(), mods.c_str(), &kExpecting, nullptr,
                                           nullptr, &tundrel, message, sizeof message),
              1)
        << message;
    EXPECT_EQ(tundrel.tundrel_dump, 1u);

    // The base packs with the Ferrow mod alone: the host lists its 38 courses.
    const std::unique_ptr<fixture_pack_file> base = fixture_pack_build();
    ASSERT_EQ(base->status, 0);
    const auto load = [&](const std::vector<std::string>& ids) {
        char rows[2][64] = {};
        for (size_t i = 0; i < ids.size(); ++i) std::snprintf(rows[i], sizeof rows[i], "%s", ids[i].c_str());
        auto report = std::make_unique<orvane_mods_report>();
        orvane_mods* loaded =
            orvane_mods_load_domains_strict(&base->view, &base->view, mods.c_str(), rows, ids.size(), report.get());
        EXPECT_NE(loaded, nullptr) << report->first_message;
        return loaded;
    };
    orvane_mods* ferrow_only = load({"ferrow-content"});
    ASSERT_NE(ferrow_only, nullptr);
    char host_message[256] = "";
    orvane_course_3d_host* host = orvane_course_3d_host_create(orvane_mods_pack_3d(ferrow_only), host_message,
                                                               sizeof host_message);
    ASSERT_NE(host, nullptr) << host_message;
    EXPECT_EQ(orvane_course_3d_host_listing_count(host), 38u);
    orvane_course_3d_host_close(host);
    orvane_mods_free(ferrow_only);

    // Both mods: each one's bindings (both kind 98 id 1) stay, so Ferrow driver 205 and the
    // Tundrel item profile "T7QI" slot 0 both find their models.
    orvane_mods* both = load({"ferrow-content", "tundrel-content"});
    ASSERT_NE(both, nullptr);
    orvane_model_catalog catalog{};
    ASSERT_EQ(orvane_model_catalog_open(&catalog, orvane_mods_pack_3d(both)), 1);
    const orvane_model_catalog_entry* driver = orvane_model_catalog_find(&catalog, 1, 205, 0, 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->mesh_id, 0x514A4401u);
    EXPECT_NE(orvane_model_catalog_find_item(&catalog, 0x54375149u, 0), nullptr);  // "T7QI"
    EXPECT_NE(orvane_model_catalog_find_item(&catalog, 0x514A4449u, 0), nullptr);  // "QJDI"
    orvane_model_catalog_close(&catalog);
    orvane_mods_free(both);
}
