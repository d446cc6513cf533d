/*
 * Turns the description of a course into the blocks a cartridge holds for it. A plan is first
 * built as decoded data: vertices, a packed display list padded so that certain lists fall at
 * wanted addresses, and course data with the draw order, an item box and, for driven courses, a
 * path and a surface map. Planting then compresses the parts, lays them one after another from the
 * row's base and writes the header that points at them. The image makers add the tables the
 * courses share. As a plant over used ground aborts, a row can be planted only once per image.
 */
#include "support/tundrel_courses.h"

#include "import_tundrel/tndl_actors.h"
#include "import_tundrel/tndl_course_convert.h"
#include "import_tundrel/tndl_course_materials.h"
#include "support/tundrel_actors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr auto set_be16 = tundrel_set_be16;
constexpr auto set_be32 = tundrel_set_be32;

// Operands of packed commands go low byte first, unlike the big-endian records elsewhere here:
// 0x0460 is stored as 60 04.
void packed16(std::vector<uint8_t>& list, uint32_t value) {
    list.push_back(static_cast<uint8_t>(value));
    list.push_back(static_cast<uint8_t>(value >> 8));
}

// Texture 0 at 0x05000000, its 32 x 32 tile, opaque blending: nine expanded commands.
void textured_opaque(std::vector<uint8_t>& list) {
    // These eight bytes stand for nine commands, the 9 that the command counts and list offsets
    // below start from.
    for (const uint8_t b : {0x20, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x18}) list.push_back(b);
}

// Loads vertices v..v+3 (inner, outer, next inner, next outer) and draws the quad facing up.
void quad(std::vector<uint8_t>& list, uint32_t v) {
    // A quad takes three commands, one load and two triangles; the counts passed to finish rely on
    // that.
    list.push_back(0x36);
    packed16(list, v);
    list.push_back(0x29);
    // Corner numbers take five bits each and count from v: 0, 3, 1 here and 0, 2, 3 below. Both
    // triangles wind the same way, so vertices given in another order would turn the quad over.
    packed16(list, 0 | 3 << 5 | 1 << 10);
    list.push_back(0x29);
    packed16(list, 0 | 2 << 5 | 3 << 10);
}

// `commands` counts expanded commands, not packed bytes, so the caller has to keep it in step with
// what it pushed. Vertex records are 14 bytes, so the block is padded to a multiple of 16 while
// vertex_count keeps the real number.
void finish(tundrel_course_plan& p, uint32_t commands) {
    p.packed.push_back(0xFF);
    // Eight bytes less than the expanded size: ten commands expand to 80 bytes and declare 72.
    p.declared = 8 * commands - 8;
    while (p.vertices.size() % 16 != 0) p.vertices.push_back(0);
    p.texture.assign(2048, 0);
    // With 32 texels a row, the parity of i is that of the column, giving upright stripes one
    // texel wide. The bytes repeat every four, a distance tundrel_mio0 looks for.
    for (size_t i = 0; i < 1024; ++i) set_be16(p.texture, 2 * i, i % 2 == 0 ? 0x8421 : 0x4211);
}

void item_box(std::vector<uint8_t>& data, size_t at, int16_t x, int16_t y, int16_t z) {
    set_be16(data, at, static_cast<uint16_t>(x));
    set_be16(data, at + 2, static_cast<uint16_t>(y));
    set_be16(data, at + 4, static_cast<uint16_t>(z));
    // A record is eight bytes, so this marker stands where the next box's x would be and ends the
    // list after one box.
    set_be16(data, at + 8, 0x8000);
}

// Row 19 starts at 0x900000 + 19 * 0x20000 = 0xB60000, which leaves its whole span inside the
// 0xC00000 bytes of the image.
constexpr uint64_t kCourseBase = 0x900000, kCourseSpan = 0x20000;
constexpr uint64_t kTextureBase = 0x641F70;

}  // namespace

