/*
 * Checks text from the embedded faces up to finished pixels. Tests of drawing use a recorder,
 * whose canvas only records, and compare its glyph commands with values worked out by hand or made
 * by stb_truetype; the last test paints real pixels instead. Styles come from style_of and are
 * then changed field by field. Fitting, aligning and wrapping are checked against ui_text_width,
 * so an error in measuring can show up in several tests.
 */
#include "canvas/ui_text.h"

#include <gtest/gtest.h>
#include <stb_truetype.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_font_data.h"

namespace {

struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

// A recording canvas and the glyph commands it received.
struct recorder {
    list_ptr list{ui_draw_list_create(4096, 4u << 20)};
    ui_canvas canvas;
    recorder() {
        // No pixel buffer is needed because calls on a canvas with a sink are recorded, not
        // painted. The sink must therefore be bound before any drawing.
        ui_canvas_init(&canvas, nullptr, 1920, 1080, 0);
        ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    }
    // The returned copies still point at field bytes kept by the list, so the recorder has to
    // outlive them.
    std::vector<ui_draw_glyph_params> glyphs() const {
        std::vector<ui_draw_glyph_params> out;
        for (uint64_t i = 0; i < ui_draw_list_count(list.get()); ++i) {
            const ui_draw_command* c = ui_draw_list_command(list.get(), i);
            EXPECT_EQ(c->kind, UI_DRAW_GLYPH);
            out.push_back(c->glyph);
        }
        return out;
    }
    std::vector<uint32_t> indices() const {
        std::vector<uint32_t> out;
        for (const ui_draw_glyph_params& g : glyphs()) out.push_back(g.index);
        return out;
    }
};

ui_text_style_info style_of(float size, uint32_t face = UI_FONT_BLACK) {
    ui_text_style_info style;
    ui_text_style(&style, face, 0xFFFFFFFFu, size);
    return style;
}

TEST(UiText, FacesMapExactlyTheRepertoire) {
    const std::set<int> extra = {0xA0, 0xB7, 0xC9, 0xD7, 0xE8, 0xE9, 0xF1, 0x2013, 0x2014, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026};
    const unsigned char* faces[3] = {orvane_embed_NunitoBlack_ttf, orvane_embed_NunitoExtraBold_ttf,
                                     orvane_embed_NunitoBlackItalic_ttf};
    const unsigned int sizes[3] = {orvane_embed_NunitoBlack_ttf_len, orvane_embed_NunitoExtraBold_ttf_len,
                                   orvane_embed_NunitoBlackItalic_ttf_len};
    for (int f = 0; f < 3; ++f) {
        EXPECT_GT(sizes[f], 1000u);
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, faces[f], 0)) << f;
        EXPECT_FLOAT_EQ(stbtt_ScaleForMappingEmToPixels(&info, 1000.0f), 1.0f) << f;  // 1000 units per em
        // Scans 0x3000 = 12288 code points per face and fails on an extra glyph as well as on a
        // missing one: just the 95 printable ASCII characters and the 14 listed above may map.
        // Index 0 is how stb_truetype reports no glyph.
        for (int cp = 0; cp < 0x3000; ++cp) {
            const bool listed = (cp >= 32 && cp <= 126) || extra.count(cp) != 0;
            EXPECT_EQ(stbtt_FindGlyphIndex(&info, cp) != 0, listed) << "face " << f << " U+" << std::hex << cp;
        }
    }
    EXPECT_EQ(ui_font_ready(), 1);
}

