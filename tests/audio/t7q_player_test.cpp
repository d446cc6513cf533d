#include "audio/t7q_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "support/audio_payloads.h"

namespace {

// A script with named labels; ref() leaves a big-endian u16 to be filled with a label's position.
struct script {
    std::vector<uint8_t> bytes;
    std::map<std::string, uint16_t> labels;
    std::vector<std::pair<size_t, std::string>> refs;

    script& op(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    script& at(const std::string& name) {
        labels[name] = static_cast<uint16_t>(bytes.size());
        return *this;
    }
    script& ref(const std::string& name) {
        refs.emplace_back(bytes.size(), name);
        return op({0, 0});
    }
    std::vector<uint8_t> done() const {
        std::vector<uint8_t> out = bytes;
        for (const auto& [where, name] : refs) {
            const uint16_t v = labels.at(name);
            out[where] = static_cast<uint8_t>(v >> 8);
            out[where + 1] = static_cast<uint8_t>(v);
        }
        return out;
    }
};

// The sequence part every test script starts with: enable channels 0 and 1, full volume, start
// channel 0 at "c0", then wait for ever.
script sequence_start(std::initializer_list<uint8_t> extra = {}) {
    script s;
    s.op({0xD7, 0x00, 0x03, 0xDB, 0x7F}).op(extra).op({0x90}).ref("c0");
    s.at("idle").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("idle");
    return s;
}

struct rig {
    std::vector<uint8_t> bytes;
    orvane_t7q_sequence view{};
    std::unique_ptr<orvane_t7q_player> player = std::make_unique<orvane_t7q_player>();
    std::vector<int16_t> frame = std::vector<int16_t>(2 * ORVANE_T7Q_FRAME, 0);

    explicit rig(const t7q_sequence_spec& spec) : bytes(t7q_write_sequence(spec)) {
        EXPECT_EQ(orvane_t7q_sequence_open(&view, bytes.data(), bytes.size()), 0u);
        orvane_t7q_player_start(player.get(), &view);
    }
    orvane_t7q_player& p() { return *player; }
    uint32_t mix(int16_t fill = 0) {
        std::fill(frame.begin(), frame.end(), fill);
        return orvane_t7q_player_mix(player.get(), frame.data());
    }
};

t7q_sequence_spec with_script(const script& s) {
    t7q_sequence_spec spec = t7q_two_channel_song();
    spec.script = s.done();
    return spec;
}

// A channel 0 that sets instrument i and starts layer 0 at "l0".
script& channel_with_layer(script& s, uint8_t instrument, std::initializer_list<uint8_t> channel_extra = {}) {
    s.at("c0").op({0xC1, instrument}).op(channel_extra).op({0x90}).ref("l0");
    s.at("c0idle").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("c0idle");
    return s;
}

int slot_of(orvane_t7q_player& p, int layer) {
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i)
        if (p.slots[i].parent == layer) return i;
    return -1;
}

}  // namespace

