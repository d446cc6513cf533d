// fixture.pack: the one synthetic game pack that tests of the race engine, the presentation,
// the menus, the hosts and the shell open instead of a converted cartridge. It holds one small
// drivable course (the loop of synthetic_course_track.h) and eight characters, with every section
// that the race opener, the presentation opener and the mirrored course openers read, the course
// and character rows of the content registry and the base-game import stamp.
//
// The sections come from the shared payload builders (synthetic course, presentation, driver,
// rules, effect, HUD and course actor payloads); this file only chooses and combines them, so a
// builder fixed once is fixed here too. The image is deterministic: the same bytes on every run.
//
// The CTest fixture "fixture_pack" writes it to <build>/fixture/fixture.pack; test files named
// *_fixture_test.cpp require that fixture and find the path in TOVA_FIXTURE_PACK. Contents and
// how to extend them: tests/support/README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "support/raw_pack.h"
#include "support/synthetic_course.h"

constexpr uint32_t FIXTURE_PACK_COURSE_ID = 1;
constexpr uint32_t FIXTURE_PACK_COURSE_KIND = 1;
// Characters 1 to 8; character k has class k - 1 and graphics id = motion id = k.
constexpr uint32_t FIXTURE_PACK_FIRST_CHARACTER = 1;
constexpr uint32_t FIXTURE_PACK_CHARACTER_COUNT = 8;
// The environment variable that carries the written file's path to the tests that require it.
constexpr const char* FIXTURE_PACK_ENV = "TOVA_FIXTURE_PACK";

// The route of a course ready for a Grand Prix: the loop's six points three times (a main route
// and two alternatives, so that every route tier has its speed-zone row and every CPU route row
// its points), CPU target rows i % 3 and a start offset for each route (the off-route points).
// With at_zone_exits the points are the loop's points past its zone exits, so that a driver
// aiming at the point of the zone it is in (as a Grand Prix session's zone route does) always
// aims ahead.
synthetic_route_spec fixture_pack_gp_route(bool at_zone_exits = false);

// Every section of the pack, sorted by kind and content id as the importer lays them out.
std::vector<raw_pack_entry> fixture_pack_entries();

// The pack image of those sections (digests included).
std::vector<uint8_t> fixture_pack_image();

// Writes the image to `path` through a temporary name ("%s.tmp") and a rename, so a failed run
// never leaves a half-written pack behind. 0 on success, else the atomic write's status.
int fixture_pack_write(const char* path);

// The path in TOVA_FIXTURE_PACK, or null when the variable is unset or empty.
const char* fixture_pack_path();

// A pack read from a file (or built in memory) and opened; the view points into `bytes`, so the
// record is used in place and never copied.
struct fixture_pack_file {
    fixture_pack_file() = default;
    fixture_pack_file(const fixture_pack_file&) = delete;
    fixture_pack_file& operator=(const fixture_pack_file&) = delete;

    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};
    int read_status = -1;  // orvane_file_read_status of the file read (0 for a pack built in memory)
    int status = -1;       // of orvane_asset_pack_open; -1 when the file could not be read
};

// Reads and opens the file at `path` (at most 64 MiB). Never null.
std::unique_ptr<fixture_pack_file> fixture_pack_load(const char* path);

// Builds the image in memory and opens it. Never null.
std::unique_ptr<fixture_pack_file> fixture_pack_build();
