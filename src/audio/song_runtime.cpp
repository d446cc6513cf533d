/*
 * Turns a sequence into stereo sample frames: tempo is accumulated per frame, the sequence player
 * hands due events to a sink, and the sink starts, alters or releases channels on a PCM and a PSG
 * mixer whose outputs are then summed. Note slots tie a sounding channel back to its track, so
 * later control changes and note ends can find it by handle. The second half opens a song from an
 * asset pack, either alone or through a shared table that remembers lookups. Start must come
 * before advance, a failed status lasts until the next start, and pack songs refresh their
 * internal pointers before use.
 */
#include "audio/song_runtime.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pack/asset_pack_kind.h"

namespace {

// Upper limit on events handed to the player per song tick; a player that stops on it ends the
// song with a player error.
constexpr uint32_t kEventBudget = 100000;
// What the tempo accumulator must reach for one song tick. Tempo 150 at scale 256 adds exactly 150
// a frame, so one tick a frame; tempo 75 gives one tick every second frame.
constexpr uint32_t kTicksPerSongTick = 150;
// Left and right sample pairs in one frame, so a caller's frame buffer must hold 352 values.
constexpr uint32_t kPairs = 176;

// The outside mixer when one is set, otherwise the runtime's own. Code that touches channels goes
// through these two, so both setups share the same paths.
orvane_audio_pcm_mixer* pcm_of(orvane_audio_song_runtime* r) { return r->pcm != nullptr ? r->pcm : &r->own_pcm; }
orvane_audio_psg_mixer* psg_of(orvane_audio_song_runtime* r) { return r->psg != nullptr ? r->psg : &r->own_psg; }

// Stores the status as well as returning it: advance_frame and control hand a stored failure
// straight back, so the song does not move again.
uint32_t fail(orvane_audio_song_runtime* r, uint32_t status) {
    r->status = status;
    return status;
}

// A signed byte from the low 8 bits, without relying on a narrowing conversion.
int8_t wrap8(int32_t value) {
    // For example 200 gives -56, 127 stays 127, and -1 becomes 255 and then -1 again.
    const uint8_t low = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
    return low < 128 ? static_cast<int8_t>(low) : static_cast<int8_t>(static_cast<int32_t>(low) - 256);
}

// A slot only remembers a handle, and the mixer may since have ended that channel or given it to
// another note. This asks the mixer whether the handle still names a channel; the detailed status
// is not needed.
bool channel_live(orvane_audio_song_runtime* r, const orvane_audio_note_slot& slot) {
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    return slot.mixer_kind == ORVANE_AUDIO_MIXER_KIND_PCM
               ? orvane_audio_live_channel(pcm_of(r), slot.handle, &status) != nullptr
               : orvane_audio_live_channel(psg_of(r), slot.handle, &status) != nullptr;
}

uint32_t release_channel(orvane_audio_song_runtime* r, const orvane_audio_note_slot& slot) {
    return slot.mixer_kind == ORVANE_AUDIO_MIXER_KIND_PCM ? orvane_audio_pcm_mixer_release(pcm_of(r), slot.handle)
                                                          : orvane_audio_psg_mixer_release(psg_of(r), slot.handle);
}

// After a successful release the slot stays in use, so control changes still reach the fading
// note. When the mixer refuses the handle there is nothing left to control, and the slot is freed
// without counting a release.
void release_slot(orvane_audio_song_runtime* r, orvane_audio_note_slot& slot) {
    if (release_channel(r, slot) == ORVANE_AUDIO_MIXER_OK) {
        slot.released = 1;
        r->notes_released += 1;
    } else {
        slot.released = 1;
        slot.in_use = 0;
    }
}

// The pitch of a note from its track's controls: key 0 to 178 and fine 0 to 255.
void note_pitch(const orvane_audio_track_control& c, uint8_t base_key, uint32_t* key, uint32_t* fine) {
    // The sum is in 1/256 of a key. Tune and bend times range count in 1/64 of a key, hence the
    // factor 4: bend 32 with range 2 gives 64 * 4 = 256, one key up.
    int32_t p = (int32_t{c.tune} + int32_t{c.bend} * c.bend_range) * 4 + int32_t{c.key_shift} * 256 + c.pitch_offset;
    // A modulation value of 16 moves the pitch by one whole key.
    if (c.modulation_kind == ORVANE_AUDIO_MODULATION_PITCH) p += int32_t{c.modulation_value} * 16;
    // Rounding down keeps the fraction positive for downward shifts: p = -1 gives whole -1 and
    // fine 255, so key 60 becomes key 59 with fine 255, just below 60.
    const int32_t whole = p >> 8;  // rounded down
    const int32_t k = whole + base_key;
    // Out of range pitches stick to the end they passed: the lowest key with no fraction, or the
    // highest key with the full fraction.
    if (k < 0) {
        *key = 0;
        *fine = 0;
    } else if (k > static_cast<int32_t>(ORVANE_AUDIO_MAX_KEY)) {
        *key = ORVANE_AUDIO_MAX_KEY;
        *fine = 255;
    } else {
        *key = static_cast<uint32_t>(k);
        *fine = static_cast<uint32_t>(p) & 0xFFu;
    }
}

// Sends a track's present controls to the channels of its notes, released ones included. The
// volume and pan come from the player's cursor, the rest from the track control. It returns
// nothing: a real mixer error lands in the runtime status, which callers must check afterwards.
void update_track(orvane_audio_song_runtime* r, uint32_t track) {
    const orvane_audio_track_control& c = r->controls[track];
    const orvane_audio_track_cursor& cursor = r->player.tracks[track];
    // The one modulation value acts on a single target picked by its kind; volume and pan get 0
    // unless chosen, and pitch is dealt with in note_pitch.
    const int8_t volume_mod = c.modulation_kind == ORVANE_AUDIO_MODULATION_VOLUME ? c.modulation_value : 0;
    const int8_t pan_mod = c.modulation_kind == ORVANE_AUDIO_MODULATION_PAN ? c.modulation_value : 0;
    for (orvane_audio_note_slot& slot : r->notes) {
        if (slot.in_use == 0 || slot.track != track) continue;
        uint32_t key = 0, fine = 0;
        note_pitch(c, slot.base_key, &key, &fine);
        const uint32_t result =
            slot.mixer_kind == ORVANE_AUDIO_MIXER_KIND_PCM
                ? orvane_audio_pcm_mixer_update_control(pcm_of(r), slot.handle, &slot.voice, key, fine, slot.velocity,
                                                        cursor.volume, c.volume_factor, cursor.pan, volume_mod, pan_mod)
                : orvane_audio_psg_mixer_update_control(psg_of(r), slot.handle, &slot.voice, key, fine, slot.velocity,
                                                        cursor.volume, c.volume_factor, cursor.pan, volume_mod, pan_mod);
        // A stale handle is normal, since the channel ended or was taken by another note, so it
        // only frees the slot. Other failures stop the song.
        if (result == ORVANE_AUDIO_MIXER_STALE_HANDLE) slot.in_use = 0;
        else if (result != ORVANE_AUDIO_MIXER_OK) r->status = ORVANE_AUDIO_RUNTIME_BAD_VOICE;
    }
}

// Linear search in array order, so the first entry with the id wins; null when there is none.
const orvane_audio_sample* find_sample(const orvane_audio_song_runtime* r, uint32_t id) {
    for (uint32_t i = 0; i < r->sample_count; ++i)
        if (r->samples[i].sample_id == id) return &r->samples[i];
    return nullptr;
}

// Starts one note on a mixer and records it in a slot. Returns 1 to let the song go on and 0 to
// stop it, with the reason already in the runtime status.
int start_note(orvane_audio_song_runtime* r, uint32_t due, const orvane_audio_event& e,
               const orvane_audio_track_cursor& cursor) {
    orvane_audio_voice track_voice{}, voice{};
    uint32_t resolved = 0;
    // Two lookups are needed: the track's voice as it stands tells whether it is a drum map, and
    // the resolved one is what sounds for this key.
    if (orvane_audio_voice_bank_voice(r->bank, cursor.voice, &track_voice) != ORVANE_AUDIO_VOICE_OK ||
        orvane_audio_voice_bank_resolve(r->bank, cursor.voice, e.key, &voice, &resolved) != ORVANE_AUDIO_VOICE_OK) {
        r->status = ORVANE_AUDIO_RUNTIME_BAD_VOICE;
        return 0;
    }
    const orvane_audio_sample* sample = nullptr;
    // Only these two kinds need sample data; for the others the mixer is handed a null sample.
    if (voice.kind == ORVANE_AUDIO_VOICE_PCM || voice.kind == ORVANE_AUDIO_VOICE_WAVE) {
        sample = find_sample(r, voice.value);
        if (sample == nullptr) {
            r->status = ORVANE_AUDIO_RUNTIME_MISSING_SAMPLE;
            return 0;
        }
    }
    // In a drum map the event's key picks the voice, so the pitch has to come from the key stored
    // in that voice. Elsewhere the event's key is the pitch.
    const uint8_t base_key = track_voice.kind == ORVANE_AUDIO_VOICE_DRUM_MAP ? voice.key : e.key;
    orvane_audio_track_control& c = r->controls[e.track];
    // With a delay set, each new note restarts the modulation from rest. This comes before
    // note_pitch so that the note does not start with the offset left by an earlier one. Without a
    // delay the wave runs on across notes.
    if (c.modulation_delay != 0) {
        c.modulation_phase = 0;
        c.modulation_value = 0;
        c.delay_countdown = c.modulation_delay;
    }
    uint32_t key = 0, fine = 0;
    note_pitch(c, base_key, &key, &fine);
    // Track and song priority add up and stop at 255 instead of wrapping: 200 + 100 gives 255, not
    // 44.
    const uint8_t priority =
        static_cast<uint8_t>(std::min<uint32_t>(255, uint32_t{c.priority} + r->player.view->priority));
    // Each track gets its own owner number counted from the base: with base 1, track 3 owns its
    // channels as 4. Pause and silence find the song's channels by this number.
    const uint16_t owner = static_cast<uint16_t>((uint32_t{r->owner_base} + e.track) & 0xFFFFu);
    orvane_audio_mixer_handle handle{};
    // Wave voices go to the PSG mixer although they carry a sample; only PCM voices go to the PCM
    // mixer.
    const bool pcm = voice.kind == ORVANE_AUDIO_VOICE_PCM;
    const uint32_t result =
        pcm ? orvane_audio_pcm_mixer_start_owned_control(pcm_of(r), &voice, sample, key, fine, e.velocity,
                                                         cursor.volume, c.volume_factor, cursor.pan, priority, owner,
                                                         &handle)
            : orvane_audio_psg_mixer_start_owned_control(psg_of(r), &voice, sample, key, fine, e.velocity,
                                                         cursor.volume, c.volume_factor, cursor.pan, priority, owner,
                                                         &handle);
    // Losing the contest for a channel is ordinary, so the note is counted and dropped and the
    // song plays on.
    if (result == ORVANE_AUDIO_MIXER_NO_CHANNEL) {
        r->notes_refused += 1;
        return 1;
    }
    if (result != ORVANE_AUDIO_MIXER_OK) {
        r->status = ORVANE_AUDIO_RUNTIME_BAD_VOICE;
        return 0;
    }
    const uint8_t kind = pcm ? ORVANE_AUDIO_MIXER_KIND_PCM : ORVANE_AUDIO_MIXER_KIND_PSG;
    // The start may have taken a channel from an older note. Such a slot shows the same mixer and
    // channel with another serial, and is freed here together with slots whose channels have
    // ended, before a free slot is looked for.
    for (orvane_audio_note_slot& slot : r->notes) {
        if (slot.in_use == 0) continue;
        const bool taken = slot.mixer_kind == kind && slot.handle.channel == handle.channel &&
                           slot.handle.serial != handle.serial;
        if (taken || !channel_live(r, slot)) slot.in_use = 0;
    }
    // Added in 64 bits so that an end beyond the 32-bit tick range is caught below rather than
    // wrapping to an early tick.
    const uint64_t end = uint64_t{due} + e.argument;
    orvane_audio_note_slot* free_slot = nullptr;
    for (orvane_audio_note_slot& slot : r->notes) {
        if (slot.in_use == 0) {
            free_slot = &slot;
            break;
        }
    }
    if (free_slot == nullptr || end > 0xFFFFFFFFu) {
        r->status = ORVANE_AUDIO_RUNTIME_PLAYER_ERROR;
        return 0;
    }
    orvane_audio_note_slot& slot = *free_slot;
    const auto index = static_cast<uint8_t>(free_slot - r->notes);
    // Keeps the highest slot index ever used plus one. The next start with outside mixers clears
    // only that many slots, so a slot must not be filled without raising this.
    if (index >= r->used_notes) r->used_notes = static_cast<uint8_t>(index + 1);
    std::memset(&slot, 0, sizeof slot);
    slot.voice = voice;
    slot.handle = handle;
    slot.end_tick = static_cast<uint32_t>(end);
    slot.track = e.track;
    slot.key = static_cast<uint8_t>(key);
    // The key before any controls is kept, because update_track works out the pitch from it anew
    // each time; starting from the adjusted key would apply the shifts twice.
    slot.base_key = base_key;
    slot.velocity = e.velocity;
    slot.mixer_kind = kind;
    // A held note is passed over by the end tick test in advance_frame and stays until an off
    // event or the track's end.
    slot.held = e.type == ORVANE_AUDIO_EVENT_HELD_NOTE ? 1 : 0;
    slot.in_use = 1;
    r->notes_started += 1;
    return 1;
}

// Takes a channel out of the song's owner range, so later pauses and silences pass it by. The
// liveness test comes first because the channel may already play another note, whose owner must
// stay.
void set_owner_zero(orvane_audio_song_runtime* r, const orvane_audio_note_slot& slot) {
    if (!channel_live(r, slot)) return;
    if (slot.mixer_kind == ORVANE_AUDIO_MIXER_KIND_PCM) pcm_of(r)->channels[slot.handle.channel].owner = 0;
    else psg_of(r)->channels[slot.handle.channel].owner = 0;
}

// Called by the player for each due event, after the player has updated its own cursor. Event
// values are stored in the track control, and cases that affect sounding notes set `update`, so
// the mixers are told once at the end. Returning 0 makes the player stop.
int runtime_sink(void* context, uint32_t due, const orvane_audio_event* event, const orvane_audio_track_cursor* cursor) {
    auto* r = static_cast<orvane_audio_song_runtime*>(context);
    const orvane_audio_event& e = *event;
    orvane_audio_track_control& c = r->controls[e.track];
    const uint8_t arg = static_cast<uint8_t>(e.argument & 0xFFu);
    bool update = false;
    switch (e.type) {
        case ORVANE_AUDIO_EVENT_END:
            // The release tails sound on, but no longer belong to the song.
            for (orvane_audio_note_slot& slot : r->notes) {
                if (slot.in_use == 0 || slot.track != e.track) continue;
                if (slot.released == 0) release_slot(r, slot);
                // release_slot frees the slot itself when the mixer refuses, hence the second
                // test. The owner is cleared while the handle is still in the slot; once the slot
                // is freed, later control changes no longer reach the tail.
                if (slot.in_use != 0) set_owner_zero(r, slot);
                slot.in_use = 0;
            }
            break;
        case ORVANE_AUDIO_EVENT_PRIORITY: c.priority = arg; break;
        case ORVANE_AUDIO_EVENT_KEY_SHIFT:
            // The byte is read as signed: 244 shifts down by 12 keys.
            c.key_shift = wrap8(arg);
            update = true;
            break;
        case ORVANE_AUDIO_EVENT_BEND:
            // 64 is the centre: 0 gives -64, 64 gives no bend and 127 gives 63.
            c.bend = static_cast<int16_t>(int32_t{e.argument} - 64);
            update = true;
            break;
        case ORVANE_AUDIO_EVENT_BEND_RANGE:
            c.bend_range = arg;
            update = true;
            break;
        case ORVANE_AUDIO_EVENT_MOD_KIND:
            c.modulation_kind = arg;
            // The current value moves from the old target to the new one, so sounding notes must
            // be updated even though the value itself is unchanged.
            update = true;
            break;
        case ORVANE_AUDIO_EVENT_TUNE:
            // Centred on 64 like the bend, then kept within a signed byte.
            c.tune = wrap8(int32_t{arg} - 64);
            update = true;
            break;
        case ORVANE_AUDIO_EVENT_VOLUME:
        // The player has already stored the new volume or pan in the cursor that update_track
        // reads, so only the push to the mixers is left.
        case ORVANE_AUDIO_EVENT_PAN: update = true; break;
        case ORVANE_AUDIO_EVENT_MOD_SPEED:
            c.modulation_speed = arg;
            // step_modulation skips a track whose speed is 0, so the last offset would stay on the
            // notes unless it is cleared and sent out here.
            if (arg == 0) {
                c.modulation_phase = 0;
                c.modulation_value = 0;
                update = true;
            }
            break;
        // Takes effect at the next note, where start_note loads the countdown from it.
        case ORVANE_AUDIO_EVENT_MOD_DELAY: c.modulation_delay = arg; break;
        case ORVANE_AUDIO_EVENT_MOD_DEPTH:
            c.modulation_depth = arg;
            // As with speed 0 the offset must be removed here, but the phase is kept and the wave
            // resumes from it when a depth is set again.
            if (arg == 0) {
                c.modulation_value = 0;
                update = true;
            }
            break;
        case ORVANE_AUDIO_EVENT_NOTE:
        case ORVANE_AUDIO_EVENT_HELD_NOTE:
            return start_note(r, due, e, *cursor);
        case ORVANE_AUDIO_EVENT_NOTE_OFF:
            for (orvane_audio_note_slot& slot : r->notes) {
                if (slot.in_use != 0 && slot.held != 0 && slot.released == 0 && slot.track == e.track && slot.key == e.key)
                    release_slot(r, slot);
            }
            break;
        default:
            break;  // handled by the player, or nothing to do
    }
    if (update) update_track(r, e.track);
    // update_track reports errors only through the status, so it is turned into the sink's stop
    // signal here.
    return r->status == ORVANE_AUDIO_RUNTIME_OK ? 1 : 0;
}

// Moves each track's modulation wave on by one song tick. Tracks with no speed or no depth are
// skipped, and during a delay only the countdown runs while the phase stands still.
void step_modulation(orvane_audio_song_runtime* r) {
    for (uint32_t t = 0; t < r->player.view->track_count && t < ORVANE_AUDIO_MAX_TRACKS; ++t) {
        orvane_audio_track_control& c = r->controls[t];
        if (c.modulation_speed == 0 || c.modulation_depth == 0) continue;
        if (c.delay_countdown != 0) {
            c.delay_countdown -= 1;
            continue;
        }
        // The phase is a byte and one cycle is 256 steps, so the starting speed of 22 takes a
        // little under 12 song ticks a cycle.
        c.modulation_phase = static_cast<uint8_t>((uint32_t{c.modulation_phase} + c.modulation_speed) & 0xFFu);
        const uint32_t phase = c.modulation_phase;
        // A triangle from the phase: 0 to 64 rises to 64, 64 to 192 falls to -64, and 192 to 255
        // climbs back to -1. For example phase 100 gives 28 and phase 200 gives -56.
        const int32_t triangle = ((phase + 64u) & 0xFFu) < 128u ? wrap8(static_cast<int32_t>(phase))
                                                                : 128 - static_cast<int32_t>(phase);
        // The peak equals the depth: triangle 64 with depth 10 gives 10, and triangle -1 with
        // depth 10 gives -1 through the rounding.
        const int8_t value = wrap8((triangle * c.modulation_depth) >> 6);  // rounded down, then wrapped
        // The mixers are only called when the value has really changed, which saves work at small
        // depths and slow speeds.
        if (value != c.modulation_value) {
            c.modulation_value = value;
            update_track(r, t);
        }
    }
}

template <typename Channel>
bool owned(const Channel& ch, uint16_t base) {
    // The song's owners are the 16 numbers from the base on, so base 1 covers 1 to 16 and leaves
    // out 0. The upper bound is computed in 32 bits so that a base near 65535 does not wrap.
    return ch.owner >= base && uint32_t{ch.owner} <= uint32_t{base} + 15u;
}

// With outside mixers (both given) the own ones are neither set up nor used.
uint32_t runtime_start(orvane_audio_song_runtime* runtime, const orvane_audio_sequence* sequence,
                       const orvane_audio_voice_bank* bank, const orvane_audio_sample* samples, uint32_t sample_count,
                       orvane_audio_pcm_mixer* pcm, orvane_audio_psg_mixer* psg) {
    // Refusals here and at the bank check return before the runtime is written, so an earlier song
    // in it stays as it was. A null sample array is accepted only with a count of 0.
    if (runtime == nullptr || sequence == nullptr || bank == nullptr || (samples == nullptr && sample_count != 0))
        return ORVANE_AUDIO_RUNTIME_INVALID_ARGUMENT;
    if (sequence->bank_id != bank->bank_id) return ORVANE_AUDIO_RUNTIME_BAD_BANK;
    // The player and the own mixers are zeroed by their inits: clearing them here as well would
    // write them twice at every song start.
    static_assert(offsetof(orvane_audio_song_runtime, player) == 0);
    // The two mixers must lie side by side, because the clearing below skips them as one gap.
    static_assert(offsetof(orvane_audio_song_runtime, own_psg) ==
                  offsetof(orvane_audio_song_runtime, own_pcm) + sizeof(orvane_audio_pcm_mixer));
    auto* bytes = reinterpret_cast<uint8_t*>(runtime);
    // The runtime is handled as byte ranges: the player up to `head`, plain state up to `mixers`,
    // the own mixers up to `after`, and the remaining state behind them. Moving members in the
    // struct changes what gets cleared.
    const size_t head = sizeof runtime->player;
    const size_t mixers = offsetof(orvane_audio_song_runtime, own_pcm);
    const size_t after = offsetof(orvane_audio_song_runtime, own_psg) + sizeof(orvane_audio_psg_mixer);
    // Both mixers must be given; one alone counts as none and the own pair is used.
    const bool outside = pcm != nullptr && psg != nullptr;
    // Outside mixers mean a session slot, which holds zero or an earlier song: only the controls,
    // cursors and note slots that song used can be non-zero.
    const uint32_t used_tracks = outside ? runtime->used_tracks : ORVANE_AUDIO_MAX_TRACKS;
    std::memset(bytes + head, 0, mixers - head);
    if (outside) {
        // From `controls` up to `song_tick` only the used parts of the two arrays are cleared. A
        // new member declared in that range would keep the earlier song's value on this path.
        const size_t controls = offsetof(orvane_audio_song_runtime, controls);
        const size_t counters = offsetof(orvane_audio_song_runtime, song_tick);
        const uint32_t tracks = used_tracks < ORVANE_AUDIO_MAX_TRACKS ? used_tracks : ORVANE_AUDIO_MAX_TRACKS;
        const uint32_t notes = runtime->used_notes < ORVANE_AUDIO_NOTE_SLOTS ? runtime->used_notes
                                                                             : ORVANE_AUDIO_NOTE_SLOTS;
        std::memset(bytes + after, 0, controls - after);
        std::memset(runtime->controls, 0, tracks * sizeof runtime->controls[0]);
        std::memset(runtime->notes, 0, notes * sizeof runtime->notes[0]);
        std::memset(bytes + counters, 0, sizeof *runtime - counters);
        // The pointers are stored after the clears, which would otherwise wipe them.
        runtime->pcm = pcm;
        runtime->psg = psg;
    } else {
        std::memset(bytes + after, 0, sizeof *runtime - after);
        orvane_audio_pcm_mixer_init(&runtime->own_pcm);
        orvane_audio_psg_mixer_init(&runtime->own_psg);
    }
    // A scale of 256 plays at the sequence's own tempo; 128 would halve it.
    runtime->tempo_scale = 256;
    // Owners start at 1 because set_owner_zero uses 0 for channels that no longer belong to a
    // song.
    runtime->owner_base = 1;
    runtime->bank = bank;
    runtime->samples = samples;
    runtime->sample_count = sample_count;
    // The restart is given the earlier song's track count, since those are the cursors that may
    // hold old data. The new song's count is recorded only afterwards, for the next start.
    const uint32_t played = outside ? orvane_audio_sequence_player_restart(&runtime->player, sequence, used_tracks)
                                    : orvane_audio_sequence_player_init(&runtime->player, sequence);
    runtime->used_tracks = static_cast<uint8_t>(sequence->track_count <= ORVANE_AUDIO_MAX_TRACKS
                                                    ? sequence->track_count
                                                    : ORVANE_AUDIO_MAX_TRACKS);
    if (played != 0) {
        // A refused view leaves the player as it was.
        if (played == ORVANE_AUDIO_PLAYER_INVALID_ARGUMENT) std::memset(&runtime->player, 0, head);
        return fail(runtime, ORVANE_AUDIO_RUNTIME_PLAYER_ERROR);
    }
    // Starting controls for the tracks in use; other fields are zero from the clears. Depth is
    // among those, so modulation stays silent until a depth event despite the non-zero speed. A
    // volume factor of 64 equals an outside volume of 256 in orvane_audio_song_runtime_control.
    for (uint32_t t = 0; t < sequence->track_count; ++t) {
        runtime->controls[t].bend_range = 2;
        runtime->controls[t].modulation_speed = 22;
        runtime->controls[t].volume_factor = 64;
    }
    return ORVANE_AUDIO_RUNTIME_OK;
}

}  // namespace

