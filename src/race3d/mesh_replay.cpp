/*
 * Records a Time Trial run as a byte stream and plays it back by simulating it again. The stream
 * is a header, the initial state, one record per tick with its input and checksums, then an end
 * record and the final state. A recording writes the header at tick 0, a record after each
 * simulated tick and the end after the finish. Playback starts from worlds equal to the recorded
 * ones, feeds them the inputs and stops at the first checksum that differs. Version 1 carries the
 * run alone, version 2 adds items, and version 3 adds course actors, with or without items.
 */
#include "race3d/mesh_replay.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "base/payload_bytes.h"
#include "course3d_actors/checksum.h"
#include "race3d/time_trial.h"

namespace {

// Eight characters; the terminating zero is neither written nor compared.
constexpr char replay_magic[] = "TOVA3RPL";
// The header writer stamps the other magic; the header reader takes both and notes this one in
// info.ghost.
constexpr char ghost_magic[] = "TOVA3GHO";
constexpr uint32_t state_size = ORVANE_MESH_TIME_TRIAL_STATE_SIZE;
// Stands in a record's tick field to mark the end record. Tick records store at most 0xFFFFFF
// there, so the two cannot be confused.
constexpr uint32_t end_tick = 0xFFFFFFFFu;

// Each version extends the one before: 88 common bytes, 24 more for the item world make 112, and
// 16 more for the actor world make 128. The initial state that follows is not counted.
uint32_t header_size(uint32_t version) { return version == 1 ? 88 : version == 2 ? 112
                                                                                 : 128; }
// A version 3 record has 40 bytes even without items; its item fields are then zero and the actor
// checksum stays at offset 32.
uint32_t record_size(uint32_t version, bool items) { return version == 3 ? 40 : items ? 32
                                                                                      : 16; }

// 0 means the world cannot be hashed: callers refuse to record or play it.
uint64_t actors_checksum(const orvane_mesh_course_actors* actors) {
    return orvane_mesh_course_actors_checksum(actors);
}

// A short write latches the writer's error, and writer_usable refuses that writer from then on, so
// no further record is appended behind a broken one.
uint32_t write_all(orvane_replay_writer* writer, const uint8_t* bytes, uint64_t size) {
    if (writer->write(writer->context, bytes, size) != size) {
        writer->error = 1;
        return ORVANE_MESH_REPLAY_IO_ERROR;
    }
    return ORVANE_MESH_REPLAY_OK;
}

bool writer_usable(const orvane_replay_writer* writer) {
    return writer != nullptr && writer->write != nullptr && writer->error == 0;
}

bool reader_usable(const orvane_replay_reader* reader) {
    return reader != nullptr && reader->read != nullptr && reader->error == 0;
}

// ok, truncated at the end of the data, io_error on a read error (latched).
uint32_t read_exact(orvane_replay_reader* reader, uint8_t* out, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        const int r = reader->read(reader->context, out + i);
        if (r < 0) {
            reader->error = 1;
            return ORVANE_MESH_REPLAY_IO_ERROR;
        }
        // The end of the data is not a reader error, so the flag stays clear; out may already hold
        // part of the bytes.
        if (r == 0) return ORVANE_MESH_REPLAY_TRUNCATED;
    }
    return ORVANE_MESH_REPLAY_OK;
}

bool racer_ready(const orvane_mesh_racer* racer) {
    return racer != nullptr && racer->course != nullptr && racer->rules != nullptr;
}

bool state_bytes(const orvane_mesh_time_trial& run, uint8_t out[state_size]) {
    uint32_t words[ORVANE_MESH_TIME_TRIAL_STATE_WORDS];
    if (!orvane_mesh_time_trial_state_write(&run, words, sizeof words)) return false;
    std::memcpy(out, words, state_size);
    return true;
}

// Compares the serialized forms, so struct padding has no influence. A state that cannot be
// serialized equals nothing, itself included.
bool same_state(const orvane_mesh_time_trial& a, const orvane_mesh_time_trial& b) {
    uint8_t x[state_size], y[state_size];
    return state_bytes(a, x) && state_bytes(b, y) && std::memcmp(x, y, state_size) == 0;
}

// The item world is the fresh world of this racer's recording: the Time Trial checks, and a new
// world from the configuration with the seed hashes as expected, and so does the given one.
bool initial_items(const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                   const orvane_mesh_items_config* config, uint32_t seed, uint64_t expected) {
    if (!orvane_mesh_time_trial_items_valid(racer, items, config)) return false;
    // Building a second world shows that the given one has not advanced and that the configuration
    // and seed reproduce it. When a header is being written, expected is the given world's own
    // checksum, so there the fresh world is the real test.
    auto fresh = std::make_unique<orvane_mesh_items>();
    if (orvane_mesh_items_init(fresh.get(), config, seed, nullptr, 0) != 0) return false;
    return orvane_mesh_items_checksum(fresh.get()) == expected && orvane_mesh_items_checksum(items) == expected;
}

// The actor world is the fresh world of the racer's course: a new world from the configuration
// on the racer's mesh hashes as expected, and so does the given one.
bool initial_actors(const orvane_mesh_racer* racer, const orvane_mesh_course_actors* actors,
                    const orvane_mesh_course_actors_config* config, uint64_t expected) {
    if (racer == nullptr || racer->course == nullptr || actors == nullptr || config == nullptr) return false;
    if (config->course_id != racer->course->course_id || !orvane_mesh_course_actors_required(config)) return false;
    // The header reader refuses these same values, so a header holding them could not be read
    // back.
    if (config->rules_id == 0 || config->rules_id == 0xFFFFFFFFu || config->rules_word == 0) return false;
    // 0 marks a world that cannot be hashed; without this test two such failures would compare as
    // equal.
    if (expected == 0 || actors_checksum(actors) != expected) return false;
    auto fresh = std::make_unique<orvane_mesh_course_actors>();
    // This init returns nonzero on success, while orvane_mesh_items_init above returns 0.
    if (!orvane_mesh_course_actors_init_on_course(config, racer->collision_mesh, fresh.get(), nullptr, 0))
        return false;
    return actors_checksum(fresh.get()) == expected;
}

