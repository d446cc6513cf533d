/*
 * Converts sequences, sound effects and voices of an SDAT archive into self-contained song
 * sections, plus one table that maps cues and drivers to them. frrw_sound_section is the shared
 * core: it resolves a bank and its wave archives, turns programs into instrument rows through
 * region, gathers the waves with add_wave, and lays everything out behind the event stream.
 * frrw_sound_sequence gives it a whole stream, while frrw_sound_effect first traces the commands
 * an effect reaches and passes on just that range and the programs it selects. frrw_sound_set
 * drives both and converts songs while it writes the rows that refer to them.
 */
#include "import_ferrow/frrw_sound.h"

#include <cstdio>
#include <cstring>

#include <initializer_list>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_objects.h"
#include "import_ferrow/frrw_sections.h"

namespace {

constexpr uint32_t KIND_SONG = 112;

// One of the four wave archive slots of a bank. A slot the bank leaves unused keeps present false;
// id serves the error messages.
struct wave_archive {
    bool present;
    uint32_t id;
    ri_bytes file;
    uint32_t count;
};

// One conversion's state: nothing of it outlives the song it writes.
struct converter {
    ri_context* ctx;
    const char* name;
    const uint8_t* archive;
    uint64_t archive_size;
    wave_archive waves[4];
    // keys[i] identifies the wave behind row i of samples, so a key and its row must be added
    // together and in the same order.
    uint32_t keys[FRRW_SOUND_MAX_WAVES];
    uint32_t key_count;
    // The output tables grow side by side: 4 bytes per program, 12 per instrument row, 24 per
    // sample row, and the raw wave bytes.
    ri_buffer* programs;
    ri_buffer* instruments;
    ri_buffer* samples;
    ri_buffer* data;
    uint32_t instrument_count;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
uint64_t round4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

void expect_magic(converter& c, ri_bytes file, const char* what, const char* magic) {
    if (file.size < 4 || std::memcmp(file.data, magic, 4) != 0) ri_fail(c.ctx, "%s: %s is not %s", c.name, what, magic);
}

// Returns the sample row of a wave, adding the row and its data on first use. A wave shared by
// several instruments is found by its key and stored once per song.
uint32_t add_wave(converter& c, uint32_t index, uint32_t slot) {
    ri_context* ctx = c.ctx;
    if (slot > 3 || !c.waves[slot].present)
        ri_fail(ctx, "%s: instrument names missing wave archive slot %u", c.name, slot);
    // Wave 5 of slot 2 has key 0x00020005. index comes from a 16-bit field, so it can't reach the
    // slot bits.
    const uint32_t key = index | slot << 16;
    for (uint32_t i = 0; i < c.key_count; ++i)
        if (c.keys[i] == key) return i;
    if (c.key_count == FRRW_SOUND_MAX_WAVES) ri_fail(ctx, "%s uses more than %u waves", c.name, FRRW_SOUND_MAX_WAVES);
    const wave_archive& w = c.waves[slot];
    if (index >= w.count) ri_fail(ctx, "%s: wave archive %u has no wave %u", c.name, w.id, index);
    // The wave count at byte 56 is followed by a table of offsets at 60, measured from the start
    // of the file. Each leads to a 12-byte header with the samples right behind it.
    const uint64_t at = ri_get_u32(ctx, w.file.data, w.file.size, 60 + 4 * uint64_t{index});
    const ri_bytes head = ri_span(ctx, w.file.data, w.file.size, at, 12);
    const uint32_t encoding = head.data[0], loop = head.data[1];
    const uint32_t rate = ri_le16(head.data + 4);
    const uint64_t loop_start = ri_le16(head.data + 6), loop_length = ri_le32(head.data + 8);
    // Both loop fields count 32-bit words, and their sum is the full length of the wave even when
    // it does not loop. The limit of 0x400000 words below equals 16 MiB.
    const uint64_t words = loop_start + loop_length;
    const uint64_t size = words * 4;
    if (encoding > 2 || loop > 1 || rate == 0 || words > 0x400000 || (encoding == 2 && size <= 4))
        ri_fail(ctx, "%s: wave %u/%u has unsupported encoding %u, loop %u or size", c.name, w.id, index, encoding, loop);
    // The wave's bytes must lie inside its archive file; a wave past its end stops here.
    const ri_bytes bytes = ri_span(ctx, w.file.data, w.file.size, at + 12, size);
    // Converts bytes to samples: one per byte for encoding 0, one per two bytes for encoding 1,
    // and two per byte after a 4-byte header for encoding 2, so 104 bytes give 200 samples. For
    // encoding 2 a count under 4 would wrap, which is why both callers check first.
    const auto samples_of = [&](uint64_t b) { return encoding == 0 ? b : encoding == 1 ? b / 2
                                                                                       : 2 * b - 8; };
    const uint64_t length = samples_of(size);
    uint64_t start = 0;
    if (loop) {
        const uint64_t start_bytes = loop_start * 4;
        if (encoding == 2 && start_bytes < 4) ri_fail(ctx, "%s: wave %u/%u loops inside its ADPCM header", c.name, w.id, index);
        start = samples_of(start_bytes);
        if (start >= length) ri_fail(ctx, "%s: wave %u/%u loop starts past its end", c.name, w.id, index);
    }
    // Stops the buffer from growing past the limit wave by wave; the finished layout, with its
    // header and tables, is checked again later.
    if (c.data->length + round4(size) > FRRW_SOUND_PAYLOAD_LIMIT)
        ri_fail(ctx, "%s: sound payload exceeds 16 MiB", c.name);
    // Data offsets are relative to the sample data until the layout is known.
    ri_words(ctx, c.samples, 6, loop << 8 | encoding, rate, static_cast<uint32_t>(start), static_cast<uint32_t>(length),
             static_cast<uint32_t>(c.data->length), static_cast<uint32_t>(size));
    // The padding keeps the next wave's offset a multiple of four, while the size field above
    // holds the unpadded length.
    ri_put(ctx, c.data, bytes.data, size);
    ri_put_zero(ctx, c.data, round4(size) - size);
    c.keys[c.key_count] = key;
    return c.key_count++;
}

// Appends one instrument row for the keys low to high. block must have 10 readable bytes: two
// 16-bit values whose meaning depends on type, then six single-byte parameters.
void region(converter& c, uint32_t type, const uint8_t* block, uint32_t low, uint32_t high, uint32_t program) {
    ri_context* ctx = c.ctx;
    uint32_t index = 0;
    // index holds a duty for type 2 and a sample row for type 1, and stays 0 for type 3.
    if (type == 2) {
        index = ri_le16(block);
        if (index > 6) ri_fail(ctx, "%s: program %u PSG duty %u", c.name, program, index);
    } else if (type == 1) {
        index = add_wave(c, ri_le16(block), ri_le16(block + 2));
    } else if (type != 3) {
        ri_fail(ctx, "%s: program %u has unsupported instrument type %u", c.name, program, type);
    }
    for (int k = 4; k < 10; ++k)
        if (block[k] > 127) ri_fail(ctx, "%s: program %u has out-of-range key, envelope or pan", c.name, program);
    // Row layout: low key, high key, type, the six parameter bytes, a zero, then index with its
    // low byte first.
    const uint8_t row[12] = {static_cast<uint8_t>(low), static_cast<uint8_t>(high), static_cast<uint8_t>(type),
                             block[4], block[5], block[6], block[7], block[8], block[9], 0,
                             static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
    ri_put(ctx, c.instruments, row, 12);
    ++c.instrument_count;
}

}  // namespace

// Follows three levels of offsets: the word at 24 locates INFO, a word in INFO locates the
// record's list, and the list holds a count followed by one offset per entry. The last two kinds
// are relative to INFO, not to the archive. The callers here use record 0 for sequences, 1 for
// sequence archives, 2 for banks and 3 for wave archives.
ri_bytes frrw_sdat_info(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t record, uint32_t entry, uint64_t size) {
    const uint64_t info = ri_get_u32(ctx, archive, archive_size, 24);
    const uint64_t list = info + ri_get_u32(ctx, archive, archive_size, info + 8 + 4 * uint64_t{record});
    const uint32_t count = ri_get_u32(ctx, archive, archive_size, list);
    if (entry >= count) ri_fail(ctx, "%s: INFO record %u has no entry %u", name, record, entry);
    const uint32_t offset = ri_get_u32(ctx, archive, archive_size, list + 4 + 4 * uint64_t{entry});
    // A zero offset marks an entry number that exists but has no data; following it would read the
    // INFO header as a record.
    if (offset == 0) ri_fail(ctx, "%s: INFO record %u entry %u is empty", name, record, entry);
    return ri_span(ctx, archive, archive_size, info + offset, size);
}

// The word at 32 locates the FAT, whose 16-byte entries start 12 bytes in. File 2 thus has its
// offset at fat + 44 and its size at fat + 48, with the offset counted from the start of the
// archive.
ri_bytes frrw_sdat_file(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t file) {
    const uint64_t fat = ri_get_u32(ctx, archive, archive_size, 32);
    const uint32_t count = ri_get_u32(ctx, archive, archive_size, fat + 8);
    if (file >= count) ri_fail(ctx, "%s: file %u is past the FAT", name, file);
    const uint32_t offset = ri_get_u32(ctx, archive, archive_size, fat + 12 + 16 * uint64_t{file});
    const uint32_t size = ri_get_u32(ctx, archive, archive_size, fat + 16 + 16 * uint64_t{file});
    return ri_span(ctx, archive, archive_size, offset, size);
}

// Writes one song section. events is copied as it is, so its jump targets must already be relative
// to its first byte. A null used converts every program; otherwise just those flagged below
// used_count. A nonzero start_offset selects version 2, which has one more header word.
void frrw_sound_section(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        const uint8_t* events, uint64_t event_length, uint32_t start_offset, uint32_t bank,
                        uint32_t volume, uint32_t default_player, const uint8_t* used, uint32_t used_count,
                        uint32_t content_id, uint32_t follow_up) {
    // Zeroed memory is relied on: it leaves the four wave slots absent and the counts at 0.
    auto* c = frrw_zeroed<converter>(ctx, 1);
    c->ctx = ctx;
    c->name = name;
    c->archive = archive;
    c->archive_size = archive_size;
    c->programs = ri_buf(ctx);
    c->instruments = ri_buf(ctx);
    c->samples = ri_buf(ctx);
    c->data = ri_buf(ctx);

    const ri_bytes bank_entry = frrw_sdat_info(ctx, name, archive, archive_size, 2, bank, 12);
    const ri_bytes sbnk = frrw_sdat_file(ctx, name, archive, archive_size, ri_le16(bank_entry.data));
    expect_magic(*c, sbnk, "its bank", "SBNK");
    for (int slot = 0; slot < 4; ++slot) {
        const uint32_t id = ri_le16(bank_entry.data + 4 + 2 * slot);
        // 0xFFFF means no archive in this slot. That is no error by itself; add_wave fails if an
        // instrument then refers to it.
        if (id == 0xFFFF) continue;
        const ri_bytes entry = frrw_sdat_info(ctx, name, archive, archive_size, 3, id, 4);
        // The low 24 bits are the file number, so the top byte has to be masked off.
        const ri_bytes swar = frrw_sdat_file(ctx, name, archive, archive_size, ri_le32(entry.data) & 0xFFFFFF);
        expect_magic(*c, swar, "a wave archive", "SWAR");
        c->waves[slot] = {true, id, swar, ri_get_u32(ctx, swar.data, swar.size, 56)};
    }
    const uint32_t program_count = ri_get_u32(ctx, sbnk.data, sbnk.size, 56);
    if (program_count < 1 || program_count > 65536)
        ri_fail(ctx, "%s: bank %u has %u programs", name, bank, program_count);
    for (uint32_t p = 0; p < program_count; ++p) {
        // Rows are added in program order, so the count before and after a program gives its range
        // in the instrument table.
        const uint32_t first = c->instrument_count;
        // A skipped program still gets a row, with a count of 0, because the table is indexed by
        // program number. Skipping it also keeps its waves out of the payload.
        if (used != nullptr && (p >= used_count || used[p] == 0)) {
            ri_u16(ctx, c->programs, first);
            ri_u16(ctx, c->programs, 0);
            continue;
        }
        // Bank records are 4 bytes from offset 60: a type byte, then a 16-bit offset from the
        // start of the bank file.
        const uint32_t type = ri_get_u8(ctx, sbnk.data, sbnk.size, 60 + 4 * uint64_t{p});
        const uint64_t at = ri_get_u16(ctx, sbnk.data, sbnk.size, 61 + 4 * uint64_t{p});
        if (type >= 1 && type <= 3) {
            // A plain instrument covers the whole key range with a single row.
            region(*c, type, ri_span(ctx, sbnk.data, sbnk.size, at, 10).data, 0, 127, p);
        } else if (type == 16) {
            // A drum set stores its lowest and highest key, then a 12-byte record per key: a
            // 16-bit type and the 10-byte block. With low 35, key 36 is at at + 14. A key of type
            // 0 is silent and gets no row.
            const uint32_t low = ri_get_u8(ctx, sbnk.data, sbnk.size, at), high = ri_get_u8(ctx, sbnk.data, sbnk.size, at + 1);
            if (low > high || high > 127) ri_fail(ctx, "%s: drum set %u spans keys %u..%u", name, p, low, high);
            for (uint32_t key = low; key <= high; ++key) {
                const ri_bytes entry = ri_span(ctx, sbnk.data, sbnk.size, at + 2 + 12 * uint64_t{key - low}, 12);
                const uint32_t key_type = ri_le16(entry.data);
                if (key_type != 0) region(*c, key_type, entry.data + 2, key, key, p);
            }
        } else if (type == 17) {
            // A key split begins with up to eight end keys, and a zero ends the list early. Ends
            // 47, 72, 0 give regions 0..47 and 48..72. Unlike a drum key, a record of type 0
            // reaches region and fails.
            const ri_bytes ends = ri_span(ctx, sbnk.data, sbnk.size, at, 8);
            uint32_t previous = 0;
            for (uint32_t r = 0; r < 8 && ends.data[r] != 0; ++r) {
                const uint32_t end = ends.data[r];
                const uint32_t low = r == 0 ? 0 : previous + 1;
                // Requires the ends to rise, so regions can't overlap or be empty.
                if (end < low || end > 127) ri_fail(ctx, "%s: key split %u region %u ends at key %u", name, p, r, end);
                const ri_bytes entry = ri_span(ctx, sbnk.data, sbnk.size, at + 8 + 12 * uint64_t{r}, 12);
                region(*c, ri_le16(entry.data), entry.data + 2, low, end, p);
                previous = end;
            }
        } else if (type != 0) {
            ri_fail(ctx, "%s: program %u has unsupported bank record type %u", name, p, type);
        }
        ri_u16(ctx, c->programs, first);
        ri_u16(ctx, c->programs, c->instrument_count - first);
    }

    // Magic, four 16-bit fields and eight words make 48 bytes; the start offset adds 4.
    const uint32_t header = start_offset != 0 ? 52 : 48;
    // Fixes every table position before anything is written. With a 48-byte header and 10 event
    // bytes the program table starts at 60, and 128 programs put the instrument table at 572.
    const uint64_t program_table = header + round4(event_length);
    const uint64_t instrument_table = program_table + c->programs->length;
    const uint64_t sample_table = round4(instrument_table + c->instruments->length);
    const uint64_t sample_data = sample_table + c->samples->length;
    const uint64_t total = sample_data + c->data->length;
    if (total > FRRW_SOUND_PAYLOAD_LIMIT) ri_fail(ctx, "%s: sound payload exceeds 16 MiB", name);
    // add_wave stored offsets relative to the first wave byte, in the fifth word of each 24-byte
    // row. Now that sample_data is known, each is raised to an offset from the start of the
    // payload.
    for (uint32_t i = 0; i < c->key_count; ++i) {
        const uint64_t field = uint64_t{i} * 24 + 16;
        ri_set_u32(ctx, c->samples, field, static_cast<uint32_t>(sample_data + ri_le32(c->samples->data + field)));
    }
    // From here on the write order and padding must match the offsets computed above, as nothing
    // checks them against each other.
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "TOVANSQ1", 8);
    ri_u16(ctx, out, header);
    ri_u16(ctx, out, start_offset != 0 ? 2 : 1);
    const uint8_t bytes[2] = {static_cast<uint8_t>(volume), static_cast<uint8_t>(default_player)};
    ri_put(ctx, out, bytes, 2);
    ri_u16(ctx, out, follow_up);
    ri_words(ctx, out, 8, header, static_cast<uint32_t>(event_length), static_cast<uint32_t>(program_table),
             static_cast<uint32_t>(c->programs->length / 4), static_cast<uint32_t>(instrument_table),
             c->instrument_count, static_cast<uint32_t>(sample_table), c->key_count);
    if (start_offset != 0) ri_u32(ctx, out, start_offset);
    ri_put(ctx, out, events, event_length);
    ri_put_zero(ctx, out, round4(event_length) - event_length);
    ri_put_buf(ctx, out, c->programs);
    ri_put_buf(ctx, out, c->instruments);
    ri_put_zero(ctx, out, sample_table - (instrument_table + c->instruments->length));
    ri_put_buf(ctx, out, c->samples);
    ri_put_buf(ctx, out, c->data);
    ri_section(ctx, KIND_SONG, content_id, start_offset != 0 ? 2 : 1, out);
    // The four working buffers are no longer needed once appended; out is left to ri_section.
    for (ri_buffer* b : {c->programs, c->instruments, c->samples, c->data}) ri_buf_free(ctx, b);
}

// Converts a sequence whole: start offset 0, all programs of its bank, and the events from the
// file's data offset to its end. The content id is sequence + 1, so sequence 0 becomes 1.
// follow_up passes unchanged into the song header.
void frrw_sound_sequence(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, uint32_t sequence,
                         uint32_t follow_up) {
    char name[48];
    std::snprintf(name, sizeof name, "SDAT sequence %u", sequence);
    if (archive_size < 4 || std::memcmp(archive, "SDAT", 4) != 0)
        ri_fail(ctx, "%s: %s is not %s", name, "sound_data.sdat", "SDAT");
    const ri_bytes entry = frrw_sdat_info(ctx, name, archive, archive_size, 0, sequence, 12);
    const ri_bytes sseq = frrw_sdat_file(ctx, name, archive, archive_size, ri_le16(entry.data));
    if (sseq.size < 4 || std::memcmp(sseq.data, "SSEQ", 4) != 0)
        ri_fail(ctx, "%s: %s is not %s", name, "its sequence", "SSEQ");
    const uint64_t start = ri_get_u32(ctx, sseq.data, sseq.size, 24);
    if (start > sseq.size) ri_fail(ctx, "%s: sequence data starts past the file", name);
    frrw_sound_section(ctx, name, archive, archive_size, sseq.data + start, sseq.size - start, 0,
                       ri_le16(entry.data + 4), entry.data[6], 0, nullptr, 0, sequence + 1, follow_up);
}

namespace {

// Reads one command of the event stream for the tracer.
struct tracer {
    ri_context* ctx;
    const char* name;
    const uint8_t* data;
    uint64_t size;
    // Read position in data. It never exceeds size, which skip depends on for its subtraction.
    uint64_t at;

