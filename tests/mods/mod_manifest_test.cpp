/*
 * Checks the manifest parser and the check on the list of mod roots. Most manifest texts are built
 * from kHead or manifest() and go through parse(), which fills the record with a known byte
 * pattern before the call. Accepted texts are then checked field by field, while refused ones must
 * give one exact message and leave that pattern intact. Limits are mostly tested in pairs, with
 * the largest accepted value and the one just beyond it.
 */
#include "mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Has no closing brace and names neither a pack nor a script, so closing it as it stands gives a
// manifest that is refused.
const std::string kHead = R"({"id":"cool","name":"Cool Mod","version":"1.0.12","api_version":1)";

// A manifest with the required fields and the given extra members (each starting with ",").
std::string manifest(const std::string& extra) { return kHead + extra + "}"; }

struct parsed {
    int ok;
    std::string error;
    orvane_mod_manifest m;
};

// Both outputs start out as junk. The message buffer has no terminator of its own, so copying it
// to a string relies on the parser writing one, on success too.
parsed parse(const std::string& text) {
    parsed p;
    std::memset(&p.m, 0x5A, sizeof p.m);
    char error[ORVANE_MOD_MESSAGE_SIZE];
    std::memset(error, 'x', sizeof error);
    p.ok = orvane_mod_manifest_parse(text.data(), text.size(), &p.m, error);
    p.error = error;
    return p;
}

TEST(ModManifest, ReadsEveryField) {
    std::string text = kHead +
                       R"(,"pack":"packs/content.pack","script":"scripts/main.lua",)"
                       R"("depends":["base-kit","a_1"],"load_after":["neat"],"targets":["3d","2d"]})";
    parsed p = parse(text);
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_STREQ(p.m.id, "cool");
    EXPECT_STREQ(p.m.name, "Cool Mod");
    EXPECT_STREQ(p.m.version, "1.0.12");
    EXPECT_STREQ(p.m.pack, "packs/content.pack");
    EXPECT_STREQ(p.m.script, "scripts/main.lua");
    ASSERT_EQ(p.m.depends_count, 2);
    EXPECT_STREQ(p.m.depends[0], "base-kit");
    EXPECT_STREQ(p.m.depends[1], "a_1");
    ASSERT_EQ(p.m.load_after_count, 1);
    EXPECT_STREQ(p.m.load_after[0], "neat");
    // The targets are bits: 2d is 1 and 3d is 2, so both together give 3 in whichever order they
    // are listed.
    EXPECT_EQ(p.m.targets, 3);

    // Absent keys: empty script, no links, 2D only.
    p = parse(manifest(R"(,"pack":"a.pack")"));
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_STREQ(p.m.script, "");
    EXPECT_EQ(p.m.depends_count, 0);
    EXPECT_EQ(p.m.load_after_count, 0);
    EXPECT_EQ(p.m.targets, 1);
}

// A name may carry control characters through JSON escapes: it is kept as written (the mod's
// identity reads it), and its shown form escapes them so that no line or menu prints them raw.
TEST(ModManifest, ShownNameEscapesControlCharacters) {
    const struct {
        const char* json;
        const char* name;
        const char* shown;
    } rows[] = {
        {"Cool Mod", "Cool Mod", "Cool Mod"},
        {"Two\\nLines\\r\\tand a back\\\\slash", "Two\nLines\r\tand a back\\slash",
         "Two\\nLines\\r\\tand a back\\slash"},
        {"\\u001b[2J\\u001b]0;title\\u0007 \\u007f", "\x1b[2J\x1b]0;title\x07 \x7f",
         "\\x1B[2J\\x1B]0;title\\x07 \\x7F"},
    };
    // The json text goes into the manifest as it is, so its escapes are decoded by the parser. A
    // backslash in the name is shown unchanged, which means the shown form cannot be turned back
    // into the name.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        parsed p = parse(std::string(R"({"id":"cool","name":")") + r.json + R"(","version":"1.0.0","api_version":1,"script":"a.lua"})");
        ASSERT_EQ(p.ok, 1) << p.error;
        EXPECT_EQ(std::string(p.m.name), r.name);
        EXPECT_EQ(std::string(p.m.shown_name), r.shown);
    }
    // 95 control characters: the shown name is cut to 95 bytes between two escapes.
    std::string name;
    for (int i = 0; i < 95; ++i) name += "\\u0001";
    parsed p = parse(R"({"id":"cool","name":")" + name + R"(","version":"1.0.0","api_version":1,"script":"a.lua"})");
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(std::strlen(p.m.name), 95u);
    std::string shown;
    // Each control character takes four bytes when shown. 23 escapes make 92 bytes, and a 24th
    // would need 96, so it is dropped whole instead of being split.
    for (int i = 0; i < 23; ++i) shown += "\\x01";
    EXPECT_EQ(std::string(p.m.shown_name), shown);
}

