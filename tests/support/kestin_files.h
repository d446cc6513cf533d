// Kestin resource files for the Ferrow importer's tests, written field by field from their
// layout: dictionaries, TEX0 blocks and BTX0 texture files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import_ferrow/frrw_builder.h"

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
    std::vector<uint16_t> colours;   // BGR555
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

// A joint animation body ("J\0AC"): pivot records at 32, basis records at 64, tracks from 96.
std::vector<uint8_t> kestin_joint_body(const std::vector<std::vector<uint8_t>>& tracks, const std::vector<uint8_t>& pivots,
                                       const std::vector<uint8_t>& bases, uint32_t frames = 4, uint32_t flags = 0);

// A texture SRT animation file whose one material holds constant scale 1.0, rotation 0 and
// translation 0 over `frames` frames.
std::vector<uint8_t> kestin_srt_file(const std::string& material, uint32_t frames);
// A texture pattern animation file whose one material has one key at frame 0 naming texture
// "tex" and palette "pal".
std::vector<uint8_t> kestin_pattern_file(const std::string& material, uint32_t frames);

struct kestin_material_spec {
    std::string name;
    uint32_t diffuse_ambient = 0;
    uint32_t specular_emission = 0;
    uint32_t polygon_attributes = 0;
    uint32_t texture_parameters = 0;
    uint32_t flags = 0x0E;  // bits 1-3 leave out scale, rotation, translation
    uint32_t width = 0, height = 0;
    std::vector<int32_t> transform;  // the values that the flags leave in, in order
};

struct kestin_pairing {
    std::string name;  // texture or palette name
    std::vector<uint8_t> materials;
};

struct kestin_model_spec {
    std::string name = "model";
    uint32_t texture_matrix_mode = 0;
    int32_t position_scale = 4096;
    std::vector<kestin_entry> nodes;  // name and node data
    std::vector<uint8_t> commands;    // render commands
    std::vector<kestin_material_spec> materials;
    std::vector<kestin_pairing> texture_pairs, palette_pairs;
    std::vector<kestin_entry> shapes;  // name and display list
};

// Node data: flags, then translation (unless bit 0), 3x3 rotation (unless bit 1 or 3), scale
// (unless bit 2); the pivot form (bit 3) takes `pivot` as its A, B.
std::vector<uint8_t> kestin_node_bytes(uint32_t flags, const std::vector<int32_t>& translation,
                                       const std::vector<int16_t>& rotation, const std::vector<int32_t>& scale);
// A display list: packed words of four command bytes followed by their parameters.
std::vector<uint8_t> kestin_display_list(const std::vector<std::pair<uint8_t, std::vector<uint32_t>>>& commands);
std::vector<uint8_t> kestin_model_bytes(const kestin_model_spec& model);
// A BMD0 file of these models, with a TEX0 block when `texture_block` is not empty.
std::vector<uint8_t> kestin_bmd_file(const std::vector<kestin_model_spec>& models,
                                     const std::vector<uint8_t>& texture_block = {});

// The rows of one builder table as words.
std::vector<std::vector<uint32_t>> frrw_table_rows(const frrw_model_builder& b, uint32_t table);
