/*
 * Builds the composed 2D and 3D asset views from two base packs and an ordered list of mod IDs,
 * then answers queries about the mods that loaded. The public load functions pack their arguments
 * into one struct and go through a shared loader, which checks the whole request first and then
 * takes the mods one at a time. Each mod is read, checked against the mods already recorded,
 * projected per domain and trial-composed before it is recorded, so request order matters. A mod
 * that fails is disabled and the rest go on, while a whole-load failure returns null; the strict
 * variants also return null when a mod was disabled. One memory budget is shared by the mods of a
 * load.
 */
#include "mod_loader/mods_load.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <SDL3/SDL_filesystem.h>

#include "base/file_read.h"
#include "base/message.h"
#include "base/sha.h"
#include "course3d_format/course_3d.h"
#include "mods/mod_discovery.h"
#include "mods/mod_id.h"
#include "pack/content_registry.h"

namespace {

// Longer lines are cut by vsnprintf to 8191 characters plus the terminator.
constexpr size_t kLineSize = 8192;
// The model-binding section kind. In version 2 it is an overlay that needs a registry beneath it,
// which is why a base pack may not carry one.
constexpr uint32_t kBindingsKind = 98;

// The arguments of one load, all borrowed from the caller for the length of the call. Each row is
// a 64-byte ID buffer, the two override fields stay null for ordinary loads, and report may be
// null.
struct load_args {
    const orvane_asset_pack* base_2d;
    const orvane_asset_pack* base_3d;
    const orvane_mod_roots* roots;
    const char (*rows)[64];
    uint64_t count;
    const char* override_id;
    orvane_mod_archive* override_archive;
    orvane_mods_report* report;
};

// A pack counts as present when it has either backing bytes or a section table, so a view that is
// just a table can serve as a base.
bool usable(const orvane_asset_pack* p) { return p != nullptr && (p->bytes != nullptr || p->sections != nullptr); }

// The line without its final newline, cut to its last 255 characters, becomes the first message
// and the entry's message where those are still empty.
void report_line(orvane_mods_report* report, int entry, const char* line) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') --n;
    const char* from = line;
    // The cut keeps the end of the line, where the reason and "; disabled" stand, and drops the
    // start. With room for 255 characters, a 300-character line is copied from offset 45.
    if (n > ORVANE_MODS_MESSAGE_SIZE - 1) {
        from += n - (ORVANE_MODS_MESSAGE_SIZE - 1);
        n = ORVANE_MODS_MESSAGE_SIZE - 1;
    }
    if (report->first_message[0] == '\0') {
        std::memcpy(report->first_message, from, n);
        report->first_message[n] = '\0';
    }
    if (entry >= 0 && report->entries[entry].message[0] == '\0') {
        std::memcpy(report->entries[entry].message, from, n);
        report->entries[entry].message[n] = '\0';
    }
}

// Prints a "...; disabled" line on stderr and reports it.
__attribute__((format(printf, 3, 4))) void disable(orvane_mods_report* report, int entry, const char* format, ...) {
    // stderr gets the formatted line as it is, while the report may keep just its tail.
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
    std::fflush(stderr);
    report_line(report, entry, line);
}

// A whole-load failure's message: the first message, and the entry's when the report lists mods.
void whole_failure(orvane_mods_report* report, int entry, const char* message) {
    // Unlike report_line, this keeps the start of a long message. An entry of -1 means that no
    // single mod is to blame, and an entry at or past requested_count is dropped, so callers may
    // pass 0 even when no mod was requested.
    if (report->first_message[0] == '\0') std::snprintf(report->first_message, ORVANE_MODS_MESSAGE_SIZE, "%s", message);
    if (entry >= 0 && static_cast<uint64_t>(entry) < report->requested_count &&
        report->entries[entry].message[0] == '\0')
        std::snprintf(report->entries[entry].message, ORVANE_MODS_MESSAGE_SIZE, "%s", message);
}

// Works on a partly filled mod as long as it started zeroed, since the buffers not yet read are
// null. The final clearing leaves no pointer to freed memory behind.
void free_mod(orvane_mods_mod* m) {
    orvane_mod_layer_free(&m->layer_2d);
    orvane_mod_layer_free(&m->layer_3d);
    std::free(m->projection_table);
    std::free(m->pack_bytes);
    std::free(m->script);
    std::memset(static_cast<void*>(m), 0, sizeof *m);
}

// The domain's layers: its base, then every loaded mod's layer for the domain.
uint32_t domain_layers(const orvane_mods* mods, int domain, const orvane_asset_pack** out) {
    // The base sits at index 0, so the returned count is also the index a new candidate layer
    // would take. With a base, a 2D mod and a 3D-only mod, domain 2 yields 2 layers. Script-only
    // mods have neither flag set and add no layer.
    uint32_t n = 0;
    out[n++] = domain == 2 ? mods->base_2d : mods->base_3d;
    for (uint32_t i = 0; i < mods->loaded_count; ++i) {
        const orvane_mods_mod& m = mods->mods[i];
        if (domain == 2 && m.has_2d) out[n++] = &m.layer_2d.view;
        if (domain == 3 && m.has_3d) out[n++] = &m.layer_3d.view;
    }
    return n;
}

