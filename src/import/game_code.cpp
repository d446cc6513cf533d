/*
 * Accepts a verified release at once, otherwise compares four header bytes after checking the
 * source reaches them.
 */
#include "import/game_code.h"

#include <cstring>

int ri_game_code_supported(const ri_context* ctx) {
    if (ctx == nullptr) return 0;
    if (ctx->release_verified != 0) return 1;
    if (ctx->source == nullptr || ctx->source_size < RI_GAME_CODE_OFFSET + 4) return 0;
    return std::memcmp(ctx->source + RI_GAME_CODE_OFFSET, RI_GAME_CODE, 4) == 0 ? 1 : 0;
}
