/*
 * Tests the scene that pairs indexed planes and per-lane palettes with the images of a pack and
 * hands out recoloured mesh variants. palette_fixture encodes and decodes a configuration and
 * fills a pack whose images agree with its planes; create() then checks the two against each
 * other. A test_mesh built from the fixture's own material image counts as bound, and querying it
 * by lane returns a wrapper mesh. Refusals are mostly checked by their exact message. The
 * configuration reads the fixture's payload in place, so the fixture has to outlive the scene.
 */
#include "render3d/palette_scene.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kart_fx_pack.h"
#include "pack/model_assets.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/model_payloads.h"
#include "support/sky_payloads.h"

namespace {

// ARGB of the fixture's seed colour 0x7C00 + i: red and green from i, blue full.
uint32_t seed_argb(uint32_t i) {
    // Repeats the top bits of a 5-bit value in the low bits, so 31 becomes 255 rather than 248 and
    // 4 becomes 33.
    const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    // Index 3 has red 3 and green 0 and gives 0xFF1800FF; index 33 has 1 in both fields and gives
    // 0xFF0808FF.
    return 0xFF0000FFu | widen(i & 31u) << 16 | widen((i >> 5) & 31u) << 8;
}

// A "TOVAIMG1" drawing `plane` (w x h) with the seed palette's bank 0; 255 is transparent.
std::vector<uint8_t> seed_image(uint16_t w, uint16_t h, const std::vector<uint8_t>& plane) {
    std::vector<uint8_t> b = effect_direct_image_filled(w, h, 0);
    // Pixels start at byte 32 with four bytes each. Index 255 is written as zero, alpha included,
    // which is what makes it transparent.
    for (size_t i = 0; i < plane.size(); ++i) le_put32(b, 32 + 4 * i, plane[i] == 255 ? 0 : seed_argb(plane[i]));
    return b;
}

// Cycles through 0 to modulus - 1: with a modulus of 63, pixel 62 gets index 62 and pixel 63 gets
// index 0 again.
std::vector<uint8_t> default_plane(uint32_t pixels, uint32_t modulus = 64) {
    std::vector<uint8_t> p(pixels);
    for (uint32_t i = 0; i < pixels; ++i) p[i] = uint8_t(i % modulus);
    return p;
}

// A decoded MPA1 configuration (profile 7; 65 lanes where lane t recolours indices 0..t-1) and a
// pack holding material i + 1 with the image of binding i.
struct palette_fixture {
    // The decoded configuration points into these bytes, so they have to stay in place while it is
    // in use, and a test can change a plane after decoding by writing here.
    std::vector<uint8_t> payload;
    std::unique_ptr<orvane_mesh_palette_config> config = std::make_unique<orvane_mesh_palette_config>();
    kart_fx_pack pack;
    char message[256] = {};