// Composes the domain's base, its recorded mods and, when given, one candidate on top. The result
// overwrites the domain's single view and table, so a candidate that is later rejected stays
// visible there until the next composition.
int compose_domain(orvane_mods* mods, int domain, const orvane_asset_pack* extra) {
    // Sized for the base, the largest number of mods and one extra candidate.
    const orvane_asset_pack* layers[ORVANE_MODS_MAX + 2];
    uint32_t n = domain_layers(mods, domain, layers);
    if (extra != nullptr) layers[n++] = extra;
    orvane_asset_pack* view = domain == 2 ? &mods->view_2d : &mods->view_3d;
    orvane_asset_pack_section* table = domain == 2 ? mods->table_2d : mods->table_3d;
    return orvane_asset_pack_compose(layers, n, table, ORVANE_ASSET_PACK_MAX_COMPOSED, view);
}

// The running state of one load: the mods recorded so far, which later mods are checked against
// and layered over, and the budget they hold. A mod changes the recorded list, the identities and
// the budget in record() alone, so a disabled mod leaves those untouched.
struct loader {
    const load_args& a;
    orvane_mods_report* report;
    orvane_mods* mods;
    uint64_t budget_used;

    // What the recorded mods leave over. The mod being loaded is not counted here, so callers
    // subtract its own running total themselves.
    uint64_t left() const { return ORVANE_MODS_MEMORY_BUDGET - budget_used; }

    // Game data and model bindings of one domain's layer; the line on failure.
    bool project_domain(int domain, orvane_mod_layer* layer, const orvane_asset_pack_section* game_data,
                        uint64_t* used, const char* context, int d) {
        const orvane_asset_pack* layers[ORVANE_MODS_MAX + 2];
        // The candidate is not recorded yet, so the layers here are just those beneath it, and
        // index is the place it would take.
        const uint32_t index = domain_layers(mods, domain, layers);
        char message[ORVANE_MOD_LAYER_MESSAGE_SIZE] = "";
        if (game_data != nullptr) {
            // Zero means the game data itself was refused and the line says so with a
            // "game-data/1" prefix; a negative result is another fault and is reported without it.
            const int r = normalize_candidate(layer, layers, index, game_data, message);
            if (r == 0) {
                disable(report, d, "%s: game-data/1: %s; disabled\n", context, message);
                return false;
            }
            if (r < 0) {
                disable(report, d, "%s: %s; disabled\n", context, message);
                return false;
            }
            // The caller has not yet added the layer's bytes to *used, so they are counted
            // separately here. Passing this check also keeps the subtraction in the next step from
            // wrapping below zero.
            if (*used + layer->bytes > left()) {
                disable(report, d, "%s: normalized memory budget exceeded; disabled\n", context);
                return false;
            }
        }
        // Runs after the game data has been applied, because both steps rewrite the same layer
        // view. The caller adds the layer's bytes to its total once this returns.
        if (!project_model_bindings(layer, layers, index, left() - *used - layer->bytes, message)) {
            disable(report, d, "%s: %s; disabled\n", context, message);
            return false;
        }
        return true;
    }

    // Tries the candidate on top of the recorded mods, in the real view and table of the domain. A
    // composition that succeeds must also yield a readable driver roster, so a pack that is well
    // formed alone can still be disabled for what it does to the combined content.
    bool compose_and_check(int domain, const orvane_asset_pack* layer, const char* context, int d) {
        const char* name = domain == 2 ? "2d" : "3d";
        const int status = compose_domain(mods, domain, layer);
        if (status != ORVANE_ASSET_PACK_OK) {
            disable(report, d, "%s: %s projection: %s; disabled\n", context, name, orvane_asset_pack_status_name(status));
            return false;
        }
        orvane_driver_roster roster;
        const int roster_status =
            orvane_content_registry_driver_roster(domain == 2 ? &mods->view_2d : &mods->view_3d, &roster);
        if (roster_status != ORVANE_CONTENT_OK) {
            disable(report, d, "%s: %s driver-roster: %s; disabled\n", context, name,
                    orvane_content_status_name(roster_status));
            return false;
        }
        return true;
    }

