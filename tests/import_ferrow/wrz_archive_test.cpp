/*
 * Checks three readers on bytes built in memory: LZ77 decompression, the QOBX archive with its
 * file table, and BMG message text. Each has a helper that calls it inside run_import and returns
 * the failure line, so one table of cases can hold valid and malformed input side by side. The
 * archive tests depend on the decompressor too, since wrz_qobx accepts an archive either plain or
 * compressed. Many of the malformed files are a valid one with a few bytes patched, which keeps
 * the fault to a single field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_ferrow/wrz_archive.h"
#include "support/ferrow_cartridge.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

std::vector<uint8_t> no_source{0};

// Takes ints so that characters and numbers can be mixed in one list; each value is cut to its low
// 8 bits.
std::vector<uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Decompresses with the archive limit; returns the failure line or "" with the output in *out.
std::string lz77(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out = nullptr, uint64_t limit = 0x1000000) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            ri_buffer* decoded = wrz_lz77(ctx, stream.data(), stream.size(), limit, "s.lz");
            // The copy happens only after decoding has returned, so a stream that fails leaves
            // *out as it was.
            if (out != nullptr) out->assign(decoded->data, decoded->data + decoded->length);
        },
        &message);
    return message;
}

std::string open_archive(const std::vector<uint8_t>& bytes, std::vector<std::string>* paths = nullptr) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            wrz_file_table table;
            wrz_qobx(&table, ctx, bytes.data(), bytes.size(), "data/t.carc");
            EXPECT_STREQ(table.name, "data/t.carc");
            // Paths are appended in row order, which lets a test check the order of the table as
            // well as its names.
            if (paths != nullptr)
                for (uint64_t i = 0; i < table.count; ++i) paths->push_back(table.rows[i].path);
        },
        &message);
    return message;
}

std::string message_text(const std::vector<uint8_t>& file, uint32_t index, size_t capacity,
                         const std::vector<wrz_glyph_substitute>& substitutes = {}) {
    std::string message;
    std::string text;
    run_import(
        no_source, [&](ri_context* ctx) {
            wrz_bmg_view view;
            wrz_bmg(&view, ctx, file.data(), file.size(), "m.bmg");
            // The fill of 'x' means the text read back ends only where wrz_bmg_ascii has written a
            // terminator. The capacity passed on is one less than the size of this buffer.
            std::vector<char> out(capacity + 1, 'x');
            wrz_bmg_ascii(ctx, &view, index, substitutes.data(), substitutes.size(), out.data(), capacity);
            text = out.data();
        },
        &message);
    // The leading "=" keeps decoded text apart from a failure line, even when the text is empty.
    return message.empty() ? "=" + text : message;
}

}  // namespace

TEST(WrzLz77, DecodesBothTypesAndRefusesBadStreams) {
    const std::vector<uint8_t> abc{'a', 'b', 'c', 'd'};
    std::vector<uint8_t> thirty_two(32);
    for (size_t i = 0; i < thirty_two.size(); ++i) thirty_two[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> x0x111 = [] {
        // One literal and a reference of 0x111 bytes, the shortest length the four-byte form can
        // express.
        std::vector<uint8_t> v(1 + 0x111, 'x');
        return v;
    }();
    // A flag byte covers eight tokens from its top bit down, and a set bit marks a reference: 0x20
    // is two literals, then a reference. In type 0x10 the bytes 0x20 0x01 mean length 2 + 3 = 5
    // and distance 1 + 1 = 2, so "ab" grows to the 7 bytes "abababa". Type 0x11 picks its form by
    // the first four bits: 3 means length 4, 0 starts a three-byte form with lengths from 0x11,
    // and 1 a four-byte form with lengths from 0x111.
    const struct {
        const char* what;
        // The first byte is the type and the next three the output size, low byte first. A size of
        // 0 there means that a 32-bit size follows at offset 4. Eight bytes with both sizes 0
        // therefore decode to nothing, while a five-byte stream fails on reading that word.
        std::vector<uint8_t> stream;
        std::vector<uint8_t> output;
        const char* message;
    } cases[] = {
        {"literals, type 0x10", ferrow_lz77_literal(abc, 0x10), abc, ""},
        {"literals, type 0x11", ferrow_lz77_literal(abc, 0x11), abc, ""},
        {"extended size word 0x20 from offset 8", ferrow_lz77_literal(thirty_two, 0x10, true), thirty_two, ""},
        {"type 0x10 reference repeats", bytes_of({0x10, 7, 0, 0, 0x20, 'a', 'b', 0x20, 0x01}), {'a', 'b', 'a', 'b', 'a', 'b', 'a'}, ""},
        {"type 0x11 short reference", bytes_of({0x11, 5, 0, 0, 0x40, 'q', 0x30, 0x00}), {'q', 'q', 'q', 'q', 'q'}, ""},
        {"type 0x11 three-byte reference", bytes_of({0x11, 0x12, 0, 0, 0x40, 'z', 0x00, 0x00, 0x00}),
         std::vector<uint8_t>(0x12, 'z'), ""},
        {"type 0x11 four-byte reference copies 0x111", bytes_of({0x11, 0x12, 0x01, 0, 0x40, 'x', 0x10, 0, 0, 0}),
         x0x111, ""},
        {"reference cut at the end: Length 18 with 3 left", bytes_of({0x10, 4, 0, 0, 0x40, 'k', 0xF0, 0x00}), {'k', 'k', 'k', 'k'}, ""},
        {"ends when full without a further flag byte", bytes_of({0x10, 1, 0, 0, 0x00, 'e'}), {'e'}, ""},
        {"input after the output is ignored", bytes_of({0x10, 1, 0, 0, 0x00, 'e', 0xFF, 0xFF}), {'e'}, ""},
        {"size 0 reads no token", bytes_of({0x10, 0, 0, 0, 0, 0, 0, 0}), {}, ""},
        {"one literal short", bytes_of({0x10, 3, 0, 0, 0x00, 'a', 'b'}), {}, "s.lz: truncated LZ77 stream"},
        {"flag byte missing", bytes_of({0x10, 1, 0, 0}), {}, "s.lz: truncated LZ77 stream"},
        {"four-byte reference cut short", bytes_of({0x11, 9, 0, 0, 0x40, 'a', 0x10, 0}), {}, "s.lz: truncated LZ77 stream"},
        {"reference at output length 0", bytes_of({0x10, 3, 0, 0, 0x80, 0x00, 0x00}), {}, "s.lz: LZ77 match reaches before the output start"},
        {"header of 3 bytes", bytes_of({0x10, 1, 0}), {}, "s.lz: truncated LZ77 header"},
        {"extended size word missing", bytes_of({0x10, 0, 0, 0, 1}), {}, "data range outside source: 0x4+0x4"},
        {"unknown type", bytes_of({0x30, 1, 0, 0, 0, 0}), {}, "s.lz: unsupported compression type 0x30"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(lz77(c.stream, &out), c.message) << c.what;
        // The output is compared for successful cases only, as a failed one has nothing to
        // compare.
        if (*c.message == '\0') { EXPECT_EQ(out, c.output) << c.what; }
    }
    // The limit is tested before any token is read: this stream has no literals for its 17 bytes,
    // yet it fails on the limit and not as truncated.
    EXPECT_EQ(lz77(bytes_of({0x10, 0x11, 0, 0, 0}), nullptr, 0x10), "s.lz: expands to 17 bytes, over the 16-byte limit");
    // The run writer's long references decode back to the bytes.
    std::vector<uint8_t> runs(70000, 0);
    // The two marks leave a run of 69993 zeros, from 6 to 69998. The longest reference is 0xFFFF +
    // 0x111 = 65808 bytes, so the writer has to split the run.
    runs[5] = 9;
    runs[69999] = 3;
    std::vector<uint8_t> out;
    EXPECT_EQ(lz77(ferrow_lz77_runs(runs), &out), "");
    EXPECT_EQ(out, runs);
}

TEST(WrzQobx, OpensPlainAndCompressedArchives) {
    const std::vector<ferrow_file> files{{"a.bin", {1, 2}}, {"dir/b.bin", {3}}};
    const std::vector<uint8_t> plain = ferrow_qobx(files);
    // The same archive goes in plain, as literals and as runs, and must give the same table each
    // time.
    for (const auto& bytes : {plain, ferrow_lz77_literal(plain, 0x10), ferrow_lz77_runs(plain)}) {
        std::vector<std::string> paths;
        EXPECT_EQ(open_archive(bytes, &paths), "");
        EXPECT_EQ(paths, (std::vector<std::string>{"a.bin", "dir/b.bin"}));
    }
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            wrz_file_table table;
            wrz_qobx(&table, ctx, plain.data(), plain.size(), "data/t.carc");
            // decoded stays null for a plain archive and is set only when the archive had to be
            // decompressed, as in the second opening below.
            EXPECT_EQ(table.decoded, nullptr);
            ri_bytes view = wrz_file(ctx, &table, "dir/b.bin");
            EXPECT_EQ(view.data[0], 3);
            const std::vector<uint8_t> packed = ferrow_lz77_literal(plain, 0x11);
            wrz_qobx(&table, ctx, packed.data(), packed.size(), "data/t.carc");
            ASSERT_NE(table.decoded, nullptr);
            // The result 1 means found and is not a row number: a.bin is the first path in the
            // table.
            EXPECT_EQ(wrz_find(&table, "a.bin", nullptr), 1);
            // Freeing also resets the count and the decoded pointer, so the same table can be
            // filled again by the next wrz_qobx call.
            wrz_table_free(ctx, &table);
            EXPECT_EQ(table.count, 0u);
            EXPECT_EQ(table.decoded, nullptr);
            wrz_qobx(&table, ctx, plain.data(), plain.size(), "data/t.carc");
            // A missing path fails the import here, so this call comes last in the callback; its
            // line is the message checked below.
            wrz_file(ctx, &table, "nope.bin");
        },
        &message);
    EXPECT_EQ(message, "data/t.carc: missing nope.bin");
}

TEST(WrzQobx, MalformedArchivesFail) {
    const std::vector<uint8_t> plain = ferrow_qobx({{"a.bin", {1, 2}}});
    // Overwrites bytes in a copy and never changes its length, so at plus the patch must stay
    // inside the file. The other fields keep their valid values.
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = plain;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + at);
        return copy;
    };
    const auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // The header takes 16 bytes, and the first chunk has its size at offset 20. That size counts
    // the chunk's own header, so adding it to 16 gives the start of the BTNF chunk, whose size
    // field is 4 bytes further on.
    const size_t btnf = 16 + orvane_le32(plain.data() + 20);
    // The allocation case sets the entry count at offset 24 to 9. At 8 bytes an entry that is 72
    // bytes, hence the 0x48 in its message, starting 4 bytes into the chunk's data. The case with
    // a wrong magic is compressed, which shows that the check applies to the decoded bytes.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"decoded data without the magic", ferrow_lz77_literal(bytes_of({'Q', 'O', 'B', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x10),
         "data/t.carc: missing QOBX header"},
        {"short archive", bytes_of({'Q', 'O', 'B', 'X', 0xFE, 0xFF}), "data/t.carc: missing QOBX header"},
        {"byte order", patched(4, {0xFF, 0xFE}), "data/t.carc: unsupported QOBX byte order, header or chunk count"},
        {"chunk count", patched(14, {2, 0}), "data/t.carc: unsupported QOBX byte order, header or chunk count"},
        {"declares more than present", patched(8, u32(uint32_t(plain.size() + 1))),
         "data/t.carc: QOBX declares " + std::to_string(plain.size() + 1) + " bytes but has " +
             std::to_string(plain.size())},
        {"chunks out of order", patched(16, {'B', 'T', 'N', 'F'}), "data/t.carc: expected QOBX BTAF chunk at 0x10"},
        {"chunk size too small", patched(20, u32(4)), "data/t.carc: QOBX BTAF chunk size 0x4 does not fit"},
        {"chunk runs past the declared size", patched(btnf + 4, u32(0x10000)),
         "data/t.carc: QOBX BTNF chunk size 0x10000 does not fit"},
        {"allocation entries past their chunk", patched(24, {9, 0}), "data range outside source: 0x4+0x48"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_archive(c.bytes), c.message) << c.what;
}

TEST(WrzBmg, MessageFilesAndTheirFaults) {
    const std::vector<uint8_t> good = ferrow_bmg({ferrow_message(u"Hi")});
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + at);
        return copy;
    };
    // Keeps the 32-byte header and the first section, which is 8 bytes of section header and 16 of
    // data. The total size and section count are then rewritten to match, or one of them would
    // fail before the missing text section is noticed.
    std::vector<uint8_t> inf_only(good.begin(), good.begin() + 32 + 8 + 16);
    le_put32(inf_only, 8, static_cast<uint32_t>(inf_only.size()));
    le_put32(inf_only, 12, 1);
    // The header has its total size at offset 8, the section count at 12 and the encoding at 16.
    // The first section starts at 32, with its size at 36 and the size of a message entry at 42. A
    // count of 0 passes the count check and fails later for lack of sections, while 17 is refused
    // at once.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"valid", good, "=Hi"},
        {"short file", std::vector<uint8_t>(good.begin(), good.begin() + 31), "m.bmg: missing BMG header"},
        {"magic", patched(0, {'M', 'E', 'S', 'G', 'b', 'm', 'g', '2'}), "m.bmg: missing BMG header"},
        {"total size below 32", patched(8, {31, 0, 0, 0}), "m.bmg: BMG size 31 or section count 2 is invalid"},
        {"17 sections", patched(12, {17, 0, 0, 0}), "m.bmg: BMG size " + std::to_string(good.size()) + " or section count 17 is invalid"},
        {"encoding", patched(16, {1}), "m.bmg: BMG encoding 1 is not UTF-16"},
        {"section too small", patched(36, {4, 0, 0, 0}), "m.bmg: BMG section 0 size 0x4 does not fit"},
        {"entry size 2", patched(42, {2, 0}), "m.bmg: BMG message entries of 2 bytes"},
        {"no text section", inf_only, "m.bmg: BMG lacks INF1 or DAT1"},
        {"no sections at all", patched(12, {0, 0, 0, 0}), "m.bmg: BMG lacks INF1 or DAT1"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_text(c.bytes, 0, 32), c.message) << c.what;
    // Message numbers start at 0, so a file with one message has no message 1.
    EXPECT_EQ(message_text(good, 1, 32), "m.bmg: message 1 of 1");
}

TEST(WrzBmg, MessageTextTagsSubstitutesAndCapacity) {
    std::vector<uint8_t> tagged = ferrow_message(u"A");
    // Cuts the message back to the two bytes of its letter, so that the tag can follow before a
    // new terminator is written.
    tagged.resize(2);
    // A tag is the unit 0x001A, a length byte and its data. The length counts the whole tag: 2 + 1
    // + 3 = 6.
    for (int b : {0x1A, 0x00, 6, 1, 2, 3}) tagged.push_back(static_cast<uint8_t>(b));
    le_append16(tagged, 'B');
    le_append16(tagged, 0);
    // A length of 2 does not even cover the marker and the length byte, which take 3.
    std::vector<uint8_t> short_tag{'A', 0, 0x1A, 0, 2, 0, 0, 0};
    // The tag claims 40 bytes. Less the two of its marker that leaves 38, the 0x26 in the expected
    // message.
    std::vector<uint8_t> open_tag{0x1A, 0, 40, 0};
    // Both this entry and the next are for U+E000. A null text passes the search on to a later
    // entry, whereas an empty text ends it and drops the character.
    const wrz_glyph_substitute skipped{0xE000, nullptr};
    const wrz_glyph_substitute used{0xE000, "[x]"};
    const wrz_glyph_substitute removed{0xE001, ""};
    // The capacity includes the terminator, so 32 bytes hold 31 characters. With a capacity of 5,
    // "ab" and "[x]" make 5 characters where only 4 fit. U+00E9 fails because its only substitute
    // is for another character.
    const struct {
        const char* what;
        std::vector<uint8_t> message;
        size_t capacity;
        std::vector<wrz_glyph_substitute> substitutes;
        const char* result;
    } cases[] = {
        {"tag of length 6 between A and B", tagged, 32, {}, "=AB"},
        {"tag of length 2", short_tag, 32, {}, "m.bmg: message 0 has a 2-byte tag"},
        {"tag past the text", open_tag, 32, {}, "data range outside source: 0x4+0x26"},
        {"31 characters fit", ferrow_message(std::u16string(31, u'n')), 32, {}, "=nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"32 characters do not", ferrow_message(std::u16string(32, u'n')), 32, {}, "m.bmg: message 0 is longer than 31 bytes"},
        {"newline kept", ferrow_message(u"a\nb"), 32, {}, "=a\nb"},
        {"null substitute skipped for a later one", ferrow_message(u"<\xE000\xE001>"), 32, {skipped, used, removed}, "=<[x]>"},
        {"substitute too long for the rest", ferrow_message(u"ab\xE000"), 5, {used}, "m.bmg: message 0 is longer than 4 bytes"},
        {"unsupported character", ferrow_message(u"\x00E9"), 32, {removed}, "m.bmg: message 0 has unsupported character U+00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_text(ferrow_bmg({c.message}), 0, c.capacity, c.substitutes), c.result) << c.what;
    }
}
