// Kestin animations: joint animations (BCA0) sampled per node and frame, texture SRT animations
// (BTA0) expanded to one record per frame, texture pattern animations (BTP0), and the texture
// transform as a 16.16 texture matrix. All arithmetic is integer, transforms in 4.12.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

struct kestin_joint_animation {
    char name[17];
    const char* file_name;
    const uint8_t* data;  // the animation's view: from its start to the end of the file
    uint64_t size;
    uint32_t frame_count;
    uint32_t track_count;
};

struct kestin_texture_srt {
    int32_t scale_s, scale_t;
    int32_t sine, cosine;
    int32_t translate_s, translate_t;
};

struct kestin_srt_material {
    char name[17];
    kestin_texture_srt* frames;  // frame_count records
};

struct kestin_srt_animation {
    uint32_t frame_count;
    uint32_t mode;
    kestin_srt_material* materials;
    uint32_t material_count;
};

struct kestin_pattern_key {
    uint32_t frame;
    char texture[17];
    char palette[17];
};

struct kestin_pattern_material {
    char name[17];
    kestin_pattern_key* keys;
    uint32_t key_count;
};

struct kestin_pattern_animation {
    uint32_t frame_count;
    kestin_pattern_material* materials;
    uint32_t material_count;
};

struct kestin_texture_affine {
    int32_t m00, m01, m10, m11;  // 16.16
    int32_t u, v;
};

// A node's local transform in 4.12: translation, 3x3 rotation rows, scale.
struct kestin_transform {
    int64_t translation[3];
    int64_t rotation[9];
    int64_t scale[3];
};

// The product of two 4.12 values rounded half away from zero; wide so that no input overflows.
// a - b and a + b as the two's-complement words wrap: equal to the plain sums wherever those fit.
// Vectors that could not be normalised (components far beyond 2^31, only from damaged models)
// reach the cross products and the camera facing; their results must still be defined.
inline int64_t kestin_wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t kestin_wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline int64_t kestin_mul12(int64_t a, int64_t b) {
    const __int128 p = static_cast<__int128>(a) * b;
    return static_cast<int64_t>(p >= 0 ? (p + 2048) >> 12 : -((2048 - p) >> 12));
}

kestin_joint_animation* kestin_bca(kestin_joint_animation* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                                   const char* name);
kestin_srt_animation* kestin_bta(kestin_srt_animation* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                                 const char* name);
kestin_pattern_animation* kestin_btp(kestin_pattern_animation* out, ri_context* ctx, const uint8_t* data,
                                     uint64_t size, const char* name);

namespace kestin {

// One translation or scale channel at `offset` of the animation, sampled at frame; paired
// channels (scale) store two values per sample.
int64_t scalar(ri_context* ctx, const kestin_joint_animation* a, uint64_t offset, int constant, uint32_t frame,
               int paired);
// Rotation record `index` as 3x3 rows; 1 when it came from a basis record.
int rotation_sample(ri_context* ctx, const kestin_joint_animation* a, uint32_t index, int64_t out[9]);
// out = a x b, each product rounded to 4.12.
void cross(const int64_t a[3], const int64_t b[3], int64_t out[3]);
// A row scaled to length 1.0 (integer square root); a zero row stays zero.
void normalise(int64_t row[3]);
// The integer square root, rounded down.
uint64_t isqrt(uint64_t value);

}  // namespace kestin

// The transform of `node` at frame: 1 with *out set when the animation has a track for it.
int kestin_joint_transform(ri_context* ctx, const kestin_joint_animation* a, uint32_t node, uint32_t frame,
                           const kestin_transform* bind, kestin_transform* out);
// The texture transform as a 16.16 texture matrix under texture matrix mode 0 or 2.
void kestin_texture_matrix(ri_context* ctx, uint32_t mode, const kestin_texture_srt* srt, kestin_texture_affine* out,
                           const char* name);
