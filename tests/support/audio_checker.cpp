/*
 * Validates audio payloads against their binary layouts. A check returns an empty string for a
 * good payload or a short name for the first problem it meets. The pack check sends sections to
 * the matching payload check and collects the bank and sample ids that are present and those
 * referred to. It compares them after the walk, so sections may come in any order.
 */
#include "support/audio_checker.h"

#include <cstring>
#include <set>
#include <vector>

#include "base/payload_bytes.h"
#include "pack/race_sound_rules.h"

namespace {

// These readers do no bounds checks, so each caller has to establish the payload size before using
// them.
uint32_t u16(std::span<const uint8_t> p, size_t at) { return orvane_le16(p.data() + at); }
uint32_t u32(std::span<const uint8_t> p, size_t at) { return orvane_le32(p.data() + at); }
bool magic(std::span<const uint8_t> p, const char* m) { return std::memcmp(p.data(), m, std::strlen(m)) == 0; }

}  // namespace

// The layout is a 32-byte header followed by 16-byte events, with the events of all tracks in one
// list.
std::string audio_check_sequence(std::span<const uint8_t> p, uint32_t song_id) {
    if (p.size() < 32) return "size";
    if (!magic(p, "TOVAAUD1")) return "magic";
    if (u16(p, 8) != 32 || u16(p, 10) != 2) return "version";
    if (p[17] > 10 || u16(p, 18) == 0) return "player or bank";
    // The event count is widened to 64 bits so the size formula cannot wrap: in 32 bits,
    // 0x10000000 events would come to 32 bytes and match a bare header.
    const uint64_t n = u32(p, 20);
    if (u32(p, 24) != 32 || u32(p, 28) != p.size() || p.size() != 32 + 16 * n) return "size fields";
    if (u16(p, 12) != song_id || song_id > 402) return "song id";
    const uint32_t tracks = p[14];
    if (tracks < 1 || tracks > 16) return "track count";
    // A track must finish with exactly one end (kind 1) or goto (kind 19), and no event may follow
    // it on that track.
    std::vector<bool> ended(tracks, false);
    uint32_t previous_tick = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const size_t e = 32 + 16 * i;
        const uint32_t tick = u32(p, e), target = u32(p, e + 4), value = u16(p, e + 8);
        const uint32_t track = p[e + 10], kind = p[e + 11], key = p[e + 12], velocity = p[e + 13];
        const std::string at = " at event " + std::to_string(i);
        if (u16(p, e + 14) != 0) return "reserved" + at;
        // Ticks are ordered across the whole list, not per track; equal ticks are allowed.
        if (tick < previous_tick) return "order" + at;
        previous_tick = tick;
        if (track >= tracks) return "track" + at;
        if (kind < 1 || kind > 20) return "kind" + at;
        if (ended[track]) return "event after end" + at;
        if (kind != 19 && target != 0) return "target" + at;
        switch (kind) {
            case 1:
            case 20:
                if (value || key || velocity) return "nonzero fields" + at;
                break;
            case 2:
                if (value < 1 || value > 255 || key || velocity) return "tempo" + at;
                break;
            case 15:
                if (value < 1 || value > 255 || key > 127 || velocity > 127) return "note" + at;
                break;
            case 16:
                if (value != 0 || key > 127 || velocity > 127) return "tie" + at;
                break;
            case 17:
                if (value || velocity || key > 127) return "tie end" + at;
                break;
            // Here key and velocity may hold any byte.
            case 18:
                if (value) return "memory set" + at;
                break;
            case 19: {
                if (value || key || velocity) return "goto fields" + at;
                // A goto must lead to an earlier event of its own track at a strictly earlier
                // tick, so the repeated stretch has some length. A goto at event 5, tick 96, may
                // go to event 2 at tick 0 but not to one at tick 96. Testing the index first also
                // keeps the read below inside the events already checked.
                if (target >= i) return "goto target not earlier" + at;
                const size_t t = 32 + 16 * uint64_t{target};
                if (u16(p, t + 14) != 0 || p[t + 10] != track || u32(p, t) >= tick) return "goto target" + at;
                break;
            }
            // Kinds 3 to 14 end up here and carry a single one-byte value.
            default:
                if (value > 255 || key || velocity) return "parameter" + at;
        }
        // Marked after the checks, so the ending event is not itself refused as coming after the
        // end.
        if (kind == 1 || kind == 19) ended[track] = true;
    }
    // This also refuses a sequence with no events, since track 0 is then left open.
    for (uint32_t t = 0; t < tracks; ++t) {
        if (!ended[t]) return "unterminated track " + std::to_string(t);
    }
    return "";
}