// The optional worlds of a header. Null items or actors leave their header fields zero; the
// version 1 call passes an empty value.
struct header_inputs {
    const orvane_mesh_items* items;
    const orvane_mesh_items_config* config;
    uint32_t seed;
    const orvane_mesh_course_actors* actors;
    const orvane_mesh_course_actors_config* actors_config;
};

// Checks and assembles the whole header before looking at the writer, so refused content leaves
// the stream untouched. The header and the initial state then go out in one write.
uint32_t write_header(orvane_replay_writer* writer, const orvane_mesh_compatibility* compatibility,
                      const orvane_mesh_racer* racer, uint32_t version, const header_inputs& in) {
    if (!racer_ready(racer) || !orvane_mesh_compatibility_valid(compatibility)) return ORVANE_MESH_REPLAY_INVALID;
    // The run must not have ticked yet, since tick records count from 1 and read_initial refuses a
    // later state.
    if (compatibility->course != racer->course->course_id || compatibility->profile != racer->rules->profile_id ||
        compatibility->revision != racer->rules->profile_tag || racer->run.tick != 0 || racer->run.phase != 0)
        return ORVANE_MESH_REPLAY_INVALID;
    // Sized for the longest header. The state goes right behind the header of the chosen version,
    // at 88, 112 or 128. The zero fill supplies the reserved word at 100 and the item fields of a
    // version 3 stream without items.
    uint8_t bytes[128 + state_size] = {};
    const uint32_t size = header_size(version);
    if (!orvane_mesh_compatibility_write(compatibility, bytes + 16) || !state_bytes(racer->run, bytes + size))
        return ORVANE_MESH_REPLAY_INVALID;
    if (in.items != nullptr) {
        const uint64_t checksum = orvane_mesh_items_checksum(in.items);
        if (!initial_items(racer, in.items, in.config, in.seed, checksum)) return ORVANE_MESH_REPLAY_INVALID;
        orvane_put_le32(bytes + 88, in.config->item_rules->profile);
        orvane_put_le32(bytes + 92, in.config->item_rules->revision);
        orvane_put_le32(bytes + 96, in.seed);
        orvane_put_le64(bytes + 104, checksum);
    }
    if (in.actors != nullptr) {
        const uint64_t checksum = actors_checksum(in.actors);
        // Actors without items are accepted just where orvane_mesh_replay_sky_only holds, and a
        // stray seed or item configuration is refused. Playback applies the same course test.
        if (in.items == nullptr &&
            (in.seed != 0 || in.config != nullptr || !orvane_mesh_replay_sky_only(racer->course, in.actors_config)))
            return ORVANE_MESH_REPLAY_INVALID;
        if (!initial_actors(racer, in.actors, in.actors_config, checksum)) return ORVANE_MESH_REPLAY_INVALID;
        orvane_put_le32(bytes + 112, in.actors_config->rules_id);
        orvane_put_le32(bytes + 116, in.actors_config->rules_word);
        orvane_put_le64(bytes + 120, checksum);
    }
    std::memcpy(bytes, replay_magic, 8);
    orvane_put_le32(bytes + 8, version);
    orvane_put_le32(bytes + 12, size);
    // The compatibility block fills bytes 16 to 71 and does not include the kart, which therefore
    // has its own word at 76.
    orvane_put_le32(bytes + 72, ORVANE_MESH_TIME_TRIAL_STATE_WORDS);
    orvane_put_le32(bytes + 76, compatibility->kart);
    orvane_put_le64(bytes + 80, orvane_mesh_time_trial_checksum(&racer->run));
    if (!writer_usable(writer)) return ORVANE_MESH_REPLAY_IO_ERROR;
    return write_all(writer, bytes, size + state_size);
}

