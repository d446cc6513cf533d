#include "base/line_text.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string text_of(const tova_line& line) { return std::string(line.text, line.size); }

}  // namespace

TEST(LineText, WritesTheBytesPrintfWould) {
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
    line << long_piece.c_str() << tova_hex4{0x1234} << tova_hex4{0xABCDEF};
    EXPECT_EQ(text_of(line), long_piece + "1234");
}
