// The third-game player's scripts: the sequence script, 16 channel scripts and their 4 layer
// scripts each, run once per script tick. Reads beyond the script give fixed values and stop the
// player with "bad address"; the payload is never written (patches live in the record).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/t7q_internal.h"
#include "base/payload_bytes.h"

namespace {

// A script that runs this many commands in one tick without pausing is stopped as a runaway, so a
// script that jumps to itself cannot hang the mixer.
constexpr uint32_t kCommandBudget = 4096;
constexpr uint8_t kShortVelocity[16] = {12, 25, 38, 51, 57, 64, 71, 76, 83, 89, 96, 102, 109, 115, 121, 127};
// Gate is the part of a note's delay, in 256ths, that is left when the note is released, so larger
// values sound shorter: 229 lets go early, 0 holds the note until the layer's next command.
constexpr uint8_t kShortGate[16] = {229, 203, 177, 151, 139, 126, 113, 100, 87, 74, 61, 48, 36, 23, 10, 0};

// Reads operands for one command. pos refers to the script's own position field, so reading moves
// the script itself, and a jump must be stored after the operands are read or the next read would
// shift it. bad stays set once raised, which lets a command read everything first and have its
// caller test once at the end.
struct reader {
    orvane_t7q_player& pl;
    uint32_t& pos;
    bool bad = false;

