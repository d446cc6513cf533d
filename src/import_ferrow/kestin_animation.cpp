// Kestin joint, texture SRT and texture pattern animations.
#include "import_ferrow/kestin_animation.h"

#include <cstring>

#include "course3d_format/fixed_3d.h"
#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/kestin_texture.h"

namespace {

// The pivot table: for pivot p, the four cells receiving A, B, +-B, +-A.
constexpr uint8_t pivot_cells[9][4] = {{4, 5, 7, 8}, {3, 5, 6, 8}, {3, 4, 6, 7}, {1, 2, 7, 8}, {0, 2, 6, 8}, {0, 1, 6, 7}, {1, 2, 4, 5}, {0, 2, 3, 5}, {0, 1, 3, 4}};

// The one block of an animation file and its first dictionary entry's animation view.
struct animation_view {
    // Points into the caller's file bytes, not a copy. It stays null when `count` is 0, so callers
    // test `count` before they read through the view.
    const uint8_t* data;
    uint64_t size;
    char name[17];
    uint32_t count;
};

// Finds the first animation in a file: checks the file header and the single block at byte 20,
// reads the dictionary at byte 28, then follows entry 0's offset. The view runs on to the end of
// the file because no length is taken from the entry, so reads through it are bounded by the file,
// not by the animation.
animation_view open_block(ri_context* ctx, const uint8_t* data, uint64_t size, const char* name, const char* magic,
                          const char* block_magic) {
    kestin::header(ctx, data, size, magic, 1, name);
    // A header that passes can still end before the block magic.
    if (size < 24 || ri_le16(data + 14) != 1 || ri_le32(data + 16) != 20 || std::memcmp(data + 20, block_magic, 4) != 0)
        ri_fail(ctx, "%s: expected one %.4s block", name, block_magic);
    kestin_dictionary d;
    kestin::dict(&d, ctx, data, size, 28, name, "animation");
    animation_view v{};
    v.count = d.count;
    if (d.count == 0) return v;
    kestin::dict_name(ctx, data, size, d.name_offset, 0, v.name);
    // The entry's offset counts from the block, which starts at byte 20: a stored 0x40 puts the
    // animation at file byte 84. The sum is made in 64 bits so a huge offset cannot wrap past the
    // check below.
    const uint64_t start = uint64_t{kestin::dict_word(ctx, data, size, d, 0)} + 20;
    if (start > size) ri_fail(ctx, "data range outside source: %#zx+%#zx", static_cast<size_t>(start), size_t{0});
    v.data = data + start;
    v.size = size - start;
    return v;
}

// The result of `pick`: with `blend` 0 sample `k` is used alone, otherwise samples `k` and `k + 1`
// are mixed by `w0` and `w1`. The weights are not normalised; `scalar` divides by their sum, and
// `animated_rotation` leaves that to the row normalisation.
struct step_pick {
    uint32_t k;
    int blend;
    int64_t w0, w1;
};

// Steps 2 to 5 of channel sampling: the sample index and the blend weights.
step_pick pick(ri_context* ctx, const kestin_joint_animation* a, uint32_t curve, uint32_t frame) {
    // The top two bits give the step as a power of two: 0 stores every frame, 1 every second, 2
    // every fourth.
    const uint32_t step = curve >> 30;
    if (step == 3) ri_fail(ctx, "%s: %s uses an 8-frame curve step", a->file_name, a->name);
    const uint32_t last = (curve >> 16) & 0x1FFF;
    // Frames that fall on a stored sample need no blending. With step 2, frame 8 reads sample 2.
    if (step == 0 || (frame & ((1u << step) - 1)) == 0) return {frame >> step, 0, 1, 0};
    // Past `last` the samples are no longer thinned out, so they are read directly and never
    // blended. With step 2 and `last` 8, samples 0 to 2 cover frames 0, 4 and 8, and frames 9, 10
    // and 11 read samples 3, 4 and 5.
    if (frame > last) return {step == 1 ? (last >> 1) + 1 : (last >> 2) + (frame & 3), 0, 1, 0};
    const uint32_t k = frame >> step;
    if (step == 1) return {k, 1, 1, 1};
    // With four frames per sample the weights are quarters: frame 5 takes three parts of sample 1
    // and one part of sample 2, frame 6 equal parts, frame 7 one part to three.
    switch (frame & 3) {
        case 1: return {k, 1, 3, 1};
        case 2: return {k, 1, 1, 1};
        default: return {k, 1, 1, 3};
    }
}

// Reads sample `k` of a curve whose samples start at `offset` in the view. Bit 29 of the curve
// word selects 16-bit samples over 32-bit ones. For paired channels the stride doubles but just
// the first value of the pair is read, so sample 3 of a narrow paired curve lies 12 bytes in.
int64_t sample_at(ri_context* ctx, const kestin_joint_animation* a, uint32_t curve, uint32_t offset, uint32_t k,
                  int paired) {
    const bool narrow = (curve >> 29) & 1;
    const uint64_t stride = (narrow ? 2 : 4) * (paired ? 2 : 1);
    const uint64_t at = uint64_t{offset} + uint64_t{k} * stride;
    return narrow ? ri_get_i16(ctx, a->data, a->size, at) : ri_get_i32(ctx, a->data, a->size, at);
}

void identity(int64_t r[9]) {
    // Cells 0, 4 and 8 are the diagonal of the row-major 3x3, and 4096 is 1.0 in 4.12.
    for (int i = 0; i < 9; ++i) r[i] = (i % 4 == 0) ? 4096 : 0;
}

}  // namespace

