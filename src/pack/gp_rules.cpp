/*
 * Decodes the shared race rule sections and refuses a payload whose version, size, tag or values
 * do not fit. The scoring calls fill a record that the caller owns, while the three parse
 * functions copy into the race record and hand back pointers to those copies. Only the Cirrel
 * start values stay in the pack bytes, so both the pack and the race record must outlive the
 * pointers. Values are gathered in locals and written out after the last check, which is why a
 * refusal changes nothing.
 */
#include "pack/gp_rules.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"
#include "pack/recovered_race.h"

namespace {

constexpr uint32_t kRankCount = 8;
constexpr uint8_t kMaxPoints = 63;
constexpr uint32_t kMaxRetryCredits = 3;
constexpr int32_t kWordLimit = 10000;

// Tag, count word and 32 four-byte values: 4 + 4 + 128. Version 1 ends here; later versions put
// the finish program at this offset.
constexpr uint64_t kCirrelStartSize = 136;  // "CRL1", count, 32 start values
constexpr uint64_t kFinishHeadEnd = 152;    // "FCR1" and its 12-byte head
// Must be 16 although 32 values follow, so the count word cannot serve as the loop bound.
constexpr uint32_t kCirrelValueCount = 16;  // the count word in front of the 32 start values
constexpr int32_t kCirrelStartLimit = 64;
constexpr uint16_t kMaxIntroDuration = 8192;

// The ids in the order the section must list them: table t has to carry kAffineIds[t], so a
// swapped or repeated id is refused.
constexpr uint8_t kAffineIds[ORVANE_DRIVER_AFFINE_TABLES] = {1, 4, 5, 6, 7};
constexpr uint64_t kAffineStepSize = 6;
constexpr uint64_t kDriverArtSize = 56;

// The 64-bit parameters hold both signed and unsigned 32-bit input unchanged: a count of
// 0xFFFFFFFF stays 4294967295 and fails the upper bound instead of turning into -1.
bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

int gp_scoring_section(const orvane_asset_pack* pack, uint32_t content_id, int absent_allowed,
                       orvane_gp_scoring* out) {
    if (!out) return 0;
    orvane_asset_pack_section s;
    const int status = orvane_asset_pack_find_section(pack, ORVANE_KIND_GP_POINTS, content_id, &s);
    // Only a clear "not found" may lead to the default table. Any other failed lookup is refused
    // below, even when absence is allowed.
    if (status == ORVANE_ASSET_PACK_NOT_FOUND) {
        if (!absent_allowed) return 0;
        orvane_gp_scoring defaults{};
        defaults.retry_credits = kMaxRetryCredits;
        *out = defaults;
        return 1;
    }
    if (status != ORVANE_ASSET_PACK_OK || !s.data) return 0;
    // Each version has one exact size: 8 bytes of head and 8 points make 16, the credits word
    // makes 20, and 23 words of 4 bytes make 112. The fixed offsets below rely on this.
    if (!((s.version == 1 && s.size == 16) || (s.version == 2 && s.size == 20) || (s.version == 3 && s.size == 112)))
        return 0;
    const uint8_t* p = s.data;
    if (!orvane_tag_is(p, "GPT1") || orvane_le32(p + 4) != kRankCount) return 0;
    orvane_gp_scoring scoring{};
    for (uint32_t i = 0; i < kRankCount; ++i) {
        if (p[8 + i] > kMaxPoints) return 0;
        scoring.points[i] = p[8 + i];
    }
    scoring.retry_credits = kMaxRetryCredits;
    if (s.version >= 2) {
        const uint32_t credits = orvane_le32(p + 16);
        // Checked at full width before narrowing, since a word of 256 would become 0 as a uint8_t
        // and pass.
        if (credits > kMaxRetryCredits) return 0;
        scoring.retry_credits = uint8_t(credits);
    }
    if (s.version == 3) {
        for (uint32_t w = 0; w < ORVANE_GP_SCORING_WORDS; ++w) {
            const int32_t v = orvane_le32s(p + 20 + 4 * w);
            // Words 12 to 14 may not be negative; the others may go down to -10000.
            const int32_t lo = (w >= 12 && w <= 14) ? 0 : -kWordLimit;
            if (!in(v, lo, kWordLimit)) return 0;
            scoring.words[w] = v;
        }
        scoring.has_words = 1;
    }
    *out = scoring;
    return 1;
}

int orvane_recovered_gp_scoring(const orvane_asset_pack* pack, orvane_gp_scoring* out) {
    return gp_scoring_section(pack, 1, 1, out);
}

int orvane_recovered_cup_scoring(const orvane_asset_pack* pack, uint32_t cup_id, orvane_gp_scoring* out) {
    // Id 1 would find the Grand Prix table itself, because both share the same kind and content id
    // space.
    if (cup_id == 1) return 0;
    return gp_scoring_section(pack, cup_id, 0, out);
}

int orvane_gp_finish_cirrel_rules_valid(const orvane_gp_finish_cirrel_rules* r) {
    if (!r) return 0;
    if (!in(r->frame_count, 1, ORVANE_CIRREL_MAX_FRAMES)) return 0;
    if (r->enter_ticks < 20 || r->wave_ticks == 0 || r->leave_ticks == 0) return 0;
    // Summed in 32 bits, because three 16-bit phases can exceed 65535 and would wrap in a uint16_t
    // before the limit is tested.
    const uint32_t phases = uint32_t(r->enter_ticks) + r->wave_ticks + r->leave_ticks;
    if (phases >= 65535) return 0;
    uint32_t frames = 0;
    for (uint32_t i = 0; i < r->frame_count; ++i) {
        if (r->frames[i].ticks == 0 || !in(r->frames[i].code, 21, 28)) return 0;
        frames += r->frames[i].ticks;
    }
    // The frames must fill the phases exactly: phases of 20, 100 and 30 ticks need frame ticks
    // that add up to 150.
    return frames == phases ? 1 : 0;
}

int orvane_item_art_intro_rules_valid(const uint16_t durations[ORVANE_ITEM_ART_INTRO_COUNT]) {
    if (!durations) return 0;
    for (uint32_t i = 0; i < ORVANE_ITEM_ART_INTRO_COUNT; ++i)
        if (!in(durations[i], 1, kMaxIntroDuration)) return 0;
    return 1;
}

int parse_race_official(const orvane_asset_pack* pack, orvane_recovered_race* race, const uint8_t** start_values,
                        const orvane_gp_finish_cirrel_rules** finish, const uint16_t** item_art_intro) {
    if (!race || !start_values || !finish || !item_art_intro) return 0;
    orvane_asset_pack_section s;
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_CIRREL_CONFIG, 1, &s) != ORVANE_ASSET_PACK_OK || !s.data) {
        *start_values = nullptr;
        *finish = nullptr;
        *item_art_intro = nullptr;
        return 1;
    }
    // The minimum size is tested for every version before the tag and the start values are read;
    // versions 2 and 3 get their exact size check once the frame count is known.
    if (s.version < 1 || s.version > 3 || s.size < kCirrelStartSize) return 0;
    if (s.version == 1 && s.size != kCirrelStartSize) return 0;
    const uint8_t* p = s.data;
    if (!orvane_tag_is(p, "CRL1") || orvane_le32(p + 4) != kCirrelValueCount) return 0;
    for (uint32_t i = 0; i < ORVANE_CIRREL_START_VALUES; ++i)
        if (!in(orvane_le32s(p + 8 + 4 * i), -kCirrelStartLimit, kCirrelStartLimit)) return 0;

    orvane_gp_finish_cirrel_rules rules{};
    uint16_t intro[ORVANE_ITEM_ART_INTRO_COUNT] = {};
    if (s.version >= 2) {
        if (s.size < kFinishHeadEnd) return 0;
        rules.frame_count = orvane_le16(p + 140);
        rules.enter_ticks = orvane_le16(p + 142);
        rules.wave_ticks = orvane_le16(p + 144);
        rules.leave_ticks = orvane_le16(p + 146);
        if (!orvane_tag_is(p + 136, "FCR1") || orvane_le32(p + 148) != 0) return 0;
        // Has to come before the loop, which writes into a fixed array of 32 frames; the full
        // validation runs only after the frames are decoded. A count of 0 gets past this line and
        // is refused there.
        if (rules.frame_count > ORVANE_CIRREL_MAX_FRAMES) return 0;
        const uint64_t frames_end = kFinishHeadEnd + 4 * uint64_t(rules.frame_count);
        // The frame count fixes the size: 3 frames end at 152 + 12 = 164, and version 3 adds 24
        // bytes for the tag, two 16-bit words and eight durations, giving 188.
        if (s.size != frames_end + (s.version == 3 ? 24 : 0)) return 0;
        for (uint32_t i = 0; i < rules.frame_count; ++i) {
            const uint8_t* f = p + kFinishHeadEnd + 4 * i;
            if (f[1] != 0) return 0;
            rules.frames[i].code = f[0];
            rules.frames[i].reserved = 0;
            rules.frames[i].ticks = orvane_le16(f + 2);
        }
        if (!orvane_gp_finish_cirrel_rules_valid(&rules)) return 0;
        if (s.version == 3) {
            const uint8_t* q = p + frames_end;
            if (!orvane_tag_is(q, "IAC1") || orvane_le16(q + 4) != ORVANE_ITEM_ART_INTRO_COUNT ||
                orvane_le16(q + 6) != 0)
                return 0;
            for (uint32_t i = 0; i < ORVANE_ITEM_ART_INTRO_COUNT; ++i) intro[i] = orvane_le16(q + 8 + 2 * i);
            if (!orvane_item_art_intro_rules_valid(intro)) return 0;
        }
    }

    *start_values = p + 8;
    *finish = nullptr;
    *item_art_intro = nullptr;
    // Every check has passed, so the race record may change now. The outputs point into that
    // record, not at the locals, which end with this call.
    if (s.version >= 2) {
        race->finish_cirrel_rules = rules;
        *finish = &race->finish_cirrel_rules;
    }
    if (s.version == 3) {
        std::memcpy(race->item_art_intro, intro, sizeof intro);
        *item_art_intro = race->item_art_intro;
    }
    return 1;
}

