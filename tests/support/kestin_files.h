// Kestin resource files for the Ferrow importer's tests, written field by field from their
// layout: dictionaries, TEX0 blocks and BTX0 texture files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One dictionary entry: a name of up to 16 characters and its entry bytes.
struct kestin_entry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A dictionary (revision 0) whose entries are entry_size bytes each (shorter ones are padded).
std::vector<uint8_t> kestin_dictionary_bytes(const std::vector<kestin_entry>& entries, uint32_t entry_size);

struct kestin_texture_spec {
    std::string name;
    uint32_t format = 3;
    uint32_t width_log = 0;  // width 8 << width_log
    uint32_t height_log = 0;
    bool transparent = false;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> indices;  // format 5 only
};

struct kestin_palette_spec {
    std::string name;
    std::vector<uint16_t> colours;  // BGR555
    std::optional<uint32_t> offset;  // forced byte offset into the palette region (a multiple of 8)
};

// A TEX0 block: textures' data packed 8-aligned in their regions, palettes likewise.
std::vector<uint8_t> kestin_tex0_block(const std::vector<kestin_texture_spec>& textures,
                                       const std::vector<kestin_palette_spec>& palettes);
// The common header with these blocks appended in order.
std::vector<uint8_t> kestin_file(const char* magic, uint32_t version, const std::vector<std::vector<uint8_t>>& blocks);
std::vector<uint8_t> kestin_btx_file(const std::vector<kestin_texture_spec>& textures,
                                     const std::vector<kestin_palette_spec>& palettes);

// An animation file (BCA0/JNT0, BTA0/SRT0, BTP0/PAT0): one block at offset 20 whose dictionary
// at file offset 28 lists the given animations' bodies, each placed 4-aligned after it.
std::vector<uint8_t> kestin_animation_file(const char* magic, const char* block_magic,
                                           const std::vector<kestin_entry>& animations);
