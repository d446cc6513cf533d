// The host record's lifecycle, the course catalogue, the selection and the small queries.
#include "host3d/course_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "host3d/course_host_light.h"

namespace host3d {

namespace {

bool local_race(const orvane_course_3d_host* h) { return orvane_mesh_mode_local_race(h->mode); }

// The three racers keep pointers to the course and its collision mesh, which would dangle once the
// course is closed, so they are cleared together with the actors.
void clear_course_handles(orvane_course_3d_host* h) {
    orvane_mesh_racer* racers[3] = {&h->trial_racer, &h->ghost_racer, &h->replay_racer};
    for (orvane_mesh_racer* r : racers) {
        r->course = nullptr;
        r->collision_mesh = nullptr;
    }
    h->actors = {};
}

// Listing order: the catalogue row's order word, then the course id.
bool before(const orvane_course_3d_listing_entry& a, const orvane_course_3d_listing_entry& b) {
    return a.order != b.order ? a.order < b.order : a.course_id < b.course_id;
}

}  // namespace

// Also cleans up a half-opened course on the failure paths of select_course. It leaves h->error
// alone, so the reason for the failure survives the cleanup.
void close_course(orvane_course_3d_host* h) {
    orvane_mesh_collision_index_close(h->collision);
    h->collision = nullptr;
    clear_course_handles(h);
    h->course = {};
    h->meta = {};
    h->actor_config = {};
    h->course_open = 0;
}

// Opens the course at listing index h->selected in place of the current one. An index outside the
// listing fails before anything is closed, so the old course stays open; a later failure leaves no
// course open. In both cases h->error holds the reason.
int select_course(orvane_course_3d_host* h) {
    if (h->selected >= h->listing_count) {
        tova_message(h->error, sizeof h->error, "3D course selection %llu is outside the listing",
                     static_cast<unsigned long long>(h->selected));
        return 0;
    }
    close_models(h);
    close_course(h);
    // The drawn world and the presentation snapshot show the old course, so neither may be reused
    // for the new one.
    h->world_valid = 0;
    h->world_flags[0] = h->world_flags[1] = 0;
    h->snapshot_valid = 0;
    orvane_render_resources_close(&h->course_resources);

    // The entry keeps the course id of its catalogue row: rows left out at creation do not
    // shift which course an entry opens.
    const uint32_t id = h->listing[h->selected].course_id;
    if (!orvane_course_3d_open(h->pack, id, &h->course, h->error, sizeof h->error)) {
        close_course(h);
        return 0;
    }
    if (!orvane_course_3d_meta(&h->course, &h->meta)) {
        tova_message(h->error, sizeof h->error, "3D course=%u: unreadable META row", id);
        close_course(h);
        return 0;
    }
    if (!orvane_mesh_course_actors_config_open(&h->course, &h->actor_config, h->error, sizeof h->error)) {
        close_course(h);
        return 0;
    }
    // Only a course whose actors follow the ground gets a collision index here; otherwise it stays
    // null from close_course. The index depends on the mode and engine class at this moment, which
    // are both still 0 while the host is being created.
    if (h->actor_config.ground_follow) {
        h->presence = orvane_course_3d_presence(h->mode, h->engine_class);
        h->collision = orvane_mesh_collision_index_create_present(&h->course, h->presence, h->error, sizeof h->error);
        if (!h->collision) {
            close_course(h);
            return 0;
        }
    }
    const orvane_mesh* mesh = h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr;
    if (!orvane_mesh_course_actors_init_on_course(&h->actor_config, mesh, &h->actors, h->error, sizeof h->error)) {
        close_course(h);
        return 0;
    }
    // Set only after every step has succeeded, and before the preview progress is loaded, because
    // that returns early while no course is open.
    h->course_open = 1;
    load_gp_preview_progress(h);
    return 1;
}

// Rebuilds the selector order as indices into the listing, which itself never moves. Before
// configuration every course is taken, afterwards those that admit the current mode. A selection
// that dropped out moves to the first entry, but its course is not opened here; with no match the
// selection stays as it was.
void filter_courses(orvane_course_3d_host* h) {
    h->filtered_count = 0;
    for (uint64_t i = 0; i < h->listing_count; ++i) {
        if (h->configured && (h->listing[i].modes & h->mode) == 0) continue;
        uint64_t at = h->filtered_count++;
        // Insertion sort: with order words 5, 2, 9 the indices grow from 0 to 1, 0 and then to 1,
        // 0, 2.
        while (at > 0 && before(h->listing[i], h->listing[h->filtered[at - 1]])) {
            h->filtered[at] = h->filtered[at - 1];
            --at;
        }
        h->filtered[at] = i;
    }
    if (h->filtered_count == 0) return;
    for (uint64_t k = 0; k < h->filtered_count; ++k)
        if (h->filtered[k] == h->selected) return;
    h->selected = h->filtered[0];
}

// Fills the best-result line for the cup of the open course. The text is emptied first, so each
// early return leaves no line from another cup, driver or class.
void load_gp_preview_progress(orvane_course_3d_host* h) {
    h->gp_best_text[0] = 0;
    if (!h->configured || h->mode != ORVANE_MESH_MODE_GP || h->data_dir[0] == 0 || !h->course_open ||
        h->meta.cup_id == 0)
        return;
    // The cup's four courses, one per slot, each admitting the Grand Prix.
    cup_best_key key{};
    uint32_t seen = 0;
    for (uint64_t i = 0; i < h->listing_count; ++i) {
        const orvane_course_3d_listing_entry& e = h->listing[i];
        if (e.cup_id != h->meta.cup_id) continue;
        // A cup with a course outside the Grand Prix, a slot above 3 or a slot used twice gets no
        // line. The range test also keeps the shift and the course_ids index below within bounds.
        if ((e.modes & ORVANE_MESH_MODE_GP) == 0 || e.slot > 3 || (seen & (1u << e.slot))) return;
        seen |= 1u << e.slot;
        key.course_ids[e.slot] = e.course_id;
    }
    // All four slots must be filled: slots 0, 1 and 3 alone give 0xB.
    if (seen != 0xF) return;
    key.cup_id = h->meta.cup_id;
    key.engine_class = h->engine_class;
    key.driver = h->driver;
    std::memcpy(key.content_digest, h->content_digest, sizeof key.content_digest);
    uint32_t rank = 0, points = 0;
    char reason[256] = "";
    if (cup_best_load(h->data_dir, &key, &rank, &points, reason, sizeof reason) != 0) return;
    // The stored rank counts from 0, so rank 0 is shown as 1.
    std::snprintf(h->gp_best_text, sizeof h->gp_best_text, "Best: rank %u / %u points", rank + 1, points);
    std::printf("3D GP preview best: cup=%u rank=%u points=%u\n", key.cup_id, rank + 1, points);
}

}  // namespace host3d