    explicit palette_fixture(const mpa1_spec& spec = {}, std::vector<std::vector<uint8_t>> images = {}) {
        payload = mpa1_payload(spec);
        EXPECT_EQ(orvane_mesh_palette_decode(payload.data(), payload.size(), spec.profile_id, config.get(), message,
                                             sizeof message),
                  1)
            << message;
        // The planes lie back to back in binding order, so each one starts after the pixels of all
        // bindings before it.
        uint32_t offset = 0;
        for (size_t i = 0; i < spec.bindings.size(); ++i) {
            const mpa1_binding_spec& b = spec.bindings[i];
            const uint32_t pixels = b.width * b.height;
            // Only bindings without a supplied image get one drawn from their plane. A supplied
            // but empty image counts as supplied and leaves its section out of the pack, which is
            // how the tests set up a missing asset.
            if (images.size() <= i) {
                const std::vector<uint8_t> plane(config->planes + offset, config->planes + offset + pixels);
                images.push_back(seed_image(uint16_t(b.width), uint16_t(b.height), plane));
            }
            // Kind 97 wraps the picture in a material, while kind 101 stores the bare image; both
            // are filed under the binding's id.
            if (b.kind == 97 && !images[i].empty()) pack.add(97, b.id, mtl1_payload(0xFFFFFFFFu, 0, images[i]));
            if (b.kind == 101 && !images[i].empty()) pack.add(101, b.id, images[i]);
            // Advances for omitted sections too, otherwise the following bindings would read the
            // wrong plane.
            offset += pixels;
        }
    }
    orvane_mesh_palette_scene* create() {
        return orvane_mesh_palette_scene_create(config.get(), pack.get(), message, sizeof message);
    }
    // Opens the material again and returns its image view. A mesh has to carry this view to count
    // as bound, since the scene recognises images by their pixel identity and not by their
    // content.
    orvane_native_image material_image(uint32_t id) const {
        orvane_model_material m{};
        EXPECT_EQ(orvane_model_material_open(pack.get(), id, &m), 1);
        return m.image;
    }
};

// Closes the scene on every way out of a test, including a failed ASSERT, and also runs with null
// after a refused creation. Declare it after the fixture, so that it is destroyed before the
// configuration and pack.
struct scene_owner {
    orvane_mesh_palette_scene* scene = nullptr;
    ~scene_owner() { orvane_mesh_palette_scene_close(scene); }
};

// One triangle over two materials: the first textured with `image`, the second untextured.
struct test_mesh {
    orvane_render_vertex vertices[3] = {};
    uint32_t indices[3] = {0, 1, 2};
    orvane_render_material materials[2] = {};
    // The first run draws all three indices with material 0; the second is empty and only gives
    // material 1 a valid run.
    orvane_render_run runs[2] = {{0, 3, 0}, {0, 0, 1}};
    orvane_render_mesh mesh{};
    explicit test_mesh(const orvane_native_image& image) {
        materials[0].texture = image;
        materials[0].base_argb = materials[1].base_argb = 0xFFFFFFFFu;
        // The mesh points at the arrays of this same object, so a copied or moved test_mesh would
        // still refer to the old one. Keep it at a fixed address.
        mesh = {vertices, indices, materials, runs, 3, 3, 2, 2, nullptr, 0};
    }
};

// Joins two bytes, low byte first: index 3 reads bytes 6 and 7. Going byte by byte asks nothing of
// the palette's alignment.
uint16_t colour_at(const orvane_render_mesh* m, uint32_t index) {
    const uint8_t* p = m->materials[0].texture.palette;
    return uint16_t(p[2 * index] | p[2 * index + 1] << 8);
}

// Follows one 2 x 2 image from creation through lane queries to refused queries, reading the
// statistics after each stage.
TEST(PaletteScene, SharesEqualPalettesAndVariantsAcrossLanes) {
    palette_fixture f;
    scene_owner s{f.create()};
    ASSERT_NE(s.scene, nullptr) << f.message;
    EXPECT_STREQ(f.message, "");
    uint64_t textures = 0, rgba = 0, variants = 0;
    orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
    // The 2 x 2 plane uses indices 0..3, so lanes 4..64 all look like lane 4.
    EXPECT_EQ(textures, 5u);
    // Each texture has 2 x 2 pixels of four bytes, so five of them take 80 bytes.
    EXPECT_EQ(rgba, 5u * 16);
    // Creation expands textures only; variants belong to a mesh and appear once that mesh is
    // queried.
    EXPECT_EQ(variants, 0u);

    test_mesh m(f.material_image(1));
    const orvane_render_mesh* lane0 = orvane_mesh_palette_scene_mesh(s.scene, &m.mesh, 0, f.message, sizeof f.message);
    ASSERT_NE(lane0, nullptr) << f.message;
    const orvane_render_mesh* lane1 = orvane_mesh_palette_scene_mesh(s.scene, &m.mesh, 1, f.message, sizeof f.message);
    const orvane_render_mesh* lane4 = orvane_mesh_palette_scene_mesh(s.scene, &m.mesh, 4, f.message, sizeof f.message);
    const orvane_render_mesh* lane64 = orvane_mesh_palette_scene_mesh(s.scene, &m.mesh, 64, f.message, sizeof f.message);
    ASSERT_NE(lane1, nullptr);
    // Even lane 0, which recolours nothing, gets a wrapper, because the direct-colour texture is
    // replaced by the index plane and a palette.
    EXPECT_NE(lane0, &m.mesh);
    EXPECT_NE(lane0, lane1);
    EXPECT_EQ(lane4, lane64) << "lanes equal on the used indices share one variant";
    // The wrapper borrows the geometry, so the source vertices have to live as long as the
    // variants are drawn.
    EXPECT_EQ(lane0->vertices, m.vertices);
    EXPECT_EQ(lane0->materials[0].texture.pixels, f.config->planes);
    EXPECT_EQ(lane0->materials[0].texture.palette_count, 64u);
    // Material 1 has no bound image and passes through without a texture.
    EXPECT_EQ(lane0->materials[1].texture.pixels, nullptr);
    EXPECT_EQ(colour_at(lane0, 0), 0x7C00u);
    EXPECT_EQ(colour_at(lane0, 3), 0x7C03u);
    // Lane 64 recolours entry 4 as well, yet shares lane 4's variant; an unused entry reads as
    // zero instead of keeping a lane's colour.
    EXPECT_EQ(colour_at(lane0, 4), 0u) << "an index the plane does not use";
    EXPECT_EQ(colour_at(lane1, 0), 0x0302u) << "lane 1's colour 0, bit 15 clear";
    EXPECT_EQ(colour_at(lane1, 1), 0x7C01u);
    EXPECT_EQ(m.materials[0].texture.palette, nullptr) << "the source mesh is untouched";
    orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
    // Only lanes 0, 1, 4 and 64 were asked for, which are four different looks at most, so the
    // count of five shows that the first query prepares every variant of the mesh at once.
    EXPECT_EQ(variants, 5u);

    // A mesh without bound materials is drawn as it is.
    test_mesh plain(orvane_native_image{});
    // The same pointer comes back, so an unbound mesh costs no variant.
    EXPECT_EQ(orvane_mesh_palette_scene_mesh(s.scene, &plain.mesh, 3, f.message, sizeof f.message), &plain.mesh);

    struct refusal {
        const char* what;
        uint32_t lane;
        std::function<void(test_mesh&)> edit;
        const char* text;
    };
    // Each case breaks one rule: lanes run from 0 to 64, indices come in threes, a run stays
    // within the three indices, materials are 0 or 1, and a bound view keeps the 2 x 2 size of its
    // binding.
    const refusal refusals[] = {
        {"lane = lane count", 65, {}, "3D palette scene profile=7: invalid mesh or variant"},
        {"index count 4", 0, [](test_mesh& t) { t.mesh.index_count = 4; },
         "3D palette scene profile=7: invalid mesh or variant"},
        {"run past the indices", 0, [](test_mesh& t) { t.runs[1] = {3, 3, 1}; },
         "3D palette scene profile=7: invalid mesh material run"},
        {"run material 2", 0, [](test_mesh& t) { t.runs[1].material = 2; },
         "3D palette scene profile=7: invalid mesh material run"},
        {"bound view of another size", 0, [](test_mesh& t) { t.materials[0].texture.width = 1; },
         "3D palette scene profile=7: mesh image view dimensions differ from binding"},
    };
    for (const refusal& r : refusals) {
        // A fresh mesh per case keeps one edit from leaking into the next.
        test_mesh t(f.material_image(1));
        // The lane case has no edit, and calling an empty std::function would throw.
        if (r.edit) r.edit(t);
        EXPECT_EQ(orvane_mesh_palette_scene_mesh(s.scene, &t.mesh, r.lane, f.message, sizeof f.message), nullptr)
            << r.what;
        EXPECT_STREQ(f.message, r.text) << r.what;
    }
    orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
    EXPECT_EQ(variants, 5u) << "failed queries leave the scene as it was";
}

TEST(PaletteScene, CreateRefusesBadBindings) {
    // setup shapes the specification and images before the fixture encodes them. after changes the
    // payload or pack once decoding has passed, so the creation step itself has to catch the
    // mismatch.
    struct create_case {
        const char* what;
        std::function<void(mpa1_spec&, std::vector<std::vector<uint8_t>>&)> setup;
        std::function<void(palette_fixture&)> after;
        const char* text;  // empty: created
    };
    // The 2 x 2 plane is the tail of the payload: size - 3 is its second pixel and size - 1 its
    // fourth.
    const create_case cases[] = {
        {"plane index 200", {}, [](palette_fixture& f) { f.payload[f.payload.size() - 3] = 200; }, "3D palette scene profile=7: binding=0 kind=97 id=1: indexed plane contains an invalid palette index"},
        {"255 over a transparent pixel",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) {
             // Pixel 3 is transparent here and becomes index 255 in the plane, so both sides agree
             // and creation succeeds.
             images.push_back(seed_image(2, 2, {0, 1, 2, 255}));
         },
         [](palette_fixture& f) { f.payload[f.payload.size() - 1] = 255; }, nullptr},
        {"255 over an opaque pixel",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) { images.push_back(seed_image(2, 2, {0, 1, 2, 3})); },
         [](palette_fixture& f) { f.payload[f.payload.size() - 1] = 255; },
         "3D palette scene profile=7: binding=0 kind=97 id=1: seed pixel mismatch; asset override needs matching "
         "palette data"},
        {"image colour differs",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) { images.push_back(seed_image(2, 2, {0, 1, 2, 4})); },
         {},
         "3D palette scene profile=7: binding=0 kind=97 id=1: seed pixel mismatch; asset override needs matching "
         "palette data"},
        {"image 3 x 2",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) {
             // Six pixels for a binding of 2 x 2; the sizes are compared, so a larger image is no
             // substitute.
             images.push_back(seed_image(3, 2, {0, 1, 2, 3, 4, 5}));
         },
         {},
         "3D palette scene profile=7: binding=0 kind=97 id=1: bound image dimensions differ from indexed plane"},
        {"material missing",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) { images.push_back({}); },
         {},
         "3D palette scene profile=7: binding=0 kind=97 id=1: missing or unsupported bound IMG1/material asset"},
        {"material without an image",
         [](mpa1_spec&, std::vector<std::vector<uint8_t>>& images) { images.push_back({}); },
         [](palette_fixture& f) { f.pack.add(97, 1, mtl1_payload(0xFFFFFFFFu, 0, {})); },
         "3D palette scene profile=7: binding=0 kind=97 id=1: missing or unsupported bound IMG1/material asset"},
        {"an image section",
         [](mpa1_spec& spec, std::vector<std::vector<uint8_t>>&) { spec.bindings[0] = {101, 9, 0, 2, 2}; },
         {},
         nullptr},
        {"an image section of version 2",
         [](mpa1_spec& spec, std::vector<std::vector<uint8_t>>& images) {
             spec.bindings[0] = {101, 9, 0, 2, 2};
             // The empty image keeps the fixture from adding its own version 1 section. Without
             // it, that earlier section would be found and the version 2 one passed over.
             images.push_back({});
         },
         [](palette_fixture& f) { f.pack.add(101, 9, seed_image(2, 2, {0, 1, 2, 3}), 2); },
         "3D palette scene profile=7: binding=0 kind=101 id=9: missing or unsupported bound IMG1/material asset"},
        {"one image bound twice",
         [](mpa1_spec& spec, std::vector<std::vector<uint8_t>>&) { spec.bindings.push_back({101, 9, 0, 2, 2}); },
         [](palette_fixture& f) {
             // The image section is the material's own embedded picture.
             f.pack.sections.back().data = f.pack.payloads.front().data() + 16;
             // The start moves 16 bytes into the material, so the size drops by the same 16 and
             // both views end together. The two bindings then have the same pixel address under
             // different kinds and ids.
             f.pack.sections.back().size = f.pack.payloads.front().size() - 16;
             f.pack.pack.sections = f.pack.sections.data();
         },
         "3D palette scene profile=7: binding=1 kind=101 id=9: duplicate bound source pixel identity"},
    };
    for (const create_case& c : cases) {
        mpa1_spec spec;
        std::vector<std::vector<uint8_t>> images;
        if (c.setup) c.setup(spec, images);
        palette_fixture f(spec, images);
        if (c.after) c.after(f);
        // Leaves old text behind, so the success cases prove that creation clears the message.
        std::strcpy(f.message, "stale");
        scene_owner s{f.create()};
        // A null text marks a case that has to succeed.
        if (c.text == nullptr) {
            EXPECT_NE(s.scene, nullptr) << c.what << ": " << f.message;
            EXPECT_STREQ(f.message, "") << c.what;
        } else {
            EXPECT_EQ(s.scene, nullptr) << c.what;
            EXPECT_STREQ(f.message, c.text) << c.what;
        }
    }
    palette_fixture f;
    EXPECT_EQ(orvane_mesh_palette_scene_create(f.config.get(), nullptr, f.message, sizeof f.message), nullptr);
    EXPECT_STREQ(f.message, "3D palette scene profile=7: invalid configuration or pack");
}

