// The progress suffix while no driving profile can be published: the mirror part alone. The
// driving-profile state replaces this file with the full suffix (mirror, then profile).
#include "mods/mod_identity_record.h"

const char* orvane_mod_identity_progress_suffix() { return orvane_mod_identity_mirror() != 0 ? "-mirror" : ""; }
