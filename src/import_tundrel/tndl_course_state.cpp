/*
 * Works out which drawing state a segment-7 list inherits at the point where the draw order in
 * segment 6 calls it. tndl_capture_states scans the draw order for such calls, steps back over the
 * commands that lead up to each one and replays them forwards from an empty state. Calls met on
 * the way go through call and replay_list, which recurse into each other and change the same
 * state, so what a nested list sets stays set after it returns. Raw commands are first translated
 * into the expanded form that tndl_apply_state reads.
 */
#include "import_tundrel/tndl_course_state.h"

#include "import_tundrel/tndl_bytes.h"

namespace {

// The draw order calls at depth 0 and its lists run at depth 1, so the deepest list replayed is at
// 8. A call made there is skipped without failing.
constexpr uint32_t kMaxReplayDepth = 7;  // a list at this depth still calls further lists
constexpr uint32_t kPackedListCommands = 65535;
constexpr uint32_t kRawListCommands = 4096;
// A call with this bit set does not come back: the list that makes it ends there.
constexpr uint32_t kBranch = 0x10000;

// commands runs on through the whole capture, while state is cleared for each list captured.
struct replay {
    ri_context* ctx;
    const char* name;
    const uint8_t* segment6;
    uint64_t size6;
    const uint8_t* segment7;
    uint64_t size7;
    uint32_t commands;  // course-wide
    tndl_captured_state state;
};

// The depth limit alone does not bound the work, since lists that call each other several times
// multiply at every level. This shared count stops them.
void count(replay* r) {
    if (++r->commands > TNDL_STATE_REPLAY_BUDGET) ri_fail(r->ctx, "%s: state replay cycle/budget", r->name);
}

void packed_state(replay* r, uint32_t offset, uint32_t depth);
void raw_list(replay* r, uint32_t offset, uint32_t depth);

// A call (06) of either list kind; true when it ends the list walking it.
bool call(replay* r, uint32_t w0, uint32_t w1, uint32_t depth) {
    if (depth <= kMaxReplayDepth) {
        if ((w1 >> 24) == 0x07) packed_state(r, w1 & 0xFFFFFF, depth + 1);
        else if ((w1 >> 24) == 0x06) raw_list(r, w1 & 0xFFFFFF, depth + 1);
    }
    return (w0 & kBranch) != 0;
}

// A draw-order command in the expanded form the state rules read; false when it sets nothing.
bool translate_raw(uint32_t* w0, uint32_t* w1) {
    switch (*w0 >> 24) {
        case 0xB9:
            // The first test wins when both match: 0x5800 gives 0x2F although its 0x1000 bit is
            // set. tndl_apply_state turns 0x2F, 0x19 and 0x18 into alpha modes 0x20, 0x10 and 0.
            if ((*w0 & 0xFFFF) != 0x031D) return false;
            *w1 = (*w1 & 0x4C00) == 0x4800 ? 0x2F : (*w1 & 0x1000) ? 0x19
                                                                   : 0x18;
            return true;
        // One exact pair of words counts as shaded; any other combination becomes 0x15, which
        // clears the shaded field instead of leaving it as it was.
        case 0xFC:
            *w1 = *w0 == 0xFCFFFFFFu && *w1 == 0xFFFE793Cu ? 0x17 : 0x15;
            return true;
        // Textures outside segment 5 are passed over, so an earlier texture address stays in
        // force.
        case 0xFD: return (*w1 >> 24) == 0x05;
        case 0xBB:
        case 0xF2:
        case 0xF5: return true;
        default: return false;
    }
}

void raw_command(replay* r, uint32_t w0, uint32_t w1) {
    if (translate_raw(&w0, &w1)) tndl_apply_state(&r->state, w0, w1);
}

// Replays one list without drawing: expanded lists (segment 7) up to 65,535 commands, the draw
// order's own lists (segment 6) up to 4,096, read in their raw form.
void replay_list(replay* r, uint32_t offset, uint32_t depth, bool raw) {
    const uint8_t* bytes = raw ? r->segment6 : r->segment7;
    const uint64_t size = raw ? r->size6 : r->size7;
    const uint32_t limit = raw ? kRawListCommands : kPackedListCommands;
    // A list that reaches the limit without an end command simply returns, and the state gathered
    // so far is kept.
    for (uint32_t i = 0; i < limit; ++i) {
        count(r);
        const uint8_t* p = ri_at(r->ctx, bytes, size, offset + uint64_t{8} * i, 8);
        const uint32_t w0 = tndl_be32(p), w1 = tndl_be32(p + 4);
        const uint32_t op = w0 >> 24;
        if (op == 0xB8) return;
        if (op == 0x06) {
            if (call(r, w0, w1, depth)) return;
        } else if (raw) {
            raw_command(r, w0, w1);
        } else {
            tndl_apply_state(&r->state, w0, w1);
        }
    }
}

void packed_state(replay* r, uint32_t offset, uint32_t depth) { replay_list(r, offset, depth, false); }
void raw_list(replay* r, uint32_t offset, uint32_t depth) { replay_list(r, offset, depth, true); }

// Commands that may stand between a list call of the draw order and the state it inherits.
bool leads_to_call(uint32_t w0, uint32_t w1) {
    const uint32_t op = w0 >> 24, target = w1 >> 24;
    // The end command B8 is not listed, so the walk back stops at the end of the preceding list
    // and takes nothing from it.
    switch (op) {
        case 0x01:
        case 0x03:
        case 0xB1:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF:
        case 0xF0:
        case 0xF2:
        case 0xF3:
        case 0xF4:
        case 0xF5:
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
            return true;
        case 0x04: return target == 0x04 || target == 0x06;
        case 0x06: return target == 0x06 || target == 0x07;
        case 0xB6:
        case 0xB7:
        case 0xE6:
        case 0xE7:
        case 0xE8: return (w0 & 0xFFFFFF) == 0;
        default: return false;
    }
}

}  // namespace

