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
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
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

// One round; as with SHA-1 the caller renames the working variables instead of shifting them.
// Ch is g ^ (e & (f ^ g)); Maj is b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c, carried in `bc`: two operations fewer than the textbook forms.
inline __attribute__((always_inline)) void sha256_round(uint32_t a, uint32_t b, uint32_t& d, uint32_t e, uint32_t f,
                                                        uint32_t g, uint32_t& h, uint32_t kw, uint32_t& bc) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    const uint32_t ab = a ^ b;
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + (b ^ (ab & bc));
    bc = ab;
    d += t1;
    h = t1 + t2;
}

// Eight rounds from w[i] + k[i] (in `wk`), after which every variable is back in its role.
inline __attribute__((always_inline)) void sha256_rounds8(uint32_t* v, uint32_t& bc, const uint32_t* wk) {
    uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    sha256_round(a, b, d, e, f, g, h, wk[0], bc);
    sha256_round(h, a, c, d, e, f, g, wk[1], bc);
    sha256_round(g, h, b, c, d, e, f, wk[2], bc);
    sha256_round(f, g, a, b, c, d, e, wk[3], bc);
    sha256_round(e, f, h, a, b, c, d, wk[4], bc);
    sha256_round(d, e, g, h, a, b, c, wk[5], bc);
    sha256_round(c, d, f, g, h, a, b, wk[6], bc);
    sha256_round(b, c, e, f, g, h, a, wk[7], bc);
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e, v[5] = f, v[6] = g, v[7] = h;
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
        uint32_t v[8];
        std::memcpy(v, state, sizeof v);
        uint32_t bc = v[1] ^ v[2];
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 8) sha256_rounds8(v, bc, w + i);
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

#if TOVA_SHA_X86

// ---- SHA-256 with the message schedule in vector registers ----
// Four schedule words at a time, computed between the scalar rounds that do not need them yet.
// One body, compiled for SSSE3 and again for AVX2 with BMI2 (whose three-operand rotates make
// the scalar rounds shorter).

#define TOVA_SHA_VECTOR __attribute__((target("ssse3"), always_inline)) inline

TOVA_SHA_VECTOR __m128i ror_lanes(__m128i x, int n) {
    return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}

// sigma1 of the words in lanes 0 and 2 of `doubled` (each lane pair holds one word twice, so a
// 64-bit shift is a 32-bit rotate in the low half), in lanes 0 and 2.
TOVA_SHA_VECTOR __m128i sigma1_pairs(__m128i doubled) {
    return _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(doubled, 17), _mm_srli_epi64(doubled, 19)),
                         _mm_srli_epi32(doubled, 10));
}

// The next four schedule words from the sixteen before them (x0 the oldest four).
TOVA_SHA_VECTOR __m128i sha256_schedule4(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
    const __m128i w15 = _mm_alignr_epi8(x1, x0, 4);  // w[t-15 .. t-12]
    const __m128i w7 = _mm_alignr_epi8(x3, x2, 4);   // w[t-7 .. t-4]
    const __m128i s0 = _mm_xor_si128(_mm_xor_si128(ror_lanes(w15, 7), ror_lanes(w15, 18)), _mm_srli_epi32(w15, 3));
    __m128i t = _mm_add_epi32(_mm_add_epi32(x0, w7), s0);
    // w[t] and w[t+1] take sigma1 of w[t-2] and w[t-1]; w[t+2] and w[t+3] of the two just made.
    const __m128i low = _mm_shuffle_epi32(sigma1_pairs(_mm_shuffle_epi32(x3, 0xFA)), 0x08);
    t = _mm_add_epi32(t, _mm_and_si128(low, _mm_set_epi32(0, 0, -1, -1)));
    const __m128i high = _mm_shuffle_epi32(sigma1_pairs(_mm_shuffle_epi32(t, 0x50)), 0x80);
    return _mm_add_epi32(t, _mm_and_si128(high, _mm_set_epi32(-1, -1, 0, 0)));
}

TOVA_SHA_VECTOR void sha256_store_wk(uint32_t* wk, int i, __m128i x) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + i), _mm_add_epi32(x, k));
}

TOVA_SHA_VECTOR void sha256_blocks_vector(uint32_t* state, const uint8_t* data, size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    alignas(16) uint32_t wk[64];
    for (; count > 0; --count, data += 64) {
        __m128i x0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byte_swap);
        __m128i x1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byte_swap);
        __m128i x2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byte_swap);
        __m128i x3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byte_swap);
        sha256_store_wk(wk, 0, x0);
        sha256_store_wk(wk, 4, x1);
        sha256_store_wk(wk, 8, x2);
        sha256_store_wk(wk, 12, x3);
        uint32_t v[8];
        std::memcpy(v, state, sizeof v);
        uint32_t bc = v[1] ^ v[2];
        // Each group of eight rounds makes the schedule words sixteen ahead of it.
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 8) {
            if (i < 48) {
                x0 = sha256_schedule4(x0, x1, x2, x3);
                sha256_store_wk(wk, i + 16, x0);
                x1 = sha256_schedule4(x1, x2, x3, x0);
                sha256_store_wk(wk, i + 20, x1);
            }
            sha256_rounds8(v, bc, wk + i);
            std::swap(x0, x2);
            std::swap(x1, x3);
        }
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

__attribute__((target("ssse3"))) void sha256_blocks_ssse3(uint32_t* h, const uint8_t* data, size_t count) {
    sha256_blocks_vector(h, data, count);
}

__attribute__((target("avx2,bmi2"))) void sha256_blocks_avx2(uint32_t* h, const uint8_t* data, size_t count) {
    sha256_blocks_vector(h, data, count);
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
        case TOVA_SHA_PATH_AVX2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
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
