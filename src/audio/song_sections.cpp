/*
 * Turns the little-endian payloads of songs, voice banks and samples, and the tuning tables, into
 * structures the rest of the audio code can read. Each open call checks the size before it reads
 * the header, validates the content, and writes the caller's view only at the end, so a failed
 * open leaves that view as it was. Sequence, bank and sample views keep pointers into the payload,
 * which must outlive them, while tuning values are copied out. The accessors decode one record per
 * call and repeat only a few of the checks, relying on the view having come from a successful
 * open.
 */
#include "audio/song_sections.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

// The array type counts the terminating zero, so a magic literal has exactly 8 characters and only
// those are compared. The caller must already know that 8 bytes are readable.
bool magic_is(const uint8_t* p, const char (&magic)[9]) { return std::memcmp(p, magic, 8) == 0; }

// Does no bounds check: the index must be below the event count of a view whose size has been
// checked. The offset is computed in 64 bits so that a large index cannot wrap it.
orvane_audio_event read_event(const orvane_audio_sequence& view, uint32_t index) {
    const uint8_t* e = view.payload + view.event_offset + uint64_t{ORVANE_AUDIO_EVENT_SIZE} * index;
    orvane_audio_event out;
    out.tick = orvane_le32(e);
    out.target = orvane_le32(e + 4);
    out.argument = orvane_le16(e + 8);
    out.track = e[10];
    out.type = e[11];
    out.key = e[12];
    out.velocity = e[13];
    out.reserved = orvane_le16(e + 14);
    return out;
}

// The parameter rule of each event type (jump targets are checked apart).
bool parameters_valid(const orvane_audio_event& e) {
    // Key and velocity carry data only for notes, note-offs and variable events; the other types
    // must leave both bytes zero.
    const bool plain = e.key == 0 && e.velocity == 0;
    switch (e.type) {
        case ORVANE_AUDIO_EVENT_END:
        case ORVANE_AUDIO_EVENT_JUMP_TARGET:
            return e.target == 0 && e.argument == 0 && plain;
        case ORVANE_AUDIO_EVENT_TEMPO:
            return e.target == 0 && e.argument >= 1 && e.argument <= 255 && plain;
        case ORVANE_AUDIO_EVENT_NOTE:
            // A timed note needs an argument of 1 to 255 and a held note needs exactly 0, so a
            // timed note with argument 0 is refused rather than taken as held.
            return e.target == 0 && e.argument >= 1 && e.argument <= 255 && e.key < 128 && e.velocity < 128;
        case ORVANE_AUDIO_EVENT_HELD_NOTE:
            return e.target == 0 && e.argument == 0 && e.key < 128 && e.velocity < 128;
        case ORVANE_AUDIO_EVENT_NOTE_OFF:
            return e.target == 0 && e.argument == 0 && e.velocity == 0 && e.key < 128;
        case ORVANE_AUDIO_EVENT_SET_VARIABLE:
            // Key and velocity are left unchecked here, so any byte values pass.
            return e.target == 0 && e.argument == 0;
        case ORVANE_AUDIO_EVENT_JUMP:
            // The only type that may have a non-zero target. Its range cannot be judged here,
            // because this function does not know the event's own index; the sequence open does
            // that.
            return e.argument == 0 && plain;
        // This branch would also accept unknown type numbers, so the caller has to refuse types
        // outside the known range first.
        default:  // 3 to 14: one byte of argument
            return e.target == 0 && e.argument <= 255 && plain;
    }
}

// Decodes a record as stored, without a bounds check. Key and pan are the voice's own here; only
// resolving replaces them with a mapping's.
orvane_audio_voice read_voice(const orvane_audio_voice_bank& bank, uint32_t index) {
    const uint8_t* v = bank.payload + bank.voice_offset + uint64_t{ORVANE_AUDIO_VOICE_SIZE} * index;
    orvane_audio_voice out;
    out.type_bits = v[0];
    out.key = v[1];
    out.unused = v[2];
    out.pan = v[3];
    out.attack = v[4];
    out.decay = v[5];
    out.sustain = v[6];
    out.release = v[7];
    out.kind = v[8];
    out.reserved[0] = v[9];
    out.reserved[1] = v[10];
    out.reserved[2] = v[11];
    out.value = orvane_le32(v + 12);
    out.first_mapping = orvane_le16(v + 16);
    out.mapping_count = orvane_le16(v + 18);
    return out;
}

