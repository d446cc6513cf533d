// Frames of a 16-track base-game song keeping 12 PCM channels and the 4 tone channels busy:
// microseconds per frame and the share of one 1/60 s game tick.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "audio/song_runtime.h"
#include "support/audio_payloads.h"
#include "support/bench_short.h"

namespace {

// Builds a looping song, its voice bank, samples and tuning in memory, opens them, and times a
// song runtime rendering it. One frame is rendered before the clock starts, so the notes are
// already sounding when the busy channels are counted and the timing begins.
const int kFrames = bench_count(6000, 200);

// Tracks 0 to 11 share voice 0 and play keys 48 to 59, one each. Tracks 12 to 15 take voices 1 to
// 4, all on key 60. These numbers are positions in the bank built in main, so the two orders must
// change together.
audio_sequence_spec busy_song() {
    audio_event_writer w;
    uint32_t marks[16];
    for (uint8_t t = 0; t < 16; ++t) {
        const uint16_t voice = t < 12 ? 0 : static_cast<uint16_t>(t - 11);  // PCM, square 1, square 2, wave, noise
        w.voice(t, 0, voice);
        // The marker follows the voice event, so the jump at 32 returns to the note without
        // setting the voice again.
        marks[t] = w.marker(t, 0);
        w.note(t, 0, static_cast<uint8_t>(t < 12 ? 48 + t : 60), 110, 30);
        // Track 0 gets 0 and track 15 gets 120.
        w.control(t, 0, 7, static_cast<uint16_t>(8 * t));  // spread the pans
    }
    for (uint8_t t = 0; t < 16; ++t) w.jump(t, 32, marks[t]);
    audio_sequence_spec s;
    s.track_count = 16;
    s.events = w.events;
    return s;
}

}  // namespace

int main() {
    const std::vector<uint8_t> sequence_bytes = audio_write_sequence(busy_song());
    const std::vector<uint8_t> bank_bytes = audio_write_bank(
        AUDIO_FIXTURE_BANK, {audio_pcm_voice(AUDIO_FIXTURE_PCM_SAMPLE), audio_square_voice(1, 2),
                             audio_square_voice(2, 1), audio_wave_voice(AUDIO_FIXTURE_WAVE_SAMPLE), audio_noise_voice(0)});
    const std::vector<uint8_t> pcm_bytes = audio_fixture_pcm_sample();
    const std::vector<uint8_t> wave_bytes = audio_fixture_wave_sample();
    const std::vector<uint8_t> tables = audio_tuning_table_bytes(audio_standard_tuning());

    orvane_audio_sequence sequence{};
    orvane_audio_voice_bank bank{};
    // Slot 0 holds the PCM sample and slot 1 the wave sample; the runtime init is told there are
    // two.
    orvane_audio_sample samples[2]{};
    orvane_audio_tuning tuning{};
    // Stops at the first section that fails. The first four calls return 0 on success, but the
    // tuning call returns nonzero, hence its negation.
    if (orvane_audio_sequence_open(&sequence, sequence_bytes.data(), sequence_bytes.size()) != 0 ||
        orvane_audio_voice_bank_open(&bank, bank_bytes.data(), bank_bytes.size()) != 0 ||
        orvane_audio_sample_open(&samples[0], pcm_bytes.data(), pcm_bytes.size()) != 0 ||
        orvane_audio_sample_open(&samples[1], wave_bytes.data(), wave_bytes.size()) != 0 ||
        !orvane_audio_tuning_open(&tuning, tables.data(), tables.size())) {
        std::fprintf(stderr, "audio bench: the song's sections did not open\n");
        return 1;
    }
    // Static storage keeps the runtime off the stack and starts it zeroed.
    static orvane_audio_song_runtime runtime;
    if (orvane_audio_song_runtime_init(&runtime, &sequence, &bank, samples, 2) != 0) {
        std::fprintf(stderr, "audio bench: the runtime did not start\n");
        return 1;
    }
    // Set after init and before the first render, which starts notes. The tone side holds a
    // pointer to the local tuning, so that must stay in scope while frames are rendered.
    runtime.own_pcm.tuning = tuning.frequency;
    runtime.own_psg.tuning = &tuning;

    int16_t frame[352];
    orvane_audio_song_runtime_render_frame(&runtime, frame);  // the first notes start
    // A snapshot after one frame, not an average over the run.
    uint32_t pcm_busy = 0, psg_busy = 0;
    for (const auto& ch : runtime.own_pcm.channels) pcm_busy += ch.active;
    for (const auto& ch : runtime.own_psg.channels) psg_busy += ch.active;

    uint32_t check = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (orvane_audio_song_runtime_render_frame(&runtime, frame) != 0) {
            std::fprintf(stderr, "audio bench: render failed: %s\n", orvane_audio_runtime_status_name(runtime.status));
            return 1;
        }
        // XOR ignores the order of frames, and two frames with equal checksums cancel out. The
        // checksum is computed inside the timed loop and counts towards the figure.
        check ^= orvane_audio_pcm_checksum(frame, 352);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double micros = seconds * 1e6 / kFrames;
    // The note count is read from the runtime at the end, so it also takes in the notes of the
    // untimed first frame.
    std::printf("audio song frames: %d frames, %u PCM and %u tone channels busy, 16 tracks, %u notes started\n",
                kFrames, pcm_busy, psg_busy, runtime.notes_started);
    std::printf("  %.2f us per frame, %.3f%% of a 1/60 s tick (checksum %08X)\n", micros, micros / (1e6 / 60) * 100,
                check);
    return 0;
}
