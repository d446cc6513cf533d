// The synthetic release with all 20 course rows through the import's internal entry: every course
// converts for real (their actor families have their own tests and are stood in for at link time
// here), in every byte order and on two threads at once, and the 3D course host lists the 20
// courses of the pack.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "host3d/course_host.h"
#include "import_tundrel/tndl_course_convert.h"
#include "import_tundrel/tndl_import.h"
#include "pack/asset_pack.h"
#include "support/tundrel_cartridge.h"
#include "support/tundrel_courses.h"

extern "C" void __wrap__Z18tndl_course_actorsP17tndl_course_state(tndl_course_state*) {}

namespace {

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

}  // namespace

TEST(TundrelWholeImport, TwentyCoursesInEveryByteOrder) {
    const tundrel_image& image = tundrel_twenty_courses();
    uint8_t digest[20];
    char hex[41];
    tova_sha1(image.bytes.data(), image.bytes.size(), digest);
    tova_hex(digest, sizeof digest, hex);

    const whole first = import(image.bytes, hex);
    ASSERT_EQ(first.status, 1) << first.message;
    EXPECT_EQ(first.summary.courses, 16u);
    EXPECT_EQ(first.summary.battle_stages, 4u);
    EXPECT_EQ(first.summary.converted, 20u);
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

    // The two swapped byte orders, imported on two threads at once, give the same pack.
    const std::vector<uint8_t> swapped[2] = {tundrel_in_order(image.bytes, 2), tundrel_in_order(image.bytes, 3)};
    whole others[2];
    std::thread second([&] { others[0] = import(swapped[0], hex); });
    others[1] = import(swapped[1], hex);
    second.join();
    for (const whole& other : others) {
        ASSERT_EQ(other.status, 1) << other.message;
        EXPECT_TRUE(other.pack == first.pack);
    }
}
