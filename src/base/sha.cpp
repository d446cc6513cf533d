#include "base/sha.h"

#include "base/sha_internal.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TOVA_SHA_X86 1
#else
#define TOVA_SHA_X86 0
#endif

namespace {

// Compresses `count` consecutive 64-byte blocks into the chaining words.
using block_fn = void (*)(uint32_t* h, const uint8_t* data, size_t count);

constexpr uint32_t sha1_initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

constexpr uint32_t sha256_initial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

alignas(16) constexpr uint32_t sha256_k[64] = {
    0x428a2f98u,
    0x71374491u,
    0xb5c0fbcfu,
    0xe9b5dba5u,
    0x3956c25bu,
    0x59f111f1u,
    0x923f82a4u,
    0xab1c5ed5u,
    0xd807aa98u,
    0x12835b01u,
    0x243185beu,
    0x550c7dc3u,
    0x72be5d74u,
    0x80deb1feu,
    0x9bdc06a7u,
    0xc19bf174u,
    0xe49b69c1u,
    0xefbe4786u,
    0x0fc19dc6u,
    0x240ca1ccu,
    0x2de92c6fu,
    0x4a7484aau,
    0x5cb0a9dcu,
    0x76f988dau,
    0x983e5152u,
    0xa831c66du,
    0xb00327c8u,
    0xbf597fc7u,
    0xc6e00bf3u,
    0xd5a79147u,
    0x06ca6351u,
    0x14292967u,
    0x27b70a85u,
    0x2e1b2138u,
    0x4d2c6dfcu,
    0x53380d13u,
    0x650a7354u,
    0x766a0abbu,
    0x81c2c92eu,
    0x92722c85u,
    0xa2bfe8a1u,
    0xa81a664bu,
    0xc24b8b70u,
    0xc76c51a3u,
    0xd192e819u,
    0xd6990624u,
    0xf40e3585u,
    0x106aa070u,
    0x19a4c116u,
    0x1e376c08u,
    0x2748774cu,
    0x34b0bcb5u,
    0x391c0cb3u,
    0x4ed8aa4au,
    0x5b9cca4fu,
    0x682e6ff3u,
    0x748f82eeu,
    0x78a5636fu,
    0x84c87814u,
    0x8cc70208u,
    0x90befffau,
    0xa4506cebu,
    0xbef9a3f7u,
    0xc67178f2u,
};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ---- Portable SHA-1 ----

// One round; the caller rotates the roles of a..e instead of moving values between them.
inline void sha1_round(uint32_t a, uint32_t& b, uint32_t& e, uint32_t f, uint32_t k, uint32_t w) {
    e += rotl(a, 5) + f + k + w;
    b = rotl(b, 30);
}

void sha1_blocks_portable(uint32_t* h, const uint8_t* data, size_t count) {
    uint32_t w[80];
    for (; count > 0; --count, data += 64) {
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
            // Fully unrolled: left as a loop, the compiler's vectorised schedule is several times slower.
#pragma GCC unroll 64
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // Five rounds per step so that each variable returns to its role.
#pragma GCC unroll 4
        for (int i = 0; i < 20; i += 5) {
            sha1_round(a, b, e, (b & c) | (~b & d), 0x5A827999u, w[i]);
            sha1_round(e, a, d, (a & b) | (~a & c), 0x5A827999u, w[i + 1]);
            sha1_round(d, e, c, (e & a) | (~e & b), 0x5A827999u, w[i + 2]);
            sha1_round(c, d, b, (d & e) | (~d & a), 0x5A827999u, w[i + 3]);
            sha1_round(b, c, a, (c & d) | (~c & e), 0x5A827999u, w[i + 4]);
        }
#pragma GCC unroll 4
        for (int i = 20; i < 40; i += 5) {
            sha1_round(a, b, e, b ^ c ^ d, 0x6ED9EBA1u, w[i]);
            sha1_round(e, a, d, a ^ b ^ c, 0x6ED9EBA1u, w[i + 1]);
            sha1_round(d, e, c, e ^ a ^ b, 0x6ED9EBA1u, w[i + 2]);
            sha1_round(c, d, b, d ^ e ^ a, 0x6ED9EBA1u, w[i + 3]);
            sha1_round(b, c, a, c ^ d ^ e, 0x6ED9EBA1u, w[i + 4]);
        }
#pragma GCC unroll 4
        for (int i = 40; i < 60; i += 5) {
            sha1_round(a, b, e, (b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
            sha1_round(e, a, d, (a & b) | (a & c) | (b & c), 0x8F1BBCDCu, w[i + 1]);
            sha1_round(d, e, c, (e & a) | (e & b) | (a & b), 0x8F1BBCDCu, w[i + 2]);
            sha1_round(c, d, b, (d & e) | (d & a) | (e & a), 0x8F1BBCDCu, w[i + 3]);
            sha1_round(b, c, a, (c & d) | (c & e) | (d & e), 0x8F1BBCDCu, w[i + 4]);
        }
#pragma GCC unroll 4
        for (int i = 60; i < 80; i += 5) {
            sha1_round(a, b, e, b ^ c ^ d, 0xCA62C1D6u, w[i]);
            sha1_round(e, a, d, a ^ b ^ c, 0xCA62C1D6u, w[i + 1]);
            sha1_round(d, e, c, e ^ a ^ b, 0xCA62C1D6u, w[i + 2]);
            sha1_round(c, d, b, d ^ e ^ a, 0xCA62C1D6u, w[i + 3]);
            sha1_round(b, c, a, c ^ d ^ e, 0xCA62C1D6u, w[i + 4]);
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

// ---- Portable SHA-256 ----

// A round is taken in two halves, so that the e side of round j (which the next round waits for)
// can come before the a side of round j-1:
// - e_side: T1 = h + S1(e) + Ch(e, f, g) + w + k into h, and d + T1 (the next round's e) into d;
// - a_side: T2 = S0(a) + Maj(a, b, c) of the round before, added to that round's T1 (in `a`,
//   `b` and `c` being that round's a and b).
// Ch is g ^ (e & (f ^ g)); Maj is b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c, carried in `bc`: two operations fewer than the textbook forms.
struct sha256_round_c {
    static inline __attribute__((always_inline)) void e_side(uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                                                             uint32_t& h, const uint32_t& kw) {
        h += (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
        d += h;
    }
    static inline __attribute__((always_inline)) void a_side(uint32_t& a, uint32_t b, uint32_t c, uint32_t& bc) {
        const uint32_t ab = b ^ c;
        a += (rotr(b, 2) ^ rotr(b, 13) ^ rotr(b, 22)) + (c ^ (ab & bc));
        bc = ab;
    }
};

// Four rounds from w[i] + k[i], in wk[0..3]; the caller renames the variables instead of shifting
// them. Unless `First`, `a` comes in as the previous round's T1 still waiting for its a side; the
// last of the four leaves its own that way, in `e`.
template <typename Round, bool First>
inline __attribute__((always_inline)) void sha256_rounds4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                          uint32_t& e, uint32_t& f, uint32_t& g, uint32_t& h,
                                                          uint32_t& bc, const uint32_t* wk) {
    Round::e_side(d, e, f, g, h, wk[0]);
    if constexpr (!First) Round::a_side(a, b, c, bc);
    Round::e_side(c, d, e, f, g, wk[1]);
    Round::a_side(h, a, b, bc);
    Round::e_side(b, c, d, e, f, wk[2]);
    Round::a_side(g, h, a, bc);
    Round::e_side(a, b, c, d, e, wk[3]);
    Round::a_side(f, g, h, bc);
}

// Eight rounds, after which every variable is back in its role and v[0] waits for its a side, for
// the next eight or sha256_rounds_end. The second four words stand `Stride` words after the first
// four, so that a schedule of two blocks can keep their words interleaved in fours.
template <typename Round, bool First, int Stride = 4>
inline __attribute__((always_inline)) void sha256_rounds8(uint32_t* v, uint32_t& bc, const uint32_t* wk) {
    uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    sha256_rounds4<Round, First>(a, b, c, d, e, f, g, h, bc, wk);
    sha256_rounds4<Round, false>(e, f, g, h, a, b, c, d, bc, wk + Stride);
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e, v[5] = f, v[6] = g, v[7] = h;
}

// The last round's a side, then the block's words added into the chaining words.
template <typename Round>
inline __attribute__((always_inline)) void sha256_rounds_end(uint32_t* state, uint32_t* v, uint32_t& bc) {
    Round::a_side(v[0], v[1], v[2], bc);
    for (int i = 0; i < 8; ++i) state[i] += v[i];
}

// All 64 rounds of one block over its words plus constants (laid out as for sha256_rounds8).
template <typename Round, int Stride = 4>
inline __attribute__((always_inline)) void sha256_rounds64(uint32_t* state, const uint32_t* wk) {
    uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    uint32_t bc = v[1] ^ v[2];
    sha256_rounds8<Round, true, Stride>(v, bc, wk);
#pragma GCC unroll 7
    for (int i = 8; i < 64; i += 8) sha256_rounds8<Round, false, Stride>(v, bc, wk + i / 4 * Stride);
    sha256_rounds_end<Round>(state, v, bc);
}

void sha256_blocks_portable(uint32_t* state, const uint8_t* data, size_t count) {
    uint32_t w[64];
    for (; count > 0; --count, data += 64) {
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
#pragma GCC unroll 48
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        for (int i = 0; i < 64; ++i) w[i] += sha256_k[i];
        sha256_rounds64<sha256_round_c>(state, w);
    }
}

#if TOVA_SHA_X86

// ---- SHA-256 with the message schedule in vector registers ----
// Four schedule words at a time, computed between the scalar rounds that do not need them yet and
// stored with their round constants, so that each round reads one word from memory.
//
// The rounds are written in assembly: as plain code the compiler moved the schedule words to the
// scalar side one by one instead of reading them from memory, and the rounds ran some 10-15%
// slower. With BMI2 the rotates and Ch's and-not take three operands; without it each rotate
// copies its input first. With and-not, Ch is added as its two disjoint halves (e & f) + (~e & g).

#define TOVA_SHA_ROTATE_BMI2(n, x, to) "rorxl $" #n ", %[" #x "], %[" #to "]\n\t"
#define TOVA_SHA_ROTATE_PLAIN(n, x, to) "movl %[" #x "], %[" #to "]\n\trorl $" #n ", %[" #to "]\n\t"
// Ch in two steps around the last rotate of S1, leaving in t2 what is still to be added to h.
#define TOVA_SHA_CH_BMI2_1 "andnl %[g], %[e], %[t2]\n\t"
#define TOVA_SHA_CH_BMI2_2 "addl %[t2], %[h]\n\tmovl %[f], %[t2]\n\tandl %[e], %[t2]\n\t"
#define TOVA_SHA_CH_PLAIN_1 "movl %[f], %[t2]\n\txorl %[g], %[t2]\n\t"
#define TOVA_SHA_CH_PLAIN_2 "andl %[e], %[t2]\n\txorl %[g], %[t2]\n\t"
// The order of the instructions matters: interleaved like this the rounds ran some 5% faster than
// with each of S1, Ch, S0 and Maj in one piece.
#define TOVA_SHA_E_SIDE(ROTATE, CH_1, CH_2)                                                                           \
    asm("addl %[kw], %[h]\n\t" ROTATE(6, e, t0) ROTATE(11, e, t1) CH_1 "xorl %[t1], %[t0]\n\t" ROTATE(25, e, t1) CH_2 \
        "xorl %[t1], %[t0]\n\taddl %[t2], %[h]\n\taddl %[t0], %[h]\n\t"                                               \
        "addl %[h], %[d]"                                                                                             \
        : [d] "+r"(d), [h] "+r"(h), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)                                    \
        : [e] "r"(e), [f] "r"(f), [g] "r"(g), [kw] "m"(kw)                                                            \
        : "cc")
#define TOVA_SHA_A_SIDE(ROTATE)                                                                                                                                                               \
    asm(ROTATE(2, b, t0) ROTATE(13, b, t1) "movl %[b], %[ab]\n\txorl %[c], %[ab]\n\txorl %[t1], %[t0]\n\t" ROTATE(22, b, t1) "andl %[ab], %[bc]\n\txorl %[t1], %[t0]\n\txorl %[c], %[bc]\n\t" \
                                                                                                                             "addl %[t0], %[a]\n\taddl %[bc], %[a]"                           \
        : [a] "+r"(a), [bc] "+r"(bc), [ab] "=&r"(ab), [t0] "=&r"(t0), [t1] "=&r"(t1)                                                                                                          \
        : [b] "r"(b), [c] "r"(c)                                                                                                                                                              \
        : "cc")

template <bool Bmi2>
struct sha256_round_asm {
    static inline __attribute__((always_inline)) void e_side(uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                                                             uint32_t& h, const uint32_t& kw) {
        uint32_t t0, t1, t2;
        if constexpr (Bmi2)
            TOVA_SHA_E_SIDE(TOVA_SHA_ROTATE_BMI2, TOVA_SHA_CH_BMI2_1, TOVA_SHA_CH_BMI2_2);
        else
            TOVA_SHA_E_SIDE(TOVA_SHA_ROTATE_PLAIN, TOVA_SHA_CH_PLAIN_1, TOVA_SHA_CH_PLAIN_2);
    }
    static inline __attribute__((always_inline)) void a_side(uint32_t& a, uint32_t b, uint32_t c, uint32_t& bc) {
        uint32_t ab, t0, t1;
        if constexpr (Bmi2)
            TOVA_SHA_A_SIDE(TOVA_SHA_ROTATE_BMI2);
        else
            TOVA_SHA_A_SIDE(TOVA_SHA_ROTATE_PLAIN);
        bc = ab;
    }
};

#define TOVA_SHA_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define TOVA_SHA_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The few vector operations the schedule needs, on one block's words (128 bits) and on two
// blocks' side by side (256 bits, one block in each half), named by `MM` and `SI` as the
// instruction set's own functions are.
#define TOVA_SHA_VECTOR_OPS(ATTR, V, MM, SI)                                           \
    ATTR V add32(V x, V y) { return MM##_add_epi32(x, y); }                            \
    ATTR V bits_xor(V x, V y) { return MM##_xor_##SI(x, y); }                          \
    ATTR V shr32(V x, int n) { return MM##_srli_epi32(x, n); }                         \
    ATTR V shl32(V x, int n) { return MM##_slli_epi32(x, n); }                         \
    ATTR V shr64(V x, int n) { return MM##_srli_epi64(x, n); }                         \
    template <int M>                                                                   \
    ATTR V words_pick(V x) {                                                           \
        return MM##_shuffle_epi32(x, M);                                               \
    }                                                                                  \
    ATTR V words_after_first(V high, V low) { return MM##_alignr_epi8(high, low, 4); } \
    ATTR V bytes_pick(V x, V order) { return MM##_shuffle_epi8(x, order); }

TOVA_SHA_VECTOR_OPS(TOVA_SHA_SSSE3, __m128i, _mm, si128)
TOVA_SHA_VECTOR_OPS(TOVA_SHA_AVX2, __m256i, _mm256, si256)

// A byte order for bytes_pick, given for one 128-bit half.
template <typename V>
V bytes_order(__m128i order);
template <>
TOVA_SHA_SSSE3 __m128i bytes_order<__m128i>(__m128i order) {
    return order;
}

template <>
TOVA_SHA_AVX2 __m256i bytes_order<__m256i>(__m128i order) {
    return _mm256_broadcastsi128_si256(order);
}

// Words i .. i+3 plus their round constants, at wk[i] (one block) or at wk[2i] for the first of
// two blocks and wk[2i + 4] for the second.
TOVA_SHA_SSSE3 void sha256_store_wk(uint32_t* wk, int i, __m128i x) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + i), _mm_add_epi32(x, k));
}

TOVA_SHA_AVX2 void sha256_store_wk(uint32_t* wk, int i, __m256i x) {
    const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + i)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 2 * i), _mm256_add_epi32(x, k));
}

// The schedule is written once and expanded for each instruction set: vector code is inlined
// only into functions compiled for the same set, so one template cannot serve both.
//
// sha256_schedule4: the next four schedule words from the sixteen before them (x0 the oldest
// four). sigma1 is taken of a word held twice in a 64-bit lane, where a 64-bit shift is a 32-bit
// rotate of the low half; the byte shuffles then move the two results where they belong and
// clear the rest.
#define TOVA_SHA_SCHEDULE(ATTR, V)                                                                                   \
    ATTR V sigma1_pairs(V doubled) {                                                                                 \
        return bits_xor(bits_xor(shr64(doubled, 17), shr64(doubled, 19)), shr32(doubled, 10));                       \
    }                                                                                                                \
    ATTR V sha256_schedule4(V x0, V x1, V x2, V x3) {                                                                \
        const V w15 = words_after_first(x1, x0); /* w[t-15 .. t-12] */                                               \
        const V w7 = words_after_first(x3, x2);  /* w[t-7 .. t-4] */                                                 \
        const V s0 =                                                                                                 \
            bits_xor(bits_xor(bits_xor(shr32(w15, 7), shl32(w15, 25)), bits_xor(shr32(w15, 18), shl32(w15, 14))),    \
                     shr32(w15, 3));                                                                                 \
        const V to_low = bytes_order<V>(_mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1));    \
        const V to_high = bytes_order<V>(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11));   \
        V t = add32(add32(x0, w7), s0);                                                                              \
        /* w[t] and w[t+1] take sigma1 of w[t-2] and w[t-1]; w[t+2] and w[t+3] of the two just made. */              \
        t = add32(t, bytes_pick(sigma1_pairs(words_pick<0xFA>(x3)), to_low));                                        \
        return add32(t, bytes_pick(sigma1_pairs(words_pick<0x50>(t)), to_high));                                     \
    }                                                                                                                \
    /* The 64 rounds of the block (or the first of two) whose words are x0 .. x3, each group of eight              \
       rounds making the schedule words sixteen ahead of it. */ \
    template <typename Round>                                                                                        \
    ATTR void sha256_rounds64_scheduling(uint32_t* state, uint32_t* wk, V x0, V x1, V x2, V x3) {                    \
        constexpr int Stride = sizeof(V) / sizeof(uint32_t); /* as sha256_store_wk lays them out */                  \
        sha256_store_wk(wk, 0, x0);                                                                                  \
        sha256_store_wk(wk, 4, x1);                                                                                  \
        sha256_store_wk(wk, 8, x2);                                                                                  \
        sha256_store_wk(wk, 12, x3);                                                                                 \
        uint32_t v[8];                                                                                               \
        std::memcpy(v, state, sizeof v);                                                                             \
        uint32_t bc = v[1] ^ v[2];                                                                                   \
        _Pragma("GCC unroll 8") for (int i = 0; i < 64; i += 8) {                                                    \
            if (i < 48) {                                                                                            \
                x0 = sha256_schedule4(x0, x1, x2, x3);                                                               \
                sha256_store_wk(wk, i + 16, x0);                                                                     \
                x1 = sha256_schedule4(x1, x2, x3, x0);                                                               \
                sha256_store_wk(wk, i + 20, x1);                                                                     \
            }                                                                                                        \
            if (i == 0)                                                                                              \
                sha256_rounds8<Round, true, Stride>(v, bc, wk);                                                      \
            else                                                                                                     \
                sha256_rounds8<Round, false, Stride>(v, bc, wk + i / 4 * Stride);                                    \
            std::swap(x0, x2);                                                                                       \
            std::swap(x1, x3);                                                                                       \
        }                                                                                                            \
        sha256_rounds_end<Round>(state, v, bc);                                                                      \
    }

TOVA_SHA_SCHEDULE(TOVA_SHA_SSSE3, __m128i)
TOVA_SHA_SCHEDULE(TOVA_SHA_AVX2, __m256i)

TOVA_SHA_SSSE3 __m128i big_endian_words(const uint8_t* p) {
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// Words 4i .. 4i+3 of two blocks, the first block's in the low half.
TOVA_SHA_AVX2 __m256i big_endian_words(const uint8_t* first, const uint8_t* second) {
    const __m256i pair =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
    const __m256i swap = bytes_order<__m256i>(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    return _mm256_shuffle_epi8(pair, swap);
}

__attribute__((target("ssse3"))) void sha256_blocks_ssse3(uint32_t* state, const uint8_t* data, size_t count) {
    alignas(16) uint32_t wk[64];
    for (; count > 0; --count, data += 64)
        sha256_rounds64_scheduling<sha256_round_asm<false>>(state, wk, big_endian_words(data),
                                                            big_endian_words(data + 16), big_endian_words(data + 32),
                                                            big_endian_words(data + 48));
}

// Two blocks at a time: the schedule of both is made in the two halves of the 256-bit registers
// alongside the first block's rounds; the second block's rounds then only read their words.
// An odd last block is loaded into both halves and its second copy left alone.
__attribute__((target("avx2,bmi,bmi2"))) void sha256_blocks_avx2(uint32_t* state, const uint8_t* data, size_t count) {
    alignas(32) uint32_t wk[2 * 64];
    for (; count > 0; count = count > 1 ? count - 2 : 0, data += 128) {
        const uint8_t* second = count > 1 ? data + 64 : data;
        sha256_rounds64_scheduling<sha256_round_asm<true>>(
            state, wk, big_endian_words(data, second), big_endian_words(data + 16, second + 16),
            big_endian_words(data + 32, second + 32), big_endian_words(data + 48, second + 48));
        if (count > 1) sha256_rounds64<sha256_round_asm<true>, 8>(state, wk + 4);
    }
}

#endif

#if TOVA_SHA_X86

// ---- SHA-1 and SHA-256 with the x86 SHA instructions ----
// The round instructions need their function selector as an immediate, so the 4-round groups
// are templates expanded once per group index.

#define TOVA_SHA_NI __attribute__((target("sha,sse4.1"), always_inline)) inline

struct sha1_regs {
    __m128i abcd, e0, e1, m0, m1, m2, m3;
};

template <int G>
TOVA_SHA_NI __m128i& sha1_msg(sha1_regs& r) {
    if constexpr (G % 4 == 0) return r.m0;
    else if constexpr (G % 4 == 1) return r.m1;
    else if constexpr (G % 4 == 2) return r.m2;
    else return r.m3;
}

template <int G>
TOVA_SHA_NI void sha1_group(sha1_regs& r) {
    __m128i& msg = sha1_msg<G>(r);
    __m128i& e_in = G % 2 == 0 ? r.e0 : r.e1;
    __m128i& e_out = G % 2 == 0 ? r.e1 : r.e0;
    if constexpr (G == 0) e_in = _mm_add_epi32(e_in, msg);
    else e_in = _mm_sha1nexte_epu32(e_in, msg);
    e_out = r.abcd;
    if constexpr (G >= 3 && G <= 18) sha1_msg<G + 1>(r) = _mm_sha1msg2_epu32(sha1_msg<G + 1>(r), msg);
    r.abcd = _mm_sha1rnds4_epu32(r.abcd, e_in, G / 5);
    if constexpr (G >= 1 && G <= 16) sha1_msg<G + 3>(r) = _mm_sha1msg1_epu32(sha1_msg<G + 3>(r), msg);
    if constexpr (G >= 2 && G <= 17) sha1_msg<G + 2>(r) = _mm_xor_si128(sha1_msg<G + 2>(r), msg);
}

template <int... G>
TOVA_SHA_NI void sha1_groups(sha1_regs& r, std::integer_sequence<int, G...>) {
    (sha1_group<G>(r), ...);
}

__attribute__((target("sha,sse4.1"))) void sha1_blocks_ni(uint32_t* h, const uint8_t* data, size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    sha1_regs r;
    r.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    r.e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    r.e1 = _mm_setzero_si128();
    for (; count > 0; --count, data += 64) {
        const __m128i abcd_saved = r.abcd;
        const __m128i e0_saved = r.e0;
        r.m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byte_swap);
        r.m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byte_swap);
        r.m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byte_swap);
        r.m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byte_swap);
        sha1_groups(r, std::make_integer_sequence<int, 20>{});
        r.e0 = _mm_sha1nexte_epu32(r.e0, e0_saved);
        r.abcd = _mm_add_epi32(r.abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(r.abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(r.e0, 3));
}

struct sha256_regs {
    __m128i abef, cdgh, m0, m1, m2, m3;
};

template <int G>
TOVA_SHA_NI __m128i& sha256_msg(sha256_regs& r) {
    if constexpr (G % 4 == 0) return r.m0;
    else if constexpr (G % 4 == 1) return r.m1;
    else if constexpr (G % 4 == 2) return r.m2;
    else return r.m3;
}

template <int G>
TOVA_SHA_NI void sha256_group(sha256_regs& r) {
    __m128i& msg = sha256_msg<G>(r);
    __m128i sum = _mm_add_epi32(msg, _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + 4 * G)));
    r.cdgh = _mm_sha256rnds2_epu32(r.cdgh, r.abef, sum);
    if constexpr (G >= 3 && G <= 14) {
        __m128i& next = sha256_msg<G + 1>(r);
        next = _mm_add_epi32(next, _mm_alignr_epi8(msg, sha256_msg<G + 3>(r), 4));
        next = _mm_sha256msg2_epu32(next, msg);
    }
    r.abef = _mm_sha256rnds2_epu32(r.abef, r.cdgh, _mm_shuffle_epi32(sum, 0x0E));
    if constexpr (G >= 1 && G <= 12) sha256_msg<G + 3>(r) = _mm_sha256msg1_epu32(sha256_msg<G + 3>(r), msg);
}

template <int... G>
TOVA_SHA_NI void sha256_groups(sha256_regs& r, std::integer_sequence<int, G...>) {
    (sha256_group<G>(r), ...);
}

__attribute__((target("sha,sse4.1"))) void sha256_blocks_ni(uint32_t* h, const uint8_t* data, size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The round instruction wants the state as (A, B, E, F) and (C, D, G, H).
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    sha256_regs r;
    r.abef = _mm_alignr_epi8(cdab, efgh, 8);
    r.cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, data += 64) {
        const __m128i abef_saved = r.abef;
        const __m128i cdgh_saved = r.cdgh;
        r.m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byte_swap);
        r.m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byte_swap);
        r.m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byte_swap);
        r.m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byte_swap);
        sha256_groups(r, std::make_integer_sequence<int, 16>{});
        r.abef = _mm_add_epi32(r.abef, abef_saved);
        r.cdgh = _mm_add_epi32(r.cdgh, cdgh_saved);
    }
    __m128i feba = _mm_shuffle_epi32(r.abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(r.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Asked through CPUID directly: not every compiler knows "sha" as a feature name.
bool cpu_has_sha() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool sse41 = (ecx & (1u << 19)) != 0 && (ecx & (1u << 9)) != 0;  // SSE4.1 and SSSE3
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return sse41 && (ebx & (1u << 29)) != 0;  // SHA extensions
}

// The compiler's own check of AVX2 includes the operating system's saving of vector state; its
// table is filled first, as a hash made during static start-up may come before the runtime's.
bool path_supported(int path) {
    __builtin_cpu_init();
    switch (path) {
        case TOVA_SHA_PATH_INSTRUCTIONS: return cpu_has_sha();
        // The rounds use BMI1's and-not beside BMI2's rotate.
        case TOVA_SHA_PATH_AVX2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
        case TOVA_SHA_PATH_SSSE3: return __builtin_cpu_supports("ssse3");
        case TOVA_SHA_PATH_PORTABLE: return true;
        default: return false;
    }
}

#else

bool path_supported(int path) { return path == TOVA_SHA_PATH_PORTABLE; }

#endif

int fastest_path() {
    for (int path = TOVA_SHA_PATH_INSTRUCTIONS; path < TOVA_SHA_PATH_PORTABLE; ++path)
        if (path_supported(path)) return path;
    return TOVA_SHA_PATH_PORTABLE;
}

// Each path's support, asked once.
const bool* supported_paths() {
    static const bool table[] = {true, path_supported(TOVA_SHA_PATH_INSTRUCTIONS), path_supported(TOVA_SHA_PATH_AVX2),
                                 path_supported(TOVA_SHA_PATH_SSSE3), true};
    return table;
}

std::atomic<int> forced_path{TOVA_SHA_PATH_FASTEST};

int current_path() {
    static const int fastest = fastest_path();
    const int forced = forced_path.load(std::memory_order_relaxed);
    return forced == TOVA_SHA_PATH_FASTEST ? fastest : forced;
}

block_fn blocks_for(uint32_t mode) {
    const bool sha1 = mode == TOVA_HASH_SHA1;
    switch (current_path()) {
#if TOVA_SHA_X86
        case TOVA_SHA_PATH_INSTRUCTIONS: return sha1 ? sha1_blocks_ni : sha256_blocks_ni;
        // SHA-1 has no vector path: its schedule is cheap beside its rounds.
        case TOVA_SHA_PATH_AVX2: return sha1 ? sha1_blocks_portable : sha256_blocks_avx2;
        case TOVA_SHA_PATH_SSSE3: return sha1 ? sha1_blocks_portable : sha256_blocks_ssse3;
#endif
        default: return sha1 ? sha1_blocks_portable : sha256_blocks_portable;
    }
}

}  // namespace

