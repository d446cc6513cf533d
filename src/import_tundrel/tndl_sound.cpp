/*
 * Builds songs by following a sequence to its bank, and from there through instruments and drums
 * to envelopes, samples and codebooks. tndl_song keeps its state in one converter that the helpers
 * share: they copy bytes into the data area when a source offset is first met and return the place
 * or index that the rows store. Those places count from the start of the data area, so the final
 * layout can wait until the rows are finished. tndl_sounds converts the effects, the course songs
 * and some extra sequences, each once, and then writes the table of cues and voices.
 */
#include "import_tundrel/tndl_sound.h"

#include <initializer_list>

#include <cstdio>

#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course_convert.h"

namespace {

constexpr uint32_t kTableLimit = 256;  // envelopes, samples and codebooks per song
constexpr uint32_t kMaxInstruments = 127;
constexpr uint32_t kMaxDrums = 256;
constexpr uint32_t kEnvelopePoints = 32;
// The limit of 256 samples keeps this value apart from real indices.
constexpr uint32_t kNoSample = 0xFFFF;
constexpr uint64_t kMaxScript = 65536;

// A remembered source offset and what it became.
struct seen {
    uint32_t offset;
    // A place in the data area for envelopes and books, but a row index for samples.
    uint32_t value;
};

// One song's conversion: the bank it reads and the tables it fills.
struct converter {
    ri_context* ctx;
    char name[32];
    const uint8_t* bank;  // the bank's bytes inside the cartridge
    uint32_t bank_size;
    uint32_t bank_number;
    uint64_t sample_base;  // cartridge offset the sample data addresses count from
    ri_buffer* data;
    ri_buffer* samples;
    // Counts the rows in samples as well as the entries of sample_offsets, so both have to grow
    // together.
    uint32_t sample_count;
    seen envelopes[kTableLimit];
    uint32_t envelope_count;
    seen sample_offsets[kTableLimit];
    seen books[kTableLimit];
    uint32_t book_count;
};

uint32_t cart_be32(ri_context* ctx, uint64_t offset) { return tndl_be32(ri_at(ctx, ctx->source, ctx->source_size, offset, 4)); }
uint32_t cart_be16(ri_context* ctx, uint64_t offset) { return tndl_be16(ri_at(ctx, ctx->source, ctx->source_size, offset, 2)); }

// The `length` bytes at `offset` from the bank's list base (bank start + 16), which must lie
// inside the bank.
const uint8_t* in_bank(converter* c, uint64_t offset, uint64_t length, const char* what) {
    // The sum is 64-bit, so a 32-bit offset from the cartridge cannot wrap it, and comparing with
    // what is left avoids adding the length. In a bank of 100 bytes, 4 bytes at offset 80 just fit
    // and at 81 fail.
    const uint64_t at = 16 + offset;
    if (at > c->bank_size || length > c->bank_size - at)
        ri_fail(c->ctx, "%s: %s at 0x%llX leaves the bank", c->name, what, static_cast<unsigned long long>(offset));
    return c->bank + at;
}

const seen* find(const seen* table, uint32_t count, uint32_t offset) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].offset == offset) return &table[i];
    return nullptr;
}

// Appends bytes to the data area, which may not make the song pass its limit.
uint32_t put_data(converter* c, const uint8_t* bytes, uint64_t length) {
    // tndl_song tests the limit again for the whole payload; testing here also keeps the length
    // within the 32-bit cast below.
    if (c->data->length + length > TNDL_SONG_PAYLOAD_LIMIT)
        ri_fail(c->ctx, "%s: sound payload exceeds 16 MiB", c->name);
    const auto offset = static_cast<uint32_t>(c->data->length);
    ri_put(c->ctx, c->data, bytes, length);
    return offset;
}

// Copies an envelope once; returns its data offset.
uint32_t envelope(converter* c, uint32_t offset) {
    if (const seen* s = find(c->envelopes, c->envelope_count, offset)) return s->value;
    if (c->envelope_count == kTableLimit) ri_fail(c->ctx, "%s: more than 256 envelopes", c->name);
    uint32_t points = 0;
    // A point is 4 bytes, a signed delay and an argument. Delays above zero lead on to the next
    // point; an ending command stops the search and is copied too, hence i + 1.
    for (uint32_t i = 0; points == 0; ++i) {
        if (i == kEnvelopePoints) ri_fail(c->ctx, "%s: envelope 0x%X has no end within 32 points", c->name, offset);
        const uint8_t* p = in_bank(c, uint64_t{offset} + 4 * i, 4, "envelope");
        const int32_t delay = tndl_i16(p);
        if (delay == 0 || delay == -1 || delay == -3) {
            points = i + 1;
        } else if (delay == -2) {
            // -2 jumps to the point in its argument. Only a jump back or to itself is accepted,
            // since a later point would lie outside the copied bytes.
            if (tndl_be16(p + 2) > i) ri_fail(c->ctx, "%s: envelope 0x%X jumps forward", c->name, offset);
            points = i + 1;
        } else if (delay < 0) {
            ri_fail(c->ctx, "%s: envelope 0x%X has command %d", c->name, offset, delay);
        }
    }
    const uint32_t at = put_data(c, in_bank(c, offset, 4 * points, "envelope"), 4 * points);
    c->envelopes[c->envelope_count++] = {offset, at};
    return at;
}