TEST(T7qPlayer, StartEffectStopAndArguments) {
    rig r(t7q_two_channel_song());
    orvane_t7q_player& p = r.p();
    EXPECT_EQ(p.tempo, 5760);
    EXPECT_EQ(p.tempo_rate, 256);
    EXPECT_EQ(p.gain, 256);
    EXPECT_EQ(p.mute_behaviour, 0xE0);
    EXPECT_EQ(p.fade_state, 1);
    EXPECT_EQ(p.effect_channel, 255);
    EXPECT_EQ(p.up_counter, 24u);
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i) {
        EXPECT_EQ(p.slots[i].order_key, i + 1);
        EXPECT_EQ(p.slots[i].parent, -1);
        EXPECT_EQ(p.slots[i].pool_state, 0);
    }
    EXPECT_EQ(orvane_t7q_player_playing(&p), 1);

    EXPECT_EQ(orvane_t7q_player_mix(nullptr, r.frame.data()), 1u);
    EXPECT_EQ(orvane_t7q_player_mix(r.player.get(), nullptr), 1u);
    p.paused = 1;
    EXPECT_EQ(r.mix(7), 0u);
    EXPECT_EQ(p.position, 0u);  // paused: nothing ran, nothing added
    EXPECT_EQ(r.frame[0], 7);
    p.paused = 0;

    struct effect_case {
        uint32_t effect;
        uint32_t parameter;
        uint32_t expected;
    };
    for (const effect_case& c : {effect_case{0, 0, 0}, {0, 127, 0}, {0, 128, 1}, {8, 0, 1}, {1, 0, 1}}) {
        EXPECT_EQ(orvane_t7q_player_start_effect(r.player.get(), &r.view, c.effect, c.parameter), c.expected)
            << c.effect << " " << c.parameter;
    }
    EXPECT_EQ(orvane_t7q_player_start_effect(nullptr, &r.view, 0, 0), 1u);
    EXPECT_EQ(orvane_t7q_player_start_effect(r.player.get(), nullptr, 0, 0), 1u);
    orvane_t7q_player_start_effect(r.player.get(), &r.view, 0, 9);
    EXPECT_EQ(p.effect_channel, 1);
    EXPECT_EQ(p.effect_parameter, 9);
    EXPECT_EQ(p.effect_pending, 1);

    orvane_t7q_player_stop(r.player.get());
    EXPECT_EQ(orvane_t7q_player_playing(&p), 0);
    EXPECT_EQ(p.tempo, 5760);  // stop keeps every other field
    EXPECT_EQ(r.mix(), 0u);
    orvane_t7q_player_stop(nullptr);
    EXPECT_EQ(orvane_t7q_player_playing(nullptr), 0);
    orvane_t7q_sequence empty{};
    orvane_t7q_player_start(r.player.get(), &empty);  // no payload: nothing happens
    EXPECT_EQ(p.sounding, 0);
}

TEST(T7qPlayer, SequenceLoopsTempoAndReadsPastTheScript) {
    struct run {
        std::string name;
        std::vector<uint8_t> script;
        uint32_t status;
        std::function<void(const orvane_t7q_player&)> check;
    };
    auto with_wait = [&](std::vector<uint8_t> s) {
        s.insert(s.end(), {0xFD, 0x7F, 0xFB, 0x00, 0x00});
        return s;
    };
    const std::vector<run> runs = {
        {"loop 3", with_wait({0xF8, 3, 0xC8, 1, 0xF7}), 0, [](const auto& p) { EXPECT_EQ(p.value, -3); }},
        {"loop 0 runs 256 times", with_wait({0xF8, 0, 0xC8, 1, 0xF7}), 0, [](const auto& p) { EXPECT_EQ(p.value, -256); }},
        {"tempo 0x78", with_wait({0xDD, 0x78}), 0, [](const auto& p) { EXPECT_EQ(p.tempo, 5760); }},
        {"tempo +127 clamps", with_wait({0xDD, 0x78, 0xDC, 0x7F}), 0, [](const auto& p) { EXPECT_EQ(p.tempo, 10770); }},
        {"tempo -128 clamps", with_wait({0xDD, 0x78, 0xDC, 0x80}), 0, [](const auto& p) { EXPECT_EQ(p.tempo, 1); }},
        {"variation round trip", with_wait({0xCC, 9, 0x70, 0xCC, 20, 0x50}), 0,
         [](const auto& p) {
             EXPECT_EQ(p.variation, 9);
             EXPECT_EQ(p.value, 11);
         }},
        {"byte past the end", {0xCC}, 4, [](const auto& p) {
             EXPECT_EQ(p.value, 255);
             EXPECT_EQ(p.error_position, 0u);
         }},
        {"variable past the end", {0xCC, 0, 0xFD}, 4, [](const auto& p) {
             EXPECT_EQ(p.sequence_delay, 0x7FFF);
             EXPECT_EQ(p.error_position, 2u);
         }},
        {"variable's second byte past the end", {0xFD, 0x85}, 4, [](const auto& p) { EXPECT_EQ(p.sequence_delay, 0x05FF); }},
        {"u16's missing byte", {0xFB, 0x12}, 4, [](const auto& p) { EXPECT_EQ(p.position, 0x12FFu); }},
        {"loop end on an empty stack", {0xF7}, 3, nullptr},
        {"five loops deep", {0xF8, 2, 0xF8, 2, 0xF8, 2, 0xF8, 2, 0xF8, 2}, 5, [](const auto& p) {
             EXPECT_EQ(p.stack_depth, 4);
             EXPECT_EQ(p.error_position, 8u);
         }},
        {"a call with a full stack still jumps", {0xFC, 0, 3, 0xFC, 0, 6, 0xFC, 0, 9, 0xFC, 0, 12, 0xFC, 0, 20}, 5, [](const auto& p) { EXPECT_EQ(p.position, 20u); }},
        {"a script that never waits", {0xFB, 0, 0}, 5, nullptr},
        {"end disables and stops", {0xD7, 0xFF, 0xFF, 0xFF}, 0, [](const auto& p) {
             EXPECT_EQ(p.playing, 0);
             for (const auto& c : p.channels) EXPECT_EQ(c.enabled, 0);
         }},
    };
    for (const run& c : runs) {
        t7q_sequence_spec spec = t7q_two_channel_song();
        spec.script = c.script;
        rig r(spec);
        EXPECT_EQ(r.mix(), c.status) << c.name;
        EXPECT_EQ(r.mix(), c.status) << c.name << " (sticky)";
        EXPECT_EQ(r.p().status, c.status) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(r.p().playing, 0) << c.name;
        }
        if (c.check) c.check(r.p());
    }
    EXPECT_STREQ(orvane_t7q_status_name(5), "runaway script");
}

