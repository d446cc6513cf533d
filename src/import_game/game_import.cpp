/*
 * Turns a cartridge dump into an installed mod: the dump is read, one of two converters builds a
 * pack from it, and the pack is written with a manifest into a folder under the mods folder.
 * orvane_game_import_file_with does that work, and both the command line and the background job go
 * through it. A job shares atomic counters, a cancel flag and a finished flag between its worker
 * thread and its owner; its result, outcome and message may be read once the finished flag is set.
 * orvane_game_import_mend deals with folders that an interrupted import left half done.
 */
#include "import_game/game_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <SDL3/SDL_stdinc.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/sha.h"
#include "course3d_format/course_3d.h"
#include "import/data_directory.h"
#include "import/rom_file.h"
#include "import_tundrel/tndl_byte_order.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"

namespace game_import {

// Null by default, so no step is made to fail. When set, it is called from install_new_folder with
// steps 0 to 3, and a nonzero answer makes the install fail at that point.
int (*install_fault)(uint32_t step) = nullptr;

}  // namespace game_import

namespace {

// Step 0 comes before the temporary folder is made, 1 before the pack is written, 2 before the
// manifest is written and 3 before the final rename.
bool step_fails(uint32_t step) { return game_import::install_fault != nullptr && game_import::install_fault(step) != 0; }

constexpr char kExtensions[] = ".wrz;.t7b;.t7s;.t7q";
constexpr size_t kManifestLimit = 16 * 1024;
// The three texts are the mod's id, name and version, in that order. They go in without JSON
// escaping, so they must hold no quotes, backslashes or control characters. The pack name here
// must stay the same as the "content.pack" that the paths below are built with.
constexpr char kManifestFormat[] =
    "{\n  \"id\": \"%s\",\n  \"name\": \"%s\",\n  \"version\": \"%s\",\n  \"api_version\": 1,\n"
    "  \"pack\": \"content.pack\",\n  \"targets\": [\"3d\"]\n}\n";

constexpr orvane_game_converters kProgramConverters{tova_frrw_import, tova_tndl_import};

// A longer text is cut to fit and still terminated; a null or zero-sized buffer is left alone, so
// callers need not check first.
void set_message(char* message, size_t message_size, const char* text) {
    if (message != nullptr && message_size != 0) std::snprintf(message, message_size, "%s", text);
}

// No buffer at all counts as empty; the set_message that follows then does nothing.
bool message_empty(const char* message, size_t message_size) {
    return message == nullptr || message_size == 0 || message[0] == '\0';
}

// `folder` + "/" (unless it ends in a separator) + `name`; false when over the path limit.
bool join(char* out, const char* folder, const char* name) {
    // "mods" and "x" give "mods/x", and "mods/" and "x" give the same. `out` must have room for
    // ORVANE_GAME_IMPORT_PATH_MAX + 1 bytes, since its size is not passed.
    const size_t length = std::strlen(folder);
    const bool separated = length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\');
    const int written = std::snprintf(out, ORVANE_GAME_IMPORT_PATH_MAX + 1, "%s%s%s", folder, separated ? "" : "/", name);
    // snprintf returns the length the whole path needed, so a value over the limit means `out`
    // holds a cut path, which must not be used.
    return written >= 0 && static_cast<size_t>(written) <= ORVANE_GAME_IMPORT_PATH_MAX;
}

// Creates a folder with mode 0755; one that already exists as a folder is accepted.
bool make_folder(const char* path) {
    // errno is tested before stat is called, because stat may overwrite it. stat follows links, so
    // a link to a folder is accepted here.
    if (::mkdir(path, 0755) == 0) return true;
    struct stat info {};
    return errno == EEXIST && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Every leading part of the mods folder that ends before a separator (a separator right after
// ':' excepted), which may already exist in any form; then the mods folder itself.
bool make_mods_folder(const char* mods_folder) {
    // The copies into `part` have no length check of their own. The caller has already joined the
    // mod id to this same folder within the limit, which proves that it fits.
    char part[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    const size_t length = std::strlen(mods_folder);
    // Starting at 1 passes over a leading '/', which would give an empty part. "/a/b/mods" tries
    // "/a", then "/a/b", and leaves "/a/b/mods" to make_folder. Failures on the parts are ignored,
    // because a missing parent makes that last call fail anyway.
    for (size_t i = 1; i < length; ++i) {
        if ((mods_folder[i] != '/' && mods_folder[i] != '\\') || mods_folder[i - 1] == ':') continue;
        std::memcpy(part, mods_folder, i);
        part[i] = '\0';
        ::mkdir(part, 0755);
    }
    return make_folder(mods_folder);
}

// `ours` lets an import write into the folder, `other` makes it stop, and `damaged` has the folder
// moved aside so that the import can start afresh.
enum class folder_kind { ours,
                         damaged,
                         other };

// Whose the mod folder is, by its manifest: none (an interrupted first import) or this mod's is
// ours; one that does not read or parse is damaged; a manifest of another mod is that mod's.
folder_kind folder_owner(const char* mod_folder, const char* mod_id) {
    char path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    // A path too long to check is treated as another mod's, the answer under which nothing is
    // written or moved.
    if (!join(path, mod_folder, "mod.json")) return folder_kind::other;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const orvane_file_read_status status = orvane_file_read_bounded(path, kManifestLimit, &bytes, &size);
    if (status == ORVANE_FILE_READ_ABSENT) return folder_kind::ours;
    // This stays the answer for a read that failed for some reason other than absence, as well as
    // for text that does not parse; a successful parse alone changes it.
    folder_kind kind = folder_kind::damaged;
    if (status == ORVANE_FILE_READ_OK) {
        orvane_mod_manifest manifest{};
        if (orvane_mod_manifest_parse(reinterpret_cast<const char*>(bytes), size, &manifest, nullptr) == 1)
            kind = std::strcmp(manifest.id, mod_id) == 0 ? folder_kind::ours : folder_kind::other;
    }
    std::free(bytes);
    return kind;
}

// Moves the mod folder to the first free "<mods>/.<id>.bad[-n]", never over an earlier copy;
// true with the line that says so in `line`.
bool keep_folder_aside(const char* mods_folder, const char* mod_id, const char* folder, const char* why, char* line,
                       size_t line_size) {
    // `kept` is larger than `base` to leave room for the ending added to the hidden name.
    char base[ORVANE_GAME_IMPORT_PATH_MAX + 1], kept[ORVANE_GAME_IMPORT_PATH_MAX + 16], name[128];
    std::snprintf(name, sizeof name, ".%s", mod_id);
    if (!join(base, mods_folder, name) || !orvane_keep_aside(folder, base, kept, sizeof kept)) return false;
    // The folder has already moved at this point, so the result is true even when there is no
    // buffer for the line.
    if (line != nullptr && line_size != 0)
        std::snprintf(line, line_size, "%.400s %s; kept as %.400s", folder, why, kept);
    return true;
}

// The pack and the manifest hold exactly these bytes afterwards, both of them, or both stay as
// they were (no temporary remains).
bool write_mod(const char* pack_path, const void* pack, size_t pack_length, const char* manifest_path,
               const char* manifest, size_t manifest_length) {
    char pack_temp[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    char manifest_temp[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    // The temporaries lie beside their targets, so a rename stays within one file system. Their
    // ending must match kImportFiles and the names orvane_game_import_mend looks for, or leftovers
    // would go unnoticed.
    const int a = std::snprintf(pack_temp, sizeof pack_temp, "%s.importing", pack_path);
    const int b = std::snprintf(manifest_temp, sizeof manifest_temp, "%s.importing", manifest_path);
    // Both names are checked before anything is written, so a path that is too long leaves the
    // installed mod as it was.
    if (a < 0 || static_cast<size_t>(a) > ORVANE_GAME_IMPORT_PATH_MAX || b < 0 ||
        static_cast<size_t>(b) > ORVANE_GAME_IMPORT_PATH_MAX)
        return false;
    // The pack goes first and the manifest second. orvane_game_import_mend relies on that order
    // when it finds a pack in place with the manifest still under its temporary name.
    return orvane_atomic_write_pair({pack_path, pack_temp, pack, pack_length},
                                    {manifest_path, manifest_temp, manifest, manifest_length}) == ORVANE_ATOMIC_WRITE_OK;
}

// Writes one file through "<target>.importing" and a rename; 1 when the target holds the bytes.
bool write_file(const char* target, const void* bytes, size_t length) {
    char temp[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    const int n = std::snprintf(temp, sizeof temp, "%s.importing", target);
    if (n < 0 || static_cast<size_t>(n) > ORVANE_GAME_IMPORT_PATH_MAX) return false;
    return orvane_atomic_write(target, temp, bytes, length) == ORVANE_ATOMIC_WRITE_OK;
}

// The files an import puts in a mod folder, with their temporaries.
constexpr const char* kImportFiles[] = {"content.pack", "mod.json", "content.pack.importing", "mod.json.importing"};

// Removes an import's own files from `folder` and then the folder, which stays when anything
// else is in it.
void remove_import_folder(const char* folder) {
    char path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    // A file that is not there just makes unlink fail, which is ignored, so this works after a
    // failure at whichever step.
    for (const char* name : kImportFiles)
        if (join(path, folder, name)) ::unlink(path);
    ::rmdir(folder);
}

// A first import: the mod folder is made whole under the hidden name ".<id>.importing" beside it
// (mod discovery skips it) and then renamed into place, so it appears with both files or not at
// all. A temporary an interrupted import left is reused; on failure nothing of it remains.
bool install_new_folder(const char* mods_folder, const char* mod_id, const char* mod_folder, const void* pack,
                        size_t pack_length, const char* manifest, size_t manifest_length) {
    char name[128], temp[ORVANE_GAME_IMPORT_PATH_MAX + 1], pack_path[ORVANE_GAME_IMPORT_PATH_MAX + 1],
        manifest_path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    std::snprintf(name, sizeof name, ".%s.importing", mod_id);
    // Nothing has been created yet, so this return has nothing to clean up.
    if (!join(temp, mods_folder, name) || !join(pack_path, temp, "content.pack") ||
        !join(manifest_path, temp, "mod.json"))
        return false;
    // The && chain stops at the first failure, so the rename is reached with both files written.
    // The rename must stay last: it is what makes the folder visible under the mod's own name.
    const bool whole = !step_fails(0) && make_folder(temp) && !step_fails(1) &&
                       write_file(pack_path, pack, pack_length) && !step_fails(2) &&
                       write_file(manifest_path, manifest, manifest_length) && !step_fails(3) &&
                       std::rename(temp, mod_folder) == 0;
    if (!whole) remove_import_folder(temp);
    return whole;
}

// The two calls report success in opposite ways: opening gives 0 when it worked, validating gives
// nonzero. The reason text is dropped, and the caller supplies a general message.
bool tundrel_pack_valid(const tova_rom_import_result& result) {
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(result.bytes, result.size, &pack) != 0) return false;
    char reason[256];
    return orvane_course_3d_validate_pack(&pack, reason, sizeof reason) != 0;
}

// Runs on the worker thread. The total is stored before the done count, and the poll reads them in
// the opposite order, so a poll that sees a new count also sees its total. The return value hands
// the cancel flag to the converter, nonzero asking it to stop.
int job_progress(void* user, uint64_t done, uint64_t total) {
    auto* job = static_cast<orvane_game_import*>(user);
    SDL_SetAtomicInt(&job->steps_total, static_cast<int>(total));
    SDL_SetAtomicInt(&job->steps_done, static_cast<int>(done));
    return SDL_GetAtomicInt(&job->cancel);
}

int job_worker(void* data) {
    auto* job = static_cast<orvane_game_import*>(data);
    // A result of 0 keeps the message the import wrote; 1 and negative values replace it below.
    const int result = orvane_game_import_file_with(job->dump_path, job->mods_folder, job->converters, job_progress,
                                                    job, &job->outcome, job->message, sizeof job->message);
    job->result = result;
    // Printed whatever the result, because the old folder has moved even if the import failed
    // afterwards.
    if (job->outcome.kept_aside[0] != '\0') std::fprintf(stderr, "%s\n", job->outcome.kept_aside);
    if (result == 1) {
        // The summary takes no size and may fill ORVANE_GAME_IMPORT_MESSAGE_SIZE bytes, so the
        // job's message must be at least that large.
        orvane_game_import_summary(&job->outcome, job->message);
    } else if (result < 0) {
        set_message(job->message, sizeof job->message, "Import cancelled.");
    }
    // This store must stay last. It publishes the plain fields written above to the owner's
    // thread, which reads them without a lock once it sees the flag.
    SDL_SetAtomicInt(&job->finished, 1);
    return 0;
}

}  // namespace

// Returns 1 when the mod is installed and 0 on failure; a converter's other results, such as a
// negative one for a cancel, are passed through. Nothing in the mods folder is touched until the
// conversion has succeeded and, for a Tundrel dump, the pack has been validated. `outcome` is
// reset once the arguments pass their check.
int orvane_game_import_file_with(const char* dump_path, const char* mods_folder, const orvane_game_converters* converters,
                                 ri_progress_fn progress, void* user, orvane_game_import_outcome* outcome,
                                 char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (outcome == nullptr || converters == nullptr || dump_path == nullptr || mods_folder == nullptr) {
        set_message(message, message_size, "game import arguments missing");
        return 0;
    }
    *outcome = orvane_game_import_outcome{};
    uint8_t* dump = nullptr;
    size_t dump_size = 0;
    if (!orvane_rom_read(dump_path, kExtensions, ORVANE_GAME_IMPORT_READ_LIMIT, &dump, &dump_size, message,
                         message_size)) {
        return 0;
    }
    // A dump whose byte order is not recognised goes to the other converter, which has to accept
    // or refuse it.
    const bool tundrel = tova_tndl_byte_order(dump, dump_size) != 0;
    outcome->tundrel_dump = tundrel ? 1 : 0;
    tova_rom_import_result result{};
    const int converted =
        tundrel ? converters->tundrel(dump, dump_size, progress, user, &result, &outcome->tundrel, message, message_size)
                : converters->ferrow(dump, dump_size, progress, user, &result, &outcome->ferrow, message, message_size);
    // Freed here for success, failure and cancel alike, so later returns need not do it. The
    // converted result must therefore not point into the dump.
    std::free(dump);
    // The converter's own value is returned rather than 0, so that callers can tell a cancel from
    // a failure.
    if (converted != 1) {
        tova_rom_import_free(&result);
        return converted;
    }
    if (tundrel && !tundrel_pack_valid(result)) {
        // A message the converter already left is kept, and the general one fills in when there is
        // none.
        if (message_empty(message, message_size)) set_message(message, message_size, "TNDL: generated pack is invalid");
        tova_rom_import_free(&result);
        return 0;
    }

    const char* mod_id = tundrel ? ORVANE_TUNDREL_MOD_ID : ORVANE_FERROW_MOD_ID;
    char mod_folder[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    char pack_path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    char manifest_path[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    if (!join(mod_folder, mods_folder, mod_id) || !join(pack_path, mod_folder, "content.pack") ||
        !join(manifest_path, mod_folder, "mod.json")) {
        set_message(message, message_size, "mod folder path too long");
        tova_rom_import_free(&result);
        return 0;
    }
    // An earlier import is replaced in its folder; a first one makes the folder whole beside it.
    // A folder whose manifest is damaged is kept aside and the import goes on as a first one.
    struct stat before {};
    // lstat looks at the entry itself, so a link in the mod folder's place is not taken for a
    // folder and is refused below, as a plain file is.
    bool existed = ::lstat(mod_folder, &before) == 0;
    // Something that is not a folder is given `ours` here, but the S_ISDIR test below still
    // refuses it, with the "cannot create" message.
    folder_kind owner = existed && S_ISDIR(before.st_mode) ? folder_owner(mod_folder, mod_id) : folder_kind::ours;
    // If the move fails, `owner` stays `damaged` and the check below ends the import with the
    // damaged folder still in place.
    if (owner == folder_kind::damaged &&
        keep_folder_aside(mods_folder, mod_id, mod_folder, "had an unreadable manifest", outcome->kept_aside,
                          sizeof outcome->kept_aside)) {
        // The name is free again, so the import continues along the path for a first install.
        existed = false;
        owner = folder_kind::ours;
    }
    if (!make_mods_folder(mods_folder) || (existed && !S_ISDIR(before.st_mode)) || owner != folder_kind::ours) {
        if (owner == folder_kind::other && message != nullptr && message_size != 0) {
            std::snprintf(message, message_size, "%.300s holds another mod; move it away before importing",
                          mod_folder);
        } else if (message != nullptr && message_size != 0) {
            std::snprintf(message, message_size, "cannot create mod folder %.400s", mod_folder);
        }
        tova_rom_import_free(&result);
        return 0;
    }

    char version[32];
    orvane_game_import_version(mod_id, version, sizeof version);
    char manifest[512];
    const int manifest_length =
        std::snprintf(manifest, sizeof manifest, kManifestFormat, mod_id, tundrel ? "Tundrel" : "Ferrow", version);
    // A manifest that did not fit would be cut JSON; it is refused here, before either way of
    // writing starts.
    const bool composed = manifest_length > 0 && static_cast<size_t>(manifest_length) < sizeof manifest;
    const size_t pack_length = static_cast<size_t>(result.size);
    // An existing folder has its two files replaced and keeps whatever else is in it; otherwise
    // the whole folder is built aside and renamed.
    const bool written =
        composed && (existed ? write_mod(pack_path, result.bytes, pack_length, manifest_path, manifest,
                                         static_cast<size_t>(manifest_length))
                             : install_new_folder(mods_folder, mod_id, mod_folder, result.bytes, pack_length, manifest,
                                                  static_cast<size_t>(manifest_length)));
    // The hash has to be copied out before the result is freed. It is filled in even if the write
    // failed, whereas `mod_folder` is set on success alone.
    tova_hex(result.pack_sha256, sizeof result.pack_sha256, outcome->pack_sha256);
    tova_rom_import_free(&result);
    if (!written) {
        if (message != nullptr && message_size != 0) {
            std::snprintf(message, message_size, "cannot write the mod in %.400s", mod_folder);
        }
        return 0;
    }
    std::snprintf(outcome->mod_folder, sizeof outcome->mod_folder, "%s", mod_folder);
    // Remembering the dump only spares a later file dialog; the mod is installed either way.
    orvane_store_rom_path_as(tundrel ? "tndl-rom-path.txt" : "frrw-rom-path.txt", dump_path);
    return 1;
}

int orvane_game_import_file(const char* dump_path, const char* mods_folder, ri_progress_fn progress, void* user,
                            orvane_game_import_outcome* outcome, char* message, size_t message_size) {
    return orvane_game_import_file_with(dump_path, mods_folder, &kProgramConverters, progress, user, outcome, message,
                                        message_size);
}

// `text` must hold ORVANE_GAME_IMPORT_MESSAGE_SIZE bytes. The return value is the length actually
// stored, measured with strlen because snprintf would report the uncut length.
int orvane_game_import_summary(const orvane_game_import_outcome* outcome, char* text) {
    constexpr size_t size = ORVANE_GAME_IMPORT_MESSAGE_SIZE;
    if (outcome->tundrel_dump != 0) {
        std::snprintf(text, size,
                      "Imported Tundrel: %u courses in 4 cups race and %u battle stages fight, with "
                      "scenery, vehicles, water and sky, and the eight racers as selectable sprite "
                      "drivers.",
                      outcome->tundrel.courses, outcome->tundrel.battle_stages);
        return static_cast<int>(std::strlen(text));
    }
    const tova_frrw_import_summary& s = outcome->ferrow;
    std::snprintf(text, size, "Imported %s: %u cups, %u courses, %u battle stages, %u drivers, %u karts; %u viewable in 3D.",
                  "Ferrow", s.cups, s.courses, s.battle_stages, s.drivers, s.karts, s.converted);
    size_t length = std::strlen(text);
    // A first part that was cut has length size - 1, leaving no room to append, so the left-out
    // note is skipped.
    if (s.left_out != 0 && length < size - 1) {
        std::snprintf(text + length, size - length, " %u left out, first: %s", s.left_out, s.first_left_out);
        length = std::strlen(text);
    }
    return static_cast<int>(length);
}

// Returns -1 when the arguments are not this command, so the caller can carry on with its own; 2
// for bad arguments or no usable mods folder, 1 for a failed import and 0 for an installed mod.
int orvane_game_import_command_with(int argc, char** argv, const orvane_game_converters* converters, FILE* out,
                                    FILE* err) {
    if (argc < 2 || std::strcmp(argv[1], "--import-game") != 0) return -1;
    if (argc != 3 && argc != 4) {
        std::fprintf(err, "usage: %s --import-game ROM [MODS_DIR]\n", argv[0]);
        return 2;
    }
    // A dump's path is remembered whole or not at all: a longer one is refused up front.
    if (std::strlen(argv[2]) > ORVANE_GAME_IMPORT_PATH_MAX) {
        std::fprintf(err, "ROM path too long\n");
        return 2;
    }
    char mods_folder[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    int length;
    if (argc == 4) {
        length = std::snprintf(mods_folder, sizeof mods_folder, "%s", argv[3]);
    } else {
        char* data = orvane_data_directory();
        if (data == nullptr) {
            std::fprintf(err, "no data directory; pass MODS_DIR explicitly\n");
            return 2;
        }
        // The format adds no separator, so the data directory must already end in one: "/d/" gives
        // "/d/mods".
        length = std::snprintf(mods_folder, sizeof mods_folder, "%smods", data);
        SDL_free(data);
    }
    // A longer folder would be cut to another path; it is refused instead.
    if (length < 0 || static_cast<size_t>(length) > ORVANE_GAME_IMPORT_PATH_MAX) {
        std::fprintf(err, "mods directory path too long\n");
        return 2;
    }
    orvane_game_import_outcome* outcome = new (std::nothrow) orvane_game_import_outcome{};
    if (outcome == nullptr) {
        std::fprintf(err, "import failed: out of memory\n");
        return 1;
    }
    char message[ORVANE_GAME_IMPORT_MESSAGE_SIZE];
    // No progress callback is passed, so this caller has no way to cancel, and a result other than
    // 1 is reported as a failure.
    const int done = orvane_game_import_file_with(argv[2], mods_folder, converters, nullptr, nullptr, outcome, message,
                                                  sizeof message);
    int code = 1;
    if (outcome->kept_aside[0] != '\0') std::fprintf(err, "%s\n", outcome->kept_aside);
    if (done == 1) {
        char summary[ORVANE_GAME_IMPORT_MESSAGE_SIZE];
        orvane_game_import_summary(outcome, summary);
        std::fprintf(out, "%s\nmod=%s pack_sha256=%s\n", summary, outcome->mod_folder, outcome->pack_sha256);
        code = 0;
    } else {
        std::fprintf(err, "import failed: %s\n", message);
    }
    delete outcome;
    return code;
}

int orvane_game_import_command(int argc, char** argv) {
    return orvane_game_import_command_with(argc, argv, &kProgramConverters, stdout, stderr);
}

// A converter version of 7 gives "1.0.7", so raising a converter's version changes the version in
// newly written manifests. A null or unknown id gets the Ferrow number. The return value is
// snprintf's, the length needed even when the buffer was too small.
int orvane_game_import_version(const char* mod_id, char* buffer, size_t size) {
    const bool tundrel = mod_id != nullptr && std::strcmp(mod_id, ORVANE_TUNDREL_MOD_ID) == 0;
    return std::snprintf(buffer, size, "1.0.%u", tundrel ? TNDL_CONVERTER_VERSION : FRRW_CONVERTER_VERSION);
}

// The file names must match those used when an import stores the dump's path, or the remembered
// dump would not be found.
int orvane_game_import_stored_rom(const char* mod_id, char* buffer, size_t capacity) {
    const bool tundrel = mod_id != nullptr && std::strcmp(mod_id, ORVANE_TUNDREL_MOD_ID) == 0;
    return orvane_stored_rom_path_as(tundrel ? "tndl-rom-path.txt" : "frrw-rom-path.txt", buffer, capacity);
}

// Returns null, with nothing to free, for bad arguments, lack of memory or a thread that did not
// start. Otherwise the job belongs to the caller until orvane_game_import_free. Checking the
// lengths here means that the copies below cannot be cut.
orvane_game_import* orvane_game_import_start_with(const char* dump_path, const char* mods_folder,
                                                  const orvane_game_converters* converters) {
    if (dump_path == nullptr || mods_folder == nullptr || converters == nullptr ||
        std::strlen(dump_path) > ORVANE_GAME_IMPORT_PATH_MAX || std::strlen(mods_folder) > ORVANE_GAME_IMPORT_PATH_MAX) {
        return nullptr;
    }
    // The zeroed memory is the job's starting state: no steps, no cancel, not finished and an
    // empty message.
    auto* job = static_cast<orvane_game_import*>(std::calloc(1, sizeof(orvane_game_import)));
    if (job == nullptr) return nullptr;
    std::snprintf(job->dump_path, sizeof job->dump_path, "%s", dump_path);
    std::snprintf(job->mods_folder, sizeof job->mods_folder, "%s", mods_folder);
    // The pointer is kept, not the table, so the converters must outlive the job.
    job->converters = converters;
    // The worker may run at once, so the fields it reads have to be set before this call.
    job->thread = SDL_CreateThread(job_worker, "game import", job);
    if (job->thread == nullptr) {
        std::free(job);
        return nullptr;
    }
    return job;
}

orvane_game_import* orvane_game_import_start(const char* dump_path, const char* mods_folder) {
    return orvane_game_import_start_with(dump_path, mods_folder, &kProgramConverters);
}

// Returns 2 while the job runs, then its result on every later call: 1 installed, 0 failed,
// negative cancelled. A null job gives 0. The message buffer is not touched until the job has
// finished.
int orvane_game_import_poll(orvane_game_import* job, uint32_t* steps_done, uint32_t* steps_total, char* message,
                            size_t message_size) {
    if (job == nullptr) return 0;
    if (steps_done != nullptr) *steps_done = static_cast<uint32_t>(SDL_GetAtomicInt(&job->steps_done));
    if (steps_total != nullptr) *steps_total = static_cast<uint32_t>(SDL_GetAtomicInt(&job->steps_total));
    if (SDL_GetAtomicInt(&job->finished) == 0) return 2;
    set_message(message, message_size, job->message);
    return job->result;
}

const char* orvane_game_import_mod_id(const orvane_game_import* job) {
    // The finished flag is tested before `result`, which the worker may still be writing until
    // then. The cast is there because SDL's getter takes a non-const pointer; nothing is changed.
    if (job == nullptr || SDL_GetAtomicInt(const_cast<SDL_AtomicInt*>(&job->finished)) == 0 || job->result != 1) {
        return nullptr;
    }
    return job->outcome.tundrel_dump != 0 ? ORVANE_TUNDREL_MOD_ID : ORVANE_FERROW_MOD_ID;
}

// This raises a flag and returns at once. The flag is looked at when the converter reports
// progress, so a cancel that comes after the conversion does not stop the mod from being
// installed.
void orvane_game_import_cancel(orvane_game_import* job) {
    if (job != nullptr) SDL_SetAtomicInt(&job->cancel, 1);
}

void orvane_game_import_free(orvane_game_import* job) {
    if (job == nullptr) return;
    // Cancelling first shortens the wait, which blocks until the worker has returned. The worker
    // uses the job up to its end, so the memory cannot be freed before that. An import already
    // past its conversion still completes.
    SDL_SetAtomicInt(&job->cancel, 1);
    SDL_WaitThread(job->thread, nullptr);
    std::free(job);
}

// Returns 1 when it changed something, with `message` saying what, and 0 when the folder was left
// as it was. A missing manifest with traces of an import is either completed or moved aside; a
// manifest that is present matters here if it is damaged.
int orvane_game_import_mend(const char* mods_folder, const char* mod_id, char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (mods_folder == nullptr || mod_id == nullptr) return 0;
    char folder[ORVANE_GAME_IMPORT_PATH_MAX + 1], manifest[ORVANE_GAME_IMPORT_PATH_MAX + 1],
        pending[ORVANE_GAME_IMPORT_PATH_MAX + 1], pack[ORVANE_GAME_IMPORT_PATH_MAX + 1],
        pack_pending[ORVANE_GAME_IMPORT_PATH_MAX + 1];
    if (!join(folder, mods_folder, mod_id) || !join(manifest, folder, "mod.json") ||
        !join(pending, folder, "mod.json.importing") || !join(pack, folder, "content.pack") ||
        !join(pack_pending, folder, "content.pack.importing"))
        return 0;
    struct stat info {};
    // A link in the folder's place is not followed, so what it points to is left alone.
    if (::lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    if (::lstat(manifest, &info) == 0) {
        // A manifest that does not read blocks every import into the folder: kept aside whole.
        return folder_owner(folder, mod_id) == folder_kind::damaged &&
                       keep_folder_aside(mods_folder, mod_id, folder, "had an unreadable manifest", message,
                                         message_size)
                   ? 1
                   : 0;
    }
    const bool has_pack = ::lstat(pack, &info) == 0 && S_ISREG(info.st_mode);
    const bool has_pending = ::lstat(pending, &info) == 0 && S_ISREG(info.st_mode);
    if (!has_pack && !has_pending && ::lstat(pack_pending, &info) != 0) return 0;  // nothing of an import
    // This is the state left by a stop between the two renames: the new pack has its name and the
    // manifest is still "mod.json.importing". One more rename finishes the import.
    if (has_pack && has_pending) {
        // The manifest's temporary was flushed before the pack took its name: once it reads as this
        // mod's, the pair is whole.
        uint8_t* bytes = nullptr;
        size_t size = 0;
        bool whole = false;
        if (orvane_file_read_bounded(pending, kManifestLimit, &bytes, &size) == ORVANE_FILE_READ_OK) {
            orvane_mod_manifest parsed{};
            whole = orvane_mod_manifest_parse(reinterpret_cast<const char*>(bytes), size, &parsed, nullptr) == 1 &&
                    std::strcmp(parsed.id, mod_id) == 0;
        }
        std::free(bytes);
        // If the manifest is not this mod's or the rename fails, control falls through and the
        // folder is kept aside instead.
        if (whole && std::rename(pending, manifest) == 0) {
            ::unlink(pack_pending);
            if (message != nullptr && message_size != 0)
                std::snprintf(message, message_size, "%.400s was an interrupted import; its manifest was put in place",
                              folder);
            return 1;
        }
    }
    // Reached with a pack alone, with temporaries alone, or with a pair that could not be
    // completed. Moving the folder aside frees the name for a fresh import and loses none of its
    // files.
    return keep_folder_aside(mods_folder, mod_id, folder, "was an unfinished import", message, message_size) ? 1 : 0;
}