// The UTF-8 bytes of a code point below U+10000.
std::string utf8_of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For U+00E9, 0xE9 >> 6 = 3 gives 0xC3, and the low six bits, 0x29, give 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// Every glyph drawn carries the field stb_truetype makes from its face at the text's field
// parameters (the fields are stored at build time): the same bytes, size and placement.
TEST(UiText, DrawnFieldsAreTheFacesOwn) {
    const unsigned char* faces[3] = {orvane_embed_NunitoBlack_ttf, orvane_embed_NunitoExtraBold_ttf,
                                     orvane_embed_NunitoBlackItalic_ttf};
    for (uint32_t f = 0; f < 3; ++f) {
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, faces[f], 0)) << f;
        // The fields are stored for size 64, so a style of 64 draws at scale 1 and the offsets
        // below need no scaling.
        const float scale = stbtt_ScaleForPixelHeight(&info, 64.0f);
        for (int index = 0; index < UI_FONT_GLYPHS; ++index) {
            const uint32_t cp = ui_text_glyph_code_point(index);
            int w = 0, h = 0, xo = 0, yo = 0;
            // Padding 12, edge value 128 and 10.666667 per pixel belong together: 12 x 10.666667 =
            // 128, so the field falls to 0 just at the end of its padding. The stored bytes match
            // only if they were built with the same three values.
            unsigned char* made =
                stbtt_GetCodepointSDF(&info, scale, static_cast<int>(cp), 12, 128, 10.666667f, &w, &h, &xo, &yo);
            recorder rec;
            ui_text_style_info style = style_of(64, f);
            ui_text_draw(&rec.canvas, &style, 0, utf8_of(cp).c_str(), 100, 200, 1);
            const auto glyphs = rec.glyphs();
            // stb_truetype returns null for a glyph without an outline, such as the space, and
            // drawing such a glyph must record nothing.
            if (made == nullptr) {
                EXPECT_TRUE(glyphs.empty()) << "face " << f << " glyph " << index;
                continue;
            }
            ASSERT_EQ(glyphs.size(), 1u) << "face " << f << " glyph " << index;
            const ui_draw_glyph_params& g = glyphs[0];
            EXPECT_EQ(g.index, uint32_t(index));
            EXPECT_EQ(g.face, f);
            // The sizes are ASSERTs because the comparison below reads w x h bytes from the
            // recorded field.
            ASSERT_EQ(g.width, uint32_t(w)) << "face " << f << " glyph " << index;
            ASSERT_EQ(g.height, uint32_t(h)) << "face " << f << " glyph " << index;
            EXPECT_FLOAT_EQ(g.x, 100.0f + float(xo)) << "face " << f << " glyph " << index;
            EXPECT_FLOAT_EQ(g.y, 200.0f + float(yo)) << "face " << f << " glyph " << index;
            EXPECT_EQ(std::vector<unsigned char>(g.field, g.field + size_t(w) * size_t(h)),
                      std::vector<unsigned char>(made, made + size_t(w) * size_t(h)))
                << "face " << f << " glyph " << index;
            stbtt_FreeSDF(made, nullptr);
        }
    }
}

TEST(UiText, RepertoireAndDecoding) {
    struct row {
        const char* text;
        std::vector<uint32_t> indices;
    };
    // For ASCII the index is the code point minus 32, so A is 65 - 32 = 33. Unsupported input
    // becomes 31, the question mark: once for a character that decodes, but once per byte for the
    // four-byte character.
    const row rows[] = {
        {"A", {33}},
        {"\xC3\xA9", {106}},  // U+00E9 has its own glyph
        {"\xC3\xA8", {31}},   // U+00E8 is in the faces but not the repertoire
        {"\xC3\xB1", {31}},
        {"x\xC3", {88, 31}},                     // a lone lead byte at the end
        {"a\nb", {65, 31, 66}},                  // a line break
        {"\xF0\x9F\x98\x80", {31, 31, 31, 31}},  // a four-byte character
        {"\xE2\x80\xA2\xE2\x86\x90\xC3\x97", {95, 96, 100}},
    };
    for (const row& r : rows) {
        recorder rec;
        ui_text_style_info style = style_of(32);
        ui_text_draw(&rec.canvas, &style, 0, r.text, 10, 100, 1);
        // The space and arrows (not in the faces) may have no field; count what the decoder sees.
        std::vector<uint32_t> decoded;
        // The loop relies on each call using at least one byte and not stepping over the
        // terminator, which the lone lead byte at the end puts to the test.
        for (const char* p = r.text; *p;) {
            int used = 0;
            decoded.push_back(static_cast<uint32_t>(ui_text_next_glyph(p, &used)));
            p += used;
        }
        EXPECT_EQ(decoded, r.indices) << r.text;
        std::vector<uint32_t> drawn;
        for (uint32_t i : r.indices)
            if (i < 96 || i > 99) drawn.push_back(i);
        EXPECT_EQ(rec.indices(), drawn) << r.text;
    }
    EXPECT_EQ(ui_text_glyph_code_point(106), 0xE9u);
    EXPECT_EQ(ui_text_glyph_code_point(31), uint32_t('?'));
}

