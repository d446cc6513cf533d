/*
 * Plays a decoded sequence of track events against a tick clock. Each track has a cursor holding
 * its next event and the offset its jumps have added; an advance repeatedly takes the earliest due
 * event over the active tracks, applies it to the cursor, tempo or variables, and passes it to the
 * sink. Init or restart must come first, and target ticks may not go backwards. Running out of
 * budget can be resumed, whereas a bad sequence, a tick overflow or a refusing sink stops the
 * player until it is set up again.
 */
#include "audio/sequence_player.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "base/fnv.h"

namespace {

// Stores the failure in the player, so that each later advance returns it at once. Errors returned
// without this call leave the player usable.
uint32_t fail(orvane_audio_sequence_player* player, uint32_t status) {
    player->status = status;
    return status;
}

// The first event after `index` on `track`, or -1.
int32_t next_on_track(const orvane_audio_sequence& view, uint32_t index, uint8_t track) {
    // A linear scan by index, not by tick; an event that cannot be decoded is passed over.
    for (uint32_t i = index + 1; i < view.event_count; ++i) {
        orvane_audio_event e;
        if (orvane_audio_sequence_event(&view, i, &e) == ORVANE_AUDIO_SEQUENCE_OK && e.track == track)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Hashes the value byte by byte, lowest first, so the result does not depend on the machine's byte
// order: 384 in 4 bytes gives 128, 1, 0, 0.
uint32_t put_le(uint32_t hash, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        hash = tova_fnv1a32_update(hash, &b, 1);
    }
    return hash;
}

bool view_valid(const orvane_audio_sequence_player* player, const orvane_audio_sequence* view) {
    // The upper limit keeps the loops over the view's tracks inside the player's tracks array.
    return player != nullptr && view != nullptr && view->payload != nullptr && view->track_count != 0 &&
           view->track_count <= ORVANE_AUDIO_MAX_TRACKS;
}

// The start on a player that is all zero.
uint32_t start(orvane_audio_sequence_player* player, const orvane_audio_sequence* view) {
    // Only the pointer is kept, so the sequence must outlive its use by the player.
    player->view = view;
    player->tempo = ORVANE_AUDIO_START_TEMPO;
    for (uint32_t t = 0; t < view->track_count; ++t) {
        orvane_audio_track_cursor& cursor = player->tracks[t];
        cursor.next_event = -1;
        cursor.active = 1;
        cursor.volume = 127;
        cursor.pan = 64;
    }
    // Walking backwards lets the lowest index win: if a track's events are 2, 5 and 9, next_event
    // is set to 9, then 5, then 2. One pass thus finds the first event of each track.
    for (uint32_t i = view->event_count; i-- > 0;) {
        orvane_audio_event e;
        if (orvane_audio_sequence_event(view, i, &e) == ORVANE_AUDIO_SEQUENCE_OK && e.track < view->track_count)
            player->tracks[e.track].next_event = static_cast<int32_t>(i);
    }
    // A track with no event still holds -1, and the whole sequence is then refused.
    for (uint32_t t = 0; t < view->track_count; ++t)
        if (player->tracks[t].next_event < 0) player->status = ORVANE_AUDIO_PLAYER_BAD_SEQUENCE;
    return player->status;
}

}  // namespace

uint32_t orvane_audio_sequence_player_init(orvane_audio_sequence_player* player, const orvane_audio_sequence* view) {
    if (!view_valid(player, view)) return ORVANE_AUDIO_PLAYER_INVALID_ARGUMENT;
    std::memset(player, 0, sizeof *player);
    return start(player, view);
}

// A cheaper init for a player that was initialised before: just the first used_tracks cursors are
// wiped. The count must cover the tracks touched since the last wipe, because start does not reset
// a cursor's offset, notes, voice, key or velocity, and a stale offset would delay the new song.
uint32_t orvane_audio_sequence_player_restart(orvane_audio_sequence_player* player, const orvane_audio_sequence* view,
                                              uint32_t used_tracks) {
    if (!view_valid(player, view)) return ORVANE_AUDIO_PLAYER_INVALID_ARGUMENT;
    static_assert(offsetof(orvane_audio_sequence_player, tracks) == sizeof player->view);
    const uint32_t tracks = used_tracks < ORVANE_AUDIO_MAX_TRACKS ? used_tracks : ORVANE_AUDIO_MAX_TRACKS;
    std::memset(player, 0, sizeof player->view + tracks * sizeof player->tracks[0]);
    // While variables points elsewhere, events write there and not to own_variables, so this clear
    // can be skipped.
    if (player->variables == nullptr) std::memset(player->own_variables, 0, sizeof player->own_variables);
    auto* bytes = reinterpret_cast<uint8_t*>(player);
    const size_t tail = offsetof(orvane_audio_sequence_player, variables);
    // This wipe includes the variables pointer itself, so a caller with its own table must attach
    // it again after a restart.
    std::memset(bytes + tail, 0, sizeof *player - tail);
    return start(player, view);
}

uint32_t orvane_audio_sequence_player_advance_to_sink(orvane_audio_sequence_player* player, uint32_t target_tick,
                                                      uint32_t event_budget, orvane_audio_event_sink sink,
                                                      void* context) {
    if (player == nullptr || player->view == nullptr) return ORVANE_AUDIO_PLAYER_INVALID_ARGUMENT;
    if (player->status != ORVANE_AUDIO_PLAYER_OK) return player->status;
    if (target_tick < player->tick) return ORVANE_AUDIO_PLAYER_TICK_REGRESSION;
    const orvane_audio_sequence& view = *player->view;
    const uint32_t track_count = view.track_count <= ORVANE_AUDIO_MAX_TRACKS ? view.track_count : 0;
    if (track_count == 0) {
        player->tick = target_tick;
        return ORVANE_AUDIO_PLAYER_OK;
    }
    uint32_t delivered_now = 0;
    for (;;) {
        int32_t best_index = -1;
        uint32_t best_due = 0;
        orvane_audio_event best{};
        for (uint32_t t = 0; t < track_count; ++t) {
            const orvane_audio_track_cursor& cursor = player->tracks[t];
            if (cursor.active == 0) continue;
            orvane_audio_event e;
            if (cursor.next_event < 0 ||
                orvane_audio_sequence_event(&view, static_cast<uint32_t>(cursor.next_event), &e) != 0)
                return fail(player, ORVANE_AUDIO_PLAYER_BAD_SEQUENCE);
            // Summed in 64 bits so that a passage looped for very long is reported as an overflow
            // instead of wrapping to an early tick.
            const uint64_t due = uint64_t{e.tick} + cursor.offset;
            if (due > 0xFFFFFFFFu) return fail(player, ORVANE_AUDIO_PLAYER_TICK_OVERFLOW);
            // When two tracks are due on the same tick, the lower event index goes first, which
            // keeps the order fixed.
            if (best_index < 0 || due < best_due || (due == best_due && cursor.next_event < best_index)) {
                best_index = cursor.next_event;
                best_due = static_cast<uint32_t>(due);
                best = e;
            }
        }
        // Also taken when no track is active any more: a finished sequence just lets its clock run
        // on.
        if (best_index < 0 || best_due > target_tick) {
            player->tick = target_tick;
            return ORVANE_AUDIO_PLAYER_OK;
        }
        player->tick = best_due;
        // The event is still pending and the status stays OK, so another call with the same target
        // carries on from it. A budget of 0 stops at the first due event.
        if (delivered_now == event_budget) return ORVANE_AUDIO_PLAYER_EVENT_BUDGET;

        // best.track is the cursor's own track and in range, since start, next_on_track and the
        // jump check only ever store events of that track.
        orvane_audio_track_cursor& cursor = player->tracks[best.track];
        const uint32_t index = static_cast<uint32_t>(best_index);
        switch (best.type) {
            case ORVANE_AUDIO_EVENT_END:
                cursor.active = 0;
                cursor.next_event = -1;
                break;
            case ORVANE_AUDIO_EVENT_TEMPO: player->tempo = static_cast<uint16_t>(2u * best.argument); break;
            case ORVANE_AUDIO_EVENT_VOICE: cursor.voice = best.argument; break;
            case ORVANE_AUDIO_EVENT_VOLUME: cursor.volume = static_cast<uint8_t>(best.argument & 0xFFu); break;
            case ORVANE_AUDIO_EVENT_PAN: cursor.pan = static_cast<uint8_t>(best.argument & 0xFFu); break;
            case ORVANE_AUDIO_EVENT_NOTE:
            case ORVANE_AUDIO_EVENT_HELD_NOTE:
                cursor.key = best.key;
                cursor.velocity = best.velocity;
                cursor.notes += 1;  // a count that wraps, as the u32 it is
                break;
            case ORVANE_AUDIO_EVENT_SET_VARIABLE:
                (player->variables != nullptr ? player->variables : player->own_variables)[best.key] = best.velocity;
                break;
            case ORVANE_AUDIO_EVENT_JUMP: {
                orvane_audio_event target;
                // The target must lie strictly earlier on the same track. Each pass then takes at
                // least one tick, so a jump cannot loop forever within one advance.
                if (best.target >= view.event_count || orvane_audio_sequence_event(&view, best.target, &target) != 0 ||
                    target.track != best.track || target.tick >= best.tick)
                    return fail(player, ORVANE_AUDIO_PLAYER_BAD_SEQUENCE);
                // The offset grows by the length of the loop, so the target is due at the moment
                // of the jump. A jump at tick 960 to an event at 192 adds 768: the target plays at
                // 192 + 768 = 960, and the jump comes round again at 1728.
                const uint64_t offset = uint64_t{cursor.offset} + (best.tick - target.tick);
                if (offset > 0xFFFFFFFFu) return fail(player, ORVANE_AUDIO_PLAYER_TICK_OVERFLOW);
                cursor.offset = static_cast<uint32_t>(offset);
                cursor.next_event = static_cast<int32_t>(best.target);
                break;
            }
            default:
                break;
        }
        if (best.type != ORVANE_AUDIO_EVENT_END && best.type != ORVANE_AUDIO_EVENT_JUMP) {
            cursor.next_event = next_on_track(view, index, best.track);
            // A track has to finish with an end or a jump; running out of events is an error.
            if (cursor.next_event < 0) return fail(player, ORVANE_AUDIO_PLAYER_BAD_SEQUENCE);
        }
        // The sink sees the cursor after the event was applied, so for a jump it already has the
        // new offset. A return of 0 stops the player, and that event is not counted as delivered.
        if (sink != nullptr && sink(context, best_due, &best, &cursor) == 0)
            return fail(player, ORVANE_AUDIO_PLAYER_EVENT_SINK);
        player->delivered += 1;
        delivered_now += 1;
    }
}

uint32_t orvane_audio_sequence_player_advance_to(orvane_audio_sequence_player* player, uint32_t target_tick,
                                                 uint32_t event_budget) {
    return orvane_audio_sequence_player_advance_to_sink(player, target_tick, event_budget, nullptr, nullptr);
}

// Fields are hashed one at a time, so struct padding cannot affect the result, and their order is
// part of the value. The status is left out.
uint32_t orvane_audio_sequence_player_checksum(const orvane_audio_sequence_player* player) {
    if (player == nullptr || player->view == nullptr) return 0;
    uint32_t h = TOVA_FNV1A32_OFFSET;
    h = put_le(h, player->tick, 4);
    h = put_le(h, player->delivered, 4);
    h = put_le(h, player->tempo, 4);
    const uint32_t track_count = player->view->track_count <= ORVANE_AUDIO_MAX_TRACKS ? player->view->track_count : 0;
    for (uint32_t t = 0; t < track_count; ++t) {
        const orvane_audio_track_cursor& c = player->tracks[t];
        h = put_le(h, static_cast<uint32_t>(c.next_event), 4);
        h = put_le(h, c.offset, 4);
        h = put_le(h, c.notes, 4);
        h = put_le(h, c.voice, 4);
        for (uint8_t b : {c.volume, c.pan, c.key, c.velocity, c.active}) h = tova_fnv1a32_update(h, &b, 1);
    }
    const uint8_t* variables = player->variables != nullptr ? player->variables : player->own_variables;
    return tova_fnv1a32_update(h, variables, 256);
}

const char* orvane_audio_player_status_name(uint32_t code) {
    // The position in this table is the status code, so the order must follow the enum.
    static constexpr const char* names[] = {"ok", "invalid argument", "tick regression", "tick overflow",
                                            "event budget", "bad sequence", "event sink"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}
