#include "support/course_planter.h"

#include "support/le_bytes.h"

#include <initializer_list>
#include <iterator>
#include <utility>

#include "support/overlay_planter.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kClassTables[25] = {0xF1054, 0xF1060, 0xF1088, 0xF10A0, 0xF1118, 0xF1130, 0xF1154,
                                       0xF10A0, 0xF1174, 0xF1188, 0xF11A0, 0xF10A0, 0xF11C0, 0xF11D8,
                                       0xF1204, 0xF1228, 0xF125C, 0xF11EC, 0xF10A0, 0xF126C, 0xF1008,
                                       0xF10A0, 0xF1154, 0xF1008, 0xF1054};

void put_list(bytes& block, uint64_t at, const std::vector<course_object>& list) {
    for (const course_object& o : list) {
        block[at++] = o.class_byte;
        block[at++] = o.x;
        block[at++] = o.y;
        block[at++] = o.parameter;
    }
}

bool shared(synthetic_cartridge& cart, uint64_t at, const bytes& b) { return cart_plant_shared_bytes(cart, at, b); }
bool shared16(synthetic_cartridge& cart, uint64_t at, std::initializer_list<uint16_t> values) {
    bytes b;
    for (uint16_t v : values) le_append16(b, v);
    return shared(cart, at, b);
}
bool shared32(synthetic_cartridge& cart, uint64_t at, std::initializer_list<uint32_t> values) {
    bytes b;
    for (uint32_t v : values) le_append32(b, v);
    return shared(cart, at, b);
}

constexpr uint64_t kRecords = COURSE_PLANTER_FREE;             // 24 bytes
constexpr uint64_t kTargetRows = COURSE_PLANTER_FREE + 0x40;   // 40 bytes
constexpr uint64_t kOpening = COURSE_PLANTER_FREE + 0x80;      // LZ77 of 768 bytes
constexpr uint64_t kCupArt = COURSE_PLANTER_FREE + 0x200;      // LZ77 of 1,472 bytes
constexpr uint64_t kCupColours = COURSE_PLANTER_FREE + 0x400;  // 32 bytes
constexpr uint64_t kPatterns = COURSE_PLANTER_FREE + 0x440;    // 8 x 12 bytes
constexpr uint64_t kSkyParts = COURSE_PLANTER_SKY + 0x40;

bool plant_header_words(synthetic_cartridge& cart, uint64_t header, const course_plan& plan) {
    return cart_plant_u32(cart, header + 4, plan.sky_index) && cart_plant_u32(cart, header + 8, plan.theme) &&
           cart_plant_u32(cart, header + 12, plan.ambient_set) && cart_plant_u32(cart, header + 16, plan.ground) &&
           cart_plant_pointer(cart, header + 28, kTargetRows) && cart_plant_pointer(cart, header + 32, kRecords) &&
           cart_plant_pointer(cart, header + 48, kOpening) && cart_plant_u32(cart, header + 52, plan.laps);
}

