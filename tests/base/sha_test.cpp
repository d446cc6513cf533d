/*
 * Checks SHA-1 and SHA-256 on the code paths this CPU can run, and the hex text used to compare
 * digests. The parameterised tests force one path in SetUp, hash known or chunked messages, and
 * put the earlier path back in TearDown. A separate test then compares the other paths with the
 * portable one over many lengths and two start offsets. The forced path stays in effect after the
 * call that sets it, so whoever changes it has to restore the value that call returned.
 */
#include "base/sha.h"
#include "base/sha_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string hex_of(const uint8_t* digest, size_t length) {
    // Two characters per byte and the terminator: a 20-byte digest needs 41.
    std::vector<char> text(2 * length + 1);
    tova_hex(digest, length, text.data());
    return std::string(text.data());
}

std::string sha1_text(const void* bytes, size_t length) {
    uint8_t digest[20];
    tova_sha1(bytes, length, digest);
    return hex_of(digest, sizeof digest);
}

std::string sha256_text(const void* bytes, size_t length) {
    uint8_t digest[32];
    tova_sha256(bytes, length, digest);
    return hex_of(digest, sizeof digest);
}

std::string digest_text(uint32_t mode, const void* bytes, size_t length) {
    // Every mode other than SHA-1 is hashed as SHA-256, so a new mode would need its own branch
    // here.
    return mode == TOVA_HASH_SHA1 ? sha1_text(bytes, length) : sha256_text(bytes, length);
}

// Deterministic bytes for the comparisons (xorshift32).
std::vector<uint8_t> pseudo_random_bytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    // Xorshift never leaves a state of zero, so seed 0 is replaced by 1; otherwise all bytes would
    // be 0.
    uint32_t x = seed ? seed : 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// The name is also used as the test name suffix, so it must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
struct code_path {
    int path;
    const char* name;
};

// GoogleTest finds this overload through the argument's type and prints the name in place of the
// raw bytes of the struct.
void PrintTo(code_path path, std::ostream* os) { *os << path.name; }

const code_path every_path[] = {{TOVA_SHA_PATH_INSTRUCTIONS, "Instructions"},
                                {TOVA_SHA_PATH_AVX2, "Avx2"},
                                {TOVA_SHA_PATH_SSSE3, "Ssse3"},
                                {TOVA_SHA_PATH_PORTABLE, "Portable"}};

// Runs every case on each code path this CPU has: its SHA instructions, the vector schedules
// and the portable rounds.
class ShaPaths : public ::testing::TestWithParam<code_path> {
protected:
    void SetUp() override {
        // The skip leaves SetUp before any path is forced. GoogleTest still calls TearDown, which
        // then uses the initial value of the saved path.
        if (!tova_sha_path_available(GetParam().path)) GTEST_SKIP() << "this CPU cannot run this path";
        previous_ = tova_sha_force_path(GetParam().path);
    }
    void TearDown() override { tova_sha_force_path(previous_); }

private:
    // Must hold a valid path from the start, because TearDown passes it on even when SetUp
    // skipped.
    int previous_ = TOVA_SHA_PATH_FASTEST;
};

// Digests are lowercase hex, 40 and 64 characters long, in the form hex_of returns.
struct known_digest {
    std::string message;
    const char* sha1;
    const char* sha256;
};

TEST_P(ShaPaths, FipsExamplesAndBlockBoundaries) {
    // The lengths aim at the padding, which adds a marker byte and an eight-byte length: 55 + 1 +
    // 8 = 64 fills one block exactly. A message of 64 bytes needs a second block made only of
    // padding, and the million bytes are 15625 whole blocks.
    const known_digest cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
         "tnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // 55 bytes leave room for the length in the last block; 56 need a second block.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Keeps a failure from printing a million characters; the 112-byte message is still shown
        // in full.
        SCOPED_TRACE(c.message.size() > 120 ? "(long message)" : c.message);
        EXPECT_EQ(sha1_text(c.message.data(), c.message.size()), c.sha1);
        EXPECT_EQ(sha256_text(c.message.data(), c.message.size()), c.sha256);
    }
}

