// The overlay group's sources planted on a synthetic cartridge: every copied block, the five
// LZ77 blocks, the scoreboard header, row, time board and record patterns with their pointers,
// the sine table behind the pulse factors, and the record identity and menu option bytes.
//
// Planted values (offsets are cartridge offsets):
// - copied blocks: byte at offset o = overlay_byte(o); blocks that overlap agree, so planters of
//   other groups that use the same rule compose with this one. The twenty digit glyph entries at
//   0xEE67E (OVERLAY_DIGITS) are tile map entries as a real cartridge holds them: entry k names
//   tile 0x40 + k of palette bank 0;
// - LZ77 blocks decode to byte i = overlay_lz_byte(seed, i) = 16 seed + i mod 13 (the low two bits
//   cleared in odd bytes, so that map entries name tiles below 512) with seeds 1 (banner tiles, 2,048),
//   2 (follow-up top map, 1,280), 3 (follow-up bottom map, 768), 4 (object asset, 2,048) and
//   5 (time board map, 2,048);
// - header patterns: 1 x 6 entries; entry k of the pattern at 0xDB798 is 0x100 + k, at 0xDB7A8
//   0x1F0 + k;
// - row pattern r (0 to 3, four scoreboard rows) and time board pattern t (0 to 5): 2 x 3
//   entries (16 bytes), entry k = 0x180 + 16 r + k, resp. 0x400 + 16 t + k (tiles 0 to 0x5F,
//   mirrored); they lie at OVERLAY_ROW_PATTERNS + 32 i (i = r, then 4 + t). Every entry names
//   one of the 512 tiles of the results boards, as on a real cartridge;
// - record pattern i (0 to 19) at OVERLAY_RECORD_PATTERNS + 18 i, bytes from overlay_byte: the
//   180 entries name tiles 0x100 to 0x1B3 of bank 0;
// - the sine table of cart_plant_sine_table, so pulse factor n = (32768 - word w) / 2 with
//   w = 16 x ((16 - n) mod 64);
// - record identity word i = 7 - i; menu option byte i = 4 - i.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t OVERLAY_ROW_PATTERNS = 0xDB900;      // ten 32-byte slots
constexpr uint64_t OVERLAY_RECORD_PATTERNS = 0x330000;  // twenty 18-byte blocks
constexpr uint64_t OVERLAY_ROW_POINTERS = 0xDB7B8;
constexpr uint64_t OVERLAY_TIME_BOARD_POINTERS = 0xDB7C8;
constexpr uint64_t OVERLAY_RECORD_POINTERS = 0xDB7E0;
constexpr uint64_t OVERLAY_SINE = 0xE645C;
constexpr uint64_t OVERLAY_DIGITS = 0xEE67E;  // 20 entries

uint8_t overlay_byte(uint64_t offset);
uint8_t overlay_lz_byte(uint32_t seed, uint64_t index);

[[nodiscard]] bool cart_plant_overlays(synthetic_cartridge& cart);
