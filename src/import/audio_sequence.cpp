// Songs into "TOVAAUD1" payloads, and the audio group entry. Each track's command stream is
// expanded into a flat list of timed events (waits summed into absolute ticks, pattern calls
// inlined, running status resolved, the loop jump turned into an event index); the tracks are
// then merged into one list sorted by tick, so the player walks a plain array.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "import/audio_import.h"
#include "import/game_code.h"
#include "import/import_groups.h"

namespace {

// Counted per track, with a pattern's commands counted again on each call, so it bounds the
// expanded length and not the stored one.
constexpr uint64_t kStepBudget = 1000000;
constexpr uint32_t kMaxPatternDepth = 3;
constexpr uint64_t kRevisionOffset = 0xBC;
constexpr uint32_t kMaxPlayer = ORVANE_AUDIO_MAX_PLAYER;
constexpr uint64_t kMaxEvents = 268435453;  // 32 + 16n must still fit 32 bits

// Event kinds of the parameter commands 0xBA to 0xC8 (0 = refused).
constexpr uint8_t parameter_ops[15] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 14};

struct track_event {
    uint64_t tick;
    uint32_t track;
    uint32_t kind;
    uint64_t value;
    uint32_t parameter1;
    uint32_t parameter2;
    uint64_t order;  // index within the track
    bool loop;
    uint64_t loop_target;  // cartridge offset of a GOTO's target
    uint64_t loop_index;   // index of the target event within the track
};

struct visit_record {
    // Offset of a command as decoded. The count and the tick are taken before the command acts, so
    // a wait's record holds the time at which the wait starts, and an event's record holds the
    // index that event gets.
    uint64_t offset;
    uint64_t event_count;
    uint64_t tick;
    bool carries_event;
};

struct track_state {
    ri_context* ctx;
    uint32_t track;
    uint64_t tick;
    int running;  // -1 until a command from 0xBD sets it
    // Fallbacks for a note that leaves out its key or velocity; both start at 0 for a track and
    // carry into and out of patterns.
    uint32_t last_key;
    uint32_t last_velocity;
    uint64_t steps;
    std::vector<track_event> events;
    std::vector<visit_record> visits;
    std::vector<uint32_t> slots;  // record number + 1, 0 = empty
};

// Hash for a table whose size must be a power of two, since the mask is count - 1. With 256 slots,
// offsets 1 and 257 both give 177, and linear probing moves the second on to 178.
uint32_t slot_of(uint64_t offset, size_t count) {
    return (static_cast<uint32_t>(offset) * 0x9E3779B1u) & static_cast<uint32_t>(count - 1);
}

// The record number of offset, or -1.
int64_t find_visit(const track_state& state, uint64_t offset) {
    const size_t n = state.slots.size();
    // Stops at the record or at an empty slot. An empty one is there to be found because
    // visit_offset keeps the table at most half full.
    for (uint32_t slot = slot_of(offset, n);; slot = (slot + 1) & static_cast<uint32_t>(n - 1)) {
        const uint32_t value = state.slots[slot];
        if (value == 0) return -1;
        if (state.visits[value - 1].offset == offset) return value - 1;
    }
}

// Does not look for duplicates, so the caller must know the offset is absent. It also needs a free
// slot, or the probe would not end.
void place(std::vector<uint32_t>& slots, uint64_t offset, uint32_t record) {
    uint32_t slot = slot_of(offset, slots.size());
    while (slots[slot] != 0) slot = (slot + 1) & static_cast<uint32_t>(slots.size() - 1);
    slots[slot] = record + 1;
}

// The record of offset, created on its first visit.
uint64_t visit_offset(track_state& state, uint64_t offset) {
    // A record is made once per offset: when a pattern is played again, its commands keep the
    // count and tick of the first pass.
    const int64_t found = find_visit(state, offset);
    if (found >= 0) return static_cast<uint64_t>(found);
    state.visits.push_back({offset, state.events.size(), state.tick, false});
    const auto record = static_cast<uint32_t>(state.visits.size() - 1);
    // The 129th record makes 258 > 256 and doubles the table to 512. The new record is already in
    // visits, so the refill places it too and the else branch is not needed then.
    if (2 * state.visits.size() > state.slots.size()) {
        std::vector<uint32_t> grown(state.slots.size() * 2, 0);
        for (uint32_t i = 0; i < state.visits.size(); ++i) place(grown, state.visits[i].offset, i);
        state.slots.swap(grown);
    } else {
        place(state.slots, offset, record);
    }
    return record;
}

