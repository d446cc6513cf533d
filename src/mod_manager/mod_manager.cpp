/*
 * Holds an ordered selection of mod ids, checks it against a catalog discovered from the mod
 * roots, and turns it into a candidate that has been strictly loaded. Edits change only the
 * manager's selection, sources and notice; preparing reads them and returns a separate object that
 * keeps its own copy of both. Preview images come from one background job per manager, started by
 * a request and adopted by a later poll, provided no refresh came in between. A job whose manager
 * is freed early moves to a shared orphan list, which is emptied from the main thread by later
 * polls, frees and the drain. A small fixed library table is resolved through the same catalog.
 */
#include "mod_manager/mod_manager.h"

#include <SDL3/SDL_timer.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/message.h"
#include "course3d_format/course_3d.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_id.h"
#include "platform/load_job.h"

// One background preview load: everything the worker touches is its own copy, except the base
// pack, whose bytes stay unchanged while it runs.
struct orvane_mod_preview_job {
    // The record may be freed only after orvane_load_finish has returned nonzero for this member;
    // zero means the worker may still be using it.
    orvane_load_job load;
    // The paths point into root_copies, so both must live until the worker has finished.
    orvane_mod_roots roots;
    char* root_copies[ORVANE_MOD_ROOTS_MAX];
    char id[64];
    // Borrowed: job_free leaves it alone, so the pack must outlive the job, even one orphaned by
    // its manager.
    const orvane_asset_pack* base;
    // The manager's generation at the start; a refresh raises the manager's own number, and the
    // poll then drops this result as stale.
    uint32_t generation;
    // Owned by the job until the poll hands it to the manager and nulls it here.
    orvane_mods* mods;
    orvane_native_image image;
    orvane_mod_preview_job* next;  // the orphan list
};

namespace {

constexpr const char* OVERFLOW_TEXT = "Installed mod catalog exceeds 128 entries";
constexpr const char* FULL_TEXT = "At most 32 mods may be enabled";
// A source value takes one of three forms: empty, this marker, or a mod id.
constexpr const char* BASE_SOURCE = "@base";
// Bounds the recursion of enable_at, which also ends dependency cycles. If a needs b and b needs
// a, neither gets placed on the way down, so at depth 32 the missing dependency is refused and the
// whole enable fails.
constexpr int MAX_DEPTH = 32;

// Jobs whose manager was freed while they ran; touched on the main thread only.
orvane_mod_preview_job* orphans = nullptr;

// The attribute lets the compiler check the arguments against the format. Text from the catalog
// must go through "%s", as a percent sign in it would otherwise be read as a conversion. Long text
// is cut to the notice buffer.
__attribute__((format(printf, 2, 3))) void say(orvane_mod_manager* m, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m->notice, sizeof m->notice, format, args);
    va_end(args);
}

// Zeroes the whole row before copying at most 63 bytes, so the result is terminated and carries no
// leftovers of a longer id. A null id gives an empty row. The id must not point into the output
// row, which is cleared before it is read.
void copy_id(char (&out)[64], const char* id) {
    std::memset(out, 0, sizeof out);
    if (id) std::memcpy(out, id, strnlen(id, sizeof out - 1));
}

bool same_id(const char* a, const char* b) { return std::strncmp(a, b, 64) == 0; }

// The count comes from a manifest, so the second bound keeps the scan inside the fixed array.
bool lists(const char (*ids)[64], uint8_t count, const char* id) {
    for (uint8_t i = 0; i < count && i < ORVANE_MOD_MANIFEST_MAX_LINKS; ++i)
        if (same_id(ids[i], id)) return true;
    return false;
}

bool depends_on(const orvane_mod_manifest& m, const char* id) { return lists(m.depends, m.depends_count, id); }
bool loads_after(const orvane_mod_manifest& m, const char* id) { return lists(m.load_after, m.load_after_count, id); }

// Finds usable and unusable entries alike. The pointer leads into the manager's own catalog, which
// the next discovery rewrites.
const orvane_mod_catalog_entry* entry_of(const orvane_mod_manager* m, const char* id) {
    const uint64_t n = m->catalog.count < ORVANE_MOD_CATALOG_MAX ? m->catalog.count : ORVANE_MOD_CATALOG_MAX;
    for (uint64_t i = 0; i < n; ++i)
        if (same_id(m->catalog.entries[i].name, id)) return &m->catalog.entries[i];
    return nullptr;
}

