/*
 * Unpacks compressed archives into a file table and turns UTF-16 message files into ASCII. An
 * archive without its magic is decompressed first, then its three chunks are cut out and handed to
 * wrz_build_table, which builds the rows. Messages take two steps: wrz_bmg checks the file and
 * records views of its sections, and wrz_bmg_ascii then reads single messages through those views.
 * Both kinds of result point into bytes they do not copy, so the input, or the decoded buffer,
 * must outlive them.
 */
#include "import_ferrow/wrz_archive.h"

#include <cstdio>
#include <cstring>

namespace {

// Chunks must appear in this order; wrz_qobx uses the same index for its bodies.
constexpr const char* kChunks[3] = {"BTAF", "BTNF", "GMIF"};

}  // namespace

ri_buffer* wrz_lz77(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t limit, const char* name) {
    if (data == nullptr || size < 4) ri_fail(ctx, "%s: truncated LZ77 header", name);
    const uint8_t type = data[0];
    if (type != 0x10 && type != 0x11) ri_fail(ctx, "%s: unsupported compression type %#x", name, type);
    // The upper 24 bits hold the output size: bytes 10 00 02 00 give 0x00020010 >> 8 = 512. Zero
    // means that a full u32 size follows and the stream starts at 8.
    uint64_t length = ri_le32(data) >> 8;
    uint64_t start = 4;
    if (length == 0) {
        length = ri_get_u32(ctx, data, size, 4);
        start = 8;
    }
    // Checked before reserving, so a corrupt size cannot cause a huge allocation.
    if (length > limit) {
        ri_fail(ctx, "%s: expands to %zu bytes, over the %zu-byte limit", name, static_cast<size_t>(length),
                static_cast<size_t>(limit));
    }
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, length > 0 ? length : 1);
    switch (ri_lz77_tokens(data, size, start, type == 0x11 ? 1 : 0, out->data, length)) {
        case RI_LZ77_DONE: break;
        case RI_LZ77_TRUNCATED_FLAGS:
        case RI_LZ77_TRUNCATED_LITERAL:
        case RI_LZ77_TRUNCATED_MATCH: ri_fail(ctx, "%s: truncated LZ77 stream", name);
        case RI_LZ77_BEFORE_START: ri_fail(ctx, "%s: LZ77 match reaches before the output start", name);
    }
    // Set only after the tokens decoded in full.
    out->length = length;
    return out;
}

wrz_file_table* wrz_qobx(wrz_file_table* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name) {
    ri_buffer* decoded = nullptr;
    // Null or short data also goes to wrz_lz77, which reports it. `decoded` stays null for an
    // archive that was not compressed.
    if (data == nullptr || size < 4 || std::memcmp(data, "QOBX", 4) != 0) {
        decoded = wrz_lz77(ctx, data, size, WRZ_ARCHIVE_LIMIT, name);
        data = decoded->data;
        size = decoded->length;
    }
    // Repeated because decompressed data can hold anything.
    if (size < 16 || std::memcmp(data, "QOBX", 4) != 0) ri_fail(ctx, "%s: missing QOBX header", name);
    if (ri_le16(data + 4) != 0xFFFE || ri_le16(data + 12) != 16 || ri_le16(data + 14) != 3) {
        ri_fail(ctx, "%s: unsupported QOBX byte order, header or chunk count", name);
    }
    const uint64_t declared = ri_le32(data + 8);
    // From here the declared size bounds the chunks, so bytes after it are ignored.
    if (declared < 16 || declared > size) {
        ri_fail(ctx, "%s: QOBX declares %zu bytes but has %zu", name, static_cast<size_t>(declared),
                static_cast<size_t>(size));
    }
    ri_bytes bodies[3];
    uint64_t cursor = 16;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* head = ri_at(ctx, data, declared, cursor, 8);
        if (std::memcmp(head, kChunks[i], 4) != 0) {
            ri_fail(ctx, "%s: expected QOBX %s chunk at %#zx", name, kChunks[i], static_cast<size_t>(cursor));
        }
        const uint64_t chunk = ri_le32(head + 4);
        // The chunk size includes its 8-byte head, so a smaller value would wrap the body size
        // below.
        if (chunk < 8 || chunk > declared - cursor) {
            ri_fail(ctx, "%s: QOBX %s chunk size %#zx does not fit", name, kChunks[i], static_cast<size_t>(chunk));
        }
        bodies[i] = ri_bytes{data + cursor + 8, chunk - 8};
        cursor += chunk;
    }
    const uint64_t file_count = ri_get_u16(ctx, bodies[0].data, bodies[0].size, 0);
    const ri_bytes entries = ri_span(ctx, bodies[0].data, bodies[0].size, 4, file_count * 8);
    const wrz_fs_source source{name, bodies[1], entries, bodies[2]};
    // The 1 admits archives without names, whose files are then listed as "#0", "#1" and so on.
    wrz_build_table(ctx, source, 1, out);
    // Must follow wrz_build_table, which clears `out` first.
    out->decoded = decoded;
    return out;
}