void tundrel_course_vertex(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t,
                           uint8_t red, uint8_t green, uint8_t blue) {
    // A course record is 14 bytes: five halfwords without the zero one that tundrel_vertex writes,
    // then three colour bytes and a zero.
    for (const int16_t v : {x, y, z, s, t}) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    for (const uint8_t b : {red, green, blue, uint8_t{0}}) out.push_back(b);
}

tundrel_course_plan tundrel_ring_plan() { return tundrel_ring_plan_at(8, 0xFF28, 0xFDE8, {}); }

// The lists and spawn list the actors of course 8 read from the course data (the balloon and one
// prop row), each one triangle.
static void tundrel_course_actors_of_row_8(tundrel_course_plan& p) {
    // Only grows the data; a larger segment keeps its size and contents.
    if (p.data.size() < 0x10000) p.data.resize(0x10000, 0);
    // All three lists load the same three vertices at 0xF600.
    for (const uint32_t list : {0xF650u, 0xF960u, 0xFC70u}) tundrel_triangle_list(p.data, 0xF600, list);
    set_be16(p.data, 0xFE80, 0x8000);  // the prop row's spawn list: no props
}

// Points run around the circle from (1056, 0, 0) towards positive z, eight bytes each; 1056 is
// midway between the ring's edges at 915 and 1197. A second call with another count replaces the
// points from the start and sets its own end marker.
void tundrel_ring_path(tundrel_course_plan& p, uint32_t points) {
    using namespace tundrel_course_layout;
    const double pi = 3.14159265358979323846;
    for (uint32_t k = 0; k < points; ++k) {
        const double a = 2 * pi * k / points;
        const size_t at = kPathOffset + 8 * k;
        set_be16(p.data, at, static_cast<uint16_t>(static_cast<int16_t>(std::lround(1056 * std::cos(a)))));
        set_be16(p.data, at + 2, 0);
        set_be16(p.data, at + 4, static_cast<uint16_t>(static_cast<int16_t>(std::lround(1056 * std::sin(a)))));
        set_be16(p.data, at + 6, 0);
    }
    // The end marker takes the place of the next point's x, so the path needs room for one record
    // more than its points.
    set_be16(p.data, kPathOffset + 8 * points, 0x8000);
}

