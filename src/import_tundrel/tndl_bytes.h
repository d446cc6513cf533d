// Reading a console cartridge: big-endian values, the one normalised (big-endian) copy of a dump
// in any byte order, and MIO0 blocks, the compression most of the cartridge's resources use.
// Every decoder fails through the import engine; nothing is written outside its output buffer.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Unchecked big-endian reads of bytes already obtained through the engine's range checks. Always
// inlined: the converters read every command and vertex word through them, and the sanitised
// builds would otherwise call out for each. The attribute keeps its own line so that the names
// start their lines, as every other declaration here does.
// clang-format off
[[gnu::always_inline]]
inline uint16_t tndl_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
[[gnu::always_inline]]
inline uint32_t tndl_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
// clang-format on
inline int32_t tndl_i16(const uint8_t* p) { return static_cast<int16_t>(tndl_be16(p)); }

// Largest decompressed size a MIO0 header may declare.
constexpr uint32_t TNDL_MIO0_MAX = 0x400000;

// Copies `size` bytes (a multiple of 4) of a dump in `order` (tndl_byte_order_kind, not 0) into
// `out` in big-endian order.
void tndl_reorder(uint8_t* out, const uint8_t* bytes, uint64_t size, int order);

// A new buffer of `size` bytes in big-endian order, whatever the dump's order.
ri_buffer* tndl_normalize(ri_context* ctx, const uint8_t* bytes, uint64_t size);

// Decodes the MIO0 block at `bytes` (with `available` bytes from there on) into a new buffer of
// its declared size.
ri_buffer* tndl_mio0(ri_context* ctx, const uint8_t* bytes, uint64_t available);
// The same; `consumed` (when not null) receives the input bytes the block occupies.
ri_buffer* tndl_mio0_block(ri_context* ctx, const uint8_t* bytes, uint64_t available, uint64_t* consumed);
// Steps over the block at `offset` of the context's source: the 4-aligned offset after it.
uint64_t tndl_mio0_next(ri_context* ctx, uint64_t offset);
