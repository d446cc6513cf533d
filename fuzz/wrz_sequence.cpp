// Fuzzed second-game sequence payloads: every payload that opens plays 60 frames. With the
// selector's bit the fuzzed bytes become the event stream of a valid fixture, so the player's
// stream checks are reached as often as the container's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/wrz_player.h"
#include "audio/wrz_sequence.h"
#include "support/audio_payloads.h"

namespace {
volatile uint32_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> payload;
    if (data[0] & 1) {
        wrz_sequence_spec spec = (data[0] & 2) ? wrz_adpcm_loop_song() : wrz_square_song();
        spec.events.assign(data + 1, data + size);
        if (spec.events.empty()) return 0;
        payload = wrz_write_sequence(spec);
    } else {
        payload.assign(data + 1, data + size);
    }
    orvane_wrz_sequence view{};
    if (orvane_wrz_sequence_open(&view, payload.data(), payload.size()) != 0) return 0;
    auto player = std::make_unique<orvane_wrz_player>();
    orvane_wrz_player_start(player.get(), &view);
    int16_t frame[2 * ORVANE_WRZ_FRAME] = {};
    for (int i = 0; i < 60; ++i) g_sink = g_sink + orvane_wrz_player_mix(player.get(), frame);
    g_sink = g_sink + static_cast<uint16_t>(frame[0]);
    return 0;
}