// Null stands for both a missing and an unusable entry, so callers that follow manifest links skip
// the two in the same way.
const orvane_mod_catalog_entry* usable_entry(const orvane_mod_manager* m, const char* id) {
    const orvane_mod_catalog_entry* e = entry_of(m, id);
    return e && e->usable ? e : nullptr;
}

int64_t position_of(const orvane_mod_manager* m, const char* id) {
    for (uint64_t p = 0; p < m->selected_count; ++p)
        if (same_id(m->selected[p], id)) return static_cast<int64_t>(p);
    return -1;
}

// Replaces the notice either way: cleared on success, the catalog's error on failure. The
// selection is not pruned, so it may hold ids that the new catalog lacks.
void discover(orvane_mod_manager* m) {
    m->catalog_ok = orvane_mods_discover_roots(&m->roots, &m->catalog) == 1 ? 1 : 0;
    if (m->catalog_ok)
        m->notice[0] = '\0';
    else
        say(m, "%s", m->catalog.error);
}

void free_root_copies(char* (&copies)[ORVANE_MOD_ROOTS_MAX]) {
    for (char*& c : copies) {
        std::free(c);
        c = nullptr;
    }
}

// Copies the root strings into `copies` and points `out` at them; false (nothing kept) when a
// copy cannot be made.
bool copy_roots(const orvane_mod_roots& roots, orvane_mod_roots& out, char* (&copies)[ORVANE_MOD_ROOTS_MAX]) {
    // The count stays zero until all copies exist, so after a failure the output reports no roots.
    out = orvane_mod_roots{};
    for (size_t i = 0; i < roots.count && i < ORVANE_MOD_ROOTS_MAX; ++i) {
        copies[i] = strdup(roots.paths[i]);
        if (!copies[i]) {
            // This frees every slot, not just those filled so far, so the caller must pass an
            // array that starts out null.
            free_root_copies(copies);
            return false;
        }
        out.paths[i] = copies[i];
    }
    out.count = roots.count;
    return true;
}

// Drops the image together with the mods it was loaded from, and blanks the id so that the next
// request loads again. A running job is not stopped; only its generation decides whether its
// result is kept.
void clear_preview(orvane_mod_manager* m) {
    orvane_mods_free(m->preview_mods);
    m->preview_mods = nullptr;
    std::memset(m->preview_id, 0, sizeof m->preview_id);
    m->preview_image = orvane_native_image{};
}

// Call only once the worker has finished. The mods are null here if the poll has already moved
// them to the manager.
void job_free(orvane_mod_preview_job* job) {
    orvane_mods_free(job->mods);
    free_root_copies(job->root_copies);
    delete job;
}

void reap_orphans() {
    // Walks by the address of the link, so removing the head and removing a middle job are the
    // same assignment.
    orvane_mod_preview_job** link = &orphans;
    while (*link) {
        orvane_mod_preview_job* job = *link;
        if (orvane_load_finish(&job->load) != 0) {
            *link = job->next;
            job_free(job);
        } else {
            link = &job->next;
        }
    }
}

// The worker: only this mod, strictly, over the base pack in both domains; the preview is the
// META preview texture of the first 3D course of the composed 3D pack, when there is one.
int preview_work(void* user_data, orvane_load_job*) {
    // Returns 1 even without a preview. The image then stays zeroed, and the poll still records
    // the id, so a mod without a picture is not loaded again and again.
    auto* job = static_cast<orvane_mod_preview_job*>(user_data);
    char rows[1][64];
    std::memcpy(rows[0], job->id, sizeof job->id);
    job->mods = orvane_mods_load_roots_domains_strict(job->base, job->base, &job->roots, rows, 1, nullptr);
    const orvane_asset_pack* pack = job->mods ? orvane_mods_pack_3d(job->mods) : nullptr;
    orvane_course_3d_catalog_row row{};
    char message[ORVANE_MOD_MESSAGE_SIZE];
    // The message only satisfies the calls below; a failed preview is reported nowhere.
    if (!pack || !orvane_course_3d_catalog_at(pack, 0, &row, message, sizeof message)) return 1;
    orvane_course_3d course{};
    orvane_course_3d_meta_info meta{};
    orvane_native_image image{};
    if (orvane_course_3d_open(pack, row.course_id, &course, message, sizeof message) == 1 &&
        orvane_course_3d_meta(&course, &meta) && orvane_course_3d_texture(&course, meta.preview_texture, &image))
        job->image = image;
    return 1;
}

