// Replacement UI labels carried in packs: "UIT1" sections (kind 66), one per UI string id. Mods
// add them to override single labels of the classic menus and race screens.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/ui_text.h"

constexpr uint32_t ORVANE_UI_TEXT_RECORD_VERSION = 1;
constexpr uint64_t ORVANE_UI_TEXT_RECORD_MIN_SIZE = 10;  // a one-character text
constexpr uint64_t ORVANE_UI_TEXT_RECORD_MAX_SIZE = 67;  // a 58-character text

// Index = UI string id - 1; each entry is null or a zero-terminated text inside a UIT1 payload,
// so the overrides live as long as the pack bytes they point into.
struct orvane_ui_text_overrides {
    const char* text[ORVANE_UI_TEXT_COUNT];
};

// Fills `out` from every kind-66 section of `pack`, in pack order (a later section for the same
// id wins). A null pack gives empty overrides. Returns 1 on success; 0 for a null `out`, a
// section that cannot be read or any malformed UIT1 record, and then `out` is left untouched.
int orvane_ui_text_load(const orvane_asset_pack* pack, orvane_ui_text_overrides* out);
