// The graphics builders of the section export: the four LZ77 variants as each builder meets
// them, terrain and road maps, tileset, sky, HUD and character frame.
#include <gtest/gtest.h>

#include <vector>

#include "base/payload_bytes.h"
#include "pack/source_assets.h"
#include "support/allocation_counter.h"
#include "support/export_sources.h"
#include "support/le_bytes.h"
#include "support/synthetic_cartridge.h"

namespace {

// An LZ77 stream declaring `declared` bytes: one literal, then references of 18 bytes at
// distance 1 until the declared size is reached or passed (the last one runs past it unless
// declared - 1 is a multiple of 18).
std::vector<uint8_t> overrun_stream(uint32_t declared) {
    // The type byte 0x10 is followed by the size as 24 bits, low byte first. For 16,384 bytes the
    // stream holds one literal and 911 references, which makes 1 + 911 * 18 = 16,399, so the last
    // reference runs 15 bytes too far.
    std::vector<uint8_t> s = {0x10, static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
                              static_cast<uint8_t>(declared >> 16)};
    uint32_t produced = 0;
    bool first = true;
    while (produced < declared) {
        // Flag bits are read from the top, 0 for a literal and 1 for a reference. 0x7F therefore
        // starts with the one literal, which later references repeat. Flag bits left over in the
        // last group have no data behind them.
        s.push_back(first ? 0x7F : 0xFF);
        for (int bit = 7; bit >= 0 && produced < declared; --bit) {
            if (first && bit == 7) {
                s.push_back(0xAB);
                ++produced;
                continue;
            }
            // The high nibble is the length minus 3, so 0xF gives 18. The remaining 12 bits are
            // the distance minus 1, so 0 means the previous byte.
            s.push_back(0xF0);  // 18 bytes
            s.push_back(0x00);  // distance 1
            produced += 18;
        }
        first = false;
    }
    return s;
}

struct course_blob {
    std::vector<uint8_t> bytes;
    orvane_track_asset asset{};
    explicit course_blob(std::vector<uint8_t> b) : bytes(std::move(b)) {
        // The asset points into this object's own vector. Make all changes to the bytes before
        // constructing the blob, since growing the vector later could move the buffer, and keep
        // the blob alive while the asset is in use. The 196 is the base that the builders add to
        // the offsets they report.
        asset = {bytes.data(), bytes.size(), 4, 7, 196, static_cast<uint32_t>(196 + bytes.size())};
    }
};

// The fixture blob with its terrain map replaced by `stream` (one stream at the map offset).
course_blob with_terrain(std::vector<uint8_t> stream) {
    std::vector<uint8_t> b = export_sources_course_blob();
    // The map offset must be written before the insert, while the size still marks where the
    // stream will start. The stream then ends with the blob, so a truncated stream really runs out
    // of input.
    le_put32(b, 212, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), stream.begin(), stream.end());
    return course_blob(b);
}

