// The four sound rule tables of the audio group, copied from fixed offsets of the supported
// release and checked against what their players rely on.
#include <cstdint>

#include "import/audio_import.h"
#include "pack/race_sound_rules.h"

namespace {

// Engine rules.
constexpr uint64_t kEngineVoices = 0xEC94C;
constexpr uint64_t kEngineCurves = 0xEC970;
// Exclusive end: 0xECB70 - 0xEC970 is 512 bytes, or 128 words. The same address starts the eight
// carried bytes, so moving this bound would pull them into the curves.
constexpr uint64_t kEngineCurvesEnd = 0xECB70;
constexpr uint64_t kEngineValues = 0xECB88;
constexpr uint64_t kEngineCarried = 0xECB70;

// Priorities and tuning.
constexpr uint64_t kPlayerTable = 0x10241E;
constexpr uint64_t kPlayerStride = 12;
constexpr uint64_t kFrequencies = 0xF3314;
constexpr uint64_t kToneFrequencies = 0xF33E0;
constexpr uint64_t kNoise = 0xF33F8;

// Hazard, reaction and character voices.
constexpr uint64_t kHazardA = 0xECC08;
constexpr uint64_t kHazardB = 0xECBC8;
constexpr uint64_t kReactionA = 0xECC88;
constexpr uint64_t kReactionB = 0xECC68;
constexpr uint64_t kSlotMap = 0xD92BC;
constexpr uint64_t kVoiceSongs = 0xD92C4;
constexpr uint64_t kCuePairsA = 0xD92FA;
constexpr uint64_t kCuePairsB = 0xD95FC;
constexpr uint64_t kOptionalSongs = 0xD92E8;
constexpr uint64_t kCharacterSongs = 0xECB78;
constexpr uint64_t kCharacterCues = 0xDBC48;

// Finish scripts.
constexpr uint64_t kFinishScripts[4] = {0xEE5E4, 0xEE604, 0xEE624, 0xEE644};
constexpr uint64_t kBattleFinishFirst = 0x4C558;
constexpr uint64_t kBattleFinishSecond = 0x4C560;
constexpr uint64_t kLapSound = 0x3B950;
constexpr uint64_t kFinalLapScript = 0xEC790;

uint16_t get16(ri_context* ctx, uint64_t offset) { return ri_get_u16(ctx, ctx->source, ctx->source_size, offset); }
uint32_t get32(ri_context* ctx, uint64_t offset) { return ri_get_u32(ctx, ctx->source, ctx->source_size, offset); }

void copy(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    ri_put(ctx, out, ri_at(ctx, ctx->source, ctx->source_size, offset, length), length);
}

bool is_song(uint32_t v) { return v >= 1 && v <= RI_AUDIO_MAX_SONG; }

// Thumb "MOVS r0, #imm8" with a nonzero immediate: the immediate, else 0.
uint32_t mov_r0_immediate(ri_context* ctx, uint64_t offset) {
    // The top byte must be 0x20 and the low byte is the value: 0x2019 gives 25. 0x2000 gives 0,
    // the same as a different instruction, so callers treat 0 as failure.
    const uint16_t instruction = get16(ctx, offset);
    return (instruction >> 8) == 0x20 ? instruction & 0xFFu : 0;
}

}  // namespace

// Builds one payload in the order tag, six header numbers, voices, curves, values, carried bytes:
// 4 + 12 + 36 + 256 + 64 + 8 = 380 bytes. The carried bytes come before the values in the source
// but after them here, so the two copies can't be merged or swapped.
void ri_audio_engine_rules(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "ENG1", 4);
    for (uint32_t v : {3u, 8u, 16u, 4u, 6u, 4u}) ri_u16(ctx, out, v);
    copy(ctx, out, kEngineVoices, 36);
    // A curve entry takes a 32-bit word in the source and 16 bits in the payload, so the 512
    // source bytes shrink to 256. The upper half of a word is dropped without a check.
    for (uint64_t at = kEngineCurves; at < kEngineCurvesEnd; at += 4) ri_u16(ctx, out, get32(ctx, at) & 0xFFFFu);
    copy(ctx, out, kEngineValues, 64);
    copy(ctx, out, kEngineCarried, 8);
    // What the race loader would refuse is refused here, so that every written pack loads.
    orvane_engine_sound_rules rules{};
    if (!orvane_engine_sound_rules_parse(out->data, out->length, &rules)) ri_fail(ctx, "invalid engine sound rules");
    ri_section(ctx, 68, 1, 3, out);
}

