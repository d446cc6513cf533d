// The Ferrow import through its internal entry, with the converters of later formats replaced
// by link-time doubles that record what the groups hand them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/sha.h"
#include "course3d_format/kart_assets.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_import.h"
#include "import_ferrow/frrw_sections.h"
#include "pack/asset_pack.h"
#include "support/ferrow_cartridge.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

// Filled by the link-time doubles below and read by the tests after an import. import() clears it
// before each run, except course_failures, which a test sets beforehand.
struct doubles {
    std::vector<std::string> course_jobs;             // "folder|course name|cup name|index|battle|cup|slot|song+1"
    std::map<uint32_t, std::string> course_failures;  // course index -> reason
    // Each entry reads "folder|code|driver name|character|driver id|class|archive"; for example
    // "pallo|PL|Driver 0|0|205|1|0".
    std::vector<std::string> driver_jobs;
    // Each entry reads "index|kart name|kart folder|kart code|owner folder|owner count". The kart
    // folder and the owner folder are separate because they can differ, as they do for kart 25.
    std::vector<std::string> kart_jobs;
    std::vector<uint32_t> sequences;
    size_t sound_set_drivers = 0;
    uint32_t effect_shadows = 0;
    uint32_t shadow_bytes = 0;
};
doubles seen;

}  // namespace

extern "C" {
// The linker's wrap option sends calls of a symbol to the function named __wrap_ plus that symbol.
// The rest of the name is the converter's mangled C++ signature, so changing a parameter type in
// the converter means renaming its double here. extern "C" keeps the compiler from mangling the
// name a second time.
void __wrap__Z19frrw_course_convertP10ri_contextPK14wrz_file_tablePK15frrw_course_job(ri_context* ctx,
                                                                                      const wrz_file_table* table,
                                                                                      const frrw_course_job* job) {
    EXPECT_STREQ(table->name, "ROM");
    seen.course_jobs.push_back(std::string(job->folder) + "|" + job->course_name + "|" + job->cup_name + "|" +
                               std::to_string(job->course_index) + "|" + std::to_string(job->battle) + "|" +
                               std::to_string(job->cup) + "|" + std::to_string(job->slot) + "|" +
                               std::to_string(job->song_plus_one));
    // The job is recorded before this lookup, so a course that is made to fail still shows up in
    // course_jobs. The reason goes through "%s" so that a percent sign in it is not read as a
    // format.
    auto failure = seen.course_failures.find(job->course_index);
    if (failure != seen.course_failures.end()) ri_fail(ctx, "%s", failure->second.c_str());
}
void __wrap__Z19frrw_driver_convertP10ri_contextPK14wrz_file_tablePK15frrw_driver_jobP9ri_buffer(
    ri_context* ctx, const wrz_file_table*, const frrw_driver_job* job, ri_buffer* bindings) {
    seen.driver_jobs.push_back(std::string(job->folder) + "|" + job->code + "|" + job->driver_name + "|" +
                               std::to_string(job->character) + "|" + std::to_string(job->driver_id) + "|" +
                               std::to_string(job->driver_class) + "|" + std::to_string(job->archive));
    // One word per driver goes into the shared bindings buffer. With 13 drivers and the two words
    // of the item art double, the bindings section ends up with 15 words.
    ri_u32(ctx, bindings, job->driver_id);
}
void __wrap__Z17frrw_kart_convertP10ri_contextPK14wrz_file_tablePK13frrw_kart_job(ri_context*, const wrz_file_table*,
                                                                                  const frrw_kart_job* job) {
    seen.kart_jobs.push_back(std::to_string(job->kart_index) + "|" + job->kart_name + "|" + job->kart_folder + "|" +
                             job->kart_code + "|" + job->owner->folder + "|" + std::to_string(job->owner_count));
}
void __wrap__Z16frrw_kart_shadowP10ri_contextPK14wrz_file_tablePK13frrw_kart_jobP9ri_buffer(
    ri_context* ctx, const wrz_file_table*, const frrw_kart_job*, ri_buffer* shadows) {
    // One byte per kart stands for a real shadow. The effects double then expects a length of 37,
    // which holds only if this ran once for each of the 37 karts and before the effects step.
    ri_u8(ctx, shadows, 1);
    ++seen.shadow_bytes;
}
void __wrap__Z12frrw_effectsP10ri_contextPK14wrz_file_tableP9ri_bufferj(ri_context*, const wrz_file_table*,
                                                                        ri_buffer* shadows, uint32_t count) {
    seen.effect_shadows = count;
    EXPECT_EQ(shadows->length, 37u);
}
uint32_t __wrap__Z13frrw_item_artP10ri_contextPK14wrz_file_tablePKjmP9ri_buffer(ri_context* ctx,
                                                                                const wrz_file_table*,
                                                                                const uint32_t* ids, size_t count,
                                                                                ri_buffer* bindings) {
    // The three ids are those of the item profiles stored as kind 103 sections, and their order
    // matters here.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ids[0], 0x514A4449u);
    EXPECT_EQ(ids[1], 0x514A4456u);
    EXPECT_EQ(ids[2], 0x514A4442u);
    // The two marker words can be recognised in the finished pack: 0xA2 has to be the last
    // binding. The return value 2 matches the number of words written.
    ri_u32(ctx, bindings, 0xA1);
    ri_u32(ctx, bindings, 0xA2);
    return 2;
}
void __wrap__Z19frrw_sound_sequenceP10ri_contextPKhmjj(ri_context*, const uint8_t* archive, uint64_t, uint32_t sequence,
                                                       uint32_t follow_up) {
    // The archive pointer must already point at the sound data itself, which starts with "SDAT",
    // and not at the start of the cartridge.
    EXPECT_EQ(std::memcmp(archive, "SDAT", 4), 0);
    EXPECT_EQ(follow_up, 0u);
    seen.sequences.push_back(sequence);
}
void __wrap__Z14frrw_sound_setP10ri_contextPKhmPKjS4_m(ri_context*, const uint8_t*, uint64_t, const uint32_t* ids,
                                                       const uint32_t* characters, size_t count) {
    // The count is compared with 21 in the import test, eight more than the 13 drivers of the
    // inventory. Id 205 at index 0 is the same id the first driver job carries, and index 13 is
    // the first entry past those 13 drivers.
    seen.sound_set_drivers = count;
    EXPECT_EQ(ids[0], 205u);
    EXPECT_EQ(ids[13], 1u);
    EXPECT_EQ(characters[20], 3u);
}
}

