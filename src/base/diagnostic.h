// The diagnostic stream of the races: course actor, item and race steps print their failure
// lines (and the 3D actors the one line of an actor sent back to its placement) through this
// one printer (stderr, no prefix, no added line end).
#pragma once

// Formats like the standard formatted print and writes the text to stderr. The number of
// characters written, negative on an output error; 0 while the calling thread is muted.
int orvane_diagnostic_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Mutes (1) or unmutes (0) the printer on the calling thread only, and returns the state it had:
// a step tried quietly first (then drawn again when it fails) prints its lines once.
int orvane_diagnostic_mute(int muted);