// The layout is a 40-byte header, then 20-byte voices, then 8-byte mappings. Two voices and three
// mappings put the mappings at byte 80 and the end at byte 104.
std::string audio_check_bank(std::span<const uint8_t> p, uint32_t bank_id) {
    if (p.size() < 40) return "size";
    if (!magic(p, "TOVAVOC1")) return "magic";
    if (u16(p, 8) != 40 || u16(p, 10) != 1) return "version";
    const uint64_t v = u16(p, 14), m = u32(p, 16);
    if (u16(p, 12) != bank_id) return "bank id";
    if (v == 0 || u32(p, 20) != 40 || u32(p, 24) != 40 + 20 * v || u32(p, 28) != p.size() || u32(p, 32) != 0 ||
        u32(p, 36) != 0 || p.size() != 40 + 20 * v + 8 * m) {
        return "header sizes";
    }
    // Mappings may name voices later in the table, so the kind is read straight from the bytes.
    // The index must be below the voice count.
    auto kind_of = [&](uint64_t i) { return p[40 + 20 * i + 8]; };
    for (uint64_t i = 0; i < v; ++i) {
        const size_t at = 40 + 20 * i;
        const std::string where = " in voice " + std::to_string(i);
        const uint32_t kind = p[at + 8], param = u32(p, at + 12), first = u16(p, at + 16), count = u16(p, at + 18);
        if (p[at + 9] || p[at + 10] || p[at + 11] || p[at + 1] > 127) return "voice reserved or key" + where;
        if (kind < 1 || kind > 6) return "voice kind" + where;
        // Kinds 1 to 4 sound by themselves and may not use mappings. For kinds 1 and 3 the
        // parameter is a sample id, split at 0x8000 just as the sample check splits its two
        // encodings.
        if (kind <= 4) {
            if (first || count) return "direct voice mapping" + where;
            if ((kind == 2 && param > 3) || (kind == 4 && param > 1) || (kind == 3 && param < 0x8000) ||
                (kind == 1 && (param < 1 || param > 0x7FFF))) {
                return "voice parameter" + where;
            }
            continue;
        }
        // Kinds 5 and 6 hand keys on to other voices, so their own envelope and parameter stay
        // zero and they need at least one mapping.
        if (p[at + 4] || p[at + 5] || p[at + 6] || p[at + 7]) return "composite envelope" + where;
        if (param != 0 || count == 0 || uint64_t{first} + count > m) return "composite range" + where;
        int previous = -1;
        for (uint32_t k = first; k < first + count; ++k) {
            const size_t mp = 40 + 20 * v + 8 * uint64_t{k};
            const uint32_t low = p[mp], high = p[mp + 1], voice = u16(p, mp + 2);
            if (u16(p, mp + 6) != 0 || low > high || high > 127 || p[mp + 4] > 127) return "mapping fields" + where;
            // A mapping must lead to a voice of kind 1 to 4, which keeps composites from nesting.
            if (voice >= v || kind_of(voice) < 1 || kind_of(voice) > 4) return "mapping voice" + where;
            // Kind 6 maps one key at a time.
            if (kind == 6 && low != high) return "drum range" + where;
            // Key ranges must rise without overlap, though gaps are allowed: after 0 to 59 the
            // next may start at 60 but not at 59. Starting from -1 lets the first range begin at
            // key 0.
            if (static_cast<int>(low) <= previous) return "mapping order" + where;
            previous = static_cast<int>(high);
        }
    }
    return "";
}

std::string audio_check_sample(std::span<const uint8_t> p, uint32_t sample_id) {
    if (p.size() < 40) return "size";
    if (!magic(p, "TOVASMP1")) return "magic";
    if (u16(p, 8) != 40 || u16(p, 10) != 1) return "version";
    if (u16(p, 12) != sample_id) return "sample id";
    if (u32(p, 36) != 0 || u32(p, 28) != 40 || u32(p, 32) != p.size()) return "header sizes";
    const uint32_t encoding = p[14], loop = p[15], rate = u32(p, 16), length = u32(p, 20), start = u32(p, 24);
    if (loop > 1) return "flags";
    if (length == 0) return "length";
    uint64_t data = 0;
    // Encoding 2 is a fixed wave: 32 steps held in 16 bytes, with no rate, no loop and an id from
    // 0x8000 up.
    if (encoding == 2) {
        if (rate != 0) return "wave rate";
        if (length != 32) return "wave length";
        if (loop != 0) return "wave loop";
        if (sample_id < 0x8000) return "wave id";
        data = 16;
    } else if (encoding == 1) {
        if (rate < 1024) return "rate";
        if (sample_id < 1 || sample_id > 0x7FFF) return "pcm id";
        // Encoding 1 stores one byte per unit of length.
        data = length;
    } else {
        return "encoding";
    }
    if (p.size() - 40 != data) return "data size";
    // A loop has to start inside the sample; without a loop the start field must be zero.
    if ((loop && start >= length) || (!loop && start != 0)) return "loop";
    return "";
}