uint32_t orvane_audio_song_runtime_init(orvane_audio_song_runtime* runtime, const orvane_audio_sequence* sequence,
                                        const orvane_audio_voice_bank* bank, const orvane_audio_sample* samples,
                                        uint32_t sample_count) {
    return runtime_start(runtime, sequence, bank, samples, sample_count, nullptr, nullptr);
}

// Moves the song on by one frame, which may be no song tick, one or several. A stored failure is
// returned unchanged, and a paused song reports success without moving.
uint32_t orvane_audio_song_runtime_advance_frame(orvane_audio_song_runtime* runtime) {
    if (runtime == nullptr) return ORVANE_AUDIO_RUNTIME_INVALID_ARGUMENT;
    if (runtime->status != ORVANE_AUDIO_RUNTIME_OK) return runtime->status;
    if (runtime->paused != 0) return ORVANE_AUDIO_RUNTIME_OK;
    // A zeroed runtime that was never started has no view and is refused here.
    if (runtime->player.view == nullptr) return fail(runtime, ORVANE_AUDIO_RUNTIME_PLAYER_ERROR);
    // Channels may have ended since the last frame; their slots are freed before anything below
    // uses the handles.
    for (orvane_audio_note_slot& slot : runtime->notes)
        if (slot.in_use != 0 && !channel_live(runtime, slot)) slot.in_use = 0;
    // The accumulator is 16 bits wide and wraps as such.
    const uint32_t step = (uint32_t{runtime->tempo_scale} * runtime->player.tempo) / 256u;
    // Tempo 120 at scale 256 adds 120 a frame, and the remainder carries over: 120, 240 to 90, 210
    // to 60, 180 to 30, 150 to 0, which makes four song ticks in five frames. The step is fixed
    // before the loop, so a tempo event counts from the next frame.
    runtime->accumulator = static_cast<uint16_t>((uint32_t{runtime->accumulator} + step) & 0xFFFFu);
    while (runtime->accumulator >= kTicksPerSongTick) {
        runtime->accumulator = static_cast<uint16_t>(runtime->accumulator - kTicksPerSongTick);
        // Timed notes end before the tick's events are played, so a note that starts on the same
        // tick finds the old one already released. A note due at 100 with length 24 is released
        // when tick 124 begins.
        for (orvane_audio_note_slot& slot : runtime->notes) {
            if (slot.in_use != 0 && slot.released == 0 && slot.held == 0 && slot.end_tick <= runtime->song_tick)
                release_slot(runtime, slot);
        }
        const uint32_t played = orvane_audio_sequence_player_advance_to_sink(&runtime->player, runtime->song_tick,
                                                                             kEventBudget, runtime_sink, runtime);
        // When the sink stopped the player, the runtime already holds the precise reason, such as
        // a missing sample, and that is preferred to the general player error.
        if (played != ORVANE_AUDIO_PLAYER_OK)
            return runtime->status != ORVANE_AUDIO_RUNTIME_OK ? runtime->status
                                                              : fail(runtime, ORVANE_AUDIO_RUNTIME_PLAYER_ERROR);
        // Modulation steps after the events, so changes to its speed or depth count on the same
        // tick.
        step_modulation(runtime);
        if (runtime->status != ORVANE_AUDIO_RUNTIME_OK) return runtime->status;
        // The song ends at the last tick value instead of wrapping to 0, since end ticks are
        // compared with this counter.
        if (runtime->song_tick == 0xFFFFFFFFu) return fail(runtime, ORVANE_AUDIO_RUNTIME_PLAYER_ERROR);
        runtime->song_tick += 1u;
    }
    return ORVANE_AUDIO_RUNTIME_OK;
}

