/*
 * Decodes DEFLATE streams with inflate_all, which reports through a state structure how far it
 * got, and with orvane_inflate, which succeeds only if the output has exactly the given size.
 * Valid streams come from deflate_encode run over generated data, or are put together bit by bit
 * with deflate_bit_writer. Broken ones are cut short or violate a chosen format rule, with
 * fixed_block and dynamic_header writing the block start that such streams share. Most inflate_all
 * checks go through inflate_into; tests that need spare room or a guard byte fill the state
 * themselves.
 */
#include "base/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Text with repeats near and far, plus runs, so the encoder emits many kinds of references.
std::vector<uint8_t> sample(size_t size, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = seed;
    while (out.size() < size) {
        // The arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run. The top
        // four bits then choose: 0 to 5 a single byte, 6 to 11 a copy of earlier output, 12 to 15
        // a run.
        x = x * 1664525u + 1013904223u;
        uint32_t pick = x >> 28;
        // The first 300 bytes are written singly, so a copy has output to reach back into and the
        // modulus below is not zero.
        if (pick < 6 || out.size() < 300) {
            out.push_back(uint8_t(x >> 16));
        } else if (pick < 12) {
            size_t back = 1 + (x >> 8) % std::min<size_t>(out.size(), 32768);
            size_t len = 3 + (x >> 4) % 300;
            // The source index follows the growing size, so a copy may overlap itself: back 1
            // repeats the last byte, as a DEFLATE reference does. Lengths run from 3 to 302, past
            // the 258 that one reference can carry.
            for (size_t k = 0; k < len && out.size() < size; k++) out.push_back(out[out.size() - back]);
        } else {
            size_t len = (x >> 8) % 2000;
            for (size_t k = 0; k < len && out.size() < size; k++) out.push_back(uint8_t(pick));
        }
    }
    return out;
}

// Byte values of geometric frequency, so that rare values get codes longer than a table look-up.
std::vector<uint8_t> skewed(size_t size) {
    std::vector<uint8_t> out(size);
    uint32_t x = 99;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        uint32_t r = x >> 8;
        uint8_t v = 0;
        // Counts trailing one bits, so each v is about half as frequent as the one before: r
        // ending in binary 011 gives v = 2. Bit 30 then splits each v into two byte values, here
        // 10 or 11.
        while ((r & 1u) && v < 40) {
            v++;
            r >>= 1;
        }
        out[i] = uint8_t(v * 5 + ((x >> 30) & 1u));
    }
    return out;
}

struct decoded {
    int ok;
    std::vector<uint8_t> out;
    size_t out_len;
};

// Decodes a whole stream into a buffer of the given capacity. The buffer is cut to out_len even
// after a failure, so out then holds just what the decoder counted as written.
decoded inflate_into(const std::vector<uint8_t>& stream, size_t capacity) {
    decoded d{0, std::vector<uint8_t>(capacity), 0};
    tova_inflate_state s{};
    s.in = stream.data();
    s.in_len = stream.size();
    s.out = d.out.data();
    s.out_cap = capacity;
    d.ok = inflate_all(&s);
    d.out_len = s.out_len;
    d.out.resize(s.out_len);
    return d;
}