namespace kestin {

// The fixed-point library's root: the same digits, without the steps above the value's top.
uint64_t isqrt(uint64_t value) { return orvane_fixed_3d_sqrt(value); }

// Scales by 4096 over the length, truncating toward zero: {3, 4, 0} has length 5 and becomes
// {2457, 3276, 0}. The input scale does not matter, which lets callers pass weighted sums without
// dividing them first.
void normalise(int64_t row[3]) {
    // Components beyond 2^31 cannot come from 16-bit rotation cells blended with small weights;
    // wide sums keep any input defined.
    unsigned __int128 sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<unsigned __int128>(static_cast<__int128>(row[i]) * row[i]);
    const uint64_t length = isqrt(sum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sum));
    // Leaves a zero row as it is and avoids dividing by zero.
    if (length == 0) return;
    for (int i = 0; i < 3; ++i)
        row[i] = static_cast<int64_t>(static_cast<__int128>(row[i]) * 4096 / static_cast<__int128>(length));
}

void cross(const int64_t a[3], const int64_t b[3], int64_t out[3]) {
    // All three results are held in locals before `out` is written, so `out` may overlap `a` or
    // `b`.
    const int64_t x = kestin_wrap_sub(kestin_mul12(a[1], b[2]), kestin_mul12(a[2], b[1]));
    const int64_t y = kestin_wrap_sub(kestin_mul12(a[2], b[0]), kestin_mul12(a[0], b[2]));
    const int64_t z = kestin_wrap_sub(kestin_mul12(a[0], b[1]), kestin_mul12(a[1], b[0]));
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Decodes one of two record kinds into nine row-major cells. The return value tells
// `animated_rotation` whether the third row was derived by a cross product (1) or stored through a
// pivot record (0), which decides how that row is finished.
int rotation_sample(ri_context* ctx, const kestin_joint_animation* a, uint32_t index, int64_t out[9]) {
    for (int i = 0; i < 9; ++i) out[i] = 0;
    // Bit 15 selects the 6-byte pivot records, whose table offset is at byte 12 of the view; the
    // low 15 bits are the record number. Index 0x8003 is thus pivot record 3, 18 bytes into that
    // table.
    if (index & 0x8000) {
        const uint32_t record = index & 0x7FFF;
        const uint64_t at = uint64_t{ri_get_u32(ctx, a->data, a->size, 12)} + uint64_t{record} * 6;
        const uint32_t info = ri_get_u16(ctx, a->data, a->size, at);
        const int64_t A = ri_get_i16(ctx, a->data, a->size, at + 2);
        const int64_t B = ri_get_i16(ctx, a->data, a->size, at + 4);
        const uint32_t pivot = info & 15;
        // Pivots are cell numbers 0 to 8; a larger one would index past both `pivot_cells` and
        // `out`.
        if (pivot > 8) ri_fail(ctx, "%s: %s rotation %u has pivot %u", a->file_name, a->name, index, pivot);
        // The pivot cell holds plus or minus 1.0 and the other cells of its row and column stay
        // zero from the clearing above. An info word of 0x24 means pivot 4 with the second B
        // negated, giving rows {A, 0, B}, {0, 4096, 0}, {-B, 0, A}.
        out[pivot] = (info & 0x10) ? -4096 : 4096;
        const uint8_t* cells = pivot_cells[pivot];
        out[cells[0]] = A;
        out[cells[1]] = B;
        out[cells[2]] = (info & 0x20) ? -B : B;
        out[cells[3]] = (info & 0x40) ? -A : A;
        return 0;
    }
    // Basis records are 10 bytes each, in the table whose offset is at byte 16. Their five words
    // hold six 13-bit values, the first two rows of the matrix.
    const uint64_t at = uint64_t{ri_get_u32(ctx, a->data, a->size, 16)} + uint64_t{index} * 10;
    uint32_t w[5];
    for (int i = 0; i < 5; ++i) w[i] = ri_get_u16(ctx, a->data, a->size, at + 2 * i);
    // The upper 13 bits of each word are a signed 4.12 value, so the range is -4096 to 4095 and
    // positive 1.0 is stored one short. The cast to 16 bits must come before the shift for the
    // sign to carry.
    const auto s13 = [](uint32_t word) { return static_cast<int64_t>(static_cast<int16_t>(word)) >> 3; };
    out[0] = s13(w[0]);
    out[1] = s13(w[1]);
    out[2] = s13(w[2]);
    out[3] = s13(w[3]);
    out[4] = s13(w[4]);
    // The sixth value is spread over the low bits of the words: bit 12 from word 4, then three
    // bits each from words 0, 1, 2 and 3, highest first.
    const uint32_t bits = (w[4] & 1) << 12 | (w[0] & 7) << 9 | (w[1] & 7) << 6 | (w[2] & 7) << 3 | (w[3] & 7);
    // Sign-extends from 13 bits: 0x1FFF becomes 8191 - 8192 = -1.
    out[5] = (bits & 0x1000) ? static_cast<int64_t>(bits) - 0x2000 : bits;
    cross(out, out + 3, out + 6);
    return 1;
}

int64_t scalar(ri_context* ctx, const kestin_joint_animation* a, uint64_t offset, int constant, uint32_t frame,
               int paired) {
    // A constant channel stores its value in place of the curve word, so no sample table is
    // involved.
    if (constant) return ri_get_i32(ctx, a->data, a->size, offset);
    const uint32_t curve = ri_get_u32(ctx, a->data, a->size, offset);
    const uint32_t samples = ri_get_u32(ctx, a->data, a->size, offset + 4);
    const step_pick p = pick(ctx, a, curve, frame);
    const int64_t s0 = sample_at(ctx, a, curve, samples, p.k, paired);
    if (!p.blend) return s0;
    const int64_t s1 = sample_at(ctx, a, curve, samples, p.k + 1, paired);
    // Division truncates toward zero. At frame 5 of a step 2 curve, samples 100 and 200 give (3 *
    // 100 + 200) / 4 = 125.
    return (p.w0 * s0 + p.w1 * s1) / (p.w0 + p.w1);
}

}  // namespace kestin