// Places `id` at `depth` within the first `limit` positions; its position in *out.
bool enable_at(orvane_mod_manager* m, const char* id, int depth, uint64_t limit, uint64_t* out) {
    // A mod that is already selected keeps its place, whatever the limit, and succeeds even when
    // the catalog is overfull or no longer lists it.
    const int64_t already = position_of(m, id);
    if (already >= 0) {
        *out = static_cast<uint64_t>(already);
        return true;
    }
    if (m->catalog.full) {
        say(m, "%s", OVERFLOW_TEXT);
        return false;
    }
    const orvane_mod_catalog_entry* entry = entry_of(m, id);
    if (!entry) {
        say(m, "%s is not installed", id);
        return false;
    }
    if (!entry->usable) {
        say(m, "%s: %s", id, entry->error);
        return false;
    }
    const orvane_mod_manifest& manifest = entry->manifest;
    // The latest index where the mod may go: the first selected mod that depends on it or loads
    // after it. With x, y, z selected and y depending on the new mod, upper becomes 1, between x
    // and y.
    uint64_t upper = limit < m->selected_count ? limit : m->selected_count;
    for (uint64_t p = 0; p < upper; ++p) {
        const orvane_mod_catalog_entry* e = usable_entry(m, m->selected[p]);
        if (e && (depends_on(e->manifest, id) || loads_after(e->manifest, id))) {
            upper = p;
            break;
        }
    }
    // Missing dependencies are enabled first, with upper as their limit, so that they can land
    // ahead of this mod.
    for (uint8_t d = 0; d < manifest.depends_count && d < ORVANE_MOD_MANIFEST_MAX_LINKS; ++d) {
        const char* dependency = manifest.depends[d];
        // At the depth limit dependencies are no longer followed: those already selected pass, the
        // others fail the enable.
        if (depth >= MAX_DEPTH) {
            if (position_of(m, dependency) < 0) {
                say(m, "%s requires %s, which is not installed", id, dependency);
                return false;
            }
            continue;
        }
        if (position_of(m, dependency) >= 0) continue;
        if (!entry_of(m, dependency)) {
            say(m, "%s requires %s, which is not installed", id, dependency);
            return false;
        }
        uint64_t landed = 0;
        if (!enable_at(m, dependency, depth + 1, upper, &landed)) return false;
        if (landed <= upper) ++upper;
        // If the nested call has left this mod selected, its position is returned, as a second
        // insert would duplicate the id.
        const int64_t self = position_of(m, id);
        if (self >= 0) {
            *out = static_cast<uint64_t>(self);
            return true;
        }
    }
    // Checked only now because each dependency placed above took a slot too. Those stay in the
    // list on this failure until orvane_mod_manager_enable restores its copy.
    if (m->selected_count >= ORVANE_MODS_MAX) {
        say(m, "%s", FULL_TEXT);
        return false;
    }
    // The earliest index allowed: one past the last selected mod that this one depends on or loads
    // after.
    uint64_t lower = 0;
    for (uint64_t p = 0; p < m->selected_count; ++p)
        if (depends_on(manifest, m->selected[p]) || loads_after(manifest, m->selected[p])) lower = p + 1;
    // Takes the latest slot that fits. With x, y selected, x needed by the new mod and y needing
    // it, lower and upper are both 1 and the order becomes x, new, y. When lower exceeds upper the
    // mod goes to the end, behind all it depends on.
    const uint64_t at = lower <= upper ? upper : m->selected_count;
    // Shifts from the end downwards so that no row is overwritten before it is copied; the count
    // check above guarantees the extra row.
    for (uint64_t p = m->selected_count; p > at; --p) std::memcpy(m->selected[p], m->selected[p - 1], 64);
    copy_id(m->selected[at], id);
    ++m->selected_count;
    m->notice[0] = '\0';
    *out = at;
    return true;
}

// The position must be below selected_count; callers check this.
void remove_at(orvane_mod_manager* m, uint64_t position) {
    // Asset sources that name the removed mod fall back to empty. This has to come before the
    // shift, which overwrites the id being compared.
    for (char(&source)[64] : m->sources.ids)
        if (same_id(source, m->selected[position])) std::memset(source, 0, sizeof source);
    for (uint64_t p = position; p + 1 < m->selected_count; ++p) std::memcpy(m->selected[p], m->selected[p + 1], 64);
    --m->selected_count;
    // Clears the row left over at the end, since the whole array, unused rows included, is later
    // copied into candidates.
    std::memset(m->selected[m->selected_count], 0, 64);
}

