// Arbitrary text as a mod's game-data document, applied to a small base pack that holds every
// record kind the document can address: each document either yields a result within its limits
// (256 sections, 16 MiB of copies) or fails with one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mod_loader/game_data.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"

namespace {

// Catalog 1: cup c, slot s holds course 4c + s + 1 for cups 0 and 1.
std::vector<uint8_t> catalog() {
    std::vector<uint8_t> p(8 + 12 * 8, 0);
    p[0] = 'C';
    p[1] = 'A';
    p[2] = 'T';
    p[3] = '1';
    le_put32(p, 4, 8);
    for (uint32_t i = 0; i < 8; ++i) {
        le_put32(p, 8 + 12 * i, i + 1);
        p[12 + 12 * i] = static_cast<uint8_t>(i / 4);
        p[13 + 12 * i] = static_cast<uint8_t>(i % 4);
        le_put32(p, 16 + 12 * i, i);
    }
    return p;
}

const rules_pack& base() {
    static rules_pack pack = [] {
        std::vector<raw_pack_entry> e = rules_shared_entries();
        e.push_back(rules_entry(6, 1, 16, rules_material_payload(16)));
        e.push_back(rules_entry(13, 1, 8, driver_motion_payload(8)));
        e.push_back(rules_entry(37, 1, 2, catalog()));
        for (uint32_t slot = 0; slot < 8; ++slot)
            for (uint32_t art : {0x23300u, 0x23400u, 0x23500u})
                e.push_back(rules_entry(15, art + slot, 1, effect_direct_image_filled(8, 8, 0xFF000000u)));
        e.push_back(rules_entry(15, 0x30000, 1, effect_direct_image_filled(64, 16, 0xFF000000u)));
        std::stable_sort(e.begin(), e.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
            return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
        });
        rules_pack p;
        if (rules_pack_open(e, p) != 0) __builtin_trap();
        return p;
    }();
    return pack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rules_pack& pack = base();
    std::vector<uint8_t> text(data, data + size);  // owned, so reads past the end are caught
    orvane_asset_pack_section s{};
    s.kind = ORVANE_GAME_DATA_KIND;
    s.content_id = 1;
    s.version = 1;
    s.flags = 3;
    s.data = text.data();
    s.size = text.size();
    char error[ORVANE_GAME_DATA_ERROR_SIZE];
    orvane_game_data* result = orvane_game_data_apply(&pack.view, &s, error);
    if (result == nullptr) {
        if (error[0] == '\0') __builtin_trap();
        return 0;
    }
    if (error[0] != '\0' || result->pack.section_count > ORVANE_GAME_DATA_MAX_SECTIONS ||
        result->owned_bytes > ORVANE_GAME_DATA_MAX_OWNED)
        __builtin_trap();
    for (uint32_t i = 0; i < result->pack.section_count; ++i) {
        orvane_asset_pack_section out{};
        if (orvane_asset_pack_section_at(orvane_game_data_pack(result), i, &out) != ORVANE_ASSET_PACK_OK) __builtin_trap();
    }
    orvane_game_data_free(result);
    return 0;
}