TEST(ModManifest, SizeLimitIsSixteenKiB) {
    std::string body = manifest(R"(,"pack":"a.pack")");
    // Padding after the brace counts towards the size, so spaces can bring a valid manifest to
    // exactly 16384 bytes.
    std::string exact = body + std::string(16384 - body.size(), ' ');
    ASSERT_EQ(exact.size(), 16384u);
    EXPECT_EQ(parse(exact).ok, 1);
    parsed over = parse(exact + " ");
    EXPECT_EQ(over.ok, 0);
    EXPECT_EQ(over.error, "manifest: invalid size");

    orvane_mod_manifest m;
    char error[ORVANE_MOD_MESSAGE_SIZE];
    EXPECT_EQ(orvane_mod_manifest_parse(nullptr, 0, &m, error), 0);
    EXPECT_STREQ(error, "manifest: invalid size");
    // A missing output record is refused with the same message as missing text.
    EXPECT_EQ(orvane_mod_manifest_parse(body.data(), body.size(), nullptr, error), 0);
    EXPECT_STREQ(error, "manifest: invalid size");
    // No error buffer is fine.
    EXPECT_EQ(orvane_mod_manifest_parse(body.data(), body.size(), &m, nullptr), 1);
}

// Every refused manifest gives its exact line and leaves the record as it was.
TEST(ModManifest, RefusesWithOneExactLine) {
    const std::string required = "manifest: id, name, version, api_version and a pack or script are required";
    const std::string invalid = ": invalid value or unsupported API version";
    std::string seventeen = ",\"depends\":[";
    // Builds m0 to m16, one entry more than the 16 that a list can hold.
    for (int i = 0; i < 17; i++) seventeen += (i ? ",\"m" : "\"m") + std::to_string(i) + "\"";
    seventeen += "]";
    struct bad {
        std::string text;
        std::string error;
    };
    const std::vector<bad> cases = {
        {"", "manifest: expected object"},
        {"  ", "manifest: expected object"},
        {"[]", "manifest: expected object"},
        {"{}", required},
        {kHead + "}", required},
        {R"({"id":"cool","name":"n","version":"1.0.0","pack":"a.pack"})", required},
        {R"({"Id":"cool"})", "Id: unknown field"},
        {manifest(R"(,"pack":"a.pack","name":"again")"), "name: duplicate field"},
        {R"({"id" "cool"})", "manifest: expected field and colon"},
        {R"({id:"cool"})", "manifest: expected field and colon"},
        {"{\"" + std::string(64, 'k') + "\":1}", "manifest: expected field and colon"},
        {manifest(R"(,"pack":"a.pack",)"), "manifest: expected field and colon"},
        {R"({"id":"cool" "name":"n"})", "id: expected comma or closing brace"},
        {manifest(R"(,"pack":"a.pack")") + "\n", ""},  // a newline after the brace is fine
        {manifest(R"(,"pack":"a.pack")") + std::string(1, '\0'), "manifest: trailing data"},
        {manifest(R"(,"pack":"a.pack")") + "x", "manifest: trailing data"},
        {manifest(R"(,"pack":"a.pack")") + "}", "manifest: trailing data"},
        // Values.
        {R"({"id":"Cool"})", "id" + invalid},
        {R"({"id":"-a"})", "id" + invalid},
        {R"({"id":1})", "id" + invalid},
        {R"({"name":""})", "name" + invalid},
        {"{\"name\":\"" + std::string(96, 'n') + "\"}", "name" + invalid},
        {R"({"version":"1.02.0"})", "version" + invalid},
        {R"({"version":"1.0"})", "version" + invalid},
        {R"({"version":"1.0.0-beta"})", "version" + invalid},
        {R"({"version":"v1.0.0"})", "version" + invalid},
        {R"({"version":"1.0.0.0"})", "version" + invalid},
        {R"({"version":"1..0"})", "version" + invalid},
        {R"({"api_version":2})", "api_version" + invalid},
        {R"({"api_version":"1"})", "api_version" + invalid},
        {R"({"api_version":01})", "api_version" + invalid},
        {R"({"api_version":-1})", "api_version" + invalid},
        {R"({"targets":[]})", "targets" + invalid},
        {R"({"targets":["2d","2d"]})", "targets" + invalid},
        {R"({"targets":["2D"]})", "targets" + invalid},
        {R"({"targets":"2d"})", "targets" + invalid},
        {manifest(R"(,"pack":"a.pack")" + seventeen), "depends" + invalid},
        {R"({"depends":["a","a"]})", "depends" + invalid},
        {R"({"depends":["A"]})", "depends" + invalid},
        {R"({"depends":["a",]})", "depends" + invalid},
        {R"({"load_after":"a"})", "load_after" + invalid},
        {manifest(R"(,"pack":"a.pack","depends":["neat","cool"])"), "depends: self dependency"},
        {manifest(R"(,"pack":"a.pack","load_after":["cool"])"), "load_after: self dependency"},
        // Paths.
        {R"({"pack":"/a.pack"})", "pack" + invalid},
        {R"({"pack":"a//b.pack"})", "pack" + invalid},
        {R"({"pack":"a/"})", "pack" + invalid},
        {R"({"pack":"./a.pack"})", "pack" + invalid},
        {R"({"pack":"a/../b.pack"})", "pack" + invalid},
        {R"({"pack":".."})", "pack" + invalid},
        {R"({"pack":"c:a.pack"})", "pack" + invalid},
        {R"({"pack":"a\\b.pack"})", "pack" + invalid},
        {R"({"pack":"a\tb.pack"})", "pack" + invalid},
        {R"({"pack":""})", "pack" + invalid},
        {"{\"pack\":\"" + std::string(256, 'p') + "\"}", "pack" + invalid},
        {R"({"script":".lua"})", "script" + invalid},
        {R"({"script":"x.LUA"})", "script" + invalid},
        {R"({"script":"x.lu"})", "script" + invalid},
        {R"({"script":"../x.lua"})", "script" + invalid},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.text);
        parsed p = parse(c.text);
        // An empty message marks a row that must be accepted; it sits among the refusals to
        // contrast with the trailing data beside it.
        if (c.error.empty()) {
            EXPECT_EQ(p.ok, 1) << p.error;
            continue;
        }
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.error, c.error);
        std::vector<uint8_t> untouched(sizeof p.m, 0x5A);
        // Compares the whole record byte by byte, so even a partly filled field would be noticed.
        EXPECT_EQ(std::memcmp(&p.m, untouched.data(), sizeof p.m), 0);
    }
}