// Renders one frame from each mixer and adds them. `frame` receives 176 left and right pairs; with
// a null frame the mixers are not advanced either.
void orvane_audio_song_runtime_mix(orvane_audio_pcm_mixer* pcm, orvane_audio_psg_mixer* psg, int16_t* frame) {
    if (frame == nullptr) return;
    int16_t pcm_out[2 * kPairs];
    int16_t psg_out[2 * kPairs];
    orvane_audio_pcm_mixer_render_frame(pcm, pcm_out);
    orvane_audio_psg_mixer_render_frame(psg, psg_out);
    for (uint32_t i = 0; i < kPairs; ++i) {
        // PCM voices reach both sides equally: only the sum of their gains matters.
        const int32_t m = (39 * (int32_t{pcm_out[2 * i]} + pcm_out[2 * i + 1])) >> 7;  // rounded down
        // PCM samples 1000 and 3000 give 39 * 4000 >> 7 = 1218 on both sides. That is added to the
        // PSG sample in 32 bits and limited, so loud passages clip instead of wrapping.
        frame[2 * i] = static_cast<int16_t>(std::clamp<int32_t>(psg_out[2 * i] + m, -32768, 32767));
        frame[2 * i + 1] = static_cast<int16_t>(std::clamp<int32_t>(psg_out[2 * i + 1] + m, -32768, 32767));
    }
}

