// Writes a synthetic Ferrow (US) cartridge with the files an import's inventory reads: the
// image the real binary's --import-game is tried on.
// usage: ferrow_image OUT
#include <cstdio>
#include <vector>

#include "support/ferrow_cartridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> image = ferrow_cartridge(ferrow_inventory_files(ferrow_content_default()));
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
