// Voice groups into voice banks ("TOVAVOC1") with every composite entry flattened into key
// ranges of playable voices, and the samples those voices use into "TOVASMP1" payloads.
// Cartridge voice groups carry no length: a group ends where the next known piece of audio
// data begins, so the walk below first collects every such start.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "import/audio_import.h"

namespace {

// Turns voice groups and the samples they use into bank and sample payloads. ri_audio_walk_groups
// fills state->boundary, from which ri_audio_tone_count works out how long a group is, so the walk
// has to run before any bank is built. ri_audio_bank decodes plain entries with direct and follows
// composite ones with resolve, key by key. Decoding a voice that plays a sample registers it in
// state->samples through ri_audio_sample_id, so ids follow the order in which banks are built.
// ri_audio_sample then writes one listed sample.
constexpr uint64_t kEntrySize = 12;
constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kMaxChain = 8;
// Keeps the two id ranges apart and within 16 bits: PCM ids run from 1 to 0x7FFF, wave ids from
// 0x8000 to 0xFFFE.
constexpr uint32_t kMaxSamplesPerType = 0x7FFF;

// Keeps the vector sorted and without duplicates, which the binary searches in contains and
// next_above depend on.
void insert_sorted(std::vector<uint64_t>& set, uint64_t value) {
    auto at = std::lower_bound(set.begin(), set.end(), value);
    if (at == set.end() || *at != value) set.insert(at, value);
}

bool contains(const std::vector<uint64_t>& set, uint64_t value) {
    return std::binary_search(set.begin(), set.end(), value);
}

// The first member above value, or fallback.
uint64_t next_above(const std::vector<uint64_t>& set, uint64_t value, uint64_t fallback) {
    // Strictly above: a group that is itself in the set must not be found as its own end.
    auto at = std::upper_bound(set.begin(), set.end(), value);
    return at == set.end() ? fallback : *at;
}

uint8_t byte_at(ri_context* ctx, uint64_t offset) { return ri_get_u8(ctx, ctx->source, ctx->source_size, offset); }
uint64_t pointer_at(ri_context* ctx, uint64_t offset) { return ri_pointer(ctx, ctx->source, ctx->source_size, offset); }

// One composite entry on the path from a bank entry to the voice that finally plays.
struct chain_link {
    uint64_t group;
    uint32_t index;
    uint32_t key;
};

// The index is stored because it differs from the position in the cache: composite entries take a
// slot in the bank but are never cached.
struct cached_voice {
    ri_audio_voice voice;
    uint32_t index;
};

// The cached index of an equal voice, or index after adding the voice under it.
uint32_t cache_setdefault(std::vector<cached_voice>& cache, const ri_audio_voice& voice, uint32_t index) {
    // Compares all the fields of the voice, so two entries that differ just in release stay
    // separate. Getting back the index that was passed in tells the caller the voice is new.
    for (const cached_voice& entry : cache) {
        if (entry.voice == voice) return entry.index;
    }
    cache.push_back({voice, index});
    return index;
}

// Decodes one plain 12-byte entry: bytes 0 to 3 are kept as they are, bytes 4 to 7 hold a pointer
// or a small number, and bytes 8 to 11 the envelope. Sample voices have their pointer replaced by
// a sample id, so equal voices compare equal wherever they were found.
void direct(ri_audio_voice* out, ri_audio_state* state, uint64_t entry) {
    ri_context* ctx = state->ctx;
    const uint8_t* e = ri_at(ctx, ctx->source, ctx->source_size, entry, kEntrySize);
    const uint8_t type = e[0];
    if (type >= 0x40) ri_fail(ctx, "composite voice reached direct decoder");
    ri_audio_voice v{};
    v.b0 = e[0];
    v.b1 = e[1];
    v.b2 = e[2];
    v.b3 = e[3];
    v.attack = e[8];
    v.decay = e[9];
    v.sustain = e[10];
    v.release = e[11];
    bool valid = e[1] < 128;
    // The low three bits choose the kind, while the full byte survives in b0: type 0x0B gives 3, a
    // wave voice. Values 5 to 7 are refused.
    switch (type & 7u) {
        case 0:
            v.kind = 1;
            v.parameter = ri_audio_sample_id(state, 1, pointer_at(ctx, entry + 4));
            break;
        case 1:
        case 2:
            v.kind = 2;
            v.parameter = ri_le32(e + 4);
            valid = valid && v.parameter <= 3;
            break;
        case 3:
            v.kind = 3;
            v.parameter = ri_audio_sample_id(state, 3, pointer_at(ctx, entry + 4));
            break;
        case 4:
            v.kind = 4;
            v.parameter = ri_le32(e + 4);
            valid = valid && v.parameter <= 1;
            break;
        default:
            ri_fail(ctx, "unsupported voice type 0x%02x", type);
    }
    if (!valid) ri_fail(ctx, "invalid direct voice parameter");
    *out = v;
}

// Follows composite entries until a plain voice is reached. Returns 1 with the voice in out, or 0
// when the path leads past the end of a group, which leaves the key unmapped instead of failing.
// The key stays the same along the whole path.
int resolve(ri_audio_state* state, uint64_t group, uint32_t index, uint32_t key, std::vector<chain_link>& chain,
            ri_audio_voice* out) {
    ri_context* ctx = state->ctx;
    // At most seven composite entries can lie before the plain voice; a path that reaches the
    // eighth fails at the next step.
    if (chain.size() >= kMaxChain) ri_fail(ctx, "recursive voice table");
    for (const chain_link& link : chain) {
        if (link.group == group && link.index == index && link.key == key) ri_fail(ctx, "recursive voice table");
    }
    if (index >= ri_audio_tone_count(state, group)) return 0;
    const uint64_t entry = group + kEntrySize * index;
    const uint8_t type = byte_at(ctx, entry);
    if (type < 0x40) {
        direct(out, state, entry);
        return 1;
    }
    const uint64_t nested = pointer_at(ctx, entry + 4);
    // Types 0x40 to 0x7F look the key up in a byte table at the second pointer. From 0x80 on the
    // key is the index itself, so key 60 takes the entry 720 bytes into the nested group.
    const uint32_t nested_index = type < 0x80 ? byte_at(ctx, pointer_at(ctx, entry + 8) + key) : key;
    chain.push_back({group, index, key});
    const int found = resolve(state, nested, nested_index, key, chain, out);
    // Undone even when nothing was found, so the caller's chain is left as it was.
    chain.pop_back();
    return found;
}

// Keys low to high play one voice. key and pan are copied from bytes 1 and 3 of the resolved
// voice.
struct mapping {
    uint32_t low, high, voice, key, pan;
};

void check16(ri_context* ctx, uint64_t v) {
    if (v > 0xFFFF) ri_fail(ctx, "voice bank field outside uint16");
}

}  // namespace

