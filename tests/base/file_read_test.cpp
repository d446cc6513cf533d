/*
 * Runs the bounded file reader, its SDL stream form and the source path helpers through their C
 * entry points. The FileRead fixture gives tests that need real files a fresh folder under /tmp,
 * and read() hands the reader spoiled outputs so that each refusal is seen to clear them. Scripted
 * SDL streams produce read and close failures on demand, while resolve() turns a path or its SDL
 * error message into one string a table can compare. A block returned with ORVANE_FILE_READ_OK
 * belongs to the test, which releases it with std::free.
 */
#include "base/file_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL3/SDL_error.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class FileRead : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters with the chosen name, so the template has to be a
        // writable array.
        char pattern[] = "/tmp/tova-file-read-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (socket_fd_ >= 0) close(socket_fd_);
        // With an error_code argument, remove_all reports file system errors there instead of
        // throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string write(const char* name, const std::string& bytes) const {
        std::string p = path(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // A Unix socket exists in the folder but open() refuses it, whoever runs the test.
    std::string make_socket(const char* name) {
        std::string p = path(name);
        socket_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
        // bind() creates the name in the folder; nothing has to listen or connect.
        EXPECT_EQ(bind(socket_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return p;
    }

    std::string dir_;
    // -1 means no socket was made, so TearDown has nothing to close. There is room for one
    // descriptor per test.
    int socket_fd_ = -1;
};

struct read_result {
    orvane_file_read_status status;
    std::string bytes;
    // Recorded apart from bytes, because an empty file gives an empty string whether or not a
    // block came back.
    bool block_present;
};

// Runs one bounded read and gathers its outcome. On success the bytes are copied and the block
// freed; otherwise the outputs must be null and 0, so callers of a failing read need to compare
// only the status.
read_result read(const std::string& path, size_t limit) {
    uint8_t* block = reinterpret_cast<uint8_t*>(&block);  // poisoned: the call must clear it
    size_t size = 12345;
    // A braced list is evaluated left to right, so block is tested after the call has set it. With
    // block_present ahead of status, the poison value would be tested instead.
    read_result r{orvane_file_read_bounded(path.c_str(), limit, &block, &size), {}, block != nullptr};
    if (r.status == ORVANE_FILE_READ_OK) {
        r.bytes.assign(reinterpret_cast<const char*>(block), size);
        std::free(block);
    } else {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0u);
    }
    return r;
}

std::string pattern_bytes(size_t length) {
    std::string bytes(length, '\0');
    // The low byte of i * 131 repeats every 256 positions, and i >> 8 makes neighbouring stretches
    // differ: byte 0 is 0, but byte 256 is 0 ^ 1 = 1. A stretch copied to the neighbouring place
    // therefore shows.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 8));
    return bytes;
}

TEST_F(FileRead, ReadsWholeFilesUpToTheLimit) {
    struct case_ {
        const char* name;
        size_t length;
        size_t limit;
        orvane_file_read_status expected;
    };
    // The limit is inclusive: with limit 100, 100 bytes pass and 101 do not, and an empty file
    // passes even with limit 0. The last row shows that the limit is a ceiling, not an expected
    // size.
    const case_ cases[] = {
        {"empty", 0, 100, ORVANE_FILE_READ_OK},
        {"empty-zero-limit", 0, 0, ORVANE_FILE_READ_OK},
        {"one-byte-zero-limit", 1, 0, ORVANE_FILE_READ_TOO_LARGE},
        {"exact", 100, 100, ORVANE_FILE_READ_OK},
        {"one-over", 101, 100, ORVANE_FILE_READ_TOO_LARGE},
        // Larger than the first 64 KiB buffer: the block has to grow.
        {"first-buffer", 65536, 65536, ORVANE_FILE_READ_OK},
        {"grown-exact", 200000, 200000, ORVANE_FILE_READ_OK},
        {"grown-over", 200001, 200000, ORVANE_FILE_READ_TOO_LARGE},
        {"grown-far-over", 1000000, 150000, ORVANE_FILE_READ_TOO_LARGE},
        {"generous-limit", 300000, size_t{1} << 40, ORVANE_FILE_READ_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = pattern_bytes(c.length);
        read_result r = read(write(c.name, content), c.limit);
        EXPECT_EQ(r.status, c.expected);
        if (c.expected == ORVANE_FILE_READ_OK) {
            EXPECT_TRUE(r.block_present);  // even an empty file returns a block
            EXPECT_EQ(r.bytes, content);
        }
    }
}

TEST_F(FileRead, TellsAbsentFromUnopenableAndUnreadable) {
    EXPECT_EQ(read(path("missing"), 100).status, ORVANE_FILE_READ_ABSENT);
    // A missing parent folder counts as absent too, not as a failure to open.
    EXPECT_EQ(read(path("missing-folder/file"), 100).status, ORVANE_FILE_READ_ABSENT);
    EXPECT_EQ(read(make_socket("socket"), 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
    // A folder is there, but SDL opens only files and pipes as streams.
    EXPECT_EQ(read(dir_, 100).status, ORVANE_FILE_READ_CANNOT_OPEN);

    // Root passes permission checks whatever the mode bits say, so chmod 0 would not stop the
    // open.
    if (geteuid() != 0) {
        std::string locked = write("locked", "secret");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(read(locked, 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
    }
}

TEST_F(FileRead, OnlyRegularFilesAreOpened) {
    // A FIFO without a writer would hold an open forever: it is refused before opening.
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read(fifo, 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
    // The message shows that the file type caused the refusal, not a failed open.
    EXPECT_EQ(std::string(SDL_GetError()), fifo + " is not a regular file");
    struct not_regular_case {
        std::string path;
        int expected;
    } cases[] = {{fifo, 1}, {dir_, 1}, {make_socket("socket"), 1}, {write("plain", "abc"), 0}, {path("missing"), 0}, {"content://com.example.documents/document/7", 0}};
    // A result of 0 does not promise a regular file: a missing path and a document URI give 0 as
    // well, and the read itself then reports them as absent or unopenable.
    for (const not_regular_case& c : cases) EXPECT_EQ(orvane_file_not_regular(c.path.c_str()), c.expected) << c.path;
    EXPECT_EQ(orvane_file_not_regular(nullptr), 0);
}

TEST_F(FileRead, DocumentUrisCannotBeOpenedOnTheDesktop) {
    // The scheme counts only at the start of the string; further inside, it leaves an ordinary
    // path.
    EXPECT_EQ(orvane_source_path_is_uri("content://com.example.documents/tree/1"), 1);
    EXPECT_EQ(orvane_source_path_is_uri("/tmp/content://x"), 0);
    EXPECT_EQ(orvane_source_path_is_uri(nullptr), 0);
    // Desktop builds have no document reader: the URI names something the player chose, so it
    // counts as present but cannot be opened.
    EXPECT_EQ(read("content://com.example.documents/document/7", 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
}

TEST_F(FileRead, RefusesMissingArgumentsAndTheLargestLimit) {
    std::string p = write("present", "abc");
    uint8_t* block = nullptr;
    size_t size = 0;
    EXPECT_EQ(orvane_file_read_bounded(nullptr, 10, &block, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), 10, nullptr, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), 10, &block, nullptr), ORVANE_FILE_READ_INVALID_ARGUMENT);
    // SIZE_MAX is refused, but the next lower value is accepted below, so SIZE_MAX - 1 is the
    // largest usable limit.
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), SIZE_MAX, &block, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), SIZE_MAX - 1, &block, &size), ORVANE_FILE_READ_OK);
    EXPECT_EQ(size, 3u);
    std::free(block);
}

// ---- Streams ----

// A stream whose reads and close can be made to fail, to reach the statuses that a healthy
// file never gives.
struct scripted_stream {
    // The tests fill this structure by position, so a moved member has to be matched in their
    // braced lists.
    std::string bytes;
    size_t offset = 0;
    size_t fail_read_after = SIZE_MAX;  // bytes delivered before the read reports an error
    bool not_ready = false;             // report "not ready" instead of data
    bool fail_close = false;
    // Points at a flag owned by the test; it must be set, since scripted_close writes through it.
    bool* closed = nullptr;
};

// A return of 0 bytes needs a status to tell not ready, error and end of data apart, so each such
// path sets one. The failure checks come first, so a scripted failure wins over data still left.
size_t SDLCALL scripted_read(void* user, void* destination, size_t size, SDL_IOStatus* status) {
    auto* s = static_cast<scripted_stream*>(user);
    if (s->not_ready) {
        *status = SDL_IO_STATUS_NOT_READY;
        return 0;
    }
    if (s->offset >= s->fail_read_after) {
        *status = SDL_IO_STATUS_ERROR;
        return 0;
    }
    // With 100000 bytes and fail_read_after 70000, reads hand out 70000 bytes in total and the
    // next one fails. The subtraction cannot wrap: offset is below the failure point here and
    // never passes the content size.
    size_t left = std::min(s->bytes.size(), s->fail_read_after) - s->offset;
    size_t n = std::min(size, left);
    std::memcpy(destination, s->bytes.data() + s->offset, n);
    s->offset += n;
    if (n == 0) *status = SDL_IO_STATUS_EOF;
    return n;
}

bool SDLCALL scripted_close(void* user) {
    auto* s = static_cast<scripted_stream*>(user);
    *s->closed = true;
    return !s->fail_close;
}

// SDL_OpenIO copies the interface, so the local may go away, but s is kept as a pointer and has to
// outlive the stream. No size or seek callback is set, so the reader has to find the end by
// reading.
SDL_IOStream* open_scripted(scripted_stream* s) {
    SDL_IOStreamInterface iface;
    SDL_INIT_INTERFACE(&iface);
    iface.read = scripted_read;
    iface.close = scripted_close;
    return SDL_OpenIO(&iface, s);
}

TEST(FileReadStream, StatusesOfStreams) {
    struct case_ {
        const char* name;
        size_t length;
        size_t limit;
        size_t fail_read_after;
        bool not_ready;
        bool fail_close;
        orvane_file_read_status expected;
    };
    // 70000 bytes outgrow a 64 KiB buffer, which covers growth and an error after it. The
    // close-fails row delivers its 100 bytes in full and still expects a read error, so a failed
    // close discards data already read.
    const case_ cases[] = {
        {"whole", 70000, 70000, SIZE_MAX, false, false, ORVANE_FILE_READ_OK},
        {"empty", 0, 10, SIZE_MAX, false, false, ORVANE_FILE_READ_OK},
        {"over-limit", 11, 10, SIZE_MAX, false, false, ORVANE_FILE_READ_TOO_LARGE},
        {"read-error-at-start", 100, 1000, 0, false, false, ORVANE_FILE_READ_READ_ERROR},
        {"read-error-after-growth", 100000, 200000, 70000, false, false, ORVANE_FILE_READ_READ_ERROR},
        {"not-ready", 100, 1000, SIZE_MAX, true, false, ORVANE_FILE_READ_READ_ERROR},
        {"close-fails", 100, 1000, SIZE_MAX, false, true, ORVANE_FILE_READ_READ_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        scripted_stream s{pattern_bytes(c.length), 0, c.fail_read_after, c.not_ready, c.fail_close, &closed};
        uint8_t* block = reinterpret_cast<uint8_t*>(&block);
        size_t size = 99;
        EXPECT_EQ(orvane_file_read_stream(open_scripted(&s), c.limit, &block, &size), c.expected);
        EXPECT_TRUE(closed);  // every outcome closes the stream
        if (c.expected == ORVANE_FILE_READ_OK) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), size), s.bytes);
            std::free(block);
        } else {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(size, 0u);
        }
    }
}