TEST(Inflate, HandAssembledBlocks) {
    // A final fixed block holding only end-of-block.
    decoded empty = inflate_into({0x03, 0x00}, 4);
    // 0x03 holds the final bit and block type 1, lowest bits first. End-of-block is seven zero
    // bits, so the 3 + 7 = 10 bits take two bytes.
    EXPECT_EQ(empty.ok, 1);
    EXPECT_EQ(empty.out_len, 0u);

    // A final stored block: LEN 3, NLEN its complement.
    decoded stored = inflate_into({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3);
    EXPECT_EQ(stored.ok, 1);
    EXPECT_EQ(stored.out, bytes_of("abc"));

    // Fixed block: literal 'a', then length 10 at distance 1, copied byte by byte over itself.
    deflate_bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    // Huffman codes are stored highest bit first, unlike the plain fields above, hence put_code.
    // In the fixed code, literals 0 to 143 are 0x30 plus the value in eight bits, and symbols 256
    // to 279 count up from 0 in seven.
    w.put_code(0x30 + 'a', 8);
    w.put_code(264 - 256, 7);  // length symbol 264 = length 10, no extra bits
    w.put_code(0, 5);          // distance symbol 0 = distance 1
    w.put_code(0, 7);          // end of block
    decoded run = inflate_into(w.finish(), 11);
    EXPECT_EQ(run.ok, 1);
    EXPECT_EQ(run.out, bytes_of("aaaaaaaaaaa"));
}

TEST(Inflate, RoundTripsEveryBlockKind) {
    struct input {
        const char* name;
        std::vector<uint8_t> data;
    };
    const std::vector<input> inputs = {
        {"empty", {}},
        {"short", bytes_of("abc")},
        {"text", bytes_of("the rain in the plain stays mainly in the plain, the plain, the plain")},
        {"zeros", std::vector<uint8_t>(200000, 0)},
        {"mixed", sample(300000, 1)},
        {"skewed", skewed(200000)},
    };
    const deflate_mode modes[] = {deflate_mode::stored, deflate_mode::fixed, deflate_mode::dynamic,
                                  deflate_mode::mixed};
    for (const input& in : inputs) {
        for (deflate_mode mode : modes) {
            SCOPED_TRACE(std::string(in.name) + " mode " + std::to_string(int(mode)));
            std::vector<uint8_t> stream = deflate_encode(in.data.data(), in.data.size(), mode, 3000);
            // The capacity equals the data size, so decoding has to succeed without a spare byte.
            decoded d = inflate_into(stream, in.data.size());
            EXPECT_EQ(d.ok, 1);
            EXPECT_TRUE(d.out == in.data);
            // The stream ends exactly where the final block ends.
            tova_inflate_state s{};
            // Ten spare bytes make sure that a full buffer is not what stops the decoder.
            std::vector<uint8_t> out(in.data.size() + 10);
            s.in = stream.data();
            s.in_len = stream.size();
            s.out = out.data();
            s.out_cap = out.size();
            EXPECT_EQ(inflate_all(&s), 1);
            EXPECT_EQ(s.in_pos, stream.size());
            EXPECT_EQ(s.out_len, in.data.size());
        }
    }
}

TEST(Inflate, OutputNeverPassesItsCapacity) {
    std::vector<uint8_t> data = sample(50000, 3);
    const deflate_mode modes[] = {deflate_mode::stored, deflate_mode::fixed, deflate_mode::dynamic};
    for (deflate_mode mode : modes) {
        std::vector<uint8_t> stream = deflate_encode(data.data(), data.size(), mode);
        // Each capacity is below the 50000 bytes the stream holds, so none may succeed.
        for (size_t capacity : {size_t(0), size_t(1), data.size() / 2, data.size() - 1}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + " capacity " + std::to_string(capacity));
            // A guard byte after the buffer must stay untouched.
            std::vector<uint8_t> out(capacity + 1, 0xA5);
            tova_inflate_state s{};
            s.in = stream.data();
            s.in_len = stream.size();
            s.out = out.data();
            s.out_cap = capacity;
            EXPECT_EQ(inflate_all(&s), 0);
            EXPECT_LE(s.out_len, capacity);
            EXPECT_EQ(out[capacity], 0xA5);
        }
    }
}

TEST(Inflate, TruncatedInputFails) {
    std::vector<uint8_t> data = sample(20000, 5);
    const deflate_mode modes[] = {deflate_mode::stored, deflate_mode::fixed, deflate_mode::dynamic};
    for (deflate_mode mode : modes) {
        std::vector<uint8_t> stream = deflate_encode(data.data(), data.size(), mode);
        // Losing just the last byte has to fail too. The output has full room, so missing input is
        // the only cause.
        for (size_t cut : {size_t(0), size_t(1), stream.size() / 2, stream.size() - 1}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + " cut " + std::to_string(cut));
            std::vector<uint8_t> head(stream.begin(), stream.begin() + cut);
            EXPECT_EQ(inflate_into(head, data.size()).ok, 0);
        }
    }
}

// Streams that break one rule each.
std::vector<uint8_t> fixed_block(void (*body)(deflate_bit_writer&)) {
    // Writes the final bit and block type 1, then lets body add the codes. Body is a plain
    // function pointer, so a lambda passed here cannot capture anything.
    deflate_bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    body(w);
    return w.finish();
}

// Starts a final block of type 2. The format stores the literal/length count less 257 and the
// distance count less 1, so 0 and 0 declare 257 and 1, while hlit 30 declares 287. Body continues
// with the code-length count, stored less 4.
std::vector<uint8_t> dynamic_header(int hlit, int hdist, void (*body)(deflate_bit_writer&)) {
    deflate_bit_writer w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(uint32_t(hlit), 5);
    w.put(uint32_t(hdist), 5);
    body(w);
    return w.finish();
}

