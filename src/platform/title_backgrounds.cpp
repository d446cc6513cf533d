/*
 * Keeps one checked companion pack in memory for a host, backed by a cache file in the data
 * directory. A load returns the pack already held, else reads the cache file, else imports from
 * the remembered ROM path. The dialog route goes from choose through repeated polls to the same
 * import, which converts, checks, saves and then swaps the pack in. Each host must be initialised
 * before use and closed at the end, because it owns both the pack bytes and a pending dialog.
 */
#include "platform/title_backgrounds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_stdinc.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "import/data_directory.h"
#include "import/rom_file.h"
#include "import/rom_identity.h"

namespace {

// The array holds nine bytes with its terminator; the stamp check compares the first eight.
constexpr char companion_magic[] = "TOVAWUI1";
constexpr char cache_file_name[] = "title-backgrounds.pack";
constexpr size_t path_capacity = 4096;

// Shared by all hosts in the process, not kept per host.
orvane_title_presentation_read_fn read_title = orvane_rom_import_title_presentation_read;

// The text goes through "%s" so that a percent sign in an importer's message is not taken as a
// format.
void set_notice(orvane_ui_background_host* host, const char* text) {
    tova_message(host->notice, sizeof host->notice, "%s", text);
}

// "%stitle-backgrounds.pack" in the data directory; false when there is none or it does not fit.
bool cache_path(char (&path)[path_capacity]) {
    char* directory = orvane_data_directory();
    if (!directory) return false;
    // Nothing is put between the two parts, so the directory must end in its own separator.
    // snprintf returns the length it needed, so 4095 characters is the longest path that fits and
    // 4096 counts as cut off.
    int length = std::snprintf(path, sizeof path, "%s%s", directory, cache_file_name);
    SDL_free(directory);
    return length >= 1 && static_cast<size_t>(length) < sizeof path;
}

// The view points into the bytes, so both are cleared together. The bytes must come from malloc,
// and a host without a pack passes through unharmed.
void drop_pack(orvane_ui_background_host* host) {
    std::free(host->pack_bytes);
    host->pack_bytes = nullptr;
    host->pack_size = 0;
    host->pack = orvane_asset_pack{};
}

// Nothing in the host changes until the new pack has been converted, checked and written, so a
// failure at an earlier step leaves the old pack in use.
int import_into(orvane_ui_background_host* host, const char* rom_path, char* message, size_t message_size) {
    char path[path_capacity];
    if (!rom_path || !rom_path[0] || !cache_path(path)) {
        tova_message(message, message_size, "Cannot locate title background cache");
        return 0;
    }
    tova_rom_import_result result{};
    if (read_title(rom_path, &result, message, message_size) != 1) {
        tova_rom_import_free(&result);
        return 0;
    }
    // The same check guards loading, so bytes it would refuse later never reach the cache file.
    orvane_asset_pack view{};
    if (!orvane_title_companion_valid(result.bytes, size_t(result.size), &view)) {
        tova_rom_import_free(&result);
        tova_message(message, message_size, "Invalid imported title backgrounds");
        return 0;
    }
    if (orvane_atomic_write_tmp(path, result.bytes, size_t(result.size)) != ORVANE_ATOMIC_WRITE_OK) {
        tova_rom_import_free(&result);
        tova_message(message, message_size, "Cannot save title background cache");
        return 0;
    }
    // Saved: the conversion's bytes become the host's pack (the view already points into them).
    drop_pack(host);
    // Ownership moves from the result to the host here, which is why this path does not free the
    // result.
    host->pack_bytes = result.bytes;
    host->pack_size = size_t(result.size);
    host->pack = view;
    host->load_attempted = 1;
    set_notice(host, "Title backgrounds ready");
    return 1;
}

}  // namespace

// The output view is written only on success, so a caller's view keeps its old value when the
// bytes are refused.
int orvane_title_companion_valid(const uint8_t* bytes, size_t size, orvane_asset_pack* pack_out) {
    if (!bytes || size > ORVANE_TITLE_COMPANION_MAX_SIZE) return 0;
    orvane_asset_pack view{};
    if (orvane_asset_pack_open(bytes, size, &view) != 0) return 0;
    orvane_asset_pack_section stamp{};
    if (orvane_asset_pack_find_section(&view, ORVANE_TITLE_COMPANION_KIND, ORVANE_TITLE_COMPANION_ID, &stamp) != 0)
        return 0;
    // The exact size is settled before the fields are read: 8 bytes of magic, 4 of format and 20
    // of digest make 32.
    if (stamp.version != ORVANE_TITLE_COMPANION_VERSION || stamp.size != ORVANE_TITLE_COMPANION_STAMP_SIZE ||
        !stamp.data)
        return 0;
    if (std::memcmp(stamp.data, companion_magic, 8) != 0 || orvane_le32(stamp.data + 8) != ORVANE_TITLE_COMPANION_FORMAT)
        return 0;
    // Made from the one supported release only: the same digest the importer requires.
    if (std::memcmp(stamp.data + 12, TOVA_SUPPORTED_ROM_SHA1_BYTES.data(), 20) != 0) return 0;
    if (pack_out) *pack_out = view;
    return 1;
}

