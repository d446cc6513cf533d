/*
 * Turns a cartridge file, plain or zipped, into a pack file on disk, and remembers where the
 * cartridge was. The command checks its arguments and settles the pack path, then the import reads
 * the whole file, passes the bytes to a converter and writes the result through a temporary file
 * that is renamed into place. A separate entry converts the title presentation and leaves its pack
 * in memory. The remembered path is a small text file in the data directory, written as an
 * absolute path and handed back only if it fits the caller's buffer whole.
 */
#include "import/rom_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "import/data_directory.h"
#include "import/rom_archive.h"
#include "base/sha.h"
#include "base/message.h"

namespace {

constexpr const char* kRomExtensions = ".vhx";
constexpr const char* kRomPathFile = "rom-path.txt";

// Tells whether a file can be opened, retrying when a signal interrupts the call. A file that
// exists but may not be read also gives false, so a caller cannot take false as proof that the
// path is free.
bool can_open_for_reading(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// "%s%s" into a path buffer; false when the result would exceed the path limit.
bool join(char (&out)[ORVANE_ROM_PATH_MAX + 1], const char* a, const char* b) {
    size_t la = std::strlen(a), lb = std::strlen(b);
    // The terminator is not counted, as the buffer has one extra byte for it; the copy of lb + 1
    // bytes below brings it along.
    if (la + lb > ORVANE_ROM_PATH_MAX) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb + 1);
    return true;
}

// The data directory plus a file name, within the path limit and not empty.
bool data_file_path(const char* file_name, char (&out)[ORVANE_ROM_PATH_MAX + 1]) {
    if (file_name == nullptr) return false;
    char* directory = orvane_data_directory();
    if (directory == nullptr) return false;
    // No separator is inserted, so the directory text must already end in one.
    bool ok = join(out, directory, file_name) && out[0] != '\0';
    SDL_free(directory);
    return ok;
}

}  // namespace

// Reads the file and unpacks it if it is a ZIP. On 1 the caller owns *out_bytes and releases it
// with free; on 0 both outputs are empty. The limit applies to the file itself and again to the
// entry inside an archive.
int orvane_rom_read(const char* path, const char* extensions, size_t limit, uint8_t** out_bytes, size_t* out_size,
                    char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (out_bytes == nullptr || out_size == nullptr) return 0;
    *out_bytes = nullptr;
    *out_size = 0;
    const char* shown = path != nullptr ? path : "(null)";
    uint8_t* bytes = nullptr;
    size_t size = 0;
    switch (orvane_file_read_bounded(path, limit, &bytes, &size)) {
        case ORVANE_FILE_READ_OK: break;
        case ORVANE_FILE_READ_CANNOT_OPEN:
        case ORVANE_FILE_READ_ABSENT: tova_message(message, message_size, "cannot open ROM %.400s", shown); return 0;
        case ORVANE_FILE_READ_TOO_LARGE: tova_message(message, message_size, "ROM %.400s is too large", shown); return 0;
        default: tova_message(message, message_size, "cannot read ROM %.400s", shown); return 0;
    }
    // Anything without a ZIP signature is passed on as it is, ownership included; checking the
    // contents is left to the converter.
    if (!tova_rom_zip_detect(bytes, size)) {
        *out_bytes = bytes;
        *out_size = size;
        return 1;
    }
    // The extracted dump is a separate allocation, so the archive is freed whether or not this
    // succeeds.
    int ok = tova_rom_zip_extract(bytes, size, extensions, limit, out_bytes, out_size, message, message_size);
    std::free(bytes);
    return ok;
}

