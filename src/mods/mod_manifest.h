// The mod manifest ("mod.json") every mod carries at the root of its folder or archive, and the
// list of mod root folders in which mods are installed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ORVANE_MOD_MANIFEST_MAX_BYTES = 16384;
constexpr size_t ORVANE_MOD_MANIFEST_MAX_LINKS = 16;  // depends and load_after entries each
constexpr size_t ORVANE_MOD_MESSAGE_SIZE = 256;       // the manifest's and discovery's message lines
constexpr uint8_t ORVANE_MOD_TARGET_2D = 1;
constexpr uint8_t ORVANE_MOD_TARGET_3D = 2;
constexpr size_t ORVANE_MOD_ROOTS_MAX = 5;
constexpr size_t ORVANE_MOD_ROOT_MAX_LENGTH = 4095;

// A parsed manifest; only a successful parse fills one. Texts are zero-terminated.
struct orvane_mod_manifest {
    char id[64];
    char name[96];                                       // 1 to 95 characters
    char shown_name[96];                                 // the name as printed and shown: control characters escaped, cut to fit
    char version[32];                                    // major.minor.patch
    char pack[256];                                      // path inside the mod, empty when absent
    char script[256];                                    // path of a ".lua" file inside the mod, empty when absent
    char depends[ORVANE_MOD_MANIFEST_MAX_LINKS][64];     // must be enabled and loaded first
    char load_after[ORVANE_MOD_MANIFEST_MAX_LINKS][64];  // loaded first when enabled
    uint8_t depends_count;
    uint8_t load_after_count;
    uint8_t targets;  // ORVANE_MOD_TARGET_* bits; 2D only when the key is absent
};

// Root 0 is the data directory's "mods" folder; the others are the player's extra mod folders.
struct orvane_mod_roots {
    const char* paths[ORVANE_MOD_ROOTS_MAX];
    size_t count;
};

// Parses [text, text + length) (no terminator needed). Returns 1 and fills *out, or 0 and leaves
// *out untouched. `error`, when not null, is a buffer of ORVANE_MOD_MESSAGE_SIZE bytes: set to
// the empty text first, and on failure one line "context: reason".
int orvane_mod_manifest_parse(const char* text, size_t length, orvane_mod_manifest* out, char* error);

// 1 when the count is 1 to 5 and every root is a non-empty path of at most 4095 bytes that
// differs byte-wise from every earlier one; 0 otherwise (also for null).
int orvane_mod_roots_valid(const orvane_mod_roots* roots);

// The roots of a single mods folder (count 1; the path is not copied).
orvane_mod_roots orvane_mod_roots_one(const char* root);
