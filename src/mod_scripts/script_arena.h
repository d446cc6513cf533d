// The memory of one script state: an arena of its own that starts on a 4 GiB boundary, so that
// the low 32 bits of every address in it are the same in every process, and an allocator whose
// placement depends only on the sequence of requests (size classes, each with a last-in first-out
// list of free blocks, over a bump pointer). Lua hashes a table key that is a table or a function
// by the low 32 bits of its address: with this memory a table's layout, the order `pairs` and
// `next` walk, and when a table grows are the same in every process, under every build.
#pragma once

#include <cstddef>
#include <cstdint>

// The address space of one arena; a state's requests are capped far below it, so running out
// of it is a memory error at the same request in every process.
constexpr size_t ORVANE_SCRIPT_ARENA_BYTES = size_t{64} << 20;
constexpr size_t ORVANE_SCRIPT_ARENA_CLASSES = 80;

struct orvane_script_arena {
    uint8_t* base;  // null until reserved
    size_t top;     // bytes handed out from the bump pointer since the last reset
    size_t dirty;   // bytes that may hold pages since the last release
    void* free_blocks[ORVANE_SCRIPT_ARENA_CLASSES];
};

// Reserves the arena's address space (nothing is committed until used); 1 reserved (also when it
// was already), 0 when the system refuses.
int orvane_script_arena_reserve(orvane_script_arena* arena);
// Forgets every block and gives the pages back: the next state starts as the first did.
void orvane_script_arena_reset(orvane_script_arena* arena);
// Resets and unmaps the arena; a record never reserved is left as it is.
void orvane_script_arena_free(orvane_script_arena* arena);
// Lua's allocation contract over the arena: `block` null for a new block (`old_size` is then a
// type tag), `new_size` 0 to free; null when a block cannot be given. A shrink that finds no
// room keeps the block where it is.
void* orvane_script_arena_realloc(orvane_script_arena* arena, void* block, size_t old_size, size_t new_size);