orvane_audio_voice_mapping read_mapping(const orvane_audio_voice_bank& bank, uint32_t index) {
    const uint8_t* m = bank.payload + bank.mapping_offset + uint64_t{ORVANE_AUDIO_MAPPING_SIZE} * index;
    orvane_audio_voice_mapping out;
    out.low_key = m[0];
    out.high_key = m[1];
    out.voice = orvane_le16(m + 2);
    out.key = m[4];
    out.pan = m[5];
    out.reserved = orvane_le16(m + 6);
    return out;
}

bool reserved_clear(const orvane_audio_voice& v) { return v.reserved[0] == 0 && v.reserved[1] == 0 && v.reserved[2] == 0; }

// Tells voices that sound by themselves from key splits and drum maps, which only lead to other
// voices. It is a range test, so the kinds from PCM to noise must stay consecutive in their enum.
bool playable(const orvane_audio_voice& v) {
    return v.kind >= ORVANE_AUDIO_VOICE_PCM && v.kind <= ORVANE_AUDIO_VOICE_NOISE;
}

// The checks of one voice record alone (step one of the voices).
uint32_t check_voice(const orvane_audio_voice& v) {
    if (!reserved_clear(v) || v.key >= 128) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    if (v.kind == 0 || v.kind > ORVANE_AUDIO_VOICE_DRUM_MAP) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    // A key split or drum map is done for now: its mappings may name voices further on in the
    // bank, so they wait for the second pass.
    if (!playable(v)) return ORVANE_AUDIO_VOICE_OK;
    if (v.first_mapping != 0 || v.mapping_count != 0) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
    // The meaning of value depends on the kind, and so does its range: 0 to 3 for a square, 0 or 1
    // for noise, and at least the wave sample base for a wave. A PCM voice's value is not limited
    // here.
    if (v.kind == ORVANE_AUDIO_VOICE_SQUARE && v.value >= 4) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    if (v.kind == ORVANE_AUDIO_VOICE_NOISE && v.value >= 2) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    if (v.kind == ORVANE_AUDIO_VOICE_WAVE && v.value < ORVANE_AUDIO_WAVE_SAMPLE_BASE) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    return ORVANE_AUDIO_VOICE_OK;
}

// A key split's or drum map's mappings.
uint32_t check_mappings(const orvane_audio_voice_bank& bank, const orvane_audio_voice& v) {
    // The voice's whole run must lie inside the bank's table: first mapping 10 with count 3 needs
    // at least 13 mappings. This bound is what allows the unchecked reads in the loop.
    if (v.value != 0 || v.mapping_count == 0 || uint32_t{v.first_mapping} + v.mapping_count > bank.mapping_count)
        return ORVANE_AUDIO_VOICE_BAD_MAPPING;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < v.mapping_count; ++i) {
        const orvane_audio_voice_mapping m = read_mapping(bank, v.first_mapping + i);
        if (m.reserved != 0 || m.low_key > m.high_key || m.high_key >= 128 || m.key >= 128)
            return ORVANE_AUDIO_VOICE_BAD_MAPPING;
        // A mapping must lead straight to a playable voice, never to another split or drum map, so
        // resolving takes one step and cannot go round in a circle.
        if (m.voice >= bank.voice_count || !playable(read_voice(bank, m.voice))) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
        if (v.kind == ORVANE_AUDIO_VOICE_KEY_SPLIT) {
            // Ranges must rise without overlap, though gaps are allowed: after 0 to 59 the next
            // may start at 60 or later, but not at 59. The first mapping is exempt because
            // previous starts at 0, which would otherwise refuse a range starting at key 0.
            if (i > 0 && m.low_key <= previous) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
            previous = m.high_key;
        } else {
            // A drum map entry covers a single key, and the keys must strictly rise, so a key
            // cannot appear twice.
            if (m.low_key != m.high_key || (i > 0 && m.low_key <= previous)) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
            previous = m.low_key;
        }
    }
    return ORVANE_AUDIO_VOICE_OK;
}

}  // namespace

