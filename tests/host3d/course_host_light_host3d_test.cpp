// Course light, fog and surface light over host3d.pack's course 101 with lighting keys added:
// the environment, the course light word, the model colours and the surface tables each key
// gives, wrongly typed keys, the two failures (every frame until the course changes), the cache
// and its release, the lit-material refresh and the kart lighting.
#include "host3d/course_host_light.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "host3d/course_host_internal.h"
#include "support/fixture_pack.h"
#include "support/host3d_pack.h"

namespace {

// Lets a unique_ptr close the host, so a test that stops at a failed ASSERT still releases it.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

// Type codes handed to add_meta_property and add_row_property. The cases below pass the wrong one
// on purpose to see a key ignored.
constexpr uint32_t kInteger = 0, kFixed = 1, kBoolean = 2;
// The host keeps colours as ARGB, so the low byte moves to the top: 0x80C0E0FF is expected back as
// 0xFF80C0E0.
constexpr uint32_t kMetaLight = 0x80C0E0FFu;  // RGBA
// By the same byte move this fog colour is expected back as 0x40102030, and as 0 while fog is off.
constexpr uint32_t kMetaFog = 0x10203040u;

// Selects and opens a course by id; 1 when it opened.
int open_course(orvane_course_3d_host* h, uint32_t id) {
    // Takes the first listing entry with this id. The index has to be stored before select_course,
    // which is given nothing but the host.
    for (uint64_t i = 0; i < h->listing_count; ++i) {
        if (h->listing[i].course_id != id) continue;
        h->selected = i;
        return host3d::select_course(h);
    }
    // An id that is not listed leaves the selection as it was.
    return 0;
}

// Course 101 with known META lighting words, two SURF rows and the case's keys.
struct LitCourse {
    // Declared before the host because members are destroyed in reverse order: the host is closed
    // while the pack it was created from still exists.
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
};
using Edit = std::function<void(c3d_course&)>;

// The LitCourse is allocated first and the pack is built inside it, so the view handed to the host
// keeps its address when the pointer is returned.
std::unique_ptr<LitCourse> lit_course(const Edit& edit) {
    auto out = std::make_unique<LitCourse>();
    c3d_pack_build(host3d_pack_entries([&](uint32_t id, c3d_course& c) {
                       // The other courses stay unedited, which lets a later test switch to course
                       // 102 and find lighting that loads.
                       if (id != 101) return;
                       c.set_word("META", 0, 13, kMetaFog);
                       // Distances are 16.16 fixed point: 0x00080000 / 0x10000 = 8 and 0x00400000
                       // / 0x10000 = 64, the fog_start and fog_end checked below.
                       c.set_word("META", 0, 14, 0x00080000);  // fog from 8 m
                       c.set_word("META", 0, 15, 0x00400000);  // to 64 m
                       // The environment is expected to hold the opposite direction, so this +x
                       // vector comes back as (-1, 0, 0).
                       c.set_word("META", 0, 17, 0x40000000);  // light vector +x
                       c.set_word("META", 0, 18, 0);
                       c.set_word("META", 0, 19, 0);
                       c.set_word("META", 0, 20, kMetaLight);
                       // Pads the table to two rows by copying the twelve words of row 0, so the
                       // course needs one row to begin with. It runs before the edit because the
                       // edits address row 1.
                       while (c.rows("SURF") < 2) {
                           std::vector<uint32_t> words;
                           for (uint32_t w = 0; w < 12; ++w) words.push_back(c.word("SURF", 0, w));
                           c.add_row("SURF", words);
                       }
                       // The edit comes last, so it can override the words set above. A case
                       // without keys passes an empty function, and calling that would throw.
                       if (edit) edit(c);
                   }),
                   out->pack);
    // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has to
    // return one. Callers therefore test the host pointer themselves.
    EXPECT_EQ(out->pack.status, 0);
    char message[256] = "";
    out->host.reset(orvane_course_3d_host_create(&out->pack.view, message, sizeof message));
    EXPECT_NE(out->host, nullptr) << message;
    if (out->host) { EXPECT_EQ(open_course(out->host.get(), 101), 1); }
    return out;
}

// Word 10 of a SURF row is where its property span starts and word 11 is the span's length; the
// span test below reads them that way.
void surface_key(c3d_course& c, uint32_t row, const char* key, uint32_t type, uint32_t value) {
    c.add_row_property("SURF", row, 10, key, type, value);
}

// What one case expects after a single prepare_course_light. The light is the environment's, while
// course_light is the host's separate word, which the light-color keys leave alone.
struct Expected {
    uint32_t light, course_light, fog, fog_curve, follows;
    double phase;
    uint32_t ambient, emission;
    uint32_t surface_light[2];
    // Indexed by surface row, then shade, added colour and mirror flag. A row without keys reads
    // {0xFFFFFFFF, 0, 0}: white shade, nothing added, no mirror.
    uint32_t kart[2][3];
};

TEST(CourseLight, KeysBecomeTheEnvironmentAndTheSurfaceTables) {
    // The cases are independent: each gets its own pack and host, so no cached lighting carries
    // over from one to the next.
    const struct {
        const char* name;
        Edit edit;
        Expected e;
    } cases[] = {
        {"no lighting keys", {}, {0xFF80C0E0, 0xFF80C0E0, 0, 0, 0, 0, 0xFF393939, 0xFF424242, {0xFF80C0E0, 0xFF80C0E0}, {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}}},
        {"light colours 0 and 2; the course word keeps META's",
         [](c3d_course& c) {
             // Colour 0 replaces the environment light and serves surfaces that name no colour,
             // here row 0: 0x01020304 becomes 0x04010203.
             c.add_meta_property("tova:light-color-0", kInteger, 0x01020304);
             c.add_meta_property("tova:light-color-2", kInteger, 0x11223344);
             // Row 1 picks colour 2, so its entry is 0x44112233 while row 0 stays on colour 0.
             surface_key(c, 1, "tova:light", kInteger, 2);
         },
         {0x04010203, 0xFF80C0E0, 0, 0, 0, 0, 0xFF393939, 0xFF424242, {0x04010203, 0x44112233}, {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}}},
        {"camera light, fog and curve 3",
         [](c3d_course& c) {
             // The key's presence makes the light follow the camera and its value is the phase in
             // 16.16: 0x8000 / 0x10000 = 0.5.
             c.add_meta_property("tova:light-camera", kInteger, 0x8000);
             // Without this flag fog_argb stays 0 even though META holds a fog colour.
             c.add_meta_property("tova:fog", kBoolean, 1);
             c.add_meta_property("tova:fog-curve", kInteger, 3);
         },
         {0xFF80C0E0, 0xFF80C0E0, 0x40102030, 3, 1, 0.5, 0xFF393939, 0xFF424242, {0xFF80C0E0, 0xFF80C0E0}, {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}}},
        {"model colours: an explicit 0 is the default",
         [](c3d_course& c) {
             // A stored 0 does not mean black: the ambient still comes out as the default
             // 0xFF393939.
             c.add_meta_property("tova:model-ambient", kInteger, 0);
             c.add_meta_property("tova:model-emission", kInteger, 0x10203040);
         },
         {0xFF80C0E0, 0xFF80C0E0, 0, 0, 0, 0, 0xFF393939, 0x40102030, {0xFF80C0E0, 0xFF80C0E0}, {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}}},
        {"kart shade, added colour and mirror of a surface",
         [](c3d_course& c) {
             // The shade is RGBA in the file, so 0x808080FF becomes 0xFF808080.
             surface_key(c, 0, "tova:kart-shade", kInteger, 0x808080FF);
             // Red FF, green 80, blue 00 and alpha 00 give 0x00FF8000 after the byte move.
             surface_key(c, 0, "tova:kart-add", kInteger, 0xFF800000);
             surface_key(c, 0, "tova:reflect", kBoolean, 1);
             // A false flag gives the same 0 as no key at all.
             surface_key(c, 1, "tova:reflect", kBoolean, 0);
         },
         {0xFF80C0E0, 0xFF80C0E0, 0, 0, 0, 0, 0xFF393939, 0xFF424242, {0xFF80C0E0, 0xFF80C0E0}, {{0xFF808080, 0x00FF8000, 1}, {0xFFFFFFFF, 0, 0}}}},
        {"wrongly typed keys count as absent",
         [](c3d_course& c) {
             // This colour has the wrong type and so does not exist for the lookup, which matters
             // for SURF 1 at the end of this case.
             c.add_meta_property("tova:light-color-3", kFixed, 0x11223344);
             c.add_meta_property("tova:light-camera", kBoolean, 1);
             c.add_meta_property("tova:fog", kInteger, 1);
             c.add_meta_property("tova:fog-curve", kBoolean, 1);
             c.add_meta_property("tova:model-ambient", kFixed, 0x10203040);
             surface_key(c, 0, "tova:light", kBoolean, 1);
             surface_key(c, 0, "tova:kart-add", kBoolean, 1);
             surface_key(c, 0, "tova:kart-shade", kFixed, 0x808080FF);
             surface_key(c, 0, "tova:reflect", kInteger, 1);
             // This key has the right type and range but names colour 3, which was dropped above.
             // The row falls back to the course light 0xFF80C0E0 instead of failing.
             surface_key(c, 1, "tova:light", kInteger, 3);
         },
         {0xFF80C0E0, 0xFF80C0E0, 0, 0, 0, 0, 0xFF393939, 0xFF424242, {0xFF80C0E0, 0xFF80C0E0}, {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}}}},
    };
    for (const auto& c : cases) {
        auto lit = lit_course(c.edit);
        ASSERT_TRUE(lit->host) << c.name;
        orvane_course_3d_host* h = lit->host.get();
        ASSERT_EQ(host3d::prepare_course_light(h), 1) << c.name << ": " << h->error;
        const orvane_render_environment& env = h->light_environment;
        const Expected& e = c.e;
        EXPECT_EQ(env.light_argb, e.light) << c.name;
        EXPECT_EQ(h->course_light_argb, e.course_light) << c.name;
        // META's vector was +x; the sign is turned when the environment is filled.
        EXPECT_EQ(env.light_direction[0], -1.0) << c.name;
        EXPECT_EQ(env.light_direction[1], 0.0) << c.name;
        EXPECT_EQ(env.light_direction[2], 0.0) << c.name;
        EXPECT_EQ(env.light_follows_camera, e.follows) << c.name;
        EXPECT_EQ(env.light_phase, e.phase) << c.name;
        EXPECT_EQ(env.fog_argb, e.fog) << c.name;
        // META's fog distances are copied with fog on or off.
        EXPECT_EQ(env.fog_start, 8.0) << c.name;
        EXPECT_EQ(env.fog_end, 64.0) << c.name;
        EXPECT_EQ(env.fog_curve, e.fog_curve) << c.name;
        EXPECT_EQ(h->model_ambient_argb, e.ambient) << c.name;
        EXPECT_EQ(h->model_emission_argb, e.emission) << c.name;
        // Stops before the per-row reads below, which index two rows of the surface arrays.
        ASSERT_GE(h->surface_count, 2u) << c.name;
        for (uint32_t r = 0; r < 2; ++r) {
            EXPECT_EQ(h->surface_light[r], e.surface_light[r]) << c.name << " row " << r;
            // The kart table is flat with three words per row, so the mirror flag of row 1 is at 3
            // * 1 + 2 = 5.
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(h->surface_kart[3 * r + k], e.kart[r][k]) << c.name << " row " << r;
        }
        // The cache is keyed by the address of the open course's payload. A matching key is what
        // lets the next call skip the work.
        EXPECT_EQ(h->light_key, h->course.payload) << c.name;
    }
}

