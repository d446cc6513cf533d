/*
 * Builds tiny texture, pattern and SRT files in memory, imports hand-made materials against them,
 * and compares the resulting model tables word by word. Nearly everything goes through `convert`,
 * which runs the importer in a callback and copies rows, slots and decoded pixels into plain
 * vectors, so the checks can run after the import has ended. Rows are addressed by column number,
 * so a change to a table's column order shows up here as wrong values. Faults are checked by the
 * exact text of the message that the import hands back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_materials.h"
#include "pack/native_image.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"

namespace {

std::vector<uint8_t> no_source{0};

// Five bits per channel with red lowest, the layout that both the palette entries and the
// materials' colour halves use.
constexpr uint16_t red = 0x001F, green = 0x03E0, blue = 0x7C00;

// Textures: "plain" opaque 16-colour, "holes" with a transparent texel, "glass" with a 3-bit
// alpha of 4, "wide" 32 x 16 direct colour whose texel (x, y) is x + 32 y with bit 15 set.
std::vector<uint8_t> texture_file() {
    // At 4 bits a texel, 32 bytes make 8 x 8 texels, and 0x11 sets both texels of a byte to index
    // 1. In "glass" each byte is one texel: 0xE1 is alpha 7 in the top three bits and index 1
    // below, and 0x81 is alpha 4 with the same index.
    std::vector<uint8_t> plain(32, 0x11), holes(32, 0x11), glass(64, 0xE1);
    // One nibble becomes index 0, which counts as transparent only because this texture's record
    // below carries the true flag; "plain" is built without it.
    holes[5] = 0x01;
    glass[3] = 0x81;
    std::vector<uint8_t> wide;
    // Low byte first. Texel 300 (x 12, y 9) is 0x012C, stored as 0x2C, 0x81. No two texels share a
    // value, so a misplaced one is noticed.
    for (uint32_t i = 0; i < 32 * 16; ++i) {
        wide.push_back(static_cast<uint8_t>(i));
        wide.push_back(static_cast<uint8_t>(0x80 | (i >> 8)));
    }
    // The two numbers after the format are size exponents, 8 << n: 0, 0 gives 8 x 8, and 2, 1
    // gives the 32 x 16 of "wide". The byte counts above must agree with them.
    return kestin_btx_file({{"plain", 3, 0, 0, false, plain, {}},
                            {"holes", 3, 0, 0, true, holes, {}},
                            {"glass", 1, 0, 0, false, glass, {}},
                            {"wide", 7, 2, 1, false, wide, {}}},
                           {{"pal", {red, green, blue}, {}}});
}

// Gives a material with neutral texture scaling. An empty texture name also leaves the palette
// name empty, which is how the tests ask for an untextured material.
kestin_material material(const char* name, const char* texture, uint32_t polygon, uint32_t texture_parameters = 0) {
    kestin_material m{};
    std::snprintf(m.name, sizeof(m.name), "%s", name);
    std::snprintf(m.texture_name, sizeof(m.texture_name), "%s", texture);
    std::snprintf(m.palette_name, sizeof(m.palette_name), "%s", texture[0] != 0 ? "pal" : "");
    m.diffuse_ambient = 0x7C00u << 16 | 0x001F;  // ambient blue, diffuse red
    m.specular_emission = 0x03E0u << 16;         // emission green
    m.polygon_attributes = polygon;
    m.texture_parameters = texture_parameters;
    // 4096 is 1.0 here, and comes out as 0x10000 in the converted texture matrix.
    m.scale_s = m.scale_t = 4096;
    m.rotation[1] = 4096;
    return m;
}

// Bit 0 turns on a light, bits 6 and 7 choose the faces drawn (3 is both), and bits 16 to 20 hold
// the alpha, where 31 is opaque. The tests vary these three parts separately.
constexpr uint32_t lit_both = 1 | 3 << 6 | 31 << 16;
constexpr uint32_t fog_bit = 1 << 15;

// Results of one conversion, copied out of the builder. Each table row is a vector of its words,
// so `mats[2][9]` is word 9 of the third material.
struct converted {
    std::string message;
    std::vector<std::vector<uint32_t>> mats, props, txan, txsr, txpt;
    // Runs parallel to `props`: entry i is the string that row i's first word points at.
    std::vector<std::string> prop_keys;
    std::vector<frrw_material_slot> slots;
    std::vector<frrw_texture_slot> textures;  // their pointers die with the import
    std::vector<std::string> texture_names;
    std::vector<std::pair<uint32_t, uint32_t>> image_sizes;
    std::vector<std::vector<uint32_t>> images;  // ARGB of every texture slot
};

std::vector<std::vector<uint32_t>> rows(const frrw_model_builder& b, uint32_t table) { return frrw_table_rows(b, table); }

// Imports the materials as model "track" and returns what the builder then held; `message` stays
// empty on success. A null animation file means the model has no such animation. `frame` keeps
// pattern animations running by default, while a number freezes them at that frame.
converted convert(std::vector<kestin_material> materials, uint32_t sky = 0, uint32_t fog = 0,
                  const std::vector<uint8_t>* srt_file = nullptr, const std::vector<uint8_t>* pattern_file = nullptr,
                  uint32_t frame = FRRW_FRAME_ANIMATED) {
    converted c;
    // Declared outside the callback so that the bytes stay alive for the whole import.
    const std::vector<uint8_t> file = texture_file();
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_texture_set set;
            kestin_btx(&set, ctx, file.data(), file.size(), "art.btx");
            kestin_model model{};
            std::strcpy(model.name, "model");
            model.materials = materials.data();
            model.material_count = static_cast<uint32_t>(materials.size());
            // Filled only when a file was given, which is why the call below passes null instead
            // of its address in the other case. The same holds for `pattern`.
            kestin_srt_animation srt;
            if (srt_file != nullptr) kestin_bta(&srt, ctx, srt_file->data(), srt_file->size(), "a.bta");
            kestin_pattern_animation pattern;
            if (pattern_file != nullptr) kestin_btp(&pattern, ctx, pattern_file->data(), pattern_file->size(), "a.btp");
            frrw_model_builder b;
            // 0x300 is the id of the first texture slot, so slot n appears in the tables as 0x300
            // + n. The last argument is the material limit that the 16-material case runs into.
            frrw_model_init(&b, ctx, "track", 0x300, nullptr, 0, 15);
            b.fog_enabled = fog;
            const int32_t v[3] = {0, 0, 0};
            // These two rows take property indices 0 and 1, so the first property made for a
            // material is row 2. The expected indices in the tests depend on this.
            frrw_property_vector(&b, "tova:sky-a", v);
            // The second vector is row 1; subtracting 1 makes the sky range start at row 0 and
            // cover both vectors.
            b.sky_property = frrw_property_vector(&b, "tova:sky-b", v) - 1;
            frrw_materials_at_frame(&b, &model, &set, srt_file != nullptr ? &srt : nullptr,
                                    pattern_file != nullptr ? &pattern : nullptr, sky, frame);
            c.mats = rows(b, FRRW_MATS);
            c.props = rows(b, FRRW_PROP);
            // The first word of a property row is an offset into the string table, where the key
            // ends with a zero byte.
            for (const auto& p : c.props) c.prop_keys.push_back(reinterpret_cast<const char*>(b.tables[FRRW_STRS].data->data + p[0]));
            c.txan = rows(b, FRRW_TXAN);
            c.txsr = rows(b, FRRW_TXSR);
            c.txpt = rows(b, FRRW_TXPT);
            c.slots.assign(b.materials, b.materials + b.tables[FRRW_MATS].row_count);
            c.textures.assign(b.textures, b.textures + b.texture_count);
            for (uint32_t i = 0; i < b.texture_count; ++i) c.texture_names.push_back(b.textures[i].texture->name);
            for (uint32_t i = 0; i < b.texture_count; ++i) {
                // ASSERT_EQ returns from the enclosing function and so needs one returning void.
                // It works inside this callback but would not compile directly in `convert`. After
                // a failure here the result still comes back, with fewer images than textures.
                orvane_native_image image;
                ASSERT_EQ(orvane_native_image_open(b.textures[i].image->data, b.textures[i].image->length, &image), 1);
                c.image_sizes.push_back({image.width, image.height});
                std::vector<uint32_t> px;
                for (uint32_t p = 0; p < uint32_t{image.width} * image.height; ++p) px.push_back(orvane_le32(image.pixels + 4 * p));
                c.images.push_back(px);
            }
        },
        &c.message);
    return c;
}

// Four materials use one texture and must end up with two slots. Bit 16 repeats in S and bit 18
// mirrors in S; only "c" has both, so it alone needs an image of its own.
TEST(FrrwMaterials, SlotsAreSharedPerTexturePaletteAndMirror) {
    const uint32_t repeat_mirror_s = 1u << 16 | 1u << 18;
    const converted c = convert({material("a", "wide", lit_both), material("b", "wide", lit_both),
                                 material("c", "wide", lit_both, repeat_mirror_s),
                                 material("d", "wide", lit_both, 1u << 18)});
    ASSERT_EQ(c.message, "");
    ASSERT_EQ(c.textures.size(), 2u);
    EXPECT_EQ(c.mats[0][0], 0x300u);
    EXPECT_EQ(c.mats[1][0], 0x300u);
    EXPECT_EQ(c.mats[2][0], 0x301u);
    EXPECT_EQ(c.mats[3][0], 0x300u);  // mirror without repeat is no mirror
    EXPECT_EQ(c.slots[2].mirror, 1u);
    EXPECT_EQ(c.image_sizes[0], (std::pair<uint32_t, uint32_t>{32, 16}));
    EXPECT_EQ(c.image_sizes[1], (std::pair<uint32_t, uint32_t>{64, 16}));
    // The mirrored image holds the texture followed by its reflection, hence 64 columns: column 0
    // must equal column 63, and column 31 must equal column 32. Every fifth row is enough of a
    // sample.
    for (uint32_t y = 0; y < 16; y += 5)
        for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(c.images[1][y * 64 + 63 - x], c.images[1][y * 64 + x]);
    // The left half is the unmirrored texture, so the reflection did not replace or shift the
    // original texels.
    EXPECT_EQ(c.images[1][5 * 64 + 3], c.images[0][5 * 32 + 3]);
    // The mirrored material's texture matrix is halved in S.
    EXPECT_EQ(c.slots[2].texture_matrix[0], 0x8000);
    EXPECT_EQ(c.slots[2].texture_matrix[3], 0x10000);
    EXPECT_EQ(c.mats[2][9] & 3, 1u);
}

TEST(FrrwMaterials, AlphaClassesFacesAndLighting) {
    struct class_case {
        kestin_material material;
        // Expected word 9 of the material row. Its low two bits are repeat in S and T, 0x04 is
        // both faces drawn, 0x08 unlit, 0x10 alpha test and 0x20 blending. "unlit" repeats both
        // ways and draws both faces: 3 + 4 + 8 = 0x0F.
        uint32_t flags;
        uint32_t draws_nothing, back_only;
    };
    // Blending has two causes: translucent texels ("glassy") or a material alpha below 31
    // ("faded"). Back faces alone cannot be told from the flags, since "back" and "untextured"
    // both give 0x00, so the slot's `back_only` carries that.
    const class_case cases[] = {
        {material("opaque", "plain", lit_both), 0x04, 0, 0},
        {material("cutout", "holes", lit_both), 0x14, 0, 0},
        {material("glassy", "glass", lit_both), 0x24, 0, 0},
        {material("faded", "plain", 1 | 3 << 6 | 20 << 16), 0x24, 0, 0},
        {material("untextured", "", 1 | 2 << 6 | 31 << 16), 0x00, 0, 0},
        {material("back", "plain", 1 | 1 << 6 | 31 << 16), 0x00, 0, 1},
        {material("hidden", "plain", 1 | 0 << 6 | 31 << 16), 0x00, 1, 0},
        {material("unlit", "plain", 3 << 6 | 31 << 16, 3u << 16), 0x0F, 0, 0},
    };
    std::vector<kestin_material> list;
    for (const class_case& c : cases) list.push_back(c.material);
    const converted c = convert(list);
    ASSERT_EQ(c.message, "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].material.name);
        EXPECT_EQ(c.mats[i][9], cases[i].flags);
        EXPECT_EQ(c.slots[i].draws_nothing, cases[i].draws_nothing);
        EXPECT_EQ(c.slots[i].back_only, cases[i].back_only);
    }
    // A material without a texture has all bits set in place of a slot id.
    EXPECT_EQ(c.mats[4][0], 0xFFFFFFFFu);
    // Lit: diffuse red with alpha 255, emission green, lit and ambient properties.
    EXPECT_EQ(c.mats[0][4], 0xFF0000FFu);
    EXPECT_EQ(c.mats[0][5], 0x00FF00FFu);
    EXPECT_EQ((std::vector<uint32_t>(c.mats[0].begin() + 6, c.mats[0].begin() + 9)),
              (std::vector<uint32_t>{0, 0x10000, 0x8000}));
    // The low byte is alpha, widened from 5 to 8 bits: 20 of 31 becomes 165, or 0xA5.
    EXPECT_EQ(c.mats[3][4], 0xFF0000A5u);  // alpha 20
    // Unlit: white, black emission, no properties.
    EXPECT_EQ(c.mats[7][4], 0xFFFFFFFFu);
    EXPECT_EQ(c.mats[7][5], 0x000000FFu);
    EXPECT_EQ(c.mats[7][11], 0u);
}

// Words 10 and 11 of a material row are the first property index and the count. The lit road takes
// three rows from index 2 and the unlit sign one row at index 5, so the ranges follow on without
// gaps.
TEST(FrrwMaterials, PropertiesOfLitFogAndSkyMaterials) {
    const std::vector<kestin_material> list = {material("road", "plain", lit_both | fog_bit),
                                               material("sign", "plain", 3 << 6 | 31 << 16 | fog_bit)};
    const converted course = convert(list, 0, 1);
    ASSERT_EQ(course.message, "");
    EXPECT_EQ(course.mats[0][10], 2u);
    EXPECT_EQ(course.mats[0][11], 3u);
    EXPECT_EQ(std::vector<std::string>(course.prop_keys.begin() + 2, course.prop_keys.end()),
              (std::vector<std::string>{"tova:lit", "tova:ambient", "tova:fog", "tova:fog"}));
    EXPECT_EQ(course.props[2][1], 2u);
    EXPECT_EQ(course.props[3][1], 0u);
    EXPECT_EQ(course.props[3][2], 0x0000FFFFu);  // ambient blue
    EXPECT_EQ(course.mats[1][10], 5u);           // unlit with fog: one property
    EXPECT_EQ(course.mats[1][11], 1u);
    EXPECT_EQ(course.mats[1][4], 0xFFFFFFFFu);
    // As sky, both materials point at the shared rows 0 and 1, and add none of their own even
    // though fog is on. The lit road also loses its red diffuse and turns white.
    const converted sky = convert(list, 1, 1);
    ASSERT_EQ(sky.message, "");
    for (const auto& m : sky.mats) {
        EXPECT_EQ(m[10], 0u);
        EXPECT_EQ(m[11], 2u);
        EXPECT_EQ(m[4], 0xFFFFFFFFu);
    }
    EXPECT_EQ(sky.props.size(), 2u);
    EXPECT_EQ(sky.slots[0].sky, 1u);
}

// Builds a pattern animation for material "road" from {frame, texture index} keys. The frame
// count, key frames and indices are each written as a single low byte, so they must stay below
// 256.
std::vector<uint8_t> pattern_file(std::vector<std::array<uint32_t, 2>> keys, uint32_t frames) {
    std::vector<uint8_t> out = {'M', 0, 'P', 'T', static_cast<uint8_t>(frames), 0, 3, 1};
    // Offsets of the name lists: three 16-byte texture names start at 128, so the palette name
    // starts at 176 and ends at 192, where the keys begin. Adding a name means moving all of
    // these.
    out.insert(out.end(), {128, 0, 176, 0});
    std::vector<uint8_t> entry = {static_cast<uint8_t>(keys.size()), 0, 0, 0, 0, 0, 192, 0};
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{"road", entry}}, 8);
    out.insert(out.end(), dict.begin(), dict.end());
    // Pads up to the first name. It would also cut off a dictionary that had grown past 128 bytes.
    out.resize(128, 0);
    for (const char* name : {"plain", "holes", "glass", "pal"}) {
        std::vector<uint8_t> field(16, 0);
        std::memcpy(field.data(), name, std::strlen(name));
        out.insert(out.end(), field.begin(), field.end());
    }
    out.resize(192, 0);
    for (const auto& k : keys) out.insert(out.end(), {static_cast<uint8_t>(k[0]), 0, static_cast<uint8_t>(k[1]), 0});
    return kestin_animation_file("BTP0", "PAT0", {{"p", out}});
}

TEST(FrrwMaterials, PatternAnimations) {
    // Three keys, at frames 0, 4 and 8 of 12, give TXPT rows of frame and slot id. The TXAN row
    // then reads material 0, kind 1 (pattern; SRT is 0), 12 frames, first key 0, 3 keys.
    const std::vector<uint8_t> pat = pattern_file({{0, 0}, {4, 1}, {8, 2}}, 12);
    const converted animated = convert({material("road", "plain", lit_both)}, 0, 0, nullptr, &pat);
    ASSERT_EQ(animated.message, "");
    EXPECT_EQ(animated.txpt, (std::vector<std::vector<uint32_t>>{{0, 0x300}, {4, 0x301}, {8, 0x302}}));
    EXPECT_EQ(animated.txan, (std::vector<std::vector<uint32_t>>{{0, 1, 12, 0, 3, 0, 0, 0}}));
    EXPECT_EQ(animated.mats[0][9], 0x24u);  // the translucent key turns alpha test into blend
    // At frame 6 the key from frame 4 is still in force, so only "holes" is imported and no
    // animation rows are written.
    const converted fixed = convert({material("road", "plain", lit_both)}, 0, 0, nullptr, &pat, 6);
    ASSERT_EQ(fixed.message, "");
    EXPECT_TRUE(fixed.txpt.empty());
    ASSERT_EQ(fixed.textures.size(), 1u);
    EXPECT_EQ(fixed.texture_names, (std::vector<std::string>{"holes"}));
    const std::vector<uint8_t> late = pattern_file({{0, 0}, {12, 1}}, 12);
    EXPECT_EQ(convert({material("road", "plain", lit_both)}, 0, 0, nullptr, &late).message,
              "track material road pattern key lies past the animation");
    // Frames run from 0 to 11, so 12 is the first one outside. The late key above sits on that
    // same boundary.
    EXPECT_EQ(convert({material("road", "plain", lit_both)}, 0, 0, nullptr, &pat, 12).message,
              "track: fixed pattern frame 12 is outside its resource");
}

TEST(FrrwMaterials, SrtAnimationRowsAndFaults) {
    std::vector<uint8_t> entry;
    // Five pairs of words, 40 bytes in all, matching the entry size given to the dictionary below.
    // The second word of a pair is the value: the first is 8192, a scale of 2.0, which must appear
    // as 0x20000 in the TXSR row.
    for (const uint32_t w : {1u << 29, 8192u, 1u << 29, 4096u, 1u << 29, 4096u << 16, 1u << 29, 0u, 1u << 29, 0u})
        for (int i = 0; i < 4; ++i) entry.push_back(static_cast<uint8_t>(w >> (8 * i)));
    std::vector<uint8_t> body = {'M', 0, 'A', 'T', 2, 0, 0, 0};
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{"road", entry}}, 40);
    body.insert(body.end(), dict.begin(), dict.end());
    const std::vector<uint8_t> srt = kestin_animation_file("BTA0", "SRT0", {{"s", body}});
    kestin_material own = material("road", "plain", lit_both, 1u << 30);
    // Half scale on the material itself. It must be ignored while the SRT animation drives the
    // matrix, and must come back as 0x8000 when the same material is converted without one.
    own.scale_s = 2048;
    const converted c = convert({own}, 0, 0, &srt);
    ASSERT_EQ(c.message, "");
    // The animated material starts from the identity, and each frame is a TXSR row.
    EXPECT_EQ(c.slots[0].texture_matrix[0], 0x10000);
    ASSERT_EQ(c.txsr.size(), 2u);
    EXPECT_EQ(c.txsr[0][0], 0x20000u);
    EXPECT_EQ(c.txan, (std::vector<std::vector<uint32_t>>{{0, 0, 2, 0, 2, 0, 0, 0}}));
    const converted plain = convert({own});
    EXPECT_EQ(plain.slots[0].texture_matrix[0], 0x8000);

    struct bad_case {
        kestin_material material;
        std::string message;
    };
    // "wire" leaves the alpha bits at 0, which means wireframe and not invisible. "normals" puts 2
    // in the top two bits of the texture parameters; the value 1 was accepted for the animated
    // material above.
    const bad_case cases[] = {
        {material("wire", "plain", 1 | 3 << 6), "track material wire draws wireframe polygons"},
        {material("gone", "nothing", lit_both), "track: material gone uses missing texture nothing"},
        {material("normals", "plain", lit_both, 2u << 30),
         "track material normals generates texture coordinates from normals or positions"},
    };
    for (const bad_case& b : cases) EXPECT_EQ(convert({b.material}).message, b.message);
    kestin_material nopal = material("nopal", "plain", lit_both);
    // The texture exists and the file's only palette is "pal", so the palette lookup alone can
    // fail.
    std::strcpy(nopal.palette_name, "other");
    EXPECT_EQ(convert({nopal}).message, "track: material nopal uses missing palette other");
    std::vector<kestin_material> many(16, material("m", "", lit_both));
    EXPECT_EQ(convert(many).message, "track: more than 15 materials");
}

// The section is the tag, the colour and flags as little-endian words, the image length, then the
// image bytes. A null image gives length 0 and nothing after it.
TEST(FrrwMaterials, MaterialSectionPayload) {
    std::string message;
    std::vector<uint8_t> with, without;
    run_import(
        no_source, [&](ri_context* ctx) {
            frrw_model_builder b;
            frrw_model_init(&b, ctx, "kart", 0, nullptr, 0, 15);
            ri_buffer* image = ri_buf_copy(ctx, "IMAGE", 5);
            const ri_buffer* a = frrw_material_section(&b, 0xFF112233, 0x24, image);
            const ri_buffer* n = frrw_material_section(&b, 0x80FFFFFF, 0, nullptr);
            with.assign(a->data, a->data + a->length);
            without.assign(n->data, n->data + n->length);
        },
        &message);
    ASSERT_EQ(message, "");
    EXPECT_EQ(with, (std::vector<uint8_t>{'M', 'T', 'L', '1', 0x33, 0x22, 0x11, 0xFF, 0x24, 0, 0, 0, 5, 0, 0, 0,
                                          'I', 'M', 'A', 'G', 'E'}));
    EXPECT_EQ(without, (std::vector<uint8_t>{'M', 'T', 'L', '1', 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frrw_rgb_word(0x001F), 0xFF0000FFu);
    // All three channels are 16 of 31, which widens to 132, or 0x84; plain shifting by three would
    // give 0x80.
    EXPECT_EQ(frrw_rgb_word(0x4210), 0x848484FFu);
}

}  // namespace
