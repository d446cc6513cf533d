// The byte form of a small tree of mod roots, for the mod-folder scan's fuzz target and its
// seeds: records of [kind][name length][name][content length, 2 bytes little-endian][content].
// Kind bits 0-2: 0 a folder "<name>/mod.json" holding the content, 1 an archive "<name>.zip",
// 2 a plain file "<name>", 3 an empty folder, 4 a folder holding "<name>/readme.txt", 5 a link
// "<name>" to the content as a path. Bit 3 puts the record in the second root. Names are cut at
// the first "/" or NUL; a record that runs past the input ends the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct mod_tree_input_record {
    uint8_t kind = 0;
    std::string name;
    std::vector<uint8_t> content;
};

inline void mod_tree_input_append(std::vector<uint8_t>& out, const mod_tree_input_record& record) {
    out.push_back(record.kind);
    out.push_back(static_cast<uint8_t>(record.name.size()));
    out.insert(out.end(), record.name.begin(), record.name.begin() + static_cast<uint8_t>(record.name.size()));
    const size_t length = record.content.size() < 0xFFFF ? record.content.size() : 0xFFFF;
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), record.content.begin(), record.content.begin() + static_cast<ptrdiff_t>(length));
}

// At most `limit` records of the input.
inline std::vector<mod_tree_input_record> mod_tree_input_read(const uint8_t* data, size_t size, size_t limit) {
    std::vector<mod_tree_input_record> records;
    size_t at = 0;
    while (records.size() < limit && at + 2 <= size) {
        mod_tree_input_record r;
        r.kind = data[at];
        const size_t name_length = data[at + 1];
        at += 2;
        if (at + name_length + 2 > size) break;
        for (size_t i = 0; i < name_length; ++i) {
            const char c = static_cast<char>(data[at + i]);
            if (c == '/' || c == '\0') break;
            r.name.push_back(c);
        }
        at += name_length;
        const size_t length = data[at] | size_t(data[at + 1]) << 8;
        at += 2;
        if (at + length > size) break;
        r.content.assign(data + at, data + at + length);
        at += length;
        records.push_back(std::move(r));
    }
    return records;
}