TEST(T7qPlayer, ChannelPortsPatchesAndErrors) {
    // Ports: 0x85 reads port 5 and keeps it; 0x82 reads port 2 and resets it.
    script s = sequence_start();
    s.at("c0").op({0xCC, 7, 0x75, 0x72, 0xCC, 0, 0x85, 0x30, 6, 0xCC, 0, 0x82, 0x31, 1});
    s.at("w").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("w");
    rig ports(with_script(s));
    ports.mix();
    const orvane_t7q_channel& c0 = ports.p().channels[0];
    EXPECT_EQ(c0.ports[5], 7);
    EXPECT_EQ(c0.ports[2], -1);
    EXPECT_EQ(c0.ports[6], 7);                     // the value 0x85 read
    EXPECT_EQ(ports.p().channels[1].ports[1], 7);  // and the value 0x82 read, written to channel 1

    // 64 patches are kept (the last one replacing an earlier one's byte), a 65th is runaway.
    script many = sequence_start();
    many.at("c0");
    for (int i = 0; i < 64; ++i) many.op({0xC7, static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i)});
    many.op({0xC7, 0xAA, 0, 5});
    many.op({0xFE, 0xC7, 1, 0, 64});
    rig patches(with_script(many));
    EXPECT_EQ(patches.mix(), 0u);
    EXPECT_EQ(patches.p().patch_count, 64);
    EXPECT_EQ(patches.p().patches[5].value, 0xAA);
    uint32_t status = 0;
    for (int i = 0; i < 3 && status == 0; ++i) status = patches.mix();
    EXPECT_EQ(status, 5u);
    EXPECT_STREQ(orvane_t7q_status_name(status), "runaway script");

    struct bad {
        std::string name;
        std::initializer_list<uint8_t> channel;
        uint32_t status;
    };
    for (const bad& b : {bad{"0xC0", {0xC0}, 3}, bad{"bank 1", {0xC6, 1}, 3}, bad{"0xEB bank 2", {0xEB, 2, 0}, 3},
                         bad{"break on an empty stack", {0xF6}, 3}, bad{"patch beyond the script", {0xC7, 0, 0xFF, 0xF0}, 4},
                         bad{"dynamic table beyond the script", {0xC2, 0xFF, 0x00, 0xCC, 1, 0x90 + 0x20, 0, 0}, 4}}) {
        script e = sequence_start();
        e.at("c0").op(b.channel).op({0xFD, 0xFF, 0xFF});
        rig r(with_script(e));
        EXPECT_EQ(r.mix(), b.status) << b.name;
    }
}