uint32_t codebook(converter* c, uint32_t offset) {
    if (const seen* s = find(c->books, c->book_count, offset)) return s->value;
    if (c->book_count == kTableLimit) ri_fail(c->ctx, "%s: more than 256 ADPCM books", c->name);
    const uint8_t* head = in_bank(c, offset, 8, "ADPCM book");
    const uint32_t order = tndl_be32(head);
    const uint32_t predictors = tndl_be32(head + 4);
    if (order != 2 || predictors < 1 || predictors > 16)
        ri_fail(c->ctx, "%s: ADPCM book 0x%X has order %u with %u predictors (order 2 only)", c->name, offset, order,
                predictors);
    // At order 2 a predictor takes 32 bytes, so a book with 4 predictors is 8 + 128 = 136 bytes
    // long, header included.
    const uint64_t length = 8 + uint64_t{32} * predictors;
    const uint32_t at = put_data(c, in_bank(c, offset, length, "ADPCM book"), length);
    c->books[c->book_count++] = {offset, at};
    return at;
}

// Returns the index of the sample's row. On first use it adds the book, the loop state and the
// frames to the data area, then the row that points at them.
uint32_t sample(converter* c, uint32_t offset) {
    if (offset == 0) return kNoSample;
    if (const seen* s = find(c->sample_offsets, c->sample_count, offset)) return s->value;
    if (c->sample_count == kTableLimit) ri_fail(c->ctx, "%s: more than 256 samples", c->name);
    const uint8_t* row = in_bank(c, offset, 20, "sample");
    const uint32_t address = tndl_be32(row + 4);
    const uint32_t loop_offset = tndl_be32(row + 8);
    const uint32_t book_offset = tndl_be32(row + 12);
    const uint32_t size = tndl_be32(row + 16);
    const uint8_t* loop = in_bank(c, loop_offset, 16, "ADPCM loop");
    const uint32_t start = tndl_be32(loop);
    const uint32_t end = tndl_be32(loop + 4);
    const uint32_t count = tndl_be32(loop + 8);
    // A frame holds 16 samples in 9 bytes, and a partial frame counts as a whole one: an end of
    // 100 needs 7 frames, or 63 bytes.
    const uint64_t needed = (uint64_t{end} + 15) / 16 * 9;
    // The declared size may fall short by up to one frame, 9 bytes. A loop that repeats must not
    // be empty; with count 0 the start is not tested.
    if (size == 0 || needed > uint64_t{size} + 9 || (count != 0 && start >= end))
        ri_fail(c->ctx, "%s: sample 0x%X loop %u..%u (count %u) does not fit its %u ADPCM bytes", c->name, offset, start,
                end, count, size);
    const uint32_t book = codebook(c, book_offset);
    uint32_t state = 0;
    // The 32 state bytes follow the 16-byte loop head. The book is already in the data area, so a
    // real state cannot land at 0, and 0 can stand for no loop.
    if (count != 0) state = put_data(c, in_bank(c, uint64_t{loop_offset} + 16, 32, "ADPCM loop state"), 32);
    // The frames the loop needs may run a few bytes past the declared size; both come from the
    // cartridge and are read range-checked.
    const uint64_t length = needed > size ? needed : size;
    const ri_bytes frames = ri_span(c->ctx, c->ctx->source, c->ctx->source_size, c->sample_base + address, length);
    const uint32_t frames_at = put_data(c, frames.data, frames.size);
    ri_words(c->ctx, c->samples, 7, frames_at, static_cast<uint32_t>(length), book, start, end, count, state);
    const uint32_t index = c->sample_count;
    c->sample_offsets[c->sample_count++] = {offset, index};
    return index;
}

