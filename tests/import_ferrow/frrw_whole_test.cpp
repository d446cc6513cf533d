// The whole synthetic cartridge through the import's internal entry, every converter real.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "host3d/course_host.h"
#include "import_ferrow/frrw_import.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"
#include "support/ferrow_content.h"

namespace {

struct whole {
    int status = 0;
    std::string message;
    tova_frrw_import_summary summary{};
    std::vector<uint8_t> pack;
};

// Passes the image's own digest as the expected one, so an altered cartridge gets as far as the
// converters too. The pack is copied before the result is freed, and result and message start out
// empty so that both can be used after a failed import.
whole import(const std::vector<uint8_t>& image) {
    const std::string digest = ferrow_image_digest(image);
    const char* hex = digest.c_str();
    whole out;
    char message[512] = "";
    tova_rom_import_result result{};
    out.status = frrw_import_expecting(image.data(), image.size(), hex, RI_CONTENT_MEMORY_LIMIT, nullptr, nullptr,
                                       &result, &out.summary, message, sizeof message);
    out.message = message;
    if (out.status == 1) out.pack.assign(result.bytes, result.bytes + result.size);
    tova_rom_import_free(&result);
    return out;
}

TEST(FerrowWholeImport, EveryCourseDriverAndKart) {
    const std::vector<uint8_t> image = ferrow_whole_cartridge();
    const whole first = import(image);
    ASSERT_EQ(first.status, 1) << first.message;
    EXPECT_EQ(first.summary.cups, 8u);
    EXPECT_EQ(first.summary.courses, 32u);
    EXPECT_EQ(first.summary.battle_stages, 6u);
    EXPECT_EQ(first.summary.drivers, 13u);
    EXPECT_EQ(first.summary.karts, 37u);
    // The 32 courses and 6 battle stages together; cups, drivers and karts are not part of this
    // count.
    EXPECT_EQ(first.summary.converted, 38u);
    EXPECT_EQ(first.summary.left_out, 0u);

    // The model catalogue over the mod's registry (a version-2 overlay on an empty base) finds
    // the first driver's mesh and the item profile's bank 0.
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(first.pack.data(), first.pack.size(), &pack), 0);
    orvane_asset_pack_section bindings{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 98, 1, &bindings), 0);
    orvane_model_bindings_overlay overlay{};
    char reason[128] = "";
    ASSERT_EQ(orvane_model_bindings_overlay_prepare(nullptr, &bindings, &overlay, reason, sizeof reason), 1) << reason;
    std::vector<orvane_asset_pack_section> sections;
    // The catalogue needs the prepared bindings, so the list repeats the pack's sections in order
    // and swaps in the overlay's section for kind 98. merged only points into this vector, which
    // must therefore not grow or go away while merged is in use.
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_section_at(&pack, i, &s), 0);
        sections.push_back(s.kind == 98 ? overlay.section : s);
    }
    orvane_asset_pack merged{};
    merged.section_count = static_cast<uint32_t>(sections.size());
    merged.sections = sections.data();
    orvane_model_catalog catalog{};
    ASSERT_EQ(orvane_model_catalog_open(&catalog, &merged), 1);
    const orvane_model_catalog_entry* driver = orvane_model_catalog_find(&catalog, 1, 205, 0, 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->mesh_id, 0x514A4401u);
    EXPECT_NE(orvane_model_catalog_find_item(&catalog, 0x514A4449u, 0), nullptr);  // "QJDI"
    // The catalogue goes first because one of the sections it was opened on came from the overlay.
    orvane_model_catalog_close(&catalog);
    orvane_model_bindings_overlay_close(&overlay);

    // The 3D course host lists every course of the mod.
    char host_message[256] = "";
    // The host opens the imported pack itself, not the merged section list, so it has to cope with
    // the bindings as the import wrote them.
    orvane_course_3d_host* host = orvane_course_3d_host_create(&pack, host_message, sizeof host_message);
    ASSERT_NE(host, nullptr) << host_message;
    EXPECT_EQ(orvane_course_3d_host_listing_count(host), 38u);
    orvane_course_3d_host_close(host);

    // The same image must give the same pack byte for byte, so anything that varies between runs,
    // such as an address or unset padding, would fail here.
    const whole second = import(image);
    ASSERT_EQ(second.status, 1) << second.message;
    EXPECT_TRUE(first.pack == second.pack);
}

TEST(FerrowWholeImport, ABrokenCourseIsLeftOutAndNamed) {
    // The argument picks the course to damage. The import must still report success, with the
    // counts moving from 38 and 0 to 37 and 1, so one bad course does not cost the player the
    // others.
    const whole out = import(ferrow_whole_cartridge("quenby_course"));
    ASSERT_EQ(out.status, 1) << out.message;
    EXPECT_EQ(out.summary.converted, 37u);
    EXPECT_EQ(out.summary.left_out, 1u);
    EXPECT_NE(std::strstr(out.summary.first_left_out, "quenby_course"), nullptr) << out.summary.first_left_out;
}

}  // namespace