void orvane_ui_background_host_init(orvane_ui_background_host* host) {
    if (host) *host = orvane_ui_background_host{};
}

// The returned pointer is to the host's own view. A later import or close changes that view and
// frees the bytes behind it, so section data taken from it must not be kept across those calls.
const orvane_asset_pack* orvane_ui_background_host_load(orvane_ui_background_host* host) {
    if (!host) return nullptr;
    // Tested before the attempt flag, so a pack imported after a failed load is still found.
    if (host->pack_bytes) return &host->pack;
    if (host->load_attempted) return nullptr;
    host->load_attempted = 1;

    char path[path_capacity];
    if (cache_path(path)) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        orvane_asset_pack view{};
        if (orvane_file_read_bounded(path, ORVANE_TITLE_COMPANION_MAX_SIZE, &bytes, &size) == ORVANE_FILE_READ_OK &&
            orvane_title_companion_valid(bytes, size, &view)) {
            host->pack_bytes = bytes;
            host->pack_size = size;
            host->pack = view;
            return &host->pack;
        }
        // Frees a file that was read but refused; the pointer starts null, so there may be nothing
        // to free.
        std::free(bytes);
    }
    char rom[path_capacity];
    if (orvane_stored_rom_path(rom, sizeof rom) && orvane_ui_background_host_import(host, rom, nullptr, 0))
        return &host->pack;
    // Replaces the notice that the failed import has just set.
    set_notice(host, "Choose your ROM to prepare title backgrounds");
    return nullptr;
}

int orvane_ui_background_host_import(orvane_ui_background_host* host, const char* rom_path, char* message,
                                     size_t message_size) {
    // With a local buffer standing in, the reason for a failure still reaches the notice when the
    // caller wants no message.
    char internal[256];
    if (!message || message_size == 0) {
        message = internal;
        message_size = sizeof internal;
    }
    message[0] = '\0';
    if (!host) {
        tova_message(message, message_size, "Cannot locate title background cache");
        return 0;
    }
    int done = import_into(host, rom_path, message, message_size);
    if (!done) set_notice(host, message);
    return done;
}

const char* orvane_ui_background_host_notice(const orvane_ui_background_host* host) {
    return host ? host->notice : "";
}

int orvane_ui_background_host_choose(orvane_ui_background_host* host, SDL_Window* window) {
    if (!host || host->dialog) return 0;
    host->dialog = orvane_file_dialog_choose(window, "Pelmo Vista ROM", "vhx");
    if (!host->dialog) return 0;
    set_notice(host, "Choose your Pelmo Vista ROM");
    return 1;
}

int orvane_ui_background_host_poll(orvane_ui_background_host* host) {
    if (!host || !host->dialog) return 0;
    char rom[ORVANE_FILE_DIALOG_PATH_CAPACITY];
    int state = orvane_file_dialog_poll(host->dialog, rom, sizeof rom);
    if (state == ORVANE_FILE_DIALOG_PENDING) return 0;
    // Our reference goes; the dialog's side may already have dropped its own.
    orvane_file_dialog_free(host->dialog);
    // Cleared before the import, so each dialog's outcome is reported once and a new one can be
    // opened afterwards.
    host->dialog = nullptr;
    if (state == ORVANE_FILE_DIALOG_CANCELLED) {
        set_notice(host, "ROM selection cancelled");
        return 0;
    }
    if (state != ORVANE_FILE_DIALOG_CHOSEN) {
        set_notice(host, "ROM selection failed");
        return -1;
    }
    return orvane_ui_background_host_import(host, rom, nullptr, 0) ? 1 : -1;
}

// The attempt flag is reset too, so a load after this looks at the disk again.
void orvane_ui_background_host_close(orvane_ui_background_host* host) {
    if (!host) return;
    orvane_file_dialog_free(host->dialog);
    drop_pack(host);
    *host = orvane_ui_background_host{};
}

void orvane_ui_background_host_use_reader(orvane_title_presentation_read_fn read) {
    read_title = read ? read : orvane_rom_import_title_presentation_read;
}
