// Normalising dumps into big-endian order and decoding MIO0 blocks, through the import engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import_tundrel/tndl_bytes.h"
#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

namespace {

// Builds the 16-byte header: the magic, then three words with the highest byte first. `pairs` and
// `literals` are offsets from the start of the block, so a block with four flag bytes has its
// pairs at 16 + 4 = 20.
std::vector<uint8_t> header(uint32_t size, uint32_t pairs, uint32_t literals) {
    std::vector<uint8_t> b = {'M', 'I', 'O', '0'};
    for (const uint32_t w : {size, pairs, literals})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w >> s));
    return b;
}

// Decodes `block` (all of it available); the decoded bytes and the consumed count.
struct decoded {
    int status;
    std::string message;
    std::vector<uint8_t> bytes;
    uint64_t consumed = 0;
};

decoded decode(const std::vector<uint8_t>& block) {
    decoded d{};
    d.status = run_import(
        block, [&](ri_context* ctx) {
            // The output is copied inside the callback, while the import context that produced the
            // buffer is still live.
            ri_buffer* out = tndl_mio0_block(ctx, block.data(), block.size(), &d.consumed);
            d.bytes.assign(out->data, out->data + out->length);
        },
        &d.message);
    return d;
}

}  // namespace

TEST(TundrelBytes, BigEndianReads) {
    const uint8_t b[4] = {0xFF, 0xFE, 0x12, 0x34};
    EXPECT_EQ(tndl_be16(b), 0xFFFEu);
    EXPECT_EQ(tndl_be32(b), 0xFFFE1234u);
    // The same two bytes read as signed: 0xFFFE is 65534, and 65534 - 65536 = -2.
    EXPECT_EQ(tndl_i16(b), -2);
}

TEST(TundrelBytes, EveryOrderNormalisesToTheBigEndianBytes) {
    std::vector<uint8_t> t7b = {0x80, 0x37, 0x12, 0x40, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int order = 1; order <= 3; ++order) {
        const std::vector<uint8_t> dump = tundrel_in_order(t7b, order);
        std::vector<uint8_t> normal;
        ASSERT_EQ(run_import(dump, [&](ri_context* ctx) {
                      ri_buffer* out = tndl_normalize(ctx, dump.data(), dump.size());
                      normal.assign(out->data, out->data + out->length);
                  }),
                  1)
            << order;
        EXPECT_EQ(normal, t7b) << order;
    }
    // The little-endian word order, spelled out.
    const std::vector<uint8_t> t7q = tundrel_in_order(t7b, 3);
    // Order 3 reverses each four-byte word, so 1, 2, 3, 4 is stored as 4, 3, 2, 1. Writing the
    // bytes out keeps this check independent of the normaliser.
    EXPECT_EQ(std::vector<uint8_t>(t7q.begin(), t7q.begin() + 8),
              (std::vector<uint8_t>{0x40, 0x12, 0x37, 0x80, 4, 3, 2, 1}));
}

TEST(TundrelBytes, NormalisingRefusesUnknownOrdersAndTruncatedWords) {
    // The last case opens with a known order and holds six bytes, so only its incomplete second
    // word can make it fail.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"three bytes", {0x80, 0x37, 0x12}},
        {"another first word", {0x80, 0x37, 0x12, 0x41, 0, 0, 0, 0}},
        {"a partial last word", {0x37, 0x80, 0x40, 0x12, 0, 0}},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(run_import(
                      c.bytes, [&](ri_context* ctx) { tndl_normalize(ctx, c.bytes.data(), c.bytes.size()); },
                      &message),
                  0)
            << c.what;
        EXPECT_EQ(message, "TNDL: invalid T7Q byte order or truncated word") << c.what;
    }
    // 12 MiB + 2 bytes in a known order.
    std::vector<uint8_t> image(TUNDREL_IMAGE_SIZE + 2, 0);
    // The first word is valid and the length is even but not a multiple of 4, so the refusal must
    // come from the check for whole words.
    image[0] = 0x40, image[1] = 0x12, image[2] = 0x37, image[3] = 0x80;
    std::string message;
    EXPECT_EQ(run_import(
                  image, [&](ri_context* ctx) { tndl_normalize(ctx, image.data(), image.size()); }, &message),
              0);
    EXPECT_EQ(message, "TNDL: invalid T7Q byte order or truncated word");
}

