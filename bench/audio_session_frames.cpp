// Frames of the whole audio session through the director with all eleven players busy: base-game
// songs on players 0 to 6, second-game squares on 7 and 8, third-game sequences on 9 and 10
// (menus.pack's songs, built in memory). Prints microseconds per frame and the share of one
// 1/60 s game tick.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/route_audio.h"
#include "support/bench_short.h"
#include "support/menus_pack.h"

namespace {

// Starts one song on each of the eleven players, then times kFrames calls that each produce one
// mixed frame. Every sample is folded into a check value that is printed with the timing. The
// session must be initialised before the play commands, and these must all succeed before the
// clock starts.
const int kFrames = bench_count(3000, 100);

}  // namespace

int main() {
    const std::vector<uint8_t> image = menus_pack_image();
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(image.data(), image.size(), &pack) != 0) {
        std::fprintf(stderr, "audio session bench: menus.pack did not open\n");
        return 1;
    }
    // Held by a raw pointer, so every return from here on frees it by hand.
    route_audio* audio = static_cast<route_audio*>(std::calloc(1, sizeof(route_audio)));
    // The null test comes first and stops the session init from touching a failed allocation;
    // freeing null in the branch below does nothing.
    if (audio == nullptr || orvane_audio_session_init(&audio->session, &pack) != 0) {
        std::fprintf(stderr, "audio session bench: the session did not start\n");
        std::free(audio);
        return 1;
    }
    const uint16_t songs[11] = {MENUS_PACK_SONG_PCM_LOOP, MENUS_PACK_SONG_PCM_LOOP, MENUS_PACK_SONG_PCM_LOOP,
                                MENUS_PACK_SONG_FINISH_LOOP, MENUS_PACK_SONG_FINISH_LOOP, MENUS_PACK_SONG_TONE,
                                MENUS_PACK_SONG_PCM_LOOP, MENUS_PACK_SONG_SQUARE_2ND, MENUS_PACK_SONG_SQUARE_2ND,
                                MENUS_PACK_SONG_T7Q, MENUS_PACK_SONG_T7Q};
    // The array index is the player number, so the order of songs decides which player gets which.
    for (uint8_t p = 0; p < 11; ++p) {
        if (!route_audio_apply(audio, 0, ORVANE_AUDIO_OP_PLAY, p, songs[p])) {
            std::free(audio);
            return 1;
        }
    }

    uint64_t check = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (!route_audio_submit_frame(audio)) {
            std::free(audio);
            return 1;
        }
        // Order matters in this sum: samples 1, 2 give 33 but 2, 1 give 63. The cast turns -1 into
        // 65535, and overflow wraps in 64 bits. The fold runs inside the timed loop, so its cost
        // is part of the figure.
        for (const int16_t v : audio->frame) check = check * 31 + static_cast<uint16_t>(v);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double micros = seconds * 1e6 / kFrames;
    uint32_t playing = 0;
    // Counted after the last frame; fewer than 11 means the load had thinned out by the end.
    for (uint32_t p = 0; p < 11; ++p) playing += orvane_audio_session_player_playing(&audio->session, p) ? 1 : 0;
    std::printf("audio session frames: %d frames, 11 players (7 base-game, 2 second-game, 2 third-game), %u still "
                "playing\n",
                kFrames, playing);
    // A tick is about 16,667 us, so 100 us per frame prints as 0.600%.
    std::printf("  %.2f us per frame, %.3f%% of a 1/60 s tick (check %016llX)\n", micros, micros / (1e6 / 60) * 100,
                static_cast<unsigned long long>(check));
    std::free(audio);
    return 0;
}
