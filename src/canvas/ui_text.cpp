/*
 * Measures, lays out and draws text from stored distance fields, with stb_truetype supplying the
 * metrics and kerning. A draw walks the string once for each visible layer (shadow, outline, then
 * fill) and offers a glyph to the canvas as a command, rasterising it here only if the canvas does
 * not take it. Measuring and drawing share one decoder, one kerning and one advance rule, so
 * alignment, fitting and wrapping agree with what is drawn. Faces are set up on first use and
 * glyph entries are filled on demand, without locks.
 */
#include "canvas/ui_text.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/ui_draw_list.h"
#include "canvas/ui_font_data.h"
#include "canvas/ui_glyph_fields.h"

namespace {

constexpr float FIELD_SIZE = UI_GLYPH_FIELD_SIZE;  // glyph fields are made for this pixel height
constexpr int FIELD_BORDER = UI_GLYPH_FIELD_BORDER;
constexpr float FIELD_EDGE = UI_GLYPH_FIELD_EDGE;
constexpr float FIELD_SCALE = UI_GLYPH_FIELD_SCALE;  // field units per texel of distance
// Index 31: the repertoire starts at the space, so an ASCII index is the code point minus 32.
constexpr int QUESTION = '?' - 32;
// Counted in bytes, not characters; the wrapping buffer adds one byte for the terminator.
constexpr int MAX_LINE = 255;
static_assert(UI_FONT_GLYPHS == UI_GLYPH_REPERTOIRE, "the stored fields cover the repertoire");

// Entry i belongs to repertoire index 95 + i, after the 95 ASCII characters.
const uint32_t* const extra_code_points = ui_glyph_extra_code_points;

struct glyph {
    const unsigned char* field;  // the stored field; absent for glyphs without outline
    // In field texels; multiplying by text size / FIELD_SIZE gives pixels.
    int width, height, x_offset, y_offset;
    float advance;  // pixels at the field size
    // Set last by glyph_of; while false the other members mean nothing.
    bool ready;
};

struct face_state {
    stbtt_fontinfo info;
    // Font units to pixels at the field size, not at the size of a style.
    float scale;
    float cap_height;
    glyph glyphs[UI_FONT_GLYPHS];
};

struct font_state {
    int state = 0;  // 0 not tried, 1 ready, -1 failed for good
    face_state faces[3];
};

font_state& fonts() {
    // Static storage starts zeroed, so the glyph entries begin with ready false although they have
    // no initialisers.
    static font_state s;
    return s;
}

// Parses the three faces on the first call and remembers the outcome. One face failing makes all
// text unusable, and later calls return false without trying again.
bool ready() {
    font_state& s = fonts();
    if (s.state != 0) return s.state == 1;
    s.state = 1;
    const unsigned char* data[3] = {orvane_embed_NunitoBlack_ttf, orvane_embed_NunitoExtraBold_ttf,
                                    orvane_embed_NunitoBlackItalic_ttf};
    for (int i = 0; i < 3; ++i) {
        face_state& face = s.faces[i];
        if (!stbtt_InitFont(&face.info, data[i], 0)) {
            s.state = -1;
            return false;
        }
        face.scale = stbtt_ScaleForPixelHeight(&face.info, FIELD_SIZE);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The top of a capital H above the baseline is the cap height; a face without that box
        // uses 0.7 of its ascent.
        if (stbtt_GetCodepointBox(&face.info, 'H', &x0, &y0, &x1, &y1)) {
            face.cap_height = static_cast<float>(y1) * face.scale;
        } else {
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
            face.cap_height = static_cast<float>(ascent) * face.scale * 0.7f;
        }
    }
    return true;
}

// An unknown face number falls back to face 0 instead of indexing past the array.
face_state& face_of(uint32_t face) { return fonts().faces[face < 3 ? face : 0]; }

// The glyph's advance from the face's metrics and its field from the stored ones (made at build
// time from the same face with the same parameters).
const glyph& glyph_of(face_state& face, int index) {
    glyph& g = face.glyphs[index];
    if (g.ready) return g;
    const int code_point = static_cast<int>(ui_text_glyph_code_point(index));
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&face.info, code_point, &advance, &bearing);
    g.advance = static_cast<float>(advance) * face.scale;
    // The pointer difference recovers the face number, so the argument must be an element of
    // fonts().faces and not a copy.
    const ui_glyph_field& stored = ui_glyph_fields[&face - fonts().faces][index];
    // Points into the shared stored bytes, not into the cache entry, so nothing has to be freed. A
    // glyph with an empty field still keeps its advance, and the pen moves over it.
    g.field = stored.width > 0 && stored.height > 0 ? ui_glyph_field_bytes + stored.offset : nullptr;
    if (g.field != nullptr) {
        g.width = stored.width;
        g.height = stored.height;
        g.x_offset = stored.x_offset;
        g.y_offset = stored.y_offset;
    } else {
        g.width = g.height = g.x_offset = g.y_offset = 0;
    }
    g.ready = true;
    return g;
}