    uint8_t at(uint32_t p) {
        if (p >= pl.view.script_size) {
            bad = true;
            return 255;
        }
        // Bytes changed by channel command 0xC7 are laid over the payload here, so every read
        // through at() sees them, tables and operands included. At most one entry exists per
        // position, which makes the first match the right one.
        for (int i = 0; i < pl.patch_count; ++i)
            if (pl.patches[i].position == p) return pl.patches[i].value;
        return pl.view.payload[pl.view.script_offset + p];
    }
    uint8_t byte() { return at(pos++); }
    int8_t sbyte() { return static_cast<int8_t>(byte()); }
    uint16_t u16() {
        // The high byte is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated.
        const uint32_t hi = byte();
        return static_cast<uint16_t>((hi << 8) | byte());
    }
    // Values below 0x80 take one byte. Otherwise the first byte's low 7 bits are the high part and
    // a second byte follows: 0x81 0x05 gives 0x105, or 261. The largest value is 32767.
    uint16_t var() {
        const uint32_t first = byte();
        if (first < 0x80) return static_cast<uint16_t>(first);
        return static_cast<uint16_t>(((first & 0x7F) << 8) + byte());
    }
    uint16_t u16_at(uint32_t p) {
        const uint32_t hi = at(p);
        return static_cast<uint16_t>((hi << 8) | at(p + 1));
    }
};

// Unsigned arithmetic makes a negative offset wrap without undefined behaviour. A result below 0
// becomes a huge position, which the reader's bounds test then refuses.
uint32_t plus(uint32_t position, int32_t offset) { return position + static_cast<uint32_t>(offset); }

float squared_velocity(uint32_t v) {
    // The clamp keeps the result within 0 to 1, as bytes up to 255 can arrive here. Velocity 64
    // gives 4096 / 16129, about 0.25.
    if (v > 127) v = 127;
    return static_cast<float>(v * v) / 16129.0f;
}

// The stack of calls and loops, the same in the sequence, channel and layer records.
// Results: 0 done, else the failure status.
template <typename S>
uint32_t loop_start(S& s, uint8_t count) {
    if (s.stack_depth >= 4) return ORVANE_T7Q_RUNAWAY;
    // The count operand has been read by now, so the saved position is the first command of the
    // loop body. Loops and calls share these four levels.
    s.return_position[s.stack_depth] = s.position;
    s.loop_counter[s.stack_depth] = count;
    ++s.stack_depth;
    return 0;
}

template <typename S>
uint32_t loop_end(S& s) {
    // The count is tested after the body has run, so a count of 3 plays the body three times and a
    // count of 1 just once. The frame is dropped on the last pass and the script carries on behind
    // the loop command.
    if (s.stack_depth == 0) return ORVANE_T7Q_BAD_COMMAND;
    const int top = s.stack_depth - 1;
    // A counter of 0 wraps to 255 here, so it runs 256 times.
    if (--s.loop_counter[top] == 0)
        s.stack_depth = static_cast<uint8_t>(top);
    else
        s.position = s.return_position[top];
    return 0;
}

template <typename S>
uint32_t call(S& s, uint32_t target) {
    uint32_t status = 0;
    if (s.stack_depth >= 4) {
        status = ORVANE_T7Q_RUNAWAY;
    } else {
        // The position saved is the one behind the call's operand, where the script goes on after
        // returning. The jump below happens even when the stack is full; the status returned is
        // what stops the player.
        s.return_position[s.stack_depth] = s.position;
        s.loop_counter[s.stack_depth] = 0;
        ++s.stack_depth;
    }
    s.position = target;
    return status;
}

template <typename S>
bool give_back(S& s) {
    // Pops whatever frame is on top, a call's or a loop's. A script that returns from inside a
    // loop therefore lands at the loop's start rather than at its caller. False means the stack
    // was empty, which callers take as the end of the script.
    if (s.stack_depth == 0) return false;
    --s.stack_depth;
    s.position = s.return_position[s.stack_depth];
    return true;
}

// The branches, loops and calls the sequence and channel scripts share (layers use the
// unconditional ones); value is the script's value register. Returns false when op is not one.
template <typename S>
bool flow_command(S& s, reader& r, uint8_t op, int32_t value, uint32_t& status) {
    switch (op) {
        case 0xF2:
        case 0xF3:
        case 0xF4: {
            // The operand is read even when the branch is not taken, so that the script steps over
            // it. The offset counts from the byte behind the operand: a branch at 100 with offset
            // -2 goes from 102 back to 100.
            const int8_t offset = r.sbyte();
            if (op == 0xF4 || (op == 0xF2 && value < 0) || (op == 0xF3 && value == 0))
                s.position = plus(s.position, offset);
            return true;
        }
        case 0xF5:
        case 0xF9:
        case 0xFA:
        case 0xFB: {
            const uint16_t target = r.u16();
            if (op == 0xFB || (op == 0xF5 && value >= 0) || (op == 0xF9 && value < 0) || (op == 0xFA && value == 0))
                s.position = target;
            return true;
        }
        case 0xF7: status = loop_end(s); return true;
        case 0xF8: {
            // The count must be read before loop_start saves the position, because s.position and
            // the reader's position are the same field. The call below depends on the same order.
            const uint8_t count = r.byte();
            status = loop_start(s, count);
            return true;
        }
        case 0xFC: {
            const uint16_t target = r.u16();
            status = call(s, target);
            return true;
        }
        default: return false;
    }
}

void clear_layer(orvane_t7q_layer& l) {
    l = orvane_t7q_layer{};
    // Slot 0 is a real slot, so "no note" has to be -1 and zeroing the record alone is not enough.
    l.note = -1;
    l.last_note = -1;
}

void free_layer(orvane_t7q_player& pl, int number) {
    // The layer gives up its note before it is marked as disabled. finished is left alone; a
    // channel that asks about the layer afterwards gets -1 because it is no longer enabled.
    t7q_release_note(pl, number);
    t7q_layer(pl, number).enabled = 0;
}

void free_layers(orvane_t7q_player& pl, int channel) {
    for (int l = 0; l < ORVANE_T7Q_LAYERS; ++l) free_layer(pl, channel * 4 + l);
}

void start_channel(orvane_t7q_player& pl, int channel, uint32_t position) {
    orvane_t7q_channel& c = pl.channels[channel];
    // Starting works only on a channel that is already enabled, and it keeps the channel's
    // settings. The call stack is emptied and the delay cleared, so the script runs at the
    // channel's next turn. A channel that starts itself goes straight on at the new position,
    // since its reader follows c.position.
    if (!c.enabled) return;
    free_layers(pl, channel);
    c.active = 1;
    c.finished = 0;
    c.stack_depth = 0;
    c.position = position;
    c.delay = 0;
}

void enable_channel(orvane_t7q_player& pl, int channel) {
    orvane_t7q_channel& c = pl.channels[channel];
    // The notes must be let go before the record is wiped, as the wipe loses the slot numbers its
    // layers hold.
    if (c.enabled) free_layers(pl, channel);
    c = orvane_t7q_channel{};
    for (orvane_t7q_layer& l : c.layers) clear_layer(l);
    c.release_rate = 32;
    c.volume = 1.0f;
    c.volume_scale = 1.0f;
    c.frequency_scale = 1.0f;
    c.vibrato_rate_target = 0x800;
    c.vibrato_rate_start = 0x800;
    c.program = -1;
    for (int8_t& port : c.ports) port = -1;
    // Enabling only prepares the channel with default settings. active is still 0, so no script
    // runs until start_channel supplies a position.
    c.enabled = 1;
    c.changes = 0xFF;
    c.pan = 64;
    c.pan_weight = 128;
    c.note_priority = 3;
    c.mute_behaviour = pl.mute_behaviour;
}

void start_layer(orvane_t7q_player& pl, int channel, int layer, uint32_t position) {
    const int number = channel * 4 + layer;
    orvane_t7q_layer& l = t7q_layer(pl, number);
    if (l.enabled) t7q_release_note(pl, number);
    // last_note survives the wipe so that the restarted layer can still take back the slot it held
    // before.
    const int8_t last = l.last_note;
    clear_layer(l);
    l.last_note = last;
    // The delay is 0 after the wipe and layers run after their channel's commands, so a layer
    // started by its channel's script plays its first command in the same tick. Until told
    // otherwise it uses the channel's instrument (255) and releases at half of each delay (gate
    // 0x80).
    l.enabled = 1;
    l.position = position;
    l.instrument = 255;
    l.program = -1;
    l.pan = 64;
    l.frequency_scale = 1.0f;
    l.gate = 0x80;
    l.envelope_position = pl.channels[channel].envelope_position;
}

// ---- Sequence script ----

// Runs one sequence command; true when the script pauses or ends.
bool sequence_command(orvane_t7q_player& pl, reader& r) {
    // The position of the command byte is kept because the operands move pl.position on, and a
    // failure is reported against the command itself.
    const uint32_t start = pl.position;
    const uint8_t op = r.byte();
    const int x = op & 15;
    uint32_t status = 0;
    bool pause = false;
    // The difference is formed in 64 bits and cut to 32, so the value register wraps around
    // instead of overflowing a signed integer.
    auto wrap = [&](int64_t v) { pl.value = static_cast<int32_t>(static_cast<uint32_t>(v)); };
    if (op <= 0x0F) {
        pl.value = pl.channels[x].finished;
    } else if (op >= 0x50 && op <= 0x5F) {
        // The low four bits play no part in this command or the next two; all sixteen codes of
        // each range do the same.
        wrap(int64_t{pl.value} - pl.variation);
    } else if (op >= 0x70 && op <= 0x7F) {
        pl.variation = static_cast<uint8_t>(pl.value);
    } else if (op >= 0x80 && op <= 0x8F) {
        pl.value = pl.variation;
    } else if (op >= 0x90 && op <= 0x9F) {
        const uint16_t target = r.u16();
        start_channel(pl, x, target);
    } else {
        switch (op) {
            case 0xC8: wrap(int64_t{pl.value} - r.byte()); break;
            case 0xC9: pl.value = static_cast<int32_t>(static_cast<uint32_t>(pl.value) & r.byte()); break;
            case 0xCC: pl.value = r.byte(); break;
            case 0xD0: r.byte(); break;
            case 0xD1: pl.gate_table = r.u16(); break;
            case 0xD2: pl.velocity_table = r.u16(); break;
            case 0xD3: pl.mute_behaviour = r.byte(); break;
            case 0xD4: pl.muted = 1; break;
            case 0xD5:
                pl.mute_volume_scale = static_cast<float>(r.sbyte()) / 127.0f;
                pl.volume_changed = 1;
                break;
            case 0xD6:
            case 0xD7: {
                // Bit c of the mask stands for channel c: a mask of 0x0005 picks channels 0 and 2.
                const uint16_t mask = r.u16();
                for (int c = 0; c < ORVANE_T7Q_CHANNELS; ++c) {
                    if (!(mask & (1u << c))) continue;
                    if (op == 0xD6)
                        t7q_disable_channel(pl, c);
                    else
                        enable_channel(pl, c);
                }
                break;
            }
            case 0xD9:
                pl.fade_volume_scale = static_cast<float>(r.sbyte()) / 127.0f;
                pl.volume_changed = 1;
                break;
            case 0xDA: {
                const uint8_t state = r.byte();
                const uint16_t time = r.u16();
                // State 2 fades from the present master volume down to 0 over the given time, and
                // a time of 0 avoids the division. States 0 and 1 only store how the next volume
                // command behaves, and they are ignored once a fade-out has begun. Other states do
                // nothing, though their operands are consumed.
                if (state == 2) {
                    pl.fade_remaining = time;
                    pl.fade_state = 2;
                    pl.fade_step = time == 0 ? 0.0f : -pl.master_volume / static_cast<float>(time);
                } else if (state <= 1 && pl.fade_state != 2) {
                    pl.fade_in_time = time;
                    pl.fade_state = state;
                }
                break;
            }
            case 0xDB: {
                const uint8_t level = r.byte();
                // A fade-out cannot be overridden by a volume command. The level has been read
                // already, so the script still steps over it.
                if (pl.fade_state == 2) break;
                if (pl.fade_state == 1) {
                    pl.fade_state = 0;
                    pl.master_volume = 0.0f;
                }
                const float target = static_cast<float>(level) / 127.0f;
                // With a fade-in time of 0 this also cancels a fade in progress, and the target
                // applies at once. The time is not cleared, so later volume commands glide over it
                // too.
                pl.fade_remaining = pl.fade_in_time;
                if (pl.fade_in_time != 0)
                    pl.fade_step = (target - pl.master_volume) / static_cast<float>(pl.fade_in_time);
                else
                    pl.master_volume = target;
                pl.volume_changed = 1;
                break;
            }
            case 0xDC:
            case 0xDD: {
                const int32_t n = op == 0xDC ? int32_t{r.sbyte()} : int32_t{r.byte()};
                // Tempo is held at 48 times the script's number: 120 becomes 5760. 0xDC adds to
                // the present tempo and 0xDD replaces it. The clamp keeps it from 1 to 10770, so
                // 225, which would give 10800, ends at 10770.
                int32_t tempo = (op == 0xDC ? pl.tempo : 0) + n * 48;
                pl.tempo = static_cast<uint16_t>(tempo < 1 ? 1 : tempo > 10770 ? 10770
                                                                               : tempo);
                break;
            }
            case 0xDE: pl.transposition = static_cast<int8_t>(pl.transposition + r.sbyte()); break;
            case 0xDF: pl.transposition = r.sbyte(); break;
            case 0xF1: r.byte(); break;
            case 0xFD:
                pl.sequence_delay = r.var();
                pause = true;
                break;
            case 0xFE:
                pl.sequence_delay = 1;
                pause = true;
                break;
            case 0xFF:
                // With nothing to return to, the whole sequence ends: all channels are disabled
                // and their notes released.
                if (!give_back(pl)) {
                    for (int c = 0; c < ORVANE_T7Q_CHANNELS; ++c) t7q_disable_channel(pl, c);
                    pl.playing = 0;
                    pause = true;
                }
                break;
            default: flow_command(pl, r, op, pl.value, status); break;  // others are ignored
        }
    }
    if (r.bad) t7q_fail(pl, ORVANE_T7Q_BAD_ADDRESS, start);
    if (status != 0) t7q_fail(pl, status, start);
    return pause;
}

void run_sequence(orvane_t7q_player& pl) {
    // Delays of 0 and 1 both resume on the next tick. A delay of 3 is counted to 2 and then 1 on
    // the two ticks that follow, and the script goes on at the third.
    if (pl.sequence_delay >= 2) {
        --pl.sequence_delay;
        return;
    }
    for (uint32_t count = 1;; ++count) {
        // Each command gets a fresh reader, so its bad flag speaks only for that command, while
        // the position carries over through the reference.
        reader r{pl, pl.position};
        const uint32_t start = pl.position;
        const bool pause = sequence_command(pl, r);
        if (pl.status != 0 || pause || !pl.playing) return;
        if (count >= kCommandBudget) {
            t7q_fail(pl, ORVANE_T7Q_RUNAWAY, start);
            return;
        }
    }
}

// ---- Channel scripts ----

void set_channel_instrument(orvane_t7q_player& pl, orvane_t7q_channel& c, uint8_t i) {
    c.has_instrument = 1;
    // Bytes from 0x80 up choose synthetic waves and 127 the drums. Other bytes index the
    // instrument table and are stored one higher, because 0 already means drums: byte 5 gives
    // program 5 and instrument 6. Waves and drums leave the channel's envelope and release rate as
    // they were.
    if (i >= 0x80) {
        c.instrument = i;
        c.program = -1;
    } else if (i == 127) {
        c.instrument = 0;
        c.program = -1;
    } else if (i < pl.view.instrument_count &&
               pl.view.payload[pl.view.instrument_offset + i * ORVANE_T7Q_INSTRUMENT_SIZE] == 1) {
        const uint8_t* e = pl.view.payload + pl.view.instrument_offset + i * ORVANE_T7Q_INSTRUMENT_SIZE;
        // Envelopes named by the instrument table count from the data offset, those named by a
        // script from the script offset. Both are stored as offsets into the payload, so users of
        // envelope_position need not know the source.
        c.envelope_position = pl.view.data_offset + orvane_le32(e + 4);
        c.release_rate = e[3];
        c.program = i;
        c.instrument = static_cast<uint8_t>(i + 1);
    } else {
        // A missing or unused table entry leaves the channel without an instrument. Layers that
        // rely on it then keep their timing but play nothing.
        c.instrument = 0;
        c.has_instrument = 0;
    }
}

float bend_scale(uint8_t b) {
    // The byte spans one octave down to one octave up. Byte 1 gives index 128 and a scale of
    // exactly 1.0, byte 128 gives index 255 and 2.0, and byte 129 wraps to index 0 and 0.5.
    const uint32_t index = (uint32_t{b} + 127) % 256;
    if (index == 0) return 0.5f;
    return 0.5f * exp2f(static_cast<float>(index - 1) / 127.0f);
}

void read_channel_settings(orvane_t7q_channel& c, reader& r, uint32_t position) {
    uint8_t b[8];
    // Reading with at() does not move the script, which lets 0xE7 point to a block elsewhere. 0xE8
    // passes its own position and must then skip the 8 bytes itself. The eighth byte is read but
    // not used.
    for (uint32_t i = 0; i < 8; ++i) b[i] = r.at(position + i);
    c.mute_behaviour = b[0];
    c.allocation_policy = b[1];
    c.note_priority = b[2];
    c.transposition = static_cast<int8_t>(b[3]);
    c.pan = b[4];
    c.pan_weight = b[5];
    c.reverb = b[6];
    c.changes |= 2;
}

// Runs one channel command; true when the script pauses.
bool channel_command(orvane_t7q_player& pl, int ci, reader& r) {
    orvane_t7q_channel& c = pl.channels[ci];
    const uint32_t start = c.position;
    const uint8_t op = r.byte();
    const int x = op & 15;
    uint32_t status = 0;
    bool pause = false;
    // The channel's value is a signed byte, so results are cut to 8 bits: 200 is kept as -56. Many
    // commands take -1 as "no value".
    auto set_value = [&](int32_t v) { c.value = static_cast<int8_t>(static_cast<uint8_t>(v)); };
    if (op <= 0x0F) {
        // -1 answers for a layer number above 3 and for a layer that is not enabled.
        c.value = x <= 3 && c.layers[x].enabled ? static_cast<int8_t>(c.layers[x].finished) : int8_t{-1};
    } else if (op <= 0x1F) {
        const uint16_t target = r.u16();
        start_channel(pl, x, target);
    } else if (op <= 0x2F) {
        if (pl.channels[x].enabled) {
            free_layers(pl, x);
            pl.channels[x].active = 0;
            pl.channels[x].finished = 1;
        }
    } else if (op <= 0x3F) {
        const uint8_t port = r.byte();
        // Ports let channels pass values to each other. A port number above 7 or a channel that is
        // not enabled is skipped here, and reads as -1 in the command below.
        if (port < 8 && pl.channels[x].enabled) pl.channels[x].ports[port] = c.value;
    } else if (op <= 0x4F) {
        const uint8_t port = r.byte();
        c.value = port < 8 && pl.channels[x].enabled ? pl.channels[x].ports[port] : int8_t{-1};
    } else if (op <= 0x57) {
        // The range stops at 0x57 because x indexes the eight ports; 0x58 to 0x5F would go past
        // them and are ignored. The same holds for 0x70 to 0x77 and 0x80 to 0x87.
        set_value(int32_t{c.value} - c.ports[x]);
    } else if (op <= 0x5F) {
    } else if (op <= 0x6F) {
        c.delay = static_cast<uint16_t>(x);
        pause = true;
    } else if (op <= 0x77) {
        c.ports[x] = c.value;
    } else if (op <= 0x7F) {
    } else if (op <= 0x87) {
        c.value = c.ports[x];
        // Ports 0 to 3 are emptied by reading, so a value left there is acted on once. Ports 4 to
        // 7 keep theirs.
        if (x < 4) c.ports[x] = -1;
    } else if (op <= 0x8F) {
    } else if (op <= 0x93) {
        const uint16_t target = r.u16();
        start_layer(pl, ci, x, target);
    } else if (op <= 0x9F) {
        // There are only four layers, but the operand must still be consumed or its bytes would be
        // run as commands.
        r.u16();
    } else if (op <= 0xA3) {
        free_layer(pl, ci * 4 + x);
    } else if (op <= 0xAF) {
    } else if (op <= 0xB3) {
        // The table holds two-byte script positions: with the table at 0x200 and a value of 3, the
        // layer's start is read from 0x206.
        if (c.value != -1) start_layer(pl, ci, x, r.u16_at(plus(c.dynamic_table, 2 * int32_t{c.value})));
    } else if (op <= 0xBF) {
    } else {
        switch (op) {
            case 0xC1: set_channel_instrument(pl, c, r.byte()); break;
            case 0xC2: c.dynamic_table = r.u16(); break;
            case 0xC3: c.large_notes = 0; break;
            case 0xC4: c.large_notes = 1; break;
            case 0xC5:
                // The entry picked by the value becomes the new table, so tables can be nested.
                if (c.value != -1) c.dynamic_table = r.u16_at(plus(c.dynamic_table, 2 * int32_t{c.value}));
                break;
            case 0xC6:
                if (r.byte() != 0) status = ORVANE_T7Q_BAD_COMMAND;
                break;
            case 0xC7: {
                const uint8_t b = r.byte();
                const uint16_t position = r.u16();
                // After a bad read the operands are filler values, so nothing may be patched with
                // them.
                if (r.bad) break;
                if (position >= pl.view.script_size) {
                    status = ORVANE_T7Q_BAD_ADDRESS;
                    break;
                }
                const auto patched = static_cast<uint8_t>(b + c.value);
                int i = 0;
                while (i < pl.patch_count && pl.patches[i].position != position) ++i;
                // Patching a position again reuses its entry. Only a new position takes one, and
                // the 65th different position stops the player.
                if (i == pl.patch_count) {
                    if (pl.patch_count >= ORVANE_T7Q_PATCHES) {
                        status = ORVANE_T7Q_RUNAWAY;
                        break;
                    }
                    ++pl.patch_count;
                }
                pl.patches[i] = {position, patched};
                break;
            }
            case 0xC8: set_value(int32_t{c.value} - r.byte()); break;
            case 0xC9: set_value(int32_t{c.value} & r.byte()); break;
            case 0xCA: c.mute_behaviour = r.byte(); break;
            case 0xCB: {
                const uint16_t position = r.u16();
                // The value is a signed index here, and -1 is not skipped: it reads the byte just
                // before the given position.
                set_value(r.at(plus(position, c.value)));
                break;
            }
            case 0xCC: set_value(r.byte()); break;
            case 0xD0:
            case 0xE5:
            case 0xF1: r.byte(); break;
            case 0xD1: c.allocation_policy = r.byte(); break;
            case 0xD2: c.sustain = r.byte(); break;
            case 0xD3:
                c.frequency_scale = bend_scale(r.byte());
                c.changes |= 4;
                break;
            case 0xD4: c.reverb = r.byte(); break;
            case 0xD7:
                // Start and target are equal and the time is 0, so the rate applies without a
                // ramp. Byte 64 gives 2048, the same 0x800 that enable_channel sets.
                c.vibrato_rate_target = c.vibrato_rate_start = static_cast<uint16_t>(r.byte() * 32);
                c.vibrato_rate_time = 0;
                break;
            case 0xD8:
                c.vibrato_extent_target = static_cast<uint16_t>(r.byte() * 8);
                c.vibrato_extent_start = 0;
                c.vibrato_extent_time = 0;
                break;
            case 0xD9: c.release_rate = r.byte(); break;
            case 0xDA: c.envelope_position = pl.view.script_offset + r.u16(); break;
            case 0xDB: c.transposition = r.sbyte(); break;
            case 0xDC:
                c.pan_weight = r.byte();
                c.changes |= 2;
                break;
            case 0xDD:
                c.pan = r.byte();
                c.changes |= 2;
                break;
            case 0xDE:
                // 0x8000 is unchanged pitch, 0x4000 an octave down and 0xFFFF just under an octave
                // up.
                c.frequency_scale = static_cast<float>(r.u16()) / 32768.0f;
                c.changes |= 4;
                break;
            case 0xDF:
                c.volume = static_cast<float>(r.sbyte()) / 127.0f;
                c.changes |= 1;
                break;
            case 0xE0:
                // This byte is unsigned and divided by 128, so it can raise the volume to nearly
                // twice, unlike 0xDF, where 127 is full volume.
                c.volume_scale = static_cast<float>(r.byte()) / 128.0f;
                c.changes |= 1;
                break;
            case 0xE1:
            case 0xE2: {
                const uint8_t first = r.byte();
                const uint8_t second = r.byte();
                const uint8_t time = r.byte();
                if (op == 0xE1) {
                    c.vibrato_rate_start = static_cast<uint16_t>(first * 32);
                    c.vibrato_rate_target = static_cast<uint16_t>(second * 32);
                    c.vibrato_rate_time = static_cast<uint16_t>(time * 16);
                } else {
                    c.vibrato_extent_start = static_cast<uint16_t>(first * 8);
                    c.vibrato_extent_target = static_cast<uint16_t>(second * 8);
                    c.vibrato_extent_time = static_cast<uint16_t>(time * 16);
                }
                break;
            }
            case 0xE3: c.vibrato_delay = static_cast<uint16_t>(r.byte() * 16); break;
            case 0xE4:
                if (c.value != -1) {
                    // A call through the dynamic table. The position lies in the table rather than
                    // behind the command, so with a value of -1 the script simply goes on at the
                    // next byte.
                    const uint16_t target = r.u16_at(plus(c.dynamic_table, 2 * int32_t{c.value}));
                    status = call(c, target);
                }
                break;
            case 0xE6: c.book_offset = r.byte(); break;
            case 0xE7: read_channel_settings(c, r, r.u16()); break;
            case 0xE8: {
                read_channel_settings(c, r, c.position);
                c.position += 8;
                break;
            }
            case 0xE9: c.note_priority = r.byte(); break;
            case 0xEA:
                // The script stops for good, but the channel stays active, so run_channel keeps
                // playing its layers. 0xFF at the outermost level frees the layers instead.
                c.stop_script = 1;
                pause = true;
                break;
            case 0xEB: {
                const uint8_t bank = r.byte();
                const uint8_t instrument = r.byte();
                if (bank != 0)
                    status = ORVANE_T7Q_BAD_COMMAND;
                else
                    set_channel_instrument(pl, c, instrument);
                break;
            }
            case 0xEC:
                c.vibrato_rate_target = c.vibrato_rate_start = 0;
                c.vibrato_extent_target = c.vibrato_extent_start = 0;
                c.vibrato_rate_time = c.vibrato_extent_time = 0;
                c.frequency_scale = 1.0f;
                break;
            case 0xEF:
                r.u16();
                r.byte();
                break;
            case 0xF0: break;
            case 0xF6:
                // Drops the top frame without moving, which is how a script leaves a loop early
                // and keeps the stack level for a later return.
                if (c.stack_depth == 0)
                    status = ORVANE_T7Q_BAD_COMMAND;
                else
                    --c.stack_depth;
                break;
            case 0xFD:
                c.delay = r.var();
                pause = true;
                break;
            case 0xFE:
                c.delay = 0;
                pause = true;
                break;
            case 0xFF:
                if (!give_back(c)) {
                    free_layers(pl, ci);
                    c.active = 0;
                    // The sequence script reads this flag to wait for a channel. The channel stays
                    // enabled, so it can be started again with its settings intact.
                    c.finished = 1;
                    pause = true;
                }
                break;
            default:
                // 0xC0, 0xCD-0xCF, 0xD5, 0xD6, 0xED and 0xEE are not commands.
                if (!flow_command(c, r, op, c.value, status)) status = ORVANE_T7Q_BAD_COMMAND;
                break;
        }
    }
    if (r.bad) t7q_fail(pl, ORVANE_T7Q_BAD_ADDRESS, start);
    if (status != 0) t7q_fail(pl, status, start);
    return pause;
}

// ---- Layer scripts ----

struct sound {
    // These defaults serve the synthetic waves, which have no sample; a tuning of 1 leaves the
    // key's own frequency unchanged.
    uint16_t sample = 0xFFFF;
    float tuning = 1.0f;
    uint8_t instrument = 0;
};

// The instrument's sound for a key: low below its normal range, high above it.
sound instrument_sound(const orvane_t7q_player& pl, uint8_t instrument, int key) {
    const uint8_t* e = pl.view.payload + pl.view.instrument_offset + (instrument - 1u) * ORVANE_T7Q_INSTRUMENT_SIZE;
    // An entry holds three 8-byte sounds at offsets 8, 16 and 24. With a normal range of 20 to 90,
    // key 19 takes the one at 8, keys 20 to 90 the one at 16 and key 91 the one at 24.
    const uint32_t at = key < e[1] ? 8 : key > e[2] ? 24
                                                    : 16;
    sound s;
    s.sample = orvane_le16(e + at);
    const uint32_t bits = orvane_le32(e + at + 4);
    // Copying the bits gives the float stored in the payload without reading an integer through a
    // float pointer, which C++ does not allow.
    std::memcpy(&s.tuning, &bits, 4);
    s.instrument = instrument;
    return s;
}

// Works in a fixed order: timing first, then the sound and pitch, then the slot. Each early return
// after the timing is stored leaves a rest of the right length, so a note that cannot be played
// does not throw the layer out of step.
void layer_note(orvane_t7q_player& pl, int ci, int li, reader& r, uint8_t op) {
    orvane_t7q_channel& c = pl.channels[ci];
    orvane_t7q_layer& l = c.layers[li];
    const int number = ci * 4 + li;
    const int n = op & 0x3F;
    uint16_t delay;
    // Large notes carry velocity and gate in the note itself, and the top two bits of op tell
    // which fields follow. Short notes use the velocity and gate set by earlier commands, and
    // those bits only choose where the delay comes from: read now, the short delay, or the last
    // one.
    if (c.large_notes) {
        uint8_t velocity;
        uint8_t gate;
        if (op < 0x80) {
            delay = r.var();
            l.last_delay = delay;
            velocity = r.byte();
            gate = op < 0x40 ? r.byte() : 0;
        } else {
            velocity = r.byte();
            gate = r.byte();
            delay = l.last_delay;
        }
        l.velocity = squared_velocity(velocity);
        l.gate = gate;
    } else if (op < 0x40) {
        delay = r.var();
        l.last_delay = delay;
    } else {
        delay = op < 0x80 ? l.short_delay : l.last_delay;
    }
    l.delay = delay;
    // With gate 0x80 and a delay of 48 this is 24: run_layer releases the note once 24 ticks are
    // left.
    l.duration = static_cast<uint16_t>((uint32_t{l.gate} * delay) >> 8);
    l.released_early = 0;
    if (r.bad) return;
    if (pl.muted && (c.mute_behaviour & 0x40)) {
        // No note was started, so the flag keeps run_layer from releasing one when the gate point
        // comes.
        l.released_early = 1;
        return;
    }
    uint8_t instrument = l.instrument;
    if (instrument == 255) {
        if (!c.has_instrument) return;
        instrument = c.instrument;
    }

    sound chosen;
    float frequency;
    const uint8_t mode = l.portamento_mode & 0x7F;
    if (instrument == 0) {
        // Drums are picked by number, so the sequence's transposition is left out; it applies only
        // to the keyed instruments below.
        const int drum = n + c.transposition + l.transposition;
        if (drum < 0 || static_cast<uint32_t>(drum) >= pl.view.drum_count) return;
        const uint8_t* d = pl.view.payload + pl.view.drum_offset + drum * ORVANE_T7Q_DRUM_SIZE;
        if (d[0] != 1) return;
        l.envelope_position = pl.view.data_offset + orvane_le32(d + 4);
        l.release_rate = d[1];
        if (!l.ignore_drum_pan) l.pan = d[2];
        chosen.sample = orvane_le16(d + 8);
        const uint32_t bits = orvane_le32(d + 12);
        std::memcpy(&chosen.tuning, &bits, 4);
        frequency = chosen.tuning;
    } else {
        const int key = n + pl.transposition + c.transposition + l.transposition;
        if (key < 0 || key >= 128) return;
        if (instrument < 0x80 && instrument - 1u >= pl.view.instrument_count) return;
        const int target = l.portamento_target;
        // The sound is chosen for the higher of the two keys, because one sample has to serve the
        // whole glide.
        const int sound_key = l.portamento_mode != 0 && target > key ? target : key;
        if (instrument >= 0x80)
            chosen.instrument = instrument;
        else
            chosen = instrument_sound(pl, instrument, sound_key);
        frequency = t7q_key_frequency(key) * chosen.tuning;
        if (l.portamento_mode != 0) {
            // In modes 1, 3 and 5 the note begins at the portamento target's pitch and glides to
            // its own key. The extent is the relative distance: from key 39 to key 51, an octave
            // up, the ratio is 2 and the extent 1.0.
            const float base =
                mode == 1 || mode == 3 || mode == 5 ? t7q_key_frequency(target) * chosen.tuning : frequency;
            l.portamento_extent = frequency / base - 1.0f;
            // A time of 0 counts as 1 to avoid dividing by zero, as does a delay of 0 below.
            const uint32_t t = l.portamento_time == 0 ? 1u : l.portamento_time;
            if (l.portamento_mode & 0x80) {
                // With bit 7 set the time is relative to the note: a longer delay slows the glide
                // and a faster tempo speeds it up. The products are formed in 64 bits because
                // time, delay and 10770 together can exceed 32.
                const int64_t below = int64_t{t} * (delay < 1 ? 1 : delay) * 10770;
                l.portamento_speed = static_cast<float>(int64_t{pl.tempo} * 32512) / static_cast<float>(below);
            } else {
                l.portamento_speed = 127.0f / static_cast<float>(t);
            }
            l.portamento_position = 0.0f;
            frequency = base;
            // In mode 5 each note leaves its key as the next note's starting pitch, so a melody
            // glides from note to note.
            if (mode == 5) l.portamento_target = static_cast<uint8_t>(key);
        }
    }

    const bool same = chosen.sample == l.sound_sample && chosen.tuning == l.sound_tuning &&
                      chosen.instrument == l.sound_instrument;
    l.sound_sample = chosen.sample;
    l.sound_tuning = chosen.tuning;
    l.sound_instrument = chosen.instrument;
    l.frequency_scale = frequency;
    // Another layer may have taken the slot since, so the number alone proves nothing; the slot's
    // parent must still be this layer.
    const bool owns = l.note >= 0 && pl.slots[l.note].parent == number;
    // A continuous layer that still holds its slot and keeps the same sound changes pitch without
    // a new attack. A synthetic wave is rebuilt for the new pitch. If the sound differs, the held
    // note is released before a new one is allocated.
    if (l.continuous && owns && same) {
        if (chosen.instrument >= 0x80) t7q_rebuild_wave(pl, l.note, number);
    } else {
        if (l.continuous && owns) t7q_release_note(pl, number);
        t7q_allocate_note(pl, number);
    }
    // Allocation may leave the layer without a slot of its own, so ownership is tested again
    // before vibrato is set up.
    if (l.note >= 0 && pl.slots[l.note].parent == number) t7q_start_vibrato(pl, l.note, number);
}

void set_layer_instrument(orvane_t7q_player& pl, orvane_t7q_channel& c, orvane_t7q_layer& l, uint8_t i) {
    if (i < 127) {
        if (i < pl.view.instrument_count &&
            pl.view.payload[pl.view.instrument_offset + i * ORVANE_T7Q_INSTRUMENT_SIZE] == 1) {
            const uint8_t* e = pl.view.payload + pl.view.instrument_offset + i * ORVANE_T7Q_INSTRUMENT_SIZE;
            l.program = i;
            l.envelope_position = pl.view.data_offset + orvane_le32(e + 4);
            l.release_rate = e[3];
            l.instrument = static_cast<uint8_t>(i + 1);
        } else {
            l.program = -1;
            l.instrument = 255;
        }
    } else if (i == 127) {
        l.instrument = 0;
    } else if (i < 255) {
        // As in the channel's version, waves keep the envelope and release rate already set.
        l.instrument = i;
        l.program = -1;
    } else {
        l.instrument = 255;
        l.release_rate = 0;
        l.envelope_position = c.envelope_position;
    }
}

uint8_t short_table(reader& r, uint16_t table, const uint8_t (&built_in)[16], int x) {
    // Table position 0 means the script supplied none. A script's own table is read through at(),
    // so it is bounds-checked and patched bytes count.
    return table == 0 ? built_in[x] : r.at(uint32_t{table} + x);
}

// Runs one layer command; true when the layer pauses (a note, a delay, its end).
bool layer_command(orvane_t7q_player& pl, int ci, int li, reader& r) {
    orvane_t7q_channel& c = pl.channels[ci];
    orvane_t7q_layer& l = c.layers[li];
    const int number = ci * 4 + li;
    const uint32_t start = l.position;
    const uint8_t op = r.byte();
    uint32_t status = 0;
    bool pause = false;
    // Everything below 0xC0 is a note, and a note always ends the layer's commands for this tick,
    // even when it stays silent.
    if (op < 0xC0) {
        layer_note(pl, ci, li, r, op);
        pause = true;
    } else if (op >= 0xD0 && op <= 0xDF) {
        l.velocity = squared_velocity(short_table(r, pl.velocity_table, kShortVelocity, op & 15));
    } else if (op >= 0xE0 && op <= 0xEF) {
        l.gate = short_table(r, pl.gate_table, kShortGate, op & 15);
    } else {
        switch (op) {
            case 0xC0:
                l.delay = r.var();
                pause = true;
                break;
            case 0xC1: l.velocity = squared_velocity(r.byte()); break;
            case 0xC2: l.transposition = r.sbyte(); break;
            case 0xC3: l.short_delay = r.var(); break;
            case 0xC4:
            case 0xC5:
                l.continuous = op == 0xC4;
                // Switching continuous play on or off lets go of the held note, so the next note
                // starts afresh.
                t7q_release_note(pl, number);
                break;
            case 0xC6: set_layer_instrument(pl, c, l, r.byte()); break;
            case 0xC7: {
                const uint8_t mode = r.byte();
                const uint8_t note = r.byte();
                // Bit 7 of the mode also sets the size of the time operand: one byte for a time
                // relative to the note, one or two for an absolute one.
                const uint16_t time = (mode & 0x80) ? r.byte() : r.var();
                const int target = note + c.transposition + l.transposition + pl.transposition;
                l.portamento_mode = mode;
                l.portamento_target = static_cast<uint8_t>(target < 1 ? 0 : target);
                l.portamento_time = time;
                break;
            }
            case 0xC8: l.portamento_mode = 0; break;
            case 0xC9: l.gate = r.byte(); break;
            case 0xCA: l.pan = r.byte(); break;
            case 0xCB: {
                const uint16_t position = r.u16();
                l.envelope_position = pl.view.script_offset + position;
                l.release_rate = r.byte();
                break;
            }
            case 0xCC: l.ignore_drum_pan = 1; break;
            case 0xF4:
            case 0xF7:
            case 0xF8:
            case 0xFB:
            // Only the unconditional commands are listed, so the 0 passed as the value is never
            // tested.
            case 0xFC: flow_command(l, r, op, 0, status); break;
            case 0xFF:
                if (!give_back(l)) {
                    t7q_release_note(pl, number);
                    l.enabled = 0;
                    l.finished = 1;
                    pause = true;
                }
                break;
            default: break;  // unknown layer bytes are ignored
        }
    }
    if (r.bad) t7q_fail(pl, ORVANE_T7Q_BAD_ADDRESS, start);
    if (status != 0) t7q_fail(pl, status, start);
    return pause;
}

void run_layer(orvane_t7q_player& pl, int ci, int li) {
    orvane_t7q_layer& l = pl.channels[ci].layers[li];
    const int number = ci * 4 + li;
    if (l.delay >= 2) {
        --l.delay;
        // The release happens once per note, at the gate point; released_early stops it from being
        // repeated on the remaining ticks.
        if (l.delay <= l.duration && !l.released_early) {
            t7q_release_note(pl, number);
            l.released_early = 1;
        }
        return;
    }
    // A continuous layer keeps its note here so that layer_note can decide whether to carry it on.
    if (!l.continuous) t7q_release_note(pl, number);
    const uint8_t mode = l.portamento_mode & 0x7F;
    // Modes 1 and 2 last for one note and are cleared before the next is read; the others stay
    // until changed or switched off.
    if (mode == 1 || mode == 2) l.portamento_mode = 0;
    l.init_note = 1;
    for (uint32_t count = 1;; ++count) {
        reader r{pl, l.position};
        const uint32_t start = l.position;
        const bool pause = layer_command(pl, ci, li, r);
        if (pl.status != 0 || pause || !l.enabled) return;
        if (count >= kCommandBudget) {
            t7q_fail(pl, ORVANE_T7Q_RUNAWAY, start);
            return;
        }
    }
}

void run_channel(orvane_t7q_player& pl, int ci) {
    orvane_t7q_channel& c = pl.channels[ci];
    if (!c.stop_script) {
        // Returning here skips the layers as well, so a channel muted in this way stands still and
        // resumes where it was.
        if (pl.muted && (c.mute_behaviour & 0x80)) return;
        if (c.delay <= 1) {
            for (uint32_t count = 1;; ++count) {
                reader r{pl, c.position};
                const uint32_t start = c.position;
                const bool pause = channel_command(pl, ci, r);
                if (pl.status != 0) return;
                // A command can stop the very channel it runs in, so the flags are tested after
                // each one.
                if (pause || !c.enabled || !c.active) break;
                if (count >= kCommandBudget) {
                    t7q_fail(pl, ORVANE_T7Q_RUNAWAY, start);
                    return;
                }
            }
        } else {
            --c.delay;
        }
    }
    // Layers run after the channel's commands, also on ticks where the channel only waits, so
    // notes follow the settings just made.
    for (int li = 0; li < ORVANE_T7Q_LAYERS; ++li) {
        if (!c.layers[li].enabled) continue;
        run_layer(pl, ci, li);
        if (pl.status != 0) return;
    }
}

}  // namespace

