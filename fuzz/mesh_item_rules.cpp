// Fuzzed MIR1 item rules sections: the first 1,396 bytes of an input (zero-filled when shorter) go through the decoder and
// the validity rule as they are, and again with the header words made right so that the rule
// words, faces, steps and odds reach the validator. An accepted record then drives a short race
// of inventory and status operations, steered by the bytes after the section; every operation
// must succeed or refuse, and the records must stay valid throughout. When neither pass gives an
// accepted record, the workshop template with the input's roulette steps drives the race, so the
// race is reached from an empty corpus too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/payload_bytes.h"
#include "course3d_format/editor_templates.h"
#include "course3d_format/item_rules.h"
#include "course3d_format/kart_assets.h"
#include "pack/asset_pack_kind.h"
#include "race3d_state/item_inventory.h"
#include "race3d_state/item_status.h"

namespace {

// The bytes after the section, read round and round.
struct script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return size == 0 ? 0 : data[at++ % size]; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

const orvane_mesh_item_rules& template_rules() {
    static const orvane_mesh_item_rules rules = [] {
        static uint8_t payload[ORVANE_MIR1_SIZE];
        std::memcpy(payload, "MIR1", 4);
        orvane_put_le32(payload + 4, 1);
        orvane_put_le32(payload + 8, ORVANE_MIR1_SIZE);
        orvane_put_le32(payload + 12, 300);
        for (size_t i = 0; i < sizeof editor_items_tail / sizeof editor_items_tail[0]; ++i)
            orvane_put_le32(payload + 16 + 4 * i, static_cast<uint32_t>(editor_items_tail[i]));
        const orvane_asset_pack_section section = {ORVANE_KIND_ITEM_ODDS_AND_RULES_3D, 300, 1, 3, 1, payload,
                                                   ORVANE_MIR1_SIZE};
        orvane_mesh_item_rules r{};
        if (!orvane_mesh_item_rules_asset_open(&section, &r)) std::abort();
        return r;
    }();
    return rules;
}

// The rules are checked once per race, as a race host holding valid rules does; the plain forms'
// own rules check is exercised by the unit tests and by the rules passes above.
void race(const orvane_mesh_item_rules& plain, script& s) {
    orvane_mesh_item_checked_rules checked{};
    check(orvane_mesh_item_rules_check(&plain, &checked) == 1);
    const orvane_mesh_item_checked_rules* rules = &checked;
    const uint32_t count = 1 + s.next() % 8;
    const uint32_t humans = s.next() & ((1u << count) - 1);
    orvane_mesh_item_inventory inventory;
    orvane_mesh_item_status status;
    check(orvane_mesh_item_inventory_init(&inventory, count, humans, s.next() * 257u) == 0);
    check(orvane_mesh_item_status_init(&status, count, humans) == 0);
    for (uint32_t tick = 0; tick < 60; ++tick) {
        const uint8_t op = s.next();
        const uint32_t racer = s.next() % (count + 1);  // one past the count now and then
        orvane_mesh_item_inventory_proposal proposal;
        if ((op & 3) == 0 &&
            orvane_mesh_item_inventory_collect_checked(&inventory, rules, racer, op >> 7, tick, &proposal) == 0)
            check(orvane_mesh_item_inventory_commit(&inventory, &proposal, 0) == 0);
        orvane_mesh_item_inventory_input inputs[8];
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t b = s.next();
            inputs[i] = {0x7FFFFFFF, static_cast<uint8_t>(1 + (b >> 5)), static_cast<uint8_t>(b & 1),
                         static_cast<uint8_t>((b >> 1) & 1), static_cast<uint8_t>((b >> 2) & 1)};
        }
        check(orvane_mesh_item_inventory_tick_checked(&inventory, rules, inputs, count, &proposal) == 0);
        check(orvane_mesh_item_inventory_commit(&inventory, &proposal, s.next()) <= 1);
        check(orvane_mesh_item_inventory_valid(&inventory) == 1);

        uint32_t out = 0;
        const uint32_t activated = orvane_mesh_item_status_activate_checked(&status, rules, racer, (op >> 2) % 11);
        check(activated <= 3);
        const uint32_t damaged = (op & 0x40) ? orvane_mesh_item_status_lightning_impact_checked(&status, rules, racer, 1, &out)
                                             : orvane_mesh_item_status_damage_checked(&status, rules, racer, op & 1, &out);
        check(damaged <= 1 && (damaged == 1 || out <= 2));
        if ((op & 0x30) == 0x30) {
            uint8_t flags[8];
            for (uint32_t i = 0; i < count; ++i) flags[i] = s.next() & 1;
            check(orvane_mesh_item_status_lightning_checked(&status, rules, racer % count, flags, count, &out) == 0);
        }
        if ((op & 0x0F) == 0x0F)
            check(orvane_mesh_item_status_source_haunt_lock_checked(&status, rules, racer, static_cast<int16_t>(s.next())) <= 2);
        orvane_mesh_kart_effects effects;
        for (uint32_t i = 0; i < count; ++i)
            check(orvane_mesh_item_status_prepare_drive_checked(&status, rules, i, s.next() & 1, &effects) == 0);
        check(orvane_mesh_item_status_advance_checked(&status, rules, &out) == 0);
        check(orvane_mesh_item_status_valid_checked(&status, rules) == 1);
    }
    // The plain form, which checks the rules itself, agrees.
    check(orvane_mesh_item_status_valid(&status, &plain) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A shorter input is the start of a section whose other bytes are zero.
    static uint8_t bytes[ORVANE_MIR1_SIZE];
    const size_t used = size < ORVANE_MIR1_SIZE ? size : ORVANE_MIR1_SIZE;
    std::memset(bytes, 0, sizeof bytes);
    if (used != 0) std::memcpy(bytes, data, used);
    script rest{data + used, size - used};
    bool accepted = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            std::memcpy(bytes, "MIR1", 4);
            orvane_put_le32(bytes + 4, 1);
            orvane_put_le32(bytes + 8, ORVANE_MIR1_SIZE);
            orvane_put_le32(bytes + 20, ORVANE_MESH_ITEM_RULE_WORDS);
            orvane_put_le32(bytes + 24, ORVANE_MESH_ITEM_ODDS_TABLES);
            orvane_put_le32(bytes + 28, ORVANE_MESH_ITEM_ODDS_ENTRIES);
        }
        const orvane_asset_pack_section section = {ORVANE_KIND_ITEM_ODDS_AND_RULES_3D, orvane_le32(bytes + 12), 1, 3, 1,
                                                   bytes, ORVANE_MIR1_SIZE};
        orvane_mesh_item_rules rules;
        std::memset(&rules, 0xA5, sizeof rules);
        orvane_mesh_item_rules untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        if (!orvane_mesh_item_rules_asset_open(&section, &rules)) {
            check(std::memcmp(&rules, &untouched, sizeof rules) == 0);
            continue;
        }
        check(orvane_mesh_item_rules_valid(&rules) == 1);
        accepted = true;
        race(rules, rest);
    }
    if (!accepted) {
        orvane_mesh_item_rules rules = template_rules();
        for (uint32_t i = 0; i < ORVANE_MESH_ITEM_STEPS; ++i) rules.roulette_steps[i] = static_cast<int16_t>(1 + bytes[i] % 8);
        race(rules, rest);
    }
    return 0;
}
