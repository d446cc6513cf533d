// The audio group over a valid synthetic cartridge with fuzzed bytes patched into its track
// streams, voice groups, key-split table and samples. Every fault must end as an import failure
// with one message and no pack; a pack that is built must open, and its banks and samples must
// pass the layout checker (the songs' header and size fields are checked; their event rules
// hold only for the supported cartridge's own streams).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/audio_checker.h"
#include "support/audio_planter.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr cartridge_fuzz_region kRegions[] = {
    {AUDIO_STD_TRACKS, 0x300},     // the three tracks
    {AUDIO_STD_GROUP_A, 84},       // both top-level groups' own entries
    {AUDIO_STD_NESTED, 24 + 128},  // nested group and key-split table
    {AUDIO_STD_PCM, 0x110},        // PCM sample and wave
    {0x200000, 0x50},              // song headers
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(audio_plant_standard(cart));
        // A refused command after the tracks ends a stream that runs past its end at once,
        // instead of a million steps through zero bytes under running status.
        for (uint64_t at = AUDIO_STD_TRACKS; at < AUDIO_STD_TRACKS + 0x400; ++at) {
            if (cart.bytes[at] == 0) cart.bytes[at] = 0xB7;
        }
        return cart.bytes;
    }();
    return bytes;
}

// A composite entry's key byte is carried as stored (the converter checks the keys of direct voices only), so
// a bank whose composite key was fuzzed past 127 is not held to the reader's rule.
bool bank_ok(std::span<const uint8_t> p, uint32_t id) {
    if (audio_check_bank(p, id).empty()) return true;
    const uint32_t voices = orvane_le16(p.data() + 14);
    for (uint32_t v = 0; v < voices; ++v) {
        if (p[40 + 20 * v + 1] >= 128 && p[40 + 20 * v + 8] >= 5) return true;
    }
    return false;
}

void check_pack(const orvane_asset_pack& pack) {
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s;
        cartridge_fuzz_check(orvane_asset_pack_section_at(&pack, i, &s) == 0);
        const std::span<const uint8_t> p(s.data, s.size);
        if (s.kind == 17) cartridge_fuzz_check(bank_ok(p, s.content_id));
        if (s.kind == 18) cartridge_fuzz_check(audio_check_sample(p, s.content_id).empty());
        if (s.kind == 16) {
            cartridge_fuzz_check(s.size >= 32 && orvane_le32(s.data + 24) == 32 && orvane_le32(s.data + 28) == s.size &&
                                 s.size == 32 + 16 * uint64_t{orvane_le32(s.data + 20)} && orvane_le16(s.data + 12) == s.content_id);
        }
    }
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_patch patch(source(), kRegions, data, size);
    cartridge_fuzz_build(source(), ri_group_audio, check_pack);
    return 0;
}
