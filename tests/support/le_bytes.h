// Little-endian field writers for hand-built payloads, packs and archives. The put forms write
// into bytes that already exist: a field reaching past the end throws std::out_of_range and
// writes nothing, so a builder with a wrong offset fails loudly. The append forms add the field
// at the end. Either way the value is cut to the field's width. Reading goes through
// pack/payload_bytes.h, the program's own readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void le_put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void le_put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void le_put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value);

void le_append16(std::vector<uint8_t>& bytes, uint32_t value);
void le_append32(std::vector<uint8_t>& bytes, uint32_t value);
void le_append64(std::vector<uint8_t>& bytes, uint64_t value);

// Big-endian appenders, for data areas kept in a console's byte order.
void be_append16(std::vector<uint8_t>& bytes, uint32_t value);
void be_append32(std::vector<uint8_t>& bytes, uint32_t value);
