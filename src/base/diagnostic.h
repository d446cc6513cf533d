// The diagnostic stream of the 2D race: course actor, item and race steps print their failure
// lines through this one printer (stderr, no prefix, no added line end).
#pragma once

// Formats like the standard formatted print and writes the text to stderr. The number of
// characters written, negative on an output error.
int orvane_diagnostic_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
