/*
 * Checks the eight-word shadow row and the material made for a kart from a shadow volume in the
 * main kart archive. The volume helper builds a test mesh, convert packs the given files into a
 * cartridge and runs the conversion for one kart, and the test reads the copied row and entries.
 * It covers a kart with its own volume, one that falls back to the standard volume, and one with
 * neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"

namespace {

// A shadow volume from y = bottom up to 0 over a square of half side `half` (model units).
std::vector<uint8_t> volume(int32_t half, int32_t bottom) {
    // Two triangles form one slanted sheet, at bottom along z = -half and at 0 along z = half,
    // which is enough to span the full width, depth and drop.
    return ferrow_object_model("shadow", {{{{-half, bottom, -half}, {half, bottom, -half}, {half, 0, half}}},
                                          {{{-half, bottom, -half}, {half, 0, half}, {-half, 0, half}}}});
}

struct shadowed {
    std::string message;
    std::vector<uint32_t> row;
    std::vector<raw_pack_entry> entries;
};

shadowed convert(const std::vector<ferrow_file>& main_files, uint32_t kart) {
    const frrw_kart_job job{kart, "Comet", "comet", "CM", nullptr, nullptr, 0};
    shadowed out;
    const auto image = ferrow_cartridge({{"data/KartModelMain.carc", ferrow_qobx(main_files)}});
    out.message = ferrow_run_on_rom(
        image, [&](ri_context* ctx, const wrz_file_table* rom) {
            ri_buffer* rows = ri_buf(ctx);
            frrw_kart_shadow(ctx, rom, &job, rows);
            // Words are appended flat, so the size of 8 checked below also shows that a single row
            // was written.
            for (uint64_t i = 0; i < rows->length; i += 4) out.row.push_back(orvane_le32(rows->data + i));
        },
        &out.entries);
    return out;
}

TEST(FrrwKartShadow, ShadowRowsAndTheirFallback) {
    // Kart 4 (variant b) of code CM: its own volume when present, else the standard kart's.
    const shadowed own = convert({{"kart/shadow/sh_CM_b.vqmdl", volume(2048, -1000)},
                                  {"kart/shadow/sh_PL_a.vqmdl", volume(1024, -500)}},
                                 4);
    ASSERT_EQ(own.message, "");
    ASSERT_EQ(own.row.size(), 8u);
    // Kart 4 gives 0x514A4B05 here and 0x514B005F in the next word, where ids step by 16 per kart.
    EXPECT_EQ(own.row[0], 0x514A4B01u + 4);
    EXPECT_EQ(own.row[1], 0x514B001Fu + 16 * 4);
    EXPECT_EQ(own.row[3], own.row[2]);  // a square
    EXPECT_EQ(own.row[4], 0u);          // centred in depth
    EXPECT_EQ(own.row[5], 16128u);      // 1000 below: 1000 x 66060288 / 4096000
    EXPECT_EQ(own.row[6], 1u);
    EXPECT_EQ(own.row[7], 0u);
    const raw_pack_entry* material = nullptr;
    for (const raw_pack_entry& e : own.entries)
        if (e.kind == 97 && e.content_id == own.row[1]) material = &e;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(orvane_le32(material->payload.data() + 4), 0xFFFF0000u);  // alpha 31, red

    const shadowed fallback = convert({{"kart/shadow/sh_PL_a.vqmdl", volume(1024, -500)}}, 4);
    ASSERT_EQ(fallback.message, "");
    // The standard volume is 500 deep, half of the 1000 above, so the scaled drop halves too.
    EXPECT_EQ(fallback.row[5], 8064u);
    EXPECT_LT(fallback.row[2], own.row[2]);

    // Kart 3 does not use variant b, so the CM file is no help and the error names the fallback
    // file.
    EXPECT_EQ(convert({{"kart/shadow/sh_CM_b.vqmdl", volume(2048, -1000)}}, 3).message,
              "data/KartModelMain.carc: missing kart/shadow/sh_PL_a.vqmdl");
}

}  // namespace