TEST(T7qPlayer, NotesKeysGateAndFrequency) {
    // Instrument 0 (tuning 1.0 here) on layer 0; the channel transposes by 64 so the six-bit
    // notes reach keys 116 and 117; a third note at key 39 plays at frequency 1.0.
    script s = sequence_start();
    channel_with_layer(s, 0x00, {0xDB, 64});
    s.at("l0").op({0xC1, 0x7F, 0x34, 20, 0x35, 20, 0xC2, 0xC0 + 0, 0x27, 0x7F, 0xFF});
    t7q_sequence_spec spec = with_script(s);
    spec.instruments[0].normal.tuning = 1.0f;
    rig r(spec);
    r.p().tempo = 3600;  // one script tick per frame, in the frame's third part
    const orvane_t7q_layer& l = r.p().channels[0].layers[0];
    r.mix();
    const float key116 = l.frequency_scale;
    EXPECT_FLOAT_EQ(key116, exp2f(77.0f / 12.0f));
    for (int i = 0; i < 20; ++i) r.mix();
    const float key117 = l.frequency_scale;
    // Key 117 sounds an octave lower than one semitone above key 116.
    EXPECT_FLOAT_EQ(key117, key116 * exp2f(1.0f / 12.0f) / 2.0f);
    for (int i = 0; i < 20; ++i) r.mix();
    EXPECT_FLOAT_EQ(l.frequency_scale, 1.0f);  // transposed back by -64: key 39
    r.mix();
    const int slot = slot_of(r.p(), 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(r.p().slots[slot].step, 167081u);  // trunc(2.5494673 x 65536)

    // Gate 0x80 with delay 10: the note is released when 5 ticks remain.
    script g = sequence_start();
    channel_with_layer(g, 0x83);
    g.at("l0").op({0xC1, 0x7F, 0xC9, 0x80, 0x27, 10, 0xC0, 0x7F});
    rig gate(with_script(g));
    gate.p().tempo = 3600;
    const orvane_t7q_layer& gl = gate.p().channels[0].layers[0];
    gate.mix();
    ASSERT_EQ(gl.delay, 10);
    ASSERT_GE(gl.note, 0);
    const int held = gl.note;
    for (int tick = 1; tick <= 5; ++tick) {
        gate.mix();
        EXPECT_EQ(gl.delay, 10 - tick);
        EXPECT_EQ(gl.released_early, tick == 5 ? 1 : 0) << tick;
    }
    EXPECT_EQ(gl.note, -1);
    EXPECT_EQ(gate.p().slots[held].pool_state, 2);
    EXPECT_EQ(gate.p().slots[held].priority, 1);
}

TEST(T7qPlayer, PartsPanGainAndReverb) {
    // A square note starts at the first script tick: with tempo 5760 that falls in the second
    // part (sample 58), with tempo 3600 in the third (sample 117).
    for (const auto& [tempo, first] : {std::pair<uint16_t, int>{5760, 58}, {3600, 117}}) {
        script s = sequence_start();
        channel_with_layer(s, 0x83);
        s.at("l0").op({0xC1, 0x7F, 0x27, 0x7F, 0xFF});
        rig r(with_script(s));
        r.p().tempo = tempo;
        r.mix();
        // The note's first output sample is its interpolation from 0; the square's top follows.
        for (int i = 0; i <= first; ++i) ASSERT_EQ(r.frame[2 * i], 0) << tempo << " " << i;
        EXPECT_GT(r.frame[2 * (first + 1)], 0) << tempo;
    }

    // Pan 0 silences the right side, 127 the left, 64 gives both about 0.7 of full.
    for (uint8_t pan : {0, 127, 64}) {
        script s = sequence_start();
        channel_with_layer(s, 0x83, {0xDD, pan});
        s.at("l0").op({0xC1, 0x7F, 0x27, 0x7F, 0xFF});
        rig r(with_script(s));
        bool left = false;
        bool right = false;
        for (int f = 0; f < 4; ++f) {
            r.mix();
            for (int i = 0; i < ORVANE_T7Q_FRAME; ++i) {
                left = left || r.frame[2 * i] != 0;
                right = right || r.frame[2 * i + 1] != 0;
            }
        }
        const orvane_t7q_slot& slot = r.p().slots[slot_of(r.p(), 0)];
        EXPECT_EQ(left, pan != 127) << int{pan};
        EXPECT_EQ(right, pan != 0) << int{pan};
        if (pan == 64) {
            const float full = slot.envelope_current * 4096.0f * 16.0f;
            EXPECT_NEAR(slot.new_left / full, 0.7, 0.02);
            EXPECT_NEAR(slot.new_right / full, 0.7, 0.02);
        }
    }

    // Gain 512 doubles the contribution before clamping.
    script s = sequence_start();
    channel_with_layer(s, 0x83);
    s.at("l0").op({0xC1, 0x40, 0x27, 0x7F, 0xFF});  // quiet enough that doubling stays in range
    rig unity(with_script(s));
    rig doubled(with_script(s));
    rig clamped(with_script(s));
    doubled.p().gain = 512;
    clamped.p().gain = 512;
    for (int f = 0; f < 3; ++f) {
        unity.mix();
        doubled.mix();
        clamped.mix(30000);
        for (int i = 0; i < 2 * ORVANE_T7Q_FRAME; ++i) {
            ASSERT_EQ(doubled.frame[i], 2 * unity.frame[i]) << f << " " << i;
            const int sum = 30000 + 2 * unity.frame[i];
            ASSERT_EQ(clamped.frame[i], sum > 32767 ? 32767 : sum) << f << " " << i;
        }
    }

    // The reverb line gives a sample back 1004 samples later, then again at 0.625 of it.
    script quiet;
    quiet.at("w").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("w");
    rig echo(with_script(quiet));
    echo.p().reverb_line[0][0] = 1000;
    echo.p().reverb_line[0][1] = -1000;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    for (int f = 0; f < 13; ++f) {
        echo.mix();
        for (int i = 0; i < ORVANE_T7Q_FRAME; ++i) {
            left.push_back(echo.frame[2 * i]);
            right.push_back(echo.frame[2 * i + 1]);
        }
    }
    for (size_t i = 0; i < left.size(); ++i) {
        const int expected = i == 0 ? 1000 : i == 1004 ? 625
                                         : i == 2008   ? 390
                                                       : 0;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], -expected) << i;
    }
}

