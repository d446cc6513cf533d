/*
 * Builds the synthetic cartridge from single big-endian fields up to a complete release. Plain
 * vectors are filled first, packed into MIO0 blocks where the layout holds them compressed, and
 * then written through plant, which keeps the list of used ranges and aborts on a collision. The
 * release is assembled once, on first use, and handed out as a constant reference. A caller that
 * wants to add to it copies it, and the copy carries the used ranges along, so later plants are
 * still checked against the release's own.
 */
#include "support/tundrel_cartridge.h"

#include "support/tundrel_sound.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(value >> s));
}

constexpr auto set_be16 = tundrel_set_be16;

// Header, flag bytes (padded to 4), pairs, literals.
std::vector<uint8_t> block(size_t size, const std::vector<bool>& flags, const std::vector<uint8_t>& pairs,
                           const std::vector<uint8_t>& literals) {
    // Flags run from the highest bit of each byte down, and a set bit means a literal. Padding
    // keeps the pairs on a word boundary: five flags take one byte, padded to four, so the pairs
    // begin at 16 + 4 = 20.
    std::vector<uint8_t> flag_bytes((flags.size() + 7) / 8, 0);
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) flag_bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    while (flag_bytes.size() % 4 != 0) flag_bytes.push_back(0);
    std::vector<uint8_t> out = {'M', 'I', 'O', '0'};
    const uint32_t pair_start = static_cast<uint32_t>(16 + flag_bytes.size());
    put_be32(out, static_cast<uint32_t>(size));
    // Both offsets count from the start of the block; without pairs the two are equal.
    put_be32(out, pair_start);
    put_be32(out, pair_start + static_cast<uint32_t>(pairs.size()));
    out.insert(out.end(), flag_bytes.begin(), flag_bytes.end());
    out.insert(out.end(), pairs.begin(), pairs.end());
    out.insert(out.end(), literals.begin(), literals.end());
    return out;
}

// The gap up to the first racer is 0x12920 bytes, the limit tundrel_release checks the packed
// segment against.
constexpr uint64_t kSegment13 = 0x132B50;
constexpr uint64_t kFirstRacer = 0x145470;
constexpr uint32_t kPortraits[8] = {0x737494, 0x729A30, 0x75F1C4, 0x744674, 0x779F00, 0x754900, 0x76A4EC, 0x78D210};

}  // namespace

std::vector<uint8_t> tundrel_mio0_literal(std::span<const uint8_t> data) {
    return block(data.size(), std::vector<bool>(data.size(), true), {}, std::vector<uint8_t>(data.begin(), data.end()));
}

// Greedy: each position takes the longest repeat found at the three distances, without looking
// ahead. Ten equal bytes become one literal and one pair of length 9 at distance 1, stored as 0x60
// 0x00.
std::vector<uint8_t> tundrel_mio0(std::span<const uint8_t> data) {
    std::vector<bool> flags;
    std::vector<uint8_t> pairs, literals;
    size_t i = 0;
    while (i < data.size()) {
        size_t best = 0, best_distance = 0;
        for (const size_t d : {size_t{1}, size_t{2}, size_t{4}}) {
            // A distance may not reach back before the first byte, so position 0 becomes a
            // literal.
            if (d > i) continue;
            // The match may run on past position i, so a length can exceed its distance; a decoder
            // has to copy byte by byte, reading what it has just written. 18 is the most a
            // four-bit length can hold (15 + 3).
            size_t length = 0;
            while (length < 18 && i + length < data.size() && data[i + length] == data[i + length - d]) ++length;
            // Only a strictly longer match replaces the best one, so on a tie the smaller distance
            // stays.
            if (length > best) best = length, best_distance = d;
            if (best == 18) break;
        }
        // A pair stores its length less 3, so shorter matches go out as literals.
        if (best >= 3) {
            flags.push_back(false);
            pairs.push_back(static_cast<uint8_t>((best - 3) << 4 | ((best_distance - 1) >> 8)));
            pairs.push_back(static_cast<uint8_t>(best_distance - 1));
            i += best;
        } else {
            flags.push_back(true);
            literals.push_back(data[i++]);
        }
    }
    return block(data.size(), flags, pairs, literals);
}

