/*
 * Exercises the import engine through its bounds-checked readers, LZ77 decoder, growable buffers,
 * nested failure handling and progress reports. Each test passes a small callback to run_import,
 * which runs it inside a build and reports 1 for success, 0 for failure and -1 for a cancel,
 * together with the message and, where asked, the result. A failing engine call does not return to
 * its caller: control goes to the nearest ri_try or to the build itself, so statements after it in
 * a callback do not run. Most tests therefore carry values out through captured variables and
 * judge them once the run is over.
 */
#include "import/import_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "import/pack_build.h"
#include "support/import_harness.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// Handles length zero separately because a buffer that has never grown has a null data pointer.
bytes contents(const ri_buffer* b) { return b->length == 0 ? bytes{} : bytes(b->data, b->data + b->length); }

// ---- Range readers and cartridge pointers ----

struct reader_case {
    // One row of the table below; the name only labels a failed expectation.
    const char* name;
    // Runs inside the import with the context, the source bytes and their size.
    std::function<void(ri_context*, const uint8_t*, uint64_t)> call;
    const char* failure;  // null: must succeed
};

// The message gives the offset and length as requested, in hex. Zero prints as a bare 0, as in
// "0+0x1001".
TEST(ImportEngineReaders, RangesAreCheckedWithTheOffendingOffsetAndLength) {
    bytes source(0x1000, 0);
    // Places 78 56 34 12 in the last four bytes, so a little-endian read at 0xFFC gives 0x12345678
    // and touches the final byte.
    source[0xFFC] = 0x78;
    source[0xFFD] = 0x56;
    source[0xFFE] = 0x34;
    source[0xFFF] = 0x12;
    // Rows pair the last valid position with the first invalid one. The two near 2^64 catch a
    // check that adds offset and length: 0xffffffffffffffff + 2 wraps to 1 and 0x10 +
    // 0xffffffffffffffff wraps to 0xF, and both would look as if they were inside the source.
    const reader_case cases[] = {
        {"u32 at size-4", [](ri_context* c, const uint8_t* d, uint64_t s) { EXPECT_EQ(ri_get_u32(c, d, s, 0xFFC), 0x12345678u); }, nullptr},
        {"u32 at size-3", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_get_u32(c, d, s, 0xFFD); }, "data range outside source: 0xffd+0x4"},
        {"u16 at size-1", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_get_u16(c, d, s, 0xFFF); }, "data range outside source: 0xfff+0x2"},
        {"u8 at size", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_get_u8(c, d, s, 0x1000); }, "data range outside source: 0x1000+0x1"},
        {"i32 at size-2", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_get_i32(c, d, s, 0xFFE); }, "data range outside source: 0xffe+0x4"},
        {"empty span at size", [](ri_context* c, const uint8_t* d, uint64_t s) {
             // An empty range that starts exactly at the end is valid and still yields a pointer,
             // one past the last byte.
             const ri_bytes span = ri_span(c, d, s, 0x1000, 0);
             EXPECT_EQ(span.data, d + 0x1000);
             EXPECT_EQ(span.size, 0u);
         },
         nullptr},
        {"span one past", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_span(c, d, s, 0x1000, 1); }, "data range outside source: 0x1000+0x1"},
        {"span longer than source", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_span(c, d, s, 0, 0x1001); }, "data range outside source: 0+0x1001"},
        {"offset near 2^64", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_at(c, d, s, UINT64_MAX, 2); }, "data range outside source: 0xffffffffffffffff+0x2"},
        {"length near 2^64", [](ri_context* c, const uint8_t* d, uint64_t s) { ri_at(c, d, s, 0x10, UINT64_MAX); }, "data range outside source: 0x10+0xffffffffffffffff"},
    };
    for (const reader_case& rc : cases) {
        std::string message;
        // The reader gets the context's own source and size, so the limits tested are those a
        // converter would see.
        const int status = run_import(
            source, [&](ri_context* ctx) { rc.call(ctx, ctx->source, ctx->source_size); },
            &message);
        if (rc.failure == nullptr) {
            EXPECT_EQ(status, 1) << rc.name << ": " << message;
        } else {
            EXPECT_EQ(status, 0) << rc.name;
            EXPECT_EQ(message, rc.failure) << rc.name;
        }
    }
}