TEST(ModManifest, AcceptedValues) {
    struct good {
        std::string extra;
        uint8_t targets;
    };
    // A path part may begin with a dot, as in .hidden/a.pack, as long as it is not "." or ".."
    // itself. The script a/.lua passes although .lua alone is refused. The last row puts
    // whitespace around the tokens.
    const std::vector<good> cases = {
        {R"(,"pack":"packs/content.pack")", 1},
        {R"(,"pack":".hidden/a.pack")", 1},
        {R"(,"script":"x.lua")", 1},
        {R"(,"script":"a/.lua")", 1},
        {R"(,"pack":"a.pack","targets":["3d"])", 2},
        {R"(,"pack":"a.pack","targets":["3d","2d"])", 3},
        {R"(,"pack":"a.pack","targets":["2d"])", 1},
        {R"(,"pack":"a.pack","depends":[],"load_after":[])", 1},
        {" ,\n\t\"pack\" : \"a.pack\" , \"targets\" : [ \"2d\" , \"3d\" ] ", 3},
    };
    for (const good& c : cases) {
        SCOPED_TRACE(c.extra);
        parsed p = parse(manifest(c.extra));
        EXPECT_EQ(p.ok, 1) << p.error;
        EXPECT_EQ(p.m.targets, c.targets);
    }
    std::string sixteen = ",\"pack\":\"a.pack\",\"depends\":[";
    // Builds m0 to m15, which fills the list exactly; index 15 is checked below as the last slot.
    for (int i = 0; i < 16; i++) sixteen += (i ? ",\"m" : "\"m") + std::to_string(i) + "\"";
    parsed p = parse(manifest(sixteen + "]"));
    ASSERT_EQ(p.ok, 1) << p.error;
    EXPECT_EQ(p.m.depends_count, 16);
    EXPECT_STREQ(p.m.depends[15], "m15");
    // Versions at their edges.
    for (const char* version : {"0.0.0", "10.20.30", "1.0.12"}) {
        std::string text = std::string(R"({"id":"cool","name":"n","version":")") + version +
                           R"(","api_version":1,"pack":"a.pack"})";
        EXPECT_EQ(parse(text).ok, 1) << version;
    }
}

TEST(ModRoots, CountsPathsAndRepeats) {
    // A root path may have up to 4095 characters, and one more makes the list invalid.
    const std::string long_root(4095, 'r');
    const std::string too_long(4096, 'r');
    struct roots_case {
        std::vector<const char*> paths;
        int valid;
    };
    // Five roots are accepted; none or six are refused. A null, empty or repeated path spoils the
    // whole list, even when the first root is good.
    const std::vector<roots_case> cases = {
        {{"/data/mods"}, 1},
        {{"/data/mods", "/x", "/y", "/z", "/w"}, 1},
        {{long_root.c_str()}, 1},
        {{}, 0},
        {{"/a", "/b", "/c", "/d", "/e", "/f"}, 0},
        {{"/a", ""}, 0},
        {{"/a", nullptr}, 0},
        {{too_long.c_str()}, 0},
        {{"/a", "/b", "/a"}, 0},
        {{"/a", "/a/"}, 1},  // compared byte-wise
    };
    for (const roots_case& c : cases) {
        orvane_mod_roots roots{};
        roots.count = c.paths.size();
        // Stops at the array's capacity while the count keeps the full number, so the list of six
        // is refused by its count and nothing is written past the end.
        for (size_t i = 0; i < c.paths.size() && i < ORVANE_MOD_ROOTS_MAX; i++) roots.paths[i] = c.paths[i];
        EXPECT_EQ(orvane_mod_roots_valid(&roots), c.valid) << c.paths.size();
    }
    EXPECT_EQ(orvane_mod_roots_valid(nullptr), 0);
}

}  // namespace
