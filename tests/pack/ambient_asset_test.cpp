/*
 * Builds ambient animation payloads in memory and checks how they open alone and load as part of a
 * course. The opening tests turn a spec into bytes, wrap them in a section and expect either a
 * filled view or a return of 0 with the view unchanged. The loading tests put the payload in a
 * pack beside road, sky and scenery sections, which supply palette colours and the sizes that
 * patches must stay within. Views start with a known byte pattern, so missed writes and unwanted
 * ones both show.
 */
#include "pack/ambient_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "support/course_actor_payloads.h"

namespace {

// The section borrows the vector's bytes, so the vector must stay alive and unchanged while the
// section is in use. The same holds for a view opened from it, because its patch data points into
// the payload.
orvane_asset_pack_section section_of(const std::vector<uint8_t>& payload, uint32_t version = 1) {
    orvane_asset_pack_section s{};
    s.kind = 84;
    s.content_id = 5;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

// Fills the whole object, padding included, so two of these views compare equal under memcmp until
// something writes to one.
std::unique_ptr<orvane_ambient_asset> garbage_view() {
    auto v = std::make_unique<orvane_ambient_asset>();
    std::memset(v.get(), 0x3C, sizeof *v);
    return v;
}

// Opens the payload; a refused one must leave the view exactly as it was.
int open(const std::vector<uint8_t>& payload, uint32_t version = 1) {
    const orvane_asset_pack_section s = section_of(payload, version);
    auto view = garbage_view();
    auto before = garbage_view();
    const int result = orvane_ambient_asset_open(&s, view.get());
    // A reader that filled the view table by table and then refused would be caught here, since
    // some bytes would differ from the pattern.
    if (result != 1) {
        EXPECT_EQ(std::memcmp(view.get(), before.get(), sizeof *view), 0);
    }
    return result;
}

TEST(AmbientAssetOpen, CopiesTheTablesAndPointsAtTheCopies) {
    ambient_spec spec;
    spec.lanes = {ambient_lane_spec{}, ambient_lane_spec{}};
    // Lane 1 starts at script 1 and has 2 frames, so it ends exactly at the script count of 3. Its
    // loop frame of 0xFFFF means no loop and is accepted although it exceeds the frame count.
    spec.lanes[1] = {1, 1, 0, 1, 1, 2, 0xFFFF, 1, 77, {1, 0, 0, 0}};
    spec.scripts = {ambient_script_spec{}, {9, 1, 2, 0, 0}, {3, 0, 0, 0, 0}};
    // The last patch covers bytes 4000 to 4095 of its layer map, right up to the limit of 4096,
    // and takes data bytes 400 to 495 of the 600.
    spec.patches = {{0, 0, 0, 4, 0, 256}, {3, 0, 100, 20, 0, 300}, {6, 0, 4000, 96, 0, 400}};
    spec.initial_patches = {{2, 0, 120, 8, 0, 0}};
    spec.data_size = 600;
    spec.palette_offset = 100;
    const std::vector<uint8_t> payload = ambient_payload(spec);
    const orvane_asset_pack_section s = section_of(payload);
    auto view = garbage_view();
    ASSERT_EQ(orvane_ambient_asset_open(&s, view.get()), 1);
    const orvane_ambient_asset& v = *view;
    EXPECT_EQ(v.lane_count, 2);
    EXPECT_EQ(v.script_count, 3);
    EXPECT_EQ(v.patch_a_count, 3);
    EXPECT_EQ(v.patch_b_count, 1);
    EXPECT_EQ(v.patch_data_size, 600u);
    EXPECT_EQ(v.initial_palette_offset, 100u);
    // The table pointers lead into the view itself. A plain byte copy of the view would go on
    // pointing at the arrays of the first one.
    EXPECT_EQ(v.lanes, v.lane_copies);
    EXPECT_EQ(v.script_entries, v.script_copies);
    EXPECT_EQ(v.patches_a, v.patch_a_copies);
    EXPECT_EQ(v.patches_b, v.patch_b_copies);
    // 32-byte header, 2 lanes of 32, 3 scripts of 8, 4 patches of 12.
    EXPECT_EQ(v.patch_data, payload.data() + 32 + 64 + 24 + 48);
    const orvane_ambient_lane& lane = v.lanes[1];
    EXPECT_EQ(lane.priority, 1);
    EXPECT_EQ(lane.reapply, 1);
    EXPECT_EQ(lane.deferred, 1);
    EXPECT_EQ(lane.first_entry, 1);
    EXPECT_EQ(lane.frame_count, 2);
    EXPECT_EQ(lane.loop_frame, 0xFFFF);
    EXPECT_EQ(lane.initial_frame, 1);
    EXPECT_EQ(lane.initial_timer, 77u);
    EXPECT_EQ(lane.parameters[0], 1u);
    EXPECT_EQ(v.script_entries[1].duration, 9);
    EXPECT_EQ(v.script_entries[1].first_patch, 1u);
    EXPECT_EQ(v.script_entries[1].patch_count, 2);
    EXPECT_EQ(v.patches_a[2].kind, 6);
    EXPECT_EQ(v.patches_a[2].start, 4000);
    EXPECT_EQ(v.patches_a[2].count, 96);
    EXPECT_EQ(v.patches_a[2].data_offset, 400u);
    EXPECT_EQ(v.patches_b[0].kind, 2);
    EXPECT_EQ(v.patches_b[0].start, 120);
    // Object colours come from the data at the initial palette offset; data byte i is i & 0xFF.
    EXPECT_EQ(v.initial_palette[128], 0x6564);
    // Entry 128 joins bytes 100 and 101 (0x64 and 0x65), low byte first, into 0x6564. Entry 255
    // lies 127 colours later, at bytes 354 and 355, whose values are 0x62 and 0x63.
    EXPECT_EQ(v.initial_palette[255], 0x6362);
    // The view began as 0x3C bytes, so zeros here mean that opening clears the first 128 entries.
    // A course load later fills them from the road and the sky.
    EXPECT_EQ(v.initial_palette[0], 0);
    EXPECT_EQ(v.initial_palette[127], 0);
    EXPECT_EQ(orvane_ambient_rules_valid(&v), 1);
}

// The largest payload the limits allow.
ambient_spec largest() {
    ambient_spec spec;
    spec.lanes.assign(16, ambient_lane_spec{});
    // Scripts of duration 1 with no patches stay valid in any number, so size is all that is under
    // test. The whole payload is 32 + 16 * 32 + 256 * 8 + 800 * 12 + 262144 = 274,336 bytes.
    spec.scripts.assign(256, ambient_script_spec{1, 0, 0, 0, 0});
    spec.patches.assign(768, ambient_patch_spec{3, 0, 0, 1, 0, 0});
    spec.initial_patches.assign(32, ambient_patch_spec{2, 0, 0, 1, 0, 0});
    spec.data_size = 262144;
    return spec;
}

TEST(AmbientAssetOpen, LimitsHoldAtTheirEdges) {
    EXPECT_EQ(open(ambient_payload(largest())), 1);
    // Each refusal starts from a new largest() with one entry or byte too many, so no two limits
    // are broken at once.
    ambient_spec spec = largest();
    spec.lanes.push_back(ambient_lane_spec{});
    EXPECT_EQ(open(ambient_payload(spec)), 0);
    spec = largest();
    spec.scripts.push_back(ambient_script_spec{1, 0, 0, 0, 0});
    EXPECT_EQ(open(ambient_payload(spec)), 0);
    spec = largest();
    spec.patches.push_back(ambient_patch_spec{3, 0, 0, 1, 0, 0});
    EXPECT_EQ(open(ambient_payload(spec)), 0);
    spec = largest();
    spec.initial_patches.push_back(ambient_patch_spec{2, 0, 0, 1, 0, 0});
    EXPECT_EQ(open(ambient_payload(spec)), 0);
    spec = largest();
    spec.data_size = 262145;
    EXPECT_EQ(open(ambient_payload(spec)), 0);
}

struct open_case {
    const char* name;
    std::function<void(ambient_spec&)> change;
    int result;
};

// The script of four patches is given four patches to name, so it is refused for its count and not
// for its range. The patch at offset 0xFFFFFFFF guards the sum of offset and size: in 32 bits,
// adding 1 gives 0, which would look in range.
TEST(AmbientAssetOpen, RefusesEachMalformedPayload) {
    // The default spec holds 512 data bytes: a palette offset of 256 leaves the 256 that 128
    // colours need, and 257 leaves one too few. Colour patches take two bytes per colour, so 4
    // colours at 504 end at 512. Tile and layer patches count single bytes.
    const open_case cases[] = {
        {"the default", [](ambient_spec&) {}, 1},
        {"256 bytes after the palette offset", [](ambient_spec& s) { s.palette_offset = 256; }, 1},
        {"255 bytes after the palette offset", [](ambient_spec& s) { s.palette_offset = 257; }, 0},
        {"a palette offset past the data", [](ambient_spec& s) { s.palette_offset = 513; }, 0},
        {"data too small for the palette", [](ambient_spec& s) { s.data_size = 255; s.patches[0].data_offset = 0; }, 0},
        {"format 2", [](ambient_spec& s) { s.format = 2; }, 0},
        {"one byte too long", [](ambient_spec& s) { s.extra_bytes = 1; }, 0},
        {"a lane count without its lane", [](ambient_spec& s) { s.lane_count = 2; }, 0},
        {"no loop", [](ambient_spec& s) { s.lanes[0].loop_frame = 0xFFFF; }, 1},
        {"a loop target equal to the script count", [](ambient_spec& s) { s.lanes[0].loop_frame = 1; }, 0},
        {"group 2", [](ambient_spec& s) { s.lanes[0].priority = 2; }, 0},
        {"step flag 2", [](ambient_spec& s) { s.lanes[0].reapply = 2; }, 0},
        {"deferred start 2", [](ambient_spec& s) { s.lanes[0].deferred = 2; }, 0},
        {"mode 6", [](ambient_spec& s) { s.lanes[0].kind = 6; }, 0},
        {"no scripts in a lane", [](ambient_spec& s) { s.lanes[0].frame_count = 0; }, 0},
        {"a lane past the scripts", [](ambient_spec& s) { s.lanes[0].first_entry = 1; }, 0},
        {"start index at the count", [](ambient_spec& s) { s.lanes[0].initial_frame = 1; }, 0},
        {"a mode-1 lane of 63 scripts", [](ambient_spec& s) { s.scripts.assign(63, ambient_script_spec{1, 0, 0, 0, 0}); s.lanes[0].kind = 1; s.lanes[0].frame_count = 63; }, 0},
        {"a mode-1 lane of 64 scripts", [](ambient_spec& s) { s.scripts.assign(64, ambient_script_spec{1, 0, 0, 0, 0}); s.lanes[0].kind = 1; s.lanes[0].frame_count = 64; }, 1},
        {"mode 0 with parameter 2", [](ambient_spec& s) { s.lanes[0].parameters[0] = 2; }, 0},
        {"mode 5 naming a direct lane", [](ambient_spec& s) { s.lanes[0].kind = 5; }, 0},
        {"mode 5 naming a priority lane", [](ambient_spec& s) { s.lanes[0].kind = 5; s.lanes.push_back(ambient_lane_spec{}); s.lanes[1].priority = 1; for (auto& p : s.lanes[0].parameters) p = 1; }, 1},
        {"a script of four patches", [](ambient_spec& s) { s.patches.assign(4, ambient_patch_spec{}); s.scripts[0].patch_count = 4; }, 0},
        {"a script of three patches", [](ambient_spec& s) { s.patches.assign(3, ambient_patch_spec{}); s.scripts[0].patch_count = 3; }, 1},
        {"a script of duration 0", [](ambient_spec& s) { s.scripts[0].duration = 0; }, 0},
        {"a script past the patches", [](ambient_spec& s) { s.scripts[0].first_patch = 1; }, 0},
        {"a script zero byte", [](ambient_spec& s) { s.scripts[0].zero_byte = 1; }, 0},
        {"a script zero word", [](ambient_spec& s) { s.scripts[0].zero_word = 1; }, 0},
        {"64 road colours from 0", [](ambient_spec& s) { s.patches[0] = {0, 0, 0, 64, 0, 0}; }, 1},
        {"1 road colour at 64", [](ambient_spec& s) { s.patches[0] = {0, 0, 64, 1, 0, 0}; }, 0},
        {"128 object colours", [](ambient_spec& s) { s.patches[0] = {2, 0, 0, 128, 0, 256}; }, 1},
        {"target 7", [](ambient_spec& s) { s.patches[0].kind = 7; }, 0},
        {"a patch zero byte", [](ambient_spec& s) { s.patches[0].zero_byte = 1; }, 0},
        {"a patch zero word", [](ambient_spec& s) { s.patches[0].zero_word = 1; }, 0},
        {"a patch count of 0", [](ambient_spec& s) { s.patches[0].count = 0; }, 0},
        {"colours ending at the data end", [](ambient_spec& s) { s.patches[0] = {1, 0, 0, 4, 0, 504}; }, 1},
        {"colours one byte past the data end", [](ambient_spec& s) { s.patches[0] = {1, 0, 0, 4, 0, 505}; }, 0},
        {"an offset past the data", [](ambient_spec& s) { s.patches[0] = {4, 0, 0, 1, 0, 0xFFFFFFFF}; }, 0},
        {"sky tiles up to 16,384", [](ambient_spec& s) { s.data_size = 16384; s.patches[0] = {3, 0, 0, 16384, 0, 0}; }, 1},
        {"a sky tile at 16,384", [](ambient_spec& s) { s.data_size = 16384; s.patches[0] = {3, 0, 1, 16384, 0, 0}; }, 0},
        {"a layer map byte at 4,096", [](ambient_spec& s) { s.patches[0] = {5, 0, 4096, 1, 0, 0}; }, 0},
        {"an initial patch past its target", [](ambient_spec& s) { s.initial_patches = {{1, 0, 60, 5, 0, 0}}; }, 0},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spec for each row keeps one row's change out of the next.
        ambient_spec spec;
        c.change(spec);
        EXPECT_EQ(open(ambient_payload(spec)), c.result);
    }
}

TEST(AmbientAssetOpen, RefusesOtherVersionsTagsShortPayloadsAndMissingArguments) {
    const std::vector<uint8_t> payload = ambient_payload();
    EXPECT_EQ(open(payload, 1), 1);
    EXPECT_EQ(open(payload, 2), 0);
    EXPECT_EQ(open(payload, 0), 0);
    std::vector<uint8_t> tag = payload;
    tag[3] = '2';
    EXPECT_EQ(open(tag), 0);
    // Cuts the payload one byte short of its 32-byte header.
    EXPECT_EQ(open(std::vector<uint8_t>(payload.begin(), payload.begin() + 31)), 0);
    auto view = garbage_view();
    EXPECT_EQ(orvane_ambient_asset_open(nullptr, view.get()), 0);
    const orvane_asset_pack_section s = section_of(payload);
    EXPECT_EQ(orvane_ambient_asset_open(&s, nullptr), 0);
}

// ---- the course loader ----

constexpr uint32_t kCourse = 5;
constexpr uint32_t kRoad = 6;
constexpr uint32_t kSky = 7;

orvane_content_selection selection() {
    orvane_content_selection sel{};
    sel.course_id = kCourse;
    sel.road_id = kRoad;
    sel.sky_id = kSky;
    return sel;
}

// An empty optional leaves that section out of the pack. A default course has animation, road and
// sky but no scenery, and it loads.
struct course_sections {
    std::optional<ambient_spec> ambient = ambient_spec{};
    std::optional<road_spec> road = road_spec{};
    std::optional<sky_spec> sky = sky_spec{};
    std::optional<scenery_spec> scenery;
};

// The view lives on the heap, so its address survives the return of this struct and out_view and
// out_palette can be compared with it.
struct load_result {
    int result;
    const orvane_ambient_asset* out_view;
    const uint16_t* out_palette;
    std::unique_ptr<orvane_ambient_asset> view;
    bool untouched;
};

// Packs the chosen sections and runs the loader on a patterned view. The pack is local and ends
// with the call, so tests should read from the result the tables and palette held in the view, not
// its patch_data.
load_result load(const course_sections& c) {
    std::vector<raw_pack_entry> entries;
    if (c.road) entries.push_back(course_test_entry(8, kRoad, 1, road_payload(*c.road)));
    if (c.sky) entries.push_back(course_test_entry(9, kSky, 2, sky_payload(*c.sky)));
    if (c.scenery) entries.push_back(course_test_entry(28, kCourse, c.scenery->version, scenery_payload(*c.scenery)));
    if (c.ambient) entries.push_back(course_test_entry(84, kCourse, 1, ambient_payload(*c.ambient)));
    course_test_pack pack;
    course_test_pack_open(entries, &pack);
    // A pack that failed to open could make the refusal tests pass for the wrong reason.
    EXPECT_EQ(pack.status, 0);
    const orvane_content_selection sel = selection();
    load_result r;
    r.view = garbage_view();
    auto before = garbage_view();
    // Both out pointers start as non-null, so a null afterwards proves that the loader cleared
    // them. They are for comparing, not for following.
    int stale = 0;
    r.out_view = reinterpret_cast<const orvane_ambient_asset*>(&stale);
    r.out_palette = reinterpret_cast<const uint16_t*>(&stale);
    r.result = orvane_ambient_asset_load(&pack.view, &sel, r.view.get(), &r.out_view, &r.out_palette);
    r.untouched = std::memcmp(r.view.get(), before.get(), sizeof *r.view) == 0;
    return r;
}

// Makes scenery with one image whose colours start at object colour base and count up from 0x7C00.
// The pixel value is base as well, so it names the first of those colours.
scenery_spec scenery_with_palette(uint16_t base, size_t colours) {
    scenery_spec sc;
    indexed_image_spec image;
    image.palette_base = base;
    image.colours.clear();
    for (size_t i = 0; i < colours; ++i) image.colours.push_back(uint16_t(0x7C00 + i));
    image.pixel = uint8_t(base);
    sc.images = {indexed_image_payload(image)};
    return sc;
}

TEST(AmbientAssetLoad, BuildsTheInitialPaletteFromRoadSkyAndScenery) {
    course_sections c;
    // Each source has its own range of values, so a checked entry shows where it came from: 0x1000
    // up for the road, 0x2000 up for the sky, 0x7C00 up for the scenery.
    c.road->colours.assign(64, 0);
    for (uint16_t i = 0; i < 64; ++i) c.road->colours[i] = uint16_t(0x1000 + i);
    c.sky->colours = {0x2000, 0x2001, 0x2002};
    c.scenery = scenery_with_palette(120, 8);
    const load_result r = load(c);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.out_view, r.view.get());
    EXPECT_EQ(r.out_palette, r.view->initial_palette);
    const uint16_t* p = r.view->initial_palette;
    EXPECT_EQ(p[0], 0x1000);
    EXPECT_EQ(p[63], 0x103F);
    EXPECT_EQ(p[64], 0x2000);
    EXPECT_EQ(p[66], 0x2002);
    EXPECT_EQ(p[67], 0);        // the sky has three colours
    EXPECT_EQ(p[128], 0x0100);  // object colours from the data (palette offset 0)
    // Colour 119 sits at data bytes 238 and 239, giving 0xEFEE. From 120 on the scenery wins over
    // the data, which would have put 0xF1F0 there.
    EXPECT_EQ(p[128 + 119], 0xEFEE);
    EXPECT_EQ(p[128 + 120], 0x7C00);  // scenery colours 120 to 127
    EXPECT_EQ(p[255], 0x7C07);
    EXPECT_EQ(r.view->lanes, r.view->lane_copies);
    EXPECT_EQ(r.view->lane_count, 1);
}

TEST(AmbientAssetLoad, ACourseWithoutAnimationLoadsNothing) {
    course_sections c;
    // Without an animation section the load succeeds with null results even though road and sky
    // are missing too. A caller must therefore test out_view and not just the return value.
    c.ambient.reset();
    c.road.reset();
    c.sky.reset();
    const load_result r = load(c);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_view, nullptr);
    EXPECT_EQ(r.out_palette, nullptr);
    EXPECT_TRUE(r.untouched);
}