tundrel_course_plan tundrel_ring_plan_at(uint32_t row, uint32_t map_offset, uint32_t item_offset,
                                         const std::vector<uint32_t>& list_ends, const std::vector<uint32_t>& scrolled,
                                         const std::vector<std::array<int16_t, 4>>& pads) {
    using namespace tundrel_course_layout;
    tundrel_course_plan p;
    p.row = row;
    const double pi = 3.14159265358979323846;
    // One pair more than there are quads: the last repeats the position of the first, by way of
    // the remainder, so quad i can load pairs i and i + 1 without wrapping round.
    for (uint32_t i = 0; i <= kRingQuads; ++i) {
        const double a = 2 * pi * (i % kRingQuads) / kRingQuads;
        for (const double r : {915.0, 1197.0})
            tundrel_course_vertex(p.vertices, static_cast<int16_t>(std::lround(r * std::cos(a))), 0,
                                  static_cast<int16_t>(std::lround(r * std::sin(a))), static_cast<int16_t>(32 * 32 * (i % 2)),
                                  static_cast<int16_t>(r > 1000 ? 32 * 32 : 0), 0x80, 0x80, 0x80);
    }
    p.vertex_count = 2 * (kRingQuads + 1);
    for (const auto& [x0, z0, x1, z1] : pads)
        for (const auto& [x, z] : {std::pair<int16_t, int16_t>{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}})
            tundrel_course_vertex(p.vertices, x, 0, z, 0, 0, 0x80, 0x80, 0x80);
    textured_opaque(p.packed);
    // Each step around the ring adds an inner and an outer vertex, so quad i starts at vertex 2 *
    // i.
    for (uint32_t i = 0; i < kRingQuads; ++i) quad(p.packed, 2 * i);
    // vertex_count still holds the ring's own count here and is raised only after the loop. A pad
    // faces up like the ring when x0 < x1 and z0 < z1, which matches the inner, outer, next inner,
    // next outer order.
    for (uint32_t j = 0; j < pads.size(); ++j) quad(p.packed, p.vertex_count + 4 * j);
    p.vertex_count += 4 * static_cast<uint32_t>(pads.size());
    p.packed.push_back(0x2A);
    // The state commands, three for each quad and the list's end. From here on `commands` is also
    // the index of the next command to be written.
    uint32_t commands = 9 + 3 * (kRingQuads + static_cast<uint32_t>(pads.size())) + 1;
    uint32_t last = 0;
    // A segment address becomes a command index by dropping the segment byte and dividing by 8:
    // 0x07000100 is command 32. A scrolled list takes four commands, hence the 3 added below.
    for (const uint32_t end : list_ends) last = std::max(last, (end & 0xFFFFFF) / 8);
    for (const uint32_t list : scrolled) last = std::max(last, (list & 0xFFFFFF) / 8 + 3);
    // Pads the list one command at a time until each wanted address is reached. Only addresses
    // beyond the ring's own commands can be met, since those before are already written.
    while (commands <= last) {
        bool scrolls = false, ends = false;
        for (const uint32_t list : scrolled) scrolls = scrolls || (list & 0xFFFFFF) / 8 == commands;
        for (const uint32_t end : list_ends) ends = ends || (end & 0xFFFFFF) / 8 == commands;
        if (scrolls) {
            // A tile (E8, F5, F2), then the list's end.
            for (const uint8_t b : {0x1A, 0x00, 0x00, 0x2A}) p.packed.push_back(b);
            // The tile expands to three commands and the end to one.
            commands += 4;
            continue;
        }
        p.packed.push_back(ends ? 0x2A : 0x2D);
        ++commands;
    }
    finish(p, commands);

    // Leaves at least 0x100 bytes after the start of the map and of the item list, so the zeros
    // that follow their entries are there to be read.
    p.data.assign(std::max<size_t>(0x10000, std::max(map_offset, item_offset) + 0x100), 0);
    // The draw order is itself a display list: a call of the list at segment 7 offset 0, where the
    // ring's commands start, then the end.
    set_be32(p.data, 0x100, 0x06000000);
    set_be32(p.data, 0x104, 0x07000000);
    set_be32(p.data, 0x108, 0xB8000000);
    tundrel_ring_path(p, kRingPathPoints);
    // On the ring's centre line, a quarter turn from the path's first point.
    item_box(p.data, item_offset, 0, 0, 1056);
    set_be32(p.data, map_offset, 0x07000000);  // surface type 0, flags 0; the next entry ends the map
    p.path_pointers[0] = 0x06000000 | kPathOffset;
    // Has to come after the data is assigned, which would wipe the lists.
    if (row == 8) tundrel_course_actors_of_row_8(p);
    return p;
}

tundrel_course_plan tundrel_arena_plan() { return tundrel_arena_plan_at(15, tundrel_course_layout::kArenaList, {}, 300, 0x38); }

// `list` is the byte offset of the floor's list in segment 7. It should be a multiple of 8 and at
// least 72, as the nine state commands come first and the padding fills the commands from there up
// to it.
tundrel_course_plan tundrel_arena_plan_at(uint32_t row, uint32_t list, const std::vector<uint32_t>& list_ends,
                                          int16_t half, uint32_t item_offset) {
    tundrel_course_plan p;
    p.row = row;
    const int16_t h = half;
    // Same corner order as a ring quad, so the floor faces up.
    for (const auto& [x, z] : {std::pair<int16_t, int16_t>{static_cast<int16_t>(-h), static_cast<int16_t>(-h)},
                               {h, static_cast<int16_t>(-h)},
                               {static_cast<int16_t>(-h), h},
                               {h, h}})
        tundrel_course_vertex(p.vertices, x, 0, z, 0, 0, 0x80, 0x80, 0x80);
    p.vertex_count = 4;
    textured_opaque(p.packed);
    for (uint32_t command = 9; command < list / 8; ++command) {
        bool ends = false;
        // An end is placed only at addresses between the state commands and the floor's list.
        for (const uint32_t end : list_ends) ends = ends || (end & 0xFFFFFF) / 8 == command;
        p.packed.push_back(ends ? 0x2A : 0x2D);
    }
    quad(p.packed, 0);
    p.packed.push_back(0x2A);
    // list / 8 commands stand before the floor, then three for its quad and one for the end.
    finish(p, list / 8 + 4);
    p.data.assign(0x100, 0);
    item_box(p.data, item_offset, 50, 0, 50);
    // The draw order, clear of the item list.
    const size_t order = item_offset + 16 > 0x80 && item_offset < 0x90 ? 0xC0 : 0x80;
    set_be32(p.data, order, 0x06000000);
    set_be32(p.data, order + 4, 0x07000000 | list);
    set_be32(p.data, order + 8, 0xB8000000);
    return p;
}