    // Checks two different rules. A dependency must already be recorded, so one that was requested
    // earlier but disabled fails here. Each broken rule is printed, though the report entry keeps
    // just the first.
    bool depends_hold(const orvane_mod_manifest& m, const char* context, int d) {
        bool ok = true;
        for (uint8_t i = 0; i < m.depends_count; ++i) {
            bool loaded = false;
            for (uint32_t j = 0; j < mods->loaded_count; ++j)
                loaded = loaded || std::strcmp(mods->mods[j].manifest.id, m.depends[i]) == 0;
            if (!loaded) {
                disable(report, d, "%s: depends: %s must be enabled and loaded earlier; disabled\n", context,
                        m.depends[i]);
                ok = false;
            }
        }
        // A load_after name matters only if it was requested: it must not stand at this mod's row
        // or later. For the mod at row 1 of a, b, c, naming c disables it, naming a passes even if
        // a was disabled, and naming an absent mod passes.
        for (uint8_t i = 0; i < m.load_after_count; ++i)
            for (uint64_t p = static_cast<uint64_t>(d); p < a.count; ++p)
                if (std::strcmp(a.rows[p], m.load_after[i]) == 0) {
                    disable(report, d, "%s: load_after: %s must appear earlier; disabled\n", context, m.load_after[i]);
                    ok = false;
                }
        return ok;
    }