bool plant_sources(synthetic_cartridge& cart, const course_plan& plan) {
    // Cup tables: unused positions hold 0xFF, no header index.
    for (int t = 0; t < 2; ++t) {
        const std::vector<uint32_t>& cups = t == 0 ? plan.gp_cups : plan.extra_cups;
        bytes table;
        for (size_t i = 0; i < 20; ++i) le_append32(table, i < cups.size() ? cups[i] : 0xFF);
        if (!shared(cart, t == 0 ? 0xE7464 : 0xE74C4, table)) return false;
    }
    // Sky: table entry of the sky index, a record of the planned shape, zero tile chunks and
    // empty layer maps, and the 126-byte block.
    if (!shared32(cart, 0x234000 + 4ull * plan.sky_index, {static_cast<uint32_t>(COURSE_PLANTER_SKY - 0x234000)}))
        return false;
    bytes sky(0x40, 0);
    sky[0] = plan.sky_shape;
    sky[1] = plan.sky_compression;
    le_put16(sky, 2, 0x1234);
    le_put32(sky, 4, 0x40);  // tiles: five zero chunk offsets
    le_put32(sky, 8, 0x50);  // each layer map: one LZ77 stream
    le_put32(sky, 12, 0x50);
    le_put32(sky, 16, 0x50);
    le_put32(sky, 20, 0x80);  // 126-byte block
    bytes parts(0x40 + 126, 0);
    const bytes map = lz77_encode(bytes(16, 7));
    std::copy(map.begin(), map.end(), parts.begin() + 0x10);
    if (!shared(cart, COURSE_PLANTER_SKY, sky) || !shared(cart, kSkyParts, parts)) return false;

    // One 8x8 cell (tile 0, bank 0) and the descriptors that show it at four distances.
    if (!shared16(cart, COURSE_PLANTER_CELL, {1, 0, 0, 0})) return false;
    for (uint32_t d : plan.descriptors) {
        bytes levels;
        for (uint32_t level = 0; level < 4; ++level) {
            le_append32(levels, cart_pointer(COURSE_PLANTER_CELL));
            le_append32(levels, level);
        }
        if (!shared(cart, d, levels)) return false;
    }
    // A shared palette script of one wait.
    if (!shared32(cart, 0xF1B38, {0xF1, 1, 0, 0})) return false;

    // Race HUD: rank strips and transitions preceded by 4 and 13, portrait frames, patterns.
    for (uint64_t strip : {0xEED84, 0xEEDF0, 0xEEE5C, 0xEEEC8, 0xEEB68, 0xEEBD4, 0xEEC40, 0xEECAC, 0xEED18})
        if (!shared16(cart, strip - 4, {4, 13})) return false;
    for (uint64_t i = 0; i < 8; ++i) {
        if (!shared16(cart, 0xDB0B2 + 36 * i, {4, 4}) || !shared16(cart, kPatterns + 12 * i, {2, 2}) ||
            !shared32(cart, 0xDB234 + 4 * i, {cart_pointer(kPatterns + 12 * i)}))
            return false;
    }
    // Material and item rules: item branches of header indexes 4 to 23, mushroom voice songs,
    // three Battle roulettes, the hidden timer instruction and the elimination animation.
    if (plan.header_index >= 4 && plan.header_index <= 23)
        for (uint64_t j : {0x43E48, 0x43EC0, 0x43F58})
            if (!shared32(cart, j + 4ull * (plan.header_index - 4), {0x08043F10})) return false;
    bytes songs;
    for (int i = 0; i < 16; ++i) le_append16(songs, static_cast<uint16_t>(plan.mushroom_voice_first + i));
    if (!shared(cart, 0xECC48, songs)) return false;
    for (uint64_t r : {0xED058, 0xED06C, 0xED080})
        if (!shared16(cart, r, {0x1000, 10, 0x1003, 20, 0, 255})) return false;
    if (!shared16(cart, 0x43A6A, {0x2078}) || !shared(cart, 0xF2C50, {1, 2, 0, 0})) return false;
    // The 33 x 33 table of the rivals' engine pan by the player's and the rival's speed levels
    // (-16 to 16): 32 per level the rival comes on faster than the player, so a rival that
    // closes in is heard higher and one that drops back lower.
    bytes pan;
    for (int player = -16; player <= 16; ++player)
        for (int rival = -16; rival <= 16; ++rival) le_append16(pan, static_cast<uint16_t>(32 * (rival - player)));
    if (!shared(cart, 0xEDD60, pan)) return false;

    // Time Trial records and CPU target rows.
    bytes records;
    for (uint32_t r : plan.time_trial) le_append32(records, r);
    if (!shared(cart, kRecords, records) || !shared(cart, kTargetRows, bytes(40, 1))) return false;
    // Grand Prix opening: header art, cup art and colours of every cup, the shared 32 bytes.
    if (!shared(cart, kOpening, lz77_encode(bytes(768, 1))) || !shared(cart, kCupArt, lz77_encode(bytes(1472, 2))) ||
        !shared(cart, 0x76EA8, lz77_encode(bytes(32, 0))))
        return false;
    for (uint64_t c = 0; c < 5; ++c)
        if (!shared32(cart, 0xEFD58 + 4 * c, {cart_pointer(kCupArt)}) ||
            !shared32(cart, 0xEFD44 + 4 * c, {cart_pointer(kCupColours)}))
            return false;
    return true;
}

}  // namespace

