/*
 * Runs the item art conversion on a small made-up cartridge and checks the binding rows and pack
 * entries that come out. Each test goes through convert, which builds the cartridge from options,
 * calls the converter and copies its results into an art value; find then looks up entries in that
 * copy. A failed conversion shows up as text in message, so message has to be checked before the
 * rows mean anything.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/ferrow_content.h"
#include "support/import_harness.h"

namespace {

struct art {
    std::string message;
    uint32_t rows = 0;
    std::vector<std::vector<uint32_t>> bindings;
    std::vector<raw_pack_entry> entries;
};

art convert(const ferrow_item_options& options, std::vector<uint32_t> profiles) {
    art out;
    out.message = ferrow_run_on_rom(
        ferrow_cartridge(ferrow_item_files(options)), [&](ri_context* ctx, const wrz_file_table* rom) {
            ri_buffer* bindings = ri_buf(ctx);
            out.rows = frrw_item_art(ctx, rom, profiles.data(), profiles.size(), bindings);
            // A row is 11 little-endian words, 44 bytes, so 96 rows take 4224 bytes; the bound
            // stops before a partial row.
            for (uint64_t at = 0; at + 44 <= bindings->length; at += 44) {
                std::vector<uint32_t> row;
                for (int w = 0; w < 11; ++w) row.push_back(orvane_le32(bindings->data + at + 4 * w));
                out.bindings.push_back(row);
            }
        },
        &out.entries);
    return out;
}

// The result points into a.entries, so it must not outlive a. It is null when nothing matches.
const raw_pack_entry* find(const art& a, uint32_t kind, uint32_t id) {
    for (const raw_pack_entry& e : a.entries)
        if (e.kind == kind && e.content_id == id) return &e;
    return nullptr;
}

TEST(FrrwItemArt, BanksShareStillMeshesAndBindOncePerProfile) {
    const std::vector<uint32_t> profiles = {frrw_tag("QJDI"), frrw_tag("QJDV"), frrw_tag("QJDB")};
    const art a = convert({}, profiles);
    ASSERT_EQ(a.message, "");
    EXPECT_EQ(a.rows, 96u);
    ASSERT_EQ(a.bindings.size(), 96u);
    std::map<uint32_t, std::vector<uint32_t>> by_bank;  // the first profile's row of each bank
    for (size_t i = 0; i < a.bindings.size(); ++i) {
        const auto& row = a.bindings[i];
        EXPECT_EQ(row[0], 3u);
        // Rows cycle through the profiles in the order given, so rows 0 and 3 both belong to QJDI.
        EXPECT_EQ(row[1], profiles[i % 3]) << i;
        EXPECT_EQ(row[5], 0x10000u);
        if (i % 3 == 0) by_bank[row[2]] = row;
    }
    // 96 rows over three profiles leave 32 banks; a bank repeated among the sampled rows would
    // make the map smaller.
    ASSERT_EQ(by_bank.size(), 32u);
    // Banks 40 and 41 reuse bank 0's mesh; bank 44 has a model of its own.
    EXPECT_EQ(by_bank[40][4], 0x51480000u);
    EXPECT_EQ(by_bank[41][4], 0x51480000u);
    // A mesh id is the base with the bank in its low bits, here 0x5148002C.
    EXPECT_EQ(by_bank[44][4], 0x51480000u | 44);
    // A bank that shares a mesh must not also emit a copy under its own id.
    EXPECT_EQ(find(a, 96, 0x51480000u | 40), nullptr);
    EXPECT_NE(find(a, 96, 0x51480000u), nullptr);
    EXPECT_EQ(by_bank[4][3], 2u);  // the row's pose word
    EXPECT_EQ(by_bank[0][3], 0u);
    // Only the animated item box carries a rig (one "IDLE" clip) and its lowest point.
    const raw_pack_entry* rig = find(a, 109, 0x51480000u | 32);
    ASSERT_NE(rig, nullptr);
    // Copied by range, so zero bytes ahead of the clip name do not cut the search short.
    const std::string payload(rig->payload.begin(), rig->payload.end());
    EXPECT_NE(payload.find("IDLE"), std::string::npos);
    EXPECT_EQ(find(a, 109, 0x51480000u), nullptr);
    EXPECT_LT(static_cast<int32_t>(by_bank[32][10]), 0);
    EXPECT_EQ(by_bank[33][10], 0u);
    EXPECT_NE(find(a, 97, (32u << 4) | 0x51490000u), nullptr);
}

TEST(FrrwItemArt, MissingFilesFailTheirModel) {
    struct fault_case {
        ferrow_item_options options;
        std::string message;
    };
    std::vector<fault_case> cases(2);
    cases[0].options.missing = "Item/it_star";
    cases[0].message = "Ferrow item model data/MainRace.carc/Item/it_star: Item/it_star.vqmdl is missing";
    cases[1].options.animated_box = false;
    cases[1].message = "data/Main/MapObj.carc: missing itembox.vqjnt";
    for (const fault_case& f : cases) EXPECT_EQ(convert(f.options, {frrw_tag("QJDI")}).message, f.message);
}

}  // namespace