using namespace host3d;

// Builds the listing by opening each catalogue course once through select_course, then opens the
// first one in selector order. A pack without usable courses still gives a host, with an empty
// listing; null comes back only without memory, without a pack or when that first course fails to
// open again. The caller ends the host with orvane_course_3d_host_close.
orvane_course_3d_host* orvane_course_3d_host_create(const orvane_asset_pack* pack, char* message, size_t message_size) {
    if (message && message_size) message[0] = 0;
    // Zeroed memory is the starting state: no handles, nothing configured, mode 0.
    auto* h = static_cast<orvane_course_3d_host*>(std::calloc(1, sizeof(orvane_course_3d_host)));
    if (!h) {
        tova_message(message, message_size, "3D course host: out of memory");
        return nullptr;
    }
    h->pack = pack;
    const char* views = std::getenv("TOVA_AID_MESH_VIEWS");
    // Only the exact text 4 selects four views; any other value, or none, gives one.
    h->views = views && std::strcmp(views, "4") == 0 ? 4 : 1;
    orvane_settings_defaults(&h->settings);
    if (!pack) {
        tova_message(message, message_size, "3D course host: no pack");
        std::free(h);
        return nullptr;
    }
    // A fault of one course leaves that course out below; the pack-wide check only speaks when
    // no course was left out, so a pack fault outside the courses is still seen.
    char check[256] = "";
    const bool checked = orvane_course_3d_validate_pack(pack, check, sizeof check) == 1;

    const uint32_t rows = orvane_course_3d_catalog_count(pack);
    if (rows == 0) {
        if (!checked) std::fprintf(stderr, "%s\n", check);
        return h;
    }
    // Both arrays have room for every catalogue row, so they never grow while courses are added or
    // filtered.
    h->listing = static_cast<orvane_course_3d_listing_entry*>(std::calloc(rows, sizeof(orvane_course_3d_listing_entry)));
    h->filtered = static_cast<uint64_t*>(std::calloc(rows, sizeof(uint64_t)));
    if (!h->listing || !h->filtered) {
        tova_message(message, message_size, "3D course host: out of memory for %u courses", rows);
        orvane_course_3d_host_close(h);
        return nullptr;
    }
    uint32_t left_out = 0;
    for (uint32_t n = 0; n < rows; ++n) {
        orvane_course_3d_catalog_row row;
        char reason[256] = "";
        if (!orvane_course_3d_catalog_at(pack, n, &row, reason, sizeof reason)) {
            // The row could not be read, so the number printed is its catalogue index, not a
            // course id.
            std::fprintf(stderr, "3D course=%u left out: %s\n", n, reason);
            ++left_out;
            continue;
        }
        const uint64_t at = h->listing_count;
        orvane_course_3d_listing_entry& e = h->listing[at];
        e = {};
        e.course_id = row.course_id;
        // The entry is counted and selected before it is known to be good, because select_course
        // checks the index against listing_count and reads the id from the entry. A failure takes
        // the count back, so if row 1 of three fails, row 2 lands at index 1.
        h->listing_count = at + 1;
        h->selected = at;
        if (!select_course(h)) {
            std::fprintf(stderr, "3D course=%u left out: %s\n", row.course_id, h->error);
            h->listing_count = at;
            e = {};
            ++left_out;
            continue;
        }
        e.name = h->meta.name;
        e.second_text = h->meta.cup_name;
        e.modes = h->meta.modes;
        e.order = row.listing_order;
        e.cup_id = row.cup_id;
        e.slot = row.slot;
        e.profile = h->meta.default_profile;
        // Only a picture without a palette is kept. Otherwise the preview stays zero, and its
        // width of 0 tells orvane_course_3d_host_preview_image that there is none.
        orvane_native_image image;
        if (h->meta.preview_texture != 0 && orvane_course_3d_texture(&h->course, h->meta.preview_texture, &image) &&
            !image.palette)
            e.preview = image;
    }
    if (!checked && left_out == 0) std::fprintf(stderr, "%s\n", check);
    // Drops the text of a course left out above, which would otherwise look like an error of the
    // finished host.
    h->error[0] = 0;
    close_course(h);
    if (h->listing_count == 0) return h;
    h->selected = 0;
    filter_courses(h);
    // The filter keeps a selection that is still listed, so index 0 would stay selected even when
    // another course sorts first.
    h->selected = h->filtered[0];
    if (!select_course(h)) {
        tova_message(message, message_size, "%s", h->error);
        orvane_course_3d_host_close(h);
        return nullptr;
    }
    return h;
}