// Checks the animation and records where it lies; tracks are decoded later, each time
// `kestin_joint_transform` samples a node. `out` keeps the `data` and `name` pointers, so both
// must outlive it.
kestin_joint_animation* kestin_bca(kestin_joint_animation* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                                   const char* name) {
    const animation_view v = open_block(ctx, data, size, name, "BCA0", "JNT0");
    if (v.count == 0) ri_fail(ctx, "%s: no skeletal animation", name);
    const uint8_t* magic = ri_at(ctx, v.data, v.size, 0, 4);
    // The magic contains a zero byte, so it is compared by length and not as a string.
    if (std::memcmp(magic, "J\0AC", 4) != 0) ri_fail(ctx, "%s: animation is not a skeletal animation", name);
    const uint32_t frames = ri_get_u16(ctx, v.data, v.size, 4);
    const uint32_t tracks = ri_get_u16(ctx, v.data, v.size, 6);
    const uint32_t flags = ri_get_u32(ctx, v.data, v.size, 8);
    if (frames == 0 || flags > 3) ri_fail(ctx, "%s: animation has no frames or unknown flags 0x%X", name, flags);
    // Touches the first word of each track and drops the value: the read is there for its bounds
    // check, so a bad track offset shows up on import instead of during sampling.
    for (uint32_t i = 0; i < tracks; ++i) ri_get_u32(ctx, v.data, v.size, ri_get_u16(ctx, v.data, v.size, 20 + 2 * i));
    *out = {};
    std::memcpy(out->name, v.name, sizeof(out->name));
    out->file_name = name;
    out->data = v.data;
    out->size = v.size;
    out->frame_count = frames;
    out->track_count = tracks;
    return out;
}

