/*
 * Turns the pack's sound rule sections into plain records that are either complete or not written
 * at all. A loader finds its section, checks version, exact size, tag and header words, and only
 * then reads entries at fixed offsets, so the size check is what keeps those reads in bounds.
 * Values are decoded into a zeroed local record, which is copied to the caller after the last
 * check. The engine and hazard rules are split in two: the engine parser also works on a bare
 * payload, and the hazard reader leaves the character cue table to a separate check.
 */
#include "pack/race_sound_rules.h"

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

constexpr uint64_t kEngineSize = 380;
constexpr uint32_t kEngineVersion = 3;
constexpr uint16_t kEngineHeader[6] = {3, 8, 16, 4, 6, 4};

// The int32_t parameter holds both signed and unsigned 16-bit songs without changing their value,
// so -1 fails the lower bound and 65535 the upper one.
bool song_valid(int32_t song) { return song >= 1 && song <= ORVANE_AUDIO_MAX_SONG; }

// Content id 1 is the default; the surface sounds pass the course instead. A section without data
// counts as not found, so callers may read from the data pointer once they have checked the size.
bool find(const orvane_asset_pack* pack, uint32_t kind, orvane_asset_pack_section* section, uint32_t content_id = 1) {
    return pack != nullptr &&
           orvane_asset_pack_find_section(pack, kind, content_id, section) == ORVANE_ASSET_PACK_OK &&
           section->data != nullptr;
}

// May leave the table partly filled on failure, so callers pass a local record and not the
// caller's own.
bool read_songs(const uint8_t* p, int16_t (&table)[32]) {
    for (int i = 0; i < 32; ++i) {
        table[i] = orvane_le16s(p + 2 * i);
        if (!song_valid(table[i])) return false;
    }
    return true;
}

}  // namespace

int orvane_engine_sound_rules_load(const orvane_asset_pack* pack, orvane_engine_sound_rules* out) {
    if (out == nullptr) return 0;
    orvane_asset_pack_section section{};
    if (!find(pack, ORVANE_KIND_ENGINE_SOUND_RULES, &section)) return 0;
    if (section.version != kEngineVersion) return 0;
    return orvane_engine_sound_rules_parse(section.data, section.size, out);
}

int orvane_engine_sound_rules_parse(const uint8_t* payload, uint64_t size, orvane_engine_sound_rules* out) {
    // The exact size covers every offset below: 16 header bytes, 36 of rev groups, 256 of volumes,
    // 64 of engine songs and 8 of tire songs make 380.
    if (payload == nullptr || out == nullptr || size != kEngineSize) return 0;
    const uint8_t* p = payload;
    if (!orvane_tag_is(p, "ENG1")) return 0;
    for (int i = 0; i < 6; ++i) {
        if (orvane_le16(p + 4 + 2 * i) != kEngineHeader[i]) return 0;
    }

    orvane_engine_sound_rules r{};
    for (int g = 0; g < 3; ++g) {
        const uint8_t* q = p + 16 + 12 * g;
        orvane_engine_rev_group& group = r.rev_groups[g];
        group.rev_limit = orvane_le16s(q);
        group.rev_step_up = orvane_le16s(q + 2);
        if (group.rev_limit < 1 || group.rev_step_up < 0) return 0;
        for (int d = 0; d < 3; ++d) {
            group.rev_step_down[d] = orvane_le16s(q + 4 + 2 * d);
            // Steps down are stored as negative numbers or zero, so a positive one is refused.
            if (group.rev_step_down[d] > 0) return 0;
        }
        // The last word of each 12-byte group must be zero and is not kept.
        if (orvane_le16(q + 10) != 0) return 0;
    }
    for (int i = 0; i < 128; ++i) {
        const uint16_t v = orvane_le16(p + 52 + 2 * i);
        if (v > 256) return 0;
        // Sixteen steps per driver: entry 37 lies at byte 126 and goes to driver 2, step 5.
        r.volume_curve[i / 16][i % 16] = v;
    }
    for (int i = 0; i < 32; ++i) {
        const int16_t song = orvane_le16s(p + 308 + 2 * i);
        // Only zero is refused here; unlike the other song tables, the engine and tire songs are
        // not held to the song_valid range.
        if (song == 0) return 0;
        r.engine_songs[i / 8][i % 8] = song;
    }
    for (int i = 0; i < 4; ++i) {
        r.tire_songs[i] = orvane_le16s(p + 372 + 2 * i);
        if (r.tire_songs[i] == 0) return 0;
    }
    *out = r;
    return 1;
}

int orvane_character_audio_rules_valid(const orvane_character_audio_rules* rules) {
    if (rules == nullptr) return 0;
    for (int i = 0; i < 8; ++i) {
        if (!song_valid(rules->voice_songs[i]) || !song_valid(rules->horn_songs[i]) ||
            !song_valid(rules->character_songs[i])) {
            return 0;
        }
    }
    for (const orvane_character_audio_cue& cue : rules->cues) {
        if (!song_valid(cue.song) || cue.volume > ORVANE_AUDIO_MAX_VOLUME) return 0;
    }
    // Zero means no song here, so only the upper bound is checked.
    for (uint16_t song : rules->optional_songs) {
        if (song > ORVANE_AUDIO_MAX_SONG) return 0;
    }
    return 1;
}

