// The section export's readers and builders over the test kit's sources with fuzzed bytes
// patched into the course data file, the sky file and the cartridge tables they read: course
// selection, metadata, the four object streams, class words, terrain, tileset, road map,
// runtime-map alias, sky, HUD, minimap and character frame. Nothing may read outside its source.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/source_assets.h"
#include "pack/source_tables.h"
#include "pack/track_source.h"
#include "support/cartridge_fuzz.h"
#include "support/export_sources.h"
#include "support/synthetic_course_track.h"

namespace {

// One set of source files and output buffers is built once and shared by all inputs. Each input
// patches the cartridge, course and sky bytes, then selects and imports course 4; if either step
// fails, the run ends there. Otherwise the object streams, terrain, road, tiles, sky, HUD, minimap
// and character builders run in turn, mostly without regard to each other's failures. Only the
// runtime map step depends on earlier results. The files member must stay ahead of blob, whose
// size is taken from it.
struct sources {
    export_sources_files files = export_sources_make();
    std::vector<uint8_t> blob = std::vector<uint8_t>(files.course.size());
    std::vector<uint8_t> terrain = std::vector<uint8_t>(65536), road = std::vector<uint8_t>(65536),
                         tiles = std::vector<uint8_t>(16384), material = std::vector<uint8_t>(256);
};

sources& planted() {
    static sources s;
    return s;
}

// Pairs of offset and length. Course 4's pointer sits at 4 * 4 = 16 bytes into its table, and the
// 68 bytes of class words cover the 17 kinds 0x80 to 0x90.
constexpr cartridge_fuzz_region kRomRegions[] = {
    {0xE7FEC + 16, 4},         // course 4's table entry
    {0xE8100, 32},             // its course record
    {0xF0E08 + 4 * 0x80, 68},  // class words of the special kinds
    {0xEE65C, 0x1A0},          // HUD tables, maps and selectors, minimap colours
    {0x76C1C, 64},             // the common tiles' stream
};

// Tries the same readers on all four streams, whatever their record type, so the width and coin
// results are ignored. A stream that does not open is skipped, and the first failed raw read ends
// its stream.
void run_streams(const uint8_t* rom, uint64_t rom_size, const orvane_track_asset& course) {
    for (uint32_t header : {ORVANE_TRACK_RUNTIME_MAP_STREAM, ORVANE_TRACK_COIN_STREAM, ORVANE_TRACK_OBJECT_STREAM,
                            ORVANE_TRACK_BOUNDARY_STREAM}) {
        orvane_track_object_stream stream{};
        if (orvane_track_object_stream_open(&course, header, &stream) != 0) continue;
        uint32_t width = 0;
        orvane_track_boundary_width(&stream, &width);
        // The cap of 300 bounds the work when a patched count is huge.
        for (uint32_t i = 0; i < stream.count && i < 300; ++i) {
            orvane_track_raw_object object{};
            orvane_track_coin coin{};
            if (orvane_track_raw_object_read(&stream, i, &object) != 0) break;
            orvane_track_coin_read(&stream, i, &coin);
            orvane_track_decoded_object decoded{};
            orvane_track_object_decode(rom, rom_size, 4, object.record.kind, &decoded);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sources& s = planted();
    std::vector<uint8_t>& rom = s.files.rom.bytes;
    // The regions depend on the file's size, so they are built here. The last runs from byte 836
    // to the end and needs a file longer than that, as the subtraction is unsigned.
    const cartridge_fuzz_region course_regions[] = {
        {0, 196}, {196, 216}, {196 + SYNTHETIC_COURSE_ROUTE_BLOCK, 128}, {196 + 640, s.files.course.size() - 196 - 640}};
    const cartridge_fuzz_region sky_regions[] = {{0, s.files.sky.size()}};
    // All three patches read the same records, each against its own region table. They must live
    // until the function returns, early returns included, because the shared sources are restored
    // when they go out of scope.
    cartridge_fuzz_patch rom_patch(rom, kRomRegions, data, size);
    cartridge_fuzz_patch course_patch(s.files.course, course_regions, data, size);
    cartridge_fuzz_patch sky_patch(s.files.sky, sky_regions, data, size);

    uint32_t track = 0, sky_index = 0;
    if (orvane_source_course_selection(rom.data(), rom.size(), 4, &track, &sky_index) != 0) return 0;
    orvane_track_asset course{};
    // The patched cartridge can yield any track number, so it is reduced to 0 to 48; 120 becomes
    // 22. The sky and character calls below reduce their indices in the same way.
    if (orvane_track_asset_import(s.files.course.data(), s.files.course.size(), 4, track % 49, s.blob.data(),
                                  s.blob.size(), &course) != 0)
        return 0;
    orvane_source_course_metadata metadata{};
    orvane_source_course_metadata_build(rom.data(), rom.size(), 4, &course, &metadata);
    run_streams(rom.data(), rom.size(), course);

    orvane_terrain_asset terrain{};
    const bool have_terrain = orvane_terrain_asset_build(&course, s.terrain.data(), s.terrain.size(), &terrain) == 0;
    orvane_road_map_source_asset road{};
    orvane_road_map_asset_build_course(&course, s.road.data(), s.road.size(), &road);
    uint16_t colours[64];
    orvane_track_tileset_asset tileset{};
    const bool have_tiles =
        orvane_track_tileset_asset_build(&course, s.tiles.data(), s.tiles.size(), colours, 48, &tileset) == 0;
    // Runs after the tileset build on the same tile buffer, and before the map step receives that
    // buffer.
    orvane_track_tileset_asset_load_common(rom.data(), rom.size(), 0x76C1C, s.tiles.data(), s.tiles.size());
    orvane_track_material material{};
    orvane_track_object_stream runtime{};
    // The map step takes its width and height from the terrain and its tiles from the tileset, so
    // both must have been built. The material and stream are set up only after that.
    if (have_terrain && have_tiles && orvane_track_material_init(&course, &material) == 0 &&
        orvane_track_object_stream_open(&course, ORVANE_TRACK_RUNTIME_MAP_STREAM, &runtime) == 0) {
        static orvane_track_runtime_map_alias alias;
        orvane_track_runtime_map_apply_object_stream(&runtime, s.terrain.data(), s.terrain.size(),
                                                     static_cast<uint32_t>(terrain.width),
                                                     static_cast<uint32_t>(terrain.height), s.tiles.data(),
                                                     s.tiles.size(), &material, s.material.data(), s.material.size(),
                                                     &alias);
    }

    static uint8_t sky_tiles[10240], map_a[2048], map_b[4096], map_c[2048];
    static uint16_t sky_colours[63];
    // Each pointer is paired with its capacity in elements, not bytes: 63 for the 16-bit colours.
    // A number larger than its array would let the builder write past it.
    const orvane_sky_source_buffers sky_buffers{sky_tiles, 10240, sky_colours, 63, map_a, 2048, map_b, 4096, map_c, 2048};
    orvane_sky_source_asset sky{};
    orvane_sky_asset_build(s.files.sky.data(), s.files.sky.size(), sky_index % 4, &sky_buffers, &sky);

    static uint8_t hud_tiles[4096], table60[60], digits[1792], minimap_tiles[576];
    static uint16_t palette[96], table20[20], first[6], small[2], second[6], square[16], selectors[17], minimap[30];
    const orvane_hud_source_buffers hud_buffers{hud_tiles, 4096, palette, 96, table20, 20, table60, 60, first, 6,
                                                small, 2, second, 6, digits, 1792, square, 16, selectors, 17};
    // Filled by position, so the order matters. Six of these ten offsets lie in the patched range
    // 0xEE65C to 0xEE7FB; the other four point at bytes that no region covers.
    const orvane_hud_source_offsets offsets{0x62834, 0x62774, 0xEE67E, 0xEE6A6, 0xEE7A8,
                                            0xEEF84, 0xEE7B8, 0x6F33C, 0xEE7C8, 0xEE65C};
    orvane_hud_source_asset hud{};
    orvane_hud_asset_build(rom.data(), rom.size(), &offsets, &hud_buffers, &hud);
    orvane_minimap_source_asset mini{};
    orvane_minimap_asset_build_with_tiles(rom.data(), rom.size(), 0xEE76C, 0x66C0C, minimap, 30, minimap_tiles, 576,
                                          &mini);
    uint16_t character_colours[16];
    orvane_character_source_asset character{};
    // These tile and palette files are not patched; only the frame number, 0 to 49, varies with
    // the input.
    orvane_character_asset_build(s.files.tiles.data(), s.files.tiles.size(), s.files.palettes.data(),
                                 s.files.palettes.size(), 2, track % 50, character_colours, 16, &character);
    return 0;
}