namespace {

// The 64-bit type carries over into products such as 64 * MiB, so sizes and limits are computed in
// 64 bits.
constexpr uint64_t MiB = uint64_t{1} << 20;

// Builds a complete image from the synthetic inventory. The default code RWPE is the US release,
// the one region the identity check accepts.
std::vector<uint8_t> cartridge(const ferrow_content& content = ferrow_content_default(),
                               const std::string& code = "RWPE") {
    return ferrow_cartridge(ferrow_inventory_files(content), "FERROW", code);
}

// Takes the list by value, so the caller's files stay intact for the next case. The path should
// occur once, since the bytes are moved into the match, and a path that matches nothing returns
// the list unchanged without any error.
std::vector<ferrow_file> replaced(std::vector<ferrow_file> files, const std::string& path, std::vector<uint8_t> bytes) {
    for (ferrow_file& file : files)
        if (file.path == path) file.bytes = std::move(bytes);
    return files;
}

// The import compares the image with an expected digest. Passing the synthetic image's own digest
// lets it count as the supported dump.
std::string digest_of(const std::vector<uint8_t>& image) { return ferrow_image_digest(image); }

// Owns the imported pack: the destructor frees the result when the scope ends, after refused and
// cancelled imports as well. import() fills it through a pointer, so there is a single owner.
struct outcome {
    // 1 means imported, 0 refused with a reason in message, and -1 cancelled by the progress
    // callback.
    int status = 0;
    std::string message;
    tova_frrw_import_summary summary{};
    tova_rom_import_result result{};
    ~outcome() { tova_rom_import_free(&result); }
};

void import(const std::vector<uint8_t>& image, outcome* out, uint64_t memory_limit = RI_CONTENT_MEMORY_LIMIT,
            ri_progress_fn progress = nullptr, void* user = nullptr) {
    // The records of an earlier run must go, or job counts would add up across imports. The
    // failures are carried over because the test has set them for the run about to start.
    const auto failures = seen.course_failures;
    seen = doubles{};
    seen.course_failures = failures;
    // A successful import has to replace this text with an empty message; leaving the buffer alone
    // would show up as "unchanged".
    char message[256] = "unchanged";
    // The filler bytes make the later checks for zero meaningful: a refused or cancelled import
    // must clear the summary itself, since it does not arrive zeroed.
    std::memset(&out->summary, 0xAB, sizeof out->summary);
    out->status = frrw_import_expecting(image.data(), image.size(), digest_of(image).c_str(), memory_limit, progress,
                                        user, &out->result, &out->summary, message, sizeof message);
    out->message = message;
}

// Turns the find call's 0-for-found status into a pointer that can be compared with null. The
// tests reuse one section variable, so each call replaces the data of the one before.
const orvane_asset_pack_section* section(const orvane_asset_pack& pack, uint32_t kind, uint32_t id,
                                         orvane_asset_pack_section* out) {
    return orvane_asset_pack_find_section(&pack, kind, id, out) == 0 ? out : nullptr;
}

// Text fields in a row have a fixed width. strnlen stops at that width, so a field filled to its
// last byte without a terminator does not run into the next one.
std::string row_text(const uint8_t* row, size_t at, size_t width) {
    return std::string(reinterpret_cast<const char*>(row + at), strnlen(reinterpret_cast<const char*>(row + at), width));
}

// Returning 0 lets the import go on; any step answered with 1, as in cancel_at_step, stops it.
int record_steps(void* user, uint64_t done, uint64_t total) {
    static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(user)->push_back({done, total});
    return 0;
}

struct cancel_at {
    uint64_t step;
    uint64_t calls;
};
// Counting calls as well as matching the step shows whether the import stops at once. With step 3
// the callback runs for 1, 2 and 3, and a fourth call would make calls differ from step.
int cancel_at_step(void* user, uint64_t done, uint64_t) {
    auto* c = static_cast<cancel_at*>(user);
    ++c->calls;
    return done == c->step ? 1 : 0;
}

}  // namespace