bool source_value_valid(const char (&value)[64]) {
    // The terminator is checked first because strcmp and the id check read the value as a string.
    if (!std::memchr(value, '\0', sizeof value)) return false;
    return value[0] == '\0' || std::strcmp(value, BASE_SOURCE) == 0 || orvane_mod_id_valid(value) == 1;
}

struct report_free {
    void operator()(orvane_mods_report* r) const { delete r; }
};

}  // namespace

orvane_mod_manager* orvane_mod_manager_create_roots(const orvane_mod_roots* roots, const char (*ids)[64],
                                                    uint64_t count) {
    // Null ids are accepted only with a zero count, which creates an empty selection.
    if (count > ORVANE_MODS_MAX || !orvane_mod_roots_valid(roots) || (!ids && count > 0)) return nullptr;
    // Unterminated, invalid or repeated ids reject the whole call. Duplicates matter because
    // position_of finds only the first match.
    for (uint64_t i = 0; i < count; ++i) {
        if (!std::memchr(ids[i], '\0', 64) || orvane_mod_id_valid(ids[i]) != 1) return nullptr;
        for (uint64_t j = 0; j < i; ++j)
            if (same_id(ids[i], ids[j])) return nullptr;
    }
    // Zeroed memory is a valid empty manager: no selection, no sources, no preview and no job. It
    // must be released with free, not delete.
    auto* m = static_cast<orvane_mod_manager*>(std::calloc(1, sizeof(orvane_mod_manager)));
    if (!m) return nullptr;
    // Only a temporary array: on success the strings belong to the manager through roots.paths,
    // and orvane_mod_manager_free releases them there.
    char* copies[ORVANE_MOD_ROOTS_MAX] = {};
    if (!copy_roots(*roots, m->roots, copies)) {
        std::free(m);
        return nullptr;
    }
    for (uint64_t i = 0; i < count; ++i) copy_id(m->selected[i], ids[i]);
    m->selected_count = count;
    ++m->generation;
    // A failed discovery does not fail the creation; the caller sees it in the notice, and
    // preparing a nonempty selection is then refused.
    discover(m);
    return m;
}

orvane_mod_manager* orvane_mod_manager_create(const char* mods_dir, const char (*ids)[64], uint64_t count) {
    if (!mods_dir) return nullptr;
    // A local is enough, because the roots are copied before the call returns.
    const orvane_mod_roots roots = orvane_mod_roots_one(mods_dir);
    return orvane_mod_manager_create_roots(&roots, ids, count);
}

int orvane_mod_manager_refresh(orvane_mod_manager* manager) {
    if (!manager) return 0;
    clear_preview(manager);
    // Makes the poll discard a preview job that started against the previous state of the folders.
    ++manager->generation;
    discover(manager);
    return manager->catalog_ok;
}

void orvane_mod_manager_free(orvane_mod_manager* manager) {
    // The worker still reads the job, so it cannot be freed here, and waiting would block the
    // caller. It joins the orphans instead; if it has already finished, the next call frees it at
    // once.
    if (manager && manager->preview_job) {
        manager->preview_job->next = orphans;
        orphans = manager->preview_job;
        manager->preview_job = nullptr;
    }
    reap_orphans();
    if (!manager) return;
    clear_preview(manager);
    // The paths are const only by type; copy_roots allocated them.
    for (size_t i = 0; i < manager->roots.count && i < ORVANE_MOD_ROOTS_MAX; ++i)
        std::free(const_cast<char*>(manager->roots.paths[i]));
    std::free(manager);
}

const orvane_mod_catalog* orvane_mod_manager_catalog(const orvane_mod_manager* manager) {
    return manager ? &manager->catalog : nullptr;
}

uint64_t orvane_mod_manager_count(const orvane_mod_manager* manager) { return manager ? manager->selected_count : 0; }

// The pointer leads to the live row, so an edit that shifts rows puts another id behind it.
const char* orvane_mod_manager_id(const orvane_mod_manager* manager, uint64_t n) {
    return manager && n < manager->selected_count ? manager->selected[n] : nullptr;
}

int64_t orvane_mod_manager_index(const orvane_mod_manager* manager, const char* id) {
    return manager && id ? position_of(manager, id) : -1;
}

