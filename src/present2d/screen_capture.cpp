/*
 * Turns finished software frames into PPM files in folders named by environment variables. The
 * drift, air and hop functions only build a name from race state and pass it to
 * orvane_screen_capture, which checks a shared registry, writes the file and then records the
 * name. Motion capture bypasses that registry and selects its frames by tick number alone. The
 * registry grows on demand and is freed at exit or by an explicit reset, after which it can fill
 * again.
 */
#include "present2d/screen_capture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kNameSlot = 24;  // 23 bytes and the terminating NUL
constexpr size_t kFirstCapacity = 64;
constexpr size_t kPathMax = 4095;

// The first count slots hold NUL-terminated names, and count never exceeds capacity. Static zero
// initialisation is the valid empty state, with null names and zero capacity.
struct capture_registry {
    char (*names)[kNameSlot];
    size_t count;
    size_t capacity;
    bool exit_handler_registered;
};

capture_registry g_registry;

// An empty variable counts as unset; otherwise "%s/%s.ppm" would yield a path starting at the root
// directory.
const char* folder_of(const char* variable) {
    const char* folder = std::getenv(variable);
    return folder != nullptr && folder[0] != '\0' ? folder : nullptr;
}

bool registered(const char* name) {
    for (size_t i = 0; i < g_registry.count; ++i)
        if (std::strcmp(g_registry.names[i], name) == 0) return true;
    return false;
}

void reset_at_exit() { orvane_screen_capture_reset(); }

// Room for one more name; the old contents stay when growing fails.
bool make_room(const char* name) {
    if (g_registry.count < g_registry.capacity) return true;
    const size_t capacity = g_registry.capacity == 0 ? kFirstCapacity : g_registry.capacity * 2;
    // The first test catches a doubling that wrapped, the second a byte size that would wrap in
    // the multiplication below.
    if (capacity < g_registry.capacity || capacity > SIZE_MAX / kNameSlot) {
        std::fprintf(stderr, "screen capture registry size overflow at %s\n", name);
        return false;
    }
    // With names still null, realloc acts as malloc, so the first 64 slots (1536 bytes) need no
    // separate path.
    void* grown = std::realloc(g_registry.names, capacity * kNameSlot);
    if (grown == nullptr) {
        std::fprintf(stderr, "screen capture registry allocation failed at %s\n", name);
        return false;
    }
    g_registry.names = static_cast<char(*)[kNameSlot]>(grown);
    g_registry.capacity = capacity;
    return true;
}

}  // namespace

int orvane_screen_capture(const orvane_software_frame* frame, const char* name) {
    const char* folder = folder_of("TOVA_SCREEN_DIR");
    if (folder == nullptr || frame == nullptr || name == nullptr) return 1;
    if (std::strlen(name) >= kNameSlot) return 1;
    if (registered(name)) return 1;
    // The flag survives a reset, so the handler is registered once per process however often the
    // registry is emptied.
    if (!g_registry.exit_handler_registered) {
        if (std::atexit(reset_at_exit) != 0) {
            std::fprintf(stderr, "screen capture cleanup registration failed at %s\n", name);
            return 0;
        }
        g_registry.exit_handler_registered = true;
    }
    // Room is secured before the file is written, so recording the name afterwards cannot fail.
    if (!make_room(name)) return 0;
    char path[kPathMax + 1];
    // snprintf returns the full length even when it truncates, so a result above 4095 means a cut
    // path, which must not be opened.
    const int length = std::snprintf(path, sizeof path, "%s/%s.ppm", folder, name);
    if (length < 0 || static_cast<size_t>(length) > kPathMax) return 0;
    if (!orvane_software_frame_write_ppm(frame, path)) return 0;
    // The length check at the top guarantees that the name and its NUL fit the 24-byte slot.
    std::memcpy(g_registry.names[g_registry.count], name, std::strlen(name) + 1);
    ++g_registry.count;
    std::printf("Screen capture: %s\n", name);
    std::fflush(stdout);
    return 1;
}

