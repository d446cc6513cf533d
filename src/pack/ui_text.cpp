/*
 * Holds the built-in interface texts, numbered from 1, and the rules for replacing them. A
 * replacement is judged against the text it stands in for, by length and by the characters the
 * small font can draw. Drawing code need not know ids: the resolver takes a built-in text and
 * finds its replacement by comparing contents. The glyph lookup covers the same characters as the
 * drawable test, so the two must change together.
 */
#include "pack/ui_text.h"

#include <cstring>

#include "pack/ui_text_overrides.h"

namespace {

// In identifier order: entry n - 1 is the text of id n. Runs of spaces belong to the texts.
constexpr const char* DEFAULTS[ORVANE_UI_TEXT_COUNT] = {
    "100CC",
    "150CC",
    "50CC",
    "< LOCAL >",
    "< RECEIVED 1 >",
    "< RECEIVED 2 >",
    "> ESTIMATE   A / START: MENU",
    "A / START: BATTLE",
    "A / START: CHOOSE",
    "A / START: CONTINUE",
    "A/B/START: CLOSE",
    "A/ENTER EDIT BINDINGS - B/ESC BACK",
    "A: ERASE GHOST  B: BACK",
    "A: EXPORT COPY TO SAVE FOLDER",
    "A: FREE A GHOST SLOT",
    "A: GHOST  B: BACK  SELECT: ERASE",
    "A: RECEIVE FILE  SELECT: ERASE",
    "A: SAVE GHOST",
    "AUDIO",
    "B/ESC BACK - CHANGES SAVE AUTOMATICALLY",
    "B/ESC BACK - SELECT/TAB RESET THIS BINDING",
    "B: BACK",
    "B: COURSES  START: REPLAY",
    "BALLOONS",
    "BATTLE",
    "BATTLE ARENA",
    "BATTLE RESULTS",
    "BEST",
    "CHANGE CHARACTER",
    "CHANGE COURSE",
    "COINS",
    "CONTROLS",
    "ENHANCEMENTS",
    "ERASE FAILED - A: RETRY",
    "ERASE FAILED - TRY AGAIN",
    "ERASE GHOST? TIMES ARE KEPT.",
    "ERASE THIS GHOST? TIMES ARE KEPT.",
    "EXPORTED TO SAVE FOLDER",
    "EXTRA",
    "EXTRA CUP UNLOCKED",
    "FILE OPERATION FAILED - SLOT KEPT",
    "FILE PATH TOO LONG",
    "FILE READY - CHOOSE RECEIVED SLOT",
    "FILE USES DIFFERENT CONTENT",
    "FILTER",
    "FULLSCREEN",
    "GHOST RECEIVED - TIMES KEPT",
    "GHOST RECORDING UNAVAILABLE",
    "GHOST SAVED",
    "GHOST STORAGE FULL - ERASE ONE",
    "GHOST: DIFFERENT CONTENT",
    "GHOST: INVALID FILE",
    "GHOST: NONE",
    "GHOST: READ FAILED",
    "GHOST: SAVED",
    "GP",
    "INTERPOLATION",
    "INVALID GHOST - SLOT KEPT",
    "ITEMS",
    "KEY ACCELERATE",
    "KEY AIM DOWN",
    "KEY AIM UP",
    "KEY BRAKE",
    "KEY HOP",
    "KEY ITEM",
    "KEY LEFT",
    "KEY RIGHT",
    "LAP",
    "LAPS",
    "LEFT/RIGHT: CHANGE",
    "LEFT/RIGHT: SLOT  B: BACK",
    "LINEAR",
    "LOCAL",
    "MASTER VOLUME",
    "TOVA_FRONTEND_RECORD",
    "TOVA_GP_PROGRESS",
    "TOVA_PAUSE_CAPTURE",
    "TOVA_TIME_TRIAL_RECORD",
    "TOVA_TIME_TRIAL_TELEMETRY",
    "NEAREST",
    "NEW BEST",
    "NO",
    "NO FILE - DROP A GHOST FILE HERE",
    "OFF",
    "OFF ROAD",
    "ON",
    "OPTION UNAVAILABLE ON THIS DISPLAY",
    "OPTIONS",
    "PAD ACCELERATE",
    "PAD BRAKE",
    "PAD HOP",
    "PAD ITEM",
    "PAUSED",
    "PRESS A KEY - ESC CANCEL",
    "PRESS PAD BUTTON - START CANCEL",
    "QUICK RUN OPTIONS",
    "QUICK RUN RESULTS",
    "QUIT",
    "R TO RESTART",
    "RACE CONTROL BINDINGS",
    "RACE FINISHED",
    "RACE THIS GHOST",
    "RACE TIME",
    "RECEIVE FILE? REPLACE THIS SLOT?",
    "RECEIVED 1",
    "RECEIVED 2",
    "RECORDS: DIFFERENT CONTENT",
    "RECORDS: INVALID FILE",
    "RECORDS: READ FAILED",
    "RENDER FPS",
    "REPLAY",
    "REPLAY  B: RESULTS",
    "REPLAY RECORDING UNAVAILABLE",
    "RESERVED SYSTEM CONTROL - TRY ANOTHER",
    "SAVE FAILED - A: RETRY",
    "SAVE FAILED - CHANGE ACTIVE THIS SESSION",
    "SAVE THIS GHOST?",
    "SAVED",
    "SELECT ULTREN CUP",
    "SELECT/TAB SWITCHES TO EXTRA",
    "SELECT/TAB: VHX / EXTRA",
    "SELECT: QUICK RUN OPTIONS",
    "SHORT TRANSITIONS",
    "ULTREN CUP UNLOCKED",
    "START / ENTER TO RESUME",
    "STICK DEADZONE",
    "THIS COURSE: ERASE TIMES AND GHOST?",
    "THIS CUP",
    "TIME TRIAL RECORDS",
    "TOTAL",
    "TRY AGAIN",
    "UNCAPPED",
    "UP / DOWN: ARENA",
    "UP/DOWN CHOOSE - A/ENTER REBIND",
    "UP/DOWN: GHOST  A: RACE  B: BACK",
    "VIDEO",
    "VSYNC",
    "WINDOW SCALE",
    "YES",
    "PLAYER 1 KEYS",
    "PLAYER 2 KEYS",
    "GAMEPAD BUTTONS",
};
// Too few initialisers would leave null pointers at the end of the array, and this catches that at
// compile time. It cannot catch a wrong order: a text inserted in the middle shifts the id of
// every text after it.
static_assert(DEFAULTS[ORVANE_UI_TEXT_COUNT - 1] != nullptr, "every id has its text");

}  // namespace

