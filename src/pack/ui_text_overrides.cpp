/*
 * Walks a pack's sections once, checks each UI text record down to its bytes and stores pointers
 * to the accepted texts in a local table, which is copied out in one step at the end.
 */
#include "pack/ui_text_overrides.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// The text of a well-formed UIT1 record, or null.
const char* record_text(const orvane_asset_pack_section& s) {
    if (s.version != ORVANE_UI_TEXT_RECORD_VERSION || s.data == nullptr) return nullptr;
    if (s.size < ORVANE_UI_TEXT_RECORD_MIN_SIZE || s.size > ORVANE_UI_TEXT_RECORD_MAX_SIZE) return nullptr;
    if (!orvane_tag_is(s.data, "UIT1")) return nullptr;
    // Tag, length word and closing NUL take 9 bytes, so a 10-byte record holds one character.
    const uint64_t length = s.size - 9;
    if (orvane_le32(s.data + 4) != length) return nullptr;
    const char* text = reinterpret_cast<const char*>(s.data + 8);
    if (text[length] != '\0') return nullptr;
    if (std::memchr(text, '\0', length) != nullptr) return nullptr;
    if (!orvane_ui_text_valid(s.content_id, text)) return nullptr;
    return text;
}

}  // namespace

int orvane_ui_text_load(const orvane_asset_pack* pack, orvane_ui_text_overrides* out) {
    if (out == nullptr) return 0;
    orvane_ui_text_overrides table{};
    if (pack != nullptr) {
        for (uint32_t i = 0; i < pack->section_count; ++i) {
            orvane_asset_pack_section s{};
            if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return 0;
            if (s.kind != ORVANE_KIND_UI_TEXTS) continue;
            const char* text = record_text(s);
            if (text == nullptr) return 0;
            // The record check has accepted the id as 1 to 142, so the index stays within 0 to
            // 141.
            table.text[s.content_id - 1] = text;
        }
    }
    *out = table;
    return 1;
}