// Fills the texture budget and then the variant budget exactly, and checks that one step more is
// refused in both.
TEST(PaletteScene, BudgetsHoldAtTheirLimitsAndRefuseBeyond) {
    // 32 bindings of 128 x 64 over indices 0..62: 64 distinct palettes each, 2,048 textures of
    // 32 KiB, exactly 64 MiB. A 33rd binding has no room left.
    for (uint32_t bindings : {32u, 33u}) {
        mpa1_spec spec;
        // Drops the default binding, which would otherwise count against the limit.
        spec.bindings.clear();
        std::vector<uint8_t> planes;
        for (uint32_t i = 0; i < bindings; ++i) {
            // The extra binding is a single pixel, so even the smallest image is refused once the
            // budget is spent.
            const uint32_t w = i < 32 ? 128 : 1, h = i < 32 ? 64 : 1;
            spec.bindings.push_back({97, i + 1, 0, w, h});
            // Indices stop at 62, so lanes 63 and 64 recolour the same used entries. The 65 lanes
            // therefore give 64 palettes, a count that divides the budget evenly.
            const std::vector<uint8_t> plane = default_plane(w * h, 63);
            planes.insert(planes.end(), plane.begin(), plane.end());
        }
        spec.planes = planes;
        palette_fixture f(spec);
        scene_owner s{f.create()};
        if (bindings == 33) {
            EXPECT_EQ(s.scene, nullptr);
            EXPECT_STREQ(f.message,
                         "3D palette scene profile=7: binding=32 kind=97 id=33: expanded texture count/64 MiB budget "
                         "exceeded");
            continue;
        }
        ASSERT_NE(s.scene, nullptr) << f.message;
        uint64_t textures = 0, rgba = 0, variants = 0;
        orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
        EXPECT_EQ(textures, 2048u);
        EXPECT_EQ(rgba, 64u << 20);
        // One mesh per bound image: 64 variants each, 2,048 in all; one more mesh has no room.
        std::vector<std::unique_ptr<test_mesh>> meshes;
        for (uint32_t i = 0; i < 33; ++i) {
            // Held by pointer, since the scene knows a mesh by its address and growth of the
            // vector would move the objects. The last mesh shows image 1 again but is a new mesh,
            // so it needs variants of its own.
            meshes.push_back(std::make_unique<test_mesh>(f.material_image(i < 32 ? i + 1 : 1)));
            const orvane_render_mesh* got =
                orvane_mesh_palette_scene_mesh(s.scene, &meshes.back()->mesh, 0, f.message, sizeof f.message);
            if (i < 32) {
                ASSERT_NE(got, nullptr) << i << ": " << f.message;
            } else {
                EXPECT_EQ(got, nullptr);
                EXPECT_STREQ(f.message, "3D palette scene profile=7: aggregate mesh wrapper budget exceeded");
            }
        }
        orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
        // The refused mesh leaves no partly built variants in the count.
        EXPECT_EQ(variants, 2048u);
    }
}