// A flat grid of 20-unit squares, for a course with many triangles. Each strip runs along x and
// has its own vertices, the far edge first in every pair, which keeps the quads facing up. Both
// counts must exceed 4, or the path, 40 units inside each edge, has no room.
tundrel_course_plan tundrel_field_plan(uint32_t strips, uint32_t quads) {
    tundrel_course_plan p;
    p.row = 8;
    constexpr int16_t kSide = 20;
    for (uint32_t j = 0; j < strips; ++j)
        for (uint32_t i = 0; i <= quads; ++i)
            for (const uint32_t edge : {1u, 0u})
                tundrel_course_vertex(p.vertices, static_cast<int16_t>(kSide * i), 0,
                                      static_cast<int16_t>(kSide * (j + edge)), static_cast<int16_t>(32 * 32 * (i % 2)),
                                      static_cast<int16_t>(32 * 32 * edge), 0x80, 0x80, 0x80);
    p.vertex_count = 2 * strips * (quads + 1);
    textured_opaque(p.packed);
    for (uint32_t j = 0; j < strips; ++j)
        for (uint32_t i = 0; i < quads; ++i) quad(p.packed, 2 * (j * (quads + 1) + i));
    p.packed.push_back(0x2A);
    finish(p, 9 + 3 * strips * quads + 1);
    p.data.assign(0x10000, 0);
    set_be32(p.data, 0x100, 0x06000000);
    set_be32(p.data, 0x104, 0x07000000);
    set_be32(p.data, 0x108, 0xB8000000);
    // The path runs 40 units inside the edge, a point every 80 units.
    const int32_t x0 = 40, z0 = 40, x1 = kSide * static_cast<int32_t>(quads) - 40, z1 = kSide * static_cast<int32_t>(strips) - 40;
    std::vector<std::pair<int32_t, int32_t>> points;
    // Each leg leaves out its far corner, since the next leg starts there. With 20 quads x1 is
    // 360, so this leg gives x = 40, 120, 200 and 280. A side that is no multiple of 80 ends in a
    // shorter step.
    for (int32_t x = x0; x < x1; x += 80) points.emplace_back(x, z0);
    for (int32_t z = z0; z < z1; z += 80) points.emplace_back(x1, z);
    for (int32_t x = x1; x > x0; x -= 80) points.emplace_back(x, z1);
    for (int32_t z = z1; z > z0; z -= 80) points.emplace_back(x0, z);
    for (size_t k = 0; k < points.size(); ++k) {
        // Height and the fourth halfword stay zero from the assignment above.
        set_be16(p.data, tundrel_course_layout::kPathOffset + 8 * k, static_cast<uint16_t>(points[k].first));
        set_be16(p.data, tundrel_course_layout::kPathOffset + 8 * k + 4, static_cast<uint16_t>(points[k].second));
    }
    set_be16(p.data, tundrel_course_layout::kPathOffset + 8 * points.size(), 0x8000);
    item_box(p.data, 0xFDE8, 100, 0, 100);
    set_be32(p.data, 0xFF28, 0x07000000);
    p.path_pointers[0] = 0x06000000 | tundrel_course_layout::kPathOffset;
    tundrel_course_actors_of_row_8(p);
    return p;
}

