// The collision index's cells are a speed aid outside every race state: races recorded with them
// and with every query answered from the index's tree alone give the same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "course3d_physics/collision_index.h"
#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"
#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

// Runs `record` once with the index's cells and once without them.
template <class Record>
void with_and_without(orvane_mesh_collision_index* index, Record record) {
    ASSERT_NE(index->cells, nullptr);
    record(true);
    orvane_mesh_collision_cells* cells = index->cells;
    index->cells = nullptr;
    record(false);
    index->cells = cells;
}

}  // namespace

// A Time Trial with items (version 2 stream and every tick's state checksum) and one with items
// and every actor family (version 3 stream), each recorded twice.
TEST(CollisionCells, RacesRecordTheSameBytesWithAndWithoutThem) {
    auto c = mesh_tt_course_open(3);
    ASSERT_TRUE(c->opened);
    std::vector<uint8_t> streams[2];
    std::vector<uint64_t> checksums[2];
    with_and_without(c->index.get(), [&](bool cells) {
        const mesh_tt_recording r = mesh_tt_record(*c, true, 7, 3000);
        EXPECT_EQ(r.ticks, 3000u);
        streams[cells] = r.stream;
        checksums[cells] = r.state_checksums;
    });
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(checksums[0], checksums[1]);

    auto v3 = mesh_tt_v3_open(0, true, true, 3);
    ASSERT_TRUE(v3->opened) << v3->message;
    with_and_without(v3->index.get(), [&](bool cells) {
        const mesh_tt_v3_recording r = mesh_tt_v3_record(*v3, 2000, true);
        EXPECT_EQ(r.ticks, 2000u) << r.message;
        streams[cells] = r.stream;
    });
    EXPECT_GT(streams[0].size(), 2000u * 32);
    EXPECT_EQ(streams[0], streams[1]);
}