const char* orvane_mod_manager_notice(const orvane_mod_manager* manager) {
    return manager ? manager->notice : "Mod manager unavailable";
}

const char* orvane_mod_manager_source(const orvane_mod_manager* manager, int category) {
    // An unknown category reads the same as a source left empty.
    return manager && category >= 0 && category <= 2 ? manager->sources.ids[category] : "";
}

const orvane_mod_catalog_entry* orvane_mod_manager_entry(const orvane_mod_manager* manager, const char* id) {
    return manager && id ? entry_of(manager, id) : nullptr;
}

// Describes the first problem found at this position, or the normal override rule if there is
// none. It returns 0 only for bad arguments, so 1 does not mean that the mod is in order.
int orvane_mod_manager_preview(const orvane_mod_manager* manager, uint64_t position, char* text, size_t size) {
    if (!manager || !text || size == 0 || position >= manager->selected_count) return 0;
    const orvane_mod_catalog_entry* entry = entry_of(manager, manager->selected[position]);
    if (!entry) {
        tova_message(text, size, "%s", "Missing installed mod; remove it before applying");
        return 1;
    }
    if (!entry->usable) {
        tova_message(text, size, "%s", entry->error);
        return 1;
    }
    const orvane_mod_manifest& m = entry->manifest;
    for (uint8_t d = 0; d < m.depends_count && d < ORVANE_MOD_MANIFEST_MAX_LINKS; ++d) {
        const int64_t at = position_of(manager, m.depends[d]);
        // A dependency must be present and strictly earlier: for position 2, one found at 3 or not
        // at all is reported.
        if (at < 0 || static_cast<uint64_t>(at) >= position) {
            tova_message(text, size, "Requires %s earlier in the list", m.depends[d]);
            return 1;
        }
    }
    for (uint8_t d = 0; d < m.load_after_count && d < ORVANE_MOD_MANIFEST_MAX_LINKS; ++d) {
        const int64_t at = position_of(manager, m.load_after[d]);
        // Unlike a dependency, a load_after mod that is not selected is no problem; only a wrong
        // order is.
        if (at >= 0 && static_cast<uint64_t>(at) >= position) {
            tova_message(text, size, "Move after %s", m.load_after[d]);
            return 1;
        }
    }
    tova_message(text, size, "%s", "Later mods override earlier matching content");
    return 1;
}

int orvane_mod_manager_enable(orvane_mod_manager* manager, const char* id) {
    if (!manager || !id) return 0;
    // The id may point into the selection itself, whose rows move during the insert.
    char own[64];
    copy_id(own, id);
    char saved[ORVANE_MODS_MAX][64];
    // enable_at may place some dependencies before it fails on another, so the old list is kept
    // and put back. The notice keeps the reason.
    std::memcpy(saved, manager->selected, sizeof saved);
    const uint64_t saved_count = manager->selected_count;
    uint64_t at = 0;
    if (enable_at(manager, own, 0, manager->selected_count, &at)) return 1;
    std::memcpy(manager->selected, saved, sizeof saved);
    manager->selected_count = saved_count;
    return 0;
}

// Removes the mod and, in turn, every selected usable mod that depends on something removed;
// returns how many went. Mods that merely load after it stay.
uint64_t orvane_mod_manager_disable(orvane_mod_manager* manager, const char* id) {
    if (!manager || !id) return 0;
    const int64_t at = position_of(manager, id);
    if (at < 0) return 0;
    char removed[ORVANE_MODS_MAX][64];
    uint64_t removed_count = 0;
    copy_id(removed[removed_count++], manager->selected[at]);
    remove_at(manager, static_cast<uint64_t>(at));
    bool changed = true;
    // Each removal shifts positions and may strand further mods, so the scan starts over. If b
    // needs a and c needs b, disabling a removes b, then c, and returns 3. With an empty catalog
    // no links are known, so only the named mod goes.
    while (changed && manager->selected_count > 0 && manager->catalog.count > 0) {
        changed = false;
        for (uint64_t p = 0; p < manager->selected_count && !changed; ++p) {
            const orvane_mod_catalog_entry* e = usable_entry(manager, manager->selected[p]);
            if (!e) continue;
            for (uint64_t r = 0; r < removed_count && !changed; ++r) {
                if (!depends_on(e->manifest, removed[r])) continue;
                // Saved before remove_at, which overwrites this row.
                copy_id(removed[removed_count++], manager->selected[p]);
                remove_at(manager, p);
                changed = true;
            }
        }
    }
    manager->notice[0] = '\0';
    return removed_count;
}

