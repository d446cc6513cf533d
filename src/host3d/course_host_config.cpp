// Race configuration and launch: the roster, the configured mode and players, the launch of an
// installed course as a race or a free-camera preview, and the host's failure line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

namespace host3d {

// A mode without a case takes the caller's word: trial_file_error passes "TT", so a Time Trial
// failure reads "mode=TT".
const char* mode_line_name(uint32_t mode, const char* other) {
    switch (mode) {
        case ORVANE_MESH_MODE_GP: return "GP";
        case ORVANE_MESH_MODE_QUICK: return "Quick";
        case ORVANE_MESH_MODE_VS: return "VS";
        case ORVANE_MESH_MODE_BATTLE: return "Battle";
        default: return other;
    }
}

namespace {

// The fields a configuration replaces, kept so that a refused one leaves the host as it was.
struct configuration {
    uint8_t content_digest[32];
    uint32_t mode, local_count, racer_count, engine_class, driver;
    uint32_t drivers[ORVANE_COURSE_3D_HOST_RACERS];
    uint8_t gp_results, gp_podium, configured;
    orvane_course_3d_karts karts;
    uint64_t selected;
    char data_dir[ORVANE_COURSE_3D_HOST_PATH];
    orvane_settings settings;
};

// Runs before configure_race closes or changes anything. A further field that configure_race
// replaces has to be added to the struct, here and in restore, or a refusal would leave its new
// value behind.
void save(const orvane_course_3d_host* h, configuration* c) {
    std::memcpy(c->content_digest, h->content_digest, sizeof c->content_digest);
    c->mode = h->mode;
    c->local_count = h->local_count;
    c->racer_count = h->racer_count;
    c->engine_class = h->engine_class;
    c->driver = h->driver;
    std::memcpy(c->drivers, h->drivers, sizeof c->drivers);
    c->gp_results = h->gp_results;
    c->gp_podium = h->gp_podium;
    c->configured = h->configured;
    c->karts = h->karts;
    c->selected = h->selected;
    std::memcpy(c->data_dir, h->data_dir, sizeof c->data_dir);
    c->settings = h->settings;
}

void restore(orvane_course_3d_host* h, const configuration* c) {
    std::memcpy(h->content_digest, c->content_digest, sizeof h->content_digest);
    h->mode = c->mode;
    h->local_count = c->local_count;
    h->racer_count = c->racer_count;
    h->engine_class = c->engine_class;
    h->driver = c->driver;
    std::memcpy(h->drivers, c->drivers, sizeof h->drivers);
    h->gp_results = c->gp_results;
    h->gp_podium = c->gp_podium;
    h->configured = c->configured;
    h->karts = c->karts;
    std::memcpy(h->data_dir, c->data_dir, sizeof h->data_dir);
    h->settings = c->settings;
    // The old fields are back by now, so the list is filtered for the old configuration. The
    // selection follows because filter_courses can move it, which is why configure_race compares
    // it before and after.
    filter_courses(h);
    h->selected = c->selected;
}

}  // namespace

// Places the free camera 8 units behind and 5 above the first grid slot, looking along the slot
// and slightly down. Without an open course or a slot 0 the camera stays where it was.
void reset_camera(orvane_course_3d_host* h) {
    orvane_course_3d_grid_info slot;
    if (!h->course_open || !orvane_course_3d_grid(&h->course, 0, &slot)) return;
    constexpr double q30 = 1073741824.0, q16 = 65536.0;
    const double a = slot.orientation[0] / q30, b = slot.orientation[1] / q30, c = slot.orientation[2] / q30,
                 d = slot.orientation[3] / q30;
    // f, g and v are the x, y and z of the slot's forward direction, its quaternion applied to -y.
    // For the identity (0, 0, 0, 1) they are 0, -1 and 0, which gives y + 8, heading 0 and pitch
    // -0.16.
    const double f = 2.0 * (d * c - b * a);
    const double g = 2.0 * (a * a + c * c) - 1.0;
    const double v = -2.0 * (d * a + b * c);
    h->camera[0] = slot.position[0] / q16 - 8.0 * f;
    h->camera[1] = slot.position[1] / q16 - 8.0 * g;
    h->camera[2] = slot.position[2] / q16 + 5.0;
    h->camera[3] = std::atan2(f, -g);
    h->camera[4] = std::atan2(v, std::sqrt(f * f + g * g)) - 0.16;
}

int trial_error(orvane_course_3d_host* h, const char* text) { return trial_file_error(h, text, nullptr); }

int trial_file_error(orvane_course_3d_host* h, const char* text, const char* path) {
    const bool local = orvane_mesh_mode_local_race(h->mode);
    const uint32_t state = local ? h->race.over : h->trial_racer.run.phase;
    uint32_t course = h->course.course_id;
    // With no course open the id comes from the selected listing entry, so the line still names
    // the course concerned.
    if (!h->course_open && h->selected < h->listing_count) course = h->listing[h->selected].course_id;
    char cut[192];
    // Copied before h->error is written, so that text may itself point into h->error; anything
    // past 191 characters is cut.
    std::snprintf(cut, sizeof cut, "%s", text ? text : "");
    std::snprintf(h->error, sizeof h->error, "3D course=%u mode=%s state=%u: %s", course, mode_line_name(h->mode, "TT"),
                  state, cut);
    if (path != nullptr)
        std::fprintf(stderr, "%s: %s\n", h->error, path);
    else
        std::fprintf(stderr, "%s\n", h->error);
    return 0;
}

void record_kept_aside(const char* path, const char* kept) {
    std::fprintf(stderr, "record file %s was damaged; kept as %s\n", path, kept);
}

int begin_selected_race(orvane_course_3d_host* h) {
    // The race about to begin has no finished state yet: a refusal before it stands must not
    // report the end of the one before.
    h->race.over = 0;
    h->trial_racer.run.phase = orvane_mesh_phase_countdown;
    // Modes are bits: the selected one has to be set in the course's mask.
    if (!h->configured || !h->course_open || (h->mode & h->meta.modes) == 0)
        return trial_error(h, "course does not admit selected mode");
    bool fits = false;
    switch (h->mode) {
        case ORVANE_MESH_MODE_GP:
        case ORVANE_MESH_MODE_TIME_TRIAL:
        // GP, Time Trial and Quick take exactly one local player, VS at least two, Battle any
        // number that configure_race lets through, 1 to 4.
        case ORVANE_MESH_MODE_QUICK: fits = h->local_count == 1; break;
        case ORVANE_MESH_MODE_VS: fits = h->local_count > 1; break;
        case ORVANE_MESH_MODE_BATTLE: fits = true; break;
        default: break;
    }
    if (!fits) return trial_error(h, "selected mode is not available yet");
    if (h->mode == ORVANE_MESH_MODE_TIME_TRIAL) return begin_trial(h);
    if (h->mode == ORVANE_MESH_MODE_GP) return begin_gp(h);
    return begin_local_race(h);
}

}  // namespace host3d

