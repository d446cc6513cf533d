// Tundrel songs and the sound set on a synthetic cartridge holding only the sound tables: the
// payload layout with everything shared stored once, the envelope and ADPCM rules, the refusals
// of damaged tables, the song size limit, and the sound set with every song opening in the
// audio player's reader.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "audio/t7q_sequence.h"
#include "base/payload_bytes.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_sound.h"
#include "pack/asset_pack.h"
#include "pack/sound_sets.h"
#include "support/import_harness.h"
#include "support/tundrel_sound.h"

namespace {

using namespace tundrel_sound_layout;

// Plants the plan's sound tables into an otherwise empty cartridge; with no argument they are the
// undamaged defaults that the first test describes byte by byte.
std::vector<uint8_t> sound_image(const tundrel_sound_plan& plan = {}) {
    tundrel_image image = tundrel_image_make();
    tundrel_plant_sound(image, plan);
    return std::move(image.bytes);
}

// The 255 comes back as the payload's default_player in the first test.
const tndl_song_params kMusic{0, 255, 0, {}, {}};

// Converts one sequence; the payload is copied out.
int convert(const std::vector<uint8_t>& image, uint32_t sequence, std::vector<uint8_t>* payload,
            std::string* message = nullptr) {
    // Gives 1 when the conversion succeeds and 0 when it is refused, with the reason in message.
    return run_import(
        image, [&](ri_context* ctx) {
            ri_buffer* p = nullptr;
            // Song ids are one above sequence numbers, so sequence 0 becomes song 1. The sound set
            // test relies on the same shift.
            EXPECT_EQ(tndl_song(ctx, sequence, &kMusic, &p), sequence + 1);
            if (payload != nullptr) payload->assign(p->data, p->data + p->length);
        },
        message);
}

// For cases that must be refused: a conversion that succeeds fails the test here, and the message
// goes back for comparison.
std::string failure(const std::vector<uint8_t>& image, uint32_t sequence = 8) {
    std::string message;
    EXPECT_EQ(convert(image, sequence, nullptr, &message), 0);
    return message;
}

// The payload's own tables are little-endian, while the envelopes, books and loop states in its
// data area keep the cartridge's big-endian order.
uint32_t le32(const std::vector<uint8_t>& p, size_t at) { return orvane_le32(p.data() + at); }
uint16_t le16(const std::vector<uint8_t>& p, size_t at) { return orvane_le16(p.data() + at); }

}  // namespace