TEST(PaletteScene, RelocatesOntoAnEqualConfigurationAndBase) {
    palette_fixture f;
    scene_owner s{f.create()};
    ASSERT_NE(s.scene, nullptr) << f.message;
    test_mesh base(f.material_image(1));
    const orvane_render_mesh* before = orvane_mesh_palette_scene_mesh(s.scene, &base.mesh, 2, f.message, sizeof f.message);
    ASSERT_NE(before, nullptr);
    auto copy = std::make_unique<orvane_mesh_palette_config>();
    // A byte copy keeps the pointers into the fixture's payload, so both configurations describe
    // the same planes.
    std::memcpy(copy.get(), f.config.get(), sizeof *copy);

    // Onto the same base: only the configuration changes.
    ASSERT_EQ(orvane_mesh_palette_scene_relocate(s.scene, copy.get(), &base.mesh, &base.mesh, f.message,
                                                 sizeof f.message),
              1)
        << f.message;
    // The wrapper keeps its address, so pointers handed out before the move stay usable.
    EXPECT_EQ(orvane_mesh_palette_scene_mesh(s.scene, &base.mesh, 2, f.message, sizeof f.message), before);
    uint64_t textures = 0, rgba = 0, variants = 0;
    orvane_mesh_palette_scene_stats(s.scene, &textures, &rgba, &variants);
    EXPECT_EQ(textures, 5u);
    EXPECT_EQ(variants, 5u);

    // Onto another owner of the same arrays: its variants move with it.
    orvane_render_mesh moved = base.mesh;
    // moved has another address but refers to the same arrays, which is what makes it an
    // acceptable new owner.
    ASSERT_EQ(orvane_mesh_palette_scene_relocate(s.scene, copy.get(), &base.mesh, &moved, f.message, sizeof f.message), 1);
    EXPECT_EQ(orvane_mesh_palette_scene_mesh(s.scene, &moved, 2, f.message, sizeof f.message), before);
    // The scene no longer knows base after the move, so this query prepares it afresh. Both meshes
    // are now known, which sets up the refusal that follows.
    ASSERT_NE(orvane_mesh_palette_scene_mesh(s.scene, &base.mesh, 2, f.message, sizeof f.message), nullptr);
    EXPECT_EQ(orvane_mesh_palette_scene_relocate(s.scene, copy.get(), &base.mesh, &moved, f.message, sizeof f.message), 0);
    EXPECT_STREQ(f.message, "3D palette scene profile=7: relocation base already prepared");

    // Shows the same image, but has vertex and index arrays of its own.
    test_mesh other(f.material_image(1));
    EXPECT_EQ(orvane_mesh_palette_scene_relocate(s.scene, copy.get(), &base.mesh, &other.mesh, f.message,
                                                 sizeof f.message),
              0);
    EXPECT_STREQ(f.message, "3D palette scene profile=7: relocation owners differ");
    // The mesh pair is the one accepted at first; this time the configuration is what differs.
    copy->stage_lane = 3;
    EXPECT_EQ(orvane_mesh_palette_scene_relocate(s.scene, copy.get(), &base.mesh, &base.mesh, f.message,
                                                 sizeof f.message),
              0);

    // Without a scene only an absent configuration relocates.
    auto absent = std::make_unique<orvane_mesh_palette_config>();
    EXPECT_EQ(orvane_mesh_palette_scene_relocate(nullptr, absent.get(), nullptr, nullptr, f.message, sizeof f.message), 1);
    EXPECT_EQ(orvane_mesh_palette_scene_relocate(nullptr, f.config.get(), nullptr, nullptr, f.message, sizeof f.message),
              0);
    // textures and the others still hold earlier counts, so a sum of zero proves that a null scene
    // has its outputs written.
    orvane_mesh_palette_scene_stats(nullptr, &textures, &rgba, &variants);
    EXPECT_EQ(textures + rgba + variants, 0u);
}

}  // namespace
