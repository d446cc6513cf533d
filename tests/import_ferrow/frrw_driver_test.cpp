/*
 * Builds small synthetic cartridges in memory, runs the driver and kart converters on them, and
 * checks the packed entries byte by byte. The helper functions make the model, texture, clip and
 * palette files; a setup struct holds valid inputs plus a job, and its run() packs them into an
 * image and returns the error message with the raw entries. An empty message means success. Tests
 * change a setup before calling run(), so one altered field or file leads to one expected message.
 * The last test skips the setups and converts a complete driver group twice to compare the
 * results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_geometry.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "support/ferrow_cartridge.h"
#include "support/ferrow_content.h"
#include "support/ferrow_course.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

using tri = std::array<std::array<int32_t, 3>, 3>;

// Two triangles form a 64 by 64 square and share the edge from (64, 0) to (0, 64). Six corners
// therefore reduce to four distinct vertices, which is the count the mesh and rig checks rely on.
std::vector<uint8_t> model(const std::string& name) {
    return ferrow_object_model(name, {tri{{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}}, tri{{{64, 0, 0}, {64, 64, 0}, {0, 64, 0}}}});
}

// The texture and its palette are separate named entries, "emblem" and "emblem_pl". The driver
// fault test drops the palette entry to get the "lacks" message, so both names matter here.
std::vector<uint8_t> emblem_file() {
    return kestin_btx_file({{"emblem", 3, 0, 0, false, std::vector<uint8_t>(32, 0x21), {}}},
                           {{"emblem_pl", {0x7FFF, 0x001F, 0x03E0, 0x7C00}, {}}});
}

// The joint lists are empty, so the clip has a length but no movement. That is why the rig test
// can expect identity poses.
std::vector<uint8_t> clip(uint32_t frames) {
    return kestin_animation_file("BCA0", "JNT0", {{"clip", kestin_joint_body({}, {}, {}, frames)}});
}

// Result of one conversion, copied out so that checks can run after the conversion context is
// gone. binding is filled for drivers only; the kart run leaves it empty.
struct converted {
    std::string message;
    std::vector<uint32_t> binding;
    std::vector<raw_pack_entry> entries;
    // Linear search that returns the first entry matching both kind and id, or null if none does.
    // The pointer refers into entries, so it is valid only while this object lives and the vector
    // is unchanged.
    const raw_pack_entry* find(uint32_t kind, uint32_t id) const {
        for (const raw_pack_entry& e : entries)
            if (e.kind == kind && e.content_id == id) return &e;
        return nullptr;
    }
};

std::vector<uint8_t> u16s(size_t count, uint16_t value) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) le_append16(out, value);
    return out;
}

// Driver "comet" (code CM, index 2, character 4) in the sub archive.
struct driver_setup {
    std::vector<ferrow_file> main, sub, menu;
    // Thirteen little-endian 16-bit words, 26 bytes in all. The value 32 is the neutral one: the
    // row test expects it to come out as 0x10000, which is 1.0 in 16.16 fixed point.
    std::vector<uint8_t> params = u16s(13, 32);
    frrw_driver_job job{"comet", "CM", "BLUE COMET", 2, 4, 0x514A6401u, 3, 0};
    driver_setup() {
        // The paths are built from the job's folder "comet" and code "CM". Changing either in the
        // job without renaming these files makes the lookup miss.
        sub = {{"character/comet/P_CM.vqmdl", model("P_CM")}};
        for (const char* suffix : {"drive", "spin", "win", "lose"})
            sub.push_back({std::string("character/comet/P_CM_") + suffix + ".vqjnt", clip(2)});
        // The pattern names "face" while the model's material is "body", so nothing matches and
        // the rig is expected to hold no swaps. The fault test renames the pattern to "body" to
        // force a match.
        main = {{"character/common/P_faceanim.vqpat", kestin_pattern_file("face", 2)}};
        menu = {{"emblem/CM_emblem.vqtex", emblem_file()}};
    }
    converted run() const {
        converted out;
        // The archive names are fixed paths on the cartridge. The parameter file is stored beside
        // the archives as a plain file, not inside one of them.
        const auto image = ferrow_cartridge({{"data/KartModelMain.carc", ferrow_qobx(main)},
                                             {"data/KartModelSub.carc", ferrow_qobx(sub)},
                                             {"data/KartModelMenu.carc", ferrow_qobx(menu)},
                                             {"data/KartModelMenu/charmenuparam.bin", params}});
        out.message = ferrow_run_on_rom(
            image, [&](ri_context* ctx, const wrz_file_table* rom) {
                ri_buffer* rows = ri_buf(ctx);
                frrw_driver_convert(ctx, rom, &job, rows);
                // The buffer length is in bytes, so the index moves by 4 to read one little-endian
                // word at a time. This follows the conversion in the same callback, so a
                // conversion that stops early leaves binding empty.
                for (uint64_t i = 0; i < rows->length; i += 4) out.binding.push_back(orvane_le32(rows->data + i));
            },
            &out.entries);
        return out;
    }
};

TEST(FrrwDriver, ConvertsMeshRigRowAndBinding) {
    const driver_setup setup;
    const converted c = setup.run();
    ASSERT_EQ(c.message, "");
    // Mesh and rig share one id, a base plus the job's index, here 2. The driver row uses the
    // job's own id instead.
    const uint32_t mesh_id = 0x514A4401u + 2;
    // One driver appends eleven words: the driver id is the second, the mesh id the fifth,
    // followed by three 1.0 values in 16.16 and three zeros. The group test depends on the same
    // count, 13 x 11.
    EXPECT_EQ(c.binding, (std::vector<uint32_t>{1, 0x514A6401u, 0, 0, mesh_id, 0x10000, 0x10000, 0x10000, 0, 0, 0}));

    const raw_pack_entry* row = c.find(110, 0x514A6401u);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->payload.size(), 64u);
    EXPECT_EQ(std::memcmp(row->payload.data(), "DRV3", 4), 0);
    EXPECT_EQ(orvane_le32(row->payload.data() + 4), 3u);
    EXPECT_EQ(orvane_le32(row->payload.data() + 8), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(orvane_le32(row->payload.data() + 12 + 4 * i), 0x10000u) << i;  // W = 32
    // The shift binds tighter than the or, so this is 0x514A6D0F | 0x30 = 0x514A6D3F. The job's 3
    // selects a block of sixteen texture ids; the emblem takes the last slot, and the mesh's first
    // material takes slot 0, 0x514A6D30.
    const uint32_t emblem_id = 0x514A6D0Fu | 3u << 4;
    EXPECT_EQ(orvane_le32(row->payload.data() + 28), emblem_id);
    EXPECT_STREQ(reinterpret_cast<const char*>(row->payload.data() + 32), "Blue Comet");
    ASSERT_NE(c.find(97, emblem_id), nullptr);

    const raw_pack_entry* mesh = c.find(96, mesh_id);
    ASSERT_NE(mesh, nullptr);
    const uint32_t vertices = orvane_le32(mesh->payload.data() + 4);
    EXPECT_EQ(vertices, 4u);  // two triangles sharing an edge
    EXPECT_EQ(orvane_le32(mesh->payload.data() + 8), 2u);
    EXPECT_EQ(orvane_le32(mesh->payload.data() + 16), 0x514A6D00u | 3u << 4);

    const raw_pack_entry* rig = c.find(109, mesh_id);
    ASSERT_NE(rig, nullptr);
    const uint8_t* r = rig->payload.data();
    EXPECT_EQ(std::memcmp(r, "RIG1", 4), 0);
    EXPECT_EQ(orvane_le32(r + 4), vertices);
    EXPECT_EQ(orvane_le32(r + 12), 4u);
    EXPECT_EQ(orvane_le32(r + 16), 8u);  // four clips of two frames over one node
    EXPECT_EQ(orvane_le32(r + 20), 0u);  // no face material: no swaps
    // The clip table follows the 32-byte header and one node byte per vertex, and there are four
    // vertices. A model with another vertex count would move this offset.
    const uint8_t* clips = r + 32 + 4;
    const char* tags[4] = {"DRIV", "SPIN", "WIN ", "LOSE"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(clips + 16 * i, tags[i], 4), 0) << i;
        // Word 2 of a clip record is its first pose in the shared pose list. With two frames per
        // clip the starts are 0, 2, 4 and 6.
        EXPECT_EQ(orvane_le32(clips + 16 * i + 8), 2u * i) << i;
        // The last word is 1 for WIN and LOSE and 0 for DRIV and SPIN.
        EXPECT_EQ(orvane_le32(clips + 16 * i + 12), i >= 2 ? 1u : 0u) << i;
    }
    // 36 bytes of header and node bytes, 4 x 16 bytes of clips, then 8 poses of 48 bytes: 484 in
    // all. The size is asserted first because the reads below go past the clip table.
    ASSERT_EQ(rig->payload.size(), 36u + 64 + 8 * 48);
    // A still pose is the identity: 16 x 4096 on the diagonal.
    EXPECT_EQ(orvane_le32(clips + 64), 65536u);
    // A pose is twelve words in rows of four, so the diagonal sits at words 0, 5 and 10. Byte 40
    // is word 10, the last diagonal element.
    EXPECT_EQ(orvane_le32(clips + 64 + 40), 65536u);
}

TEST(FrrwDriver, FaultsFailTheDriver) {
    // change is a plain function pointer, so the lambdas in the table cannot capture; they reach
    // the inputs only through the setup they are given.
    struct fault {
        const char* what;
        void (*change)(driver_setup&);
        const char* message;
    };
    const fault faults[] = {
        {"character 13", [](driver_setup& s) { s.job.character = 13; },
         "Ferrow driver comet: character number 13 out of range"},
        {"short parameters", [](driver_setup& s) { s.params.resize(24); },
         "Ferrow driver comet: charmenuparam.bin is truncated"},
        {"no model", [](driver_setup& s) { s.job.archive = 1; },
         "Ferrow driver comet: player model character/comet/P_CM is missing"},
        {"emblem without palette",
         [](driver_setup& s) {
             s.menu = {{"emblem/CM_emblem.vqtex", kestin_btx_file({{"emblem", 3, 0, 0, false, std::vector<uint8_t>(32), {}}}, {})}};
         },
         "Ferrow driver comet: emblem file lacks emblem/emblem_pl"},
        // The model's material is "body": a one-key entry for it is refused.
        {"face keys",
         [](driver_setup& s) { s.main = {{"character/common/P_faceanim.vqpat", kestin_pattern_file("body", 2)}}; },
         "Ferrow driver comet: face pattern body has 1 keys, expected 2"},
    };
    for (const fault& f : faults) {
        // A fresh setup for each case keeps one fault from carrying over into the next.
        driver_setup s;
        f.change(s);
        const converted c = s.run();
        EXPECT_EQ(c.message, f.message) << f.what;
        EXPECT_TRUE(c.binding.empty()) << f.what;
    }
}

// A letter is lowered only when the character before it is also a letter. In "R2D2 ACE" the D
// follows a digit and the A a space, so both stay upper case, while C and E are lowered. The last
// input has 34 letters and is cut to 31, leaving room for the terminator in the 32-byte field.
TEST(FrrwDisplayName, LettersAfterLettersTurnLower) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"BLUE COMET", "Blue Comet"},
        {"X.Y.Z.", "X.Y.Z."},
        {"R2D2 ACE", "R2D2 Ace"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH", "Abcdefghijklmnopqrstuvwxyzabcde"},
    };
    for (const auto& c : cases) {
        // The array is left uninitialised on purpose of the check below: byte 31 is zero only if
        // the function writes the whole field.
        uint8_t field[32];
        frrw_display_name(c.in, field);
        EXPECT_STREQ(reinterpret_cast<const char*>(field), c.out) << c.in;
        EXPECT_EQ(field[31], 0) << c.in;
    }
}

// ---- Karts ----

std::vector<uint8_t> palette_file() {
    std::vector<uint8_t> out = {'T', 'L', 'P', 'V'};
    // 456 bytes is a 40-byte header plus 13 rows of 16 two-byte colours, 40 + 13 x 32. resize
    // fills everything after the tag with zeros.
    out.resize(456);
    return out;
}

struct kart_setup {
    std::vector<ferrow_file> main, menu;
    // Both tables hold 37 records, one per kart: 37 x 224 = 8288 bytes of offsets and 37 x 152 =
    // 5624 bytes of physical values.
    std::vector<uint8_t> offsets = std::vector<uint8_t>(8288), physical = std::vector<uint8_t>(5624);
    frrw_driver_job owner{"comet", "CM", "Comet", 2, 2, 0x514A6401u, 3, 1};
    // seated[0] is a copy of owner, so owner has to be declared first. Later changes to owner do
    // not reach the copy; a test that changes the owner's character must change both.
    frrw_driver_job seated[2] = {owner, {"ash", "AS", "Ash", 5, 5, 0x514A6404u, 3, 1}};
    // The two null pointers are the owner and the list of seated drivers. run() fills them in just
    // before converting, so they point into the setup that is actually being run.
    frrw_kart_job job{7, "COMET B", "comet", "CM", nullptr, nullptr, 2};
    kart_setup() {
        // The order of this list matters: tests replace or erase files by position, with the
        // standard body at 0, its palette at 1, the tire at 3 and the kart_a palette last.
        main = {{"kart/pallo/kart_PL_a.vqmdl", model("kart_PL_a")},
                {"kart/pallo/kart_PL_a.vqtex", kestin_btx_file({}, {{"kart_PL_a_pl", std::vector<uint16_t>(16, 1), {}}})},
                {"kart/comet/kart_CM_b.vqmdl", model("kart_CM_b")},
                {"kart/tire/tire_s.vqmdl", model("tire_s")},
                {"kart/palette/kart_a.VPLT", palette_file()}};
        menu = {{"emblem/CM_emblem.vqtex", emblem_file()}};
        for (uint32_t k = 0; k < 37; ++k) {
            uint8_t* r = offsets.data() + 224 * k;
            std::memcpy(r, "tire_s", 6);
            put32(r + 16, 4096);
            // Each tire is an x, y, z triple in the order left and right at +320, then left and
            // right at -320. The four triples fill bytes 20 to 67 of the record.
            const int32_t tires[4][3] = {{-160, 0, 320}, {160, 0, 320}, {-160, 0, -320}, {160, 0, -320}};
            for (int t = 0; t < 4; ++t)
                for (int i = 0; i < 3; ++i) put32(r + 20 + 12 * t + 4 * i, static_cast<uint32_t>(tires[t][i]));
            // Thirteen seats of 12 bytes start at byte 68 and end exactly at 224, the record size.
            // Storing the character number as the height lets a test tell which seat was read.
            for (uint32_t c = 0; c < 13; ++c) put32(r + 68 + 12 * c + 4, c);  // seat height = character
            uint8_t* p = physical.data() + 152 * k;
            put32(p + 16, 2);
            put32(p + 20, 2);
            p[48] = 2;
            p[12] = 2;
        }
        put32(physical.data() + 152 * 7 + 16, 3);  // kart 7 is 1.5 times as fast as the reference
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Not const, because it stores pointers to this object's own members in the job.
    converted run() {
        job.owner = &owner;
        job.owners = seated;
        converted out;
        const auto image = ferrow_cartridge({{"data/KartModelMain.carc", ferrow_qobx(main)},
                                             {"data/KartModelMenu.carc", ferrow_qobx(menu)},
                                             {"data/KartModelMenu/kartoffsetdata.bin", offsets},
                                             {"data/KartModelMenu/kartphysicalparam.bin", physical}});
        out.message = ferrow_run_on_rom(
            image, [&](ri_context* ctx, const wrz_file_table* rom) {
                frrw_kart_convert(ctx, rom, &job);
            },
            &out.entries);
        return out;
    }
};

TEST(FrrwKart, ConvertsBodyTiresSeatsAndStats) {
    kart_setup s;
    const converted c = s.run();
    ASSERT_EQ(c.message, "");
    // The kart's row, mesh and rig all use this one id, a base plus the kart index.
    const uint32_t id = 0x514A4B01u + 7;
    const raw_pack_entry* row = c.find(111, id);
    ASSERT_NE(row, nullptr);
    const uint8_t* k = row->payload.data();
    // An 80-byte fixed part followed by 16 bytes for each of the two seated drivers.
    ASSERT_EQ(row->payload.size(), 80u + 32);
    EXPECT_EQ(std::memcmp(k, "KRT3", 4), 0);
    EXPECT_EQ(orvane_le32(k + 4), 0x514A6401u);
    EXPECT_EQ(orvane_le32(k + 8), 5u);  // variant b
    EXPECT_EQ(orvane_le32(k + 12), id);
    // Kart 7's value 3 over the reference value 2 is 1.5, and 1.5 x 65536 = 98304. The next stat
    // is 2 over 2, hence 65536.
    EXPECT_EQ(orvane_le32(k + 28), 98304u);  // 3 / 2
    EXPECT_EQ(orvane_le32(k + 32), 65536u);
    EXPECT_EQ(orvane_le32(k + 44), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(k + 48), "Comet B");
    // Seats: the second driver (character 5) sits 5 units up: z word 448 x 5.
    EXPECT_EQ(orvane_le32(k + 80), 0x514A6401u);
    EXPECT_EQ(orvane_le32(k + 80 + 12), 448u * 2);
    EXPECT_EQ(orvane_le32(k + 96), 0x514A6404u);
    EXPECT_EQ(orvane_le32(k + 96 + 12), 448u * 5);

    // The mesh: body (node 255) and four tires on nodes 0..3; tire 0 sits at x -10 mirrored.
    const raw_pack_entry* mesh = c.find(96, id);
    const raw_pack_entry* rig = c.find(109, id);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(rig, nullptr);
    const uint32_t vertices = orvane_le32(mesh->payload.data() + 4);
    const uint32_t triangles = orvane_le32(mesh->payload.data() + 8);
    const uint32_t materials = orvane_le32(mesh->payload.data() + 12);
    // Two triangles for the body and two for each of the four tires. The tires share one material,
    // so there are only two materials.
    EXPECT_EQ(triangles, 10u);
    EXPECT_EQ(materials, 2u);
    EXPECT_EQ(orvane_le32(rig->payload.data() + 8), 4u);
    // After the 16-byte header and one word per material come the 20-byte vertices, and after
    // those the 8-byte triangles. Node bytes are in the rig, in the same order as the mesh
    // vertices.
    const uint8_t* v = mesh->payload.data() + 16 + 4 * materials;
    const uint8_t* nodes = rig->payload.data() + 32;
    int32_t lowest = INT32_MAX;
    bool tire0_origin = false;
    uint32_t per_node[5] = {};
    for (uint32_t i = 0; i < vertices; ++i) {
        const int32_t x = static_cast<int32_t>(orvane_le32(v + 20 * i));
        lowest = std::min(lowest, static_cast<int32_t>(orvane_le32(v + 20 * i + 8)));
        // Node 255 marks the body and is counted in slot 4, while tires use slots 0 to 3. Four
        // vertices in each slot show that the parts share no vertices.
        ++per_node[nodes[i] == 255 ? 4 : nodes[i]];
        // The source corner at x 0 lands on the tire's own position. The file's -160 is 10 units,
        // 10 x 448 = 4480, and mirroring turns the sign positive.
        if (nodes[i] == 0 && x == 4480) tire0_origin = true;
    }
    EXPECT_TRUE(tire0_origin);
    for (const uint32_t count : per_node) EXPECT_EQ(count, 4u);
    // The row also stores the height of the lowest vertex, body and tires together.
    EXPECT_EQ(static_cast<int32_t>(orvane_le32(k + 24)), lowest);
    // Mirrored tire 0 keeps the source winding, unmirrored tire 1 is reversed: their first
    // triangles list the same corners in opposite orders.
    const uint8_t* t = v + 20 * vertices;
    // Follows a triangle's 16-bit corner index to its vertex and returns the third word, the
    // height. Comparing heights avoids depending on how vertices are numbered.
    const auto height = [&](uint32_t tri, int c) {
        return static_cast<int32_t>(orvane_le32(v + 20 * orvane_le16(t + 8 * tri + 2 * c) + 8));
    };
    // Triangles 2 and 4 are the first of tires 0 and 1; the source corners 0 and 2 differ in
    // height, so the order shows.
    EXPECT_NE(height(4, 0), height(4, 2));
    EXPECT_EQ(height(2, 0), height(4, 2));
    EXPECT_EQ(height(2, 2), height(4, 0));
}

TEST(FrrwKart, StandardKartsAndFaults) {
    {
        kart_setup s;
        // Kart 6 belongs to the same character as kart 7 but is a standard kart, so it uses the
        // shared PL body and its flags word is 7 instead of 5.
        s.job.kart_index = 6;
        const converted c = s.run();
        ASSERT_EQ(c.message, "");
        const raw_pack_entry* row = c.find(111, 0x514A4B01u + 6);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(orvane_le32(row->payload.data() + 8), 7u);
    }
    struct fault {
        const char* what;
        void (*change)(kart_setup&);
        const char* message;
    };
    const fault faults[] = {
        {"other character", [](kart_setup& s) { s.owner.character = 3; },
         "Ferrow kart 7 (COMET B): kart row does not belong to comet"},
        {"reference stat 0", [](kart_setup& s) { s.physical[48] = 0; },
         "Ferrow kart 7 (COMET B): kartphysicalparam.bin has a non-positive stat"},
        {"short offsets", [](kart_setup& s) { s.offsets.resize(8287); },
         "Ferrow kart 7 (COMET B): kartoffsetdata.bin is truncated"},
        {"no tire", [](kart_setup& s) { s.main.erase(s.main.begin() + 3); },
         "Ferrow kart 7 (COMET B): tire model kart/tire/tire_s is missing"},
        {"seat beyond record", [](kart_setup& s) { s.seated[1].character = 13; }, "kartoffsetdata.bin is truncated"},
        {"bad palette file",
         [](kart_setup& s) {
             s.job.kart_index = 6;
             s.main.back().bytes.resize(455);
         },
         "Ferrow kart 6 (COMET B): kart/palette/kart_a.VPLT is not a 16-row palette"},
        {"standard body without palette",
         [](kart_setup& s) {
             s.job.kart_index = 6;
             s.main.erase(s.main.begin() + 1);
         },
         "Ferrow kart 6 (COMET B): kart has no palette kart_PL_a_pl"},
    };
    for (const fault& f : faults) {
        kart_setup s;
        f.change(s);
        EXPECT_EQ(s.run().message, f.message) << f.what;
    }
}

TEST(FrrwKart, StandardKartTakesItsOwnersPaletteRow) {
    // The standard body shows texture "kart" through "kart_PL_a_pl"; kart_a.VPLT row c is colour
    // 0x0400 | c throughout, so the body's texels carry the owner's character number.
    kart_setup s;
    // 15 / 3 = 5 selects character 5, and the first kart of a triple is the standard one. The
    // owner and its seated copy both have to be moved to that character.
    s.job.kart_index = 15;  // the standard kart of character 5
    s.owner.character = 5;
    s.seated[0].character = 5;
    std::vector<uint8_t> colours = palette_file();
    for (uint32_t c = 0; c < 13; ++c)
        for (uint32_t i = 0; i < 16; ++i) {
            // Colours are little-endian, so the row number goes in the low byte and 0x04 in the
            // high byte. Row 5 reads back as 0x0405.
            colours[40 + 32 * c + 2 * i] = static_cast<uint8_t>(c);
            colours[40 + 32 * c + 2 * i + 1] = 0x04;
        }
    s.main[0].bytes = ferrow_object_model("kart_PL_a", {tri{{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}}}, "kart", "kart_PL_a_pl");
    // Each texel is colour 1, and the texture file's own palette is all 0x7FFF. If the kart_a row
    // were not applied, the texel would come out white and the check would fail.
    s.main[1].bytes =
        kestin_btx_file({{"kart", 3, 0, 0, false, std::vector<uint8_t>(32, 0x11), {}}},
                        {{"kart_PL_a_pl", std::vector<uint16_t>(16, 0x7FFF), {}}});
    s.main[4].bytes = colours;
    const converted c = s.run();
    ASSERT_EQ(c.message, "");
    const raw_pack_entry* row = c.find(111, 0x514A4B01u + 15);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(orvane_le32(row->payload.data() + 8), 7u);  // standard kart flags
    // The body material's image: every texel is colour 1 of row 5 (0x0405: red 5, green 0, blue 1,
    // each widened to 8 bits in the ARGB image).
    bool found = false;
    for (const raw_pack_entry& e : c.entries) {
        // The image starts after a 16-byte header, so shorter payloads are skipped before 16 is
        // subtracted from the size. The checks below apply to each remaining image entry, not just
        // the first.
        if (e.kind != 97 || e.payload.size() <= 16) continue;
        orvane_native_image image{};
        ASSERT_EQ(orvane_native_image_open(e.payload.data() + 16, e.payload.size() - 16, &image), 1);
        const uint32_t argb = orvane_le32(image.pixels);
        // Five bits widen by repeating their top bits: red 5 becomes 5 x 8 + 1 = 0x29, and blue 1
        // becomes 8. Only the first pixel is read.
        EXPECT_EQ(argb, 0xFF290008u) << std::hex << argb;
        found = true;
    }
    EXPECT_TRUE(found);
}

// The whole driver group's content: every driver and kart of the synthetic cartridge converts,
// twice to the same sections.
TEST(FrrwDriverGroup, EveryDriverAndKartConverts) {
    struct row {
        const char* folder;
        const char* code;
        uint32_t character, id, archive;
        const char* kart_folder;
        const char* kart_code;
    };
    // Row order is the driver index, which differs from the character number. The kart folder and
    // code are listed separately because one driver, ossic, uses karts stored under another name.
    const row rows[13] = {
        {"pallo", "PL", 0, 205, 0, "pallo", "PL"},
        {"venzo", "VZ", 7, 206, 0, "venzo", "VZ"},
        {"orla", "OR", 4, 207, 0, "orla", "OR"},
        {"draxo", "DX", 6, 208, 0, "draxo", "DX"},
        {"dorrin", "DN", 2, 209, 0, "dorrin", "DN"},
        {"brumo", "BQ", 1, 210, 0, "brumo", "BQ"},
        {"grell", "GL", 5, 211, 0, "grell", "GL"},
        {"trenn", "TR", 3, 212, 0, "trenn", "TR"},
        {"ulmi", "UL", 9, 200, 0, "ulmi", "UL"},
        {"ossic", "OS", 8, 201, 0, "hollam", "HM"},
        {"skerro", "SK", 10, 202, 0, "skerro", "SK"},
        {"gizzo", "GZ", 11, 203, 0, "gizzo", "GZ"},
        {"drummel", "DM", 12, 204, 1, "drummel", "DM"},
    };
    // Inverse of the character column above: the position is a character number and the value is
    // its row. Karts 3 to 5 give 3 / 3 = 1, which leads to row 5, brumo, whose character is 1.
    // Character 12 has only kart 36.
    const uint32_t owner_by_triple[13] = {0, 5, 4, 7, 2, 6, 3, 1, 9, 8, 10, 11, 12};
    std::vector<ferrow_file> files;
    ferrow_add_driver_files(files);
    const auto image = ferrow_cartridge(files);
    const auto run = [&](std::vector<raw_pack_entry>* entries, size_t* binding_words) {
        return ferrow_run_on_rom(
            image, [&](ri_context* ctx, const wrz_file_table* rom) {
                // The jobs must outlive the kart loop, since each kart job points at its owner and
                // at the whole array for its 13 seats.
                frrw_driver_job jobs[13];
                ri_buffer* bindings = ri_buf(ctx);
                for (uint32_t i = 0; i < 13; ++i) {
                    jobs[i] = {rows[i].folder, rows[i].code, "DRIVER", i, rows[i].character, rows[i].id, 1, rows[i].archive};
                    frrw_driver_convert(ctx, rom, &jobs[i], bindings);
                }
                ri_buffer* shadows = ri_buf(ctx);
                for (uint32_t k = 0; k < 37; ++k) {
                    const uint32_t owner = owner_by_triple[k / 3];
                    const frrw_kart_job job{k, "KART", rows[owner].kart_folder, rows[owner].kart_code, &jobs[owner], jobs, 13};
                    frrw_kart_convert(ctx, rom, &job);
                    frrw_kart_shadow(ctx, rom, &job, shadows);
                }
                *binding_words = bindings->length / 4;
                // Each kart appends 32 bytes of shadow data to the same buffer.
                EXPECT_EQ(shadows->length, 37u * 32);
            },
            entries);
    };
    std::vector<raw_pack_entry> first, second;
    size_t words = 0;
    ASSERT_EQ(run(&first, &words), "");
    EXPECT_EQ(words, 13u * 11);
    size_t drivers = 0, karts = 0, rigs = 0;
    for (const raw_pack_entry& e : first) {
        drivers += e.kind == 110;
        karts += e.kind == 111;
        rigs += e.kind == 109;
    }
    EXPECT_EQ(drivers, 13u);
    EXPECT_EQ(karts, 37u);
    // One rig per driver and one per kart, 13 + 37.
    EXPECT_EQ(rigs, 50u);
    ASSERT_EQ(run(&second, &words), "");
    ASSERT_EQ(first.size(), second.size());
    // Payloads are compared by position, so the second run must also emit its entries in the same
    // order.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].payload, second[i].payload) << i;
}

}  // namespace