// Advances first and mixes afterwards, so events of this frame are heard in it. When the song is
// paused or fails, the frame is filled with zeros and the mixers are not rendered.
uint32_t orvane_audio_song_runtime_render_frame(orvane_audio_song_runtime* runtime, int16_t* frame) {
    if (runtime == nullptr || frame == nullptr) return ORVANE_AUDIO_RUNTIME_INVALID_ARGUMENT;
    const uint32_t status = orvane_audio_song_runtime_advance_frame(runtime);
    if (status != ORVANE_AUDIO_RUNTIME_OK || runtime->paused != 0) {
        std::memset(frame, 0, 2 * kPairs * sizeof(int16_t));
        return status;
    }
    orvane_audio_song_runtime_mix(pcm_of(runtime), psg_of(runtime), frame);
    return ORVANE_AUDIO_RUNTIME_OK;
}

// Sets volume and pitch for the tracks in the mask, for sounding notes at once and for later notes
// through the stored controls. Volume runs from 0 to 1023 and pitch is in 1/256 of a key, so 256
// is one key up.
uint32_t orvane_audio_song_runtime_control(orvane_audio_song_runtime* runtime, uint16_t track_mask, uint32_t volume,
                                           int16_t pitch) {
    if (runtime == nullptr || volume > 1023) return ORVANE_AUDIO_RUNTIME_INVALID_ARGUMENT;
    if (runtime->status != ORVANE_AUDIO_RUNTIME_OK) return runtime->status;
    if (runtime->player.view == nullptr) return fail(runtime, ORVANE_AUDIO_RUNTIME_PLAYER_ERROR);
    for (uint32_t t = 0; t < runtime->player.view->track_count && t < ORVANE_AUDIO_MAX_TRACKS; ++t) {
        // Bit t of the mask selects track t: 0x0005 picks tracks 0 and 2.
        if ((track_mask >> t & 1u) == 0) continue;
        // A quarter of 1023 is 255, so the factor always fits its byte; a volume of 256 gives the
        // starting 64.
        runtime->controls[t].volume_factor = static_cast<uint8_t>(volume / 4);
        runtime->controls[t].pitch_offset = pitch;
        update_track(runtime, t);
    }
    return runtime->status;
}

