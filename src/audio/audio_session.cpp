/*
 * Turns play, stop, fade and control commands into the state of eleven player slots, and renders
 * that state one frame at a time. The top bits of a song id choose the engine, and the matching
 * open function finds and checks the pack section before a slot is changed. A base-game play is
 * only checked and marked pending; settle carries it out before the runtime is needed. Rendering
 * advances fades and base-game songs first, mixes those songs together, then adds the other two
 * engines and starts follow-on songs. A failed command or frame is stored in the status, after
 * which apply and render refuse to work until init.
 */
#include "audio/audio_session.h"

#include <cstddef>
#include <cstring>

#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"
#include "pack/audio_sections.h"

namespace {

constexpr uint32_t kPlayers = ORVANE_AUDIO_SESSION_PLAYERS;

enum class song_kind { none,
                       base,
                       second,
                       third,
                       effect };

// The highest bit is tested first, so bits 14 and 13 do not matter once it is set. For example
// 0x0005 is base, 0x8005 second, 0x4005 third, and 0x6305 effect because both 0x4000 and 0x2000
// are set.
song_kind kind_of(uint16_t id) {
    if (id == 0) return song_kind::none;
    if (id & 0x8000) return song_kind::second;
    if (id & 0x4000) return (id & 0x2000) ? song_kind::effect : song_kind::third;
    return song_kind::base;
}

// Where section lookups go: straight to a pack, or through a session's table of its bound pack.
struct lookup {
    const orvane_asset_pack* pack;
    // Null for a direct search of the pack; open_base also takes a table as the sign that it can
    // get the sequence already opened.
    orvane_audio_pack_samples* table;
};

// The two lookups return 0 when the section was found, which is turned into true here.
bool find(const lookup& at, uint32_t kind, uint32_t content_id, orvane_asset_pack_section& out) {
    if (at.pack == nullptr) return false;
    return (at.table != nullptr ? orvane_audio_pack_samples_find(at.table, kind, content_id, &out)
                                : orvane_asset_pack_find_section(at.pack, kind, content_id, &out)) == 0;
}

lookup direct(const orvane_asset_pack* pack) { return {pack, nullptr}; }

// The session's bound pack through its table, refilled first when the binding changed.
lookup bound(orvane_audio_session& ss) {
    // The lookup handed back points into the session record, so callers take a new one for each
    // use and do not keep it across a move.
    if (ss.pack_samples.pack != ss.pack) orvane_audio_pack_samples_fill(&ss.pack_samples, ss.pack);
    return {ss.pack, &ss.pack_samples};
}

bool open_second(const lookup& pack, uint16_t id, orvane_wrz_sequence& view) {
    orvane_asset_pack_section s{};
    // The kind bit is masked off to get the content id: 0x8005 looks for section 5.
    if (!find(pack, ORVANE_KIND_SECOND_GAME_SEQUENCE, id & 0x7FFFu, s) || (s.version != 1 && s.version != 2))
        return false;
    return orvane_wrz_sequence_open(&view, s.data, s.size) == 0;
}

// The third-game view of a sequence id, or of sequence 1 for an effect id.
bool open_third(const lookup& pack, uint16_t id, orvane_t7q_sequence& view) {
    // Number 0 is refused below, so 0x4000 alone names no sequence; 0x4005 gives 5, and 0x6305
    // gives 1 because its lower bits choose an effect inside that sequence.
    const uint32_t n = kind_of(id) == song_kind::effect ? 1u : (id & 0x1FFFu);
    orvane_asset_pack_section s{};
    if (n == 0 || !find(pack, ORVANE_KIND_THIRD_GAME_SEQUENCE, n, s) || s.version != 1) return false;
    return orvane_t7q_sequence_open(&view, s.data, s.size) == 0;
}

// Only song_player asks for version 2, as it goes on to read the default player; the priority
// check reads just the priority and takes other versions too.
bool open_base(const lookup& pack, uint16_t id, orvane_audio_sequence& view, bool need_version_2) {
    orvane_asset_pack_section s{};
    if (pack.table != nullptr) {  // opened once per binding
        const uint32_t status = orvane_audio_pack_samples_sequence(pack.table, id, &s, &view);
        if (status == ORVANE_AUDIO_PACK_SONG_MISSING_SEQUENCE || (need_version_2 && s.version != 2)) return false;
        return status == ORVANE_AUDIO_PACK_SONG_OK;
    }
    if (!find(pack, ORVANE_KIND_SONG, id, s) || (need_version_2 && s.version != 2)) return false;
    // The sequence must also carry the id it was looked up by, so a section filed under another
    // song's number is refused.
    return orvane_audio_sequence_open(&view, s.data, s.size) == 0 && view.song_id == id;
}

// Folds every number from 11 up into 255, so callers need a single test for "no player".
uint8_t usable(uint8_t player) { return player < kPlayers ? player : 255; }

uint8_t song_player(const lookup& pack, orvane_audio_song_id song) {
    switch (kind_of(song)) {
        case song_kind::base: {
            orvane_audio_sequence view{};
            return open_base(pack, song, view, true) ? usable(view.default_player) : 255;
        }
        case song_kind::second: {
            orvane_wrz_sequence view{};
            return open_second(pack, song, view) ? usable(view.default_player) : 255;
        }
        case song_kind::third: {
            orvane_t7q_sequence view{};
            return open_third(pack, song, view) ? usable(view.default_player) : 255;
        }
        case song_kind::effect: {
            const uint32_t effect = (song >> 8) & 31u;
            orvane_t7q_sequence view{};
            // The effect number is checked before it indexes the two tables, so it must stay the
            // first test. Bit 7 must be clear and the table entry non-zero. For 0x6305 the effect
            // is 3, the low byte 5, and the player comes from effect_players[3].
            if (effect > 7 || (song & 0x80) || !open_third(pack, song, view) || view.effect_entries[effect] == 0)
                return 255;
            return usable(view.effect_players[effect]);
        }
        default: return 255;
    }
}

// Points slot p's song at this session's sample table, mixers and shared variables. It is cheap to
// repeat, and the code calls it before each use of a slot's runtime. Owner bases are 16 apart and
// never 0: player 0 gets 1, player 2 gets 33 and player 10 gets 161.
void bind(orvane_audio_session& ss, uint32_t p) {
    orvane_audio_pack_song& song = ss.players[p].pack_song;
    orvane_audio_pack_song_share(&song, &ss.pack_samples);
    song.runtime.pcm = &ss.pcm;
    song.runtime.psg = &ss.psg;
    song.runtime.player.variables = ss.variables;
    song.runtime.owner_base = static_cast<uint16_t>(1 + 16 * p);
}

// Neither engine flag set means base game only while the slot is active; an idle slot has no flags
// either.
bool base_slot(const orvane_audio_player_slot& slot) { return slot.active && !slot.second_game && !slot.third_game; }

// Every pointer into the record is set wherever it changes, so only a moved record needs this.
void rebind(orvane_audio_session& ss) {
    // Init leaves this address null, so the first apply or render always makes the pass once.
    if (ss.bound_at == &ss) return;
    // Only a pointer that was set is set again: null means that no tuning was loaded, and start
    // relies on that to refuse a play.
    if (ss.pcm.tuning != nullptr) ss.pcm.tuning = ss.tuning.frequency;
    if (ss.psg.tuning != nullptr) ss.psg.tuning = &ss.tuning;
    for (uint32_t p = 0; p < kPlayers; ++p)
        if (base_slot(ss.players[p])) bind(ss, p);
    ss.bound_at = &ss;
}

// The tuning pointers are not set here; init and stop-all set them after this call.
void init_mixers(orvane_audio_session& ss) {
    orvane_audio_pcm_mixer_init(&ss.pcm);
    ss.pcm.channel_limit = ORVANE_AUDIO_SESSION_PCM_CHANNELS;
    orvane_audio_psg_mixer_init(&ss.psg);
}

// Every base-game song here starts from the session's sample table, so a slot's own sample array
// stays zero from init on and clearing skips it.
void clear_slot(orvane_audio_player_slot& slot) {
    // The memset below starts at the first byte after the pack song, which covers the rest of the
    // slot only while that member comes first.
    static_assert(offsetof(orvane_audio_player_slot, pack_song) == 0);
    orvane_audio_pack_song_clear(&slot.pack_song);
    auto* bytes = reinterpret_cast<uint8_t*>(&slot);
    std::memset(bytes + sizeof slot.pack_song, 0, sizeof slot - sizeof slot.pack_song);
}

// `song_follows`: a pack song init rewrites the slot's song next, so only the rest is cleared.
void stop_slot(orvane_audio_session& ss, uint32_t p, bool song_follows = false) {
    orvane_audio_player_slot& slot = ss.players[p];
    // The engine flags are read here, so the players must be stopped before the slot is cleared
    // further down.
    if (slot.second_game) orvane_wrz_player_stop(&ss.wrz[p]);
    if (slot.third_game) orvane_t7q_player_stop(&ss.t7q[p]);
    // A pending song never sounded, and the song before it was silenced when it was replaced.
    if (base_slot(slot) && !slot.pending) {
        // The runtime reaches the mixers through its own pointers, so they are set before it is
        // silenced or stopped.
        bind(ss, p);
        if (song_follows)
            orvane_audio_song_runtime_silence(&slot.pack_song.runtime);
        else
            orvane_audio_song_runtime_stop(&slot.pack_song.runtime);
    }
    // The old song's data stays in the slot, already silent, until settle overwrites it; every
    // field after it is zeroed, including fade, pause, pitch and flags.
    if (song_follows) {
        auto* bytes = reinterpret_cast<uint8_t*>(&slot);
        std::memset(bytes + sizeof slot.pack_song, 0, sizeof slot - sizeof slot.pack_song);
    } else {
        clear_slot(slot);
    }
}

// Stores the failure as well as returning it. The callers pass statuses from 2 up, which sticky
// recognises, so one failure blocks later commands and frames.
uint32_t fail(orvane_audio_session& ss, uint32_t status) {
    ss.status = status;
    return status;
}

// Expects a slot that stop_slot has just zeroed, as it does not reset pause, pitch, fade step or
// follow-on. Volume and fade level of 256 multiply out to a gain of 256.
void set_playing_slot(orvane_audio_player_slot& slot, uint16_t id) {
    slot.song = id;
    slot.volume = 256;
    slot.fade_level = 256;
    slot.active = 1;
}

// The base-game priority rule: true when the slot's song keeps the player.
bool current_song_keeps(orvane_audio_session& ss, uint32_t p, uint16_t id, uint32_t& status) {
    orvane_audio_player_slot& slot = ss.players[p];
    // Without the player's priority flag, or on an idle slot, the new song wins at once and its
    // sequence is not opened here.
    if (!ss.priority_flags[p] || !slot.active) return false;
    // A song that is paused or has run out loses its claim, unless it is still fresh: one that was
    // started but has not yet rendered an unpaused frame is compared by priority even while
    // paused.
    if (!slot.fresh && (slot.paused || !orvane_audio_session_player_playing(&ss, p))) return false;
    orvane_audio_sequence incoming{};
    if (!open_base(bound(ss), id, incoming, false)) {
        status = ORVANE_AUDIO_SESSION_BAD_SONG;
        return false;
    }
    // Songs of the other two engines count as priority 0, which can never be above the incoming
    // one, so they are always replaced.
    const uint8_t current = base_slot(slot) ? slot.pack_song.sequence.priority : 0;
    // A tie goes to the new song: 6 against an incoming 5 keeps the player, 5 against 5 does not.
    return current > incoming.priority;
}

uint32_t start(orvane_audio_session& ss, uint8_t player, uint16_t id) {
    // 255 is replaced by the song's own player, so from here on the number is a valid slot index.
    if (player >= kPlayers && player != ORVANE_AUDIO_DEFAULT_PLAYER) return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
    if (player == ORVANE_AUDIO_DEFAULT_PLAYER) {
        player = song_player(bound(ss), id);
        if (player >= kPlayers) return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
    }
    // Init succeeds for a pack without tuning tables, but every play is refused here, whichever
    // engine the song needs.
    if (ss.pcm.tuning == nullptr) return fail(ss, ORVANE_AUDIO_SESSION_BAD_RULES);
    orvane_audio_player_slot& slot = ss.players[player];
    switch (kind_of(id)) {
        case song_kind::none: return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
        case song_kind::third:
        case song_kind::effect: {
            orvane_t7q_sequence view{};
            // Opened before the old song is stopped, so an id that cannot be opened leaves the
            // slot's song untouched.
            if (!open_third(bound(ss), id, view)) return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
            stop_slot(ss, player);
            if (kind_of(id) == song_kind::effect) {
                // The effect number and low byte are judged only by this call. If it refuses, the
                // slot has already been stopped and stays idle.
                if (orvane_t7q_player_start_effect(&ss.t7q[player], &view, (id >> 8) & 31u, id & 0xFFu) != 0)
                    return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
            } else {
                orvane_t7q_player_start(&ss.t7q[player], &view);
                // Set after stop_slot, which zeroes it. An effect skips this line, so no song
                // follows it.
                slot.follow_on = view.follow_on;
            }
            set_playing_slot(slot, id);
            slot.third_game = 1;
            return 0;
        }
        case song_kind::second: {
            orvane_wrz_sequence view{};
            if (!open_second(bound(ss), id, view)) return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
            stop_slot(ss, player);
            orvane_wrz_player_start(&ss.wrz[player], &view);
            set_playing_slot(slot, id);
            slot.second_game = 1;
            // The stored number lacks the kind bit, so it is added to make a song id that start
            // can take: 7 becomes 0x8007. 0 stays 0 and means that nothing follows.
            slot.follow_on = view.follow_on != 0 ? static_cast<uint16_t>(0x8000u | view.follow_on) : 0;
            return 0;
        }
        case song_kind::base: {
            uint32_t status = 0;
            const bool keeps = current_song_keeps(ss, player, id, status);
            // The status is tested first because current_song_keeps also returns false when the
            // incoming song could not be opened.
            if (status != 0) return fail(ss, status);
            // A play that loses on priority still counts as a successful command; nothing in the
            // slot changes.
            if (keeps) return 0;
            // Checked now, carried out when needed (see `pending`): the same answers either way.
            orvane_audio_sequence view{};
            const bool ready = orvane_audio_pack_samples_start(bound(ss).table, id, &view) == 0;
            stop_slot(ss, player, true);
            if (!ready) {
                // stop_slot left the previous song's data in place for a song to follow; as none
                // does, the whole slot is zeroed.
                slot = orvane_audio_player_slot{};
                return fail(ss, ORVANE_AUDIO_SESSION_BAD_SONG);
            }
            // The view is stored at once, so that another play arriving while this one is pending
            // can compare against its priority.
            slot.pack_song.sequence = view;
            set_playing_slot(slot, id);
            slot.fresh = 1;
            slot.pending = 1;
            return 0;
        }
    }
    return 0;
}

uint32_t send_controls(orvane_audio_session& ss, uint32_t p);

// Carries out slot p's pending start as the start would have, then gives its runtime the volume
// and pitch set since (at the start's own values they leave the runtime as the start did).
uint32_t settle(orvane_audio_session& ss, uint32_t p) {
    orvane_audio_player_slot& slot = ss.players[p];
    if (!slot.pending) return 0;
    // Cleared before the controls are sent, because send_controls skips a pending slot and the
    // volume and pitch would not reach the runtime.
    slot.pending = 0;
    const lookup at = bound(ss);
    if (orvane_audio_pack_song_init_shared(&slot.pack_song, at.pack, slot.song, at.table, &ss.pcm, &ss.psg) != 0) {
        // Only a session pointed at another pack since the start gets here.
        slot = orvane_audio_player_slot{};
        return fail(ss, ORVANE_AUDIO_SESSION_RENDER_ERROR);
    }
    // The init above is given the mixers but not the shared variables or the owner base; bind adds
    // those.
    bind(ss, p);
    return send_controls(ss, p);
}

// Volume and pitch reach the slot's player; for a base-game song only its track 0, and for a
// pending one when it is carried out.
uint32_t send_controls(orvane_audio_session& ss, uint32_t p) {
    orvane_audio_player_slot& slot = ss.players[p];
    // The product needs 32 bits, as 1023 * 256 is 261888, but the quotient fits in 16. Volume 512
    // at fade level 240 gives 480.
    const auto effective = static_cast<uint16_t>(uint32_t{slot.volume} * slot.fade_level / 256);
    if (slot.second_game) {
        ss.wrz[p].gain = effective;
        ss.wrz[p].pitch_offset = slot.pitch;
    } else if (slot.third_game) {
        ss.t7q[p].gain = effective;
        ss.t7q[p].pitch_offset = slot.pitch;
    } else if (slot.active && !slot.pending) {
        bind(ss, p);
        if (orvane_audio_pack_song_control(&slot.pack_song, 1, effective, slot.pitch) != 0)
            return fail(ss, ORVANE_AUDIO_SESSION_RENDER_ERROR);
    }
    return 0;
}

uint32_t execute(orvane_audio_session& ss, const orvane_audio_command& c) {
    const uint32_t p = c.player;
    // Play goes first because it accepts player 255, which the range check below refuses for the
    // other operations.
    if (c.operation == ORVANE_AUDIO_OP_PLAY) return start(ss, c.player, c.argument);
    if (c.operation < ORVANE_AUDIO_OP_PLAY || c.operation > ORVANE_AUDIO_OP_TEMPO || p >= kPlayers)
        return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
    orvane_audio_player_slot& slot = ss.players[p];
    switch (c.operation) {
        case ORVANE_AUDIO_OP_STOP:
            // Arguments are checked here as well as in the stream's emit, since a caller can pass
            // apply a command that never went through a stream.
            if (c.argument != 0) return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
            stop_slot(ss, p);
            return 0;
        case ORVANE_AUDIO_OP_PAUSE:
        case ORVANE_AUDIO_OP_RESUME: {
            if (c.argument != 0) return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
            // Pausing acts on the runtime, which holds the previous song until the pending start
            // is carried out.
            if (settle(ss, p) != 0) return ss.status;
            slot.paused = c.operation == ORVANE_AUDIO_OP_PAUSE ? 1 : 0;
            if (slot.second_game) {
                ss.wrz[p].paused = slot.paused;
            } else if (slot.third_game) {
                ss.t7q[p].paused = slot.paused;
            } else if (slot.active) {
                bind(ss, p);
                orvane_audio_pack_song_pause(&slot.pack_song, slot.paused);
            }
            return 0;
        }
        case ORVANE_AUDIO_OP_FADE:
            if (c.argument == 0) return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
            // A new fade begins again at full level even if one was running. The level drops by 16
            // every `argument` frames, so it takes 16 steps: with 3, the song stops in the 48th
            // frame.
            slot.fade_level = 256;
            slot.fade_step = c.argument;
            slot.fade_countdown = c.argument;
            return 0;
        case ORVANE_AUDIO_OP_VOLUME:
        case ORVANE_AUDIO_OP_PITCH:
            if (c.operation == ORVANE_AUDIO_OP_VOLUME) {
                if (c.argument > 1023) return fail(ss, ORVANE_AUDIO_SESSION_BAD_COMMAND);
                slot.volume = c.argument;
            } else {
                // The 16 bits are read as a signed value: 0xFFFF means -1.
                slot.pitch = static_cast<int16_t>(c.argument);
            }
            return send_controls(ss, p);
        default:  // tempo, whether or not the slot is active
            // Settled first, as carrying out the start later would rewrite the runtime and lose
            // the tempo set below.
            if (settle(ss, p) != 0) return ss.status;
            ss.wrz[p].tempo_rate = c.argument;
            ss.t7q[p].tempo_rate = c.argument;
            slot.pack_song.runtime.tempo_scale = c.argument;
            return 0;
    }
}

// Leaves out 1, invalid argument, which is returned to the caller but not stored in the session.
bool sticky(uint32_t status) { return status >= ORVANE_AUDIO_SESSION_BAD_COMMAND; }

}  // namespace