// Follows nested groups from the top-level ones and records where each nested group, key table and
// sample begins. Needs state->top_level to be sorted and distinct.
void ri_audio_walk_groups(ri_audio_state* state) {
    ri_context* ctx = state->ctx;
    state->boundary = state->top_level;
    insert_sorted(state->boundary, RI_AUDIO_SONG_TABLE);
    // A separate copy that does not grow: nested pointers found on the way must not shorten a
    // top-level group, while groups below the top are bounded by all starts known so far.
    std::vector<uint64_t> limits = state->top_level;
    insert_sorted(limits, RI_AUDIO_SONG_TABLE);
    std::vector<uint64_t> stack = state->top_level;
    std::vector<uint64_t> visited;
    while (!stack.empty()) {
        const uint64_t group = stack.back();
        stack.pop_back();
        // Groups can be reached by several paths or point back to themselves; without this the
        // walk might not end.
        if (contains(visited, group)) continue;
        insert_sorted(visited, group);
        const bool top = contains(state->top_level, group);
        uint64_t limit = next_above(top ? limits : state->boundary, group, ctx->source_size);
        limit = std::min(limit, group + kEntrySize * kMaxEntries);
        // Reads whole entries alone: a limit 30 bytes past the group allows two, and the last 6
        // bytes are ignored.
        for (uint32_t i = 0; i < kMaxEntries && group + kEntrySize * (i + 1) <= limit; ++i) {
            const uint64_t entry = group + kEntrySize * i;
            const uint8_t type = byte_at(ctx, entry);
            if (type >= 0x40) {
                const uint64_t nested = pointer_at(ctx, entry + 4);
                insert_sorted(state->boundary, nested);
                stack.push_back(nested);
                // Below 0x80 the second pointer leads to a key table, which is also audio data
                // that can end a group.
                if (type < 0x80) insert_sorted(state->boundary, pointer_at(ctx, entry + 8));
            } else if ((type & 7u) == 0 || (type & 7u) == 3) {
                // Types 0 and 3 carry a sample pointer. The other plain types hold a small number
                // there, which would be a false boundary.
                insert_sorted(state->boundary, pointer_at(ctx, entry + 4));
            }
        }
    }
}

