// Writes pack images for tests: valid ones laid out as the importer lays them out, and
// malformed ones where any header or directory field can be forced to a chosen value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct raw_pack_entry {
    uint32_t kind = 0;
    uint32_t content_id = 0;
    uint32_t version = 1;
    uint32_t flags = 3;
    std::vector<uint8_t> payload;
    uint32_t entry_word = 1;
    uint32_t reserved = 0;
    // Forced directory values; when unset the writer lays payloads out in directory order, 8-aligned.
    // A forced offset is stored as given; the payload bytes are written there (the image grows to
    // hold them) unless that lies before the end of the directory, in which case they are not written.
    // Following unforced payloads continue after the furthest payload written so far.
    std::optional<uint64_t> offset = std::nullopt;
    std::optional<uint64_t> size = std::nullopt;
};

struct raw_pack_options {
    // Forced header values; when unset the writer stores the correct ones.
    std::optional<uint16_t> format_version;
    std::optional<uint16_t> header_size;
    std::optional<uint32_t> marker;
    std::optional<uint64_t> file_size;
    std::optional<uint32_t> section_count;
    std::optional<uint32_t> entry_size;
    std::optional<uint64_t> directory_offset;  // entries are written there, or at 112 when it is below 112
    std::optional<uint64_t> reserved;          // header bytes 104..111
    bool magic_ok = true;
    uint64_t trailing_bytes = 0;  // extra zero bytes after the last payload
    bool compute_digests = true;  // false leaves both digests zero
};

// Builds a pack image; the digests are computed last, over the final bytes.
std::vector<uint8_t> raw_pack_write(const std::vector<raw_pack_entry>& entries, const raw_pack_options& options = {});

// Recomputes and stores both digests of an image (after a test changed bytes on purpose).
// Works on any image: directory entries and payload ranges outside it are clipped.
void raw_pack_fix_digests(std::vector<uint8_t>& image);

// The payload offset stored in directory entry `index`, or UINT64_MAX when the entry lies outside.
uint64_t raw_pack_payload_offset(const std::vector<uint8_t>& image, uint32_t index);
