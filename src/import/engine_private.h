// Internals shared by the engine and the pack builder only; converters never include this.
#pragma once

#include "import/import_engine.h"

// Thrown by ri_fail and caught only by ri_build / ri_build_steps and ri_try.
struct ri_failure {};

// Frees every tracked buffer and the section registry of a finished import (the context
// record itself stays the caller's).
void ri_context_release(ri_context* ctx);