TEST_P(ShaPaths, IncrementalUpdatesInOddChunksEqualOneShot) {
    const std::vector<uint8_t> message = pseudo_random_bytes(1000, 7);
    // Sizes just below and above 64 and 128 make the buffered remainder shift against the block
    // edge on each update, and 64 itself passes whole blocks.
    const size_t chunk_sizes[] = {1, 3, 7, 13, 55, 63, 64, 65, 127, 129};
    for (uint32_t mode : {uint32_t{TOVA_HASH_SHA1}, uint32_t{TOVA_HASH_SHA256}}) {
        const std::string one_shot = digest_text(mode, message.data(), message.size());
        for (size_t chunk : chunk_sizes) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " chunk " << chunk);
            tova_hash_state s;
            tova_hash_init(&s, mode);
            // The last chunk is cut to what is left: with 129 bytes per chunk, seven full ones
            // cover 903 and the last holds 97.
            for (size_t at = 0; at < message.size(); at += chunk)
                tova_hash_update(&s, message.data() + at, std::min(chunk, message.size() - at));
            tova_hash_update(&s, nullptr, 0);  // an empty update changes nothing
            uint8_t digest[32];
            tova_hash_final(&s, digest);
            // The buffer has room for either digest, but SHA-1 yields 20 bytes, so only those are
            // turned into text.
            EXPECT_EQ(hex_of(digest, mode == TOVA_HASH_SHA1 ? 20 : 32), one_shot);
        }
    }
}

// The suffix comes from the table and not from an index, so a test filter can pick a path by name.
INSTANTIATE_TEST_SUITE_P(Sha, ShaPaths, ::testing::ValuesIn(every_path),
                         [](const testing::TestParamInfo<code_path>& info) { return std::string(info.param.name); });

// Restores the earlier path before returning. Two calls can therefore stand in one comparison,
// whose arguments C++ may evaluate in either order.
std::string digest_on_path(int path, uint32_t mode, const uint8_t* bytes, size_t length) {
    int previous = tova_sha_force_path(path);
    std::string text = digest_text(mode, bytes, length);
    tova_sha_force_path(previous);
    return text;
}

TEST(Sha, EveryPathAgreesWithThePortableOne) {
    // One spare byte in front lets the message start at an odd address.
    const std::vector<uint8_t> bytes = pseudo_random_bytes(1 + 5000, 12345);
    std::vector<size_t> lengths;
    // Every length up to 1100 bytes: each count of whole blocks, odd and even (the AVX2 path takes
    // blocks in pairs), with every tail.
    for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    for (size_t n : {4096u + 17u, 4999u, 5000u}) lengths.push_back(n);
    // Counts the paths really compared, so that a CPU with none but the portable one reports a
    // skip instead of an empty pass.
    int paths_run = 0;
    for (const code_path& path : every_path) {
        // The portable path is the reference, so comparing it with itself would prove nothing.
        if (path.path == TOVA_SHA_PATH_PORTABLE || !tova_sha_path_available(path.path)) continue;
        ++paths_run;
        for (uint32_t mode : {uint32_t{TOVA_HASH_SHA1}, uint32_t{TOVA_HASH_SHA256}}) {
            for (size_t length : lengths) {
                for (size_t offset : {0u, 1u}) {
                    if (offset + length > bytes.size()) continue;
                    SCOPED_TRACE(testing::Message()
                                 << path.name << " mode " << mode << " length " << length << " offset " << offset);
                    const uint8_t* start = bytes.data() + offset;
                    EXPECT_EQ(digest_on_path(path.path, mode, start, length),
                              digest_on_path(TOVA_SHA_PATH_PORTABLE, mode, start, length));
                }
            }
        }
    }
    if (paths_run == 0) GTEST_SKIP() << "this CPU has only the portable path";
}

TEST(Sha, HexWritesLowercaseHighNibbleFirstAndTerminates) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x10};
    char text[8];
    // The filler makes both a missing terminator and a write beyond it visible.
    std::memset(text, 'x', sizeof text);
    tova_hex(bytes, sizeof bytes, text);
    // Seven bytes are compared, so the terminator after the six digits is checked too.
    EXPECT_EQ(std::memcmp(text, "00ab10", 7), 0);
    EXPECT_EQ(text[7], 'x');  // nothing written past the terminator

    // Even with no input the terminator is written, so the output needs at least one byte.
    char empty[1] = {'x'};
    tova_hex(nullptr, 0, empty);
    EXPECT_EQ(empty[0], '\0');
}

}  // namespace
