/*
 * Checks that the first four bytes of a dump select one of three byte orders, with 0 for anything
 * else, and that the importer turns down an image of the wrong size with a message and cleared
 * outputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_tundrel/tndl_byte_order.h"
#include "import_tundrel/tndl_import.h"

TEST(TundrelByteOrder, FirstWordNamesTheOrder) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int order;
    } cases[] = {
        {"big-endian", {0x80, 0x37, 0x12, 0x40, 0xAA}, 1},
        {"halves swapped", {0x37, 0x80, 0x40, 0x12}, 2},
        {"little-endian words", {0x40, 0x12, 0x37, 0x80, 0, 0, 0, 0}, 3},
        {"three bytes", {0x80, 0x37, 0x12}, 0},
        {"another word", {0x80, 0x37, 0x12, 0x41}, 0},
        {"a handheld header", {'F', 'E', 'R', 'R'}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tova_tndl_byte_order(c.bytes.data(), c.bytes.size()), c.order) << c.what;
    const uint8_t word[4] = {0x80, 0x37, 0x12, 0x40};
    // The null pointer comes with a usable length and the valid word with length 0, so either
    // condition must give 0 by itself.
    EXPECT_EQ(tova_tndl_byte_order(nullptr, 4), 0);
    EXPECT_EQ(tova_tndl_byte_order(word, 0), 0);
}

TEST(TundrelImport, RefusesAnythingButTwelveMebibytes) {
    const uint8_t image[8] = {0x80, 0x37, 0x12, 0x40};
    tova_rom_import_result result{};
    // Starts at 7 so that the zero expected below shows the call resets the summary even when it
    // refuses the image.
    tova_tndl_import_summary summary{7, 7, 7};
    char message[128] = "";
    EXPECT_EQ(tova_tndl_import(image, sizeof image, nullptr, nullptr, &result, &summary, message, sizeof message), 0);
    EXPECT_STREQ(message, "Tundrel: expected a 12 MiB US cartridge (.t7b/.t7s/.t7q)");
    EXPECT_EQ(result.bytes, nullptr);
    EXPECT_EQ(summary.courses, 0u);
}
