// Checks the 3D content of a pack: every course, catalog row, texture, profile and item rules.
// usage: course3d_check PACK [COURSE]
// Prints "3D pack check: PASS sections=%u courses=%u" and exits 0; a failing check prints the
// validation line on stderr and exits 1; a file that cannot be read or opened as a pack exits 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_read.h"
#include "course3d_format/course_3d.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PACK [COURSE]\n", argc > 0 ? argv[0] : "course3d_check");
        return 2;
    }
    uint32_t course_id = 0;
    if (argc == 3) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(argv[2], &end, 10);
        if (!end || *end || argv[2][0] == '\0' || v == 0 || v > 0xFFFFFFFEul) {
            std::fprintf(stderr, "invalid course id: %s\n", argv[2]);
            return 2;
        }
        course_id = static_cast<uint32_t>(v);
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const int read = orvane_file_read_bounded(argv[1], size_t{1} << 30, &bytes, &size);
    if (read != ORVANE_FILE_READ_OK) {
        std::fprintf(stderr, "cannot read %s (status %d)\n", argv[1], read);
        return 2;
    }
    orvane_asset_pack pack;
    const int opened = orvane_asset_pack_open(bytes, size, &pack);
    if (opened != ORVANE_ASSET_PACK_OK) {
        std::fprintf(stderr, "not a pack: %s (%s)\n", argv[1], orvane_asset_pack_status_name(opened));
        std::free(bytes);
        return 2;
    }
    char message[512] = "";
    int ok = orvane_course_3d_validate_pack(&pack, message, sizeof message);
    if (ok && course_id != 0) {
        orvane_course_3d course;
        ok = orvane_course_3d_open(&pack, course_id, &course, message, sizeof message);
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", message);
        std::free(bytes);
        return 1;
    }
    uint32_t courses = 0;
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s;
        if (orvane_asset_pack_section_at(&pack, i, &s) == ORVANE_ASSET_PACK_OK && s.kind == ORVANE_KIND_COURSE_MODEL_3D)
            ++courses;
    }
    std::printf("3D pack check: PASS sections=%u courses=%u\n", pack.section_count, courses);
    std::free(bytes);
    return 0;
}
