// A small in-memory pack of race particle cells, effect sets and materials for the kart effect
// tests and the fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/le_bytes.h"

struct kart_fx_cell {
    int32_t x, y;
    uint32_t shape, size;
    uint32_t tile = 256, palette = 3;
};

struct kart_fx_list {
    std::vector<kart_fx_cell> cells;  // empty: an empty list
    uint16_t duration = 1;
};

// "FXC1" version 1 with the given lists back to back, padded to cell_bytes; effect tile byte
// i = i & 0xFF (so the first two pixels of tile 0 are transparent), colour c = 0x100 + c.
inline std::vector<uint8_t> kart_fx_cells_payload(const std::vector<kart_fx_list>& lists, uint32_t cell_bytes) {
    std::vector<uint8_t> p = {'F', 'X', 'C', '1'};
    for (uint32_t word : {8192u, 80u, uint32_t(lists.size()), 256u, 3u, cell_bytes, 0u}) le_append32(p, word);
    uint32_t offset = 0;
    for (const kart_fx_list& list : lists) {
        const uint32_t length = 2 + 6 * uint32_t(list.cells.size());
        le_append32(p, offset);
        le_append16(p, uint16_t(length));
        le_append16(p, list.duration);
        offset += length;
    }
    for (uint32_t i = 0; i < 8192; ++i) p.push_back(uint8_t(i & 0xFF));
    for (uint32_t c = 0; c < 80; ++c) le_append16(p, uint16_t(0x100 + c));
    const size_t cells_start = p.size();
    for (const kart_fx_list& list : lists) {
        le_append16(p, uint16_t(list.cells.size()));
        for (const kart_fx_cell& c : list.cells) {
            le_append16(p, uint16_t((uint32_t(c.y) & 0xFF) | (c.shape << 14)));
            le_append16(p, uint16_t((uint32_t(c.x) & 0x1FF) | (c.size << 14)));
            le_append16(p, uint16_t(c.tile | (c.palette << 12)));
        }
    }
    p.resize(cells_start + cell_bytes, 0);
    return p;
}

// Sections over owned payloads; later adds of the same kind and id are not looked at.
struct kart_fx_pack {
    std::deque<std::vector<uint8_t>> payloads;
    std::vector<orvane_asset_pack_section> sections;
    orvane_asset_pack pack{};

    void add(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1) {
        payloads.push_back(std::move(payload));
        orvane_asset_pack_section s{};
        s.kind = kind;
        s.content_id = id;
        s.version = version;
        s.flags = 3;
        s.data = payloads.back().empty() ? nullptr : payloads.back().data();
        s.size = payloads.back().size();
        sections.push_back(s);
        pack.sections = sections.data();
        pack.section_count = uint32_t(sections.size());
    }
    const orvane_asset_pack* get() const { return &pack; }
};