int orvane_rom_import_file_with(const char* rom_path, const char* pack_path, orvane_rom_convert_fn convert, FILE* out,
                                char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    if (pack_path == nullptr || pack_path[0] == '\0' || convert == nullptr) {
        tova_message(message, message_size, "cannot write pack %.400s", pack_path != nullptr ? pack_path : "(null)");
        return 0;
    }
    // An early check that spares a whole conversion when the pack is already there. The no-replace
    // flag at the write below still decides, as a file may appear in between.
    if (can_open_for_reading(pack_path)) {
        tova_message(message, message_size, "output already exists: %.400s (remove it to import again)", pack_path);
        return 0;
    }

    uint8_t* rom = nullptr;
    size_t rom_size = 0;
    if (!orvane_rom_read(rom_path, kRomExtensions, ORVANE_ROM_READ_LIMIT, &rom, &rom_size, message, message_size))
        return 0;
    tova_rom_import_result result{};
    // A converter returns 1, 0 or -1, and both 0 and -1 end the import with the converter's own
    // message left in place.
    int converted = convert(rom, rom_size, &result, message, message_size);
    std::free(rom);
    if (converted != 1) {
        tova_rom_import_free(&result);
        return 0;
    }

    char temp[ORVANE_ROM_PATH_MAX + 1];
    // The suffix takes 10 characters, so a pack path must be at least that much shorter than
    // ORVANE_ROM_PATH_MAX.
    if (!join(temp, pack_path, ".importing")) {
        tova_rom_import_free(&result);
        tova_message(message, message_size, "pack path too long");
        return 0;
    }
    // A temporary left by an interrupted import is stale: remove it, then create ours
    // exclusively. The rename never replaces a pack, even one that appeared meanwhile.
    ::unlink(temp);
    orvane_atomic_write_status written =
        orvane_atomic_write(pack_path, temp, result.bytes, size_t(result.size),
                            ORVANE_ATOMIC_WRITE_EXCLUSIVE | ORVANE_ATOMIC_WRITE_NO_REPLACE);
    char digest[65];
    // The digest text and the section count are taken before the record is freed, because freeing
    // zeroes it; the final output line needs both.
    tova_hex(result.pack_sha256, sizeof result.pack_sha256, digest);
    size_t sections = size_t(result.section_count);
    tova_rom_import_free(&result);
    if (written != ORVANE_ATOMIC_WRITE_OK) {
        tova_message(message, message_size, "cannot write pack %.400s", pack_path);
        return 0;
    }
    std::fprintf(out, "pack=%s sections=%zu pack_sha256=%s\n", pack_path, sections, digest);
    std::fflush(out);
    return 1;
}

int orvane_rom_import_file(const char* rom_path, const char* pack_path, char* message, size_t message_size) {
    return orvane_rom_import_file_with(rom_path, pack_path, tova_rom_import, stdout, message, message_size);
}

// Stops after the conversion and writes no file. On 1 the caller owns the result and releases it
// with tova_rom_import_free.
int orvane_rom_import_title_presentation_read(const char* rom_path, tova_rom_import_result* result, char* message,
                                              size_t message_size) {
    if (result == nullptr) return 0;
    *result = tova_rom_import_result{};
    uint8_t* rom = nullptr;
    size_t rom_size = 0;
    if (!orvane_rom_read(rom_path, kRomExtensions, ORVANE_ROM_READ_LIMIT, &rom, &rom_size, message, message_size))
        return 0;
    int done = tova_rom_import_title_presentation(rom, rom_size, result, message, message_size);
    std::free(rom);
    return done;
}

// Stores the path in absolute form, so that it still works when the program is later started from
// another directory.
int orvane_store_rom_path_as(const char* file_name, const char* rom_path) {
    if (rom_path == nullptr || rom_path[0] == '\0') return 0;
    char absolute[ORVANE_ROM_PATH_MAX + 1];
    // Kept unchanged are content URIs, paths starting with a slash or backslash, and drive paths
    // such as "C:\dumps". Looking at rom_path[1] is fine because the empty string was refused
    // above.
    bool keep = std::strncmp(rom_path, "content://", 10) == 0 || rom_path[0] == '/' || rom_path[0] == '\\' ||
                rom_path[1] == ':';
    if (keep) {
        if (!join(absolute, rom_path, "")) return 0;
    } else {
        // SDL returns the current directory with a trailing separator, so "/games/" and
        // "dumps/a.vhx" join to "/games/dumps/a.vhx".
        char* current = SDL_GetCurrentDirectory();
        if (current == nullptr) return 0;
        bool joined = join(absolute, current, rom_path);
        SDL_free(current);
        if (!joined) return 0;
    }
    char file[ORVANE_ROM_PATH_MAX + 1];
    if (!data_file_path(file_name, file)) return 0;
    // A small remembered setting, but one a kill must not leave empty: the old path or the new one.
    return orvane_atomic_write_tmp(file, absolute, std::strlen(absolute)) == ORVANE_ATOMIC_WRITE_OK ? 1 : 0;
}