TEST(FerrowIdentity, RefusesEveryOtherDumpWithItsReason) {
    const std::vector<uint8_t> good = cartridge();
    // Clears the 16 bytes that hold the title and the code, then writes the title at 0 and the
    // code at 0x0C. A title therefore has at most 12 bytes before the code overwrites it. The
    // checksum is set again so that the refusal comes from the name and not from a damaged header.
    const auto with_header = [&](const std::string& title, const std::string& code) {
        std::vector<uint8_t> image = good;
        std::fill(image.begin(), image.begin() + 16, 0);
        std::copy(title.begin(), title.end(), image.begin());
        std::copy(code.begin(), code.end(), image.begin() + 0x0C);
        ferrow_set_header_crc(image);
        return image;
    };
    // Changes just the used size at 0x80 and repairs the checksum, so the size check is what
    // refuses the image.
    const auto with_used = [&](uint32_t used) {
        std::vector<uint8_t> image = good;
        le_put32(image, 0x80, used);
        ferrow_set_header_crc(image);
        return image;
    };
    std::vector<uint8_t> bad_crc = good;
    // The checksum is deliberately not set again after this change, unlike in the two helpers
    // above.
    bad_crc[0x15E] ^= 0xFF;
    std::vector<uint8_t> oversized = good;
    // One zero byte past 64 MiB, 67108865 bytes in all. The header is untouched, so the message
    // still reports the original size as used.
    oversized.resize(64 * MiB + 1, 0);
    const std::string size = std::to_string(good.size());
    // The cases sit next to the limits: 511 bytes is one short of 512, and the used size is one
    // past the image. A title ends at its first control byte, so "ABC\x01XYZ" is shown as ABC, and
    // an unprintable code byte is shown as a question mark. The literal with \x02 is split because
    // the E after it would otherwise be read as another hex digit.
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        std::string message;
    } cases[] = {
        {"header checksum", bad_crc, "not a Halvern WZ ROM"},
        {"short image", std::vector<uint8_t>(good.begin(), good.begin() + 511), "not a Halvern WZ ROM"},
        {"another game", with_header("PUZZLE", "AXYE"), "PUZZLE (AXYE) is not a supported game; import Ferrow (US)"},
        {"control byte at title position 3", with_header(std::string("ABC\x01XYZ"), "AXYE"),
         "ABC (AXYE) is not a supported game; import Ferrow (US)"},
        {"empty title, unprintable code byte", with_header("", std::string("AX\x02"
                                                                           "E",
                                                                           4)),
         "this WZ game (AX?E) is not a supported game; import Ferrow (US)"},
        {"Japan", with_header("FERROW", "RWPJ"), "Ferrow (Japan) is not supported yet; use the US cartridge (RWPE)"},
        {"Korea", with_header("FERROW", "RWPK"), "Ferrow (Korea) is not supported yet; use the US cartridge (RWPE)"},
        {"Europe", with_header("FERROW", "RWPP"), "Ferrow (Europe) is not supported yet; use the US cartridge (RWPE)"},
        {"another region", with_header("FERROW", "RWPX"),
         "Ferrow (another region) is not supported yet; use the US cartridge (RWPE)"},
        {"used size 0x8000", with_used(0x8000),
         "this Ferrow ROM is truncated or oversized (" + size + " bytes, 32768 used)"},
        {"used size past the image", with_used(uint32_t(good.size() + 1)),
         "this Ferrow ROM is truncated or oversized (" + size + " bytes, " + std::to_string(good.size() + 1) + " used)"},
        {"image of 64 MiB + 1", oversized,
         "this Ferrow ROM is truncated or oversized (67108865 bytes, " + size + " used)"},
    };
    // This is the digest of the unmodified image, which none of the altered images match. Getting
    // the specific messages therefore also shows that the header checks run before the digest
    // comparison.
    const std::string digest = digest_of(good);
    for (const auto& c : cases) {
        char message[256] = "unchanged";
        uint8_t out[20];
        EXPECT_EQ(frrw_identify_expecting(c.image.data(), c.image.size(), digest.c_str(), out, message, sizeof message), 0)
            << c.what;
        EXPECT_EQ(std::string(message), c.message) << c.what;
    }

    char message[256];
    uint8_t out[20];
    // The same image passes with its own digest and fails below with a different one, so only the
    // digest separates the two calls.
    ASSERT_EQ(frrw_identify_expecting(good.data(), good.size(), digest.c_str(), out, message, sizeof message), 1);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(frrw_identify_expecting(good.data(), good.size(), "0123456789abcdef0123456789abcdef01234567", out,
                                      message, sizeof message),
              0);
    EXPECT_STREQ(message, "this Ferrow (US) ROM is modified or another revision; use an unmodified dump");
    // The program's own entries know no release digest yet.
    const char* unknown =
        "Ferrow (US) import is not available in this build: the supported release's SHA-1 is not known";
    EXPECT_EQ(tova_frrw_identify(good.data(), good.size(), message, sizeof message), 0);
    EXPECT_STREQ(message, unknown);
    tova_rom_import_result result{};
    tova_frrw_import_summary summary;
    // Filled with non-zero bytes so that the zero cups and the empty first_left_out checked below
    // must have been written by the refused import.
    std::memset(&summary, 0xAB, sizeof summary);
    EXPECT_EQ(tova_frrw_import(good.data(), good.size(), nullptr, nullptr, &result, &summary, message, sizeof message),
              0);
    EXPECT_STREQ(message, unknown);
    EXPECT_EQ(result.bytes, nullptr);
    EXPECT_EQ(summary.cups, 0u);
    EXPECT_EQ(summary.first_left_out[0], '\0');
}