void tundrel_image::plant(uint64_t offset, std::span<const uint8_t> data) {
    // Ranges are half-open: a plant may start exactly where another ends.
    const uint64_t end = offset + data.size();
    bool bad = end > bytes.size();
    for (const auto& [b, e] : planted) bad = bad || (offset < e && b < end);
    if (bad) {
        std::fprintf(stderr, "tundrel_image: plant at %#llx+%#zx overlaps or leaves the image\n",
                     static_cast<unsigned long long>(offset), data.size());
        std::abort();
    }
    std::memcpy(bytes.data() + offset, data.data(), data.size());
    planted.emplace_back(offset, end);
}

tundrel_image tundrel_image_make() {
    tundrel_image image;
    image.bytes.assign(TUNDREL_IMAGE_SIZE, 0);
    const uint8_t word[4] = {0x80, 0x37, 0x12, 0x40};
    image.plant(0, word);
    const uint8_t code[5] = {'Z', 'L', 'V', 'E', 0};
    image.plant(0x3B, code);
    return image;
}

std::vector<uint8_t> tundrel_in_order(std::span<const uint8_t> big_endian, int order) {
    std::vector<uint8_t> out(big_endian.begin(), big_endian.end());
    // XOR with k moves each byte within its word: 80 37 12 40 becomes 37 80 40 12 for order 2 and
    // 40 12 37 80 for order 3. An order other than 2 or 3 leaves the bytes as they are.
    const size_t k = order == 2 ? 1 : order == 3 ? 3
                                                 : 0;
    // Bytes after the last whole word keep their places from the copy above.
    for (size_t w = 0; w + 4 <= out.size(); w += 4)
        for (size_t i = 0; i < 4; ++i) out[w + (i ^ k)] = big_endian[w + i];
    return out;
}

void tundrel_command(std::vector<uint8_t>& list, uint32_t w0, uint32_t w1) {
    put_be32(list, w0);
    put_be32(list, w1);
}

