#include "mod_scripts/script_arena.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>

static_assert(sizeof(void*) == 8, "an arena is placed on a 4 GiB boundary of a 64-bit address space");

namespace {

constexpr size_t kBoundary = size_t{1} << 32;
// Blocks up to 256 bytes come in steps of 16; larger ones in four classes an octave, each a
// quarter of the octave's start larger than the one before (every class a multiple of 16).
constexpr size_t kSmallStep = 16;
constexpr size_t kSmallClasses = 16;
constexpr size_t kSmallLimit = kSmallStep * kSmallClasses;
constexpr int kFirstOctaveWidth = 9;  // (256, 512]

size_t class_of(size_t n) {
    if (n <= kSmallLimit) return n == 0 ? 0 : (n - 1) / kSmallStep;
    const int width = std::bit_width(n - 1);  // 2^(width - 1) < n <= 2^width
    const size_t start = size_t{1} << (width - 1);
    const size_t quarter = start >> 2;
    const size_t k = (n - start + quarter - 1) / quarter;  // 1..4
    return kSmallClasses + static_cast<size_t>(width - kFirstOctaveWidth) * 4 + (k - 1);
}

size_t class_size(size_t c) {
    if (c < kSmallClasses) return (c + 1) * kSmallStep;
    const int width = static_cast<int>((c - kSmallClasses) / 4) + kFirstOctaveWidth;
    const size_t start = size_t{1} << (width - 1);
    return start + ((c - kSmallClasses) % 4 + 1) * (start >> 2);
}

// A free block holds the next free block of its class.
void* pop(orvane_script_arena* arena, size_t c) {
    void* block = arena->free_blocks[c];
    if (block != nullptr) std::memcpy(&arena->free_blocks[c], block, sizeof(void*));
    return block;
}

void push(orvane_script_arena* arena, void* block, size_t c) {
    std::memcpy(block, &arena->free_blocks[c], sizeof(void*));
    arena->free_blocks[c] = block;
}

// A block of class c: the last one of the class freed, else the next one from the bump pointer.
void* take(orvane_script_arena* arena, size_t c) {
    if (c >= ORVANE_SCRIPT_ARENA_CLASSES) return nullptr;
    if (void* block = pop(arena, c)) return block;
    const size_t size = class_size(c);
    if (size > ORVANE_SCRIPT_ARENA_BYTES - arena->top) return nullptr;
    void* block = arena->base + arena->top;
    arena->top += size;
    if (arena->top > arena->dirty) arena->dirty = arena->top;
    return block;
}

}  // namespace

int orvane_script_arena_reserve(orvane_script_arena* arena) {
    if (arena->base != nullptr) return 1;
    // More than a boundary's worth, without committing any of it; the part before the first
    // boundary in it and the part after the arena are given back at once.
    const size_t span = kBoundary + ORVANE_SCRIPT_ARENA_BYTES;
    void* reserved = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return 0;
    const auto first = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t start = (first + kBoundary - 1) & ~(uintptr_t{kBoundary} - 1);
    if (start > first) munmap(reserved, start - first);
    const uintptr_t end = start + ORVANE_SCRIPT_ARENA_BYTES;
    if (first + span > end) munmap(reinterpret_cast<void*>(end), first + span - end);
    auto* base = reinterpret_cast<uint8_t*>(start);
    if (mprotect(base, ORVANE_SCRIPT_ARENA_BYTES, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, ORVANE_SCRIPT_ARENA_BYTES);
        return 0;
    }
    *arena = orvane_script_arena{};
    arena->base = base;
    return 1;
}

void orvane_script_arena_reset(orvane_script_arena* arena) {
    if (arena->base == nullptr) return;
    if (arena->dirty != 0) madvise(arena->base, arena->dirty, MADV_DONTNEED);
    uint8_t* base = arena->base;
    *arena = orvane_script_arena{};
    arena->base = base;
}

void orvane_script_arena_free(orvane_script_arena* arena) {
    if (arena->base == nullptr) return;
    munmap(arena->base, ORVANE_SCRIPT_ARENA_BYTES);
    *arena = orvane_script_arena{};
}

void* orvane_script_arena_realloc(orvane_script_arena* arena, void* block, size_t old_size, size_t new_size) {
    const size_t old_class = block != nullptr ? class_of(old_size) : 0;
    if (new_size == 0) {
        if (block != nullptr) push(arena, block, old_class);
        return nullptr;
    }
    const size_t new_class = class_of(new_size);
    if (block != nullptr && new_class == old_class) return block;
    void* moved = take(arena, new_class);
    if (moved == nullptr) return block != nullptr && new_size < old_size ? block : nullptr;
    if (block != nullptr) {
        std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
        push(arena, block, old_class);
    }
    return moved;
}