TEST(FerrowImport, InventoryStampAndGroupsThroughTheSeam) {
    const std::vector<uint8_t> image = cartridge();
    outcome out;
    import(image, &out);
    ASSERT_EQ(out.status, 1) << out.message;
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(out.summary.cups, 8u);
    EXPECT_EQ(out.summary.courses, 32u);
    EXPECT_EQ(out.summary.battle_stages, 6u);
    EXPECT_EQ(out.summary.drivers, 13u);
    EXPECT_EQ(out.summary.karts, 37u);
    // 32 race courses and 6 battle stages make 38 conversions.
    EXPECT_EQ(out.summary.converted, 38u);
    EXPECT_EQ(out.summary.left_out, 0u);

    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &pack), 0);
    orvane_asset_pack_section s{};
    ASSERT_NE(section(pack, 80, 2, &s), nullptr);
    EXPECT_EQ(s.version, 1u);
    // The header takes 36 bytes: 8 of magic, a word at 8, the 20-byte image digest at 12 and the
    // row count at 32. The 96 rows of 64 bytes are 8 cups, 32 courses, 6 battle stages, 13 drivers
    // and 37 karts.
    ASSERT_EQ(s.size, 36u + 96 * 64);
    EXPECT_EQ(std::memcmp(s.data, "FRRWIMP1", 8), 0);
    EXPECT_EQ(orvane_le32(s.data + 8), 23u);
    char hex[41];
    tova_hex(s.data + 12, 20, hex);
    EXPECT_EQ(std::string(hex), digest_of(image));
    EXPECT_EQ(orvane_le32(s.data + 32), 96u);
    // Rows are grouped by kind: cups from 0, courses from 8, battle stages from 40, drivers from
    // 46 and karts from 59. A course row holds its cup and its slot, so course 17 gives 17 / 4 = 4
    // and 17 % 4 = 1. The other kinds count within their group, cups in byte1 and the rest in
    // byte2, so battle stage 37 gives 37 - 32 = 5.
    const struct {
        size_t row;
        uint8_t kind, byte1, byte2;
        const char* key;
        const char* name;
    } rows[] = {
        {0, 1, 0, 0, "", "Cup 0"},
        {7, 1, 7, 0, "", "Cup 7"},
        {8, 2, 0, 0, "brisel_course", "PLR Ring"},
        {8 + 17, 2, 4, 1, "old_cudda_t7q", "Course 17"},
        {8 + 32, 3, 0, 0, "mini_cubekeep_t7q", "Course 32"},
        {8 + 37, 3, 0, 5, "mini_yardel4", "Course 37"},
        {46, 4, 0, 0, "pallo", "Driver 0"},
        {46 + 12, 4, 0, 12, "drummel", "Driver 12"},
        {59, 5, 0, 0, "pallo", "Kart 6"},
        {59 + 3, 5, 0, 3, "brumo", "Kart 21"},
        {59 + 26, 5, 0, 26, "hollam", "Kart 35"},
        {59 + 36, 5, 0, 36, "drummel", "STANDARD DM"},
    };
    for (const auto& r : rows) {
        // A row is the kind, two position bytes, a zero byte, a 28-byte key and a 32-byte name.
        const uint8_t* row = s.data + 36 + 64 * r.row;
        EXPECT_EQ(row[0], r.kind) << r.row;
        EXPECT_EQ(row[1], r.byte1) << r.row;
        EXPECT_EQ(row[2], r.byte2) << r.row;
        EXPECT_EQ(row[3], 0) << r.row;
        EXPECT_EQ(row_text(row, 4, 28), r.key) << r.row;
        EXPECT_EQ(row_text(row, 32, 32), r.name) << r.row;
    }

    // Group 2: the physics profile, three item profiles, eight cup tables, the songs once each.
    const orvane_asset_pack_section* physics = section(pack, 102, 0x514A4450, &s);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(s.size, 884u);
    EXPECT_EQ(s.version, 2u);
    EXPECT_EQ(orvane_le32(s.data + 12), 0x514A4450u);
    orvane_mesh_kart_profile profile{};
    // Loading through the asset reader as well checks that the program accepts the section, beyond
    // its size and version.
    EXPECT_EQ(orvane_mesh_kart_profile_asset_load(&pack, 0x514A4450, &profile), 1);
    for (uint32_t id : {0x514A4449u, 0x514A4456u, 0x514A4442u}) {
        ASSERT_NE(section(pack, 103, id, &s), nullptr) << id;
        EXPECT_EQ(s.size, 1396u);
        EXPECT_EQ(s.version, 1u);
        orvane_mesh_item_rules rules{};
        EXPECT_EQ(orvane_mesh_item_rules_asset_load(&pack, id, &rules), 1) << id;
    }
    // Odds of item k at place p are k + p + 1 (items 0-15): rank 1 of the Grand Prix starts
    // with item 0 at odds 1; the battle profile gives ranks 4 to 8 the third place's odds.
    ASSERT_NE(section(pack, 103, 0x514A4449, &s), nullptr);
    // The player table starts after a 16-byte header and 89 words, with 16 words per rank, one for
    // each item. The odds sit in bits 16 to 23: item 15 at place 0 has 15 + 0 + 1 = 16, hence 0x10
    // in 0x00101014.
    const uint8_t* player = s.data + 16 + 4 * 89;
    EXPECT_EQ(orvane_le32(player), 0x00011000u);
    EXPECT_EQ(orvane_le32(player + 4 * 15), 0x00101014u);
    EXPECT_EQ(orvane_le32(player + 4 * 16), 0x00021000u);  // rank 2: place 1
    ASSERT_NE(section(pack, 103, 0x514A4442, &s), nullptr);
    player = s.data + 16 + 4 * 89;
    // The odds of item 0 per rank read 1, 2, 2, 3, 3, 3, 3, 3, so ranks 2 and 3 share the second
    // place's odds before the third place's take over.
    const uint32_t battle_firsts[8] = {0x00011000, 0x00021000, 0x00021000, 0x00031000,
                                       0x00031000, 0x00031000, 0x00031000, 0x00031000};
    // 64 bytes is one rank: 16 items of 4 bytes.
    for (int rank = 0; rank < 8; ++rank) EXPECT_EQ(orvane_le32(player + 64 * rank), battle_firsts[rank]) << rank;
    for (uint32_t cup = 0; cup < 8; ++cup) {
        ASSERT_NE(section(pack, 59, 0x514A4301 + cup, &s), nullptr) << cup;
        // The magic is followed by the count 8 as a little-endian word and then by eight one-byte
        // values from 15 down to 1.
        const uint8_t expected[20] = {'G', 'P', 'T', '1', 8, 0, 0, 0, 15, 12, 10, 8, 6, 4, 2, 1, 3, 0, 0, 0};
        ASSERT_EQ(s.size, 20u);
        EXPECT_EQ(std::memcmp(s.data, expected, 20), 0);
        EXPECT_EQ(s.version, 2u);
    }
    // The cup ids run from 0x514A4301 to 0x514A4308; the next one must be absent, so no ninth
    // table is written.
    EXPECT_EQ(section(pack, 59, 0x514A4309, &s), nullptr);
    // The 38 courses share 29 songs, and a shared song is converted once. Course 0 carries song+1
    // = 75 and so gives sequence 74, the first entry; the battle stage job with 44 gives 43, the
    // last.
    EXPECT_EQ(seen.sequences, (std::vector<uint32_t>{74, 16, 15, 21, 38, 17, 19, 36, 37, 39, 18, 20, 40, 41, 22,
                                                     30, 26, 33, 24, 31, 27, 34, 23, 29, 35, 25, 32, 28, 43}));
    EXPECT_EQ(seen.sound_set_drivers, 21u);
    ASSERT_EQ(seen.course_jobs.size(), 38u);
    EXPECT_EQ(seen.course_jobs[0], "brisel_course|PLR Ring|Cup 0|0|0|0|0|75");
    // Course 31 falls into cup 31 / 4 = 7 and slot 31 % 4 = 3. Battle stages leave the cup at 0
    // and count slots from course 32, so stage 34 has slot 2.
    EXPECT_EQ(seen.course_jobs[31], "old_draxo_gqb|Course 31|Cup 7|31|0|7|3|34");
    EXPECT_EQ(seen.course_jobs[34], "mini_yardel1|Course 34|Battle Stages|34|1|0|2|44");

    // Group 3: drivers, karts with their owners, effects and the bindings.
    ASSERT_EQ(seen.driver_jobs.size(), 13u);
    EXPECT_EQ(seen.driver_jobs[0], "pallo|PL|Driver 0|0|205|1|0");
    EXPECT_EQ(seen.driver_jobs[12], "drummel|DM|Driver 12|12|204|4|1");
    ASSERT_EQ(seen.kart_jobs.size(), 37u);
    EXPECT_EQ(seen.kart_jobs[0], "0|Kart 6|pallo|PL|pallo|13");
    // This kart's files are in the folder hollam while its owner is ossic, so the owner cannot be
    // derived from the kart folder.
    EXPECT_EQ(seen.kart_jobs[25], "25|Kart 34|hollam|HM|ossic|13");
    EXPECT_EQ(seen.kart_jobs[36], "36|STANDARD DM|drummel|DM|drummel|13");
    EXPECT_EQ(seen.effect_shadows, 37u);
    ASSERT_NE(section(pack, 98, 1, &s), nullptr);
    EXPECT_EQ(s.version, 2u);
    // An 8-byte header, magic and count, then 15 words: the 13 driver ids first, starting with
    // 205, and the two item art words last, ending with 0xA2.
    ASSERT_EQ(s.size, 8u + 4 * 15);
    EXPECT_EQ(std::memcmp(s.data, "BND1", 4), 0);
    EXPECT_EQ(orvane_le32(s.data + 4), 15u);
    EXPECT_EQ(orvane_le32(s.data + 8), 205u);
    EXPECT_EQ(orvane_le32(s.data + 8 + 4 * 14), 0xA2u);

    // The same dump imports to the same pack.
    outcome again;
    import(image, &again);
    ASSERT_EQ(again.status, 1);
    EXPECT_EQ(std::memcmp(again.result.pack_sha256, out.result.pack_sha256, 32), 0);
}

