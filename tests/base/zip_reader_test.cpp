/*
 * Builds small ZIP archives in memory and reads them back in stages: end record, directory
 * entries, local headers and data. The earlier stages supply the bounds for the later ones, since
 * the end record gives the directory range and an entry gives the offset of its local header. Many
 * refusals are provoked by moving a limit, a size or a checksum just off its right value, which
 * pins down the exact edge.
 */
#include "base/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/zip_writer.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(ZipReader, EndRecordExactOrLastWithinReach) {
    zip_writer_options trailing;
    // The record is 22 bytes long and is followed by 5 comment bytes and 2 stray ones, which gives
    // the offset expected below.
    trailing.comment_length = 5;
    trailing.trailing = {'x', 'y'};
    std::vector<uint8_t> zip = zip_write({zip_file("a.txt", bytes_of("hello"))}, trailing);
    tova_zip_end end{};
    // The comment length stops two bytes short: only the lenient scan takes the record.
    EXPECT_FALSE(tova_zip_find_end(zip.data(), zip.size(), true, &end));
    ASSERT_TRUE(tova_zip_find_end(zip.data(), zip.size(), false, &end));
    EXPECT_EQ(end.offset, zip.size() - 2 - 5 - 22);
    EXPECT_EQ(end.total_entries, 1);
    EXPECT_EQ(end.disk_entries, 1);
    EXPECT_EQ(end.directory_offset + end.directory_size, end.offset);

    // Without the two stray bytes the comment ends exactly at the end of the data, as the exact
    // mode demands.
    zip.resize(zip.size() - 2);
    ASSERT_TRUE(tova_zip_find_end(zip.data(), zip.size(), true, &end));
    // 21 bytes is one less than the smallest end record.
    EXPECT_FALSE(tova_zip_find_end(zip.data(), 21, false, &end));
    EXPECT_FALSE(tova_zip_find_end(nullptr, 0, false, &end));
}

TEST(ZipReader, EntriesAndLocalHeadersStayWithinTheirLimits) {
    std::vector<uint8_t> zip = zip_write({zip_file("a.txt", bytes_of("hello")), zip_file("dir/b.bin", bytes_of("xy"))});
    tova_zip_end end{};
    ASSERT_TRUE(tova_zip_find_end(zip.data(), zip.size(), true, &end));
    const uint64_t directory_end = end.directory_offset + end.directory_size;
    // A successful read moves this position to the next entry, so the walk needs no offsets of its
    // own and ends when the position meets the limit.
    uint64_t pos = end.directory_offset;
    tova_zip_entry a{}, b{};
    ASSERT_TRUE(tova_zip_central_entry(zip.data(), directory_end, &pos, &a));
    // The name points into the archive and has no terminator, so its length has to be used.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.name), a.name_length), "a.txt");
    EXPECT_EQ(a.uncompressed_size, 5u);
    // The second entry's header ends exactly at the limit; one byte less refuses it unchanged.
    uint64_t before = pos;
    EXPECT_FALSE(tova_zip_central_entry(zip.data(), directory_end - 1, &pos, &b));
    EXPECT_EQ(pos, before);
    ASSERT_TRUE(tova_zip_central_entry(zip.data(), directory_end, &pos, &b));
    EXPECT_EQ(pos, directory_end);
    EXPECT_FALSE(tova_zip_central_entry(zip.data(), directory_end, &pos, &b));

    tova_zip_local local{};
    ASSERT_EQ(tova_zip_local_header(zip.data(), end.directory_offset, a.local_offset, &local), TOVA_ZIP_LOCAL_OK);
    // The first local header starts at 0, so 30 fixed bytes and the five of "a.txt" put the data
    // at 35.
    EXPECT_EQ(local.data_offset, 30u + 5u);
    EXPECT_TRUE(tova_zip_local_agrees(local, a));
    EXPECT_FALSE(tova_zip_local_agrees(local, b));
    // With a limit of 34 the fixed header fits but the name does not, so the result is out of
    // range. With 29 not even the fixed part fits, which counts as no header.
    EXPECT_EQ(tova_zip_local_header(zip.data(), 34, a.local_offset, &local), TOVA_ZIP_LOCAL_OUT_OF_RANGE);
    EXPECT_EQ(tova_zip_local_header(zip.data(), 29, a.local_offset, &local), TOVA_ZIP_LOCAL_NO_HEADER);
    // Offset 1 is inside the archive but has no header signature, while the next offset lies far
    // past the end.
    EXPECT_EQ(tova_zip_local_header(zip.data(), zip.size(), 1, &local), TOVA_ZIP_LOCAL_NO_HEADER);
    EXPECT_EQ(tova_zip_local_header(zip.data(), zip.size(), 0xFFFFFFFFu, &local), TOVA_ZIP_LOCAL_NO_HEADER);
}

TEST(ZipReader, DecodeChecksMethodSizeAndCrc) {
    const std::vector<uint8_t> data = bytes_of("abcabcabcabcabc");
    std::vector<uint8_t> zip = zip_write({zip_file("a", data, zip_encoding::deflate_fixed)});
    // In a local header the CRC is at byte 14 and the compressed size at byte 18. The stream
    // follows the 30 fixed bytes and the one-letter name.
    const uint32_t stamped = orvane_le32(zip.data() + 14);
    const uint32_t compressed = orvane_le32(zip.data() + 18);
    const uint8_t* stream = zip.data() + 30 + 1;
    // The spare byte keeps the request for one byte too many, made below, inside the buffer.
    std::vector<uint8_t> out(data.size() + 1);
    EXPECT_EQ(tova_zip_decode(stream, compressed, 8, stamped, out.data(), data.size()), TOVA_ZIP_DECODE_OK);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // Only the expected CRC differs by one bit, so the stream still decodes and the checksum alone
    // decides.
    EXPECT_EQ(tova_zip_decode(stream, compressed, 8, stamped ^ 1, out.data(), data.size()), TOVA_ZIP_DECODE_CRC_MISMATCH);
    // The stream yields 15 bytes while 16 are asked for; this is reported as corrupt and not as a
    // CRC mismatch.
    EXPECT_EQ(tova_zip_decode(stream, compressed, 8, stamped, out.data(), data.size() + 1), TOVA_ZIP_DECODE_CORRUPT);
    EXPECT_EQ(tova_zip_decode(stream, compressed, 12, stamped, out.data(), data.size()),
              TOVA_ZIP_DECODE_UNSUPPORTED_METHOD);
    // Method 0 is stored data. The same CRC applies because it covers the uncompressed bytes, and
    // the input length must equal the output size, so 14 bytes for 15 are refused.
    EXPECT_EQ(tova_zip_decode(data.data(), data.size(), 0, stamped, out.data(), data.size()), TOVA_ZIP_DECODE_OK);
    EXPECT_EQ(tova_zip_decode(data.data(), data.size() - 1, 0, stamped, out.data(), data.size()), TOVA_ZIP_DECODE_CORRUPT);
    EXPECT_EQ(tova_zip_decode(data.data(), 0, 0, 0u, out.data(), 0), TOVA_ZIP_DECODE_OK);  // CRC of nothing is 0
}

}  // namespace
