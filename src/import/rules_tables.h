// The race rules that every race reads, written once per import by the course group after its
// course loop: the player item odds and the roulette (kind 58), the Grand Prix points (59), the
// item rules the cartridge keeps only as immediates inside its Thumb code (60 to 65 and 67) and
// the race official's records (38, with the finish program of the frontend converters).
#pragma once

#include "import/import_engine.h"

void ri_rules_tables(ri_context* ctx);