// Walks the payload from header to data. Instruments and drums name samples by row number, and
// samples and envelopes name bytes by offset from data_offset, which is how several users can
// share one copy.
TEST(TundrelSong, SharedSamplesBooksAndEnvelopesAreStoredOnce) {
    std::vector<uint8_t> p;
    ASSERT_EQ(convert(sound_image(), 8, &p), 1);
    orvane_t7q_sequence view{};
    ASSERT_EQ(orvane_t7q_sequence_open(&view, p.data(), p.size()), ORVANE_T7Q_OK);
    EXPECT_EQ(view.default_player, 255);
    // The script takes bytes 72 to 74, and the instrument rows start at the next multiple of four,
    // 76.
    EXPECT_EQ(view.script_offset, 72u);
    ASSERT_EQ(view.script_size, 3u);
    EXPECT_EQ(p[73], 8);  // sequence 8's script
    EXPECT_EQ(view.instrument_offset, 76u);
    ASSERT_EQ(view.instrument_count, 3u);
    ASSERT_EQ(view.drum_count, 1u);
    ASSERT_EQ(view.sample_count, 2u);
    // Data in the order met: envelope 0x80 (4 points), codebook, S's loop state, S's 90 ADPCM
    // bytes, S2's 45 bytes (its book already copied), then the drum's envelope.
    EXPECT_EQ(view.data_size, 16u + 72 + 32 + 90 + 45 + 8);

    // An instrument row is 32 bytes: four single bytes, the envelope offset at 4, then three
    // sample slots at 8, 16 and 24, each with a 16-bit sample number and, four bytes on, a float.
    const size_t i0 = view.instrument_offset;
    EXPECT_EQ(p[i0], 1);
    EXPECT_EQ(p[i0 + 1], 10);
    EXPECT_EQ(p[i0 + 2], 100);
    EXPECT_EQ(p[i0 + 3], 200);
    EXPECT_EQ(le32(p, i0 + 4), 0u);
    EXPECT_EQ(le16(p, i0 + 8), 0u);
    EXPECT_EQ(le32(p, i0 + 12), std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(le16(p, i0 + 16), 0u);
    EXPECT_EQ(le32(p, i0 + 20), std::bit_cast<uint32_t>(1.5f));
    // 0xFFFF marks a slot without a sample, since 0 is a valid sample number.
    EXPECT_EQ(le16(p, i0 + 24), 0xFFFFu);
    const size_t i1 = i0 + 32;
    EXPECT_EQ(le32(p, i1 + 4), 0u);  // the same envelope
    EXPECT_EQ(le16(p, i1 + 8), 0u);  // the same sample
    EXPECT_EQ(le16(p, i1 + 16), 1u);
    const size_t i2 = i1 + 32;  // the absent slot
    for (size_t k = 0; k < 32; ++k) {
        // An absent instrument keeps its row so that later numbers do not shift. It is all zero
        // except for the three sample numbers, which must read 0xFFFF to mean none.
        const bool index = k == 8 || k == 9 || k == 16 || k == 17 || k == 24 || k == 25;
        EXPECT_EQ(p[i2 + k], index ? 0xFF : 0) << k;
    }
    const size_t d = view.drum_offset;
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + d, p.begin() + d + 4), (std::vector<uint8_t>{1, 50, 64, 0}));
    // This is offset 255: data is packed without padding, so an envelope may start at an odd
    // offset.
    EXPECT_EQ(le32(p, d + 4), 16u + 72 + 32 + 90 + 45);  // the drum's own envelope, met last
    EXPECT_EQ(le16(p, d + 8), 1u);

    const size_t s0 = view.sample_offset;
    // Data offset, byte count, book offset, loop start, loop end, loop count and loop state
    // offset. The offsets follow from the order met: envelope 0 to 15, book 16 to 87, state 88 to
    // 119, then the sample at 120.
    const std::vector<uint32_t> row0 = {120, 90, 16, 32, 160, 0xFFFFFFFF, 88};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(le32(p, s0 + 4 * k), row0[k]) << k;
    // The second sample starts at 120 + 90 = 210 and points at the same book at 16. It has no
    // loop, so the last four words are zero.
    const std::vector<uint32_t> row1 = {210, 45, 16, 0, 0, 0, 0};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(le32(p, s0 + 28 + 4 * k), row1[k]) << k;
    const uint8_t* data = p.data() + view.data_offset;
    EXPECT_EQ(data[0], 0);  // envelope (10, 32000) big-endian
    EXPECT_EQ(data[1], 10);
    EXPECT_EQ(data[16 + 3], 2);  // codebook order
    EXPECT_EQ(data[88 + 1], 1);  // loop state 0x0101
    EXPECT_EQ(data[120], 3);     // ADPCM byte 0 of the sample data
    // Planted sample byte i is i x 7 + 3, and this sample was planted 0x100 bytes in: 1795, which
    // is 3 as a byte.
    EXPECT_EQ(data[210], static_cast<uint8_t>(0x100 * 7 + 3));
}

