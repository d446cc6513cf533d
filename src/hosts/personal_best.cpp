/*
 * Keeps a small text file of best times: five total-time rows in ascending order, then one row for
 * the best lap. Loading reads the whole file into memory, and parse checks it completely, key and
 * mod identity included, before any row reaches the caller. Updating loads the same file first,
 * inserts the new times, and rewrites the file only if a row changed. The record and tick-only
 * functions are thin layers over the two table functions and hand back row 0. A tick count of 0
 * stands for an empty row throughout.
 */
#include "hosts/personal_best.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/file_read.h"
#include "mods/mod_identity_record.h"
#include "mods/text_readers.h"

namespace {

constexpr size_t LINE_MAX_BYTES = ORVANE_PERSONAL_BEST_LINE_BUFFER - 1;  // with its line feed
// The longest well-formed file is eight full lines; anything longer is malformed anyway.
constexpr size_t FILE_LIMIT = 8 * LINE_MAX_BYTES;
// Bytes set aside for the formatted identity text; an update whose identity does not format into
// this fails before anything is written.
constexpr size_t IDENTITY_CAPACITY = 4096;

// The file reader hands back a raw buffer that is released with free, so unique_ptr's default
// delete would be the wrong match.
struct freed {
    void operator()(uint8_t* p) const { std::free(p); }
};

// The range 0x09 to 0x0D includes the line feed, so the line ending that next leaves on a line
// passes as trailing blank space.
bool blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Line-by-line reading of the bytes as a fixed line buffer would see them: a line longer than
// the buffer is malformed, never split.
struct line_reader {
    const char* p;
    const char* end;

