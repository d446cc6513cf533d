/*
 * Keeps the mirror flag and the driving-profile text in one static record and joins them into the
 * progress suffix on request. The setters store finished forms, so the suffix function only
 * copies, mirror part first and profile part second.
 */
#include "mods/mod_identity.h"

#include <cstddef>

namespace {

// The process-wide state kept with the identity; one copy for the whole program.
struct mod_identity_state {
    int mirror = 0;
    char driving_profile[25] = {};  // "-modern-" and 16 hex digits, or empty
    // At most 7 + 24 characters and the terminator, 32 of the 48 bytes.
    char progress_suffix[48] = {};
};

mod_identity_state& state() {
    static mod_identity_state s;
    return s;
}

}  // namespace

void orvane_mod_identity_set_mirror(int flag) { state().mirror = flag != 0 ? 1 : 0; }

int orvane_mod_identity_mirror() { return state().mirror; }

const char* orvane_mod_identity_mirror_suffix() { return state().mirror ? "-mirror" : ""; }

void orvane_mod_identity_set_driving_profile(const uint8_t* digest8) {
    char* out = state().driving_profile;
    if (!digest8) {
        out[0] = '\0';
        return;
    }
    static constexpr char kPrefix[] = "-modern-";
    static constexpr char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (; kPrefix[n] != '\0'; ++n) out[n] = kPrefix[n];
    for (int i = 0; i < 8; ++i) {
        // The high half comes first, so byte 0x3a is written as "3a".
        out[n++] = kHex[digest8[i] >> 4];
        out[n++] = kHex[digest8[i] & 15];
    }
    out[n] = '\0';
}

const char* orvane_mod_identity_progress_suffix() {
    mod_identity_state& s = state();
    size_t n = 0;
    for (const char* m = orvane_mod_identity_mirror_suffix(); *m != '\0'; ++m) s.progress_suffix[n++] = *m;
    for (size_t i = 0; s.driving_profile[i] != '\0'; ++i) s.progress_suffix[n++] = s.driving_profile[i];
    s.progress_suffix[n] = '\0';
    return s.progress_suffix;
}
