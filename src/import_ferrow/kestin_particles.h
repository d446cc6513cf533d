// Kestin particle files ("SPL 12_1"): the emitter table and the texture bank, read only as far
// as the effect set needs (each emitter's colour, alpha, texture and repeat), and an emitter's
// texture repeated (and mirrored) into one image.
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/kestin_texture.h"

constexpr uint32_t KESTIN_SPA_MAX_EMITTERS = 256;
constexpr uint32_t KESTIN_SPA_MAX_TEXTURES = 64;

struct kestin_spa_emitter {
    uint32_t colour;  // 15-bit BGR
    uint32_t alpha;   // 0..31
    uint32_t texture;
    uint32_t repeat_s, repeat_t;  // shifts
};

struct kestin_spa {
    const char* name;
    kestin_spa_emitter* emitters;
    uint32_t emitter_count;
    kestin_texture_set textures;               // "spa texture %u" with palette "spa palette %u"
    uint32_t mirror[KESTIN_SPA_MAX_TEXTURES];  // bit 0 mirrored in S, bit 1 in T
};

kestin_spa* kestin_spa_read(kestin_spa* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name);
// ARGB pixels of the emitter's texture repeated by its shifts.
ri_buffer* kestin_spa_emitter_argb(ri_context* ctx, const kestin_spa* view, uint32_t emitter, uint32_t* width,
                                   uint32_t* height);
// The emitter's colour as ARGB with its alpha widened to 8 bits.
uint32_t kestin_spa_emitter_colour(const kestin_spa* view, uint32_t emitter);
