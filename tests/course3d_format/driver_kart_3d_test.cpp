/*
 * Checks how driver rows (section kind 110) and kart rows (kind 111) are read from an asset pack
 * built in memory. The drv3 and krt3 builders make a payload, a test may break one field of it,
 * memory_pack wraps it in a section, and the find, list, default and seat functions read it back
 * through the pack pointer. Find answers 1 or 0, while list returns how many rows it stored,
 * sorted by id, and prints a line for an invalid row it passes. Directory order still matters,
 * because it decides which rows fit and which default wins.
 */
#include "course3d_format/driver_kart_3d.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/driver_kart_rows.h"
#include "support/le_bytes.h"

namespace {

using seat = kart_seat;

// An in-memory pack whose sections point into payloads this record owns.
struct memory_pack {
    // A deque leaves its elements in place when it grows at the end, and each section holds a raw
    // pointer into one of these buffers. A copy of the whole record would still have sections
    // pointing at the original's bytes.
    std::deque<std::vector<uint8_t>> payloads;
    std::vector<orvane_asset_pack_section> sections;
    orvane_asset_pack pack{};

    // The order of calls is the directory order, which the list and default tests depend on.
    // Version and flags are parameters so that a case can break one of them alone.
    void add(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1, uint32_t flags = 3) {
        payloads.push_back(std::move(payload));
        orvane_asset_pack_section s{};
        s.kind = kind;
        s.content_id = id;
        s.version = version;
        s.flags = flags;
        s.data = payloads.back().data();
        s.size = payloads.back().size();
        sections.push_back(s);
        // Set again on each call, because push_back may move the section array and leave the old
        // pointer dangling.
        pack.sections = sections.data();
        pack.section_count = uint32_t(sections.size());
    }
};

TEST(DriverKart3d, DriverRowChecks) {
    std::vector<uint8_t> unterminated = drv3();
    // Fills the name field, bytes 32 to 63, up to its last byte, so no zero ends the name inside
    // it.
    std::memset(unterminated.data() + 32, 'A', 32);
    std::vector<uint8_t> bad_magic = drv3();
    bad_magic[3] = 'X';
    const struct {
        const char* what;
        uint32_t id;
        std::vector<uint8_t> payload;
        uint32_t version, flags;
        int valid;
    } cases[] = {
        {"plain", 1, drv3(), 1, 3, 1},
        {"id 255 donor 8 flags 1 multiplier 4.0", 255, drv3(8, 1, 0x40000), 1, 0, 1},
        {"id 0", 0, drv3(), 1, 3, 0},
        {"id 256", 256, drv3(), 1, 3, 0},
        {"donor 9", 1, drv3(9), 1, 3, 0},
        {"donor 0", 1, drv3(0), 1, 3, 0},
        {"flags 2", 1, drv3(1, 2), 1, 3, 0},
        {"multiplier 0x40001", 1, drv3(1, 0, 0x40001), 1, 3, 0},
        {"multiplier 0", 1, drv3(1, 0, 0), 1, 3, 0},
        {"32 printable, no zero", 1, unterminated, 1, 3, 0},
        {"empty name", 1, drv3(1, 0, 0x10000, ""), 1, 3, 0},
        {"control character", 1, drv3(1, 0, 0x10000, "Ra\tcer"), 1, 3, 0},
        {"magic", 1, bad_magic, 1, 3, 0},
        {"section version 2", 1, drv3(), 2, 3, 0},
        {"section flags 1", 1, drv3(), 1, 1, 0},
    };
    for (const auto& c : cases) {
        memory_pack m;
        m.add(110, c.id, c.payload, c.version, c.flags);
        orvane_driver_3d_row row{};
        // No case uses id 999, so the value shows whether a refused call touched the output.
        row.driver_id = 999;
        EXPECT_EQ(orvane_driver_3d_find(&m.pack, c.id, &row), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(row.driver_id, c.id) << c.what;
            EXPECT_EQ(row.portrait_material, 77u) << c.what;
        } else {
            EXPECT_EQ(row.driver_id, 999u) << c.what << ": a refused row writes nothing";
        }
    }
    // One extra byte at the end is enough to refuse a row: the payload size must match exactly.
    std::vector<uint8_t> longer = drv3();
    longer.push_back(0);
    memory_pack m;
    m.add(110, 3, longer);
    orvane_driver_3d_row row{};
    EXPECT_EQ(orvane_driver_3d_find(&m.pack, 3, &row), 0);
    // Id 4 has no section. An absent row and a broken one both give 0, so the result alone does
    // not tell them apart.
    EXPECT_EQ(orvane_driver_3d_find(&m.pack, 4, &row), 0);
}

TEST(DriverKart3d, KartRowChecks) {
    std::vector<uint8_t> short_seats = krt3(1, 0);
    // The seat count at offset 44 says two while the payload is held at 96 bytes, so the count and
    // the size disagree.
    le_put32(short_seats, 44, 2);
    short_seats.resize(96);
    std::vector<seat> seventeen(17, seat{1, 0, 0, 0});
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        int valid;
    } cases[] = {
        {"no seats", krt3(0, 0), 1},
        {"default with a driver", krt3(4, 2), 1},
        {"two seats", krt3(4, 0, {{4, 1, 2, 3}, {5, 4, 5, 6}}), 1},
        {"96 bytes for two seats", short_seats, 0},
        {"17 seats", krt3(1, 0, seventeen), 0},
        {"default without a driver", krt3(0, 2), 0},
        {"flags 8", krt3(1, 8), 0},
        {"seat of driver 0", krt3(1, 0, {{0, 0, 0, 0}}), 0},
    };
    for (const auto& c : cases) {
        memory_pack m;
        m.add(111, 9, c.payload);
        orvane_kart_3d_row row{};
        EXPECT_EQ(orvane_kart_3d_find(&m.pack, 9, &row), c.valid) << c.what;
    }
    memory_pack m;
    std::vector<uint8_t> no_mesh = krt3(1, 0);
    // Offset 12 holds the mesh word, and zero there refuses the row.
    le_put32(no_mesh, 12, 0);
    m.add(111, 1, no_mesh);
    m.add(111, 0, krt3(1, 0));
    orvane_kart_3d_row row{};
    EXPECT_EQ(orvane_kart_3d_find(&m.pack, 1, &row), 0);
    EXPECT_EQ(orvane_kart_3d_find(&m.pack, 0, &row), 0);
}