TEST(TundrelMio0, LiteralsAndReferencesDecode) {
    // Hand-made: literal 'A', reference distance 1 length 18, literal 'B'.
    std::vector<uint8_t> b = header(20, 20, 22);
    // 0xA0 is 1010 0000 and bits are taken from the top: literal, reference, literal. The other
    // flag bytes only bring the pairs to offset 20.
    b.insert(b.end(), {0xA0, 0, 0, 0});  // flags 1, 0, 1
    // The high four bits hold length - 3 and the low twelve hold distance - 1: 15 + 3 = 18 and 0 +
    // 1 = 1.
    b.insert(b.end(), {0xF0, 0x00});     // length 18, distance 1
    b.insert(b.end(), {'A', 'B'});
    const decoded d = decode(b);
    ASSERT_EQ(d.status, 1) << d.message;
    std::vector<uint8_t> expected(20, 'A');
    expected[19] = 'B';
    EXPECT_EQ(d.bytes, expected);
    // The literal stream starts at 22 and gives two bytes, ending at 24, past the pair stream's
    // end at 22.
    EXPECT_EQ(d.consumed, 24u);

    // A repeating pattern: distance 2 shorter than length 5.
    std::vector<uint8_t> p = header(7, 20, 22);
    p.insert(p.end(), {0xC0, 0, 0, 0});  // literal, literal, reference
    // The copy runs over bytes it has itself just written: after "xy", five bytes from distance 2
    // give "xyxyx". A block copy that read its whole source first would break this.
    p.insert(p.end(), {0x20, 0x01});     // length 5, distance 2
    p.insert(p.end(), {'x', 'y'});
    const decoded q = decode(p);
    ASSERT_EQ(q.status, 1) << q.message;
    EXPECT_EQ(std::string(q.bytes.begin(), q.bytes.end()), "xyxyxyx");

    // The fixture's encoders round-trip through the decoder.
    std::vector<uint8_t> data(3000);
    // Runs of seven equal bytes cycling through five values, so the data repeats every 35 bytes
    // and suits back references as well as literals.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 7 % 5);
    for (const auto& block : {tundrel_mio0_literal(data), tundrel_mio0(data)}) {
        const decoded r = decode(block);
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_EQ(r.bytes, data);
        EXPECT_EQ(r.consumed, block.size());
    }
}

TEST(TundrelMio0, LeftoverFlagBitsAndStreamBytesAreIgnored) {
    // Two literals are all the output; the flag byte says eight, and a spare pair follows.
    std::vector<uint8_t> b = header(2, 20, 24);
    b.insert(b.end(), {0xFF, 0, 0, 0});
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x00});
    b.insert(b.end(), {'a', 'b', 'c', 'd'});
    const decoded d = decode(b);
    ASSERT_EQ(d.status, 1) << d.message;
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "ab");
    EXPECT_EQ(d.consumed, 26u);  // the literal stream read up to 24 + 2
}

