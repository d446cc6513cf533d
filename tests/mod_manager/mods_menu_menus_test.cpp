// The classic mods pages over menus.pack: the mods, load-order and review pages and the
// unsaved-changes prompt drawn 240 and 320 wide; the SHA-256 of each picture's PPM is recorded
// here, and the frames the page refuses are left untouched.
#include "mod_manager/mods_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/sha.h"
#include "frame/software_frame.h"
#include "frontend/menus_pack_flow.h"
#include "mod_manager/manager_rows.h"
#include "support/mod_tree.h"

namespace {

using manager_rows::manager_ptr;

// The frame is set up over this object's own vector, so a copied picture would carry a frame that
// still points at the original's pixels. Build each one in place and keep it alive while its frame
// is in use.
struct picture {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    // Every pixel starts as 0xFF0000FF, the marker both tests look for: a pixel that still holds
    // it counts as not drawn.
    picture(size_t width, size_t height) : pixels(width * height, 0xFF0000FFu) {
        orvane_software_frame_init(&frame, pixels.data(), width, height);
    }
};

// One set of arguments for orvane_mod_menu_render, held in the order they are passed. The slug is
// both the key into the recorded sums and the stem of the PPM's file name, so it has to be unique.
struct page {
    const char* slug;
    uint32_t cursor;
    int load_order;
    int advanced;
    const char* override;
    uint32_t detail_page;
    int page_mode;
};

// The SHA-256 of the frame's PPM, in hex.
std::string ppm_sha256(const orvane_software_frame& frame, const std::string& path) {
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. After a
    // failed write the code still goes on to hash whatever can be read from the path.
    EXPECT_EQ(orvane_software_frame_write_ppm(&frame, path.c_str()), 1);
    // Binary mode keeps the bytes as written; newline translation on some platforms would change
    // the sum.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    uint8_t digest[32];
    tova_sha256(bytes.data(), bytes.size(), digest);
    // 32 digest bytes make 64 hex digits, and the last place is for the terminator that the
    // conversion to std::string relies on.
    char hex[65];
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

class ModsMenuPages : public ::testing::Test {
protected:
    // Lays out the mod folders before the manager is created over them. They cover a dependency
    // (alpha on beta), a load_after (delta after alpha) and a folder whose manifest is made for a
    // different name (broken, "other"). Changing any of them can change the recorded pictures. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        menus = menus_flow::load();
        ASSERT_NE(menus, nullptr);
        tree.folder_mod("mods/alpha", mod_manifest_text("alpha", ",\"depends\":[\"beta\"]"));
        tree.folder_mod("mods/beta", mod_manifest_text("beta"));
        tree.folder_mod("mods/broken", mod_manifest_text("other"));
        tree.folder_mod("mods/delta", mod_manifest_text("delta", ",\"load_after\":[\"alpha\"]"));
        manager.reset(orvane_mod_manager_create(tree.path("mods").c_str(), nullptr, 0));
        ASSERT_NE(manager, nullptr);
    }

    // Members are destroyed in reverse order, so the manager is released before the tree that
    // holds its folders.
    std::unique_ptr<menus_flow::loaded> menus;
    mod_tree tree;
    manager_ptr manager;
};

TEST_F(ModsMenuPages, PagesMatchTheirRecordedPictures) {
    // beta, alpha, then a mod removed from disk.
    const manager_rows::rows ids = manager_rows::of({"beta", "alpha", "gone"});
    // Selecting returns 1 on success, even with "gone" in the list, whereas the render calls below
    // return 0 on success.
    ASSERT_EQ(orvane_mod_manager_select(manager.get(), manager_rows::pointer(ids), ids.size()), 1);

    // A cursor far beyond the rows, such as 99, must still render with result 0 rather than be
    // refused.
    const std::vector<page> pages = {
        {"mods", 0, 0, 0, nullptr, 0, 0},
        {"mods-scrolled", 6, 0, 1, nullptr, 1, 0},
        {"mods-past-the-end", 99, 0, 0, nullptr, 0, 0},
        {"load-order", 2, 1, 0, nullptr, 0, 0},
        {"load-order-second-page", 0, 1, 0, nullptr, 1, 0},
        {"review", 1, 1, 0, "VALIDATED", 0, 1},
        {"unsaved", 1, 0, 0, nullptr, 0, 3},
    };
    // 240 wide, 320 wide.
    const std::map<std::string, std::array<std::string, 2>> recorded = {
        {"mods",
         {"43b7514baee911c984625f3e2a57b1d2566fc636eb79dab99248258594b52b75",
          "709a8fe8c560799843edfd86707556eb2001c07b5b1269e2e60eecb55a8b1993"}},
        {"mods-scrolled",
         {"58173c6dda647276152e2b2770e520b32957dac644c9f88239f72be10679c693",
          "474ebf3539d9af77d561d8ed97fb4aa36a71daa9439289a1e6f8c437063d59d7"}},
        {"mods-past-the-end",
         {"3c22c1d1aba7a35682f46f8c8b394747419aed233d8f76396ab1e4bed0cfcfa0",
          "f1783e228e6b9b6b35b6882ce143620036905bd7fa0598871b32d2d61bb6758e"}},
        {"load-order",
         {"fde07b41c02f3a8976ed9a571008bd29eb480c66b58aed908228655c32ee11bb",
          "a5bcde6b0342fa4394f04c566359b5397d74a79c5cbf22b9985d0803a55bcfa8"}},
        {"load-order-second-page",
         {"64301c5e613ea18922bd60d02218ea439f0d42cc15dd8cd611f5249bcdddf9bf",
          "575ac9c5ca447011e15ad53369339cc33d5cb8bbd083e48b3ce3cd9f8b964c43"}},
        {"review",
         {"ae6b467c610163339078f159e0e9bfecf1511aee81600364aa88a2ead56ca1b7",
          "0d26b686833a3ba373ff3ecfdb0581d05a7d6334c609dc41e73f5f1d1692cc73"}},
        {"unsaved",
         {"649c8520943532b2e3e4f7734c3a95a6a40cd08f7865a7b93e0153aff800e100",
          "65ff249cdca56595b780aaf838b12dd8f5e3f6eac4bbd3adc1070b98ecbd5a17"}},
    };
    for (const page& p : pages) {
        SCOPED_TRACE(p.slug);
        std::array<std::string, 2> sums;
        int n = 0;
        // The order matters: 240 fills sums[0] and 320 fills sums[1], matching the two columns of
        // the recorded table.
        for (size_t width : {size_t{240}, size_t{320}}) {
            picture pic(width, 160);
            EXPECT_EQ(orvane_mod_menu_render(menus->pack(), menus->flow.get(), manager.get(), p.cursor, p.load_order,
                                             p.advanced, p.override, p.detail_page, p.page_mode, &pic.frame),
                      0);
            // Both widths write to the same file name. The second overwrites the first, whose sum
            // has already been taken.
            sums[static_cast<size_t>(n++)] = ppm_sha256(pic.frame, tree.path(std::string(p.slug) + ".ppm"));
            if (width == 320) {
                // The background covers the whole frame, the page stands 40 pixels in.
                picture alone(240, 160);
                orvane_mod_menu_render(menus->pack(), menus->flow.get(), manager.get(), p.cursor, p.load_order,
                                       p.advanced, p.override, p.detail_page, p.page_mode, &alone.frame);
                // Samples every seventh row, 0 to 154, across the full page width. The inset is
                // (320 - 240) / 2 = 40, so at x = 0, y = 7 pixel 2280 of the wide picture must
                // equal pixel 1680 of the narrow one. A mismatch ends the whole test, including
                // the pages still to come.
                for (size_t y = 0; y < 160; y += 7)
                    for (size_t x = 0; x < 240; ++x)
                        ASSERT_EQ(pic.pixels[y * 320 + 40 + x], alone.pixels[y * 240 + x]) << x << "," << y;
                // Only the outermost columns, 0 and 319, are checked for the marker, but on all
                // 160 rows.
                for (size_t y = 0; y < 160; ++y) {
                    EXPECT_NE(pic.pixels[y * 320], 0xFF0000FFu);
                    EXPECT_NE(pic.pixels[y * 320 + 319], 0xFF0000FFu);
                }
            }
        }
        const auto it = recorded.find(p.slug);
        // A page without an entry fails, yet prints its two sums in the table's own format so the
        // line can be pasted in. The continue also keeps the end iterator from being dereferenced
        // below.
        if (it == recorded.end()) {
            ADD_FAILURE() << "no recorded pictures";
            std::printf("        {\"%s\", {\"%s\", \"%s\"}},\n", p.slug, sums[0].c_str(), sums[1].c_str());
            continue;
        }
        EXPECT_EQ(sums, it->second);
    }
}

// The fixture is built afresh for each test, so this manager has no selection made by the other
// one.
TEST_F(ModsMenuPages, RefusedFramesAreLeftAlone) {
    struct row {
        const char* what;
        size_t width, height;
        bool background;
        bool pixels;
    };
    // The sizes bracket the accepted ones: 160 is the height that renders, with 150 and 161 both
    // refused. The 320 by 160 row is refused only for its null flow, since the same size renders
    // with one in the test above.
    const row rows[] = {
        {"150 high", 240, 150, true, true},
        {"161 high", 240, 161, true, true},
        {"narrower than 240", 232, 160, true, true},
        {"wider without a background", 320, 160, false, true},
        {"no pixels", 240, 160, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        picture pic(r.width, r.height);
        // Only the frame's pointer is cleared; the vector keeps its buffer, so the loop below can
        // still read it.
        if (!r.pixels) pic.frame.pixels = nullptr;
        EXPECT_EQ(orvane_mod_menu_render(menus->pack(), r.background ? menus->flow.get() : nullptr, manager.get(), 0, 0,
                                         0, nullptr, 0, 0, &pic.frame),
                  1);
        // Checks every pixel, so a render that drew something before returning 1 would be caught.
        for (uint32_t px : pic.pixels) ASSERT_EQ(px, 0xFF0000FFu);
    }
    EXPECT_EQ(orvane_mod_menu_render(menus->pack(), menus->flow.get(), manager.get(), 0, 0, 0, nullptr, 0, 0, nullptr), 1);
    // A 240-wide page needs no background.
    picture plain(240, 160);
    // The null flow that was refused at 320 wide is accepted here. The next call draws into this
    // same picture, and only the return values are checked.
    EXPECT_EQ(orvane_mod_menu_render(menus->pack(), nullptr, manager.get(), 0, 0, 0, nullptr, 0, 0, &plain.frame), 0);
    // Without the manager the page still draws its action rows.
    EXPECT_EQ(orvane_mod_menu_render(menus->pack(), nullptr, nullptr, 0, 1, 0, nullptr, 0, 1, &plain.frame), 0);
}

}  // namespace
