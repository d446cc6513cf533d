// The ambient animation payload on a synthetic cartridge: palette scripts walked into frames
// and lanes, callbacks into colour patches, the per-theme programs, and one failure per check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/course_convert.h"
#include "import/pack_build.h"
#include "pack/ambient_asset.h"
#include "pack/ambient_rules.h"
#include "pack/asset_pack.h"
#include "base/payload_bytes.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kScript = 0xF4000;  // a test's own script
// A pointer followed from here leads back to more pointers, so chains of table lookups stay inside
// the image however deep they go.
constexpr uint64_t kSelf = 0xF6000;    // 2 KiB of pointers to itself
// kWait closes a frame that lasts its argument in ticks, kJump moves by a signed number of
// commands, kArg sets the value used by the next kCall, and kOp ends the script.
constexpr uint64_t kOp = 0, kWait = 0xF1, kJump = 0xF2, kArg = 0x41, kCall = 0xF4;

struct command {
    uint32_t opcode, argument;
};

// A command is two little-endian words, eight bytes in all: the second command has its opcode at
// offset 8 and its argument at offset 12.
void put_script(bytes& cart, uint64_t at, const std::vector<command>& commands) {
    for (size_t i = 0; i < commands.size(); ++i) {
        le_put32(cart, at + 8 * i, commands[i].opcode);
        le_put32(cart, at + 8 * i + 4, commands[i].argument);
    }
}

// Every table the theme programs read through points into kSelf; every registered script is one
// wait (its position in the list + 1 ticks) and an end; the shared script is one wait.
bytes cartridge() {
    bytes cart = synthetic_cartridge_make().bytes;
    for (uint64_t at = kSelf; at < kSelf + 0x800; at += 4) le_put32(cart, at, cart_pointer(kSelf));
    for (uint64_t at = 0xE80CC; at < 0xE81D0; at += 4) le_put32(cart, at, cart_pointer(kSelf));
    for (uint64_t at = 0xE8260; at < 0xE8280; at += 4) le_put32(cart, at, cart_pointer(kSelf));
    for (uint64_t at = 0xE82F0; at < 0xE8310; at += 4) le_put32(cart, at, cart_pointer(kSelf));
    put_script(cart, 0xF1B38, {{kWait, 1}, {kOp, 0}});
    // The order of this list matters, because a script's wait is its index plus one and tests
    // recognise scripts by it. The ninth entry, 0xF17D4, waits 9 ticks; moving it would change
    // what RegisteredScriptsRunLastToFirst expects.
    const uint32_t scripts[] = {0xF128C, 0xF136C, 0xF212C, 0xF171C, 0xF176C, 0xF160C, 0xF144C, 0xF152C, 0xF17D4,
                                0xF188C, 0xF1984, 0xF1A34, 0xF256C, 0xF27B4, 0xF28A0, 0xF2664, 0xF26FC, 0xF21D0,
                                0xF2230, 0xF2298, 0xF20B4, 0xF2308, 0xF23E8, 0xF24EC, 0xF1B9C, 0xF1C30, 0xF1CE0,
                                0xF1E34};
    for (uint32_t i = 0; i < sizeof scripts / sizeof scripts[0]; ++i) put_script(cart, scripts[i], {{kWait, i + 1}, {kOp, 0}});
    return cart;
}

