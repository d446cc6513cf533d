// The mods module: mod identity and record keys (mirror flag, driving-profile and progress
// suffixes), the mod id rule, the mod manifest and the mod roots rule, mod ZIP archives
// (`mod_archive`), discovery of installed mods with the source rules that find and read a mod's
// files (`mod_discovery`), the text readers, the script race hooks record a race holds.
//
// The identity of the enabled mod set and the process-wide state kept with it. Saved records
// are keyed by it so that records made with different content, or in mirror mode, never mix.
// The process-wide state is unguarded: it is set and read on the main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_MOD_IDENTITY_FORMAT = 1;
constexpr uint32_t ORVANE_MOD_IDENTITY_MAX_ENTRIES = 32;

struct orvane_mod_identity {
    struct entry {
        char id[64];        // zero-terminated
        char version[32];   // zero-terminated
        uint8_t digest[8];  // leading bytes of the mod content's digest
    };
    uint32_t format;                                 // always 1
    uint32_t count;                                  // 0 to 32
    entry entries[ORVANE_MOD_IDENTITY_MAX_ENTRIES];  // in load order
};

// Mirror mode: any non-zero flag sets it to 1. Initially off.
void orvane_mod_identity_set_mirror(int flag);
// 1 when mirror mode is on, else 0; the course openers take it as their mirror flag.
int orvane_mod_identity_mirror();
// "-mirror" when the mirror flag is set, else the empty text; a constant text, never null.
const char* orvane_mod_identity_mirror_suffix();

// The driving-profile part of the suffixes: "-modern-" and the 16 lower-case hexadecimal digits
// of the 8 digest bytes in order, or empty for null (the classic profile). Initially empty.
void orvane_mod_identity_set_driving_profile(const uint8_t* digest8);

// The suffix of progress file names: "-mirror" when the mirror flag is set, then the
// driving-profile part; both may be empty. The text stays valid until the next suffix request.
const char* orvane_mod_identity_progress_suffix();
