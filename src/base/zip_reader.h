// ZIP archives held in memory (PKWARE APPNOTE, the 32-bit subset): the one walk over the end
// record, central directory entries and local headers, and the decoding of one entry (stored
// or deflated) with its CRC-32 check. Every offset is summed in 64 bits and checked against a
// limit before a byte is read, so no field value reads outside the archive. What a reader
// accepts beyond that (names, counts, sizes, its messages) is its own policy.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t TOVA_ZIP_LOCAL_SIGNATURE = 0x04034B50u;
constexpr uint32_t TOVA_ZIP_CENTRAL_SIGNATURE = 0x02014B50u;
constexpr uint32_t TOVA_ZIP_END_SIGNATURE = 0x06054B50u;
constexpr uint64_t TOVA_ZIP_END_SIZE = 22;
constexpr uint64_t TOVA_ZIP_CENTRAL_SIZE = 46;
constexpr uint64_t TOVA_ZIP_LOCAL_SIZE = 30;

// The end-of-central-directory record.
struct tova_zip_end {
    uint64_t offset;  // where the record begins
    uint16_t disk;
    uint16_t directory_disk;
    uint16_t disk_entries;  // entries on this disk
    uint16_t total_entries;
    uint64_t directory_size;
    uint64_t directory_offset;
};

// Scans backwards from TOVA_ZIP_END_SIZE bytes before the end, over at most the longest comment
// (65,535 bytes) more, for the end record's signature. With `exact` only a record whose comment
// length makes it end exactly at `size` counts; otherwise the last signature found does.
bool tova_zip_find_end(const uint8_t* archive, uint64_t size, bool exact, tova_zip_end* end);

// One central directory entry.
struct tova_zip_entry {
    uint16_t flags;  // general-purpose flags; bit 0 is encryption
    uint16_t method;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_offset;
    const uint8_t* name;  // inside the archive, not terminated
    uint16_t name_length;
};

// Reads the central header at *pos. The 46 fixed bytes, the signature, and the name, extra field
// and comment must all end at or before `limit`; then *pos moves past them and the result is
// true. Otherwise false and nothing changes.
bool tova_zip_central_entry(const uint8_t* archive, uint64_t limit, uint64_t* pos, tova_zip_entry* entry);

// An entry's local header.
struct tova_zip_local {
    uint16_t flags;
    uint16_t method;
    uint16_t name_length;
    uint16_t extra_length;
    const uint8_t* name;   // inside the archive; readable only when the status is OK
    uint64_t data_offset;  // after the header, name and extra field
};

enum tova_zip_local_status : int {
    TOVA_ZIP_LOCAL_OK = 0,
    TOVA_ZIP_LOCAL_NO_HEADER = 1,    // the 30 bytes do not end by the limit, or no local signature
    TOVA_ZIP_LOCAL_OUT_OF_RANGE = 2  // the header is there (fields filled) but its name and extra field pass the limit
};

// Reads the local header at `offset`; everything must end at or before `limit`.
tova_zip_local_status tova_zip_local_header(const uint8_t* archive, uint64_t limit, uint64_t offset,
                                            tova_zip_local* local);

// True when a local header read with status OK agrees with its central entry: the same name
// length, method, flags and name bytes. Strict readers refuse an entry whose headers disagree.
bool tova_zip_local_agrees(const tova_zip_local& local, const tova_zip_entry& entry);

enum tova_zip_decode_status : int {
    TOVA_ZIP_DECODE_OK = 0,
    TOVA_ZIP_DECODE_UNSUPPORTED_METHOD = 1,  // neither stored (0) nor deflated (8)
    TOVA_ZIP_DECODE_CORRUPT = 2,             // stored sizes differ, or the data do not inflate to exactly out_size
    TOVA_ZIP_DECODE_CRC_MISMATCH = 3,
};

// Decodes `compressed_size` bytes of entry data into exactly `out_size` bytes of `out` and
// checks the CRC-32 of the result (0 for no bytes). The caller has checked that the data lie
// inside the archive. Nothing is written past out_size.
tova_zip_decode_status tova_zip_decode(const uint8_t* data, uint64_t compressed_size, uint16_t method,
                                       uint32_t crc, uint8_t* out, size_t out_size);