using namespace host3d;

// Replaces the whole roster and zeroes the slots past count. Null ids are accepted only with count
// 0, which empties it; a refusal leaves the old roster untouched.
int orvane_course_3d_host_set_roster(orvane_course_3d_host* h, const uint32_t* ids, uint64_t count) {
    if (!h || count > ORVANE_COURSE_3D_HOST_ROSTER || (!ids && count != 0) || h->driving) return 0;
    std::memset(h->roster, 0, sizeof h->roster);
    if (count) std::memcpy(h->roster, ids, count * sizeof(uint32_t));
    h->roster_count = count;
    return 1;
}

// Refuses bad arguments before touching anything, then saves and replaces the fields, then brings
// the course list and the open course in line with them. If a course fails to open, the saved
// fields come back and the result is 0.
int orvane_course_3d_host_configure_race(orvane_course_3d_host* h, const uint8_t* digest, uint32_t mode,
                                         uint32_t local_count, uint32_t engine_class, const uint32_t* drivers,
                                         const char* data_dir, const orvane_settings* settings) {
    if (!h || !digest || !drivers || h->driving || engine_class > 2 || local_count < 1 || local_count > 4 ||
        !orvane_mesh_mode_valid(mode))
        return 0;
    // Refused here because the snprintf below would otherwise cut a longer path silently and point
    // the saves elsewhere.
    if (data_dir && strnlen(data_dir, ORVANE_COURSE_3D_HOST_PATH) >= ORVANE_COURSE_3D_HOST_PATH) return 0;
    for (uint32_t i = 0; i < local_count; ++i)
        if (drivers[i] == 0) return 0;

    // Allocated before the first change, so running out of memory refuses with the old
    // configuration intact.
    auto* previous = static_cast<configuration*>(std::malloc(sizeof(configuration)));
    if (!previous) {
        tova_message(h->error, sizeof h->error, "3D course host: out of memory");
        return 0;
    }
    save(h, previous);
    close_models(h);
    close_local_pads(h);

    std::memcpy(h->content_digest, digest, sizeof h->content_digest);
    h->mode = mode;
    h->local_count = local_count;
    // GP and Quick field 8 racers and Battle 4, whatever the number of local players; VS and Time
    // Trial field the local players alone.
    h->racer_count = mode == ORVANE_MESH_MODE_GP || mode == ORVANE_MESH_MODE_QUICK ? 8
                     : mode == ORVANE_MESH_MODE_BATTLE                             ? 4
                                                                                   : local_count;
    h->gp_results = h->gp_podium = h->gp_quit_asked = 0;
    h->engine_class = engine_class;
    std::memset(h->drivers, 0, sizeof h->drivers);
    std::memcpy(h->drivers, drivers, local_count * sizeof(uint32_t));
    h->driver = drivers[0];
    h->karts = {};
    std::snprintf(h->data_dir, sizeof h->data_dir, "%s", data_dir ? data_dir : "");
    if (settings)
        h->settings = *settings;
    else
        orvane_settings_defaults(&h->settings);
    h->configured = 1;

    const uint64_t before = h->selected;
    filter_courses(h);
    // A course is opened only if filtering moved the selection or none is open. An empty filtered
    // list opens nothing and still counts as configured.
    if (h->filtered_count > 0 && (h->selected != before || !h->course_open) && !select_course(h)) {
        // The old course is closed already: put the old configuration back and keep the reason,
        // so that the selector and launches refuse until a course opens again.
        restore(h, previous);
        std::free(previous);
        // h->mode is the restored mode here and may differ from the argument, so the pads reopen
        // for the configuration that stays.
        if (orvane_mesh_mode_local_race(h->mode)) open_local_pads(h);
        return 0;
    }
    std::free(previous);
    h->error[0] = 0;
    load_gp_preview_progress(h);
    if (orvane_mesh_mode_local_race(mode)) open_local_pads(h);
    return 1;
}