struct load_case {
    const char* name;
    std::function<void(course_sections&)> change;
    int result;
};

TEST(AmbientAssetLoad, RefusesCoursesWhosePalettesOrSkyDoNotFit) {
    // Opening alone allows tile patches up to 16,384 bytes and layer patches up to 4,096; loading
    // narrows that to what the chosen sky has. Here 60 + 4 ends at the sky's 64 and 60 + 5 goes
    // past it. Scenery is bounded in the same way: 9 colours from 120 would need object colour
    // 128, and the last is 127.
    const load_case cases[] = {
        {"the default course", [](course_sections&) {}, 1},
        {"no road", [](course_sections& c) { c.road.reset(); }, 0},
        {"no sky", [](course_sections& c) { c.sky.reset(); }, 0},
        {"a road of 65 colours", [](course_sections& c) { c.road->colours.assign(65, 1); }, 0},
        {"a sky with a bad trailer", [](course_sections& c) { c.sky->motion.controller = 8; }, 0},
        {"an animation that does not open", [](course_sections& c) { c.ambient->scripts[0].duration = 0; }, 0},
        {"scenery colours 120 to 127", [](course_sections& c) { c.scenery = scenery_with_palette(120, 8); }, 1},
        {"scenery colours 120 to 128", [](course_sections& c) { c.scenery = scenery_with_palette(120, 9); }, 0},
        {"a scenery image that does not open", [](course_sections& c) { c.scenery = scenery_spec{}; c.scenery->images = {std::vector<uint8_t>(40, 0)}; }, 0},
        {"a scenery image set past the payload", [](course_sections& c) { c.scenery = scenery_spec{}; c.scenery->entry_count = 64; }, 0},
        {"scenery without image sets", [](course_sections& c) { c.scenery = scenery_spec{}; c.scenery->set_count = 0; }, 1},
        {"scenery of version 1 is not read", [](course_sections& c) { c.scenery = scenery_spec{}; c.scenery->version = 1; c.scenery->images = {std::vector<uint8_t>(40, 0)}; }, 1},
        {"sky tiles patched within the sky", [](course_sections& c) { c.ambient->patches[0] = {3, 0, 60, 4, 0, 0}; }, 1},
        {"sky tiles patched past the sky's 64", [](course_sections& c) { c.ambient->patches[0] = {3, 0, 60, 5, 0, 0}; }, 0},
        {"layer 1 patched past its 128 bytes", [](course_sections& c) { c.ambient->patches[0] = {4, 0, 128, 1, 0, 0}; }, 0},
        {"layer 3 patched to its end", [](course_sections& c) { c.ambient->patches[0] = {6, 0, 0, 128, 0, 0}; }, 1},
        {"an initial patch past layer 2", [](course_sections& c) { c.ambient->initial_patches = {{5, 0, 100, 29, 0, 0}}; }, 0},
    };
    for (const load_case& lc : cases) {
        SCOPED_TRACE(lc.name);
        course_sections c;
        lc.change(c);
        const load_result r = load(c);
        EXPECT_EQ(r.result, lc.result);
        if (lc.result == 0) {
            // A refusal leaves the view alone but does clear the out pointers.
            EXPECT_TRUE(r.untouched);
            EXPECT_EQ(r.out_view, nullptr);
            EXPECT_EQ(r.out_palette, nullptr);
        }
    }
}

TEST(AmbientAssetLoad, MissingArgumentsFail) {
    course_test_pack pack;
    // An empty pack with all arguments given returns 1, as the course without animation shows, so
    // each 0 below comes from the missing argument.
    course_test_pack_open({}, &pack);
    const orvane_content_selection sel = selection();
    auto view = garbage_view();
    const orvane_ambient_asset* out_view = view.get();
    const uint16_t* out_palette = view->initial_palette;
    EXPECT_EQ(orvane_ambient_asset_load(nullptr, &sel, view.get(), &out_view, &out_palette), 0);
    EXPECT_EQ(out_view, nullptr);
    EXPECT_EQ(out_palette, nullptr);
    EXPECT_EQ(orvane_ambient_asset_load(&pack.view, nullptr, view.get(), &out_view, &out_palette), 0);
    EXPECT_EQ(orvane_ambient_asset_load(&pack.view, &sel, nullptr, &out_view, &out_palette), 0);
    EXPECT_EQ(orvane_ambient_asset_load(&pack.view, &sel, view.get(), nullptr, &out_palette), 0);
    EXPECT_EQ(orvane_ambient_asset_load(&pack.view, &sel, view.get(), &out_view, nullptr), 0);
}

}  // namespace
