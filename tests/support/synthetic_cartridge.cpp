/*
 * A blank cartridge image is filled with fixture data at chosen offsets, under a ledger of the
 * ranges already written. The typed planters turn their value into little-endian bytes and pass
 * them to plant, which refuses any overlap. Blocks that several fixtures share go through
 * cart_plant_shared_bytes, which accepts an overlap of equal bytes. Both check everything before
 * they write, so a refused plant leaves image and ledger as they were.
 */
#include "support/synthetic_cartridge.h"

#include <algorithm>
#include <cstring>

#include "support/course_actor_payloads.h"
#include "support/le_bytes.h"

namespace {

bool plant(synthetic_cartridge& cart, uint64_t offset, const uint8_t* bytes, uint64_t length) {
    // Testing offset first keeps the subtraction from wrapping, and offset + length is not formed
    // until it must fit. Offset 4194300 with length 8 is refused because 4 bytes remain.
    if (offset > SYNTHETIC_CARTRIDGE_SIZE || SYNTHETIC_CARTRIDGE_SIZE - offset < length) return false;
    const uint64_t end = offset + length;
    for (const synthetic_cartridge_range& r : cart.planted) {
        // Ranges are half open, so neighbours may touch: after 0xAC to 0xB0 a plant at 0xB0
        // passes.
        if (offset < r.end && r.begin < end) return false;
    }
    if (length == 0) return true;
    std::memcpy(cart.bytes.data() + offset, bytes, static_cast<size_t>(length));
    cart.planted.push_back({offset, end});
    return true;
}

}  // namespace

synthetic_cartridge synthetic_cartridge_make() {
    synthetic_cartridge cart;
    cart.bytes.assign(SYNTHETIC_CARTRIDGE_SIZE, 0);
    // On a new image these two plants cannot collide. They enter the ledger, so a later strict
    // plant over them is refused.
    const uint8_t code[4] = {'R', 'Q', 'T', 'E'};
    (void)plant(cart, 0xAC, code, 4);
    (void)cart_plant_u8(cart, 0xBC, 0);
    return cart;
}

bool cart_plant_bytes(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> bytes) {
    return plant(cart, offset, bytes.data(), bytes.size());
}

bool cart_plant_shared_bytes(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > SYNTHETIC_CARTRIDGE_SIZE || SYNTHETIC_CARTRIDGE_SIZE - offset < bytes.size()) return false;
    const uint64_t end = offset + bytes.size();
    for (const synthetic_cartridge_range& r : cart.planted) {
        // The loop walks the intersection of the two ranges and has no steps when they are apart.
        for (uint64_t at = std::max(offset, r.begin); at < std::min(end, r.end); ++at)
            if (cart.bytes[at] != bytes[at - offset]) return false;
    }
    if (bytes.empty()) return true;
    std::memcpy(cart.bytes.data() + offset, bytes.data(), bytes.size());
    // The range is recorded even if it repeats an earlier one, so the ledger may hold duplicates.
    cart.planted.push_back({offset, end});
    return true;
}

bool cart_plant_u8(synthetic_cartridge& cart, uint64_t offset, uint8_t value) { return plant(cart, offset, &value, 1); }

bool cart_plant_u16(synthetic_cartridge& cart, uint64_t offset, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return plant(cart, offset, b, 2);
}

bool cart_plant_u32(synthetic_cartridge& cart, uint64_t offset, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return plant(cart, offset, b, 4);
}

bool cart_plant_pointer(synthetic_cartridge& cart, uint64_t offset, uint64_t target) {
    // The target must be a byte of the image. Offset 0x10 becomes 0x08000010, stored as 10 00 00
    // 08.
    if (target >= SYNTHETIC_CARTRIDGE_SIZE) return false;
    return cart_plant_u32(cart, offset, cart_pointer(target));
}

bool cart_plant_palette(synthetic_cartridge& cart, uint64_t offset, std::span<const uint16_t> colours) {
    std::vector<uint8_t> bytes;
    for (uint16_t c : colours) le_append16(bytes, c);
    return plant(cart, offset, bytes.data(), bytes.size());
}

std::vector<uint8_t> tile4_bytes(std::span<const uint8_t, 64> pixels) {
    std::vector<uint8_t> bytes(32, 0);
    for (size_t i = 0; i < 64; ++i) {
        // Pixels keep their low four bits. A pair 1, 2 packs to 0x21, the left pixel in the low
        // nibble.
        const uint8_t v = pixels[i] & 15;
        bytes[i / 2] |= (i % 2 == 0) ? v : static_cast<uint8_t>(v << 4);
    }
    return bytes;
}

bool cart_plant_tile4(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t, 64> pixels) {
    const std::vector<uint8_t> bytes = tile4_bytes(pixels);
    return plant(cart, offset, bytes.data(), bytes.size());
}

bool cart_plant_tile8(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t, 64> pixels) {
    return plant(cart, offset, pixels.data(), 64);
}

bool cart_plant_lz77(synthetic_cartridge& cart, uint64_t offset, std::span<const uint8_t> decoded,
                     size_t* encoded_size) {
    const std::vector<uint8_t> block = lz77_encode(decoded);
    // Even empty input encodes to a 4-byte header, so an empty block means the data was too long.
    if (block.empty()) return false;
    if (!plant(cart, offset, block.data(), block.size())) return false;
    if (encoded_size != nullptr) *encoded_size = block.size();
    return true;
}

// Five bytes 41 encode as 10 05 00 00 40 41 10 00: the header, a flag byte with bit 6 set, one
// literal, then a reference of length 4 and distance 1.
std::vector<uint8_t> lz77_encode(std::span<const uint8_t> decoded) {
    const size_t n = decoded.size();
    if (n > 0xFFFFFF) return {};
    std::vector<uint8_t> out = {0x10, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n >> 16)};
    size_t pos = 0;
    while (pos < n) {
        // An index is kept because out may reallocate as it grows; the flag bits are set as the
        // items are chosen.
        const size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 7; bit >= 0 && pos < n; --bit) {
            // Longest earlier match (overlapping the current position is allowed).
            size_t best_length = 0, best_distance = 0;
            const size_t window = std::min<size_t>(pos, 4096);
            for (size_t distance = 1; distance <= window; ++distance) {
                size_t length = 0;
                while (length < 18 && pos + length < n && decoded[pos + length] == decoded[pos + length - distance]) {
                    ++length;
                }
                // The strict comparison keeps the nearest of equally long matches.
                if (length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == 18) break;
                }
            }
            // The length is stored as length - 3 in four bits, giving 3 to 18, and the distance as
            // distance - 1 in twelve, giving 1 to 4096. Shorter matches go out as literals.
            if (best_length >= 3) {
                out[flag_at] |= static_cast<uint8_t>(1u << bit);
                const size_t d = best_distance - 1;
                out.push_back(static_cast<uint8_t>(((best_length - 3) << 4) | (d >> 8)));
                out.push_back(static_cast<uint8_t>(d & 0xFF));
                pos += best_length;
            } else {
                out.push_back(decoded[pos++]);
            }
        }
    }
    return out;
}

bool cart_plant_sine_table(synthetic_cartridge& cart) {
    std::vector<uint8_t> sine;
    for (const int32_t word : q15_sine_table()) {
        const uint32_t v = static_cast<uint32_t>(word);
        for (int b = 0; b < 4; ++b) sine.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    // A second call on the same image succeeds, since the shared planter finds identical bytes.
    return cart_plant_shared_bytes(cart, SYNTHETIC_CARTRIDGE_SINE, sine);
}