// The runtime's flag stops the song's time, and the channel flags stop what already sounds. Only
// channels in the song's owner range are touched, so other songs on the same outside mixers play
// on.
void orvane_audio_song_runtime_pause(orvane_audio_song_runtime* runtime, int flag) {
    if (runtime == nullptr) return;
    const uint8_t paused = flag != 0 ? 1 : 0;
    runtime->paused = paused;
    for (orvane_audio_pcm_channel& ch : pcm_of(runtime)->channels)
        if (owned(ch, runtime->owner_base)) ch.paused = paused;
    for (orvane_audio_psg_channel& ch : psg_of(runtime)->channels)
        if (owned(ch, runtime->owner_base)) ch.paused = paused;
    // An own mixer serves this song alone, so it is paused as a whole as well, including tails
    // that no longer have an owner.
    if (pcm_of(runtime) == &runtime->own_pcm) orvane_audio_pcm_mixer_pause(&runtime->own_pcm, flag);
    if (psg_of(runtime) == &runtime->own_psg) orvane_audio_psg_mixer_pause(&runtime->own_psg, flag);
}

// Cuts the song's channels off at once, without release tails. Tails whose owner was cleared at a
// track's end are left alone, and the note slots are not touched.
void orvane_audio_song_runtime_silence(orvane_audio_song_runtime* runtime) {
    if (runtime == nullptr) return;
    for (orvane_audio_pcm_channel& ch : pcm_of(runtime)->channels)
        if (owned(ch, runtime->owner_base)) ch.active = 0;
    for (orvane_audio_psg_channel& ch : psg_of(runtime)->channels)
        if (owned(ch, runtime->owner_base)) ch.active = 0;
}