namespace {

// The rotation of an animated track at frame, following the blend rules.
void animated_rotation(ri_context* ctx, const kestin_joint_animation* a, uint64_t offset, uint32_t frame,
                       int64_t out[9]) {
    const uint32_t curve = ri_get_u32(ctx, a->data, a->size, offset);
    const uint32_t list = ri_get_u32(ctx, a->data, a->size, offset + 4);
    const step_pick p = pick(ctx, a, curve, frame);
    // The curve's samples are 16-bit record indices, not rotations, so each one goes through
    // `rotation_sample` and may name either record kind.
    const uint32_t i0 = ri_get_u16(ctx, a->data, a->size, uint64_t{list} + 2 * uint64_t{p.k});
    if (!p.blend) {
        // An unblended pivot record gets its third row normalised; a basis record keeps the cross
        // product as it is.
        if (!kestin::rotation_sample(ctx, a, i0, out)) kestin::normalise(out + 6);
        return;
    }
    const uint32_t i1 = ri_get_u16(ctx, a->data, a->size, uint64_t{list} + 2 * (uint64_t{p.k} + 1));
    int64_t r0[9], r1[9];
    // The plain `|` matters: `||` would skip decoding the second record when the first is a basis,
    // leaving `r1` unset for the blend below.
    const int basis = kestin::rotation_sample(ctx, a, i0, r0) | kestin::rotation_sample(ctx, a, i1, r1);
    // The sums are not divided by the total weight, since normalising each row removes that
    // factor.
    for (int i = 0; i < 9; ++i) out[i] = p.w0 * r0[i] + p.w1 * r1[i];
    kestin::normalise(out);
    kestin::normalise(out + 3);
    // If either sample was a basis, the third row is rebuilt from the blended first two; the
    // blended third row is used just when both were pivot records.
    if (basis)
        kestin::cross(out, out + 3, out + 6);
    else
        kestin::normalise(out + 6);
}

}  // namespace

// Looks for the track by node number and decodes it in stored order: translation, rotation, scale.
// The first matching track wins. `*out` is written once at the end from a local, so `out` may be
// the same object as `bind`, and it is left untouched when 0 is returned.
int kestin_joint_transform(ri_context* ctx, const kestin_joint_animation* a, uint32_t node, uint32_t frame,
                           const kestin_transform* bind, kestin_transform* out) {
    for (uint32_t t = 0; t < a->track_count; ++t) {
        uint64_t at = ri_get_u16(ctx, a->data, a->size, 20 + 2 * uint64_t{t});
        const uint32_t word = ri_get_u32(ctx, a->data, a->size, at);
        // The node number is the top byte of the track word, so nodes above 255 never match.
        if ((word >> 24) != node) continue;
        // From here `at` is a cursor over the track's data. Parts that are default or taken from
        // `bind` store nothing and must not move it, or the later parts would be read from the
        // wrong place. Word 0x05000338 is node 5 with three constant translations (12 bytes), a
        // constant rotation (4) and unit scale (0), 20 bytes with the word itself.
        at += 4;
        kestin_transform r{};
        identity(r.rotation);
        for (int i = 0; i < 3; ++i) r.scale[i] = 4096;
        // Bit 0 marks the whole transform as identity, and no further data is read.
        if (word & 1) {
            *out = r;
            return 1;
        }
        // Each part tests its bits in order: default value first, then the bind pose, then stored
        // data. The empty branch keeps the zero translation set up above.
        if (word & 2) {
        } else if (word & 4) {
            std::memcpy(r.translation, bind->translation, sizeof(r.translation));
        } else {
            for (int i = 0; i < 3; ++i) {
                const int constant = (word >> (3 + i)) & 1;
                r.translation[i] = kestin::scalar(ctx, a, at, constant, frame, 0);
                // A constant is one word; a curve is two, the curve word and the sample offset.
                at += constant ? 4 : 8;
            }
        }
        if (word & 0x40) {
        } else if (word & 0x80) {
            std::memcpy(r.rotation, bind->rotation, sizeof(r.rotation));
        } else if (word & 0x100) {
            const uint32_t index = ri_get_u16(ctx, a->data, a->size, at);
            kestin::rotation_sample(ctx, a, index, r.rotation);
            // The index fills 16 bits but its slot is a full word.
            at += 4;
        } else {
            animated_rotation(ctx, a, at, frame, r.rotation);
            at += 8;
        }
        if (word & 0x200) {
        } else if (word & 0x400) {
            std::memcpy(r.scale, bind->scale, sizeof(r.scale));
        } else {
            for (int i = 0; i < 3; ++i) {
                r.scale[i] = kestin::scalar(ctx, a, at, (word >> (11 + i)) & 1, frame, 1);
                // Scale advances by 8 in both cases, unlike translation, because a constant scale
                // also holds a pair of values, of which the first is used.
                at += 8;
            }
        }
        *out = r;
        return 1;
    }
    return 0;
}