TEST(SourceAssets, TerrainCutsAnOverrunningReferenceWhereTheOtherDecodersRefuseIt) {
    std::vector<uint8_t> map(65536);
    orvane_terrain_asset terrain{};
    course_blob t = with_terrain(overrun_stream(16384));
    ASSERT_EQ(orvane_terrain_asset_build(&t.asset, map.data(), map.size(), &terrain), 0);
    EXPECT_EQ(terrain.decoded_size, 16384u);
    EXPECT_EQ(terrain.part_count, 1);
    // The map buffer is four times the declared size, so the reference is cut at the declared size
    // and not at the capacity. With distance 1 every byte repeats the literal 0xAB, down to the
    // last one.
    EXPECT_EQ(map[16383], 0xAB);

    // Road map from two cartridge streams.
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(cart_plant_bytes(cart, 0x200000, overrun_stream(8192)));
    ASSERT_TRUE(cart_plant_lz77(cart, 0x210000, std::vector<uint8_t>(8192, 5)));
    orvane_road_map_source_asset road{};
    EXPECT_EQ(orvane_road_map_asset_build(cart.bytes.data(), cart.bytes.size(), 0x200000, 0x210000, map.data(),
                                          16384, &road),
              4);
    // The same good stream serves as both halves, 8,192 bytes each. That needs exactly 16,384
    // bytes of output, and the call after this one offers one byte less and gets 3.
    ASSERT_EQ(orvane_road_map_asset_build(cart.bytes.data(), cart.bytes.size(), 0x210000, 0x210000, map.data(),
                                          16384, &road),
              0);
    EXPECT_EQ(road.byte_count, 16384u);
    EXPECT_EQ(orvane_road_map_asset_build(cart.bytes.data(), cart.bytes.size(), 0x210000, 0x210000, map.data(),
                                          16383, &road),
              3);

    // Tileset block and common tiles.
    std::vector<uint8_t> blob = export_sources_course_blob();
    const uint32_t table = orvane_le32(blob.data() + 128);
    // Table entries are 16-bit distances from the start of the table. The second entry is pointed
    // at the end of the blob, where the overrunning block is then appended, so the size has to be
    // read before the insert.
    le_put16(blob, table + 2, static_cast<uint32_t>(blob.size() - table));
    const std::vector<uint8_t> overrun = overrun_stream(4096);
    blob.insert(blob.end(), overrun.begin(), overrun.end());
    course_blob tb(blob);
    std::vector<uint8_t> tiles(16384);
    std::vector<uint16_t> colours(48);
    orvane_track_tileset_asset tileset{};
    EXPECT_EQ(orvane_track_tileset_asset_build(&tb.asset, tiles.data(), tiles.size(), colours.data(), 48, &tileset), 4);

    // Sky: its first block overruns.
    export_sources_files files = export_sources_make();
    std::vector<uint8_t> sky = files.sky;
    // The sky's table offset is itself counted from byte 8 of the file, hence the 8 added here.
    // The entries of the table are again distances from the table.
    const uint32_t sky_table = 8 + orvane_le32(sky.data() + 8 + 4);
    le_put16(sky, sky_table, static_cast<uint32_t>(sky.size() - sky_table));
    const std::vector<uint8_t> sky_overrun = overrun_stream(2048);
    sky.insert(sky.end(), sky_overrun.begin(), sky_overrun.end());
    std::vector<uint8_t> st(10240), a(2048), b(4096), c(2048);
    std::vector<uint16_t> sp(63);
    orvane_sky_source_buffers buffers{st.data(), st.size(), sp.data(), 63, a.data(), 2048, b.data(), 4096, c.data(), 2048};
    orvane_sky_source_asset out{};
    EXPECT_EQ(orvane_sky_asset_build(sky.data(), sky.size(), 1, &buffers, &out), 4);
}

TEST(SourceAssets, DecoderFailureCodesPerVariant) {
    std::vector<uint8_t> map(65536);
    orvane_terrain_asset terrain{};
    // The same five streams go to both decoders, which number their failures differently: a wrong
    // type byte is 2 for the terrain and 4 for the road. Only the capacity failure gives both the
    // same code. Its stream declares 0x010001 = 65,537 bytes, one more than the terrain buffer
    // holds.
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        int terrain;
        int road;
    } cases[] = {
        {"type byte", {0x11, 0x00, 0x40, 0x00, 0x00}, 2, 4},
        {"declared size 0", {0x10, 0x00, 0x00, 0x00}, 5, 4},  // the terrain accepts it, then is too short
        {"reference before the start", {0x10, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00}, 5, 4},
        {"input ends", {0x10, 0x00, 0x40, 0x00, 0x00, 0x01}, 4, 2},
        {"over the capacity", {0x10, 0x01, 0x00, 0x01, 0x00}, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        course_blob t = with_terrain(c.stream);
        EXPECT_EQ(orvane_terrain_asset_build(&t.asset, map.data(), map.size(), &terrain), c.terrain);
        synthetic_cartridge cart = synthetic_cartridge_make();
        std::vector<uint8_t> bytes = c.stream;
        // The table declares 0x4000 = 16,384 bytes, the terrain size, but one road stream holds
        // half of that. The condition matches just the two cases that declare 16,384 with a valid
        // type byte; the others must reach the road decoder unchanged.
        if (bytes[0] == 0x10 && bytes[3] == 0 && bytes[2] == 0x40) bytes[2] = 0x20;  // 8,192 for the road decoder
        // At the dump's end, so that the input really ends where the stream does.
        const uint64_t at = SYNTHETIC_CARTRIDGE_SIZE - bytes.size();
        ASSERT_TRUE(cart_plant_bytes(cart, at, bytes));
        orvane_road_map_source_asset road{};
        EXPECT_EQ(orvane_road_map_asset_build(cart.bytes.data(), cart.bytes.size(), uint32_t(at), uint32_t(at),
                                              map.data(), 16384, &road),
                  c.road);
    }
    // Fewer than four bytes: the road decoder's short input.
    synthetic_cartridge cart = synthetic_cartridge_make();
    orvane_road_map_source_asset road{};
    // Three bytes remain before the end of the dump, less than the four-byte stream header.
    EXPECT_EQ(orvane_road_map_asset_build(cart.bytes.data(), cart.bytes.size(), SYNTHETIC_CARTRIDGE_SIZE - 3, 0,
                                          map.data(), 16384, &road),
              1);
}

