// The import module: the import engine (`ri_*`) with the limits of content builds (live buffers,
// registered payloads), the one LZ77 token loop of the handhelds' streams and the cartridge's
// decoded blocks kept for their next reader, the pack layout (payloads copied into the image on a
// second thread beside the first digest), cartridge dumps inside ZIP archives, image encoders, the
// data directory, and the base-game importer's groups, every one of them: drivers, shared race
// sections, the course group with its course units (`course_*`, `ambient_payload`), start grids,
// standings screens and catalogues, overlays, the race rules tables read from the game's code
// (`rules_tables`), audio (`audio_*`), the frontend group (`frontend*`: countdown, title, menus and
// motion payload, pause and failure, selection and records screens, ceremony), and the one
// game-code rule (`game_code.*`).
//
// The import engine shared by every cartridge converter: one context per import owns every
// buffer the converters create, readers of the cartridge bytes check every range, and a failure
// is one message line that unwinds straight to the import entry (or the innermost ri_try), so
// converters never check return codes and nothing leaks whatever fails.
//
// Converters run only inside ri_build / ri_build_steps (import/pack_build.h), which create the
// context. Every function here that takes a context may leave through ri_fail; converter code
// between an engine call and its entry must therefore not be noexcept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/payload_bytes.h"

struct ri_context;
struct ri_decoded_block;

// A growable output buffer, tracked by its context until freed or the import ends.
struct ri_buffer {
    uint8_t* data;      // heap block; null while nothing is allocated
    uint64_t length;    // bytes in use
    uint64_t capacity;  // bytes allocated
    ri_buffer* prev;    // links in the context's buffer list
    ri_buffer* next;
};

// A registered section; the payload buffer is referred to, not copied, and must stay alive.
struct ri_section_entry {
    uint32_t kind;
    uint32_t content_id;
    uint32_t version;
    ri_buffer* payload;
};

// Progress report (done of total); a nonzero return cancels the import.
using ri_progress_fn = int (*)(void* user, uint64_t done, uint64_t total);
// A conversion group: registers sections; reports failure only through ri_fail.
using ri_group_fn = void (*)(ri_context* ctx);
// A unit run under its own catch by ri_try.
using ri_unit_fn = void (*)(ri_context* ctx, void* argument);

struct ri_context {
    const uint8_t* source;  // the cartridge bytes (read-only)
    uint64_t source_size;
    uint32_t catch_depth;  // active catches: the build's own plus every running ri_try
    char* message;         // where the next failure writes its line; may be null
    uint64_t message_size;
    ri_buffer* buffers;  // head of the list of live buffers
    ri_section_entry* sections;
    uint64_t section_count;
    uint64_t section_capacity;
    ri_progress_fn progress;
    void* progress_user;
    void* importer_state;       // opaque state of the content importers for their groups
    uint32_t cancelled;         // set once the progress callback asked to cancel; never cleared
    uint32_t release_verified;  // 1 once the build matched the source against a release digest
    ri_buffer* spares;          // emptied buffers of earlier builds, handed out again before new ones
    uint32_t keep_spares;       // 1: the release keeps the buffers (with their memory) as spares
    uint64_t live_bytes;        // capacity of every live buffer
    uint64_t memory_limit;      // 0: none; else live_bytes may not grow past it
    uint64_t payload_bytes;     // length of every registered payload, as registered
    uint64_t payload_limit;     // 0: none; else the registered payloads may not pass it
    ri_decoded_block* decoded;  // LZ77 blocks of the source already decoded once (engine-owned)
    uint64_t decoded_bytes;     // their decoded length in all
};

// A pointer and a length into bytes the caller already holds.
struct ri_bytes {
    const uint8_t* data;
    uint64_t size;
};

// Limits of content builds: the live buffers of one import, and the sections it registers,
// which become one mod pack and must stay readable by the mod loader.
constexpr uint64_t RI_CONTENT_MEMORY_LIMIT = uint64_t{512} << 20;
constexpr uint64_t RI_CONTENT_PAYLOAD_LIMIT = uint64_t{64} << 20;

// Converter version stamped into every base-game pack (kind 80, content id 1).
constexpr uint32_t RI_CONVERTER_VERSION = 28;

// ---- Failure and control ----