int orvane_hazard_sound_rules_load(const orvane_asset_pack* pack, orvane_hazard_sound_rules* out) {
    orvane_hazard_sound_rules r{};
    const int format = out != nullptr ? orvane_hazard_sound_rules_read(pack, &r) : 0;
    // The cue table is checked for format 4 alone: in formats 2 and 3 it stays all zero, and song
    // 0 would fail the check.
    if (format == 0 || (format == 4 && !orvane_character_audio_rules_valid(&r.character))) return 0;
    *out = r;
    return 1;
}

int orvane_hazard_sound_rules_read(const orvane_asset_pack* pack, orvane_hazard_sound_rules* out) {
    if (out == nullptr) return 0;
    orvane_asset_pack_section section{};
    if (!find(pack, ORVANE_KIND_HAZARD_SOUND_RULES, &section)) return 0;
    if (section.version != 1) return 0;
    uint16_t format;
    // The size picks the format, and the payload's own format word must then agree. Two 64-byte
    // song tables after the 12-byte header give 140, a third gives 204, and the 130-byte cue table
    // gives 334.
    switch (section.size) {
        case 140: format = 2; break;
        case 204: format = 3; break;
        case 334: format = 4; break;
        default: return 0;
    }
    const uint8_t* p = section.data;
    if (!orvane_tag_is(p, "HAZ1") || orvane_le16(p + 4) != format || orvane_le16(p + 6) != 8 ||
        orvane_le16(p + 8) != 2 || orvane_le16(p + 10) != 2) {
        return 0;
    }

    orvane_hazard_sound_rules r{};
    const int tables = format == 2 ? 2 : 3;
    for (int t = 0; t < tables; ++t) {
        if (!read_songs(p + 12 + 64 * t, r.hazard_songs[t])) return 0;
    }
    if (format == 4) {
        const uint8_t* c = p + 204;
        orvane_character_audio_rules& a = r.character;
        for (int i = 0; i < 8; ++i) a.voice_songs[i] = orvane_le16(c + 2 * i);
        for (int i = 0; i < 16; ++i) {
            // Song and volume alternate in 4-byte pairs: cue 3 has its song at byte 28 of the cue
            // table and its volume at byte 30.
            a.cues[i].song = orvane_le16(c + 16 + 4 * i);
            a.cues[i].volume = orvane_le16(c + 18 + 4 * i);
        }
        for (int i = 0; i < 9; ++i) a.optional_songs[i] = orvane_le16(c + 80 + 2 * i);
        for (int i = 0; i < 8; ++i) a.horn_songs[i] = orvane_le16(c + 98 + 2 * i);
        for (int i = 0; i < 8; ++i) a.character_songs[i] = orvane_le16(c + 114 + 2 * i);
    }
    *out = r;
    // Returned with the cue table's ranges still unchecked; a caller that uses it must run
    // orvane_character_audio_rules_valid first.
    return format;
}

int orvane_surface_sound_rules_load(const orvane_asset_pack* pack, uint32_t course, orvane_surface_sound_rules* out) {
    if (out == nullptr) return 0;
    orvane_asset_pack_section section{};
    if (!find(pack, ORVANE_KIND_SURFACE_SOUNDS, &section, course)) return 0;
    if (section.version != 2 || section.size != 60) return 0;
    const uint8_t* p = section.data;
    if (!orvane_tag_is(p, "SRF1") || orvane_le16(p + 4) != 2 || orvane_le16(p + 6) != 16) return 0;
    orvane_surface_sound_rules r{};
    for (int i = 0; i < 16; ++i) {
        // Song 0 is accepted and means the surface is silent.
        r.songs[i] = orvane_le16(p + 8 + 2 * i);
        if (r.songs[i] > ORVANE_AUDIO_MAX_SONG) return 0;
    }
    for (int i = 0; i < 16; ++i) {
        r.intervals[i] = p[40 + i];
        if (r.intervals[i] >= 16) return 0;
    }
    r.extra = p[56];
    *out = r;
    return 1;
}

int orvane_finish_sound_rules_load(const orvane_asset_pack* pack, orvane_finish_sound_rules* out) {
    if (out == nullptr) return 0;
    orvane_asset_pack_section section{};
    if (!find(pack, ORVANE_KIND_FINISH_SOUND_SCRIPT, &section)) return 0;
    if (section.version != 1 || section.size != 40) return 0;
    const uint8_t* p = section.data;
    if (!orvane_tag_is(p, "FIN1") || orvane_le16(p + 4) != 2 || orvane_le16(p + 6) != 4) return 0;
    orvane_finish_sound_rules r{};
    for (int i = 0; i < 4; ++i) {
        orvane_finish_entry& e = r.entries[i];
        e.first_song = orvane_le16(p + 8 + 6 * i);
        e.delay = orvane_le16(p + 10 + 6 * i);
        e.delayed_song = orvane_le16(p + 12 + 6 * i);
        // The first song may be 0 for none, but the delayed song must exist and its delay must be
        // at least one tick.
        if (e.first_song > ORVANE_AUDIO_MAX_SONG || e.delay == 0 || !song_valid(e.delayed_song)) return 0;
    }
    r.battle_win_song = orvane_le16(p + 32);
    r.battle_lose_song = orvane_le16(p + 34);
    r.lap_song = orvane_le16(p + 36);
    r.final_lap_duration = orvane_le16(p + 38);
    if (!song_valid(r.battle_win_song) || !song_valid(r.battle_lose_song) || !song_valid(r.lap_song) ||
        r.final_lap_duration == 0)
        return 0;
    *out = r;
    return 1;
}
