// fixture.pack's sections as an in-memory pack for the race art tests, with sections replaced,
// added or left out per test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kart_fx_pack.h"
#include "support/fixture_pack.h"

inline const std::vector<raw_pack_entry>& art_fixture_entries() {
    static const std::vector<raw_pack_entry> entries = fixture_pack_entries();
    return entries;
}

struct art_section {
    uint32_t kind;
    uint32_t id;
    std::vector<uint8_t> payload;  // empty: leave the section out
    uint32_t version = 1;
};

// The fixture with `changes` applied: a change replaces the fixture's section of its kind and id
// (or adds one); an empty payload removes it.
struct art_pack {
    kart_fx_pack sections;
    explicit art_pack(std::vector<art_section> changes = {}) {
        for (art_section& c : changes)
            if (!c.payload.empty()) sections.add(c.kind, c.id, std::move(c.payload), c.version);
        for (const raw_pack_entry& e : art_fixture_entries()) {
            bool changed = false;
            for (const art_section& c : changes) changed |= c.kind == e.kind && c.id == e.content_id;
            if (!changed) sections.add(e.kind, e.content_id, e.payload, e.version);
        }
    }
    const orvane_asset_pack* get() const { return sections.get(); }
};
