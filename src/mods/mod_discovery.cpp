/*
 * Builds the catalog of installed mods, and finds and reads the files of a single mod. Discovery
 * enumerates the roots in order while a callback adds one entry per distinct name; the list is
 * then sorted, and each entry is resolved to a root and has its manifest read and matched.
 * Resolving probes the roots for the folder or archive form of an id and yields a source, through
 * which files are then read the same way for both forms. Trouble with a root ends discovery, while
 * trouble with one mod's manifest stays in its entry.
 */
#include "mods/mod_discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_error.h>

#include "base/file_read.h"
#include "base/message.h"
#include "mods/mod_id.h"

namespace {

constexpr size_t kRelativeMax = 80;  // "<id>/mod.json" and "<id>.zip" stay below this

// Everything the enumeration callback needs while one root is listed.
struct listing {
    orvane_mod_catalog* catalog;
    const char* root;
    size_t root_index;
};

// Keeps the first error. The callback's own text is set before the enumeration reports its
// failure, and a later, vaguer message must not replace it.
void set_error(orvane_mod_catalog* catalog, const char* text) {
    if (catalog->error[0] == '\0') tova_message(catalog->error, sizeof catalog->error, "%s", text);
}

bool in_catalog(const orvane_mod_catalog* catalog, const char* name) {
    for (uint64_t i = 0; i < catalog->count; ++i)
        if (std::strcmp(catalog->entries[i].name, name) == 0) return true;
    return false;
}

// In SDL's convention CONTINUE asks for the next name, SUCCESS ends the listing without an error
// and FAILURE ends it with one. A directory is listed even without a manifest, so that examine can
// record what it lacks; a plain file counts only with the exact ending ".zip".
SDL_EnumerationResult list_entry(void* user_data, const char*, const char* fname) {
    listing& l = *static_cast<listing*>(user_data);
    orvane_mod_catalog* catalog = l.catalog;
    if (catalog->full) return SDL_ENUM_SUCCESS;  // later roots are listed but add nothing
    // Hidden names are never mod ids: ".", "..", and folders programs keep beside their mods
    // (a workshop save's temporary, leftovers kept aside).
    if (fname[0] == '.') return SDL_ENUM_CONTINUE;
    char path[ORVANE_SOURCE_PATH_CAPACITY];
    if (orvane_source_path_resolve(l.root, fname, path, sizeof path) != 1) {
        set_error(catalog, "cannot resolve installed mod entry");
        return SDL_ENUM_FAILURE;
    }
    SDL_PathInfo info;
    if (!orvane_source_path_info(path, &info)) {
        set_error(catalog, "cannot inspect installed mod entry");
        return SDL_ENUM_FAILURE;
    }
    size_t length = std::strlen(fname);
    uint8_t archive = 0;
    if (info.type == SDL_PATHTYPE_DIRECTORY) {
        archive = 0;
    } else if (info.type == SDL_PATHTYPE_FILE && length > 4 && std::strcmp(fname + length - 4, ".zip") == 0) {
        archive = 1;
        length -= 4;
    } else {
        return SDL_ENUM_CONTINUE;
    }
    // name holds 63 bytes and the terminator, so this check must come before the copy. One
    // over-long name ends the whole discovery.
    if (length > 63) {
        set_error(catalog, "installed mod ID exceeds 63 characters");
        return SDL_ENUM_FAILURE;
    }
    char name[64];
    std::memcpy(name, fname, length);
    name[length] = '\0';
    if (in_catalog(catalog, name)) return SDL_ENUM_CONTINUE;  // the first one listed stays
    if (catalog->count == ORVANE_MOD_CATALOG_MAX) {
        catalog->full = 1;
        set_error(catalog, "installed mod catalog exceeds 128 entries");
        return SDL_ENUM_SUCCESS;
    }
    orvane_mod_catalog_entry& entry = catalog->entries[catalog->count++];
    std::memcpy(entry.name, name, length + 1);
    entry.archive = archive;
    entry.root_index = uint8_t(l.root_index);
    return SDL_ENUM_CONTINUE;
}

// Reads, parses and matches one listed mod's manifest; everything wrong stays in its error.
void examine(const orvane_mod_roots* roots, orvane_mod_catalog_entry& entry) {
    if (!orvane_mod_id_valid(entry.name)) {
        tova_message(entry.error, sizeof entry.error, "invalid mod ID");
        return;
    }
    orvane_mod_source source{};
    char message[ORVANE_MOD_SOURCE_MESSAGE_SIZE];
    if (source_resolve(roots, entry.name, &source, message, 0) != 1) {
        tova_message(entry.error, sizeof entry.error, "%s", message);
        return;
    }
    // Listing recorded whichever form came first. With both "foo" and "foo.zip" in one root,
    // source_probe prefers the folder, so the entry is brought in line with what was really
    // resolved.
    entry.root_index = uint8_t(source.root_index);
    entry.archive = source.archive != nullptr ? 1 : 0;
    char reason[ORVANE_MOD_SOURCE_REASON_SIZE];
    size_t size = 0;
    uint8_t* bytes = source_read(&source, "mod.json", ORVANE_MOD_MANIFEST_MAX_BYTES, &size, message, reason);
    if (bytes == nullptr) {
        tova_message(entry.error, sizeof entry.error, "manifest: %s", reason);
    } else if (orvane_mod_manifest_parse(reinterpret_cast<const char*>(bytes), size, &entry.manifest, entry.error) ==
               1) {
        if (std::strcmp(entry.manifest.id, entry.name) != 0)
            tova_message(entry.error, sizeof entry.error, "manifest ID must match folder or ZIP name");
        else
            entry.usable = 1;
    }
    std::free(bytes);
    orvane_mod_archive_free(source.archive);
}

// A relative name below kRelativeMax bytes joined under the root; -1 when it cannot be.
int join(const char* root, const char* id, const char* suffix, char* out) {
    char relative[kRelativeMax];
    int n = std::snprintf(relative, sizeof relative, "%s%s", id, suffix);
    // snprintf returns the length it wanted to write, so 80 or more means the name was cut, and a
    // cut name could point at another mod. A 63-character id with "/mod.json" needs 72 and fits.
    if (n < 0 || size_t(n) >= sizeof relative) return -1;
    return orvane_source_path_resolve(root, relative, out, ORVANE_SOURCE_PATH_CAPACITY) == 1 ? 1 : -1;
}

bool exists(const char* path) {
    SDL_PathInfo info;
    return orvane_source_path_info(path, &info);
}

}  // namespace

