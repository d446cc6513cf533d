// The program's built-in UI texts: 142 short English strings by identifier 1 to 142. The UI
// draws them as defaults, and the base-game import writes the same table as its UI text
// sections, so the base pack carries exactly the defaults.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_UI_TEXT_COUNT = 142;
constexpr uint32_t ORVANE_UI_TEXT_MAX_LENGTH = 42;  // of the longest default

// The default text of id 1 to 142 (static, NUL-terminated); null for any other id.
const char* orvane_ui_text_default(uint32_t id);
