// The workshop's one meeting point with the 3D course host.
#include <cstdio>
#include <cstring>

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include "base/sha.h"
#include "host3d/course_host.h"
#include "import/data_directory.h"
#include "platform/menu_input.h"
#include "workshop/course_editor_host_internal.h"

namespace workshop {

// The driver of a test drive: the first base character.
constexpr uint32_t kTestDriver = 1;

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

// A single-player Time Trial over the composed view with the records in test_drive_folder():
// the selector is shown and two driving ticks (none, then A) start the workshop course. The
// records are keyed by the packed course itself, so an edited course never meets the ghost of
// an older one. Any failure leaves no host behind.
orvane_course_3d_host* test_drive_start(course_editor_host* host, const orvane_asset_pack* composed,
                                        void* shell_data) {
    if (!host || !composed || !host->test_pack) return nullptr;
    char folder[1024];
    if (!test_drive_folder(folder, sizeof folder)) return nullptr;
    char message[256] = {};
    orvane_course_3d_host* drive = orvane_course_3d_host_create(composed, message, sizeof message);
    if (!drive) {
        if (message[0]) std::fprintf(stderr, "%s\n", message);
        return nullptr;
    }
    uint8_t digest[32];
    tova_sha256(host->test_pack, host->test_pack_size, digest);
    const orvane_course_3d_local_input none{};
    if (!orvane_course_3d_host_configure(drive, digest, kTestDriver, folder,
                                         static_cast<const orvane_settings*>(shell_data)) ||
        !orvane_course_3d_host_show(drive)) {
        orvane_course_3d_host_close(drive);
        return nullptr;
    }
    orvane_course_3d_host_tick_driving(drive, none, 0);
    orvane_course_3d_host_tick_driving(drive, none, ORVANE_BUTTON_A);
    if (!orvane_course_3d_host_driving(drive)) {
        orvane_course_3d_host_close(drive);
        return nullptr;
    }
    return drive;
}

void test_drive_close(orvane_course_3d_host* drive) { orvane_course_3d_host_close(drive); }

}  // namespace workshop
