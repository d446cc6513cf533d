// A scratch folder for the targets whose readers take paths: in memory where the machine has
// /dev/shm (a file made and removed per input costs microseconds there), else under /tmp. With
// the few file operations those targets share to lay out an input's tree and look at it after.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/mod_tree_input.h"

inline const std::string& fuzz_folder(const char* name) {
    static std::string* path = [name] {
        struct stat st {};
        std::string pattern = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm/" : "/tmp/";
        pattern += name;
        pattern += "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return new std::string(pattern);
    }();
    return *path;
}

// A name the file system refuses is simply absent.
inline void fuzz_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Removes the folder and everything below it (links, not what they point to).
inline void fuzz_clear(const std::string& folder) {
    ::nftw(
        folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path), 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Every entry below `folder`, by path relative to it: a file's bytes, "<folder>" or "<link>".
inline std::map<std::string, std::string> fuzz_tree(const std::string& folder) {
    static std::map<std::string, std::string>* out;
    static size_t prefix;
    std::map<std::string, std::string> tree;
    out = &tree;
    prefix = folder.size() + 1;
    ::nftw(
        folder.c_str(),
        [](const char* path, const struct stat* st, int type, struct FTW*) {
            const std::string p(path);
            if (p.size() < prefix) return 0;
            std::string& entry = (*out)[p.substr(prefix)];
            if (type == FTW_SL || type == FTW_SLN) {
                entry = "<link>";
            } else if (S_ISDIR(st->st_mode)) {
                entry = "<folder>";
            } else if (FILE* f = std::fopen(path, "rb")) {
                char buffer[4096];
                size_t got;
                while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) entry.append(buffer, got);
                std::fclose(f);
            }
            return 0;
        },
        16, FTW_PHYS);
    return tree;
}

// Lays the records of a mod-tree input (support/mod_tree_input.h) out in two existing roots.
inline void fuzz_lay_mod_tree(const std::vector<mod_tree_input_record>& records, const std::string (&roots)[2]) {
    for (const mod_tree_input_record& r : records) {
        if (r.name.empty() || r.name == "." || r.name == "..") continue;
        const std::string path = roots[(r.kind >> 3) & 1] + "/" + r.name;
        switch (r.kind & 7) {
            case 0:
                ::mkdir(path.c_str(), 0700);
                fuzz_write_file(path + "/mod.json", r.content);
                break;
            case 1: fuzz_write_file(path + ".zip", r.content); break;
            case 3: ::mkdir(path.c_str(), 0700); break;
            case 4:
                ::mkdir(path.c_str(), 0700);
                fuzz_write_file(path + "/readme.txt", r.content);
                break;
            case 5: {
                const std::string target(r.content.begin(), r.content.end());
                if (target.find('\0') == std::string::npos) (void)::symlink(target.c_str(), path.c_str());
                break;
            }
            default: fuzz_write_file(path, r.content); break;
        }
    }
}
