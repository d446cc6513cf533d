/*
 * Checks binary sound and effect sections once, when they are opened, so that the lookups need few
 * checks of their own. A sound section becomes a view whose pointers lead into the section's own
 * bytes, and the cue and driver lookups scan those bytes on demand. An effect section is decoded
 * into plain structs, and its lookups return pointers into that record. The find functions fetch a
 * section from a pack and pass it to the matching open function. Callers open first and look up
 * afterwards, and must keep the payload alive for as long as a sound view is used.
 */
#include "pack/sound_sets.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// parameter_c is either 0 or within this range: 0, 128 and 512 pass, 127 and 513 fail.
constexpr uint16_t PARAMETER_C_MIN = 128;
constexpr uint16_t PARAMETER_C_MAX = 512;
// The version is the index, so the leading 0 only fills the slot of version 0, which the open
// function refuses. Longer rows keep the offsets of the shorter ones, which is why the lookups
// test the row size and not the version.
constexpr uint32_t ROW_SIZES[4] = {0, 8, 12, 32};  // by version
constexpr uint32_t ROW_ENGINE_OFFSET = 8;
constexpr uint32_t ROW_ZERO_OFFSET = 10;
// Ten two-byte event sounds from here end exactly at the longest row size: 12 + 2 * 10 = 32.
constexpr uint32_t ROW_EVENTS_OFFSET = 12;

// With 16 fraction bits this is 64.0, since 0x400000 / 65536 = 64.
constexpr int32_t Q16_LIMIT = 0x400000;

// A driver row with that id, starting the search at row `from`; row_count when there is none.
uint32_t next_driver_row(const orvane_sound_set& set, uint32_t driver_id, uint32_t from) {
    // A start at or past row_count skips the loop and reports no row, so a caller may pass the
    // last hit plus one without a check.
    for (uint32_t r = from; r < set.row_count; ++r)
        if (orvane_le32(set.rows + static_cast<uint64_t>(set.row_size) * r) == driver_id) return r;
    return set.row_count;
}

// The open function stores a null row pointer for an empty table, so null is accepted only
// together with a count of 0.
bool rows_readable(const orvane_sound_set* set) { return set && (set->row_count == 0 || set->rows); }

// Sizes must be positive; the smallest accepted value, 1, stands for 1/65536.
bool q16_size(uint32_t v) { return v >= 1 && v <= static_cast<uint32_t>(Q16_LIMIT); }
bool q16_signed(int32_t v) { return v >= -Q16_LIMIT && v <= Q16_LIMIT; }
bool q16_unsigned(uint32_t v) { return v <= static_cast<uint32_t>(Q16_LIMIT); }

// The id in the first word is not tested, because 0 is a valid id here. The word at 28 has no
// field in the decoded struct, so a nonzero value is refused and not silently dropped.
bool shadow_ok(const uint8_t* r) {
    return orvane_le32(r + 4) != 0 && q16_size(orvane_le32(r + 8)) && q16_size(orvane_le32(r + 12)) &&
           q16_signed(orvane_le32s(r + 16)) && q16_size(orvane_le32(r + 20)) && orvane_le32(r + 24) <= 1 &&
           orvane_le32(r + 28) == 0;
}

bool style_ok(const uint8_t* r) {
    const uint32_t style = orvane_le32(r);
    const uint32_t frames = orvane_le32(r + 8);
    const uint32_t flags = orvane_le32(r + 12);
    if (style > 7 || orvane_le32(r + 4) == 0 || frames < 1 || frames > 16 || flags > 7) return false;
    // Flags 4 to 7 carry the bit 4, which is reserved for style 1: style 1 with flags 5 passes,
    // style 2 with flags 5 fails.
    return flags <= 3 || style == 1;
}

// The colour at offset 52 may hold any value and is therefore not checked.
bool emitter_ok(const uint8_t* r) {
    const uint32_t period = orvane_le32(r + 8);
    const uint32_t count = orvane_le32(r + 12);
    const uint32_t lifetime = orvane_le32(r + 16);
    if (orvane_le32(r) == 0 || orvane_le32(r + 4) > 7) return false;
    if (period < 1 || period > 600 || count < 1 || count > 16 || lifetime < 1 || lifetime > 600) return false;
    if (!q16_size(orvane_le32(r + 20))) return false;
    // Growth and the three velocity components sit at 24, 28, 32 and 36 and may be negative.
    for (uint32_t at = 24; at <= 36; at += 4)
        if (!q16_signed(orvane_le32s(r + at))) return false;
    return q16_unsigned(orvane_le32(r + 40)) && q16_signed(orvane_le32s(r + 44)) && q16_unsigned(orvane_le32(r + 48));
}

}  // namespace