TEST(UiText, WidthKerningAndSpacing) {
    ui_text_style_info style = style_of(64);
    const float a = ui_text_width(&style, "A"), v = ui_text_width(&style, "V"), av = ui_text_width(&style, "AV");
    EXPECT_GT(a, 10.0f);
    EXPECT_LT(av, a + v - 0.5f);  // the pair is kerned closer
    // Spacing goes between glyphs and not after the last, so one letter keeps its width and two
    // gain 4 x 1.
    style.spacing = 4;
    EXPECT_FLOAT_EQ(ui_text_width(&style, "A"), a);
    ui_text_style_info plain = style_of(64);
    EXPECT_FLOAT_EQ(ui_text_width(&style, "AA"), ui_text_width(&plain, "AA") + 4);
    EXPECT_EQ(ui_text_width(&style, ""), 0.0f);
    EXPECT_EQ(ui_text_width(&style, nullptr), 0.0f);
    // Half the size, half the width.
    ui_text_style_info half = style_of(32);
    EXPECT_NEAR(ui_text_width(&half, "Hello"), ui_text_width(&plain, "Hello") / 2, 0.001);
    // Releasing the cache changes no measure.
    const float before = ui_text_width(&plain, "Quorrel");
    // Whatever the release drops must be rebuilt on demand with exactly the same result.
    ui_font_release();
    EXPECT_EQ(ui_text_width(&plain, "Quorrel"), before);
    EXPECT_GT(ui_text_cap_height(&plain), 30.0f);
    EXPECT_LT(ui_text_cap_height(&plain), 64.0f);
}

