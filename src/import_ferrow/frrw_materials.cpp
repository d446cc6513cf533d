// Texture slots and material conversion of Kestin models.
#include "import_ferrow/frrw_materials.h"

#include <cstdio>
#include <cstring>

#include "import/image_encode.h"

// Slots are shared by the pointer triple texture, palette and mirror, so a repeated request
// returns the existing slot without decoding again. The same texture under another mirror value
// takes a slot of its own, because its baked image differs. Format 7 is the one format accepted
// without a palette.
frrw_texture_slot* frrw_texture(frrw_model_builder* b, const kestin_texture_set* set, const kestin_texture* texture,
                                const kestin_palette* palette, uint32_t mirror, const char* material_name) {
    ri_context* ctx = b->context;
    if (texture->format != 7 && palette == nullptr)
        ri_fail(ctx, "%s: material %s texture %s has no palette", b->name, material_name, texture->name);
    for (uint32_t i = 0; i < b->texture_count; ++i) {
        frrw_texture_slot& s = b->textures[i];
        if (s.texture == texture && s.palette == palette && s.mirror == mirror) return &s;
    }
    if (b->texture_count >= FRRW_TEXTURE_SLOTS) ri_fail(ctx, "%s: more than %u textures", b->name, FRRW_TEXTURE_SLOTS);
    frrw_texture_slot& s = b->textures[b->texture_count];
    s = {};
    s.texture_set = set;
    s.texture = texture;
    s.palette = palette;
    s.mirror = mirror;
    // The id joins the slot index with the model id by a plain OR, so model_id must keep the index
    // bits clear for the two to stay separable.
    s.texture_id = b->texture_count | b->model_id;
    const ri_buffer* argb = kestin_texture_argb(ctx, set, texture, palette);
    const uint64_t w = texture->width, h = texture->height;
    // Alpha is byte 3 of each decoded pixel. Both marks can be set by one image: fully clear
    // pixels give has_transparent and partial ones has_translucent. They later choose between
    // alpha test and blending.
    for (uint64_t i = 0; i < w * h; ++i) {
        const uint32_t alpha = argb->data[4 * i + 3];
        if (alpha == 0) s.has_transparent = 1;
        if (alpha != 0 && alpha != 255) s.has_translucent = 1;
    }
    // Bit 0 of mirror doubles the width and bit 1 the height, so that plain repetition of the
    // doubled image shows the mirrored pattern.
    const uint64_t ow = (mirror & 1) ? w * 2 : w, oh = (mirror & 2) ? h * 2 : h;
    const ri_buffer* image = argb;
    if (mirror != 0) {
        ri_buffer* doubled = ri_buf_zero(ctx, ow * oh * 4);
        for (uint64_t y = 0; y < oh; ++y)
            for (uint64_t x = 0; x < ow; ++x) {
                // The second half runs backwards: with w = 4, x = 4 reads column 3 and x = 7 reads
                // column 0, so the edge column appears twice at the seam.
                const uint64_t sx = x < w ? x : 2 * w - 1 - x;
                const uint64_t sy = y < h ? y : 2 * h - 1 - y;
                std::memcpy(doubled->data + 4 * (y * ow + x), argb->data + 4 * (sy * w + sx), 4);
            }
        image = doubled;
    }
    s.image = ri_image_asset(ctx, static_cast<uint32_t>(ow), static_cast<uint32_t>(oh), image, 0, 0);
    // The count moves only after the slot is filled. The index used for texture_id above is the
    // count before this step.
    ++b->texture_count;
    return &s;
}

// Copying the top three bits of a channel into its low end makes the 8-bit range complete: 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Red sits in the lowest five bits of the
// input and in the top byte of the result, so 0x001F gives 0xFF0000FF.
uint32_t frrw_rgb_word(uint32_t colour) {
    const auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return expand(colour & 31) << 24 | expand((colour >> 5) & 31) << 16 | expand((colour >> 10) & 31) << 8 | 255;
}

