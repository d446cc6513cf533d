/*
 * Keeps the state of the course workshop screen and moves it on with each button word. A tick
 * finds the newly pressed buttons and gives them to one handler: the prompt, the slot chooser, a
 * radial menu or the editor. These change the shared host struct, and the functions in the
 * workshop namespace do the work behind them. Saving packs the document into its slot folder and
 * opening does the reverse; both update `saved`, against which unsaved changes are measured. A
 * test drive is only requested by the menu; course_editor_host_test starts it later, and
 * course_editor_host_test_return must end it before another can start.
 */
#include "workshop/course_editor_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <SDL3/SDL_filesystem.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "workshop/course_editor_host_internal.h"

namespace {

constexpr size_t kPathSize = 4200;          // the root, the slot folder and a file name, with room for ".tmp"
constexpr size_t kSlotPackLimit = 4194304;  // 4 MiB
// As previous_buttons this makes every held button look old, so it must be released before it
// counts as a press.
constexpr uint16_t kAllButtons = 0xFFFF;

constexpr char kChoose[] = "Choose a slot to create or reopen a course.";
constexpr char kSelected[] = "Move the cursor, then A / Enter to place the selected piece.";
constexpr char kNoPiece[] = "No piece at this height. Use height controls to reach another level.";
constexpr char kPlaced[] = "Piece placed. Undo is available in Actions.";
constexpr char kNoChange[] = "No change, or the 128-piece limit was reached.";
constexpr char kSaved[] = "Saved. Enable Workshop in Mods to race it outside the editor.";
constexpr char kSaveFailed[] = "Save failed. Your in-memory edits are still here.";
constexpr char kCannotRead[] = "Cannot read this slot.";
constexpr char kSlotTaken[] = "Existing slot cannot be read; edits were not replaced.";
constexpr char kNewCourse[] = "New course. Gate numbers define lap order; gate 0 is the finish.";
constexpr char kOpened[] = "Opened saved course.";
constexpr char kNotEditable[] = "Not an editable Workshop course. Slot preserved.";
constexpr char kDriveFailed[] = "Test drive could not load this course.";
constexpr char kDriving[] = "Test drive: Pause > Change course, then B returns here.";

// "<root>/workshop-<slot>" and, with a file name, the file inside it; 0 when it does not fit.
int slot_path(const course_editor_host* h, uint32_t slot, const char* file, char* out) {
    // snprintf returns the length it wanted to write, so a result of kPathSize or more means the
    // path was cut short and must not be used.
    const int n = file ? std::snprintf(out, kPathSize, "%s/workshop-%u/%s", h->root, slot, file)
                       : std::snprintf(out, kPathSize, "%s/workshop-%u", h->root, slot);
    return n > 0 && static_cast<size_t>(n) < kPathSize;
}

void slot_name(uint32_t slot, char (&out)[32]) { std::snprintf(out, sizeof out, "Workshop %u", slot); }

// "<root>/.workshop-<slot><tail>": the hidden folders beside a slot (its first save's temporary
// and the leftovers kept aside), which mod discovery does not list.
int hidden_path(const char* root, uint32_t slot, const char* tail, char* out) {
    const int n = std::snprintf(out, kPathSize, "%s/.workshop-%u%s", root, slot, tail);
    return n > 0 && static_cast<size_t>(n) < kPathSize;
}

bool is_folder(const char* path) {
    SDL_PathInfo info;
    return SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_DIRECTORY;
}

// True for anything at the path, a file as well as a folder.
bool present(const char* path) { return SDL_GetPathInfo(path, nullptr); }

// Returns the text's length, which the callers write out as the byte count. That holds only while
// the text fits the buffer, since snprintf also counts what it cuts off; with a one-digit slot it
// is 112 bytes.
int manifest_text(uint32_t slot, char (&out)[192]) {
    return std::snprintf(out, sizeof out,
                         "{\"id\":\"workshop-%u\",\"name\":\"Workshop %u\",\"version\":\"1.0.0\",\"api_version\":1,"
                         "\"targets\":[\"3d\"],\"pack\":\"course.pack\"}\n",
                         slot, slot);
}

// A slot folder without its course (a save an older build left unfinished) holds nothing that
// opens: it moves to the first free ".workshop-<slot>.bad[-n]" beside it, never deleted, so that
// the slot is empty again. 1 when moved (one line on stderr), 0 when it stays.
int set_aside(const char* root, uint32_t slot) {
    char folder[kPathSize], base[kPathSize], aside[kPathSize];
    if (std::snprintf(folder, kPathSize, "%s/workshop-%u", root, slot) >= static_cast<int>(kPathSize)) return 0;
    if (!hidden_path(root, slot, "", base) || !orvane_keep_aside(folder, base, aside, sizeof aside)) return 0;
    std::fprintf(stderr, "workshop-%u was an unfinished save; kept as %s\n", slot, aside);
    return 1;
}

}  // namespace

