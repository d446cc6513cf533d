// The workshop's one meeting point with the 3D course host.
#include <cstdio>
#include <cstring>

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include "import/data_directory.h"
#include "workshop/course_editor_host_internal.h"

namespace workshop {

int test_drive_folder(char* out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    char* data = orvane_data_directory();
    if (!data) return 0;
    const int n = std::snprintf(out, out_size, "%seditor-test", data);
    SDL_free(data);
    if (n <= 0 || static_cast<size_t>(n) >= out_size || !SDL_CreateDirectory(out)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// The 3D course host is not part of this build: a test drive cannot start. Once it is, this
// creates it over the composed view, configures a single-player Time Trial keeping its records
// in test_drive_folder(), shows its course selector and drives two ticks (none, then A).
orvane_course_3d_host* test_drive_start(course_editor_host* host, const orvane_asset_pack* composed,
                                        void* shell_data) {
    (void)host;
    (void)composed;
    (void)shell_data;
    std::fprintf(stderr, "3D course host is not available in this build\n");
    return nullptr;
}

void test_drive_close(orvane_course_3d_host* drive) { (void)drive; }

}  // namespace workshop