int orvane_course_3d_host_configure(orvane_course_3d_host* h, const uint8_t* digest, uint32_t driver,
                                    const char* data_dir, const orvane_settings* settings) {
    const uint32_t drivers[4] = {driver, 0, 0, 0};
    return orvane_course_3d_host_configure_race(h, digest, ORVANE_MESH_MODE_TIME_TRIAL, 1, 0, drivers, data_dir,
                                                settings);
}

// Has to follow configure_race, which resets the karts to empty.
int orvane_course_3d_host_set_karts(orvane_course_3d_host* h, const orvane_course_3d_karts* karts) {
    if (!h || !karts || h->driving) return 0;
    h->karts = *karts;
    return 1;
}

void orvane_course_3d_host_set_graphics(orvane_course_3d_host* h, const orvane_graphics_host* graphics) {
    if (!h) return;
    h->graphics = graphics ? *graphics : orvane_graphics_host{};
}

namespace {

// Opens the installed course as the selected one unless it already is; 0 with the reason in
// `error`.
int select_installed(orvane_course_3d_host* h, uint32_t course_id) {
    h->error[0] = 0;
    // listing_count doubles as "not found", since no entry has that index.
    uint64_t index = h->listing_count;
    for (uint64_t i = 0; i < h->listing_count; ++i) {
        if (h->listing[i].course_id == course_id) {
            index = i;
            break;
        }
    }
    if (index == h->listing_count) {
        tova_message(h->error, sizeof h->error, "3D course=%u is not installed", course_id);
        return 0;
    }
    if (index == h->selected && h->course.course_id == course_id) return 1;
    h->selected = index;
    return select_course(h);
}

}  // namespace

// Answers 0 only when software_refusal gives a reason, which then stands in h->error. Asking also
// selects and opens the course.
int orvane_course_3d_host_drawable(orvane_course_3d_host* h, SDL_Renderer* renderer, uint32_t course_id) {
    // Whatever keeps the launch from starting is the launch's to report.
    if (!h || !h->configured || h->driving || h->active || !h->course_open || !select_installed(h, course_id))
        return 1;
    const char* reason = software_refusal(h, renderer);
    if (reason == nullptr) return 1;
    tova_message(h->error, sizeof h->error, "%s", reason);
    return 0;
}

// Arms the launch only: tick_selector consumes launch_pending on a later driving tick and begins
// the race there. Exploring, or a course without a default profile, opens the free-camera preview
// instead.
int orvane_course_3d_host_launch(orvane_course_3d_host* h, uint32_t course_id, int explore) {
    if (!h || !h->configured || h->driving || h->active) return 0;
    if (!h->course_open) {
        std::fprintf(stderr, "%s\n", h->error);
        return 0;
    }
    if (!select_installed(h, course_id)) return 0;
    h->launched = 1;
    h->launch_failed = 0;
    h->paused = 0;
    h->selector_ticks = 0;
    // Marks every button as already held, so one still down from the launching menu is no new
    // press: buttons & ~0xFFFF is 0.
    h->previous_buttons = 0xFFFF;
    h->active = 1;
    h->preview = 0;
    if (!explore && h->meta.default_profile != 0) {
        std::printf("3D cup launch: course=%u cup=%u mode=%u\n", course_id, h->meta.cup_id, h->mode);
        h->launch_pending = 1;
    } else {
        reset_camera(h);
        h->wait_release = 1;
        h->preview = 1;
        std::printf("3D course preview: course=%u name=%s\n", course_id, h->meta.name ? h->meta.name : "");
    }
    return 1;
}

int orvane_course_3d_host_launch_failed(const orvane_course_3d_host* h) { return h ? h->launch_failed : 0; }

// Clears flags and nothing else: no buffer is freed and no course closed here, and the
// configuration stays, so another launch can follow.
void orvane_course_3d_host_abandon(orvane_course_3d_host* h) {
    if (!h) return;
    h->launch_pending = 0;
    h->intro_running = 0;
    h->paused = 0;
    h->gp_results = 0;
    h->gp_podium = 0;
    h->gp_quit_asked = 0;
    h->replay_active = 0;
    h->driving = 0;
    h->preview = 0;
    h->launched = 0;
    h->active = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
}
