/*
 * Reads the cartridge header and turns a name table plus an allocation table into a flat list of
 * paths with their data. wrz_header checks and copies the header, and wrz_rom_fs uses its offsets
 * to describe the tables to wrz_build_table, which archives share. That function walks the
 * directory tree from the root, filling rows by file ID, then closes the gaps left by unnamed
 * files. Lookups scan the finished rows. Rows borrow the source bytes, while the row array belongs
 * to the table until wrz_table_free.
 */
#include "import_ferrow/wrz_fs.h"

#include <cstdio>
#include <cstring>

namespace {

// Both the position of the stored checksum and the number of bytes it covers, since it directly
// follows them.
constexpr uint64_t kHeaderCrcOffset = 0x15E;
constexpr uint64_t kMinImage = 512;

// Shared by all levels of the walk. `rows` and `named` are indexed by file ID, `seen` by directory
// index.
struct walk_state {
    ri_context* ctx;
    const wrz_fs_source* source;
    uint64_t file_count;
    uint32_t directory_count;
    wrz_file_row* rows;
    uint8_t* named;
    uint8_t* seen;
    uint64_t named_count;
};

// A header text of `width` bytes: printable up to the first NUL, zeros after it.
void header_text(ri_context* ctx, const uint8_t* bytes, size_t width, const char* field, char* out) {
    // `out` needs width + 1 bytes, as a text may fill the whole field.
    size_t length = 0;
    while (length < width && bytes[length] != 0) {
        if (bytes[length] < 0x20 || bytes[length] > 0x7E) ri_fail(ctx, "WZ header %s is not ASCII", field);
        out[length] = static_cast<char>(bytes[length]);
        ++length;
    }
    // Bytes after the first NUL must be zero, so leftovers there are refused too.
    for (size_t i = length; i < width; ++i) {
        if (bytes[i] != 0) ri_fail(ctx, "WZ header %s is not ASCII", field);
    }
    out[length] = '\0';
}

// Adds one directory and, by recursion, those below it. Its 8-byte record holds the offset of its
// entry list and the ID of its first file; further files take the next IDs in order, and
// subdirectories use none up. `prefix` is empty or ends in a slash.
void walk(walk_state& w, uint32_t index, const char* prefix, uint32_t depth) {
    ri_context* ctx = w.ctx;
    const char* name = w.source->name;
    const uint8_t* table = w.source->name_table.data;
    const uint64_t table_size = w.source->name_table.size;
    if (depth > WRZ_MAX_DEPTH) ri_fail(ctx, "%s: directories nest more than 32 levels", name);
    if (w.seen[index] != 0) ri_fail(ctx, "%s: directory %u is listed twice", name, index);
    // Marked before descending, so a directory that contains itself fails at the second visit
    // instead of recursing on.
    w.seen[index] = 1;

    uint64_t cursor = ri_get_u32(ctx, table, table_size, uint64_t{8} * index);
    uint64_t file_id = ri_get_u16(ctx, table, table_size, uint64_t{8} * index + 4);
    const size_t prefix_length = std::strlen(prefix);
    for (;;) {
        // Zero ends the list, the top bit marks a subdirectory and the low seven bits give the
        // name length: 0x05 is a file with a 5-byte name, 0x85 a directory with one.
        const uint8_t type = ri_get_u8(ctx, table, table_size, cursor++);
        if (type == 0) break;
        const size_t length = type & 0x7F;
        // A type of 0x80 reaches this with length 0. A directory path also needs room for a slash
        // and the NUL, so WRZ_PATH_CAPACITY must be at least WRZ_MAX_PATH + 2.
        if (length < 1 || prefix_length + length > WRZ_MAX_PATH) {
            ri_fail(ctx, "%s: name of length %zu in directory %u does not fit", name, length, index);
        }
        const uint8_t* bytes = ri_at(ctx, table, table_size, cursor, length);
        cursor += length;
        char path[WRZ_PATH_CAPACITY];
        std::memcpy(path, prefix, prefix_length);
        for (size_t i = 0; i < length; ++i) {
            const uint8_t c = bytes[i];
            // Separators are refused because a name holding one would look like extra path levels.
            if (c < 0x20 || c > 0x7E || c == '\\' || c == '/') {
                ri_fail(ctx, "%s: invalid name byte %#x in directory %u", name, c, index);
            }
            path[prefix_length + i] = static_cast<char>(c);
        }
        path[prefix_length + length] = '\0';

        if ((type & 0x80) != 0) {
            const uint32_t id = ri_get_u16(ctx, table, table_size, cursor);
            cursor += 2;
            // Directory IDs carry 0xF in the top four bits and the index below: 0xF003 is
            // directory 3. The range test must precede the call, which indexes `seen` directly.
            if ((id & 0xF000) != 0xF000 || (id & 0xFFF) >= w.directory_count) {
                ri_fail(ctx, "%s: %s has invalid directory ID %#x", name, path, id);
            }
            // The slash is added only now, so the message above shows the bare path and the
            // children get a ready prefix.
            path[prefix_length + length] = '/';
            path[prefix_length + length + 1] = '\0';
            walk(w, id & 0xFFF, path, depth + 1);
            continue;
        }

        // Must precede the uses of file_id as an index into `named`, the allocation table and
        // `rows`.
        if (file_id >= w.file_count) {
            ri_fail(ctx, "%s: %s has file ID %u beyond the %zu-entry file table", name, path,
                    static_cast<unsigned>(file_id), static_cast<size_t>(w.file_count));
        }
        if (w.named[file_id] != 0) ri_fail(ctx, "%s: file ID %u is named twice", name, static_cast<unsigned>(file_id));
        const uint8_t* entry = w.source->allocation_table.data + 8 * file_id;
        const uint32_t start = ri_le32(entry);
        const uint32_t end = ri_le32(entry + 4);
        // `end` is exclusive, so equal values give an empty file.
        if (start > end || end > w.source->data.size) {
            ri_fail(ctx, "%s: %s spans %#x..%#x outside its %#zx data bytes", name, path, start, end,
                    static_cast<size_t>(w.source->data.size));
        }
        wrz_file_row& row = w.rows[file_id];
        std::memcpy(row.path, path, prefix_length + length + 1);
        row.data = w.source->data.data + start;
        row.size = end - start;
        w.named[file_id] = 1;
        ++w.named_count;
        ++file_id;
    }
}

}  // namespace