uint32_t orvane_audio_session_init(orvane_audio_session* session, const orvane_asset_pack* pack) {
    if (session == nullptr || pack == nullptr) return ORVANE_AUDIO_SESSION_INVALID_ARGUMENT;
    // Zero is the ready state for the record: status ok, all slots idle, no tuning and no bound
    // address.
    std::memset(static_cast<void*>(session), 0, sizeof *session);
    orvane_audio_session& ss = *session;
    ss.pack = pack;
    orvane_audio_pack_samples_fill(&ss.pack_samples, pack);
    init_mixers(ss);
    orvane_asset_pack_section s{};
    // A missing section is not an error here; the session has no priority rules or tuning, and the
    // first play reports bad rules.
    if (!find(direct(pack), ORVANE_KIND_SOUND_PRIORITIES, 1, s)) return 0;
    const bool v1 = s.version == 1 && s.size == ORVANE_AUDIO_TUNING_V1_SIZE;
    const bool v2 = s.version == 2 && s.size == ORVANE_AUDIO_TUNING_V2_SIZE;
    // The size was matched to the version before any data is read. The data's own version at
    // offset 8 must agree with the section's, and offset 10 holds the player count.
    if ((!v1 && !v2) || std::memcmp(s.data, ORVANE_AUDIO_TUNING_MAGIC, 8) != 0 || orvane_le16(s.data + 8) != s.version ||
        orvane_le16(s.data + 10) != ORVANE_AUDIO_TUNING_PLAYERS)
        return fail(ss, ORVANE_AUDIO_SESSION_BAD_RULES);
    for (uint32_t p = 0; p < kPlayers; ++p) {
        // One flag byte per player from offset 12; anything but 0 or 1 rejects the rules.
        if (s.data[12 + p] > 1) return fail(ss, ORVANE_AUDIO_SESSION_BAD_RULES);
        ss.priority_flags[p] = s.data[12 + p];
    }
    // Version 1 brings only the flags, so the tuning pointers stay null and plays are refused.
    if (v2) {
        if (!orvane_audio_tuning_open(&ss.tuning, s.data + ORVANE_AUDIO_TUNING_TABLES_OFFSET,
                                      ORVANE_AUDIO_TUNING_TABLES_SIZE))
            return fail(ss, ORVANE_AUDIO_SESSION_BAD_RULES);
        ss.pcm.tuning = ss.tuning.frequency;
        ss.psg.tuning = &ss.tuning;
    }
    return 0;
}

