/*
 * Compares text streamed into a fixed-size line with what printf or std::to_string produces, and
 * checks that a piece too long for the remaining space is left out whole. The same pieces also go
 * into a line built in the caller's memory, which must end up with the same bytes as a line that
 * owns its storage.
 */
#include "base/line_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Takes the length from size, so the comparison covers exactly the bytes appended and needs no
// terminator.
std::string text_of(const tova_line& line) { return std::string(line.text, line.size); }

}  // namespace

TEST(LineText, WritesTheBytesPrintfWould) {
    // Four hex digits are a minimum and not a cut: 0xF gives 000f, while 0x10000 keeps its five
    // digits.
    for (uint32_t v : {0u, 7u, 0xFu, 0x132u, 0xFFFFu, 0x10000u, 0x12345u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(v);
        char expected[64];
        std::snprintf(expected, sizeof expected, "v=%u h=0x%04x.", unsigned(v), unsigned(v));
        tova_line line;
        line << "v=" << v << " h=0x" << tova_hex4{v} << ".";
        EXPECT_EQ(text_of(line), expected);
    }
}

TEST(LineText, DropsWhatWouldNotFit) {
    tova_line line;
    const std::string long_piece(250, 'x');
    // 250 + 4 = 254 bytes fit. The six digits of the last value would make 260, so none of them is
    // written.
    line << long_piece.c_str() << tova_hex4{0x1234} << tova_hex4{0xABCDEF};
    EXPECT_EQ(text_of(line), long_piece + "1234");
}

TEST(LineText, EveryValueBelowTwoThousandAndTheLastBytesOfALine) {
    for (uint32_t v = 0; v < 2000; ++v) {
        tova_line line;
        line << v << ".";
        ASSERT_EQ(text_of(line), std::to_string(v) + ".") << v;
    }
    // A value still fits in the last bytes when its digits do; one that does not is dropped whole.
    for (size_t room : {1u, 2u, 3u, 4u, 5u}) {
        for (uint32_t v : {5u, 42u, 999u, 1000u, 65535u}) {
            SCOPED_TRACE(testing::Message() << "room " << room << " value " << v);
            // Leaves exactly the given room: with 3 bytes left, 999 lands and 1000 is dropped.
            // Digits may use the very last byte of the text.
            const std::string fill(sizeof(tova_line::text) - room, 'x');
            tova_line line;
            line << fill.c_str() << v;
            const std::string digits = std::to_string(v);
            EXPECT_EQ(text_of(line), digits.size() <= room ? fill + digits : fill);
        }
    }
}

TEST(LineText, ALineBuiltInPlaceHoldsTheSameBytes) {
    char room[TOVA_LINE_SIZE + 8];
    std::memset(room, '#', sizeof room);
    tova_line owned;
    // Starting at offset 3 leaves three '#' bytes in front that must survive.
    tova_line_in in{room + 3};
    const std::string long_piece(240, 'y');
    // The lines are not cleared between rounds, so they grow by 13, 15, 16 and 26 bytes to 70.
    // That leaves too little for 240 more, yet enough for the five digits after the dropped piece.
    for (uint32_t v : {0u, 999u, 1000u, 0xFFFFFFFFu}) {
        owned << "v=" << v << " h=0x" << tova_hex4{v} << " ";
        in << "v=" << v << " h=0x" << tova_hex4{v} << " ";
    }
    owned << long_piece.c_str() << 12345u;  // the long piece would not fit: both drop it
    in << long_piece.c_str() << 12345u;
    ASSERT_EQ(in.size, owned.size);
    EXPECT_EQ(std::string(in.text, in.size), text_of(owned));
    EXPECT_EQ(std::string(room, 3), "###") << "nothing before the room is written";
}