int orvane_sound_set_open(const orvane_asset_pack_section* section, orvane_sound_set* out) {
    if (!section || !out) return 0;
    const uint32_t version = section->version;
    if (section->kind != ORVANE_KIND_SOUND_SET || version < 1 || version > 3) return 0;
    if (!section->data || section->size < ORVANE_SOUND_SET_HEADER_SIZE) return 0;
    const uint8_t* p = section->data;
    if (std::memcmp(p, "TOVASND1", 8) != 0) return 0;
    // The payload repeats the version of its section entry, and both must agree before the version
    // is used to pick a row layout.
    if (orvane_le16(p + 8) != ORVANE_SOUND_SET_HEADER_SIZE || orvane_le16(p + 10) != version) return 0;
    const uint32_t cue_count = orvane_le16(p + 12);
    const uint32_t row_count = orvane_le16(p + 14);
    const uint16_t parameter_b = orvane_le16(p + 18);
    const uint16_t parameter_c = orvane_le16(p + 20);
    // Fields that an older version does not define must be 0: version 1 has neither parameter_b
    // nor parameter_c, version 2 lacks only parameter_c.
    if (version == 1 && (parameter_b != 0 || parameter_c != 0)) return 0;
    if (version == 2 && parameter_c != 0) return 0;
    if (orvane_le16(p + 22) != 0) return 0;
    if (parameter_c > PARAMETER_C_MAX || (parameter_c != 0 && parameter_c < PARAMETER_C_MIN)) return 0;
    if (cue_count > ORVANE_SOUND_SET_MAX_CUES || row_count > ORVANE_SOUND_SET_MAX_ROWS) return 0;
    const uint32_t row_size = ROW_SIZES[version];
    const uint64_t cue_bytes = static_cast<uint64_t>(ORVANE_SOUND_SET_CUE_SIZE) * cue_count;
    // The size must match exactly, with no spare bytes. Version 2 with 3 cues and 2 rows needs 24
    // + 4 * 3 + 12 * 2 = 60. This test also keeps the table reads below within the payload.
    if (section->size != ORVANE_SOUND_SET_HEADER_SIZE + cue_bytes + static_cast<uint64_t>(row_size) * row_count)
        return 0;
    const uint8_t* cues = p + ORVANE_SOUND_SET_HEADER_SIZE;
    const uint8_t* rows = cues + cue_bytes;
    if (version >= 2)
        for (uint32_t r = 0; r < row_count; ++r)
            if (orvane_le16(rows + static_cast<uint64_t>(row_size) * r + ROW_ZERO_OFFSET) != 0) return 0;
    // Cue ids must be unique, so each is compared with those before it. With at most 512 cues that
    // is 130816 comparisons at worst. Driver ids are not compared, so a driver may own several
    // rows.
    for (uint32_t i = 1; i < cue_count; ++i) {
        const uint16_t id = orvane_le16(cues + ORVANE_SOUND_SET_CUE_SIZE * i);
        for (uint32_t j = 0; j < i; ++j)
            if (orvane_le16(cues + ORVANE_SOUND_SET_CUE_SIZE * j) == id) return 0;
    }
    // Only a fully checked view is copied to out, which keeps the caller's record unchanged on
    // failure.
    orvane_sound_set built{};
    built.cues = cue_count ? cues : nullptr;
    built.rows = row_count ? rows : nullptr;
    built.cue_count = cue_count;
    built.row_count = row_count;
    built.row_size = row_size;
    built.parameter_a = orvane_le16s(p + 16);
    built.parameter_b = parameter_b;
    built.parameter_c = parameter_c;
    *out = built;
    return 1;
}

// Returns 0 both when the section is absent and when it fails validation. Unlike the effect set
// lookup, this one passes content id 0 on to the pack.
int orvane_sound_set_find(const orvane_asset_pack* pack, uint32_t content_id, orvane_sound_set* out) {
    if (!pack || !out) return 0;
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_SOUND_SET, content_id, &section) != ORVANE_ASSET_PACK_OK)
        return 0;
    return orvane_sound_set_open(&section, out);
}

int orvane_sound_set_cue(const orvane_sound_set* set, int32_t cue_id, orvane_audio_song_id* out) {
    if (!set || (set->cue_count && !set->cues)) return 0;
    // Only the low 16 bits take part, so -1 finds the cue stored as 0xFFFF, and 65537 finds cue 1.
    const uint16_t key = static_cast<uint16_t>(cue_id);
    for (uint32_t i = 0; i < set->cue_count; ++i) {
        const uint8_t* cue = set->cues + ORVANE_SOUND_SET_CUE_SIZE * i;
        if (orvane_le16(cue) != key) continue;
        if (out) *out = orvane_le16(cue + 2);
        // A cue whose sound is 0 still counts as found; the caller has to look at the value.
        return 1;
    }
    return 0;
}