// An envelope has no stored length, so the converter finds its end by reading points until one
// with a closing command. -1 and -2 close it; a jump may go to its own point or an earlier one,
// counted from 0.
TEST(TundrelSong, EnvelopeRules) {
    const struct {
        const char* what;
        std::vector<std::pair<int16_t, int16_t>> points;
        const char* message;  // null: converts, the envelope copied whole
    } cases[] = {
        {"a jump back to point 1 ends it after 4 points", {{10, 1}, {20, 2}, {30, 3}, {-2, 1}}, nullptr},
        {"a jump to its own point", {{10, 1}, {20, 2}, {30, 3}, {-2, 3}}, nullptr},
        {"hang", {{10, 1}, {-1, 0}}, nullptr},
        {"a jump to point 5", {{10, 1}, {20, 2}, {30, 3}, {-2, 5}}, "TNDL sequence 8: envelope 0x80 jumps forward"},
        {"command -5", {{10, 1}, {-5, 0}}, "TNDL sequence 8: envelope 0x80 has command -5"},
        {"no end", std::vector<std::pair<int16_t, int16_t>>(33, {1, 1}),
         "TNDL sequence 8: envelope 0x80 has no end within 32 points"},
    };
    for (const auto& c : cases) {
        tundrel_sound_plan plan;
        plan.envelope = c.points;
        std::vector<uint8_t> p;
        std::string message;
        const int status = convert(sound_image(plan), 8, &p, &message);
        if (c.message == nullptr) {
            ASSERT_EQ(status, 1) << c.what << ": " << message;
            orvane_t7q_sequence view{};
            ASSERT_EQ(orvane_t7q_sequence_open(&view, p.data(), p.size()), ORVANE_T7Q_OK) << c.what;
            // The codebook follows the envelope directly.
            EXPECT_EQ(le32(p, view.sample_offset + 8), 4 * c.points.size()) << c.what;
        } else {
            EXPECT_EQ(status, 0) << c.what;
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

// ADPCM packs 16 samples into a frame of 9 bytes, so a loop end of 160 needs 10 frames or 90
// bytes. A loop may need one frame more than the listed size, and the copy then grows to 99 bytes;
// needing two more, 108, is refused.
TEST(TundrelSong, AdpcmBytesCoverTheLoopAndStayInTheImage) {
    const struct {
        const char* what;
        // second_address counts from kSampleData, so the last case starts 20 bytes before the end
        // of the image.
        uint32_t size, loop_end, second_address;
        uint32_t copied;      // 0: fails
        const char* message;  // prefix of the failure
    } cases[] = {
        {"90 bytes, loop end 160", 90, 160, 0x100, 90, nullptr},
        {"90 bytes, loop end 176 needs 99", 90, 176, 0x100, 99, nullptr},
        {"90 bytes, loop end 177 needs 108", 90, 177, 0x100, 0,
         "TNDL sequence 8: sample 0x150 loop 32..177 (count 4294967295) does not fit its 90 ADPCM bytes"},
        {"no bytes", 0, 160, 0x100, 0, "TNDL sequence 8: sample 0x150 loop 32..160 (count 4294967295) does not fit"},
        {"an address past the image", 90, 160, 0x01000000, 0, "data range outside source"},
        {"frames running past the image's end", 90, 160,
         static_cast<uint32_t>(TUNDREL_IMAGE_SIZE - kSampleData - 20), 0, "data range outside source"},
    };
    for (const auto& c : cases) {
        tundrel_sound_plan plan;
        plan.adpcm_size = c.size;
        plan.loop_end = c.loop_end;
        plan.second_address = c.second_address;
        std::vector<uint8_t> p;
        std::string message;
        const int status = convert(sound_image(plan), 8, &p, &message);
        if (c.copied != 0) {
            ASSERT_EQ(status, 1) << c.what << ": " << message;
            orvane_t7q_sequence view{};
            ASSERT_EQ(orvane_t7q_sequence_open(&view, p.data(), p.size()), ORVANE_T7Q_OK) << c.what;
            EXPECT_EQ(le32(p, view.sample_offset + 4), c.copied) << c.what;
            // The last copied byte must be the cartridge's own. For 99 bytes it is 98 x 7 + 3 =
            // 689, or 177 as a byte, so the extra frame is real data and not zero fill.
            EXPECT_EQ(p[view.data_offset + 120 + c.copied - 1], static_cast<uint8_t>((c.copied - 1) * 7 + 3)) << c.what;
        } else {
            EXPECT_EQ(status, 0) << c.what;
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        }
    }
}

// Each case overwrites a few big-endian bytes in a whole image and expects the check that guards
// that field to answer first, with its own message.
TEST(TundrelSong, DamagedTablesAreRefused) {
    const uint64_t bank = kBank;
    // Offsets within a bank count from 16 bytes after its start, so the book patched at list +
    // 0x1D0 is the one the messages call 0x1D0.
    const uint64_t list = bank + 16;
    const struct {
        const char* what;
        // The sequence and bank tables have a 4-byte head and then 8 bytes per entry, position
        // first and size second. The size of sequence 8 is therefore at 4 + 8 x 8 + 4 = 72, and
        // the size of bank 1 at 4 + 8 + 4 = 16.
        uint64_t offset;
        std::vector<uint8_t> bytes;
        uint32_t sequence;
        const char* message;
        // Needed for the loop state case: the loop is moved to 0x1F8 and a loop with count 1 is
        // written there. Its 16 bytes still fit in the bank, but the 32-byte state that follows at
        // 0x208 does not.
        uint64_t offset2 = 0;  // a second patch, when not empty
        std::vector<uint8_t> bytes2 = {};
    } cases[] = {
        {"29 sequences", kSequenceTable + 2, {0, 29}, 8, "TNDL sequence 8: the sequence table at 0xBC5F60 does not list 30 sequences"},
        {"sequence 30", kSequenceTable + 2, {0, 30}, 30, "TNDL sequence 30: the sequence table at 0xBC5F60 does not list 30 sequences"},
        {"an empty sequence", kSequenceTable + 8 + 8 * 8, {0, 0, 0, 0}, 8, "TNDL sequence 8: sequence of 0 bytes"},
        {"a sequence past the image", kSequenceTable + 4 + 8 * 8, {0x7F, 0, 0, 0}, 8, "data range outside source"},
        {"two banks", kBankLists + 60, {2}, 8, "TNDL sequence 8: uses 2 banks (one only)"},
        {"bank 21", kBankLists + 61, {21}, 8, "TNDL sequence 8: bank 21 is not in the 21-bank ctl at 0x966260"},
        {"a 20-bank table", kBankTable + 2, {0, 20}, 8, "TNDL sequence 8: bank 1 is not in the 21-bank ctl at 0x966260"},
        {"a bank of 19 bytes", kBankTable + 4 + 8 + 4, {0, 0, 0, 19}, 8, "TNDL sequence 8: bank 1 is 19 bytes"},
        {"128 instruments", bank, {0, 0, 0, 128}, 8, "TNDL sequence 8: bank 1 has 128 instruments and 1 drums"},
        {"257 drums", bank + 4, {0, 0, 1, 1}, 8, "TNDL sequence 8: bank 1 has 3 instruments and 257 drums"},
        {"an instrument list past the bank", kBankTable + 4 + 8 + 4, {0, 0, 0, 20}, 8, "TNDL sequence 8: instrument list at 0x4 leaves the bank"},
        {"an instrument past the bank", list + 4, {0, 0, 0x02, 0x00}, 8, "TNDL sequence 8: instrument at 0x200 leaves the bank"},
        {"a drum list past the bank", list, {0, 0, 0x10, 0}, 8, "TNDL sequence 8: drum list at 0x1000 leaves the bank"},
        {"a sample past the bank", list + 0x28, {0, 0, 0x10, 0}, 8, "TNDL sequence 8: sample at 0x1000 leaves the bank"},
        {"a loop past the bank", list + 0x158, {0, 0, 0x10, 0}, 8, "TNDL sequence 8: ADPCM loop at 0x1000 leaves the bank"},
        {"a loop state past the bank", list + 0x158, {0, 0, 0x01, 0xF8}, 8, "TNDL sequence 8: ADPCM loop state at 0x208 leaves the bank", list + 0x1F8, {0, 0, 0, 0, 0, 0, 0, 160, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"a codebook of order 3", list + 0x1D0, {0, 0, 0, 3}, 8, "TNDL sequence 8: ADPCM book 0x1D0 has order 3 with 2 predictors (order 2 only)"},
        {"a codebook of 17 predictors", list + 0x1D4, {0, 0, 0, 17}, 8, "TNDL sequence 8: ADPCM book 0x1D0 has order 2 with 17 predictors (order 2 only)"},
        {"a codebook cut by the bank's end", list + 0x1D4, {0, 0, 0, 3}, 8, "TNDL sequence 8: ADPCM book at 0x1D0 leaves the bank"},
    };
    const std::vector<uint8_t> image = sound_image();
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = image;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.offset));
        // Without a second patch bytes2 is empty and nothing is copied, so offset2 = 0 leaves the
        // image's first bytes alone.
        std::copy(c.bytes2.begin(), c.bytes2.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.offset2));
        const std::string message = failure(damaged, c.sequence);
        // The range refusal carries further text after this prefix, so only its start is compared;
        // all others must match in full.
        if (std::string(c.message) == "data range outside source")
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        else
            EXPECT_EQ(message, c.message) << c.what;
    }
}