uint64_t course_class_table(uint32_t header_index) {
    if (header_index >= 29) return 0xF1008;
    return kClassTables[header_index - 4];
}

namespace {

// The course block of a plan, block_bytes long with the race HUD in its last 0x400 bytes.
bool course_block(const course_plan& plan, uint64_t block_bytes, bytes* out) {
    const uint64_t hud_at = block_bytes - 0x400;
    bytes block(block_bytes, 0);
    block[4] = plan.width_units;
    block[5] = plan.height_units;
    le_put32(block, 128, COURSE_PLANTER_ROAD_TILES);
    le_put32(block, 132, 0x100);
    le_put32(block, 136, 0x180);
    le_put32(block, 140, plan.objects.empty() ? 0 : COURSE_PLANTER_OBJECTS);
    le_put32(block, 144, plan.coins.empty() ? 0 : COURSE_PLANTER_COINS);
    le_put32(block, 148, plan.item_boxes.empty() ? 0 : COURSE_PLANTER_ITEM_BOXES);
    le_put32(block, 196, static_cast<uint32_t>(hud_at));
    le_put32(block, 232, COURSE_PLANTER_OBJECT_PALETTE);
    for (int i = 0; i < 96; ++i) block[COURSE_PLANTER_OBJECT_PALETTE + i] = static_cast<uint8_t>(3 * i);
    put_list(block, COURSE_PLANTER_ITEM_BOXES, plan.item_boxes);
    put_list(block, COURSE_PLANTER_COINS, plan.coins);
    const bytes hud = lz77_encode(bytes(2048, 0));
    std::copy(hud.begin(), hud.end(), block.begin() + static_cast<std::ptrdiff_t>(hud_at));
    le_put32(block, 152, COURSE_PLANTER_STARTS);
    block[202] = plan.directional;
    le_put32(block, 204, COURSE_PLANTER_CHECKPOINTS);
    le_put32(block, 212, COURSE_PLANTER_TERRAIN);
    for (int i = 0; i < 96; ++i) block[0x100 + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i)
        block[0x180 + i] = plan.material.size() == 256 ? plan.material[i] : static_cast<uint8_t>(i & 15);
    put_list(block, COURSE_PLANTER_OBJECTS, plan.objects);
    put_list(block, COURSE_PLANTER_STARTS, plan.starts);
    // Checkpoint header: count, entries at +8, route points at +8 + 12n.
    const uint64_t c = COURSE_PLANTER_CHECKPOINTS;
    block[c] = static_cast<uint8_t>(plan.checkpoints.size());
    le_put16(block, c + 1, 8);
    le_put16(block, c + 3, static_cast<uint32_t>(8 + 12 * plan.checkpoints.size()));
    for (size_t k = 0; k < plan.checkpoints.size(); ++k) {
        const course_checkpoint& p = plan.checkpoints[k];
        const uint64_t e = c + 8 + 12 * k;
        block[e] = p.shape;
        le_put16(block, e + 1, p.x);
        le_put16(block, e + 3, p.y);
        le_put16(block, e + 5, p.length - 1u);
        le_put16(block, e + 7, p.shape == 0 ? p.rows - 1u : 0);
    }
    for (size_t k = 0; k < plan.route.size(); ++k) {
        const uint64_t e = c + 8 + 12 * plan.checkpoints.size() + 8 * k;
        le_put16(block, e, plan.route[k][0]);
        le_put16(block, e + 2, plan.route[k][1]);
    }
    for (uint64_t t = 0; t < 256; ++t)
        for (uint64_t i = 0; i < 64; ++i) block[COURSE_PLANTER_ROAD_TILES + 64 * t + i] = static_cast<uint8_t>(t + 1);
    const uint64_t width = 128ull * plan.width_units, height = 128ull * plan.height_units;
    bytes terrain = plan.terrain;
    if (terrain.empty()) {
        terrain.resize(width * height);
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x) terrain[y * width + x] = static_cast<uint8_t>((x + y) % 200);
    }
    const bytes packed = lz77_encode(terrain);
    if (COURSE_PLANTER_TERRAIN + packed.size() > hud_at) return false;
    std::copy(packed.begin(), packed.end(), block.begin() + COURSE_PLANTER_TERRAIN);
    *out = std::move(block);
    return true;
}