uint32_t orvane_audio_session_apply(orvane_audio_session* session, const orvane_audio_command* command) {
    if (session == nullptr || command == nullptr || session->pack == nullptr) return ORVANE_AUDIO_SESSION_INVALID_ARGUMENT;
    orvane_audio_session& ss = *session;
    if (sticky(ss.status)) return ss.status;
    rebind(ss);
    const uint32_t status = execute(ss, *command);
    // Counts accepted commands only, including the follow-on plays that rendering sends through
    // here.
    if (status == 0) ++ss.command_counter;
    return status;
}

uint32_t orvane_audio_session_render_frame(orvane_audio_session* session, int16_t* frame) {
    if (session == nullptr || frame == nullptr || session->pack == nullptr) return ORVANE_AUDIO_SESSION_INVALID_ARGUMENT;
    orvane_audio_session& ss = *session;
    if (sticky(ss.status)) return ss.status;
    rebind(ss);
    for (uint32_t p = 0; p < kPlayers; ++p) {
        orvane_audio_player_slot& slot = ss.players[p];
        if (!slot.active) continue;
        // A pending start must be in the runtime before the fade and the advance below work on it.
        if (settle(ss, p) != 0) return ss.status;
        // The countdown runs on paused slots too, so a fade can end a song while it is paused.
        if (slot.fade_step != 0 && --slot.fade_countdown == 0) {
            slot.fade_countdown = slot.fade_step;
            const uint16_t before = slot.fade_level;
            slot.fade_level = static_cast<uint16_t>(before > 16 ? before - 16 : 0);
            // At 16 or below the next level would be 0, so the slot is stopped instead of being
            // sent a silent gain.
            if (before <= 16) {
                stop_slot(ss, p);
                continue;
            }
            if (send_controls(ss, p) != 0) return ss.status;
        }
        if (!slot.second_game && !slot.third_game) {
            bind(ss, p);
            if (orvane_audio_song_runtime_advance_frame(&slot.pack_song.runtime) != 0)
                return fail(ss, ORVANE_AUDIO_SESSION_RENDER_ERROR);
            // The first unpaused frame ends the protection that current_song_keeps gives a newly
            // started song.
            if (!slot.paused) slot.fresh = 0;
        }
    }
    // The base-game songs share these mixers, so they are mixed once, after all of them have
    // advanced.
    orvane_audio_song_runtime_mix(&ss.pcm, &ss.psg, frame);
    // All second-game slots are mixed before any third-game slot, each into the same frame.
    for (int game = 2; game <= 3; ++game) {
        for (uint32_t p = 0; p < kPlayers; ++p) {
            orvane_audio_player_slot& slot = ss.players[p];
            if (game == 2 ? !slot.second_game : !slot.third_game) continue;
            const uint32_t mixed =
                game == 2 ? orvane_wrz_player_mix(&ss.wrz[p], frame) : orvane_t7q_player_mix(&ss.t7q[p], frame);
            if (mixed != 0) return fail(ss, ORVANE_AUDIO_SESSION_RENDER_ERROR);
            const bool still = game == 2 ? ss.wrz[p].playing != 0 : orvane_t7q_player_playing(&ss.t7q[p]) != 0;
            // A paused second-game slot is held back here, so that it does not move on to its next
            // song while paused.
            if (slot.follow_on == 0 || still || (game == 2 && slot.paused)) continue;
            // The player is named outright, so the follow-on stays on this slot whatever its
            // default player is. It is first heard in the next frame, as this slot's turn to be
            // mixed is over.
            const orvane_audio_command next{ss.frame_counter, 0, slot.follow_on, ORVANE_AUDIO_OP_PLAY,
                                            static_cast<uint8_t>(p)};
            if (orvane_audio_session_apply(&ss, &next) != 0) return ss.status;
        }
    }
    // Reached only when every step succeeded, so a failed frame is not counted.
    ++ss.frame_counter;
    return ss.status;
}