TEST(FileReadStream, MissingStreamAndRefusedArguments) {
    uint8_t* block = nullptr;
    size_t size = 0;
    // A null stream is reported as a failed open, so the result of an SDL open call can be passed
    // on unchecked.
    EXPECT_EQ(orvane_file_read_stream(nullptr, 10, &block, &size), ORVANE_FILE_READ_CANNOT_OPEN);
    // Refused arguments still close the stream handed over.
    bool closed = false;
    scripted_stream s{"abc", 0, SIZE_MAX, false, false, &closed};
    EXPECT_EQ(orvane_file_read_stream(open_scripted(&s), SIZE_MAX, &block, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_TRUE(closed);
    // Reset, so that the second check cannot pass on the first stream's close.
    closed = false;
    scripted_stream t{"abc", 0, SIZE_MAX, false, false, &closed};
    EXPECT_EQ(orvane_file_read_stream(open_scripted(&t), 10, nullptr, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_TRUE(closed);
    // A memory stream of exactly the limit reads whole.
    static const char text[] = "0123456789";
    EXPECT_EQ(orvane_file_read_stream(SDL_IOFromConstMem(text, 10), 10, &block, &size), ORVANE_FILE_READ_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), size), "0123456789");
    std::free(block);
}

// ---- Source paths ----

std::string resolve(const char* root, const char* name, size_t capacity = ORVANE_SOURCE_PATH_CAPACITY) {
    // The filler holds no zero byte, so the returned text ends where the call wrote its
    // terminator.
    std::string out(capacity, '#');
    // Without this, a failure that sets no message would show an older one.
    SDL_ClearError();
    if (orvane_source_path_resolve(root, name, out.data(), capacity) != 1) return std::string("ERR:") + SDL_GetError();
    return out.c_str();
}

TEST(SourcePath, ResolvesPlainNamesAndRefusesEverythingElse) {
    const std::string part255(255, 'p');
    const std::string part256(256, 'p');
    std::string parts16, parts17;
    for (int i = 0; i < 16; ++i) parts16 += i ? "/d" : "d";
    parts17 = parts16 + "/d";
    const char* invalid = "ERR:source path: invalid root or relative name";
    struct case_ {
        const char* name;
        std::string root;
        std::string relative;
        std::string expected;
    };
    // Rows sit on both sides of the limits: 255 and 256 bytes per part, 16 and 17 parts. In the
    // last row root and name are each acceptable, but 4000 + 1 + 255 = 4256 bytes do not fit, so
    // the capacity message is expected.
    const case_ cases[] = {
        {"two parts", "/mods", "a/b", "/mods/a/b"},
        {"255-byte part", "/r", part255, "/r/" + part255},
        {"16 parts", "/r", parts16, "/r/" + parts16},
        {"leading slash", "/r", "/a", invalid},
        {"doubled slash", "/r", "a//b", invalid},
        {"trailing slash", "/r", "a/", invalid},
        {"dot-dot", "/r", "a/../b", invalid},
        {"dot", "/r", "./a", invalid},
        {"colon", "/r", "a/c:d", invalid},
        {"backslash", "/r", "a\\b", invalid},
        {"control byte", "/r", "a\x1f", invalid},
        {"256-byte part", "/r", part256, invalid},
        {"17 parts", "/r", parts17, invalid},
        {"empty name", "/r", "", invalid},
        {"empty root", "", "a", invalid},
        {"4096-byte root", std::string(4096, 'r'), "a", invalid},
        {"document root", "content://com.example/tree/1", "a", "ERR:Android source URI unavailable on this platform"},
        {"joined too long", std::string(4000, 'r'), part255, "ERR:source path exceeds path capacity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve(c.root.c_str(), c.relative.c_str()), c.expected);
    }
    // Fits the 4096-byte buffer but not the caller's destination.
    EXPECT_EQ(resolve("/mods", "a/b", 9), "ERR:source path exceeds path capacity");
    // The path has 9 characters and needs a tenth byte for its terminator, so 10 is the smallest
    // capacity that works.
    EXPECT_EQ(resolve("/mods", "a/b", 10), "/mods/a/b");
    char out[16];
    // resolve() treats all results other than 1 alike, so the exact -1 for null arguments is
    // checked directly.
    EXPECT_EQ(orvane_source_path_resolve(nullptr, "a", out, sizeof out), -1);
    EXPECT_EQ(orvane_source_path_resolve("/r", nullptr, out, sizeof out), -1);
    EXPECT_EQ(orvane_source_path_resolve("/r", "a", nullptr, sizeof out), -1);
}

// Appends each entry's name to the vector passed as user data; SDL_ENUM_CONTINUE asks for the next
// entry.
SDL_EnumerationResult SDLCALL collect_name(void* user, const char*, const char* name) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return SDL_ENUM_CONTINUE;
}

TEST_F(FileRead, SourcePathInfoAndEnumerationRefuseDocumentUris) {
    write("one", "1");
    SDL_PathInfo info{};
    EXPECT_TRUE(orvane_source_path_info(path("one").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_FILE);
    EXPECT_EQ(info.size, 1u);
    EXPECT_FALSE(orvane_source_path_info("content://x/document/1", &info));
    EXPECT_STREQ(SDL_GetError(), "Android source URI unavailable on this platform");
    EXPECT_FALSE(orvane_source_path_info(path("one").c_str(), nullptr));
    EXPECT_STREQ(SDL_GetError(), "source path: missing info output");
    EXPECT_FALSE(orvane_source_path_info(nullptr, &info));
    EXPECT_STREQ(SDL_GetError(), "source path: missing info output");

    std::vector<std::string> names;
    EXPECT_TRUE(orvane_source_path_enumerate(dir_.c_str(), collect_name, &names));
    // The fixture's folder is new, so the file written above is its sole entry.
    EXPECT_EQ(names, std::vector<std::string>{"one"});
    EXPECT_FALSE(orvane_source_path_enumerate("content://x/tree/1", collect_name, &names));
    EXPECT_STREQ(SDL_GetError(), "Android source URI unavailable on this platform");
    EXPECT_FALSE(orvane_source_path_enumerate(dir_.c_str(), nullptr, &names));
    EXPECT_STREQ(SDL_GetError(), "source path: missing directory callback");
    EXPECT_FALSE(orvane_source_path_enumerate(nullptr, collect_name, &names));
    EXPECT_STREQ(SDL_GetError(), "source path: missing directory callback");

    EXPECT_FALSE(orvane_source_path_choose_folder());
    EXPECT_STREQ(SDL_GetError(), "Android source folder chooser unavailable on this platform");
}

}  // namespace
