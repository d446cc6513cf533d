#include "race2d/driver_art_effects.h"

namespace {

constexpr uint8_t kMaxRows = 32;

// The entry of a kind when it can start: rows present, 1 to 32 of them, a positive first
// frame count.
const orvane_driver_affine_table_view* startable_entry(const orvane_driver_affine_tables* tables, uint8_t kind) {
    for (const orvane_driver_affine_table_view& view : tables->views) {
        if (view.id != kind) continue;
        if (view.steps == nullptr || view.step_count < 1 || view.step_count > kMaxRows || view.steps[0].ticks <= 0) {
            return nullptr;
        }
        return &view;
    }
    return nullptr;
}

void start(orvane_driver_affine_block* block, const orvane_driver_affine_table_view* entry) {
    block->affine_mode = entry->id;
    block->affine_row = 0;
    block->affine_remaining = static_cast<uint8_t>(entry->steps[0].ticks);
}

bool running_one_of(uint8_t mode, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return mode == a || mode == b || mode == c || mode == d;
}

}  // namespace

int orvane_driver_affine_request(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables,
                                 uint8_t kind) {
    if (block == nullptr) return -1;
    if (tables == nullptr) return 0;
    if (block->affine_pending != 0) {
        const uint8_t pending = block->affine_pending;
        block->affine_pending = 0;
        if (pending != ORVANE_AFFINE_SQUASH || startable_entry(tables, ORVANE_AFFINE_SQUASH) == nullptr) return -1;
    }
    const orvane_driver_affine_table_view* entry = startable_entry(tables, kind);
    if (entry == nullptr) return -1;
    if (kind == ORVANE_AFFINE_GROW && running_one_of(block->affine_mode, ORVANE_AFFINE_ROSTER, ORVANE_AFFINE_GROW,
                                                     ORVANE_AFFINE_SQUASH, ORVANE_AFFINE_SQUASH_RECOVERY)) {
        return 0;
    }
    start(block, entry);
    return 1;
}

int orvane_driver_affine_tick(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables) {
    if (block == nullptr) return -1;
    if (tables == nullptr) return 0;
    if (block->affine_pending != 0) {
        const uint8_t pending = block->affine_pending;
        block->affine_pending = 0;
        if (pending != ORVANE_AFFINE_SQUASH) return -1;
        const orvane_driver_affine_table_view* squash = startable_entry(tables, ORVANE_AFFINE_SQUASH);
        if (squash == nullptr) return -1;
        start(block, squash);
    } else if (block->affine_mode == 0) {
        return 0;
    }

    const uint8_t mode = block->affine_mode;
    const orvane_driver_affine_table_view* entry = nullptr;
    for (const orvane_driver_affine_table_view& view : tables->views) {
        if (view.id == mode) {
            entry = &view;
            break;
        }
    }
    if (entry == nullptr || entry->steps == nullptr || entry->step_count > kMaxRows) return -1;
    const uint8_t row = block->affine_row;
    if (row >= entry->step_count || block->affine_remaining == 0) return -1;
    const orvane_driver_affine_step& step = entry->steps[row];
    if (step.horizontal == 0 || step.vertical == 0 || step.ticks <= 0) return -1;

    block->affine_x = static_cast<uint16_t>(step.horizontal);
    block->affine_y = static_cast<uint16_t>(step.vertical);
    const uint8_t remaining = block->affine_remaining;
    block->affine_remaining = static_cast<uint8_t>(remaining - 1);
    if (remaining > 1) return 0;

    const int finished_first_stretch_row = mode == ORVANE_AFFINE_STRETCH && row == 0 ? 1 : 0;
    const unsigned next = row + 1u;
    if (next >= entry->step_count) {
        if (mode == ORVANE_AFFINE_SQUASH) {
            return orvane_driver_affine_request(block, tables, ORVANE_AFFINE_SQUASH_RECOVERY) == 1 ? 0 : -1;
        }
        block->affine_mode = 0;
        return finished_first_stretch_row;
    }
    block->affine_row = static_cast<uint8_t>(next);
    block->affine_remaining = static_cast<uint8_t>(entry->steps[next].ticks);
    return finished_first_stretch_row;
}
