/*
 * Reads kart physics profiles and 3D item rules from their asset pack sections. Each kind has an
 * open function that checks the section and its record header, decodes the words into a local
 * record, runs that record's own validity check and only then copies it out. The load functions
 * find the section by id and hand it to the open function. Kart rules go one step further and are
 * resolved from a loaded profile.
 */
#include "course3d_format/kart_assets.h"

#include <cstring>
#include <initializer_list>

#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"

int orvane_mesh_kart_profile_asset_open(const orvane_asset_pack_section* s, orvane_mesh_kart_profile* out) {
    if (!s || !out || s->kind != ORVANE_KIND_KART_PHYSICS_PROFILE || s->version != 2 || !s->data ||
        s->size != ORVANE_KPH1_SIZE)
        return 0;
    const uint8_t* p = s->data;
    // The record repeats its version, size and id, and these must agree with the section around
    // it. The three words at bytes 20 to 31 must be zero.
    if (!orvane_tag_is(p, "KPH1") || orvane_le32(p + 4) != 2 || orvane_le32(p + 8) != ORVANE_KPH1_SIZE ||
        orvane_le32(p + 12) != s->content_id || orvane_le32(p + 20) != 0 || orvane_le32(p + 24) != 0 ||
        orvane_le32(p + 28) != 0)
        return 0;
    orvane_mesh_kart_profile profile{};
    profile.profile_id = orvane_le32(p + 12);
    profile.profile_tag = orvane_le32(p + 16);
    // The 213 values follow the identity in the record exactly as in the file.
    int32_t values[213];
    for (uint32_t k = 0; k < 213; ++k) values[k] = orvane_le32s(p + 32 + 4 * k);
    // The 8 bytes are the id and tag set above; the rest of the struct must be exactly these 213
    // words. This catches a change in size but not in field order, which must keep following the
    // file.
    static_assert(sizeof values == sizeof profile - 8);
    std::memcpy(&profile.ranges, values, sizeof values);
    if (!orvane_mesh_kart_profile_valid(&profile)) return 0;
    *out = profile;
    return 1;
}

int orvane_mesh_kart_profile_asset_load(const orvane_asset_pack* pack, uint32_t profile_id,
                                        orvane_mesh_kart_profile* out) {
    if (profile_id == 0 || !pack || !out) return 0;
    orvane_asset_pack_section s;
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_KART_PHYSICS_PROFILE, profile_id, &s) != ORVANE_ASSET_PACK_OK)
        return 0;
    return orvane_mesh_kart_profile_asset_open(&s, out);
}

int orvane_mesh_kart_rules_asset_load(const orvane_asset_pack* pack, uint32_t profile_id, orvane_mesh_kart_rules* out) {
    orvane_mesh_kart_profile profile;
    // The profile load also refuses a null pack and id 0, so only the output needs a test here.
    if (!out || !orvane_mesh_kart_profile_asset_load(pack, profile_id, &profile)) return 0;
    orvane_mesh_kart_stats stats;
    // The stats have to be filled from this profile before the resolve step below reads them.
    orvane_mesh_kart_stat_levels(&profile, 0, nullptr, &stats);
    return orvane_mesh_kart_rules_resolve(&profile, 2, &stats, out);
}

int orvane_mesh_item_rules_asset_open(const orvane_asset_pack_section* s, orvane_mesh_item_rules* out) {
    if (!s || !out || s->kind != ORVANE_KIND_ITEM_ODDS_AND_RULES_3D || s->version != 1 || !s->data ||
        s->size != ORVANE_MIR1_SIZE)
        return 0;
    const uint8_t* p = s->data;
    // The last three words state the record's dimensions: 48 rule words, then 8 odds tables of 16
    // entries. They equal the array sizes used below, so a change to those constants must change
    // these numbers too.
    if (!orvane_tag_is(p, "MIR1") || orvane_le32(p + 4) != 1 || orvane_le32(p + 8) != ORVANE_MIR1_SIZE ||
        orvane_le32(p + 12) != s->content_id || orvane_le32(p + 20) != 48 || orvane_le32(p + 24) != 8 ||
        orvane_le32(p + 28) != 16)
        return 0;
    orvane_mesh_item_rules r{};
    r.profile = orvane_le32(p + 12);
    r.revision = orvane_le32(p + 16);
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_RULE_WORDS; ++i) {
        const int32_t v = orvane_le32s(p + 32 + 4 * i);
        // No valid rule is lost here, as the highest limit in the range table is 0x10000000.
        if (v < 0) return 0;
        r.rules[i] = static_cast<uint32_t>(v);
    }
    // Each array is filled from index 0 by a loop of its own: an index `i - first` inside one loop
    // over both wraps for the first array's rows, which g++ -O2 may widen as if it never wraps.
    const uint8_t* words = p + 224;
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_FACES; ++i, words += 4) {
        const uint32_t w = orvane_le32(words);
        // Refused before the narrowing, which would otherwise turn 0x10001 into an
        // acceptable-looking 1.
        if (w > 0xFFFF) return 0;
        r.roulette_faces[i] = static_cast<uint16_t>(w);
    }
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_STEPS; ++i, words += 4) {
        const uint32_t w = orvane_le32(words);
        if (w > 0xFFFF) return 0;
        // Words from 0x8000 up become negative steps, 0xFFFF for example -1, and the validity
        // check below refuses steps under 1.
        r.roulette_steps[i] = static_cast<int16_t>(static_cast<uint16_t>(w));
    }
    // The header takes 32 bytes, the rules 48 * 4 = 192 up to 224, the faces 40 up to 264 and the
    // steps 108 up to 372.
    const uint8_t* odds = p + 372;
    // The list holds pointers to the first table of each set, so the writes land in r itself. The
    // read position runs on across both sets: 8 * 16 * 4 = 512 bytes for the players, then the CPU
    // tables from byte 884.
    for (auto* tables : {r.player_odds, r.cpu_odds})
        for (uint32_t t = 0; t < ORVANE_MESH_ITEM_ODDS_TABLES; ++t)
            for (uint32_t e = 0; e < ORVANE_MESH_ITEM_ODDS_ENTRIES; ++e, odds += 4) {
                tables[t][e].item = orvane_le16(odds);
                tables[t][e].weight = orvane_le16(odds + 2);
            }
    // This also leaves the record as the thread's last valid one, so a following check of the same
    // rules is short.
    if (!orvane_mesh_item_rules_valid(&r)) return 0;
    *out = r;
    return 1;
}

int orvane_mesh_item_rules_asset_load(const orvane_asset_pack* pack, uint32_t item_rules_id,
                                      orvane_mesh_item_rules* out) {
    if (item_rules_id == 0 || !pack || !out) return 0;
    orvane_asset_pack_section s;
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_ITEM_ODDS_AND_RULES_3D, item_rules_id, &s) !=
        ORVANE_ASSET_PACK_OK)
        return 0;
    return orvane_mesh_item_rules_asset_open(&s, out);
}