void tundrel_commands_at(std::vector<uint8_t>& bytes, uint64_t at, const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
    std::vector<uint8_t> list;
    for (const auto& [w0, w1] : commands) tundrel_command(list, w0, w1);
    // A gap between the old end and `at` is filled with zeros; bytes outside the written commands
    // stay.
    if (bytes.size() < at + list.size()) bytes.resize(at + list.size());
    std::copy(list.begin(), list.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void tundrel_vertex(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t, uint32_t rgba) {
    // The zero halfword between position and texel coordinates brings the record to 16 bytes: six
    // halfwords and the colour.
    for (const int16_t v : {x, y, z, int16_t{0}, s, t}) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    put_be32(out, rgba);
}

std::vector<uint8_t> tundrel_segment13() {
    std::vector<uint8_t> s(tundrel_release_layout::kSegment13Size, 0);
    const auto fill = [&](size_t at, size_t length, uint8_t value) { std::memset(s.data() + at, value, length); };
    // 16-bit effect image: the first two pixels opaque black and transparent white.
    set_be16(s, 0x200, 0x0001);
    set_be16(s, 0x202, 0xFFFE);
    // Item tables.
    fill(0x8150, 50, 3);
    fill(0x8150 + 50, 50, 1);
    // Rows are 100 bytes, so the eight from 0x8150 end at 0x8470, where the next table starts.
    for (int p = 1; p < 8; ++p) fill(0x8150 + 100 * p, 100, 1);
    for (int p = 0; p < 8; ++p) fill(0x8470 + 100 * p, 100, 2);
    for (int p = 0; p < 4; ++p) fill(0x8984 + 100 * p, 100, static_cast<uint8_t>(4 + p));
    fill(0x8B14, 100, 9);
    // Item-art palettes: the first with pure red and pure green, the second all white.
    for (int i = 0; i < 256; ++i) set_be16(s, 0x4E38 + 2 * i, 0x0001);
    // Set after the loop, which fills all 256 entries with opaque black.
    set_be16(s, 0x4E38 + 2, 0xF801);
    set_be16(s, 0x4E38 + 4, 0x07C1);
    for (int i = 0; i < 256; ++i) set_be16(s, 0x5038 + 2 * i, 0xFFFF);
    // Item-window pictures (40 x 32, picture w filled with w + 1); palette entry i is opaque with
    // blue i.
    for (int w = 0; w < 15; ++w) {
        // Every texel of picture w names palette entry w + 1, so the picture comes out in blue w +
        // 1. Blue has five bits and repeats every 32 entries, but the pictures use only entries 1
        // to 15.
        fill(0x203D8 + 1280 * w, 1280, static_cast<uint8_t>(w + 1));
        for (int i = 0; i < 256; ++i) set_be16(s, 0x1E0D8 + 512 * w + 2 * i, static_cast<uint32_t>((i & 31) << 1 | 1));
    }
    // Four 32 x 32 intensity frames: frame k, row r holds 64k + r.
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 32; ++r) fill(0x2BC58 + 1024 * k + 32 * r, 32, static_cast<uint8_t>(64 * k + r));
    // Vertices: a flat triangle pair at 0x6000 (heights 0..8), a pair reaching 20 units down at
    // 0x6100, and one reaching 10 down at 0x6200.
    std::vector<uint8_t> v;
    for (const auto& [x, y, z] : {std::array<int16_t, 3>{0, 0, 0}, {32, 0, 0}, {0, 8, 32}, {32, 8, 32}})
        tundrel_vertex(v, x, y, z, static_cast<int16_t>(x * 32), static_cast<int16_t>(z * 32), 0x406080FFu);
    for (const auto& [x, y, z] : {std::array<int16_t, 3>{0, -20, 0}, {16, 4, 0}, {0, 4, 16}})
        tundrel_vertex(v, x, y, z, 0, 0, 0x20406080u);
    for (const auto& [x, y, z] : {std::array<int16_t, 3>{0, -10, 0}, {16, 10, 0}, {0, 10, 16}})
        tundrel_vertex(v, x, y, z, 0, 0, 0xFFFFFFFFu);
    // v holds ten records in a row, four for the first group and three for each of the others, so
    // the copies start at records 0, 4 and 7.
    std::memcpy(s.data() + 0x6000, v.data(), 4 * 16);
    std::memcpy(s.data() + 0x6100, v.data() + 4 * 16, 3 * 16);
    std::memcpy(s.data() + 0x6200, v.data() + 7 * 16, 3 * 16);
    // The walkers' quad reads records 0, 1, 6 and 7 from 0x60B0: the first two are its top
    // corners; the last two are the second pair's upper corners above.
    v.clear();
    tundrel_vertex(v, -16, 40, 0, 0, 0, 0xFFFFFFFFu);
    tundrel_vertex(v, 16, 40, 0, 0, 0, 0xFFFFFFFFu);
    // Record 6 from 0x60B0 is at 0x60B0 + 96 = 0x6110, the second vertex of the group copied to
    // 0x6100, so moving either group breaks the quad.
    std::memcpy(s.data() + 0x60B0, v.data(), 2 * 16);
    // Item-art lists: load, triangles, end.
    const auto list = [&](size_t at, uint32_t vertices, uint32_t count, bool pair) {
        std::vector<uint8_t> l;
        // 1040 * count - 1 puts the count above bit 10 and the byte length less one below it: four
        // vertices give 0x103F, which is 4 << 10 and 63.
        tundrel_command(l, 0x04000000u | (1040 * count - 1), vertices);
        // Corners are stored as twice the vertex index: 0x0204 names vertices 0, 1 and 2, and the
        // second triangle 1, 3 and 2. That one needs a fourth vertex, so `pair` goes with a count
        // of 4.
        tundrel_command(l, 0xBF000000u, 0x00000204u);
        if (pair) tundrel_command(l, 0xBF000000u, 0x00020604u);
        tundrel_command(l, 0xB8000000u, 0);
        std::memcpy(s.data() + at, l.data(), l.size());
    };
    list(0x5338, 0x0D006000, 4, true);
    list(0x4B48, 0x0D006000, 4, false);
    list(0x2F80, 0x0D006100, 3, false);
    list(0x3090, 0x0D006000, 4, true);
    list(0x3008, 0x0D006100, 3, false);
    list(0x3158, 0x0D006200, 3, false);
    // The two lists every traffic model draws from here: each calls the course's list 0x0601C0F0.
    for (const size_t at : {size_t{0x5398}, size_t{0x53B0}}) {
        std::vector<uint8_t> call;
        tundrel_command(call, 0x06000000u, 0x0601C0F0u);
        tundrel_command(call, 0xB8000000u, 0);
        std::memcpy(s.data() + at, call.data(), call.size());
    }
    return s;
}

void tundrel_set_be16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    // Growth fills with zeros, so callers may write fields in any order; bits of `value` above the
    // low 16 are dropped.
    if (out.size() < at + 2) out.resize(at + 2);
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void tundrel_set_be32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    tundrel_set_be16(out, at, value >> 16);
    tundrel_set_be16(out, at + 2, value & 0xFFFF);
}