// Counts whole entries up to the next start, at most 128: a distance of 1000 bytes gives 83.
// Top-level groups are measured against each other and the song table, others against the full
// boundary set. A top-level group past the last known limit gives 0.
uint32_t ri_audio_tone_count(const ri_audio_state* state, uint64_t group) {
    const uint64_t end = contains(state->top_level, group)
                             ? next_above(state->top_level, group, RI_AUDIO_SONG_TABLE)
                             : next_above(state->boundary, group, state->ctx->source_size);
    if (end <= group) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>((end - group) / kEntrySize, kMaxEntries));
}

// Returns the id of an already listed sample or lists it under the next free one. Type is part of
// the match, so the same offset used as PCM and as wave gets two ids.
uint32_t ri_audio_sample_id(ri_audio_state* state, uint32_t type, uint64_t offset) {
    for (const ri_audio_sample_ref& sample : state->samples) {
        if (sample.type == type && sample.offset == offset) return sample.id;
    }
    uint32_t& count = type == 1 ? state->pcm_count : state->wave_count;
    if (count >= kMaxSamplesPerType) ri_fail(state->ctx, "too many audio samples");
    const uint32_t id = (type == 1 ? 1u : 0x8000u) + count;
    ++count;
    state->samples.push_back({type, offset, id});
    return id;
}

// The first n voices keep the order of the group, so an entry's number is still its voice index.
// Voices found behind composite entries and not yet cached are appended after them, and the
// mappings of a composite point to either kind.
ri_buffer* ri_audio_bank(ri_audio_state* state, uint64_t group, uint32_t bank_id) {
    ri_context* ctx = state->ctx;
    const uint32_t n = ri_audio_tone_count(state, group);
    if (n < 1 || n > kMaxEntries) {
        ri_fail(ctx, "bank at 0x%x: top-level voice bank must contain 1..128 voices", static_cast<unsigned>(group));
    }
    std::vector<ri_audio_voice> voices(n);
    std::vector<cached_voice> cache;
    std::vector<mapping> mappings;
    std::vector<chain_link> chain;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = group + kEntrySize * i;
        const uint8_t* e = ri_at(ctx, ctx->source, ctx->source_size, entry, kEntrySize);
        if (e[0] < 0x40) {
            // Keeps its own slot even if an equal voice came earlier; the cache then still leads
            // to the earlier one.
            direct(&voices[i], state, entry);
            (void)cache_setdefault(cache, voices[i], i);
            continue;
        }
        const bool drum = e[0] >= 0x80;
        ri_audio_voice composite{};
        composite.b0 = e[0];
        composite.b1 = e[1];
        composite.b2 = e[2];
        composite.b3 = e[3];
        composite.kind = drum ? 6 : 5;
        const uint64_t first = mappings.size();
        for (uint32_t key = 0; key < 128; ++key) {
            ri_audio_voice played{};
            chain.clear();
            // Keys that reach no voice get no mapping, so a composite may have gaps.
            if (resolve(state, group, i, key, chain, &played) == 0) continue;
            const auto next_index = static_cast<uint32_t>(voices.size());
            const uint32_t index = cache_setdefault(cache, played, next_index);
            // No cached index can equal the current size, so equality means the voice was just
            // added and must be stored at that place.
            if (index == next_index) voices.push_back(played);
            // Looks no further back than this composite's first mapping, so ranges of two
            // composites never merge.
            mapping* last = mappings.size() > first ? &mappings.back() : nullptr;
            // Key splits join neighbouring keys with the same result: keys 0 to 59 on one voice
            // and 60 to 127 on another give two mappings. A gap starts a new range. Drum maps keep
            // one mapping per key.
            if (!drum && last != nullptr && last->high + 1 == key && last->voice == index && last->key == played.b1 &&
                last->pan == played.b3) {
                last->high = key;
            } else {
                mappings.push_back({key, key, index, played.b1, played.b3});
            }
        }
        if (mappings.size() == first) ri_fail(ctx, "composite voice has no mapped keys");
        check16(ctx, first);
        check16(ctx, mappings.size() - first);
        composite.first_mapping = static_cast<uint32_t>(first);
        composite.mapping_count = static_cast<uint32_t>(mappings.size() - first);
        // Stored by index after the key loop, since adding voices in the loop may move the
        // vector's storage.
        voices[i] = composite;
    }

    check16(ctx, bank_id);
    check16(ctx, voices.size());
    const uint64_t v = voices.size();
    const uint64_t m = mappings.size();
    // A 40-byte header, 20 bytes per voice and 8 per mapping: 128 voices and 10 mappings make 2680
    // bytes. The record loops below must write exactly these sizes, because the header offsets are
    // derived from them.
    const uint64_t total = 40 + 20 * v + 8 * m;
    if (m > 0xFFFFFFFFu || total > 0xFFFFFFFFu) ri_fail(ctx, "voice bank field outside uint32");
    for (const mapping& map : mappings) check16(ctx, map.voice);

    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, total);
    ri_put(ctx, out, ORVANE_AUDIO_BANK_MAGIC, 8);
    ri_u16(ctx, out, ORVANE_AUDIO_BANK_HEADER_SIZE);
    ri_u16(ctx, out, ORVANE_AUDIO_BANK_VERSION);
    ri_u16(ctx, out, bank_id);
    ri_u16(ctx, out, static_cast<uint32_t>(v));
    ri_words(ctx, out, 6, m, 40, 40 + 20 * v, total, 0, 0);
    for (const ri_audio_voice& voice : voices) {
        for (uint32_t b : {voice.b0, voice.b1, voice.b2, voice.b3, voice.attack, voice.decay, voice.sustain,
                           voice.release, voice.kind}) {
            ri_u8(ctx, out, b);
        }
        // Padding that brings the nine bytes above to 12, so the parameter starts on a multiple of
        // four.
        ri_put_zero(ctx, out, 3);
        ri_u32(ctx, out, voice.parameter);
        ri_u16(ctx, out, voice.first_mapping);
        ri_u16(ctx, out, voice.mapping_count);
    }
    for (const mapping& map : mappings) {
        ri_u8(ctx, out, map.low);
        ri_u8(ctx, out, map.high);
        ri_u16(ctx, out, map.voice);
        ri_u8(ctx, out, map.key);
        ri_u8(ctx, out, map.pan);
        ri_u16(ctx, out, 0);
    }
    return out;
}