// Everything of a course but its directory entry and block: the header pointer and words, the
// shade tiles, the shared sources and the class words.
bool plant_course_header(synthetic_cartridge& cart, const course_plan& plan) {
    const uint64_t header = COURSE_PLANTER_HEADERS + 0x40ull * plan.header_index;
    if (!cart_plant_pointer(cart, 0xE7FEC + 4ull * plan.header_index, header) ||
        !cart_plant_u32(cart, header, plan.directory) || !cart_plant_u32(cart, header + 24, plan.song))
        return false;
    bytes shade(2048);
    for (size_t i = 0; i < shade.size(); ++i) shade[i] = static_cast<uint8_t>(0xE0 + i / 64);
    if (!cart_plant_shared_bytes(cart, COURSE_PLANTER_SHADE, lz77_encode(shade))) return false;
    if (!plant_header_words(cart, header, plan) || !plant_sources(cart, plan)) return false;
    for (const course_class_word& w : plan.classes) {
        const uint64_t table = (w.class_byte & 0x80) ? 0xF0E08 : course_class_table(plan.header_index);
        bytes word;
        le_append32(word, w.word);
        if (!cart_plant_shared_bytes(cart, table + 4ull * w.class_byte, word)) return false;
    }
    return true;
}

constexpr uint64_t kSetBlockBytes = 0x7000;

// The standings screen's fixed sources (see course_planter.h).
bool plant_standings_sources(synthetic_cartridge& cart) {
    for (const auto& [at, length] : {std::pair<uint64_t, uint64_t>{0xACAFC, 3072}, {0xABEFC, 2048}, {0x9AA2C, 1024}, {0x9AE2C, 1152}, {0x9A9AC, 128}, {0xAACF0, 64}}) {
        bytes block(length);
        for (uint64_t i = 0; i < length; ++i) block[i] = overlay_byte(at + i);
        if (!shared(cart, at, block)) return false;
    }
    bytes map(2048, 0);
    for (uint32_t k = 0; k < 15; ++k) {
        le_put16(map, 2 * (896 + k), 0x100 + k);
        le_put16(map, 2 * (928 + k), 0x200 + k);
    }
    if (!shared(cart, 0x9B2AC, lz77_encode(map))) return false;
    bytes identities;
    for (uint32_t i = 0; i < 8; ++i) le_append32(identities, 7 - i);
    if (!shared(cart, 0xD97B0, identities)) return false;
    for (uint32_t j = 0; j < 17; ++j) {
        bytes row(18);
        for (uint32_t k = 0; k < 18; ++k) row[k] = static_cast<uint8_t>(18 * j + k);
        const uint64_t at = COURSE_SET_STANDINGS_ROWS + 32ull * j;
        if (!shared(cart, at, row) || !shared32(cart, 0xDB3DC + 4ull * j, {cart_pointer(at)})) return false;
    }
    for (uint32_t c = 0; c < 5; ++c) {
        const uint64_t at = COURSE_SET_CUP_GRAPHICS + 0x200ull * c;
        if (!shared(cart, at, lz77_encode(bytes(2048, static_cast<uint8_t>(0x50 + c)))) ||
            !shared32(cart, 0xDB254 + 4ull * c, {cart_pointer(at)}))
            return false;
    }
    return true;
}

}  // namespace