// Turns the run as it stands after a tick into one record, or into the end record with the final
// state behind it. The record's length follows from the worlds passed, so a stream must be
// continued with the calls that match its header.
uint32_t write_record(orvane_replay_writer* writer, bool end, uint32_t input, uint32_t item_input,
                      const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                      const orvane_mesh_course_actors* actors) {
    if (racer == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    uint64_t actor_sum = 0;
    if (actors != nullptr) {
        // The low three bytes are the item buttons; the fourth byte is left out of this test and
        // the one below.
        if (items == nullptr && (item_input & 0xFFFFFFu) != 0) return ORVANE_MESH_REPLAY_INVALID;
        actor_sum = actors_checksum(actors);
        if (actor_sum == 0) return ORVANE_MESH_REPLAY_INVALID;
    }
    const orvane_mesh_time_trial& run = racer->run;
    // A record describes a tick that has run, so tick 0 is refused. The input must fit 20 bits: 16
    // of steering and 4 of buttons.
    if (!end && (run.tick == 0 || input >= 0x100000u)) return ORVANE_MESH_REPLAY_INVALID;
    if (items != nullptr) {
        // A record holds the input of one person, so both item tables must have a single racer,
        // and that one human. The mask lets each button byte be 0 or 1: 0x000100 passes, 0x000200
        // does not.
        if (items->inventory.racer_count != 1 || items->inventory.human_mask != 1 || items->status.racer_count != 1 ||
            items->status.human_mask != 1 || items->prepared != 0 || (item_input & 0xFFFFFFu & ~0x010101u) != 0)
            return ORVANE_MESH_REPLAY_INVALID;
    }
    if (end && (run.phase != orvane_mesh_phase_finished || run.finish_ticks == 0 || run.tick == 0 ||
                run.tick > ORVANE_MESH_REPLAY_MAX_TICKS))
        return ORVANE_MESH_REPLAY_INVALID;
    // A run that is too long gets its own status here, so a recorder can tell it from a bad call.
    // For an end record the same excess counts as invalid.
    if (!end && run.tick > ORVANE_MESH_REPLAY_MAX_TICKS) return ORVANE_MESH_REPLAY_LIMIT;
    uint8_t bytes[40 + state_size] = {};
    const uint32_t size = actors != nullptr ? 40 : items != nullptr ? 32
                                                                    : 16;
    if (end) {
        orvane_put_le32(bytes, end_tick);
        if (!state_bytes(run, bytes + size)) return ORVANE_MESH_REPLAY_INVALID;
    } else {
        orvane_put_le32(bytes, run.tick & 0xFFFFFFu);
        // Input bits 16 to 19 land in byte 4, and byte 5 stays zero. Accelerating with steering 5,
        // input 0x10005, gives 1 in byte 4 and 5 in bytes 6 and 7.
        bytes[4] = static_cast<uint8_t>(input >> 16);
        orvane_put_le16(bytes + 6, static_cast<uint16_t>(input));
        // Packs the three button bytes into bits 0 to 2: the shift by 7 brings bit 8 to bit 1, the
        // shift by 14 brings bit 16 to bit 2. Use item with aim up, 0x010001, becomes 1 | 0 | 4 =
        // 5. playback_step unpacks the same bits.
        if (items != nullptr)
            orvane_put_le32(bytes + 16, (item_input & 1u) | ((item_input >> 7) & 2u) | ((item_input >> 14) & 4u));
    }
    orvane_put_le64(bytes + 8, orvane_mesh_time_trial_checksum(&run));
    if (items != nullptr) orvane_put_le64(bytes + 24, orvane_mesh_items_checksum(items));
    if (actors != nullptr) orvane_put_le64(bytes + 32, actor_sum);
    if (!writer_usable(writer)) return ORVANE_MESH_REPLAY_IO_ERROR;
    return write_all(writer, bytes, size + (end ? state_size : 0));
}

// Inspects the header, checks it against the expected content and reads the initial state.
uint32_t read_initial(orvane_replay_reader* reader, const orvane_mesh_compatibility* expected,
                      orvane_mesh_time_trial* run, orvane_mesh_replay_info* info) {
    // info is filled as soon as the header passes, even when the state behind it is then refused;
    // run is assigned last. Success leaves the reader at the first record.
    uint32_t status = orvane_mesh_replay_inspect_header(reader, info);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    if (!orvane_mesh_compatibility_equal(expected, &info->compatibility)) return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    uint8_t bytes[state_size];
    status = read_exact(reader, bytes, state_size);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    orvane_mesh_time_trial r{};
    // The checksum ties the state bytes to the header, and tick 0 in phase 0 is the start
    // condition write_header demands.
    if (!orvane_mesh_time_trial_state_read(&r, bytes, state_size) ||
        orvane_mesh_time_trial_checksum(&r) != info->initial_state_checksum || r.tick != 0 || r.phase != 0)
        return ORVANE_MESH_REPLAY_INVALID;
    *run = r;
    return ORVANE_MESH_REPLAY_OK;
}

// The final state after an end record, and nothing after it.
uint32_t read_end(orvane_replay_reader* reader, uint64_t checksum, uint32_t ticks, orvane_mesh_time_trial* out) {
    if (!reader_usable(reader)) return ORVANE_MESH_REPLAY_IO_ERROR;
    uint8_t bytes[state_size];
    uint32_t status = read_exact(reader, bytes, state_size);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    orvane_mesh_time_trial r{};
    // finish_ticks may be smaller than the number of ticks played, but run_ticks must have stopped
    // exactly on it.
    if (!orvane_mesh_time_trial_state_read(&r, bytes, state_size) || orvane_mesh_time_trial_checksum(&r) != checksum ||
        r.tick != ticks || r.phase != orvane_mesh_phase_finished || r.finish_ticks < 1 || r.finish_ticks > ticks ||
        r.run_ticks != r.finish_ticks || r.countdown != 0 || r.laps == 0)
        return ORVANE_MESH_REPLAY_INVALID;
    // One more read must report the end of the data; a single trailing byte makes the stream
    // invalid.
    uint8_t extra = 0;
    const int more = reader->read(reader->context, &extra);
    if (more < 0) {
        reader->error = 1;
        return ORVANE_MESH_REPLAY_IO_ERROR;
    }
    if (more > 0) return ORVANE_MESH_REPLAY_INVALID;
    *out = r;
    return ORVANE_MESH_REPLAY_COMPLETE;
}

// Accepts a stream when the header, the racer and the worlds agree, then stores the pointers
// without copying what they point at. The reader, racer, worlds and configurations must therefore
// outlive the playback, and a change made to them between ticks can make the next checksum differ.
uint32_t playback_init(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                       const orvane_mesh_compatibility* compatibility, orvane_mesh_racer* racer,
                       orvane_mesh_items* items, const orvane_mesh_items_config* config,
                       orvane_mesh_course_actors* actors, const orvane_mesh_course_actors_config* actors_config) {
    if (playback == nullptr || !orvane_mesh_compatibility_valid(compatibility)) return ORVANE_MESH_REPLAY_INVALID;
    if (!racer_ready(racer) || compatibility->course != racer->course->course_id ||
        compatibility->profile != racer->rules->profile_id || compatibility->revision != racer->rules->profile_tag)
        return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    orvane_mesh_time_trial initial{};
    orvane_mesh_replay_info info{};
    uint32_t status = read_initial(reader, compatibility, &initial, &info);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    // The caller's racer must already be in the recorded start state; the stream's state is
    // compared with it, not loaded into it.
    if (!same_state(initial, racer->run)) return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    // A world must be given exactly when the header describes one. For a version 1 header the
    // profile stays 0, so passing items is refused.
    if ((items != nullptr) != (info.item_rules_profile != 0) || (actors != nullptr) != (info.version == 3))
        return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    if (items != nullptr) {
        if (!initial_items(racer, items, config, info.item_seed, info.initial_items_checksum) ||
            config->item_rules->profile != info.item_rules_profile ||
            config->item_rules->revision != info.item_rules_revision)
            return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    }
    if (actors != nullptr) {
        if (items == nullptr && !orvane_mesh_replay_sky_only(racer->course, actors_config))
            return ORVANE_MESH_REPLAY_INCOMPATIBLE;
        if (!initial_actors(racer, actors, actors_config, info.initial_actors_checksum) ||
            actors_config->rules_id != info.actor_config_profile ||
            actors_config->rules_word != info.actor_config_revision)
            return ORVANE_MESH_REPLAY_INCOMPATIBLE;
    }
    *playback = {reader, racer, 0, ORVANE_MESH_REPLAY_OK, info.version, items, config, actors, actors_config};
    return ORVANE_MESH_REPLAY_OK;
}

// The completing call simulates no tick, so it hands out zeroed results rather than those of the
// tick before. Null outputs are skipped.
void clear_outputs(uint8_t* publication, orvane_mesh_item_events* item_events,
                   orvane_mesh_course_actor_events* actor_events) {
    if (publication != nullptr) std::memset(publication, 0, ORVANE_MESH_TIME_TRIAL_PUBLICATION);
    if (item_events != nullptr) std::memset(item_events, 0, sizeof *item_events);
    if (actor_events != nullptr) std::memset(actor_events, 0, sizeof *actor_events);
}

// The work copies of one playback tick's worlds and the events it writes.
struct playback_work {
    orvane_mesh_items items;
    orvane_mesh_course_actors actors;
    orvane_mesh_item_events events;
};
static_assert(std::is_trivially_copyable_v<orvane_mesh_item_events>, "events are cleared as bytes");

// Reads one record and either checks the end or simulates a tick. The tick runs on copies of the
// racer and the worlds, which are written back once the checksums have matched, so a failed or
// diverged tick leaves the caller's worlds at the last good one. The outputs are filled at that
// point too.
uint32_t playback_step(orvane_mesh_replay_playback* p, orvane_replay_writer* log, uint8_t* publication,
                       orvane_mesh_item_events* item_events, orvane_mesh_course_actor_events* actor_events) {
    if (!reader_usable(p->reader)) return ORVANE_MESH_REPLAY_IO_ERROR;
    const bool with_items = p->items != nullptr;
    const uint32_t size = record_size(p->version, with_items);
    uint8_t record[40] = {};
    uint32_t status = read_exact(p->reader, record, size);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    const uint32_t tick = orvane_le32(record);
    // Takes in the spare byte 5 along with the buttons, so the test against 15 below also refuses
    // a nonzero byte 5.
    const uint32_t buttons = orvane_le16(record + 4);
    const uint16_t steering = orvane_le16(record + 6);
    const uint64_t state_sum = orvane_le64(record + 8);
    // Shorter records end before these fields, so the missing ones count as zero.
    const uint32_t item_buttons = p->version >= 2 ? orvane_le32(record + 16) : 0;
    const uint64_t items_sum = p->version >= 2 ? orvane_le64(record + 24) : 0;
    const uint64_t actors_sum = p->version == 3 ? orvane_le64(record + 32) : 0;
    if (p->version >= 2) {
        if (orvane_le32(record + 20) != 0) return ORVANE_MESH_REPLAY_INVALID;
        // With items, three button bits allow at most 7. A version 3 stream without items must
        // keep both item fields zero.
        if (with_items ? item_buttons > 7 : (item_buttons != 0 || items_sum != 0)) return ORVANE_MESH_REPLAY_INVALID;
    }
    if (tick == end_tick) {
        if (buttons != 0 || steering != 0 || item_buttons != 0 || p->ticks_played == 0)
            return ORVANE_MESH_REPLAY_INVALID;
        orvane_mesh_time_trial final_run{};
        status = read_end(p->reader, state_sum, p->ticks_played, &final_run);
        if (status != ORVANE_MESH_REPLAY_COMPLETE) return status;
        // The end adds no tick, so the live racer and worlds must already equal the recorded final
        // ones.
        if (!same_state(final_run, p->racer->run) ||
            (with_items && orvane_mesh_items_checksum(p->items) != items_sum) ||
            (p->version == 3 && actors_checksum(p->actors) != actors_sum))
            return ORVANE_MESH_REPLAY_DIVERGED;
        clear_outputs(publication, item_events, actor_events);
        return ORVANE_MESH_REPLAY_COMPLETE;
    }
    if (p->ticks_played >= ORVANE_MESH_REPLAY_MAX_TICKS) return ORVANE_MESH_REPLAY_LIMIT;
    // Records count up from 1 without gaps, and once the run has finished only the end record may
    // follow.
    if (tick != p->ticks_played + 1 || buttons > 15 || p->racer->run.phase == orvane_mesh_phase_finished)
        return ORVANE_MESH_REPLAY_INVALID;

    orvane_mesh_racer racer = *p->racer;
    // The worlds are large: their work copies live on the heap only for the playback of a
    // recorded stream, never inside a live race tick. The area is kept from tick to tick: made
    // and freed each tick, its 130 KB crossed the allocator's trim threshold and every tick
    // paid for fresh pages.
    static thread_local std::unique_ptr<playback_work> work;
    // One area per thread. Its old contents do not matter: the worlds in use are copied over and
    // the events cleared before the tick.
    if (!work) work = std::make_unique<playback_work>();
    orvane_mesh_items* items = nullptr;
    if (with_items) items = &(work->items = *p->items);
    // Of the actors only the records in use are copied, in and back: no tick touches the rest.
    orvane_mesh_course_actors* actors = nullptr;
    if (p->version == 3) {
        actors = &work->actors;
        orvane_mesh_course_actors_copy_live(actors, p->actors);
    }
    orvane_mesh_item_events* events = &work->events;
    std::memset(events, 0, sizeof *events);
    orvane_mesh_course_actor_events actor_work{};
    uint8_t published[ORVANE_MESH_TIME_TRIAL_PUBLICATION] = {};
    char message[256] = "";
    // Joins the two fields into the word that write_record split. The fourth item byte stays 0,
    // because the ticks fill in the recover press themselves.
    const uint32_t input = (buttons << 16) | steering;
    const uint8_t item_input[4] = {static_cast<uint8_t>(item_buttons & 1u),
                                   static_cast<uint8_t>((item_buttons >> 1) & 1u),
                                   static_cast<uint8_t>((item_buttons >> 2) & 1u), 0};
    int result;
    // Version 3 takes the actor tick even without items and then passes a null item world.
    if (p->version == 3)
        result = orvane_mesh_time_trial_tick_actors(&racer, items, p->items_config, actors,
                                                    p->actors_config, input, item_input, published, events,
                                                    &actor_work, message, sizeof message);
    else if (p->version == 2)
        result = orvane_mesh_time_trial_tick_items(&racer, items, p->items_config, input, item_input, published,
                                                   events, message, sizeof message);
    else
        result = orvane_mesh_time_trial_tick(&racer, input, published, message, sizeof message);
    if (result != 0) {
        if (log != nullptr) orvane_replay_printf(log, "3D replay tick=%u: %s\n", tick, message);
        return ORVANE_MESH_REPLAY_SIMULATION_ERROR;
    }
    // Comparing after each tick pins a divergence to the tick where it first shows. The run's own
    // counter must also have reached the record's number.
    if (racer.run.tick != tick || orvane_mesh_time_trial_checksum(&racer.run) != state_sum ||
        (with_items && orvane_mesh_items_checksum(items) != items_sum) ||
        (p->version == 3 && actors_checksum(actors) != actors_sum)) {
        if (log != nullptr) orvane_replay_printf(log, "3D replay tick=%u: state checksum differs\n", tick);
        return ORVANE_MESH_REPLAY_DIVERGED;
    }
    *p->racer = racer;
    if (with_items) *p->items = *items;
    if (p->version == 3) orvane_mesh_course_actors_copy_live(p->actors, actors);
    // Counts ticks that were written back; the next record must carry this count plus one.
    p->ticks_played += 1;
    if (publication != nullptr) std::memcpy(publication, published, sizeof published);
    if (item_events != nullptr) *item_events = *events;
    if (actor_events != nullptr) *actor_events = actor_work;
    return ORVANE_MESH_REPLAY_OK;
}

}  // namespace