    // Loads requested mod d; true when it was recorded.
    bool load_one(int d) {
        const char* id = a.rows[d];
        // The override mod is read from the archive the caller passed in. The flag is also given
        // to source_resolve, and the archive is attached after the resolve succeeds.
        const bool is_override = a.override_id != nullptr && std::strcmp(id, a.override_id) == 0;
        orvane_mod_source source{};
        std::unique_ptr<char[]> message(new (std::nothrow) char[ORVANE_MOD_SOURCE_MESSAGE_SIZE]);
        std::unique_ptr<char[]> context(new (std::nothrow) char[ORVANE_MOD_SOURCE_MESSAGE_SIZE]);
        if (message == nullptr || context == nullptr) {
            disable(report, d, "%s; disabled\n", id);
            return false;
        }
        message[0] = '\0';
        if (!source_resolve(a.roots, id, &source, message.get(), is_override ? 1 : 0)) {
            disable(report, d, "%s; disabled\n", message[0] != '\0' ? message.get() : id);
            return false;
        }
        if (is_override) source.archive = a.override_archive;
        const bool archive = source.archive != nullptr;
        // The caller keeps ownership of an override archive, so it is only detached here, while an
        // archive opened by source_resolve is freed. Clearing the pointer lets give_up run this
        // again after an early close.
        auto close_archive = [&] {
            if (!is_override) orvane_mod_archive_free(source.archive);
            source.archive = nullptr;
        };
        // Zeroed so that give_up can release it from any later point, whatever has been read by
        // then. Until record() takes it over, each failing path has to go through give_up or its
        // buffers leak.
        orvane_mods_mod m{};
        auto give_up = [&] {
            close_archive();
            free_mod(&m);
            return false;
        };
        char reason[ORVANE_MOD_SOURCE_REASON_SIZE];

        size_t size = 0;
        uint8_t* manifest_bytes =
            static_cast<uint8_t*>(source_read(&source, "mod.json", ORVANE_MOD_MANIFEST_MAX_BYTES, &size, context.get(), reason));
        if (manifest_bytes == nullptr) {
            disable(report, d, "%s: manifest: %s; disabled\n", context.get(), reason);
            return give_up();
        }
        uint8_t manifest_sha[32];
        // The digest covers the raw manifest bytes, so it has to be taken before they are freed
        // below. It feeds the identity of a 2D-only mod, where even a change of whitespace in
        // mod.json gives another digest.
        tova_sha256(manifest_bytes, size, manifest_sha);
        char parse_error[ORVANE_MOD_MESSAGE_SIZE] = "";
        const int parsed = orvane_mod_manifest_parse(reinterpret_cast<const char*>(manifest_bytes), size, &m.manifest,
                                                     parse_error);
        std::free(manifest_bytes);
        if (!parsed) {
            disable(report, d, "%s: %s; disabled\n", context.get(), parse_error);
            return give_up();
        }
        // The requested ID found the folder or zip, and the manifest must agree with it, because
        // dependencies are later matched against the manifest's ID.
        if (std::strcmp(m.manifest.id, id) != 0) {
            disable(report, d, "%s: id: must match %s %s; disabled\n", context.get(), archive ? "zip name" : "folder", id);
            return give_up();
        }
        // Done before the script and pack are read, so a mod with a missing dependency costs no
        // large reads.
        if (!depends_hold(m.manifest, context.get(), d)) return give_up();

        if (m.manifest.script[0] != '\0') {
            // The size variable is reused by each read, so it is copied into the mod before the
            // pack read overwrites it.
            m.script = source_read(&source, m.manifest.script, ORVANE_MODS_SCRIPT_LIMIT, &size, context.get(), reason);
            if (m.script == nullptr) {
                disable(report, d, "%s: script: %s (limit 256 KiB); disabled\n", context.get(), reason);
                return give_up();
            }
            m.script_size = size;
        }
        m.archive = archive ? 1 : 0;
        const uint8_t targets = m.manifest.targets;
        const bool two_d = targets & ORVANE_MOD_TARGET_2D, three_d = targets & ORVANE_MOD_TARGET_3D;

        // A mod without a pack skips projection and composition. Its has_2d and has_3d flags stay
        // 0, so it adds no layer, yet it is still recorded with an identity for each domain it
        // targets.
        if (m.manifest.pack[0] == '\0') {
            close_archive();
            // A script-only mod: identified by its manifest and script alone.
            if (m.script_size > left()) {
                disable(report, d, "%s: could not allocate script projection; disabled\n", context.get());
                return give_up();
            }
            // A 2D-only mod uses identify_mod with an empty pack; one that also targets 3D uses
            // the per-domain digest, numbered 1 for 2D and 2 for 3D.
            orvane_mod_identity::entry e2{}, e3{};
            if (two_d && !three_d)
                identify_mod(manifest_sha, &m.manifest, nullptr, 0, m.script, m.script_size, &e2);
            else if (two_d && !identify_projection(1, &m.manifest, nullptr, m.script, m.script_size, &e2)) {
                disable(report, d, "%s: could not allocate script projection; disabled\n", context.get());
                return give_up();
            }
            if (three_d && !identify_projection(2, &m.manifest, nullptr, m.script, m.script_size, &e3)) {
                disable(report, d, "%s: could not allocate script projection; disabled\n", context.get());
                return give_up();
            }
            return record(m, d, two_d ? &e2 : nullptr, three_d ? &e3 : nullptr, m.script_size);
        }

        m.pack_bytes = source_read(&source, m.manifest.pack, ORVANE_MODS_PACK_LIMIT, &size, context.get(), reason);
        // The pack is the last thing read from the source, so the archive can be closed before the
        // result is even checked. From here on the mod works from memory.
        close_archive();
        if (m.pack_bytes == nullptr) {
            disable(report, d, "%s: pack: %s; disabled\n", context.get(), reason);
            return give_up();
        }
        m.pack_size = size;
        // If earlier mods hold 200 MiB, 56 MiB is left and a 60 MiB pack is refused here, before
        // it is opened.
        if (m.pack_size + m.script_size > left()) {
            disable(report, d, "%s: pack: exceeds the 256 MiB mod memory budget; disabled\n", context.get());
            return give_up();
        }
        // This mod's running total: first the pack and script, then the 2D projection table, then
        // what each domain's layer keeps. It reaches the shared budget only through record().
        uint64_t used = m.pack_size + m.script_size;
        // The pack bytes stay allocated for as long as the mod does and are released in free_mod,
        // not after opening.
        const int open = orvane_asset_pack_open(m.pack_bytes, m.pack_size, &m.pack);
        if (open != ORVANE_ASSET_PACK_OK) {
            disable(report, d, "%s: %s; disabled\n", context.get(), orvane_asset_pack_status_name(open));
            return give_up();
        }
        m.has_pack = 1;
        orvane_asset_pack_section game_data{};
        int has_game_data = 0;
        if (!find_game_data(&m.pack, &game_data, &has_game_data)) {
            disable(report, d, "%s: game-data: expected one JSON section with ID1; disabled\n", context.get());
            return give_up();
        }

        char line[ORVANE_MOD_LAYER_MESSAGE_SIZE] = "";
        uint64_t projection_bytes = 0;
        // Called for every target combination. A 3D-only mod gets an empty 2D view here, which the
        // two_d test below then leaves unused.
        if (!project_2d(&m.pack, targets, &m.projection_2d, &m.projection_table, left() - used, &projection_bytes, line)) {
            disable(report, d, "%s: %s; disabled\n", context.get(), line);
            return give_up();
        }
        used += projection_bytes;
        const orvane_asset_pack_section* gd = has_game_data ? &game_data : nullptr;
        if (two_d) {
            m.layer_2d.view = m.projection_2d;
            if (!project_domain(2, &m.layer_2d, gd, &used, context.get(), d)) return give_up();
            used += m.layer_2d.bytes;
        }
        if (three_d) {
            // The 3D layer starts from the whole pack, the 2D layer from the projection without
            // the 3D-only sections. Both then get the same game data, each applied against its own
            // domain's layers.
            m.layer_3d.view = m.pack;
            if (!project_domain(3, &m.layer_3d, gd, &used, context.get(), d)) return give_up();
            used += m.layer_3d.bytes;
        }
        // Both domains are projected before either is composed, and a mod must pass in each domain
        // it targets. A failure in 3D therefore also drops a 2D layer that composed without error.
        if (two_d && !compose_and_check(2, &m.layer_2d.view, context.get(), d)) return give_up();
        if (three_d && !compose_and_check(3, &m.layer_3d.view, context.get(), d)) return give_up();

        orvane_mod_identity::entry e2{}, e3{};
        if (two_d) {
            // The plain digest over the pack bytes serves a 2D-only mod whose layer has no binding
            // overlay. Otherwise the digest is taken over the projected layer, so it follows the
            // sections that domain really uses.
            if (!three_d && m.layer_2d.overlay.blob == nullptr) {
                identify_mod(manifest_sha, &m.manifest, m.pack_bytes, m.pack_size, m.script, m.script_size, &e2);
            } else if (!identify_projection(1, &m.manifest, &m.layer_2d.view, m.script, m.script_size, &e2)) {
                disable(report, d, "%s: projection allocation failed; disabled\n", context.get());
                return give_up();
            }
        }
        if (three_d && !identify_projection(2, &m.manifest, &m.layer_3d.view, m.script, m.script_size, &e3)) {
            disable(report, d, "%s: projection allocation failed; disabled\n", context.get());
            return give_up();
        }
        // Set once nothing can fail any more; domain_layers reads these flags to decide which
        // recorded mods add a layer.
        m.has_2d = two_d ? 1 : 0;
        m.has_3d = three_d ? 1 : 0;
        return record(m, d, two_d ? &e2 : nullptr, three_d ? &e3 : nullptr, used);
    }

