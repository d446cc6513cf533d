/*
 * Runs the retry window as a state machine that takes one step per tick. init chooses the opening
 * by credits, and tick then moves through the menu, the quit confirmation or the game-over screen
 * towards an accepted state, a closing state and finally kFinished. The result is set at the
 * moment of the decision, many ticks before kFinished, so a host that wants the closing to play
 * out has to watch the state as well.
 */
#include "frontend/failure_menu.h"

#include <cstring>

namespace {

enum : uint32_t {
    kMainMenu = 0,
    kQuitConfirm = 1,
    kConfirmOpening = 2,
    kConfirmClosing = 3,
    kQuitAccepted = 4,
    kQuitClosing = 5,
    kRetryAccepted = 6,
    kRetryClosing = 7,
    kGameOver = 8,
    kFinished = 9,
    kOpening = 10,
    kChoiceTaken = 11,
    kGameOverOpening = 12,
};

constexpr uint16_t kCueMove = 141;
constexpr uint16_t kCueBack = 142;
constexpr uint16_t kCueDecide = 143;
constexpr orvane_button_word kConfirm = ORVANE_BUTTON_A | ORVANE_BUTTON_START;
constexpr orvane_button_word kVertical = ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN;
constexpr orvane_button_word kHorizontal = ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT;

// The timed states count from zero, so a state change that skipped this reset would shorten the
// next wait.
void enter(orvane_gp_failure_menu& m, uint32_t state) {
    m.state = state;
    m.timer = 0;
}

}  // namespace

int orvane_gp_failure_menu_init(orvane_gp_failure_menu* menu, uint8_t credits) {
    if (!menu || credits > 3) return 0;
    std::memset(menu, 0, sizeof *menu);
    menu->credits = credits;
    menu->state = credits ? kOpening : kGameOverOpening;
    return 1;
}

int orvane_gp_failure_menu_tick(orvane_gp_failure_menu* menu, orvane_button_word buttons) {
    if (!menu || menu->state > kGameOverOpening) return 0;
    orvane_gp_failure_menu& m = *menu;
    // Keeps the decrement in kChoiceTaken from wrapping 0 credits to 255. It stands before the cue
    // is cleared so that a refused tick changes nothing.
    if (m.state == kChoiceTaken && m.choice == 0 && m.credits == 0) return 0;
    const bool confirm = (buttons & kConfirm) != 0;
    m.cue = 0;
    switch (m.state) {
        case kOpening:
            if (++m.timer >= 6) enter(m, kMainMenu);
            break;
        case kMainMenu:
            // Up and down both just flip between the two items. The flip comes before the confirm
            // test, so pressing a direction and A together takes the newly selected item.
            if (buttons & kVertical) {
                m.choice ^= 1;
                m.cue = kCueMove;
            }
            if (confirm) enter(m, kChoiceTaken);
            break;
        // Taking the choice one tick after the press gives the decide or back sound a tick of its
        // own, so it does not overwrite the move sound.
        case kChoiceTaken:
            if (m.choice == 0) {
                m.cue = kCueDecide;
                --m.credits;
                m.result = ORVANE_GP_FAILURE_RETRY;
                enter(m, kRetryAccepted);
            } else {
                m.cue = kCueBack;
                // The confirmation opens on "no" each time, whatever was selected before.
                m.confirm = 0;
                enter(m, kConfirmOpening);
            }
            break;
        case kConfirmOpening:
            if (++m.timer >= 8) enter(m, kQuitConfirm);
            break;
        case kQuitConfirm:
            if (buttons & kHorizontal) {
                m.confirm ^= 1;
                m.cue = kCueMove;
            }
            if (confirm) {
                if (m.confirm) {
                    m.cue = kCueDecide;
                    m.result = ORVANE_GP_FAILURE_QUIT;
                    enter(m, kQuitAccepted);
                } else {
                    m.cue = kCueBack;
                    enter(m, kConfirmClosing);
                }
            } else {
                ++m.timer;
            }
            break;
        case kConfirmClosing:
            if (++m.timer >= 7) {
                m.choice = 1;  // back on the quit item
                enter(m, kMainMenu);
            }
            break;
        case kRetryAccepted:
            // The old timer value is compared, so this state lasts 49 ticks, not 48. With the 64
            // closing ticks, kFinished comes 113 ticks after the retry is accepted.
            if (m.timer++ >= 48) enter(m, kRetryClosing);
            break;
        case kQuitAccepted: enter(m, kQuitClosing); break;
        case kQuitClosing:
        case kRetryClosing:
            if (++m.timer >= 64) enter(m, kFinished);
            break;
        case kGameOverOpening:
            if (++m.timer >= 3) enter(m, kGameOver);
            break;
        case kGameOver:
            // Presses during the first 60 ticks are dropped; the 61st tick is the first that can
            // confirm.
            if (m.timer < 60) {
                ++m.timer;
            } else if (confirm) {
                m.cue = kCueDecide;
                m.result = ORVANE_GP_FAILURE_QUIT;
                enter(m, kQuitAccepted);
            }
            break;
        case kFinished: break;
        default: return 0;
    }
    return 1;
}
