// Fuzzed sequence payloads of the second game ("TOVANSQ1") and the third ("TOVAT7QS"): every
// payload that opens plays 60 frames. The selector byte picks the container and whether the
// fuzzed bytes are a whole payload or the event stream / script of a valid fixture, so the
// players' own checks are reached as often as the containers'.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/t7q_player.h"
#include "audio/t7q_sequence.h"
#include "audio/wrz_player.h"
#include "audio/wrz_sequence.h"
#include "support/audio_payloads.h"

namespace {

volatile uint32_t g_sink;

void play_wrz(uint8_t selector, const uint8_t* data, size_t size) {
    std::vector<uint8_t> payload;
    if (selector & 1) {
        wrz_sequence_spec spec = (selector & 2) ? wrz_adpcm_loop_song() : wrz_square_song();
        spec.events.assign(data, data + size);
        if (spec.events.empty()) return;
        payload = wrz_write_sequence(spec);
    } else {
        payload.assign(data, data + size);
    }
    orvane_wrz_sequence view{};
    if (orvane_wrz_sequence_open(&view, payload.data(), payload.size()) != 0) return;
    auto player = std::make_unique<orvane_wrz_player>();
    orvane_wrz_player_start(player.get(), &view);
    int16_t frame[2 * ORVANE_WRZ_FRAME] = {};
    for (int i = 0; i < 60; ++i) g_sink = g_sink + orvane_wrz_player_mix(player.get(), frame);
    g_sink = g_sink + static_cast<uint16_t>(frame[0]);
}

void play_t7q(uint8_t selector, const uint8_t* data, size_t size) {
    std::vector<uint8_t> payload;
    if (selector & 1) {
        t7q_sequence_spec spec = t7q_two_channel_song();
        spec.script.assign(data, data + size);
        if (spec.script.empty()) return;
        payload = t7q_write_sequence(spec);
    } else {
        payload.assign(data, data + size);
    }
    orvane_t7q_sequence view{};
    if (orvane_t7q_sequence_open(&view, payload.data(), payload.size()) != 0) return;
    auto player = std::make_unique<orvane_t7q_player>();
    if (selector & 2)
        orvane_t7q_player_start_effect(player.get(), &view, (selector >> 4) & 7, selector & 0x7F);
    else
        orvane_t7q_player_start(player.get(), &view);
    int16_t frame[2 * ORVANE_T7Q_FRAME] = {};
    for (int i = 0; i < 60; ++i) g_sink = g_sink + orvane_t7q_player_mix(player.get(), frame);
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
