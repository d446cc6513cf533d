/*
 * Drives the pack builder with a single group that takes zeroed buffers of chosen sizes, and
 * checks the limits on live memory and on registered payload. Each limit_case reaches limit_group
 * through the context's importer_state, and run() turns the build into a status and a message.
 * Status 1 goes with an empty message, status 0 with the text of the limit that was hit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/pack_build.h"

namespace {

// The builder is given a source, but limit_group never reads it, so one byte will do.
const uint8_t kSource[1] = {0};

struct limit_case {
    std::vector<uint64_t> sizes;  // a buffer of each size; negative steps are not needed here
    bool free_each;               // free every buffer before taking the next
    bool register_each;           // register every buffer as a section instead
};

void limit_group(ri_context* ctx) {
    const auto& c = *static_cast<const limit_case*>(ctx->importer_state);
    // Ids count up so that no two buffers are registered under the same section.
    uint32_t id = 1;
    for (uint64_t size : c.sizes) {
        ri_buffer* buffer = ri_buf_zero(ctx, size);
        if (c.register_each) ri_section(ctx, 80, id++, 1, buffer);
        if (c.free_each) ri_buf_free(ctx, buffer);
    }
}

int run(const limit_case& c, uint64_t memory_limit, std::string* message) {
    static constexpr ri_group_fn groups[] = {limit_group};
    char text[128] = "";
    tova_rom_import_result result{};
    // The cast only fits the parameter type: limit_group reads the case through a const reference.
    const int status = ri_build_steps_limited(kSource, sizeof kSource, groups, 1, const_cast<limit_case*>(&c), nullptr,
                                              nullptr, memory_limit, &result, text, sizeof text);
    tova_rom_import_free(&result);
    *message = text;
    return status;
}

}  // namespace

TEST(ContentBuildLimits, LiveMemoryCountsOnlyBuffersStillHeld) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    const struct {
        const char* what;
        limit_case c;
        const char* message;
    } cases[] = {
        {"one buffer over the limit", {{2 * MiB}, false, false}, "import memory limit of 1 MiB reached"},
        {"buffers held together pass it", {{MiB / 2, MiB / 2, 64}, false, false}, "import memory limit of 1 MiB reached"},
        {"freed buffers give their memory back", {{MiB / 2, MiB / 2, MiB / 2, MiB}, true, false}, ""},
    };
    for (const auto& c : cases) {
        std::string message;
        // An empty expected message stands for a build that must succeed.
        EXPECT_EQ(run(c.c, MiB, &message), *c.message == '\0' ? 1 : 0) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}

TEST(ContentBuildLimits, RegisteredPayloadsStayWithinTheModPackLimit) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    std::string message;
    // The first two buffers fill the 64 MiB exactly, and the single byte after them goes over.
    EXPECT_EQ(run({{32 * MiB, 32 * MiB, 1}, false, true}, 0, &message), 0);
    EXPECT_EQ(message, "imported content exceeds the 64 MiB mod pack limit");
    // A buffer freed after failing the limit is no payload; the product limits hold for
    // ri_build_steps itself.
    static constexpr ri_group_fn groups[] = {limit_group};
    const limit_case over{{65 * MiB}, false, true};
    char text[128] = "";
    tova_rom_import_result result{};
    EXPECT_EQ(ri_build_steps(kSource, sizeof kSource, groups, 1, const_cast<limit_case*>(&over), nullptr, nullptr,
                             &result, text, sizeof text),
              0);
    EXPECT_STREQ(text, "imported content exceeds the 64 MiB mod pack limit");
    EXPECT_EQ(run({{4 * MiB, 4 * MiB}, false, true}, 0, &message), 1);
    EXPECT_EQ(message, "");
}