// The first run records the full sequence of steps, then a separate import is cancelled at each
// one. Adding or removing a progress step in the import changes the 142 in both places.
TEST(FerrowImport, ProgressAndCancelAtEveryStep) {
    const std::vector<uint8_t> image = cartridge();
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    outcome out;
    import(image, &out, RI_CONTENT_MEMORY_LIMIT, record_steps, &steps);
    ASSERT_EQ(out.status, 1);
    ASSERT_EQ(steps.size(), 142u);
    for (size_t i = 0; i < steps.size(); ++i) {
        // Steps count from 1 without gaps or repeats, and the total stays the same from the first
        // call to the last.
        EXPECT_EQ(steps[i].first, i + 1);
        EXPECT_EQ(steps[i].second, 142u);
    }
    // The range includes 142, so even a cancel at the final step must return -1 and hand out no
    // pack.
    for (uint64_t step = 1; step <= 142; ++step) {
        cancel_at cancel{step, 0};
        outcome cancelled;
        import(image, &cancelled, RI_CONTENT_MEMORY_LIMIT, cancel_at_step, &cancel);
        EXPECT_EQ(cancelled.status, -1) << step;
        EXPECT_EQ(cancelled.message, "import cancelled") << step;
        EXPECT_EQ(cancel.calls, step);
        EXPECT_EQ(cancelled.result.bytes, nullptr);
        EXPECT_EQ(cancelled.summary.cups, 0u) << step;
        EXPECT_EQ(cancelled.summary.converted, 0u) << step;
    }
}