TEST(SourceAssets, TerrainMapsSplitAndShort) {
    // The 0xEE fill makes the zero count below meaningful: parts without data have to be written
    // as zeros, not merely skipped.
    std::vector<uint8_t> map(65536, 0xEE);
    orvane_terrain_asset terrain{};
    // A split map whose part offsets are all zero: 65,536 zero bytes.
    std::vector<uint8_t> blob = export_sources_course_blob();
    // Bit 1 of this byte marks the terrain map as split. The map offset then leads to a table,
    // here 32 zero bytes for 16 parts, and an offset of 0 means an empty part. 16 parts of 4,096
    // bytes make the 65,536.
    blob[3] |= 2;
    le_put32(blob, 212, static_cast<uint32_t>(blob.size()));
    blob.resize(blob.size() + 32, 0);
    course_blob split(blob);
    ASSERT_EQ(orvane_terrain_asset_build(&split.asset, map.data(), map.size(), &terrain), 0);
    EXPECT_EQ(terrain.decoded_size, 65536u);
    EXPECT_EQ(terrain.part_count, 16);
    EXPECT_EQ(std::count(map.begin(), map.end(), 0), 65536);
    EXPECT_EQ(orvane_terrain_asset_build(&split.asset, map.data(), 65535, &terrain), 3);

    // The fixture's split map: parts 0 and 5 stored, the rest zero.
    export_sources_plan plan;
    plan.split_terrain = true;
    course_blob fixture(export_sources_course_blob(plan));
    ASSERT_EQ(orvane_terrain_asset_build(&fixture.asset, map.data(), map.size(), &terrain), 0);
    EXPECT_EQ(map[1 * 128 + 1], 0x40);
    EXPECT_EQ(map[4096 * 2], static_cast<uint8_t>(1 + (4096 * 2) % 3));
    EXPECT_EQ(map[4096 * 1], 0);
    orvane_road_map_source_asset road{};
    ASSERT_EQ(orvane_road_map_asset_build_course(&fixture.asset, map.data(), map.size(), &road), 0);
    EXPECT_EQ(road.second_source_offset, road.source_offset + 32);
    EXPECT_EQ(road.source_offset, 196 + orvane_le32(fixture.bytes.data() + 212));

    // A single stream shorter than width x height.
    std::vector<uint8_t> stream = {0x10, 100, 0, 0};
    // 13 groups of 8 literals give 104 bytes for a declared size of 100, so the stream itself
    // decodes without error. The refusal comes afterwards, because 100 bytes cannot fill the map.
    for (int i = 0; i < 13; ++i) {
        stream.push_back(0);
        for (int j = 0; j < 8; ++j) stream.push_back(static_cast<uint8_t>(j));
    }
    course_blob short_one = with_terrain(stream);
    EXPECT_EQ(orvane_terrain_asset_build(&short_one.asset, map.data(), map.size(), &terrain), 5);
    EXPECT_EQ(orvane_road_map_asset_build_course(&short_one.asset, map.data(), map.size(), &road), 4);
}

