/*
 * Encodes bytes as raw DEFLATE and wraps the results in ZIP archives. The input is cut into
 * literal and back-reference tokens across the whole buffer, and the token list is then sliced
 * into blocks that share one bit writer, so a block may begin in the middle of a byte. Each
 * compressed block pairs its tokens with a fixed or a freshly built set of Huffman codes. The
 * archive builder appends headers and bodies to the output while it gathers directory records
 * aside, because these follow the last entry and need its offset.
 */
#include "support/zip_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "base/crc32.h"
#include "base/inflate.h"
#include "support/le_bytes.h"

// ---- bit writer ----------------------------------------------------------------------------

void deflate_bit_writer::put(uint32_t value, int bits) {
    // Fewer than 8 bits are pending here, so 32 more fit in the 64-bit accumulator. The mask drops
    // high bits that would spill into later values; 32 has its own case because shifting a 32-bit
    // one by 32 is undefined. Writing 1 in one bit and then 2 in two bits leaves acc = 5 and count
    // = 3.
    acc |= uint64_t(value & ((bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1))) << count;
    count += bits;
    while (count >= 8) {
        bytes.push_back(uint8_t(acc));
        acc >>= 8;
        count -= 8;
    }
}

// Reverses the code so that put, which sends the low bit first, emits its top bit first: 110
// becomes 011. A symbol in use needs a nonzero length, since length 0 writes nothing.
void deflate_bit_writer::put_code(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; i++) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
}

void deflate_bit_writer::align() {
    // With 3 bits pending this adds 5 zeros; on a byte boundary it adds nothing.
    if (count > 0) put(0, 8 - count);
}

std::vector<uint8_t> deflate_bit_writer::finish() {
    align();
    // The buffer is moved out, so this must be the last call on a writer.
    return std::move(bytes);
}

// ---- LZ77 ----------------------------------------------------------------------------------

