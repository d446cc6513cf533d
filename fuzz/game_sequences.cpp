// Fuzzed sequence payloads of the second game ("TOVANSQ1") and the third ("TOVAT7QS"): every
// payload that opens plays 60 frames. The selector byte picks the container and whether the
// fuzzed bytes are a whole payload or the event stream / script of a valid fixture, so the
// players' own checks are reached as often as the containers'.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/t7q_player.h"
#include "audio/t7q_sequence.h"
#include "audio/wrz_player.h"
#include "audio/wrz_sequence.h"
#include "support/audio_payloads.h"

namespace {

volatile uint32_t g_sink;

// Made once: the fixtures' specs, the payload's storage and the players, which start() resets
// whole.
std::vector<uint8_t>& payload_store() {
    static std::vector<uint8_t> payload;
    return payload;
}

void play_wrz(uint8_t selector, const uint8_t* data, size_t size) {
    static const wrz_sequence_spec square = wrz_square_song(), adpcm = wrz_adpcm_loop_song();
    static orvane_wrz_player* const player = new orvane_wrz_player;
    std::vector<uint8_t>& payload = payload_store();
    if (selector & 1) {
        if (size == 0) return;
        wrz_sequence_spec spec = (selector & 2) ? adpcm : square;
        spec.events.assign(data, data + size);
        payload = wrz_write_sequence(spec);
    } else {
        payload.assign(data, data + size);
    }
    orvane_wrz_sequence view{};
    if (orvane_wrz_sequence_open(&view, payload.data(), payload.size()) != 0) return;
    orvane_wrz_player_start(player, &view);
    int16_t frame[2 * ORVANE_WRZ_FRAME] = {};
    for (int i = 0; i < 60; ++i) g_sink = g_sink + orvane_wrz_player_mix(player, frame);
    g_sink = g_sink + static_cast<uint16_t>(frame[0]);
}

void play_t7q(uint8_t selector, const uint8_t* data, size_t size) {
    static const t7q_sequence_spec song = t7q_two_channel_song();
    static orvane_t7q_player* const player = new orvane_t7q_player;
    std::vector<uint8_t>& payload = payload_store();
    if (selector & 1) {
        if (size == 0) return;
        t7q_sequence_spec spec = song;
        spec.script.assign(data, data + size);
        payload = t7q_write_sequence(spec);
    } else {
        payload.assign(data, data + size);
    }
    orvane_t7q_sequence view{};
    if (orvane_t7q_sequence_open(&view, payload.data(), payload.size()) != 0) return;
    if (selector & 2) {
        // A refused effect leaves the player as it was: a stopped player, as a fresh one would be.
        if (orvane_t7q_player_start_effect(player, &view, (selector >> 4) & 7, selector & 0x7F) != ORVANE_T7Q_OK)
            orvane_t7q_player_stop(player);
    } else {
        orvane_t7q_player_start(player, &view);
    }
    int16_t frame[2 * ORVANE_T7Q_FRAME] = {};
    for (int i = 0; i < 60; ++i) g_sink = g_sink + orvane_t7q_player_mix(player, frame);
    g_sink = g_sink + static_cast<uint16_t>(frame[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 4)
        play_t7q(data[0], data + 1, size - 1);
    else
        play_wrz(data[0], data + 1, size - 1);
    return 0;
}
