/*
 * Checks the validator for ambient animation tables on views filled in directly, with no payload
 * bytes to decode. Each table row starts from a small valid view, applies one edit to its tables,
 * pointers or counts, and compares the validator's answer with the expected 0 or 1. Limits are
 * tried on both sides, with the last accepted value and the first refused one. A null view and an
 * empty one are checked separately.
 */
#include "pack/ambient_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "pack/ambient_asset.h"

namespace {

// Rules built by hand, the way the 3D course actors hand their own tables to the validator:
// one direct script lane with one frame applying one colour patch.
struct rules_fixture {
    // Value-initialised, so a field the constructor leaves out is zero; the count of initial
    // patches starts at 0 that way.
    std::unique_ptr<orvane_ambient_asset> view = std::make_unique<orvane_ambient_asset>();
    // The view's patch_data points at this array inside the fixture, so moving a fixture would
    // leave that pointer at the old place.
    uint8_t data[1024] = {};

    rules_fixture() {
        orvane_ambient_asset& v = *view;
        // The validator reads through these pointers while the rows edit the copy arrays, so both
        // must name the same memory for an edit to count.
        v.lanes = v.lane_copies;
        v.script_entries = v.script_copies;
        v.patches_a = v.patch_a_copies;
        v.patches_b = v.patch_b_copies;
        v.patch_data = data;
        v.patch_data_size = sizeof data;
        v.lane_count = 1;
        v.script_count = 1;
        v.patch_a_count = 1;
        // One frame, starting at script 0 and looping back to frame 0.
        v.lane_copies[0] = orvane_ambient_lane{0, 0, 0, 0, 0, 1, 0, 0, 0, {0, 0, 0, 0}};
        // The patch count comes before the first patch here: duration 4, one patch, starting at
        // patch 0. The ambient_script_spec used for payloads has those last two the other way
        // round.
        v.script_copies[0] = orvane_ambient_script_entry{4, 1, 0};
        v.patch_a_copies[0] = orvane_ambient_patch_record{0, 0, 0, 4, 0, 0};
    }
    // A lane of the given kind with enough frames for it, each frame applying no patch.
    void lane_of(uint32_t index, uint8_t kind, uint16_t frames, uint8_t priority = 0) {
        orvane_ambient_asset& v = *view;
        // Adds just the frames that are not there yet, so entry 0 of the fixture keeps its patch.
        // For 64 frames it fills entries 1 to 63, and the bound of 256 stops the writes at the
        // largest script count.
        for (uint32_t i = v.script_count; i < 256 && i < frames; ++i) v.script_copies[i] = {1, 0, 0};
        // Grows and does not shrink, so a short lane added later cannot cut off the frames of a
        // longer one.
        if (v.script_count < frames) v.script_count = frames;
        // Each lane built here starts at entry 0, so these lanes share their frames, and none of
        // them loops. The whole lane is replaced and its parameters zeroed, so a row must set them
        // after this call.
        v.lane_copies[index] = orvane_ambient_lane{priority, 0, kind, 0, 0, frames, 0xFFFF, 0, 0, {0, 0, 0, 0}};
        // Lanes may be added in any order: 1, 2 and then 0 leave a count of 3.
        if (v.lane_count <= index) v.lane_count = uint16_t(index + 1);
    }
};

struct rules_case {
    const char* name;
    std::function<void(rules_fixture&)> change;
    int valid;
};

// The lane kind sets the least number of frames: 64 for kind 1, 18 for kinds 2 and 4, 41 for kind
// 3. A kind 5 lane names other lanes in its four parameters, and each must exist and have priority
// 1. One bad name in the last parameter is enough for a refusal, as the final two rows show.
TEST(AmbientRulesValid, HoldsEveryLimitAtItsEdge) {
    // Two colours take 4 bytes, so at offset 1020 they end at 1024 and at 1021 they run one byte
    // over. An offset of 0xFFFFFFFE plus 4 wraps to 2 in 32 bits, so the range check must be made
    // in a way that cannot wrap.
    const rules_case cases[] = {
        {"the fixture", [](rules_fixture&) {}, 1},
        {"16 lanes", [](rules_fixture& f) { for (uint32_t i = 1; i < 16; ++i) f.lane_of(i, 0, 1); }, 1},
        {"17 lanes", [](rules_fixture& f) { for (uint32_t i = 1; i < 16; ++i) f.lane_of(i, 0, 1); f.view->lane_count = 17; }, 0},
        {"256 scripts", [](rules_fixture& f) { f.lane_of(0, 0, 256); }, 1},
        {"257 scripts", [](rules_fixture& f) { f.lane_of(0, 0, 256); f.view->script_count = 257; }, 0},
        {"768 patches", [](rules_fixture& f) { for (auto& p : f.view->patch_a_copies) p = {1, 0, 0, 1, 0, 0}; f.view->patch_a_count = 768; }, 1},
        {"769 patches", [](rules_fixture& f) { f.view->patch_a_count = 769; }, 0},
        {"32 initial patches", [](rules_fixture& f) { for (auto& p : f.view->patch_b_copies) p = {2, 0, 0, 1, 0, 0}; f.view->patch_b_count = 32; }, 1},
        {"33 initial patches", [](rules_fixture& f) { f.view->patch_b_count = 33; }, 0},
        {"262,144 data bytes", [](rules_fixture& f) { f.view->patch_data_size = 262144; }, 1},
        {"262,145 data bytes", [](rules_fixture& f) { f.view->patch_data_size = 262145; }, 0},
        {"lanes missing", [](rules_fixture& f) { f.view->lanes = nullptr; }, 0},
        {"scripts missing", [](rules_fixture& f) { f.view->script_entries = nullptr; }, 0},
        {"patches missing", [](rules_fixture& f) { f.view->patches_a = nullptr; }, 0},
        {"initial patches missing with a count", [](rules_fixture& f) { f.view->patch_b_count = 1; f.view->patch_b_copies[0] = {0, 0, 0, 1, 0, 0}; f.view->patches_b = nullptr; }, 0},
        {"initial patches missing without a count", [](rules_fixture& f) { f.view->patches_b = nullptr; }, 1},
        {"data missing", [](rules_fixture& f) { f.view->patch_data = nullptr; }, 0},
        {"patch kind 7", [](rules_fixture& f) { f.view->patch_a_copies[0].kind = 7; }, 0},
        {"patch count 0", [](rules_fixture& f) { f.view->patch_a_copies[0].count = 0; }, 0},
        {"road colours 0..63", [](rules_fixture& f) { f.view->patch_a_copies[0] = {0, 0, 0, 64, 0, 0}; }, 1},
        {"road colour 64", [](rules_fixture& f) { f.view->patch_a_copies[0] = {0, 0, 64, 1, 0, 0}; }, 0},
        {"sky colours 60..63", [](rules_fixture& f) { f.view->patch_a_copies[0] = {1, 0, 60, 4, 0, 0}; }, 1},
        {"sky colour 64", [](rules_fixture& f) { f.view->patch_a_copies[0] = {1, 0, 63, 2, 0, 0}; }, 0},
        {"object colours 0..127", [](rules_fixture& f) { f.view->patch_a_copies[0] = {2, 0, 0, 128, 0, 0}; }, 1},
        {"object colour 128", [](rules_fixture& f) { f.view->patch_a_copies[0] = {2, 0, 127, 2, 0, 0}; }, 0},
        {"sky tile bytes to 16,384", [](rules_fixture& f) { f.view->patch_a_copies[0] = {3, 0, 16383, 1, 0, 0}; }, 1},
        {"sky tile byte 16,384", [](rules_fixture& f) { f.view->patch_a_copies[0] = {3, 0, 16384, 1, 0, 0}; }, 0},
        {"layer map bytes to 4,096", [](rules_fixture& f) { f.view->patch_a_copies[0] = {6, 0, 4095, 1, 0, 0}; }, 1},
        {"layer map byte 4,096", [](rules_fixture& f) { f.view->patch_a_copies[0] = {4, 0, 4000, 97, 0, 0}; }, 0},
        {"colours ending at the data end", [](rules_fixture& f) { f.view->patch_a_copies[0] = {0, 0, 0, 2, 0, 1020}; }, 1},
        {"colours past the data end", [](rules_fixture& f) { f.view->patch_a_copies[0] = {0, 0, 0, 2, 0, 1021}; }, 0},
        {"bytes ending at the data end", [](rules_fixture& f) { f.view->patch_a_copies[0] = {5, 0, 0, 4, 0, 1020}; }, 1},
        {"offset near 2^32", [](rules_fixture& f) { f.view->patch_a_copies[0] = {5, 0, 0, 4, 0, 0xFFFFFFFE}; }, 0},
        {"initial patch past the data", [](rules_fixture& f) { f.view->patch_b_count = 1; f.view->patch_b_copies[0] = {0, 0, 0, 1, 0, 1023}; }, 0},
        {"duration 0", [](rules_fixture& f) { f.view->script_copies[0].duration = 0; }, 0},
        {"frame with 3 patches", [](rules_fixture& f) { f.view->patch_a_count = 3; f.view->patch_a_copies[1] = f.view->patch_a_copies[2] = {0, 0, 0, 1, 0, 0}; f.view->script_copies[0].patch_count = 3; }, 1},
        {"frame with 4 patches", [](rules_fixture& f) { f.view->patch_a_count = 4; for (int i = 1; i < 4; ++i) f.view->patch_a_copies[i] = {0, 0, 0, 1, 0, 0}; f.view->script_copies[0].patch_count = 4; }, 0},
        {"frame past the patches", [](rules_fixture& f) { f.view->script_copies[0].first_patch = 1; }, 0},
        {"priority 2", [](rules_fixture& f) { f.view->lane_copies[0].priority = 2; }, 0},
        {"reapply 2", [](rules_fixture& f) { f.view->lane_copies[0].reapply = 2; }, 0},
        {"deferred 2", [](rules_fixture& f) { f.view->lane_copies[0].deferred = 2; }, 0},
        {"lane kind 6", [](rules_fixture& f) { f.view->lane_copies[0].kind = 6; }, 0},
        {"no frames", [](rules_fixture& f) { f.view->lane_copies[0].frame_count = 0; }, 0},
        {"frames past the scripts", [](rules_fixture& f) { f.view->lane_copies[0].first_entry = 1; }, 0},
        {"initial frame at the count", [](rules_fixture& f) { f.view->lane_copies[0].initial_frame = 1; }, 0},
        {"no loop", [](rules_fixture& f) { f.view->lane_copies[0].loop_frame = 0xFFFF; }, 1},
        {"loop at the count", [](rules_fixture& f) { f.view->lane_copies[0].loop_frame = 1; }, 0},
        {"count-up script lane", [](rules_fixture& f) { f.view->lane_copies[0].parameters[0] = 1; }, 1},
        {"timing mode 2", [](rules_fixture& f) { f.view->lane_copies[0].parameters[0] = 2; }, 0},
        {"sunset lane of 64 frames", [](rules_fixture& f) { f.lane_of(0, 1, 64); }, 1},
        {"sunset lane of 63 frames", [](rules_fixture& f) { f.lane_of(0, 1, 63); }, 0},
        {"speed lane of 18 frames", [](rules_fixture& f) { f.lane_of(0, 2, 18); }, 1},
        {"speed lane of 17 frames", [](rules_fixture& f) { f.lane_of(0, 2, 17); }, 0},
        {"race start lane of 41 frames", [](rules_fixture& f) { f.lane_of(0, 3, 41); }, 1},
        {"race start lane of 40 frames", [](rules_fixture& f) { f.lane_of(0, 3, 40); }, 0},
        {"progress lane of 18 frames", [](rules_fixture& f) { f.lane_of(0, 4, 18); }, 1},
        {"progress lane of 17 frames", [](rules_fixture& f) { f.lane_of(0, 4, 17); }, 0},
        {"spawner of priority lanes", [](rules_fixture& f) { f.lane_of(1, 0, 1, 1); f.lane_of(2, 0, 1, 1); f.lane_of(0, 5, 1); f.view->lane_copies[0].parameters[0] = 1; f.view->lane_copies[0].parameters[1] = 2; f.view->lane_copies[0].parameters[2] = 2; f.view->lane_copies[0].parameters[3] = 1; }, 1},
        {"spawner naming a direct lane", [](rules_fixture& f) { f.lane_of(1, 0, 1, 1); f.lane_of(2, 0, 1, 0); f.lane_of(0, 5, 1); f.view->lane_copies[0].parameters[0] = 1; f.view->lane_copies[0].parameters[1] = 1; f.view->lane_copies[0].parameters[2] = 1; f.view->lane_copies[0].parameters[3] = 2; }, 0},
        {"spawner naming no lane", [](rules_fixture& f) { f.lane_of(1, 0, 1, 1); f.lane_of(0, 5, 1); f.view->lane_copies[0].parameters[0] = 1; f.view->lane_copies[0].parameters[1] = 1; f.view->lane_copies[0].parameters[2] = 1; f.view->lane_copies[0].parameters[3] = 2; }, 0},
    };
    // The 262,144-byte row claims more data than the 1024-byte array holds. That works as long as
    // the validator compares sizes and does not read the patch data itself.
    for (const rules_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own fixture in place, so edits do not carry over and patch_data
        // stays right.
        rules_fixture f;
        c.change(f);
        EXPECT_EQ(orvane_ambient_rules_valid(f.view.get()), c.valid);
    }
}

TEST(AmbientRulesValid, RequiresRules) { EXPECT_EQ(orvane_ambient_rules_valid(nullptr), 0); }

TEST(AmbientRulesValid, AnEmptyAnimationIsValid) {
    // The counts are zero and the table pointers null. A null table is refused where a count asks
    // for entries, as the rows with lanes or initial patches missing show, so a view without
    // animation needs no arrays.
    orvane_ambient_asset empty{};
    EXPECT_EQ(orvane_ambient_rules_valid(&empty), 1);
}

}  // namespace