    // Makes the mod part of the load. A null entry means the mod does not target that domain, so
    // the two identity counts can differ from each other and from loaded_count.
    bool record(orvane_mods_mod& m, int d, const orvane_mod_identity::entry* e2, const orvane_mod_identity::entry* e3,
                uint64_t used) {
        if (e2 != nullptr) mods->identity_2d.entries[mods->identity_2d.count++] = *e2;
        if (e3 != nullptr) mods->identity_3d.entries[mods->identity_3d.count++] = *e3;
        orvane_mods_mod& slot = mods->mods[mods->loaded_count++];
        // The byte copy hands the mod's buffers to the slot. The caller must not free its own copy
        // afterwards, which is why load_one returns right after this without give_up.
        std::memcpy(static_cast<void*>(&slot), &m, sizeof m);
        budget_used += used;
        report->entries[d].loaded = 1;
        std::printf("mod loaded: %s %s (%s)%s\n", slot.manifest.id, slot.manifest.version, slot.manifest.shown_name,
                    slot.archive ? " from zip" : "");
        std::fflush(stdout);
        return true;
    }
};

// The single exit for whole-load failures. A null mods is accepted, as orvane_mods_free returns at
// once for it, so the early checks can use this before anything is allocated.
orvane_mods* fail_whole(orvane_mods_report* report, int entry, const char* message, orvane_mods* mods) {
    whole_failure(report, entry, message);
    orvane_mods_free(mods);
    return nullptr;
}

