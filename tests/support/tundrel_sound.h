// The sound tables of a synthetic Tundrel cartridge: the sequence table (30 sequences, sequence
// i a 3-byte script {0xD3, i, 0xFF}), the sequence bank lists (every sequence uses bank 1), the
// 21-row bank table (every row the same planned bank) and the sample data table with its ADPCM
// bytes (byte k of the data is k x 7 + 3).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/tundrel_cartridge.h"

// A planned bank, offsets from its list base (bank start + 16):
// 0x04.. instrument pointers: 0x20, 0x40, 0 (an absent slot), then the extra instruments;
// 0x20 instrument 0: range 10..100, release 200, envelope 0x80, sounds (0x150, 1.0), (0x150, 1.5), (0, 0);
// 0x40 instrument 1: range 0..127, release 100, envelope 0x80, sounds (0x150, 2.0), (0x170, 0.5), (0, 0);
// 0x60 drum list: one drum at 0x70: release 50, pan 64, sound (0x170, 1.0), envelope 0x140;
// 0x80 envelope `envelope` (room for 48 points); 0x140 envelope {(5, 100), (0, 0)};
// 0x150 sample S: address 0, loop 0x190, book 0x1D0, size `adpcm_size`;
// 0x170 sample S2: address `second_address`, loop 0x1C0 (no loop), book 0x1D0, size 45;
// 0x190 loop of S: `loop_start`, `loop_end`, `loop_count`, state 0x0101, 0x0202, ...;
// 0x1C0 loop of S2: 0, 0, 0; 0x1D0 codebook: `book_order`, `predictors`, coefficients.
struct tundrel_sound_plan {
    std::vector<std::pair<int16_t, int16_t>> envelope = {{10, 32000}, {20, 16000}, {30, 8000}, {-2, 1}};
    uint32_t adpcm_size = 90;
    uint32_t loop_start = 32;
    uint32_t loop_end = 160;
    uint32_t loop_count = 0xFFFFFFFF;
    uint32_t second_address = 0x100;
    uint32_t book_order = 2;
    uint32_t predictors = 2;
    uint32_t instruments = 3;  // as declared in the bank's header
    // When nonzero the bank lists only this many instruments (up to 79), each with its own
    // sample of `extra_size` ADPCM bytes at address 0 (the drum stays).
    uint32_t extra_instruments = 0;
    uint32_t extra_size = 45;
};

namespace tundrel_sound_layout {
constexpr uint64_t kSequenceTable = 0xBC5F60;
constexpr uint64_t kBankLists = 0xBE90E0;
constexpr uint64_t kBankTable = 0x966260;
constexpr uint64_t kBank = kBankTable + 172;  // every bank row names these bytes
constexpr uint64_t kSampleTable = 0x979AA0;
constexpr uint64_t kSampleData = kSampleTable + 0x100;  // every bank's sample data base
constexpr uint64_t kSampleDataSize = 0x400;
}  // namespace tundrel_sound_layout

std::vector<uint8_t> tundrel_sound_bank(const tundrel_sound_plan& plan);
void tundrel_plant_sound(tundrel_image& image, const tundrel_sound_plan& plan = {});