// Compresses the parts of a plan and writes all that refers to them, so addresses and sizes in the
// header follow from the packed results. The image is changed in place.
void tundrel_plant_course(tundrel_image& image, tundrel_course_plan p) {
    const uint64_t base = kCourseBase + kCourseSpan * p.row;
    const std::vector<uint8_t> data = tundrel_mio0(p.data);
    std::vector<uint8_t> geometry = tundrel_mio0(p.vertices);
    // The packed commands follow the compressed vertices in one block, so this size is also their
    // offset, and the header carries it as such.
    const uint32_t vertex_block = static_cast<uint32_t>(geometry.size());
    geometry.insert(geometry.end(), p.packed.begin(), p.packed.end());
    std::vector<uint8_t> table(32, 0);
    // Without a texture the table stays all zero and nothing is planted for it.
    if (!p.texture.empty()) {
        const std::vector<uint8_t> texture = tundrel_mio0(p.texture);
        image.plant(kTextureBase + 0x1000 * uint64_t{p.row}, texture);
        // The segment offset equals the distance from kTextureBase, 0x1000 a row; the two words
        // after it are the packed and the decoded size.
        set_be32(table, 0, 0x0F000000u | 0x1000 * p.row);
        set_be32(table, 4, static_cast<uint32_t>(texture.size()));
        set_be32(table, 8, static_cast<uint32_t>(p.texture.size()));
    }
    // Data, geometry and segment 9 one after another (a course larger than its row's span
    // reaches into the next row's).
    const uint64_t geometry_at = (base + data.size() + 15) & ~uint64_t{15};
    // Each part starts at the next multiple of 16: one ending at 0x900123 is followed by one at
    // 0x900130.
    const uint64_t table_at = (geometry_at + geometry.size() + 15) & ~uint64_t{15};
    image.plant(base, data);
    image.plant(geometry_at, geometry);
    image.plant(table_at, table);
    {
        // Start and end of each of the three parts, ends exclusive, then the vertex and list
        // fields.
        uint32_t words[12] = {static_cast<uint32_t>(base), static_cast<uint32_t>(base + data.size()),
                              static_cast<uint32_t>(geometry_at), static_cast<uint32_t>(geometry_at + geometry.size()),
                              static_cast<uint32_t>(table_at), static_cast<uint32_t>(table_at + table.size()),
                              0x0F000000, p.vertex_count, 0x0F000000u | vertex_block, p.declared, 0x09000000, 0};
        // Lets a test replace one header word. The parts are already planted from the true values,
        // so only the header disagrees with them; an index outside 0 to 11 changes nothing.
        if (p.header_word >= 0 && p.header_word < 12) words[p.header_word] = p.header_value;
        std::vector<uint8_t> header;
        for (int i = 0; i < 12; ++i) set_be32(header, 4 * static_cast<size_t>(i), words[i]);
        image.plant(0x122390 + 48 * uint64_t{p.row}, header);
    }
    std::vector<uint8_t> pointers;
    for (int i = 0; i < 4; ++i) set_be32(pointers, 4 * static_cast<size_t>(i), p.path_pointers[i]);
    image.plant(0xDD4D0 + 16 * uint64_t{p.row}, pointers);
}

