// The steps of a scripted workshop run: one token per tick, as workshop_host_run and the
// workshop's tests drive the host. Button names "a", "b", "select", "start", "right", "left",
// "up", "down", "r", "l" (joined with "+" for several at once) and "none"; keys "ctrl+s",
// "ctrl+z", "ctrl+y", "F5", "F6", "delete", "backspace", "pageup", "pagedown"; pointer
// "wheel:N", "move:X,Y", "click:X,Y" and "rclick:X,Y" in canvas pixels. A key or pointer step is
// an event offered before a tick without buttons.
#pragma once

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <SDL3/SDL_events.h>

#include "platform/menu_input.h"
#include "workshop/course_editor_host.h"

struct workshop_step {
    bool has_event = false;
    SDL_Event event{};
    orvane_button_word buttons = 0;
};

inline bool workshop_step_point(const std::string& text, float* x, float* y) {
    char* end = nullptr;
    *x = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != ',') return false;
    const char* second = end + 1;
    *y = std::strtof(second, &end);
    return end != second && *end == 0;
}

inline bool workshop_step_buttons(const std::string& token, orvane_button_word* out) {
    static const struct {
        const char* name;
        orvane_button_word bit;
    } kNames[] = {{"a", ORVANE_BUTTON_A}, {"b", ORVANE_BUTTON_B}, {"select", ORVANE_BUTTON_SELECT}, {"start", ORVANE_BUTTON_START}, {"right", ORVANE_BUTTON_RIGHT}, {"left", ORVANE_BUTTON_LEFT}, {"up", ORVANE_BUTTON_UP}, {"down", ORVANE_BUTTON_DOWN}, {"r", ORVANE_BUTTON_R}, {"l", ORVANE_BUTTON_L}};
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

inline bool workshop_step_parse(const std::string& token, workshop_step* out) {
    static const struct {
        const char* name;
        SDL_Keycode key;
        SDL_Keymod mod;
    } kKeys[] = {{"ctrl+s", SDLK_S, SDL_KMOD_LCTRL}, {"ctrl+z", SDLK_Z, SDL_KMOD_LCTRL}, {"ctrl+y", SDLK_Y, SDL_KMOD_LCTRL}, {"F5", SDLK_F5, SDL_KMOD_NONE}, {"F6", SDLK_F6, SDL_KMOD_NONE}, {"delete", SDLK_DELETE, SDL_KMOD_NONE}, {"backspace", SDLK_BACKSPACE, SDL_KMOD_NONE}, {"pageup", SDLK_PAGEUP, SDL_KMOD_NONE}, {"pagedown", SDLK_PAGEDOWN, SDL_KMOD_NONE}};
    *out = workshop_step{};
    // Braces set only a union's first member: every field of the event starts at zero.
    std::memset(&out->event, 0, sizeof out->event);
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
        if (!workshop_step_point(token.substr(length), &x, &y)) return false;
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
    return workshop_step_buttons(token, &out->buttons);
}

// Offers the step's event (1 when consumed, 0 when not, -1 without one), then ticks the host.
inline int workshop_step_run(course_editor_host* host, const workshop_step& step) {
    const int consumed = step.has_event ? course_editor_host_event(host, &step.event, nullptr) : -1;
    course_editor_host_tick(host, step.buttons);
    return consumed;
}
