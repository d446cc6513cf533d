// Expansion of a course's packed display list (one-byte opcodes with a few operand bytes) into
// the console's 8-byte commands, exactly as the game expands it before drawing.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Largest expanded list.
constexpr uint64_t TNDL_EXPANDED_LIMIT = 0x200000;

// Expands `packed` (with `available` bytes) into a new buffer of exactly declared_size + 8 bytes.
ri_buffer* tndl_display_lists(ri_context* ctx, const uint8_t* packed, uint64_t available, uint32_t declared_size);