TEST(TundrelSong, ASongOver16MiBFails) {
    // Seven samples of 2.5 MiB each: the cartridge bytes they read are all there, the payload
    // is not allowed to hold them.
    tundrel_sound_plan plan;
    // 7 x 0x280000 is 17.5 MiB, over the limit; the 6 tried below make 15 MiB, which leaves room
    // for the tables and smaller data.
    plan.extra_instruments = 7;
    plan.extra_size = 0x280000;
    EXPECT_EQ(failure(sound_image(plan)), "TNDL sequence 8: sound payload exceeds 16 MiB");
    plan.extra_instruments = 6;
    std::vector<uint8_t> p;
    ASSERT_EQ(convert(sound_image(plan), 8, &p), 1);
    orvane_t7q_sequence view{};
    EXPECT_EQ(orvane_t7q_sequence_open(&view, p.data(), p.size()), ORVANE_T7Q_OK);
    EXPECT_EQ(view.sample_count, 7u);
}

// Runs the whole sound converter once, then reads the resulting pack as the player would: first
// every song section, then the cue, voice and engine lookups of the sound set.
TEST(TundrelSounds, SongsAndTheSoundSet) {
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(run_import(sound_image(), tndl_sounds, &message, &result), 1) << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);

    // Sequence 0 with its sub-sounds, the twelve distinct course songs, the eight others.
    const std::set<uint32_t> songs = {1, 4, 5, 6, 7, 8, 9, 10, 11, 19, 20, 22, 26, 13, 18, 24, 14, 15, 16, 17, 25};
    std::set<uint32_t> found;
    // Ids run from 1 to 30 at most, one above the sequence numbers. Scanning past both ends and
    // comparing the full set at the end also catches a song that should not be there.
    for (uint32_t id = 0; id < 40; ++id) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_find_section(&pack, 115, id, &s) != 0) continue;
        found.insert(id);
        EXPECT_EQ(s.version, 1u) << id;
        orvane_t7q_sequence view{};
        ASSERT_EQ(orvane_t7q_sequence_open(&view, s.data, s.size), ORVANE_T7Q_OK) << id;
        // Byte 73 is the second byte of the script, where each planted sequence carries its own
        // number. This proves that the section holds the right sequence and not just a readable
        // one.
        EXPECT_EQ(s.data[73], id - 1) << id;
        // The low bytes are 17 and 25, both among the songs expected above, so a follow-on leads
        // to a song that is in the pack.
        const uint32_t follow = id == 14 || id == 15 ? 0x4011u : id == 16 ? 0x4019u
                                                                          : 0u;
        EXPECT_EQ(view.follow_on, follow) << id;
        if (id == 1) {
            EXPECT_EQ(view.default_player, 0);
            // The two arrays are read side by side: slot 2 pairs entry 0x62 with player 2. The
            // last two slots have entry 0 but still carry a player number.
            const uint8_t entries[8] = {0x04, 0x42, 0x62, 0x82, 0xA2, 0xC1, 0, 0};
            const uint8_t players[8] = {6, 6, 2, 6, 7, 10, 6, 6};
            EXPECT_EQ(std::vector<uint8_t>(view.effect_entries, view.effect_entries + 8),
                      std::vector<uint8_t>(entries, entries + 8));
            EXPECT_EQ(std::vector<uint8_t>(view.effect_players, view.effect_players + 8),
                      std::vector<uint8_t>(players, players + 8));
        } else {
            EXPECT_EQ(view.default_player, 0) << id;  // the music player
        }
    }
    EXPECT_EQ(found, songs);

    orvane_sound_set set{};
    ASSERT_EQ(orvane_sound_set_find(&pack, frrw_tag("T7QS"), &set), 1);
    EXPECT_EQ(set.cue_count, 30u);
    EXPECT_EQ(set.row_count, 8u);
    EXPECT_EQ(set.row_size, 12u);
    EXPECT_EQ(set.parameter_a, 6740);
    // A negative parameter is kept as its 16-bit pattern: 65536 - 4652 = 60884 = 0xEDD4.
    EXPECT_EQ(set.parameter_b, 0xEDD4);  // -4652
    orvane_audio_song_id song{};
    const struct {
        int32_t cue;
        uint32_t song;
    } cues[] = {{114, 0x6403}, {126, 0x650C}, {-252, 0x6008}, {19, 0x400D}, {11, 0}, {34, 0x4018}};
    // Cue ids may be negative. Cue 11 is found and gives song 0, which differs from a failed
    // lookup: the call must still return 1.
    for (const auto& c : cues) {
        ASSERT_EQ(orvane_sound_set_cue(&set, c.cue, &song), 1) << c.cue;
        EXPECT_EQ(song, c.song) << c.cue;
    }
    orvane_audio_song_id a{}, b{};
    // A voice lookup fills two songs, unlike cues and engines, which fill one.
    ASSERT_EQ(orvane_sound_set_voice(&set, 222, &a, &b), 1);
    EXPECT_EQ(a, 0x6261);
    EXPECT_EQ(b, 0x6268);
    ASSERT_EQ(orvane_sound_set_engine(&set, 227, &song), 1);
    EXPECT_EQ(song, 0x6007);
    // Freed last, because the pack was opened over result.bytes.
    tova_rom_import_free(&result);
}