ri_buffer* frrw_material_section(frrw_model_builder* b, uint32_t colour, uint32_t flags, const ri_buffer* image) {
    ri_context* ctx = b->context;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "MTL1", 4);
    // A missing image is written as length 0, so the three header words are present either way.
    const uint64_t length = image != nullptr ? image->length : 0;
    if (length > UINT32_MAX) ri_fail(ctx, "%s: material image exceeds 4 GiB", b->name);
    ri_words(ctx, out, 3, colour, flags, static_cast<uint32_t>(length));
    if (image != nullptr) ri_put_buf(ctx, out, image);
    return out;
}

void frrw_materials(frrw_model_builder* b, const kestin_model* model, const kestin_texture_set* set,
                    const kestin_srt_animation* srt, const kestin_pattern_animation* pattern, uint32_t sky) {
    frrw_materials_at_frame(b, model, set, srt, pattern, sky, FRRW_FRAME_ANIMATED);
}

namespace {

// The conversion keeps these two exclusive: wherever blending is chosen, the alpha test bit is
// left out or cleared.
constexpr uint32_t FLAG_ALPHA_TEST = 0x10;
constexpr uint32_t FLAG_BLEND = 0x20;

// Texture set entries named by a material (or one of its pattern keys).
struct named_texture {
    const kestin_texture* texture;
    const kestin_palette* palette;
};

// A null set fails just like an unknown texture name. The returned palette is null only for format
// 7, which matches what frrw_texture accepts.
named_texture find_named(frrw_model_builder* b, const kestin_texture_set* set, const char* material,
                         const char* texture_name, const char* palette_name) {
    const kestin_texture* t = set != nullptr ? kestin_find_texture(set, texture_name) : nullptr;
    if (t == nullptr) ri_fail(b->context, "%s: material %s uses missing texture %s", b->name, material, texture_name);
    const kestin_palette* p = nullptr;
    if (t->format != 7) {
        p = kestin_find_palette(set, palette_name);
        if (p == nullptr) ri_fail(b->context, "%s: material %s uses missing palette %s", b->name, material, palette_name);
    }
    return {t, p};
}

// A mirrored axis has an image twice as long, so the same texel lies at half the relative
// coordinate. m00, m10 and u feed the horizontal axis, m01, m11 and v the vertical one. This must
// be applied to the static matrix and to every animation frame alike, or the two would disagree in
// scale.
void halve(kestin_texture_affine* a, uint32_t mirror) {
    if (mirror & 1) {
        a->m00 /= 2;
        a->m10 /= 2;
        a->u /= 2;
    }
    if (mirror & 2) {
        a->m01 /= 2;
        a->m11 /= 2;
        a->v /= 2;
    }
}

}  // namespace

