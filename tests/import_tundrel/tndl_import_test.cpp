// The Tundrel import entry on the synthetic release: identity, the convert step's sections as
// the program's readers see them, progress and cancel, and the same pack from every byte order.
// The sound and course converters are stood in for at link time; the digest is counted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/sha.h"
#include "course3d_format/kart_assets.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_import.h"
#include "pack/asset_pack.h"
#include "pack/driver_sprites.h"
#include "pack/model_assets.h"
#include "pack/native_image.h"
#include "pack/sound_sets.h"
#include "support/tundrel_cartridge.h"

namespace {

// Counts every call that passes through the SHA-1 wrapper, including the one release_digest makes.
int sha1_calls = 0;
bool real_sounds = false;
int failing_course = -1;

}  // namespace

extern "C" void __real__Z9tova_sha1PKvmPh(const void* bytes, size_t length, uint8_t out[20]);
// The linker's wrap option sends calls to tova_sha1 here and binds the __real_ name to the
// original, so digests stay genuine while they are counted. Both names carry the mangled
// signature: if the function's parameters change, they must change too.
extern "C" void __wrap__Z9tova_sha1PKvmPh(const void* bytes, size_t length, uint8_t out[20]) {
    ++sha1_calls;
    __real__Z9tova_sha1PKvmPh(bytes, length, out);
}
extern "C" void __real__Z11tndl_soundsP10ri_context(ri_context* ctx);
extern "C" void __wrap__Z11tndl_soundsP10ri_context(ri_context* ctx) {
    if (real_sounds) __real__Z11tndl_soundsP10ri_context(ctx);
}
// No __real_ twin is declared, because the true course converter is not run here: a row succeeds
// without adding anything unless failing_course picks it.
extern "C" void __wrap__Z19tndl_course_convertP10ri_contextjPK15tndl_course_row(ri_context* ctx, uint32_t row,
                                                                                const tndl_course_row*) {
    if (static_cast<int>(row) == failing_course) ri_fail(ctx, "course %u stands in for a fault", row);
}

namespace {

// Hashes the synthetic release in its own byte order. The buffer holds 40 hex digits and the
// terminator.
std::string release_digest() {
    uint8_t digest[20];
    char hex[41];
    const tundrel_image& r = tundrel_release();
    tova_sha1(r.bytes.data(), r.bytes.size(), digest);
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

// Owns the outcome of one import. The destructor frees result, so copying is deleted: two copies
// would free the same bytes twice.
struct imported {
    // Starts at a value no test expects (they look for 1, 0 or -1), so an import that never ran
    // cannot pass for one that did.
    int status = -2;
    std::string message;
    tova_rom_import_result result{};
    // The nines give the later checks for 0 a meaning: they pass only if the import itself cleared
    // the field.
    tova_tndl_import_summary summary{9, 9, 9};
    orvane_asset_pack pack{};
    imported() = default;
    imported(const imported&) = delete;
    ~imported() { tova_rom_import_free(&result); }
};

// A non-zero return asks the import to stop. The comparison is for equality, so progress has to be
// reported at exactly 5.
int cancel_at_five(void*, uint64_t done, uint64_t) { return done == 5 ? 1 : 0; }

// ASSERT_EQ needs a void function, and when it fails it leaves only this helper, so callers check
// status themselves before they read the pack.
void import_release(imported* out, const std::vector<uint8_t>& bytes, const std::string& digest,
                    ri_progress_fn progress = nullptr) {
    char message[512] = "";
    out->status = tndl_import_expecting(bytes.data(), bytes.size(), digest.c_str(), progress, nullptr, &out->result,
                                        &out->summary, message, sizeof message);
    out->message = message;
    if (out->status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out->result.bytes, out->result.size, &out->pack), 0);
    }
}

class TundrelImport : public ::testing::Test {
protected:
    // The switches are globals shared by the whole process; without this reset, a test that ends
    // with real sounds on or a failing course set would change the next one.
    void SetUp() override {
        sha1_calls = 0;
        real_sounds = false;
        failing_course = -1;
    }
};

}  // namespace