void orvane_screen_capture_reset() {
    std::free(g_registry.names);
    // Null names and zero capacity make the next make_room start again from a fresh block.
    g_registry.names = nullptr;
    g_registry.count = 0;
    g_registry.capacity = 0;
}

int orvane_screen_capture_drift(const orvane_software_frame* frame, const char* prefix,
                                const orvane_modern_drift_state* drift) {
    // Tested before the arguments, so null pointers still return 1 while captures are off.
    if (folder_of("TOVA_SCREEN_DIR") == nullptr) return 1;
    if (prefix == nullptr || drift == nullptr) return 0;
    // The record's byte 4 is the charge tier and byte 7 the tier of the boost last applied.
    const unsigned charge = drift->modern_charge_tier, boost = drift->modern_last_applied_tier;
    if (charge == 0 && boost == 0) return 1;
    char name[48];
    // An applied boost takes precedence: charge 2 with boost 1 gives "<prefix>-drift-boost-1". The
    // 48-byte buffer is wider than a registry slot; with a one-digit tier, a charge name leaves 8
    // bytes for the prefix before orvane_screen_capture skips it.
    const int length = std::snprintf(name, sizeof name, "%s-drift-%s-%u", prefix, boost != 0 ? "boost" : "charge",
                                     boost != 0 ? boost : charge);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name) return 0;
    return orvane_screen_capture(frame, name);
}

int orvane_screen_capture_air(const orvane_software_frame* frame, const char* prefix,
                              const orvane_modern_air_state* air) {
    if (folder_of("TOVA_SCREEN_DIR") == nullptr) return 1;
    if (prefix == nullptr || air == nullptr) return 0;
    if (air->air_armed == 0 && air->air_tricked == 0 && air->air_last_applied == 0) return 1;
    // Several flags may be set at once; boost wins over trick, and trick over ready.
    const char* what = air->air_last_applied != 0 ? "boost" : air->air_tricked != 0 ? "trick"
                                                                                    : "ready";
    char name[48];
    const int length = std::snprintf(name, sizeof name, "%s-air-%s", prefix, what);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name) return 0;
    return orvane_screen_capture(frame, name);
}

int orvane_race_hop_capture(const orvane_software_frame* frame, const char* prefix, int32_t height_q16) {
    if (folder_of("TOVA_SCREEN_DIR") == nullptr) return 1;
    if (height_q16 < 1) return 1;
    if (prefix == nullptr) return 0;
    // Height is positive here, so the shift simply drops the fraction: 0x28000 (2.5) gives 2, and
    // anything from 1 to 0xFFFF gives 0.
    const unsigned whole = static_cast<unsigned>(height_q16 >> 16);
    char name[32];
    // Capping at 7 limits a prefix to eight names, hop-0 to hop-7.
    const int length = std::snprintf(name, sizeof name, "%s-hop-%u", prefix, whole < 7 ? whole : 7u);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name) return 0;
    return orvane_screen_capture(frame, name);
}

int orvane_race_motion_capture(const orvane_software_frame* frame, const char* prefix, uint32_t frame_number) {
    const char* folder = folder_of("TOVA_MOTION_DIR");
    // The range check also keeps frame_number - 512 within 0 to 15, so the unsigned subtraction
    // cannot wrap and two digits suffice.
    if (folder == nullptr || frame_number < 512 || frame_number > 527) return 1;
    if (frame == nullptr || prefix == nullptr) return 0;
    char path[kPathMax + 1];
    const int length =
        std::snprintf(path, sizeof path, "%s/%s-motion-%02u.ppm", folder, prefix, static_cast<unsigned>(frame_number - 512));
    if (length < 0 || static_cast<size_t>(length) > kPathMax) return 0;
    if (!orvane_software_frame_write_ppm(frame, path)) return 0;
    if (frame_number == 527) {
        std::printf("Race motion capture: %s frames=16 scale=%zu width=%zu\n", prefix,
                    orvane_software_frame_scale(frame), frame->width);
        std::fflush(stdout);
    }
    return 1;
}
