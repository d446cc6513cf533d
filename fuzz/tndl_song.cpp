// Tundrel song conversion over one image holding the synthetic sound tables, with fuzzed bytes
// patched into the bank, the sequence and bank tables and the sample data table. Every fault must
// end as one failure line; a converted song must open in the audio player's reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/t7q_sequence.h"
#include "import_tundrel/tndl_sound.h"
#include "support/cartridge_fuzz.h"
#include "support/tundrel_sound.h"

namespace {

std::vector<cartridge_fuzz_region>& regions() {
    static std::vector<cartridge_fuzz_region> list = {
        {tundrel_sound_layout::kBank, 16 + 0x218},
        {tundrel_sound_layout::kSequenceTable, 0x200},
        {tundrel_sound_layout::kBankLists, 64},
        {tundrel_sound_layout::kBankTable, 172},
        {tundrel_sound_layout::kSampleTable, 0x100},
    };
    return list;
}

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        tundrel_image image = tundrel_image_make();
        tundrel_plant_sound(image);
        return image.bytes;
    }();
    return bytes;
}

void song(ri_context* ctx) {
    const tndl_song_params params{6, 0, 0, {0x04, 0x42, 0x62, 0x82, 0xA2, 0xC1, 0, 0}, {6, 6, 2, 6, 7, 10, 6, 6}};
    ri_buffer* payload = nullptr;
    tndl_song(ctx, 8, &params, &payload);
    cartridge_fuzz_check(payload->length <= TNDL_SONG_PAYLOAD_LIMIT);
    orvane_t7q_sequence view{};
    cartridge_fuzz_check(orvane_t7q_sequence_open(&view, payload->data, payload->length) == ORVANE_T7Q_OK);
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& image = source();
    cartridge_fuzz_patch patch(image, regions(), data, size);
    cartridge_fuzz_build(image, song);
    return 0;
}
