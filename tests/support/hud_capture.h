// What a vector canvas receives, read back by the HUD tests: a recording canvas keeps every
// command (images keep their size and first pixel, since the drawer's image records are gone once
// its call returns), and the texts drawn are the glyphs of each fill pass with their colour,
// opacity and size. Header only: the tests that use it already link the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_text.h"

namespace hud_capture {

struct Recorded {
    ui_draw_command command;
    int32_t image_width = 0, image_height = 0;
    uint32_t image_pixel = 0;
};

// A canvas of the given size without pixels that records every command it is given. Not
// copyable: the canvas's sink points at it.
struct Recorder {
    std::vector<Recorded> commands;
    ui_canvas_sink sink{};
    ui_canvas canvas{};
    Recorder(int32_t width, int32_t height) {
        sink.context = this;
        sink.callback = [](void* context, const ui_draw_command* c) -> int32_t {
            Recorded r{*c};
            if (c->kind == UI_DRAW_IMAGE && c->image.image != nullptr) {
                r.image_width = c->image.image->width;
                r.image_height = c->image.image->height;
                r.image_pixel = c->image.image->pixels[0];
            }
            static_cast<Recorder*>(context)->commands.push_back(r);
            return 1;
        };
        ui_canvas_init(&canvas, nullptr, width, height, 0);
        ui_canvas_bind_sink(&canvas, &sink);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    std::vector<Recorded> of_kind(uint32_t kind) const {
        std::vector<Recorded> out;
        for (const Recorded& r : commands)
            if (r.command.kind == kind) out.push_back(r);
        return out;
    }
    // The commands drawn under a clip whose top left corner is (x, y): one viewport's.
    std::vector<Recorded> clipped_at(int32_t x, int32_t y) const {
        std::vector<Recorded> out;
        for (const Recorded& r : commands)
            if (r.command.clip_x0 == x && r.command.clip_y0 == y) out.push_back(r);
        return out;
    }
};

// A text as drawn: the glyphs of one fill pass (spaces draw nothing), its colour, opacity and size.
struct Text {
    std::string text;
    uint32_t colour;
    float opacity;
    float size;
};

inline std::string utf8(uint32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    if (cp < 0x800) return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

inline std::vector<Text> texts(const std::vector<Recorded>& commands) {
    std::vector<Text> out;
    bool open = false;
    for (const Recorded& rec : commands) {
        const ui_draw_command& c = rec.command;
        // Shadow and outline passes grow the glyphs; the fill pass does not.
        const bool fill = c.kind == UI_DRAW_GLYPH && c.glyph.dilation == 0.0f;
        if (!fill) {
            open = false;
            continue;
        }
        if (!open || out.back().colour != c.glyph.color || out.back().opacity != c.glyph.opacity)
            out.push_back({"", c.glyph.color, c.glyph.opacity, c.glyph.scale * 64.0f});
        out.back().text += utf8(ui_text_glyph_code_point(static_cast<int>(c.glyph.index)));
        open = true;
    }
    return out;
}

inline std::vector<Text> texts(const Recorder& r) { return texts(r.commands); }

inline const Text* find_text(const std::vector<Text>& all, const std::string& text) {
    for (const Text& t : all)
        if (t.text == text) return &t;
    return nullptr;
}

inline std::string joined(const std::vector<Text>& all) {
    std::string s;
    for (const Text& t : all) s += "[" + t.text + "]";
    return s;
}

}  // namespace hud_capture