namespace {

// Tokens cover the input in order without gaps, so one token's pos is where the previous one
// ended. Mixed mode relies on this to find the raw bytes behind a slice of tokens.
struct token {
    uint16_t length;  // 0 for a literal
    uint16_t distance;
    uint8_t literal;
    size_t pos;  // position of the token's first byte in the input
};

// Each symbol stands for a base length plus a number held in its extra bits. Length 20 takes index
// 12 (base 19, 2 extra bits) and sends 1 in those bits.
constexpr uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

int length_symbol(int length) {  // 0..28; 258 has a symbol of its own
    // Index 27 could also reach 258, as 227 + 31, so 258 is taken out before the search. The
    // length must be at least 3, or the search would run below index 0.
    if (length == 258) return 28;
    int s = 27;
    while (kLengthBase[s] > length) s--;
    return s;
}

int distance_symbol(int distance) {
    // Distance 100 stops at index 13 (base 97) and leaves 3 for its 5 extra bits. Distance 1 is
    // the smallest that ends the search inside the table.
    int s = 29;
    while (kDistBase[s] > distance) s--;
    return s;
}

// Greedy matching against the most recent position with the same three bytes.
std::vector<token> tokenize(const uint8_t* data, size_t size) {
    std::vector<token> out;
    // One slot for each 15-bit hash, holding the latest position seen or -1. Older positions are
    // overwritten, so a collision can cost a match but never makes a wrong one, as the bytes are
    // compared later.
    std::vector<int64_t> head(1 << 15, -1);
    auto hash = [&](size_t i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF; };
    size_t i = 0;
    while (i < size) {
        size_t best = 0, best_distance = 0;
        // The hash reads three bytes, so the last one or two bytes of the input skip the lookup
        // and become literals.
        if (i + 3 <= size) {
            int h = hash(i);
            int64_t cand = head[h];
            head[h] = int64_t(i);
            // 32768 is the farthest distance the last distance symbol can express: 24577 plus 13
            // extra bits.
            if (cand >= 0 && i - size_t(cand) <= 32768) {
                size_t limit = std::min<size_t>(258, size - i);
                // The candidate may run on into the bytes being matched. For "aaaaaa" the first
                // byte is a literal and the other five become one reference of length 5 and
                // distance 1.
                size_t n = 0;
                while (n < limit && data[size_t(cand) + n] == data[i + n]) n++;
                if (n >= 3) {
                    best = n;
                    best_distance = i - size_t(cand);
                }
            }
        }
        if (best) {
            out.push_back(token{uint16_t(best), uint16_t(best_distance), 0, i});
            // Positions inside the match are entered too, so later text can refer to them. The
            // position i itself went in above, and the bound keeps the hash within the input.
            for (size_t k = 1; k < best && i + k + 3 <= size; k++) head[hash(i + k)] = int64_t(i + k);
            i += best;
        } else {
            out.push_back(token{0, 0, data[i], i});
            i++;
        }
    }
    return out;
}

// ---- Huffman code construction -------------------------------------------------------------

// Code lengths of at most `limit` bits for the given frequencies (0 for unused symbols).
// A single used symbol gets length 1. Frequencies are flattened until the tree fits.
std::vector<uint8_t> code_lengths(std::vector<uint32_t> freq, int limit) {
    size_t n = freq.size();
    std::vector<uint8_t> lengths(n, 0);
    size_t used = 0;
    for (uint32_t f : freq) used += f != 0;
    if (used == 0) return lengths;
    // A lone leaf would be its own root at depth 0, and a length of 0 means unused.
    if (used == 1) {
        for (size_t i = 0; i < n; i++)
            if (freq[i]) lengths[i] = 1;
        return lengths;
    }
    for (;;) {
        struct node {
            uint64_t weight;
            int left, right;
        };
        std::vector<node> nodes;
        using item = std::pair<uint64_t, int>;
        // Smallest weight first; equal weights are ordered by node index, so the same frequencies
        // always give the same lengths.
        std::priority_queue<item, std::vector<item>, std::greater<item>> queue;
        std::vector<int> leaf_of(n, -1);
        for (size_t i = 0; i < n; i++)
            if (freq[i]) {
                leaf_of[i] = int(nodes.size());
                nodes.push_back(node{freq[i], -1, -1});
                queue.push({freq[i], leaf_of[i]});
            }
        while (queue.size() > 1) {
            auto a = queue.top();
            queue.pop();
            auto b = queue.top();
            queue.pop();
            nodes.push_back(node{a.first + b.first, a.second, b.second});
            queue.push({a.first + b.first, int(nodes.size()) - 1});
        }
        std::vector<int> depth(nodes.size(), 0);
        // A parent is appended after its children, so walking backwards from the root settles each
        // depth before it is handed down.
        for (int k = int(nodes.size()) - 1; k >= 0; k--)
            if (nodes[k].left >= 0) {
                depth[nodes[k].left] = depth[k] + 1;
                depth[nodes[k].right] = depth[k] + 1;
            }
        int max_depth = 0;
        for (size_t i = 0; i < n; i++)
            if (leaf_of[i] >= 0) max_depth = std::max(max_depth, depth[leaf_of[i]]);
        if (max_depth <= limit) {
            for (size_t i = 0; i < n; i++)
                if (leaf_of[i] >= 0) lengths[i] = uint8_t(depth[leaf_of[i]]);
            return lengths;
        }
        // Halving evens out the weights and so makes the tree shallower, while the floor of 1
        // keeps each used symbol in it. At worst all weights reach 1, where 286 symbols need 9
        // bits and 19 need 5, so the loop ends for both limits in use.
        for (uint32_t& f : freq)
            if (f) f = std::max<uint32_t>(1, f / 2);
    }
}

// Canonical codes from lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    // Lengths must stay below 16. Lengths {2, 1, 3, 3} give the codes 10, 0, 110 and 111.
    std::array<uint32_t, 16> count{}, next{};
    for (uint8_t l : lengths) count[l]++;
    // Unused symbols must not push up the first code of length 1.
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits < 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// The literal tables are indexed by symbol: 0 to 255 are bytes, 256 ends the block and 257 onwards
// are match lengths. Codes must be derived from the lengths stored beside them.
struct block_codes {
    std::vector<uint8_t> lit_lengths;  // 288
    std::vector<uint32_t> lit_codes;
    std::vector<uint8_t> dist_lengths;  // 30
    std::vector<uint32_t> dist_codes;
};

void write_tokens(deflate_bit_writer& w, const token* tokens, size_t count, const block_codes& c) {
    for (size_t i = 0; i < count; i++) {
        const token& t = tokens[i];
        if (t.length == 0) {
            w.put_code(c.lit_codes[t.literal], c.lit_lengths[t.literal]);
            continue;
        }
        int ls = length_symbol(t.length);
        w.put_code(c.lit_codes[257 + ls], c.lit_lengths[257 + ls]);
        // Extra bits are plain numbers and go out low bit first through put, unlike the codes
        // around them.
        if (kLengthExtra[ls]) w.put(t.length - kLengthBase[ls], kLengthExtra[ls]);
        int ds = distance_symbol(t.distance);
        w.put_code(c.dist_codes[ds], c.dist_lengths[ds]);
        if (kDistExtra[ds]) w.put(t.distance - kDistBase[ds], kDistExtra[ds]);
    }
    // The end symbol is written even for an empty slice, so its length must never be 0.
    w.put_code(c.lit_codes[256], c.lit_lengths[256]);
}

block_codes fixed_codes() {
    block_codes c;
    // Symbols 286 and 287 are never written, but they count among the 8-bit codes: with them the
    // 9-bit codes start at 400, without them at 396.
    c.lit_lengths.assign(288, 8);
    for (int i = 144; i < 256; i++) c.lit_lengths[i] = 9;
    for (int i = 256; i < 280; i++) c.lit_lengths[i] = 7;
    c.dist_lengths.assign(30, 5);
    c.lit_codes = canonical_codes(c.lit_lengths);
    c.dist_codes = canonical_codes(c.dist_lengths);
    return c;
}

void write_stored(deflate_bit_writer& w, const uint8_t* data, size_t size, bool last) {
    size_t done = 0;
    // The body runs at least once, so empty input still yields a block of length 0. A piece is
    // limited by its 16-bit length: 70000 bytes become 65535 and 4465, and just the second may
    // carry the final bit.
    do {
        size_t n = std::min<size_t>(65535, size - done);
        bool final_piece = last && done + n == size;
        w.put(final_piece ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        w.put(uint32_t(n), 16);
        w.put(uint32_t(~n & 0xFFFF), 16);
        for (size_t k = 0; k < n; k++) w.put(data[done + k], 8);
        done += n;
    } while (done < size);
}

void write_fixed(deflate_bit_writer& w, const token* tokens, size_t count, bool last) {
    w.put(last ? 1 : 0, 1);
    w.put(1, 2);
    write_tokens(w, tokens, count, fixed_codes());
}

void write_dynamic(deflate_bit_writer& w, const token* tokens, size_t count, bool last) {
    std::vector<uint32_t> lit_freq(286, 0), dist_freq(30, 0);
    for (size_t i = 0; i < count; i++) {
        if (tokens[i].length == 0) {
            lit_freq[tokens[i].literal]++;
        } else {
            lit_freq[257 + length_symbol(tokens[i].length)]++;
            dist_freq[distance_symbol(tokens[i].distance)]++;
        }
    }
    // write_tokens emits the end symbol once per block, outside the token list.
    lit_freq[256] = 1;
    block_codes c;
    c.lit_lengths = code_lengths(lit_freq, 15);
    c.dist_lengths = code_lengths(dist_freq, 15);
    bool any_distance = false;
    for (uint8_t l : c.dist_lengths) any_distance |= l != 0;
    // The header cannot announce fewer than one distance length, so a block of literals alone
    // gives symbol 0 a length it never uses.
    if (!any_distance) c.dist_lengths[0] = 1;
    int hlit = 286;
    while (hlit > 257 && c.lit_lengths[hlit - 1] == 0) hlit--;
    int hdist = 30;
    while (hdist > 1 && c.dist_lengths[hdist - 1] == 0) hdist--;

    // Run-length coding of the code lengths with symbols 16, 17 and 18.
    std::vector<uint8_t> all(c.lit_lengths.begin(), c.lit_lengths.begin() + hlit);
    // Both tables form one sequence, so a run may cross from the literal lengths into the distance
    // lengths.
    all.insert(all.end(), c.dist_lengths.begin(), c.dist_lengths.begin() + hdist);
    struct rle {
        uint8_t symbol;
        uint8_t extra;
    };
    std::vector<rle> runs;
    for (size_t i = 0; i < all.size();) {
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i]) run++;
        if (all[i] == 0 && run >= 3) {
            // Symbol 18 covers 11 to 138 zeros and 17 covers 3 to 10. A run of 150 is sent as 138
            // and then 12.
            size_t n = std::min<size_t>(run, 138);
            if (n >= 11) runs.push_back({18, uint8_t(n - 11)});
            else runs.push_back({17, uint8_t(n - 3)});
            i += n;
        } else if (all[i] != 0 && run >= 4) {
            // Symbol 16 repeats the previous length 3 to 6 times, so the value itself goes first.
            // Nine equal lengths become the value, a repeat of 6 and two single values.
            runs.push_back({all[i], 0});
            size_t n = std::min<size_t>(run - 1, 6);
            runs.push_back({16, uint8_t(n - 3)});
            i += 1 + n;
        } else {
            runs.push_back({all[i], 0});
            i++;
        }
    }
    std::vector<uint32_t> cl_freq(19, 0);
    for (const rle& r : runs) cl_freq[r.symbol]++;
    // These lengths are sent in 3 bits each, hence the limit of 7.
    std::vector<uint8_t> cl_lengths = code_lengths(cl_freq, 7);
    std::vector<uint32_t> cl_codes = canonical_codes(cl_lengths);
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl_lengths[kOrder[hclen - 1]] == 0) hclen--;

    w.put(last ? 1 : 0, 1);
    w.put(2, 2);
    w.put(uint32_t(hlit - 257), 5);
    w.put(uint32_t(hdist - 1), 5);
    w.put(uint32_t(hclen - 4), 4);
    for (int i = 0; i < hclen; i++) w.put(cl_lengths[kOrder[i]], 3);
    for (const rle& r : runs) {
        w.put_code(cl_codes[r.symbol], cl_lengths[r.symbol]);
        if (r.symbol == 16) w.put(r.extra, 2);
        if (r.symbol == 17) w.put(r.extra, 3);
        if (r.symbol == 18) w.put(r.extra, 7);
    }
    c.lit_lengths.resize(288, 0);
    c.lit_codes = canonical_codes(c.lit_lengths);
    c.dist_codes = canonical_codes(c.dist_lengths);
    write_tokens(w, tokens, count, c);
}

}  // namespace

