// Materials and textures of converted models: Kestin textures into the builder's texture slots
// (transparency classified, mirrored repetition baked into a doubled image), every material of a
// Kestin model into a MATS row with its texture animations, and the MTL1 material payload.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/kestin_animation.h"
#include "import_ferrow/kestin_model.h"
#include "import_ferrow/kestin_texture.h"

// The frame value of materials_at_frame that converts pattern animations as animations.
constexpr uint32_t FRRW_FRAME_ANIMATED = 0xFFFFFFFF;

frrw_texture_slot* frrw_texture(frrw_model_builder* b, const kestin_texture_set* set, const kestin_texture* texture,
                                const kestin_palette* palette, uint32_t mirror, const char* material_name);
void frrw_materials(frrw_model_builder* b, const kestin_model* model, const kestin_texture_set* set,
                    const kestin_srt_animation* srt, const kestin_pattern_animation* pattern, uint32_t sky);
void frrw_materials_at_frame(frrw_model_builder* b, const kestin_model* model, const kestin_texture_set* set,
                             const kestin_srt_animation* srt, const kestin_pattern_animation* pattern, uint32_t sky,
                             uint32_t frame);
// A 15-bit BGR colour as an RGBA word with alpha 255.
uint32_t frrw_rgb_word(uint32_t colour);
// The MTL1 payload: colour (ARGB), flags, and the image bytes when given.
ri_buffer* frrw_material_section(frrw_model_builder* b, uint32_t colour, uint32_t flags, const ri_buffer* image);