TEST(TundrelMio0, EveryFaultHasItsMessage) {
    // Takes the header by value and appends the stream bytes, so a case can be written as one
    // expression.
    const auto with = [](std::vector<uint8_t> b, std::initializer_list<uint8_t> rest) {
        b.insert(b.end(), rest);
        return b;
    };
    // Each block is built to pass the checks that come before the one it targets. In the last
    // case, for example, flag byte 0x80 gives one literal, then a reference of length 15 + 3 = 18
    // at the valid distance 1, while only 3 - 1 = 2 bytes of output remain.
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        const char* message;
    } cases[] = {
        {"wrong magic", with({'M', 'I', 'O', '1', 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 16}, {}),
         "TNDL: invalid MIO0 header/size/streams"},
        {"size 0", header(0, 16, 16), "TNDL: invalid MIO0 header/size/streams"},
        {"size past 4 MiB", header(0x400001, 16, 16), "TNDL: invalid MIO0 header/size/streams"},
        {"pairs inside the header", header(1, 15, 16), "TNDL: invalid MIO0 header/size/streams"},
        {"literals before the pairs", with(header(1, 20, 18), {0, 0, 0, 0}), "TNDL: invalid MIO0 header/size/streams"},
        {"literals past the block", header(1, 16, 17), "TNDL: invalid MIO0 header/size/streams"},
        {"no flag bytes", header(1, 16, 16), "TNDL: truncated MIO0 mask"},
        {"literal stream empty", with(header(1, 17, 17), {0x80}), "TNDL: truncated MIO0 literal"},
        {"pair stream empty", with(header(1, 17, 17), {0x00}), "TNDL: truncated MIO0 pair"},
        {"a leading back reference", with(header(3, 17, 19), {0x00, 0x00, 0x00}), "TNDL: invalid MIO0 back-reference"},
        {"a reference past the size", with(header(3, 17, 19), {0x80, 0xF0, 0x00, 'z'}),
         "TNDL: invalid MIO0 back-reference"},
    };
    for (const auto& c : cases) {
        const decoded d = decode(c.block);
        EXPECT_EQ(d.status, 0) << c.what;
        EXPECT_EQ(d.message, c.message) << c.what;
    }
    std::string message;
    // Six bytes cannot hold the 16-byte header, so the source range check fails before the magic
    // or sizes are looked at.
    const std::vector<uint8_t> short_header = {'M', 'I', 'O', '0', 0, 0};
    EXPECT_EQ(run_import(
                  short_header, [&](ri_context* ctx) { tndl_mio0(ctx, short_header.data(), short_header.size()); },
                  &message),
              0);
    // `rfind` with position 0 matches only at the start, so this compares the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(message.rfind("data range outside source", 0), 0u) << message;
}

TEST(TundrelMio0, NextBlockIsTheFollowingFourByteBoundary) {
    // A block at 0x1000 whose literal stream ends at 0x235: 485 literals after 64 flag bytes.
    std::vector<uint8_t> data(485, 7);
    std::vector<uint8_t> block = tundrel_mio0_literal(data);
    // Confirms that the fixture really ends off a boundary; otherwise the rounding below would not
    // be tested. 16 + 64 + 485 = 565 = 0x235, so the block ends at 0x1235 and the next boundary is
    // 0x1238.
    ASSERT_EQ(block.size() % 4, 1u);
    std::vector<uint8_t> source(0x2000, 0);
    std::copy(block.begin(), block.end(), source.begin() + 0x1000);
    std::string message;
    uint64_t next = 0;
    ASSERT_EQ(run_import(
                  source, [&](ri_context* ctx) { next = tndl_mio0_next(ctx, 0x1000); }, &message),
              1)
        << message;
    EXPECT_EQ(block.size(), 0x235u);
    EXPECT_EQ(next, 0x1238u);
    // A block ending on a multiple of 4 gives its end.
    std::vector<uint8_t> even = tundrel_mio0_literal(std::vector<uint8_t>(484, 7));
    std::copy(even.begin(), even.end(), source.begin() + 0x1000);
    ASSERT_EQ(run_import(source, [&](ri_context* ctx) { next = tndl_mio0_next(ctx, 0x1000); }), 1);
    EXPECT_EQ(next, 0x1234u);
    // 0x2000 is the size of the source, the first offset that no longer lies inside it.
    EXPECT_EQ(run_import(
                  source, [&](ri_context* ctx) { tndl_mio0_next(ctx, 0x2000); }, &message),
              0);
    EXPECT_EQ(message, "TNDL: MIO0 block outside the cartridge");
}

