// Synthetic Ferrow cartridges, written from the published layouts: the header with its CRC-16,
// the cartridge and archive file systems (name and allocation tables), QOBX archives, LZ77
// streams (literal-only, or with hand-made run references) and BMG message files, plus the
// files an import's inventory reads. No byte comes from a real cartridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ferrow_file {
    std::string path;  // '/'-separated; every folder on the way becomes a directory
    std::vector<uint8_t> bytes;
};

// A file system's two tables and its data; allocation offsets start at data_base.
struct ferrow_fs {
    std::vector<uint8_t> name_table;
    std::vector<uint8_t> allocation_table;
    std::vector<uint8_t> data;
};
ferrow_fs ferrow_fs_build(const std::vector<ferrow_file>& files, uint32_t data_base);

// A QOBX archive of the files (uncompressed); its chunks as the layout orders them.
std::vector<uint8_t> ferrow_qobx(const std::vector<ferrow_file>& files);
// A QOBX archive from raw tables (the allocation table holds 8-byte entries).
std::vector<uint8_t> ferrow_qobx_raw(const std::vector<uint8_t>& allocation_table,
                                     const std::vector<uint8_t>& name_table, const std::vector<uint8_t>& data);

// An LZ77 stream of the given type holding every byte as a literal. With extended_size the
// 24-bit size field is 0 and the size follows as a u32.
std::vector<uint8_t> ferrow_lz77_literal(const std::vector<uint8_t>& bytes, uint8_t type, bool extended_size = false);
// A type-0x11 stream that codes each run of one repeated byte as references of distance 1 (the
// long forms where a run allows), the rest as literals.
std::vector<uint8_t> ferrow_lz77_runs(const std::vector<uint8_t>& bytes);

// One message's UTF-16LE units with its terminating 0 unit.
std::vector<uint8_t> ferrow_message(const std::u16string& text);
// A BMG file ("MESGbmg1", UTF-16) of raw messages (each with its own terminator).
std::vector<uint8_t> ferrow_bmg(const std::vector<std::vector<uint8_t>>& messages);

// Writes the header CRC-16 at 0x15E over bytes 0x000..0x15D.
void ferrow_set_header_crc(std::vector<uint8_t>& image);
// A cartridge image: header (title, game code, table offsets, used size = image size), the
// file system at 0x200 and the files from 0x8000 on.
std::vector<uint8_t> ferrow_cartridge(const std::vector<ferrow_file>& files, const std::string& title = "FERROW",
                                      const std::string& code = "RWPE");

// The SHA-1 (hex) of the image's payload that the identity check hashes: 0x8000 up to the
// used size in the header.
std::string ferrow_image_digest(const std::vector<uint8_t>& image);

// The folder of course i (0..37) in the import's order.
const char* ferrow_course_folder(size_t i);

// The contents an import's inventory and group 2 read, each replaceable before writing.
struct ferrow_content {
    std::vector<std::vector<uint8_t>> common;       // "common.bmg": 83 messages
    std::vector<std::vector<uint8_t>> kart_select;  // "kart_select.bmg": 42 messages
    std::vector<uint8_t> item_slots;                // "Item/ItemSlotList.dat"
    std::vector<uint8_t> rank_points;               // "rankpoint.rpt"
    uint64_t course_archive_size = 0;               // 0: small; else each course archive decodes to this size
};
// Names: cups "Cup 0".."Cup 7", courses "Course 0".. (course 0 "PLR " + badge glyphs + "Ring"),
// drivers "Driver 0"..; karts "Kart 6".."Kart 41"; nine item tables (places x 18 items) whose
// odds of item k at place p are k + p + 1 (item 17: 0); rank points 15, 12, 10, 8, 6, 4, 2, 1.
ferrow_content ferrow_content_default();
// Every file the inventory reads (course archives as LZ77 type 0x11 with run references).
std::vector<ferrow_file> ferrow_inventory_files(const ferrow_content& content);
// One item slot list table: places x 18 odds, item by item.
std::vector<uint8_t> ferrow_slot_table(uint8_t places, const std::vector<uint8_t>& odds);
