/*
 * Installs a mod zip into the first mod root in two stages, a review that writes nothing to disk
 * and a publish that puts the archive at "<root>/<id>.zip". The review opens the archive, parses
 * its manifest, checks that the ID is free to use, keeps a copy of any zip already at the
 * destination, then test-loads the mod together with the staged ones. That state lives in one heap
 * object which the later calls share and the caller frees. Publish compares the disk with the
 * review's findings before writing, and hands the same comparison to the atomic write. The shorter
 * entry points at the end build a single-root list, or use one pack for both domains, and forward.
 */
#include "mod_manager/mod_install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/message.h"
#include "mod_loader/mods_load.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_discovery.h"
#include "mods/mod_id.h"

namespace {

// Choosing again is needed because the snapshot is taken once, during prepare; a second publish on
// the same object would compare against the same old bytes.
constexpr const char* CHANGED = "Installed files changed during review; choose the archive again";

// Passing the text through "%s" keeps a percent sign in a path or mod message from being read as a
// format. The buffer must hold ORVANE_MOD_INSTALL_MESSAGE_SIZE bytes.
void say(char* message, const char* text) { tova_message(message, ORVANE_MOD_INSTALL_MESSAGE_SIZE, "%s", text); }

// 0 nothing there, 1 a regular file, 2 anything else, -1 the status call failed otherwise.
int path_kind(const char* path) {
    // stat follows symbolic links, so a link to a regular file counts as 1 and a dangling link as
    // 0.
    struct stat info;
    if (::stat(path, &info) != 0) return errno == ENOENT ? 0 : -1;
    return S_ISREG(info.st_mode) ? 1 : 2;
}

// A null ID list is accepted only with a count of 0. The count limit also keeps the row array in
// validation from overflowing.
bool roots_request_valid(const orvane_mod_roots* roots, const char (*staged_ids)[64], uint32_t staged_count) {
    return orvane_mod_roots_valid(roots) && staged_count <= ORVANE_MODS_MAX &&
           (staged_count == 0 || staged_ids != nullptr);
}

// Whether `id` may be installed into root 0, over a fresh discovery of the roots. An entry of
// that id in root 0 is the installation being updated.
bool id_available(const orvane_mod_roots* roots, const char* id, char* message) {
    // Held on the heap, with a null result reported as an ordinary failure instead of an
    // exception.
    std::unique_ptr<orvane_mod_catalog> catalog(new (std::nothrow) orvane_mod_catalog());
    if (!catalog) {
        say(message, "Cannot allocate installed mod catalog");
        return false;
    }
    // The result is kept rather than returned on at once; entries are still scanned, and the
    // discovery error is written last so that it replaces a conflict message.
    const bool discovered = orvane_mods_discover_roots(roots, catalog.get()) == 1;
    bool conflict = false;
    bool listed = false;
    for (uint64_t i = 0; i < catalog->count && i < ORVANE_MOD_CATALOG_MAX; ++i) {
        const orvane_mod_catalog_entry& e = catalog->entries[i];
        if (std::strcmp(e.name, id) != 0) continue;
        listed = true;
        // This depends on the wording of the discovery error. If that phrase changes, a duplicate
        // whose entry is in root 0 would pass as a plain update.
        if (std::strstr(e.error, "duplicate ID") != nullptr) {
            say(message, e.error);
            conflict = true;
        } else if (e.root_index != 0) {
            tova_message(message, ORVANE_MOD_INSTALL_MESSAGE_SIZE, "%.63s: installation conflicts with root %u", id,
                         static_cast<unsigned>(e.root_index));
            conflict = true;
        }
    }
    // An update reuses its own entry, so a full catalog blocks only a new ID: with 128 entries, an
    // ID already listed passes and an unlisted one is refused.
    const bool full = catalog->count >= ORVANE_MOD_CATALOG_MAX && !listed;
    if (full) say(message, "Installed mod catalog is full (128 entries)");
    if (!discovered) say(message, catalog->error);
    return discovered && !conflict && !full;
}

// Nothing at the folder path, and the destination as it was when the review began.
bool destination_unchanged(const orvane_mod_install* install) {
    // A failed status call gives -1, which also counts as changed, so doubt stops the
    // installation.
    if (path_kind(install->folder) != 0) return false;
    // A new installation has no snapshot; its only valid state is still an empty destination.
    if (!install->update) return path_kind(install->destination) == 0;
    if (path_kind(install->destination) != 1) return false;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // A limit of the snapshot's size: a file that grew reads as too large.
    const size_t limit = install->snapshot_size == 0 ? 1 : install->snapshot_size;
    if (orvane_file_read_bounded(install->destination, limit, &bytes, &size) != ORVANE_FILE_READ_OK) return false;
    // Size is tested first, so memcmp never runs past the shorter buffer. With an empty snapshot
    // the limit is 1, so a one-byte file can be read and then fails here on 1 against 0.
    const bool same = size == install->snapshot_size && std::memcmp(bytes, install->snapshot, size) == 0;
    std::free(bytes);
    return same;
}

// Callback for the atomic write, with the install as its context; 1 allows the write and 0 refuses
// it. It repeats both of publish's own checks, since the disk may change between them and the
// write.
int last_check(void* context) {
    auto* install = static_cast<orvane_mod_install*>(context);
    // The reason written here is dropped; publish words its message from the write status alone.
    char scratch[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    return destination_unchanged(install) && id_available(&install->roots, install->manifest.id, scratch) ? 1 : 0;
}

// Lets unique_ptr release the loaded view on each return path of validation.
struct mods_free {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};

// Every 2D script of the loaded mods, then every 3D script, must load in a test host.
bool scripts_load(const orvane_mods* mods, const char* archive_id, char* message) {
    const char* domains[2] = {"2D", "3D"};
    for (int domain = 0; domain < 2; ++domain) {
        // Entries borrow the ID and script bytes from the loaded mods, so the view must outlive
        // the host. The list is rebuilt for each domain, and a mod that targets both is tested
        // twice.
        orvane_script_entry entries[ORVANE_MODS_MAX];
        size_t count = 0;
        for (uint32_t i = 0; i < orvane_mods_loaded_count(mods) && count < ORVANE_MODS_MAX; ++i) {
            const char* id = nullptr;
            const uint8_t* bytes = nullptr;
            uint64_t size = 0;
            const int has = domain == 0 ? orvane_mods_script(mods, i, &id, &bytes, &size)
                                        : orvane_mods_script_3d(mods, i, &id, &bytes, &size);
            if (has) entries[count++] = orvane_script_entry{id, bytes, static_cast<size_t>(size)};
        }
        if (count == 0) continue;
        orvane_script_host* host = orvane_script_host_create(entries, count);
        // One inactive script fails the whole domain: three entries with two active is a failure.
        const bool ok = host != nullptr && orvane_script_host_active_count(host) == count;
        if (!ok) {
            // The message is formatted before the host is freed because the failed ID is obtained
            // from it. Without a host or a failed ID, the archive's own ID is named.
            const char* failed = host != nullptr ? orvane_script_host_failed_id(host) : nullptr;
            tova_message(message, ORVANE_MOD_INSTALL_MESSAGE_SIZE, "%s: %s Lua validation failed; archive was not installed",
                         failed != nullptr ? failed : archive_id, domains[domain]);
        }
        orvane_script_host_free(host);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Returns a reviewed install that the caller releases with orvane_mod_install_free, or null with
// the reason in message. A returned object has already passed one full validation against the
// given staged set.
orvane_mod_install* orvane_mod_install_prepare_roots_domains(const orvane_asset_pack* pack_2d,
                                                             const orvane_asset_pack* pack_3d,
                                                             const orvane_mod_roots* roots, const char* zip_path,
                                                             const char (*staged_ids)[64], uint32_t staged_count,
                                                             char* message) {
    // Stands in for a null message, so later steps can write without testing the pointer.
    char internal[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    if (message == nullptr) message = internal;
    message[0] = '\0';
    if (pack_2d == nullptr || pack_3d == nullptr || zip_path == nullptr ||
        !roots_request_valid(roots, staged_ids, staged_count)) {
        say(message, "Invalid archive installation request");
        return nullptr;
    }
    // Zeroed memory leaves fields not yet reached as null or 0, which lets the failure paths free
    // a half-built object and makes update and published start as false.
    auto* install = static_cast<orvane_mod_install*>(std::calloc(1, sizeof(orvane_mod_install)));
    if (install == nullptr) {
        say(message, "Cannot allocate archive review");
        return nullptr;
    }
    // The paths are copied because publish uses them long after this call, when the caller's
    // strings may be gone.
    install->roots.count = roots->count;
    for (size_t i = 0; i < roots->count; ++i) {
        install->root_copies[i] = strdup(roots->paths[i]);
        if (install->root_copies[i] == nullptr) {
            say(message, "Cannot preserve archive source roots");
            orvane_mod_install_free(install);
            return nullptr;
        }
        install->roots.paths[i] = install->root_copies[i];
    }
    // A null text means the failing step has already written its own message, which is then left
    // as it is.
    auto fail = [&](const char* text) -> orvane_mod_install* {
        if (text != nullptr) say(message, text);
        orvane_mod_install_free(install);
        return nullptr;
    };

    char reason[ORVANE_MOD_ARCHIVE_MESSAGE_SIZE];
    // The archive stays open in the install; validation loads the mod from it and publish takes
    // its bytes from it.
    install->archive = orvane_mod_archive_open(zip_path, nullptr, reason);
    if (install->archive == nullptr || !orvane_mod_archive_validate(install->archive, reason)) return fail(reason);
    size_t manifest_size = 0;
    uint8_t* manifest_text =
        orvane_mod_archive_read(install->archive, "mod.json", ORVANE_MOD_MANIFEST_MAX_BYTES, &manifest_size, reason);
    if (manifest_text == nullptr) return fail(reason);
    const int parsed = orvane_mod_manifest_parse(reinterpret_cast<const char*>(manifest_text), manifest_size,
                                                 &install->manifest, message);
    // Freed before the result is tested, so success and failure both release it.
    std::free(manifest_text);
    if (!parsed) return fail(nullptr);

    const char* folder = orvane_mod_archive_root(install->archive);
    // An empty root name skips the comparison. Otherwise a folder "alpha" holding a manifest with
    // ID "beta" is refused.
    if (folder[0] != '\0' && std::strcmp(folder, install->manifest.id) != 0)
        return fail("Containing folder must match the manifest ID");

    const char* root = install->roots.paths[0];
    const int d = std::snprintf(install->destination, sizeof install->destination, "%s/%s.zip", root, install->manifest.id);
    const int f = std::snprintf(install->folder, sizeof install->folder, "%s/%s", root, install->manifest.id);
    // snprintf returns the full length it wanted, without the terminator, so a truncated path is
    // caught here: 4,095 characters plus the terminator fill 4,096 bytes.
    if (d <= 0 || d > 4095 || f <= 0 || f > 4095) return fail("Installation path is too long");
    if (path_kind(install->folder) != 0)
        return fail("A mod folder already uses this ID; archive installation cannot replace it");
    if (!id_available(&install->roots, install->manifest.id, message)) return fail(nullptr);

    // Kind 0 goes on as a new installation and kind 1 as an update; a directory, another special
    // file or a failed status call stops the review.
    const int kind = path_kind(install->destination);
    if (kind == 2 || kind == -1) return fail("Cannot inspect the installed archive");
    if (kind == 1) {
        install->update = 1;
        size_t size = 0;
        // These bytes are what destination_unchanged later compares with the disk, so they must be
        // read before the review ends.
        if (orvane_file_read_bounded(install->destination, ORVANE_MOD_INSTALL_SNAPSHOT_MAX, &install->snapshot,
                                     &size) != ORVANE_FILE_READ_OK)
            return fail("Cannot preserve the previous archive for review");
        install->snapshot_size = size;
    }
    // Runs against the install's own root copies and without a caller check. A failure here
    // discards the whole review.
    if (!orvane_mod_install_validate_roots_domains_with(install, pack_2d, pack_3d, &install->roots, staged_ids,
                                                        staged_count, nullptr, nullptr, message))
        return fail(nullptr);
    return install;
}

// Test-loads the staged mods plus this archive, then their scripts, then runs the optional caller
// check; returns 1 only if all pass. It leaves the install unchanged, so it can be called again.
// Publish does not call it, so a caller whose staged set has changed since the review must do so
// first.
int orvane_mod_install_validate_roots_domains_with(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                                   const orvane_asset_pack* pack_3d, const orvane_mod_roots* roots,
                                                   const char (*staged_ids)[64], uint32_t staged_count,
                                                   orvane_mod_install_check_fn check, void* check_context,
                                                   char* message) {
    char internal[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    if (message == nullptr) message = internal;
    message[0] = '\0';
    if (install == nullptr || install->archive == nullptr || pack_2d == nullptr || pack_3d == nullptr ||
        !roots_request_valid(roots, staged_ids, staged_count)) {
        say(message, "Invalid archive validation request");
        return 0;
    }
    char rows[ORVANE_MODS_MAX][64];
    uint32_t count = 0;
    bool staged = false;
    for (uint32_t i = 0; i < staged_count; ++i) {
        // The terminator is looked for first, because the ID check and strcmp below would
        // otherwise read past the 64-byte row.
        if (std::memchr(staged_ids[i], '\0', 64) == nullptr || !orvane_mod_id_valid(staged_ids[i])) {
            say(message, "Invalid staged mod ID");
            return 0;
        }
        std::memcpy(rows[count++], staged_ids[i], 64);
        // If the mod is already staged it keeps its place in the load order; otherwise it is
        // appended and loads last.
        staged = staged || std::strcmp(staged_ids[i], install->manifest.id) == 0;
    }
    if (!staged) {
        // With 32 staged mods, a further ID would need row 33. The same 32 pass when this mod is
        // one of them.
        if (count == ORVANE_MODS_MAX) {
            say(message, "Remove a staged mod before validating this archive (32 mod limit)");
            return 0;
        }
        // The copy leaves out the terminator; the zeroed row supplies it, which requires an ID of
        // at most 63 characters.
        std::memset(rows[count], 0, 64);
        std::memcpy(rows[count++], install->manifest.id, std::strlen(install->manifest.id));
    }
    // Kept off the stack for its size: 32 entries of 321 bytes come to 10,272 bytes before the
    // other fields.
    std::unique_ptr<orvane_mods_report> report(new (std::nothrow) orvane_mods_report());
    if (!report) {
        say(message, "Cannot allocate archive validation report");
        return 0;
    }
    // Strict loading gives null if one requested mod fails, staged ones included. The archive is
    // only lent and still belongs to the install.
    std::unique_ptr<orvane_mods, mods_free> mods(orvane_mods_load_roots_domains_archive_strict(
        pack_2d, pack_3d, roots, rows, count, install->manifest.id, install->archive, report.get()));
    if (!mods) {
        say(message, report->first_message);
        return 0;
    }
    if (!scripts_load(mods.get(), install->manifest.id, message)) return 0;
    // The check sees the pack of the composed view, not the base pack, and must not keep it, since
    // the view is freed on return. Any nonzero answer becomes 1.
    if (check != nullptr) return check(orvane_mods_pack(mods.get()), check_context, message) != 0 ? 1 : 0;
    return 1;
}

// Succeeds at most once per install. A failure leaves published at 0, so the call can be repeated,
// and in both cases the caller still has to free the object.
int orvane_mod_install_publish(orvane_mod_install* install, char* message) {
    char internal[ORVANE_MOD_INSTALL_MESSAGE_SIZE];
    if (message == nullptr) message = internal;
    message[0] = '\0';
    if (install == nullptr || install->published || install->archive == nullptr) {
        say(message, "No pending archive installation");
        return 0;
    }
    // Tested here as well as in last_check so that this case gets its own message.
    if (!destination_unchanged(install)) {
        say(message, CHANGED);
        return 0;
    }
    if (!id_available(&install->roots, install->manifest.id, message)) return 0;
    uint64_t size = 0;
    // Taken from the archive opened at review, not read again from the chosen zip path, which may
    // have changed since.
    const uint8_t* bytes = orvane_mod_archive_bytes(install->archive, &size);
    for (uint32_t n = 0; n < ORVANE_MOD_INSTALL_TEMP_NAMES; ++n) {
        // Room for the longest case: 4,095 for the destination, 9 for ".install-", up to 10
        // digits, 4 for ".tmp" and the terminator make 4,119 bytes.
        char temp[4160];
        const int length = std::snprintf(temp, sizeof temp, "%s.install-%u.tmp", install->destination, n);
        if (length <= 0 || length > 4159) {
            say(message, "Installation path is too long");
            return 0;
        }
        // Exclusive creation: a taken name may be another installation's; it is never touched.
        switch (orvane_atomic_write_checked(install->destination, temp, bytes, size, ORVANE_ATOMIC_WRITE_EXCLUSIVE,
                                            last_check, install)) {
            // This continues the for loop, not the switch: after "x.zip.install-0.tmp" it tries
            // "x.zip.install-1.tmp".
            case ORVANE_ATOMIC_WRITE_TEMP_EXISTS: continue;
            // Setting the flag makes a later publish of the same object fail at the top.
            case ORVANE_ATOMIC_WRITE_OK: install->published = 1; return 1;
            case ORVANE_ATOMIC_WRITE_CANNOT_CREATE:
                say(message, "Cannot create an installation temporary file; previous archive remains intact");
                return 0;
            default: say(message, "Cannot publish the archive; previous installation remains intact"); return 0;
        }
    }
    // Reached only when each candidate name was already taken.
    say(message, "Installation temporary names are occupied; previous archive remains intact");
    return 0;
}

// The pointer leads into the install and is invalid once that is freed.
const orvane_mod_manifest* orvane_mod_install_manifest(const orvane_mod_install* install) {
    return install != nullptr ? &install->manifest : nullptr;
}

int orvane_mod_install_is_update(const orvane_mod_install* install) {
    return install != nullptr && install->update ? 1 : 0;
}

// Releases memory only; a published archive stays on disk. The paths in roots alias root_copies
// and must not be freed separately, and unused slots are null, which free accepts.
void orvane_mod_install_free(orvane_mod_install* install) {
    if (install == nullptr) return;
    orvane_mod_archive_free(install->archive);
    std::free(install->snapshot);
    for (char* root : install->root_copies) std::free(root);
    std::free(install);
}

orvane_mod_install* orvane_mod_install_prepare_domains(const orvane_asset_pack* pack_2d,
                                                       const orvane_asset_pack* pack_3d, const char* mods_dir,
                                                       const char* zip_path, const char (*staged_ids)[64],
                                                       uint32_t staged_count, char* message) {
    // A local list is enough, since prepare copies the root paths it keeps.
    const orvane_mod_roots roots = orvane_mod_roots_one(mods_dir);
    return orvane_mod_install_prepare_roots_domains(pack_2d, pack_3d, &roots, zip_path, staged_ids, staged_count,
                                                    message);
}

orvane_mod_install* orvane_mod_install_prepare(const orvane_asset_pack* pack, const char* mods_dir,
                                               const char* zip_path, const char (*staged_ids)[64],
                                               uint32_t staged_count, char* message) {
    // The one pack serves as both the 2D and the 3D base.
    return orvane_mod_install_prepare_domains(pack, pack, mods_dir, zip_path, staged_ids, staged_count, message);
}

int orvane_mod_install_validate_roots_domains(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                              const orvane_asset_pack* pack_3d, const orvane_mod_roots* roots,
                                              const char (*staged_ids)[64], uint32_t staged_count, char* message) {
    return orvane_mod_install_validate_roots_domains_with(install, pack_2d, pack_3d, roots, staged_ids, staged_count,
                                                          nullptr, nullptr, message);
}

int orvane_mod_install_validate_domains_with(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                             const orvane_asset_pack* pack_3d, const char* mods_dir,
                                             const char (*staged_ids)[64], uint32_t staged_count,
                                             orvane_mod_install_check_fn check, void* check_context, char* message) {
    // Applies to this call only; the roots stored at review, which publish uses, stay as they
    // were.
    const orvane_mod_roots roots = orvane_mod_roots_one(mods_dir);
    return orvane_mod_install_validate_roots_domains_with(install, pack_2d, pack_3d, &roots, staged_ids, staged_count,
                                                          check, check_context, message);
}

int orvane_mod_install_validate_domains(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                        const orvane_asset_pack* pack_3d, const char* mods_dir,
                                        const char (*staged_ids)[64], uint32_t staged_count, char* message) {
    return orvane_mod_install_validate_domains_with(install, pack_2d, pack_3d, mods_dir, staged_ids, staged_count,
                                                    nullptr, nullptr, message);
}

int orvane_mod_install_validate_with(orvane_mod_install* install, const orvane_asset_pack* pack, const char* mods_dir,
                                     const char (*staged_ids)[64], uint32_t staged_count,
                                     orvane_mod_install_check_fn check, void* check_context, char* message) {
    return orvane_mod_install_validate_domains_with(install, pack, pack, mods_dir, staged_ids, staged_count, check,
                                                    check_context, message);
}

int orvane_mod_install_validate(orvane_mod_install* install, const orvane_asset_pack* pack, const char* mods_dir,
                                const char (*staged_ids)[64], uint32_t staged_count, char* message) {
    return orvane_mod_install_validate_with(install, pack, mods_dir, staged_ids, staged_count, nullptr, nullptr,
                                            message);
}