void count_step(track_state& state) {
    if (++state.steps > kStepBudget) ri_fail(state.ctx, "sequence expansion exceeds step budget");
}

uint8_t track_byte(track_state& state, uint64_t offset) {
    if (offset >= state.ctx->source_size) ri_fail(state.ctx, "track command exceeds sequence section");
    return state.ctx->source[offset];
}

uint64_t track_pointer(track_state& state, uint64_t offset) {
    if (offset + 4 > state.ctx->source_size) ri_fail(state.ctx, "track command exceeds sequence section");
    return ri_pointer(state.ctx, state.ctx->source, state.ctx->source_size, offset);
}

uint32_t length_entry(ri_context* ctx, uint32_t k) {
    return ri_get_u8(ctx, ctx->source, ctx->source_size, RI_AUDIO_LENGTH_TABLE + k);
}

// The new event's order is the list size before the push, so it equals its index. The returned
// reference is good until the next append, which may move the vector.
track_event& append(track_state& state, uint64_t visit, uint32_t kind, uint64_t value = 0, uint32_t p1 = 0,
                    uint32_t p2 = 0) {
    state.events.push_back(
        {state.tick, state.track, kind, value, p1, p2, state.events.size(), false, 0, 0});
    state.visits[visit].carries_event = true;
    return state.events.back();
}

// Decodes commands from offset until a FINE, a GOTO or, inside a pattern, a 0xB4. A pattern is a
// nested call on the same state, so ticks, running status and note defaults flow through it as if
// its commands stood in place.
void run(track_state& state, uint64_t offset, bool in_pattern, std::vector<uint64_t>& stack) {
    ri_context* ctx = state.ctx;
    count_step(state);
    for (;; count_step(state)) {
        const uint64_t visit = visit_offset(state, offset);
        const uint8_t first = track_byte(state, offset);
        uint32_t command = first;
        uint64_t args = offset + 1;
        if (first >= 0x80) {
            // Waits and the commands below 0xBD leave the running status alone. After 0xBE 0x40, a
            // wait and then 0x50, the last byte is decoded as another 0xBE with parameter 0x50.
            if (first >= 0xBD) state.running = first;
        } else {
            if (state.running < 0) ri_fail(ctx, "missing running status at 0x%x", static_cast<unsigned>(offset));
            command = static_cast<uint32_t>(state.running);
            args = offset;
        }

        if (command <= 0xB0) {
            state.tick += length_entry(ctx, command - 0x80);
            offset = args;
        } else if (command == 0xB1) {
            if (in_pattern) ri_fail(ctx, "FINE inside pattern");
            append(state, visit, 1);
            return;
        } else if (command == 0xB2) {
            const uint64_t target = track_pointer(state, args);
            // Requiring a lower target means it may already have been visited, which
            // place_loop_targets needs; a jump to itself is refused as well. The jump is not
            // followed here, so a looping track is expanded once.
            if (target >= offset) ri_fail(ctx, "only bounded backward GOTO is supported");
            track_event& event = append(state, visit, 19);
            event.loop = true;
            event.loop_target = target;
            return;
        } else if (command == 0xB3) {
            const uint64_t target = track_pointer(state, args);
            // stack holds the targets of the open patterns. A fourth level, or a target that is
            // already open, fails here, so the recursion has a fixed depth.
            if (stack.size() >= kMaxPatternDepth || std::find(stack.begin(), stack.end(), target) != stack.end()) {
                ri_fail(ctx, "recursive or over-depth pattern");
            }
            stack.push_back(target);
            run(state, target, true, stack);
            stack.pop_back();
            offset = args + 4;
        } else if (command == 0xB4) {
            if (in_pattern) return;
            offset = args;
        } else if (command == 0xB5) {
            ri_fail(ctx, "REPT is not used by the V03 inventory");
        } else if (command == 0xB9) {
            if (track_byte(state, args) != 0) ri_fail(ctx, "only MEMACC set is used by the V03 inventory");
            const uint8_t address = track_byte(state, args + 1);
            const uint8_t value = track_byte(state, args + 2);
            append(state, visit, 18, 0, address, value);
            offset = args + 3;
        } else if (command >= 0xBA && command <= 0xC8 && parameter_ops[command - 0xBA] != 0) {
            const uint8_t value = track_byte(state, args);
            if (value >= 0x80) ri_fail(ctx, "missing parameter at 0x%x", static_cast<unsigned>(args));
            append(state, visit, parameter_ops[command - 0xBA], value);
            offset = args + 1;
        } else if (command == 0xCE) {
            uint32_t key = state.last_key;
            const uint8_t next = track_byte(state, args);
            if (next < 0x80) {
                key = next;
                ++args;
            }
            append(state, visit, 17, 0, key);
            offset = args;
        } else if (command >= 0xCF) {
            uint32_t key = state.last_key;
            uint32_t velocity = state.last_velocity;
            uint64_t at = args;
            // Key, velocity and extra gate are optional but ordered. When the key is absent, at
            // still points to a byte of 0x80 or more, so the gate test below fails too.
            if (track_byte(state, at) < 0x80) {
                key = track_byte(state, at++);
                if (track_byte(state, at) < 0x80) velocity = track_byte(state, at++);
            }
            // 0xCF starts from 0 without a table read, while 0xD0 uses entry 1 and 0xFF entry 48.
            // An extra byte of up to 127 is added before the 255 limit is tested.
            uint64_t gate = command == 0xCF ? 0 : length_entry(ctx, command - 0xCF);
            if (track_byte(state, at) < 0x80) gate += track_byte(state, at++);
            if (gate > 255) ri_fail(ctx, "note gate exceeds normalized field");
            state.last_key = key;
            state.last_velocity = velocity;
            append(state, visit, command == 0xCF ? 16 : 15, gate, key, velocity);
            offset = at;
        } else {
            ri_fail(ctx, "unsupported command 0x%02x at 0x%x", command, static_cast<unsigned>(offset));
        }
    }
}

