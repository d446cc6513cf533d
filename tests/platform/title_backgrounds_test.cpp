#include "platform/title_backgrounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "import/rom_file.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

namespace fs = std::filesystem;

// The expected digest as written in the program's identity check, as raw bytes.
const std::vector<uint8_t> supported_sha1 = {0x9d, 0x32, 0x7c, 0x03, 0x0c, 0x3e, 0x2d, 0x90, 0x07, 0x99,
                                             0x05, 0x18, 0x59, 0x4f, 0x70, 0xc3, 0x34, 0x0a, 0xc5, 0x6f};

// The initial values describe a pack that passes the check. A test names only the field it
// changes, so a refusal can come from nothing else.
struct companion_fields {
    std::vector<uint8_t> sha1 = supported_sha1;
    uint32_t kind = 15;
    uint32_t id = 133631;
    uint32_t version = 1;
    std::string magic = "TOVAWUI1";
    uint32_t format = 1;
    size_t filler = 0;  // bytes of an extra section, to reach a chosen file size
    uint8_t art = 1;    // tells two companion packs apart
};

// Builds a pack from an art section, a stamp that identifies it, and an optional filler. With the
// initial values the stamp payload is 32 bytes: 8 of magic, 4 of format and 20 of digest.
std::vector<uint8_t> companion(const companion_fields& fields = {}) {
    std::vector<raw_pack_entry> entries;
    raw_pack_entry art;
    art.kind = 16;
    art.content_id = 1;
    art.payload = {fields.art, 2, 3, 4};
    entries.push_back(art);
    raw_pack_entry stamp;
    stamp.kind = fields.kind;
    stamp.content_id = fields.id;
    stamp.version = fields.version;
    stamp.payload.assign(fields.magic.begin(), fields.magic.end());
    le_append32(stamp.payload, fields.format);
    stamp.payload.insert(stamp.payload.end(), fields.sha1.begin(), fields.sha1.end());
    entries.push_back(stamp);
    if (fields.filler) {
        raw_pack_entry filler;
        filler.kind = 17;
        filler.content_id = 1;
        filler.payload.assign(fields.filler, 0x5a);
        entries.push_back(filler);
    }
    // Puts the sections in order of kind, then content id. The stamp is added after the art but,
    // with kind 15 against 16, has to come first in the directory.
    std::sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return raw_pack_write(entries);
}

// Stand-ins for the title conversion (the real one needs the player's dump).
std::vector<uint8_t> converted_image;
int converted_calls = 0;
// Succeeds with a copy of converted_image whatever the path is. The copy comes from malloc and
// nothing here frees it, so it passes to the caller with the result.
int convert_to_image(const char* rom_path, tova_rom_import_result* result, char*, size_t) {
    ++converted_calls;
    *result = tova_rom_import_result{};
    result->bytes = static_cast<uint8_t*>(std::malloc(converted_image.size()));
    std::memcpy(result->bytes, converted_image.data(), converted_image.size());
    result->size = converted_image.size();
    return 1;
}
// Clears the result and reports a fixed text. The path in it is not the one passed in, so tests
// expect the same message for any ROM name.
int convert_fails(const char*, tova_rom_import_result* result, char* message, size_t message_size) {
    ++converted_calls;
    *result = tova_rom_import_result{};
    std::snprintf(message, message_size, "cannot open ROM /nowhere.vhx");
    return 0;
}

// The stand-in dialog, reporting from a thread of its own.
SDL_DialogFileCallback dialog_callback = nullptr;
// The pointer to hand back with the answer. It stays here after the host closes, which is how a
// late answer can still be delivered.
void* dialog_request = nullptr;
std::vector<std::pair<std::string, std::string>> dialog_filters;
// Opens nothing and keeps what is needed to answer later. The filter names are copied into
// strings, so the comparison does not depend on the caller's array still being alive.
void record_show(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter* filters,
                 int count, bool) {
    dialog_callback = callback;
    dialog_request = request;
    dialog_filters.clear();
    for (int i = 0; i < count; ++i) dialog_filters.emplace_back(filters[i].name, filters[i].pattern);
}
// Follows the SDL convention: a null list means an error, and a list whose first entry is null
// means the user cancelled. The join makes sure the callback has finished before the test polls.
void dialog_reports(const char* path, bool error = false) {
    std::thread([path, error] {
        const char* list[] = {path, nullptr};
        dialog_callback(dialog_request, error ? nullptr : list, 0);
    }).join();
}

