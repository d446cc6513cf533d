// Arbitrary bytes as the frontend motion section (kind 92) read by the menus' loader and by the
// flow's rules reader. The first byte picks the section version (1 to 3), whether the fuzzed
// bytes replace the payload or are mixed into a valid "FEM1" + "MHG1" payload (so the heading
// rules are reached at full speed), and whether the four heading strip images are present.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/frontend_config.h"
#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

// A valid payload: the counts, zero positions and sine values, and four headings of one letter.
bytes valid_payload() {
    bytes b;
    const uint8_t fem[4] = {'F', 'E', 'M', '1'};
    b.insert(b.end(), fem, fem + 4);
    le_append32(b, 9);
    le_append32(b, 14);
    le_append32(b, 5);
    b.resize(4280, 0);
    const uint8_t mhg[4] = {'M', 'H', 'G', '1'};
    b.insert(b.end(), mhg, mhg + 4);
    le_append32(b, 4);
    for (uint32_t q = 0; q < 4; ++q) {
        le_append32(b, 1);
        le_append32(b, 0x21001 + q);
        le_append32(b, 0);
        le_append32(b, 0x29000 + 32 * q);
        le_append16(b, 8);
        le_append16(b, 16);
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bytes valid = valid_payload();
    bytes payload;
    if ((data[0] & 4) != 0) {
        payload = valid;
        // The rest of the input: pairs of (offset low byte, value) patched from offset 4096 on,
        // which reaches the cup positions and every heading field.
        for (size_t i = 1; i + 1 < size; i += 2) payload[(4096 + data[i] * 3u + i) % valid.size()] ^= data[i + 1];
    } else {
        payload.assign(data + 1, data + size);
    }
    // A composed view of the sections (the pack container has its own target): the motion
    // section, then (when chosen) the four strip images, sorted by kind and content id.
    static const bytes strip(40, 7);
    orvane_asset_pack_section sections[5] = {};
    uint32_t count = 0;
    if ((data[0] & 8) != 0)
        for (uint32_t q = 0; q < 4; ++q) sections[count++] = {15, 0x21001 + q, 1, 3, 1, strip.data(), strip.size()};
    sections[count++] = {92, 1, 1u + data[0] % 3, 3, 1, payload.data(), payload.size()};
    orvane_asset_pack pack{};
    pack.section_count = count;
    pack.sections = sections;
    orvane_frontend_motion view{};
    orvane_frontend_motion_load(&pack, &view);
    static orvane_frontend_motion_rules rules;
    orvane_frontend_motion_rules_read(&pack, &rules);
    return 0;
}
