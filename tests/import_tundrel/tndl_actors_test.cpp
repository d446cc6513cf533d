// The frame of the course actors: segment 3's actor textures, spawn lists with their filters,
// the scenery props of a course with floor lifting and their OBJS and PROP rows, the spin rate,
// and the course-wide limits on meshes and hazards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_bytes.h"
#include "pack/model_assets.h"
#include "pack/native_image.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// Stores big-endian, the byte order the importer reads: 0x0105 becomes 01 05. Bits above the low
// 16 are dropped, and the caller must leave two bytes at the offset because the vector index is
// unchecked.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Eight bytes in the order x, y, z, kind. The casts keep the two's complement bits of negative
// coordinates, so the end marker -0x8000 is stored as 80 00.
void record(std::vector<uint8_t>& b, size_t at, int16_t x, int16_t y, int16_t z, uint16_t kind) {
    put16(b, at, static_cast<uint16_t>(x));
    put16(b, at + 2, static_cast<uint16_t>(y));
    put16(b, at + 4, static_cast<uint16_t>(z));
    put16(b, at + 6, kind);
}

// A floor at 10 m everywhere, found from at most 3 m below it.
int floor_at_ten(const tndl_course_state*, const int32_t point[3], int32_t* height) {
    // Heights are 16.16 metres, so 0x30000 is 3 m. A point at 8.01 m reaches 11.01 m and finds the
    // floor; one at 6.02 m reaches only 9.02 m, and the height is then left unwritten.
    if (0xA0000 > point[2] + 0x30000) return 0;
    *height = 0xA0000;
    return 1;
}

}  // namespace

TEST(TundrelActors, ActorTexturesStartAtSegmentOffset0x9000) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> block(20);
    // The values 1 to 20 contain no zero, so the block cannot be mistaken for the zero stretch
    // before it or the padding after it.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    image.plant(0x641F70 + 0x50FCC, tundrel_mio0(block));
    std::string message;
    ASSERT_EQ(run_import(
                  image.bytes, [&](ri_context* ctx) {
                      // With nothing to unpack, the buffer is still 0x9000 zero bytes long, so
                      // offsets into the segment mean the same on every course tested here.
                      const ri_buffer* none = tndl_actor_textures(ctx, 1);
                      EXPECT_EQ(none->length, 0x9000u);
                      for (uint64_t i = 0; i < none->length; ++i) ASSERT_EQ(none->data[i], 0) << i;
                      const ri_buffer* two = tndl_actor_textures(ctx, 2);
                      ASSERT_EQ(two->length, 0x9000u + 32);  // 20 bytes padded to 16
                      // 0x9014 is 0x9000 + 20, the end of the unpacked block. The byte at that
                      // offset is the first of the 12 padding bytes and must be zero.
                      EXPECT_EQ(std::vector<uint8_t>(two->data + 0x9000, two->data + 0x9014), block);
                      EXPECT_EQ(two->data[0x9014], 0);
                      EXPECT_EQ(tndl_actor_textures(ctx, 20)->length, 0x9000u);
                  },
                  &message),
              1)
        << message;

    // A cartridge too short for the block's offset.
    const std::vector<uint8_t> short_image(0x641F70, 0);
    // An import with an empty body gives no message, which shows that the failure expected next
    // comes from the texture call and not from the harness.
    EXPECT_EQ(import_failure([](ri_context*) {}), "");
    // The image ends exactly at 0x641F70, the base of the block offsets, so a block at or beyond
    // that base has no bytes to read.
    EXPECT_EQ(run_import(
                  short_image, [](ri_context* ctx) { tndl_actor_textures(ctx, 4); }, &message),
              0);
    EXPECT_EQ(message, "TNDL: actor texture outside the cartridge");
}