// A PROP row that does not decode silences only the span holding it, as the course's own lookup
// does: META's keys, one SURF row's keys, or nothing when it lies outside every span read.
TEST(CourseLight, ARowThatDoesNotDecodeSilencesOnlyItsSpan) {
    // Which span gets the undecodable row; the code below turns this into a PROP row number.
    const uint32_t outside = 0, meta = 1, surface_0 = 2;
    const struct {
        const char* name;
        uint32_t broken;
        uint32_t light, fog, ambient;
        uint32_t surface_light[2];
        uint32_t shade[2];
    } cases[] = {
        {"outside every span", outside, 0x04010203, 0x40102030, 0x40102030, {0x04010203, 0x44112233}, {0xFF808080, 0xFFFFFFFF}},
        {"in META's span", meta, 0xFF80C0E0, 0, 0xFF393939, {0xFF80C0E0, 0xFF80C0E0}, {0xFF808080, 0xFFFFFFFF}},
        {"in SURF 0's span", surface_0, 0x04010203, 0x40102030, 0x40102030, {0x04010203, 0x44112233}, {0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        // All three cases start from the same keys, so any difference in the results comes from
        // the broken row alone.
        auto lit = lit_course([](c3d_course& course) {
            course.add_meta_property("tova:light-color-0", kInteger, 0x01020304);
            course.add_meta_property("tova:light-color-2", kInteger, 0x11223344);
            course.add_meta_property("tova:fog", kBoolean, 1);
            course.add_meta_property("tova:model-ambient", kInteger, 0x10203040);
            surface_key(course, 0, "tova:kart-shade", kInteger, 0x808080FF);
            surface_key(course, 1, "tova:light", kInteger, 2);
        });
        ASSERT_TRUE(lit->host) << c.name;
        orvane_course_3d_host* h = lit->host.get();
        const orvane_course_3d* course = &h->course;
        const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
        ASSERT_NE(prop, nullptr);
        // The spans are read before the damage, while the rows still decode.
        orvane_course_3d_surface_info surfaces[2]{};
        ASSERT_TRUE(orvane_course_3d_surface(course, 0, &surfaces[0]));
        ASSERT_TRUE(orvane_course_3d_surface(course, 1, &surfaces[1]));
        // True when the row belongs to META's span or to that of either surface.
        const auto read = [&](uint32_t row) {
            // Checking row >= first before subtracting keeps the unsigned difference from
            // wrapping, and no sum of first and count is needed that could overflow.
            const auto in = [row](uint32_t first, uint32_t count) { return row >= first && row - first < count; };
            return in(h->meta.property_first, h->meta.property_count) || in(surfaces[0].word[10], surfaces[0].word[11]) ||
                   in(surfaces[1].word[10], surfaces[1].word[11]);
        };
        // For the outside case the search starts at row 0 and stops at the first row that none of
        // the three spans covers.
        uint32_t row = 0;
        if (c.broken == meta) row = h->meta.property_first;
        if (c.broken == surface_0) row = surfaces[0].word[10];
        while (c.broken == outside && read(row)) ++row;
        // The search can run past the end when the spans cover the whole table. Stopping here
        // keeps the write below inside it.
        ASSERT_LT(row, prop->rows) << c.name;
        // A type past the last one: the row no longer decodes.
        orvane_put_le32(const_cast<uint8_t*>(prop->first) + uint64_t{row} * 32 + 4, 9);
        // The row changed after the open: read it as an unopened record's, with every check.
        h->course.properties_checked = 0;
        ASSERT_EQ(host3d::prepare_course_light(h), 1) << c.name << ": " << h->error;
        EXPECT_EQ(h->light_environment.light_argb, c.light) << c.name;
        EXPECT_EQ(h->light_environment.fog_argb, c.fog) << c.name;
        EXPECT_EQ(h->model_ambient_argb, c.ambient) << c.name;
        ASSERT_GE(h->surface_count, 2u) << c.name;
        for (uint32_t r = 0; r < 2; ++r) {
            EXPECT_EQ(h->surface_light[r], c.surface_light[r]) << c.name << " row " << r;
            // Breaking SURF 0's span resets only that row's shade to white. Breaking META's leaves
            // the shade but takes the fog, the ambient and both light colours.
            EXPECT_EQ(h->surface_kart[3 * r + host3d::SURFACE_KART_SHADE], c.shade[r]) << c.name << " row " << r;
        }
    }
}

TEST(CourseLight, ABadKeyFailsEveryFrameUntilTheCourseChanges) {
    const struct {
        const char* name;
        Edit edit;
        const char* message;
        // Set for the case whose failure happens while the surface rows are being filled, where a
        // partly written table can be checked.
        bool edit_rows;
    } cases[] = {
        {"fog curve 4", [](c3d_course& c) { c.add_meta_property("tova:fog-curve", kInteger, 4); },
         "3D course=101 META tova:fog-curve=4 is not 0..3", false},
        {"surface light 4",
         [](c3d_course& c) {
             surface_key(c, 1, "tova:light", kInteger, 4);
             surface_key(c, 1, "tova:kart-add", kInteger, 0xFF800000);
         },
         "3D course=101 SURF 1 tova:light=4 is not 0..3", true},
    };
    for (const auto& c : cases) {
        auto lit = lit_course(c.edit);
        ASSERT_TRUE(lit->host) << c.name;
        orvane_course_3d_host* h = lit->host.get();
        // The second round shows that a failure is not remembered as done. The error is emptied
        // first, so the message has to be written again by the second call.
        for (int frame = 0; frame < 2; ++frame) {
            h->error[0] = 0;
            EXPECT_EQ(host3d::prepare_course_light(h), 0) << c.name;
            EXPECT_STREQ(h->error, c.message) << c.name;
            // The key stays null after a failure, which is why the next frame tries again.
            EXPECT_EQ(h->light_key, nullptr) << c.name;
        }
        if (c.edit_rows) {
            // The failing row's kart words were written before its light index was refused.
            ASSERT_NE(h->surface_kart, nullptr);
            EXPECT_EQ(h->surface_kart[3 * 1 + host3d::SURFACE_KART_ADD], 0x00FF8000u);
        }
        // Course 102 was not edited, so its lighting loads and the same host recovers without
        // being reopened.
        ASSERT_EQ(open_course(h, 102), 1) << h->error;
        EXPECT_EQ(host3d::prepare_course_light(h), 1) << c.name << ": " << h->error;
        EXPECT_EQ(h->light_key, h->course.payload);
    }
}

TEST(CourseLight, TheCacheIsBuiltOncePerCourseAndDroppedWithTheModels) {
    auto lit = lit_course([](c3d_course& c) { c.add_meta_property("tova:model-ambient", kInteger, 0x10203040); });
    ASSERT_TRUE(lit->host);
    orvane_course_3d_host* h = lit->host.get();
    ASSERT_EQ(host3d::prepare_course_light(h), 1);
    EXPECT_EQ(h->model_ambient_argb, 0x40102030u);
    // A marker no key produces. If the second call rebuilt the cache, it would be overwritten with
    // 0x40102030.
    h->model_ambient_argb = 1;
    ASSERT_EQ(host3d::prepare_course_light(h), 1);
    EXPECT_EQ(h->model_ambient_argb, 1u) << "rebuilt for the same course";

    // Dropping the models clears the key together with the arrays, so the next call has to rebuild
    // and the marker disappears.
    host3d::close_models(h);
    EXPECT_EQ(h->light_key, nullptr);
    EXPECT_EQ(h->surface_light, nullptr);
    EXPECT_EQ(h->surface_kart, nullptr);
    EXPECT_EQ(h->surface_count, 0u);
    ASSERT_EQ(host3d::prepare_course_light(h), 1);
    EXPECT_EQ(h->model_ambient_argb, 0x40102030u);

    // No course open: a clear failure, nothing built.
    host3d::close_course(h);
    // The cache was rebuilt just above, so it is dropped again before the call that has to fail.
    host3d::close_models(h);
    EXPECT_EQ(host3d::prepare_course_light(h), 0);
    EXPECT_STREQ(h->error, "3D course lighting: no course is open");
}

// The refresh walks the materials of every loaded model and writes both colours where the lit flag
// is set.
TEST(CourseLight, LitModelMaterialsTakeTheCourseColours) {
    auto lit = lit_course([](c3d_course& c) {
        c.add_meta_property("tova:model-ambient", kInteger, 0x11223344);
        c.add_meta_property("tova:model-emission", kInteger, 0x55667788);
    });
    ASSERT_TRUE(lit->host);
    orvane_course_3d_host* h = lit->host.get();
    ASSERT_EQ(host3d::prepare_course_light(h), 1);
    std::vector<orvane_render_material> first(2), second(1);
    first[0].flags = ORVANE_RENDER_LIT;
    // This material is not lit. Its odd colours are there to show that the refresh leaves them
    // alone.
    first[1].flags = ORVANE_RENDER_BLEND;
    first[1].ambient_argb = 0x01010101;
    first[1].emissive_argb = 0x02020202;
    // A second flag beside the lit one must not keep the material from being refreshed.
    second[0].flags = ORVANE_RENDER_LIT | ORVANE_RENDER_FOG;
    // close_models frees the array itself; the materials stay the test's.
    h->models = static_cast<orvane_render_resources*>(std::calloc(2, sizeof(orvane_render_resources)));
    // Two models with different material counts, so the walk has to use each mesh's own count.
    h->model_count = 2;
    h->models[0].mesh.materials = first.data();
    h->models[0].mesh.material_count = 2;
    h->models[1].mesh.materials = second.data();
    h->models[1].mesh.material_count = 1;
    host3d::refresh_model_light(h);
    // 0x11223344 and 0x55667788 with their low byte moved to the top.
    EXPECT_EQ(first[0].ambient_argb, 0x44112233u);
    EXPECT_EQ(first[0].emissive_argb, 0x88556677u);
    EXPECT_EQ(first[1].ambient_argb, 0x01010101u);
    EXPECT_EQ(first[1].emissive_argb, 0x02020202u);
    EXPECT_EQ(second[0].ambient_argb, 0x44112233u);
    EXPECT_EQ(second[0].emissive_argb, 0x88556677u);
}

TEST(CourseLight, KartsTakeTheirSurfacesLightShadeAndAddedColour) {
    // Each colour channel is scaled by shade / 255 and rounded: 0xD8 gives 216 * 128 / 255 =
    // 108.4, so 0x6C, and 0xEF gives 119.97, so 0x78.
    EXPECT_EQ(host3d::shade_tint(0xFF80D8EFu, 0xFF808080u), 0xFF406C78u);
    EXPECT_EQ(host3d::shade_tint(0x80FFFFFFu, 0x00FFFFFFu), 0x80FFFFFFu);  // the tint's alpha is kept
    // White is the neutral shade, which is why it is the table's default.
    EXPECT_EQ(host3d::shade_tint(0xFF123456u, 0xFFFFFFFFu), 0xFF123456u);

    auto lit = lit_course([](c3d_course& c) {
        c.add_meta_property("tova:light-color-2", kInteger, 0x11223344);
        surface_key(c, 0, "tova:light", kInteger, 2);
        surface_key(c, 0, "tova:kart-shade", kInteger, 0x808080FF);
        surface_key(c, 0, "tova:kart-add", kInteger, 0xFF800000);
        surface_key(c, 0, "tova:reflect", kBoolean, 1);
    });
    ASSERT_TRUE(lit->host);
    orvane_course_3d_host* h = lit->host.get();
    ASSERT_EQ(host3d::prepare_course_light(h), 1) << h->error;
    const struct {
        const char* name;
        // add_before is the colour the instance already carries when the surface is applied.
        uint32_t surface, add_before;
        int reflect;
        uint32_t light, tint, add;
    } cases[] = {
        {"on the lit surface", 0, 0, 1, 0x44112233, 0xFF406C78, 0x00FF8000},
        {"an added colour already set is kept", 0, 0x00010203, 1, 0x44112233, 0xFF406C78, 0x00010203},
        {"a plain surface", 1, 0, 0, 0xFF80C0E0, 0xFF80D8EF, 0},
        {"beyond the table: untouched", 100000, 0, 0, 0x0000BEEF, 0xFF80D8EF, 0},
    };
    for (const auto& c : cases) {
        orvane_render_instance instance{};
        instance.tint_argb = 0xFF80D8EFu;
        // A marker light: it survives only when the surface index is outside the table and the
        // instance is left alone.
        instance.light_argb = 0x0000BEEFu;
        instance.add_argb = c.add_before;
        // The return value is the surface's mirror flag, 1 on row 0 and 0 both on a plain surface
        // and beyond the table.
        EXPECT_EQ(host3d::light_kart_instance(h, c.surface, &instance), c.reflect) << c.name;
        EXPECT_EQ(instance.light_argb, c.light) << c.name;
        EXPECT_EQ(instance.tint_argb, c.tint) << c.name;
        // The surface's added colour fills in only where the instance has none: 0 becomes
        // 0x00FF8000, but 0x00010203 stays.
        EXPECT_EQ(instance.add_argb, c.add) << c.name;
    }
}

}  // namespace
