/*
 * Identifies a Tundrel dump and turns it into pack sections through the import engine. kSteps
 * fixes the order: step_identify replaces the context's source with its big-endian copy and checks
 * it, then step_convert calls the converters, which work on that copy. A tndl_import_state rides
 * on the context, bringing the expected digest in and taking the course counts out.
 * tndl_identify_expecting runs the same identity_reason on a copy of its own, with no context.
 */
#include "import_tundrel/tndl_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sha.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_byte_order.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_identity.h"

// The row index is also the number the course converter gets, so moving a row changes the number
// its course is converted under. Battle rows are 15, 16, 17 and 19; row 18 is a race course, so
// battle has to be read from the row and not from its position.
const tndl_course_row tndl_courses[TNDL_COURSE_COUNT] = {
    {"T7Q Pallo Raceway", 1, 3, 0},
    {"T7Q Fudrel Mountain", 1, 2, 0},
    {"T7Q Hulgar's Castle", 2, 3, 0},
    {"T7Q Wailor Boardwalk", 3, 2, 0},
    {"T7Q Draxo Valley", 3, 1, 0},
    {"T7Q Slushet Snowland", 1, 1, 0},
    {"T7Q Trenn Varrod Beach", 0, 2, 0},
    {"T7Q Regalrun", 2, 2, 0},
    {"T7Q Venzo Raceway", 0, 0, 0},
    {"T7Q Cudda Cudda Farm", 0, 1, 0},
    {"T7Q Quib's Turnpike", 1, 0, 0},
    {"T7Q Dunesk Desert", 0, 3, 0},
    {"T7Q Glacey Land", 2, 1, 0},
    {"T7Q Prismatrack", 3, 3, 0},
    {"T7Q Grell Stadium", 2, 0, 0},
    {"T7Q Cubekeep", 4, 0, 1},
    {"T7Q Towerdeck", 4, 1, 1},
    {"T7Q Twinlevel", 4, 2, 1},
    {"T7Q BQ's Vinelane", 3, 0, 0},
    {"T7Q Hoopring", 4, 3, 1},
};