// Decoded form of a 32-byte lane record. loop counts frames from the lane's own first frame, and
// 0xFFFF means the lane does not repeat.
struct lane {
    uint8_t group, step, mode, deferred;
    uint16_t first, count, loop, start;
    uint32_t timer, parameters[4];
};
// Decoded form of a 12-byte patch record. For colour targets start and count are in colours of two
// bytes, while offset is in bytes from the start of the data block.
struct patch {
    uint8_t target;
    uint16_t start, count;
    uint32_t offset;
};
// Owns a copy of one payload and finds records by position. The order is a 32-byte header, lanes
// of 32 bytes, frames of 8, patches of 12, initial patches of 12, and then the data.
struct payload {
    bytes raw;
    uint32_t lanes = 0, frames = 0, patches = 0, initials = 0, data_size = 0;
    lane lane_at(uint32_t i) const {
        const uint8_t* p = raw.data() + 32 + 32 * i;
        lane l{p[0], p[1], p[2], p[3], orvane_le16(p + 4), orvane_le16(p + 6), orvane_le16(p + 8), orvane_le16(p + 10), orvane_le32(p + 12), {}};
        for (int k = 0; k < 4; ++k) l.parameters[k] = orvane_le32(p + 16 + 4 * k);
        return l;
    }
    // With 5 lanes, frame 2 starts at 32 + 160 + 16 = 208, and its first two bytes are the
    // duration.
    uint16_t duration(uint32_t frame) const { return orvane_le16(raw.data() + 32 + 32 * lanes + 8 * frame); }
    // Initial patches share one table with the frame patches and come after them, so their index
    // is moved up by the number of frame patches.
    patch patch_at(uint32_t i, bool initial = false) const {
        const uint8_t* p = raw.data() + 32 + 32 * lanes + 8 * frames + 12 * (initial ? patches + i : i);
        return {p[0], orvane_le16(p + 2), orvane_le16(p + 4), orvane_le32(p + 8)};
    }
    // The pointer leads into raw and is valid only as long as this payload is neither changed nor
    // destroyed.
    const uint8_t* data() const { return raw.data() + 32 + 32 * lanes + 8 * frames + 12 * (patches + initials); }
};

// Copies the bytes because the tests read the payload after run_import has returned. The counts
// come from the header and are not checked against the length here.
payload parse(const ri_buffer* b) {
    payload p;
    p.raw.assign(b->data, b->data + b->length);
    p.lanes = orvane_le32(b->data + 8);
    p.frames = orvane_le32(b->data + 12);
    p.patches = orvane_le32(b->data + 16);
    p.initials = orvane_le32(b->data + 20);
    p.data_size = orvane_le32(b->data + 24);
    return p;
}

// 96 bytes are the 48 two-byte colours that a course palette must have.
const bytes kPalette(96, 0x11);

// Builds the complete payload for a theme and a set. The status is 1 on success; on a failed check
// it is 0 and message holds the reason.
int ambient(const bytes& cart, uint32_t theme, uint32_t set, payload* out, std::string* message) {
    return run_import(
        cart,
        [&](ri_context* ctx) {
            ri_buffer* b = ri_ambient_payload(ctx, theme, set, 0, kPalette.data(), kPalette.size());
            *out = parse(b);
        },
        message);
}

// One script walked after `frames_before` empty frames.
int script(const bytes& cart, payload* out, std::string* message, uint32_t frames_before = 0) {
    return run_import(
        cart,
        [&](ri_context* ctx) {
            ri_ambient_builder b;
            ambient_builder_begin(ctx, &b);
            // The palette goes into the data ahead of anything the script adds.
            ri_put(ctx, b.data, kPalette.data(), kPalette.size());
            // These frames move the script's first frame away from 0, so a loop counted from the
            // lane can be told apart from one counted from the start of the frame table.
            for (uint32_t i = 0; i < frames_before; ++i) append_frame(&b, 1, 0);
            import_palette_script(&b, kScript, 0);
            *out = parse(ambient_builder_finish(&b));
        },
        message);
}

TEST(AmbientPayload, ScriptLoopsCloseAtTheRecordedFrame) {
    struct row {
        const char* name;
        std::vector<command> commands;
        uint32_t frames_before;
        uint16_t loop;
    };
    // The argument 0xFFFFFFFF is -1, a jump to the command just before. In the second row that is
    // the third wait, frame 2 of the lane. One empty frame precedes the lane, so a loop counted
    // over the whole table would be 3.
    const row rows[] = {
        {"jump to the first command", {{kWait, 2}, {kJump, 0xFFFFFFFF}}, 0, 0},
        {"jump to the third after two waits", {{kWait, 2}, {kWait, 3}, {kWait, 4}, {kJump, 0xFFFFFFFF}}, 1, 2},
        {"end", {{kWait, 2}, {kOp, 0}}, 0, 0xFFFF},
    };
    for (const row& r : rows) {
        bytes cart = cartridge();
        put_script(cart, kScript, r.commands);
        payload p;
        std::string message;
        ASSERT_EQ(script(cart, &p, &message, r.frames_before), 1) << r.name << ": " << message;
        ASSERT_EQ(p.lanes, 1u) << r.name;
        const lane l = p.lane_at(0);
        EXPECT_EQ(l.loop, r.loop) << r.name;
        EXPECT_EQ(l.first, r.frames_before) << r.name;
        EXPECT_EQ(l.group, 1) << r.name;
        EXPECT_EQ(l.mode, 0) << r.name;
    }
}