// Checks the header first, then walks the events once in stored order. The event walk may rely on
// the size check for its reads and on the track count for indexing its per-track state.
uint32_t orvane_audio_sequence_open(orvane_audio_sequence* view, const uint8_t* payload, uint64_t size) {
    if (view == nullptr || payload == nullptr) return ORVANE_AUDIO_SEQUENCE_INVALID_ARGUMENT;
    if (size < ORVANE_AUDIO_SEQUENCE_HEADER_SIZE) return ORVANE_AUDIO_SEQUENCE_BAD_SIZE;
    if (!magic_is(payload, ORVANE_AUDIO_SEQUENCE_MAGIC)) return ORVANE_AUDIO_SEQUENCE_BAD_MAGIC;
    const uint32_t version = orvane_le16(payload + 10);
    if (orvane_le16(payload + 8) != ORVANE_AUDIO_SEQUENCE_HEADER_SIZE || (version != 1 && version != 2))
        return ORVANE_AUDIO_SEQUENCE_BAD_VERSION;
    orvane_audio_sequence v{};
    v.payload = payload;
    v.payload_size = size;
    v.song_id = orvane_le16(payload + 12);
    v.track_count = payload[14];
    v.priority = payload[15];
    v.header_byte = payload[16];
    const uint8_t player = payload[17];
    v.bank_id = orvane_le16(payload + 18);
    v.event_count = orvane_le32(payload + 20);
    v.event_offset = orvane_le32(payload + 24);
    const uint32_t total = orvane_le32(payload + 28);
    // Version 1 payloads name no player: the byte must be zero and the view reports 255 instead.
    // Version 2 stores a player number, checked against the maximum.
    const bool player_bad = version == 1 ? player != 0 : player > ORVANE_AUDIO_MAX_PLAYER;
    // The size must match the offset and event count exactly, with no trailing bytes, which keeps
    // each indexed event inside the payload. The product is taken in 64 bits so that a huge count
    // cannot wrap round to a matching size. Events may start later than the end of the header.
    if (player_bad || v.bank_id == 0 || total != size || v.event_offset < ORVANE_AUDIO_SEQUENCE_HEADER_SIZE ||
        size != uint64_t{v.event_offset} + uint64_t{ORVANE_AUDIO_EVENT_SIZE} * v.event_count)
        return ORVANE_AUDIO_SEQUENCE_BAD_SIZE;
    v.default_player = version == 1 ? 255 : player;
    if (v.song_id > ORVANE_AUDIO_MAX_SONG) return ORVANE_AUDIO_SEQUENCE_BAD_SONG;
    // Must come before the event walk: the ended array has room for the maximum number of tracks
    // and is indexed by track.
    if (v.track_count == 0 || v.track_count > ORVANE_AUDIO_MAX_TRACKS) return ORVANE_AUDIO_SEQUENCE_BAD_TRACK;

    bool ended[ORVANE_AUDIO_MAX_TRACKS] = {};
    uint32_t previous_tick = 0;
    for (uint32_t i = 0; i < v.event_count; ++i) {
        const orvane_audio_event e = read_event(v, i);
        if (e.reserved != 0) return ORVANE_AUDIO_SEQUENCE_BAD_PARAMETER;
        // Ticks are ordered across all tracks together, not per track. Equal ticks are allowed, so
        // several events can share a moment.
        if (i > 0 && e.tick < previous_tick) return ORVANE_AUDIO_SEQUENCE_BAD_ORDER;
        previous_tick = e.tick;
        if (e.track >= v.track_count) return ORVANE_AUDIO_SEQUENCE_BAD_TRACK;
        if (e.type < ORVANE_AUDIO_EVENT_END || e.type > ORVANE_AUDIO_EVENT_JUMP_TARGET)
            return ORVANE_AUDIO_SEQUENCE_BAD_OPERATION;
        if (!parameters_valid(e)) return ORVANE_AUDIO_SEQUENCE_BAD_PARAMETER;
        if (e.type == ORVANE_AUDIO_EVENT_JUMP) {
            // A jump may only go back to an earlier event of its own track, at a strictly lower
            // tick. Each pass round the loop therefore takes at least one tick; a jump at tick 96
            // to an event at tick 0 repeats 96 ticks. A jump to its own tick would loop without
            // song time moving on.
            if (e.target >= i) return ORVANE_AUDIO_SEQUENCE_BAD_TARGET;
            const orvane_audio_event t = read_event(v, e.target);
            if (t.reserved != 0 || t.track != e.track || t.tick >= e.tick) return ORVANE_AUDIO_SEQUENCE_BAD_TARGET;
        }
        // An end or a jump closes its track, so a later event on that track is refused, even at
        // the same tick. Other tracks may go on.
        if (ended[e.track]) return ORVANE_AUDIO_SEQUENCE_BAD_ORDER;
        if (e.type == ORVANE_AUDIO_EVENT_END || e.type == ORVANE_AUDIO_EVENT_JUMP) ended[e.track] = true;
    }
    // Each track needs its own end or jump. A sequence without events also fails here, since there
    // is at least one track.
    for (uint32_t t = 0; t < v.track_count; ++t)
        if (!ended[t]) return ORVANE_AUDIO_SEQUENCE_UNTERMINATED_TRACK;
    *view = v;
    return ORVANE_AUDIO_SEQUENCE_OK;
}