// Silences first, while the owners still mark the channels, then forgets the notes. The player's
// position and the status stay as they are.
void orvane_audio_song_runtime_stop(orvane_audio_song_runtime* runtime) {
    if (runtime == nullptr) return;
    orvane_audio_song_runtime_silence(runtime);
    std::memset(runtime->notes, 0, sizeof runtime->notes);
}

// The names are in the order of the status values, so a new status needs its name at the same
// index.
const char* orvane_audio_runtime_status_name(uint32_t code) {
    static constexpr const char* names[] = {"ok", "invalid argument", "bad bank",
                                            "bad voice", "missing sample", "player error"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}

namespace {

// Every sample section of the pack, in pack order, so that note starts only search an array.
uint32_t scan_samples(const orvane_asset_pack* pack, orvane_audio_sample* samples, uint32_t* count) {
    *count = 0;
    orvane_asset_pack_section section{};
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        // A section that cannot be read fails the whole scan, whatever its kind.
        if (orvane_asset_pack_section_at(pack, i, &section) != 0) return ORVANE_AUDIO_PACK_SONG_BAD_SAMPLE;
        if (section.kind != ORVANE_KIND_SAMPLE) continue;
        // Tested before the entry is written: a pack with exactly the maximum passes, and one more
        // sample fails.
        if (*count == ORVANE_AUDIO_MAX_SAMPLES) return ORVANE_AUDIO_PACK_SONG_TOO_MANY_SAMPLES;
        orvane_audio_sample& sample = samples[*count];
        // The id inside the sample must agree with the pack's id, because find_sample searches by
        // the inner one. The count is raised only after this check.
        if (orvane_audio_sample_open(&sample, section.data, section.size) != 0 || sample.sample_id != section.content_id)
            return ORVANE_AUDIO_PACK_SONG_BAD_SAMPLE;
        *count += 1;
    }
    return ORVANE_AUDIO_PACK_SONG_OK;
}

uint32_t open_tuning(const orvane_asset_pack* pack, orvane_audio_tuning* tuning) {
    orvane_asset_pack_section section{};
    // The tests run left to right and stop at the first failure, so the exact size is known before
    // the magic, version and player count are read. Unlike the other open calls here,
    // orvane_audio_tuning_open returns non-zero for success.
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_SOUND_PRIORITIES, 1, &section) != 0 || section.version != 2 ||
        section.size != ORVANE_AUDIO_TUNING_V2_SIZE ||
        std::memcmp(section.data, ORVANE_AUDIO_TUNING_MAGIC, 8) != 0 || orvane_le16(section.data + 8) != 2 ||
        orvane_le16(section.data + 10) != ORVANE_AUDIO_TUNING_PLAYERS ||
        !orvane_audio_tuning_open(tuning, section.data + ORVANE_AUDIO_TUNING_TABLES_OFFSET,
                                  ORVANE_AUDIO_TUNING_TABLES_SIZE))
        return ORVANE_AUDIO_PACK_SONG_BAD_TUNING;
    return ORVANE_AUDIO_PACK_SONG_OK;
}

// A found song section opened as song `song_id`: the pack song status.
uint32_t sequence_status(int found, const orvane_asset_pack_section& section, uint32_t song_id,
                         orvane_audio_sequence* view) {
    // The section is looked at only when it was found, so callers may pass one that the lookup
    // left unfilled.
    if (found != ORVANE_ASSET_PACK_OK) return ORVANE_AUDIO_PACK_SONG_MISSING_SEQUENCE;
    if (orvane_audio_sequence_open(view, section.data, section.size) != 0 || view->song_id != song_id)
        return ORVANE_AUDIO_PACK_SONG_BAD_SEQUENCE;
    return ORVANE_AUDIO_PACK_SONG_OK;
}

uint32_t bank_status(int found, const orvane_asset_pack_section& section, uint32_t bank_id,
                     orvane_audio_voice_bank* view) {
    if (found != ORVANE_ASSET_PACK_OK) return ORVANE_AUDIO_PACK_SONG_MISSING_BANK;
    // Beyond opening, the bank must carry the id it was looked up under.
    if (orvane_audio_voice_bank_open(view, section.data, section.size) != 0 || view->bank_id != bank_id)
        return ORVANE_AUDIO_PACK_SONG_BAD_BANK;
    return ORVANE_AUDIO_PACK_SONG_OK;
}

// The table's entry for (kind, content id), looked up in the pack when the slot held another.
orvane_audio_section_memo& memo_of(orvane_audio_pack_samples& table, uint32_t kind, uint32_t content_id) {
    // Each pair of kind and id has exactly one possible slot, so two pairs that share a slot push
    // each other out. A reference from here may therefore hold another entry after the next call,
    // and code that keeps one across lookups must check its kind and id again.
    const uint32_t hash = (content_id * 0x9E3779B1u) ^ (kind * 0x85EBCA6Bu);
    orvane_audio_section_memo& memo = table.sections[(hash >> 16) % ORVANE_AUDIO_SECTION_MEMO];
    if (memo.kind != kind || memo.content_id != content_id) {
        // Clearing the entry also drops the remembered statuses and views of its former owner. The
        // lookup result is kept even when it is a failure, so a missing section is not searched
        // for again.
        memo = orvane_audio_section_memo{};
        memo.result = orvane_asset_pack_find_section(table.pack, kind, content_id, &memo.section);
        memo.kind = kind;
        memo.content_id = content_id;
    }
    return memo;
}

// A song's sequence and then its bank through the table, each status as the two lookups give it;
// the song's entry keeps the bank's answer, which depends only on the pack and the sequence.
uint32_t samples_song(orvane_audio_pack_samples& table, uint32_t song_id, orvane_audio_sequence* sequence,
                      orvane_audio_voice_bank* bank) {
    orvane_asset_pack_section section{};
    const uint32_t status = orvane_audio_pack_samples_sequence(&table, song_id, &section, sequence);
    if (status != ORVANE_AUDIO_PACK_SONG_OK) return status;
    // Id 0 is not kept in the table, so nothing is remembered for it.
    if (song_id == 0) return orvane_audio_pack_samples_bank(&table, sequence->bank_id, bank);
    orvane_audio_section_memo& memo = memo_of(table, ORVANE_KIND_SONG, song_id);
    // Remembered statuses are stored plus one, so that 0 in a cleared entry means not yet worked
    // out and 1 means success.
    if (memo.bank_status == 0) {
        memo.bank_status = 1 + orvane_audio_pack_samples_bank(&table, sequence->bank_id, &memo.bank);
        // The bank lookup may have taken this very entry's slot; then it is looked up again next time.
        if (memo.kind != ORVANE_KIND_SONG || memo.content_id != song_id) {
            // The slot now holds the bank's entry with a status written into it that was meant for
            // the song. It is emptied, and the bank is looked up again straight into the caller's
            // view.
            memo = orvane_audio_section_memo{};
            return orvane_audio_pack_samples_bank(&table, sequence->bank_id, bank);
        }
    }
    *bank = memo.bank;
    return memo.bank_status - 1;
}