int parse_driver_art(const orvane_asset_pack* pack, orvane_recovered_race* race, const orvane_driver_art** art) {
    if (!race || !art) return 0;
    orvane_asset_pack_section s;
    const int status = orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_ART, 1, &s);
    if (status == ORVANE_ASSET_PACK_NOT_FOUND) {
        *art = nullptr;
        return 1;
    }
    if (status != ORVANE_ASSET_PACK_OK || !s.data || s.version != 1 || s.size != kDriverArtSize) return 0;
    const uint8_t* p = s.data;
    if (!orvane_tag_is(p, "DAR1") || orvane_le32(p + 4) != ORVANE_DRIVER_ART_ENTRIES) return 0;
    orvane_driver_art copy{};
    for (uint32_t i = 0; i < ORVANE_DRIVER_ART_ENTRIES; ++i) {
        copy.speed_spans[i] = orvane_le16(p + 8 + 2 * i);
        copy.refresh_masks[i] = p[40 + i];
        // Checked on the local copy, so a bad entry late in the table does not leave earlier ones
        // in the race record.
        if (copy.speed_spans[i] >= 2048) return 0;
        if (copy.refresh_masks[i] != 3 && copy.refresh_masks[i] != 7) return 0;
    }
    race->driver_art = copy;
    *art = &race->driver_art;
    return 1;
}