// Touches one mod only: unlike enable and disable it neither brings in dependencies nor removes
// dependents, and a new mod goes to the end.
int orvane_mod_manager_toggle(orvane_mod_manager* manager, const char* id) {
    if (!manager || !id) return 0;
    const int64_t at = position_of(manager, id);
    if (at >= 0) {
        remove_at(manager, static_cast<uint64_t>(at));
        manager->notice[0] = '\0';
        return 1;
    }
    if (manager->catalog.full) {
        say(manager, "%s", OVERFLOW_TEXT);
        return 0;
    }
    const orvane_mod_catalog_entry* entry = entry_of(manager, id);
    if (!entry) {
        say(manager, "Mod is no longer installed");
        return 0;
    }
    if (!entry->usable) {
        say(manager, "%s", entry->error);
        return 0;
    }
    if (manager->selected_count >= ORVANE_MODS_MAX) {
        say(manager, "%s", FULL_TEXT);
        return 0;
    }
    copy_id(manager->selected[manager->selected_count++], id);
    manager->notice[0] = '\0';
    return 1;
}

int orvane_mod_manager_remove(orvane_mod_manager* manager, uint64_t position) {
    if (!manager || position >= manager->selected_count) return 0;
    remove_at(manager, position);
    manager->notice[0] = '\0';
    return 1;
}

// The target is the index the mod has afterwards. Moving 0 to 2 in a, b, c, d shifts b and c up
// and gives b, c, a, d. Dependency order is not enforced here; orvane_mod_manager_preview reports
// it.
int orvane_mod_manager_move(orvane_mod_manager* manager, uint64_t from, uint64_t to) {
    if (!manager || from >= manager->selected_count || to >= manager->selected_count) return 0;
    char moving[64];
    std::memcpy(moving, manager->selected[from], sizeof moving);
    if (from < to)
        std::memmove(manager->selected[from], manager->selected[from + 1], (to - from) * 64);
    else if (to < from)
        std::memmove(manager->selected[to + 1], manager->selected[to], (from - to) * 64);
    std::memcpy(manager->selected[to], moving, sizeof moving);
    manager->notice[0] = '\0';
    return 1;
}

int orvane_mod_manager_select(orvane_mod_manager* manager, const char (*ids)[64], uint64_t count) {
    if (!manager || count > ORVANE_MODS_MAX || (!ids && count > 0)) return 0;
    // Built aside so that ids may point into the current selection, and zeroed so that rows cut at
    // 63 bytes stay terminated.
    char chosen[ORVANE_MODS_MAX][64] = {};
    for (uint64_t i = 0; i < count; ++i) std::memcpy(chosen[i], ids[i], strnlen(ids[i], 63));
    std::memcpy(manager->selected, chosen, sizeof chosen);
    manager->selected_count = count;
    manager->notice[0] = '\0';
    return 1;
}

int orvane_mod_manager_set_sources(orvane_mod_manager* manager, const orvane_asset_source_ids* sources) {
    if (!manager || !sources) return 0;
    // All values are checked before the copy, so a bad one leaves the old sources whole.
    for (const char(&value)[64] : sources->ids)
        if (!source_value_valid(value)) return 0;
    std::memcpy(&manager->sources, sources, sizeof manager->sources);
    return 1;
}

int orvane_mod_manager_cycle_source(orvane_mod_manager* manager, int category, int direction) {
    if (!manager || category < 0 || category > 2) return 0;
    char(&value)[64] = manager->sources.ids[category];
    const uint64_t n = manager->selected_count;
    // The choices form a ring of n + 2: 0 is empty, 1 the base, 2 + k the selected mod k. A value
    // naming a mod that is not selected counts as 0.
    uint64_t current = 0;
    if (std::strcmp(value, BASE_SOURCE) == 0) {
        current = 1;
    } else if (value[0] != '\0') {
        for (uint64_t k = 0; k < n; ++k)
            if (same_id(manager->selected[k], value)) current = 2 + k;
    }
    // Going back adds n + 1 instead of subtracting 1, which would wrap an unsigned zero. With
    // three mods, back from 0 gives 4, the last mod, and forward from 4 gives 0. A zero direction
    // counts as forward.
    const uint64_t next = direction >= 0 ? (current + 1) % (n + 2) : (current + n + 1) % (n + 2);
    const char* chosen = next == 0 ? "" : next == 1 ? BASE_SOURCE
                                                    : manager->selected[next - 2];
    char text[64];
    copy_id(text, chosen);
    std::memcpy(value, text, sizeof text);
    return 1;
}