namespace {

// The decoder written plainly, one flag bit and one byte at a time: what every block must decode
// to, and where it must fail.
struct reference_result {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
    // Offset just past the last stream byte read, before any rounding to a boundary; set only on
    // success.
    uint64_t consumed = 0;
};

// Walks three cursors through the block, for flags, pairs and literals, until the declared size is
// reached. The order of its checks matters, because the comparison test expects the same message
// as the real decoder when a block has more than one fault.
reference_result reference_decode(const std::vector<uint8_t>& b) {
    reference_result r;
    const auto be32 = [&](size_t at) { return tndl_be32(b.data() + at); };
    if (b.size() < 16) return r;  // the range check's message is covered above
    const uint64_t size = be32(4), pairs = be32(8), literals = be32(12);
    // Equal offsets are allowed here: an empty stream is an error only when a flag asks for a byte
    // from it.
    if (std::memcmp(b.data(), "MIO0", 4) != 0 || size < 1 || size > TNDL_MIO0_MAX || pairs < 16 || literals < pairs ||
        literals > b.size()) {
        r.message = "TNDL: invalid MIO0 header/size/streams";
        return r;
    }
    uint64_t flag = 16, pair = pairs, literal = literals;
    // -1 means that no flag byte is loaded. It falls back to -1 after bit 0 is used, which makes
    // the next step load another byte.
    int bit = -1;
    while (r.bytes.size() < size) {
        if (bit < 0) {
            if (flag >= pairs) return r.message = "TNDL: truncated MIO0 mask", r;
            bit = 7;
            ++flag;
        }
        // `flag` already points past the loaded byte, hence the - 1.
        if ((b[flag - 1] >> bit--) & 1) {
            if (literal >= b.size()) return r.message = "TNDL: truncated MIO0 literal", r;
            r.bytes.push_back(b[literal++]);
            continue;
        }
        // `pair` starts no higher than `literals` and moves by 2 only when two bytes remain, so
        // this unsigned subtraction cannot wrap.
        if (literals - pair < 2) return r.message = "TNDL: truncated MIO0 pair", r;
        const uint64_t length = (b[pair] >> 4) + 3, distance = ((b[pair] & 15) << 8 | b[pair + 1]) + 1;
        pair += 2;
        // Checked before copying, so a reference that would overrun the declared size is refused
        // whole and not shortened.
        if (distance > r.bytes.size() || length > size - r.bytes.size())
            return r.message = "TNDL: invalid MIO0 back-reference", r;
        // The vector grows with each step, so the source index moves forward too and can reach
        // bytes written by this same reference.
        for (uint64_t i = 0; i < length; ++i) r.bytes.push_back(r.bytes[r.bytes.size() - distance]);
    }
    r.ok = true;
    // The streams are read independently, so either may end further on. The flag cursor never
    // passes `pairs` and needs no comparison.
    r.consumed = pair > literal ? pair : literal;
    return r;
}

// A block of `size` output bytes from a seeded mix of literals and references of every length
// and distance, then damaged as `damage` says: 0 none, 1 a stream cut short, 2 a wrong size,
// 3 one early reference reaching back before the start.
std::vector<uint8_t> random_block(uint32_t seed, uint32_t size, int damage) {
    // Unsigned arithmetic wraps modulo 2^32, so any seed is usable and the whole block follows
    // from the arguments.
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat with very short periods in a generator of this
        // kind; the lowest would simply alternate under `% 2`.
        return state >> 8;
    };
    std::vector<bool> flags;
    std::vector<uint8_t> pairs, literals;
    for (uint32_t out = 0; out < size;) {
        const uint32_t room = size - out;
        // The first byte has nothing before it to refer to, and fewer than three remaining bytes
        // cannot hold the shortest reference.
        if (out == 0 || room < 3 || next() % 3 == 0) {
            flags.push_back(true);
            literals.push_back(static_cast<uint8_t>(next()));
            ++out;
            continue;
        }
        // Keeps the length between 3 and 18 and within the room left: with room 10 the remainder
        // is taken modulo 8, giving 3 to 10.
        const uint32_t length = 3 + next() % std::min<uint32_t>(16, room - 2);
        // Never reaches before the start, since the modulus is at most `out`. Distances are
        // usually limited to 8, which makes references that overlap their own output common.
        const uint32_t distance = 1 + next() % std::min<uint32_t>(out, next() % 4 == 0 ? 4096 : 8);
        flags.push_back(false);
        pairs.push_back(static_cast<uint8_t>((length - 3) << 4 | (distance - 1) >> 8));
        pairs.push_back(static_cast<uint8_t>(distance - 1));
        out += length;
    }
    while (flags.size() % 8 != 0) flags.push_back(next() % 2 == 0);
    // The flags were padded to whole bytes with random bits, so the division is exact and the
    // decoder must ignore the padding.
    const uint32_t pair_start = 16 + static_cast<uint32_t>(flags.size() / 8);
    const uint32_t literal_start = pair_start + static_cast<uint32_t>(pairs.size());
    // Damage 2 declares 1 to 300 bytes more than the streams were built for, so decoding runs on
    // into the padding flags.
    std::vector<uint8_t> b = header(damage == 2 ? size + 1 + next() % 300 : size, pair_start, literal_start);
    for (size_t i = 0; i < flags.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte << 1 | (flags[i + k] ? 1 : 0));
        b.push_back(byte);
    }
    b.insert(b.end(), pairs.begin(), pairs.end());
    b.insert(b.end(), literals.begin(), literals.end());
    // Keeps 0 to 99 percent of the literals. Rounding down removes at least one byte, and the cut
    // never goes below `literal_start`, so the header still passes its checks.
    if (damage == 1) b.resize(literal_start + (b.size() - literal_start) * (next() % 100) / 100);
    for (size_t at = pair_start; damage == 3 && at < literal_start; at += 2) {
        if (next() % 64 != 0) continue;
        // Sets all twelve distance bits, giving 0xFFF + 1 = 4096, and leaves the length alone. The
        // block stays valid if 4096 bytes are already out by then, or if no pair is picked.
        b[at] |= 0x0F;
        b[at + 1] = 0xFF;
        break;
    }
    return b;
}

}  // namespace