// Runs in two stages: request checks, where any fault fails the whole load, and then the mods,
// where a fault disables just that mod. A caller that gives no report gets an internal one, so the
// code below can write to it without testing for null.
orvane_mods* load(const load_args& a) {
    std::unique_ptr<orvane_mods_report> internal;
    orvane_mods_report* report = a.report;
    if (report == nullptr) {
        internal.reset(new (std::nothrow) orvane_mods_report);
        if (internal == nullptr) return nullptr;
        report = internal.get();
    }
    // The message helpers fill only fields that are still empty, so whatever the caller left in
    // the report has to be cleared first.
    std::memset(report, 0, sizeof *report);
    // Null rows are accepted only with a count of zero. The limit on the count also keeps the
    // layer arrays, sized from ORVANE_MODS_MAX, large enough.
    if (!usable(a.base_2d) || !usable(a.base_3d) || !orvane_mod_roots_valid(a.roots) || a.count > ORVANE_MODS_MAX ||
        (a.count > 0 && a.rows == nullptr))
        return fail_whole(report, -1, "invalid mod load arguments", nullptr);
    for (const orvane_asset_pack* base : {a.base_2d, a.base_3d})
        for (uint32_t i = 0; i < base->section_count; ++i) {
            orvane_asset_pack_section s{};
            if (orvane_asset_pack_section_at(base, i, &s) != ORVANE_ASSET_PACK_OK)
                return fail_whole(report, -1, "model-bindings: invalid base section", nullptr);
            if (s.kind == kBindingsKind && s.version == 2)
                return fail_whole(report, -1, "model-bindings overlay requires a mod layer, not a base pack", nullptr);
        }
    for (size_t r = 0; r < a.roots->count; ++r) {
        // Plain paths are not tested here; a root given as a URI has to be a reachable directory
        // now, or the whole load fails with a message asking for the folder again.
        if (!orvane_source_path_is_uri(a.roots->paths[r])) continue;
        SDL_PathInfo info{};
        if (!orvane_source_path_info(a.roots->paths[r], &info) || info.type != SDL_PATHTYPE_DIRECTORY)
            return fail_whole(report, -1, "picker-backed mod root is unavailable; reselect the folder", nullptr);
    }
    report->requested_count = a.count;
    // The IDs are copied before they are validated, so the report can name a bad one. The
    // precision stops reading after 63 characters, which also covers a row without a terminator.
    for (uint64_t d = 0; d < a.count; ++d) std::snprintf(report->entries[d].id, 64, "%.63s", a.rows[d]);
    for (uint64_t d = 0; d < a.count; ++d) {
        // A length of 64 means the row has no terminator. This is tested first because the
        // validation and the strcmp below need terminated strings; the earlier rows passed the
        // same test in their own turn.
        if (::strnlen(a.rows[d], 64) == 64 || !orvane_mod_id_valid(a.rows[d]))
            return fail_whole(report, static_cast<int>(d), "invalid mod ID", nullptr);
        for (uint64_t e = 0; e < d; ++e)
            if (std::strcmp(a.rows[e], a.rows[d]) == 0)
                return fail_whole(report, static_cast<int>(d), "duplicate mod ID", nullptr);
    }
    // Zeroed memory lets orvane_mods_free run on a half-built object, for example when one of the
    // two tables could not be allocated.
    orvane_mods* mods = static_cast<orvane_mods*>(std::calloc(1, sizeof(orvane_mods)));
    if (mods != nullptr) {
        mods->table_2d = static_cast<orvane_asset_pack_section*>(
            std::calloc(ORVANE_ASSET_PACK_MAX_COMPOSED, sizeof(orvane_asset_pack_section)));
        mods->table_3d = static_cast<orvane_asset_pack_section*>(
            std::calloc(ORVANE_ASSET_PACK_MAX_COMPOSED, sizeof(orvane_asset_pack_section)));
    }
    if (mods == nullptr || mods->table_2d == nullptr || mods->table_3d == nullptr)
        return fail_whole(report, 0, "could not allocate mod candidate", mods);
    mods->identity_2d.format = ORVANE_MOD_IDENTITY_FORMAT;
    mods->identity_3d.format = ORVANE_MOD_IDENTITY_FORMAT;
    // The base packs are held by pointer and remain the caller's; orvane_mods_free does not
    // release them.
    mods->base_2d = a.base_2d;
    mods->base_3d = a.base_3d;

    // With no mods the views are plain copies of the base packs and the composition tables stay
    // unused.
    if (a.count == 0) {
        mods->view_2d = *a.base_2d;
        mods->view_3d = *a.base_3d;
    } else {
        loader l{a, report, mods, 0};
        // The result is ignored on purpose: a disabled mod has already been reported. With three
        // requested mods and the second one bad, the load goes on and ends with a loaded_count of
        // 2.
        for (uint64_t d = 0; d < a.count; ++d) l.load_one(static_cast<int>(d));
        // Views last composed with a mod that was disabled afterwards are composed again.
        if (compose_domain(mods, 2, nullptr) != ORVANE_ASSET_PACK_OK ||
            compose_domain(mods, 3, nullptr) != ORVANE_ASSET_PACK_OK)
            return fail_whole(report, 0, "could not compose mod candidate", mods);
    }

    char message[ORVANE_MODS_MESSAGE_SIZE] = "";
    // Judges the final 3D view, so it also runs when no mods were requested, and a fault here
    // fails the whole load instead of disabling one mod.
    if (orvane_course_3d_validate_pack(&mods->view_3d, message, sizeof message) != 1) {
        // Leaves room for each byte to grow to four characters when control characters are
        // escaped. The escaped text goes to stderr, while the report gets the message as it was.
        char shown[4 * sizeof message];
        tova_escape_controls(message, shown, sizeof shown);
        std::fprintf(stderr, "%s\n", shown);
        std::fflush(stderr);
        return fail_whole(report, 0, message, mods);
    }
    // Comes last because compose_domain rewrites the views, and a digest mixed in earlier would be
    // lost.
    mix_identity(&mods->identity_2d, &mods->view_2d);
    mix_identity(&mods->identity_3d, &mods->view_3d);
    return mods;
}

// All or nothing: a load in which even one mod was disabled is freed and null is returned. The
// caller's report is left filled, so its entries still tell which mods loaded and why others did
// not.
orvane_mods* strict(const load_args& a) {
    std::unique_ptr<orvane_mods_report> internal;
    load_args b = a;
    if (b.report == nullptr) {
        internal.reset(new (std::nothrow) orvane_mods_report);
        if (internal == nullptr) return nullptr;
        b.report = internal.get();
    }
    orvane_mods* mods = load(b);
    if (mods != nullptr && mods->loaded_count != a.count) {
        orvane_mods_free(mods);
        return nullptr;
    }
    return mods;
}