TEST(TundrelActors, SpawnListsEndFilterAndStayInTheirSegment) {
    std::vector<uint8_t> seg(0x2000, 0);
    // The three kinds differ in ways the filters must tell apart: 0x0100 has only a high bit set,
    // which masking removes, while 1 and 5 survive unchanged.
    record(seg, 0x100, 1, 2, 3, 0x0100);
    record(seg, 0x108, 4, 5, 6, 0x0001);
    record(seg, 0x110, 7, 8, 9, 0x0005);
    // An x of -0x8000 ends the list and is not itself a spawn, so the unfiltered case yields three
    // entries and not four.
    record(seg, 0x118, -0x8000, 0, 0, 0);
    // Ten-byte records filter on the low four bits.
    record(seg, 0x200, 1, 1, 1, 0x0014);
    // The second record starts ten bytes after the first, 0x200 + 10 = 0x20A, and its last two
    // bytes stay zero. Read in steps of eight, this list would fall out of line after one record.
    record(seg, 0x20A, 2, 2, 2, 0x0005);
    record(seg, 0x214, -0x8000, 0, 0, 0);
    segment_table table{};
    table.views[6] = {seg.data(), seg.size()};
    // A filter of -1 keeps every kind, and a null message marks a case that must succeed. The
    // unterminated case still has segment left after 512 records (0x400 + 512 * 8 = 0x1400), so
    // the record limit stops it. At 0x1FF8 one zero record fits, and the next one at 0x2000 lies
    // outside.
    const struct {
        uint32_t offset, size;
        int32_t filter;
        std::vector<int16_t> xs;
        const char* message;
    } cases[] = {
        {0x100, 8, -1, {1, 4, 7}, nullptr},
        {0x100, 8, 0, {1}, nullptr},  // kind 0x0100 masked to 0
        {0x100, 8, 5, {7}, nullptr},
        {0x100, 8, 3, {}, nullptr},
        {0x200, 10, 4, {1}, nullptr},
        {0x200, 10, 5, {2}, nullptr},
        {0x400, 8, -1, {}, "props: unterminated spawn list"},  // 512 zero records
        {0x1FF8, 8, -1, {}, "data range outside source"},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> xs;
        const std::string message = import_failure([&](ri_context* ctx) {
            int16_t out[TNDL_SPAWN_LIMIT][3];
            // The output array has room for TNDL_SPAWN_LIMIT entries, and only the first n are
            // read back because the rest are uninitialised.
            const uint32_t n = tndl_spawn_list(ctx, "props", &table, c.offset, c.size, c.filter, out);
            for (uint32_t i = 0; i < n; ++i) xs.push_back(out[i][0]);
        });
        if (c.message == nullptr) {
            EXPECT_EQ(message, "") << c.offset << " " << c.filter;
            EXPECT_EQ(xs, c.xs) << c.offset << " " << c.filter;
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test and any detail that follows the expected text is ignored.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        }
    }
}

TEST(TundrelActors, PropsStandOnTheFloorWithTheirProperties) {
    // Course 8's prop row: actor 0x1A, spawn list 0xFE80, list 0x0600FC70, billboard, hazard 3.
    std::vector<uint8_t> seg(0x10000, 0);
    tundrel_triangle_list(seg, 0x100, 0xFC70);
    // The second field is the height, and 88 source units make 5 m: 141 * 5 / 88 is 8.01. The pair
    // of records sits on either side of the 3 m reach of floor_at_ten.
    record(seg, 0xFE80, 0, 141, 0, 0);   // 8.01 m: 1.99 m under the floor, raised
    record(seg, 0xFE88, 88, 106, 0, 0);  // 6.02 m: 3.98 m under it, stays
    record(seg, 0xFE90, -0x8000, 0, 0, 0);
    segment_table table{};
    table.views[6] = {seg.data(), seg.size()};
    const std::string message = import_failure([&](ri_context* ctx) {
        frrw_model_builder course;
        frrw_model_init(&course, ctx, "T7Q Test", 0, nullptr, 0, 1);
        // The pass holds pointers to these counters, so they carry the course-wide totals and can
        // be read after the call.
        uint32_t meshes = 0, collidables = 0;
        tndl_actor_pass pass{&course, &table, 8, &meshes, &collidables};
        const tndl_actor_ground ground{floor_at_ten, floor_at_ten, nullptr, nullptr, 0};
        tndl_scenery_props(&pass, &ground);
        // Both props share one mesh, so the mesh count rises once while the collidable count rises
        // for each row.
        EXPECT_EQ(meshes, 1u);
        EXPECT_EQ(collidables, 2u);
        ASSERT_EQ(course.tables[FRRW_OBJS].row_count, 2u);
        ASSERT_EQ(course.tables[FRRW_PROP].row_count, 4u);
        // Words 3 to 5 are the position in 16.16 metres with the height last, here lifted to 10 m.
        // Words 6 to 9 are a rotation in Q2.30, where 0x40000000 is 1, and words 10 to 12 are the
        // scale. Word 13 is the route, 0xFFFFFFFF for none; words 14 and 15 are the first PROP row
        // and the number of them.
        const uint32_t first[16] = {0x5437001A, 96, 0x54500900, 0, 0, 0xA0000, 0, 0, 0, 0x40000000,
                                    0x10000, 0x10000, 0x10000, 0xFFFFFFFF, 0, 2};
        for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 0, k), first[k]) << k;
        EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 1, 3), 327680u);
        // This prop stays below the floor, so its height is the plain conversion of 106 units,
        // truncated to 394705, or 6.02 m.
        EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 1, 5), static_cast<uint32_t>(106 * 327680 / 88));
        // The first prop owns PROP rows 0 and 1, so the second starts at row 2.
        EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 1, 14), 2u);
        // Hazard radius: 3 units.
        EXPECT_EQ(ferrow_row_word(course, FRRW_PROP, 1, 2), static_cast<uint32_t>(3 * 327680 / 88));
    });
    // The checks above run inside the import callback, so an import that failed partway would show
    // here.
    EXPECT_EQ(message, "");
}