bool cart_plant_course(synthetic_cartridge& cart, const course_plan& plan) {
    // Directory: every number before this course's names an empty block at the table's end.
    bytes directory;
    for (uint32_t d = 0; d < 49; ++d) le_append32(directory, d <= plan.directory ? 196 : 196 + COURSE_PLANTER_BLOCK_BYTES);
    if (!cart_plant_bytes(cart, 0x258000, directory)) return false;
    bytes block;
    return course_block(plan, COURSE_PLANTER_BLOCK_BYTES, &block) && cart_plant_bytes(cart, COURSE_PLANTER_BLOCK, block) &&
           plant_course_header(cart, plan);
}

namespace {

constexpr uint8_t kRoadTerrain = 1;
constexpr uint8_t kRoughTerrain = 2;
constexpr uint8_t kDeepWaterTerrain = 3;
constexpr uint8_t kRampTerrain = 4;
constexpr uint8_t kPitTerrain = 5;

std::vector<uint8_t> loop_material() {
    std::vector<uint8_t> material(256, 0x26);
    material[kRoadTerrain] = 0x40;
    material[kRoughTerrain] = 0x5E;
    material[kDeepWaterTerrain] = 0x22;
    material[kRampTerrain] = 0x10;
    material[kPitTerrain] = 0x20;
    return material;
}

// Fills the terrain tiles x0..x1, y0..y1 (inclusive, 8-pixel tiles) with `byte`.
void fill_tiles(course_plan& plan, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t byte) {
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) plan.terrain[128 * y + x] = byte;
}

}  // namespace

course_plan course_plan_loop(uint32_t header_index, uint32_t directory, uint32_t song) {
    course_plan plan;
    plan.header_index = header_index;
    plan.directory = directory;
    plan.song = song;
    plan.mushroom_voice_first = 220;
    plan.laps = 1;
    plan.checkpoints = {{0, 30, 18, 8, 4}, {0, 30, 9, 8, 9}, {0, 9, 9, 21, 8}, {0, 9, 17, 8, 21}, {0, 17, 30, 21, 8}, {0, 30, 22, 8, 8}};
    const std::array<uint16_t, 2> route[6] = {{68, 34}, {57, 26}, {26, 37}, {37, 68}, {68, 57}, {68, 42}};
    for (int row = 0; row < 3; ++row) plan.route.insert(plan.route.end(), std::begin(route), std::end(route));
    plan.terrain.assign(128 * 128, kRoughTerrain);
    for (const course_checkpoint& zone : plan.checkpoints)
        for (uint32_t y = 2u * zone.y; y < 2u * (zone.y + zone.rows); ++y)
            for (uint32_t x = 2u * zone.x; x < 2u * (zone.x + zone.length); ++x) plan.terrain[128 * y + x] = kRoadTerrain;
    plan.material = loop_material();
    // Grid ranks two by two behind the line, then the start/finish entry.
    plan.starts.clear();
    for (uint8_t rank = 0; rank < 8; ++rank)
        plan.starts.push_back({static_cast<uint8_t>(0x81 + rank), static_cast<uint8_t>(rank % 2 ? 66 : 62),
                               static_cast<uint8_t>(47 + 3 * rank), 0});
    plan.starts.push_back({0x8B, 63, 43, 0});
    plan.item_boxes = {{0x90, 40, 26, 3}, {0x90, 26, 50, 3}};
    plan.coins = {{128, 50, 26, 0}, {128, 52, 26, 0}};
    return plan;
}

void course_plan_add_hazards(course_plan& plan) {
    // Bands across the road, each in a zone whose route point (where a rescue sets the kart down)
    // lies past it: deep water on the right side past the line, the ramp just above that zone's
    // route point, the pit at the start of the top straight, before its coins.
    fill_tiles(plan, 60, 38, 75, 42, kDeepWaterTerrain);
    fill_tiles(plan, 60, 31, 75, 32, kRampTerrain);
    fill_tiles(plan, 56, 18, 57, 33, kPitTerrain);
}