// kart is not examined here, so a record with kart 0 can be valid.
int orvane_mesh_compatibility_valid(const orvane_mesh_compatibility* r) {
    return r != nullptr && r->course != 0 && r->driver != 0 && r->profile != 0 && r->revision != 0 &&
                   r->tick_numerator == ORVANE_MESH_TICK_NUMERATOR &&
                   r->tick_denominator == ORVANE_MESH_TICK_DENOMINATOR
               ? 1
               : 0;
}

// Six little-endian words take 24 bytes and the digest 32, which makes the 56. kart is left out.
int orvane_mesh_compatibility_write(const orvane_mesh_compatibility* r, uint8_t out[56]) {
    if (!orvane_mesh_compatibility_valid(r) || out == nullptr) return 0;
    const uint32_t words[6] = {r->course, r->driver, r->profile, r->revision, r->tick_numerator, r->tick_denominator};
    for (int i = 0; i < 6; ++i) orvane_put_le32(out + 4 * i, words[i]);
    std::memcpy(out + 24, r->content_digest, 32);
    return 1;
}

// kart comes back as 0, since these bytes do not hold it; the header reader fills it in
// afterwards. out is written only when the record is valid.
int orvane_mesh_compatibility_read(orvane_mesh_compatibility* out, const uint8_t bytes[56]) {
    if (out == nullptr || bytes == nullptr) return 0;
    orvane_mesh_compatibility r{};
    r.course = orvane_le32(bytes);
    r.driver = orvane_le32(bytes + 4);
    r.profile = orvane_le32(bytes + 8);
    r.revision = orvane_le32(bytes + 12);
    r.tick_numerator = orvane_le32(bytes + 16);
    r.tick_denominator = orvane_le32(bytes + 20);
    std::memcpy(r.content_digest, bytes + 24, 32);
    if (!orvane_mesh_compatibility_valid(&r)) return 0;
    *out = r;
    return 1;
}