std::vector<uint8_t> deflate_encode(const uint8_t* data, size_t size, deflate_mode mode, size_t block_tokens) {
    deflate_bit_writer w;
    if (mode == deflate_mode::stored) {
        write_stored(w, data, size, true);
        return w.finish();
    }
    std::vector<token> tokens = tokenize(data, size);
    // A block size of zero would never advance start.
    if (block_tokens == 0) block_tokens = 1;
    size_t start = 0;
    int block = 0;
    // Empty input passes through once and gives a single empty block with the final bit.
    do {
        size_t n = std::min(block_tokens, tokens.size() - start);
        bool last = start + n == tokens.size();
        const token* t = tokens.data() + start;
        deflate_mode kind = mode;
        // Ten tokens in blocks of 4 give a stored block of 4, a fixed one of 4 and a dynamic one
        // of 2.
        if (mode == deflate_mode::mixed) {
            static constexpr deflate_mode kCycle[3] = {deflate_mode::stored, deflate_mode::fixed, deflate_mode::dynamic};
            kind = kCycle[block % 3];
        }
        if (kind == deflate_mode::stored) {
            // Stored blocks copy the input bytes their tokens span, references included. n is 0
            // only for empty input, where there is no token to read.
            size_t from = n ? t[0].pos : size;
            size_t to = last ? size : tokens[start + n].pos;
            write_stored(w, data + from, to - from, last);
        } else if (kind == deflate_mode::fixed) {
            write_fixed(w, t, n, last);
        } else {
            write_dynamic(w, t, n, last);
        }
        start += n;
        block++;
    } while (start < tokens.size());
    return w.finish();
}