// Bitwise CRC-16 with the reflected polynomial 0xA001, starting at 0xFFFF and with no final
// inversion.
uint16_t wrz_crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

int wrz_header_valid(const uint8_t* image, uint64_t size) {
    // The minimum size also covers every header field that wrz_header reads after this check.
    if (image == nullptr || size < kMinImage) return 0;
    return wrz_crc16(image, kHeaderCrcOffset) == ri_le16(image + kHeaderCrcOffset) ? 1 : 0;
}

void wrz_header(ri_context* ctx, const uint8_t* image, uint64_t size, wrz_cartridge_header* out) {
    *out = wrz_cartridge_header{};
    if (wrz_header_valid(image, size) == 0) ri_fail(ctx, "not a Halvern WZ ROM (header checksum does not match)");
    header_text(ctx, image, 12, "title", out->title);
    header_text(ctx, image + 0x0C, 4, "game code", out->game_code);
    // header_text accepts shorter texts, but the game code must fill its field.
    if (std::strlen(out->game_code) != 4) ri_fail(ctx, "WZ header game code is shorter than four characters");
    out->version = image[0x1E];
    // Offsets and sizes are copied unchecked; wrz_rom_fs tests them against the image.
    out->name_table_offset = ri_le32(image + 0x40);
    out->name_table_size = ri_le32(image + 0x44);
    out->allocation_table_offset = ri_le32(image + 0x48);
    out->allocation_table_size = ri_le32(image + 0x4C);
}

wrz_file_table* wrz_rom_fs(wrz_file_table* out, ri_context* ctx, const uint8_t* image, uint64_t size,
                           const wrz_cartridge_header* header) {
    // Subtracting avoids an overflowing sum: with size 100, offset 90 and length 20, the test is
    // 20 <= 10 and fails.
    const auto fits = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    if (!fits(header->name_table_offset, header->name_table_size) ||
        !fits(header->allocation_table_offset, header->allocation_table_size)) {
        ri_fail(ctx, "ROM: filesystem tables lie outside the %#zx-byte image", static_cast<size_t>(size));
    }
    // The data span is the whole image, so file offsets count from its start; in an archive they
    // count from the GMIF body.
    const wrz_fs_source source{"ROM",
                               {image + header->name_table_offset, header->name_table_size},
                               {image + header->allocation_table_offset, header->allocation_table_size},
                               {image, size}};
    wrz_build_table(ctx, source, 0, out);
    return out;
}