// Each case spoils one property and expects the refusal that belongs to it, plus the number of
// SHA-1 calls made by then. Size, byte order and header are settled before the image is hashed, so
// those cases expect 0.
TEST_F(TundrelImport, IdentityChecksComeInOrder) {
    const std::string digest = release_digest();
    std::vector<uint8_t> plain = tundrel_image_make().bytes;
    std::vector<uint8_t> longer = plain;
    // Four extra bytes keep the length a whole number of words, so only the size is at fault.
    longer.resize(longer.size() + 4);
    std::vector<uint8_t> unknown = plain;
    unknown[3] = 0x41;
    std::vector<uint8_t> revision = plain;
    revision[0x3F] = 1;
    std::vector<uint8_t> other_game = plain;
    other_game[0x3E] = 'P';
    const struct {
        const char* what;
        const std::vector<uint8_t>* bytes;
        const char* expected_sha1;
        const char* message;
        int digests;
    } cases[] = {
        {"12 MiB + 4", &longer, digest.c_str(), "Tundrel: expected a 12 MiB US cartridge (.t7b/.t7s/.t7q)", 0},
        {"unknown first word", &unknown, digest.c_str(), "TNDL: invalid T7Q byte order or truncated word", 0},
        {"revision 1", &revision, digest.c_str(), "Tundrel: only the US ZLVE revision 0 cartridge is supported", 0},
        {"another game code", &other_game, digest.c_str(), "Tundrel: only the US ZLVE revision 0 cartridge is supported",
         0},
        {"another digest", &plain, digest.c_str(), "Tundrel: US ROM SHA-1 mismatch (modified or corrupt dump)", 1},
        {"digest not known", &plain, "",
         "Tundrel (US) import is not available in this build: the supported release's SHA-1 is not known", 0},
    };
    for (const auto& c : cases) {
        // release_digest has already counted one call, and the cases would otherwise add up.
        sha1_calls = 0;
        imported out;
        import_release(&out, *c.bytes, c.expected_sha1);
        EXPECT_EQ(out.status, 0) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
        EXPECT_EQ(sha1_calls, c.digests) << c.what;
        EXPECT_EQ(out.summary.converted, 0u) << c.what;
        EXPECT_EQ(out.result.bytes, nullptr) << c.what;
    }
    // The program's entries use the built-in digest, which is not known yet.
    char message[256];
    tova_rom_import_result result{};
    const tundrel_image& release = tundrel_release();
    EXPECT_EQ(tova_tndl_import(release.bytes.data(), release.bytes.size(), nullptr, nullptr, &result, nullptr, message,
                               sizeof message),
              0);
    EXPECT_STREQ(message, "Tundrel (US) import is not available in this build: the supported release's SHA-1 is not known");
    EXPECT_EQ(tova_tndl_identify(release.bytes.data(), release.bytes.size(), message, sizeof message), 0);
    EXPECT_STREQ(message, "Tundrel (US) import is not available in this build: the supported release's SHA-1 is not known");
    // The size is judged before the missing digest: this image gets the size message, not the one
    // above.
    EXPECT_EQ(tova_tndl_identify(longer.data(), longer.size(), message, sizeof message), 0);
    EXPECT_STREQ(message, "Tundrel: expected a 12 MiB T7Q cartridge (.t7b/.t7s/.t7q)");
    // A caller that wants only the answer may pass a null message buffer of size 0.
    EXPECT_EQ(tova_tndl_identify(revision.data(), revision.size(), nullptr, 0), 0);
    // The digest was taken over the release's own order, so a match on this copy shows that the
    // bytes are put back in order before hashing.
    const std::vector<uint8_t> t7s = tundrel_in_order(release.bytes, 2);
    EXPECT_EQ(tndl_identify_expecting(t7s.data(), t7s.size(), digest.c_str(), message, sizeof message), 1);
    EXPECT_STREQ(message, "");
}

TEST_F(TundrelImport, EveryByteOrderGivesTheSamePack) {
    const std::string digest = release_digest();
    const tundrel_image& release = tundrel_release();
    imported first;
    import_release(&first, release.bytes, digest);
    ASSERT_EQ(first.status, 1) << first.message;
    EXPECT_EQ(first.summary.courses, 16u);
    EXPECT_EQ(first.summary.battle_stages, 4u);
    EXPECT_EQ(first.summary.converted, 20u);
    for (const int order : {2, 3}) {
        imported other;
        import_release(&other, tundrel_in_order(release.bytes, order), digest);
        ASSERT_EQ(other.status, 1) << other.message;
        EXPECT_EQ(std::memcmp(other.result.pack_sha256, first.result.pack_sha256, 32), 0) << order;
    }

    // The import stamp.
    orvane_asset_pack_section stamp{};
    // Eight bytes of text, then little-endian words at 8 and 12; the second equals the 20
    // conversions counted above.
    ASSERT_EQ(orvane_asset_pack_find_section(&first.pack, 80, 3, &stamp), 0);
    ASSERT_EQ(stamp.size, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stamp.data), 8), "TNDLIMP1");
    EXPECT_EQ(orvane_le32(stamp.data + 8), 24u);
    EXPECT_EQ(orvane_le32(stamp.data + 12), 20u);
}