// Sections may come in any order and unknown ones are skipped; if one repeats, the last is kept.
void wrz_bmg(wrz_bmg_view* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name) {
    *out = wrz_bmg_view{};
    std::snprintf(out->name, sizeof out->name, "%s", name);
    if (data == nullptr || size < 32 || std::memcmp(data, "MESGbmg1", 8) != 0) {
        ri_fail(ctx, "%s: missing BMG header", name);
    }
    const uint64_t total = ri_le32(data + 8);
    const uint32_t section_count = ri_le32(data + 12);
    if (total < 32 || total > size || section_count > 16) {
        ri_fail(ctx, "%s: BMG size %zu or section count %u is invalid", name, static_cast<size_t>(total), section_count);
    }
    if (data[16] != 2) ri_fail(ctx, "%s: BMG encoding %u is not UTF-16", name, data[16]);

    bool have_entries = false;
    bool have_text = false;
    uint64_t cursor = 32;
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint8_t* head = ri_at(ctx, data, total, cursor, 8);
        const uint64_t section = ri_le32(head + 4);
        if (section < 8 || section > total - cursor) {
            ri_fail(ctx, "%s: BMG section %u size %#zx does not fit", name, i, static_cast<size_t>(section));
        }
        const ri_bytes body{data + cursor + 8, section - 8};
        if (std::memcmp(head, "INF1", 4) == 0) {
            const uint32_t count = ri_get_u16(ctx, body.data, body.size, 0);
            const uint32_t entry_size = ri_get_u16(ctx, body.data, body.size, 2);
            if (entry_size < 4) ri_fail(ctx, "%s: BMG message entries of %u bytes", name, entry_size);
            // The whole entry array is checked here, and entries hold at least 4 bytes, so
            // wrz_bmg_ascii can read an offset after testing only the index.
            out->entries = ri_span(ctx, body.data, body.size, 8, uint64_t{count} * entry_size);
            out->message_count = count;
            out->entry_size = entry_size;
            have_entries = true;
        } else if (std::memcmp(head, "DAT1", 4) == 0) {
            out->text = body;
            have_text = true;
        }
        cursor += section;
    }
    if (!have_entries || !have_text) ri_fail(ctx, "%s: BMG lacks INF1 or DAT1", name);
}

void wrz_bmg_ascii(ri_context* ctx, const wrz_bmg_view* view, uint32_t index, const wrz_glyph_substitute* substitutes,
                   size_t substitute_count, char* out, size_t capacity) {
    if (index >= view->message_count) ri_fail(ctx, "%s: message %u of %u", view->name, index, view->message_count);
    const uint8_t* text = view->text.data;
    const uint64_t text_size = view->text.size;
    // An entry begins with the byte offset of its text within the DAT1 body.
    uint64_t pos = ri_le32(view->entries.data + uint64_t{index} * view->entry_size);
    size_t length = 0;
    const auto append = [&](const char* piece, size_t n) {
        // One byte is held back for the NUL, so `length` stays below `capacity` and the
        // subtraction cannot wrap. With capacity 8 and length 5, two more bytes fit and three
        // fail.
        if (capacity == 0 || n >= capacity - length) {
            ri_fail(ctx, "%s: message %u is longer than %zu bytes", view->name, index, capacity > 0 ? capacity - 1 : 0);
        }
        std::memcpy(out + length, piece, n);
        length += n;
    };
    for (;;) {
        const uint16_t unit = ri_get_u16(ctx, text, text_size, pos);
        if (unit == 0) break;
        if (unit == 0x001A) {
            // The tag's size byte counts the whole tag, including the 0x001A unit and itself,
            // hence the minimum of 3. A 6-byte tag at 10 resumes reading at 16.
            const size_t tag = ri_get_u8(ctx, text, text_size, pos + 2);
            if (tag < 3) ri_fail(ctx, "%s: message %u has a %zu-byte tag", view->name, index, tag);
            ri_span(ctx, text, text_size, pos + 2, tag - 2);
            pos += tag;
            continue;
        }
        pos += 2;
        if ((unit >= 0x20 && unit <= 0x7E) || unit == 0x0A) {
            const char c = static_cast<char>(unit);
            append(&c, 1);
            continue;
        }
        const char* replacement = nullptr;
        // Entries with a null text leave `replacement` null, so the search goes on to a later
        // entry for the same unit; an empty text ends it and adds nothing.
        for (size_t i = 0; i < substitute_count && replacement == nullptr; ++i) {
            if (substitutes[i].code_unit == unit) replacement = substitutes[i].text;
        }
        if (replacement == nullptr) {
            ri_fail(ctx, "%s: message %u has unsupported character U+%04X", view->name, index, unit);
        }
        append(replacement, std::strlen(replacement));
    }
    // With no capacity, a message that produces no output passes and nothing is written.
    if (capacity > 0) out[length] = '\0';
}
