// Raw DEFLATE decoding (RFC 1951): the program's only inflate (its CRC-32 is base/crc32.h).
// It works on whole buffers in memory, allocates nothing and keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// One decoding run. Set in, in_len, out and out_cap and leave the rest zero, e.g.
//   tova_inflate_state s{.in = data, .in_len = n, .out = buffer, .out_cap = capacity};
// The decoder never writes past out_cap bytes of out.
struct tova_inflate_state {
    const uint8_t* in;
    size_t in_len;
    size_t in_pos;     // next input byte to load into the bit buffer
    uint32_t bit_buf;  // pending input bits, least significant first
    uint32_t bit_count;
    uint8_t* out;
    size_t out_cap;
    size_t out_len;  // bytes produced so far
};

// Decodes blocks until the block marked final has ended. Returns 1 on success, 0 on any
// error (bad stream, input exhausted, output full); out_len tells how many bytes were
// produced either way. Input after the final block is left unread (in_pos says where).
int inflate_all(tova_inflate_state* s);


// Decodes a complete raw DEFLATE stream (no zlib or gzip wrapper) into exactly out_len bytes:
// 1 when the stream is valid and its decoded size equals out_len, else 0. The caller always
// knows the size in advance (a ZIP directory, a build-time constant), so out_len is both the
// capacity and the required size. A null input fails; a null output fails unless out_len is 0.
// Nothing is written past out_len; after a failure out holds an unspecified prefix. Input after
// the final block is not examined.
int orvane_inflate(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len);