// Each material becomes one MATS row plus a builder slot at the same index. With a fixed frame the
// pattern is resolved to a single texture and no pattern rows are written; with
// FRRW_FRAME_ANIMATED its keys are exported. Texture matrix animation is exported in both cases.
void frrw_materials_at_frame(frrw_model_builder* b, const kestin_model* model, const kestin_texture_set* set,
                             const kestin_srt_animation* srt, const kestin_pattern_animation* pattern, uint32_t sky,
                             uint32_t frame) {
    ri_context* ctx = b->context;
    const bool fixed = frame != FRRW_FRAME_ANIMATED;
    if (fixed && (pattern == nullptr || frame >= pattern->frame_count))
        ri_fail(ctx, "%s: fixed pattern frame %u is outside its resource", b->name, frame);
    for (uint32_t m = 0; m < model->material_count; ++m) {
        const kestin_material& mat = model->materials[m];
        // The row index is taken before the row exists, since the animation rows written below
        // already refer to it. Nothing may append to MATS until the end of this iteration.
        const uint32_t row = b->tables[FRRW_MATS].row_count;
        if (row >= b->material_capacity) ri_fail(ctx, "%s: more than %u materials", b->name, b->material_capacity);
        frrw_material_slot& slot = b->materials[row];
        slot = {};
        slot.material = &mat;
        slot.sky = sky;
        char name[128];
        std::snprintf(name, sizeof(name), "%s material %s", b->name, mat.name);

        const uint32_t poly = mat.polygon_attributes;
        const uint32_t alpha = (poly >> 16) & 31;
        if (alpha == 0) ri_fail(ctx, "%s draws wireframe polygons", name);
        // Bit 0 of faces stands for back faces and bit 1 for front faces: 0 draws nothing, 1 back
        // only, 3 both sides.
        const uint32_t faces = (poly >> 6) & 3;
        slot.draws_nothing = faces == 0;
        slot.back_only = faces == 1;
        const uint32_t tp = mat.texture_parameters;
        // An axis mirrors only when its repeat bit (16 or 17) and its flip bit (18 or 19) are both
        // set. For example 0x50000 gives mirror 1, while flip alone gives 0.
        const uint32_t mirror = (((tp >> 16) & 1) && ((tp >> 18) & 1) ? 1u : 0u) | (((tp >> 17) & 1) && ((tp >> 19) & 1) ? 2u : 0u);
        slot.mirror = mirror;

        const kestin_pattern_material* keyed = nullptr;
        if (pattern != nullptr)
            for (uint32_t i = 0; i < pattern->material_count && keyed == nullptr; ++i)
                if (std::strcmp(pattern->materials[i].name, mat.name) == 0) keyed = &pattern->materials[i];
        const char* texture_name = mat.texture_name;
        const char* palette_name = mat.palette_name;
        // The last listed key at or before the frame wins, which relies on keys in ascending
        // order: with keys at 0, 10 and 20, frame 12 takes the key at 10. If no key qualifies, the
        // material's own texture stays.
        if (keyed != nullptr && fixed) {
            for (uint32_t k = 0; k < keyed->key_count; ++k) {
                if (keyed->keys[k].frame >= pattern->frame_count) ri_fail(ctx, "%s pattern key lies past the animation", name);
                if (keyed->keys[k].frame <= frame) {
                    texture_name = keyed->keys[k].texture;
                    palette_name = keyed->keys[k].palette;
                }
            }
        }

        uint32_t texture_id = 0xFFFFFFFF;
        uint32_t flags = alpha < 31 ? FLAG_BLEND : 0;
        if (texture_name[0] != 0) {
            const named_texture n = find_named(b, set, mat.name, texture_name, palette_name);
            const frrw_texture_slot* s = frrw_texture(b, set, n.texture, n.palette, mirror, mat.name);
            texture_id = s->texture_id;
            // Polygon alpha below 31 forces blending whatever the texture holds. Partial alpha in
            // the texture does the same, and alpha test is enough when pixels are either clear or
            // opaque.
            if (alpha < 31 || s->has_translucent)
                flags = FLAG_BLEND;
            else if (s->has_transparent)
                flags = FLAG_ALPHA_TEST;
        }
        const uint32_t source = tp >> 30;
        if (source == 2 || source == 3) ri_fail(ctx, "%s generates texture coordinates from normals or positions", name);

        const kestin_srt_material* animated = nullptr;
        if (srt != nullptr)
            for (uint32_t i = 0; i < srt->material_count && animated == nullptr; ++i)
                if (std::strcmp(srt->materials[i].name, mat.name) == 0) animated = &srt->materials[i];
        // In this fixed-point form 4096 is 1.0, so this is unit scale, sine 0, cosine 1 and no
        // shift.
        const kestin_texture_srt identity{4096, 4096, 0, 4096, 0, 0};
        const kestin_texture_srt own{mat.scale_s, mat.scale_t, mat.rotation[0], mat.rotation[1], mat.translate_s,
                                     mat.translate_t};
        kestin_texture_affine affine;
        // The material's own transform is used only if texture coordinates are transformed and no
        // animation drives them. An animated material stores the identity here, as its frames
        // carry the full transform.
        kestin_texture_matrix(ctx, model->texture_matrix_mode, source == 0 || animated != nullptr ? &identity : &own,
                              &affine, name);
        halve(&affine, mirror);
        const int32_t terms[6] = {affine.m00, affine.m01, affine.m10, affine.m11, affine.u, affine.v};
        std::memcpy(slot.texture_matrix, terms, sizeof(terms));

        if (animated != nullptr) {
            // Frames are appended back to back, so the first row and the frame count are enough
            // for the TXAN row to find them. Its second word is 0 for matrix animations and 1 for
            // texture patterns.
            const uint32_t first = b->tables[FRRW_TXSR].row_count;
            for (uint32_t e = 0; e < srt->frame_count; ++e) {
                kestin_texture_affine f;
                kestin_texture_matrix(ctx, model->texture_matrix_mode, &animated->frames[e], &f, name);
                halve(&f, mirror);
                const uint32_t words[6] = {static_cast<uint32_t>(f.m00), static_cast<uint32_t>(f.m01),
                                           static_cast<uint32_t>(f.m10), static_cast<uint32_t>(f.m11),
                                           static_cast<uint32_t>(f.u), static_cast<uint32_t>(f.v)};
                frrw_words(b, FRRW_TXSR, words, 6);
            }
            const uint32_t txan[8] = {row, 0, srt->frame_count, first, srt->frame_count, 0, 0, 0};
            frrw_words(b, FRRW_TXAN, txan, 8);
        }

        const bool unlit = (poly & 15) == 0;
        if (faces == 3) flags |= 4;
        if (unlit) flags |= 8;
        // The two repeat bits land in flag bits 0 and 1. Mirrored axes keep theirs, because the
        // doubled image has to repeat.
        flags |= (tp >> 16) & 3;

        if (keyed != nullptr && !fixed) {
            const uint32_t first = b->tables[FRRW_TXPT].row_count;
            for (uint32_t k = 0; k < keyed->key_count; ++k) {
                const kestin_pattern_key& key = keyed->keys[k];
                if (key.frame >= pattern->frame_count) ri_fail(ctx, "%s pattern key lies past the animation", name);
                const named_texture n = find_named(b, set, mat.name, key.texture, key.palette);
                const frrw_texture_slot* s = frrw_texture(b, set, n.texture, n.palette, mirror, mat.name);
                // One set of flags serves all keys, so it only moves towards the stronger mode: a
                // single translucent key texture switches the whole material to blending, and
                // later keys cannot undo that.
                if (!(flags & FLAG_BLEND)) {
                    if (s->has_translucent)
                        flags = (flags & ~FLAG_ALPHA_TEST) | FLAG_BLEND;
                    else if (s->has_transparent)
                        flags |= FLAG_ALPHA_TEST;
                }
                const uint32_t words[2] = {key.frame, s->texture_id};
                frrw_words(b, FRRW_TXPT, words, 2);
            }
            // Here the fifth word counts keys, not frames, as the pattern stores changes only.
            const uint32_t txan[8] = {row, 1, pattern->frame_count, first, keyed->key_count, 0, 0, 0};
            frrw_words(b, FRRW_TXAN, txan, 8);
        }

        const uint32_t alpha8 = (alpha << 3) | (alpha >> 2);
        const bool fog = b->fog_enabled != 0 && !sky && ((poly >> 15) & 1);
        uint32_t base = 0xFFFFFF00 | alpha8;
        uint32_t emission = 0x000000FF;
        uint32_t first_property = 0, property_count = 0;
        // Unlit materials without fog need no property rows of their own. Sky materials share the
        // two rows at sky_property, and since fog excludes sky they always take this branch.
        if ((unlit || sky) && !fog) {
            if (sky) {
                first_property = b->sky_property;
                property_count = 2;
            }
        } else {
            // The start is read before any property is added, because a material's properties must
            // form one unbroken run: two rows when lit, one for fog, three for both.
            first_property = b->tables[FRRW_PROP].row_count;
            if (!unlit && !sky) {
                base = (frrw_rgb_word(mat.diffuse_ambient & 0x7FFF) & 0xFFFFFF00) | alpha8;
                emission = frrw_rgb_word((mat.specular_emission >> 16) & 0x7FFF);
                frrw_property(b, "tova:lit", FRRW_PROP_BOOL, 1, 0);
                frrw_property(b, "tova:ambient", FRRW_PROP_INT, frrw_rgb_word((mat.diffuse_ambient >> 16) & 0x7FFF), 0);
                property_count = 2;
            }
            if (fog) {
                frrw_property(b, "tova:fog", FRRW_PROP_BOOL, 1, 0);
                ++property_count;
            }
        }
        const uint32_t mats[12] = {texture_id, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, base, emission,
                                   0, 0x10000, 0x8000, flags, first_property, property_count};
        // Appending the row last makes the index taken at the top of the iteration valid and moves
        // the next material on to a new slot.
        frrw_words(b, FRRW_MATS, mats, 12);
    }
}