// An invalid record equals nothing, not even itself, because it cannot be written. kart is not
// among the compared bytes and needs its own test.
int orvane_mesh_compatibility_equal(const orvane_mesh_compatibility* a, const orvane_mesh_compatibility* b) {
    uint8_t x[56], y[56];
    if (!orvane_mesh_compatibility_write(a, x) || !orvane_mesh_compatibility_write(b, y)) return 0;
    return std::memcmp(x, y, 56) == 0 && a->kart == b->kart ? 1 : 0;
}

// The table is indexed by the status value, so its order must follow the status constants. Values
// past its end give "unknown".
const char* orvane_mesh_replay_status_name(uint32_t status) {
    static const char* const names[] = {"ok", "complete", "invalid", "truncated", "incompatible",
                                        "io_error", "limit", "diverged", "simulation_error"};
    return status < sizeof names / sizeof names[0] ? names[status] : "unknown";
}

// Decides whether a course may be recorded with actors but no items: a sky must be present, coins
// off, the configured actor count 0, and no property may have the item rules key. A property that
// cannot be read also gives 0, since it might be that one.
int orvane_mesh_replay_sky_only(const orvane_course_3d* course, const orvane_mesh_course_actors_config* config) {
    if (course == nullptr || config == nullptr || config->sky.present == 0 || config->coins.enabled != 0 ||
        orvane_mesh_course_actors_config_count(config) != 0)
        return 0;
    orvane_course_3d_meta_info meta{};
    // The last test keeps first + count from wrapping: with first 0xFFFFFFFE and count 2 it
    // compares against 0xFFFFFFFD and refuses.
    if (!orvane_course_3d_meta(course, &meta) || meta.property_count > 16384 ||
        meta.property_first > 0xFFFFFFFFu - meta.property_count)
        return 0;
    for (uint32_t i = 0; i < meta.property_count; ++i) {
        orvane_course_3d_property p{};
        if (!orvane_course_3d_property_at(course, meta.property_first + i, &p) || p.key == nullptr ||
            std::strcmp(p.key, "tova:item-rules") == 0)
            return 0;
    }
    return 1;
}