void orvane_audio_session_stop_all(orvane_audio_session* session) {
    if (session == nullptr) return;
    orvane_audio_session& ss = *session;
    // The slots are zeroed without stop_slot because the shared mixers are initialised again as a
    // whole below.
    for (orvane_audio_player_slot& slot : ss.players) slot = orvane_audio_player_slot{};
    for (orvane_wrz_player& w : ss.wrz) orvane_wrz_player_stop(&w);
    for (orvane_t7q_player& t : ss.t7q) orvane_t7q_player_stop(&t);
    // Noted before the mixers are initialised, so the tuning can be put back and later plays are
    // still accepted. The session's status is left alone: a failed session stays failed.
    const bool tuned = ss.pcm.tuning != nullptr;
    init_mixers(ss);
    if (tuned) {
        ss.pcm.tuning = ss.tuning.frequency;
        ss.psg.tuning = &ss.tuning;
    }
}

uint32_t orvane_audio_session_settle(orvane_audio_session* session) {
    if (session == nullptr || session->pack == nullptr) return ORVANE_AUDIO_SESSION_INVALID_ARGUMENT;
    orvane_audio_session& ss = *session;
    if (sticky(ss.status)) return ss.status;
    rebind(ss);
    // Stops at the first failure, which settle has already stored in the status returned below.
    for (uint32_t p = 0; p < kPlayers; ++p)
        if (settle(ss, p) != 0) break;
    return ss.status;
}