// Writes a 40-byte header and the sample data. PCM data is checked against its own header in the
// cartridge; wave data has no header and is taken as it stands.
ri_buffer* ri_audio_sample(ri_audio_state* state, const ri_audio_sample_ref& sample) {
    ri_context* ctx = state->ctx;
    const uint64_t at = sample.offset;
    // These defaults describe a wave: 16 bytes holding 32 samples, two to a byte, with no rate or
    // loop. The PCM branch replaces what differs.
    uint32_t encoding = 2, loop = 0, rate = 0, count = 32, loop_start = 0;
    uint64_t data_size = 16;
    const uint8_t* data = nullptr;
    if (sample.type == 1) {
        const uint64_t length = ri_get_u32(ctx, ctx->source, ctx->source_size, at + 12);
        // In 64 bits: a length near 2^32 must not wrap past the end check.
        if (at + 17 + length > ctx->source_size) {
            ri_fail(ctx, "audio data outside ROM at 0x%x", static_cast<unsigned>(at));
        }
        const uint8_t* h = ri_at(ctx, ctx->source, ctx->source_size, at, 16);
        const uint16_t type = ri_le16(h);
        const uint16_t status = ri_le16(h + 2);
        if (type != 0 || (status != 0 && status != 0x4000)) ri_fail(ctx, "unsupported PCM wave type or status");
        rate = ri_le32(h + 4);
        if (rate < 1024) ri_fail(ctx, "PCM source rate is zero");
        loop_start = ri_le32(h + 8);
        loop = (status & 0x4000u) != 0 ? 1 : 0;
        // A loop start equal to length is accepted, as the payload carries one byte beyond length.
        if (loop != 0 && loop_start > length) ri_fail(ctx, "PCM loop start exceeds payload");
        if (loop == 0 && loop_start != 0) ri_fail(ctx, "non-looping PCM wave has a loop start");
        encoding = 1;
        // Includes the byte after the stated length, which the end check above has already allowed
        // for: a length of 1000 gives a count of 1001 and a payload of 1041 bytes.
        data_size = length + 1;
        if (40 + data_size > 0xFFFFFFFFu) ri_fail(ctx, "audio sample field out of range");
        count = static_cast<uint32_t>(data_size);
        data = ri_at(ctx, ctx->source, ctx->source_size, at + 16, data_size);
    } else {
        data = ri_at(ctx, ctx->source, ctx->source_size, at, 16);
    }
    if (sample.id > 0xFFFF) ri_fail(ctx, "audio sample field out of range");
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 40 + data_size);
    ri_put(ctx, out, ORVANE_AUDIO_SAMPLE_MAGIC, 8);
    ri_u16(ctx, out, ORVANE_AUDIO_SAMPLE_HEADER_SIZE);
    ri_u16(ctx, out, ORVANE_AUDIO_SAMPLE_VERSION);
    ri_u16(ctx, out, sample.id);
    ri_u8(ctx, out, encoding);
    ri_u8(ctx, out, loop);
    // The fourth and fifth words are where the data starts and where the payload ends.
    ri_words(ctx, out, 6, rate, count, loop_start, 40, 40 + data_size, 0);
    ri_put(ctx, out, data, data_size);
    return out;
}