// Checks the override arguments before the ordinary load, which does not test them itself. On
// these early failures load() never runs, so the report is cleared here before its message is
// written.
orvane_mods* archive_strict(const load_args& a) {
    orvane_mods_report* report = a.report;
    std::unique_ptr<orvane_mods_report> internal;
    if (report == nullptr) {
        internal.reset(new (std::nothrow) orvane_mods_report);
        if (internal == nullptr) return nullptr;
        report = internal.get();
    }
    if (!orvane_mod_id_valid(a.override_id) || a.override_archive == nullptr || a.count > ORVANE_MODS_MAX ||
        a.rows == nullptr) {
        std::memset(report, 0, sizeof *report);
        std::snprintf(report->first_message, ORVANE_MODS_MESSAGE_SIZE, "invalid archive override arguments");
        return nullptr;
    }
    bool requested = false;
    // The rows have not been checked for a terminator yet, so the comparison is bounded to the 64
    // bytes of a row. A count of zero ends up here as an ID that was not requested.
    for (uint64_t d = 0; d < a.count; ++d) requested = requested || std::strncmp(a.rows[d], a.override_id, 64) == 0;
    if (!requested) {
        std::memset(report, 0, sizeof *report);
        std::snprintf(report->first_message, ORVANE_MODS_MESSAGE_SIZE, "archive override ID must be requested");
        return nullptr;
    }
    load_args b = a;
    b.report = report;
    return strict(b);
}

}  // namespace

orvane_mods* orvane_mods_load(const orvane_asset_pack* base, const char* root, const char (*rows)[64], uint64_t count) {
    // The roots value is a local whose address is passed on; that is enough because the load uses
    // it only while it runs. The same base pack serves both domains.
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return load({base, base, &roots, rows, count, nullptr, nullptr, nullptr});
}

orvane_mods* orvane_mods_load_report(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                     uint64_t count, orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return load({base, base, &roots, rows, count, nullptr, nullptr, report});
}

orvane_mods* orvane_mods_load_domains_report(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                             const char* root, const char (*rows)[64], uint64_t count,
                                             orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return load({base_2d, base_3d, &roots, rows, count, nullptr, nullptr, report});
}

orvane_mods* orvane_mods_load_roots_domains_report(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                                   const orvane_mod_roots* roots, const char (*rows)[64],
                                                   uint64_t count, orvane_mods_report* report) {
    return load({base_2d, base_3d, roots, rows, count, nullptr, nullptr, report});
}

orvane_mods* orvane_mods_load_strict(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                     uint64_t count, orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return strict({base, base, &roots, rows, count, nullptr, nullptr, report});
}

orvane_mods* orvane_mods_load_domains_strict(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                             const char* root, const char (*rows)[64], uint64_t count,
                                             orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return strict({base_2d, base_3d, &roots, rows, count, nullptr, nullptr, report});
}

orvane_mods* orvane_mods_load_roots_domains_strict(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                                   const orvane_mod_roots* roots, const char (*rows)[64],
                                                   uint64_t count, orvane_mods_report* report) {
    return strict({base_2d, base_3d, roots, rows, count, nullptr, nullptr, report});
}

// The caller still owns override_archive afterwards, whether the load succeeds or not.
orvane_mods* orvane_mods_load_archive_strict(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                             uint64_t count, const char* override_id,
                                             orvane_mod_archive* override_archive, orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return archive_strict({base, base, &roots, rows, count, override_id, override_archive, report});
}

orvane_mods* orvane_mods_load_domains_archive_strict(const orvane_asset_pack* base_2d,
                                                     const orvane_asset_pack* base_3d, const char* root,
                                                     const char (*rows)[64], uint64_t count, const char* override_id,
                                                     orvane_mod_archive* override_archive, orvane_mods_report* report) {
    const orvane_mod_roots roots = orvane_mod_roots_one(root);
    return archive_strict({base_2d, base_3d, &roots, rows, count, override_id, override_archive, report});
}

orvane_mods* orvane_mods_load_roots_domains_archive_strict(const orvane_asset_pack* base_2d,
                                                           const orvane_asset_pack* base_3d,
                                                           const orvane_mod_roots* roots, const char (*rows)[64],
                                                           uint64_t count, const char* override_id,
                                                           orvane_mod_archive* override_archive,
                                                           orvane_mods_report* report) {
    return archive_strict({base_2d, base_3d, roots, rows, count, override_id, override_archive, report});
}

// This and the next accessors return pointers into the loaded object, which end with
// orvane_mods_free. A null object gives null, or a count of 0.
const orvane_asset_pack* orvane_mods_pack(const orvane_mods* mods) { return mods == nullptr ? nullptr : &mods->view_2d; }

const orvane_asset_pack* orvane_mods_pack_3d(const orvane_mods* mods) {
    return mods == nullptr ? nullptr : &mods->view_3d;
}