// One 8-byte sound reference from the sound at `p` (u32 sample offset, u32 tuning bits).
void sound(converter* c, ri_buffer* rows, const uint8_t* p) {
    // A zero sample offset stores kNoSample but keeps its tuning word, which passes through as raw
    // bits.
    const uint32_t index = sample(c, tndl_be32(p));
    ri_u16(c->ctx, rows, index);
    ri_u16(c->ctx, rows, 0);
    ri_u32(c->ctx, rows, tndl_be32(p + 4));
}

// Fills the same 8 bytes as sound, so that rows keep a fixed size.
void absent_sound(ri_context* ctx, ri_buffer* rows) {
    ri_u16(ctx, rows, kNoSample);
    ri_put_zero(ctx, rows, 6);
}

}  // namespace

uint32_t tndl_song(ri_context* ctx, uint32_t sequence, const tndl_song_params* params, ri_buffer** payload_out) {
    // Zero initialisation empties the lookup tables. They belong to one song, so a sample used by
    // two songs is copied into both payloads.
    converter conv{};
    converter* c = &conv;
    c->ctx = ctx;
    std::snprintf(c->name, sizeof c->name, "TNDL sequence %u", sequence);

    // The sequence.
    if (cart_be16(ctx, TNDL_SEQUENCE_TABLE + 2) != TNDL_SEQUENCE_COUNT || sequence >= TNDL_SEQUENCE_COUNT)
        ri_fail(ctx, "%s: the sequence table at 0x%X does not list 30 sequences", c->name,
                static_cast<unsigned>(TNDL_SEQUENCE_TABLE));
    // Entries of 8 bytes, offset and length, follow a 4-byte head, so sequence 3 is at + 28. The
    // offsets count from the start of the table.
    const uint64_t entry = TNDL_SEQUENCE_TABLE + 4 + 8 * uint64_t{sequence};
    const ri_bytes script = ri_span(ctx, ctx->source, ctx->source_size, TNDL_SEQUENCE_TABLE + cart_be32(ctx, entry),
                                    cart_be32(ctx, entry + 4));
    // The player takes scripts of 1 to 65536 bytes; a song it could never open is refused here.
    if (script.size == 0 || script.size > kMaxScript)
        ri_fail(ctx, "%s: sequence of %u bytes", c->name, static_cast<unsigned>(script.size));

    // Its one bank.
    const uint64_t list = TNDL_SEQUENCE_BANKS + cart_be16(ctx, TNDL_SEQUENCE_BANKS + 2 * uint64_t{sequence});
    const uint32_t banks = ri_get_u8(ctx, ctx->source, ctx->source_size, list);
    if (banks != 1) ri_fail(ctx, "%s: uses %u banks (one only)", c->name, banks);
    c->bank_number = ri_get_u8(ctx, ctx->source, ctx->source_size, list + 1);
    if (cart_be16(ctx, TNDL_BANK_TABLE + 2) != TNDL_BANK_COUNT || c->bank_number >= TNDL_BANK_COUNT)
        ri_fail(ctx, "%s: bank %u is not in the 21-bank ctl at 0x%X", c->name, c->bank_number,
                static_cast<unsigned>(TNDL_BANK_TABLE));
    const uint64_t bank_entry = TNDL_BANK_TABLE + 4 + 8 * uint64_t{c->bank_number};
    const uint32_t bank_size = cart_be32(ctx, bank_entry + 4);
    // 20 bytes cover the 16-byte head and the drum list pointer, so the two counts can be read
    // below without another range check.
    if (bank_size < 20) ri_fail(ctx, "%s: bank %u is %u bytes", c->name, c->bank_number, bank_size);
    c->bank = ri_at(ctx, ctx->source, ctx->source_size, TNDL_BANK_TABLE + cart_be32(ctx, bank_entry), bank_size);
    c->bank_size = bank_size;
    c->sample_base = TNDL_SAMPLE_DATA_TABLE + cart_be32(ctx, TNDL_SAMPLE_DATA_TABLE + 4 + 8 * uint64_t{c->bank_number});
    const uint32_t instruments = tndl_be32(c->bank);
    const uint32_t drums = tndl_be32(c->bank + 4);
    if (instruments > kMaxInstruments || drums > kMaxDrums)
        ri_fail(ctx, "%s: bank %u has %u instruments and %u drums", c->name, c->bank_number, instruments, drums);

    c->data = ri_buf(ctx);
    c->samples = ri_buf(ctx);
    ri_buffer* instrument_rows = ri_buf(ctx);
    ri_buffer* drum_rows = ri_buf(ctx);
    for (uint32_t i = 0; i < instruments; ++i) {
        // Word 0 of the list is the drum list pointer, so instrument i is at word i + 1.
        const uint32_t pointer = tndl_be32(in_bank(c, 4 + uint64_t{4} * i, 4, "instrument list"));
        if (pointer == 0) {
            // An empty slot still takes a full row, 8 + 3 * 8 = 32 bytes, so that an instrument
            // number times 32 finds its row.
            ri_put_zero(ctx, instrument_rows, 8);
            for (int k = 0; k < 3; ++k) absent_sound(ctx, instrument_rows);
            continue;
        }
        const uint8_t* row = in_bank(c, pointer, 32, "instrument");
        const uint32_t env = envelope(c, tndl_be32(row + 4));
        // 1 marks a row in use, where an empty one has 0. It replaces the first source byte; the
        // next three are copied.
        ri_u8(ctx, instrument_rows, 1);
        ri_put(ctx, instrument_rows, row + 1, 3);
        ri_u32(ctx, instrument_rows, env);
        for (uint32_t k = 0; k < 3; ++k) sound(c, instrument_rows, row + 8 + 8 * k);
    }
    // The drum list is looked up only when there are drums, so a bank without any needs no valid
    // pointer.
    if (drums != 0) {
        const uint32_t drum_list = tndl_be32(in_bank(c, 0, 4, "drum list"));
        for (uint32_t i = 0; i < drums; ++i) {
            const uint32_t pointer = tndl_be32(in_bank(c, uint64_t{drum_list} + uint64_t{4} * i, 4, "drum list"));
            if (pointer == 0) {
                ri_put_zero(ctx, drum_rows, 8);
                absent_sound(ctx, drum_rows);
                continue;
            }
            const uint8_t* row = in_bank(c, pointer, 16, "drum");
            // The source keeps the envelope after the sound; the row puts it before, as instrument
            // rows do.
            const uint32_t env = envelope(c, tndl_be32(row + 12));
            ri_u8(ctx, drum_rows, 1);
            ri_u8(ctx, drum_rows, row[0]);
            ri_u8(ctx, drum_rows, row[1]);
            ri_u8(ctx, drum_rows, 0);
            ri_u32(ctx, drum_rows, env);
            sound(c, drum_rows, row + 4);
        }
    }

    // Layout: header, script padded to 4, instruments, drums, samples, data.
    const uint64_t script_at = 72;
    // Rounds up to a multiple of 4: a 10-byte script takes 12 bytes, which puts the instruments at
    // 84.
    const uint64_t instruments_at = script_at + ((script.size + 3) & ~uint64_t{3});
    const uint64_t drums_at = instruments_at + instrument_rows->length;
    const uint64_t samples_at = drums_at + drum_rows->length;
    const uint64_t data_at = samples_at + c->samples->length;
    if (data_at + c->data->length > TNDL_SONG_PAYLOAD_LIMIT) ri_fail(ctx, "%s: sound payload exceeds 16 MiB", c->name);
    ri_buffer* p = ri_buf(ctx);
    ri_reserve(ctx, p, data_at + c->data->length);
    ri_put(ctx, p, "TOVAT7QS", 8);
    // The header's own length: 8 + 4 + 4 + 8 + 40 + 8 = 72 bytes. Adding a field means changing
    // script_at as well.
    ri_u16(ctx, p, 72);
    ri_u16(ctx, p, 1);
    // The player reads byte 12 as the default player and byte 13 as its starting variation; the
    // sub-sound count is implied by the nonzero channel ranges.
    ri_u8(ctx, p, params->default_player);
    ri_u8(ctx, p, 0);
    ri_u16(ctx, p, params->follow_up);
    ri_put(ctx, p, params->ranges, 8);
    // Five pairs of position and size. Script and data give bytes, while instruments, drums and
    // samples give row counts.
    ri_words(ctx, p, 10, static_cast<uint32_t>(script_at), static_cast<uint32_t>(script.size),
             static_cast<uint32_t>(instruments_at), instruments, static_cast<uint32_t>(drums_at), drums,
             static_cast<uint32_t>(samples_at), c->sample_count, static_cast<uint32_t>(data_at),
             static_cast<uint32_t>(c->data->length));
    ri_put(ctx, p, params->players, 8);
    ri_put(ctx, p, script.data, script.size);
    ri_put_zero(ctx, p, instruments_at - p->length);
    ri_put_buf(ctx, p, instrument_rows);
    ri_put_buf(ctx, p, drum_rows);
    ri_put_buf(ctx, p, c->samples);
    ri_put_buf(ctx, p, c->data);
    ri_buf_free(ctx, instrument_rows);
    ri_buf_free(ctx, drum_rows);
    ri_buf_free(ctx, c->samples);
    ri_buf_free(ctx, c->data);
    ri_section(ctx, 115, sequence + 1, 1, p);
    // p is not freed here, and a caller that asks for the payload gets the registered buffer
    // itself, not a copy.
    if (payload_out != nullptr) *payload_out = p;
    return sequence + 1;
}