    // 1 with the line (its line feed included when present), 0 at the end, -1 for an overlong line.
    int next(const char*& begin, const char*& stop) {
        // An empty file ends up here on the first call, and parse then reports it as invalid
        // because it wants a 1.
        if (p >= end) return 0;
        const char* q = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* line_end = q != nullptr ? q + 1 : end;
        // The line feed counts towards the limit. On -1 neither p nor the outputs move, so a
        // caller must stop rather than call again.
        if (static_cast<size_t>(line_end - p) > LINE_MAX_BYTES) return -1;
        begin = p;
        stop = line_end;
        p = line_end;
        return 1;
    }
};

// Advances p past the number, so calls can be chained along a line. The 0xFFFFFFFF bound makes the
// narrowing cast lossless, and value is left untouched on failure.
bool read_u32(const char*& p, const char* end, uint32_t& value) {
    uint64_t v = 0;
    if (orvane_text_u64(&p, end, 10, 0xFFFFFFFFu, &v) != 1) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool only_blank(const char* p, const char* end) {
    for (; p < end; ++p)
        if (!blank(*p)) return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the seven stored key words (0..5, then 7) into the scratch key.
bool read_key_words(const char*& p, const char* end, orvane_time_trial_record_key& key) {
    // Word 6 is skipped because it carries the driver, which the file stores separately: after the
    // key words in version 3, in each row from version 4 on.
    static constexpr int order[7] = {0, 1, 2, 3, 4, 5, 7};
    for (int w : order)
        if (!read_u32(p, end, key.words[w])) return false;
    return true;
}

// The digest token: 64 non-blank characters with only blanks after them to the line's end.
bool read_digest_token(const char* p, const char* end, const char*& digits) {
    while (p < end && blank(*p)) ++p;
    const char* q = p;
    while (q < end && !blank(*q)) ++q;
    // Only the length is checked here; whether the 64 characters are hex digits is settled later
    // in parse. digits points into the caller's text, not to a copy.
    if (q - p != 64 || !only_blank(q, end)) return false;
    digits = p;
    return true;
}

// Works on local rows and assigns table only on full success, so a refused file leaves the
// caller's table as it was. INVALID means malformed content; INCOMPATIBLE means an older version,
// or a well-formed file whose key or mods differ.
orvane_time_trial_store_status parse(const char* text, size_t size, const orvane_time_trial_record_key& expected,
                                     orvane_personal_best_table& table) {
    constexpr auto INVALID = ORVANE_TIME_TRIAL_STORE_INVALID;
    line_reader lines{text, text + size};
    const char* b = nullptr;
    const char* e = nullptr;
    if (lines.next(b, e) != 1) return INVALID;
    // The length test comes first so that memcmp stays inside a short first line.
    if (e - b < 7 || std::memcmp(b, "TOVA-PB", 7) != 0) return INVALID;
    const char* p = b + 7;
    uint32_t version = 0;
    if (!read_u32(p, e, version)) return INVALID;
    if (version == 1 || version == 2) return ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;
    if (version < 3 || version > 6) return INVALID;

    orvane_time_trial_record_key key{};
    orvane_personal_best_table rows{};
    const char* digits = nullptr;
    // Version 3 holds a single record in its header line: total, key words, driver, digest. It
    // becomes row 0, and the other rows stay empty.
    if (version == 3) {
        uint32_t total = 0;
        uint32_t driver = 0;
        if (!read_u32(p, e, total) || !read_key_words(p, e, key) || !read_u32(p, e, driver) ||
            !read_digest_token(p, e, digits))
            return INVALID;
        if (total == 0 || driver >= 8) return INVALID;
        key.words[6] = driver;
        rows.rows[0] = {total, driver, 0};
    } else {
        if (!read_key_words(p, e, key) || !read_digest_token(p, e, digits)) return INVALID;
        for (int r = 0; r < 6; ++r) {
            const char* lb = nullptr;
            const char* le = nullptr;
            if (lines.next(lb, le) != 1) return INVALID;
            auto& row = rows.rows[r];
            if (!read_u32(lb, le, row.ticks) || !read_u32(lb, le, row.driver)) return INVALID;
            // Version 4 rows have just two numbers, so roster_driver keeps its initial value;
            // versions 5 and 6 carry it as a third.
            if (version >= 5 && !read_u32(lb, le, row.roster_driver)) return INVALID;
            if (!only_blank(lb, le) || row.driver > 7 || row.roster_driver > 255) return INVALID;
            // An empty row must be empty throughout: "0 0 0" passes, "0 3 0" does not.
            if (row.ticks == 0 && (row.driver != 0 || row.roster_driver != 0)) return INVALID;
            // Rows 1 to 4 must follow a filled row that is no slower, so 100, 200, 200, 0, 0 is
            // accepted but 100, 0, 200 is not. Row 5 is the lap and is exempt, since a lap is
            // normally shorter than the totals above it.
            if (r >= 1 && r <= 4 && row.ticks != 0) {
                const auto& previous = rows.rows[r - 1];
                if (previous.ticks == 0 || previous.ticks > row.ticks) return INVALID;
            }
        }
        if (rows.rows[0].ticks == 0) return INVALID;
    }

    // Versions 3 to 5 have no identity line, so they are compared below as an identity with a
    // count of 0.
    orvane_mod_identity identity{ORVANE_MOD_IDENTITY_FORMAT, 0, {}};
    if (version == 6) {
        const char* lb = nullptr;
        const char* le = nullptr;
        // The line needs its line feed plus at least one character before it; the parser is given
        // the text without the line feed.
        if (lines.next(lb, le) != 1 || le - lb < 2 || le[-1] != '\n') return INVALID;
        if (orvane_mod_identity_parse(lb, static_cast<size_t>(le - 1 - lb), &identity) != 1 || identity.count == 0)
            return INVALID;
    }

    for (int i = 0; i < 32; ++i) {
        const int hi = hex_digit(digits[2 * i]);
        const int lo = hex_digit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return INVALID;
        // Two digits make one byte: "a7" gives 10 << 4 | 7, which is 167.
        key.content_digest[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // Anything after the last expected line makes the file malformed, even a blank line.
    if (lines.p != lines.end) return INVALID;

    if (orvane_time_trial_record_key_compatible(&key, &expected) != 1 ||
        orvane_mod_identity_equal(&identity, orvane_mod_identity_current()) != 1)
        return ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;
    table = rows;
    return ORVANE_TIME_TRIAL_STORE_OK;
}

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored, so longer output is cut to 159
    // characters. The longest use, the header numbers, needs at most 8 + 2 + 7 * 11 = 87.
    if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

}  // namespace

// Clears out_table before reading, so after any failure past the argument check it holds an empty
// table rather than stale rows.
orvane_time_trial_store_status orvane_personal_best_load_table(const char* path,
                                                               const orvane_time_trial_record_key* key,
                                                               orvane_personal_best_table* out_table) {
    if (path == nullptr || key == nullptr || out_table == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    *out_table = orvane_personal_best_table{};
    uint8_t* raw = nullptr;
    size_t size = 0;
    const orvane_file_read_status read = orvane_file_read_bounded(path, FILE_LIMIT, &raw, &size);
    // Takes ownership before the status checks so that each return frees the buffer. parse reads
    // from raw directly, which stays valid until this function returns.
    std::unique_ptr<uint8_t, freed> bytes(raw);
    if (read == ORVANE_FILE_READ_ABSENT) return ORVANE_TIME_TRIAL_STORE_MISSING;
    // Too large counts as invalid, not as an I/O error, and the difference matters: an update
    // replaces an invalid file but gives up on an I/O error.
    if (read == ORVANE_FILE_READ_TOO_LARGE || read == ORVANE_FILE_READ_INVALID_ARGUMENT)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    if (read != ORVANE_FILE_READ_OK) return ORVANE_TIME_TRIAL_STORE_IO_ERROR;
    return parse(reinterpret_cast<const char*>(raw), size, *key, *out_table);
}

orvane_time_trial_store_status orvane_personal_best_update_table(const char* path,
                                                                 const orvane_time_trial_record_key_block* key,
                                                                 uint32_t total_ticks, uint32_t lap_ticks,
                                                                 orvane_personal_best_table* out_table,
                                                                 uint32_t* out_new_best) {
    // The driver and roster limits match those in parse, so a row written here can be read back. A
    // lap_ticks of 0 is allowed and means no lap is offered.
    if (lap_ticks > total_ticks || total_ticks == 0 || path == nullptr || key == nullptr || out_table == nullptr ||
        out_new_best == nullptr || key->key.words[6] > 7 || key->roster_driver > 255)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    *out_new_best = 0;
    *out_table = orvane_personal_best_table{};

    orvane_personal_best_table table{};
    const orvane_time_trial_store_status loaded = orvane_personal_best_load_table(path, &key->key, &table);
    // A file that cannot be read may be there again later: it is left alone. One that reads but
    // does not parse, or holds another key or mods than its name carries, would refuse every
    // record from now on: it is kept aside and a fresh table begins.
    if (loaded == ORVANE_TIME_TRIAL_STORE_IO_ERROR) return loaded;
    const int damaged =
        loaded == ORVANE_TIME_TRIAL_STORE_INVALID || loaded == ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE ? 1 : 0;
    if (loaded != ORVANE_TIME_TRIAL_STORE_OK) table = orvane_personal_best_table{};

    const orvane_personal_best_row fresh{total_ticks, key->key.words[6], key->roster_driver};
    // Taken before the insertion, which may overwrite row 0; the new-best flag depends on the old
    // value.
    const uint32_t previous_best = table.rows[0].ticks;
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        // The strict comparison puts a tie behind the older run. Adding 200 to 100, 200, 300, 0, 0
        // stops at index 2 and gives 100, 200, 200, 300, 0.
        if (table.rows[i].ticks == 0 || table.rows[i].ticks > total_ticks) {
            // Shifts from the bottom up so that no row is overwritten before it is copied; in a
            // full table the slowest row drops out.
            for (int j = 4; j > i; --j) table.rows[j] = table.rows[j - 1];
            table.rows[i] = fresh;
            changed = true;
            break;
        }
    }
    if (lap_ticks != 0 && (table.rows[5].ticks == 0 || table.rows[5].ticks > lap_ticks)) {
        table.rows[5] = {lap_ticks, key->key.words[6], key->roster_driver};
        changed = true;
    }
    // Reached only after a successful load: an empty table always accepts the nonzero total, so a
    // missing or damaged file goes on to be written.
    if (!changed) {
        *out_table = table;
        return ORVANE_TIME_TRIAL_STORE_OK;
    }

    const orvane_mod_identity* identity = orvane_mod_identity_current();
    // Picks the lowest version that holds the data: 4 for plain rows, 5 once a row has a roster
    // driver, 6 when mods are present. A version 3 file is thus upgraded when a row changes.
    uint32_t version = 4;
    for (const auto& row : table.rows)
        if (row.roster_driver != 0) version = 5;
    auto identity_text = std::make_unique<char[]>(IDENTITY_CAPACITY);
    if (identity->count > 0) {
        version = 6;
        if (orvane_mod_identity_format(identity, identity_text.get(), IDENTITY_CAPACITY) == 0)
            return ORVANE_TIME_TRIAL_STORE_INVALID;
    }
    const auto& k = key->key;
    std::string text;
    // The field order must match read_key_words, with word 6 left out; the trailing space
    // separates the digest from the last number.
    append(text, "TOVA-PB %u %u %u %u %u %u %u %u ", version, k.words[0], k.words[1], k.words[2], k.words[3],
           k.words[4], k.words[5], k.words[7]);
    for (uint8_t byte : k.content_digest) append(text, "%02x", byte);
    text += '\n';
    for (const auto& row : table.rows) {
        if (version == 4) {
            append(text, "%u %u\n", row.ticks, row.driver);
        } else {
            append(text, "%u %u %u\n", row.ticks, row.driver, row.roster_driver);
        }
    }
    if (version == 6) {
        text += identity_text.get();
        text += '\n';
    }
    const orvane_time_trial_store_status written =
        orvane_time_trial_store_write_over(path, text.data(), text.size(), damaged);
    // The outputs are filled only after the write succeeds, so a failed write leaves an empty
    // table and a flag of 0.
    if (written != ORVANE_TIME_TRIAL_STORE_OK) return written;
    *out_table = table;
    *out_new_best = (previous_best == 0 || previous_best > total_ticks) ? 1 : 0;
    return ORVANE_TIME_TRIAL_STORE_OK;
}

orvane_time_trial_store_status orvane_personal_best_load_record(const char* path,
                                                                const orvane_time_trial_record_key* key,
                                                                orvane_personal_best_row* out_row) {
    if (out_row == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_personal_best_table table{};
    // Any failure leaves table empty, so out_row is then an empty row and can be copied without
    // testing the status.
    const orvane_time_trial_store_status status = orvane_personal_best_load_table(path, key, &table);
    *out_row = table.rows[0];
    return status;
}

orvane_time_trial_store_status orvane_personal_best_update_record(const char* path,
                                                                  const orvane_time_trial_record_key_block* key,
                                                                  uint32_t total_ticks, orvane_personal_best_row* out_row,
                                                                  uint32_t* out_new_best) {
    if (out_row == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_personal_best_table table{};
    const orvane_time_trial_store_status status =
        orvane_personal_best_update_table(path, key, total_ticks, 0, &table, out_new_best);
    *out_row = table.rows[0];
    return status;
}

orvane_time_trial_store_status orvane_personal_best_load(const char* path, const orvane_time_trial_record_key* key,
                                                         uint32_t* out_ticks) {
    if (out_ticks == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_personal_best_row row{};
    // On success the ticks are nonzero, because parse refuses a file whose first row is empty; on
    // failure they come back as 0.
    const orvane_time_trial_store_status status = orvane_personal_best_load_record(path, key, &row);
    *out_ticks = row.ticks;
    return status;
}

orvane_time_trial_store_status orvane_personal_best_update(const char* path,
                                                           const orvane_time_trial_record_key_block* key,
                                                           uint32_t total_ticks, uint32_t* out_ticks,
                                                           uint32_t* out_new_best) {
    if (out_ticks == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_personal_best_row row{};
    const orvane_time_trial_store_status status =
        orvane_personal_best_update_record(path, key, total_ticks, &row, out_new_best);
    *out_ticks = row.ticks;
    return status;
}
