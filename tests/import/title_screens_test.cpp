// The title screens and the title-background pack on the planted title sources: frames, blends,
// palette-step patches, colour-cycle atlases, the entry and chrome sprites, the wide layers and
// the stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "import/frontend.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/synthetic_cartridge.h"
#include "support/title_planter.h"

namespace {

using bytes = std::vector<uint8_t>;

using built = import_outcome;

void run(const bytes& source, void (*step)(ri_context*), built* b) { run_opened(source, step, b); }

const bytes& planted() {
    static const bytes image = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_title(cart));
        return cart.bytes;
    }();
    return image;
}

struct shape {
    uint32_t width, height;
    int32_t x, y;
};
shape shape_of(const orvane_asset_pack_section& s) {
    if (s.size < 32) return {};
    return {orvane_le16(s.data + 12), orvane_le16(s.data + 14), static_cast<int16_t>(orvane_le16(s.data + 16)),
            static_cast<int16_t>(orvane_le16(s.data + 18))};
}
uint32_t pixel(const orvane_asset_pack_section& s, uint32_t x, uint32_t y) {
    return orvane_le32(s.data + 32 + 4 * (uint64_t{orvane_le16(s.data + 12)} * y + x));
}

TEST(TitleScreens, BlendOfWhiteOverBlack) {
    EXPECT_EQ(title_blend(0xFFF8F8F8u, 0xFF000000u), 0xFF9B9B9Bu);
    EXPECT_EQ(title_blend(0xFF080808u, 0xFFFFFFFFu), 0xFF646464u);
}

TEST(TitleScreens, BackgroundsPatchesAtlasesAndSprites) {
    built b;
    run(planted(), ri_fe_title_sections, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const uint32_t frames[] = {1, 0x20301, 0x20302, 0x20303, 0x20304, 0x20500, 0x20501, 0x20502,
                               0x20503, 0x20504, 0x20400, 0x20401, 0x20402, 0x20403, 0x20404};
    for (uint32_t id : frames) {
        const shape s = shape_of(b.section(15, id));
        EXPECT_EQ(s.width, 240u) << std::hex << id;
        EXPECT_EQ(s.height, 160u) << std::hex << id;
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, 0);
    }
    // Variant 0, frame 0: the frame tile (colour 17, 0x0421) blended over colour 122 (0x7FFF).
    EXPECT_EQ(pixel(b.section(15, 1), 0, 0), 0xFF646464u);
    EXPECT_EQ(pixel(b.section(15, 1), 15, 15), 0xFF646464u);
    EXPECT_EQ(pixel(b.section(15, 1), 16, 0), 0xFFFFFFFFu);
    // Variant 2 patches: step 3 repeats step 0 (1x1 at (0, 0)); step 1 changes every pixel outside
    // the frames' 16 x 16 corner to colour 0x042B.
    const orvane_asset_pack_section unchanged = b.section(15, 0x20603);
    const shape one = shape_of(unchanged);
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.height, 1u);
    EXPECT_EQ(one.x, 0);
    EXPECT_EQ(one.y, 0);
    const orvane_asset_pack_section step1 = b.section(15, 0x20601);
    const shape box = shape_of(step1);
    EXPECT_EQ(box.width, 240u);
    EXPECT_EQ(box.height, 160u);
    EXPECT_EQ(pixel(step1, 0, 0), 0u);
    EXPECT_EQ(pixel(step1, 16, 0), 0xFF5A0808u);
    for (uint32_t s = 1; s <= 7; ++s) b.section(15, 0x20600 + s);

    // Entries, chrome and sprites: one 8x8 cell each.
    for (uint32_t id : {0x20000u, 0x20001u, 0x20002u, 0x20100u, 0x20102u, 0x20200u, 0x20203u, 0x20700u, 0x20701u}) {
        const shape s = shape_of(b.section(15, id));
        EXPECT_EQ(s.width, 8u) << std::hex << id;
        EXPECT_EQ(s.height, 8u) << std::hex << id;
    }
    EXPECT_EQ(pixel(b.section(15, 0x20000), 0, 0), 0xFFFF0000u);
    // Chrome atlas: 16 frames; frame k shows cycle row k's colour 1 (0x0400 + k).
    const orvane_asset_pack_section chrome = b.section(15, 0x20800);
    EXPECT_EQ(shape_of(chrome).height, 128u);
    EXPECT_EQ(pixel(chrome, 0, 0), 0xFF000008u);
    EXPECT_EQ(pixel(chrome, 0, 5 * 8), 0xFF290008u);
    // Shimmer atlas: colour 172 is T2 in frame 0 and T1 in frame 1.
    const orvane_asset_pack_section shimmer = b.section(15, 0x20811);
    EXPECT_EQ(shape_of(shimmer).height, 32u);
    EXPECT_EQ(pixel(shimmer, 0, 0), 0xFF9C0800u);
    EXPECT_EQ(pixel(shimmer, 0, 8), 0xFF100800u);
}

TEST(TitleScreens, CycleTableOfAnotherSizeFails) {
    for (size_t size : {511u, 513u}) {
        bytes image = planted();
        const bytes packed = lz77_encode(bytes(size, 1));
        std::copy(packed.begin(), packed.end(), image.begin() + TITLE_CYCLE_TABLE);
        built b;
        run(image, ri_fe_title_sections, &b);
        EXPECT_EQ(b.status, 0) << size;
        EXPECT_EQ(b.message, "title palette cycle size is invalid") << size;
    }
}

TEST(TitleScreens, TitleBackgroundPackLayersAndStamp) {
    built b;
    run(planted(), ri_fe_title_presentation_sections, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const uint32_t heights[6] = {256, 512, 256, 512, 2048, 512};
    for (uint32_t i = 0; i < 6; ++i) {
        const shape s = shape_of(b.section(15, 0x20900 + i));
        EXPECT_EQ(s.width, 256u) << i;
        EXPECT_EQ(s.height, heights[i]) << i;
    }
    // Layer A is opaque: transparent pixels show colour 0 (variant 0: 0x0421).
    EXPECT_EQ(pixel(b.section(15, 0x20900), 0, 0), 0xFF080808u);
    const orvane_asset_pack_section stamp = b.section(15, 0x209FF);
    ASSERT_EQ(stamp.size, 32u);
    EXPECT_EQ(std::memcmp(stamp.data, "TOVAWUI1", 8), 0);
    EXPECT_EQ(orvane_le32(stamp.data + 8), 1u);
    uint8_t digest[20];
    tova_sha1(planted().data(), planted().size(), digest);
    EXPECT_EQ(std::memcmp(stamp.data + 12, digest, 20), 0);
    // The frames are there too; the sprites are not.
    b.section(15, 0x20404);
    orvane_asset_pack_section s{};
    EXPECT_NE(orvane_asset_pack_find_section(&b.pack, 15, 0x20000, &s), 0);
}

}  // namespace
