// Writes the synthetic Ferrow or Tundrel cartridge to DUMP and installs it in MODS_DIR as the game
// import's content mod ("ferrow-content" or "tundrel-content": content.pack and mod.json) through
// the file import, with the importers' test entries expecting the image's own digest. Prints the
// import's summary line; the import's failure line and exit code 1 otherwise.
// usage: imported_mods ferrow|tundrel DUMP MODS_DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/sha.h"
#include "import_ferrow/frrw_import.h"
#include "import_game/game_import.h"
#include "import_tundrel/tndl_import.h"
#include "support/ferrow_cartridge.h"
#include "support/ferrow_content.h"
#include "support/tundrel_courses.h"

namespace {

std::string expected;

int ferrow_expecting(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_frrw_import_summary* summary, char* message,
                     size_t message_size) {
    return frrw_import_expecting(rom, size, expected.c_str(), RI_CONTENT_MEMORY_LIMIT, progress, user, result, summary,
                                 message, message_size);
}

int tundrel_expecting(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                      tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                      size_t message_size) {
    return tndl_import_expecting(rom, size, expected.c_str(), progress, user, result, summary, message, message_size);
}

}  // namespace

int main(int argc, char** argv) {
    const bool ferrow = argc == 4 && std::strcmp(argv[1], "ferrow") == 0;
    if (argc != 4 || (!ferrow && std::strcmp(argv[1], "tundrel") != 0)) {
        std::fprintf(stderr, "usage: %s ferrow|tundrel DUMP MODS_DIR\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> image;
    if (ferrow) {
        image = ferrow_whole_cartridge();
        expected = ferrow_image_digest(image);
    } else {
        image = tundrel_twenty_courses().bytes;
        uint8_t digest[20];
        char hex[41];
        tova_sha1(image.data(), image.size(), digest);
        tova_hex(digest, sizeof digest, hex);
        expected = hex;
    }
    FILE* dump = std::fopen(argv[2], "wb");
    if (dump == nullptr) return 1;
    const bool written = std::fwrite(image.data(), 1, image.size(), dump) == image.size();
    if (std::fclose(dump) != 0 || !written) return 1;

    const orvane_game_converters converters{ferrow_expecting, tundrel_expecting};
    orvane_game_import_outcome outcome{};
    char message[ORVANE_GAME_IMPORT_MESSAGE_SIZE] = "";
    if (orvane_game_import_file_with(argv[2], argv[3], &converters, nullptr, nullptr, &outcome, message,
                                     sizeof message) != 1) {
        std::fprintf(stderr, "import failed: %s\n", message);
        return 1;
    }
    orvane_game_import_summary(&outcome, message);
    std::printf("%s\n", message);
    return 0;
}