TEST_F(TundrelImport, CancelAndCourseFailuresEndTheWholeImport) {
    const std::string digest = release_digest();
    const tundrel_image& release = tundrel_release();
    imported cancelled;
    import_release(&cancelled, release.bytes, digest, cancel_at_five);
    // A cancel reports -1, which keeps it apart from the 0 of a failure.
    EXPECT_EQ(cancelled.status, -1);
    EXPECT_EQ(cancelled.message, "import cancelled");
    EXPECT_EQ(cancelled.summary.converted, 0u);
    EXPECT_EQ(cancelled.summary.courses, 0u);

    failing_course = 3;
    imported failed;
    import_release(&failed, release.bytes, digest);
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.message, "Tundrel T7Q Wailor Boardwalk: course 3 stands in for a fault");
    EXPECT_EQ(failed.summary.courses, 0u);

    // The real sounds convert the release's sound tables: the songs and the sound set are there.
    failing_course = -1;
    real_sounds = true;
    imported sounds;
    import_release(&sounds, release.bytes, digest);
    ASSERT_EQ(sounds.status, 1) << sounds.message;
    orvane_sound_set set{};
    // The two lookups signal success in opposite ways: orvane_sound_set_find returns 1 when it
    // finds the set, orvane_asset_pack_find_section returns 0.
    EXPECT_EQ(orvane_sound_set_find(&sounds.pack, 0x54375153, &set), 1);  // "T7QS"
    orvane_asset_pack_section song{};
    EXPECT_EQ(orvane_asset_pack_find_section(&sounds.pack, 115, 9, &song), 0);
}