int orvane_sound_set_voice(const orvane_sound_set* set, uint32_t driver_id, orvane_audio_song_id* out_a,
                           orvane_audio_song_id* out_b) {
    // A zeroed view has row_size 0 and is turned away here, before any row is read.
    if (!rows_readable(set) || set->row_size < 8) return 0;
    const uint32_t r = next_driver_row(*set, driver_id, 0);
    if (r == set->row_count) return 0;
    const uint8_t* row = set->rows + static_cast<uint64_t>(set->row_size) * r;
    if (out_a) *out_a = orvane_le16(row + 4);
    if (out_b) *out_b = orvane_le16(row + 6);
    return 1;
}

int orvane_sound_set_engine(const orvane_sound_set* set, uint32_t driver_id, orvane_audio_song_id* out) {
    if (!rows_readable(set) || set->row_size < 12) return 0;
    // A driver may have several rows, and those with engine sound 0 are passed over. If its rows
    // hold 0 and then 0x4003, the result is 0x4003; if all hold 0, the driver has no engine sound.
    for (uint32_t r = next_driver_row(*set, driver_id, 0); r < set->row_count;
         r = next_driver_row(*set, driver_id, r + 1)) {
        const uint16_t sound = orvane_le16(set->rows + static_cast<uint64_t>(set->row_size) * r + ROW_ENGINE_OFFSET);
        if (sound == 0) continue;
        if (out) *out = sound;
        return 1;
    }
    return 0;
}

int orvane_sound_set_voice_event(const orvane_sound_set* set, uint32_t driver_id, uint32_t event,
                                 orvane_audio_song_id* out) {
    if (!rows_readable(set) || set->row_size != 32 || event >= ORVANE_SOUND_SET_VOICE_EVENTS) return 0;
    // Only the first row counts here: when its event sound is 0 the call fails, even if a later
    // row of the same driver has one.
    const uint32_t r = next_driver_row(*set, driver_id, 0);
    if (r == set->row_count) return 0;
    const uint16_t sound =
        orvane_le16(set->rows + static_cast<uint64_t>(set->row_size) * r + ROW_EVENTS_OFFSET + 2 * event);
    if (sound == 0) return 0;
    if (out) *out = sound;
    return 1;
}

int orvane_fx_set_open(const orvane_asset_pack_section* section, orvane_fx_set* out) {
    if (!section || !out) return 0;
    if (section->kind != ORVANE_KIND_EFFECT_SET || section->version != 1) return 0;
    if (!section->data || section->size < ORVANE_FX_SET_HEADER_SIZE) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "FXS1")) return 0;
    const uint32_t shadows = orvane_le32(p + 4);
    const uint32_t styles = orvane_le32(p + 8);
    const uint32_t emitters = orvane_le32(p + 12);
    if (shadows > ORVANE_FX_SET_MAX_SHADOWS || styles > ORVANE_FX_SET_MAX_STYLES ||
        emitters > ORVANE_FX_SET_MAX_EMITTERS)
        return 0;
    // The counts are limited just above, so these products stay small: the largest valid section
    // has 48 + 32 * 64 + 16 * 8 + 56 * 32 = 4016 bytes. The three tables follow the header in this
    // order without gaps.
    if (section->size != ORVANE_FX_SET_HEADER_SIZE + ORVANE_FX_SET_SHADOW_SIZE * shadows +
                             ORVANE_FX_SET_STYLE_SIZE * styles + ORVANE_FX_SET_EMITTER_SIZE * emitters)
        return 0;
    const uint8_t* shadow_rows = p + ORVANE_FX_SET_HEADER_SIZE;
    const uint8_t* style_rows = shadow_rows + ORVANE_FX_SET_SHADOW_SIZE * shadows;
    const uint8_t* emitter_rows = style_rows + ORVANE_FX_SET_STYLE_SIZE * styles;

    // Every row is checked (ids unique within their table) before out is touched.
    for (uint32_t i = 0; i < shadows; ++i) {
        const uint8_t* r = shadow_rows + ORVANE_FX_SET_SHADOW_SIZE * i;
        if (!shadow_ok(r)) return 0;
        for (uint32_t j = 0; j < i; ++j)
            if (orvane_le32(shadow_rows + ORVANE_FX_SET_SHADOW_SIZE * j) == orvane_le32(r)) return 0;
    }
    for (uint32_t i = 0; i < styles; ++i) {
        const uint8_t* r = style_rows + ORVANE_FX_SET_STYLE_SIZE * i;
        if (!style_ok(r)) return 0;
        for (uint32_t j = 0; j < i; ++j)
            if (orvane_le32(style_rows + ORVANE_FX_SET_STYLE_SIZE * j) == orvane_le32(r)) return 0;
    }
    for (uint32_t i = 0; i < emitters; ++i) {
        const uint8_t* r = emitter_rows + ORVANE_FX_SET_EMITTER_SIZE * i;
        if (!emitter_ok(r)) return 0;
        for (uint32_t j = 0; j < i; ++j)
            if (orvane_le32(emitter_rows + ORVANE_FX_SET_EMITTER_SIZE * j) == orvane_le32(r)) return 0;
    }

    *out = orvane_fx_set{};
    // The eight colours fill the header after the tag and the three counts: 16 + 4 * 8 = 48.
    for (uint32_t c = 0; c < ORVANE_FX_SET_COLOURS; ++c) out->colours[c] = orvane_le32(p + 16 + 4 * c);
    out->shadow_count = shadows;
    out->style_count = styles;
    out->emitter_count = emitters;
    for (uint32_t i = 0; i < shadows; ++i) {
        const uint8_t* r = shadow_rows + ORVANE_FX_SET_SHADOW_SIZE * i;
        // The initialisers follow the field order of the struct, so reordering its fields would
        // silently swap values. The same holds for styles and emitters below.
        out->shadows[i] = {orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 8), orvane_le32(r + 12),
                           orvane_le32s(r + 16), orvane_le32(r + 20), orvane_le32(r + 24)};
    }
    for (uint32_t i = 0; i < styles; ++i) {
        const uint8_t* r = style_rows + ORVANE_FX_SET_STYLE_SIZE * i;
        out->styles[i] = {orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 8), orvane_le32(r + 12)};
    }
    for (uint32_t i = 0; i < emitters; ++i) {
        const uint8_t* r = emitter_rows + ORVANE_FX_SET_EMITTER_SIZE * i;
        out->emitters[i] = {orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 8), orvane_le32(r + 12),
                            orvane_le32(r + 16), orvane_le32(r + 20), orvane_le32s(r + 24), orvane_le32s(r + 28),
                            orvane_le32s(r + 32), orvane_le32s(r + 36), orvane_le32(r + 40), orvane_le32s(r + 44),
                            orvane_le32(r + 48), orvane_le32(r + 52)};
    }
    return 1;
}