namespace workshop {

// When set, it is asked before each step of a slot's first save, and a nonzero answer makes that
// step fail: 0 is making the folder, 1 writing the pack, 2 writing the manifest, 3 the rename.
int (*save_fault)(uint32_t step) = nullptr;

}  // namespace workshop

namespace {

bool step_fails(uint32_t step) { return workshop::save_fault != nullptr && workshop::save_fault(step) != 0; }

// The first save of a slot: the folder is made whole under a hidden name beside it and then
// renamed into place, so "workshop-<slot>" appears with both files or not at all. A temporary an
// earlier, interrupted save left is reused.
bool save_new_slot(const course_editor_host* h, const uint8_t* pack, size_t pack_size, const char* manifest,
                   size_t manifest_size) {
    char folder[kPathSize], temp[kPathSize], pack_path[kPathSize], manifest_path[kPathSize];
    if (!slot_path(h, h->slot, nullptr, folder) || !hidden_path(h->root, h->slot, ".tmp", temp) ||
        std::snprintf(pack_path, kPathSize, "%s/course.pack", temp) >= static_cast<int>(kPathSize) ||
        std::snprintf(manifest_path, kPathSize, "%s/mod.json", temp) >= static_cast<int>(kPathSize))
        return false;
    // Each step runs only when the one before it succeeded, and the rename comes last, so the
    // visible folder can never appear half filled. SDL_CreateDirectory also succeeds for a folder
    // that already exists, which is how a leftover temporary gets reused.
    const bool whole = !step_fails(0) && SDL_CreateDirectory(temp) && !step_fails(1) &&
                       orvane_atomic_write_tmp(pack_path, pack, pack_size) == ORVANE_ATOMIC_WRITE_OK &&
                       !step_fails(2) &&
                       orvane_atomic_write_tmp(manifest_path, manifest, manifest_size) == ORVANE_ATOMIC_WRITE_OK &&
                       !step_fails(3) && std::rename(temp, folder) == 0;
    if (!whole) {
        // Nothing of a failed first save stays: its files go, then the folder (which stays only
        // when something else is in it).
        std::remove(pack_path);
        std::remove(manifest_path);
        ::rmdir(temp);
    }
    return whole;
}

// Loads a slot into the document, or starts a new course when the slot is empty. The document is
// touched only after every check has passed, so a refusal (0, with the reason in the status)
// leaves it as it was.
int open_slot(course_editor_host* h, uint32_t slot) {
    char folder[kPathSize], path[kPathSize];
    if (!slot_path(h, slot, nullptr, folder) || !slot_path(h, slot, "course.pack", path)) {
        workshop::set_status(h, kCannotRead);
        return 0;
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const orvane_file_read_status read = orvane_file_read_bounded(path, kSlotPackLimit, &bytes, &size);
    // Only an absent pack counts as an empty slot. Any other failure, such as a file over the size
    // limit, is refused below, so a new course never takes the place of a file that exists but
    // could not be read.
    if (read == ORVANE_FILE_READ_ABSENT) {
        // Something already at the slot's folder is never taken over by a new course; a slot
        // folder without its course is an unfinished save, kept aside.
        if (present(folder) && !(is_folder(folder) && set_aside(h->root, slot))) {
            workshop::set_status(h, kSlotTaken);
            return 0;
        }
        course_editor_new(&h->document);
        std::memset(&h->saved, 0, sizeof h->saved);  // so the new course counts as changed
        workshop::set_status(h, kNewCourse);
        return 1;
    }
    if (read != ORVANE_FILE_READ_OK) {
        workshop::set_status(h, kCannotRead);
        return 0;
    }
    orvane_asset_pack view{};
    course_editor_snapshot snapshot{};
    char message[COURSE_EDITOR_HOST_STATUS_SIZE] = {};
    // The checks run from the outside in: the pack opens, it holds a course under this slot's id
    // (slot 3 uses 0x7E000003), the course is valid, and it has at least one piece. The text in
    // `message` is dropped; the user sees the fixed kNotEditable.
    const int ok = orvane_asset_pack_open(bytes, size, &view) == ORVANE_ASSET_PACK_OK &&
                   course_editor_unpack(&view, COURSE_EDITOR_HOST_COURSE_BASE + slot, &snapshot, message,
                                        sizeof message) &&
                   course_editor_valid(&snapshot) && snapshot.count > 0;
    // Freed only after the last use of `view`, which was opened over these bytes.
    std::free(bytes);
    if (!ok) {
        workshop::set_status(h, kNotEditable);
        return 0;
    }
    // Clearing everything drops the history of the course edited before; the opened course becomes
    // the single entry. The selection needs -1 because 0 is a valid piece index.
    std::memset(&h->document, 0, sizeof h->document);
    h->document.current = snapshot;
    h->document.history[0] = snapshot;
    h->document.history_length = 1;
    h->document.history_position = 0;
    h->document.selected = -1;
    h->saved = snapshot;
    workshop::set_status(h, kOpened);
    std::printf("editor opened: workshop-%u pieces=%u\n", slot, snapshot.count);
    return 1;
}

// Packs the document and writes it to the slot. Returns 1 only when both files are written; after
// a failure `saved` keeps its old value, so the document still counts as changed and leaving asks
// again.
int save(course_editor_host* h) {
    char name[32];
    slot_name(h->slot, name);
    // Emptied first, so that text found here after a failed pack is the packer's own reason and
    // the general message is used only when it gave none.
    h->status[0] = 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!course_editor_pack(&h->document, COURSE_EDITOR_HOST_COURSE_BASE + h->slot, name, &bytes, &size, h->status,
                            sizeof h->status)) {
        if (h->status[0] == 0) workshop::set_status(h, kSaveFailed);
        std::fprintf(stderr, "failed to save workshop-%u: %s\n", h->slot, h->status);
        return 0;
    }
    char manifest[192];
    const int manifest_size = manifest_text(h->slot, manifest);
    char folder[kPathSize], pack_path[kPathSize], manifest_path[kPathSize];
    bool ok = slot_path(h, h->slot, nullptr, folder) && slot_path(h, h->slot, "course.pack", pack_path) &&
              slot_path(h, h->slot, "mod.json", manifest_path);
    if (ok) {
        // A folder that appeared without its course since the slot was opened is kept aside too.
        if (present(folder) && !present(pack_path) && is_folder(folder)) set_aside(h->root, h->slot);
        // Looked up again because set_aside may just have moved the folder. If it is gone the slot
        // is built as new; if it is still there the files are written in place.
        if (!present(folder)) {
            ok = save_new_slot(h, bytes, size, manifest, static_cast<size_t>(manifest_size));
        } else {
            // A whole slot stays whole: each file is replaced atomically and both are always there.
            ok = is_folder(folder) && orvane_atomic_write_tmp(pack_path, bytes, size) == ORVANE_ATOMIC_WRITE_OK &&
                 orvane_atomic_write_tmp(manifest_path, manifest, static_cast<size_t>(manifest_size)) ==
                     ORVANE_ATOMIC_WRITE_OK;
        }
    }
    std::free(bytes);
    if (!ok) {
        // Refused like every other save: said once, with where.
        std::fprintf(stderr, "failed to save workshop-%u: %s\n", h->slot, folder);
        workshop::set_status(h, kSaveFailed);
        return 0;
    }
    // From here on course_editor_host_changed reports 0 until the next edit.
    h->saved = h->document.current;
    workshop::set_status(h, kSaved);
    std::printf("editor saved: workshop-%u pieces=%u\n", h->slot, h->document.current.count);
    return 1;
}

// Ends a test drive or clears up one that failed halfway. The drive is closed first because it
// runs on the buffers freed after it. Setting the pointers to null lets this run again, as it does
// when the host is closed after a return.
void release_test_drive(course_editor_host* h) {
    workshop::test_drive_close(h->drive);
    h->drive = nullptr;
    std::free(h->test_pack);
    std::free(h->filtered);
    std::free(h->composition);
    h->test_pack = nullptr;
    h->test_pack_size = 0;
    h->filtered = nullptr;
    h->composition = nullptr;
    // Both views were built over the freed buffers, so they are emptied with them.
    h->test_view = {};
    h->composed = {};
}

// The document is left alone until another slot is opened. The prompt has to be cleared because
// the tick looks at it before the chooser.
void to_chooser(course_editor_host* h) {
    h->prompt = 0;
    h->menu_mode = COURSE_EDITOR_MENU_NONE;
    h->chooser = 1;
}

// B with nothing selected: the prompt when there is something to lose, else the chooser.
void leave(course_editor_host* h) {
    h->menu_mode = COURSE_EDITOR_MENU_NONE;
    if (course_editor_host_changed(h)) {
        h->prompt = 1;
        // Save is preselected, so pressing A at once does not throw the edits away.
        h->prompt_choice = 0;
    } else {
        to_chooser(h);
    }
}

// Turns only the brush, 3 going back to 0; pieces already in the document keep their rotation.
void turn_brush(course_editor_host* h) { h->brush_rotation = (h->brush_rotation + 1) % 4; }

void tick_prompt(course_editor_host* h, uint16_t pressed) {
    // Adding 2 modulo 3 steps back by one without taking the unsigned value below zero: 0 becomes
    // 2.
    if (pressed & ORVANE_BUTTON_UP) h->prompt_choice = (h->prompt_choice + 2) % 3;
    if (pressed & ORVANE_BUTTON_DOWN) h->prompt_choice = (h->prompt_choice + 1) % 3;
    if (pressed & ORVANE_BUTTON_A) {
        // Closed before the choice is carried out, so a failed save returns to the editor with its
        // message showing. Choice 2 does nothing more than this.
        h->prompt = 0;
        if (h->prompt_choice == 0) {
            if (save(h)) to_chooser(h);
        } else if (h->prompt_choice == 1) {
            to_chooser(h);
        }
    } else if (pressed & ORVANE_BUTTON_B) {
        h->prompt = 0;
    }
}

void tick_chooser(course_editor_host* h, uint16_t pressed) {
    // The slot wraps at both ends, 1 to 8 and 8 to 1. It moves before A is looked at, so A in the
    // same tick opens the new slot.
    if (pressed & ORVANE_BUTTON_UP) h->slot = h->slot <= 1 ? COURSE_EDITOR_HOST_SLOTS : h->slot - 1;
    if (pressed & ORVANE_BUTTON_DOWN) h->slot = h->slot >= COURSE_EDITOR_HOST_SLOTS ? 1 : h->slot + 1;
    // Leaves without asking, because the question about unsaved changes was already put by leave
    // on the way to the chooser. B wins over A.
    if (pressed & ORVANE_BUTTON_B)
        h->active = 0;
    else if (pressed & ORVANE_BUTTON_A)
        workshop::open_slot_and_edit(h, h->slot);
}

void tick_menu(course_editor_host* h, uint16_t pressed) {
    const uint32_t n = h->menu_mode == COURSE_EDITOR_MENU_PIECES ? workshop::kPieceMenuEntries
                                                                 : COURSE_EDITOR_ACTION_COUNT;
    // Adding n - 1 steps back without going below zero: in the ten-entry action menu, 0 becomes 9.
    if (pressed & (ORVANE_BUTTON_LEFT | ORVANE_BUTTON_UP)) h->menu_cursor = (h->menu_cursor + n - 1) % n;
    if (pressed & (ORVANE_BUTTON_RIGHT | ORVANE_BUTTON_DOWN)) h->menu_cursor = (h->menu_cursor + 1) % n;
    // B together with A cancels: the menu closes and nothing is chosen.
    if (pressed & ORVANE_BUTTON_B) {
        h->menu_mode = COURSE_EDITOR_MENU_NONE;
    } else if (pressed & ORVANE_BUTTON_A) {
        if (h->menu_mode == COURSE_EDITOR_MENU_PIECES)
            workshop::choose_piece(h, h->menu_cursor % n);
        else
            workshop::run_action(h, h->menu_cursor % n);
    }
}

// The buttons are not exclusive: everything pressed in one tick acts, in this order. Moving and
// turning come before placing, so Up with A places the piece at the new position. A menu opened
// here gets its first buttons on the next tick.
void tick_editing(course_editor_host* h, uint16_t pressed) {
    if (pressed & ORVANE_BUTTON_SELECT) workshop::open_menu(h, COURSE_EDITOR_MENU_PIECES);
    if (pressed & ORVANE_BUTTON_START) workshop::open_menu(h, COURSE_EDITOR_MENU_ACTIONS);
    if (pressed & ORVANE_BUTTON_UP) h->cursor_y = workshop::clamp_reach(h->cursor_y + 4);
    if (pressed & ORVANE_BUTTON_DOWN) h->cursor_y = workshop::clamp_reach(h->cursor_y - 4);
    if (pressed & ORVANE_BUTTON_LEFT) h->cursor_x = workshop::clamp_reach(h->cursor_x - 4);
    if (pressed & ORVANE_BUTTON_RIGHT) h->cursor_x = workshop::clamp_reach(h->cursor_x + 4);
    if (pressed & ORVANE_BUTTON_R) workshop::select_at_cursor(h);
    if (pressed & ORVANE_BUTTON_L) turn_brush(h);
    if (pressed & ORVANE_BUTTON_A) workshop::place_brush(h);
    // With a piece selected, B only lets go of it; a second press leaves.
    if (pressed & ORVANE_BUTTON_B) {
        if (h->document.selected >= 0)
            h->document.selected = -1;
        else
            leave(h);
    }
    const int64_t dx = static_cast<int64_t>(h->cursor_x) - h->camera_x;
    const int64_t dy = static_cast<int64_t>(h->cursor_y) - h->camera_y;
    // The view stays still while the cursor is within 24 m sideways and 16 m up or down of its
    // centre, then jumps to the cursor. Moving right from 0 in steps of 4, the camera stays at 0
    // up to 24 and goes to 28 at the next step.
    if (dx > 24 || dx < -24) h->camera_x = h->cursor_x;
    if (dy > 16 || dy < -16) h->camera_y = h->cursor_y;
}

}  // namespace