const tundrel_image& tundrel_release() {
    static const tundrel_image image = [] {
        tundrel_image r = tundrel_image_make();
        const std::vector<uint8_t> segment = tundrel_mio0(tundrel_segment13());
        // Stops here with the size reached, rather than at the first racer's plant with a bare
        // overlap.
        if (segment.size() > 0x12920) {
            std::fprintf(stderr, "tundrel_release: segment 13 compresses to %zu bytes\n", segment.size());
            std::abort();
        }
        r.plant(kSegment13, segment);
        // Drivers: 321 frames, 289 palette sets and the shared palette per racer.
        uint64_t at = kFirstRacer;
        // Frames must be packed with back references: 8 * 321 of them at 4096 bytes or more each,
        // with the palettes, would run past the end of the image.
        std::vector<uint8_t> frame(4096);
        for (int racer = 0; racer < 8; ++racer) {
            for (uint32_t f = 0; f < 321; ++f) {
                std::memset(frame.data(), static_cast<int>(f & 0xFF), frame.size());
                // The low byte alone would make frames 0 and 256 equal; the first byte tells them
                // apart.
                frame[0] = static_cast<uint8_t>(f >> 8);
                const std::vector<uint8_t> b = tundrel_mio0(frame);
                r.plant(at, b);
                at = (at + b.size() + 3) & ~uint64_t{3};
            }
            std::vector<uint8_t> palettes(289 * 512);
            for (size_t set = 0; set < 289; ++set)
                for (size_t i = 0; i < 256; ++i) set_be16(palettes, 512 * set + 2 * i, static_cast<uint32_t>(2 * set + 1));
            r.plant(at, palettes);
            std::vector<uint8_t> shared(384);
            for (size_t i = 0; i < 192; ++i) set_be16(shared, 2 * i, 0x0001);
            // 289 * 512 is 0x24200, so the shared palette follows the sets directly.
            r.plant(at + 0x24200, shared);
            // 0x24200 + 384 is 0x24380; adding 15 more and masking rounds the next racer up to a
            // multiple of 16.
            at = (at + 0x2438F) & ~uint64_t{15};
        }
        std::vector<uint8_t> portrait(8192);
        for (size_t i = 0; i < 4096; ++i) set_be16(portrait, 2 * i, 0xF801);
        const std::vector<uint8_t> portrait_block = tundrel_mio0(portrait);
        for (const uint32_t p : kPortraits) r.plant(p, portrait_block);
        // Twelve shell frames, frame k filled with k + 1.
        uint64_t shell = 0x68EB50;
        std::vector<uint8_t> texture(0x400);
        for (int k = 0; k < 12; ++k) {
            std::memset(texture.data(), k + 1, texture.size());
            const std::vector<uint8_t> b = tundrel_mio0(texture);
            r.plant(shell, b);
            // Blocks follow one another, each start rounded up to a multiple of four.
            shell = (shell + b.size() + 3) & ~uint64_t{3};
        }
        // Effect textures.
        std::vector<uint8_t> smoke(4096, 0x80), dust(1024, 0x40), spark(1024, 0xC0);
        r.plant(0x69A830, tundrel_mio0(smoke));
        r.plant(0x69B140, tundrel_mio0(dust));
        r.plant(0x69C4E4, tundrel_mio0(spark));
        tundrel_plant_sound(r);
        return r;
    }();
    return image;
}