namespace {

// Offsets 0..255 of the animation view, read as a 16-byte name.
void view_name(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset, char out[17]) {
    // With index 0 the offset alone picks the name, so plain name tables can share the
    // dictionary's reader.
    kestin::dict_name(ctx, data, size, offset, 0, out);
}

// One SRT channel (curve word at `entry`) at frame e: plain values or, for the rotation, the
// sine (low half) and cosine (high half) of each sample.
int64_t srt_channel(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t entry, uint32_t frames, uint32_t e,
                    int rotation_half) {
    const uint32_t curve = ri_get_u32(ctx, data, size, entry);
    const uint32_t second = ri_get_u32(ctx, data, size, entry + 4);
    const auto half = [&](uint32_t word) -> int64_t {
        return static_cast<int16_t>(rotation_half == 2 ? word >> 16 : word & 0xFFFF);
    };
    // Bit 29 marks a constant: the second word is then the value itself, or the sine and cosine
    // halves, instead of an offset to samples.
    if (curve & (1u << 29)) return rotation_half ? half(second) : static_cast<int32_t>(second);
    const uint32_t d = (curve & (1u << 31)) ? 4 : (curve & (1u << 30)) ? 2
                                                                       : 1;
    const uint32_t k = e / d;
    // The sample count is `frames / d` rounded up, and on the last sample `next` stays at `k`, so
    // the value is held and nothing past the table is read. With 10 frames and `d` 4 there are 3
    // samples: frame 5 blends samples 1 and 2, frame 9 holds sample 2.
    const uint32_t next = (frames + d - 1) / d <= k + 1 ? k : k + 1;
    const auto sample = [&](uint32_t i) -> int64_t {
        // Rotation samples are 4 bytes each whatever bit 28 says, since one word carries both
        // halves.
        if (rotation_half) return half(ri_get_u32(ctx, data, size, uint64_t{second} + 4 * uint64_t{i}));
        if (curve & (1u << 28)) return ri_get_i16(ctx, data, size, uint64_t{second} + 2 * uint64_t{i});
        return ri_get_i32(ctx, data, size, uint64_t{second} + 4 * uint64_t{i});
    };
    const int64_t s0 = sample(k);
    const int64_t s1 = sample(next);
    // Linear interpolation by the frames past sample `k`. When `d` is 1 the remainder is 0 and the
    // sample comes back unchanged.
    return s0 + (s1 - s0) * static_cast<int64_t>(e % d) / d;
}

}  // namespace