TEST(T7qPlayer, EnvelopeSteps) {
    // One script tick per part (tempo 10770), so a note begins in the first part and its
    // envelope runs once a part: three updates a frame.
    struct run {
        std::vector<std::pair<int16_t, int16_t>> entries;
        int frames;
        uint8_t state;
        uint8_t index;
        float level;
    };
    const run runs[] = {
        // Delay 8 is 6 updates: half way after 3, the target after 6 (then the next entry is due).
        {{{8, 32767}, {-1, 0}}, 1, 4, 1, 0.5f},
        {{{8, 32767}, {-1, 0}}, 2, 3, 1, 1.0f},
        // Delay 2 is 2 updates: the third already steps toward the second entry's 0 over 6.
        {{{2, 32767}, {8, 0}, {-1, 0}}, 1, 4, 2, 1.0f - 1.0f / 6.0f},
        // A restart goes back to the first entry.
        {{{1, 16384}, {-3, 0}}, 1, 3, 1, 0.2500153f},
    };
    for (const run& c : runs) {
        script s = sequence_start();
        channel_with_layer(s, 0x00);
        s.at("l0").op({0xC1, 0x7F, 0x27, 0x7F, 0xFF});
        t7q_sequence_spec spec = with_script(s);
        spec.instruments[0].envelope = t7q_put_envelope(spec.data, c.entries);
        rig r(spec);
        r.p().tempo = 10770;
        for (int f = 0; f < c.frames; ++f) ASSERT_EQ(r.mix(), 0u);
        const orvane_t7q_slot& slot = r.p().slots[slot_of(r.p(), 0)];
        EXPECT_EQ(slot.envelope_state, c.state) << c.entries.size() << " " << c.frames;
        EXPECT_EQ(slot.envelope_index, c.index) << c.entries.size() << " " << c.frames;
        EXPECT_NEAR(slot.envelope_current, c.level, 1e-5) << c.entries.size() << " " << c.frames;
    }

    // An envelope entry beyond the payload stops the player with "bad address" and discards the
    // frame; the status sticks.
    script s = sequence_start();
    channel_with_layer(s, 0x00, {0xDA, 0xFF, 0xFF});
    s.at("l0").op({0xC1, 0x7F, 0x27, 0x7F, 0xFF});
    t7q_sequence_spec spec = with_script(s);
    spec.instruments[0].release_rate = 0;
    rig r(spec);
    // The channel's envelope lies 65535 bytes into the script: past the payload.
    uint32_t status = 0;
    for (int f = 0; f < 4 && status == 0; ++f) status = r.mix(123);
    EXPECT_EQ(status, 4u);
    for (int16_t v : r.frame) ASSERT_EQ(v, 123);
    EXPECT_EQ(r.mix(55), 4u);
    for (int16_t v : r.frame) ASSERT_EQ(v, 55);
}

