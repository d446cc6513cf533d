// mod_zip OUT.zip NAME=TEXT...: writes a stored ZIP whose entries hold the given texts, for the
// scripts that hand the real binary a mod archive. Exit 0, or 1 with a line on stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/zip_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mod_zip OUT.zip NAME=TEXT...\n");
        return 1;
    }
    std::vector<zip_writer_entry> entries;
    for (int i = 2; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals) {
            std::fprintf(stderr, "mod_zip: %s is not NAME=TEXT\n", argv[i]);
            return 1;
        }
        entries.push_back(zip_file(std::string(argv[i], size_t(equals - argv[i])),
                                   std::vector<uint8_t>(equals + 1, equals + std::strlen(equals))));
    }
    const std::vector<uint8_t> bytes = zip_write(entries);
    std::FILE* out = std::fopen(argv[1], "wb");
    const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0) return 1;
    if (!written) {
        std::fprintf(stderr, "mod_zip: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
