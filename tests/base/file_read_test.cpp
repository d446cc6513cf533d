#include "base/file_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class FileRead : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tova-file-read-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (socket_fd_ >= 0) close(socket_fd_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string write(const char* name, const std::string& bytes) const {
        std::string p = path(name);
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
        EXPECT_EQ(bind(socket_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return p;
    }

    std::string dir_;
    int socket_fd_ = -1;
};

struct read_result {
    orvane_file_read_status status;
    std::string bytes;
    bool block_present;
};

read_result read(const std::string& path, size_t limit) {
    uint8_t* block = reinterpret_cast<uint8_t*>(&block);  // poisoned: the call must clear it
    size_t size = 12345;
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
    EXPECT_EQ(read(path("missing-folder/file"), 100).status, ORVANE_FILE_READ_ABSENT);
    EXPECT_EQ(read(make_socket("socket"), 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
    // A folder opens but cannot be read as a file.
    EXPECT_EQ(read(dir_, 100).status, ORVANE_FILE_READ_READ_ERROR);

    if (geteuid() != 0) {
        std::string locked = write("locked", "secret");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(read(locked, 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
    }
}

TEST_F(FileRead, DocumentUrisGoToThePlatformReader) {
    EXPECT_EQ(orvane_source_path_is_uri("content://com.example.documents/tree/1"), 1);
    EXPECT_EQ(orvane_source_path_is_uri("/tmp/content://x"), 0);
    EXPECT_EQ(orvane_source_path_is_uri(nullptr), 0);
    // Desktop builds have no document reader: the URI exists for the player but cannot be opened.
    EXPECT_EQ(read("content://com.example.documents/document/7", 100).status, ORVANE_FILE_READ_CANNOT_OPEN);
}

TEST_F(FileRead, RefusesMissingArgumentsAndTheLargestLimit) {
    std::string p = write("present", "abc");
    uint8_t* block = nullptr;
    size_t size = 0;
    EXPECT_EQ(orvane_file_read_bounded(nullptr, 10, &block, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), 10, nullptr, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), 10, &block, nullptr), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), SIZE_MAX, &block, &size), ORVANE_FILE_READ_INVALID_ARGUMENT);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(orvane_file_read_bounded(p.c_str(), SIZE_MAX - 1, &block, &size), ORVANE_FILE_READ_OK);
    EXPECT_EQ(size, 3u);
    std::free(block);
}

}  // namespace
