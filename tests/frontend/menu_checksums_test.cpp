// Whole menu frames through the classic presentation, 240 and 400 wide at scales 1 and 3: the
// checksums recorded here must hold across runs and builds, and the flow stays untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frontend/frontend_presentation.h"
#include "frontend/menu_test_pack.h"
#include "frontend/pause_render.h"
#include "support/golden_pictures.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

// Pictures with some structure: colour from the id and the position, one transparent pixel in
// seven, so that placement, clipping and transparency all show in the checksum.
std::vector<uint8_t> picture(uint32_t id, uint16_t w, uint16_t h, int16_t ax = 0, int16_t ay = 0) {
    // The arithmetic wraps modulo 2^32 and keeps the low 24 bits. The factor on the id is odd, so
    // two ids below 2^24 never share a colour at the same i; pixel 0 of picture 1 is 0xFF3779B1.
    // None of the widths used below is a multiple of seven, so the transparent pixels shift
    // sideways from row to row instead of lining up in columns.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < uint32_t{w} * h; ++i)
        pixels.push_back(i % 7 == 3 ? 0u : 0xFF000000u | ((id * 2654435761u + i * 40503u) & 0xFFFFFFu));
    return menu_test::direct_image(w, h, pixels, ax, ay);
}

// Built on the first call and shared afterwards. The recorded checksums depend on what is put in
// here, so changing an id, a size, an anchor or a place can change them even when the renderer is
// untouched.
pack_builder& menus_pack() {
    static pack_builder b = [] {
        pack_builder p;
        // Places 0 to 9 run from x 40 to 220 at y 60, and 28 to 36 from x 124 to 156 at y 48.
        // Places 10 to 27 stay at (0, 0).
        std::vector<std::pair<int16_t, int16_t>> places(37, {0, 0});
        for (int i = 0; i < 10; ++i) places[static_cast<size_t>(i)] = {static_cast<int16_t>(40 + 20 * i), 60};
        for (int i = 28; i < 37; ++i) places[static_cast<size_t>(i)] = {static_cast<int16_t>(12 + 4 * i), 48};
        p.motion(menu_test::motion_payload(places));
        p.image(1, picture(1, 240, 160));
        for (uint32_t a = 1; a <= 4; ++a) p.image(0x20300 + a, picture(0x20300 + a, 240, 160));
        for (uint32_t i = 0; i < 3; ++i) {
            // An anchor of minus half the width centres a picture on the x it is drawn at: 48 wide
            // with anchor -24 covers x - 24 to x + 23.
            p.image(0x20000 + i, picture(0x20000 + i, 48, 12, -24, 0));
            p.image(0x20100 + i, picture(0x20100 + i, 48, 12, -24, 0));
        }
        for (uint32_t n = 0; n < 4; ++n) p.image(0x20200 + n, picture(0x20200 + n, 80, 8, -40, 0));
        p.image(0x20900, picture(0x20900, 256, 256));
        p.image(0x20901, picture(0x20901, 256, 512));
        p.image(0x21000, picture(0x21000, 240, 160));
        p.image(0x21001, picture(0x21001, 64, 16, -32, 0));
        p.image(0x21002, picture(0x21002, 256, 256));
        p.image(0x21003, picture(0x21003, 256, 256));
        p.image(0x21004, picture(0x21004, 32, 32, -16, -16));
        p.image(0x21005, picture(0x21005, 8, 8, -4, -4));
        for (uint32_t id : {0x21100u, 0x21101u, 0x21102u, 0x21103u, 0x21104u, 0x21200u, 0x21201u, 0x21202u,
                            0x21300u, 0x21301u, 0x21400u, 0x21401u})
            p.image(id, picture(id, 40, 24, -20, -12));
        for (uint32_t id : {0x26000u, 0x26001u, 0x26010u, 0x26011u, 0x26012u, 0x26015u, 0x26013u, 0x26020u, 0x26021u,
                            0x26022u, 0x26030u, 0x26050u, 0x26060u, 0x26061u, 0x26062u, 0x26071u, 0x26072u, 0x26075u})
            p.image(id, picture(id, 24, 16));
        p.image(0x26080, picture(0x26080, 96 * 8, 16));
        p.image(0x26081, picture(0x26081, 24, 24));
        p.image(0x24000, picture(0x24000, 80, 96));
        // The odd-looking bases let id start at 1: id 1 gives 0x24100 and 0x24200, id 6 gives
        // 0x24105 and 0x24205.
        for (uint32_t id = 1; id <= 6; ++id) {
            p.image(0x240FF + id, picture(0x240FF + id, 48, 8));
            p.image(0x241FF + id, picture(0x241FF + id, 48, 8));
        }
        p.image(0x24300, picture(0x24300, 6, 6));
        p.open();
        return p;
    }();
    return b;
}

// One row of the table below: the flow fields to set and the four results expected from them. The
// name labels a failure, while the slug starts the name of each kept picture, so two rows must not
// share a slug.
struct state {
    const char* name;
    const char* slug;
    uint32_t page, target;
    uint16_t remaining, total, leaving;
    uint8_t players, mode, class_menu, options_open;
    uint32_t frame_counter;
    uint32_t checksums[4];  // 240 x1, 240 x3, 400 x1, 400 x3
};

