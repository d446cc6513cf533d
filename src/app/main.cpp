#include <cstdio>

#include "import/rom_file.h"

int main(int argc, char** argv) {
    // Each command handler answers -1 when the command line is not its own.
    int code = orvane_rom_import_command(argc, argv);
    if (code >= 0) return code;
    std::fprintf(stderr, "usage: %s --import ROM [PACK]\n", argc > 0 && argv[0] ? argv[0] : "tova");
    return 2;
}