int parse_driver_affine(const orvane_asset_pack* pack, orvane_recovered_race* race,
                        const orvane_driver_affine_table_view** views) {
    if (!race || !views) return 0;
    orvane_asset_pack_section s;
    const int status = orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_AFFINE, 1, &s);
    if (status == ORVANE_ASSET_PACK_NOT_FOUND) {
        *views = nullptr;
        return 1;
    }
    if (status != ORVANE_ASSET_PACK_OK || !s.data || s.version != 1 || s.size < 8) return 0;
    const uint8_t* p = s.data;
    if (!orvane_tag_is(p, "AFR1") || orvane_le32(p + 4) != ORVANE_DRIVER_AFFINE_TABLES) return 0;

    // Decoded into a local copy first so that a refusal leaves the race record as it was.
    orvane_driver_affine_step steps[ORVANE_DRIVER_AFFINE_TABLES][ORVANE_DRIVER_AFFINE_MAX_STEPS] = {};
    uint8_t counts[ORVANE_DRIVER_AFFINE_TABLES] = {};
    uint64_t at = 8;
    for (uint32_t t = 0; t < ORVANE_DRIVER_AFFINE_TABLES; ++t) {
        // `at` never passes s.size, because each advance is preceded by a check of the bytes left;
        // the unsigned subtraction therefore cannot wrap.
        if (s.size - at < 8) return 0;
        const uint32_t id = orvane_le32(p + at);
        const uint32_t count = orvane_le32(p + at + 4);
        at += 8;
        // The count is bounded before it is used for the size test and as the index limit of
        // steps[t].
        if (id != kAffineIds[t] || !in(count, 1, ORVANE_DRIVER_AFFINE_MAX_STEPS)) return 0;
        if (s.size - at < count * kAffineStepSize) return 0;
        for (uint32_t i = 0; i < count; ++i, at += kAffineStepSize) {
            orvane_driver_affine_step& step = steps[t][i];
            step.horizontal = orvane_le16s(p + at);
            step.vertical = orvane_le16s(p + at + 2);
            // Read as signed, so bytes from 0x80 up become negative and fail the test for at least
            // 1 tick.
            step.ticks = int8_t(p[at + 4]);
            step.reserved = p[at + 5];
            if (step.horizontal == 0 || step.vertical == 0 || step.ticks < 1 || step.reserved != 0) return 0;
        }
        counts[t] = uint8_t(count);
    }
    // Bytes left over after the fifth table make the section invalid. Five tables of one step each
    // need exactly 8 + 5 x 14 = 78 bytes.
    if (at != s.size) return 0;

    orvane_driver_affine_tables& tables = race->driver_affine;
    std::memcpy(tables.steps, steps, sizeof steps);
    for (uint32_t t = 0; t < ORVANE_DRIVER_AFFINE_TABLES; ++t) {
        tables.views[t].id = kAffineIds[t];
        tables.views[t].step_count = counts[t];
        // The views point into the same record, so a plain copy of these tables would still refer
        // to the steps of the source.
        tables.views[t].steps = tables.steps[t];
    }
    *views = tables.views;
    return 1;
}