class TitleBackgrounds : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tova-title-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Has to be set before the host looks for its cache, or the tests would touch the real
        // data folder.
        setenv("TOVA_DATA_DIR", dir_.c_str(), 1);
        converted_image = companion();
        converted_calls = 0;
        orvane_ui_background_host_use_reader(convert_to_image);
        orvane_file_dialog_use_show(record_show);
        orvane_ui_background_host_init(&host_);
    }
    void TearDown() override {
        orvane_ui_background_host_close(&host_);
        orvane_ui_background_host_use_reader(nullptr);
        orvane_file_dialog_use_show(nullptr);
        unsetenv("TOVA_DATA_DIR");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string cache_file() const { return dir_ + "/title-backgrounds.pack"; }
    void put_cache(const std::vector<uint8_t>& bytes) const {
        std::ofstream(cache_file(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file gives an empty vector, which never equals a built pack.
    std::vector<uint8_t> cache_bytes() const {
        std::ifstream in(cache_file(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void remember_rom() const {
        std::string rom = dir_ + "/game.vhx";
        std::ofstream(rom) << "rom";
        ASSERT_EQ(orvane_store_rom_path(rom.c_str()), 1);
    }
    // Reads the first art byte from the pack the host holds now, not from the cache file. This
    // tells an old pack from a new one, and 0 means that no art was found.
    uint8_t held_art() const {
        orvane_asset_pack_section art{};
        EXPECT_EQ(orvane_asset_pack_find_section(&host_.pack, 16, 1, &art), 0);
        return art.data ? art.data[0] : 0;
    }
    std::string dir_;
    orvane_ui_background_host host_{};
};

// Every field of the stamp must match. A digest that differs in a single bit of its last byte is
// refused, and so is a stamp that is one byte short.
TEST_F(TitleBackgrounds, TheCompanionCheck) {
    std::vector<uint8_t> other_sha1 = supported_sha1;
    other_sha1[19] ^= 1;
    struct case_ {
        const char* name;
        companion_fields fields;
        int valid;
    };
    const case_ cases[] = {
        {"test-built companion", {}, 1},
        {"another release's SHA-1", {.sha1 = other_sha1}, 0},
        {"other kind", {.kind = 14}, 0},
        {"other content id", {.id = 133630}, 0},
        {"other version", {.version = 2}, 0},
        {"other magic", {.magic = "TOVAWUI2"}, 0},
        {"other format", {.format = 2}, 0},
        {"short stamp", {.sha1 = std::vector<uint8_t>(supported_sha1.begin(), supported_sha1.end() - 1)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = companion(c.fields);
        EXPECT_EQ(orvane_title_companion_valid(image.data(), image.size(), nullptr), c.valid);
    }
    // Neither a buffer that is no pack nor a null one may get as far as the stamp.
    std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(orvane_title_companion_valid(zeros.data(), zeros.size(), nullptr), 0);
    EXPECT_EQ(orvane_title_companion_valid(nullptr, 0, nullptr), 0);
}

// A companion pack whose file is exactly `size` bytes and otherwise opens.
std::vector<uint8_t> companion_of_size(size_t size) {
    // Measures a pack that already has a small filler, so the cost of the extra section is part of
    // the base. Each further filler byte then adds one byte to the file. The wanted size must not
    // be below the base, or the unsigned difference wraps; callers assert the final size.
    size_t base = companion({.filler = 8}).size();
    std::vector<uint8_t> image = companion({.filler = 8 + (size - base)});
    return image;
}

// The limit of 8 × 1024 × 1024 = 8388608 bytes is inclusive: that size passes and one byte more
// fails.
TEST_F(TitleBackgrounds, SizeLimitIsEightMebibytes) {
    std::vector<uint8_t> at_limit = companion_of_size(8388608);
    ASSERT_EQ(at_limit.size(), 8388608u);
    EXPECT_EQ(orvane_title_companion_valid(at_limit.data(), at_limit.size(), nullptr), 1);
    std::vector<uint8_t> over = companion_of_size(8388609);
    ASSERT_EQ(over.size(), 8388609u);
    orvane_asset_pack view{};
    ASSERT_EQ(orvane_asset_pack_open(over.data(), over.size(), &view), 0);  // a pack in every other way
    EXPECT_EQ(orvane_title_companion_valid(over.data(), over.size(), nullptr), 0);
}

TEST_F(TitleBackgrounds, LoadsATestBuiltCompanionOnce) {
    put_cache(companion());
    const orvane_asset_pack* view = orvane_ui_background_host_load(&host_);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(held_art(), 1);
    // The same pointer shows that the second call returns the held pack and does not read the file
    // again.
    EXPECT_EQ(orvane_ui_background_host_load(&host_), view);
    EXPECT_EQ(converted_calls, 0);
}

TEST_F(TitleBackgrounds, AnUnusableCacheIsRebuiltFromTheRememberedRom) {
    std::vector<uint8_t> other_sha1 = supported_sha1;
    other_sha1[0] ^= 0xff;
    // One file is a byte too large and the other carries a different digest. Both are well-formed
    // packs, so only the companion check can reject them.
    const std::vector<uint8_t> unusable[] = {companion_of_size(8388609), companion({.sha1 = other_sha1})};
    for (const auto& bytes : unusable) {
        // A host tries its first load only once, so it is closed to make the next round read the
        // cache again.
        orvane_ui_background_host_close(&host_);
        converted_calls = 0;
        put_cache(bytes);
        remember_rom();
        // Art value 9 differs from the usual 1, so the held pack is known to come from the
        // conversion.
        converted_image = companion({.art = 9});
        ASSERT_NE(orvane_ui_background_host_load(&host_), nullptr);
        EXPECT_EQ(converted_calls, 1);
        EXPECT_EQ(held_art(), 9);
        EXPECT_STREQ(orvane_ui_background_host_notice(&host_), "Title backgrounds ready");
        // The converted bytes also replace the bad cache, so the next start needs no conversion.
        EXPECT_EQ(cache_bytes(), converted_image);
        EXPECT_FALSE(fs::exists(cache_file() + ".tmp"));
    }
}

TEST_F(TitleBackgrounds, WithoutARememberedRomThePlayerIsAsked) {
    std::vector<uint8_t> other_sha1 = supported_sha1;
    other_sha1[5] ^= 1;
    // The cache is unusable and no ROM path was stored, so there is nothing to convert from and
    // the host can only ask.
    put_cache(companion({.sha1 = other_sha1}));
    EXPECT_EQ(orvane_ui_background_host_load(&host_), nullptr);
    EXPECT_STREQ(orvane_ui_background_host_notice(&host_), "Choose your ROM to prepare title backgrounds");
    // A failed first load is not retried: a good file now is not read.
    put_cache(companion());
    EXPECT_EQ(orvane_ui_background_host_load(&host_), nullptr);
    EXPECT_EQ(converted_calls, 0);
}

// Runs each way an import can fail against a host that already holds art 3. Every time the
// message, the notice, the view pointer and the cache file are checked, as a failure in any step
// must not leave a half-done change.
TEST_F(TitleBackgrounds, AFailedImportKeepsTheOldPack) {
    const std::vector<uint8_t> old_file = companion({.art = 3});
    put_cache(old_file);
    const orvane_asset_pack* view = orvane_ui_background_host_load(&host_);
    ASSERT_NE(view, nullptr);
    std::vector<uint8_t> other_sha1 = supported_sha1;
    other_sha1[10] ^= 1;
    fs::create_directory(dir_ + "/blocked");

    struct case_ {
        const char* name;
        orvane_title_presentation_read_fn reader;
        std::vector<uint8_t> image;
        const char* rom;
        bool block_target;  // the cache name is taken by a folder: the rename fails
        const char* message;
    };
    // The cases follow the import through its steps: reading, checking the result twice over,
    // finding the cache and saving it. The last one has a perfectly good image with art 7, which
    // must still not be shown, because it could not be stored.
    const case_ cases[] = {
        {"conversion fails", convert_fails, {}, "/nowhere.vhx", false, "cannot open ROM /nowhere.vhx"},
        {"another release", convert_to_image, companion({.sha1 = other_sha1}), "/r.vhx", false,
         "Invalid imported title backgrounds"},
        {"oversized result", convert_to_image, companion_of_size(8388609), "/r.vhx", false,
         "Invalid imported title backgrounds"},
        {"no ROM path", convert_to_image, companion(), "", false, "Cannot locate title background cache"},
        {"cannot save", convert_to_image, companion({.art = 7}), "/r.vhx", true, "Cannot save title background cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_ui_background_host_use_reader(c.reader);
        converted_image = c.image;
        std::string target = cache_file();
        // A rename cannot put a file over a folder. The real cache moves away first and returns
        // after the checks, so that its bytes can be compared and the table can grow.
        if (c.block_target) {
            fs::rename(target, dir_ + "/kept.pack");
            fs::create_directory(target);
            fs::create_directory(target + "/inside");  // a non-empty folder cannot be replaced
        }
        char message[256] = "";
        EXPECT_EQ(orvane_ui_background_host_import(&host_, c.rom, message, sizeof message), 0);
        EXPECT_STREQ(message, c.message);
        EXPECT_STREQ(orvane_ui_background_host_notice(&host_), c.message);
        // The host answers from memory here, even while the cache name is a folder.
        EXPECT_EQ(orvane_ui_background_host_load(&host_), view);
        EXPECT_EQ(held_art(), 3);
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        if (c.block_target) {
            fs::remove_all(target);
            fs::rename(dir_ + "/kept.pack", target);
        }
        EXPECT_EQ(cache_bytes(), old_file);
    }
    // The real conversion refuses a dump that is not the supported release, and the pack stays.
    orvane_ui_background_host_use_reader(nullptr);
    std::string rom = dir_ + "/zero.vhx";
    // Writes 4 MiB of zeros, so the real reader gets a file that opens but does not hold the
    // release it supports.
    std::ofstream(rom, std::ios::binary) << std::string(4194304, '\0');
    // The message buffer is optional. With null and size 0 the reason still reaches the notice,
    // whose wording is left open here.
    EXPECT_EQ(orvane_ui_background_host_import(&host_, rom.c_str(), nullptr, 0), 0);
    EXPECT_NE(std::string(orvane_ui_background_host_notice(&host_)), "");
    EXPECT_EQ(held_art(), 3);
    EXPECT_EQ(cache_bytes(), old_file);
}

// With no place for the cache, an import stops before the conversion, as the call count of 0
// shows. Null hosts are harmless: the notice is empty and the import fails.
TEST_F(TitleBackgrounds, NoDataDirectory) {
    std::string file = dir_ + "/plain";
    std::ofstream(file) << "x";
    setenv("TOVA_DATA_DIR", (file + "/sub").c_str(), 1);  // cannot be created under a file
    char message[256];
    EXPECT_EQ(orvane_ui_background_host_import(&host_, "/r.vhx", message, sizeof message), 0);
    EXPECT_STREQ(message, "Cannot locate title background cache");
    EXPECT_EQ(converted_calls, 0);
    EXPECT_EQ(orvane_ui_background_host_load(&host_), nullptr);
    EXPECT_STREQ(orvane_ui_background_host_notice(nullptr), "");
    EXPECT_EQ(orvane_ui_background_host_import(nullptr, "/r.vhx", message, sizeof message), 0);
}

// Walks the whole exchange: choose opens the dialog, the answer arrives on another thread, and
// poll picks it up on this one and runs the import there.
TEST_F(TitleBackgrounds, ChoosingTheRomThroughTheDialog) {
    struct case_ {
        const char* name;
        const char* path;  // null: cancelled
        bool error;
        orvane_title_presentation_read_fn reader;
        int result;
        const char* notice;
    };
    // Poll gives 1 after an import and -1 after a failure. A cancel gives 0, the same as nothing
    // pending, so only the notice tells those two apart. The successful case comes last because
    // the load after the loop needs its pack.
    const case_ cases[] = {
        {"cancelled", nullptr, false, convert_to_image, 0, "ROM selection cancelled"},
        {"dialog error", nullptr, true, convert_to_image, -1, "ROM selection failed"},
        {"import fails", "/roms/bad.vhx", false, convert_fails, -1, "cannot open ROM /nowhere.vhx"},
        {"imported", "/roms/good.vhx", false, convert_to_image, 1, "Title backgrounds ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_ui_background_host_use_reader(c.reader);
        EXPECT_EQ(orvane_ui_background_host_poll(&host_), 0);  // nothing pending
        ASSERT_EQ(orvane_ui_background_host_choose(&host_, nullptr), 1);
        EXPECT_STREQ(orvane_ui_background_host_notice(&host_), "Choose your Pelmo Vista ROM");
        using filter = std::pair<std::string, std::string>;
        EXPECT_EQ(dialog_filters, (std::vector<filter>{{"Pelmo Vista ROM", "vhx"}, {"All files", "*"}}));
        EXPECT_EQ(orvane_ui_background_host_choose(&host_, nullptr), 0);  // one at a time
        EXPECT_EQ(orvane_ui_background_host_poll(&host_), 0);             // still open
        dialog_reports(c.path, c.error);
        EXPECT_EQ(orvane_ui_background_host_poll(&host_), c.result);
        EXPECT_STREQ(orvane_ui_background_host_notice(&host_), c.notice);
        // The finished request is released, which lets the next round open a dialog again.
        EXPECT_EQ(host_.dialog, nullptr);
    }
    EXPECT_NE(orvane_ui_background_host_load(&host_), nullptr);
    EXPECT_EQ(orvane_ui_background_host_choose(nullptr, nullptr), 0);
    EXPECT_EQ(orvane_ui_background_host_poll(nullptr), 0);
}

// The request is shared by the host and the dialog, so closing the host only lets go of its side.
// The answer that comes afterwards must find the request still valid and must not start an import.
TEST_F(TitleBackgrounds, ClosingWithTheDialogOpenFreesTheRequestOnce) {
    ASSERT_EQ(orvane_ui_background_host_choose(&host_, nullptr), 1);
    orvane_ui_background_host_close(&host_);
    EXPECT_EQ(host_.dialog, nullptr);
    dialog_reports("/roms/late.vhx");  // the dialog's side frees it now; the leak checker watches
    EXPECT_EQ(converted_calls, 0);
}

}  // namespace
