/*
 * Checks the reading of particle files built in memory, and the effect section that an import
 * makes from a built cartridge. The particle tests mostly go through parse, which runs the reader
 * inside an import context and hands back the failure line, so one string comparison covers both
 * success and refusal. A view has to be read before an emitter's image or colour is asked of it.
 * The effect test runs the converter over a file table and checks the resulting pack entries by
 * byte offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/kestin_particles.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "pack/sound_sets.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/import_harness.h"

namespace {

// Parses a particle file; the failure line or "", and emitter `image`'s pixels when asked.
std::string parse(const std::vector<uint8_t>& file, int image = -1, std::vector<uint32_t>* pixels = nullptr,
                  uint32_t* width = nullptr, uint32_t* height = nullptr) {
    return import_failure([&](ri_context* ctx) {
        kestin_spa view;
        kestin_spa_read(&view, ctx, file.data(), file.size(), "t.spa");
        if (image < 0) return;
        ri_buffer* argb = kestin_spa_emitter_argb(ctx, &view, static_cast<uint32_t>(image), width, height);
        // Pixels are copied out while the import context still exists. They are appended, so a
        // caller that reuses its vector keeps the earlier ones in front.
        for (uint64_t i = 0; i < argb->length; i += 4) pixels->push_back(orvane_le32(argb->data + i));
    });
}

TEST(KestinParticles, EmitterTableAndTextureBank) {
    struct layout_case {
        std::vector<spa_emitter> emitters;
        std::vector<spa_texture> textures;
        std::string message;
    };
    spa_emitter flagged;
    flagged.flags = 1u << 8 | 1u << 24;
    flagged.blocks.assign(20, 0);  // 12 + 8
    // One byte short of the 20 its flags call for. Emitter 0 still takes 20, so emitter 1 starts a
    // byte late and is the one reported as overrunning the table.
    spa_emitter short_blocks = flagged;
    short_blocks.blocks.assign(19, 0);
    spa_emitter far_texture;
    far_texture.texture = 1;
    spa_emitter bright;
    bright.alpha = 32;
    spa_texture compressed;
    compressed.format = 5;
    spa_texture wide;
    wide.width_exp = 6;  // 512 texels
    spa_texture thin;
    thin.texels.assign(100, 0);  // 8 x 8 at 16 bits needs 128
    const std::vector<layout_case> cases = {
        {{flagged, {}}, {{}}, ""},
        {{short_blocks, {}}, {{}}, "t.spa: emitter 1 runs past the emitter table"},
        {{far_texture}, {{}}, "t.spa: emitter 0 names texture 1 of 1 or alpha 31"},
        {{bright}, {{}}, "t.spa: emitter 0 names texture 0 of 1 or alpha 32"},
        {{{}}, {compressed}, "t.spa: texture 0 (param 0x5) is not a supported image"},
        {{{}}, {wide}, "t.spa: texture 0 (param 0x67) is not a supported image"},
        {{{}}, {thin}, "t.spa: texture 0 (param 0x7) is not a supported image"},
    };
    for (const layout_case& c : cases) EXPECT_EQ(parse(ferrow_spa(c.emitters, c.textures)), c.message);
    std::vector<uint8_t> tail = ferrow_spa({{}}, {{}});
    // The bank ends at 0x118 while the file is now 0x119 bytes long; the two must agree exactly,
    // so even one spare byte is refused.
    tail.push_back(0);
    EXPECT_EQ(parse(tail), "t.spa: texture bank ends at 0x118 of 0x119");
    std::vector<uint8_t> magic = ferrow_spa({{}}, {{}});
    magic[1] = 'X';
    EXPECT_EQ(parse(magic), "t.spa: not an SPL 12_1 particle file");
}

TEST(KestinParticles, RepeatedImagesMirrorOnOddRepetitions) {
    // A 16 x 8 direct-colour texture whose texel x holds red x (opaque).
    spa_texture t;
    t.width_exp = 1;
    t.mirror = 1;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            t.texels.push_back(static_cast<uint8_t>(x));
            t.texels.push_back(0x80);
        }
    spa_emitter e;
    // One repetition in s widens the image from 16 to 32 texels. The second half runs backwards,
    // so column 31 - x must equal column x.
    e.repeat_s = 1;
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(parse(ferrow_spa({e}, {t}), 0, &pixels, &w, &h), "");
    ASSERT_EQ(w, 32u);
    ASSERT_EQ(h, 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(pixels[y * 32 + 31 - x], pixels[y * 32 + x]) << x;
    // Red 0 against red 15: without this, an image of one flat colour would pass the mirror check.
    EXPECT_NE(pixels[0], pixels[15]);
    EXPECT_EQ(parse(ferrow_spa({e}, {t}), 1, &pixels, &w, &h), "t.spa: no emitter 1");
}

TEST(FrrwEffects, EffectSetOfStylesColoursAndShadows) {
    std::vector<raw_pack_entry> entries;
    ASSERT_EQ(ferrow_run_on_rom(
                  ferrow_cartridge(ferrow_effect_files()),
                  [](ri_context* ctx, const wrz_file_table* rom) { frrw_effects(ctx, rom, nullptr, 0); },
                  &entries),
              "");
    const raw_pack_entry* fx = c3d_entry(entries, 116, frrw_tag("QJFX"));
    ASSERT_NE(fx, nullptr);
    // Filling the section by hand from the entry lets the set reader check the payload without
    // opening a whole pack.
    orvane_asset_pack_section section{};
    section.kind = fx->kind;
    section.version = fx->version;
    section.data = fx->payload.data();
    section.size = fx->payload.size();
    orvane_fx_set set{};
    EXPECT_EQ(orvane_fx_set_open(&section, &set), 1);
    const uint8_t* p = fx->payload.data();
    // Emitter 66 has alpha 2 (16 -> 131, 31 -> 255 in the rule), colour 66 = red 2, green 2.
    EXPECT_EQ(orvane_le32(p + 16 + 4 * 6), 0xFFFFFFFFu);
    // Alpha widens by 255/31 with the fraction cut: 2 gives 16, 15 gives 123 and 20 gives 164.
    // Eight words from byte 16 reach byte 48, where the 16-byte style rows start.
    EXPECT_EQ(orvane_le32(p + 16 + 4 * 1) >> 24, 2u * 255 / 31);
    EXPECT_EQ(orvane_le32(p + 16 + 4 * 5) >> 24, 15u * 255 / 31);
    EXPECT_EQ(orvane_le32(p + 16 + 4 * 7) >> 24, 20u * 255 / 31);
    for (uint32_t s = 0; s < 8; ++s) {
        EXPECT_NE(c3d_entry(entries, 97, 0x514A4600u + s), nullptr) << s;
        EXPECT_EQ(orvane_le32(p + 48 + 16 * s + 4), 0x514A4600u + s);
    }
    EXPECT_EQ(orvane_le32(p + 48 + 16 * 3 + 12), 2u);  // style 3's word
}

TEST(FrrwEffects, AlphaWidening) {
    struct alpha_case {
        uint8_t alpha;
        uint32_t widened;
    };
    for (const alpha_case c : {alpha_case{31, 255}, alpha_case{16, 131}, alpha_case{0, 0}}) {
        spa_emitter e;
        e.alpha = c.alpha;
        e.colour = 0x001F;
        uint32_t colour = 0;
        const std::vector<uint8_t> file = ferrow_spa({e}, {{}});
        EXPECT_EQ(import_failure([&](ri_context* ctx) {
                      kestin_spa view;
                      kestin_spa_read(&view, ctx, file.data(), file.size(), "t.spa");
                      colour = kestin_spa_emitter_colour(&view, 0);
                  }),
                  "");
        // Colour 0x001F is full red in the low five bits and comes out in bits 16 to 23. The
        // braces make the alpha an int, since a uint8_t would print as a character.
        EXPECT_EQ(colour, c.widened << 24 | 0xFF0000u) << int{c.alpha};
    }
}

}  // namespace