TEST(AmbientPayload, EachScriptFaultFailsWithItsMessage) {
    // Both scripts probe the command budget. 256 commands with no end among them are refused,
    // while 254 arguments, a wait and an end pass, because the 256th command is the end itself.
    std::vector<command> budget(256, {kArg, 0});
    std::vector<command> within(254, {kArg, 0});
    within.push_back({kWait, 1});
    within.push_back({kOp, 0});
    struct row {
        const char* name;
        std::vector<command> commands;
        const char* message;  // null: passes
    };
    // An end with no frame fails in two ways: after a callback there are colour changes that no
    // wait has put into a frame, while a script that ends at once leaves a lane without frames.
    // The callback message prints 5a000 although the pointer was written with its low bit set.
    const row rows[] = {
        {"end after a callback", {{kArg, 0}, {kCall, cart_pointer(0x5A020) | 1}, {kOp, 0}}, "ambient script terminates without a wait"},
        {"wait 0", {{kWait, 0}, {kOp, 0}}, "invalid ambient frame"},
        {"256 commands", budget, "ambient script exceeds command budget"},
        {"255 then an end", within, nullptr},
        {"jump before the image", {{kWait, 1}, {kJump, 0x80000000}}, "invalid ambient loop"},
        {"unknown command", {{0x99, 0}}, "unsupported ambient script command 99"},
        {"unknown callback", {{kCall, cart_pointer(0x5A000) | 1}}, "unsupported ambient palette callback 5a000"},
        {"empty script", {{kOp, 0}}, "invalid ambient lane"},
    };
    for (const row& r : rows) {
        bytes cart = cartridge();
        put_script(cart, kScript, r.commands);
        payload p;
        std::string message;
        const int status = script(cart, &p, &message);
        // A row without a message is the passing case, so the text is printed only to explain an
        // unexpected failure.
        if (r.message) {
            EXPECT_EQ(status, 0) << r.name;
            EXPECT_EQ(message, r.message) << r.name;
        } else {
            EXPECT_EQ(status, 1) << r.name << ": " << message;
        }
    }
}

TEST(AmbientPayload, RoadCallbackAboveTenReadsTheSecondBank) {
    bytes cart = cartridge();
    // Each byte gets its own value, 0x40 to 0x55, so colours read from a wrong offset would not
    // compare equal.
    for (int i = 0; i < 22; ++i) cart[0x7114E + i] = static_cast<uint8_t>(0x40 + i);
    // The argument must come before the call that uses it, and the wait after the call closes the
    // frame that holds the patch.
    put_script(cart, kScript, {{kArg, 12}, {kCall, cart_pointer(0x5A020) | 1}, {kWait, 1}, {kOp, 0}});
    payload p;
    std::string message;
    ASSERT_EQ(script(cart, &p, &message), 1) << message;
    ASSERT_EQ(p.patches, 1u);
    const patch q = p.patch_at(0);
    EXPECT_EQ(q.target, 0);
    EXPECT_EQ(q.start, 37);
    // 11 colours of two bytes are the 22 bytes compared below.
    EXPECT_EQ(q.count, 11);
    EXPECT_EQ(std::memcmp(p.data() + q.offset, cart.data() + 0x7114E, 22), 0);
}