int source_probe(const char* root, const char* id, char* out_path) {
    if (root == nullptr || id == nullptr || out_path == nullptr) return -1;
    char manifest[ORVANE_SOURCE_PATH_CAPACITY];
    char archive[ORVANE_SOURCE_PATH_CAPACITY];
    if (join(root, id, "/mod.json", manifest) != 1 || join(root, id, ".zip", archive) != 1) return -1;
    // The folder form is tested first, so it hides an archive of the same id in the same root.
    // out_path is written only on a hit.
    if (exists(manifest)) {
        std::memcpy(out_path, manifest, std::strlen(manifest) + 1);
        return 1;
    }
    if (exists(archive)) {
        std::memcpy(out_path, archive, std::strlen(archive) + 1);
        return 2;
    }
    return 0;
}

int source_resolve(const orvane_mod_roots* roots, const char* id, orvane_mod_source* out, char* message,
                   int install_mode) {
    if (message != nullptr) message[0] = '\0';
    if (roots == nullptr || id == nullptr || out == nullptr || !orvane_mod_roots_valid(roots)) {
        tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "mod directory unavailable");
        return 0;
    }
    char path[ORVANE_SOURCE_PATH_CAPACITY];
    // roots->count is not a valid index and so stands for "not found": with three roots, 3 means
    // none.
    size_t found = roots->count;
    // The loop goes on after a hit because an id held by two roots is an error, not a matter of
    // priority. A root that cannot be probed fails the call too, since it might hold a second
    // copy.
    for (size_t i = 0; i < roots->count; ++i) {
        int probe = source_probe(roots->paths[i], id, path);
        if (probe < 0) {
            tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%.63s: cannot access mod root %zu (%.2048s)", id,
                         i, roots->paths[i]);
            return 0;
        }
        if (probe == 0) continue;
        if (found != roots->count) {
            tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%.63s: duplicate ID in roots %zu (%.60s) and %zu (%.60s)",
                         id, found, roots->paths[found], i, roots->paths[i]);
            return 0;
        }
        found = i;
    }
    // Built aside and copied to *out only on success, so a failed call leaves the caller's source
    // as it was and gives it no archive to free.
    orvane_mod_source source{};
    tova_message(source.id, sizeof source.id, "%s", id);
    if (install_mode) {
        // An archive already in root 0 is the one an update replaces; a folder is never replaced.
        const bool update = found == 0 && source_probe(roots->paths[0], id, path) == 2;
        // An id in root 1, or one that is a folder in root 0, ends here. What remains is an id
        // found nowhere or an archive in root 0.
        if (found != roots->count && !update) {
            tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%.63s: installation conflicts with root %zu (%.120s)",
                         id, found, roots->paths[found]);
            return 0;
        }
        source.root = roots->paths[0];
        source.root_index = 0;
        *out = source;
        return 1;
    }
    if (found == roots->count) {
        tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%s: no mod folder with mod.json or ZIP in configured roots",
                     id);
        return 0;
    }
    source.root = roots->paths[found];
    source.root_index = found;
    // The loop kept only the index, so the root is probed again to tell a folder from an archive.
    // The files can change between the two probes, which is why results 0 and -1 still have an
    // ending below.
    int probe = source_probe(source.root, id, path);
    if (probe == 1) {
        // Here message carries the manifest path on success; for an archive it stays empty.
        tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%s", path);
        *out = source;
        return 1;
    }
    if (probe == 2) {
        char reason[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
        // The id is passed on as the expected folder, so a manifest under "<id>/" inside the ZIP
        // is found. The opened archive then goes to the caller through *out.
        source.archive = orvane_mod_archive_open(path, id, reason);
        if (source.archive == nullptr) {
            tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%.2048s: %.1024s", path, reason);
            return 0;
        }
        *out = source;
        return 1;
    }
    tova_message(message, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%.63s: %s in root %.2048s", id,
                 probe < 0 ? "cannot access mod source" : "no mod folder with mod.json or ZIP", source.root);
    return 0;
}