// Renders each state four times from a single flow and compares only after all four sums are
// known, because the message of any mismatch carries the complete new row. The flow is compared
// with its copy last, so a change made by any of the four renders shows.
TEST(MenuChecksums, PresentationFramesHoldTheirChecksums) {
    const orvane_asset_pack* pack = &menus_pack().pack;
    orvane_frontend_presentation_context context{};
    context.wide_backgrounds = 1;
    const state states[] = {
        {"title intro", "title-intro", 1, 0, 0, 0, 0, 1, 0, 0, 0, 45, {0x111E8AE0u, 0x6F07353Eu, 0x8645CE48u, 0x6CDABD36u}},
        {"title menu", "title", 2, 0, 0, 0, 0, 1, 0, 0, 0, 100, {0xE781A444u, 0xC806FB6Au, 0xB6BF5968u, 0x39892EE6u}},
        {"leaving the title for the mode page", "title-leaving", 2, 3, 30, 40, 12, 1, 0, 0, 0, 101, {0xD1BFC164u, 0x00B5F122u, 0xDBBD8266u, 0x72E8AF28u}},
        {"entering the mode page from the title", "mode-entering", 2, 3, 10, 120, 12, 2, 0, 0, 0, 150, {0x7DA61531u, 0xD7F043FEu, 0xDEB3EB33u, 0xFFCA2565u}},
        {"mode page", "mode", 3, 0, 0, 0, 0, 1, 2, 0, 0, 222, {0x6BB2ADB5u, 0x9AA62955u, 0x1B79782Eu, 0xE80F1641u}},
        {"mode page, options open", "mode-options", 3, 0, 0, 0, 0, 1, 2, 0, 1, 223, {0x0BD23006u, 0x8DE88F39u, 0xAFCCA846u, 0x417D35B0u}},
        {"class step", "class", 3, 0, 0, 0, 0, 1, 0, 1, 0, 224, {0xE543E708u, 0x2826FFCBu, 0x526DFF8Fu, 0x77F6F56Bu}},
        {"Time Trial menu", "time-trial", 4, 0, 0, 0, 0, 1, 1, 0, 0, 300, {0xFF310EF3u, 0xB09BA183u, 0x1AE60345u, 0x2A3381A2u}},
        {"fade to a race", "race-fade", 4, 7, 9, 73, 0, 1, 1, 0, 0, 301, {0x499CC3F6u, 0x106DC312u, 0x2BA0FCA7u, 0xF478D7FAu}},
    };
    const size_t widths[2] = {240, 400};
    const uint8_t scales[2] = {1, 3};
    for (const state& s : states) {
        SCOPED_TRACE(s.name);
        // A new flow for each row starts with its members zeroed, so fields the table does not
        // name, such as the heading animation, are zero and nothing carries over from the row
        // before.
        auto flow = std::make_unique<orvane_frontend_flow>();
        flow->page = s.page;
        flow->target_page = s.target;
        flow->transition_timer = s.remaining;
        flow->transition_length = s.total;
        flow->transition_out = s.leaving;
        flow->players = s.players;
        flow->mode = s.mode;
        flow->class_menu = s.class_menu;
        flow->options_open = s.options_open;
        flow->frame = s.frame_counter;
        const auto before = std::make_unique<orvane_frontend_flow>(*flow);
        uint32_t sums[4];
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < 2; ++k) {
                // The holder takes logical sizes; at scale 3 a 240 x 160 frame has 720 x 480
                // physical pixels. Each render gets its own frame, so no checksum contains pixels
                // left by another.
                frame_holder h(widths[w], 160, scales[k]);
                EXPECT_EQ(orvane_frontend_presentation_render(pack, flow.get(), &h.frame, &context), 0);
                // Same order as the checksums field: 400 wide (w = 1) at scale 1 (k = 0) lands in
                // slot 2.
                sums[2 * w + k] = orvane_software_frame_checksum(&h.frame);
                const std::string picture =
                    std::string(s.slug) + "-" + std::to_string(widths[w]) + "-x" + std::to_string(scales[k]);
                EXPECT_EQ(golden_picture_keep(picture, h.frame), 1);
            }
        // The row's checksums as they would stand after the change.
        std::string row = "{";
        // Joined in table order with braces, so that the text can replace the last column of the
        // row in the table.
        for (int i = 0; i < 4; ++i) row += (i ? ", " : "") + golden_literal(sums[i]);
        row += "}";
        // i / 2 and i % 2 undo 2 * w + k: slot 3 is widths[1] = 400 at scales[1] = 3.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(same_picture(std::string(s.slug) + " " + std::to_string(widths[i / 2]) + " wide, scale " +
                                         std::to_string(scales[i % 2]),
                                     sums[i], s.checksums[i], row));
        EXPECT_EQ(std::memcmp(before.get(), flow.get(), sizeof *flow), 0);
    }
}

}  // namespace