// The font's kerning is in font units: face.scale brings it to the field size and u to the text
// size.
float kerning(face_state& face, int previous, int index, float u) {
    return static_cast<float>(stbtt_GetCodepointKernAdvance(&face.info,
                                                            static_cast<int>(ui_text_glyph_code_point(previous)),
                                                            static_cast<int>(ui_text_glyph_code_point(index)))) *
           face.scale * u;
}

// Width from the first pen position to the end of the last advance; outline and shadow are not
// counted. Unusable fonts measure 0.
float measure(const ui_text_style_info* style, const char* text) {
    if (text == nullptr || !ready() || *text == '\0') return 0.0f;
    face_state& face = face_of(style->face);
    const float u = style->size / FIELD_SIZE;
    float sum = 0.0f;
    int previous = -1;
    while (*text != '\0') {
        int consumed = 1;
        const int index = ui_text_next_glyph(text, &consumed);
        text += consumed;
        if (previous >= 0) sum += kerning(face, previous, index, u);
        sum += glyph_of(face, index).advance * u + style->spacing;
        previous = index;
    }
    // The loop added spacing after the last glyph too, so it is taken off: three advances of 10
    // with spacing 2 sum to 36 and measure 34.
    return sum > style->spacing ? sum - style->spacing : sum;
}

// Maps target pixels back into the field, samples it bilinearly and turns the distance into
// coverage. The corner is the field's top left in target pixels and u is pixels per texel.
void raster_glyph(ui_canvas* canvas, const glyph& g, float corner_x, float corner_y, float u, float dilation,
                  float softness, float opacity, uint32_t color) {
    // Far outside any target (or not finite): nothing to draw, and no conversion to overflow.
    if (canvas->pixels == nullptr || !(std::fabs(corner_x) < 1e8f) || !(std::fabs(corner_y) < 1e8f)) return;
    // The box is widened to whole pixels and then cut to the clip, which keeps the row writes
    // inside it; an empty overlap leaves the loops with nothing to do.
    const int32_t x_first = std::max(static_cast<int32_t>(std::floor(corner_x)), canvas->clip_x0);
    const int32_t x_end =
        std::min(static_cast<int32_t>(std::ceil(corner_x + static_cast<float>(g.width) * u)), canvas->clip_x1);
    const int32_t y_first = std::max(static_cast<int32_t>(std::floor(corner_y)), canvas->clip_y0);
    const int32_t y_end =
        std::min(static_cast<int32_t>(std::ceil(corner_y + static_cast<float>(g.height) * u)), canvas->clip_y1);
    // Texels beyond the field read as 0, so interpolation at its rim fades out instead of reading
    // neighbouring bytes.
    const auto texel = [&](int tx, int ty) -> float {
        if (tx < 0 || ty < 0 || tx >= g.width || ty >= g.height) return 0.0f;
        return static_cast<float>(g.field[ty * g.width + tx]);
    };
    const float color_alpha = static_cast<float>(color >> 24);
    for (int32_t y = y_first; y < y_end; ++y) {
        uint32_t* row = ui_canvas_detail::row(canvas, y);
        // Pixel and texel centres both lie at half positions. With u 0.5 and corner_y 10, row 10
        // gives 0.5 / 0.5 - 0.5 = 0.5, halfway between texel rows 0 and 1.
        const float sy = (static_cast<float>(y) + 0.5f - corner_y) / u - 0.5f;
        const float fy0 = std::floor(sy), fy = sy - fy0;
        const int ty = static_cast<int>(fy0);
        for (int32_t x = x_first; x < x_end; ++x) {
            const float sx = (static_cast<float>(x) + 0.5f - corner_x) / u - 0.5f;
            const float fx0 = std::floor(sx), fx = sx - fx0;
            const int tx = static_cast<int>(fx0);
            const float s = (texel(tx, ty) * (1.0f - fx) + texel(tx + 1, ty) * fx) * (1.0f - fy) +
                            (texel(tx, ty + 1) * (1.0f - fx) + texel(tx + 1, ty + 1) * fx) * fy;
            // A zero sample is taken as outside whatever the dilation; otherwise a large one could
            // tint the whole box.
            if (s <= 0.0f) continue;
            // The field value becomes a signed distance in pixels, positive inside. Dilation moves
            // the edge outwards and softness is the width of the ramp centred on it: at softness 1
            // the edge itself gives 0.5 and half a pixel inside gives 1.
            float coverage = ((s - FIELD_EDGE) / FIELD_SCALE * u + dilation) / softness + 0.5f;
            if (coverage <= 0.0f) continue;
            coverage = std::min(coverage, 1.0f);
            const uint32_t a = static_cast<uint32_t>(coverage * color_alpha * opacity + 0.5f);
            if (a == 0) continue;
            row[x] = ui_canvas_detail::blend(canvas->transparent, row[x], color, a);
        }
    }
}

