// Normalising dumps into big-endian order and decoding MIO0 blocks, through the import engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_tundrel/tndl_bytes.h"
#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

namespace {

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
    d.status = run_import(block, [&](ri_context* ctx) {
        ri_buffer* out = tndl_mio0_block(ctx, block.data(), block.size(), &d.consumed);
        d.bytes.assign(out->data, out->data + out->length);
    }, &d.message);
    return d;
}

}  // namespace

TEST(TundrelBytes, BigEndianReads) {
    const uint8_t b[4] = {0xFF, 0xFE, 0x12, 0x34};
    EXPECT_EQ(tndl_be16(b), 0xFFFEu);
    EXPECT_EQ(tndl_be32(b), 0xFFFE1234u);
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
        }), 1) << order;
        EXPECT_EQ(normal, t7b) << order;
    }
    // The little-endian word order, spelled out.
    const std::vector<uint8_t> t7q = tundrel_in_order(t7b, 3);
    EXPECT_EQ(std::vector<uint8_t>(t7q.begin(), t7q.begin() + 8),
              (std::vector<uint8_t>{0x40, 0x12, 0x37, 0x80, 4, 3, 2, 1}));
}

TEST(TundrelBytes, NormalisingRefusesUnknownOrdersAndTruncatedWords) {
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
        EXPECT_EQ(run_import(c.bytes, [&](ri_context* ctx) { tndl_normalize(ctx, c.bytes.data(), c.bytes.size()); },
                             &message), 0) << c.what;
        EXPECT_EQ(message, "TNDL: invalid T7Q byte order or truncated word") << c.what;
    }
    // 12 MiB + 2 bytes in a known order.
    std::vector<uint8_t> image(TUNDREL_IMAGE_SIZE + 2, 0);
    image[0] = 0x40, image[1] = 0x12, image[2] = 0x37, image[3] = 0x80;
    std::string message;
    EXPECT_EQ(run_import(image, [&](ri_context* ctx) { tndl_normalize(ctx, image.data(), image.size()); }, &message), 0);
    EXPECT_EQ(message, "TNDL: invalid T7Q byte order or truncated word");
}

TEST(TundrelMio0, LiteralsAndReferencesDecode) {
    // Hand-made: literal 'A', reference distance 1 length 18, literal 'B'.
    std::vector<uint8_t> b = header(20, 20, 22);
    b.insert(b.end(), {0xA0, 0, 0, 0});  // flags 1, 0, 1
    b.insert(b.end(), {0xF0, 0x00});     // length 18, distance 1
    b.insert(b.end(), {'A', 'B'});
    const decoded d = decode(b);
    ASSERT_EQ(d.status, 1) << d.message;
    std::vector<uint8_t> expected(20, 'A');
    expected[19] = 'B';
    EXPECT_EQ(d.bytes, expected);
    EXPECT_EQ(d.consumed, 24u);

    // A repeating pattern: distance 2 shorter than length 5.
    std::vector<uint8_t> p = header(7, 20, 22);
    p.insert(p.end(), {0xC0, 0, 0, 0});  // literal, literal, reference
    p.insert(p.end(), {0x20, 0x01});     // length 5, distance 2
    p.insert(p.end(), {'x', 'y'});
    const decoded q = decode(p);
    ASSERT_EQ(q.status, 1) << q.message;
    EXPECT_EQ(std::string(q.bytes.begin(), q.bytes.end()), "xyxyxyx");

    // The fixture's encoders round-trip through the decoder.
    std::vector<uint8_t> data(3000);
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
    const auto with = [](std::vector<uint8_t> b, std::initializer_list<uint8_t> rest) {
        b.insert(b.end(), rest);
        return b;
    };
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
    const std::vector<uint8_t> short_header = {'M', 'I', 'O', '0', 0, 0};
    EXPECT_EQ(run_import(short_header, [&](ri_context* ctx) { tndl_mio0(ctx, short_header.data(), short_header.size()); },
                         &message), 0);
    EXPECT_EQ(message.rfind("data range outside source", 0), 0u) << message;
}

TEST(TundrelMio0, NextBlockIsTheFollowingFourByteBoundary) {
    // A block at 0x1000 whose literal stream ends at 0x235: 485 literals after 64 flag bytes.
    std::vector<uint8_t> data(485, 7);
    std::vector<uint8_t> block = tundrel_mio0_literal(data);
    ASSERT_EQ(block.size() % 4, 1u);
    std::vector<uint8_t> source(0x2000, 0);
    std::copy(block.begin(), block.end(), source.begin() + 0x1000);
    std::string message;
    uint64_t next = 0;
    ASSERT_EQ(run_import(source, [&](ri_context* ctx) { next = tndl_mio0_next(ctx, 0x1000); }, &message), 1) << message;
    EXPECT_EQ(block.size(), 0x235u);
    EXPECT_EQ(next, 0x1238u);
    // A block ending on a multiple of 4 gives its end.
    std::vector<uint8_t> even = tundrel_mio0_literal(std::vector<uint8_t>(484, 7));
    std::copy(even.begin(), even.end(), source.begin() + 0x1000);
    ASSERT_EQ(run_import(source, [&](ri_context* ctx) { next = tndl_mio0_next(ctx, 0x1000); }), 1);
    EXPECT_EQ(next, 0x1234u);
    EXPECT_EQ(run_import(source, [&](ri_context* ctx) { tndl_mio0_next(ctx, 0x2000); }, &message), 0);
    EXPECT_EQ(message, "TNDL: MIO0 block outside the cartridge");
}