// The valid rows come in directory order 9, 4, 7, 2, 5. With room for three, the list keeps 9, 4
// and 7 and sorts them to 4, 7, 9; the lower ids 2 and 5 do not push out a row already kept.
TEST(DriverKart3d, FullListKeepsTheFirstValidRowsSortedAndSaysWhichItSkipped) {
    memory_pack m;
    for (uint32_t id : {9u, 4u}) m.add(110, id, drv3());
    m.add(110, 6, drv3(9));  // skipped
    for (uint32_t id : {7u, 2u, 5u}) m.add(110, id, drv3());
    // A section of another kind is passed over in silence: its three bytes must not add a message
    // to the text compared below.
    m.add(5, 1, {1, 2, 3});
    orvane_driver_3d_row rows[3]{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const size_t n = orvane_driver_3d_list(&m.pack, rows, 3);
    const std::string said = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(rows[0].driver_id, 4u);
    EXPECT_EQ(rows[1].driver_id, 7u);
    EXPECT_EQ(rows[2].driver_id, 9u);
    EXPECT_EQ(said, "Models: invalid 3D driver row 6; skipped\n");

    // With room to spare the same pack yields all five valid rows. The output is captured again
    // only to keep the skip message out of the test log.
    orvane_driver_3d_row all[8]{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(orvane_driver_3d_list(&m.pack, all, 8), 5u);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    const uint32_t expected[] = {2, 4, 5, 7, 9};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(all[i].driver_id, expected[i]);
}

TEST(DriverKart3d, KartListDefaultAndSeat) {
    memory_pack m;
    m.add(111, 30, krt3(4, 0, {{9, 1, 1, 1}, {4, 2, 2, 2}, {6, 3, 3, 3}}));
    m.add(111, 20, krt3(4, 2, {}, "Second default"));
    m.add(111, 12, krt3(0, 2));  // invalid: skipped and never a default
    m.add(111, 10, krt3(4, 2, {}, "Later default"));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    orvane_kart_3d_row karts[4]{};
    ASSERT_EQ(orvane_kart_3d_list(&m.pack, karts, 4), 3u);
    const std::string said = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Models: invalid 3D kart row 12; skipped\n");
    EXPECT_EQ(karts[0].kart_id, 10u);
    EXPECT_EQ(karts[2].kart_id, 30u);
    EXPECT_STREQ(karts[1].name, "Second default");

    // Kart 10 is also a default for driver 4 and sorts first in the list, but kart 20 stands
    // earlier in the pack. Kart 30 belongs to driver 4 too, without the default flag.
    EXPECT_EQ(orvane_kart_3d_default(&m.pack, 4), 20u) << "the earlier default in directory order wins";
    // Kart 12 is the one row with driver 0 and the default flag, and it is invalid, so the answer
    // is 0, meaning no default.
    EXPECT_EQ(orvane_kart_3d_default(&m.pack, 0), 0u);
    EXPECT_EQ(orvane_kart_3d_default(&m.pack, 5), 0u);

    const orvane_kart_3d_row& kart = karts[2];
    const struct {
        uint32_t driver;
        int32_t x;
    } seats[] = {{6, 3}, {9, 1}, {4, 2}, {8, 2}};  // 8 has no seat: the owner's (driver 4)
    for (const auto& s : seats) {
        int32_t at[3] = {};
        ASSERT_EQ(orvane_kart_3d_seat(&kart, s.driver, at), 1);
        EXPECT_EQ(at[0], s.x) << "driver " << s.driver;
    }
    // Driver 0 matches none of the seats, so the fallback to the owner fails too and the lookup
    // for driver 8 ends at the first seat, driver 9's, with x = 1.
    orvane_kart_3d_row ownerless = kart;
    ownerless.driver_id = 0;
    int32_t at[3] = {};
    ASSERT_EQ(orvane_kart_3d_seat(&ownerless, 8, at), 1);
    EXPECT_EQ(at[0], 1) << "without an owner's seat the first seat";
    // Kart 10 has no seats at all, so there is nothing to fall back to and the call reports 0.
    EXPECT_EQ(orvane_kart_3d_seat(&karts[0], 4, at), 0);
}

}  // namespace
