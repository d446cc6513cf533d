// Every state of the menu_pictures program over menus.pack, 240 and 400 wide at scales 1 and 3:
// the checksums recorded here guard the pictures across runs and builds, and drawing leaves the
// flow as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "frontend/menu_picture_states.h"
#include "support/fixture_pack.h"
#include "support/golden_pictures.h"
#include "support/menus_pack.h"

namespace {

// 240 x1, 240 x3, 400 x1, 400 x3.
const std::map<std::string, std::array<uint32_t, 4>> recorded = {
    {"title-intro", {0xC79AEDC5u, 0x77E16DC5u, 0x08A83DC5u, 0x2FA03DC5u}},
    {"title", {0xAFCD59C5u, 0xE3DABBC5u, 0x775E8EC5u, 0xB8E904C5u}},
    {"title-leaving", {0x5F991645u, 0x99416645u, 0x0B19C245u, 0xDEB01645u}},
    {"mode-entering", {0x84889A08u, 0x33101F62u, 0x397747A8u, 0x286D8582u}},
    {"mode", {0x2758D9DEu, 0x0744A97Au, 0x17C4F03Eu, 0x411B0F1Au}},
    {"mode-options", {0x21ECA880u, 0x35F7E245u, 0xB11EA7E0u, 0x4967C405u}},
    {"class", {0xA6C13C6Eu, 0xF95CD628u, 0xA79BB44Eu, 0x44A26808u}},
    {"time-trial", {0xE6CF4CCAu, 0x2658B396u, 0x91DB022Au, 0x0BAFEBB6u}},
    {"character", {0x3018A6FCu, 0x5497E87Au, 0xE820F59Cu, 0xC07C291Au}},
    {"character-roster", {0xD0768490u, 0x8D49B1C6u, 0x65D01030u, 0x961CA866u}},
    {"character-entering", {0x0BCAD176u, 0xDC8E4B2Au, 0x61E032D6u, 0x1BF7C04Au}},
    {"character-leaving", {0x18FB3547u, 0x848F5E7Bu, 0xE94A0F07u, 0x101DC5BBu}},
    {"course", {0x004C2DEEu, 0x4068698Bu, 0x3E5593EEu, 0xBFD1A08Bu}},
    {"course-list", {0x7B2A2EDDu, 0x1BA09F0Du, 0x5BE89F5Du, 0x2602D00Du}},
    {"course-gp-zoom", {0x8E633024u, 0xC79C6A0Eu, 0x943B91E4u, 0x5F2BBA0Eu}},
    {"course-entering", {0xFB3EC6D2u, 0x81154FA2u, 0x69F0AAB2u, 0xDE868942u}},
    {"battle", {0xBBA01C96u, 0x48C31015u, 0x9782C116u, 0x7571B695u}},
    {"records", {0x2DC569C5u, 0xAFBF75C5u, 0xA50F85C5u, 0x578C35C5u}},
    {"race-fade", {0x2D343C09u, 0x47E7CC20u, 0xC39F8BA9u, 0x0B8AD220u}},
    {"pause", {0xB94D6F54u, 0xAFD37088u, 0x66131D94u, 0xFC4D99C8u}},
};

// Draws the states one by one, each with a flow of its own, and checks the four checksums against
// the row of the same slug. ASSERT guards the pack and the configuration, since nothing can be
// drawn without them. EXPECT covers the pictures, so one bad state doesn't hide the results of the
// others.
TEST(MenuPictures, ChecksumsHoldOverMenusPack) {
    const char* path = menus_pack_path();
    ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    const auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    menu_pictures::configured config;
    ASSERT_EQ(menu_pictures::configure(&file->view, config), 1);
    for (const menu_pictures::state& s : menu_pictures::states()) {
        SCOPED_TRACE(s.slug);
        const auto flow = menu_pictures::flow_for(config, s);
        // The copy has to be taken before the first draw, because it is what the flow is compared
        // with byte by byte once all four pictures are done.
        const auto before = std::make_unique<orvane_frontend_flow>(*flow);
        std::array<uint32_t, 4> sums{};
        // n counts the pictures in loop order, width outside and scale inside, which must match
        // the table's columns: 240 x1 goes to 0, 240 x3 to 1, 400 x1 to 2 and 400 x3 to 3.
        int n = 0;
        for (size_t width : {size_t{240}, size_t{400}})
            for (uint8_t scale : {uint8_t{1}, uint8_t{3}}) {
                menu_pictures::picture p(width, scale);
                // The scale is turned into an int for the message because a uint8_t would be
                // streamed as a character.
                EXPECT_EQ(menu_pictures::draw(&file->view, *flow, s, p), 0) << width << " x" << int{scale};
                sums[static_cast<size_t>(n++)] = orvane_software_frame_checksum(&p.frame);
                const std::string picture =
                    std::string(s.slug) + "-" + std::to_string(width) + "-x" + std::to_string(scale);
                // The name joins slug, width and scale, for example "title-240-x3", so the four
                // pictures of a state don't share a name.
                EXPECT_EQ(golden_picture_keep(picture, p.frame), 1);
            }
        EXPECT_EQ(std::memcmp(before.get(), flow.get(), sizeof *flow), 0);
        // A missing or stale row is given as it is to be written in the table above.
        std::string row = std::string("{\"") + s.slug + "\", {";
        for (size_t i = 0; i < 4; ++i) row += (i ? ", " : "") + golden_literal(sums[i]);
        row += "}},";
        const auto it = recorded.find(s.slug);
        if (it == recorded.end()) {
            // A state without a row fails here and prints the row to paste. The continue is needed
            // because the comparison below reads through the iterator.
            ADD_FAILURE() << "no recorded checksums; add: " << row;
            continue;
        }
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(
                same_picture(std::string(s.slug) + " picture " + std::to_string(i), sums[i], it->second[i], row));
    }
}

}  // namespace
