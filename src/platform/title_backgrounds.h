// The title-background cache host. The wide menu backgrounds are drawn from the base game's
// title artwork, kept apart from game.pack in a companion pack, "title-backgrounds.pack", in
// the data directory. The host loads it on first use; when it is missing or unusable it
// rebuilds it from the remembered cartridge dump, or lets the player choose the dump through a
// file dialog. A short notice tells the settings page what happened.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_video.h>

#include "platform/file_dialogs.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"

// The companion stamp: section kind 15, content id 133631, version 1, 32 bytes: "TOVAWUI1",
// format 1 (32-bit), and the SHA-1 of the cartridge dump it was made from.
constexpr uint32_t ORVANE_TITLE_COMPANION_KIND = 15;
constexpr uint32_t ORVANE_TITLE_COMPANION_ID = 133631;
constexpr uint32_t ORVANE_TITLE_COMPANION_VERSION = 1;
constexpr uint32_t ORVANE_TITLE_COMPANION_FORMAT = 1;
constexpr size_t ORVANE_TITLE_COMPANION_STAMP_SIZE = 32;
// Largest companion pack.
constexpr size_t ORVANE_TITLE_COMPANION_MAX_SIZE = 8388608;

struct orvane_ui_background_host {
    uint8_t* pack_bytes;  // owned; at most 8 MiB
    size_t pack_size;
    orvane_asset_pack pack;      // valid while pack_bytes are held
    orvane_file_dialog* dialog;  // a pending ROM dialog, or none
    int load_attempted;          // later loads do not touch the disk again
    char notice[256];
};

void orvane_ui_background_host_init(orvane_ui_background_host* host);

// The companion pack's view, loading (or rebuilding) it on the first call; null when none.
const orvane_asset_pack* orvane_ui_background_host_load(orvane_ui_background_host* host);

// Builds the companion pack from a ROM and saves it: 1, else 0 with the message (also the
// notice). Without a message buffer an internal one is used. The old pack stays on failure.
int orvane_ui_background_host_import(orvane_ui_background_host* host, const char* rom_path, char* message,
                                     size_t message_size);

// The notice for the settings page; empty for no host.
const char* orvane_ui_background_host_notice(const orvane_ui_background_host* host);

// Opens the ROM dialog: 1, or 0 without a host, with a request already pending, or when the
// request cannot be had.
int orvane_ui_background_host_choose(orvane_ui_background_host* host, SDL_Window* window);

// 0 while nothing is pending or the dialog is open, and after a cancel; 1 when the chosen ROM
// was imported; -1 after a failed dialog or a failed import.
int orvane_ui_background_host_poll(orvane_ui_background_host* host);

// Drops a pending request, frees the pack and zeroes the host.
void orvane_ui_background_host_close(orvane_ui_background_host* host);

// 1 when the bytes are a usable companion pack made from the supported release (its view in
// *pack_out when given), else 0.
int orvane_title_companion_valid(const uint8_t* bytes, size_t size, orvane_asset_pack* pack_out);

// ---- Test seam: the title conversion (reads the ROM and builds the companion pack in
// memory). The program always uses orvane_rom_import_title_presentation_read. ----
using orvane_title_presentation_read_fn = int (*)(const char* rom_path, tova_rom_import_result* result,
                                                  char* message, size_t message_size);
// Null restores the importer's.
void orvane_ui_background_host_use_reader(orvane_title_presentation_read_fn read);