TEST(AmbientPayload, RegisteredScriptsRunLastToFirst) {
    payload p;
    std::string message;
    ASSERT_EQ(ambient(cartridge(), 1, 16, &p, &message), 1) << message;
    // Lane 0 is the shared script; set 16's four scripts (waits 9 to 12 in table order) follow
    // in reverse.
    ASSERT_EQ(p.lanes, 5u);
    const uint16_t waits[] = {12, 11, 10, 9};
    // The duration of a lane's first frame tells which script produced it. Lane 1 shows 12, the
    // wait of the twelfth list entry, so the last script of the set was walked first.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.duration(p.lane_at(1 + i).first), waits[i]) << i;
}

TEST(AmbientPayload, InitialPatchesBySet) {
    struct row {
        uint32_t set;
        uint32_t initials;
        uint16_t start, count;
    };
    // Sets 2 and 35 expect the same patch, and set 1 has none.
    const row rows[] = {{14, 1, 91, 3}, {2, 1, 103, 4}, {35, 1, 103, 4}, {1, 0, 0, 0}};
    for (const row& r : rows) {
        payload p;
        std::string message;
        ASSERT_EQ(ambient(cartridge(), 1, r.set, &p, &message), 1) << r.set << ": " << message;
        ASSERT_EQ(p.initials, r.initials) << r.set;
        // Set 1 has no initial patch, so there is no record to read.
        if (!r.initials) continue;
        const patch q = p.patch_at(0, true);
        EXPECT_EQ(q.target, 2);
        EXPECT_EQ(q.start, r.start);
        EXPECT_EQ(q.count, r.count);
        // The 3 colours of set 14 take 6 bytes and must equal the bytes already found at offset
        // 246 of the data block.
        if (r.set == 14) {
            EXPECT_EQ(std::memcmp(p.data() + q.offset, p.data() + 246, 6), 0);
        }
    }
}

TEST(AmbientPayload, ThemeProgramsGiveTheirLanes) {
    struct row {
        uint32_t theme;
        uint32_t lane;  // index of the theme's lane
        uint16_t frames;
        uint8_t mode;
    };
    // Lane 0 is the shared script.
    const row rows[] = {{6, 1, 64, 1}, {17, 1, 41, 3}, {8, 1, 18, 2}, {23, 1, 18, 4}, {13, 1, 1, 5}};
    for (const row& r : rows) {
        payload p;
        std::string message;
        ASSERT_EQ(ambient(cartridge(), r.theme, 0, &p, &message), 1) << r.theme << ": " << message;
        const lane l = p.lane_at(r.lane);
        // The number of frames and the mode together identify a theme's program; both come from
        // its lane record.
        EXPECT_EQ(l.count, r.frames) << r.theme;
        EXPECT_EQ(l.mode, r.mode) << r.theme;
        // This theme has a single-frame lane whose four parameters are the numbers of other lanes,
        // 2 to 5. Those lanes are marked deferred. With the shared script and the controlling lane
        // that makes 6 lanes.
        if (r.theme == 13) {
            EXPECT_EQ(p.lanes, 6u);
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(l.parameters[k], 2 + k);
                EXPECT_EQ(p.lane_at(2 + k).deferred, 1);
            }
        }
    }
}

// Sends the output of the importer through the reader for 51 themes and 6 sets, 306 payloads, so a
// change to the layout on one side only is caught here.
TEST(AmbientPayload, EveryThemeAndSetOpensWithItsReader) {
    const bytes cart = cartridge();
    for (uint32_t theme = 1; theme <= 51; ++theme) {
        // Sets 2 and 14 bring an initial patch and set 16 brings four registered scripts, so the
        // reader meets these shapes as well as set 0.
        for (uint32_t set : {0u, 2u, 13u, 14u, 16u, 21u}) {
            tova_rom_import_result result{};
            std::string message;
            ASSERT_EQ(run_import(
                          cart,
                          [&](ri_context* ctx) {
                              ri_section(ctx, 84, 5, 1, ri_ambient_payload(ctx, theme, set, 0, kPalette.data(), 96));
                          },
                          &message, &result),
                      1)
                << theme << "/" << set << ": " << message;
            orvane_asset_pack pack{};
            // The pack calls return 0 on success, whereas the ambient reader and the rules check
            // below return 1.
            ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
            orvane_asset_pack_section s{};
            ASSERT_EQ(orvane_asset_pack_find_section(&pack, 84, 5, &s), 0);
            auto view = std::make_unique<orvane_ambient_asset>();
            EXPECT_EQ(orvane_ambient_asset_open(&s, view.get()), 1) << theme << "/" << set;
            EXPECT_EQ(orvane_ambient_rules_valid(view.get()), 1) << theme << "/" << set;
            // Freed after the last check, because the pack was opened over these bytes.
            tova_rom_import_free(&result);
        }
    }
}