// Needs no session: every section is searched for in the pack itself, without the table.
uint8_t orvane_audio_session_song_player(const orvane_asset_pack* pack, orvane_audio_song_id song) {
    return song_player(direct(pack), song);
}

uint8_t orvane_audio_session_default_player(orvane_audio_session* session, orvane_audio_song_id song) {
    if (session == nullptr || session->pack == nullptr) return 255;
    // Can refill the session's sample table if the pack was changed, which is why the session is
    // not const.
    return song_player(bound(*session), song);
}

// Tells whether the song still has something to play. The slot's paused flag is not consulted, so
// current_song_keeps tests it separately.
bool orvane_audio_session_player_playing(const orvane_audio_session* session, uint32_t player) {
    if (session == nullptr || player >= kPlayers || !session->players[player].active) return false;
    const orvane_audio_player_slot& slot = session->players[player];
    if (slot.second_game) return session->wrz[player].playing != 0;
    if (slot.third_game) return orvane_t7q_player_playing(&session->t7q[player]) != 0;
    if (slot.pending) return true;  // a started song's every track runs until it is rendered
    // One active track is enough; the song has ended when the last one stops.
    for (const orvane_audio_track_cursor& t : slot.pack_song.runtime.player.tracks)
        if (t.active) return true;
    return false;
}