    uint32_t byte() {
        if (at >= size) ri_fail(ctx, "%s: commands run past the archive", name);
        return data[at++];
    }
    void skip(uint64_t n) {
        // Comparing with the bytes left, rather than adding n to at, keeps a large n from
        // wrapping.
        if (n > size - at) ri_fail(ctx, "%s: commands run past the archive", name);
        at += n;
    }
    // Seven bits per byte, highest first, with the top bit set while more follow: 0x81 0x48 is 1 *
    // 128 + 72 = 200. A fourth byte that still asks for more is an error.
    uint32_t variable() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t b = byte();
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return value;
        }
        ri_fail(ctx, "%s: variable-length argument too long", name);
    }
    // The argument of a value command: variable length, or 1 / 4 bytes after a prefix.
    uint32_t value(uint32_t form, uint32_t plain_bytes) {
        // A prefix replaces the command's normal argument form. The 0 returned for skipped bytes
        // is a placeholder; the tracer uses the value for command 0x81 alone, and ignores it there
        // when a prefix is present.
        if (form == 0xA1) return byte();
        if (form == 0xA0) {
            skip(4);
            return 0;
        }
        if (plain_bytes == 0) return variable();
        skip(plain_bytes);
        return 0;
    }
};

}  // namespace

// Cuts one effect out of a sequence archive. Starting at the entry's offset, it follows jumps,
// calls and track starts through a work list, noting the lowest and highest byte reached, the
// position of each target field and the programs selected. It then copies that range, rebases the
// targets and passes the copy to frrw_sound_section.
void frrw_sound_effect(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, uint32_t archive_number,
                       uint32_t entry, uint32_t default_player, uint32_t content_id) {
    char name[64];
    std::snprintf(name, sizeof name, "SDAT effect archive %u entry %u", archive_number, entry);
    if (archive_size < 4 || std::memcmp(archive, "SDAT", 4) != 0)
        ri_fail(ctx, "%s: %s is not %s", name, "sound_data.sdat", "SDAT");
    const ri_bytes info = frrw_sdat_info(ctx, name, archive, archive_size, 1, archive_number, 2);
    const ri_bytes ssar = frrw_sdat_file(ctx, name, archive, archive_size, ri_le16(info.data));
    if (ssar.size < 4 || std::memcmp(ssar.data, "SSAR", 4) != 0) ri_fail(ctx, "%s: %s is not %s", name, "its archive", "SSAR");
    const uint64_t data_offset = ri_get_u32(ctx, ssar.data, ssar.size, 24);
    const uint32_t count = ri_get_u32(ctx, ssar.data, ssar.size, 28);
    if (entry >= count || data_offset > ssar.size) ri_fail(ctx, "%s: the archive holds %u entries", name, count);
    const ri_bytes record = ri_span(ctx, ssar.data, ssar.size, 32 + 12 * uint64_t{entry}, 12);
    const uint32_t start = ri_le32(record.data), bank = ri_le16(record.data + 4), volume = record.data[6];
    // The bank is opened here just for its program count, which sizes the used flags; the
    // conversion itself looks it up again.
    const ri_bytes bank_entry = frrw_sdat_info(ctx, name, archive, archive_size, 2, bank, 2);
    const ri_bytes sbnk = frrw_sdat_file(ctx, name, archive, archive_size, ri_le16(bank_entry.data));
    const uint32_t programs = ri_get_u32(ctx, sbnk.data, sbnk.size, 56);
    if (programs > 65536) ri_fail(ctx, "%s: bank %u has %u programs", name, bank, programs);

    const uint8_t* data = ssar.data + data_offset;
    const uint64_t size = ssar.size - data_offset;
    if (start >= size) ri_fail(ctx, "%s: jump to %u past the archive", name, start);
    // One flag per event byte, set at the first byte of each decoded command.
    uint8_t* visited = ri_buf_zero(ctx, size)->data;
    uint8_t* used = ri_buf_zero(ctx, programs == 0 ? 1 : programs)->data;
    bool all_used = false;
    ri_buffer* work = ri_buf(ctx);
    // Positions of the 3-byte target fields, to be rewritten once the final range is known.
    ri_buffer* fields = ri_buf(ctx);
    ri_u32(ctx, work, start);
    uint64_t lowest = start, highest = start;
    tracer t{ctx, name, data, size, 0};
    while (work->length != 0) {
        // Pops the newest address: the length shrinks first, and the word just past the new end is
        // then read before anything is appended over it.
        work->length -= 4;
        t.at = ri_le32(work->data + work->length);
        for (;;) {
            if (t.at >= size) ri_fail(ctx, "%s: commands run past the archive", name);
            // Reaching a decoded command ends this path; without it a backward jump would keep the
            // trace running forever.
            if (visited[t.at]) break;
            const uint64_t first = t.at;
            visited[first] = 1;
            if (first < lowest) lowest = first;
            uint32_t form = 0;
            bool prefixed = false;
            uint32_t command = t.byte();
            // Prefixes may be stacked. 0xA0 and 0xA1 change how the argument is stored, while 0xA2
            // leaves its form alone, so it sets prefixed but not form.
            while (command >= 0xA0 && command <= 0xA2) {
                prefixed = true;
                if (command != 0xA2) form = command;
                command = t.byte();
            }
            bool ends = false;
            // Consumes a 24-bit little-endian target, records where it is stored and queues it.
            // The range check must come before queuing, since the address is later used to index
            // visited.
            const auto target = [&]() {
                const uint64_t field = t.at;
                t.skip(3);
                const uint32_t to = data[field] | data[field + 1] << 8 | uint32_t{data[field + 2]} << 16;
                if (to >= size) ri_fail(ctx, "%s: jump to %u past the archive", name, to);
                ri_u32(ctx, fields, static_cast<uint32_t>(field));
                ri_u32(ctx, work, to);
            };
            // A note: one velocity byte, then a length.
            if (command <= 0x7F) {
                t.skip(1);
                t.value(form, 0);
            } else if (command == 0x80 || command == 0x81) {
                const uint32_t v = t.value(form, 0);
                if (command == 0x81) {
                    // With a prefix the program number isn't taken as known, so all programs are
                    // kept. A plain number past the bank's end is ignored.
                    if (prefixed) all_used = true;
                    else if (v < programs) used[v] = 1;
                }
            } else if (command == 0x93) {
                // A track start has a track byte ahead of its target, and the current track
                // carries on behind it.
                t.skip(1);
                target();
            } else if (command == 0x94 || command == 0x95) {
                target();
                // 0x94 is a jump, so nothing after it belongs to this path; 0x95 is a call and
                // continues at the next command.
                ends = command == 0x94;
            } else if (command >= 0xB0 && command <= 0xBD && command != 0xB7) {
                t.skip(1);
                t.value(form, 2);
            } else if (command >= 0xC0 && command <= 0xD6) {
                t.value(form, 1);
            } else if (command == 0xE0 || command == 0xE1 || command == 0xE3 || command == 0xFE) {
                t.value(form, 2);
            } else if (command == 0xFC) {
            } else if (command == 0xFD || command == 0xFF) {
                ends = true;
            } else {
                ri_fail(ctx, "%s: unknown command 0x%02X at %u", name, command, static_cast<uint32_t>(first));
            }
            // at is now one past the command, which makes highest an exclusive end.
            if (t.at > highest) highest = t.at;
            if (ends) break;
        }
    }
    // Takes everything between the two bounds, including bytes no path reached, so distances
    // inside the range are unchanged.
    ri_buffer* copy = ri_buf_copy(ctx, data + lowest, highest - lowest);
    for (uint64_t i = 0; i < fields->length; i += 4) {
        const uint64_t field = ri_le32(fields->data + i) - lowest;
        uint8_t* p = copy->data + field;
        // With lowest at 0x100 a target of 0x180 becomes 0x80. Every target was itself queued and
        // traced, so none is below lowest and the subtraction can't wrap.
        const uint32_t to = (p[0] | p[1] << 8 | uint32_t{p[2]} << 16) - static_cast<uint32_t>(lowest);
        p[0] = static_cast<uint8_t>(to);
        p[1] = static_cast<uint8_t>(to >> 8);
        p[2] = static_cast<uint8_t>(to >> 16);
    }
    // The start offset is nonzero only when the effect jumps back to before its entry point, and
    // that in turn selects the version 2 layout.
    frrw_sound_section(ctx, name, archive, archive_size, copy->data, copy->length, static_cast<uint32_t>(start - lowest),
                       bank, volume, default_player, all_used ? nullptr : used, programs, content_id, 0);
    for (ri_buffer* b : {copy, fields, work}) ri_buf_free(ctx, b);
}