kestin_srt_animation* kestin_bta(kestin_srt_animation* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                                 const char* name) {
    const animation_view v = open_block(ctx, data, size, name, "BTA0", "SRT0");
    if (v.count != 1) ri_fail(ctx, "%s: expected one animation, found %u", name, v.count);
    if (std::memcmp(ri_at(ctx, v.data, v.size, 0, 4), "M\0AT", 4) != 0)
        ri_fail(ctx, "%s: animation is not a texture SRT animation", name);
    const uint32_t frames = ri_get_u16(ctx, v.data, v.size, 4);
    if (frames == 0) ri_fail(ctx, "%s: animation has no frames", name);
    kestin_dictionary d;
    kestin::dict(&d, ctx, v.data, v.size, 8, name, "material");
    // An entry is five channels of 8 bytes: scale s, scale t, rotation, translation s and
    // translation t.
    if (d.count != 0 && d.entry_size < 40) ri_fail(ctx, "%s: SRT entries are %u bytes", name, d.entry_size);
    *out = {};
    out->frame_count = frames;
    // Stored unchecked; `kestin_texture_matrix` is where modes other than 0 and 2 are refused.
    out->mode = ri_get_u8(ctx, v.data, v.size, 7);
    out->material_count = d.count;
    // The extra element keeps the allocation size above zero when there are no materials.
    out->materials = reinterpret_cast<kestin_srt_material*>(
        ri_buf_zero(ctx, (uint64_t{d.count} + 1) * sizeof(kestin_srt_material))->data);
    for (uint32_t m = 0; m < d.count; ++m) {
        kestin_srt_material& mat = out->materials[m];
        kestin::dict_name(ctx, v.data, v.size, d.name_offset, m, mat.name);
        mat.frames = reinterpret_cast<kestin_texture_srt*>(
            ri_buf_zero(ctx, uint64_t{frames} * sizeof(kestin_texture_srt))->data);
        const uint64_t entry = d.entry_offset + uint64_t{m} * d.entry_size;
        for (uint32_t e = 0; e < frames; ++e) {
            kestin_texture_srt& r = mat.frames[e];
            r.scale_s = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry, frames, e, 0));
            r.scale_t = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry + 8, frames, e, 0));
            r.sine = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry + 16, frames, e, 1));
            // Reads the same channel as the sine but takes the high half of each word. The halves
            // are interpolated separately and not renormalised.
            r.cosine = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry + 16, frames, e, 2));
            r.translate_s = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry + 24, frames, e, 0));
            r.translate_t = static_cast<int32_t>(srt_channel(ctx, v.data, v.size, entry + 32, frames, e, 0));
        }
    }
    return out;
}

kestin_pattern_animation* kestin_btp(kestin_pattern_animation* out, ri_context* ctx, const uint8_t* data,
                                     uint64_t size, const char* name) {
    const animation_view v = open_block(ctx, data, size, name, "BTP0", "PAT0");
    if (v.count == 0) ri_fail(ctx, "%s: no pattern animation", name);
    if (std::memcmp(ri_at(ctx, v.data, v.size, 0, 4), "M\0PT", 4) != 0)
        ri_fail(ctx, "%s: animation is not a texture pattern animation", name);
    const uint32_t frames = ri_get_u16(ctx, v.data, v.size, 4);
    if (frames == 0) ri_fail(ctx, "%s: pattern animation has no frames", name);
    const uint32_t texture_names = ri_get_u8(ctx, v.data, v.size, 6);
    const uint32_t palette_names = ri_get_u8(ctx, v.data, v.size, 7);
    const uint64_t textures_at = ri_get_u16(ctx, v.data, v.size, 8);
    const uint64_t palettes_at = ri_get_u16(ctx, v.data, v.size, 10);
    kestin_dictionary d;
    kestin::dict(&d, ctx, v.data, v.size, 12, name, "material");
    *out = {};
    out->frame_count = frames;
    out->material_count = d.count;
    out->materials = reinterpret_cast<kestin_pattern_material*>(
        ri_buf_zero(ctx, (uint64_t{d.count} + 1) * sizeof(kestin_pattern_material))->data);
    for (uint32_t m = 0; m < d.count; ++m) {
        kestin_pattern_material& mat = out->materials[m];
        kestin::dict_name(ctx, v.data, v.size, d.name_offset, m, mat.name);
        const uint64_t entry = d.entry_offset + uint64_t{m} * d.entry_size;
        // A material entry gives its key count at byte 0 and, at byte 6, the offset of its keys
        // from the start of the animation.
        const uint32_t keys = ri_get_u16(ctx, v.data, v.size, entry);
        const uint64_t keys_at = ri_get_u16(ctx, v.data, v.size, entry + 6);
        if (keys == 0) ri_fail(ctx, "%s: material %s has no pattern keys", name, mat.name);
        mat.keys = reinterpret_cast<kestin_pattern_key*>(ri_buf_zero(ctx, uint64_t{keys} * sizeof(kestin_pattern_key))->data);
        mat.key_count = keys;
        for (uint32_t k = 0; k < keys; ++k) {
            const uint64_t at = keys_at + 4 * uint64_t{k};
            const uint32_t frame = ri_get_u16(ctx, v.data, v.size, at);
            const uint32_t texture = ri_get_u8(ctx, v.data, v.size, at + 2);
            const uint32_t palette = ri_get_u8(ctx, v.data, v.size, at + 3);
            // Checked before the names are read, because the key's bytes are plain indices into
            // two tables of 16-byte names.
            if (texture >= texture_names || palette >= palette_names)
                ri_fail(ctx, "%s: material %s key %zu names a missing texture or palette", name, mat.name,
                        static_cast<size_t>(k));
            // Keys must start at frame 0 and strictly increase, so every frame has a key in effect
            // and no two keys share a frame.
            if (k == 0 ? frame != 0 : frame <= mat.keys[k - 1].frame)
                ri_fail(ctx, "%s: material %s pattern keys are not ordered from frame 0", name, mat.name);
            mat.keys[k].frame = frame;
            view_name(ctx, v.data, v.size, textures_at + 16 * uint64_t{texture}, mat.keys[k].texture);
            view_name(ctx, v.data, v.size, palettes_at + 16 * uint64_t{palette}, mat.keys[k].palette);
        }
    }
    return out;
}