// One full walk of the text in one colour.
void draw_pass(ui_canvas* canvas, const ui_text_style_info* style, const char* text, float x, float baseline,
               uint32_t color, float dilation, float softness, float opacity) {
    if (static_cast<float>(color >> 24) * opacity <= 0.0f) return;
    face_state& face = face_of(style->face);
    // The same fallback as face_of, so the command names the face its field came from.
    const uint32_t face_id = style->face < 3 ? style->face : 0;
    const float u = style->size / FIELD_SIZE;
    float pen = x;
    int previous = -1;
    while (*text != '\0') {
        int consumed = 1;
        const int index = ui_text_next_glyph(text, &consumed);
        text += consumed;
        if (previous >= 0) pen += kerning(face, previous, index, u);
        previous = index;
        const glyph& g = glyph_of(face, index);
        if (g.field != nullptr) {
            const float corner_x = pen + static_cast<float>(g.x_offset) * u;
            const float corner_y = baseline + static_cast<float>(g.y_offset) * u;
            ui_draw_command command{};
            command.kind = UI_DRAW_GLYPH;
            command.glyph = ui_draw_glyph_params{g.field,
                                                 static_cast<uint32_t>(g.width),
                                                 static_cast<uint32_t>(g.height),
                                                 face_id,
                                                 static_cast<uint32_t>(index),
                                                 corner_x,
                                                 corner_y,
                                                 u,
                                                 dilation,
                                                 softness,
                                                 opacity,
                                                 color};
            // Both routes take the same numbers, so placement is worked out once; the CPU path
            // runs only when emit returns 0.
            if (!ui_canvas_emit(canvas, &command))
                raster_glyph(canvas, g, corner_x, corner_y, u, dilation, softness, opacity, color);
        }
        pen += g.advance * u + style->spacing;
    }
}

}  // namespace

uint32_t ui_text_glyph_code_point(int index) {
    if (index < 0 || index >= UI_FONT_GLYPHS) return '?';
    return index < 95 ? static_cast<uint32_t>(index + 32) : extra_code_points[index - 95];
}

// Decodes one, two or three byte sequences; 0xC3 0xA9 gives 3 << 6 | 0x29 = 233. Any other lead or
// stray byte consumes one byte and draws '?', so a four byte character becomes four of them. A
// terminator fails the continuation test, which stops reads past the end, but callers must test
// for the end of the text first because a terminator also counts as one consumed byte.
int ui_text_next_glyph(const char* text, int* consumed) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    const auto continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    uint32_t code_point = '?';
    int used = 1;
    if (b[0] < 0x80) {
        code_point = b[0];
    } else if (b[0] >= 0xC0 && b[0] <= 0xDF && continuation(b[1])) {
        code_point = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
        used = 2;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF && continuation(b[1]) && continuation(b[2])) {
        code_point = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
        used = 3;
    }
    if (consumed) *consumed = used;
    if (code_point >= 32 && code_point <= 126) return static_cast<int>(code_point) - 32;
    for (int i = 0; i < UI_FONT_GLYPHS - 95; ++i)
        if (extra_code_points[i] == code_point) return 95 + i;
    return QUESTION;
}

int ui_font_ready() { return ready() ? 1 : 0; }

// The parsed faces stay ready; only the glyph entries are reset.
void ui_font_release() {
    for (face_state& face : fonts().faces)
        for (glyph& g : face.glyphs) g = glyph{};
}

// Everything not passed in becomes zero, which means no outline, no shadow and no extra spacing.
void ui_text_style(ui_text_style_info* style, uint32_t face, uint32_t color, float size) {
    if (style == nullptr) return;
    *style = ui_text_style_info{};
    style->face = face;
    style->color = color;
    style->size = size;
}

float ui_text_width(const ui_text_style_info* style, const char* text) {
    if (style == nullptr) return 0.0f;
    return measure(style, text);
}

float ui_text_cap_height(const ui_text_style_info* style) {
    if (style == nullptr) return 0.0f;
    if (!ready()) return style->size * 0.7f;
    return face_of(style->face).cap_height * style->size / FIELD_SIZE;
}

