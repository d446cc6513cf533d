// Writes fixture.pack, the synthetic game pack of the tests (see support/fixture_pack.h).
// usage: fixture_pack PATH
#include <cstdio>

#include "support/fixture_pack.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s PATH\n", argc > 0 ? argv[0] : "fixture_pack");
        return 2;
    }
    const int status = fixture_pack_write(argv[1]);
    if (status != 0) {
        std::fprintf(stderr, "cannot write %s (atomic write status %d)\n", argv[1], status);
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
