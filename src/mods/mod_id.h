// Mod ids: the names of mods in folders, archives, settings and the command line.
#pragma once

// 1 when the text is 1 to 63 characters of a-z, 0-9, '_' and '-' starting with a letter or a
// digit; 0 otherwise (also for null).
int orvane_mod_id_valid(const char* text);
