/*
 * Checks how a WZ cartridge header is accepted and how name and allocation tables turn into a list
 * of file paths. Small images and tables are put together byte by byte and handed to the importer
 * through run_import, and the failure text is compared whole, an empty text meaning success.
 * Header cases go through header_image and wrz_header. Table cases go through build, with
 * hand-made bytes or, by way of build_files, with tables laid out by ferrow_fs_build. The
 * cartridge test joins both halves, because wrz_rom_fs needs the header that wrz_header filled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import_ferrow/wrz_archive.h"
#include "import_ferrow/wrz_fs.h"
#include "support/ferrow_cartridge.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

// run_import wants source bytes, but the table tests read their own vectors, so a single byte
// does.
std::vector<uint8_t> no_source{0};

// Builds the table of a raw file system (data of data_size zero bytes) and returns the failure
// line, or "" with the rows' paths in *paths.
std::string build(const std::vector<uint8_t>& name_table, const std::vector<uint8_t>& fat, size_t data_size,
                  int anonymous, std::vector<std::string>* paths = nullptr) {
    const std::vector<uint8_t> data(data_size, 0);
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            // The source holds bare pointers into the three vectors, so they must stay alive and
            // unresized until the rows have been copied out.
            const wrz_fs_source source{"test.carc", {name_table.data(), name_table.size()}, {fat.data(), fat.size()}, {data.data(), data.size()}};
            wrz_file_table table;
            wrz_build_table(ctx, source, anonymous, &table);
            // Paths are appended, not replaced: a caller that reuses its vector has to clear it
            // first.
            if (paths != nullptr)
                for (uint64_t i = 0; i < table.count; ++i) paths->push_back(table.rows[i].path);
        },
        &message);
    return message;
}

// Takes plain paths, for cases where the tables themselves are well formed, with anonymous files
// off. Unlike build it overwrites *paths, so the result holds this call's rows alone.
std::string build_files(const std::vector<ferrow_file>& files, std::vector<std::string>* paths = nullptr) {
    const ferrow_fs fs = ferrow_fs_build(files, 0);
    std::vector<std::string> got;
    std::string message = build(fs.name_table, fs.allocation_table, fs.data.size(), 0, &got);
    if (paths != nullptr) *paths = got;
    return message;
}

// One 8-byte directory entry, little-endian. The third field is the directory count in the root's
// entry and a directory ID such as 0xF000 in the others: entry(16, 0, 2) gives 10 00 00 00 00 00
// 02 00, a table of two directories whose root names start at offset 16.
std::vector<uint8_t> entry(uint32_t sub_table, uint16_t first_file, uint16_t third) {
    std::vector<uint8_t> out;
    le_append32(out, sub_table);
    le_append16(out, first_file);
    le_append16(out, third);
    return out;
}

// Sub-table offsets count from the start of the joined bytes, so resizing one part moves the parts
// after it: behind two entries the next part begins at 16.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Each span becomes 8 bytes, start then end, the end exclusive: {2, 2} is an empty file and {4, 8}
// covers the last four of eight data bytes.
std::vector<uint8_t> fat(std::initializer_list<std::pair<uint32_t, uint32_t>> spans) {
    std::vector<uint8_t> out;
    for (const auto& [start, end] : spans) {
        le_append32(out, start);
        le_append32(out, end);
    }
    return out;
}

std::vector<uint8_t> header_image(const std::vector<uint8_t>& title, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> image(512, 0);
    // The title begins at 0 and the code at 0x0C, so a title of more than twelve bytes would be
    // overwritten by the code. Shorter texts leave zeros behind them.
    std::copy(title.begin(), title.end(), image.begin());
    std::copy(code.begin(), code.end(), image.begin() + 0x0C);
    image[0x1E] = 3;
    le_put32(image, 0x40, 0x200);
    // Comes last, since the checksum has to match the finished fields.
    ferrow_set_header_crc(image);
    return image;
}

}  // namespace

TEST(WrzHeader, Crc16AndHeaderChecksum) {
    // "123456789" is the customary check text for CRCs; 0x4B37 is its CRC-16 with start value
    // 0xFFFF, as in Modbus. The empty text feeds no byte, so the start value comes back unchanged.
    const struct {
        const char* text;
        uint16_t crc;
    } crcs[] = {{"123456789", 0x4B37}, {"", 0xFFFF}};
    for (const auto& c : crcs) {
        EXPECT_EQ(wrz_crc16(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
    }

    std::vector<uint8_t> image = header_image({'A', 'B', 'C'}, {'R', 'W', 'P', 'E'});
    EXPECT_EQ(wrz_header_valid(image.data(), image.size()), 1);
    // One byte short of the 512-byte header fails even though the bytes present are good.
    EXPECT_EQ(wrz_header_valid(image.data(), 511), 0);
    EXPECT_EQ(wrz_header_valid(nullptr, 512), 0);
    // A single flipped bit is enough; the same damaged image then goes through wrz_header, which
    // turns the bad checksum into a failed import instead of a 0.
    image[0x15E] ^= 1;
    EXPECT_EQ(wrz_header_valid(image.data(), image.size()), 0);
    std::string message;
    EXPECT_EQ(run_import(
                  image, [&](ri_context* ctx) {
                      wrz_cartridge_header header;
                      wrz_header(ctx, ctx->source, ctx->source_size, &header);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "not a Halvern WZ ROM (header checksum does not match)");
}

TEST(WrzHeader, TitleAndGameCodeTexts) {
    // Zeros may only pad the end of a title: "ABC", 0, "X" fails for the byte after the gap, while
    // an empty title passes. 0x7F and 0x01 lie just outside printable ASCII or below it. A
    // three-letter code leaves its fourth byte zero and gets a message of its own.
    const struct {
        std::vector<uint8_t> title;
        std::vector<uint8_t> code;
        const char* message;
    } cases[] = {
        {{'A', 'B', 'C'}, {'R', 'W', 'P', 'E'}, ""},
        {{}, {'R', 'W', 'P', 'E'}, ""},
        {{'A', 'B', 'C', 0, 'X'}, {'R', 'W', 'P', 'E'}, "WZ header title is not ASCII"},
        {{'A', 0x7F}, {'R', 'W', 'P', 'E'}, "WZ header title is not ASCII"},
        {{'A'}, {'R', 'W', 0x01, 'E'}, "WZ header game code is not ASCII"},
        {{'A'}, {'R', 'W', 'P'}, "WZ header game code is shorter than four characters"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> image = header_image(c.title, c.code);
        wrz_cartridge_header header{};
        std::string message;
        run_import(
            image, [&](ri_context* ctx) { wrz_header(ctx, ctx->source, ctx->source_size, &header); }, &message);
        EXPECT_EQ(message, c.message);
        // The fields are compared only after a successful read; version 3 and offset 0x200 are
        // what header_image wrote.
        if (message.empty()) {
            EXPECT_EQ(std::string(header.title), std::string(c.title.begin(), c.title.end()));
            EXPECT_STREQ(header.game_code, "RWPE");
            EXPECT_EQ(header.version, 3u);
            EXPECT_EQ(header.name_table_offset, 0x200u);
        }
    }
}

TEST(WrzFileSystem, CartridgeTableFindsFilesByPath) {
    const std::vector<uint8_t> image =
        ferrow_cartridge({{"data/a.bin", {1, 2, 3}}, {"data/sub/b.bin", {4}}, {"top.txt", {5, 6}}});
    std::string message;
    run_import(
        image, [&](ri_context* ctx) {
            wrz_cartridge_header header;
            wrz_header(ctx, ctx->source, ctx->source_size, &header);
            wrz_file_table table;
            wrz_rom_fs(&table, ctx, ctx->source, ctx->source_size, &header);
            EXPECT_STREQ(table.name, "ROM");
            EXPECT_EQ(table.count, 3u);
            ri_bytes view{};
            // An assertion, not an expectation, because the lines below read through view. It
            // leaves only the lambda, and the message check after run_import still runs.
            ASSERT_EQ(wrz_find(&table, "data/sub/b.bin", &view), 1);
            EXPECT_EQ(view.size, 1u);
            EXPECT_EQ(view.data[0], 4);
            // A null view asks only whether the path exists.
            EXPECT_EQ(wrz_find(&table, "top.txt", nullptr), 1);
            // The size 77 is a mark no lookup here would produce, so finding it afterwards shows
            // that a failed wrz_find leaves the view alone.
            const ri_bytes untouched{nullptr, 77};
            view = untouched;
            // The file exists as data/sub/b.bin, so matching the last part of a path is not
            // enough.
            EXPECT_EQ(wrz_find(&table, "data/b.bin", &view), 0);
            EXPECT_EQ(view.size, 77u);
            EXPECT_EQ(wrz_file(ctx, &table, "data/a.bin").size, 3u);
            // Where wrz_find answers 0, wrz_file fails the import. This stays the last call, as
            // its message is the one checked below.
            wrz_file(ctx, &table, "data/missing.bin");
        },
        &message);
    EXPECT_EQ(message, "ROM: missing data/missing.bin");

    // The tables must lie inside the image.
    std::vector<uint8_t> outside = image;
    // Writes the whole image size into the field after the name-table offset, so a table that
    // starts past 0 must run over the end. The checksum is then renewed, or wrz_header would
    // refuse the image before wrz_rom_fs saw it.
    le_put32(outside, 0x44, static_cast<uint32_t>(outside.size()));
    ferrow_set_header_crc(outside);
    run_import(
        outside, [&](ri_context* ctx) {
            wrz_cartridge_header header;
            wrz_header(ctx, ctx->source, ctx->source_size, &header);
            wrz_file_table table;
            wrz_rom_fs(&table, ctx, ctx->source, ctx->source_size, &header);
        },
        &message);
    char expected[96];
    std::snprintf(expected, sizeof expected, "ROM: filesystem tables lie outside the %#zx-byte image", outside.size());
    EXPECT_EQ(message, expected);
}

TEST(WrzFileSystem, PathLengthAndDepthLimits) {
    const std::string dir(60, 'd');
    // The limit is on the whole path, 126 characters: 60 + 1 + 65 = 126 passes and 60 + 1 + 66 =
    // 127 fails, though the message gives only the last name's length. A name of 127 still fits
    // the seven length bits of a name record, so it is the path limit that stops it.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir + "/" + std::string(65, 'f'), ""},
        {dir + "/" + std::string(66, 'f'), "test.carc: name of length 66 in directory 1 does not fit"},
        {std::string(126, 'f'), ""},
        {std::string(127, 'f'), "test.carc: name of length 127 in directory 0 does not fit"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        EXPECT_EQ(build_files({{c.path, {1}}}, &paths), c.message) << c.path.size();
        if (*c.message == '\0') { EXPECT_EQ(paths, std::vector<std::string>{c.path}); }
    }
    std::string deep32;
    // 32 one-letter directories make a path of only 65 characters, so the length limit stays out
    // of the way and the 33rd level fails for its depth.
    for (int i = 0; i < 32; ++i) deep32 += "d/";
    EXPECT_EQ(build_files({{deep32 + "f", {1}}}), "");
    EXPECT_EQ(build_files({{deep32 + "d/f", {1}}}), "test.carc: directories nest more than 32 levels");
}

// A name record is a length byte, with the high bit set for a directory, then the name, and for a
// directory a two-byte ID of 0xF000 plus its index. A zero byte ends the sub-table. Each case
// breaks one rule and expects the message for that rule.
TEST(WrzFileSystem, MalformedTablesFail) {
    // Root (dir 0) sub-table at 16, dir 1's at 32 unless a case says otherwise.
    const std::vector<uint8_t> two_dirs_twice =
        cat({entry(16, 0, 2), entry(29, 0, 0xF000), {0x81, 'a', 0x01, 0xF0, 0x81, 'b', 0x01, 0xF0, 0, 0, 0, 0, 0}, {0}});
    // Two entries take 16 bytes and the root's records 5 more, which puts directory 1 at 21. Its
    // record "r" carries ID 0xF000, the root, so a walk without a visited check would never end.
    const std::vector<uint8_t> cycle = cat({entry(16, 0, 2), entry(21, 0, 0xF000), {0x81, 'a', 0x01, 0xF0, 0}, {0x81, 'r', 0x00, 0xF0, 0}});
    // File IDs are not stored but counted up from the entry's first file. Both entries start at 0,
    // so "a" in the root and "b" in directory 1 both claim file 0. The root's seven bytes put
    // directory 1 at 23.
    const std::vector<uint8_t> shared_ids =
        cat({entry(16, 0, 2), entry(23, 0, 0xF000), {0x01, 'a', 0x81, 'd', 0x01, 0xF0, 0}, {0x01, 'b', 0}});
    const std::vector<uint8_t> one_file = cat({entry(8, 0, 1), {0x01, 'a', 0}});
    const std::vector<uint8_t> slash_name = cat({entry(8, 0, 1), {0x01, '/', 0}});
    const std::vector<uint8_t> bad_dir_id = cat({entry(8, 0, 1), {0x81, 'd', 0x05, 0xE0, 0}});
    // 0x80 is the directory bit with length 0.
    const std::vector<uint8_t> empty_name = cat({entry(8, 0, 1), {0x80, 0x01, 0xF0, 0}});
    // The size limits are tried just past the edge: 4097 directories, and 0x8008 bytes, which is
    // 4097 entries of 8. Two directories need 16 bytes of entries where the table has 9. The last
    // message has no "test.carc" in front, since it reports a read outside the source bytes.
    const struct {
        const char* what;
        std::vector<uint8_t> names;
        std::vector<uint8_t> fat;
        const char* message;
    } cases[] = {
        {"no directories", cat({entry(8, 0, 0), {0}}), fat({}), "test.carc: invalid directory count 0"},
        {"4097 directories", cat({entry(8, 0, 4097), {0}}), fat({}), "test.carc: invalid directory count 4097"},
        {"more directories than entries", cat({entry(8, 0, 2), {0}}), fat({}), "test.carc: invalid directory count 2"},
        {"allocation table of 0x8008 bytes", cat({entry(8, 0, 1), {0}}), std::vector<uint8_t>(0x8008, 0),
         "test.carc: file table of 32776 bytes is not 8-byte entries under 4096 files"},
        {"allocation table not in entries", cat({entry(8, 0, 1), {0}}), std::vector<uint8_t>(12, 0),
         "test.carc: file table of 12 bytes is not 8-byte entries under 4096 files"},
        {"directory listed twice", two_dirs_twice, fat({}), "test.carc: directory 1 is listed twice"},
        {"cycle back to the root", cycle, fat({}), "test.carc: directory 0 is listed twice"},
        {"file ID named twice", shared_ids, fat({{0, 1}, {1, 2}}), "test.carc: file ID 0 is named twice"},
        {"file ID beyond the table", one_file, fat({}),
         "test.carc: a has file ID 0 beyond the 0-entry file table"},
        {"file outside the data", one_file, fat({{2, 9}}), "test.carc: a spans 0x2..0x9 outside its 0x8 data bytes"},
        {"file ending before its start", one_file, fat({{4, 3}}),
         "test.carc: a spans 0x4..0x3 outside its 0x8 data bytes"},
        {"slash in a name", slash_name, fat({{0, 1}}), "test.carc: invalid name byte 0x2f in directory 0"},
        {"directory ID without its tag", bad_dir_id, fat({}), "test.carc: d has invalid directory ID 0xe005"},
        {"empty name", empty_name, fat({}), "test.carc: name of length 0 in directory 0 does not fit"},
        {"sub-table past the name table", cat({entry(64, 0, 1)}), fat({}), "data range outside source: 0x40+0x1"},
    };
    // The 8 data bytes here are the "0x8 data bytes" of the messages; a case with another size
    // would need other texts.
    for (const auto& c : cases) EXPECT_EQ(build(c.names, c.fat, 8, 0), c.message) << c.what;
}

TEST(WrzFileSystem, AnonymousArchiveRowsAndUnnamedEntries) {
    const std::vector<uint8_t> empty_root = cat({entry(8, 0, 1), {0}});
    // The middle file is empty and still gets its row, "#1".
    const std::vector<uint8_t> spans = fat({{0, 2}, {2, 2}, {4, 8}});
    std::vector<std::string> paths;
    EXPECT_EQ(build(empty_root, spans, 8, 1, &paths), "");
    EXPECT_EQ(paths, (std::vector<std::string>{"#0", "#1", "#2"}));
    // The cartridge itself allows no anonymous files: an empty root gives an empty table.
    paths.clear();
    EXPECT_EQ(build(empty_root, spans, 8, 0, &paths), "");
    EXPECT_TRUE(paths.empty());
    // A file without a name is range-checked as well: 6..9 runs past the 8 data bytes, and the
    // message calls it by its index.
    EXPECT_EQ(build(empty_root, fat({{0, 2}, {6, 9}}), 8, 1), "test.carc: file 1 spans 0x6..0x9 outside its data");
    // Names reaching only file 1: entries 0 and 2 are dropped.
    paths.clear();
    // The first file ID is 1, so "x" is file 1. Anonymous files are allowed here too, yet no "#0"
    // or "#2" appears: numbered rows are made only when the tables name nothing.
    EXPECT_EQ(build(cat({entry(8, 1, 1), {0x01, 'x', 0}}), spans, 8, 1, &paths), "");
    EXPECT_EQ(paths, std::vector<std::string>{"x"});
}