int orvane_fx_set_find(const orvane_asset_pack* pack, uint32_t content_id, orvane_fx_set* out) {
    // Content id 0 means no effect set and is refused before the pack is searched.
    if (!pack || !out || content_id == 0) return 0;
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_EFFECT_SET, content_id, &section) != ORVANE_ASSET_PACK_OK)
        return 0;
    return orvane_fx_set_open(&section, out);
}

const orvane_fx_shadow* orvane_fx_set_shadow(const orvane_fx_set* set, uint32_t id, uint32_t fallback_id) {
    if (!set) return nullptr;
    // The count is clamped to the array length, so a record filled by other means cannot lead the
    // loop past its end.
    const uint32_t count = set->shadow_count < ORVANE_FX_SET_MAX_SHADOWS ? set->shadow_count : ORVANE_FX_SET_MAX_SHADOWS;
    const uint32_t wanted[3] = {id, fallback_id, 0};
    for (uint32_t w = 0; w < 3; ++w) {
        // A 0 in the first two places means "not given" and is skipped; only the last entry really
        // looks for row 0. With id 7 and fallback 3 the order is 7, 3, 0.
        if (w < 2 && wanted[w] == 0) continue;
        for (uint32_t i = 0; i < count; ++i)
            if (set->shadows[i].id == wanted[w]) return &set->shadows[i];
    }
    return nullptr;
}

// Style 0 is an ordinary style, so it is searched for like the others. The returned pointer leads
// into the set and lasts only as long as it does.
const orvane_fx_style* orvane_fx_set_style(const orvane_fx_set* set, uint32_t style_id) {
    if (!set) return nullptr;
    const uint32_t count = set->style_count < ORVANE_FX_SET_MAX_STYLES ? set->style_count : ORVANE_FX_SET_MAX_STYLES;
    for (uint32_t i = 0; i < count; ++i)
        if (set->styles[i].style_id == style_id) return &set->styles[i];
    return nullptr;
}

const orvane_fx_emitter* orvane_fx_set_emitter(const orvane_fx_set* set, uint32_t emitter_id) {
    // No valid set holds an emitter with id 0, so 0 can stand for "no emitter".
    if (!set || emitter_id == 0) return nullptr;
    const uint32_t count =
        set->emitter_count < ORVANE_FX_SET_MAX_EMITTERS ? set->emitter_count : ORVANE_FX_SET_MAX_EMITTERS;
    for (uint32_t i = 0; i < count; ++i)
        if (set->emitters[i].id == emitter_id) return &set->emitters[i];
    return nullptr;
}
