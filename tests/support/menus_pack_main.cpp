// Writes menus.pack, the synthetic game pack of the menu tests (see support/menus_pack.h).
// usage: menus_pack PATH
#include <cstdio>

#include "support/menus_pack.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s PATH\n", argc > 0 ? argv[0] : "menus_pack");
        return 2;
    }
    const int status = menus_pack_write(argv[1]);
    if (status != 0) {
        std::fprintf(stderr, "cannot write %s (atomic write status %d)\n", argv[1], status);
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
