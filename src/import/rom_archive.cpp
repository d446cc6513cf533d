#include "import/rom_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "base/inflate.h"
#include "base/payload_bytes.h"
#include "base/message.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kCentralSize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint64_t kMaxComment = 65535;

// The central-directory fields the extractor uses; offsets and sizes widened to 64 bits.
struct zip_entry {
    uint16_t flags;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint64_t local_offset;
    const uint8_t* name;
    uint64_t name_length;
};

// ASCII letters compare without regard to case: bit 0x20 is cleared on both sides.
bool name_has_extension(const zip_entry& e, const char* extension, uint64_t length) {
    if (length == 0 || length > e.name_length) return false;
    const uint8_t* tail = e.name + (e.name_length - length);
    for (uint64_t i = 0; i < length; i++)
        if ((tail[i] & ~0x20u) != (uint8_t(extension[i]) & ~0x20u)) return false;
    return true;
}

bool name_matches(const zip_entry& e, const char* extensions) {
    const char* p = extensions;
    while (*p != '\0') {
        const char* end = std::strchr(p, ';');
        uint64_t length = end ? uint64_t(end - p) : std::strlen(p);
        if (name_has_extension(e, p, length)) return true;
        if (end == nullptr) break;
        p = end + 1;
    }
    return false;
}

// The last end-of-central-directory record within reach of the longest comment.
bool find_end_record(const uint8_t* archive, uint64_t size, uint64_t* at) {
    if (size < kEndSize) return false;
    uint64_t start = size - kEndSize;
    uint64_t stop = start > kMaxComment ? start - kMaxComment : 0;
    for (uint64_t pos = start;; pos--) {
        if (orvane_le32(archive + pos) == kEndSignature) {
            *at = pos;
            return true;
        }
        if (pos == stop) return false;
    }
}

// One walk over the directory. An entry that does not fit ends the walk quietly; the
// entries before it still count.
bool choose_entry(const uint8_t* archive, uint64_t size, uint64_t directory, uint32_t count,
                  const char* extensions, zip_entry* chosen) {
    zip_entry first_file{};
    uint32_t files = 0;
    uint64_t pos = directory;
    for (uint32_t i = 0; i < count; i++) {
        if (pos > size || size - pos < kCentralSize) break;
        const uint8_t* p = archive + pos;
        if (orvane_le32(p) != kCentralSignature) break;
        uint64_t name_length = orvane_le16(p + 28);
        uint64_t next = pos + kCentralSize + name_length + orvane_le16(p + 30) + orvane_le16(p + 32);
        if (next > size) break;
        zip_entry e;
        e.flags = orvane_le16(p + 8);
        e.method = orvane_le16(p + 10);
        e.crc = orvane_le32(p + 16);
        e.compressed_size = orvane_le32(p + 20);
        e.uncompressed_size = orvane_le32(p + 24);
        e.local_offset = orvane_le32(p + 42);
        e.name = p + kCentralSize;
        e.name_length = name_length;
        pos = next;
        if (name_length > 0 && e.name[name_length - 1] == '/') continue;  // a folder
        if (files++ == 0) first_file = e;
        if (name_matches(e, extensions)) {
            *chosen = e;
            return true;
        }
    }
    if (files == 1) {
        *chosen = first_file;
        return true;
    }
    return false;
}

}  // namespace

bool tova_rom_zip_detect(const uint8_t* bytes, size_t size) {
    return bytes != nullptr && size >= 4 && orvane_le32(bytes) == kLocalSignature;
}

int tova_rom_zip_extract(const uint8_t* archive, size_t archive_size, const char* extensions, uint64_t limit,
                         uint8_t** out, size_t* out_size, char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (out != nullptr) *out = nullptr;
    if (out_size != nullptr) *out_size = 0;
    if (out == nullptr || out_size == nullptr) return 0;
    if (extensions == nullptr) extensions = "";
    const uint64_t size = archive != nullptr ? uint64_t(archive_size) : 0;

    uint64_t end;
    if (!find_end_record(archive, size, &end)) {
        tova_message(message, message_size, "the zip archive is damaged (no directory)");
        return 0;
    }
    uint32_t count = orvane_le16(archive + end + 10);
    uint64_t directory = orvane_le32(archive + end + 16);
    zip_entry e;
    if (count == 0 || directory > size || !choose_entry(archive, size, directory, count, extensions, &e)) {
        tova_message(message, message_size, "the zip archive has no %s file", extensions);
        return 0;
    }

    if (e.uncompressed_size == 0 || e.uncompressed_size > limit) {
        tova_message(message, message_size, "the ROM in the zip archive has an unexpected size");
        return 0;
    }
    if (e.local_offset > size || size - e.local_offset < kLocalSize ||
        orvane_le32(archive + e.local_offset) != kLocalSignature) {
        tova_message(message, message_size, "the zip archive is damaged");
        return 0;
    }
    const uint8_t* local = archive + e.local_offset;
    uint64_t data = e.local_offset + kLocalSize + orvane_le16(local + 26) + orvane_le16(local + 28);
    if (data > size || e.compressed_size > size - data || (e.flags & 1u) != 0) {
        tova_message(message, message_size, "the zip archive is damaged or encrypted");
        return 0;
    }
    if (e.uncompressed_size > SIZE_MAX) {
        tova_message(message, message_size, "out of memory");
        return 0;
    }
    const size_t length = size_t(e.uncompressed_size);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length));
    if (bytes == nullptr) {
        tova_message(message, message_size, "out of memory");
        return 0;
    }

    bool ok = false;
    if (e.method == 0) {
        if (e.compressed_size == e.uncompressed_size) {
            std::memcpy(bytes, archive + data, length);
            ok = true;
        }
    } else if (e.method == 8) {
        // The output capacity is the stated size, so an entry that would inflate past it fails
        // before a byte is written out of bounds.
        tova_inflate_state s{};
        s.in = archive + data;
        s.in_len = size_t(e.compressed_size);
        s.out = bytes;
        s.out_cap = length;
        ok = inflate_all(&s) == 1 && s.out_len == length;
    }
    if (ok) ok = tova_crc32(bytes, length) == e.crc;
    if (!ok) {
        std::free(bytes);
        if (e.method != 0 && e.method != 8)
            tova_message(message, message_size, "the zip archive uses an unsupported compression");
        else
            tova_message(message, message_size, "the zip archive is damaged");
        return 0;
    }
    *out = bytes;
    *out_size = length;
    return 1;
}
