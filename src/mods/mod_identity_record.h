// The mod identity's text form ("MODS1") that record files store and compare, the process-wide
// current identity, and the record suffix that record file names carry. Main thread only.
#pragma once

#include <cstddef>

#include "mods/mod_identity.h"

// Writes the identity text and a terminating zero; returns the text's length without the
// terminator. 0 for a missing argument, a count above 32 or a text that does not fit.
size_t orvane_mod_identity_format(const orvane_mod_identity* identity, char* buffer, size_t size);

// 1 with *out filled when [text, text + length) is a valid identity text; 0 leaves *out untouched.
int orvane_mod_identity_parse(const char* text, size_t length, orvane_mod_identity* out);

// 1 when both exist and have the same format, count and entries; two empty identities are equal.
int orvane_mod_identity_equal(const orvane_mod_identity* a, const orvane_mod_identity* b);

// "id version" per entry joined by ", ", or "none" for a missing or empty identity; cut at the
// buffer's end (always terminated when size > 0). Returns the written length.
size_t orvane_mod_identity_describe(const orvane_mod_identity* identity, char* buffer, size_t size);

// The current identity: initially format 1 with no entries; never null.
const orvane_mod_identity* orvane_mod_identity_current();
// Copies an identity of at most 32 entries; null or a larger count resets to the empty identity.
void orvane_mod_identity_set_current(const orvane_mod_identity* identity);

// The progress suffix (mods/mod_identity.h) followed, when the current identity has entries and formats within 4096
// bytes, by "-mods-" and the FNV-1a 32 of the identity text as 8 lower-case hex digits. Valid
// until the next call.
const char* orvane_mod_identity_record_suffix();