TEST(TundrelActors, SpinRateAndCourseLimits) {
    // Both rates are n * 2^32 / 720 rounded to the nearest integer: 5965232.36 goes down for 1 and
    // 11930464.71 goes up for 2. Truncation would break the second.
    EXPECT_EQ(tndl_spin_rate(1), 5965232u);
    EXPECT_EQ(tndl_spin_rate(2), 11930465u);
    // The counts are those reached before the call. Starting from 255 meshes or 63 collidables one
    // more still fits; starting from 256 or 64 the import must fail.
    const struct {
        uint32_t meshes, collidables;
        bool mesh;
        const char* message;
    } cases[] = {
        {255, 0, true, ""},
        {256, 0, true, "T7Q Test: more than 256 scenery meshes"},
        {0, 63, false, ""},
        {0, 64, false, "T7Q Test: more than 64 collidable actors"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import_failure([&](ri_context* ctx) {
                      frrw_model_builder course;
                      frrw_model_init(&course, ctx, "T7Q Test", 0, nullptr, 0, 1);
                      // Presetting the counters reaches the limits without building hundreds of
                      // meshes or actors.
                      uint32_t meshes = c.meshes, collidables = c.collidables;
                      segment_table table{};
                      tndl_actor_pass pass{&course, &table, 0, &meshes, &collidables};
                      if (c.mesh) tndl_scenery_check(&pass);
                      else tndl_collidable(&pass);
                  }),
                  c.message)
            << c.meshes << " " << c.collidables;
    }
}

