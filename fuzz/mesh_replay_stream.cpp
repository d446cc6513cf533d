// 3D Time Trial replay streams and states. The first input byte picks a target: 0 the header
// inspection, 1 the structural validation against the compatibility record the input's own header
// names, 2 the 176-byte state read (an accepted state must write back to the same bytes), 3 the
// validation of a recorded fixture-ring stream with the rest of the input XORed over it at an
// offset. Nothing may crash, leak or read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/payload_bytes.h"
#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"
#include "support/mesh_time_trial_run.h"

namespace {

struct recorded {
    std::unique_ptr<mesh_tt_course> course;
    std::vector<uint8_t> stream;
};

const recorded& fixture() {
    static recorded* r = [] {
        auto* out = new recorded;
        out->course = mesh_tt_course_open();
        out->stream = mesh_tt_record(*out->course, true, 7, 400).stream;
        return out;
    }();
    return *r;
}

orvane_mesh_compatibility compatibility_of(const uint8_t* data, size_t size) {
    orvane_mesh_compatibility c{300, 1, 300, 1, 4389, 262144, {}, 0};
    if (size >= 80) {
        orvane_mesh_compatibility named{};
        if (orvane_mesh_compatibility_read(&named, data + 16)) {
            c = named;
            c.kart = orvane_le32(data + 76);
        }
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t target = data[0] % 4;
    ++data;
    --size;
    std::vector<uint8_t> bytes(data, data + size);
    if (target == 0) {
        orvane_replay_memory memory{bytes.data(), bytes.size(), 0};
        orvane_replay_reader reader{};
        orvane_replay_memory_reader(&reader, &memory);
        orvane_mesh_replay_info info{};
        const uint32_t status = orvane_mesh_replay_inspect_header(&reader, &info);
        if (status > ORVANE_MESH_REPLAY_IO_ERROR) std::abort();
    } else if (target == 1) {
        const orvane_mesh_compatibility c = compatibility_of(bytes.data(), bytes.size());
        uint32_t ticks = 0;
        const uint32_t status = orvane_mesh_replay_validate(bytes.data(), bytes.size(), &c, &ticks);
        if (status > ORVANE_MESH_REPLAY_SIMULATION_ERROR || status == ORVANE_MESH_REPLAY_OK) std::abort();
    } else if (target == 2) {
        bytes.resize(176, 0);
        orvane_mesh_time_trial run{};
        if (orvane_mesh_time_trial_state_read(&run, bytes.data(), bytes.size())) {
            uint32_t words[44];
            if (!orvane_mesh_time_trial_state_write(&run, words, sizeof words)) std::abort();
            if (std::memcmp(words, bytes.data(), 176) != 0) std::abort();
            (void)orvane_mesh_time_trial_checksum(&run);
        }
    } else {
        const recorded& r = fixture();
        std::vector<uint8_t> stream = r.stream;
        if (size >= 4) {
            const size_t at = orvane_le32(data) % (stream.size() + 1);
            for (size_t i = 4; i < size && at + i - 4 < stream.size(); ++i) stream[at + i - 4] ^= data[i];
            if (size > 4 && data[4] == 0xFF) stream.resize(at);
        }
        const uint32_t status =
            orvane_mesh_replay_validate(stream.data(), stream.size(), &r.course->compatibility, nullptr);
        if (status > ORVANE_MESH_REPLAY_SIMULATION_ERROR) std::abort();
    }
    return 0;
}
