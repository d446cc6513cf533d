#include "app/data_folder_tidy.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "import_game/game_import.h"

namespace {

constexpr const char* kGeneratedMods[] = {ORVANE_FERROW_MOD_ID, ORVANE_TUNDREL_MOD_ID};

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Skips one or more digits at `at`; the position after them, or npos when there are none.
size_t digits(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end > at ? end : std::string::npos;
}

// "<record>.tmp-<pid>-<n>" of a 3D record (".pb", ".ghost", ".cup").
bool record_temporary(const std::string& name) {
    const size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos) return false;
    const std::string record = name.substr(0, mark);
    if (!ends_with(record, ".pb") && !ends_with(record, ".ghost") && !ends_with(record, ".cup")) return false;
    const size_t pid_end = digits(name, mark + 5);
    if (pid_end == std::string::npos || pid_end >= name.size() || name[pid_end] != '-') return false;
    return digits(name, pid_end + 1) == name.size();
}

// "<id>.zip.install-<n>.tmp" of an archive install.
bool install_temporary(const std::string& name) {
    if (!ends_with(name, ".tmp")) return false;
    const size_t mark = name.rfind(".zip.install-");
    if (mark == std::string::npos || mark == 0) return false;
    return digits(name, mark + 13) == name.size() - 4;
}

bool older_file(const std::string& path, time_t started, bool folder) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_mtime >= started) return false;
    return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Removes the older regular files of `folder` that `match` names; the number removed.
unsigned sweep(const std::string& folder, bool (*match)(const std::string&), time_t started) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    unsigned removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        if (match(name) && older_file(path, started, false) && ::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

// A first game import's hidden folder: its own files go, then the folder, unless something else is
// in it.
unsigned sweep_import_folders(const std::string& mods, time_t started) {
    unsigned removed = 0;
    for (const char* id : kGeneratedMods) {
        const std::string folder = mods + "/." + id + ".importing";
        if (!older_file(folder, started, true)) continue;
        for (const char* name : {"content.pack", "mod.json", "content.pack.importing", "mod.json.importing"}) {
            const std::string path = folder + "/" + name;
            if (older_file(path, started, false)) ::unlink(path.c_str());
        }
        if (::rmdir(folder.c_str()) == 0) ++removed;
    }
    return removed;
}

// ".workshop-<n>.tmp": a Workshop slot's first save, made whole under that name before it moves
// into place.
bool workshop_temporary(const std::string& name) {
    const char head[] = ".workshop-";
    if (name.compare(0, sizeof head - 1, head) != 0 || !ends_with(name, ".tmp")) return false;
    return digits(name, sizeof head - 1) == name.size() - 4;
}

// A first Workshop save's hidden folder: its own files and their temporaries go, then the folder,
// unless something else is in it.
unsigned sweep_workshop_folders(const std::string& mods, time_t started) {
    DIR* dir = ::opendir(mods.c_str());
    if (dir == nullptr) return 0;
    unsigned removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string folder = mods + "/" + name;
        if (!workshop_temporary(name) || !older_file(folder, started, true)) continue;
        for (const char* file : {"course.pack", "mod.json", "course.pack.tmp", "mod.json.tmp"}) {
            const std::string path = folder + "/" + file;
            if (older_file(path, started, false)) ::unlink(path.c_str());
        }
        if (::rmdir(folder.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

unsigned orvane_data_folder_tidy(const char* data_dir, time_t started) {
    if (data_dir == nullptr || data_dir[0] == '\0') return 0;
    std::string root = data_dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string mods = root + "/mods";
    const unsigned removed = sweep(root + "/mesh3d", record_temporary, started) +
                             sweep(mods, install_temporary, started) + sweep_import_folders(mods, started) +
                             sweep_workshop_folders(mods, started);
    if (removed != 0)
        std::fprintf(stderr, "removed %u leftover temporar%s of interrupted saves in %s\n", removed,
                     removed == 1 ? "y" : "ies", root.c_str());
    for (const char* id : kGeneratedMods) {
        char line[1024];
        if (orvane_game_import_mend(mods.c_str(), id, line, sizeof line)) std::fprintf(stderr, "%s\n", line);
    }
    return removed;
}