namespace workshop {

// Longer text is cut to fit. `text` must not point into the status itself, since snprintf does not
// allow its source and target to overlap.
void set_status(course_editor_host* h, const char* text) { std::snprintf(h->status, sizeof h->status, "%s", text); }

int32_t clamp_reach(int32_t metres) {
    return metres < -COURSE_EDITOR_HOST_REACH  ? -COURSE_EDITOR_HOST_REACH
           : metres > COURSE_EDITOR_HOST_REACH ? COURSE_EDITOR_HOST_REACH
                                               : metres;
}

// Selects the piece found at the cursor's position and height and copies its kind and rotation to
// the brush, so placing it elsewhere keeps its look. When none is found, the old selection is
// dropped too.
int select_at_cursor(course_editor_host* h) {
    const int32_t index = course_editor_pick(&h->document, h->cursor_x, h->cursor_y, h->cursor_height);
    if (index < 0) {
        h->document.selected = -1;
        set_status(h, kNoPiece);
        return 0;
    }
    const course_editor_piece& piece = h->document.current.pieces[index];
    h->document.selected = index;
    h->brush_kind = piece.kind;
    h->brush_rotation = piece.rotation;
    set_status(h, kSelected);
    return 1;
}

void place_brush(course_editor_host* h) {
    const course_editor_piece piece{h->cursor_x, h->cursor_y, h->cursor_height, h->brush_kind, h->brush_rotation};
    if (course_editor_put(&h->document, &piece)) {
        // Dropped only on success; after a refusal the piece stays selected for another try.
        h->document.selected = -1;
        set_status(h, kPlaced);
    } else {
        set_status(h, kNoChange);
    }
}

void open_menu(course_editor_host* h, uint32_t mode) {
    h->menu_mode = mode;
    // The piece menu opens on the current brush. The remainder keeps the cursor below the entry
    // count whatever brush_kind holds.
    h->menu_cursor = mode == COURSE_EDITOR_MENU_PIECES ? h->brush_kind % kPieceMenuEntries : 0;
}

void choose_piece(course_editor_host* h, uint32_t kind) {
    h->brush_kind = kind;
    // The brush no longer matches the selected piece, so the selection goes. The rotation is kept
    // for the new kind.
    h->document.selected = -1;
    h->menu_mode = COURSE_EDITOR_MENU_NONE;
}

void run_action(course_editor_host* h, uint32_t action) {
    // Closed before the action runs, so whatever the action shows next is not hidden behind the
    // menu.
    h->menu_mode = COURSE_EDITOR_MENU_NONE;
    switch (action) {
        case COURSE_EDITOR_ACTION_SAVE: save(h); break;
        // Only a request, because starting needs the base pack and the shell's data, which
        // course_editor_host_test receives.
        case COURSE_EDITOR_ACTION_TEST_DRIVE: h->test_requested = 1; break;
        // Picks the piece up; the move itself happens when A places it at the new cursor position.
        case COURSE_EDITOR_ACTION_MOVE: select_at_cursor(h); break;
        case COURSE_EDITOR_ACTION_ROTATE: turn_brush(h); break;
        case COURSE_EDITOR_ACTION_DELETE:
            // Without a selection, the piece under the cursor is taken, which also changes the
            // brush. If there is none, the selection stays at -1 and the status says so.
            if (h->document.selected < 0) select_at_cursor(h);
            course_editor_delete(&h->document);
            break;
        // The second argument gives the direction: 0 undoes, 1 redoes.
        case COURSE_EDITOR_ACTION_UNDO: course_editor_undo(&h->document, 0); break;
        case COURSE_EDITOR_ACTION_REDO: course_editor_undo(&h->document, 1); break;
        case COURSE_EDITOR_ACTION_RAISE:
            if (h->cursor_height < kHighest) ++h->cursor_height;
            break;
        case COURSE_EDITOR_ACTION_LOWER:
            if (h->cursor_height > kLowest) --h->cursor_height;
            break;
        case COURSE_EDITOR_ACTION_PROJECTS: leave(h); break;
        default: break;
    }
}

int open_slot_and_edit(course_editor_host* h, uint32_t slot) {
    if (slot < 1 || slot > COURSE_EDITOR_HOST_SLOTS) return 0;
    // Set before opening, so after a refusal the chooser still stands on the slot that was asked
    // for.
    h->slot = slot;
    if (!open_slot(h, slot)) return 0;
    h->chooser = 0;
    h->prompt = 0;
    h->menu_mode = COURSE_EDITOR_MENU_NONE;
    // Reset only after a successful open; a refusal leaves the screen and the view as they were.
    h->cursor_x = h->cursor_y = h->cursor_height = 0;
    h->camera_x = h->camera_y = 0;
    return 1;
}

}  // namespace workshop