// The pack is borrowed and stays with the caller. The GPU and OpenGL ES back ends have their own
// release call, which needs the host and so has to come before this one.
void orvane_course_3d_host_close(orvane_course_3d_host* h) {
    if (!h) return;
    close_local_pads(h);
    close_models(h);
    close_course(h);
    free_trial_buffers(h);
    orvane_render_cpu_close(&h->cpu_renderer);
    orvane_render_resources_close(&h->course_resources);
    std::free(h->listing);
    std::free(h->filtered);
    std::free(h->world_picture);
    std::free(h->shadow_texels);
    std::free(h);
}

int orvane_course_3d_host_available(const orvane_course_3d_host* h) { return h && h->listing_count != 0 ? 1 : 0; }

int orvane_course_3d_host_active(const orvane_course_3d_host* h) { return h ? h->active : 0; }

int orvane_course_3d_host_show(orvane_course_3d_host* h) {
    if (!h || h->listing_count == 0) return 0;
    if (!h->course_open) {
        // A failed selection left no course open: the selector stays shut until one opens.
        std::fprintf(stderr, "%s\n", h->error);
        return 0;
    }
    h->selector_ticks = 0;
    h->previous_buttons = 0xFFFF;
    h->active = 1;
    h->preview = 0;
    std::printf("3D course selector: count=%zu\n", static_cast<size_t>(h->filtered_count));
    return 1;
}