uint8_t* source_read(const orvane_mod_source* source, const char* name, uint64_t size_limit, size_t* out_size,
                     char* context, char* reason) {
    if (out_size != nullptr) *out_size = 0;
    if (context != nullptr) context[0] = '\0';
    if (reason != nullptr) reason[0] = '\0';
    if (source == nullptr || source->root == nullptr || name == nullptr || out_size == nullptr) {
        tova_message(reason, ORVANE_MOD_SOURCE_REASON_SIZE, "invalid argument");
        return nullptr;
    }
    if (source->archive != nullptr) {
        tova_message(context, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%s.zip:%s (root %.2048s)", source->id, name,
                     source->root);
        // The archive code treats reason as a buffer of ORVANE_MOD_ARCHIVE_MESSAGE_SIZE bytes, so
        // ORVANE_MOD_SOURCE_REASON_SIZE, also 192, must not become smaller than that.
        return orvane_mod_archive_read(source->archive, name, size_limit, out_size, reason);
    }
    tova_message(context, ORVANE_MOD_SOURCE_MESSAGE_SIZE, "%s:%s (root %.2048s)", source->id, name, source->root);
    char relative[ORVANE_SOURCE_PATH_CAPACITY];
    char path[ORVANE_SOURCE_PATH_CAPACITY];
    int n = std::snprintf(relative, sizeof relative, "%s/%s", source->id, name);
    if (n < 0 || size_t(n) >= sizeof relative ||
        orvane_source_path_resolve(source->root, relative, path, sizeof path) != 1) {
        tova_message(reason, ORVANE_MOD_SOURCE_REASON_SIZE, "source path resolution failed");
        return nullptr;
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // Where size_t has 32 bits, a plain cast would turn a limit of 4294967306 into 10, so large
    // limits are clamped first.
    const size_t limit = size_limit >= SIZE_MAX ? SIZE_MAX - 1 : size_t(size_limit);
    if (orvane_file_read_bounded(path, limit, &bytes, &size) != ORVANE_FILE_READ_OK || size == 0) {
        std::free(bytes);
        tova_message(reason, ORVANE_MOD_SOURCE_REASON_SIZE, "unreadable, empty or over its size limit");
        return nullptr;
    }
    *out_size = size;
    return bytes;
}

int orvane_mods_discover_roots(const orvane_mod_roots* roots, orvane_mod_catalog* catalog) {
    if (catalog == nullptr) return 0;
    std::memset(catalog, 0, sizeof *catalog);
    if (!orvane_mod_roots_valid(roots)) {
        set_error(catalog, "mod directory unavailable");
        return 0;
    }
    // Once the catalog is full, the callback ends each later listing at its first name without an
    // error, and the loop still runs to its end.
    for (size_t i = 0; i < roots->count; ++i) {
        listing l{catalog, roots->paths[i], i};
        if (!orvane_source_path_enumerate(roots->paths[i], list_entry, &l)) {
            if (catalog->error[0] == '\0')
                tova_message(catalog->error, sizeof catalog->error, "cannot enumerate mod root %zu: %.192s", i,
                             SDL_GetError());
            return 0;
        }
    }
    // Names are unique by now, so the sorted order does not depend on the order in which the file
    // system listed them.
    std::sort(catalog->entries, catalog->entries + catalog->count,
              [](const orvane_mod_catalog_entry& a, const orvane_mod_catalog_entry& b) {
                  return std::strcmp(a.name, b.name) < 0;
              });
    // A full catalog is left listed and sorted but not examined, so none of its entries is marked
    // usable.
    if (catalog->full) return 0;
    for (uint64_t i = 0; i < catalog->count; ++i) examine(roots, catalog->entries[i]);
    return 1;
}

int orvane_mods_discover(const char* root, orvane_mod_catalog* catalog) {
    orvane_mod_roots roots{};
    roots.paths[0] = root;
    roots.count = 1;
    return orvane_mods_discover_roots(&roots, catalog);
}