void course_editor_slots_settle(const char* mod_root) {
    // An empty root would turn the slot paths into "/workshop-1" at the top of the file system.
    if (!mod_root || !*mod_root || std::strlen(mod_root) >= COURSE_EDITOR_HOST_ROOT_SIZE) return;
    for (uint32_t slot = 1; slot <= COURSE_EDITOR_HOST_SLOTS; ++slot) {
        char folder[kPathSize], pack_path[kPathSize], manifest_path[kPathSize];
        if (std::snprintf(folder, kPathSize, "%s/workshop-%u", mod_root, slot) >= static_cast<int>(kPathSize) ||
            std::snprintf(pack_path, kPathSize, "%s/course.pack", folder) >= static_cast<int>(kPathSize) ||
            std::snprintf(manifest_path, kPathSize, "%s/mod.json", folder) >= static_cast<int>(kPathSize) ||
            !is_folder(folder))
            continue;
        // Only presence is checked here; a course that exists but cannot be read is left for
        // open_slot to refuse.
        if (!present(pack_path)) {
            set_aside(mod_root, slot);
        } else if (!present(manifest_path)) {
            // The course was saved and only its fixed manifest is missing: the slot is made whole.
            char manifest[192];
            const int size = manifest_text(slot, manifest);
            if (orvane_atomic_write_tmp(manifest_path, manifest, static_cast<size_t>(size)) != ORVANE_ATOMIC_WRITE_OK)
                std::fprintf(stderr, "workshop-%u: mod.json could not be written\n", slot);
        }
    }
}