// What a start from a shared table checks, in its order: the song's sequence and bank (their views
// written), the table's samples, that the two name the same bank, the table's tuning.
uint32_t shared_status(orvane_audio_pack_samples& table, uint32_t song_id, orvane_audio_sequence* sequence,
                       orvane_audio_voice_bank* bank) {
    const uint32_t status = samples_song(table, song_id, sequence, bank);
    if (status != ORVANE_AUDIO_PACK_SONG_OK) return status;
    if (table.sample_status != ORVANE_AUDIO_PACK_SONG_OK) return table.sample_status;
    // The same status that pack_song_open gives when runtime_start refuses, so checking a start
    // and making one agree.
    if (sequence->bank_id != bank->bank_id) return ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR;
    return table.tuning_status;
}

// The song's sequence, bank, samples and tuning, each checked in that order. With a shared table
// the samples and tuning come from it instead of the pack.
uint32_t pack_song_open(orvane_audio_pack_song* song, const orvane_asset_pack* pack, uint32_t song_id,
                        orvane_audio_pack_samples* table, orvane_audio_pcm_mixer* pcm = nullptr,
                        orvane_audio_psg_mixer* psg = nullptr) {
    if (song == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    if (table != nullptr) {
        // The views and tuning are written whole by a start that succeeds, the runtime is zeroed by
        // its init and everything by a failure, so only the counts need it here; the own sample
        // array is not used.
        song->sample_count = 0;
        song->shared = nullptr;
        song->status = 0;
    } else {
        std::memset(song, 0, sizeof *song);
    }
    // A failure leaves the song zeroed except for its status, so no half-opened views or pointers
    // remain in it.
    auto finish = [song](uint32_t status) {
        if (status != ORVANE_AUDIO_PACK_SONG_OK) {
            std::memset(song, 0, sizeof *song);
            song->status = status;
        }
        return status;
    };
    if (pack == nullptr || song_id == 0) return finish(ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT);

    if (table != nullptr) {
        if (const uint32_t status = shared_status(*table, song_id, &song->sequence, &song->bank))
            return finish(status);
        if (runtime_start(&song->runtime, &song->sequence, &song->bank, table->samples, table->sample_count, pcm,
                          psg) != 0)
            return finish(ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR);
        song->tuning = table->tuning;
        // Marks the samples as the table's, which orvane_audio_pack_song_rebind relies on. The
        // runtime points into the table, so the table must outlive the song.
        song->shared = table;
        // Set after runtime_start, whose mixer inits would wipe them. Outside mixers are given no
        // tuning here.
        song->runtime.own_pcm.tuning = song->tuning.frequency;
        song->runtime.own_psg.tuning = &song->tuning;
        return ORVANE_AUDIO_PACK_SONG_OK;
    }

    orvane_asset_pack_section section{};
    // `section` is passed by reference and read inside sequence_status, after the lookup has
    // filled it. It is reused for the bank below, once the sequence is open.
    uint32_t status = sequence_status(orvane_asset_pack_find_section(pack, ORVANE_KIND_SONG, song_id, &section),
                                      section, song_id, &song->sequence);
    if (status != ORVANE_AUDIO_PACK_SONG_OK) return finish(status);
    const uint32_t bank_id = song->sequence.bank_id;
    status = bank_status(orvane_asset_pack_find_section(pack, ORVANE_KIND_VOICE_BANK, bank_id, &section), section,
                         bank_id, &song->bank);
    if (status != ORVANE_AUDIO_PACK_SONG_OK) return finish(status);
    if (const uint32_t scanned = scan_samples(pack, song->samples, &song->sample_count)) return finish(scanned);
    if (runtime_start(&song->runtime, &song->sequence, &song->bank, song->samples, song->sample_count, pcm, psg) != 0)
        return finish(ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR);
    // Tuning comes last, so a song with several faults reports the same one here as through a
    // shared table.
    if (const uint32_t tuned = open_tuning(pack, &song->tuning)) return finish(tuned);
    song->runtime.own_pcm.tuning = song->tuning.frequency;
    song->runtime.own_psg.tuning = &song->tuning;
    return ORVANE_AUDIO_PACK_SONG_OK;
}

}  // namespace

// Clears the song except for the large sample array, which a sample count of 0 makes unreachable.
// A member declared between the array and `sample_count` would not be cleared.
void orvane_audio_pack_song_clear(orvane_audio_pack_song* song) {
    if (song == nullptr) return;
    auto* bytes = reinterpret_cast<uint8_t*>(song);
    const size_t head = offsetof(orvane_audio_pack_song, samples);
    const size_t tail = offsetof(orvane_audio_pack_song, sample_count);
    std::memset(bytes, 0, head);
    std::memset(bytes + tail, 0, sizeof *song - tail);
}

// Prepares a table for one pack. Failures are not returned but stored in two statuses, which later
// starts from the table report. The remembered lookups assume that the pack does not change, so a
// changed pack needs a new fill.
void orvane_audio_pack_samples_fill(orvane_audio_pack_samples* table, const orvane_asset_pack* pack) {
    if (table == nullptr) return;
    // This also empties the remembered sections, including those from an earlier pack.
    std::memset(static_cast<void*>(table), 0, sizeof *table);
    table->pack = pack;
    if (pack == nullptr) {
        table->sample_status = table->tuning_status = ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
        return;
    }
    table->sample_status = scan_samples(pack, table->samples, &table->sample_count);
    table->tuning_status = open_tuning(pack, &table->tuning);
}

uint32_t orvane_audio_pack_song_init(orvane_audio_pack_song* song, const orvane_asset_pack* pack, uint32_t song_id) {
    return pack_song_open(song, pack, song_id, nullptr);
}

int orvane_audio_pack_samples_find(orvane_audio_pack_samples* table, uint32_t kind, uint32_t content_id,
                                   orvane_asset_pack_section* out) {
    if (table == nullptr) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    // An empty entry has kind 0 and id 0 and would pass for a hit, so such requests go straight to
    // the pack, as does a null `out`.
    if (kind == 0 || content_id == 0 || out == nullptr)
        return orvane_asset_pack_find_section(table->pack, kind, content_id, out);
    const orvane_audio_section_memo& memo = memo_of(*table, kind, content_id);
    // On failure `out` is left as the caller had it.
    if (memo.result == ORVANE_ASSET_PACK_OK) *out = memo.section;
    return memo.result;
}

