/*
 * Turns a racer's view angle and motion into a packed pose word, and picks a palette variant for
 * it. The pose path takes the heading from the view yaw, may add a lean worked out from the same
 * input, and reduces the sum to one of 128 poses before it settles the mirror flag. The pose
 * functions keep no state, but the palette choice consumes bits of the caller's request flags, so
 * a second call in one tick can answer differently.
 */
#include "race_view/character_pose.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool special_motion(uint8_t mode) { return mode == 2 || mode == 8 || mode == 9; }

int lean_magnitude(int value) { return value < 0 ? -value : value; }

}  // namespace

orvane_character_pose orvane_character_view_pose(const orvane_character_view_input* input,
                                                 const orvane_character_view_asset* lean_table) {
    if (input == nullptr) return 0;
    const uint16_t art = static_cast<uint16_t>(input->art_state[0] | (input->art_state[1] << 8));
    const uint8_t motion = static_cast<uint8_t>(input->art_state[0] & 0x0F);
    const bool scripted = special_motion(motion) && ((art >> 4) & 0x1F) != 0;
    const int32_t d = static_cast<int32_t>(input->view_yaw) - static_cast<int32_t>(input->heading);

    int32_t p = 0;
    if (input->lean_switch == 0 || (input->status & 0x20u) != 0 || scripted) {
        // Dropping nine bits rounds down: a difference of -1 gives -1, which the mask below turns
        // into pose 127.
        p = d >> 9;
    } else {
        if (lean_table == nullptr) return 0;
        const int b = (d >> 8) & 0xFF;
        // The sum wraps at 8 bits and is read as signed, then halved toward zero. With no
        // correction, b = 255 becomes -1 and ends as pose 0, where the plain path gives 127.
        p = static_cast<int8_t>(static_cast<uint8_t>(orvane_character_view_correction(input, lean_table) + b)) / 2;
    }

    const uint32_t pose = static_cast<uint32_t>(p) & 127u;
    const uint32_t p64 = static_cast<uint32_t>(p) & 63u;
    // Poses 0, 63, 64 and 127 lie beside the heading axis, so bit 6 does not decide their mirror
    // flag. A scripted frame is used only at these poses.
    if (p64 == 0 || p64 == 63) {
        if (scripted) {
            return pose | (static_cast<uint32_t>(input->scripted_frame) << 8) |
                   ((input->scripted_mirror & 1u) ? ORVANE_CHARACTER_POSE_MIRROR : 0u);
        }
        return pose | (input->turn >= 0 ? ORVANE_CHARACTER_POSE_MIRROR : 0u);
    }
    return pose | ((static_cast<uint32_t>(p) & 64u) ? ORVANE_CHARACTER_POSE_MIRROR : 0u);
}

int32_t orvane_character_view_correction(const orvane_character_view_input* input,
                                         const orvane_character_view_asset* lean_table) {
    if (input == nullptr || lean_table == nullptr || input->lean_switch == 0 || (input->status & 0x20u) != 0)
        return 0;
    const uint16_t art = static_cast<uint16_t>(input->art_state[0] | (input->art_state[1] << 8));
    if (special_motion(static_cast<uint8_t>(input->art_state[0] & 0x0F)) && ((art >> 4) & 0x1F) != 0) return 0;
    // Both indexes stop at 14: a turn of -1000 gives 3, while a slide of 2^25 gives 16 and is held
    // to 14.
    const int turn_index = std::min(14, lean_magnitude(input->turn) / 256);
    const int64_t slide_abs = input->slide < 0 ? -static_cast<int64_t>(input->slide) : input->slide;
    const int slide_index = static_cast<int>(std::min<int64_t>(14, slide_abs / (int64_t{1} << 21)));
    const int l1 = lean_table->pose_a[turn_index];
    const int l2 = lean_table->pose_b[slide_index];
    const int limit_magnitude = lean_magnitude(static_cast<int8_t>(input->lean_word_1 >> 8));
    // With a limit byte of -4 the cap is 14; table values 10 and 6 and an extra of 3 then give a
    // lean of 9.
    const int lim = limit_magnitude > 18 ? 0 : 18 - limit_magnitude;
    const int extra = lean_magnitude(static_cast<int8_t>(static_cast<uint16_t>(input->lean_word_2) >> 8));
    const int lean = std::min(lim, extra + std::min(l1, l2));
    const int32_t d = static_cast<int32_t>(input->view_yaw) - static_cast<int32_t>(input->heading);
    if (((d >> 8) & 0xFF) == 0) {
        const bool opposite = (input->turn < 0) != (input->slide < 0);
        // Two units make one pose, so matching signs shift the view by a pose even when the lean
        // is 0.
        return opposite ? lean : -lean - 2;
    }
    if (input->slide >= 0 && lean != 0) return input->turn < 0 ? lean + 2 : -lean - 2;
    return 0;
}

uint8_t orvane_driver_palette_select(uint16_t* request_flags, int16_t star, int16_t timer, uint8_t tick) {
    if (star != 0) return static_cast<uint8_t>(1 + ((tick >> 2) & 3));
    if (timer >= 296 && (tick & 4) == 0) return 1;
    if (request_flags == nullptr) return 0;
    uint16_t& flags = *request_flags;
    // One request is served per call: 0x8800 returns 9 and leaves 0x8000, which returns 7 next
    // time. A star or timer flash returns earlier and leaves the requests waiting.
    if (flags & 0x0800u) {
        flags = static_cast<uint16_t>(flags & ~0x0800u);
        return 9;
    }
    if (flags & 0x6000u) {
        const uint8_t variant = (flags & 0x2000u) ? 5 : 6;
        flags = static_cast<uint16_t>(flags & ~0x6800u);
        return variant;
    }
    if (flags & 0x8000u) {
        flags = static_cast<uint16_t>(flags & ~0xE800u);
        return 7;
    }
    return 0;
}