course_editor_host* course_editor_host_create(const char* mod_root) {
    if (!mod_root || std::strlen(mod_root) >= COURSE_EDITOR_HOST_ROOT_SIZE) return nullptr;
    // Zeroed memory gives the test drive null pointers and empty views, which release_test_drive
    // relies on when no drive was ever started.
    auto* h = static_cast<course_editor_host*>(std::calloc(1, sizeof(course_editor_host)));
    if (!h) return nullptr;
    std::memcpy(h->root, mod_root, std::strlen(mod_root) + 1);
    workshop::set_status(h, kChoose);
    h->slot = 1;
    h->active = 1;
    h->chooser = 1;
    h->document.selected = -1;
    // The button that opened the workshop may still be down; it must not choose a slot on the
    // first tick.
    h->previous_buttons = kAllButtons;
    h->zoom = 10.0f;
    return h;
}

void course_editor_host_tick(course_editor_host* h, orvane_button_word buttons) {
    if (!h) return;
    // Keeps only buttons that are down now and were up on the last tick: 0b0001 followed by 0b0011
    // gives 0b0010. Holding a button therefore acts once.
    const uint16_t pressed = static_cast<uint16_t>(buttons & ~h->previous_buttons);
    h->previous_buttons = buttons;
    // Exactly one handler runs, the prompt taking precedence over the chooser and the chooser over
    // a menu. A press that switches screens is already old on the next tick, so it does not act a
    // second time there.
    if (h->prompt)
        tick_prompt(h, pressed);
    else if (h->chooser)
        tick_chooser(h, pressed);
    else if (h->menu_mode != COURSE_EDITOR_MENU_NONE)
        tick_menu(h, pressed);
    else
        tick_editing(h, pressed);
}