TEST(UiText, PassesAndLimits) {
    {
        recorder rec;
        ui_text_style_info style = style_of(1.5f);
        ui_text_draw(&rec.canvas, &style, 0, "ABC", 0, 50, 1);
        EXPECT_EQ(ui_draw_list_count(rec.list.get()), 0u);
        style.size = 32;
        ui_text_draw(&rec.canvas, &style, 0, "ABC", 0, 50, 0);
        EXPECT_EQ(ui_draw_list_count(rec.list.get()), 0u);
    }
    recorder rec;
    ui_text_style_info style = style_of(32);
    // Far more than the field can express. Its reach of 12 shrinks to 6 at scale 0.5, and half a
    // pixel is kept for the soft edge, which caps the dilation at 5.5.
    style.outline_width = 100;
    style.outline_color = 0xFF000000u;
    style.shadow_color = 0x80000000u;
    style.shadow_x = 3;
    style.shadow_y = 4;
    style.shadow_blur = 2;
    ui_text_draw(&rec.canvas, &style, 0, "H", 10, 50, 2.0f);
    const auto glyphs = rec.glyphs();
    // The order matters because later commands paint over earlier ones.
    ASSERT_EQ(glyphs.size(), 3u);  // shadow, outline, fill
    EXPECT_EQ(glyphs[0].color, 0x80000000u);
    EXPECT_EQ(glyphs[1].color, 0xFF000000u);
    EXPECT_EQ(glyphs[2].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(glyphs[1].dilation, 5.5f);  // 12 x 0.5 - 0.5
    // The shadow is that of the outlined letter, so it takes the outline's dilation. This uses up
    // the field's reach and leaves no room for the blur of 2.
    EXPECT_FLOAT_EQ(glyphs[0].dilation, 5.5f);
    EXPECT_FLOAT_EQ(glyphs[2].dilation, 0.0f);
    EXPECT_FLOAT_EQ(glyphs[0].softness, 1.0f);  // 2 x (w - B) = 0, raised to 1
    EXPECT_FLOAT_EQ(glyphs[2].softness, 1.0f);
    for (const auto& g : glyphs) {
        EXPECT_FLOAT_EQ(g.opacity, 1.0f);  // opacity 2 acts as 1
        EXPECT_FLOAT_EQ(g.scale, 0.5f);
        EXPECT_EQ(g.index, 40u);
        EXPECT_EQ(g.face, 0u);
    }
    EXPECT_FLOAT_EQ(glyphs[0].x, glyphs[2].x + 3);
    EXPECT_FLOAT_EQ(glyphs[0].y, glyphs[2].y + 4);
    // The shared field is copied once for all three passes.
    EXPECT_EQ(glyphs[0].field, glyphs[2].field);
    EXPECT_EQ(rec.list->source_count, 1u);

    // A wide shadow blur softens only the shadow.
    recorder blur;
    // A fresh style drops the outline, so two passes remain and the blur of 6 has the reach it
    // needs.
    style = style_of(64);
    style.shadow_color = 0xFF000000u;
    style.shadow_blur = 6;
    ui_text_draw(&blur.canvas, &style, 0, "H", 10, 80, 1);
    ASSERT_EQ(blur.glyphs().size(), 2u);
    EXPECT_FLOAT_EQ(blur.glyphs()[0].softness, 6.0f);
}

TEST(UiText, AlignmentMovesThePen) {
    ui_text_style_info style = style_of(40);
    const float width = ui_text_width(&style, "Menu");
    float first_x[3];
    // Alignment 0, 1 and 2 make x the left end, the middle and the right end of the text, so it
    // starts at 500, 500 - width / 2 and 500 - width.
    for (int align = 0; align < 3; ++align) {
        recorder rec;
        ui_text_draw(&rec.canvas, &style, align, "Menu", 500, 100, 1);
        first_x[align] = rec.glyphs().at(0).x;
    }
    EXPECT_NEAR(first_x[0] - first_x[1], width / 2, 0.001);
    EXPECT_NEAR(first_x[0] - first_x[2], width, 0.001);
    recorder centred;
    // Centring lowers the baseline by half the cap height, so capitals stand evenly about y 100.
    ui_text_draw_centered(&centred.canvas, &style, 0, "Menu", 500, 100, 1);
    recorder plain;
    ui_text_draw(&plain.canvas, &style, 0, "Menu", 500, 100, 1);
    EXPECT_NEAR(centred.glyphs()[0].y - plain.glyphs()[0].y, ui_text_cap_height(&style) / 2, 0.001);
}

TEST(UiText, Fit) {
    ui_text_style_info style = style_of(48);
    style.outline_width = 4;
    style.spacing = 2;
    style.shadow_x = 3;
    style.shadow_blur = 5;
    const char* text = "Pallo GP";
    const float width = ui_text_width(&style, text);
    ui_text_style_info out;
    // Half the room gives a factor of 0.5: size 48 to 24, outline 4 to 2, spacing 2 to 1. Spacing
    // has to shrink with the size or the text would still be too wide. Shadow offset and blur keep
    // their values.
    EXPECT_EQ(ui_text_fit(&out, &style, text, width / 2), &out);
    EXPECT_FLOAT_EQ(out.size, 24.0f);
    EXPECT_FLOAT_EQ(out.outline_width, 2.0f);
    EXPECT_FLOAT_EQ(out.spacing, 1.0f);
    EXPECT_FLOAT_EQ(out.shadow_x, 3.0f);
    EXPECT_FLOAT_EQ(out.shadow_blur, 5.0f);
    // Text with room to spare is not enlarged, and out gets the full-size values again instead of
    // keeping the shrunk ones.
    ui_text_fit(&out, &style, text, width * 4 / 3);
    EXPECT_FLOAT_EQ(out.size, 48.0f);
    EXPECT_FLOAT_EQ(out.outline_width, 4.0f);
}

TEST(UiText, Wrap) {
    ui_text_style_info style = style_of(32);
    const float two = ui_text_width(&style, "red green");
    const float three = ui_text_width(&style, "red green blue");
    ASSERT_LT(two + 1, three);
    struct row {
        const char* text;
        int max_lines;
        float width;
        int lines;
        std::vector<std::string> drawn;
    };
    // Spaces are not drawn, so "red green" reads back as "redgreen". Words beyond max_lines are
    // dropped, an empty line ends the text, and a word wider than the room gets a line of its own
    // without being split.
    const row rows[] = {
        {"red green blue", 5, two + 1, 2, {"redgreen", "blue"}},
        {"red green blue", 1, two + 1, 1, {"redgreen"}},
        {"red\n\nblue", 5, 1000, 1, {"red"}},
        {"  red green  ", 5, 1000, 1, {"redgreen"}},
        {"extraordinarily green", 5, 10, 2, {"extraordinarily", "green"}},
        {"red\nblue", 5, 1000, 2, {"red", "blue"}},
        {"", 5, 1000, 0, {}},
        {"red", 0, 1000, 0, {}},
    };
    for (const row& r : rows) {
        recorder rec;
        EXPECT_EQ(ui_text_draw_wrapped(&rec.canvas, &style, r.max_lines, 0, r.text, 10, 40, r.width, 30, 1), r.lines)
            << r.text;
        // Rebuild each line's letters from the glyph commands' rows.
        std::vector<std::string> lines;
        float last_y = -1e9f;
        for (const ui_draw_glyph_params& g : rec.glyphs()) {
            const float line_y = g.y;
            // Lines are 30 apart, but tops also differ within a line because tall letters start
            // higher. Only a top more than 15, half the pitch, below the lowest one so far counts
            // as a new line.
            if (lines.empty() || line_y > last_y + 15) lines.emplace_back();
            last_y = std::max(last_y, line_y);
            lines.back().push_back(static_cast<char>(ui_text_glyph_code_point(static_cast<int>(g.index))));
        }
        EXPECT_EQ(lines, r.drawn) << r.text;
    }
    // Null text returns 0 before the canvas, also null here, is needed.
    EXPECT_EQ(ui_text_draw_wrapped(nullptr, &style, 3, 0, nullptr, 0, 0, 100, 10, 1), 0);
}

TEST(UiText, SoftwareDrawing) {
    for (int mode = 0; mode < 2; ++mode) {
        // With no sink bound, drawing goes straight to these pixels. They start at 0 in both
        // modes, so the alpha of a touched pixel shows how it was written.
        std::vector<uint32_t> pixels(64 * 48, 0u);
        ui_canvas canvas;
        if (mode)
            ui_canvas_init_transparent(&canvas, pixels.data(), 64, 48, 0);
        else
            ui_canvas_init(&canvas, pixels.data(), 64, 48, 0);
        ui_text_style_info style = style_of(40);
        style.color = 0xFFFF0000u;
        ui_text_draw(&canvas, &style, 1, "I", 32, 40, 1);
        // The stem of the I is solid red; the corners stay untouched.
        EXPECT_EQ(pixels[25 * 64 + 32], 0xFFFF0000u) << mode;
        EXPECT_EQ(pixels[0], 0u) << mode;
        EXPECT_EQ(pixels[47 * 64 + 63], 0u) << mode;
        int partial = 0;
        for (uint32_t p : pixels)
            if ((p >> 24) != 0 && (p >> 24) != 255) ++partial;
        if (mode) {
            EXPECT_GT(partial, 0);  // anti-aliased edges keep partial alpha
        } else {
            // The opaque canvas writes alpha 255 even where an edge covers a pixel only partly.
            EXPECT_EQ(partial, 0);
        }
    }
}

}  // namespace