// `source` is needed only during the call, but the bytes it points to must outlive the table.
void wrz_build_table(ri_context* ctx, const wrz_fs_source& source, int allow_anonymous, wrz_file_table* out) {
    *out = wrz_file_table{};
    const uint64_t table_size = source.allocation_table.size;
    if (table_size > WRZ_MAX_FILES * 8 || table_size % 8 != 0) {
        ri_fail(ctx, "%s: file table of %zu bytes is not 8-byte entries under %u files", source.name,
                static_cast<size_t>(table_size), static_cast<unsigned>(WRZ_MAX_FILES));
    }
    const uint64_t file_count = table_size / 8;
    // The u16 at +6 of the root's record holds the number of directories. The test below ensures
    // that all their records lie inside the table.
    const uint32_t directory_count = ri_get_u16(ctx, source.name_table.data, source.name_table.size, 6);
    if (directory_count < 1 || directory_count > WRZ_MAX_DIRECTORIES ||
        uint64_t{8} * directory_count > source.name_table.size) {
        ri_fail(ctx, "%s: invalid directory count %u", source.name, directory_count);
    }

    // At least one slot, so an empty file table still gets real buffers.
    const uint64_t slots = file_count > 0 ? file_count : 1;
    ri_buffer* rows = ri_buf_zero(ctx, slots * sizeof(wrz_file_row));
    ri_buffer* named = ri_buf_zero(ctx, slots);
    ri_buffer* seen = ri_buf_zero(ctx, directory_count);
    walk_state w{ctx,
                 &source,
                 file_count,
                 directory_count,
                 reinterpret_cast<wrz_file_row*>(rows->data),
                 named->data,
                 seen->data,
                 0};
    walk(w, 0, "", 0);

    // Runs only when the walk named nothing at all. If some files have names, the unnamed ones are
    // dropped below.
    if (allow_anonymous != 0 && file_count >= 1 && w.named_count == 0) {
        for (uint64_t i = 0; i < file_count; ++i) {
            const uint8_t* entry = source.allocation_table.data + 8 * i;
            const uint32_t start = ri_le32(entry);
            const uint32_t end = ri_le32(entry + 4);
            if (start > end || end > source.data.size) {
                ri_fail(ctx, "%s: file %zu spans %#x..%#x outside its data", source.name, static_cast<size_t>(i), start,
                        end);
            }
            wrz_file_row& row = w.rows[i];
            std::snprintf(row.path, sizeof row.path, "#%zu", static_cast<size_t>(i));
            row.data = source.data.data + start;
            row.size = end - start;
            w.named[i] = 1;
        }
    }

    // Moves named rows down over the gaps, keeping file ID order. With files 0 and 2 named, row 2
    // moves to slot 1 and the count is 2, so a row's index is no longer its file ID. `kept` never
    // passes `i`, so no unread row is overwritten.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < file_count; ++i) {
        if (w.named[i] == 0) continue;
        if (kept != i) w.rows[kept] = w.rows[i];
        ++kept;
    }
    ri_buf_free(ctx, named);
    ri_buf_free(ctx, seen);
    std::snprintf(out->name, sizeof out->name, "%s", source.name);
    out->rows = w.rows;
    out->count = kept;
    out->rows_buffer = rows;
}

// Exact, case-sensitive match on the full path. `out` may be null for a mere existence test and is
// left untouched on a miss.
int wrz_find(const wrz_file_table* table, const char* path, ri_bytes* out) {
    if (table == nullptr || path == nullptr) return 0;
    for (uint64_t i = 0; i < table->count; ++i) {
        if (std::strcmp(table->rows[i].path, path) != 0) continue;
        if (out != nullptr) *out = ri_bytes{table->rows[i].data, table->rows[i].size};
        return 1;
    }
    return 0;
}

// For required files: a miss is an error here, where wrz_find just returns 0.
ri_bytes wrz_file(ri_context* ctx, const wrz_file_table* table, const char* path) {
    ri_bytes view{};
    if (wrz_find(table, path, &view) == 0) ri_fail(ctx, "%s: missing %s", table->name, path);
    return view;
}

// Views taken from a decompressed archive end here, because they point into `decoded`. Rows of a
// cartridge or an uncompressed archive point into the caller's bytes, which are not freed.
void wrz_table_free(ri_context* ctx, wrz_file_table* table) {
    if (table == nullptr) return;
    ri_buf_free(ctx, table->rows_buffer);
    ri_buf_free(ctx, table->decoded);
    *table = wrz_file_table{};
}