course_plan course_plan_arena(uint32_t header_index, uint32_t directory, uint32_t song) {
    course_plan plan;
    plan.header_index = header_index;
    plan.directory = directory;
    plan.song = song;
    plan.mushroom_voice_first = 220;
    // Four quadrant regions with a route point at each centre; the four players start one in
    // each quadrant, no start/finish line.
    plan.checkpoints = {{0, 0, 0, 32, 32}, {0, 32, 0, 32, 32}, {0, 32, 32, 32, 32}, {0, 0, 32, 32, 32}};
    const std::array<uint16_t, 2> route[4] = {{32, 32}, {96, 32}, {96, 96}, {32, 96}};
    for (int row = 0; row < 3; ++row) plan.route.insert(plan.route.end(), std::begin(route), std::end(route));
    plan.starts = {{0x81, 30, 30, 0}, {0x82, 98, 30, 0}, {0x83, 98, 98, 0}, {0x84, 30, 98, 0}};
    plan.terrain.assign(128 * 128, kRoughTerrain);
    for (uint32_t y = 2; y < 126; ++y)
        for (uint32_t x = 2; x < 126; ++x) plan.terrain[128 * y + x] = kRoadTerrain;
    plan.material = loop_material();
    return plan;
}

course_set_plan course_set_default() {
    course_set_plan set;
    for (uint32_t p = 0; p < 20; ++p) {
        set.gp.push_back(4 + p);
        set.extra.push_back(32 + p);
    }
    for (uint32_t p = 0; p < 4; ++p) set.battle.push_back(24 + p);
    auto add = [&](uint32_t header_index, uint32_t directory, uint32_t song, bool arena) {
        set.courses.push_back(arena ? course_plan_arena(header_index, directory, song)
                                    : course_plan_loop(header_index, directory, song));
    };
    for (uint32_t p = 0; p < 20; ++p) add(4 + p, 1 + p, 1 + p, false);
    for (uint32_t p = 0; p < 20; ++p) add(32 + p, 1 + p, 21 + p, false);
    for (uint32_t p = 0; p < 4; ++p) add(24 + p, 44 + p, 41 + p, true);
    add(28, 1, 45, false);
    // The first GP course: two laps on ice ground (the official carries a kart out of the water)
    // over the hazards, which its block shares with the other courses of directory 1.
    for (course_plan& plan : set.courses) {
        if (plan.directory == 1) course_plan_add_hazards(plan);
        if (plan.header_index == 4) {
            plan.laps = 2;
            plan.ground = COURSE_PLANTER_ICE_GROUND;
        }
    }
    return set;
}

bool cart_plant_course_set(synthetic_cartridge& cart, const course_set_plan& set) {
    // Blocks of the directory numbers in use, one after another, in number order.
    bool used[49] = {};
    for (const course_plan& plan : set.courses) {
        if (plan.directory >= 49) return false;
        used[plan.directory] = true;
    }
    bytes directory;
    uint64_t offset = 196;
    uint64_t block_at[49] = {};
    for (uint32_t d = 0; d < 49; ++d) {
        le_append32(directory, static_cast<uint32_t>(offset));
        block_at[d] = 0x258000 + offset;
        if (used[d]) offset += kSetBlockBytes;
    }
    if (offset > 0xB0000 || !cart_plant_bytes(cart, 0x258000, directory)) return false;
    bytes battle;
    for (uint32_t index : set.battle) le_append32(battle, index);
    if (!cart_plant_bytes(cart, 0xE7524, battle) || !plant_standings_sources(cart)) return false;
    for (course_plan plan : set.courses) {
        plan.gp_cups = set.gp;
        plan.extra_cups = set.extra;
        bytes block;
        // Courses that share a directory number share its block (the same bytes).
        if (!course_block(plan, kSetBlockBytes, &block) || !cart_plant_shared_bytes(cart, block_at[plan.directory], block) ||
            !plant_course_header(cart, plan))
            return false;
    }
    return true;
}