float t7q_key_frequency(int key) {
    // Key 39 is the reference with 1.0, and twelve keys double it: key 51 gives 2.0. From key 117
    // the result is halved, so key 117 sounds like key 105, at about 45.25.
    float f = exp2f(static_cast<float>(key - 39) / 12.0f);
    if (key >= 117) f *= 0.5f;
    return f;
}

void t7q_disable_channel(orvane_t7q_player& pl, int channel) {
    free_layers(pl, channel);
    orvane_t7q_channel& c = pl.channels[channel];
    c.enabled = 0;
    c.active = 0;
    // A sequence script that waits for this channel sees it as finished and does not wait forever.
    c.finished = 1;
}

void t7q_script_tick(orvane_t7q_player& pl) {
    if (pl.muted && (pl.mute_behaviour & 0x80)) return;
    // The sequence runs first and the channels follow in rising order, so a channel it starts
    // plays in the same tick. A channel started by a lower-numbered one also runs in this tick,
    // one started by a higher-numbered one waits for the next. A failure ends the tick at once.
    run_sequence(pl);
    if (pl.status != 0) return;
    for (int ci = 0; ci < ORVANE_T7Q_CHANNELS; ++ci) {
        const orvane_t7q_channel& c = pl.channels[ci];
        if (!c.enabled || !c.active) continue;
        run_channel(pl, ci);
        if (pl.status != 0) return;
    }
}