// Track and order together are unique, so the sort has one possible result even though std::sort
// is not stable. A track's own events keep their sequence because their ticks do not decrease.
bool event_order(const track_event& a, const track_event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.track != b.track) return a.track < b.track;
    return a.order < b.order;
}

// Turns the GOTO targets of a finished track into event indices, inserting a marker event where
// a target carries no event of its own.
void place_loop_targets(track_state& state) {
    ri_context* ctx = state.ctx;
    std::vector<uint64_t> targets;
    for (const track_event& event : state.events) {
        if (event.loop && std::find(targets.begin(), targets.end(), event.loop_target) == targets.end()) {
            targets.push_back(event.loop_target);
        }
    }
    std::vector<uint64_t> records;
    for (uint64_t target : targets) {
        const int64_t record = find_visit(state, target);
        if (record < 0) ri_fail(ctx, "loop target 0x%x is not an event boundary", static_cast<unsigned>(target));
        records.push_back(static_cast<uint64_t>(record));
    }
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
            const visit_record& a = state.visits[records[i]];
            const visit_record& b = state.visits[records[j]];
            // Both targets would need a marker at the same index, and the event count alone can't
            // tell which comes first.
            if (a.event_count == b.event_count && !a.carries_event && !b.carries_event) {
                ri_fail(ctx, "ambiguous loop target order in track %u", state.track);
            }
        }
    }
    std::stable_sort(records.begin(), records.end(), [&state](uint64_t a, uint64_t b) {
        return state.visits[a].event_count < state.visits[b].event_count;
    });
    for (uint64_t record : records) {
        visit_record& target = state.visits[record];
        if (target.carries_event) continue;
        const uint64_t position = target.event_count;
        state.events.insert(state.events.begin() + static_cast<std::ptrdiff_t>(position),
                            track_event{target.tick, state.track, 20, 0, 0, 0, 0, false, 0, 0});
        // The insertion pushed later events back by one, so the records from there on follow. With
        // a target wait at count 1, the note after it moves from 1 to 2; the target itself is
        // raised as well and is then set back to 1.
        for (visit_record& other : state.visits) {
            if (other.event_count >= position) ++other.event_count;
        }
        target.event_count = position;
        target.carries_event = true;
    }
    // Renumbering waits until the insertions are done, since the order given by append, and the 0
    // given to markers, are stale by then. event_count now points to the target's own event or its
    // marker.
    for (uint64_t i = 0; i < state.events.size(); ++i) {
        track_event& event = state.events[i];
        event.order = i;
        if (event.loop) event.loop_index = state.visits[static_cast<uint64_t>(find_visit(state, event.loop_target))].event_count;
    }
}

