/*
 * Reads the front end's event list and writes play, volume and pause commands to an audio command
 * stream. Each tick takes the events not yet handled, in order, and sends delayed cues due by an
 * event's frame before that event's own sound. Follow-up sounds wait in a few slots, while the
 * change to the menu music has its own two ticks. Initialise first and set the character cues
 * afterwards, since initialising clears the cue table. Failure to write to the stream is passed up
 * as false and ends the tick with 0.
 */
#include "audio/frontend_audio.h"

#include <cstring>

namespace {

constexpr uint8_t kDefault = ORVANE_AUDIO_DEFAULT_PLAYER;
constexpr uint16_t kTitleMenuMusic = 52;
constexpr uint16_t kTitleIntroMusic = 53;
constexpr uint16_t kTitleIntroVariantMusic = 51;
constexpr uint16_t kMenuMusic = 2;
constexpr uint16_t kForward = 143;
constexpr uint16_t kMarkSong = 156;
constexpr uint16_t kMarkFollowSong = 159;
// Marks a pause that has already been sent.
constexpr uint32_t kNoTick = 0xFFFFFFFFu;

bool play(orvane_audio_command_stream* stream, uint32_t tick, uint16_t song) {
    return orvane_audio_command_stream_emit(stream, tick, ORVANE_AUDIO_OP_PLAY, kDefault, song) ==
           ORVANE_AUDIO_STREAM_OK;
}

// Reached both when the intro is left and when the title menu is entered. The flag lets only the
// first of them start the music.
bool title_music(orvane_frontend_audio& a, orvane_audio_command_stream* stream, uint32_t tick) {
    if (a.title_music_given) return true;
    a.title_music_given = 1;
    return play(stream, tick, kTitleMenuMusic);
}

// A full set of slots drops the cue: a menu that schedules more voices than fit loses the extra.
void schedule(orvane_frontend_audio& a, uint32_t tick, uint16_t song, uint16_t volume, uint8_t player) {
    for (orvane_frontend_delayed_cue& slot : a.delayed) {
        // A song of 0 marks a free slot, so a cue must carry a nonzero song to be kept.
        if (slot.song != 0) continue;
        slot = {tick, song, volume, player};
        return;
    }
}

bool flush(orvane_frontend_audio& a, orvane_audio_command_stream* stream, uint32_t frame) {
    for (;;) {
        orvane_frontend_delayed_cue* due = nullptr;
        // Searches for the earliest due cue on each round, because slots fill in any order. On
        // equal ticks the lower slot goes first.
        for (orvane_frontend_delayed_cue& slot : a.delayed)
            if (slot.song != 0 && slot.tick <= frame && (due == nullptr || slot.tick < due->tick)) due = &slot;
        if (due == nullptr) return true;
        const orvane_frontend_delayed_cue cue = *due;
        *due = orvane_frontend_delayed_cue{};
        if (!play(stream, cue.tick, cue.song)) return false;
        // The volume follows its play command and needs a known player. Cues scheduled on the
        // default player therefore pass a volume of 0 that is never sent.
        if (cue.player != kDefault &&
            orvane_audio_command_stream_emit(stream, cue.tick, ORVANE_AUDIO_OP_VOLUME, cue.player, cue.volume) !=
                ORVANE_AUDIO_STREAM_OK)
            return false;
    }
}

// The confirm voice of the selected driver: cue `base + driver`, `delay` frames on.
void schedule_voice(orvane_frontend_audio& a, const orvane_frontend_flow& flow, uint32_t frame, uint32_t base,
                    uint32_t delay) {
    if (a.cue_table == nullptr) return;
    const uint32_t voice = orvane_frontend_flow_voice_id(&flow, flow.character_id);
    if (voice < 1 || voice > 8) return;
    // Voices count from 1 and each base starts a run of eight cues: voice 3 is cue 2 with base 0
    // and cue 10 with base 8.
    const uint32_t index = base + voice - 1;
    const orvane_character_audio_cue& cue = a.cue_table->cues[index];
    // A cue whose song has no player stays silent.
    if (cue.song == 0 || a.resolved_players[index] == kDefault) return;
    schedule(a, frame + delay, cue.song, cue.volume, a.resolved_players[index]);
}

bool forward(orvane_frontend_audio& a, const orvane_frontend_flow& flow, const orvane_frontend_flow_event& e,
             orvane_audio_command_stream* stream) {
    const uint32_t frame = static_cast<uint32_t>(e.frame);
    if (e.page == ORVANE_PAGE_TITLE_INTRO) return title_music(a, stream, frame);
    if (!play(stream, frame, kForward)) return false;
    if (e.page == ORVANE_PAGE_COURSE && e.value == ORVANE_PAGE_RACE) {
        schedule_voice(a, flow, frame, 8, 19);
        if (flow.mode != 0) schedule(a, frame + 37, kMarkSong, 0, kDefault);
    } else if (e.page == ORVANE_PAGE_CHARACTER && e.value == ORVANE_PAGE_COURSE) {
        schedule_voice(a, flow, frame, 0, 35);
    } else if (e.page == ORVANE_PAGE_TITLE_MENU) {
        // Only notes the ticks; orvane_frontend_audio_tick sends the commands. Leaving the title
        // menu at frame 100 pauses at 117 and starts the menu music at 121.
        a.pause_tick = frame + 17;
        a.menu_song_tick = frame + 21;
        a.change_pending = 1;
    }
    return true;
}

// False means only that the stream refused a command. An event with no sound, a missing cue table
// or a song of 0 all count as handled.
bool handle(orvane_frontend_audio& a, const orvane_frontend_flow& flow, const orvane_frontend_flow_event& e,
            orvane_audio_command_stream* stream) {
    const uint32_t frame = static_cast<uint32_t>(e.frame);
    switch (e.code) {
        case ORVANE_EVENT_PAGE_ENTERED:
            return e.value == ORVANE_PAGE_TITLE_MENU ? title_music(a, stream, frame) : true;
        case ORVANE_EVENT_CURSOR_MOVED: return play(stream, frame, 141);
        case ORVANE_EVENT_FORWARD:
        case ORVANE_EVENT_ERASE_RECORDS:
        case ORVANE_EVENT_ERASE_GHOST:
        case ORVANE_EVENT_ERASE_RECEIVED_GHOST: return forward(a, flow, e, stream);
        case ORVANE_EVENT_CHOICE: return play(stream, frame, 142);
        case ORVANE_EVENT_BACK: return play(stream, frame, 144);
        case ORVANE_EVENT_REFUSED: return play(stream, frame, 145);
        case ORVANE_EVENT_CHARACTER_CONFIRMED: {
            if (a.cue_table == nullptr) return true;
            const uint32_t voice = orvane_frontend_flow_voice_id(&flow, static_cast<uint32_t>(e.value));
            if (voice < 1 || voice > 8) return true;
            const uint16_t song = a.cue_table->voice_songs[voice - 1];
            return song == 0 ? true : play(stream, frame, song);
        }
        case ORVANE_EVENT_CHARACTER_PREVIEW: {
            // The value is used as the index directly, without the voice lookup of the confirm
            // case, and 0 to 8 means nine entries.
            if (a.cue_table == nullptr || e.value < 0 || e.value > 8) return true;
            const uint16_t song = a.cue_table->optional_songs[e.value];
            return song == 0 ? true : play(stream, frame, song);
        }
        case ORVANE_EVENT_COURSE_SET_CHANGED: return play(stream, frame, 147);
        case ORVANE_EVENT_CHARACTER_TURN:
            if (e.value != 0) return play(stream, frame, 123);
            if (!play(stream, frame, kMarkSong)) return false;
            schedule(a, frame + 18, kMarkFollowSong, 0, kDefault);
            return true;
        default: return true;
    }
}

}  // namespace