// Decodes one event by index. Besides the arguments and the index only the reserved field is
// checked again; order, parameters and jump targets rest on the earlier open.
uint32_t orvane_audio_sequence_event(const orvane_audio_sequence* view, uint32_t index,
                                     orvane_audio_event* out) {
    if (view == nullptr || view->payload == nullptr || out == nullptr) return ORVANE_AUDIO_SEQUENCE_INVALID_ARGUMENT;
    if (index >= view->event_count) return ORVANE_AUDIO_SEQUENCE_BAD_SIZE;
    const orvane_audio_event e = read_event(*view, index);
    if (e.reserved != 0) return ORVANE_AUDIO_SEQUENCE_BAD_PARAMETER;
    *out = e;
    return ORVANE_AUDIO_SEQUENCE_OK;
}

// The table is indexed by the status code, so a new status needs its name at the matching
// position. Codes past the end give a fixed text instead of null.
const char* orvane_audio_sequence_status_name(uint32_t code) {
    static constexpr const char* names[] = {"ok", "invalid argument", "bad magic", "bad version",
                                            "bad size", "bad song", "bad track", "bad order",
                                            "bad operation", "bad parameter", "bad target", "unterminated track"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}

uint32_t orvane_audio_voice_bank_open(orvane_audio_voice_bank* view, const uint8_t* payload, uint64_t size) {
    if (view == nullptr || payload == nullptr) return ORVANE_AUDIO_VOICE_INVALID_ARGUMENT;
    if (size < ORVANE_AUDIO_BANK_HEADER_SIZE) return ORVANE_AUDIO_VOICE_BAD_SIZE;
    if (!magic_is(payload, ORVANE_AUDIO_BANK_MAGIC)) return ORVANE_AUDIO_VOICE_BAD_MAGIC;
    if (orvane_le16(payload + 8) != ORVANE_AUDIO_BANK_HEADER_SIZE || orvane_le16(payload + 10) != ORVANE_AUDIO_BANK_VERSION)
        return ORVANE_AUDIO_VOICE_BAD_VERSION;
    orvane_audio_voice_bank b{};
    b.payload = payload;
    b.payload_size = size;
    b.bank_id = orvane_le16(payload + 12);
    b.voice_count = orvane_le16(payload + 14);
    b.mapping_count = orvane_le32(payload + 16);
    b.voice_offset = orvane_le32(payload + 20);
    b.mapping_offset = orvane_le32(payload + 24);
    const uint32_t total = orvane_le32(payload + 28);
    // Where the voice table ends. The mapping table must begin exactly there and run to the end of
    // the payload, so unlike a sequence a bank has no gap after its header.
    const uint64_t mappings_at = ORVANE_AUDIO_BANK_HEADER_SIZE + uint64_t{ORVANE_AUDIO_VOICE_SIZE} * b.voice_count;
    if (b.voice_count == 0 || b.voice_offset != ORVANE_AUDIO_BANK_HEADER_SIZE || b.mapping_offset != mappings_at ||
        total != size || orvane_le32(payload + 32) != 0 || orvane_le32(payload + 36) != 0 ||
        size != mappings_at + uint64_t{ORVANE_AUDIO_MAPPING_SIZE} * b.mapping_count)
        return ORVANE_AUDIO_VOICE_BAD_SIZE;
    // All voice records are checked before any mapping is followed, so a mapping that points to a
    // later voice still reaches a record that has passed its own checks.
    for (uint32_t i = 0; i < b.voice_count; ++i)
        if (const uint32_t status = check_voice(read_voice(b, i)); status != ORVANE_AUDIO_VOICE_OK) return status;
    for (uint32_t i = 0; i < b.voice_count; ++i) {
        const orvane_audio_voice v = read_voice(b, i);
        if (playable(v)) continue;
        if (const uint32_t status = check_mappings(b, v); status != ORVANE_AUDIO_VOICE_OK) return status;
    }
    *view = b;
    return ORVANE_AUDIO_VOICE_OK;
}

// Returns the record as stored, so a key split or drum map comes back unresolved; use the resolve
// call to get a voice that can sound.
uint32_t orvane_audio_voice_bank_voice(const orvane_audio_voice_bank* bank, uint32_t index, orvane_audio_voice* out) {
    if (bank == nullptr || bank->payload == nullptr || out == nullptr) return ORVANE_AUDIO_VOICE_INVALID_ARGUMENT;
    if (index >= bank->voice_count) return ORVANE_AUDIO_VOICE_BAD_SIZE;
    const orvane_audio_voice v = read_voice(*bank, index);
    if (!reserved_clear(v)) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    *out = v;
    return ORVANE_AUDIO_VOICE_OK;
}

uint32_t orvane_audio_voice_bank_mapping(const orvane_audio_voice_bank* bank, uint32_t index,
                                         orvane_audio_voice_mapping* out) {
    if (bank == nullptr || bank->payload == nullptr || out == nullptr) return ORVANE_AUDIO_VOICE_INVALID_ARGUMENT;
    if (index >= bank->mapping_count) return ORVANE_AUDIO_VOICE_BAD_SIZE;
    const orvane_audio_voice_mapping m = read_mapping(*bank, index);
    if (m.reserved != 0) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
    *out = m;
    return ORVANE_AUDIO_VOICE_OK;
}

// Finds the voice that sounds for a key. A playable voice is returned unchanged with its own
// index, whatever the key; a key split or drum map is searched for a mapping that covers the key.
uint32_t orvane_audio_voice_bank_resolve(const orvane_audio_voice_bank* bank, uint32_t index, uint32_t key,
                                         orvane_audio_voice* out, uint32_t* resolved_index) {
    if (key >= 128 || bank == nullptr || bank->payload == nullptr || out == nullptr || resolved_index == nullptr)
        return ORVANE_AUDIO_VOICE_INVALID_ARGUMENT;
    if (index >= bank->voice_count) return ORVANE_AUDIO_VOICE_BAD_SIZE;
    const orvane_audio_voice v = read_voice(*bank, index);
    if (!reserved_clear(v)) return ORVANE_AUDIO_VOICE_BAD_SOURCE;
    if (playable(v)) {
        *out = v;
        *resolved_index = index;
        return ORVANE_AUDIO_VOICE_OK;
    }
    // The scan runs from the voice's first mapping to the end of the bank's mappings.
    for (uint32_t i = v.first_mapping; i < bank->mapping_count; ++i) {
        const orvane_audio_voice_mapping m = read_mapping(*bank, i);
        if (m.reserved != 0) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
        // The first range holding the key wins, and the voice's own mapping count does not limit
        // the search. With ranges 0 to 59 and 60 to 90, key 100 matches neither, and the scan goes
        // on into the mappings stored after them.
        if (m.low_key > key || m.high_key < key) continue;
        if (m.voice >= bank->voice_count) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
        orvane_audio_voice target = read_voice(*bank, m.voice);
        if (!reserved_clear(target) || !playable(target)) return ORVANE_AUDIO_VOICE_BAD_MAPPING;
        // The mapping's key and pan replace the target's in this local copy only, so several
        // mappings can share one voice with different settings. The index handed back is the
        // target's, not the one asked for.
        target.key = m.key;
        target.pan = m.pan;
        *out = target;
        *resolved_index = m.voice;
        return ORVANE_AUDIO_VOICE_OK;
    }
    return ORVANE_AUDIO_VOICE_BAD_MAPPING;
}

const char* orvane_audio_voice_status_name(uint32_t code) {
    static constexpr const char* names[] = {"ok", "invalid argument", "bad magic", "bad version",
                                            "bad size", "bad source", "bad mapping"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}

// Fills a view whose data pointer leads into the payload just after the header; the sample data
// itself is not copied.
uint32_t orvane_audio_sample_open(orvane_audio_sample* view, const uint8_t* payload, uint64_t size) {
    if (view == nullptr || payload == nullptr) return ORVANE_AUDIO_SAMPLE_INVALID_ARGUMENT;
    if (size < ORVANE_AUDIO_SAMPLE_HEADER_SIZE) return ORVANE_AUDIO_SAMPLE_BAD_SIZE;
    if (!magic_is(payload, ORVANE_AUDIO_SAMPLE_MAGIC)) return ORVANE_AUDIO_SAMPLE_BAD_MAGIC;
    if (orvane_le16(payload + 8) != ORVANE_AUDIO_SAMPLE_HEADER_SIZE || orvane_le16(payload + 10) != ORVANE_AUDIO_SAMPLE_VERSION)
        return ORVANE_AUDIO_SAMPLE_BAD_VERSION;
    orvane_audio_sample s{};
    s.sample_id = orvane_le16(payload + 12);
    s.encoding = payload[14];
    const uint8_t flags = payload[15];
    s.rate = orvane_le32(payload + 16);
    s.length = orvane_le32(payload + 20);
    s.loop_start = orvane_le32(payload + 24);
    if (orvane_le32(payload + 36) != 0 || orvane_le32(payload + 28) != ORVANE_AUDIO_SAMPLE_HEADER_SIZE ||
        orvane_le32(payload + 32) != size)
        return ORVANE_AUDIO_SAMPLE_BAD_SIZE;
    // Only 0 and 1 are accepted, because the flags byte is stored directly as the loop setting
    // below.
    if (flags > 1) return ORVANE_AUDIO_SAMPLE_BAD_FLAGS;
    if (s.length == 0) return ORVANE_AUDIO_SAMPLE_BAD_SIZE;
    // A wave has a fixed length and must give its rate as zero, while PCM needs a minimum rate.
    // Any other encoding is refused.
    if (s.encoding == ORVANE_AUDIO_ENCODING_WAVE) {
        if (s.rate != 0) return ORVANE_AUDIO_SAMPLE_BAD_RATE;
        if (s.length != ORVANE_AUDIO_WAVE_LENGTH) return ORVANE_AUDIO_SAMPLE_BAD_SIZE;
    } else if (s.encoding == ORVANE_AUDIO_ENCODING_PCM8) {
        if (s.rate < ORVANE_AUDIO_MIN_PCM_RATE) return ORVANE_AUDIO_SAMPLE_BAD_RATE;
    } else {
        return ORVANE_AUDIO_SAMPLE_BAD_ENCODING;
    }
    // PCM takes one byte per sample, so its length is also its byte count; a wave has a separate
    // constant for its bytes. The subtraction below cannot wrap, as the size was checked against
    // the header at the top.
    const uint32_t data_size = s.encoding == ORVANE_AUDIO_ENCODING_WAVE ? ORVANE_AUDIO_WAVE_DATA_SIZE : s.length;
    if (size - ORVANE_AUDIO_SAMPLE_HEADER_SIZE != data_size) return ORVANE_AUDIO_SAMPLE_BAD_SIZE;
    s.loop = flags;
    // A looped sample must restart inside its data: with length 100, start 99 passes and 100 does
    // not. An unlooped one must store 0.
    if (s.loop != 0 ? s.loop_start >= s.length : s.loop_start != 0) return ORVANE_AUDIO_SAMPLE_BAD_LOOP;
    s.data = payload + ORVANE_AUDIO_SAMPLE_HEADER_SIZE;
    s.data_size = data_size;
    *view = s;
    return ORVANE_AUDIO_SAMPLE_OK;
}

const char* orvane_audio_sample_status_name(uint32_t code) {
    static constexpr const char* names[] = {"ok", "invalid argument", "bad magic", "bad version", "bad size",
                                            "bad encoding", "bad flags", "bad rate", "bad loop"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}

// Copies the tables into the tuning, so their memory need not outlive the call. The size is a
// minimum here, not an exact match, and nothing is written until the tables have been validated.
bool orvane_audio_tuning_open(orvane_audio_tuning* tuning, const uint8_t* tables, uint64_t size) {
    if (tuning == nullptr || tables == nullptr || size < ORVANE_AUDIO_TUNING_TABLES_SIZE) return false;
    if (!orvane_audio_tuning_tables_valid(tables)) return false;
    for (int i = 0; i < 12; ++i) tuning->frequency[i] = orvane_le32(tables + 4 * i);
    // The tables are packed back to back: twelve 4-byte frequencies fill bytes 0 to 47, twelve
    // signed 2-byte tone values fill 48 to 71, and the noise bytes start at 72.
    for (int i = 0; i < 12; ++i) tuning->tone[i] = orvane_le16s(tables + 48 + 2 * i);
    std::memcpy(tuning->noise, tables + 72, ORVANE_AUDIO_TUNING_NOISE_COUNT);
    return true;
}
