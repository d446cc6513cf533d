// A C3D1 table editor for tests: a course payload read into editable tables, where any row of any
// table (also ZONE, OBJS, CAMR, TXAN/TXSR/TXPT, VCOL and UV2S, which the workshop writer never
// emits) can be changed, added or dropped, strings and keyed properties added, and the result
// written back into a pack through raw_pack_write. Variants of a course are made with it, never
// by patching bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "support/raw_pack.h"

struct c3d_table {
    uint32_t tag = 0;
    uint32_t stride = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
    // Forced directory values; unset ones are written as laid out.
    std::optional<uint32_t> offset;
    std::optional<uint32_t> rows;
};

struct c3d_course {
    uint32_t course_id = 0;
    std::vector<c3d_table> tables;        // in directory order
    std::map<uint32_t, uint32_t> header;  // forced header words (word index -> value)

    c3d_table* find(const char* tag);
    // The table with this tag, appended with its known stride (required tables flagged 1) when absent.
    c3d_table& table(const char* tag);
    void drop_table(const char* tag);
    uint32_t rows(const char* tag);
    uint32_t word(const char* tag, uint32_t row, uint32_t word);
    void set_word(const char* tag, uint32_t row, uint32_t word, uint32_t value);
    // Appends a row of words (zero-filled to the stride); the new row's index.
    uint32_t add_row(const char* tag, std::initializer_list<uint32_t> words);
    uint32_t add_row(const char* tag, const std::vector<uint32_t>& words);
    void drop_row(const char* tag, uint32_t row);
    // Appends a zero-terminated string to STRS; its offset.
    uint32_t add_string(const std::string& text);
    // Appends a PROP row; its index.
    uint32_t add_property(const std::string& key, uint32_t type, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0);
    // Gives row `row` of `tag` (span at words span_word, span_word + 1) a property: its span is
    // copied to the end of PROP and the new property appended after it.
    uint32_t add_row_property(const char* tag, uint32_t row, uint32_t span_word, const std::string& key,
                              uint32_t type, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0);
    uint32_t add_meta_property(const std::string& key, uint32_t type, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0);
    // The PROP index of the last property with this key in META's span, or UINT32_MAX.
    uint32_t meta_property(const std::string& key);
};

c3d_course c3d_read(const uint8_t* payload, uint64_t size, uint32_t course_id);
std::vector<uint8_t> c3d_write(const c3d_course& course);

// The sections of an opened pack as raw entries, in directory order.
std::vector<raw_pack_entry> c3d_pack_entries(const orvane_asset_pack& pack);
raw_pack_entry* c3d_entry(std::vector<raw_pack_entry>& entries, uint32_t kind, uint32_t content_id);
// Reads the course section of `course_id` from entries.
c3d_course c3d_course_of(std::vector<raw_pack_entry>& entries, uint32_t course_id);
// Stores the course back into its kind-99 entry.
void c3d_store(std::vector<raw_pack_entry>& entries, const c3d_course& course);

// A pack image and its opened view.
struct c3d_pack {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
    int status = -1;
};
// Stand-ins of the sections a converted course names but other converters write: the sound set
// (kind 114, version 3), the effect set and a 16-byte song of `song_kind`.
void c3d_add_named_sections(std::vector<raw_pack_entry>& entries, uint32_t sound_set, uint32_t fx_set,
                            uint32_t song_kind, uint32_t song);
// Writes the entries through raw_pack_write and opens the result (the view borrows `bytes`).
void c3d_pack_build(const std::vector<raw_pack_entry>& entries, c3d_pack& out);
// The validation line of the pack, or "" when it validates.
std::string c3d_pack_check(const orvane_asset_pack& view);

// For fuzz targets: rewrites PROP rows of an opened course in place, 16 input bytes a row (slot,
// type, three value words). Strings become one of `strings` (STRS offsets), booleans 0 or 1,
// object and route references 0; section references keep their kind and id words only when
// `keep_sections`, else their kind is 0.
void c3d_fuzz_properties(uint8_t* rows, uint32_t slots, const std::vector<uint32_t>& strings, const uint8_t* data,
                         size_t size, bool keep_sections);