TEST(TundrelMio0, DecodingAndSteppingMatchTheBytewiseDecoder) {
    // Sizes around the point where a flag byte's steps run unchecked, long blocks, and blocks
    // cut short, declaring more than their streams hold or reaching back too far, so that
    // failures fall both inside and past the unchecked stretches.
    for (const uint32_t size : {1u, 17u, 4096u, 4239u, 4240u, 4241u, 20000u, 65536u}) {
        for (uint32_t seed = 0; seed < 6; ++seed) {
            for (int damage = 0; damage < 4; ++damage) {
                const std::vector<uint8_t> block = random_block(seed + 7 * size, size, damage);
                // The expected outcome comes from the plain decoder and not from `damage`, because
                // a changed reference can still be valid.
                const reference_result want = reference_decode(block);
                const decoded got = decode(block);
                const std::string what = std::to_string(size) + "/" + std::to_string(seed) + "/" + std::to_string(damage);
                ASSERT_EQ(got.status, want.ok ? 1 : 0) << what << " " << got.message;
                if (!want.ok) {
                    EXPECT_EQ(got.message, want.message) << what;
                } else {
                    EXPECT_EQ(got.bytes, want.bytes) << what;
                    EXPECT_EQ(got.consumed, want.consumed) << what;
                }
                // The stepper fails the same way, or ends on the boundary after the same bytes.
                std::string message;
                uint64_t next = 0;
                const int status = run_import(
                    block, [&](ri_context* ctx) { next = tndl_mio0_next(ctx, 0); }, &message);
                ASSERT_EQ(status, want.ok ? 1 : 0) << what << " " << message;
                // Starting at offset 0, the next block is the consumed count rounded up to a
                // multiple of 4: 26 gives 28, and 28 stays 28.
                if (want.ok)
                    EXPECT_EQ(next, (want.consumed + 3) & ~uint64_t{3}) << what;
                else
                    EXPECT_EQ(message, want.message) << what;
            }
        }
    }
}