TEST(FerrowImport, FailedCoursesAreLeftOutAndNamed) {
    // A failing course does not fail the import. A bare reason gets the course folder put in
    // front, while one that already names Ferrow and the folder is kept as it is. With courses 3
    // and 33 both failing, the summary names course 3 and converts 38 - 2 = 36.
    const struct {
        std::map<uint32_t, std::string> failures;
        uint32_t converted;
        const char* first;
    } cases[] = {
        {{{3, "stand-in failure"}, {33, "another"}}, 36, "gloamet_course: stand-in failure"},
        {{{34, "Ferrow mini_yardel1: no map"}}, 37, "Ferrow mini_yardel1: no map"},
    };
    const std::vector<uint8_t> image = cartridge();
    for (const auto& c : cases) {
        // Has to be set before import(), which keeps the failures and clears everything else in
        // seen.
        seen.course_failures = c.failures;
        outcome out;
        import(image, &out);
        EXPECT_EQ(out.status, 1) << out.message;
        EXPECT_EQ(out.summary.converted, c.converted);
        EXPECT_EQ(out.summary.left_out, c.failures.size());
        // These counts come from the inventory and stay at 32 and 6 even when courses are left
        // out; only converted and left_out change.
        EXPECT_EQ(out.summary.courses, 32u);
        EXPECT_EQ(out.summary.battle_stages, 6u);
        EXPECT_STREQ(out.summary.first_left_out, c.first);
    }
    // seen is shared by all tests in this program and import() carries failures over, so leaving
    // them set would make courses fail in later tests.
    seen.course_failures.clear();
}