int orvane_store_rom_path(const char* rom_path) {
    return orvane_store_rom_path_as(kRomPathFile, rom_path);
}

// Returns 1 with the whole path, or 0 with an empty buffer. The bytes are used exactly as stored,
// with no newline trimmed, which matches what orvane_store_rom_path_as writes.
int orvane_stored_rom_path_as(const char* file_name, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    buffer[0] = '\0';
    char file[ORVANE_ROM_PATH_MAX + 1];
    if (!data_file_path(file_name, file)) return 0;
    // Through the bounded reader: a FIFO planted there would block a plain open for ever. One
    // byte past the room tells a path that does not fit whole, and a cut path names some other
    // file.
    uint8_t* bytes = nullptr;
    size_t got = 0;
    orvane_file_read_status status = orvane_file_read_bounded(file, capacity, &bytes, &got);
    if (status == ORVANE_FILE_READ_CANNOT_OPEN) {
        std::fprintf(stderr, "no remembered ROM: %s\n", SDL_GetError());
        return 0;
    }
    if (status == ORVANE_FILE_READ_READ_ERROR || status == ORVANE_FILE_READ_OUT_OF_MEMORY) {
        std::fprintf(stderr, "no remembered ROM: cannot read %s\n", file);
        return 0;
    }
    // Covers the remaining results, an absent or too large file, and gives no message: having no
    // remembered path yet is normal.
    if (status != ORVANE_FILE_READ_OK) return 0;
    // With capacity 16, a 15-byte path fits with its terminator, while 16 bytes are read but
    // refused. An embedded zero byte is refused because it would cut the path short for the
    // reader.
    const bool fits = got != 0 && got < capacity && std::memchr(bytes, '\0', got) == nullptr;
    if (fits) {
        std::memcpy(buffer, bytes, got);
        buffer[got] = '\0';
    }
    std::free(bytes);
    return fits ? 1 : 0;
}

int orvane_stored_rom_path(char* buffer, size_t capacity) {
    return orvane_stored_rom_path_as(kRomPathFile, buffer, capacity);
}

// Returns -1 when the arguments are not an import command, so the caller can carry on; otherwise 0
// for done, 1 for a failed import and 2 for unusable arguments.
int orvane_rom_import_command_with(int argc, char** argv, orvane_rom_convert_fn convert, FILE* out, FILE* err) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr || std::strcmp(argv[1], "--import") != 0) return -1;
    if (argc != 3 && argc != 4) {
        std::fprintf(err, "usage: %s --import ROM [PACK]\n", argv[0] != nullptr ? argv[0] : "tova");
        return 2;
    }
    const char* rom = argv[2];
    // A dump's path is remembered whole or not at all: a longer one is refused up front.
    if (std::strlen(rom) > ORVANE_ROM_PATH_MAX) {
        std::fprintf(err, "ROM path too long\n");
        return 2;
    }
    // Decides both where the pack goes and, after a successful import, whether the cartridge path
    // is remembered.
    const bool pack_given = argc == 4;
    char pack[ORVANE_ROM_PATH_MAX + 1];
    if (pack_given) {
        // A longer path would have to be cut, and a cut path names some other file.
        if (!join(pack, argv[3], "")) {
            std::fprintf(err, "pack path too long\n");
            return 2;
        }
    } else {
        char* directory = orvane_data_directory();
        if (directory == nullptr) {
            std::fprintf(err, "no data directory; pass PACK explicitly\n");
            return 2;
        }
        bool joined = join(pack, directory, "game.pack");
        SDL_free(directory);
        if (!joined) return 2;
    }
    char message[512];
    if (!orvane_rom_import_file_with(rom, pack, convert, out, message, sizeof message)) {
        std::fprintf(err, "import failed: %s\n", message);
        return 1;
    }
    // Only the default pack is the one the game starts from; remembering is best effort.
    if (!pack_given) orvane_store_rom_path(rom);
    return 0;
}

int orvane_rom_import_command(int argc, char** argv) {
    return orvane_rom_import_command_with(argc, argv, tova_rom_import, stdout, stderr);
}