void put_field(ri_context* ctx, ri_buffer* out, uint64_t value, int width) {
    static const char* const messages[] = {"", "sequence field outside uint8", "sequence field outside uint16", "",
                                           "sequence field outside uint32"};
    const uint64_t limit = width == 1 ? 0xFF : width == 2 ? 0xFFFF
                                                          : 0xFFFFFFFFu;
    if (value > limit) ri_fail(ctx, "%s", messages[width]);
    if (width == 1) ri_u8(ctx, out, static_cast<uint32_t>(value));
    else if (width == 2) ri_u16(ctx, out, static_cast<uint32_t>(value));
    else ri_u32(ctx, out, static_cast<uint32_t>(value));
}

struct song_entry {
    uint32_t id;
    uint64_t header;
    uint64_t group;
};

}  // namespace

void ri_audio_check_cartridge(ri_context* ctx) {
    // The size is tested first, so the later read of byte 0xBC is inside the image.
    if (ctx->source_size != RI_AUDIO_ROM_SIZE || ri_game_code_supported(ctx) == 0 ||
        ctx->source[kRevisionOffset] != 0) {
        ri_fail(ctx, "audio import requires the 4 MiB US revision 0 ROM");
    }
}

ri_buffer* ri_audio_sequence(ri_context* ctx, uint64_t header, uint32_t song_id, uint32_t bank_id) {
    // Eight fixed bytes (track count, a zero, two bytes copied to the payload, the group pointer)
    // come before the track pointers, so track 2's pointer is at header + 16.
    const uint8_t* h = ri_at(ctx, ctx->source, ctx->source_size, header, 8);
    const uint32_t track_count = h[0];
    if (track_count < 1 || track_count > 16 || h[1] != 0) ri_fail(ctx, "unsupported song header");

    std::vector<std::vector<track_event>> tracks(track_count);
    for (uint32_t t = 0; t < track_count; ++t) {
        const uint64_t start = ri_pointer(ctx, ctx->source, ctx->source_size, header + 8 + 4 * uint64_t{t});
        track_state state{ctx, t, 0, -1, 0, 0, 0, {}, {}, std::vector<uint32_t>(256, 0)};
        std::vector<uint64_t> stack;
        run(state, start, false, stack);
        if (state.events.empty() || (state.events.back().kind != 1 && state.events.back().kind != 19)) {
            ri_fail(ctx, "track %u did not terminate", t);
        }
        place_loop_targets(state);
        tracks[t] = std::move(state.events);
    }

    std::vector<track_event> merged;
    for (const auto& track : tracks) merged.insert(merged.end(), track.begin(), track.end());
    std::sort(merged.begin(), merged.end(), event_order);
    std::vector<std::vector<uint64_t>> positions(track_count);
    for (uint32_t t = 0; t < track_count; ++t) positions[t].resize(tracks[t].size());
    // Loop targets are indexes within a track, while the payload needs indexes in the merged list.
    // If event 3 of track 1 lands at 10, positions[1][3] is 10 and a GOTO to it stores 10.
    for (uint64_t i = 0; i < merged.size(); ++i) positions[merged[i].track][merged[i].order] = i;

    const uint32_t player = ri_get_u16(ctx, ctx->source, ctx->source_size, RI_AUDIO_SONG_TABLE + 8 * uint64_t{song_id} + 4);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, ORVANE_AUDIO_SEQUENCE_MAGIC, 8);
    ri_u16(ctx, out, ORVANE_AUDIO_SEQUENCE_HEADER_SIZE);
    ri_u16(ctx, out, ORVANE_AUDIO_SEQUENCE_VERSION);
    put_field(ctx, out, song_id, 2);
    ri_u8(ctx, out, track_count);
    ri_u8(ctx, out, h[2]);
    ri_u8(ctx, out, h[3]);
    if (player > kMaxPlayer) ri_fail(ctx, "invalid sequence player");
    ri_u8(ctx, out, player);
    put_field(ctx, out, bank_id, 2);
    const uint64_t n = merged.size();
    if (n > kMaxEvents) ri_fail(ctx, "sequence field outside uint32");
    ri_u32(ctx, out, static_cast<uint32_t>(n));
    // The fields from the magic to the end offset add up to the 32-byte header. An event takes 4 +
    // 4 + 2 + 1 + 1 + 1 + 1 + 2 = 16 bytes, which gives that end offset.
    ri_u32(ctx, out, 32);
    ri_u32(ctx, out, static_cast<uint32_t>(32 + 16 * n));
    ri_reserve(ctx, out, 32 + 16 * n);
    for (const track_event& event : merged) {
        put_field(ctx, out, event.tick, 4);
        ri_u32(ctx, out, event.kind == 19 ? static_cast<uint32_t>(positions[event.track][event.loop_index]) : 0);
        put_field(ctx, out, event.value, 2);
        ri_u8(ctx, out, event.track);
        ri_u8(ctx, out, event.kind);
        put_field(ctx, out, event.parameter1, 1);
        put_field(ctx, out, event.parameter2, 1);
        ri_u16(ctx, out, 0);
    }
    return out;
}