uint32_t orvane_audio_pack_samples_sequence(orvane_audio_pack_samples* table, uint32_t song_id,
                                            orvane_asset_pack_section* section, orvane_audio_sequence* view) {
    if (table == nullptr || section == nullptr || view == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    if (song_id == 0)
        return sequence_status(orvane_asset_pack_find_section(table->pack, ORVANE_KIND_SONG, 0, section), *section, 0,
                               view);
    orvane_audio_section_memo& memo = memo_of(*table, ORVANE_KIND_SONG, song_id);
    // The sequence is opened once and its status kept, good or bad, until the entry is pushed out.
    if (memo.view_status == 0)
        memo.view_status = 1 + sequence_status(memo.result, memo.section, song_id, &memo.sequence);
    // The section is handed out whenever it was found, even if the sequence in it is bad, so the
    // returned status decides whether the view may be used.
    if (memo.result == ORVANE_ASSET_PACK_OK) *section = memo.section;
    *view = memo.sequence;
    return memo.view_status - 1;
}

// Same scheme as for sequences, with the bank's own entry; bank 0 bypasses the table.
uint32_t orvane_audio_pack_samples_bank(orvane_audio_pack_samples* table, uint32_t bank_id,
                                        orvane_audio_voice_bank* view) {
    if (table == nullptr || view == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    if (bank_id == 0) {
        orvane_asset_pack_section section{};
        return bank_status(orvane_asset_pack_find_section(table->pack, ORVANE_KIND_VOICE_BANK, 0, &section), section, 0,
                           view);
    }
    orvane_audio_section_memo& memo = memo_of(*table, ORVANE_KIND_VOICE_BANK, bank_id);
    if (memo.view_status == 0) memo.view_status = 1 + bank_status(memo.result, memo.section, bank_id, &memo.bank);
    *view = memo.bank;
    return memo.view_status - 1;
}

// Tells whether a start of this song would pass the table's checks and gives its sequence view,
// without setting up a song. The bank is opened only for the check and then dropped.
uint32_t orvane_audio_pack_samples_start(orvane_audio_pack_samples* table, uint32_t song_id,
                                         orvane_audio_sequence* view) {
    if (table == nullptr || view == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    if (table->pack == nullptr || song_id == 0) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    orvane_audio_section_memo& memo = memo_of(*table, ORVANE_KIND_SONG, song_id);
    // The whole answer can be remembered because the table's sample and tuning statuses do not
    // change after the fill.
    if (memo.start_status != 0) {
        *view = memo.sequence;
        return memo.start_status - 1;
    }
    orvane_audio_voice_bank bank{};
    const uint32_t status = shared_status(*table, song_id, view, &bank);
    // Remembered only while the entry still holds this song's view (a bank lookup may take its slot).
    if (memo.kind == ORVANE_KIND_SONG && memo.content_id == song_id && memo.view_status != 0)
        memo.start_status = 1 + status;
    return status;
}

uint32_t orvane_audio_pack_song_init_shared(orvane_audio_pack_song* song, const orvane_asset_pack* pack,
                                            uint32_t song_id, orvane_audio_pack_samples* table,
                                            orvane_audio_pcm_mixer* pcm, orvane_audio_psg_mixer* psg) {
    // The table answers from the pack it was filled from, so another pack is refused. The song is
    // left as any failed open leaves it: zeroed, with only the status set.
    if (table == nullptr || table->pack != pack) {
        if (song != nullptr) {
            std::memset(song, 0, sizeof *song);
            song->status = ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
        }
        return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    }
    return pack_song_open(song, pack, song_id, table, pcm, psg);
}

// The runtime points into the song that contains it, so after a song is copied or moved these
// pointers still lead to the old place. They are set anew from the song's present address; the
// outside mixer pointers are not touched.
void orvane_audio_pack_song_rebind(orvane_audio_pack_song* song) {
    if (song == nullptr) return;
    song->runtime.player.view = &song->sequence;
    song->runtime.bank = &song->bank;
    song->runtime.samples = song->shared != nullptr ? song->shared->samples : song->samples;
    song->runtime.own_pcm.tuning = song->tuning.frequency;
    song->runtime.own_psg.tuning = &song->tuning;
}

// Points a song at a table that has moved. A song with its own samples has no table and keeps it
// that way; its pointers are still refreshed.
void orvane_audio_pack_song_share(orvane_audio_pack_song* song, const orvane_audio_pack_samples* table) {
    if (song == nullptr) return;
    if (song->shared != nullptr) song->shared = table;
    orvane_audio_pack_song_rebind(song);
}

uint32_t orvane_audio_pack_song_render_frame(orvane_audio_pack_song* song, int16_t* frame) {
    if (song == nullptr || frame == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    // A song that has already failed returns here without writing the frame. On the call where the
    // failure happens, the runtime has filled it with zeros.
    if (song->status != ORVANE_AUDIO_PACK_SONG_OK) return song->status;
    orvane_audio_pack_song_rebind(song);
    if (orvane_audio_song_runtime_render_frame(&song->runtime, frame) != ORVANE_AUDIO_RUNTIME_OK)
        song->status = ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR;
    return song->status;
}

void orvane_audio_pack_song_pause(orvane_audio_pack_song* song, int flag) {
    if (song == nullptr || song->status != ORVANE_AUDIO_PACK_SONG_OK) return;
    orvane_audio_pack_song_rebind(song);
    orvane_audio_song_runtime_pause(&song->runtime, flag);
}

uint32_t orvane_audio_pack_song_control(orvane_audio_pack_song* song, uint16_t track_mask, uint32_t volume,
                                        int16_t pitch) {
    if (song == nullptr) return ORVANE_AUDIO_PACK_SONG_INVALID_ARGUMENT;
    if (song->status != ORVANE_AUDIO_PACK_SONG_OK) return song->status;
    orvane_audio_pack_song_rebind(song);
    // Any refusal by the runtime becomes the song's lasting status, so the volume must be within 0
    // to 1023 before this is called.
    if (orvane_audio_song_runtime_control(&song->runtime, track_mask, volume, pitch) != ORVANE_AUDIO_RUNTIME_OK)
        song->status = ORVANE_AUDIO_PACK_SONG_RUNTIME_ERROR;
    return song->status;
}

const char* orvane_audio_pack_song_status_name(uint32_t code) {
    static constexpr const char* names[] = {"ok",
                                            "invalid argument",
                                            "missing sequence",
                                            "bad sequence",
                                            "missing bank",
                                            "bad bank",
                                            "too many samples",
                                            "bad sample",
                                            "runtime error",
                                            "missing or invalid audio tuning; reimport owner ROM"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}