// A 12-byte header is followed by a flag byte for each player and 132 bytes of tables (48 + 24 +
// 60). The order and sizes must agree with ORVANE_AUDIO_TUNING_TABLES_OFFSET, since the validity
// check below looks for the tables at that offset.
void ri_audio_priorities(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, ORVANE_AUDIO_TUNING_MAGIC, 8);
    ri_u16(ctx, out, 2);
    ri_u16(ctx, out, ORVANE_AUDIO_TUNING_PLAYERS);
    for (uint64_t k = 0; k < ORVANE_AUDIO_TUNING_PLAYERS; ++k) {
        // The first halfword of a 12-byte player entry is read and the other ten bytes are
        // skipped: player 1 is at 0x10242A. Values above 1 are refused, so storing the flag in one
        // byte loses nothing.
        const uint16_t flag = get16(ctx, kPlayerTable + kPlayerStride * k);
        if (flag > 1) ri_fail(ctx, "invalid music player priority flag");
        ri_u8(ctx, out, flag);
    }
    copy(ctx, out, kFrequencies, 48);
    copy(ctx, out, kToneFrequencies, 24);
    copy(ctx, out, kNoise, 60);
    if (out->length != ORVANE_AUDIO_TUNING_V2_SIZE ||
        !orvane_audio_tuning_tables_valid(out->data + ORVANE_AUDIO_TUNING_TABLES_OFFSET)) {
        ri_fail(ctx, "invalid audio tuning tables");
    }
    ri_section(ctx, 69, 1, 2, out);
}

void ri_audio_hazard_rules(ri_context* ctx) {
    for (uint64_t table : {kHazardA, kHazardB}) {
        for (uint64_t i = 0; i < 32; ++i) {
            if (!is_song(get16(ctx, table + 2 * i))) ri_fail(ctx, "invalid hazard voice song");
        }
    }
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "HAZ1", 4);
    for (uint32_t v : {4u, 8u, 2u, 2u}) ri_u16(ctx, out, v);
    copy(ctx, out, kHazardA, 64);
    copy(ctx, out, kHazardB, 64);
    for (uint64_t table : {kReactionA, kReactionB}) {
        for (uint64_t i = 0; i < 16; ++i) {
            const uint16_t song = get16(ctx, table + 2 * i);
            if (!is_song(song)) ri_fail(ctx, "invalid reaction voice song");
            ri_u16(ctx, out, song);
        }
    }
    // Eight characters draw on nine slots, 0 to 8. A repeated slot is refused, so one slot stays
    // unused when the loop ends.
    bool used[9] = {};
    for (uint64_t k = 0; k < 8; ++k) {
        const uint8_t slot = ri_get_u8(ctx, ctx->source, ctx->source_size, kSlotMap + k);
        if (slot > 8 || used[slot]) ri_fail(ctx, "invalid character audio slot map");
        used[slot] = true;
        ri_u16(ctx, out, get16(ctx, kVoiceSongs + 2 * uint64_t{slot}));
    }
    copy(ctx, out, kCuePairsA, 32);
    copy(ctx, out, kCuePairsB, 32);
    copy(ctx, out, kOptionalSongs, 18);
    copy(ctx, out, kCharacterSongs, 16);
    for (uint64_t k = 0; k < 8; ++k) {
        const uint32_t cue = get32(ctx, kCharacterCues + 4 * k);
        if (cue > RI_AUDIO_MAX_SONG) ri_fail(ctx, "invalid character audio cue");
        ri_u16(ctx, out, cue);
    }
    // The cue table as written (payload offsets 204 to 333).
    const uint8_t* p = out->data;
    auto at = [p](uint64_t offset) -> uint32_t { return ri_le16(p + offset); };
    // The length test guards the reads through at(), which has no bounds check of its own: once ok
    // is false the loops below stop before reading. The last read is at 332, the final halfword of
    // 334 bytes.
    bool ok = out->length == 334;
    for (uint64_t i = 0; ok && i < 8; ++i) ok = is_song(at(204 + 2 * i)) && is_song(at(302 + 2 * i)) && at(318 + 2 * i) != 0;
    // Both cue-pair blocks (8 pairs each) lie back to back: 16 pairs of song, volume.
    for (uint64_t i = 0; ok && i < 16; ++i) ok = is_song(at(220 + 4 * i)) && at(222 + 4 * i) <= 1023;
    for (uint64_t i = 0; ok && i < 9; ++i) ok = at(284 + 2 * i) <= RI_AUDIO_MAX_SONG;
    if (!ok) ri_fail(ctx, "invalid character audio cue");
    ri_section(ctx, 71, 1, 1, out);
}