int course_editor_host_active(const course_editor_host* h) { return h && h->active ? 1 : 0; }

int course_editor_host_changed(const course_editor_host* h) {
    // Compares every byte of the two snapshots, including piece entries beyond `count`. Selection,
    // cursor and history lie outside the snapshot and never count as changes.
    return h && std::memcmp(&h->document.current, &h->saved, sizeof h->saved) != 0 ? 1 : 0;
}

// Packs the document as it stands, so unsaved edits are driven too and the slot's files are not
// touched. The host keeps ownership of the returned drive and of every buffer under it.
orvane_course_3d_host* course_editor_host_test(course_editor_host* h, const orvane_asset_pack* pack,
                                               void* shell_data) {
    if (!h || !h->test_requested) return nullptr;
    // Cleared before anything can fail, so each request gets one attempt rather than a new one
    // every tick.
    h->test_requested = 0;
    if (h->drive) return nullptr;  // one test drive at a time
    h->status[0] = 0;
    char name[32];
    slot_name(h->slot, name);
    bool ok = course_editor_pack(&h->document, COURSE_EDITOR_HOST_COURSE_BASE + h->slot, name, &h->test_pack,
                                 &h->test_pack_size, h->status, sizeof h->status) &&
              orvane_asset_pack_open(h->test_pack, h->test_pack_size, &h->test_view) == ORVANE_ASSET_PACK_OK && pack;
    // The base's sections without its 3D catalog rows, so the workshop course is the only one offered.
    uint32_t kept = 0;
    if (ok) {
        // Asks for at least one entry, because calloc may return null for zero entries and that
        // would pass for a lack of memory.
        h->filtered = static_cast<orvane_asset_pack_section*>(
            std::calloc(pack->section_count ? pack->section_count : 1, sizeof(orvane_asset_pack_section)));
        ok = h->filtered != nullptr;
        for (uint32_t i = 0; ok && i < pack->section_count; ++i) {
            orvane_asset_pack_section s{};
            ok = orvane_asset_pack_section_at(pack, i, &s) == ORVANE_ASSET_PACK_OK;
            // `kept` moves on only for sections that stay, so the table has no gaps: dropping the
            // middle one of three leaves entries 0 and 1.
            if (ok && s.kind != 100) h->filtered[kept++] = s;
        }
    }
    orvane_asset_pack filtered_view{};
    if (ok) {
        filtered_view = *pack;
        // The view now carries its own section table, so the fields describing the packed file are
        // cleared rather than left beside a table they do not match.
        filtered_view.bytes = nullptr;
        filtered_view.size = 0;
        filtered_view.directory_offset = 0;
        filtered_view.sections = h->filtered;
        filtered_view.section_count = kept;
        // Room for every section of both layers: 5 base sections kept and 3 from the workshop pack
        // make 8.
        const uint32_t capacity = kept + h->test_view.section_count;
        h->composition = static_cast<orvane_asset_pack_section*>(
            std::calloc(capacity, sizeof(orvane_asset_pack_section)));
        const orvane_asset_pack* layers[2] = {&filtered_view, &h->test_view};
        ok = h->composition &&
             orvane_asset_pack_compose(layers, 2, h->composition, capacity, &h->composed) == ORVANE_ASSET_PACK_OK;
    }
    // The composed view is passed from the host struct, not from a local, so it is still there
    // while the drive runs.
    if (ok) h->drive = workshop::test_drive_start(h, &h->composed, shell_data);
    // Every failure above ends here with no drive, and the release frees whatever had been built
    // by then.
    if (!h->drive) {
        if (h->status[0] == 0) workshop::set_status(h, kDriveFailed);
        release_test_drive(h);
        return nullptr;
    }
    workshop::set_status(h, kDriving);
    std::printf("editor test drive: workshop-%u\n", h->slot);
    return h->drive;
}

void course_editor_host_test_return(course_editor_host* h) {
    if (!h) return;
    // Also sets `drive` to null, without which the next request would be turned away.
    release_test_drive(h);
    h->previous_buttons = kAllButtons;
}

// Unsaved edits are dropped without a question.
void course_editor_host_close(course_editor_host* h) {
    if (!h) return;
    release_test_drive(h);
    std::free(h);
}