int orvane_frontend_audio_init(orvane_frontend_audio* audio, const orvane_frontend_flow* flow,
                               orvane_audio_command_stream* stream) {
    if (audio == nullptr || flow == nullptr || stream == nullptr) return 0;
    if (flow->page != ORVANE_PAGE_TITLE_INTRO && flow->page != ORVANE_PAGE_TITLE_MENU) return 0;
    *audio = orvane_frontend_audio{};
    // Skips events already in the list, so nothing from before this call is heard.
    audio->next_event = flow->event_count;
    uint16_t song = flow->title_variant == 2 ? kTitleIntroVariantMusic : kTitleIntroMusic;
    if (flow->page == ORVANE_PAGE_TITLE_MENU) {
        song = kTitleMenuMusic;
        // The menu music starts right here, so a later entry to the title menu must not start it
        // again.
        audio->title_music_given = 1;
    }
    return play(stream, flow->frame, song) ? 1 : 0;
}

int orvane_frontend_audio_set_character_cues(orvane_frontend_audio* audio, const orvane_character_audio_rules* table,
                                             const uint8_t players[ORVANE_FRONTEND_AUDIO_CUES]) {
    if (audio == nullptr) return 0;
    if (table == nullptr) {
        audio->cue_table = nullptr;
        return 1;
    }
    if (players == nullptr || !orvane_character_audio_rules_valid(table)) return 0;
    // All checks come before the first write, so a refused call leaves the former table and
    // players in use.
    for (uint32_t i = 0; i < ORVANE_FRONTEND_AUDIO_CUES; ++i)
        if (players[i] >= ORVANE_AUDIO_PLAYER_COUNT && players[i] != kDefault) return 0;
    // Only the pointer is kept, so the table must outlive its use here; the players are copied.
    audio->cue_table = table;
    std::memcpy(audio->resolved_players, players, ORVANE_FRONTEND_AUDIO_CUES);
    return 1;
}