TEST(FerrowImport, InventoryRefusesMissingOrMalformedFiles) {
    const ferrow_content content = ferrow_content_default();
    const std::vector<ferrow_file> files = ferrow_inventory_files(content);
    ferrow_content long_name = content;
    // 32 characters is one over the limit of 31 bytes, which leaves room for a terminator in the
    // 32-byte name field of a row.
    long_name.common[45] = ferrow_message(std::u16string(32, u'n'));
    ferrow_content long_kart = content;
    long_kart.kart_select[6] = ferrow_message(std::u16string(32, u'k'));
    // 0x3B bytes, one short of the 0x3C-byte header.
    std::vector<uint8_t> short_kcl(0x3B, 0);
    short_kcl[0] = 0x3C;
    const auto course_archive = [](std::vector<ferrow_file> course) { return ferrow_qobx(course); };
    // The driver archive keeps its folder but has P_XX in place of P_PL. The import builds the
    // model path from the driver's folder and code, here pallo and PL.
    std::vector<ferrow_file> no_driver = files;
    for (ferrow_file& file : no_driver)
        if (file.path == "data/KartModelSub.carc") file.bytes = ferrow_qobx({{"character/pallo/P_XX.vqmdl", {1}}});
    // Each altered archive holds just enough valid files to reach the check under test: the
    // collision case needs a good model and a good map first. A four-byte magic is enough for
    // those. A model or texture absent from its archive is reported as not being data of the
    // expected kind, while an absent message file is reported as missing.
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        const char* message;
    } cases[] = {
        {"course name of 32 characters", ferrow_cartridge(ferrow_inventory_files(long_name)),
         "data/Main2D_us.carc/common.bmg: message 45 is longer than 31 bytes"},
        {"kart name of 32 characters", ferrow_cartridge(ferrow_inventory_files(long_kart)),
         "data/CharacterKartSelect_us.carc/kart_select.bmg: message 6 is longer than 31 bytes"},
        {"course map of another kind",
         ferrow_cartridge(replaced(files, "data/Course/tidrel_course.carc",
                                   course_archive({{"course_model.vqmdl", {'B', 'M', 'D', '0'}},
                                                   {"course_map.qom", {'Q', 'O', 'M', 'X'}}}))),
         "data/Course/tidrel_course.carc: course_map.qom is not QOMD data"},
        {"short collision header",
         ferrow_cartridge(replaced(files, "data/Course/tidrel_course.carc",
                                   course_archive({{"course_model.vqmdl", {'B', 'M', 'D', '0'}},
                                                   {"course_map.qom", {'Q', 'O', 'M', 'D'}},
                                                   {"course_collision.kcl", short_kcl}}))),
         "data/Course/tidrel_course.carc: course_collision.kcl lacks the 0x3C-byte KCL header"},
        {"texture archive without textures",
         ferrow_cartridge(replaced(files, "data/Course/mini_yardel4Tex.carc", ferrow_qobx({{"x", {1}}}))),
         "data/Course/mini_yardel4Tex.carc: course_model.vqtex is not BTX0 data"},
        {"driver model missing", ferrow_cartridge(no_driver),
         "data/KartModelSub.carc: character/pallo/P_PL.vqmdl is not BMD0 data"},
        {"message file missing", ferrow_cartridge(replaced(files, "data/Main2D_us.carc", ferrow_qobx({{"x", {1}}}))),
         "data/Main2D_us.carc: missing common.bmg"},
    };
    for (const auto& c : cases) {
        outcome out;
        import(c.image, &out);
        EXPECT_EQ(out.status, 0) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
        EXPECT_EQ(out.result.bytes, nullptr) << c.what;
        EXPECT_EQ(out.summary.cups, 0u) << c.what;
    }
}

TEST(FerrowImport, MemoryLimitFreesEachCourseArchive) {
    ferrow_content content = ferrow_content_default();
    // At 16 MiB each, 38 course archives come to 608 MiB. The import fits into 64 MiB only if each
    // archive is released before the following ones are unpacked.
    content.course_archive_size = 16 * MiB;
    const std::vector<uint8_t> image = cartridge(content);
    outcome passes;
    import(image, &passes, 64 * MiB);
    EXPECT_EQ(passes.status, 1) << passes.message;
    // The second limit is smaller than a single course archive, so the import must stop with
    // status 0 and the limit in its message, and hand out no pack.
    outcome fails;
    import(image, &fails, 1 * MiB);
    EXPECT_EQ(fails.status, 0);
    EXPECT_EQ(fails.message, "import memory limit of 1 MiB reached");
    EXPECT_EQ(fails.result.bytes, nullptr);
}
