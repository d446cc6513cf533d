// Drawing state capture of Tundrel courses: the state walked before each draw-order call, nested
// lists, the nesting depth and the course-wide replay budget.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import_tundrel/tndl_course_state.h"
#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

namespace {

using command = std::pair<uint32_t, uint32_t>;


// Result of one replay. The two vectors run in parallel and hold one entry per 8-byte command of
// segment 7, so the state captured for a list starting at byte offset 0x10 is entry 0x10 / 8 = 2.
struct capture {
    // Empty when the import succeeds, otherwise the failure text.
    std::string message;
    std::vector<tndl_captured_state> states;
    // Nonzero where a captured state was written; an entry whose flag is zero says nothing about a
    // list.
    std::vector<uint8_t> flags;
};

capture run(const std::vector<uint8_t>& segment6, const std::vector<uint8_t>& segment7) {
    capture c;
    // Both vectors get their full size before the run, because the capture writes through bare
    // pointers and cannot grow them.
    c.states.resize(segment7.size() / 8);
    c.flags.resize(segment7.size() / 8);
    run_import(
        segment6, [&](ri_context* ctx) {
            tndl_capture_states(ctx, "TNDL X", segment6.data(), segment6.size(), segment7.data(), segment7.size(),
                                c.states.data(), c.flags.data());
        },
        &c.message);
    return c;
}

constexpr command kEnd{0xB8000000u, 0};
// The offset is combined by OR with the segment number in the top byte, so it has to stay below
// 0x01000000.
command call7(uint32_t offset) { return {0x06000000u, 0x07000000u | offset}; }

}  // namespace

TEST(TundrelCourseState, DrawOrderStateBeforeEachCall) {
    std::vector<uint8_t> segment7(0x100, 0);
    tundrel_commands_at(segment7, 0x10, {kEnd});
    tundrel_commands_at(segment7, 0x20, {kEnd});
    tundrel_commands_at(segment7, 0x40, {{0xBB000000u, 0}, {0xF2000000u, 0x0003C07Cu}, kEnd});  // texture off, 16 x 32
    std::vector<uint8_t> segment6;
    tundrel_commands_at(segment6, 0, {
                                         {0xFD700000u, 0x05000100u},  // set before the B8: not inherited
                                         kEnd,
                                         {0xFD100000u, 0x05000200u},
                                         {0xF5000000u, 0x00080100u},  // clamp t, mirror s
                                         {0xB900031Du, 0x00004800u},
                                         {0xFCFFFFFFu, 0xFFFE793Cu},
                                         call7(0x10),
                                         {0xFD000000u, 0x06000000u},  // not a texture: ignored
                                         call7(0x40),
                                         {0xB900031Du, 0x00001000u},
                                         call7(0x20),
                                     });
    const capture c = run(segment6, segment7);
    ASSERT_EQ(c.message, "");
    const tndl_captured_state& first = c.states[2];
    ASSERT_TRUE(c.flags[2]);
    EXPECT_EQ(first.texture_address, 0x05000200u);
    EXPECT_EQ(first.format, 0u);
    EXPECT_EQ(first.wrap, 1u);
    EXPECT_EQ(first.mirror, 1u);
    EXPECT_EQ(first.alpha_mode, 0x20u);
    EXPECT_EQ(first.shaded, 1u);
    // The comparison is exact, so it also proves that the texture-on and tile-size bits are still
    // clear: no BB or F2 command has been walked before the call at 0x10.
    EXPECT_EQ(first.set, TNDL_STATE_TEXTURE | TNDL_STATE_FORMAT | TNDL_STATE_WRAP | TNDL_STATE_MIRROR |
                             TNDL_STATE_ALPHA | TNDL_STATE_SHADED);
    // The call at 0x20 inherits what the walk before it set, through the list at 0x40 too.
    const tndl_captured_state& second = c.states[4];
    ASSERT_TRUE(c.flags[4]);
    EXPECT_EQ(second.texture_on, 0u);
    // The tile size word packs two 12-bit fields in quarter texels, each one less than the size:
    // 0x03C / 4 + 1 = 16 and 0x07C / 4 + 1 = 32.
    EXPECT_EQ(second.tile_width, 16u);
    EXPECT_EQ(second.tile_height, 32u);
    // The B9 command between the calls to 0x40 and 0x20 replaced the mode that the first state
    // saw.
    EXPECT_EQ(second.alpha_mode, 0x10u);
    EXPECT_EQ(second.texture_address, 0x05000200u);
    // Offset 8 holds a zero command that no call targets, so nothing may be captured there.
    EXPECT_FALSE(c.flags[1]);
}

TEST(TundrelCourseState, NestedListsStopAtDepthEight) {
    // Lists L1..Ln, each calling the next; the last turns texturing off.
    for (const auto& [lists, inherited] : {std::pair{8u, true}, std::pair{9u, false}}) {
        std::vector<uint8_t> segment7(0x200, 0);
        // Each link takes 16 bytes, one call and one end command, so the chain of nine ends at
        // 0x90, well clear of the probe list at 0x1F0.
        for (uint32_t i = 1; i < lists; ++i) tundrel_commands_at(segment7, 0x10 * i, {call7(0x10 * (i + 1)), kEnd});
        tundrel_commands_at(segment7, 0x10 * lists, {{0xBB000000u, 0}, kEnd});
        tundrel_commands_at(segment7, 0x1F0, {kEnd});
        std::vector<uint8_t> segment6;
        // The first call walks the chain and the second captures what the walk left behind, which
        // makes the probe's state show whether the last list was reached.
        tundrel_commands_at(segment6, 0, {call7(0x10), call7(0x1F0)});
        const capture c = run(segment6, segment7);
        // Going too deep is not an error: the ninth list is left out quietly and the import still
        // succeeds.
        ASSERT_EQ(c.message, "") << lists;
        EXPECT_EQ((c.states[0x1F0 / 8].set & TNDL_STATE_TEXTURE_ON) != 0, inherited) << lists;
    }
}

TEST(TundrelCourseState, ListsCallingEachOtherStopAtTheBudget) {
    std::vector<uint8_t> segment7(0x20, 0);
    // The list at 0x20 calls itself a hundred times. Depth eight alone would still allow about
    // 100^7 visits at the deepest level, so only a limit on total work can end this replay in
    // reasonable time.
    std::vector<command> calls(100, call7(0x20));
    calls.push_back(kEnd);
    tundrel_commands_at(segment7, 0x20, calls);
    std::vector<uint8_t> segment6;
    tundrel_commands_at(segment6, 0, {call7(0x20), call7(0)});
    EXPECT_EQ(run(segment6, segment7).message, "TNDL X: state replay cycle/budget");
}