// Updates the fields one expanded command governs and marks them in set, so that a field set to 0
// can be told from one that was not set. Other commands change nothing. Raw words for B9 and FC
// must go through translate_raw first, as their values would not match here.
void tndl_apply_state(tndl_captured_state* s, uint32_t w0, uint32_t w1) {
    switch (w0 >> 24) {
        case 0xF2:
            // The corner is inclusive and in quarter texels; the shift also drops those two
            // fraction bits. A w1 of 0x0007C07C holds 124 twice, which is texel 31, and gives a 32
            // x 32 tile.
            s->tile_width = ((w1 >> 14) & 0x3FF) + 1;
            s->tile_height = ((w1 >> 2) & 0x3FF) + 1;
            s->set |= TNDL_STATE_TILE_WIDTH | TNDL_STATE_TILE_HEIGHT;
            break;
        case 0xF5:
            if (w1 > 0xFFFFFF) break;  // another tile than tile 0
            // Bits 9 and 19 mean clamp for s and t, so they are inverted to give wrap: with bit 9
            // alone set, 1 ^ 3 = 2, and just t wraps. The mirror bits 8 and 18 are taken as they
            // are.
            s->wrap = (((w1 >> 9) & 1) | ((w1 >> 18) & 2)) ^ 3;
            s->mirror = ((w1 >> 8) & 1) | ((w1 >> 17) & 2);
            s->set |= TNDL_STATE_WRAP | TNDL_STATE_MIRROR;
            break;
        case 0xFC:
            s->shaded = w1 == 0x17;
            s->set |= TNDL_STATE_SHADED;
            break;
        case 0xFD:
            s->texture_address = w1;
            s->format = (w0 >> 21) & 7;
            s->set |= TNDL_STATE_TEXTURE | TNDL_STATE_FORMAT;
            break;
        case 0xB9:
            // 0x55 can come from expanded lists alone, as translate_raw does not produce it.
            s->alpha_mode = w1 == 0x2F || w1 == 0x55 ? 0x20 : w1 == 0x19 ? 0x10
                                                                         : 0;
            s->set |= TNDL_STATE_ALPHA;
            break;
        case 0xBB:
            s->texture_on = w0 & 1;
            s->set |= TNDL_STATE_TEXTURE_ON;
            break;
        default: break;
    }
}

void tndl_capture_states(ri_context* ctx, const char* name, const uint8_t* segment6, uint64_t size6,
                         const uint8_t* segment7, uint64_t size7, tndl_captured_state* captured, uint8_t* flags) {
    replay r{ctx, name, segment6, size6, segment7, size7, 0, {}};
    // Stepped by pointer: the scan visits every command of the segment, and only the tests on the
    // command words themselves are worth coverage tracing.
    const uint8_t* const end = segment6 + (size6 & ~uint64_t{7});
    for (const uint8_t* command = segment6; command != end; command += 8) {
        const uint64_t at = static_cast<uint64_t>(command - segment6);
        const uint32_t w0 = tndl_be32(command), w1 = tndl_be32(command + 4);
        const uint32_t target = w1 & 0xFFFFFF;
        if (w0 != 0x06000000u || (w1 >> 24) != 0x07 || target % 8 != 0 || target >= size7) continue;
        // The first call in segment order decides the state, and later calls of the same list are
        // ignored. The caller must pass the flags cleared.
        if (flags[target / 8]) continue;
        uint64_t start = at;
        while (start >= 8 && leads_to_call(tndl_be32(segment6 + start - 8), tndl_be32(segment6 + start - 4))) start -= 8;
        // Starting from empty keeps the state of the previously captured list out of this one.
        r.state = {};
        for (uint64_t p = start; p < at; p += 8) {
            const uint32_t c0 = tndl_be32(segment6 + p), c1 = tndl_be32(segment6 + p + 4);
            if ((c0 >> 24) == 0x06) {
                count(&r);
                // Called lists are replayed in full at this point, so their settings count towards
                // the inherited state.
                call(&r, c0, c1, 0);
            } else {
                raw_command(&r, c0, c1);
            }
        }
        // The state is stored as it stands before the list's own commands, which are not replayed
        // here.
        captured[target / 8] = r.state;
        flags[target / 8] = 1;
    }
}
