/*
 * Runs a caller's function as the single group of ri_build_steps, carrying it there through the
 * context's importer_state pointer.
 */
#include "support/import_harness.h"

namespace {

// importer_state holds the address of the body given to run_import, so this cast must name exactly
// that std::function type.
void body_group(ri_context* ctx) {
    (*static_cast<const std::function<void(ri_context*)>*>(ctx->importer_state))(ctx);
}

}  // namespace

int run_import(std::span<const uint8_t> source, const std::function<void(ri_context*)>& body, std::string* message,
               tova_rom_import_result* result, ri_progress_fn progress, void* progress_user) {
    static constexpr ri_group_fn groups[] = {body_group};
    char text[512];
    tova_rom_import_result local{};
    tova_rom_import_result* out = result != nullptr ? result : &local;
    // The const_cast only serves the void* parameter; body_group puts the const back before it
    // calls the function.
    const int status = ri_build_steps(source.data(), source.size(), groups, 1,
                                      const_cast<std::function<void(ri_context*)>*>(&body), progress, progress_user,
                                      out, text, sizeof text);
    if (message != nullptr) *message = text;
    if (result == nullptr) tova_rom_import_free(&local);
    return status;
}

std::string import_failure(const std::function<void(ri_context*)>& body) {
    static const uint8_t nothing[8] = {};
    std::string message;
    run_import(nothing, body, &message);
    return message;
}