uint32_t orvane_mesh_replay_write_header(orvane_replay_writer* writer, const orvane_mesh_compatibility* compatibility,
                                         const orvane_mesh_racer* racer) {
    return write_header(writer, compatibility, racer, 1, {});
}

uint32_t orvane_mesh_replay_write_header_items(orvane_replay_writer* writer,
                                               const orvane_mesh_compatibility* compatibility,
                                               const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                               const orvane_mesh_items_config* config, uint32_t item_seed) {
    if (items == nullptr || config == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return write_header(writer, compatibility, racer, 2, {items, config, item_seed, nullptr, nullptr});
}

uint32_t orvane_mesh_replay_write_header_actors(orvane_replay_writer* writer,
                                                const orvane_mesh_compatibility* compatibility,
                                                const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                                const orvane_mesh_items_config* config, uint32_t item_seed,
                                                const orvane_mesh_course_actors* actors,
                                                const orvane_mesh_course_actors_config* actors_config) {
    // Items may be absent in version 3, but then both the world and its configuration must be; one
    // without the other is refused.
    if (actors == nullptr || actors_config == nullptr || (items == nullptr) != (config == nullptr))
        return ORVANE_MESH_REPLAY_INVALID;
    return write_header(writer, compatibility, racer, 3, {items, config, item_seed, actors, actors_config});
}

// Call this after the tick has been simulated: the tick number and checksum come from the run as
// it is now, and input is the word that led to it.
uint32_t orvane_mesh_replay_write_tick(orvane_replay_writer* writer, uint32_t input, const orvane_mesh_racer* racer) {
    return write_record(writer, false, input, 0, racer, nullptr, nullptr);
}

uint32_t orvane_mesh_replay_write_tick_items(orvane_replay_writer* writer, uint32_t input, uint32_t item_input,
                                             const orvane_mesh_racer* racer, const orvane_mesh_items* items) {
    if (items == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return write_record(writer, false, input, item_input, racer, items, nullptr);
}

uint32_t orvane_mesh_replay_write_tick_actors(orvane_replay_writer* writer, uint32_t input, uint32_t item_input,
                                              const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                              const orvane_mesh_course_actors* actors) {
    if (actors == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return write_record(writer, false, input, item_input, racer, items, actors);
}

// Belongs right after the last tick's record, with no tick in between, because
// orvane_mesh_replay_validate wants the end record to repeat that tick's checksums.
uint32_t orvane_mesh_replay_write_end(orvane_replay_writer* writer, const orvane_mesh_racer* racer) {
    return write_record(writer, true, 0, 0, racer, nullptr, nullptr);
}

uint32_t orvane_mesh_replay_write_end_items(orvane_replay_writer* writer, const orvane_mesh_racer* racer,
                                            const orvane_mesh_items* items) {
    if (items == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return write_record(writer, true, 0, 0, racer, items, nullptr);
}

uint32_t orvane_mesh_replay_write_end_actors(orvane_replay_writer* writer, const orvane_mesh_racer* racer,
                                             const orvane_mesh_items* items, const orvane_mesh_course_actors* actors) {
    if (actors == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return write_record(writer, true, 0, 0, racer, items, actors);
}

// Reads the header in steps, because its length depends on the version found in the first 88
// bytes. Success leaves the reader at the initial state, and out is written only then.
uint32_t orvane_mesh_replay_inspect_header(orvane_replay_reader* reader, orvane_mesh_replay_info* out) {
    if (out == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    if (!reader_usable(reader)) return ORVANE_MESH_REPLAY_IO_ERROR;
    uint8_t h[128] = {};
    uint32_t status = read_exact(reader, h, 88);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    orvane_mesh_replay_info info{};
    const bool replay = std::memcmp(h, replay_magic, 8) == 0;
    info.ghost = std::memcmp(h, ghost_magic, 8) == 0 ? 1 : 0;
    info.version = orvane_le32(h + 8);
    info.state_words = orvane_le32(h + 72);
    if ((!replay && info.ghost == 0) || info.version < 1 || info.version > 3 ||
        orvane_le32(h + 12) != header_size(info.version) || info.state_words != ORVANE_MESH_TIME_TRIAL_STATE_WORDS ||
        !orvane_mesh_compatibility_read(&info.compatibility, h + 16))
        return ORVANE_MESH_REPLAY_INVALID;
    info.compatibility.kart = orvane_le32(h + 76);
    info.initial_state_checksum = orvane_le64(h + 80);
    if (info.version >= 2) {
        status = read_exact(reader, h + 88, 24);
        if (status != ORVANE_MESH_REPLAY_OK) return status;
        info.item_rules_profile = orvane_le32(h + 88);
        info.item_rules_revision = orvane_le32(h + 92);
        info.item_seed = orvane_le32(h + 96);
        info.initial_items_checksum = orvane_le64(h + 104);
        if (orvane_le32(h + 100) != 0) return ORVANE_MESH_REPLAY_INVALID;
        // Profile 0 in version 3 means a stream without items, so the other item fields must be 0
        // as well. Version 2 requires items and refuses a zero profile.
        if (info.version == 3 && info.item_rules_profile == 0) {
            if (info.item_rules_revision != 0 || info.item_seed != 0 || info.initial_items_checksum != 0)
                return ORVANE_MESH_REPLAY_INVALID;
        } else if (info.item_rules_profile == 0 || info.item_rules_profile == 0xFFFFFFFFu ||
                   info.item_rules_revision == 0) {
            return ORVANE_MESH_REPLAY_INVALID;
        }
    }
    if (info.version == 3) {
        status = read_exact(reader, h + 112, 16);
        if (status != ORVANE_MESH_REPLAY_OK) return status;
        info.actor_config_profile = orvane_le32(h + 112);
        info.actor_config_revision = orvane_le32(h + 116);
        info.initial_actors_checksum = orvane_le64(h + 120);
        if (info.actor_config_profile == 0 || info.actor_config_profile == 0xFFFFFFFFu ||
            info.actor_config_revision == 0)
            return ORVANE_MESH_REPLAY_INVALID;
    }
    *out = info;
    return ORVANE_MESH_REPLAY_OK;
}

uint32_t orvane_mesh_replay_playback_init(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                          const orvane_mesh_compatibility* compatibility, orvane_mesh_racer* racer) {
    return playback_init(playback, reader, compatibility, racer, nullptr, nullptr, nullptr, nullptr);
}

uint32_t orvane_mesh_replay_playback_init_items(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                                const orvane_mesh_compatibility* compatibility,
                                                orvane_mesh_racer* racer, orvane_mesh_items* items,
                                                const orvane_mesh_items_config* config) {
    if (items == nullptr || config == nullptr) return ORVANE_MESH_REPLAY_INVALID;
    return playback_init(playback, reader, compatibility, racer, items, config, nullptr, nullptr);
}

uint32_t orvane_mesh_replay_playback_init_actors(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                                 const orvane_mesh_compatibility* compatibility,
                                                 orvane_mesh_racer* racer, orvane_mesh_items* items,
                                                 const orvane_mesh_items_config* config,
                                                 orvane_mesh_course_actors* actors,
                                                 const orvane_mesh_course_actors_config* actors_config) {
    if (actors == nullptr || actors_config == nullptr || (items == nullptr) != (config == nullptr))
        return ORVANE_MESH_REPLAY_INVALID;
    return playback_init(playback, reader, compatibility, racer, items, config, actors, actors_config);
}

// Tests the playback's pointers and version again on each call before using them. A status other
// than ok from playback_step is kept and returned by later calls without reading on, so a caller
// may go on calling after the end.
uint32_t orvane_mesh_replay_playback_tick_actor_events(orvane_mesh_replay_playback* p, orvane_replay_writer* log,
                                                       uint8_t publication[14], orvane_mesh_item_events* item_events,
                                                       orvane_mesh_course_actor_events* actor_events) {
    if (p == nullptr || p->reader == nullptr || p->racer == nullptr || p->version < 1 || p->version > 3 ||
        (p->version == 2 && p->items == nullptr) || (p->items == nullptr) != (p->items_config == nullptr))
        return ORVANE_MESH_REPLAY_INVALID;
    if (p->version == 3 && (p->actors == nullptr || p->actors_config == nullptr ||
                            (p->items == nullptr && !orvane_mesh_replay_sky_only(p->racer->course, p->actors_config))))
        return ORVANE_MESH_REPLAY_INVALID;
    // Repeated calls after completion zero the outputs again, while a kept failure leaves them as
    // they were.
    if (p->status == ORVANE_MESH_REPLAY_COMPLETE) {
        clear_outputs(publication, item_events, actor_events);
        return ORVANE_MESH_REPLAY_COMPLETE;
    }
    if (p->status != ORVANE_MESH_REPLAY_OK) return p->status;
    p->status = playback_step(p, log, publication, item_events, actor_events);
    return p->status;
}

uint32_t orvane_mesh_replay_playback_tick_events(orvane_mesh_replay_playback* playback, orvane_replay_writer* log,
                                                 uint8_t publication[14], orvane_mesh_item_events* item_events) {
    return orvane_mesh_replay_playback_tick_actor_events(playback, log, publication, item_events, nullptr);
}

uint32_t orvane_mesh_replay_playback_tick(orvane_mesh_replay_playback* playback, orvane_replay_writer* log) {
    return orvane_mesh_replay_playback_tick_actor_events(playback, log, nullptr, nullptr, nullptr);
}

// Plays a version 1 stream to its end and returns complete, not ok, on success. It passes no
// worlds, so a stream with items or actors is incompatible here. ticks also tells how far a failed
// playback got.
uint32_t orvane_mesh_replay_run(orvane_replay_reader* reader, const orvane_mesh_compatibility* compatibility,
                                orvane_mesh_racer* racer, orvane_replay_writer* log, uint32_t* ticks) {
    if (ticks != nullptr) *ticks = 0;
    orvane_mesh_replay_playback playback{};
    uint32_t status = orvane_mesh_replay_playback_init(&playback, reader, compatibility, racer);
    while (status == ORVANE_MESH_REPLAY_OK) {
        status = orvane_mesh_replay_playback_tick(&playback, log);
        if (ticks != nullptr) *ticks = playback.ticks_played;
    }
    return status;
}

// Checks a stream in memory without simulating it: its form, the tick order, the input ranges and
// the final state. Whether the inputs really lead to the recorded checksums is shown by playback
// alone.
uint32_t orvane_mesh_replay_validate(const uint8_t* bytes, uint64_t size,
                                     const orvane_mesh_compatibility* compatibility, uint32_t* ticks) {
    if (bytes == nullptr || !orvane_mesh_compatibility_valid(compatibility)) return ORVANE_MESH_REPLAY_INVALID;
    if (size > ORVANE_MESH_REPLAY_V3_BOUND) return ORVANE_MESH_REPLAY_LIMIT;
    // Peeks at the version ahead of the header checks just to choose the size bound: past the
    // version 2 bound it must be 3, and between the first two bounds 2 or 3.
    if (size > ORVANE_MESH_REPLAY_V1_BOUND) {
        const uint32_t version = size >= 12 ? orvane_le32(bytes + 8) : 0;
        if (size > ORVANE_MESH_REPLAY_V2_BOUND ? version != 3 : (version != 2 && version != 3))
            return ORVANE_MESH_REPLAY_LIMIT;
    }
    orvane_replay_memory memory{const_cast<uint8_t*>(bytes), size, 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    orvane_mesh_time_trial run{};
    orvane_mesh_replay_info info{};
    uint32_t status = read_initial(&reader, compatibility, &run, &info);
    if (status != ORVANE_MESH_REPLAY_OK) return status;
    const bool with_items = info.item_rules_profile != 0;
    const uint32_t record = record_size(info.version, with_items);
    // These start with the header's checksums and then follow each tick record, so that the end
    // record can be held against the last tick.
    uint64_t last_state = info.initial_state_checksum;
    uint64_t last_items = info.initial_items_checksum;
    uint64_t last_actors = info.initial_actors_checksum;
    uint32_t count = 0;
    uint8_t r[40] = {};
    for (;;) {
        status = read_exact(&reader, r, record);
        if (status != ORVANE_MESH_REPLAY_OK) return status;
        const uint32_t tick = orvane_le32(r);
        const uint32_t item_buttons = info.version >= 2 ? orvane_le32(r + 16) : 0;
        const uint64_t state_sum = orvane_le64(r + 8);
        const uint64_t items_sum = info.version >= 2 ? orvane_le64(r + 24) : 0;
        const uint64_t actors_sum = info.version == 3 ? orvane_le64(r + 32) : 0;
        if (info.version >= 2 && orvane_le32(r + 20) != 0) return ORVANE_MESH_REPLAY_INVALID;
        if (tick == end_tick) {
            // At least one tick must come before the end. The word at offset 4 covers the buttons,
            // the spare byte and the steering at once, which are all zero in an end record.
            if (count == 0 || orvane_le32(r + 4) != 0 || item_buttons != 0 || state_sum != last_state ||
                (with_items && items_sum != last_items) || (info.version == 3 && actors_sum != last_actors) ||
                (!with_items && items_sum != 0))
                return ORVANE_MESH_REPLAY_INVALID;
            break;
        }
        if (count >= ORVANE_MESH_REPLAY_MAX_TICKS) return ORVANE_MESH_REPLAY_LIMIT;
        // Unlike playback, which reads bytes 4 and 5 as one number, this tests them apart, with
        // the same result.
        if (tick != count + 1 || r[4] > 15 || r[5] != 0) return ORVANE_MESH_REPLAY_INVALID;
        if (info.version >= 2 && (with_items ? item_buttons > 7 : (item_buttons != 0 || items_sum != 0)))
            return ORVANE_MESH_REPLAY_INVALID;
        count += 1;
        last_state = state_sum;
        last_items = items_sum;
        last_actors = actors_sum;
    }
    orvane_mesh_time_trial final_run{};
    // last_state equals the end record's own checksum by now, so the final state is held against
    // both.
    status = read_end(&reader, last_state, count, &final_run);
    // ticks is left alone on failure, unlike in orvane_mesh_replay_run.
    if (status == ORVANE_MESH_REPLAY_COMPLETE && ticks != nullptr) *ticks = count;
    return status;
}
