// The program's built-in UI texts: 142 short English strings by identifier 1 to 142. The UI
// draws them as defaults, and the base-game import writes the same table as its UI text
// sections, so the base pack carries exactly the defaults.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_UI_TEXT_COUNT = 142;
constexpr uint32_t ORVANE_UI_TEXT_MAX_LENGTH = 42;  // of the longest default

// The default text of id 1 to 142 (static, NUL-terminated); null for any other id.
const char* orvane_ui_text_default(uint32_t id);

struct orvane_ui_text_overrides;

// 1 for the bytes the built-in 3x5 font draws: space ! + , - . / 0-9 : < > ? A-Z _.
int orvane_ui_text_drawable(unsigned char c);
// The 15-bit glyph pattern of a byte in that font (bit 14 the top-left pixel, bit 0 the
// bottom-right; row r holds bits 14 - 3r to 12 - 3r), or -1 for a byte the font does not draw.
int32_t orvane_software_font_glyph(unsigned char c);
// 1 when `text` may replace the default of `id`: a known id, a non-empty text no longer than
// the default, every byte drawable. The one rule for every source of replacements.
int orvane_ui_text_valid(uint32_t id, const char* text);
// The replacement of `text` when the table holds one for a default equal to it (first id
// wins); otherwise `text` itself. Matches by content, so callers pass the defaults.
const char* orvane_ui_text_resolve(const orvane_ui_text_overrides* table, const char* text);
