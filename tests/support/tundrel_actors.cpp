/*
 * Builds the synthetic actor data that the importer's actor passes read: display lists, armatures,
 * spawn lists, paths and splines, big-endian and at the offsets where each course keeps them. One
 * small triangle stands in for the models, so a list mostly differs from the next by its address.
 * The course function fills segment 6 for one course, the table function plants the data that
 * lives outside the segments, and the run function hands a test body a pass with fresh counters.
 * Several writers copy without growing the buffer, so it must be large enough before they are
 * called; the local helpers see to that.
 */
#include "support/tundrel_actors.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

void tundrel_triangle_list(std::vector<uint8_t>& bytes, uint32_t vertices_at, uint32_t list_at, uint32_t segment) {
    std::vector<uint8_t> vertices;
    tundrel_vertex(vertices, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 32, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(vertices, 0, 0, 32, 0, 0, 0xFFFFFFFFu);
    // The copy does not grow the buffer, which must already reach 48 bytes past `vertices_at`.
    // Calls that share a vertex address write the same three vertices again, so many lists can use
    // one triangle.
    std::copy(vertices.begin(), vertices.end(), bytes.begin() + vertices_at);
    // The vertex command packs the count and the byte length less one: 1040 * 3 - 1 is 3 * 1024 +
    // 47, for three vertices of 16 bytes. Its address joins segment and offset, so segment 6 with
    // 0x200 gives 0x06000200. The triangle command holds the vertex indices doubled, hence 0, 2,
    // 4.
    tundrel_commands_at(bytes, list_at,
                        {{0xBB000000u, 0},
                         {0x04000000u | (1040 * 3 - 1), segment << 24 | vertices_at},
                         {0xBF000000u, 0x00000204u},
                         {0xB8000000u, 0}});
}

int tundrel_actor_run(std::span<const uint8_t> source, const segment_table& table, uint32_t course,
                      const std::function<void(tndl_actor_pass*)>& body, std::string* message,
                      tova_rom_import_result* result) {
    return run_import(
        source, [&](ri_context* ctx) {
            // The builder and the three counters live inside this callback, so the body must not
            // keep the pass or its pointers after it returns.
            frrw_model_builder builder;
            frrw_model_init(&builder, ctx, "T7Q Test", 0, nullptr, 0, 1);
            uint32_t meshes = 0, collidables = 0, tracks = 0;
            tndl_actor_pass pass{&builder, &table, course, &meshes, &collidables, &tracks};
            body(&pass);
        },
        message, result);
}

void tundrel_armature(std::vector<uint8_t>& seg, uint32_t armature_at, uint32_t list_at, uint32_t data_at,
                      uint16_t frames, bool child_marker, uint32_t animations) {
    // The data block has fixed parts: the animation header at 0, values at 0x100, triplets at
    // 0x200, the display list at 0x300 and its vertices at 0x400, ending at 0x430. The caller's
    // buffer must already cover it.
    const uint32_t base = 0x06000000u | data_at;
    std::vector<uint8_t> a;
    const auto word = [&](uint32_t w) { for (int k = 24; k >= 0; k -= 8) a.push_back(static_cast<uint8_t>(w >> k)); };
    const auto put = [&](uint32_t at) {
        std::copy(a.begin(), a.end(), seg.begin() + at);
        a.clear();
    };
    // Eight entries are written, and the first `animations` of them share the one animation header
    // at `base`.
    for (uint32_t i = 0; i < 8; ++i) word(i < animations ? base : 0x0A000000u);  // outside segment 6: absent
    // The list has to go in before the armature. With the list at 0x14794 and the armature at
    // 0x14798, the armature overwrites entries 1 to 7 and leaves entry 0 intact.
    put(list_at);
    // The armature may start right after the list's first entry.
    if (child_marker) word(1), word(2);
    word(0), word(7), word(0), word(base + 0x300), word(10), word(0), word(0);
    word(3), word(2);
    put(armature_at);
    // The header holds the frame count as a big-endian halfword, then the addresses of the values
    // and of the triplets written below.
    word(0), a.push_back(static_cast<uint8_t>(frames >> 8)), a.push_back(static_cast<uint8_t>(frames)), a.push_back(0),
        a.push_back(0), word(0), word(base + 0x100), word(base + 0x200);
    put(data_at);
    // Values: 0 at index 0, then frame f's z angle at 1 + f.
    a.assign(2, 0);
    // Frame f turns to f * 0x1000, so frame 4 is 0x4000, a quarter turn. The high byte wraps at
    // frame 16, and a longer animation repeats the turn. More than 127 frames would run past
    // 0x200, where the triplets are written next.
    for (uint32_t f = 0; f < frames; ++f) a.push_back(static_cast<uint8_t>(f << 4)), a.push_back(0);
    put(data_at + 0x100);
    // Triplets: translation x, y, z then rotation x, y (value 0) and z (count frames, first 1).
    for (int k = 0; k < 5; ++k) word(0x00010000u);
    // The count is in the upper half and the first index in the lower: 12 frames give 0x000C0001.
    // The index starts at 1 because value 0 is the constant zero that the other five triplets use.
    word(static_cast<uint32_t>(frames) << 16 | 1);
    put(data_at + 0x200);
    tundrel_command(a, 0x04000000u | (1040 * 3 - 1), base + 0x400);
    tundrel_command(a, 0xBF000000u, 0x00000204u);
    tundrel_command(a, 0xB8000000u, 0);
    put(data_at + 0x300);
    tundrel_vertex(a, 0, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(a, 20, 0, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(a, 0, 20, 0, 0, 0, 0xFFFFFFFFu);
    put(data_at + 0x400);
}

std::vector<uint8_t> tundrel_vehicle_segment6() {
    std::vector<uint8_t> seg(0x24000, 0);
    tundrel_vehicle_lists(seg, 0x100);
    return seg;
}

void tundrel_vehicle_lists(std::vector<uint8_t>& seg, uint32_t vertices_at) {
    // The highest list starts at 0x238E8, and the resize leaves a larger segment as it is.
    if (seg.size() < 0x24000) seg.resize(0x24000, 0);
    for (const uint32_t at : {0x1C0F0u, 0x1B978u, 0x22D28u, 0x22DB8u, 0x22D70u, 0x1F228u, 0x20A20u, 0x0E700u, 0x0E048u,
                              0x0FC18u, 0x23858u, 0x238A0u, 0x238E8u, 0x19518u, 0x19020u, 0x1BE48u, 0x1B778u, 0x1EB48u,
                              0x1E458u, 0x21E28u, 0x21780u, 0x10D38u})
        tundrel_triangle_list(seg, vertices_at, at);
    // This list just calls the one at 0x1C0F0 and ends. Its two commands take 16 bytes, so it
    // stops at 0x20A18, short of the list at 0x20A20.
    tundrel_commands_at(seg, 0x20A08, {{0x06000000u, 0x0601C0F0u}, {0xB8000000u, 0}});
    // The vertices are loaded once, and then the same triangle is drawn under four textures in
    // turn. That makes 3 + 4 * 3 + 1 = 16 commands, or 128 bytes.
    std::vector<std::pair<uint32_t, uint32_t>> lamps = {
        {0x04000000u | (1040 * 3 - 1), 0x06000000u | vertices_at}, {0xBB000001u, 0}, {0xF5700000u, 0x00000200u}};
    for (const uint32_t texture : {0x0600D7E8u, 0x0600F7E8u, 0x060087E8u, 0x0600A7E8u}) {
        lamps.push_back({0xFD000000u, texture});
        lamps.push_back({0xF3000000u, 0});
        lamps.push_back({0xBF000000u, 0x00000204u});
    }
    lamps.push_back({0xB8000000u, 0});
    tundrel_commands_at(seg, 0x10AE8, lamps);
}

// A two-byte count comes first, then eight bytes a point. With n = 4 the spline takes 34 bytes;
// each point ends in 6, and the last one has 88 in the low byte of its first halfword, which sets
// it apart from the others. n must be at least 1, since the last point is found at n - 1.
std::vector<uint8_t> tundrel_spline(uint8_t n) {
    std::vector<uint8_t> s(2 + 8 * size_t{n}, 0);
    s[1] = n;
    for (size_t i = 0; i < n; ++i) s[2 + 8 * i + 7] = 6;
    s[2 + 8 * (size_t{n} - 1) + 1] = 88;
    return s;
}

namespace {

// The helpers and the vehicle lists below share this triangle, so no course may place other data
// on the 48 bytes from here.
constexpr uint32_t kActorVertices = 0x200;
constexpr uint32_t kActorPalette = 0x400;

void grow(std::vector<uint8_t>& seg, size_t size) {
    if (seg.size() < size) seg.resize(size, 0);
}

void triangle_lists(std::vector<uint8_t>& seg, std::initializer_list<uint32_t> lists) {
    for (const uint32_t at : lists) {
        // 0x40 bytes hold the four commands of a list. The lists lie above the shared vertices, so
        // this makes room for those too.
        grow(seg, at + 0x40);
        tundrel_triangle_list(seg, kActorVertices, at);
    }
}

// A list that loads the palette at `palette` and draws the triangle with the texture state it
// was given (the flipbook props preset their frame).
void palette_list(std::vector<uint8_t>& seg, uint32_t at, uint32_t palette) {
    grow(seg, at + 0x40);
    // The four commands this call also writes at `at` are replaced by the five that follow, so it
    // must come first.
    tundrel_triangle_list(seg, kActorVertices, at);  // the vertices
    tundrel_commands_at(seg, at,
                        {{0xFD000000u, 0x06000000u | palette},
                         {0xF0000000u, 0},
                         {0x04000000u | (1040 * 3 - 1), 0x06000000u | kActorVertices},
                         {0xBF000000u, 0x00000204u},
                         {0xB8000000u, 0}});
}

void palette_at(std::vector<uint8_t>& seg, uint32_t at) {
    // Room is made for 256 two-byte colours although four are set; the rest keep what the segment
    // already holds.
    grow(seg, at + 512);
    for (uint32_t i = 0; i < 4; ++i) tundrel_set_be16(seg, at + 2 * i, kTundrelActorPalette[i]);
}

// Spawn records {x, y, z, kind} of `size` bytes from `at`, then the end record.
void spawns(std::vector<uint8_t>& seg, uint32_t at, uint32_t size, std::initializer_list<uint16_t> kinds) {
    grow(seg, at + size * (kinds.size() + 1) + 2);
    uint32_t i = 0;
    for (const uint16_t kind : kinds) {
        // Records stand 60 units apart, so the third is at x -180. A `size` above 8 leaves the
        // extra bytes of each record untouched.
        const int16_t x = static_cast<int16_t>(-300 + 60 * static_cast<int32_t>(i));
        tundrel_set_be16(seg, at + size * i, static_cast<uint16_t>(x));
        tundrel_set_be16(seg, at + size * i + 2, 0);
        tundrel_set_be16(seg, at + size * i + 4, static_cast<uint16_t>(static_cast<int16_t>(100)));
        tundrel_set_be16(seg, at + size * i + 6, kind);
        ++i;
    }
    // The end record is told by 0x8000 in the place of x, which as a signed value is -32768 and
    // far from the positions used here.
    tundrel_set_be16(seg, at + size * i, 0x8000);
}

// A closed path of `records` records on the ring's centre line (radius 1056 units).
void centre_line_path(std::vector<uint8_t>& seg, uint32_t at, uint32_t records) {
    grow(seg, at + 8 * (records + 1));
    for (uint32_t i = 0; i < records; ++i) {
        // The angle stops one step short of a full turn, so the first point is not repeated at the
        // end. With 40 records, record 10 is a quarter turn on, at x 0 and z 1056.
        const double a = 2 * 3.14159265358979323846 * i / records;
        tundrel_set_be16(seg, at + 8 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(1056 * std::cos(a)))));
        tundrel_set_be16(seg, at + 8 * i + 2, 0);
        tundrel_set_be16(seg, at + 8 * i + 4, static_cast<uint16_t>(static_cast<int16_t>(std::lround(1056 * std::sin(a)))));
    }
    tundrel_set_be16(seg, at + 8 * records, 0x8000);
}

void armature(std::vector<uint8_t>& seg, uint32_t armature_at, uint32_t list_at, uint32_t data_at, uint16_t frames,
              uint32_t animations = 1) {
    // The armature writer does not grow the segment. Sizing it by the data block is enough as long
    // as the armature and its list lie below `data_at`, as they do in the calls here.
    grow(seg, data_at + 0x500);
    tundrel_armature(seg, armature_at, list_at, data_at, frames, true, animations);
}

}  // namespace

// Rows without a case leave the segment as it was. Within a case, later writes win where ranges
// meet, and a bare grow supplies zero bytes for data whose content does not matter, such as
// textures.
void tundrel_course_actor_data(uint32_t row, std::vector<uint8_t>& seg6) {
    switch (row) {
        case 0:
            triangle_lists(seg6, {0x6A68, 0x9330});
            palette_at(seg6, kActorPalette);
            palette_list(seg6, 0x6990, kActorPalette);
            spawns(seg6, 0x9570, 8, {0});
            spawns(seg6, 0x9518, 8, {0});
            break;
        case 1:
            triangle_lists(seg6, {0x6FE0});
            spawns(seg6, 0x7230, 8, {0});  // rock id 0
            break;
        case 2:
            triangle_lists(seg6, {0x90C8, 0x9088});
            spawns(seg6, 0x9290, 8, {0});
            grow(seg6, 0x7538);  // the crushing blocks' texture and palette
            break;
        case 3:
            triangle_lists(seg6, {0xA9D8});
            grow(seg6, 0x5E80);  // the Fantels' palette
            break;
        case 4:
            triangle_lists(seg6, {0x15B48, 0x16D70});
            spawns(seg6, 0x180A0, 8, {0});
            // The list starts four bytes before the armature, so just its first entry survives.
            armature(seg6, 0x14798, 0x14794, 0x17000, 12);  // the flags
            break;
        case 5:
            triangle_lists(seg6, {0x75A0});
            spawns(seg6, 0x7718, 8, {0});
            grow(seg6, 0x6D20);  // the snowmen's textures
            break;
        case 6:
            triangle_lists(seg6, {0x186A8, 0x185E8, 0x189F8, 0x18938, 0x18D48, 0x18C88});
            spawns(seg6, 0x18F70, 8, {0, 1, 2});
            palette_at(seg6, 0xD628);
            grow(seg6, 0xE828);
            // The palette at 0xD628 takes 512 bytes and ends exactly where this frame begins, at
            // 0xD828.
            std::fill(seg6.begin() + 0xD828, seg6.begin() + 0xE828, uint8_t{2});  // the walker's one frame
            armature(seg6, 0x169B0, 0x16B60, 0x17000, 12);                        // the seagulls
            break;
        case 7:
            triangle_lists(seg6, {0xD578, 0xD4A0});
            palette_at(seg6, kActorPalette);
            palette_list(seg6, 0xD850, kActorPalette);
            spawns(seg6, 0xDA78, 8, {6, 7});
            spawns(seg6, 0xD9F0, 8, {0});
            break;
        case 9:
            triangle_lists(seg6, {0x13F20, 0x13C00, 0x13CA0, 0x13D20, 0x13DA0, 0x13E20});
            spawns(seg6, 0x14330, 8, {0});
            spawns(seg6, 0x14200, 8, {0, 1, 2, 3, 4});
            break;
        case 10:
            // This also grows the segment to at least 0x24000, so later writes below that need no
            // room of their own.
            tundrel_vehicle_lists(seg6, kActorVertices);
            break;
        case 11:
            tundrel_vehicle_lists(seg6, kActorVertices);
            triangle_lists(seg6, {0x8528, 0x8628, 0x8728});
            spawns(seg6, 0x22F08, 8, {5, 6, 7});
            centre_line_path(seg6, 0x6C60, 40);  // the trains'
            break;
        case 12:
            // The first three list entries point to the same 30-frame animation.
            armature(seg6, 0x8EB0, 0x9AC8, 0xA000, 30, 3);  // every penguin
            break;
        case 13:
            armature(seg6, 0x16110, 0x1610C, 0x17000, 12);  // the Gnashets
            grow(seg6, 0x12000);                            // the neon signs' pictures
            break;
        case 14:
            triangle_lists(seg6, {0xCA60});
            break;
        case 18:
            tundrel_vehicle_lists(seg6, kActorVertices);
            triangle_lists(seg6, {0x10CC0, 0x11DC8, 0x12EF0, 0x138D0});
            // Here the records are ten bytes long, against eight for the other courses.
            spawns(seg6, 0x13F78, 10, {0x10, 0x24, 0x35, 0x46});
            centre_line_path(seg6, 0x7520, 40);  // the boat's
            break;
        default:
            break;
    }
}

void tundrel_plant_actor_tables(tundrel_image& image) {
    // Twelve crushing blocks inside the ring, behaviours 1..6 in turn.
    std::vector<uint8_t> blocks;
    for (uint32_t k = 0; k < 12; ++k) {
        tundrel_set_be16(blocks, 8 * k, static_cast<uint16_t>(static_cast<int16_t>(-400 + 50 * static_cast<int32_t>(k))));
        tundrel_set_be16(blocks, 8 * k + 2, static_cast<uint16_t>(static_cast<int16_t>(-200)));
        // The behaviour depends on k % 6, so block 0 and block 6 both get 1, while the last field
        // alternates between 0 and 1.
        tundrel_set_be16(blocks, 8 * k + 4, k % 6 + 1);
        tundrel_set_be16(blocks, 8 * k + 6, k % 2);
    }
    image.plant(0xE64EC, blocks);
    // Walkers: course 4's fifteen (second ends from their own list) and course 6's ten, every end
    // on the ring.
    std::vector<uint8_t> first4, second4, first6;
    for (uint32_t k = 0; k < 15; ++k) {
        // z runs from -280 to 280 in steps of 40, and both ends of a walker share it, so the walk
        // is straight along x.
        const auto z = static_cast<uint16_t>(static_cast<int16_t>(40 * static_cast<int32_t>(k) - 280));
        tundrel_set_be16(first4, 8 * k, 1000), tundrel_set_be16(first4, 8 * k + 2, 1100);
        tundrel_set_be16(first4, 8 * k + 4, z), tundrel_set_be16(first4, 8 * k + 6, z);
        tundrel_set_be16(second4, 6 * k, 1100), tundrel_set_be16(second4, 6 * k + 4, z);
    }
    for (uint32_t k = 0; k < 10; ++k) {
        const auto z = static_cast<uint16_t>(static_cast<int16_t>(40 * static_cast<int32_t>(k) - 200));
        tundrel_set_be16(first6, 8 * k, static_cast<uint16_t>(static_cast<int16_t>(-1000)));
        tundrel_set_be16(first6, 8 * k + 2, static_cast<uint16_t>(static_cast<int16_t>(-1100)));
        tundrel_set_be16(first6, 8 * k + 4, z), tundrel_set_be16(first6, 8 * k + 6, z);
    }
    image.plant(0xE6A14, first4);
    image.plant(0xE6A8C, second4);
    image.plant(0xE6B80, first6);
    // Splines: the Fantels' five, the seagulls' four, the emperor's.
    for (const uint64_t at : {0xE6588u, 0xE6644u, 0xE6708u, 0xE67D4u, 0xE6890u, 0xE719Cu}) image.plant(at, tundrel_spline(4));
    const uint64_t gulls[4] = {0xE6C34, 0xE6CF0, 0xE6DB4, 0xE6E80};
    // The paths get 4, 5, 6 and 7 points, so a mix-up between the four gulls shows in the point
    // count.
    for (uint8_t k = 0; k < 4; ++k) image.plant(gulls[k], tundrel_spline(static_cast<uint8_t>(4 + k)));
    // The Fantels' frame block: 55680 bytes.
    image.plant(0x712DC0, tundrel_mio0(std::vector<uint8_t>(55680, 0x21)));
}