void ri_group_audio(ri_context* ctx) {
    ri_audio_check_cartridge(ctx);

    ri_audio_state state{ctx, {}, {}, {}, 0, 0};
    std::vector<song_entry> songs;
    // Ids start at 1. A song whose header gives no tracks is left out, and its group is not listed
    // unless another song uses it.
    for (uint32_t id = 1; id <= RI_AUDIO_MAX_SONG; ++id) {
        const uint64_t header = ri_pointer(ctx, ctx->source, ctx->source_size, RI_AUDIO_SONG_TABLE + 8 * uint64_t{id});
        if (ri_get_u8(ctx, ctx->source, ctx->source_size, header) == 0) continue;
        const uint64_t group = ri_pointer(ctx, ctx->source, ctx->source_size, header + 4);
        songs.push_back({id, header, group});
        // Sorted insertion without duplicates: a group shared by several songs is listed once, and
        // its place in the list decides the bank's id.
        auto at = std::lower_bound(state.top_level.begin(), state.top_level.end(), group);
        if (at == state.top_level.end() || *at != group) state.top_level.insert(at, group);
    }

    ri_audio_walk_groups(&state);

    ri_audio_engine_rules(ctx);
    ri_audio_priorities(ctx);
    ri_audio_hazard_rules(ctx);
    ri_audio_finish_rules(ctx);

    for (size_t i = 0; i < state.top_level.size(); ++i) {
        const auto bank_id = static_cast<uint32_t>(i + 1);
        ri_section(ctx, 17, bank_id, 1, ri_audio_bank(&state, state.top_level[i], bank_id));
    }
    for (const song_entry& song : songs) {
        // Finds the same rank + 1 as the bank loop above: with groups 0x100 and 0x300, a song
        // using 0x300 refers to bank 2.
        const auto rank = std::lower_bound(state.top_level.begin(), state.top_level.end(), song.group) -
                          state.top_level.begin();
        const auto bank_id = static_cast<uint32_t>(rank + 1);
        ri_section(ctx, 16, song.id, 2, ri_audio_sequence(ctx, song.header, song.id, bank_id));
    }
    for (const ri_audio_sample_ref& sample : state.samples) {
        ri_section(ctx, 18, sample.id, 1, ri_audio_sample(&state, sample));
    }
}
