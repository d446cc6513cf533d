// Expansion of packed display lists into 8-byte commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_display_lists.h"
#include "support/import_harness.h"

namespace {

// Outcome of one expansion: status is 1 on success and 0 on failure, and the commands stay empty
// if the expander fails, because the copy is never reached.
struct expansion {
    int status;
    std::string message;
    std::vector<uint8_t> commands;
};

expansion expand(const std::vector<uint8_t>& packed, uint32_t declared) {
    expansion e{};
    e.status = run_import(
        packed, [&](ri_context* ctx) {
            ri_buffer* out = tndl_display_lists(ctx, packed.data(), packed.size(), declared);
            // The bytes are copied out inside the callback, so the checks do not depend on the
            // importer's buffer after the run has ended.
            e.commands.assign(out->data, out->data + out->length);
        },
        &e.message);
    return e;
}

// Expands one opcode with its operands (then the end marker) and returns its commands.
std::vector<uint8_t> one(std::vector<uint8_t> packed, uint32_t commands) {
    packed.push_back(0xFF);
    // The declared size leaves out the final command, so n commands are declared as 8 * n - 8. The
    // count must be at least 1, or the unsigned subtraction wraps around.
    const expansion e = expand(packed, 8 * commands - 8);
    EXPECT_EQ(e.status, 1) << e.message;
    return e.commands;
}

}  // namespace

