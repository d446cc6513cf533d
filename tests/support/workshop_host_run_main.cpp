// workshop_host_run MODS_ROOT STEPS...: the course workshop over a mods folder, one tick per
// step token (tokens split on spaces, across all arguments):
//   button names "a", "b", "select", "start", "right", "left", "up", "down", "r", "l", joined with
//   "+" for several at once, and "none";
//   keys "ctrl+s", "ctrl+z", "ctrl+y", "F5", "F6", "delete", "backspace", "pageup", "pagedown";
//   pointer "wheel:N", "move:X,Y", "click:X,Y" and "rclick:X,Y" in canvas pixels.
// A key or pointer token is offered as an event before a tick without buttons. Every tick the
// host is asked for a test drive over fixture.pack (TOVA_FIXTURE_PACK, else built in memory), as
// the shell does, and a 1280 x 720 canvas is drawn. Each status change prints
// "workshop status: %s"; the end prints "workshop: active=%u slot=%u pieces=%u changed=%u".
// Exit 0; 1 for bad operands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "support/fixture_pack.h"
#include "workshop/course_editor_host.h"

namespace {

struct step {
    bool has_event = false;
    SDL_Event event{};
    orvane_button_word buttons = 0;
};

bool parse_point(const std::string& text, float* x, float* y) {
    char* end = nullptr;
    *x = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != ',') return false;
    const char* second = end + 1;
    *y = std::strtof(second, &end);
    return end != second && *end == 0;
}

bool parse_buttons(const std::string& token, orvane_button_word* out) {
    static const struct {
        const char* name;
        orvane_button_word bit;
    } kNames[] = {{"a", ORVANE_BUTTON_A},         {"b", ORVANE_BUTTON_B},     {"select", ORVANE_BUTTON_SELECT},
                  {"start", ORVANE_BUTTON_START}, {"right", ORVANE_BUTTON_RIGHT}, {"left", ORVANE_BUTTON_LEFT},
                  {"up", ORVANE_BUTTON_UP},       {"down", ORVANE_BUTTON_DOWN}, {"r", ORVANE_BUTTON_R},
                  {"l", ORVANE_BUTTON_L}};
    if (token == "none") {
        *out = 0;
        return true;
    }
    orvane_button_word word = 0;
    std::stringstream parts(token);
    std::string part;
    while (std::getline(parts, part, '+')) {
        bool found = false;
        for (const auto& n : kNames)
            if (part == n.name) {
                word |= n.bit;
                found = true;
            }
        if (!found) return false;
    }
    *out = word;
    return word != 0;
}

bool parse_step(const std::string& token, step* out) {
    static const struct {
        const char* name;
        SDL_Keycode key;
        SDL_Keymod mod;
    } kKeys[] = {{"ctrl+s", SDLK_S, SDL_KMOD_LCTRL}, {"ctrl+z", SDLK_Z, SDL_KMOD_LCTRL},
                 {"ctrl+y", SDLK_Y, SDL_KMOD_LCTRL}, {"F5", SDLK_F5, SDL_KMOD_NONE},
                 {"F6", SDLK_F6, SDL_KMOD_NONE},     {"delete", SDLK_DELETE, SDL_KMOD_NONE},
                 {"backspace", SDLK_BACKSPACE, SDL_KMOD_NONE}, {"pageup", SDLK_PAGEUP, SDL_KMOD_NONE},
                 {"pagedown", SDLK_PAGEDOWN, SDL_KMOD_NONE}};
    *out = step{};
    for (const auto& k : kKeys)
        if (token == k.name) {
            out->has_event = true;
            out->event.type = SDL_EVENT_KEY_DOWN;
            out->event.key.key = k.key;
            out->event.key.mod = k.mod;
            out->event.key.down = true;
            return true;
        }
    if (token.rfind("wheel:", 0) == 0) {
        char* end = nullptr;
        const float amount = std::strtof(token.c_str() + 6, &end);
        if (end == token.c_str() + 6 || *end != 0) return false;
        out->has_event = true;
        out->event.type = SDL_EVENT_MOUSE_WHEEL;
        out->event.wheel.y = amount;
        return true;
    }
    const struct {
        const char* prefix;
        SDL_EventType type;
        uint8_t button;
    } kPointer[] = {{"move:", SDL_EVENT_MOUSE_MOTION, 0},
                    {"click:", SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT},
                    {"rclick:", SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_RIGHT}};
    for (const auto& p : kPointer) {
        const size_t length = std::strlen(p.prefix);
        if (token.compare(0, length, p.prefix) != 0) continue;
        float x = 0, y = 0;
        if (!parse_point(token.substr(length), &x, &y)) return false;
        out->has_event = true;
        out->event.type = p.type;
        if (p.type == SDL_EVENT_MOUSE_MOTION) {
            out->event.motion.x = x;
            out->event.motion.y = y;
        } else {
            out->event.button.button = p.button;
            out->event.button.down = true;
            out->event.button.clicks = 1;
            out->event.button.x = x;
            out->event.button.y = y;
        }
        return true;
    }
    return parse_buttons(token, &out->buttons);
}

struct host_close {
    void operator()(course_editor_host* h) const { course_editor_host_close(h); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: workshop_host_run MODS_ROOT STEPS...\n");
        return 1;
    }
    std::vector<step> steps;
    for (int i = 2; i < argc; ++i) {
        std::stringstream tokens(argv[i]);
        std::string token;
        while (tokens >> token) {
            step s;
            if (!parse_step(token, &s)) {
                std::fprintf(stderr, "workshop_host_run: unknown step '%s'\n", token.c_str());
                return 1;
            }
            steps.push_back(s);
        }
    }
    const char* pack_path = fixture_pack_path();
    std::unique_ptr<fixture_pack_file> base = pack_path ? fixture_pack_load(pack_path) : fixture_pack_build();
    if (base->status != 0) {
        std::fprintf(stderr, "workshop_host_run: cannot open fixture.pack\n");
        return 1;
    }
    std::unique_ptr<course_editor_host, host_close> host(course_editor_host_create(argv[1]));
    if (!host) {
        std::fprintf(stderr, "workshop_host_run: cannot create the workshop over '%s'\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> pixels(1280u * 720u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 1280, 720, 1280);
    std::string status;
    auto report = [&]() {
        if (status != host->status) {
            status = host->status;
            std::printf("workshop status: %s\n", status.c_str());
        }
    };
    course_editor_host_render(&canvas, host.get());
    report();
    for (const step& s : steps) {
        if (s.has_event) course_editor_host_event(host.get(), &s.event, nullptr);
        course_editor_host_tick(host.get(), s.buttons);
        // The shell runs a started test drive; here it ends at once.
        if (course_editor_host_test(host.get(), &base->view, nullptr)) course_editor_host_test_return(host.get());
        course_editor_host_render(&canvas, host.get());
        report();
    }
    std::printf("workshop: active=%u slot=%u pieces=%u changed=%u\n", host->active, host->slot,
                host->document.current.count, static_cast<unsigned>(course_editor_host_changed(host.get())));
    return 0;
}
