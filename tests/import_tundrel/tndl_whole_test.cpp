// The synthetic release with all 20 course rows: every course converts for real with its course
// actors, through the file import into "tundrel-content", whose pack the 3D course host lists 20
// courses of and whose flipbook props and walkers show their one frame, and in two byte orders on
// two threads at once to one pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "host3d/course_host.h"
#include "import_game/game_import.h"
#include "course3d_format/course_3d.h"
#include "import_tundrel/tndl_import.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"
#include "pack/native_image.h"
#include "support/tundrel_cartridge.h"
#include "support/tundrel_courses.h"

namespace {

namespace fs = std::filesystem;

std::string expected_digest;

struct whole {
    int status = 0;
    std::string message;
    tova_tndl_import_summary summary{};
    std::vector<uint8_t> pack;
};

whole import(const std::vector<uint8_t>& bytes, const std::string& digest) {
    whole out;
    char message[512] = "";
    tova_rom_import_result result{};
    out.status = tndl_import_expecting(bytes.data(), bytes.size(), digest.c_str(), nullptr, nullptr, &result,
                                       &out.summary, message, sizeof message);
    out.message = message;
    if (out.status == 1) out.pack.assign(result.bytes, result.bytes + result.size);
    tova_rom_import_free(&result);
    return out;
}

int tundrel_expecting(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                      tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                      size_t message_size) {
    return tndl_import_expecting(rom, size, expected_digest.c_str(), progress, user, result, summary, message,
                                 message_size);
}

const orvane_game_converters kExpecting{nullptr, tundrel_expecting};

std::string digest_of(const std::vector<uint8_t>& bytes) {
    uint8_t digest[20];
    char hex[41];
    tova_sha1(bytes.data(), bytes.size(), digest);
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

}  // namespace

TEST(TundrelWholeImport, TwentyCoursesThroughTheFileImport) {
    const tundrel_image& image = tundrel_twenty_courses();
    const std::string hex = digest_of(image.bytes);

    // Through the file import, expecting the image's digest: "tundrel-content" and its summary.
    char pattern[] = "/tmp/tova_tundrel_whole_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "data");
    setenv("TOVA_DATA_DIR", (root / "data").c_str(), 1);
    expected_digest = hex;
    {
        std::ofstream out(root / "release.t7q", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    }
    orvane_game_import_outcome outcome{};
    char message[ORVANE_GAME_IMPORT_MESSAGE_SIZE] = "";
    const int status = orvane_game_import_file_with((root / "release.t7q").c_str(), (root / "mods").c_str(),
                                                    &kExpecting, nullptr, nullptr, &outcome, message, sizeof message);
    whole first;
    if (status == 1) {
        std::ifstream in(root / "mods" / "tundrel-content" / "content.pack", std::ios::binary);
        first.pack.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        orvane_game_import_summary(&outcome, message);
    }
    unsetenv("TOVA_DATA_DIR");
    fs::remove_all(root);
    ASSERT_EQ(status, 1) << message;
    EXPECT_STREQ(message,
                 "Imported Tundrel: 16 courses in 4 cups race and 4 battle stages fight, with scenery, vehicles, water "
                 "and sky, and the eight racers as selectable sprite drivers.");
    EXPECT_EQ(outcome.tundrel.converted, 20u);
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(first.pack.data(), first.pack.size(), &pack), 0);
    orvane_asset_pack_section stamp{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 80, 3, &stamp), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stamp.data), 8), "TNDLIMP1");
    EXPECT_EQ(orvane_le32(stamp.data + 8), 24u);
    EXPECT_EQ(orvane_le32(stamp.data + 12), 20u);

    char host_message[256] = "";
    orvane_course_3d_host* host = orvane_course_3d_host_create(&pack, host_message, sizeof host_message);
    ASSERT_NE(host, nullptr) << host_message;
    EXPECT_EQ(orvane_course_3d_host_listing_count(host), 20u);
    orvane_course_3d_host_close(host);

    // Every race course has its actors placed; the four battle stages have none.
    for (uint32_t row = 0; row < 20; ++row) {
        orvane_course_3d course{};
        char course_message[256] = "";
        ASSERT_EQ(orvane_course_3d_open(&pack, 0x54375101 + row, &course, course_message, sizeof course_message), 1)
            << course_message;
        const orvane_course_3d_table_view* objs = orvane_course_3d_table(&course, orvane_course_3d_tag("OBJS"));
        const bool battle = row == 15 || row == 16 || row == 17 || row == 19;
        EXPECT_EQ(objs != nullptr && objs->rows > 0, !battle) << row;
    }

    // The flipbook actors: course 0's and course 7's actor 0x08 (the second and third mesh of
    // their courses) and course 6's walkers (after its three prop meshes). Each shows its one
    // frame, with no rig: course 0's starts at 0x03009800 + 2048 and course 7's at 0x0300A000,
    // both where the synthetic actor textures hold texels of 3 (blue); the walkers' texture at
    // 0x0600D828 holds texels of 2 (green). The course's OBJS rows place them.
    const struct {
        uint32_t course, mesh, kind, width, height, colour;
    } flipbooks[] = {
        {0, 0x54500101, 0x54370008, 32, 64, 0xFF0000FFu},
        {7, 0x54500802, 0x54370008, 32, 64, 0xFF0000FFu},
        {6, 0x54500703, 0x54370080, 64, 64, 0xFF00FF00u},
    };
    for (const auto& f : flipbooks) {
        orvane_model_mesh mesh{};
        ASSERT_EQ(orvane_model_mesh_open(&pack, f.mesh, &mesh), 1) << f.course;
        ASSERT_EQ(mesh.slot_count, 1u) << f.course;
        const orvane_native_image& image = mesh.materials[0].image;
        ASSERT_EQ(image.width, f.width) << f.course;
        ASSERT_EQ(image.height, f.height) << f.course;
        EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), f.colour) << f.course;
        EXPECT_EQ(orvane_native_image_pixel(&image, f.width - 1, f.height - 1), f.colour) << f.course;
        orvane_asset_pack_section rig{};
        EXPECT_NE(orvane_asset_pack_find_section(&pack, 109, f.mesh, &rig), 0) << f.course;
        orvane_course_3d course{};
        char course_message[256] = "";
        ASSERT_EQ(orvane_course_3d_open(&pack, 0x54375101 + f.course, &course, course_message, sizeof course_message), 1)
            << course_message;
        const orvane_course_3d_table_view* objs = orvane_course_3d_table(&course, orvane_course_3d_tag("OBJS"));
        ASSERT_NE(objs, nullptr);
        uint32_t placed = 0;
        for (uint32_t r = 0; r < objs->rows; ++r) {
            const uint8_t* row = objs->first + uint64_t{objs->stride} * r;
            placed += orvane_le32(row) == f.kind && orvane_le32(row + 8) == f.mesh ? 1 : 0;
        }
        EXPECT_EQ(placed, f.course == 6 ? 10u : 1u) << f.course;
    }
}

TEST(TundrelWholeImport, ByteOrdersOnTwoThreadsGiveOnePack) {
    // The image as dumped and with its words reversed, imported on two threads at once.
    const tundrel_image& image = tundrel_twenty_courses();
    const std::string hex = digest_of(image.bytes);
    const std::vector<uint8_t> reversed = tundrel_in_order(image.bytes, 3);
    whole plain, other;
    std::thread second([&] { other = import(reversed, hex); });
    plain = import(image.bytes, hex);
    second.join();
    ASSERT_EQ(plain.status, 1) << plain.message;
    ASSERT_EQ(other.status, 1) << other.message;
    EXPECT_EQ(plain.summary.converted, 20u);
    EXPECT_TRUE(plain.pack == other.pack);
}
