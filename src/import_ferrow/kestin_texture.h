// Kestin resource files (the handheld's 3D art): the common header, the name dictionary, and
// TEX0 texture blocks with every texture format decoded into ARGB. All views borrow the file's
// bytes; arrays live in import buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

struct kestin_dictionary {
    uint32_t count;
    uint32_t entry_size;
    uint64_t entry_offset;  // relative to the data the dictionary was read from
    uint64_t name_offset;
};

struct kestin_texture {
    char name[17];
    uint32_t format;
    uint32_t width, height;
    uint32_t colour0_transparent;
    const uint8_t* texels;
    uint64_t texels_size;
    const uint8_t* indices;  // format 5 only
    uint64_t indices_size;
};

struct kestin_palette {
    char name[17];
    const uint8_t* colours;
    uint64_t colours_size;
};

struct kestin_texture_set {
    const char* name;  // file name used in messages
    kestin_texture* textures;
    uint32_t texture_count;
    kestin_palette* palettes;
    uint32_t palette_count;
};

namespace kestin {

// Checks the common header of one file: magic, byte order, version, header size.
void header(ri_context* ctx, const uint8_t* data, uint64_t size, const char* magic, uint32_t version,
            const char* name);
// Reads the dictionary at offset; label names it in messages ("texture", "palette", ...).
void dict(kestin_dictionary* out, ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset,
          const char* name, const char* label);
// Name `index` (16 bytes at name_offset) as text of at most 16 characters.
void dict_name(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t name_offset, uint32_t index,
               char out[17]);
// The first u32 of entry `index`.
uint32_t dict_word(ri_context* ctx, const uint8_t* data, uint64_t size, const kestin_dictionary& d, uint32_t index);
// One TEX0 block of a texture or model file.
void tex0(kestin_texture_set* out, ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t block,
          const char* name);

}  // namespace kestin

// A BTX0 texture file.
kestin_texture_set* kestin_btx(kestin_texture_set* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                               const char* name);
// Exact (case-sensitive) name lookups; null when absent.
const kestin_texture* kestin_find_texture(const kestin_texture_set* set, const char* name);
const kestin_palette* kestin_find_palette(const kestin_texture_set* set, const char* name);
// A new buffer of width x height 0xAARRGGBB pixels, row-major, little-endian.
ri_buffer* kestin_texture_argb(ri_context* ctx, const kestin_texture_set* set, const kestin_texture* texture,
                               const kestin_palette* palette);