void ui_text_draw(ui_canvas* canvas, const ui_text_style_info* style, int align, const char* text, float x, float y,
                  float opacity) {
    // The negated comparisons also turn away an opacity or size that is not a number.
    if (canvas == nullptr || style == nullptr || text == nullptr || !ready() || !(opacity > 0.0f) || *text == '\0' ||
        !(style->size >= 2.0f))
        return;
    if (align == 1)
        x -= measure(style, text) / 2.0f;
    else if (align != 0)
        x -= measure(style, text);
    opacity = std::min(opacity, 1.0f);
    const float u = style->size / FIELD_SIZE;
    // The field holds distances only as far as its border, so this is the furthest reach in
    // pixels, less half a pixel for the edge ramp. If the border were 8 texels, u 0.5 would give
    // 3.5, and an outline of 5 would be drawn as 3.5.
    const float w = static_cast<float>(FIELD_BORDER) * u - 0.5f;
    const float B = std::min(w, style->outline_width);
    if ((style->shadow_color >> 24) != 0) {
        const float b = std::max(style->shadow_blur, 1.0f);
        // A blur reaches half its width past the dilated edge. Where that would leave the field,
        // the ramp is narrowed to end at its limit: reach 3.5, dilation 2 and blur 6 give a
        // softness of 3.
        float softness = w < b / 2.0f + B ? 2.0f * (w - B) : b;
        softness = std::max(softness, 1.0f);
        draw_pass(canvas, style, text, x + style->shadow_x, y + style->shadow_y, style->shadow_color, B, softness,
                  opacity);
    }
    // This pass paints the whole widened glyph, not a ring; the fill drawn after it covers the
    // middle, so a translucent fill lets the outline colour through.
    if (style->outline_width > 0.0f && (style->outline_color >> 24) != 0)
        draw_pass(canvas, style, text, x, y, style->outline_color, B, 1.0f, opacity);
    draw_pass(canvas, style, text, x, y, style->color, 0.0f, 1.0f, opacity);
}

void ui_text_draw_centered(ui_canvas* canvas, const ui_text_style_info* style, int align, const char* text, float x,
                           float y, float opacity) {
    if (style == nullptr) return;
    // The baseline lies half a cap height below the centre: y 100 with capitals 20 high gives a
    // baseline of 110.
    ui_text_draw(canvas, style, align, text, x, y + ui_text_cap_height(style) / 2.0f, opacity);
}

ui_text_style_info* ui_text_fit(ui_text_style_info* out, const ui_text_style_info* style, const char* text,
                                float max_width) {
    if (out == nullptr || style == nullptr) return out;
    *out = *style;
    // Measured before anything is scaled, so out may be the same object as style.
    const float width = measure(style, text);
    if (width > max_width && width > 0.0f) {
        // Advances, kerning and spacing all scale with this factor, so the width does too: 200
        // into 100 halves them. Shadow offsets and blur keep their size.
        const float f = max_width / width;
        out->size *= f;
        out->outline_width *= f;
        out->spacing *= f;
    }
    return out;
}

int ui_text_wrapped_lines(const ui_text_style_info* style, int max_lines, const char* text, float max_width) {
    // Without a canvas the lines are laid out and counted, not drawn.
    return ui_text_draw_wrapped(nullptr, style, max_lines, 0, text, 0.0f, 0.0f, max_width, 0.0f, 1.0f);
}

// Greedy wrapping: a line grows word by word until the next word would pass the width or the
// buffer. A null canvas still counts lines, because ui_text_draw returns at once.
int ui_text_draw_wrapped(ui_canvas* canvas, const ui_text_style_info* style, int max_lines, int align,
                         const char* text, float x, float y, float max_width, float line_height, float opacity) {
    if (style == nullptr || text == nullptr || *text == '\0' || max_lines <= 0) return 0;
    char line[MAX_LINE + 1];
    const char* p = text;
    int lines = 0;
    while (lines < max_lines) {
        while (*p == ' ') ++p;
        if (*p == '\0' || *p == '\n') return lines;  // an empty line ends the text
        const char* end = p;
        for (;;) {
            const char* q = end;
            while (*q == ' ') ++q;
            while (*q != '\0' && *q != ' ' && *q != '\n') ++q;
            const size_t length = static_cast<size_t>(q - p);
            if (length > MAX_LINE) break;
            // The first word of a line is accepted unmeasured, so a word wider than the limit gets
            // its own line instead of stopping the layout.
            if (end != p) {
                std::memcpy(line, p, length);
                line[length] = '\0';
                if (!(measure(style, line) <= max_width)) break;
            }
            end = q;
            if (*q == '\0' || *q == '\n') break;
        }
        // Not even one word fitted the 255 byte buffer, so the text ends here.
        if (end == p) return lines;
        const size_t length = static_cast<size_t>(end - p);
        std::memcpy(line, p, length);
        line[length] = '\0';
        ui_text_draw(canvas, style, align, line, x, y + static_cast<float>(lines) * line_height, opacity);
        ++lines;
        p = end;
        // The line takes its own newline with it; a second newline directly after it is then seen
        // as an empty line and ends the text.
        if (*p == '\n') ++p;
        if (*p == '\0') return lines;
    }
    return max_lines;
}