namespace {

constexpr uint32_t KIND_SOUND_SET = 114;
constexpr uint32_t EFFECT_LIMIT = 1024;

// A sequence to convert, and the value written to its song header as follow_up.
struct sequence_row {
    uint32_t sequence, follow_up;
};
constexpr sequence_row set_sequences[] = {{62, 0}, {73, 0}, {46, 57}, {47, 57}, {48, 58}, {56, 0}, {57, 0}};

// A value of 1 to 32767 is an effect number to convert. 0 means no song, and a value with bit 15
// set is already a song reference: 0x8000 | 63 is sequence 62, whose content id is 63.
struct cue_row {
    int32_t cue;
    uint32_t value;
};
constexpr cue_row base_cues[] = {
    {-255, 170},
    {-254, 174},
    {-253, 173},
    {-252, 84},
    {-251, 210},
    {-250, 209},
    {-249, 65},
    {114, 39},
    {115, 40},
    {157, 207},
    {159, 103},
    {140, 160},
    {125, 160},
    {161, 258},
    {121, 212},
    {122, 219},
    {103, 62},
    {104, 63},
    {130, 64},
    {123, 218},
    {134, 218},
    {124, 217},
    {132, 217},
    {135, 217},
    {160, 232},
    {386, 223},
    {126, 222},
    {108, 66},
    {142, 17},
    {101, 0},
    {129, 0},
    {131, 0},
    {133, 0},
    {136, 0},
    {138, 0},
    {162, 0},
    {164, 0},
    {169, 0},
    {170, 0},
    {380, 0},
    {384, 0},
    {19, 0x8000 | 63},
    {10, 0x8000 | 74},
    {11, 0},
    {12, 0},
    {13, 0},
    {5, 0x8000 | 47},
    {6, 0x8000 | 48},
    {7, 0x8000 | 49},
    {33, 0x8000 | 47},
    {34, 0x8000 | 49},
};
static_assert(sizeof base_cues / sizeof base_cues[0] == 51);

constexpr uint32_t NO_EFFECT = 0;
// One row per cue range and one column per surface. 0 is taken as no effect, so effect 0 can't be
// named here.
constexpr uint16_t floor_effects[3][19] = {
    {84, 85, 86, 87, 89, 90, 91, 92, 93, 101, 94, 95, 96, 97, 98, 99, 100, NO_EFFECT, NO_EFFECT},
    {103, 103, 103, 105, 103, 104, 106, 107, 111, 108, 103, 113, 109, 103, 103, 103, 110, 103, 103},
    {NO_EFFECT, NO_EFFECT, NO_EFFECT, 114, 117, 118, NO_EFFECT, 115, 116, 121, NO_EFFECT, 120, NO_EFFECT, NO_EFFECT,
     NO_EFFECT, NO_EFFECT, 119, NO_EFFECT, NO_EFFECT},
};
// Maps a character, 0 to 12, to its block of 14 consecutive entries in the voice archive. Each
// group appears once.
constexpr uint32_t voice_groups[13] = {4, 0, 1, 2, 5, 6, 7, 3, 10, 8, 9, 11, 12};

// The flags of one sound-set conversion: every effect and voice converts at most once.
struct set_state {
    ri_context* ctx;
    const uint8_t* archive;
    uint64_t archive_size;
    // One flag per effect number, and below it one per voice: 13 groups of 14 entries.
    uint8_t effects[EFFECT_LIMIT];
    uint8_t voices[13 * 14];
};

// Converts effect n on first request and returns its song reference, the content id with bit 15
// set: effect 84 gives 0x8000 | 0x1054 = 0x9054. Later requests return the same value without
// registering the section again.
uint32_t effect_song(set_state& s, uint32_t n) {
    if (n >= EFFECT_LIMIT) ri_fail(s.ctx, "sound set names effect %u past %u", n, EFFECT_LIMIT - 1);
    if (!s.effects[n]) {
        frrw_sound_effect(s.ctx, s.archive, s.archive_size, 0, n, 4, 0x1000 + n);
        s.effects[n] = 1;
    }
    return 0x8000 | (0x1000 + n);
}

// Works like effect_song, but for sequence archive 2. Ids begin at 0x3000, clear of the effects,
// which end at 0x13FF. entry is not checked here and must be below 182.
uint32_t voice_song(set_state& s, uint32_t entry) {
    if (!s.voices[entry]) {
        frrw_sound_effect(s.ctx, s.archive, s.archive_size, 2, entry, 4, 0x3000 + entry);
        s.voices[entry] = 1;
    }
    return 0x8000 | (0x3000 + entry);
}

}  // namespace