int tova_sha_path_available(int path) {
    if (path < TOVA_SHA_PATH_FASTEST || path > TOVA_SHA_PATH_PORTABLE) return 0;
    return supported_paths()[path] ? 1 : 0;
}

int tova_sha_force_path(int path) {
    if (tova_sha_path_available(path) == 0) path = TOVA_SHA_PATH_FASTEST;
    return forced_path.exchange(path);
}

void tova_hash_init(tova_hash_state* s, uint32_t mode) {
    std::memset(s, 0, sizeof *s);
    s->mode = mode == TOVA_HASH_SHA1 ? TOVA_HASH_SHA1 : TOVA_HASH_SHA256;
    if (s->mode == TOVA_HASH_SHA1) std::memcpy(s->h, sha1_initial, sizeof sha1_initial);
    else std::memcpy(s->h, sha256_initial, sizeof sha256_initial);
}

void tova_hash_update(tova_hash_state* s, const void* bytes, size_t length) {
    if (length == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const block_fn blocks = blocks_for(s->mode);
    s->total += length;
    if (s->block_len > 0) {
        size_t take = 64 - s->block_len;
        if (take > length) take = length;
        std::memcpy(s->block + s->block_len, p, take);
        s->block_len += take;
        p += take;
        length -= take;
        if (s->block_len < 64) return;
        blocks(s->h, s->block, 1);
        s->block_len = 0;
    }
    // Whole blocks are compressed straight from the caller's bytes, without copying.
    size_t whole = length / 64;
    if (whole > 0) {
        blocks(s->h, p, whole);
        p += whole * 64;
        length -= whole * 64;
    }
    if (length > 0) {
        std::memcpy(s->block, p, length);
        s->block_len = length;
    }
}

void tova_hash_final(tova_hash_state* s, uint8_t* out) {
    const block_fn blocks = blocks_for(s->mode);
    const uint64_t bits = s->total * 8;
    size_t n = static_cast<size_t>(s->block_len);
    s->block[n++] = 0x80;
    // The 64-bit length needs the last 8 bytes of a block; without room, pad out a second block.
    if (n > 56) {
        std::memset(s->block + n, 0, 64 - n);
        blocks(s->h, s->block, 1);
        n = 0;
    }
    std::memset(s->block + n, 0, 56 - n);
    store_be32(s->block + 56, static_cast<uint32_t>(bits >> 32));
    store_be32(s->block + 60, static_cast<uint32_t>(bits));
    blocks(s->h, s->block, 1);
    s->block_len = 0;
    const int words = s->mode == TOVA_HASH_SHA1 ? 5 : 8;
    for (int i = 0; i < words; ++i) store_be32(out + 4 * i, s->h[i]);
}

void tova_sha1(const void* bytes, size_t length, uint8_t out[20]) {
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA1);
    tova_hash_update(&s, bytes, length);
    tova_hash_final(&s, out);
}

void tova_sha256(const void* bytes, size_t length, uint8_t out[32]) {
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, bytes, length);
    tova_hash_final(&s, out);
}

void tova_hex(const void* bytes, size_t length, char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 0x0F];
    }
    out[2 * length] = '\0';
}