// Courses and sounds are stood in for, so what is read here comes from the remaining converters.
// The variables s, rules, m, sheet and mesh are reused, so each check speaks only of the latest
// open.
TEST_F(TundrelImport, SharedSectionsEffectsDriversAndItemArt) {
    imported out;
    import_release(&out, tundrel_release().bytes, release_digest());
    ASSERT_EQ(out.status, 1) << out.message;
    const orvane_asset_pack& pack = out.pack;
    orvane_asset_pack_section s{};

    // Kart physics and item rules.
    EXPECT_EQ(orvane_asset_pack_find_section(&pack, 102, 0x54375150, &s), 0);  // "T7QP"
    orvane_mesh_item_rules rules{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 103, 0x54375149, &s), 0);  // "T7QI"
    ASSERT_EQ(orvane_mesh_item_rules_asset_open(&s, &rules), 1);
    EXPECT_EQ(rules.player_odds[0][0].item, 0x1005);
    EXPECT_EQ(rules.player_odds[0][0].weight, 50);
    EXPECT_EQ(rules.player_odds[0][1].item, 0x1000);
    EXPECT_EQ(rules.player_odds[0][1].weight, 50);
    EXPECT_EQ(rules.player_odds[0][2].weight, 0);
    EXPECT_EQ(rules.cpu_odds[7][0].item, 0x1015);
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 103, 0x54375156, &s), 0);  // "T7QV": place 8 repeats place 4
    ASSERT_EQ(orvane_mesh_item_rules_asset_open(&s, &rules), 1);
    EXPECT_EQ(rules.player_odds[7][0].item, 0x1004);  // index 7
    EXPECT_EQ(rules.player_odds[7][0].weight, 100);
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 103, 0x54375142, &s), 0);  // "T7QB"
    ASSERT_EQ(orvane_mesh_item_rules_asset_open(&s, &rules), 1);
    EXPECT_EQ(rules.cpu_odds[4][0].item, 0x1010);

    // Effects: the 16-bit image's alpha bit, the strip of four frames, the set itself.
    orvane_model_material m{};
    ASSERT_EQ(orvane_model_material_open(&pack, 0x54465803, &m), 1);
    ASSERT_EQ(m.image.width, 32);
    ASSERT_EQ(m.image.height, 64);
    // Pixels read as 0xAARRGGBB: the first is opaque black, the second white with alpha 0.
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 0, 0), 0xFF000000u);
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 1, 0), 0x00FFFFFFu);
    ASSERT_EQ(orvane_model_material_open(&pack, 0x54465802, &m), 1);
    ASSERT_EQ(m.image.width, 128);
    // Frames are 32 pixels wide and lie side by side, so x = 32 starts frame 1 and x = 127 = 3 *
    // 32 + 31 ends frame 3. The greys follow 64 * frame + row: 64 + 5 = 69 = 0x45.
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 32, 5), 0xFF454545u);    // frame 1, row 5: 69
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 127, 31), 0xFFDFDFDFu);  // frame 3, row 31: 223
    ASSERT_EQ(orvane_model_material_open(&pack, 0x54465800, &m), 1);
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 63, 63), 0x80000000u);
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 116, 0x54374658, &s), 0);  // "T7FX"
    EXPECT_EQ(s.size, 144u);
    orvane_fx_set fx{};
    ASSERT_EQ(orvane_fx_set_open(&s, &fx), 1);
    EXPECT_EQ(fx.shadow_count, 1u);
    EXPECT_EQ(fx.style_count, 4u);

    // Drivers: Venzo (class 2) is id 221.
    orvane_driver_sprites sheet{};
    ASSERT_EQ(orvane_driver_sprites_find(&pack, 221, &sheet), 1);
    // 259 sheet frames and the 32 extra frames checked below make 291.
    EXPECT_EQ(sheet.frame_count, 291u);
    EXPECT_EQ(sheet.band_count, 9u);
    // Band 0: sheet frames 0..19, then the first rear set, 189..202, in order.
    for (uint32_t step = 0; step < 20; ++step) EXPECT_EQ(sheet.band_tables[0][step], step);
    EXPECT_EQ(sheet.band_tables[0][20], 189u);
    EXPECT_EQ(sheet.band_tables[0][63], 202u);
    // These steps spread 14 frames over 44 places, so repeats are allowed but going back is not.
    for (uint32_t step = 21; step < 64; ++step) {
        EXPECT_GE(sheet.band_tables[0][step], sheet.band_tables[0][step - 1]);
        EXPECT_LE(sheet.band_tables[0][step], 202u);
    }
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(sheet.extra_frames[i], 259 + i);
    // Each frame starts with 4096 bytes of picture, and its colours follow as little-endian words.
    const uint8_t* frame259 = sheet.frames + 259 * sheet.bytes_per_frame;
    // The first two bytes spell the source frame number: 0x121 = 1 * 256 + 33.
    EXPECT_EQ(frame259[0], 1);  // source frame 289 = 0x121
    EXPECT_EQ(frame259[1], 33);
    // 169 = 0x00A9 in 5-5-5-1 bits is red 0, green 2, blue 20, alpha 1. Widened to eight bits,
    // green becomes 16 = 0x10 and blue 160 + 5 = 0xA5.
    EXPECT_EQ(orvane_le32(frame259 + 4096), 0xFF0010A5u);      // palette set 84: the colour 169
    EXPECT_EQ(orvane_le32(sheet.frames + 4096), 0xFF000000u);  // sheet frame 0, set 0: the colour 1
    // This loop overwrites sheet, so the checks on Venzo's frames have to come first.
    for (const uint32_t id : {220u, 221u, 222u, 223u, 224u, 225u, 226u, 227u})
        EXPECT_EQ(orvane_driver_sprites_find(&pack, id, &sheet), 1) << id;
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 110, 221, &s), 0);
    ASSERT_EQ(s.size, 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), 4), "DRV3");
    EXPECT_EQ(orvane_le32(s.data + 4), 2u);
    // Covers the words at 12, 16, 20 and 24; the one at 28 is the id of the material opened below.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(orvane_le32(s.data + 12 + 4 * k), 0x10000u);
    EXPECT_EQ(orvane_le32(s.data + 28), 0x54700001u);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.data + 32), "Venzo T7Q");
    ASSERT_EQ(orvane_model_material_open(&pack, 0x54700001, &m), 1);
    EXPECT_EQ(orvane_native_image_pixel(&m.image, 10, 10), 0xFFFF0000u);

    // Item art bindings: 22 meshes, each bound for T7QI, T7QV and T7QB in turn.
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 98, 1, &s), 0);
    EXPECT_EQ(s.version, 2u);
    ASSERT_EQ(orvane_le32(s.data + 4), 66u);
    ASSERT_EQ(s.size, 8u + 66 * 44);
    // An 8-byte header precedes rows of eleven words: word 10 of row 12 lies at 8 + 528 + 40 =
    // 576.
    const auto row = [&](uint32_t r, uint32_t word) { return orvane_le32(s.data + 8 + 44 * r + 4 * word); };
    const uint32_t slots[22] = {0, 2, 4, 5, 16, 32, 33, 40, 41, 42, 43, 44, 45, 47, 48, 49, 50, 51, 52, 55, 56, 61};
    const uint32_t profiles[3] = {0x54375149u, 0x54375156u, 0x54375142u};
    // The profile changes fastest: row 13 has 13 % 3 = 1, T7QV, and 13 / 3 = 4, which is slot 16.
    for (uint32_t r = 0; r < 66; ++r) {
        EXPECT_EQ(row(r, 0), 3u);
        EXPECT_EQ(row(r, 1), profiles[r % 3]) << r;
        EXPECT_EQ(row(r, 2), slots[r / 3]) << r;
    }
    // The mesh id is 0x54490000 plus the slot, so slot 16 gives 0x10 at the end.
    EXPECT_EQ(row(3 * 4, 4), 0x54490010u);   // slot 16
    // A unit is 327680 / 88 steps of 1/65536 m; -20 * 327680 / 88 = -74472.7 is cut toward zero.
    EXPECT_EQ(row(3 * 4, 10), 0xFFFEDD18u);  // its lowest vertex: -20 units = -74472 / 65536 m
    EXPECT_EQ(row(3 * 6, 10), 0u);           // slot 33 rests nowhere
    // Icons begin at slot 40 with item code 0, so code 5 is slot 45 = 0x2D.
    EXPECT_EQ(row(3 * 12, 4), 0x5449002Du);  // icon of item code 5

    // Meshes open; textures show the palettes: segment 4 swaps red and green.
    orvane_model_mesh mesh{};
    ASSERT_EQ(orvane_model_mesh_open(&pack, 0x54490000, &mesh), 1);
    EXPECT_EQ(mesh.triangle_count, 2u);
    EXPECT_EQ(orvane_native_image_pixel(&mesh.materials[0].image, 0, 0), 0xFFFF0000u);  // 0xF801
    ASSERT_EQ(orvane_model_mesh_open(&pack, 0x54490002, &mesh), 1);
    EXPECT_EQ(orvane_native_image_pixel(&mesh.materials[0].image, 0, 0), 0xFF00FF00u);  // 0xF801 swapped: 0x07C1
    ASSERT_EQ(orvane_model_mesh_open(&pack, 0x5449002D, &mesh), 1);                     // window picture 0: entry 1
    EXPECT_EQ(mesh.materials[0].image.width, 40);
    // Five-bit blue n widens to 8n + n / 4: entry 1 gives 8, and entry 9 below gives 72 + 2 = 74 =
    // 0x4A.
    EXPECT_EQ(orvane_native_image_pixel(&mesh.materials[0].image, 20, 16), 0xFF000008u);
    ASSERT_EQ(orvane_model_mesh_open(&pack, 0x54490028, &mesh), 1);  // code 0: window picture 8, entry 9
    EXPECT_EQ(orvane_native_image_pixel(&mesh.materials[0].image, 20, 16), 0xFF00004Au);
    ASSERT_EQ(orvane_model_mesh_open(&pack, 0x54490010, &mesh), 1);
    EXPECT_EQ(mesh.materials[0].flags & 32, 32u);  // slot 16 blends
}

TEST_F(TundrelImport, TwoImportsOnTwoThreadsGiveTheSamePack) {
    // The sound converter keeps no state between imports.
    real_sounds = true;
    // The digest and the release are made before the threads start, so both threads only read
    // them.
    const std::string digest = release_digest();
    const tundrel_image& release = tundrel_release();
    imported a;
    imported b;
    std::thread first([&] { import_release(&a, release.bytes, digest); });
    std::thread second([&] { import_release(&b, tundrel_in_order(release.bytes, 3), digest); });
    // Join before reading the results and before an ASSERT can return: destroying a std::thread
    // that is still joinable ends the program.
    first.join();
    second.join();
    ASSERT_EQ(a.status, 1) << a.message;
    ASSERT_EQ(b.status, 1) << b.message;
    EXPECT_EQ(a.result.size, b.result.size);
    EXPECT_EQ(std::memcmp(a.result.pack_sha256, b.result.pack_sha256, 32), 0);
}
