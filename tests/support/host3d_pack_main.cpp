// Writes host3d.pack, the 3D course host's pack (see support/host3d_pack.h); with
// --no-voice-donor the variant whose driver 1 has no voice donor.
// usage: host3d_pack OUT [--no-voice-donor]
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/host3d_pack.h"

int main(int argc, char** argv) {
    const bool voiceless = argc == 3 && std::strcmp(argv[2], "--no-voice-donor") == 0;
    if ((argc != 2 && !voiceless) || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s OUT [--no-voice-donor]\n", argc > 0 ? argv[0] : "host3d_pack");
        return 2;
    }
    try {
        const int status = host3d_pack_write(argv[1], voiceless);
        if (status != 0) {
            std::fprintf(stderr, "cannot write %s (atomic write status %d)\n", argv[1], status);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
