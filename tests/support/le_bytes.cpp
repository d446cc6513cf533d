/*
 * Splits integers into bytes by shifting, so the result does not depend on the host's byte order.
 * The little-endian functions only pass a width in bytes to put or append.
 */
#include "support/le_bytes.h"

#include <stdexcept>

namespace {

void put(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t width) {
    // The room left is found by subtraction, since at + width could wrap round for a huge offset.
    if (at > bytes.size() || bytes.size() - at < width) throw std::out_of_range("little-endian field past the end");
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void append(std::vector<uint8_t>& bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void le_put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { put(bytes, at, value, 2); }
void le_put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { put(bytes, at, value, 4); }
void le_put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) { put(bytes, at, value, 8); }

void le_append16(std::vector<uint8_t>& bytes, uint32_t value) { append(bytes, value, 2); }
void le_append32(std::vector<uint8_t>& bytes, uint32_t value) { append(bytes, value, 4); }
void le_append64(std::vector<uint8_t>& bytes, uint64_t value) { append(bytes, value, 8); }

void be_append16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}
void be_append32(std::vector<uint8_t>& bytes, uint32_t value) {
    // High half first; be_append16 keeps only the low 16 bits, so 0x12345678 becomes 12 34 56 78.
    be_append16(bytes, value >> 16);
    be_append16(bytes, value);
}