TEST(TundrelDisplayLists, SizeRules) {
    // The mismatch text gives the size produced and then the size expected, which is the declared
    // size plus 8. With 0x2A and the end marker but 8 declared, one command comes out and two are
    // expected, hence 8/16.
    const struct {
        const char* what;
        std::vector<uint8_t> packed;
        uint32_t declared;
        const char* message;
    } cases[] = {
        {"declared size too large", {0xFF}, 0xFFFFFFF8u, "TNDL: invalid expanded display-list size"},
        {"declared size not a multiple of 8", {0xFF}, 12, "TNDL: invalid expanded display-list size"},
        {"an empty list", {0xFF}, 0, "TNDL: expanded display-list size mismatch (0/8)"},
        {"longer than declared", {0x2A, 0x2A, 0xFF}, 0, "TNDL: expanded display list exceeds declared size"},
        {"shorter than declared", {0x2A, 0xFF}, 8, "TNDL: expanded display-list size mismatch (8/16)"},
        {"an unknown opcode", {0x2A, 0x31, 0xFF}, 8, "TNDL: unsupported packed display-list opcode 0x31 at 1"},
        {"an opcode past the table", {0x59}, 0, "TNDL: unsupported packed display-list opcode 0x59 at 0"},
        {"no vertices", {0x28, 0, 0, 0x00, 0, 0xFF}, 0, "TNDL: invalid vertex cache range"},
        {"33 slots", {0x28, 0, 0, 0x20, 1, 0xFF}, 0, "TNDL: invalid vertex cache range"},
    };
    for (const auto& c : cases) {
        const expansion e = expand(c.packed, c.declared);
        // The status is checked along with the text, so a case cannot pass by leaving a message
        // behind on a successful run.
        EXPECT_EQ(e.status, 0) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
    }
    // A list that stops inside an operand, or before its end marker, is the engine's range failure.
    for (const std::vector<uint8_t>& cut : {std::vector<uint8_t>{0x29, 0x01}, std::vector<uint8_t>{0x2A}}) {
        const expansion e = expand(cut, 0);
        EXPECT_EQ(e.status, 0);
        // Only the start of the message is compared, since rfind with position 0 matches nowhere
        // else; the rest may vary with the offsets.
        EXPECT_EQ(e.message.rfind("data range outside source", 0), 0u) << e.message;
    }
    const expansion end = expand({0x2A, 0xFF}, 0);
    ASSERT_EQ(end.status, 1) << end.message;
    // The B8 command comes from opcode 0x2A. The marker 0xFF only stops the expansion and adds no
    // command of its own.
    EXPECT_EQ(end.commands, (std::vector<uint8_t>{0xB8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TundrelDisplayLists, OpcodesExpandToTheirCommands) {
    // Operands are little-endian. Triangle bytes 0x41, 0x0C form 0x0C41, whose 5-bit fields from
    // the bottom are 1, 2, 3, written doubled as 02 04 06. A quadrangle's fourth index starts at
    // bit 15: 0x058C41 >> 15 = 11, doubled to 0x16. A call operand counts 8-byte commands, so
    // 0x0103 becomes offset 0x0818. For 0x28, 0xC3 gives count 3 and 0xDD slot 29, their upper
    // bits being dropped; the slot is doubled to 0x3A.
    const struct {
        const char* what;
        std::vector<uint8_t> packed;
        std::vector<uint8_t> commands;
    } cases[] = {
        {"light record 2", {0x02}, {0xBC, 0, 0, 0x02, 0x80, 0, 0, 0x40, 0x03, 0x86, 0, 0x10, 0x09, 0, 0, 0x38, 0x03, 0x88, 0, 0x10, 0x09, 0, 0, 0x30}},
        {"combine marker", {0x2E}, {0xFC, 0, 0, 0, 0, 0, 0, 0x2E}},
        {"render-mode marker", {0x55}, {0xB9, 0, 0, 0, 0, 0, 0, 0x55}},
        {"texturing on", {0x26}, {0xBB, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"texturing off", {0x27}, {0xBB, 0, 0, 0, 0, 0x01, 0, 0x01}},
        {"32 vertices into slots 0..31", {0x52, 0x10, 0x00}, {0x04, 0x00, 0x81, 0xFF, 0x04, 0x00, 0x01, 0x00}},
        {"3 vertices into slot 29", {0x28, 0x02, 0x00, 0xC3, 0xDD}, {0x04, 0x3A, 0x0C, 0x2F, 0x04, 0x00, 0x00, 0x20}},
        {"a triangle", {0x29, 0x41, 0x0C}, {0xBF, 0, 0, 0, 0, 0x02, 0x04, 0x06}},
        {"two triangles", {0x58, 0x41, 0x0C, 0x1F, 0x00}, {0xB1, 0x02, 0x04, 0x06, 0x00, 0x3E, 0x00, 0x00}},
        {"a quadrangle whose fourth index is 0x0B", {0x30, 0x41, 0x8C, 0x05}, {0xB5, 0, 0, 0, 0x16, 0x02, 0x04, 0x06}},
        {"a call", {0x2B, 0x03, 0x01}, {0x06, 0, 0, 0, 0x07, 0x00, 0x08, 0x18}},
        {"cull marker", {0x2D}, {0xBE, 0, 0, 0, 0, 0, 0, 0}},
        {"geometry set", {0x56}, {0xB7, 0, 0, 0, 0, 0, 0x20, 0}},
        {"geometry clear", {0x57}, {0xB6, 0, 0, 0, 0, 0, 0x20, 0}},
    };
    // The expected byte count sets the declared size too, so an opcode that yields too many or too
    // few commands fails in the expander before the bytes are compared.
    for (const auto& c : cases)
        EXPECT_EQ(one(c.packed, static_cast<uint32_t>(c.commands.size() / 8)), c.commands) << c.what;
}

TEST(TundrelDisplayLists, TextureOpcodes) {
    // Tile setting 0x1A (32 x 32, 16-bit colour) with operands 0x21, 0x43.
    const std::vector<uint8_t> tile = one({0x1A, 0x21, 0x43}, 3);
    // A tile setting becomes three commands. In the last one each 12-bit size field is 0x07C, and
    // 0x07C / 4 + 1 = 32 texels.
    EXPECT_EQ(tile, (std::vector<uint8_t>{0xE8, 0, 0, 0, 0, 0, 0, 0,                       //
                                          0xF5, 0x10, 0x10, 0x00, 0x00, 0x0D, 0x01, 0x20,  //
                                          0xF2, 0, 0, 0, 0x00, 0x07, 0xC0, 0x7C}));
    // 0x2C: the same shape, the same second word, a first word 0x100 larger.
    std::vector<uint8_t> upper = one({0x2C, 0x21, 0x43}, 3);
    // Byte 10 is the third byte of the second command, where a step of 1 adds 0x100 to its first
    // word. Once it is put back, the rest can be compared as a whole.
    EXPECT_EQ(upper[10], tile[10] + 1);
    upper[10] = tile[10];
    EXPECT_EQ(upper, tile);
    // 0x1F: 32 x 64 intensity-alpha.
    const std::vector<uint8_t> tall = one({0x1F, 0, 0}, 3);
    // The leading E8 command is skipped. The height field is now 0x0FC, and 0x0FC / 4 + 1 = 64,
    // while the width stays at 32.
    EXPECT_EQ(std::vector<uint8_t>(tall.begin() + 8, tall.end()),
              (std::vector<uint8_t>{0xF5, 0x70, 0x10, 0x00, 0, 0, 0, 0, 0xF2, 0, 0, 0, 0x00, 0x07, 0xC0, 0xFC}));
    // A load of shape 1 (64 x 32) from texture block 3; operand b has no effect.
    const std::vector<uint8_t> load = one({0x21, 0x03, 0x00, 0x52}, 5);
    // Texture blocks are 0x800 bytes, so block 3 starts at 0x1800 in segment 5. The F3 command
    // holds the last texel, 64 * 32 - 1 = 0x7FF, and the line step 0x080: a row of 64 16-bit
    // texels fills 16 words of 8 bytes, and 2048 / 16 = 128.
    EXPECT_EQ(load, (std::vector<uint8_t>{0xFD, 0x10, 0, 0, 0x05, 0x00, 0x18, 0x00,  //
                                          0xE8, 0, 0, 0, 0, 0, 0, 0,                 //
                                          0xF5, 0x10, 0, 0x02, 0x05, 0, 0, 0,        //
                                          0xE6, 0, 0, 0, 0, 0, 0, 0,                 //
                                          0xF3, 0, 0, 0, 0x05, 0x7F, 0xF0, 0x80}));
    // Repeats the load with 0xEE in the middle operand and expects identical output, so that byte
    // must be read past but not used.
    EXPECT_EQ(one({0x21, 0x03, 0xEE, 0x52}, 5), load);
}