void ri_audio_finish_rules(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "FIN1", 4);
    ri_u16(ctx, out, 2);
    ri_u16(ctx, out, 4);
    // A script takes up at most eight words: an optional pair led by 0x81, then six fixed words.
    // That is the 32 bytes between neighbouring addresses in kFinishScripts.
    for (uint64_t script : kFinishScripts) {
        uint64_t at = script;
        // Stays 0 when the script has no 0x81 pair, and 0 is written in its place so that the
        // payload keeps three numbers per script.
        uint32_t lead = 0;
        if (get32(ctx, at) == 0x81) {
            lead = get32(ctx, at + 4);
            at += 8;
        }
        uint32_t w[6];
        for (uint64_t i = 0; i < 6; ++i) w[i] = get32(ctx, at + 4 * i);
        // w[1] is held to 1 to 65535 and w[3] to a song number, since both are written as 16-bit
        // values. The other words must match exactly, which stops the import on a script of
        // another shape.
        if (w[0] != 0xF1 || w[1] < 1 || w[1] > 0xFFFF || w[2] != 0x85 || !is_song(w[3]) || w[4] != 0 || w[5] != 0 ||
            lead > RI_AUDIO_MAX_SONG) {
            ri_fail(ctx, "invalid finish sound script");
        }
        ri_u16(ctx, out, lead);
        ri_u16(ctx, out, w[1]);
        ri_u16(ctx, out, w[3]);
    }
    const uint32_t battle_first = mov_r0_immediate(ctx, kBattleFinishFirst);
    const uint32_t battle_second = mov_r0_immediate(ctx, kBattleFinishSecond);
    if (battle_first == 0 || battle_second == 0) ri_fail(ctx, "invalid Battle finish song instruction");
    const uint32_t lap = mov_r0_immediate(ctx, kLapSound);
    if (lap == 0) ri_fail(ctx, "invalid lap sound instruction");
    uint32_t w[8];
    for (uint64_t i = 0; i < 8; ++i) w[i] = get32(ctx, kFinalLapScript + 4 * i);
    if (w[0] != 0xF4 || w[1] != 0x0803DDCD || w[2] != 0xF1 || w[3] < 1 || w[3] > 0xFFFF || w[4] != 0xF4 ||
        w[5] != 0x0803DDD9 || w[6] != 0 || w[7] != 0) {
        ri_fail(ctx, "invalid final lap sound script");
    }
    ri_u16(ctx, out, battle_first);
    ri_u16(ctx, out, battle_second);
    ri_u16(ctx, out, lap);
    ri_u16(ctx, out, w[3]);
    ri_section(ctx, 72, 1, 1, out);
}
