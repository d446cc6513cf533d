// Fuzzed sequence, voice bank and sample payloads through their readers; when all three open,
// a song runtime plays them for 60 frames through both mixers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/song_runtime.h"
#include "audio/song_sections.h"
#include "base/payload_bytes.h"
#include "support/audio_payloads.h"
#include "support/le_bytes.h"

namespace {

// Splits an input into a selector byte, two 16-bit lengths and three payloads: sequence, bank and
// sample. Selector bit 0x40 XORs each payload into a fixture built once per process, with bit 0
// choosing the fixture sequence, and bit 0x80 then patches the size fields. Each reader runs
// whatever the others return, but playback needs all three. Results are folded into this volatile,
// so the compiler cannot drop the final store.
volatile uint32_t g_sink;

struct bases {
    std::vector<uint8_t> sequences[2];
    std::vector<uint8_t> bank;
    std::vector<uint8_t> sample;
    orvane_audio_tuning tuning{};
};

const bases& fixture() {
    static const bases b = [] {
        bases out;
        out.sequences[0] = audio_write_sequence(audio_square_song());
        out.sequences[1] = audio_write_sequence(audio_pcm_loop_song());
        out.bank = audio_fixture_bank();
        out.sample = audio_fixture_pcm_sample();
        const std::vector<uint8_t> tables = audio_tuning_table_bytes(audio_standard_tuning());
        orvane_audio_tuning_open(&out.tuning, tables.data(), tables.size());
        return out;
    }();
    return b;
}

// Random bytes rarely meet the exact-size rules: with the selector's bit, the size fields are
// patched to the payload's real size before reading.
void repair(std::vector<uint8_t>& p, uint32_t header, uint32_t total_at) {
    // A payload shorter than its header may have no room for the patched words, and a size above
    // 32 bits would not fit the field, so both stay unpatched.
    if (p.size() < header || p.size() > 0xFFFFFFFFu) return;
    le_put32(p, total_at, static_cast<uint32_t>(p.size()));
    // Only the sequence call passes 32. Its count is rounded down to whole 16-byte units: 100
    // bytes give (100 - 32) / 16 = 4, while the total still says 100.
    if (header == 32) {
        le_put32(p, 24, 32);
        le_put32(p, 20, static_cast<uint32_t>((p.size() - 32) / 16));
    }
}

// Either the fuzzer's bytes as they are, or a fixture payload with those bytes XORed in.
std::vector<uint8_t> payload(const uint8_t* data, size_t size, const std::vector<uint8_t>* base) {
    if (base == nullptr) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> p = *base;
    // Input beyond the fixture's end is XORed with zeros and so arrives unchanged; a shorter input
    // leaves the fixture's tail as it was.
    if (size > p.size()) p.resize(size, 0);
    for (size_t i = 0; i < size; ++i) p[i] ^= data[i];
    return p;
}

void play(const orvane_audio_sequence& sequence, const orvane_audio_voice_bank& bank,
          const orvane_audio_sample& sample, const orvane_audio_tuning& tuning, uint8_t selector) {
    // Static storage carries over from one input to the next, so init must succeed before anything
    // else touches it.
    static orvane_audio_song_runtime runtime;
    const orvane_audio_sample samples[2] = {sample, sample};
    if (orvane_audio_song_runtime_init(&runtime, &sequence, &bank, samples, 2) != 0) return;
    runtime.own_pcm.tuning = tuning.frequency;
    runtime.own_psg.tuning = &tuning;
    // Ranges from 64 to 64 + 255 * 4 = 1084, so the cast loses nothing.
    runtime.tempo_scale = static_cast<uint16_t>(64u + selector * 4u);
    int16_t frame[352];
    uint32_t acc = 0;
    for (int i = 0; i < 60; ++i) {
        // Halfway through, the controls change while the song is running; the multiplication
        // repeats the selector in both bytes, so 0x41 becomes 0x4141.
        if (i == 30) orvane_audio_song_runtime_control(&runtime, static_cast<uint16_t>(selector * 0x0101u), 700, -300);
        acc ^= orvane_audio_song_runtime_render_frame(&runtime, frame);
        acc ^= orvane_audio_pcm_checksum(frame, 352);
    }
    acc ^= orvane_audio_sequence_player_checksum(&runtime.player);
    orvane_audio_song_runtime_stop(&runtime);
    g_sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t selector = data[0];
    const size_t first = orvane_le16(data + 1);
    const size_t second = orvane_le16(data + 3);
    data += 5;
    size -= 5;
    // Lengths are clamped to what is left: with 10 payload bytes and lengths 6 and 9, the sequence
    // gets 6, the bank 4 and the sample none.
    const size_t a = first < size ? first : size;
    const size_t b = second < size - a ? second : size - a;
    const bases& f = fixture();
    const bool on_fixture = (selector & 0x40) != 0;

    std::vector<uint8_t> seq = payload(data, a, on_fixture ? &f.sequences[selector & 1] : nullptr);
    std::vector<uint8_t> bank_bytes = payload(data + a, b, on_fixture ? &f.bank : nullptr);
    std::vector<uint8_t> sample_bytes = payload(data + a + b, size - a - b, on_fixture ? &f.sample : nullptr);
    if (selector & 0x80) {
        repair(seq, 32, 28);
        repair(bank_bytes, 40, 28);
        repair(sample_bytes, 40, 32);
    }

    orvane_audio_sequence sequence{};
    orvane_audio_voice_bank bank{};
    orvane_audio_sample sample{};
    const bool sequence_ok = orvane_audio_sequence_open(&sequence, seq.data(), seq.size()) == 0;
    const bool bank_ok = orvane_audio_voice_bank_open(&bank, bank_bytes.data(), bank_bytes.size()) == 0;
    const bool sample_ok = orvane_audio_sample_open(&sample, sample_bytes.data(), sample_bytes.size()) == 0;
    uint32_t acc = 0;
    if (bank_ok) {
        for (uint32_t key = 0; key < 128; key += 7) {
            orvane_audio_voice voice{};
            uint32_t index = 0;
            // The modulus is one more than the voice count, so the index can also fall just past
            // the last voice, and an empty bank does not divide by zero.
            acc += orvane_audio_voice_bank_resolve(&bank, selector % (bank.voice_count + 1u), key, &voice, &index);
        }
    }
    g_sink = acc;
    if (sequence_ok && bank_ok && sample_ok) play(sequence, bank, sample, f.tuning, selector);
    return 0;
}