TEST(T7qPlayer, SampleEndsAtItsLoopEndWithoutLoopCount) {
    script s = sequence_start();
    channel_with_layer(s, 0x00);
    s.at("l0").op({0xC1, 0x7F, 0x27, 0x7F, 0xFF});
    t7q_sequence_spec spec = with_script(s);
    spec.samples[0].loop_count = 0;
    spec.samples[0].loop_end = 48;
    rig r(spec);
    bool ended = false;
    for (int f = 0; f < 10 && !ended; ++f) {
        r.mix();
        for (const orvane_t7q_slot& slot : r.p().slots)
            if (slot.ended) {
                EXPECT_EQ(slot.position, 48u);
                EXPECT_EQ(slot.rendering, 0);
                ended = true;
            }
    }
    EXPECT_TRUE(ended);
    // The finished slot is freed at its next update and the output falls silent.
    r.mix();
    r.mix();
    for (int16_t v : r.frame) ASSERT_EQ(v, 0);
    EXPECT_EQ(slot_of(r.p(), 0), -1);
}

TEST(T7qPlayer, SlotsAreStolenOnlyBelowTheNotePriority) {
    // Six channels of four layers hold all 24 slots with long notes at note priority 3; then
    // channel 6's layer asks for one more: with priority 3 it gets none, with 4 it steals.
    for (uint8_t priority : {3, 4}) {
        script s;
        s.op({0xD7, 0x00, 0x7F, 0xDB, 0x7F});
        for (int c = 0; c < 6; ++c) s.op({static_cast<uint8_t>(0x90 + c)}).ref("c");
        s.op({0xFE, 0x96}).ref("late");
        s.at("idle").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("idle");
        s.at("c").op({0xC1, 0x83});
        for (int l = 0; l < 4; ++l) s.op({static_cast<uint8_t>(0x90 + l)}).ref("l");
        s.at("cw").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("cw");
        s.at("late").op({0xC1, 0x83, 0xE9, priority, 0x90}).ref("l");
        s.at("lw").op({0xFD, 0xFF, 0xFF, 0xFB}).ref("lw");
        s.at("l").op({0xC1, 0x7F, 0x27, 0xFF, 0xFF});
        rig r(with_script(s));
        r.mix();  // the first script tick, in the second part; channel 6 starts at the next
        int playing = 0;
        for (const orvane_t7q_slot& slot : r.p().slots) playing += slot.pool_state == 1;
        ASSERT_EQ(playing, 24);
        int32_t newest = INT32_MIN;
        int newest_slot = -1;
        // Before channel 6 starts: the victim is the playing slot with the highest key.
        for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i)
            if (r.p().slots[i].order_key > newest) newest = r.p().slots[newest_slot = i].order_key;
        for (int f = 0; f < 4; ++f) r.mix();
        const int late = 6 * 4;
        if (priority == 3) {
            EXPECT_EQ(slot_of(r.p(), late), -1);
            for (const orvane_t7q_slot& slot : r.p().slots) EXPECT_EQ(slot.wanted_layer, -1);
        } else {
            EXPECT_EQ(slot_of(r.p(), late), newest_slot);
            EXPECT_EQ(r.p().slots[newest_slot].priority, 4);
            EXPECT_EQ(r.p().slots[newest_slot].pool_state, 1);
        }
    }
}