int orvane_frontend_audio_tick(orvane_frontend_audio* audio, const orvane_frontend_flow* flow,
                               orvane_audio_command_stream* stream) {
    if (audio == nullptr || flow == nullptr || stream == nullptr) return 0;
    orvane_frontend_audio& a = *audio;
    // A count below the position already reached means the list was started over, and the tick
    // refuses to go on until audio is initialised again or the count catches up.
    if (flow->event_count < a.next_event) return 0;
    const uint64_t end = flow->event_count < ORVANE_FRONTEND_EVENT_CAPACITY ? flow->event_count
                                                                            : ORVANE_FRONTEND_EVENT_CAPACITY;
    for (; a.next_event < end; ++a.next_event) {
        const orvane_frontend_flow_event& e = flow->events[a.next_event];
        // On failure next_event stays on this event, so the next tick takes it up again.
        if (!flush(a, stream, static_cast<uint32_t>(e.frame)) || !handle(a, *flow, e, stream)) return 0;
    }
    if (a.change_pending) {
        if (a.pause_tick != kNoTick && flow->frame >= a.pause_tick) {
            // Stamped with the planned tick, not the current frame, so a late call still records
            // the intended time.
            if (orvane_audio_command_stream_emit(stream, a.pause_tick, ORVANE_AUDIO_OP_PAUSE, 0, 0) !=
                ORVANE_AUDIO_STREAM_OK)
                return 0;
            // Keeps the pause from being sent twice while the menu music is still waiting for its
            // own tick, or when starting that music fails.
            a.pause_tick = kNoTick;
        }
        if (flow->frame >= a.menu_song_tick) {
            if (!play(stream, a.menu_song_tick, kMenuMusic)) return 0;
            a.change_pending = 0;
        }
    }
    // Sends cues that have come due since the last event, also on ticks with no events at all.
    return flush(a, stream, flow->frame) ? 1 : 0;
}