namespace {

struct cue {
    int16_t id;
    uint16_t song;
};
constexpr cue kCues[30] = {
    {114, 0x6403},
    {115, 0x6404},
    {157, 0x6100},
    {140, 0x611E},
    {125, 0x610B},
    {121, 0x6106},
    {103, 0x601C},
    {104, 0x6047},
    {123, 0x6104},
    {134, 0x6112},
    {124, 0x6154},
    {132, 0x614B},
    {135, 0x614B},
    {126, 0x650C},
    {161, 0x6028},
    {108, 0x6103},
    {-252, 0x6008},
    {-255, 0x6000},
    {-254, 0x6000},
    {-253, 0x6000},
    {19, 0x400D},
    {10, 0x4012},
    {11, 0},
    {12, 0},
    {13, 0},
    {5, 0x400E},
    {6, 0x400F},
    {7, 0x4010},
    {33, 0x4018},
    {34, 0x4018},
};
constexpr uint16_t kVoices[8][4] = {
    {220, 0x6201, 0x6208, 0x6000},
    {221, 0x6211, 0x6218, 0x6001},
    {222, 0x6261, 0x6268, 0x6006},
    {223, 0x6231, 0x6238, 0x6003},
    {224, 0x6221, 0x6228, 0x6002},
    {225, 0x6241, 0x6248, 0x6004},
    {226, 0x6251, 0x6258, 0x6005},
    {227, 0x6271, 0x6278, 0x6007},
};
constexpr uint8_t kExtraSequences[8] = {12, 17, 23, 13, 14, 15, 16, 24};

}  // namespace