TEST(ImportEngineReaders, ValuesAreLittleEndianAndSignedOnesSignExtend) {
    // Offset 0 holds FE FF, which is 0xFFFE unsigned and -2 signed. Offset 2 holds 00 00 00 80,
    // which is 0x80000000 unsigned and INT32_MIN signed. Offset 6 holds 34 12, a positive value
    // that must stay positive.
    const bytes source = {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x34, 0x12};
    ASSERT_EQ(run_import(source, [](ri_context* ctx) {
                  const uint8_t* d = ctx->source;
                  const uint64_t s = ctx->source_size;
                  EXPECT_EQ(ri_get_u8(ctx, d, s, 0), 0xFEu);
                  EXPECT_EQ(ri_get_u16(ctx, d, s, 0), 0xFFFEu);
                  EXPECT_EQ(ri_get_i16(ctx, d, s, 0), -2);
                  EXPECT_EQ(ri_get_i16(ctx, d, s, 6), 0x1234);
                  EXPECT_EQ(ri_get_u32(ctx, d, s, 2), 0x80000000u);
                  EXPECT_EQ(ri_get_i32(ctx, d, s, 2), INT32_MIN);
              }),
              1);
}

// A pointer is valid when it lies between 0x08000000 and that base plus the image size, end
// excluded; ri_pointer returns the distance from the base. With a 0x100-byte image, 0x080000FF
// gives 0xFF and 0x08000100 is refused.
TEST(ImportEngineReaders, PointersNameOffsetsInsideTheImage) {
    struct pointer_case {
        uint32_t value;
        // The refused rows carry -1 only as a filler; it is not compared.
        int64_t offset;  // -1: refused
        const char* failure;
    };
    const pointer_case cases[] = {
        {0x08000000, 0, nullptr},
        {0x080000FF, 0xFF, nullptr},
        {0x08000100, -1, "invalid ROM pointer 0x08000100 at 0x10"},
        {0x07FFFFFF, -1, "invalid ROM pointer 0x07ffffff at 0x10"},
        {0x00000000, -1, "invalid ROM pointer 0x00000000 at 0x10"},
        {0xFFFFFFFF, -1, "invalid ROM pointer 0xffffffff at 0x10"},
    };
    for (const pointer_case& pc : cases) {
        bytes source(0x100, 0);
        std::memcpy(source.data() + 0x10, &pc.value, 4);
        std::string message;
        // Starts at a value no valid pointer can give, so the row expecting offset 0 cannot pass
        // unless ri_pointer really returned.
        uint64_t got = UINT64_MAX;
        const int status = run_import(
            source, [&](ri_context* ctx) { got = ri_pointer(ctx, ctx->source, ctx->source_size, 0x10); }, &message);
        if (pc.failure == nullptr) {
            EXPECT_EQ(status, 1) << message;
            EXPECT_EQ(got, static_cast<uint64_t>(pc.offset));
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(message, pc.failure);
        }
    }
    std::string message;
    // A pointer at 0xFE would need bytes up to 0x101 of a 0x100-byte source, so the read fails
    // before any pointer value is judged.
    EXPECT_EQ(run_import(
                  bytes(0x100, 0), [](ri_context* ctx) { ri_pointer(ctx, ctx->source, ctx->source_size, 0xFE); },
                  &message),
              0);
    EXPECT_EQ(message, "data range outside source: 0xfe+0x4");
}

TEST(ImportEngineReaders, CartridgePointersAcrossTheWholeImage) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    // 0x3FFFFF is the last byte of the 4 MiB image, the highest offset a pointer may name.
    ASSERT_TRUE(cart_plant_pointer(cart, 0x200, 0x3FFFFF));
    ASSERT_TRUE(cart_plant_u32(cart, 0x204, 0x08400000));  // one past the 4 MiB image
    std::string message;
    uint64_t last = 0;
    EXPECT_EQ(run_import(
                  cart.bytes,
                  [&](ri_context* ctx) {
                      // Read first, because the next call ends the callback; the value left in
                      // last shows that the failure came from the second pointer.
                      last = ri_pointer(ctx, ctx->source, ctx->source_size, 0x200);
                      ri_pointer(ctx, ctx->source, ctx->source_size, 0x204);
                  },
                  &message),
              0);
    EXPECT_EQ(last, 0x3FFFFFu);
    EXPECT_EQ(message, "invalid ROM pointer 0x08400000 at 0x204");
}

// ---- LZ77 ----

struct lz77_case {
    const char* name;
    bytes block;  // placed after three filler bytes, so the header sits at 0x3
    // Null in the rows that must fail. It is compared as a C string, so the expected output cannot
    // contain a zero byte.
    const char* decoded;
    // Null when the block must decode. The offset in each message is that of the block header, not
    // of the byte where decoding stopped.
    const char* failure;
};