TEST(AmbientPayload, RecordBuilderLimits) {
    struct row {
        const char* name;
        // An empty body marks the palette row, which goes through ri_ambient_payload instead of a
        // bare builder.
        std::function<void(ri_ambient_builder*)> body;
        const char* message;
    };
    const uint8_t colours[40] = {};
    // The bodies capture colours by reference, and it outlives them. The limits are approached
    // closely: start 60 plus 10 bytes, or 5 colours, ends at 65, past 64, and 3 bytes are not a
    // whole number of colours.
    const row rows[] = {
        {"palette of 47 colours", nullptr, "ambient course palette must contain 48 colors"},
        {"colour patch past 64", [&](ri_ambient_builder* b) { append_patch(b, 0, 60, colours, 10, false); }, "invalid ambient patch"},
        {"odd colour patch", [&](ri_ambient_builder* b) { append_patch(b, 1, 0, colours, 3, false); }, "invalid ambient patch"},
        {"empty patch", [&](ri_ambient_builder* b) { append_patch(b, 3, 0, colours, 0, false); }, "invalid ambient patch"},
        {"33 initial patches",
         [&](ri_ambient_builder* b) {
             for (int i = 0; i < 33; ++i) append_patch(b, 2, 0, colours, 2, true);
         },
         "too many ambient initial patches"},
        {"four patches in a frame",
         [&](ri_ambient_builder* b) {
             // The patches are accepted one by one; the frame that takes all four is what fails.
             for (int i = 0; i < 4; ++i) append_patch(b, 2, 0, colours, 2, false);
             append_frame(b, 1, 0);
         },
         "invalid ambient frame"},
        {"769 patches",
         [&](ri_ambient_builder* b) {
             // No frame is closed, so the limit on the total is reached before the limit per frame
             // can apply.
             for (int i = 0; i < 769; ++i) append_patch(b, 2, 0, colours, 2, false);
         },
         "too many ambient patches"},
        {"data past 256 KiB",
         [&](ri_ambient_builder* b) {
             const std::vector<uint8_t> tiles(4096);
             // 64 blocks of 4096 bytes fill the 256 KiB exactly, and the two bytes added
             // afterwards no longer fit.
             for (int i = 0; i < 64; ++i) append_patch(b, 4, 0, tiles.data(), tiles.size(), false);
             append_patch(b, 2, 0, colours, 2, false);
         },
         "invalid ambient patch"},
        {"lane without frames", [&](ri_ambient_builder* b) { append_lane(b, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); },
         "invalid ambient lane"},
        {"17 lanes",
         [&](ri_ambient_builder* b) {
             // Without this frame the first lane would already fail, with the same message as the
             // row above, and the lane count would not be tested.
             append_frame(b, 1, 0);
             for (int i = 0; i < 17; ++i) append_lane(b, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
         },
         "invalid ambient lane"},
    };
    for (const row& r : rows) {
        std::string message;
        const int status = run_import(
            cartridge(),
            [&](ri_context* ctx) {
                if (!r.body) {
                    // 94 bytes are 47 colours, one short of a full palette.
                    ri_ambient_payload(ctx, 1, 0, 0, kPalette.data(), 94);
                    return;
                }
                ri_ambient_builder b;
                ambient_builder_begin(ctx, &b);
                // The body runs inside the import, so a failed check ends up in status and message
                // like a real import error.
                r.body(&b);
            },
            &message);
        EXPECT_EQ(status, 0) << r.name;
        EXPECT_EQ(message, r.message) << r.name;
    }
}

}  // namespace