uint64_t orvane_course_3d_host_listing_count(const orvane_course_3d_host* h) { return h ? h->listing_count : 0; }

// The index follows catalogue order, not the sorted selector order. The strings are borrowed
// pointers, and a failure leaves the output untouched.
int orvane_course_3d_host_listing(const orvane_course_3d_host* h, uint64_t index, orvane_course_3d_listing_view* out) {
    if (!h || !out || index >= h->listing_count) return 0;
    const orvane_course_3d_listing_entry& e = h->listing[index];
    *out = {e.course_id, e.cup_id, e.slot, e.modes, e.order, e.name, e.second_text,
            static_cast<uint8_t>(e.profile != 0 ? 1 : 0)};
    return 1;
}

int orvane_course_3d_host_preview_image(const orvane_course_3d_host* h, uint32_t course_id, orvane_native_image* out) {
    if (!h || !out) return 0;
    for (uint64_t i = 0; i < h->listing_count; ++i) {
        const orvane_course_3d_listing_entry& e = h->listing[i];
        if (e.course_id != course_id || e.preview.width == 0) continue;
        *out = e.preview;
        return 1;
    }
    return 0;
}

void orvane_course_3d_host_set_gamepad(orvane_course_3d_host* h, uint32_t value) {
    if (h) h->gamepad_prompts = static_cast<uint8_t>(value & 0xFF);
}

uint32_t orvane_course_3d_host_local_count(const orvane_course_3d_host* h) {
    return h && local_race(h) ? h->local_count : 0;
}

// Gives 0 to 3 during a cup; -1 means no Grand Prix, no running cup or a cup past its fourth race.
int orvane_course_3d_host_gp_course_index(const orvane_course_3d_host* h) {
    if (!h || h->mode != ORVANE_MESH_MODE_GP || h->cup.cup_id == 0 || h->cup.race_index >= 4) return -1;
    return static_cast<int>(h->cup.race_index);
}

// Here 0 means a running cup with no credits left, while -1 means there is no cup race to retry.
int orvane_course_3d_host_gp_retry_credits(const orvane_course_3d_host* h) {
    if (!h || h->mode != ORVANE_MESH_MODE_GP || h->cup.cup_id == 0 || h->cup.race_index > 3) return -1;
    return static_cast<int>(h->cup.retry_credits);
}

// This and orvane_course_3d_host_session exclude each other through the mode: at most one returns
// a record, and neither does unless the host is active and driving.
orvane_mesh_race* orvane_course_3d_host_race(orvane_course_3d_host* h) {
    return h && h->active && h->driving && local_race(h) ? &h->race : nullptr;
}

orvane_mesh_racer* orvane_course_3d_host_session(orvane_course_3d_host* h) {
    return h && h->active && h->driving && !local_race(h) ? &h->trial_racer : nullptr;
}

int orvane_course_3d_host_driving(const orvane_course_3d_host* h) { return h && h->active && h->driving ? 1 : 0; }

