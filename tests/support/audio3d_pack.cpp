/*
 * Supplies the two things a 3D race audio test needs: a list of pack entries and a populated race
 * state. The entry list combines generated silent songs, the non-song entries of the shared audio
 * fixture, the rule payloads and the caller's sound set. The world constructor fills in counts and
 * positions, so there are sources to hear at known distances.
 */
#include "support/audio3d_pack.h"

#include <utility>

#include "pack/asset_pack_kind.h"
#include "support/audio_payloads.h"
#include "support/rules_payloads.h"
#include "support/synthetic_course.h"

namespace {

raw_pack_entry entry(uint32_t kind, uint32_t id, uint32_t version, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

}  // namespace

// The result stays within 1 to 9: song 9 gives player 1 and song 420 gives player 7.
uint8_t audio3d_song_player(uint16_t song) { return static_cast<uint8_t>(1 + song % 9); }

hud_sound_set_spec audio3d_sound_set() {
    hud_sound_set_spec s;
    // Cue numbers are signed 16-bit, so 0xFF01 is stored as -255 and 0xFF07 as -249; the casts
    // keep the braces from rejecting a narrowing.
    s.cues = {{101, 0}, {static_cast<int16_t>(0xFF01), AUDIO3D_IDLE_CUE}, {static_cast<int16_t>(0xFF07), AUDIO3D_LAP_CUE}, {19, AUDIO3D_FINAL_LAP}};
    hud_sound_row row{AUDIO3D_DRIVER, AUDIO3D_VOICE_A, AUDIO3D_VOICE_B, AUDIO3D_SET_ENGINE, 0, {}};
    for (uint16_t e = 0; e < 10; ++e) row.events[e] = static_cast<uint16_t>(AUDIO3D_VOICE_EVENT0 + e);
    s.rows = {row};
    return s;
}

std::vector<raw_pack_entry> audio3d_entries(const hud_sound_set_spec& set) {
    std::vector<raw_pack_entry> entries;
    for (uint16_t id = 1; id <= 420; ++id) {
        audio_sequence_spec song = audio_silent_song();
        song.song_id = id;
        song.default_player = audio3d_song_player(id);
        entries.push_back(entry(ORVANE_KIND_SONG, id, 2, audio_write_sequence(song)));
    }
    for (raw_pack_entry& e : audio_fixture_entries())
        if (e.kind != ORVANE_KIND_SONG) entries.push_back(std::move(e));
    t7q_sequence_spec engine = t7q_two_channel_song();
    engine.default_player = 2;
    // The entry id is the low 13 bits of the song number, so 0x4010 is stored under id 0x10.
    entries.push_back(entry(ORVANE_KIND_THIRD_GAME_SEQUENCE, AUDIO3D_SET_ENGINE & 0x1FFFu, 1,
                            t7q_write_sequence(engine)));
    entries.push_back(entry(ORVANE_KIND_ENGINE_SOUND_RULES, 1, 3, synthetic_engine_sound_payload()));
    entries.push_back(entry(ORVANE_KIND_HAZARD_SOUND_RULES, 1, 1, synthetic_hazard_sound_payload()));
    // Built apart from the others because it needs flags, which the helper leaves at their
    // default.
    raw_pack_entry finish = entry(ORVANE_KIND_FINISH_SOUND_SCRIPT, 1, 1, fin1_write(fin1_spec{}));
    finish.flags = 2;
    entries.push_back(std::move(finish));
    entries.push_back(entry(ORVANE_KIND_COURSE_MATERIAL, 1, 16, rules_material_payload(16)));
    entries.push_back(entry(ORVANE_KIND_SOUND_SET, AUDIO3D_SET, set.version, hud_sound_set_payload(set)));
    return entries;
}

audio3d_world::audio3d_world(uint8_t racers, uint8_t local_mask) {
    constexpr int32_t metre = 0x10000;
    // The racer count and human mask are each held in three places, and the chained assignments
    // keep them equal.
    items->inventory.racer_count = items->status.racer_count = config.racer_count = racers;
    items->inventory.human_mask = items->status.human_mask = config.local_mask = local_mask;
    // All eight karts get a place even when fewer race. The axes are unit vectors with 1.0 as 1 <<
    // 30, unlike the Q16.16 positions.
    for (int i = 0; i < 8; ++i) {
        karts[i].position = {i * 3 * metre, 0, 0};
        karts[i].forward = {1 << 30, 0, 0};
        karts[i].up = {0, 0, 1 << 30};
    }
    for (uint32_t a = 0; a < ORVANE_MESH_ITEM_ACTORS; ++a)
        items->actors[a].body.position = {static_cast<int32_t>(a % 16) * metre, metre, 0};
    // The configuration and the live world each carry a count, and the two are set together so
    // that they agree.
    actor_config->dolmars.count = actors->dolmars.count = 64;
    actor_config->cannonballs.count = actors->cannonballs.count = 64;
    actor_config->rocks.count = actors->rocks.count = 64;
    for (int i = 0; i < 64; ++i) {
        // The three families share these anchors, and the row repeats after 32: index 40 lies at 8
        // m, on top of index 8.
        const int32_t at[3] = {(i % 32) * metre, 2 * metre, 0};
        for (int k = 0; k < 3; ++k) {
            actor_config->dolmars.at.anchors[i][k] = at[k];
            actor_config->cannonballs.at.anchors[i][k] = at[k];
            actor_config->rocks.at.anchors[i][k] = at[k];
        }
    }
}