TEST(SourceAssets, TilesetSkyHudAndCharacterRules) {
    std::vector<uint8_t> tiles(16384);
    std::vector<uint16_t> colours(48);
    orvane_track_tileset_asset tileset{};
    std::vector<uint8_t> blob = export_sources_course_blob();
    course_blob good(blob);
    ASSERT_EQ(orvane_track_tileset_asset_build(&good.asset, tiles.data(), tiles.size(), colours.data(), 48, &tileset), 0);
    EXPECT_EQ(tileset.block_count, 4);
    EXPECT_EQ(colours[47], 0x200 + 47);
    // Bit 0 says that the course has its own tileset. The good blob above took its own copy of the
    // vector, so clearing the bit here does not change it, and it can still be used for the
    // capacity check.
    blob[3] &= ~1;
    course_blob no_tileset(blob);
    EXPECT_EQ(orvane_track_tileset_asset_build(&no_tileset.asset, tiles.data(), tiles.size(), colours.data(), 48, &tileset), 5);
    EXPECT_EQ(orvane_track_tileset_asset_build(&good.asset, tiles.data(), tiles.size(), colours.data(), 47, &tileset), 3);

    std::vector<uint8_t> st(10240), a(2048), b(4096), c(2048);
    std::vector<uint16_t> sp(63);
    orvane_sky_source_buffers buffers{st.data(), st.size(), sp.data(), 63, a.data(), 2048, b.data(), 4096, c.data(), 2048};
    orvane_sky_source_asset sky{};
    for (uint8_t kind : {uint8_t(2), uint8_t(64)}) {
        export_sources_plan plan;
        plan.sky_kind = kind;
        const export_sources_files files = export_sources_make(plan);
        // The sky builder must work only in the buffers it is given. The count encloses just the
        // build call, since the vectors made around it allocate.
        allocation_count_begin();
        ASSERT_EQ(orvane_sky_asset_build(files.sky.data(), files.sky.size(), 1, &buffers, &sky), 0);
        EXPECT_EQ(allocation_count_end(), 0u);
        EXPECT_EQ(sky.map_b_count, kind == 64 ? 4096u : 2048u);
        EXPECT_EQ(sky.map_b_height, kind == 64 ? 64u : 32u);
        EXPECT_EQ(sky.word, 0x1234);
        std::vector<uint8_t> other = files.sky;
        // Kind 64 needs 4,096 bytes for map B and kind 2 needs 2,048. Swapping the kind leaves the
        // stored map at the other size, which gives 4, whereas a kind that does not exist gives 5.
        other[8] = kind == 2 ? 64 : 2;  // the wrong map B size for the kind
        EXPECT_EQ(orvane_sky_asset_build(other.data(), other.size(), 1, &buffers, &sky), 4);
        other[8] = 3;
        EXPECT_EQ(orvane_sky_asset_build(other.data(), other.size(), 1, &buffers, &sky), 5);
        // Starts again from the good file, so that byte 9 is the only thing wrong and the bad kind
        // set above cannot cause the refusal.
        other = files.sky;
        other[9] = 1;
        EXPECT_EQ(orvane_sky_asset_build(other.data(), other.size(), 1, &buffers, &sky), 5);
        EXPECT_EQ(orvane_sky_asset_build(files.sky.data(), files.sky.size(), 2, &buffers, &sky), 2);
    }

    export_sources_files files = export_sources_make();
    std::vector<uint8_t> ht(4096), h60(60), hd(1792);
    std::vector<uint16_t> hp(96), h20(20), m1(6), m2(2), m3(6), m4(16), sel(17);
    const orvane_hud_source_buffers hb{ht.data(), 4096, hp.data(), 96, h20.data(), 20, h60.data(), 60, m1.data(), 6,
                                       m2.data(), 2, m3.data(), 6, hd.data(), 1792, m4.data(), 16, sel.data(), 17};
    const orvane_hud_source_offsets ho{0x62834, 0x62774, 0xEE67E, 0xEE6A6, 0xEE7A8,
                                       0xEEF84, 0xEE7B8, 0x6F33C, 0xEE7C8, 0xEE65C};
    orvane_hud_source_asset hud{};
    std::vector<uint8_t>& rom = files.rom.bytes;
    ASSERT_EQ(orvane_hud_asset_build(rom.data(), rom.size(), &ho, &hb, &hud), 0);
    EXPECT_EQ(hud.selectors[1], 0x1000);
    // Each broken variant is a copy, because the untouched dump is used again for the truncation
    // check at the end.
    std::vector<uint8_t> wide = rom;
    orvane_put_le16(wide.data() + 0xEE7A8, 4);  // first 3 x 2 map stored 4 wide
    EXPECT_EQ(orvane_hud_asset_build(wide.data(), wide.size(), &ho, &hb, &hud), 1);
    std::vector<uint8_t> selector = rom;
    // The second selector, two bytes in, is 0x1000 in the good dump. The builder checks the stored
    // values and refuses a dump where this one is off by one.
    orvane_put_le16(selector.data() + 0xEE65C + 2, 0x1001);
    EXPECT_EQ(orvane_hud_asset_build(selector.data(), selector.size(), &ho, &hb, &hud), 1);
    // The dump is cut one byte before the end of the 4,096 bytes at the first offset, which gives
    // 2, a different code from the wrong contents above.
    EXPECT_EQ(orvane_hud_asset_build(rom.data(), 0x62834 + 4095, &ho, &hb, &hud), 2);

    std::vector<uint16_t> cp(16);
    orvane_character_source_asset character{};
    ASSERT_EQ(orvane_character_asset_build(files.tiles.data(), files.tiles.size(), files.palettes.data(),
                                           files.palettes.size(), 2, 43, cp.data(), 16, &character),
              0);
    // One character takes 0x16000 = 90,112 bytes, which is 44 frames of 2,048. Frame 43 is
    // therefore the last one, and frame 44 is refused below and not read from the next character's
    // data.
    EXPECT_EQ(character.frame_offset, 2u * 0x16000 + 43 * 2048);
    EXPECT_EQ(cp[0], 0x300 + 512);
    EXPECT_EQ(orvane_character_asset_build(files.tiles.data(), files.tiles.size(), files.palettes.data(),
                                           files.palettes.size(), 2, 44, cp.data(), 16, &character),
              4);
    EXPECT_EQ(orvane_character_asset_build(files.tiles.data(), files.tiles.size(), files.palettes.data(),
                                           files.palettes.size(), 3, 0, cp.data(), 16, &character),
              2);
}

}  // namespace