void tundrel_plant_course_tables(tundrel_image& image, bool shared_segment) {
    // Sky colours: record A of course n holds (n, 0x20, 0x40) over (0x60, 0x80, 0xA0), B the
    // same plus one.
    for (const uint64_t base : {uint64_t{0x1220E0}, uint64_t{0x1221DC}}) {
        std::vector<uint8_t> colours;
        // Six halfwords a course: for course 3 record A is 3, 0x20, 0x40, 0x60, 0x80, 0xA0 and B
        // is 4, 0x21, 0x41 and so on.
        for (uint32_t n = 0; n < 20; ++n)
            for (uint32_t k = 0; k < 6; ++k)
                set_be16(colours, 12 * n + 2 * k, (k == 0 ? n : 0x20 * k) + (base == 0x1221DC ? 1 : 0));
        image.plant(base, colours);
    }
    // Sprites of course 8 (and 0's list A): two clouds, then the end.
    std::vector<uint8_t> sprites;
    const uint16_t rows[2][4] = {{0x1000, 200, 100, 0}, {0x8000, 400, 50, 2}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) set_be16(sprites, 8 * static_cast<size_t>(i) + 2 * k, rows[i][k]);
    // The marker stands where a third sprite's first halfword would be; the rest of that record is
    // zero.
    set_be16(sprites, 16, 0xFFFF);
    sprites.resize(24, 0);
    image.plant(0xE7638, sprites);
    // Stars of course 13: five sprites around the sky.
    std::vector<uint8_t> stars;
    for (uint32_t i = 0; i < 5; ++i) {
        const uint16_t star[4] = {static_cast<uint16_t>(0x3000 * i), static_cast<uint16_t>(300 + 50 * i), 40, 0};
        for (int k = 0; k < 4; ++k) set_be16(stars, 8 * i + 2 * static_cast<size_t>(k), star[k]);
    }
    set_be16(stars, 40, 0xFFFF);
    stars.resize(48, 0);
    image.plant(0xE7880, stars);
    // A caller whose image already has the segment must pass false, because a second plant at this
    // address would abort.
    if (shared_segment) image.plant(0x132B50, tundrel_mio0(tundrel_segment13()));
    std::vector<uint8_t> clouds(3 * 1024);
    // 1024 bytes an image, filled with 0x11, 0x22 and 0x33, so a test can tell which one it was
    // given.
    for (size_t i = 0; i < clouds.size(); ++i) clouds[i] = static_cast<uint8_t>(0x11 * (1 + i / 1024));
    image.plant(0x718388, tundrel_mio0(clouds));
    // Actor textures: each block (some are shared by two courses) decodes to 64 bytes of its
    // offset's low byte, but the first of courses 0 and 7, which hold the flipbook props' frames:
    // three 2048-byte frames filled with 1, 2 and 3 from segment offset 0x9000.
    std::vector<uint32_t> blocks;
    // Zero entries are empty slots. A block named by several courses is kept once, as planting it
    // twice would abort.
    for (const auto& row : tndl_actor_texture_blocks)
        for (const uint32_t entry : row)
            if (entry != 0 && std::find(blocks.begin(), blocks.end(), entry) == blocks.end()) blocks.push_back(entry);
    for (const uint32_t entry : blocks) {
        std::vector<uint8_t> texels(64, static_cast<uint8_t>(entry));
        if (entry == tndl_actor_texture_blocks[0][0] || entry == tndl_actor_texture_blocks[7][0]) {
            texels.assign(3 * 2048, 0);
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(1 + i / 2048);
        }
        image.plant(TNDL_ACTOR_TEXTURE_BASE + entry, tundrel_mio0(texels));
    }
    // Outlines: 64 (or 128) x 64 texels, the left half empty and the right half full.
    uint64_t at = 0x720C0C;
    for (uint32_t n = 0; n < 20; ++n) {
        // Two texels share a byte, so a row is width / 2 bytes; for a width of 64 the first 16 of
        // each 32 bytes are empty.
        const uint32_t width = n == 10 ? 128 : 64;
        std::vector<uint8_t> outline(width * 64 / 2);
        for (size_t i = 0; i < outline.size(); ++i) outline[i] = (i % (width / 2)) < width / 4 ? 0x00 : 0xFF;
        const std::vector<uint8_t> b = tundrel_mio0(outline);
        image.plant(at, b);
        // The next start depends on the packed size of this block, rounded up to a multiple of
        // four.
        at = (at + b.size() + 3) & ~uint64_t{3};
    }
    at = 0x7A1418;
    for (uint32_t n = 0; n < 20; ++n) {
        std::vector<uint8_t> preview(128 * 78 * 2);
        // The course number goes into the five green bits, which hold up to 31, over full red:
        // course 3 gets 0xF8C1.
        for (size_t i = 0; i < preview.size(); i += 2) set_be16(preview, i, 0xF801 | (n << 6));
        const std::vector<uint8_t> b = tundrel_mio0(preview);
        image.plant(at, b);
        at = (at + b.size() + 3) & ~uint64_t{3};
    }
}