std::string audio_check_tuning(std::span<const uint8_t> p) {
    // The 155 bytes are 12 of header, 11 flags, 12 frequencies of 4 bytes, 12 tones of 2 bytes and
    // 60 noise bytes.
    if (p.size() != 155 || !magic(p, "TOVAPRI1") || u16(p, 8) != 2 || u16(p, 10) != 11) return "header";
    for (size_t k = 0; k < 11; ++k) {
        if (p[12 + k] > 1) return "flag";
    }
    for (size_t i = 0; i < 12; ++i) {
        const uint32_t f = u32(p, 23 + 4 * i);
        // Offset 19 + 4 * i is the previous entry, so the frequencies must rise strictly.
        if (f == 0 || (i > 0 && f <= u32(p, 19 + 4 * i))) return "frequency";
        const auto t = static_cast<int16_t>(u16(p, 71 + 2 * i));
        if (t < -2047 || t > -1) return "tone";
    }
    for (size_t i = 0; i < 60; ++i) {
        // Bit 3 must be clear as well as the value being in range: 0xD7 passes and 0xD8 does not.
        if (p[95 + i] > 0xDF || (p[95 + i] & 0x08)) return "noise";
    }
    return "";
}

// The 40 bytes are 8 of header, four 6-byte scripts and four closing values that may not be zero.
// A script's first value may be zero, its other two may not.
std::string audio_check_finish(std::span<const uint8_t> p) {
    if (p.size() != 40 || !magic(p, "FIN1") || u16(p, 4) != 2 || u16(p, 6) != 4) return "header";
    for (size_t s = 0; s < 4; ++s) {
        const size_t at = 8 + 6 * s;
        if (u16(p, at) > 402 || u16(p, at + 2) == 0 || u16(p, at + 4) < 1 || u16(p, at + 4) > 402) return "script";
    }
    if (u16(p, 32) == 0 || u16(p, 34) == 0 || u16(p, 36) == 0 || u16(p, 38) == 0) return "songs";
    return "";
}

std::string audio_check_pack(const orvane_asset_pack& pack) {
    std::set<uint32_t> banks, samples, wanted_banks, wanted_samples;
    bool seen68 = false, seen69 = false, seen71 = false, seen72 = false;
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(&pack, i, &s) != 0) return "section " + std::to_string(i);
        const std::span<const uint8_t> p(s.data, s.size);
        const std::string where = " (kind " + std::to_string(s.kind) + " id " + std::to_string(s.content_id) + ")";
        std::string problem;
        switch (s.kind) {
            case 16:
                if (s.version != 2) return "song version" + where;
                problem = audio_check_sequence(p, s.content_id);
                if (problem.empty()) wanted_banks.insert(u16(p, 18));
                break;
            case 17:
                if (s.version != 1) return "bank version" + where;
                problem = audio_check_bank(p, s.content_id);
                banks.insert(s.content_id);
                // The loop does not start for a bank that failed its check, since its voice count
                // could then reach past the payload.
                for (uint64_t v = 0; problem.empty() && v < u16(p, 14); ++v) {
                    const size_t at = 40 + 20 * v;
                    if (p[at + 8] == 1 || p[at + 8] == 3) wanted_samples.insert(u32(p, at + 12));
                }
                break;
            case 18:
                if (s.version != 1) return "sample version" + where;
                problem = audio_check_sample(p, s.content_id);
                samples.insert(s.content_id);
                break;
            case 68:
                // A section with the wrong id, version or size is not reported here but surfaces
                // later as a missing rule table.
                seen68 = s.content_id == 1 && s.version == 3 && s.size == 380;
                break;
            case 69:
                seen69 = s.content_id == 1 && s.version == 2;
                problem = audio_check_tuning(p);
                break;
            case 71:
                seen71 = s.content_id == 1 && s.version == 1 && s.size == 334;
                break;
            case 72:
                seen72 = s.content_id == 1 && s.version == 1;
                problem = audio_check_finish(p);
                break;
            default:
                break;
        }
        if (!problem.empty()) return problem + where;
    }
    if (!seen68 || !seen69 || !seen71 || !seen72) return "missing rule table";
    orvane_engine_sound_rules engine{};
    orvane_hazard_sound_rules hazard{};
    // Both loaders must return exactly 1; any other result fails the pack.
    if (orvane_engine_sound_rules_load(&pack, &engine) != 1) return "engine rules refused by their loader";
    if (orvane_hazard_sound_rules_load(&pack, &hazard) != 1) return "hazard rules refused by their loader";
    // Just one direction is tested for banks: a bank that no song uses is accepted.
    for (uint32_t b : wanted_banks) {
        if (!banks.count(b)) return "missing bank " + std::to_string(b);
    }
    for (uint32_t s : wanted_samples) {
        if (!samples.count(s)) return "missing sample " + std::to_string(s);
    }
    // Every wanted sample is known to be present by now, so a differing size means extras: wanted
    // {1, 2} against present {1, 2, 3} fails.
    if (samples.size() != wanted_samples.size()) return "unused sample";
    return "";
}
