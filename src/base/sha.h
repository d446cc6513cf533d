// SHA-1 and SHA-256 (FIPS 180-4): the program's only hash engine, plus lowercase hex text.
#pragma once

#include <cstddef>
#include <cstdint>

enum tova_hash_mode : uint32_t { TOVA_HASH_SHA1 = 0,
                                 TOVA_HASH_SHA256 = 1 };

// One digest computation; lives on the caller's stack.
struct tova_hash_state {
    uint32_t h[8];  // chaining words (SHA-1 uses five)
    uint8_t block[64];
    uint64_t block_len;  // bytes waiting in block
    uint64_t total;      // bytes hashed so far
    uint32_t mode;       // tova_hash_mode
};

void tova_hash_init(tova_hash_state* s, uint32_t mode);
void tova_hash_update(tova_hash_state* s, const void* bytes, size_t length);
// Writes 20 bytes (SHA-1) or 32 bytes (SHA-256).
void tova_hash_final(tova_hash_state* s, uint8_t* out);

void tova_sha1(const void* bytes, size_t length, uint8_t out[20]);
void tova_sha256(const void* bytes, size_t length, uint8_t out[32]);

// Writes 2 * length lowercase hex digits, high nibble first, and a terminating zero.
void tova_hex(const void* bytes, size_t length, char* out);