void kestin_texture_matrix(ri_context* ctx, uint32_t mode, const kestin_texture_srt* srt, kestin_texture_affine* out,
                           const char* name) {
    // Multiplying by 16 turns 4.12 into 16.16: 4096 becomes 0x10000. The widening to 64 bits comes
    // first so that large inputs do not overflow.
    const int64_t ss = int64_t{srt->scale_s} * 16, st = int64_t{srt->scale_t} * 16;
    const int64_t sn = int64_t{srt->sine} * 16, cs = int64_t{srt->cosine} * 16;
    const int64_t ts = int64_t{srt->translate_s} * 16, tt = int64_t{srt->translate_t} * 16;
    int64_t t[6];
    t[0] = frrw_q16_mul(cs, ss);
    t[1] = -frrw_q16_mul(sn, st);
    t[2] = frrw_q16_mul(sn, ss);
    t[3] = frrw_q16_mul(cs, st);
    // The modes share the 2x2 part and differ in the offsets. With no rotation or translation,
    // mode 0 keeps the point (0, 1) in place under scaling: scale 2 gives offsets 0 and -1.0, and
    // scale 1 gives 0 and 0.
    if (mode == 0) {
        const int64_t hs = sn / 2, hc = cs / 2;
        t[4] = frrw_q16_mul(ss, 0x8000 - ts - hs - hc);
        t[5] = frrw_q16_mul(hs + tt - hc - 0x8000, st) + 0x10000;
    } else if (mode == 2) {
        // Mode 2 scales and rotates about the texture centre: with no translation the point (0.5,
        // 0.5) maps to itself, and scale 2 gives both offsets as -0.5.
        t[4] = frrw_q16_mul(-t[0], ts + 0x8000) + frrw_q16_mul(t[2], tt - 0x8000) + 0x8000;
        t[5] = frrw_q16_mul(frrw_q16_mul(sn, st), ts + 0x8000) + frrw_q16_mul(t[3], tt - 0x8000) + 0x8000;
    } else {
        ri_fail(ctx, "%s uses texture matrix mode %u", name, mode);
    }
    // The terms are 64-bit until here, so the range is tested before the narrowing casts below
    // could drop high bits.
    for (const int64_t term : t)
        if (term < INT32_MIN || term > INT32_MAX) ri_fail(ctx, "%s texture matrix overflows", name);
    *out = {static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]), static_cast<int32_t>(t[2]),
            static_cast<int32_t>(t[3]), static_cast<int32_t>(t[4]), static_cast<int32_t>(t[5])};
}
