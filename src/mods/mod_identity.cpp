#include "mods/mod_identity.h"

namespace {

// The process-wide state kept with the identity; one copy for the whole program.
struct mod_identity_state {
    int mirror = 0;
};

mod_identity_state& state() {
    static mod_identity_state s;
    return s;
}

}  // namespace

void orvane_mod_identity_set_mirror(int flag) { state().mirror = flag != 0 ? 1 : 0; }

int orvane_mod_identity_mirror() { return state().mirror; }