void tndl_sounds(ri_context* ctx) {
    // In a range such as 0xC1, one channel starts at channel 12. The six nonzero ranges cover
    // channels 0 to 12 without overlap, 0x04 taking the first four.
    const tndl_song_params effects{6, 0, 0, {0x04, 0x42, 0x62, 0x82, 0xA2, 0xC1, 0, 0}, {6, 6, 2, 6, 7, 10, 6, 6}};
    tndl_song(ctx, 0, &effects);
    bool done[TNDL_SEQUENCE_COUNT] = {};
    done[0] = true;
    // The songs play on the music player, 0, as every other game's music does: the 3D race audio
    // takes a course's music and its sound set's cue songs only when they name a player.
    tndl_song_params music{0, 0, 0, {}, {}};
    for (uint32_t course = 0; course < 20; ++course) {
        // Song numbers are one above the sequence; 0 would wrap to a huge value and be dropped by
        // the range test.
        const uint32_t sequence = tndl_course_song(course) - 1;
        if (sequence >= TNDL_SEQUENCE_COUNT || done[sequence]) continue;
        done[sequence] = true;
        tndl_song(ctx, sequence, &music);
    }
    for (const uint8_t sequence : kExtraSequences) {
        if (done[sequence]) continue;
        done[sequence] = true;
        // Set on each turn because music is reused: without the final 0, sequence 16 would inherit
        // the value of 15.
        music.follow_up = sequence == 13 || sequence == 14 ? 0x4011 : sequence == 15 ? 0x4019
                                                                                     : 0;
        tndl_song(ctx, sequence, &music);
    }

    ri_buffer* set = ri_buf(ctx);
    ri_put(ctx, set, "TOVASND1", 8);
    // 24 is the length of this header, 8 + 5 * 2 + 3 * 2, and 30 and 8 are the row counts of kCues
    // and kVoices; a change to the size of either table has to be made here too.
    for (const uint32_t v : {24u, 2u, 30u, 8u, 6740u}) ri_u16(ctx, set, v);
    ri_i16(ctx, set, -4652);
    ri_u16(ctx, set, 0);
    ri_u16(ctx, set, 0);
    for (const cue& q : kCues) {
        ri_i16(ctx, set, q.id);
        ri_u16(ctx, set, q.song);
    }
    for (const auto& v : kVoices) {
        ri_u32(ctx, set, v[0]);
        for (int k = 1; k < 4; ++k) ri_u16(ctx, set, v[k]);
        // Pads a voice row to 12 bytes, 4 + 3 * 2 + 2.
        ri_u16(ctx, set, 0);
    }
    ri_section(ctx, 114, frrw_tag("T7QS"), 2, set);
}
