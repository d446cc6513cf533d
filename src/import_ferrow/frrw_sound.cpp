#include "import_ferrow/frrw_sound.h"

#include <cstdio>
#include <cstring>

#include <initializer_list>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_converters.h"

namespace {

constexpr uint32_t KIND_SONG = 112;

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
    uint32_t keys[FRRW_SOUND_MAX_WAVES];
    uint32_t key_count;
    ri_buffer* programs;
    ri_buffer* instruments;
    ri_buffer* samples;
    ri_buffer* data;
    uint32_t instrument_count;
};

uint64_t round4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

void expect_magic(converter& c, ri_bytes file, const char* what, const char* magic) {
    if (file.size < 4 || std::memcmp(file.data, magic, 4) != 0) ri_fail(c.ctx, "%s: %s is not %s", c.name, what, magic);
}

uint32_t add_wave(converter& c, uint32_t index, uint32_t slot) {
    ri_context* ctx = c.ctx;
    if (slot > 3 || !c.waves[slot].present)
        ri_fail(ctx, "%s: instrument names missing wave archive slot %u", c.name, slot);
    const uint32_t key = index | slot << 16;
    for (uint32_t i = 0; i < c.key_count; ++i)
        if (c.keys[i] == key) return i;
    if (c.key_count == FRRW_SOUND_MAX_WAVES) ri_fail(ctx, "%s uses more than %u waves", c.name, FRRW_SOUND_MAX_WAVES);
    const wave_archive& w = c.waves[slot];
    if (index >= w.count) ri_fail(ctx, "%s: wave archive %u has no wave %u", c.name, w.id, index);
    const uint64_t at = ri_get_u32(ctx, w.file.data, w.file.size, 60 + 4 * uint64_t{index});
    const ri_bytes head = ri_span(ctx, w.file.data, w.file.size, at, 12);
    const uint32_t encoding = head.data[0], loop = head.data[1];
    const uint32_t rate = ri_le16(head.data + 4);
    const uint64_t loop_start = ri_le16(head.data + 6), loop_length = ri_le32(head.data + 8);
    const uint64_t words = loop_start + loop_length;
    const uint64_t size = words * 4;
    if (encoding > 2 || loop > 1 || rate == 0 || words > 0x400000 || (encoding == 2 && size <= 4))
        ri_fail(ctx, "%s: wave %u/%u has unsupported encoding %u, loop %u or size", c.name, w.id, index, encoding, loop);
    // The wave's bytes must lie inside its archive file; a wave past its end stops here.
    const ri_bytes bytes = ri_span(ctx, w.file.data, w.file.size, at + 12, size);
    const auto samples_of = [&](uint64_t b) { return encoding == 0 ? b : encoding == 1 ? b / 2 : 2 * b - 8; };
    const uint64_t length = samples_of(size);
    uint64_t start = 0;
    if (loop) {
        const uint64_t start_bytes = loop_start * 4;
        if (encoding == 2 && start_bytes < 4) ri_fail(ctx, "%s: wave %u/%u loops inside its ADPCM header", c.name, w.id, index);
        start = samples_of(start_bytes);
        if (start >= length) ri_fail(ctx, "%s: wave %u/%u loop starts past its end", c.name, w.id, index);
    }
    if (c.data->length + round4(size) > FRRW_SOUND_PAYLOAD_LIMIT)
        ri_fail(ctx, "%s: sound payload exceeds 16 MiB", c.name);
    // Data offsets are relative to the sample data until the layout is known.
    ri_words(ctx, c.samples, 6, loop << 8 | encoding, rate, static_cast<uint32_t>(start), static_cast<uint32_t>(length),
             static_cast<uint32_t>(c.data->length), static_cast<uint32_t>(size));
    ri_put(ctx, c.data, bytes.data, size);
    ri_put_zero(ctx, c.data, round4(size) - size);
    c.keys[c.key_count] = key;
    return c.key_count++;
}

void region(converter& c, uint32_t type, const uint8_t* block, uint32_t low, uint32_t high, uint32_t program) {
    ri_context* ctx = c.ctx;
    uint32_t index = 0;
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
    const uint8_t row[12] = {static_cast<uint8_t>(low), static_cast<uint8_t>(high), static_cast<uint8_t>(type),
                             block[4], block[5], block[6], block[7], block[8], block[9], 0,
                             static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
    ri_put(ctx, c.instruments, row, 12);
    ++c.instrument_count;
}

}  // namespace

