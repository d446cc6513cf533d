// Shared pieces of the record-file tests: a fresh data directory per test, keys, candidate
// ghosts from the ghost record encoder, byte reads of files, and a child process that writes
// under a small file-size limit.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_identity.h"
#include "mods/mod_identity_record.h"
#include "pack/race_session_setup.h"
#include "race2d/ghost_record.h"

namespace record_kit {

class temp_dir {
public:
    temp_dir() {
        char pattern[] = "/tmp/tova-records-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline orvane_time_trial_record_key key(uint32_t course, uint32_t driver = 0) {
    orvane_time_trial_record_key k{};
    k.words[0] = course;
    k.words[1] = 11;
    k.words[2] = 22;
    k.words[3] = 33;
    k.words[4] = 2;
    k.words[5] = 55;
    k.words[6] = driver;
    k.words[7] = 77;
    for (int i = 0; i < 32; ++i) k.content_digest[i] = static_cast<uint8_t>(0xC0 + i);
    return k;
}

// A finished run's record: a few control words through the encoder, then the header.
inline std::unique_ptr<orvane_time_trial_ghost_record> ghost(uint32_t course, uint32_t driver, uint32_t ticks,
                                                             uint32_t roster = 0) {
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    std::memset(record.get(), 0, sizeof *record);
    orvane_time_trial_ghost_record_init(record.get(), driver, course);
    orvane_time_trial_ghost_encoder encoder{};
    orvane_time_trial_ghost_encoder_init(&encoder, record->stream, sizeof record->stream);
    for (uint32_t i = 0; i < 40; ++i) orvane_time_trial_ghost_encoder_append(&encoder, static_cast<uint16_t>(i / 7 * 3));
    orvane_time_trial_ghost_record_set_roster_driver(record.get(), roster);
    orvane_time_trial_ghost_record_set_time(record.get(), ticks);
    return record;
}

inline orvane_mod_identity one_mod(const char* id = "cool") {
    orvane_mod_identity m{};
    m.format = 1;
    m.count = 1;
    std::strcpy(m.entries[0].id, id);
    std::strcpy(m.entries[0].version, "1.0.0");
    for (int i = 0; i < 8; ++i) m.entries[0].digest[i] = static_cast<uint8_t>(i + 1);
    return m;
}

// Restores the process-wide identity and mirror flag when a test ends.
struct identity_scope {
    ~identity_scope() {
        orvane_mod_identity_set_current(nullptr);
        orvane_mod_identity_set_mirror(0);
    }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
    const auto bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Runs `body` in a child whose files may not grow past `limit` bytes (SIGXFSZ ignored, so the
// write fails instead of killing it); returns the child's result (its exit code).
inline int run_with_file_limit(rlim_t limit, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

inline long mtime_ns(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
}

}  // namespace record_kit