tundrel_image tundrel_course_image(const std::vector<tundrel_course_plan>& plans) {
    tundrel_image image = tundrel_image_make();
    tundrel_plant_course_tables(image);
    for (const tundrel_course_plan& p : plans) tundrel_plant_course(image, p);
    return image;
}

const tundrel_image& tundrel_twenty_courses() {
    static const tundrel_image image = [] {
        // A copy, so the release stays as it is for other tests, while its used ranges still guard
        // the plants made here.
        tundrel_image out = tundrel_release();
        tundrel_plant_course_tables(out, false);  // the release has the shared segment
        for (uint32_t row = 0; row < 20; ++row) {
            const tndl_course_source& source = tndl_course_sources[row];
            std::vector<uint32_t> lists;
            // Entry 0 of this table and of the scroll table is passed over. Every list address the
            // tables name for this course gets an end command in the plan, so a converter that
            // follows it finds a list there.
            for (uint32_t n = 1; n <= 21; ++n)
                if (tndl_vertex_tints[n].course == row) lists.push_back(tndl_vertex_tints[n].list);
            std::vector<uint32_t> scrolled;
            for (uint32_t k = 1; k <= 10; ++k)
                if (tndl_scrolls[k].course == row) scrolled.push_back(tndl_scrolls[k].list);
            for (const tndl_fog_environment& e : tndl_environments)
                if (e.course == row)
                    for (const uint32_t list : e.white_lists)
                        if (list != 0) lists.push_back(list);
            // A surface map marks a driven course, which gets a ring; without one the row becomes
            // a square arena.
            if (source.map_offset != 0) {
                // Course 4's orbiter circles over a floor of its own beside the ring.
                std::vector<std::array<int16_t, 4>> pads;
                if (row == 4) pads.push_back({-2400, 600, -2200, 800});
                tundrel_course_plan plan = tundrel_ring_plan_at(row, source.map_offset, source.item_list, lists, scrolled, pads);
                // The Fantels and the Gnashets need long primary routes.
                if (row == 3) tundrel_ring_path(plan, 520);
                if (row == 13) tundrel_ring_path(plan, 1400);
                tundrel_course_actor_data(row, plan.data);
                tundrel_plant_course(out, plan);
            } else {
                // Entry 0 is the list that draws the floor; the others, up to the first zero, only
                // need an end.
                for (uint32_t k = 1; k < 5 && source.battle_lists[k] != 0; ++k) lists.push_back(source.battle_lists[k]);
                // The floor reaches 100 units beyond the arena's half size on each side.
                tundrel_plant_course(out, tundrel_arena_plan_at(row, source.battle_lists[0] & 0xFFFFFF, lists,
                                                                static_cast<int16_t>(source.arena_half + 100),
                                                                source.item_list));
            }
        }
        // The sky sets the course tables leave out: no sprites, and their cloud images.
        for (const uint64_t list : {0xE7810u, 0xE76A8u, 0xE7700u, 0xE7738u, 0xE77A8u, 0xE79E0u})
            out.plant(list, std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
        const std::pair<uint64_t, uint32_t> clouds[] = {
            {0x717A84, 3}, {0x717F00, 3}, {0x71887C, 4}, {0x718C44, 4}, {0x71903C, 4}};
        // `count` is the number of 1024-byte images in the block, all filled alike.
        for (const auto& [at, count] : clouds) out.plant(at, tundrel_mio0(std::vector<uint8_t>(1024 * count, 0x11)));
        tundrel_plant_actor_tables(out);
        return out;
    }();
    return image;
}