// A song that has run out still counts as loaded, as its slot stays active until it is stopped,
// faded out or replaced.
bool orvane_audio_session_song_loaded(const orvane_audio_session* session, orvane_audio_song_id song) {
    if (session == nullptr || song == 0) return false;
    for (const orvane_audio_player_slot& slot : session->players)
        if (slot.active && slot.song == song) return true;
    return false;
}

// The same song can sit in several slots, so the search goes on past one that has ended.
bool orvane_audio_session_song_playing(const orvane_audio_session* session, orvane_audio_song_id song) {
    if (session == nullptr || song == 0) return false;
    for (uint32_t p = 0; p < kPlayers; ++p)
        if (session->players[p].active && session->players[p].song == song &&
            orvane_audio_session_player_playing(session, p))
            return true;
    return false;
}

const char* orvane_audio_session_status_name(uint32_t status) {
    switch (status) {
        case ORVANE_AUDIO_SESSION_OK: return "ok";
        case ORVANE_AUDIO_SESSION_INVALID_ARGUMENT: return "invalid argument";
        case ORVANE_AUDIO_SESSION_BAD_COMMAND: return "bad command";
        case ORVANE_AUDIO_SESSION_BAD_SONG: return "bad song";
        case ORVANE_AUDIO_SESSION_RENDER_ERROR: return "render error";
        case ORVANE_AUDIO_SESSION_BAD_RULES: return "missing or invalid audio rules; reimport owner ROM";
        default: return "unknown status";
    }
}