const char* orvane_ui_text_default(uint32_t id) {
    // Id 0 has to be refused before the subtraction, which would wrap to the largest 32-bit value.
    if (id < 1 || id > ORVANE_UI_TEXT_COUNT) return nullptr;
    return DEFAULTS[id - 1];
}

// Lowercase letters are not drawable, nor is any byte above 0x7F, so accented letters in UTF-8
// fail too. A character accepted here without a glyph below would pass validation and then get -1
// from the font.
int orvane_ui_text_drawable(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return 1;
    if (c >= '0' && c <= '9') return 1;
    switch (c) {
        case ' ':
        case '!':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '_':
            return 1;
        default:
            return 0;
    }
}

// Returns the glyph's bit pattern. All patterns fit in 15 bits, so the negative result for an
// unknown character cannot be mistaken for one.
int32_t orvane_software_font_glyph(unsigned char c) {
    switch (c) {
        // A space is a real glyph with no bits set, so callers must test for a negative result,
        // not for zero.
        case ' ': return 0x0000;
        case '!': return 0x2482;
        case '+': return 0x05D0;
        case ',': return 0x0014;
        case '-': return 0x01C0;
        case '.': return 0x0002;
        case '/': return 0x12A4;
        case '0': return 0x7B6F;
        case '1': return 0x2C97;
        case '2': return 0x62A7;
        case '3': return 0x628E;
        case '4': return 0x5BC9;
        case '5': return 0x798E;
        case '6': return 0x39EF;
        case '7': return 0x7292;
        case '8': return 0x7BEF;
        case '9': return 0x7BCE;
        case ':': return 0x0410;
        case '<': return 0x1151;
        case '>': return 0x4454;
        case '?': return 0x62A2;
        case 'A': return 0x2BED;
        case 'B': return 0x6BAE;
        case 'C': return 0x3923;
        case 'D': return 0x6B6E;
        case 'E': return 0x79A7;
        case 'F': return 0x79A4;
        case 'G': return 0x396B;
        case 'H': return 0x5BED;
        case 'I': return 0x7497;
        case 'J': return 0x126A;
        case 'K': return 0x5BAD;
        case 'L': return 0x4927;
        case 'M': return 0x5FED;
        case 'N': return 0x5FFD;
        case 'O': return 0x2B6A;
        case 'P': return 0x6BA4;
        case 'Q': return 0x2B7B;
        case 'R': return 0x6BAD;
        case 'S': return 0x388E;
        case 'T': return 0x7492;
        case 'U': return 0x5B6F;
        case 'V': return 0x5B6A;
        case 'W': return 0x5BFD;
        case 'X': return 0x5AAD;
        case 'Y': return 0x5A92;
        case 'Z': return 0x72A7;
        case '_': return 0x0007;
        default: return -1;
    }
}

// An unknown id, a null text and an empty text are all refused. For id 3, \"50CC\", the limit is 4
// characters: \"75CC\" passes and \"200CC\" fails at its fifth.
int orvane_ui_text_valid(uint32_t id, const char* text) {
    const char* original = orvane_ui_text_default(id);
    if (original == nullptr || text == nullptr || text[0] == '\0') return 0;
    // A replacement must fit where the built-in label was laid out.
    const size_t limit = std::strlen(original);
    size_t length = 0;
    for (; text[length] != '\0'; ++length) {
        // Reaching the limit with a character still to come means the text is too long. Stopping
        // here also keeps an overlong text from being read to its end.
        if (length == limit) return 0;
        if (!orvane_ui_text_drawable(static_cast<unsigned char>(text[length]))) return 0;
    }
    return 1;
}

// Returns either the pointer it was given or one held by the table, never a copy, so the result
// lives only as long as its source. Replacements are not checked here; the length and character
// rules apply only where the validity function is called.
const char* orvane_ui_text_resolve(const orvane_ui_text_overrides* table, const char* text) {
    // Without a table every text stands as it is, and a null text is handed back before it could
    // reach the string comparison.
    if (table == nullptr || text == nullptr) return text;
    for (uint32_t id = 1; id <= ORVANE_UI_TEXT_COUNT; ++id) {
        const char* replacement = table->text[id - 1];
        // Testing for a replacement first skips the comparison for ids that have none. The
        // replacement is returned at once and not looked up again, so one that equals another
        // built-in text does not start a chain.
        if (replacement != nullptr && std::strcmp(orvane_ui_text_default(id), text) == 0) return replacement;
    }
    // Text that is not a built-in label, such as a formatted number, passes through unchanged, as
    // does a label without a replacement.
    return text;
}
