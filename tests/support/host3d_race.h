// A local race of the 3D course host set up directly over host3d.pack (or a variant of its
// sections): the host record configured for the mode, the race record initialised on the
// selected course and stepped a few ticks, and every racer's chase and animation records
// published. For tests and benchmarks of the race-mode drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host3d/course_host.h"
#include "support/course3d_tables.h"
#include "support/raw_pack.h"

struct host3d_race {
    c3d_pack pack;
    orvane_course_3d_host* host = nullptr;
    ~host3d_race() { orvane_course_3d_host_close(host); }
};

// The Battle bomb (sixteen 64 x 64 frames, direction slots 2 (d % 8)) and a 16 x 8 balloon,
// replacing the pack's own.
void host3d_race_battle_art(std::vector<raw_pack_entry>& entries);

// `racers` racers of driver `driver`, `humans` of them local players, on `course` in `mode`;
// Battle also gets the bomb and balloon art, its items and its actors. The race is stepped
// `ticks` ticks without input. Null with the reason in `message` on failure.
std::unique_ptr<host3d_race> host3d_race_start(const std::vector<raw_pack_entry>& entries, uint32_t course,
                                               uint32_t mode, uint32_t humans, uint32_t racers, uint32_t driver,
                                               uint32_t ticks, std::string* message);

// Publishes the chase and animation records of every racer, one at a time through the Time
// Trial publishers, marks them valid and clears `snapshot_valid` (poses come from the karts).
// 0 with the reason in `message`.
int host3d_race_publish(orvane_course_3d_host* host, std::string* message);