void orvane_course_3d_host_set_presentation(orvane_course_3d_host* h, uint32_t alpha, int interpolate, int reset) {
    if (!h) return;
    // Q16 fraction capped at one whole: 0x8000 is halfway, and 0x18000 becomes 0x10000.
    h->presentation_alpha = alpha < 0x10000u ? alpha : 0x10000u;
    h->interpolate = interpolate != 0 ? 1 : 0;
    if (reset) h->snapshot_valid = 0;
}

// Tells whether the 3D world is running. The free-camera preview counts even though nothing is
// driven, and a replay counts even when the trial racer has finished.
int orvane_course_3d_host_world_active(const orvane_course_3d_host* h) {
    if (!h || !h->active) return 0;
    if (h->preview) return 1;
    if (!h->driving || h->paused) return 0;
    if (local_race(h)) return h->race.over == 0 ? 1 : 0;
    return h->replay_active || h->trial_racer.run.phase != orvane_mesh_phase_finished ? 1 : 0;
}

// Reports sizes only for a Time Trial in its racing phase, with a GPU or OpenGL ES back end and a
// world already drawn. Otherwise the outputs keep their values.
int orvane_course_3d_host_benchmark_info(const orvane_course_3d_host* h, uint32_t* width_out, uint32_t* height_out,
                                         uint32_t* views_out) {
    if (!h || local_race(h) || !width_out || !height_out || !views_out || !h->driving || h->paused ||
        h->replay_active || h->trial_racer.run.phase != orvane_mesh_phase_racing ||
        (!h->gpu_renderer && !h->gles_renderer) || h->world_width == 0 || h->world_height == 0)
        return 0;
    *width_out = h->world_width;
    *height_out = h->world_height;
    *views_out = h->views;
    return 1;
}

int orvane_course_3d_host_wait_idle(orvane_course_3d_host* h, char* message, size_t message_size) {
    if (h && h->gpu_renderer) return orvane_render_gpu_wait_idle(h->gpu_renderer, message, message_size);
    if (h && h->gles_renderer) return orvane_render_gles_wait_idle(h->gles_renderer, message, message_size);
    tova_message(message, message_size, "3D benchmark: no GPU backend");
    return 0;
}

// Keeps an OpenGL ES back end and only invalidates it, while the SDL GPU one is closed and has to
// be made again. In both cases the world texture, the drawn world and the snapshot are dropped.
void orvane_course_3d_host_reset_renderer(orvane_course_3d_host* h) {
    if (!h) return;
    if (h->gles_renderer) {
        orvane_render_gles_invalidate(h->gles_renderer);
    } else {
        orvane_render_gpu_close(h->gpu_renderer);
        h->gpu_renderer = nullptr;
        h->world_flags[0] = 0;
        h->world_width = h->world_height = 0;
    }
    host3d::release_world_texture(h);
    h->world_flags[1] = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
}

void orvane_course_3d_host_release_renderer(orvane_course_3d_host* h) {
    if (!h) return;
    orvane_render_gpu_close(h->gpu_renderer);
    orvane_render_gles_close(h->gles_renderer);
    // The world texture was made on backend_renderer, so it goes before that pointer is forgotten
    // below.
    host3d::release_world_texture(h);
    h->gpu_renderer = nullptr;
    h->gles_renderer = nullptr;
    h->backend_renderer = nullptr;
    h->layer_renderer = nullptr;
    h->world_flags[0] = h->world_flags[1] = 0;
    h->world_width = h->world_height = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
}

uint64_t orvane_course_3d_host_backend_objects(const orvane_course_3d_host* h, uint64_t* cached) {
    // Cleared first, so the caller reads 0 rather than an old value when there is no host.
    if (cached) *cached = 0;
    return h ? orvane_render_gpu_live_objects(h->gpu_renderer, cached) : 0;
}

// The text lives inside the host: the pointer ends with it, and a later failure overwrites what it
// shows.
const char* orvane_course_3d_host_error(const orvane_course_3d_host* h) { return h ? h->error : ""; }
