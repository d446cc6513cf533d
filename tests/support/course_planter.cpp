#include "support/course_planter.h"

#include "support/le_bytes.h"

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

}  // namespace

uint64_t course_class_table(uint32_t header_index) {
    if (header_index >= 29) return 0xF1008;
    return kClassTables[header_index - 4];
}

bool cart_plant_course(synthetic_cartridge& cart, const course_plan& plan) {
    const uint64_t header = COURSE_PLANTER_HEADERS + 0x40ull * plan.header_index;
    if (!cart_plant_pointer(cart, 0xE7FEC + 4ull * plan.header_index, header) ||
        !cart_plant_u32(cart, header, plan.directory))
        return false;
    // Directory: every number before this course's names an empty block at the table's end.
    bytes directory;
    for (uint32_t d = 0; d < 49; ++d) le_append32(directory, d <= plan.directory ? 196 : 196 + COURSE_PLANTER_BLOCK_BYTES);
    if (!cart_plant_bytes(cart, 0x258000, directory)) return false;

    bytes block(COURSE_PLANTER_BLOCK_BYTES, 0);
    block[4] = plan.width_units;
    block[5] = plan.height_units;
    le_put32(block, 128, COURSE_PLANTER_ROAD_TILES);
    le_put32(block, 132, 0x100);
    le_put32(block, 136, 0x180);
    le_put32(block, 140, plan.objects.empty() ? 0 : COURSE_PLANTER_OBJECTS);
    le_put32(block, 152, COURSE_PLANTER_STARTS);
    block[202] = plan.directional;
    le_put32(block, 204, COURSE_PLANTER_CHECKPOINTS);
    le_put32(block, 212, COURSE_PLANTER_TERRAIN);
    for (int i = 0; i < 96; ++i) block[0x100 + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) block[0x180 + i] = static_cast<uint8_t>(i & 15);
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
    if (COURSE_PLANTER_TERRAIN + packed.size() > block.size()) return false;
    std::copy(packed.begin(), packed.end(), block.begin() + COURSE_PLANTER_TERRAIN);
    if (!cart_plant_bytes(cart, COURSE_PLANTER_BLOCK, block)) return false;

    bytes shade(2048);
    for (size_t i = 0; i < shade.size(); ++i) shade[i] = static_cast<uint8_t>(0xE0 + i / 64);
    if (!cart_plant_shared_bytes(cart, COURSE_PLANTER_SHADE, lz77_encode(shade))) return false;
    for (const course_class_word& w : plan.classes) {
        const uint64_t table = (w.class_byte & 0x80) ? 0xF0E08 : course_class_table(plan.header_index);
        bytes word;
        le_append32(word, w.word);
        if (!cart_plant_shared_bytes(cart, table + 4ull * w.class_byte, word)) return false;
    }
    return true;
}