// A block is 0x10, a 24-bit little-endian length, then flag bytes read from the top bit down. A
// clear bit means one literal; a set bit means two bytes holding length minus 3 in the top four
// bits and distance minus 1 in the other twelve. Flags 0x10 with 'a' 'b' 'c' 00 02 give three
// literals, then 3 bytes from 3 back: "abcabc".
TEST(ImportEngineLz77, DecodesAndRefusesBlocks) {
    // In the long valid row, 8 literals are followed by eight matches of 18 bytes at distance 8,
    // reaching 152. The next flags 0xE0 add two full matches for 188 and a third that is cut to 12
    // bytes at 200. In the long refused row, FF FF asks for distance 4096 when only 8 bytes exist.
    const lz77_case cases[] = {
        {"literals", {0x10, 5, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e'}, "abcde", nullptr},
        {"flag byte announcing eight literals for five",
         {0x10, 5, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         "abcde",
         nullptr},
        {"back reference to the very start", {0x10, 6, 0, 0, 0x10, 'a', 'b', 'c', 0x00, 0x02}, "abcabc", nullptr},
        {"overlapping copy repeats the pattern", {0x10, 10, 0, 0, 0x40, 'x', 0x60, 0x00}, "xxxxxxxxxx", nullptr},
        {"overlapping copy of two bytes", {0x10, 7, 0, 0, 0x20, 'a', 'b', 0x20, 0x01}, "abababa", nullptr},
        {"match running past the length stops there", {0x10, 4, 0, 0, 0x40, 'x', 0xF0, 0x00}, "xxxx", nullptr},
        {"empty block", {0x10, 0, 0, 0}, "", nullptr},
        {"wrong type byte", {0x11, 5, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e'}, nullptr, "invalid LZ77 header at 0x3"},
        {"header cut short", {0x10, 5, 0}, nullptr, "invalid LZ77 header at 0x3"},
        {"no flag byte", {0x10, 5, 0, 0}, nullptr, "truncated LZ77 flags at 0x3"},
        {"no second flag byte", {0x10, 9, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, nullptr, "truncated LZ77 flags at 0x3"},
        {"truncated literal", {0x10, 5, 0, 0, 0x00, 'a', 'b'}, nullptr, "truncated LZ77 literal at 0x3"},
        {"16 MiB announced by a short stream", {0x10, 0xFF, 0xFF, 0xFF, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, nullptr, "truncated LZ77 flags at 0x3"},
        {"truncated match", {0x10, 6, 0, 0, 0x10, 'a', 'b', 'c', 0x00}, nullptr, "truncated LZ77 match at 0x3"},
        {"first match refers past the start", {0x10, 3, 0, 0, 0x80, 0x00, 0x00}, nullptr, "invalid LZ77 distance at 0x3"},
        {"match one byte further back than produced", {0x10, 6, 0, 0, 0x10, 'a', 'b', 'c', 0x00, 0x03}, nullptr, "invalid LZ77 distance at 0x3"},
        // Long streams: whole flag bytes far from both ends, then the last steps near the end.
        {"long stream of full matches, the last one cut",
         {0x10, 200, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07,
          0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07, 0xE0, 0xF0, 0x07, 0xF0, 0x07, 0xF0, 0x07},
         "abcdefghabcdefghabcdefghabcdefghabcdefgh"
         "abcdefghabcdefghabcdefghabcdefghabcdefgh"
         "abcdefghabcdefghabcdefghabcdefghabcdefgh"
         "abcdefghabcdefghabcdefghabcdefghabcdefgh"
         "abcdefghabcdefghabcdefghabcdefghabcdefgh",
         nullptr},
        {"long stream referring further back than produced",
         {0x10, 200, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x80, 0xFF, 0xFF,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         nullptr,
         "invalid LZ77 distance at 0x3"},
    };
    for (const lz77_case& lc : cases) {
        // The filler moves the header away from offset 0, so a decoder that ignored its offset
        // argument would read 0xEE and fail.
        bytes source = {0xEE, 0xEE, 0xEE};
        source.insert(source.end(), lc.block.begin(), lc.block.end());
        std::string message;
        // Filled only if the decoder returns, so it is compared only in the rows that succeed.
        bytes out;
        const int status = run_import(
            source,
            [&](ri_context* ctx) { out = contents(ri_lz77(ctx, ctx->source, ctx->source_size, 3)); }, &message);
        if (lc.failure == nullptr) {
            EXPECT_EQ(status, 1) << lc.name << ": " << message;
            EXPECT_EQ(std::string(out.begin(), out.end()), lc.decoded) << lc.name;
        } else {
            EXPECT_EQ(status, 0) << lc.name;
            EXPECT_EQ(message, lc.failure) << lc.name;
        }
    }
}

TEST(ImportEngineLz77, OutputBufferIsAllocatedOnceAtAPowerOfTwo) {
    // One literal, then references of 18 bytes: the sixth stops at 100 and the seventh flag bit is never read.
    const bytes block = {0x10, 100, 0, 0, 0x7F, 'z', 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00,
                         0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00};
    // One literal and five references of 18 bytes make 91; the sixth supplies the last 9.
    EXPECT_EQ(run_import(block, [](ri_context* ctx) {
                  ri_buffer* out = ri_lz77(ctx, ctx->source, ctx->source_size, 0);
                  EXPECT_EQ(out->length, 100u);
                  // 128 is the smallest power of two that holds the 100 bytes announced in the
                  // header.
                  EXPECT_EQ(out->capacity, 128u);
                  EXPECT_EQ(bytes(out->data, out->data + 100), bytes(100, 'z'));
              }),
              1);
}

TEST(ImportEngineLz77, ASecondDecodeOfOneBlockIsAnIndependentCopy) {
    // "abc" then a reference repeating it: "abcabcabc".
    const bytes block = {0x10, 9, 0, 0, 0x10, 'a', 'b', 'c', 0x50, 0x02};
    EXPECT_EQ(run_import(block, [&](ri_context* ctx) {
                  ri_buffer* first = ri_lz77(ctx, ctx->source, ctx->source_size, 0);
                  ASSERT_EQ(contents(first), bytes({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
                  // If decodes shared storage, this edit would show up as an 'X' in the second
                  // result.
                  first->data[0] = 'X';  // a converter's own edit of its buffer
                  // Freed before decoding again, so the second result cannot depend on the first
                  // buffer still being alive.
                  ri_buf_free(ctx, first);
                  ri_buffer* second = ri_lz77(ctx, ctx->source, ctx->source_size, 0);
                  EXPECT_EQ(contents(second), bytes({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
                  EXPECT_EQ(second->capacity, 64u);  // as the first decode reserved
                  // Other bytes at the same offset are decoded from themselves.
                  bytes other = block;
                  // Index 5 is the first literal, after four header bytes and one flag byte, and
                  // the reference repeats the change through the output.
                  other[5] = 'x';
                  EXPECT_EQ(contents(ri_lz77(ctx, other.data(), other.size(), 0)),
                            bytes({'x', 'b', 'c', 'x', 'b', 'c', 'x', 'b', 'c'}));
                  // Going back to the first source after decoding the altered one must give the
                  // original text again.
                  EXPECT_EQ(contents(ri_lz77(ctx, ctx->source, ctx->source_size, 0)), contents(second));
              }),
              1);
}

TEST(ImportEngineLz77, RoundTripsThroughTheFixtureEncoderInsideACartridge) {
    // Noise, a stretch that can only be found exactly 4096 bytes back, and runs.
    bytes decoded(6596);
    // A fixed seed makes the noise the same in each run; the unsigned arithmetic wraps at 32 bits
    // by definition.
    uint32_t state = 12345;
    for (size_t i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes a middle byte, because the low bits of such a generator repeat after short periods
        // and would compress.
        decoded[i] = static_cast<uint8_t>(state >> 16);
    }
    // 4096 is the largest distance a reference can express, 0xFFF plus 1, so this covers the limit
    // in both encoder and decoder.
    for (size_t i = 4096; i < 6096; ++i) decoded[i] = decoded[i - 4096];
    // Integer division changes the value once per 50 bytes, which gives runs of the values 121 to
    // 131.
    for (size_t i = 6096; i < 6596; ++i) decoded[i] = static_cast<uint8_t>(i / 50);
    synthetic_cartridge cart = synthetic_cartridge_make();
    size_t encoded = 0;
    ASSERT_TRUE(cart_plant_lz77(cart, 0x10000, decoded, &encoded));
    // The noise takes about 4096 literals and 512 flag bytes, 4608 in all, so the bound leaves
    // fewer than 400 bytes for the other 2500.
    EXPECT_LT(encoded, 5000u);  // the repeated stretch went out as references
    bytes out;
    std::string message;
    ASSERT_EQ(run_import(
                  cart.bytes,
                  [&](ri_context* ctx) { out = contents(ri_lz77(ctx, ctx->source, ctx->source_size, 0x10000)); },
                  &message),
              1)
        << message;
    EXPECT_EQ(out, decoded);
}

// ---- Buffers and writers ----

TEST(ImportEngineBuffers, GrowByDoublingFrom64) {
    // Works on an empty source, since buffers do not depend on the cartridge bytes.
    ASSERT_EQ(run_import({}, [](ri_context* ctx) {
                  ri_buffer* b = ri_buf(ctx);
                  // A new buffer owns no storage; the first write allocates it.
                  EXPECT_EQ(b->data, nullptr);
                  EXPECT_EQ(b->capacity, 0u);
                  ri_u8(ctx, b, 1);
                  EXPECT_EQ(b->capacity, 64u);
                  // 1 + 64 bytes is one more than the first 64 hold, which forces exactly one
                  // doubling.
                  ri_put_zero(ctx, b, 64);
                  EXPECT_EQ(b->length, 65u);
                  EXPECT_EQ(b->capacity, 128u);
                  // The argument is the total capacity wanted, not an addition to the length: 65 +
                  // 1000 would have needed 2048. The length stays as it was.
                  ri_reserve(ctx, b, 1000);
                  EXPECT_EQ(b->capacity, 1024u);
                  EXPECT_EQ(b->length, 65u);

                  ri_buffer* z = ri_buf_zero(ctx, 100);
                  EXPECT_EQ(z->length, 100u);
                  EXPECT_EQ(z->capacity, 128u);
                  EXPECT_EQ(contents(z), bytes(100, 0));
                  // Length zero allocates nothing, so the data pointer may be null even for a
                  // buffer made by ri_buf_zero.
                  ri_buffer* none = ri_buf_zero(ctx, 0);
                  EXPECT_EQ(none->data, nullptr);
                  EXPECT_EQ(none->capacity, 0u);
                  ri_buffer* small = ri_buf_zero(ctx, 3);
                  EXPECT_EQ(small->capacity, 64u);
              }),
              1);
}

TEST(ImportEngineBuffers, WritersAppendLittleEndian) {
    ASSERT_EQ(run_import({}, [](ri_context* ctx) {
                  ri_buffer* b = ri_buf(ctx);
                  // Values wider than the field keep their low bits: 0x1FF is stored as FF and
                  // 0x12345 as 45 23.
                  ri_u8(ctx, b, 0x1FF);
                  ri_u16(ctx, b, 0x12345);
                  ri_u32(ctx, b, 0xA1B2C3D4);
                  ri_i16(ctx, b, -2);
                  ri_i32(ctx, b, -1);
                  // The first number is the count of values, and each value is written as 32 bits
                  // whatever its sign.
                  ri_words(ctx, b, 3, 1, 0x01020304u, -1);
                  ri_put(ctx, b, "ok", 2);
                  EXPECT_EQ(contents(b), (bytes{0xFF, 0x45, 0x23, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF,
                                                0xFF, 'o', 'k'}));
                  const ri_bytes view = ri_view(b);
                  // The view shares the buffer's storage and does not copy it, so it should be
                  // taken after the last append, which may move the data.
                  EXPECT_EQ(view.data, b->data);
                  EXPECT_EQ(view.size, 27u);

                  // Three bytes become 6 and then 12. Each append must use the length from before
                  // the call, not the one it is changing.
                  ri_buffer* copy = ri_buf_copy(ctx, b->data, 3);
                  ri_put_buf(ctx, copy, copy);  // appending a buffer to itself survives the reallocation
                  ri_put_buf(ctx, copy, copy);
                  EXPECT_EQ(contents(copy), (bytes{0xFF, 0x45, 0x23, 0xFF, 0x45, 0x23, 0xFF, 0x45, 0x23, 0xFF, 0x45,
                                                   0x23}));
              }),
              1);
}

// Growing by ri_resize promises zero bytes, even where the storage held earlier data.
TEST(ImportEngineBuffers, ResizeZeroesWhatItGrowsEvenAfterShrinking) {
    ASSERT_EQ(run_import({}, [](ri_context* ctx) {
                  ri_buffer* b = ri_buf(ctx);
                  ri_words(ctx, b, 2, 0xAAAAAAAAu, 0xAAAAAAAAu);
                  // Shrinks from 8 bytes to 2 but keeps the storage, so old 0xAA bytes may still
                  // lie beyond the new length when it grows to 6.
                  ri_resize(ctx, b, 2);
                  EXPECT_EQ(b->capacity, 64u);
                  ri_resize(ctx, b, 6);
                  EXPECT_EQ(contents(b), (bytes{0xAA, 0xAA, 0, 0, 0, 0}));
              }),
              1);
}

// Patches may only overwrite bytes already written; they never extend the buffer.
TEST(ImportEngineBuffers, PatchesStayInsideTheBuffer) {
    struct patch_case {
        const char* name;
        std::function<void(ri_context*, ri_buffer*)> call;
        const char* failure;
    };
    // The buffer has length 8 and capacity 64, so offset 8 separates a check on the length from
    // one on the capacity. For the far row, 0xfffffffffffffffe + 4 wraps to 2, which a check on
    // the plain sum would accept.
    const patch_case cases[] = {
        {"u16 at the last two bytes", [](ri_context* c, ri_buffer* b) { ri_set_u16(c, b, 6, 0xBEEF); }, nullptr},
        {"u32 at the last four bytes", [](ri_context* c, ri_buffer* b) { ri_set_u32(c, b, 4, 0xDEADBEEF); }, nullptr},
        {"u16 one byte past", [](ri_context* c, ri_buffer* b) { ri_set_u16(c, b, 7, 1); }, "buffer patch outside data: 0x7+0x2"},
        {"u32 across the end", [](ri_context* c, ri_buffer* b) { ri_set_u32(c, b, 5, 1); }, "buffer patch outside data: 0x5+0x4"},
        {"u32 far beyond", [](ri_context* c, ri_buffer* b) { ri_set_u32(c, b, UINT64_MAX - 1, 1); },
         "buffer patch outside data: 0xfffffffffffffffe+0x4"},
        {"u16 within capacity but past the length", [](ri_context* c, ri_buffer* b) { ri_set_u16(c, b, 8, 1); },
         "buffer patch outside data: 0x8+0x2"},
    };
    for (const patch_case& pc : cases) {
        std::string message;
        bytes out;
        const int status = run_import(
            {}, [&](ri_context* ctx) {
                ri_buffer* b = ri_buf_zero(ctx, 8);
                pc.call(ctx, b);
                // Reached only when the patch succeeded, as a refused one leaves the callback at
                // once.
                out = contents(b);
            },
            &message);
        if (pc.failure == nullptr) {
            EXPECT_EQ(status, 1) << pc.name << ": " << message;
        } else {
            EXPECT_EQ(status, 0) << pc.name;
            EXPECT_EQ(message, pc.failure) << pc.name;
        }
    }
    // The table looks only at status and message, so this run checks the bytes themselves,
    // including the untouched pair between the two patches.
    bytes out;
    ASSERT_EQ(run_import({}, [&](ri_context* ctx) {
                  ri_buffer* b = ri_buf_zero(ctx, 8);
                  ri_set_u32(ctx, b, 0, 0xDEADBEEF);
                  ri_set_u16(ctx, b, 6, 0xBEEF);
                  out = contents(b);
              }),
              1);
    EXPECT_EQ(out, (bytes{0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0xEF, 0xBE}));
}

TEST(ImportEngineBuffers, GrowthLimitsFailTheImport) {
    std::string message;
    // A request for 2^63 bytes must end as an import failure with a message, not as an attempted
    // allocation.
    EXPECT_EQ(run_import(
                  {}, [](ri_context* ctx) { ri_reserve(ctx, ri_buf(ctx), uint64_t{1} << 63); }, &message),
              0);
    EXPECT_EQ(message, "importer buffer too large");
    EXPECT_EQ(run_import(
                  {}, [](ri_context* ctx) {
                      ri_buffer* b = ri_buf_copy(ctx, "abcd", 4);
                      // Adding 2 to this length wraps to 0, which would seem to fit the existing
                      // storage, so the overflow has to be noticed before the sizes are compared.
                      b->length = UINT64_MAX - 1;  // pretend: no real block is ever this long
                      ri_put(ctx, b, "xy", 2);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "importer buffer too large");
    // The stated count is checked against the number of values passed, so a miscount fails the
    // import instead of writing a value nobody supplied.
    EXPECT_EQ(run_import(
                  {}, [](ri_context* ctx) { ri_words(ctx, ri_buf(ctx), 3, 1, 2); }, &message),
              0);
    EXPECT_EQ(message, "ri_words count 3 does not match 2 values");
}

// ---- Failure, nesting, progress ----

TEST(ImportEngineFailure, AFailingImportFreesEveryBufferAndReturnsNoPack) {
    // Leak-checked under the sanitizers: every buffer below must be freed by the build.
    synthetic_cartridge cart = synthetic_cartridge_make();
    // Plants 300 equal bytes, so that a decoded buffer is also outstanding when the import fails.
    ASSERT_TRUE(cart_plant_lz77(cart, 0x400, bytes(300, 7)));
    tova_rom_import_result result{};
    std::string message;
    EXPECT_EQ(run_import(
                  cart.bytes,
                  [](ri_context* ctx) {
                      // The 300 sections have sizes from 13 to 3900 bytes, so both minimum-size
                      // and larger allocations must be released.
                      for (uint32_t i = 1; i <= 300; ++i) {
                          ri_buffer* b = ri_buf_zero(ctx, i * 13);
                          ri_section(ctx, 15, i, 1, b);  // the registry grows past its first 256
                      }
                      // Freed by hand before the failure, so the final cleanup must not free it a
                      // second time.
                      ri_buffer* freed = ri_buf_copy(ctx, "gone", 4);
                      ri_buf_free(ctx, freed);
                      // Null is accepted and does nothing.
                      ri_buf_free(ctx, nullptr);
                      // The returned pointer is dropped and no section takes the buffer, so only
                      // the context can still find and free it.
                      ri_lz77(ctx, ctx->source, ctx->source_size, 0x400);
                      // The offset equals the size, so this read fails on purpose, after the
                      // allocations above.
                      ri_get_u32(ctx, ctx->source, ctx->source_size, ctx->source_size);
                  },
                  &message, &result),
              0);
    EXPECT_EQ(message, "data range outside source: 0x400000+0x4");
    // A failed build hands out nothing, so the test has no result to free here.
    EXPECT_EQ(result.bytes, nullptr);
    EXPECT_EQ(result.size, 0u);
    EXPECT_EQ(result.section_count, 0u);
}

TEST(ImportEngineFailure, MessagesAreTruncatedOrDroppedWithoutHarm) {
    // The source is empty, so the read at 0x10 fails in each call. The lambda captures nothing,
    // which lets it convert to a plain group function.
    static constexpr ri_group_fn groups[] = {
        [](ri_context* ctx) { ri_get_u8(ctx, ctx->source, ctx->source_size, 0x10); },
    };
    tova_rom_import_result result{};
    char small[8];
    EXPECT_EQ(ri_build_steps(nullptr, 0, groups, 1, nullptr, nullptr, nullptr, &result, small, sizeof small), 0);
    // Seven characters and the terminator fill the 8-byte buffer.
    EXPECT_STREQ(small, "data ra");
    // With no message buffer at all, the status is the only sign of failure.
    EXPECT_EQ(ri_build_steps(nullptr, 0, groups, 1, nullptr, nullptr, nullptr, &result, nullptr, 0), 0);
    EXPECT_EQ(result.bytes, nullptr);
}

// Carries results out of the nested units, which are plain functions without captures and reach it
// only through the void pointer.
struct nesting_log {
    char outer[64];
    char inner[64];
    // Starts at a value that none of the statuses here use, so a unit that never ran cannot be
    // taken for one that failed.
    int inner_status = -5;
    bool after_inner_fail = false;
    bool after_outer_fail = false;
};

TEST(ImportEngineTry, NestedUnitsCatchTheirOwnFailuresAndRestoreTheOuterCatch) {
    nesting_log log{};
    std::string message;
    tova_rom_import_result result{};
    const int status = run_import(
        {}, [&](ri_context* ctx) {
            // Marks the outer buffer, so a write by the inner failure would be noticed before the
            // outer unit itself fails.
            std::strcpy(log.outer, "keep");
            // Returns 0 when the unit fails and 1 when it finishes; the failure text goes to the
            // buffer given with that call.
            const int outer = ri_try(
                ctx, [](ri_context* c, void* arg) {
                    auto* l = static_cast<nesting_log*>(arg);
                    l->inner_status = ri_try(
                        c, [](ri_context* c2, void*) {
                            // Registered before the failure on purpose: ri_try stops the unit but
                            // does not undo what it did.
                            ri_section(c2, 15, 7, 1, ri_buf_copy(c2, "kept", 4));
                            ri_fail(c2, "inner failed %u", 7u);
                        },
                        nullptr, l->inner, sizeof l->inner);
                    // Still here, and the outer message buffer is untouched by the inner failure.
                    EXPECT_STREQ(l->outer, "keep");
                    l->after_inner_fail = true;
                    ri_fail(c, "outer failed");
                },
                &log, log.outer, sizeof log.outer);
            EXPECT_EQ(outer, 0);
            log.after_outer_fail = true;
            // A unit that succeeds right after a failed one shows that the catch state was
            // restored and can be used again.
            EXPECT_EQ(ri_try(
                          ctx, [](ri_context*, void*) {}, nullptr, log.inner, sizeof log.inner),
                      1);
            // Only the build's own catch is left once the nested units are done; a higher number
            // would mean a unit was not removed.
            EXPECT_EQ(ctx->catch_depth, 1u);
        },
        &message, &result);
    EXPECT_EQ(status, 1) << message;
    EXPECT_EQ(log.inner_status, 0);
    EXPECT_STREQ(log.inner, "inner failed 7");
    EXPECT_STREQ(log.outer, "outer failed");
    EXPECT_TRUE(log.after_inner_fail);
    EXPECT_TRUE(log.after_outer_fail);
    // Failures that were caught do not appear in the message of an import that succeeds.
    EXPECT_EQ(message, "");
    // What the failed unit registered stays registered.
    EXPECT_EQ(result.section_count, 1u);
    // A successful result is owned by the caller, so it is released here.
    tova_rom_import_free(&result);

    // After a caught failure, a failure at the top ends the whole import in the build's buffer.
    char inner[32];
    EXPECT_EQ(run_import(
                  {}, [&](ri_context* ctx) {
                      ri_try(
                          ctx, [](ri_context* c, void*) { ri_fail(c, "unit"); }, nullptr, inner, sizeof inner);
                      // Outside a unit there is no inner catch, so this must reach the build's
                      // message and leave the text from the earlier unit alone.
                      ri_fail(ctx, "top %s", "level");
                  },
                  &message),
              0);
    EXPECT_EQ(message, "top level");
    EXPECT_STREQ(inner, "unit");
}

struct progress_log {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // The default never equals a step number used here, so a log cancels only if a test sets this.
    uint64_t cancel_at = UINT64_MAX;
    bool reached_end = false;
};

// Records the call before answering, so the step that cancels is in the list too. A nonzero return
// asks for the cancel.
int record_progress(void* user, uint64_t done, uint64_t total) {
    auto* log = static_cast<progress_log*>(user);
    log->calls.emplace_back(done, total);
    return done == log->cancel_at ? 1 : 0;
}

TEST(ImportEngineProgress, StepsReachTheCallbackAndACancelEndsTheWholeImport) {
    // Builds a callback that reports steps 0, 1 and 2 of 3. It keeps only the pointer, so the log
    // must outlive the run.
    const auto steps = [](progress_log* log) {
        return [log](ri_context* ctx) {
            for (uint64_t i = 0; i < 3; ++i) ri_step(ctx, i, 3);
            // Set after the loop, so it stays false when a step ends the import.
            log->reached_end = true;
        };
    };
    progress_log run{};
    EXPECT_EQ(run_import({}, steps(&run), nullptr, nullptr, record_progress, &run), 1);
    EXPECT_EQ(run.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(run.reached_end);

    progress_log cancel{};
    // Step 0 goes through and step 1 cancels, which makes two recorded calls and leaves step 2
    // unreported.
    cancel.cancel_at = 1;
    std::string message;
    tova_rom_import_result result{};
    EXPECT_EQ(run_import(
                  {}, [&](ri_context* ctx) {
                      // Gives the cancelled import a section to discard, so the null result below
                      // is not just the result of an empty build.
                      ri_section(ctx, 15, 1, 1, ri_buf_copy(ctx, "x", 1));
                      steps (&cancel)(ctx);
                  },
                  &message, &result, record_progress, &cancel),
              -1);
    EXPECT_EQ(message, "import cancelled");
    EXPECT_EQ(cancel.calls.size(), 2u);
    EXPECT_FALSE(cancel.reached_end);
    EXPECT_EQ(result.bytes, nullptr);

    // Without a callback, steps do nothing.
    progress_log quiet{};
    EXPECT_EQ(run_import({}, steps(&quiet)), 1);
    EXPECT_TRUE(quiet.reached_end);
}

// ri_try contains ordinary failures but not a cancel: it notes the message in its own buffer and
// then passes the cancel on, so the build still ends with -1.
TEST(ImportEngineProgress, ACancelInsideACaughtUnitIsRaisedAgain) {
    progress_log log{};
    // The unit's only step reports 0, so that first call cancels.
    log.cancel_at = 0;
    char inner[64] = "";
    bool after_try = false;
    std::string message;
    EXPECT_EQ(run_import(
                  {}, [&](ri_context* ctx) {
                      ri_try(
                          ctx, [](ri_context* c, void*) { ri_step(c, 0, 1); }, nullptr, inner, sizeof inner);
                      after_try = true;
                  },
                  &message, nullptr, record_progress, &log),
              -1);
    // Stays false because ri_try does not return after a cancel, unlike after a failure.
    EXPECT_FALSE(after_try);
    EXPECT_STREQ(inner, "import cancelled");
    EXPECT_EQ(message, "import cancelled");
}

}  // namespace