TEST(TundrelActors, ABattleStageHasNoActorsAndTrafficNeedsItsRoute) {
    // Course 10 has neither props nor bomb karts without a route; its traffic needs race path 0.
    tundrel_image image = tundrel_image_make();
    std::string message;
    EXPECT_EQ(run_import(
                  image.bytes, [](ri_context* ctx) {
                      frrw_model_builder course;
                      frrw_model_init(&course, ctx, "T7Q Test", 0, nullptr, 0, 1);
                      segment_table table{};
                      // No floor lookups and a route of zero points: whatever needs either of them
                      // has to fail or be left out.
                      const tndl_actor_ground ground{nullptr, nullptr, nullptr, nullptr, 0};
                      tndl_objects(&course, &table, 19, &ground);  // a battle stage without actors
                      EXPECT_EQ(course.tables[FRRW_OBJS].row_count, 0u);
                      // Comes last because this call is the one expected to fail the import; the
                      // row count for the battle stage has to be checked before it.
                      tndl_objects(&course, &table, 10, &ground);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "T7Q Test: traffic needs race path 0");
}

TEST(TundrelActors, FlipbookActorsShowTheirOneFrame) {
    // Actor textures of 2048-texel frames filled with 1, 2 and 3 from 0x03009800; the props' lists
    // load a palette of red, green and blue for 1, 2 and 3. Course 0's actor 0x08 starts at
    // 0x03009800 + 2048 (frame 1 of its flipbook) and course 7's at 0x0300A000 (frame 0): both
    // show green. Course 6's walkers show their texture at 0x0600D828 (texels of 2, green; the
    // 4096 texels after it are 1). None of them gets a rig.
    std::vector<uint8_t> seg3(0xB000, 0);
    // The mask strips the segment number, so 0x03009800 becomes offset 0x9800. The three fills
    // then cover 0x9800, 0xA000 and 0xA800 without gaps and end exactly at the segment's 0xB000
    // bytes.
    for (const auto& [address, value] : {std::pair<uint32_t, uint8_t>{0x03009800, 1}, {0x03009800 + 2048, 2}, {0x0300A000 + 2048, 3}})
        std::fill_n(seg3.begin() + (address & 0xFFFFFF), 2048, value);
    tundrel_image image = tundrel_image_make();
    tundrel_plant_actor_tables(image);
    const std::vector<uint8_t> seg13 = tundrel_segment13();
    // The second lowest byte of a mesh id is the course plus one, so course 7 gives 0x545008xx;
    // the low byte tells apart the meshes of one course.
    const struct {
        uint32_t course, mesh;
        int32_t width, height;
    } cases[] = {{0, 0x54500101, 32, 64}, {7, 0x54500802, 32, 64}, {6, 0x54500700, 64, 64}};
    for (const auto& c : cases) {
        std::vector<uint8_t> seg6;
        tundrel_course_actor_data(c.course, seg6);
        // 0xE828 is 0xD828 + 64 * 64, the first texel after the walkers' frame. Filling from there
        // with 1 makes a frame that starts late or runs on show red.
        if (c.course == 6) std::fill_n(seg6.begin() + 0xE828, 4096, uint8_t{1});
        segment_table table{};
        table.views[3] = {seg3.data(), seg3.size()};
        table.views[6] = {seg6.data(), seg6.size()};
        table.views[13] = {seg13.data(), seg13.size()};
        std::string message;
        tova_rom_import_result result{};
        ASSERT_EQ(tundrel_actor_run(
                      image.bytes, table, c.course, [&](tndl_actor_pass* pass) {
                          const tndl_actor_ground ground{floor_at_ten, floor_at_ten, nullptr, nullptr, 0};
                          if (c.course == 6) tndl_walkers(pass, &ground);
                          else tndl_scenery_props(pass, &ground);
                      },
                      &message, &result),
                  1)
            << c.course << ": " << message;
        orvane_asset_pack pack{};
        ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
        orvane_model_mesh mesh{};
        ASSERT_EQ(orvane_model_mesh_open(&pack, c.mesh, &mesh), 1) << c.course;
        // Has to hold before the first material is read below.
        ASSERT_EQ(mesh.slot_count, 1u) << c.course;
        const orvane_native_image& frame = mesh.materials[0].image;
        ASSERT_EQ(frame.width, c.width) << c.course;
        ASSERT_EQ(frame.height, c.height) << c.course;
        // Each frame is filled with one value, so the first and last pixels are enough to reveal a
        // window that begins or ends in a neighbouring frame.
        for (const auto& [x, y] : {std::pair<int32_t, int32_t>{0, 0}, {c.width - 1, c.height - 1}})
            EXPECT_EQ(orvane_native_image_pixel(&frame, x, y), 0xFF00FF00u) << c.course;
        orvane_asset_pack_section rig{};
        // The lookup returns 0 when it finds a section, so a nonzero result means that no rig was
        // stored for this mesh.
        EXPECT_NE(orvane_asset_pack_find_section(&pack, 109, c.mesh, &rig), 0) << c.course;
        // The pack was opened over the result's bytes, so they are released only after the last
        // lookup.
        tova_rom_import_free(&result);
    }
}