TEST(Inflate, MalformedStreamsFail) {
    struct bad {
        const char* name;
        std::vector<uint8_t> stream;
    };
    const std::vector<bad> cases = {
        {"block type 3", {0x07, 0x00, 0x00, 0x00}},
        {"stored LEN and NLEN not complements", {0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'}},
        {"stored block shorter than LEN", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}},
        {"stored header cut", {0x01, 0x03, 0x00, 0xFC}},
        {"distance before the start", fixed_block([](deflate_bit_writer& w) {
             w.put_code(257 - 256, 7);
             w.put_code(0, 5);
             w.put_code(0, 7);
         })},
        {"length symbol 286", fixed_block([](deflate_bit_writer& w) {
             w.put_code(0x30 + 'a', 8);
             // 0xC0 is the eight-bit code of symbol 280. The fixed code also has patterns for 286
             // and 287, but they stand for no length.
             w.put_code(0xC0 + 6, 8);
             w.put_code(0, 7);
         })},
        {"distance symbol 30", fixed_block([](deflate_bit_writer& w) {
             w.put_code(0x30 + 'a', 8);
             w.put_code(257 - 256, 7);
             // Five bits can spell 0 to 31, but valid distance symbols stop at 29.
             w.put_code(30, 5);
             w.put_code(0, 7);
         })},
        {"no end of block", fixed_block([](deflate_bit_writer& w) { w.put_code(0x30 + 'a', 8); })},
        {"287 literal/length codes", dynamic_header(30, 0, [](deflate_bit_writer& w) { w.put(15, 4); })},
        {"31 distance codes", dynamic_header(0, 30, [](deflate_bit_writer& w) { w.put(15, 4); })},
        {"code 16 first", dynamic_header(0, 0, [](deflate_bit_writer& w) {
             w.put(0, 4);  // four code-length lengths: 16, 17, 18, 0
             w.put(1, 3);  // 16: one bit
             w.put(0, 3);
             w.put(0, 3);
             w.put(1, 3);       // 0: one bit
             // Among codes of equal length the lower symbol comes first, so 0 gets code 0 and 16
             // gets code 1.
             w.put_code(1, 1);  // symbol 16 with nothing to repeat
             w.put(0, 2);
         })},
        {"over-subscribed code-length code", dynamic_header(0, 0, [](deflate_bit_writer& w) {
             w.put(0, 4);
             // Three symbols ask for a one-bit code, but only two such codes exist.
             w.put(1, 3);
             w.put(1, 3);
             w.put(1, 3);
             w.put(0, 3);
             // Padding, so that the input does not run out and hide the rule under test.
             w.put(0, 32);
         })},
        {"repeat past the declared lengths", dynamic_header(0, 0, [](deflate_bit_writer& w) {
             w.put(0, 4);
             w.put(0, 3);  // 16 unused
             w.put(0, 3);  // 17 unused
             w.put(1, 3);  // 18: code 1
             w.put(1, 3);  // 0: code 0
             for (int i = 0; i < 2; i++) {
                 w.put_code(1, 1);
                 w.put(127, 7);  // 138 zeros each: 276 > 258
             }
         })},
        {"end of block without a code", dynamic_header(0, 0, [](deflate_bit_writer& w) {
             // The count of lengths is right, 138 + 119 = 257 and one for distance, but all are
             // zero. Symbol 256 then has no code, and the block could never end.
             w.put(0, 4);
             w.put(0, 3);
             w.put(0, 3);
             w.put(1, 3);
             w.put(1, 3);
             w.put_code(1, 1);
             w.put(127, 7);  // 138 zeros
             w.put_code(1, 1);
             w.put(108, 7);     // 119 zeros: all 257 literal/length lengths
             w.put_code(0, 1);  // the one distance length
             w.put(0, 16);
         })},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inflate_into(c.stream, 1000).ok, 0);
    }
}

