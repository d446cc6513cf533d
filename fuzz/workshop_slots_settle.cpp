// The start-up settle of the workshop's slot folders in the first mod root, which a killed save or
// a player may leave in any state. Each input record lays out one slot: [slot][shape][length, 2
// bytes little-endian][content]. Shape bits: 0 "workshop-N" is a folder (else a plain file holding
// the content), 1 it holds "course.pack" (the content), 2 it holds "mod.json" (the content), 3
// "course.pack" is a folder, 4 and 5 ".workshop-N.bad" and ".workshop-N.bad-2" already stand.
// After the settle every slot folder is whole (course and manifest) or kept aside under a name
// that was free, nothing else changed, and a second settle changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "workshop/course_editor_host.h"

namespace {

// The settle says a line for every slot it mends: kept off the fuzzer's output.
void settle_quietly(const std::string& root) {
    static const int null = ::open("/dev/null", O_WRONLY);
    const int saved = ::dup(2);
    ::dup2(null, 2);
    course_editor_slots_settle(root.c_str());
    ::dup2(saved, 2);
    ::close(saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = fuzz_folder("tova-fuzz-workshop-slots") + "/mods";
    fuzz_clear(root);
    ::mkdir(root.c_str(), 0700);
    std::map<uint32_t, uint8_t> shapes;  // the slots laid out, 1..8 (others are stray names)
    for (size_t at = 0; at + 4 <= size && shapes.size() < 12;) {
        const uint32_t slot = data[at] % 10;
        const uint8_t shape = data[at + 1];
        const size_t length = data[at + 2] | size_t(data[at + 3]) << 8;
        at += 4;
        if (at + length > size || shapes.count(slot) != 0) break;
        const std::vector<uint8_t> content(data + at, data + at + length);
        at += length;
        shapes[slot] = shape;
        const std::string folder = root + "/workshop-" + std::to_string(slot);
        const std::string hidden = root + "/.workshop-" + std::to_string(slot);
        if (shape & 16) fuzz_write_file(hidden + ".bad", content);
        if (shape & 32) ::mkdir((hidden + ".bad-2").c_str(), 0700);
        if ((shape & 1) == 0) {
            fuzz_write_file(folder, content);
            continue;
        }
        ::mkdir(folder.c_str(), 0700);
        if (shape & 8)
            ::mkdir((folder + "/course.pack").c_str(), 0700);
        else if (shape & 2)
            fuzz_write_file(folder + "/course.pack", content);
        if (shape & 4) fuzz_write_file(folder + "/mod.json", content);
    }
    const std::map<std::string, std::string> before = fuzz_tree(root);
    settle_quietly(root);
    std::map<std::string, std::string> after = fuzz_tree(root);
    std::set<std::string> moved;  // the slot folders kept aside

    for (const auto& [slot, shape] : shapes) {
        const std::string name = "workshop-" + std::to_string(slot);
        const bool folder = (shape & 1) != 0, course = (shape & 10) != 0;
        if (slot < 1 || slot > COURSE_EDITOR_HOST_SLOTS || !folder) continue;
        if (course) {
            // Made whole: the manifest it had, or a new one.
            if (after.count(name + "/mod.json") == 0) std::abort();
            if ((shape & 4) && after[name + "/mod.json"] != before.at(name + "/mod.json")) std::abort();
            continue;
        }
        // Kept aside under the first free name, with what it held.
        if (after.count(name) != 0) std::abort();
        moved.insert(name);
        const std::string hidden = "." + name;
        const std::string aside = (shape & 16) == 0 ? hidden + ".bad" : (shape & 32) == 0 ? hidden + ".bad-2"
                                                                                          : hidden + ".bad-3";
        if (after.count(aside) == 0 || after[aside] != "<folder>") std::abort();
        for (const auto& [path, bytes] : before) {
            if (path.compare(0, name.size() + 1, name + "/") != 0) continue;
            const auto there = after.find(aside + path.substr(name.size()));
            if (there == after.end() || there->second != bytes) std::abort();
        }
    }
    // Nothing else changed: every entry before stands after with its bytes, but in a slot moved aside.
    for (const auto& [path, bytes] : before) {
        const auto kept = after.find(path);
        if (moved.count(path.substr(0, path.find('/'))) == 0 && (kept == after.end() || kept->second != bytes))
            std::abort();
    }
    settle_quietly(root);
    if (fuzz_tree(root) != after) std::abort();
    fuzz_clear(root);
    return 0;
}
