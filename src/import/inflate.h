// Raw DEFLATE decoding (RFC 1951) and the CRC-32 of ZIP: the program's only inflate and CRC.
// Both work on whole buffers in memory, allocate nothing and keep no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// One decoding run. Set in, in_len, out and out_cap and leave the rest zero, e.g.
//   tova_inflate_state s{.in = data, .in_len = n, .out = buffer, .out_cap = capacity};
// The decoder never writes past out_cap bytes of out.
struct tova_inflate_state {
    const uint8_t* in;
    size_t in_len;
    size_t in_pos;       // next input byte to load into the bit buffer
    uint32_t bit_buf;    // pending input bits, least significant first
    uint32_t bit_count;
    uint8_t* out;
    size_t out_cap;
    size_t out_len;      // bytes produced so far
};

// Decodes blocks until the block marked final has ended. Returns 1 on success, 0 on any
// error (bad stream, input exhausted, output full); out_len tells how many bytes were
// produced either way. Input after the final block is left unread (in_pos says where).
int inflate_all(tova_inflate_state* s);