// Formats one line printf-style into the current message buffer (truncated; dropped when there
// is none) and unwinds to the innermost catch. Never returns.
[[noreturn]] void ri_fail(ri_context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Runs unit(ctx, argument) with message/message_size as the current message buffer. Returns 1
// when the unit returned, 0 when it failed (its line is then in message). The outer message
// buffer is restored either way; a failure after a cancel fails again with "import cancelled"
// so that a cancel always ends the whole import. Buffers and sections of a failed unit stay.
int ri_try(ri_context* ctx, ri_unit_fn unit, void* argument, char* message, uint64_t message_size);

// Reports progress to the callback, if any; a nonzero answer cancels the import.
void ri_step(ri_context* ctx, uint64_t done, uint64_t total);

// ---- Buffers and writers ----

ri_buffer* ri_buf(ri_context* ctx);
ri_buffer* ri_buf_zero(ri_context* ctx, uint64_t length);
ri_buffer* ri_buf_copy(ri_context* ctx, const void* bytes, uint64_t length);
// Unlinks and frees a buffer; null is ignored.
void ri_buf_free(ri_context* ctx, ri_buffer* buffer);
void ri_reserve(ri_context* ctx, ri_buffer* buffer, uint64_t capacity);
// Sets the length; grown bytes are zero, shrinking keeps the capacity.
void ri_resize(ri_context* ctx, ri_buffer* buffer, uint64_t length);
void ri_put(ri_context* ctx, ri_buffer* buffer, const void* bytes, uint64_t length);
void ri_put_buf(ri_context* ctx, ri_buffer* destination, const ri_buffer* source);
void ri_put_zero(ri_context* ctx, ri_buffer* buffer, uint64_t count);
// Append the value's low 1, 2 or 4 bytes, little-endian; no range check.
void ri_u8(ri_context* ctx, ri_buffer* buffer, uint32_t value);
void ri_u16(ri_context* ctx, ri_buffer* buffer, uint32_t value);
void ri_u32(ri_context* ctx, ri_buffer* buffer, uint32_t value);
void ri_i16(ri_context* ctx, ri_buffer* buffer, int32_t value);
void ri_i32(ri_context* ctx, ri_buffer* buffer, int32_t value);

// Appends count 32-bit little-endian words: ri_words(ctx, buf, 3, a, b, c). Each value is
// converted to 32 bits; a count that differs from the number of values fails the import.
void ri_words_array(ri_context* ctx, ri_buffer* buffer, const uint32_t* words, uint64_t count);
template <typename... V>
void ri_words(ri_context* ctx, ri_buffer* buffer, uint64_t count, V... values) {
    static_assert((std::is_integral_v<V> && ...), "ri_words takes integer words");
    const uint32_t words[sizeof...(V) + 1] = {static_cast<uint32_t>(values)..., 0};
    if (count != sizeof...(V)) ri_fail(ctx, "ri_words count %llu does not match %zu values",
                                       static_cast<unsigned long long>(count), sizeof...(V));
    ri_words_array(ctx, buffer, words, count);
}

// Overwrite 2 or 4 bytes at offset, little-endian (patching counts and offsets written earlier).
// The bytes must lie within the buffer's length, else the import fails.
void ri_set_u16(ri_context* ctx, ri_buffer* buffer, uint64_t offset, uint32_t value);
void ri_set_u32(ri_context* ctx, ri_buffer* buffer, uint64_t offset, uint32_t value);

// The buffer's bytes (data may be null when the length is 0).
ri_bytes ri_view(const ri_buffer* buffer);

// ---- Readers of a byte range (usually ctx->source / ctx->source_size) ----

// data + offset and length, when the range lies within size; else the import fails with
// "data range outside source: %#zx+%#zx".
ri_bytes ri_span(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset, uint64_t length);
const uint8_t* ri_at(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset, uint64_t length);
uint8_t ri_get_u8(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);
uint16_t ri_get_u16(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);
uint32_t ri_get_u32(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);
int32_t ri_get_i16(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);  // sign-extended
int32_t ri_get_i32(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);

// Unchecked little-endian reads of bytes already obtained through ri_span or ri_at.
inline uint16_t ri_le16(const uint8_t* p) { return orvane_le16(p); }
inline uint32_t ri_le32(const uint8_t* p) { return orvane_le32(p); }

// The cartridge maps at this address; a pointer names offset v - RI_CARTRIDGE_BASE.
constexpr uint32_t RI_CARTRIDGE_BASE = 0x08000000;

// Reads the 32-bit cartridge pointer at offset and returns the offset it names, which must lie
// below size; else "invalid ROM pointer 0x%08x at %#zx".
uint64_t ri_pointer(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);

// The decoded length that the LZ77 block (type 0x10) at offset declares in its header; a header
// that is cut short or of another type fails with "invalid LZ77 header at %#zx".
uint64_t ri_lz77_length(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);

// Decompresses the handheld's LZ77 block (type 0x10) at offset into a new tracked buffer.
ri_buffer* ri_lz77(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset);

// The token loop of the handhelds' LZ77 streams, shared by every cartridge format that uses
// them: decodes from data[pos..size) until exactly `length` bytes stand in `out`. extended = 0
// reads type 0x10 references only; 1 reads the three reference forms of type 0x11.
enum ri_lz77_status : int {
    RI_LZ77_DONE = 0,
    RI_LZ77_TRUNCATED_FLAGS,    // a flag byte lies past the input
    RI_LZ77_TRUNCATED_LITERAL,  // a literal lies past the input
    RI_LZ77_TRUNCATED_MATCH,    // a reference's bytes lie past the input
    RI_LZ77_BEFORE_START,       // a reference reaches before the first output byte
};
ri_lz77_status ri_lz77_tokens(const uint8_t* data, uint64_t size, uint64_t pos, int extended, uint8_t* out,
                              uint64_t length);

// ---- Sections ----

// Registers buffer as the payload of (kind, content id); the builder validates every entry.
void ri_section(ri_context* ctx, uint32_t kind, uint32_t content_id, uint32_t version, ri_buffer* buffer);

// The last group of the base-game table: the import stamp "IMP1" + converter version (kind 80, id 1).
void ri_group_stamp(ri_context* ctx);