orvane_mod_manager_candidate* orvane_mod_manager_prepare_domains(orvane_mod_manager* manager,
                                                                 const orvane_asset_pack* pack_2d,
                                                                 const orvane_asset_pack* pack_3d,
                                                                 orvane_mods_report* report) {
    if (!manager) return nullptr;
    // An empty selection needs nothing from the catalog, so it can be prepared even after a failed
    // discovery.
    if (!manager->catalog_ok && manager->selected_count > 0) {
        say(manager, "%s", manager->catalog.error[0] ? manager->catalog.error : "Installed mod discovery failed");
        return nullptr;
    }
    // Zeroed, so that the failure path can free the candidate whichever steps have been reached.
    auto* candidate =
        static_cast<orvane_mod_manager_candidate*>(std::calloc(1, sizeof(orvane_mod_manager_candidate)));
    if (!candidate) {
        say(manager, "Cannot allocate mod candidate");
        return nullptr;
    }
    // Holds a report only when the caller passed none, and releases it on each return below.
    std::unique_ptr<orvane_mods_report, report_free> own;
    if (!report) {
        own.reset(new (std::nothrow) orvane_mods_report());
        if (!own) {
            std::free(candidate);
            say(manager, "Cannot allocate validation report");
            return nullptr;
        }
        report = own.get();
    }
    const auto fail = [&] {
        orvane_mod_manager_candidate_free(candidate);
        return nullptr;
    };
    candidate->mods = orvane_mods_load_roots_domains_strict(pack_2d, pack_3d, &manager->roots, manager->selected,
                                                            manager->selected_count, report);
    if (!candidate->mods) {
        say(manager, "%s", report->first_message[0] ? report->first_message : "Mod validation failed");
        return fail();
    }
    // Writes its own reason into the notice, so nothing is added on failure.
    if (!orvane_mods_select_assets(candidate->mods, pack_2d, pack_3d, &manager->sources, manager->notice,
                                   sizeof manager->notice))
        return fail();
    // The candidate keeps the sources it was built with, whatever is edited later.
    candidate->sources = manager->sources;

    orvane_script_entry scripts[ORVANE_SCRIPT_HOST_SLOTS];
    const size_t count_2d = orvane_script_entries_of_mods(candidate->mods, 0, scripts);
    if (count_2d > 0) {
        candidate->scripts = orvane_script_host_create(scripts, count_2d);
        if (!candidate->scripts) {
            say(manager, "Cannot allocate Lua script host; previous mods remain active");
            return fail();
        }
        // Creation can succeed with some scripts inactive; a single one missing rejects the
        // candidate.
        if (orvane_script_host_active_count(candidate->scripts) != count_2d) {
            const char* failed = orvane_script_host_failed_id(candidate->scripts);
            say(manager, "%s: Lua script failed to load; previous mods remain active", failed ? failed : "Unknown mod");
            return fail();
        }
    }
    // The 3D scripts are only tried out: this host is freed again, and the candidate keeps just
    // the 2D one.
    const size_t count_3d = orvane_script_entries_of_mods(candidate->mods, 1, scripts);
    if (count_3d > 0) {
        orvane_script_host* test = orvane_script_host_create(scripts, count_3d);
        if (!test) {
            say(manager, "Cannot allocate 3D Lua script host; previous mods remain active");
            return fail();
        }
        const bool all = orvane_script_host_active_count(test) == count_3d;
        if (!all) {
            // The id is read and reported before the host that supplied it is freed.
            const char* failed = orvane_script_host_failed_id(test);
            say(manager, "%s: 3D Lua script failed to load; previous mods remain active",
                failed ? failed : "Unknown mod");
        }
        orvane_script_host_free(test);
        if (!all) return fail();
    }
    std::memcpy(candidate->ids, manager->selected, sizeof candidate->ids);
    candidate->count = manager->selected_count;
    say(manager, "Candidate validated; later mods override earlier matching content");
    return candidate;
}

orvane_mod_manager_candidate* orvane_mod_manager_prepare(orvane_mod_manager* manager, const orvane_asset_pack* pack,
                                                         orvane_mods_report* report) {
    return orvane_mod_manager_prepare_domains(manager, pack, pack, report);
}

