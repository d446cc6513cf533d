// Writes synthetic.pack, the full synthetic import of every converter group (see
// support/synthetic_pack.h).
// usage: synthetic_pack PATH
#include <cstdio>

#include "support/synthetic_pack.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s PATH\n", argc > 0 ? argv[0] : "synthetic_pack");
        return 2;
    }
    if (synthetic_pack_write(argv[1]) != 0) return 1;
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
