// Adapts the race hosts' plain results and entry cards to the modern menu host's views.
#include "ui/modern_menu_race_calls.h"

#include <cstdlib>
#include <new>

#include "ui/modern_menu_host.h"

namespace {

modern_menu_host* as_host(void* menu_host) { return static_cast<modern_menu_host*>(menu_host); }

// Returns null when the allocation fails. The zeroed block leaves forced_width and forced_height
// at 0 unless a sizing record came in through context, so a null context is a normal case and not
// an error.
void* create(void* context) {
    auto* host = static_cast<modern_menu_host*>(std::calloc(1, sizeof(modern_menu_host)));  // set up lazily
    if (host && context) {
        const auto* sizing = static_cast<const modern_menu_race_sizing*>(context);
        host->forced_width = sizing->width;
        host->forced_height = sizing->height;
    }
    return host;
}

void event(void* menu_host, const SDL_Event* e) { modern_menu_host_event(as_host(menu_host), e); }

int present_pause(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame, int fit,
                  const orvane_pause_menu* pause, const char* subtitle, const char* capture) {
    return modern_menu_host_present_pause(as_host(menu_host), renderer, frame, fit, pause, subtitle, capture);
}

void pause_closed(void* menu_host) { modern_menu_host_pause_closed(as_host(menu_host)); }

int present_results(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame, int fit,
                    const orvane_race_results_card* card, const char* capture) {
    // Without a card there is nothing to show, so 0 goes back before the host is called.
    if (!card) return 0;
    // Value-initialising the view leaves the fields not set below at zero, among them each row's
    // portrait, which makes row_portrait choose the picture from driver_id. The text pointers are
    // borrowed from the card, so the card must stay alive until the call returns.
    modern_menu_results_view view{};
    view.pack = card->pack;
    view.title = card->title;
    view.subtitle = card->subtitle;
    view.course = card->course;
    // An oversized count is not cut down to eight: 12 becomes 9, which modern_menu_render_results
    // turns down, while 8 passes through as 8.
    view.row_count = card->row_count <= 8 ? card->row_count : 9;  // more than eight is refused
    // All eight rows are copied whatever row_count says, so the card's unused rows must still be
    // readable.
    for (uint32_t i = 0; i < 8; ++i) {
        const orvane_race_results_row& in = card->rows[i];
        modern_menu_results_row& out = view.rows[i];
        out.driver_id = in.driver_id;
        out.name = in.name;
        // The copy loops below are bounded by the destination size, so equal sizes keep them from
        // reading past the source arrays.
        static_assert(sizeof out.time == sizeof in.time && sizeof out.second_line == sizeof in.second_line);
        for (size_t k = 0; k < sizeof out.time; ++k) out.time[k] = in.time[k];
        for (size_t k = 0; k < sizeof out.second_line; ++k) out.second_line[k] = in.second_line[k];
        // The last byte is overwritten with a terminator, so a source text that fills its array
        // loses its final character instead of running on into the next field.
        out.time[sizeof out.time - 1] = '\0';
        out.second_line[sizeof out.second_line - 1] = '\0';
        out.position = in.position;
        out.highlight = in.highlight;
    }
    for (uint32_t i = 0; i < 5; ++i) view.action_labels[i] = card->action_labels[i];
    view.action_count = card->action_count;
    view.selection = card->selection;
    view.disabled_actions = card->disabled_actions;
    view.notice = card->message;
    view.footer_message = card->hint;
    view.tick = card->tick;
    return modern_menu_host_present_results(as_host(menu_host), renderer, frame, fit, &view, capture);
}

void results_closed(void* menu_host) { modern_menu_host_results_closed(as_host(menu_host)); }

int present_transition(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame, int fit,
                       const orvane_race_entry_card* card, const char* capture) {
    if (!card) return 0;
    modern_menu_transition_view view{};
    view.pack = card->pack;
    view.label = card->label;
    view.detail = card->detail;
    view.course = card->course;
    view.elapsed = card->elapsed;
    view.total = card->total;
    view.kind = card->kind;
    return modern_menu_host_present_transition(as_host(menu_host), renderer, frame, fit, &view, capture);
}

int write_ppm(void* menu_host, const char* path) { return modern_menu_host_write_ppm(as_host(menu_host), path); }

// The host's own teardown must come before the release of its memory. free pairs with the calloc
// in create, and the pointer must not be used again after this.
void close(void* menu_host) {
    modern_menu_host_close(as_host(menu_host));
    std::free(menu_host);
}

}  // namespace

orvane_race_menu_calls modern_menu_race_calls(const modern_menu_race_sizing* sizing) {
    orvane_race_menu_calls calls{};
    // The record's context is a plain void pointer, so const is cast away here; create puts it
    // back and just reads the two sizes.
    calls.context = const_cast<modern_menu_race_sizing*>(sizing);
    calls.create = create;
    calls.event = event;
    calls.present_pause = present_pause;
    calls.pause_closed = pause_closed;
    calls.present_results = present_results;
    calls.results_closed = results_closed;
    calls.present_transition = present_transition;
    calls.write_ppm = write_ppm;
    calls.close = close;
    return calls;
}