// ---- ZIP -----------------------------------------------------------------------------------

zip_writer_entry zip_file(std::string name, std::vector<uint8_t> data, zip_encoding encoding) {
    zip_writer_entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.encoding = encoding;
    return e;
}

std::vector<uint8_t> zip_write(const std::vector<zip_writer_entry>& entries, const zip_writer_options& options) {
    std::vector<uint8_t> out = options.prefix;
    std::vector<uint8_t> directory;
    for (const zip_writer_entry& e : entries) {
        std::vector<uint8_t> body;
        uint16_t method = 8;
        switch (e.encoding) {
            case zip_encoding::stored:
                body = e.data;
                method = 0;
                break;
            case zip_encoding::deflate_stored: body = deflate_encode(e.data.data(), e.data.size(), deflate_mode::stored); break;
            case zip_encoding::deflate_fixed: body = deflate_encode(e.data.data(), e.data.size(), deflate_mode::fixed); break;
            case zip_encoding::deflate_dynamic: body = deflate_encode(e.data.data(), e.data.size(), deflate_mode::dynamic); break;
            // At 4096 tokens a block, all three kinds appear once the input gives more than 8192
            // tokens.
            case zip_encoding::deflate_mixed: body = deflate_encode(e.data.data(), e.data.size(), deflate_mode::mixed, 4096); break;
        }
        // The checksum and uncompressed size still come from data, while the compressed size
        // follows the payload.
        if (e.payload) body = *e.payload;
        uint32_t crc = tova_crc32(e.data.data(), e.data.size());
        // Taken before the header is appended, and it counts the prefix bytes.
        uint32_t local_offset = uint32_t(out.size());

        // Flags and method are forced in both headers, but the checksum and sizes here stay those
        // of data and body. Forcing them in the directory makes the two headers disagree.
        le_append32(out, e.local_signature.value_or(0x04034B50u));
        le_append16(out, 20);
        le_append16(out, e.flags.value_or(0));
        le_append16(out, e.method.value_or(method));
        le_append16(out, 0);     // time
        le_append16(out, 0x21);  // date
        le_append32(out, crc);
        le_append32(out, uint32_t(body.size()));
        le_append32(out, uint32_t(e.data.size()));
        le_append16(out, uint32_t(e.name.size()));
        le_append16(out, e.local_extra_length);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.local_extra_length, 0);
        out.insert(out.end(), body.begin(), body.end());

        le_append32(directory, 0x02014B50u);
        le_append16(directory, 20);
        le_append16(directory, 20);
        le_append16(directory, e.flags.value_or(0));
        le_append16(directory, e.method.value_or(method));
        le_append16(directory, 0);
        le_append16(directory, 0x21);
        le_append32(directory, e.crc.value_or(crc));
        le_append32(directory, e.compressed_size.value_or(uint32_t(body.size())));
        le_append32(directory, e.uncompressed_size.value_or(uint32_t(e.data.size())));
        le_append16(directory, uint32_t(e.name.size()));
        le_append16(directory, 0);  // extra
        le_append16(directory, 0);  // comment
        le_append16(directory, 0);  // disk
        le_append16(directory, 0);  // internal attributes
        le_append32(directory, 0);  // external attributes
        le_append32(directory, e.local_offset.value_or(local_offset));
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    uint32_t directory_offset = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // Written twice below, as the count on this disk and the total, so a forced value changes
    // both.
    uint16_t count = options.entry_count.value_or(uint16_t(entries.size()));
    le_append32(out, 0x06054B50u);
    le_append16(out, 0);
    le_append16(out, 0);
    le_append16(out, count);
    le_append16(out, count);
    le_append32(out, uint32_t(directory.size()));
    le_append32(out, options.directory_offset.value_or(directory_offset));
    le_append16(out, uint32_t(options.comment_length));
    out.insert(out.end(), options.comment_length, 'c');
    out.insert(out.end(), options.trailing.begin(), options.trailing.end());
    return out;
}