ri_bytes frrw_sdat_info(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t record, uint32_t entry, uint64_t size) {
    const uint64_t info = ri_get_u32(ctx, archive, archive_size, 24);
    const uint64_t list = info + ri_get_u32(ctx, archive, archive_size, info + 8 + 4 * uint64_t{record});
    const uint32_t count = ri_get_u32(ctx, archive, archive_size, list);
    if (entry >= count) ri_fail(ctx, "%s: INFO record %u has no entry %u", name, record, entry);
    const uint32_t offset = ri_get_u32(ctx, archive, archive_size, list + 4 + 4 * uint64_t{entry});
    if (offset == 0) ri_fail(ctx, "%s: INFO record %u entry %u is empty", name, record, entry);
    return ri_span(ctx, archive, archive_size, info + offset, size);
}

ri_bytes frrw_sdat_file(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t file) {
    const uint64_t fat = ri_get_u32(ctx, archive, archive_size, 32);
    const uint32_t count = ri_get_u32(ctx, archive, archive_size, fat + 8);
    if (file >= count) ri_fail(ctx, "%s: file %u is past the FAT", name, file);
    const uint32_t offset = ri_get_u32(ctx, archive, archive_size, fat + 12 + 16 * uint64_t{file});
    const uint32_t size = ri_get_u32(ctx, archive, archive_size, fat + 16 + 16 * uint64_t{file});
    return ri_span(ctx, archive, archive_size, offset, size);
}

void frrw_sound_section(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        const uint8_t* events, uint64_t event_length, uint32_t start_offset, uint32_t bank,
                        uint32_t volume, uint32_t default_player, const uint8_t* used, uint32_t used_count,
                        uint32_t content_id, uint32_t follow_up) {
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
        if (id == 0xFFFF) continue;
        const ri_bytes entry = frrw_sdat_info(ctx, name, archive, archive_size, 3, id, 4);
        const ri_bytes swar = frrw_sdat_file(ctx, name, archive, archive_size, ri_le32(entry.data) & 0xFFFFFF);
        expect_magic(*c, swar, "a wave archive", "SWAR");
        c->waves[slot] = {true, id, swar, ri_get_u32(ctx, swar.data, swar.size, 56)};
    }
    const uint32_t program_count = ri_get_u32(ctx, sbnk.data, sbnk.size, 56);
    if (program_count < 1 || program_count > 65536)
        ri_fail(ctx, "%s: bank %u has %u programs", name, bank, program_count);
    for (uint32_t p = 0; p < program_count; ++p) {
        const uint32_t first = c->instrument_count;
        if (used != nullptr && (p >= used_count || used[p] == 0)) {
            ri_u16(ctx, c->programs, first);
            ri_u16(ctx, c->programs, 0);
            continue;
        }
        const uint32_t type = ri_get_u8(ctx, sbnk.data, sbnk.size, 60 + 4 * uint64_t{p});
        const uint64_t at = ri_get_u16(ctx, sbnk.data, sbnk.size, 61 + 4 * uint64_t{p});
        if (type >= 1 && type <= 3) {
            region(*c, type, ri_span(ctx, sbnk.data, sbnk.size, at, 10).data, 0, 127, p);
        } else if (type == 16) {
            const uint32_t low = ri_get_u8(ctx, sbnk.data, sbnk.size, at), high = ri_get_u8(ctx, sbnk.data, sbnk.size, at + 1);
            if (low > high || high > 127) ri_fail(ctx, "%s: drum set %u spans keys %u..%u", name, p, low, high);
            for (uint32_t key = low; key <= high; ++key) {
                const ri_bytes entry = ri_span(ctx, sbnk.data, sbnk.size, at + 2 + 12 * uint64_t{key - low}, 12);
                const uint32_t key_type = ri_le16(entry.data);
                if (key_type != 0) region(*c, key_type, entry.data + 2, key, key, p);
            }
        } else if (type == 17) {
            const ri_bytes ends = ri_span(ctx, sbnk.data, sbnk.size, at, 8);
            uint32_t previous = 0;
            for (uint32_t r = 0; r < 8 && ends.data[r] != 0; ++r) {
                const uint32_t end = ends.data[r];
                const uint32_t low = r == 0 ? 0 : previous + 1;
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

    const uint32_t header = start_offset != 0 ? 52 : 48;
    const uint64_t program_table = header + round4(event_length);
    const uint64_t instrument_table = program_table + c->programs->length;
    const uint64_t sample_table = round4(instrument_table + c->instruments->length);
    const uint64_t sample_data = sample_table + c->samples->length;
    const uint64_t total = sample_data + c->data->length;
    if (total > FRRW_SOUND_PAYLOAD_LIMIT) ri_fail(ctx, "%s: sound payload exceeds 16 MiB", name);
    for (uint32_t i = 0; i < c->key_count; ++i) {
        const uint64_t field = uint64_t{i} * 24 + 16;
        ri_set_u32(ctx, c->samples, field, static_cast<uint32_t>(sample_data + ri_le32(c->samples->data + field)));
    }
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
    for (ri_buffer* b : {c->programs, c->instruments, c->samples, c->data}) ri_buf_free(ctx, b);
}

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