namespace {

constexpr char kSizeMessage[] = "Tundrel: expected a 12 MiB US cartridge (.t7b/.t7s/.t7q)";
constexpr char kRevisionMessage[] = "Tundrel: only the US ZLVE revision 0 cartridge is supported";
constexpr char kUnknownDigest[] =
    "Tundrel (US) import is not available in this build: the supported release's SHA-1 is not known";
constexpr char kMismatch[] = "Tundrel: US ROM SHA-1 mismatch (modified or corrupt dump)";
constexpr uint32_t kCourseMessageSize = 384;

// The reason the normalised 12 MiB are not the supported release, or null. The revision is
// checked before anything is hashed.
const char* identity_reason(const uint8_t* bytes, const char* expected_sha1) {
    // These offsets hold only in big-endian order and need at least 64 bytes, so both callers
    // check the size and reorder first.
    if (std::memcmp(bytes + 0x3B, "ZLVE", 4) != 0 || bytes[0x3F] != 0) return kRevisionMessage;
    if (expected_sha1 == nullptr || expected_sha1[0] == '\0') return kUnknownDigest;
    uint8_t digest[20];
    char hex[41];
    tova_sha1(bytes, static_cast<size_t>(TNDL_CARTRIDGE_SIZE), digest);
    tova_hex(digest, sizeof digest, hex);
    // strcmp is exact about letter case, so the expected digest must use the case tova_hex writes.
    return std::strcmp(hex, expected_sha1) == 0 ? nullptr : kMismatch;
}

tndl_import_state* state_of(ri_context* ctx) { return static_cast<tndl_import_state*>(ctx->importer_state); }

void step_identify(ri_context* ctx) {
    if (ctx->source_size != TNDL_CARTRIDGE_SIZE) ri_fail(ctx, "%s", kSizeMessage);
    const ri_buffer* normal = tndl_normalize(ctx, ctx->source, ctx->source_size);
    // From here on the context points into the normalised buffer, so that buffer has to live as
    // long as the import and is not freed here.
    ctx->source = normal->data;
    ctx->source_size = normal->length;
    const char* reason = identity_reason(ctx->source, state_of(ctx)->expected_sha1);
    if (reason != nullptr) ri_fail(ctx, "%s", reason);
}

struct course_job {
    uint32_t row;
};

void convert_one(ri_context* ctx, void* argument) {
    const uint32_t row = static_cast<const course_job*>(argument)->row;
    tndl_course_convert(ctx, row, &tndl_courses[row]);
}

void step_convert(ri_context* ctx) {
    tova_tndl_import_summary& summary = state_of(ctx)->summary;
    tndl_shared_sections(ctx);
    tndl_drivers(ctx);
    tndl_effects(ctx);
    // Each mesh gets one binding row per profile: 7 art meshes and 15 icons for 3 profiles make 66
    // rows.
    const uint32_t profiles[3] = {frrw_tag("T7QI"), frrw_tag("T7QV"), frrw_tag("T7QB")};
    ri_buffer* rows = ri_buf(ctx);
    const uint32_t row_count = tndl_item_art(ctx, profiles, 3, rows);
    ri_buffer* bindings = ri_buf(ctx);
    ri_put(ctx, bindings, "BND1", 4);
    // The count stands before the rows, so the rows are gathered in a buffer of their own first.
    ri_u32(ctx, bindings, row_count);
    ri_put_buf(ctx, bindings, rows);
    ri_buf_free(ctx, rows);
    ri_section(ctx, 98, 1, 2, bindings);
    tndl_sounds(ctx);
    char message[kCourseMessageSize];
    for (uint32_t row = 0; row < TNDL_COURSE_COUNT; ++row) {
        ri_step(ctx, row, TNDL_COURSE_COUNT);
        course_job job{row};
        // ri_try hands a course's failure back as text, so that it can be raised again with the
        // course's name in front.
        if (!ri_try(ctx, convert_one, &job, message, sizeof message))
            ri_fail(ctx, "Tundrel %s: %s", tndl_courses[row].name, message);
        if (tndl_courses[row].battle) ++summary.battle_stages;
        else ++summary.courses;
        ++summary.converted;
    }
    ri_buffer* stamp = ri_buf(ctx);
    ri_put(ctx, stamp, "TNDLIMP1", 8);
    ri_words(ctx, stamp, 2, TNDL_CONVERTER_VERSION, TNDL_COURSE_COUNT);
    ri_section(ctx, 80, 3, 1, stamp);
    ri_step(ctx, TNDL_COURSE_COUNT, TNDL_COURSE_COUNT);
}

constexpr ri_group_fn kSteps[] = {step_identify, step_convert};

// Cuts text to fit and terminates it; a null message or a size of 0 writes nothing.
void write_text(char* message, size_t message_size, const char* text) {
    if (message != nullptr && message_size != 0) std::snprintf(message, message_size, "%s", text);
}

}  // namespace

int tndl_identify_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, char* message,
                            size_t message_size) {
    write_text(message, message_size, "");
    if (size != TNDL_CARTRIDGE_SIZE || tova_tndl_byte_order(rom, size) == TNDL_ORDER_NONE) {
        write_text(message, message_size, "Tundrel: expected a 12 MiB T7Q cartridge (.t7b/.t7s/.t7q)");
        return 0;
    }
    auto* normal = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (normal == nullptr) {
        write_text(message, message_size, "Tundrel: out of memory");
        return 0;
    }
    tndl_reorder(normal, rom, size, tova_tndl_byte_order(rom, size));
    const char* reason = identity_reason(normal, expected_sha1);
    // reason points at a constant string and not into the copy, so it stays valid after this.
    std::free(normal);
    if (reason == nullptr) return 1;
    write_text(message, message_size, reason);
    return 0;
}

int tova_tndl_identify(const uint8_t* rom, uint64_t size, char* message, size_t message_size) {
    return tndl_identify_expecting(rom, size, TNDL_SUPPORTED_ROM_SHA1, message, message_size);
}

int tndl_import_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, ri_progress_fn progress,
                          void* user, tova_rom_import_result* result, tova_tndl_import_summary* summary,
                          char* message, size_t message_size) {
    tndl_import_state state{};
    state.expected_sha1 = expected_sha1;
    if (summary != nullptr) *summary = tova_tndl_import_summary{};
    const int status = ri_build_steps(rom, size, kSteps, sizeof kSteps / sizeof kSteps[0], &state, progress, user,
                                      result, message, message_size);
    // Counts are copied only from a finished import; after a failure or a cancel the caller sees
    // the zeros set above.
    if (status == TOVA_ROM_IMPORT_DONE && summary != nullptr) *summary = state.summary;
    return status;
}

int tova_tndl_import(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                     size_t message_size) {
    return tndl_import_expecting(rom, size, TNDL_SUPPORTED_ROM_SHA1, progress, user, result, summary, message,
                                 message_size);
}