TEST(T7qPlayer, EffectStopsAfterPortSevenAndItsNotesDecay) {
    rig r(t7q_two_channel_song());
    ASSERT_EQ(orvane_t7q_player_start_effect(r.player.get(), &r.view, 0, 0x0D), 0u);
    int stopped_at = -1;
    int silent_at = -1;
    for (int f = 0; f < 200 && silent_at < 0; ++f) {
        ASSERT_EQ(r.mix(), 0u);
        if (f == 3) {
            // The channel saw the effect: port 0 read and reset, the note byte patched to 0x2D.
            EXPECT_EQ(r.p().effect_pending, 0);
            EXPECT_EQ(r.p().channels[1].ports[4], 0x0D);
            EXPECT_EQ(r.p().channels[1].ports[0], -1);
            EXPECT_EQ(r.p().channels[0].active, 0);
            ASSERT_EQ(r.p().patch_count, 1);
            EXPECT_EQ(r.p().patches[0].value, 0x2D);
        }
        if (stopped_at < 0 && !r.p().playing) stopped_at = f;
        if (silent_at < 0 && !orvane_t7q_player_playing(r.player.get())) silent_at = f;
    }
    ASSERT_GE(stopped_at, 0);
    EXPECT_EQ(r.p().channels[1].ports[7], -128);
    EXPECT_GT(silent_at, stopped_at);  // the notes still sounding decayed first
    EXPECT_EQ(r.mix(9), 0u);
    for (int16_t v : r.frame) ASSERT_EQ(v, 9);
}

TEST(T7qPlayer, PlainMemoryCopiesRenderTheSameAndFixturesHash) {
    struct named {
        std::string name;
        int effect;
        uint32_t hash;
    };
    const named fixtures[] = {{"music", -1, 3496990405u}, {"effect", 0, 2345444562u}};
    for (const named& f : fixtures) {
        rig r(t7q_two_channel_song());
        if (f.effect >= 0) orvane_t7q_player_start_effect(r.player.get(), &r.view, f.effect, 5);
        uint32_t hash = TOVA_FNV1A32_OFFSET;
        std::unique_ptr<orvane_t7q_player> copy;
        std::vector<int16_t> copied(2 * ORVANE_T7Q_FRAME);
        for (int i = 0; i < 120; ++i) {
            if (i == 30) {
                copy = std::make_unique<orvane_t7q_player>();
                std::memcpy(static_cast<void*>(copy.get()), r.player.get(), sizeof(orvane_t7q_player));
            }
            ASSERT_EQ(r.mix(), 0u) << f.name;
            if (copy) {
                std::fill(copied.begin(), copied.end(), 0);
                ASSERT_EQ(orvane_t7q_player_mix(copy.get(), copied.data()), 0u);
                ASSERT_EQ(copied, r.frame) << f.name << " " << i;
            }
            hash = tova_fnv1a32_update(hash, r.frame.data(), r.frame.size() * sizeof(int16_t));
        }
        EXPECT_EQ(hash, f.hash) << f.name;
    }
}

TEST(T7qPlayer, RandomScriptsPlayCleanly) {
    // Seeded random scripts over the command bytes; the sanitizers watch every read and wrap.
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int round = 0; round < 300; ++round) {
        t7q_sequence_spec spec = t7q_two_channel_song();
        const int keep = static_cast<int>(next() % spec.script.size());
        for (int i = 0; i < 24; ++i) spec.script[(keep + i * 7) % spec.script.size()] = static_cast<uint8_t>(next());
        rig r(spec);
        if (round & 1) orvane_t7q_player_start_effect(r.player.get(), &r.view, 0, next() & 0x7F);
        for (int i = 0; i < 60; ++i) {
            const uint32_t status = r.mix();
            ASSERT_TRUE(status == 0 || (status >= 3 && status <= 5)) << status;
        }
    }
}
