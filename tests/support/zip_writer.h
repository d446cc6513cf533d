// Writes ZIP archives and raw DEFLATE streams for tests, with an encoder of its own (stored,
// fixed-Huffman and dynamic-Huffman blocks) so that the program's inflate is checked against
// streams it did not produce itself. Any directory field can be forced to a chosen value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bits are packed least significant first, as DEFLATE stores them.
struct deflate_bit_writer {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int count = 0;

    void put(uint32_t value, int bits);        // a value of `bits` bits, low bit first
    void put_code(uint32_t code, int length);  // a Huffman code, most significant bit first
    void align();                              // pad to a byte boundary with zero bits
    std::vector<uint8_t> finish();             // aligns and returns the bytes
};

enum class deflate_mode {
    stored,   // stored blocks only
    fixed,    // fixed-Huffman blocks with back references
    dynamic,  // dynamic-Huffman blocks with back references
    mixed,    // blocks cycle stored, fixed, dynamic; references cross block boundaries
};

// Raw DEFLATE of the bytes. Large inputs are split into several blocks of at most
// `block_tokens` literals/references each; the last block carries the final bit.
std::vector<uint8_t> deflate_encode(const uint8_t* data, size_t size, deflate_mode mode,
                                    size_t block_tokens = 16384);

enum class zip_encoding { stored,
                          deflate_stored,
                          deflate_fixed,
                          deflate_dynamic,
                          deflate_mixed };

struct zip_writer_entry {
    std::string name;
    std::vector<uint8_t> data;
    zip_encoding encoding = zip_encoding::stored;
    // Written as the entry's data in place of the encoded bytes.
    std::optional<std::vector<uint8_t>> payload;
    // Forced central-directory values; unset ones are the true values.
    std::optional<uint16_t> flags;
    std::optional<uint16_t> method;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_offset;
    std::optional<uint32_t> local_signature;  // forced local header signature
    uint16_t local_extra_length = 0;          // zero bytes of extra field in the local header
};

struct zip_writer_options {
    std::vector<uint8_t> prefix;    // bytes before the first local header
    size_t comment_length = 0;      // archive comment of this many 'c' bytes
    std::vector<uint8_t> trailing;  // bytes after the end record (not counted as comment)
    std::optional<uint16_t> entry_count;
    std::optional<uint32_t> directory_offset;
};

// An entry with the true directory values (brace-initialising the record warns about the rest).
zip_writer_entry zip_file(std::string name, std::vector<uint8_t> data, zip_encoding encoding = zip_encoding::stored);

// Builds the archive: local headers with data, the central directory, the end record.
std::vector<uint8_t> zip_write(const std::vector<zip_writer_entry>& entries, const zip_writer_options& options = {});