// Registers the songs and the table that refers to them. driver_ids and characters are parallel
// arrays of driver_count items. The cue rows go to a separate buffer because the header, which
// comes first, needs their count.
void frrw_sound_set(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, const uint32_t* driver_ids,
                    const uint32_t* characters, size_t driver_count) {
    for (const sequence_row& q : set_sequences) frrw_sound_sequence(ctx, archive, archive_size, q.sequence, q.follow_up);
    auto* s = frrw_zeroed<set_state>(ctx, 1);
    s->ctx = ctx;
    s->archive = archive;
    s->archive_size = archive_size;
    ri_buffer* cues = ri_buf(ctx);
    uint32_t cue_count = 0;
    const auto cue = [&](int32_t id, uint32_t song) {
        // Ids are stored as 16-bit two's complement, so cue -255 is written as 0xFF01.
        ri_u16(ctx, cues, static_cast<uint16_t>(id));
        ri_u16(ctx, cues, song);
        ++cue_count;
    };
    for (const cue_row& c : base_cues)
        cue(c.cue, c.value >= 1 && c.value <= 32767 ? effect_song(*s, c.value) : c.value);
    for (uint32_t surface = 0; surface < 19; ++surface) {
        const uint32_t n = floor_effects[0][surface];
        // Surface 0 gets cue 0xFC01, or -1023 as a signed number. In this table a surface without
        // an effect still gets a row, with song 0; in the two tables below it gets none.
        cue(static_cast<int32_t>(0xFC01 + surface) - 0x10000, n != NO_EFFECT ? effect_song(*s, n) : 0);
    }
    for (uint32_t table = 1; table < 3; ++table)
        for (uint32_t surface = 0; surface < 19; ++surface) {
            const uint32_t n = floor_effects[table][surface];
            if (n == NO_EFFECT) continue;
            // The second table starts at 0xFC41 and the third at 0xFC81, so surface 3 of the third
            // is 0xFC84.
            cue(static_cast<int32_t>((table == 1 ? 0xFC40u : 0xFC80u) | (surface + 1)) - 0x10000, effect_song(*s, n));
        }
    // These effects get no cue row; the call is made so that their song sections exist.
    for (size_t i = 0; i < frrw_object_sound_count; ++i) effect_song(*s, frrw_object_sounds[i].sound);

    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "TOVASND1", 8);
    // Eight 16-bit fields after the 8-byte magic; the first, 24, is the size of both together.
    for (const uint32_t v : {24u, 3u, cue_count, static_cast<uint32_t>(driver_count), 5632u, 0u, 300u, 0u}) ri_u16(ctx, out, v);
    ri_put_buf(ctx, out, cues);
    for (size_t d = 0; d < driver_count; ++d) {
        if (characters[d] > 12) ri_fail(ctx, "WZ character %u has no voice group", characters[d]);
        // Character 0 is in group 4, so its entries start at 56. The last group ends at 14 * 12 +
        // 13 = 181, the final voice flag.
        const uint32_t n = 14 * voice_groups[characters[d]];
        // Each driver row is 32 bytes: the id, two voices, two zeros, nine more voices and a
        // closing zero. Voices 1, 4 and 6 of a group are not referenced.
        ri_u32(ctx, out, driver_ids[d]);
        ri_u16(ctx, out, voice_song(*s, n + 3));
        ri_u16(ctx, out, voice_song(*s, n + 0));
        ri_u16(ctx, out, 0);
        ri_u16(ctx, out, 0);
        for (const uint32_t k : {5u, 2u, 7u, 8u, 9u, 10u, 11u, 12u, 13u}) ri_u16(ctx, out, voice_song(*s, n + k));
        ri_u16(ctx, out, 0);
    }
    ri_section(ctx, KIND_SOUND_SET, frrw_tag("QJSS"), 3, out);
    ri_buf_free(ctx, cues);
}