const orvane_mod_identity* orvane_mods_identity(const orvane_mods* mods) {
    return mods == nullptr ? nullptr : &mods->identity_2d;
}

const orvane_mod_identity* orvane_mods_identity_3d(const orvane_mods* mods) {
    return mods == nullptr ? nullptr : &mods->identity_3d;
}

uint32_t orvane_mods_loaded_count(const orvane_mods* mods) { return mods == nullptr ? 0 : mods->loaded_count; }

namespace {

// The index counts loaded mods, not requested rows: if a, b, c were requested and b was disabled,
// c has index 1. On 0 the outputs are left untouched. The returned ID and bytes belong to the mod,
// and any output pointer may be null.
int script_of(const orvane_mods* mods, uint32_t index, uint8_t target, const char** id, const uint8_t** bytes,
              uint64_t* size) {
    if (mods == nullptr || index >= mods->loaded_count) return 0;
    const orvane_mods_mod& m = mods->mods[index];
    if (m.script == nullptr || !(m.manifest.targets & target)) return 0;
    if (id != nullptr) *id = m.manifest.id;
    if (bytes != nullptr) *bytes = m.script;
    if (size != nullptr) *size = m.script_size;
    return 1;
}

// Looks in the mod's own pack as it was opened, not in its projected layer or the composed view,
// so it tells what the mod itself ships. Script-only mods and mods that do not target 3D never
// match.
bool holds(const orvane_mods_mod& m, uint32_t kind, uint32_t content_id) {
    if (!m.has_pack || !(m.manifest.targets & ORVANE_MOD_TARGET_3D)) return false;
    orvane_asset_pack_section s{};
    return orvane_asset_pack_find_section(&m.pack, kind, content_id, &s) == ORVANE_ASSET_PACK_OK;
}

}  // namespace

int orvane_mods_script(const orvane_mods* mods, uint32_t index, const char** id, const uint8_t** bytes,
                       uint64_t* size) {
    return script_of(mods, index, ORVANE_MOD_TARGET_2D, id, bytes, size);
}

int orvane_mods_script_3d(const orvane_mods* mods, uint32_t index, const char** id, const uint8_t** bytes,
                          uint64_t* size) {
    return script_of(mods, index, ORVANE_MOD_TARGET_3D, id, bytes, size);
}

// Matches by kind with any content ID, hence the scan over the sections. A section that cannot be
// read is passed over.
int orvane_mods_provides_3d_kind(const orvane_mods* mods, uint32_t index, uint32_t kind) {
    if (mods == nullptr || index >= mods->loaded_count) return 0;
    const orvane_mods_mod& m = mods->mods[index];
    if (!m.has_pack || !(m.manifest.targets & ORVANE_MOD_TARGET_3D)) return 0;
    for (uint32_t i = 0; i < m.pack.section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(&m.pack, i, &s) == ORVANE_ASSET_PACK_OK && s.kind == kind) return 1;
    }
    return 0;
}

const char* orvane_mods_section_3d_provider(const orvane_mods* mods, uint32_t kind, uint32_t content_id,
                                            uint32_t* out_index) {
    if (mods == nullptr) return nullptr;
    // Goes from the last loaded mod down, so when mods 0 and 2 both hold the section, mod 2 is
    // named. The loop tests i before decrementing it, which lets an unsigned index stop after 0.
    for (uint32_t i = mods->loaded_count; i-- > 0;) {
        const orvane_mods_mod& m = mods->mods[i];
        if (!holds(m, kind, content_id)) continue;
        if (out_index != nullptr) *out_index = i;
        // Falls back to the ID when the manifest has no shown name. The string belongs to the
        // loaded object, so the caller must not free it or use it after orvane_mods_free.
        return m.manifest.shown_name[0] != '\0' ? m.manifest.shown_name : m.manifest.id;
    }
    // Null means that no loaded 3D mod ships the section, and out_index is then not written; it
    // does not tell whether the base pack has it.
    return nullptr;
}

const char* orvane_mods_course_3d_provider(const orvane_mods* mods, uint32_t course_id, uint32_t* out_index) {
    // A course is looked up as a section of kind 99, with the course ID as its content ID.
    return orvane_mods_section_3d_provider(mods, 99, course_id, out_index);
}

// Also used for half-built loads, where unset pointers are still null and loaded_count covers just
// the recorded mods. Views, identities and scripts obtained from the object become invalid here,
// while the base packs stay with the caller.
void orvane_mods_free(orvane_mods* mods) {
    if (mods == nullptr) return;
    orvane_model_bindings_overlay_close(&mods->source_overlay_2d);
    orvane_model_bindings_overlay_close(&mods->source_overlay_3d);
    for (uint32_t i = 0; i < mods->loaded_count && i < ORVANE_MODS_MAX; ++i) free_mod(&mods->mods[i]);
    std::free(mods->table_2d);
    std::free(mods->table_3d);
    std::free(mods);
}