// The exact-size contract: the stream must decode to exactly the given length.
TEST(OrvaneInflate, DecodesToExactlyTheGivenSize) {
    // An empty stored block: LEN 0, NLEN 0xFFFF. A null output is accepted for size 0 but not for
    // size 1, and empty input fails even when no output is expected, as it holds no final block.
    const std::vector<uint8_t> empty_stored = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    uint8_t none[1] = {0};
    EXPECT_EQ(orvane_inflate(empty_stored.data(), empty_stored.size(), none, 0), 1);
    EXPECT_EQ(orvane_inflate(empty_stored.data(), empty_stored.size(), nullptr, 0), 1);
    EXPECT_EQ(orvane_inflate(empty_stored.data(), empty_stored.size(), none, 1), 0);
    EXPECT_EQ(orvane_inflate(nullptr, 0, none, 0), 0);
    EXPECT_EQ(orvane_inflate(empty_stored.data(), empty_stored.size(), nullptr, 1), 0);

    const std::vector<uint8_t> ten = bytes_of("0123456789");
    for (deflate_mode mode : {deflate_mode::stored, deflate_mode::fixed, deflate_mode::dynamic}) {
        SCOPED_TRACE(int(mode));
        std::vector<uint8_t> stream = deflate_encode(ten.data(), ten.size(), mode);
        std::vector<uint8_t> out(12, 0xA5);
        // Ten bytes decode only when ten are asked for: 9 lacks room for the last one, and 11 is
        // never filled.
        EXPECT_EQ(orvane_inflate(stream.data(), stream.size(), out.data(), 9), 0);
        EXPECT_EQ(out[9], 0xA5);  // no room: nothing past the ninth byte
        EXPECT_EQ(orvane_inflate(stream.data(), stream.size(), out.data(), 11), 0);
        EXPECT_EQ(orvane_inflate(stream.data(), stream.size(), out.data(), 10), 1);
        EXPECT_TRUE(std::equal(ten.begin(), ten.end(), out.begin()));
        // Bytes after the final block are not examined.
        stream.push_back(0xFF);
        EXPECT_EQ(orvane_inflate(stream.data(), stream.size(), out.data(), 10), 1);
    }

    // One literal, then length 258 at distance 1: 259 equal bytes.
    deflate_bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    w.put_code(0x30 + 'z', 8);
    w.put_code(0xC0 + (285 - 280), 8);  // length symbol 285 = 258, no extra bits
    w.put_code(0, 5);                   // distance 1
    w.put_code(0, 7);                   // end of block
    std::vector<uint8_t> run = w.finish();
    std::vector<uint8_t> out(259, 0);
    EXPECT_EQ(orvane_inflate(run.data(), run.size(), out.data(), out.size()), 1);
    EXPECT_TRUE(out == std::vector<uint8_t>(259, 'z'));
    // The stream yields 1 + 258 = 259 bytes, so this size ends inside the reference.
    EXPECT_EQ(orvane_inflate(run.data(), run.size(), out.data(), 258), 0);
}

TEST(OrvaneInflate, RefusesBrokenStreams) {
    struct bad {
        const char* name;
        std::vector<uint8_t> stream;
    };
    const std::vector<bad> cases = {
        {"stored NLEN not the complement", {0x01, 0x00, 0x00, 0xFF, 0xFE}},
        {"block type 3", {0x07, 0x00}},
        {"distance before the first byte", fixed_block([](deflate_bit_writer& w) {
             w.put_code(0x30 + 'a', 8);
             w.put_code(257 - 256, 7);  // length 3
             w.put_code(1, 5);          // distance 2, one byte written
             w.put_code(0, 7);
         })},
        {"over-subscribed literal/length lengths", dynamic_header(0, 0, [](deflate_bit_writer& w) {
             // Code-length lengths come in the format's own order, 16, 17, 18, 0, 8 and onward,
             // with symbol 1 in eighteenth place. That is why 14 + 4 = 18 are sent, with sixteen
             // zeros between the two used.
             w.put(14, 4);  // 18 code-length lengths, up to symbol 1
             w.put(1, 3);   // 16: one bit
             for (int i = 1; i < 17; i++) w.put(0, 3);
             w.put(1, 3);                    // 1: one bit (code 0; 16 is code 1)
             w.put_code(0, 1);               // length 1
             for (int i = 0; i < 42; i++) {  // 16: six more, 252 in all
                 w.put_code(1, 1);
                 w.put(3, 2);
             }
             // 1 + 42 * 6 + 4 = 257 symbols now have one-bit codes, where two would be the limit.
             w.put_code(1, 1);  // 16: four more, 257 literal/length lengths
             w.put(1, 2);
             w.put_code(0, 1);  // the distance length
             w.put(0, 32);
         })},
    };
    std::vector<uint8_t> out(1000);
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Several sizes are tried so that a wrong size is not the only reason to refuse. The
        // stored row has LEN 0, so at size 0 the length fits and the NLEN mismatch alone has to
        // fail it.
        for (size_t size : {size_t(0), size_t(1), size_t(3), out.size()})
            EXPECT_EQ(orvane_inflate(c.stream.data(), c.stream.size(), out.data(), size), 0);
    }
}

}  // namespace
