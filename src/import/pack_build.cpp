#include "import/pack_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <SDL3/SDL_thread.h>
#include <sys/mman.h>

#include "import/engine_private.h"
#include "base/sha.h"

namespace {

constexpr uint64_t kHeaderSize = 112;
constexpr uint64_t kEntrySize = 40;
// Below this, starting a thread costs more than the copy it would take over.
constexpr uint64_t kThreadedCopyFrom = uint64_t{1} << 20;

struct build_request {
    const uint8_t* cartridge;
    uint64_t size;
    const char* expected_sha1;  // null: no identity check
    ri_group_table groups;
    size_t group_count;
    void* importer_state;
    ri_progress_fn progress;
    void* progress_user;
    ri_view_fn visit;  // set: hand the sections over as a view instead of writing the pack
    void* visit_user;
    ri_buffer_pool* pool;    // set: buffers come from and go back to it
    uint64_t memory_limit;   // 0: none
    uint64_t payload_limit;  // 0: none
};

void put_le(uint8_t* p, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A block for the pack image, left uninitialised (write_pack writes every byte). A fresh
// multi-megabyte image costs one page fault per 4 KiB page on its first write, which on some
// machines outweighs the copy into it many times over; the whole huge pages inside the block
// are asked for as such instead (a hint: without them it is plain memory). Memory the
// allocator hands out again is already mapped and costs nothing either way.
uint8_t* image_block(uint64_t size) {
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (block != nullptr) {
        const auto start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
        const auto end = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(size)) & ~(kHugePage - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return block;
}

bool section_order(const ri_section_entry& a, const ri_section_entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.content_id < b.content_id;
}

uint64_t align8(ri_context* ctx, uint64_t value) {
    if (value > UINT64_MAX - 7) ri_fail(ctx, "importer buffer too large");
    return (value + 7) & ~uint64_t{7};
}

void check_sections(ri_context* ctx) {
    uint64_t payload_bytes = 0;
    for (uint64_t i = 0; i < ctx->section_count; ++i) {
        const ri_section_entry& entry = ctx->sections[i];
        // A payload that grew after it was registered still counts whole.
        if (entry.payload != nullptr) payload_bytes += entry.payload->length;
        if (ctx->payload_limit != 0 && payload_bytes > ctx->payload_limit) {
            ri_fail(ctx, "imported content exceeds the %llu MiB mod pack limit",
                    static_cast<unsigned long long>(ctx->payload_limit >> 20));
        }
        if (entry.kind == 0 || entry.content_id == 0) ri_fail(ctx, "section kind and content_id must be positive");
        if (i > 0 && entry.kind == ctx->sections[i - 1].kind && entry.content_id == ctx->sections[i - 1].content_id) {
            ri_fail(ctx, "duplicate imported section %u/%u", entry.kind, entry.content_id);
        }
        if (entry.payload == nullptr || entry.payload->length == 0) {
            ri_fail(ctx, "empty section %u/%u", entry.kind, entry.content_id);
        }
    }
}

// The payloads' places in the image: each follows the one before at the next multiple of 8.
struct payload_copy {
    const ri_section_entry* sections;
    uint64_t count;
    uint64_t directory_end;
    uint8_t* image;
};

// Copies every payload to its place, the alignment gaps zeroed.
void copy_payloads(const payload_copy& copy) {
    uint64_t end = copy.directory_end;
    for (uint64_t i = 0; i < copy.count; ++i) {
        const ri_buffer* payload = copy.sections[i].payload;
        const uint64_t offset = (end + 7) & ~uint64_t{7};
        std::memset(copy.image + end, 0, static_cast<size_t>(offset - end));
        std::memcpy(copy.image + offset, payload->data, static_cast<size_t>(payload->length));
        end = offset + payload->length;
    }
}

int copy_payloads_thread(void* data) {
    copy_payloads(*static_cast<const payload_copy*>(data));
    return 0;
}

// Lays the sorted, checked sections out as a pack image owned by result.
void write_pack(ri_context* ctx, tova_rom_import_result* result) {
    const uint64_t count = ctx->section_count;
    if (count > (UINT64_MAX - kHeaderSize) / kEntrySize) ri_fail(ctx, "importer buffer too large");
    const uint64_t directory_end = kHeaderSize + kEntrySize * count;
    uint64_t image_size = directory_end;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = align8(ctx, image_size);
        if (ctx->sections[i].payload->length > UINT64_MAX - offset) ri_fail(ctx, "importer buffer too large");
        image_size = offset + ctx->sections[i].payload->length;
    }
    if (image_size > SIZE_MAX) ri_fail(ctx, "out of memory");

    uint8_t* image = image_block(image_size);
    if (image == nullptr) ri_fail(ctx, "out of memory");
    result->bytes = image;
    // Both digest fields and the rest of the header stay zero until the digests are known.
    std::memset(image, 0, static_cast<size_t>(kHeaderSize));

    std::memcpy(image, "TOVAPACK", 8);
    put_le(image + 8, 1, 2);
    put_le(image + 10, kHeaderSize, 2);
    put_le(image + 12, 0x12345678, 4);
    put_le(image + 16, image_size, 8);
    put_le(image + 24, count, 4);
    put_le(image + 28, kEntrySize, 4);
    put_le(image + 32, kHeaderSize, 8);

    uint64_t end = directory_end;
    for (uint64_t i = 0; i < count; ++i) {
        const ri_section_entry& section = ctx->sections[i];
        const uint64_t offset = align8(ctx, end);
        uint8_t* entry = image + kHeaderSize + kEntrySize * i;
        put_le(entry + 0, section.kind, 4);
        put_le(entry + 4, section.content_id, 4);
        put_le(entry + 8, section.version, 4);
        put_le(entry + 12, 3, 4);  // required and deterministic
        put_le(entry + 16, offset, 8);
        put_le(entry + 24, section.payload->length, 8);
        put_le(entry + 32, 1, 4);  // entry word
        put_le(entry + 36, 0, 4);
        end = offset + section.payload->length;
    }

    // The two digests run one after the other (the pack digest covers the deterministic one),
    // so the payloads are copied into the image beside the first, which reads them where the
    // converters left them. A small image, or one without a thread, is copied first.
    payload_copy copy{ctx->sections, count, directory_end, image};
    SDL_Thread* copier = image_size >= kThreadedCopyFrom
                             ? SDL_CreateThread(copy_payloads_thread, "pack copy", &copy)
                             : nullptr;
    if (copier == nullptr) copy_payloads(copy);
    tova_hash_state deterministic;
    tova_hash_init(&deterministic, TOVA_HASH_SHA256);
    for (uint64_t i = 0; i < count; ++i) {
        const ri_buffer* payload = ctx->sections[i].payload;
        tova_hash_update(&deterministic, image + kHeaderSize + kEntrySize * i, kEntrySize);
        tova_hash_update(&deterministic, payload->data, static_cast<size_t>(payload->length));
    }
    tova_hash_final(&deterministic, result->deterministic_sha256);
    if (copier != nullptr) SDL_WaitThread(copier, nullptr);
    std::memcpy(image + 72, result->deterministic_sha256, 32);
    // The pack digest covers the whole image with its own field (still zero) as zeros.
    tova_sha256(image, static_cast<size_t>(image_size), result->pack_sha256);
    std::memcpy(image + 40, result->pack_sha256, 32);

    result->size = image_size;
    result->section_count = count;
}

// The sorted, checked sections as a composed pack view over the payload buffers, with the
// flags and entry word write_pack gives them.
void visit_sections(ri_context* ctx, const build_request& request) {
    const uint64_t count = ctx->section_count;
    if (count > UINT32_MAX) ri_fail(ctx, "importer buffer too large");
    auto* list = static_cast<orvane_asset_pack_section*>(std::calloc(count ? count : 1, sizeof(orvane_asset_pack_section)));
    if (list == nullptr) ri_fail(ctx, "out of memory");
    for (uint64_t i = 0; i < count; ++i) {
        const ri_section_entry& section = ctx->sections[i];
        list[i] = {section.kind, section.content_id, section.version, 3, 1, section.payload->data,
                   section.payload->length};
    }
    orvane_asset_pack view{};
    view.section_count = static_cast<uint32_t>(count);
    view.sections = list;
    request.visit(view, request.visit_user);
    std::free(list);
}

void build_body(ri_context* ctx, const build_request& request, tova_rom_import_result* result) {
    if (request.expected_sha1 != nullptr &&
        ri_rom_matches(request.cartridge, request.size, request.expected_sha1) == 0) {
        ri_fail(ctx, "import requires the unmodified US revision 0 ROM (SHA-1 %s)", request.expected_sha1);
    }
    // The digest pins the release more tightly than any header field; later checks rely on it.
    if (request.expected_sha1 != nullptr) ctx->release_verified = 1;
    for (size_t i = 0; i < request.group_count; ++i) {
        if (request.groups[i] == nullptr) ri_fail(ctx, "import group %zu is missing", i);
        request.groups[i](ctx);
    }
    std::sort(ctx->sections, ctx->sections + ctx->section_count, section_order);
    check_sections(ctx);
    if (request.visit != nullptr)
        visit_sections(ctx, request);
    else
        write_pack(ctx, result);
}

void write_message(char* message, size_t message_size, const char* text) {
    if (message != nullptr && message_size != 0) std::snprintf(message, message_size, "%s", text);
}

int run_build(const build_request& request, tova_rom_import_result* result, char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (result == nullptr) {
        write_message(message, message_size, "import result record missing");
        return TOVA_ROM_IMPORT_FAILED;
    }
    *result = tova_rom_import_result{};
    if ((request.cartridge == nullptr && request.size != 0) || (request.groups == nullptr && request.group_count != 0)) {
        write_message(message, message_size, "import source or group table missing");
        return TOVA_ROM_IMPORT_FAILED;
    }

    auto* ctx = static_cast<ri_context*>(std::calloc(1, sizeof(ri_context)));
    if (ctx == nullptr) {
        write_message(message, message_size, "out of memory");
        return TOVA_ROM_IMPORT_FAILED;
    }
    ctx->source = request.cartridge;
    ctx->source_size = request.size;
    ctx->message = message;
    ctx->message_size = message_size;
    ctx->progress = request.progress;
    ctx->progress_user = request.progress_user;
    ctx->importer_state = request.importer_state;
    ctx->catch_depth = 1;
    ctx->memory_limit = request.memory_limit;
    ctx->payload_limit = request.payload_limit;
    if (request.pool != nullptr) {
        ctx->spares = request.pool->spares;
        ctx->keep_spares = 1;
    }

    bool failed = false;
    try {
        build_body(ctx, request, result);
    } catch (const ri_failure&) {
        failed = true;
    } catch (const std::bad_alloc&) {
        // Converter code outside the engine's allocator ran out of memory.
        write_message(message, message_size, "out of memory");
        failed = true;
    }
    const bool cancelled = ctx->cancelled != 0;
    ri_context_release(ctx);
    if (request.pool != nullptr) request.pool->spares = ctx->spares;
    std::free(ctx);
    if (!failed) return TOVA_ROM_IMPORT_DONE;
    tova_rom_import_free(result);
    return cancelled ? TOVA_ROM_IMPORT_CANCELLED : TOVA_ROM_IMPORT_FAILED;
}

}  // namespace

int ri_build(const uint8_t* cartridge, uint64_t size, int require_supported, ri_group_table groups,
             size_t group_count, tova_rom_import_result* result, char* message, size_t message_size) {
    const build_request request{cartridge, size, require_supported != 0 ? TOVA_SUPPORTED_ROM_SHA1 : nullptr,
                                groups, group_count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    return run_build(request, result, message, message_size);
}

int ri_build_steps(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count,
                   void* importer_state, ri_progress_fn progress, void* progress_user,
                   tova_rom_import_result* result, char* message, size_t message_size) {
    return ri_build_steps_limited(cartridge, size, groups, group_count, importer_state, progress, progress_user,
                                  RI_CONTENT_MEMORY_LIMIT, result, message, message_size);
}

int ri_build_steps_limited(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count,
                           void* importer_state, ri_progress_fn progress, void* progress_user, uint64_t memory_limit,
                           tova_rom_import_result* result, char* message, size_t message_size) {
    const build_request request{cartridge, size, nullptr, groups, group_count,
                                importer_state, progress, progress_user, nullptr, nullptr,
                                nullptr, memory_limit, RI_CONTENT_PAYLOAD_LIMIT};
    return run_build(request, result, message, message_size);
}

int ri_build_expecting(const uint8_t* cartridge, uint64_t size, const char* expected_sha1_hex,
                       ri_group_table groups, size_t group_count, tova_rom_import_result* result, char* message,
                       size_t message_size) {
    if (expected_sha1_hex == nullptr) {
        if (result != nullptr) *result = tova_rom_import_result{};
        write_message(message, message_size, "expected cartridge digest missing");
        return TOVA_ROM_IMPORT_FAILED;
    }
    const build_request request{cartridge, size, expected_sha1_hex, groups, group_count, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    return run_build(request, result, message, message_size);
}

void ri_buffer_pool_free(ri_buffer_pool* pool) {
    if (pool == nullptr) return;
    ri_context holder{};
    holder.spares = pool->spares;
    ri_context_release(&holder);
    pool->spares = nullptr;
}

int ri_build_view(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count, ri_view_fn visit,
                  void* user, ri_buffer_pool* pool, char* message, size_t message_size) {
    if (visit == nullptr) {
        write_message(message, message_size, "section visitor missing");
        return TOVA_ROM_IMPORT_FAILED;
    }
    const build_request request{cartridge, size, nullptr, groups, group_count, nullptr, nullptr, nullptr, visit, user,
                                pool, 0, 0};
    tova_rom_import_result unused{};
    return run_build(request, &unused, message, message_size);
}

void tova_rom_import_free(tova_rom_import_result* result) {
    if (result == nullptr) return;
    std::free(result->bytes);
    *result = tova_rom_import_result{};
}