void orvane_mod_manager_candidate_free(orvane_mod_manager_candidate* candidate) {
    if (!candidate) return;
    // The script host was built from entries of the mods, so it goes first.
    orvane_script_host_free(candidate->scripts);
    orvane_mods_free(candidate->mods);
    std::free(candidate);
}

// Null can mean still loading, no preview or a failed start; orvane_mod_manager_preview_busy tells
// whether a job is running. Ask again after a later poll to get the image.
const orvane_native_image* orvane_mod_manager_preview_image(orvane_mod_manager* manager, const char* id,
                                                            const orvane_asset_pack* base_pack) {
    if (!manager || !id || !base_pack) return nullptr;
    orvane_mod_manager_preview_poll(manager);
    char wanted[64];
    copy_id(wanted, id);
    // An id already on record is answered from the cache, even when it has no image, so no second
    // job starts for it.
    if (same_id(manager->preview_id, wanted)) return manager->preview_image.pixels ? &manager->preview_image : nullptr;
    // One job at a time: a request for another mod has to be repeated once this one is done.
    if (manager->preview_job) return nullptr;
    auto* job = new (std::nothrow) orvane_mod_preview_job();
    bool started = false;
    if (job && copy_roots(manager->roots, job->roots, job->root_copies)) {
        // The job must be complete before the start call, as the worker may read it at once.
        std::memcpy(job->id, wanted, sizeof job->id);
        job->base = base_pack;
        job->generation = manager->generation;
        started = orvane_load_start(&job->load, preview_work, job) == 1;
        // A thread that could not start leaves the record failed; join nothing, just clear it.
        if (!started) orvane_load_finish(&job->load);
    }
    if (started) {
        manager->preview_job = job;
        return nullptr;
    }
    if (job) job_free(job);
    // Not retried until the cache is next cleared.
    clear_preview(manager);
    // Set after clear_preview, which blanks the id.
    std::memcpy(manager->preview_id, wanted, sizeof wanted);
    return nullptr;
}

// Returns 1 when a job ended, even if its result was stale and dropped.
int orvane_mod_manager_preview_poll(orvane_mod_manager* manager) {
    reap_orphans();
    if (!manager || !manager->preview_job) return 0;
    orvane_mod_preview_job* job = manager->preview_job;
    if (orvane_load_finish(&job->load) == 0) return 0;
    manager->preview_job = nullptr;
    if (job->generation == manager->generation) {
        orvane_mods_free(manager->preview_mods);
        manager->preview_mods = job->mods;
        // Ownership has moved to the manager; without this job_free would free the mods in use.
        job->mods = nullptr;
        std::memcpy(manager->preview_id, job->id, sizeof job->id);
        manager->preview_image = job->image;
    }
    job_free(job);
    return 1;
}

int orvane_mod_manager_preview_busy(const orvane_mod_manager* manager) {
    return manager && manager->preview_job ? 1 : 0;
}

// Blocks until all orphaned workers are done, so base packs they read can be released afterwards.
// It does not wait for a job still attached to a live manager, so free managers first.
void orvane_mod_manager_drain() {
    for (;;) {
        reap_orphans();
        if (!orphans) return;
        SDL_Delay(1);
    }
}

namespace {

const orvane_game_library_row LIBRARY[ORVANE_GAME_LIBRARY_ROWS] = {
    {"base", "Quorrel", "PELMO VISTA", 0, 0xFF653DB7u},
    {"ferrow-content", "Ferrow", "HALVERN WZ", 1, 0xFFBD253Du},
    {"tundrel-content", "Tundrel", "HALVERN TARN", 1, 0xFF287A58u},
};

}  // namespace

uint32_t orvane_game_library_count() { return ORVANE_GAME_LIBRARY_ROWS; }

const orvane_game_library_row* orvane_game_library_at(uint32_t row) {
    return row < ORVANE_GAME_LIBRARY_ROWS ? &LIBRARY[row] : nullptr;
}

// Resolves a row by its mod id. The result points into the manager's catalog and holds only until
// the next refresh.
const orvane_mod_catalog_entry* orvane_game_library_entry(const orvane_mod_manager* manager, uint32_t row) {
    if (!manager || row >= ORVANE_GAME_LIBRARY_ROWS || manager->catalog.count == 0) return nullptr;
    // A content mod counts as installed only while its entry is usable.
    return usable_entry(manager, LIBRARY[row].mod_id);
}
