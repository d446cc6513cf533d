/*
 * Rebuilds a composed asset view so that drivers, items and courses come from chosen packs, while
 * unrelated sections stay as they were. orvane_mods_select_assets turns ids into one source pack
 * per category and passes first the 2D, then the 3D view through orvane_asset_sources_compose.
 * That call fills a section table by way of builder, merges the binding registry and composes the
 * pack again if something differs. Section records point at their data, so the packs, table and
 * overlay slot must outlive the view using them. New tables and overlays replace old ones only
 * after their domain has composed.
 */
#include "mod_loader/asset_sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/payload_bytes.h"
#include "course3d_format/course_3d.h"
#include "mods/mod_id.h"

namespace {

// Meshes, materials and the binding registry belong to no category in in_category. Meshes and
// materials follow from references in category sections and binding rows; the registry is merged
// by rebuild_registry.
constexpr uint32_t kMesh = 96, kMaterial = 97, kBindings = 98;
constexpr uint32_t kRowSize = ORVANE_MODEL_BINDING_ROW_SIZE;
constexpr const char* kFault = "asset sources: invalid registry or section capacity";

// The three lists share no kind, so sources for different categories cannot overwrite each other's
// category sections.
bool in_category(uint32_t kind, int category) {
    switch (category) {
        case ORVANE_ASSET_SOURCE_DRIVERS: return kind == 10 || kind == 110 || kind == 111 || kind == 113;
        case ORVANE_ASSET_SOURCE_ITEMS: return kind == 12 || kind == 19 || kind == 20 || kind == 26;
        case ORVANE_ASSET_SOURCE_COURSES:
            return kind == 8 || kind == 9 || kind == 28 || kind == 99 || kind == 101 || kind == 108;
        default: return false;
    }
}

// A null buffer or zero size writes nothing; text that is too long is cut and still terminated.
void say(char* message, size_t size, const char* text) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text);
}

// A view's registry: -1 malformed or unreadable, 0 absent, 1 present (rows and count filled).
int registry_of(const orvane_asset_pack* view, orvane_asset_pack_section* section, uint32_t* rows) {
    *rows = 0;
    const int status = orvane_asset_pack_find_section(view, kBindings, 1, section);
    if (status == ORVANE_ASSET_PACK_NOT_FOUND) return 0;
    if (status != ORVANE_ASSET_PACK_OK) return -1;
    // The size and null tests must come before the tag test and the count, which are read from the
    // first 8 bytes.
    if ((section->version != 1 && section->version != 2) || section->size < 8 || section->data == nullptr ||
        !orvane_tag_is(section->data, "BND1"))
        return -1;
    const uint32_t n = orvane_le32(section->data + 4);
    // The size must match the count exactly: 3 rows of 44 bytes need 8 + 132 = 140 bytes. Callers
    // index rows by the count without testing the size again, so this check is what keeps them
    // inside the section.
    if (n > ORVANE_MODEL_MAX_BINDINGS || section->size != 8 + uint64_t{kRowSize} * n) return -1;
    *rows = n;
    return 1;
}

// The section table being built: replace in place or append.
struct builder {
    // Supplied by the caller with room for capacity entries; builder neither allocates nor frees
    // it.
    orvane_asset_pack_section* table;
    uint32_t capacity;
    uint32_t count;

    // Kind and content id together identify a section. A replacement keeps its old position, which
    // matters because same_sections compares index by index, and it still succeeds when the table
    // is full.
    bool put(const orvane_asset_pack_section& s) {
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].kind == s.kind && table[i].content_id == s.content_id) {
                table[i] = s;
                return true;
            }
        if (count >= capacity || count >= ORVANE_ASSET_PACK_MAX_COMPOSED) return false;
        table[count++] = s;
        return true;
    }

    // Copies a section of the source when present; false only on a lookup fault or no room.
    bool copy_if_present(const orvane_asset_pack* source, uint32_t kind, uint32_t id) {
        orvane_asset_pack_section s{};
        const int status = orvane_asset_pack_find_section(source, kind, id, &s);
        // Id 0 counts as no reference, so an invalid-argument status for it means absence; the
        // same status for any other id is a fault.
        if (status == ORVANE_ASSET_PACK_NOT_FOUND || (status == ORVANE_ASSET_PACK_INVALID_ARGUMENT && id == 0))
            return true;
        return status == ORVANE_ASSET_PACK_OK && put(s);
    }

    // The mesh and every material its header names.
    bool copy_mesh(const orvane_asset_pack* source, uint32_t mesh_id) {
        orvane_asset_pack_section mesh{};
        const int status = orvane_asset_pack_find_section(source, kMesh, mesh_id, &mesh);
        if (status == ORVANE_ASSET_PACK_NOT_FOUND || (status == ORVANE_ASSET_PACK_INVALID_ARGUMENT && mesh_id == 0))
            return true;
        if (status != ORVANE_ASSET_PACK_OK || mesh.size < 16 || mesh.data == nullptr || !orvane_tag_is(mesh.data, "MSH1"))
            return false;
        // The material count is at byte 12 and the ids start at byte 16, so 3 materials need 16 +
        // 12 = 28 bytes. The limit of 16 and the size test both have to pass before an id is read.
        const uint32_t materials = orvane_le32(mesh.data + 12);
        if (materials > 16 || 16 + 4ull * materials > mesh.size) return false;
        if (!put(mesh)) return false;
        // A material the source lacks is passed over, leaving an entry already in the table under
        // that id as it is.
        for (uint32_t m = 0; m < materials; ++m)
            if (!copy_if_present(source, kMaterial, orvane_le32(mesh.data + 16 + 4 * m))) return false;
        return true;
    }
};

// Takes every section of the category from the source, not just those the table already has. A
// failure can leave the table half filled, so the caller must then discard it.
bool copy_category(builder& b, const orvane_asset_pack* source, int category) {
    for (uint32_t i = 0; i < source->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(source, i, &s) != ORVANE_ASSET_PACK_OK) return false;
        if (!in_category(s.kind, category)) continue;
        if (!b.put(s)) return false;
        // Kind 111 names a mesh at byte 12 and kind 110 a material at byte 28. Neither target
        // passes the category test above, so both are fetched here. A section too short to hold
        // the word is copied without following it.
        if (s.kind == 111 && s.size >= 16 && !b.copy_mesh(source, orvane_le32(s.data + 12))) return false;
        if (s.kind == 110 && s.size >= 32 && !b.copy_if_present(source, kMaterial, orvane_le32(s.data + 28))) return false;
    }
    return true;
}

using row = std::vector<uint8_t>;  // 44 bytes

// Merges the source's rows of one kind in two passes: first remove rows whose leading 16 bytes
// equal those of an incoming row, then append. In a single pass, a source row could erase an
// earlier row of the same source with the same 16 bytes.
bool append_rows(std::vector<row>& rows, const orvane_asset_pack_section& registry, uint32_t count, uint32_t kind,
                 builder& b, const orvane_asset_pack* source) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = registry.data + 8 + uint64_t{kRowSize} * i;
        if (orvane_le32(r) != kind) continue;
        // Walking backwards keeps j valid, because an erase shifts only rows already visited.
        for (size_t j = rows.size(); j-- > 0;)
            if (std::memcmp(rows[j].data(), r, 16) == 0) rows.erase(rows.begin() + static_cast<long>(j));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = registry.data + 8 + uint64_t{kRowSize} * i;
        if (orvane_le32(r) != kind) continue;
        rows.emplace_back(r, r + kRowSize);
        // Tested after the append, so exactly ORVANE_MODEL_MAX_BINDINGS rows pass and one more
        // fails.
        if (rows.size() > ORVANE_MODEL_MAX_BINDINGS) return false;
        // The mesh id is at byte 16 of the row; its mesh and materials must come from the same
        // source as the row.
        if (!b.copy_mesh(source, orvane_le32(r + 16))) return false;
    }
    return true;
}

// Starts from the composed registry, merges driver rows and then course rows, and puts the result
// in the table. failed_own is set when the overlay step fails, since that step was given the
// message buffer itself and the caller must not write the general text over it.
bool rebuild_registry(builder& b, const orvane_asset_pack* composed, const orvane_asset_pack* drivers,
                      const orvane_asset_pack* courses, bool drivers_from_base,
                      orvane_model_bindings_overlay* overlay_slot, char* message, size_t message_size, bool* failed_own) {
    orvane_asset_pack_section base{}, from_drivers{}, from_courses{};
    uint32_t base_rows = 0, driver_rows = 0, course_rows = 0;
    const int has_base = registry_of(composed, &base, &base_rows);
    if (has_base < 0) return false;
    if (drivers != nullptr && registry_of(drivers, &from_drivers, &driver_rows) < 0) return false;
    if (courses != nullptr && registry_of(courses, &from_courses, &course_rows) < 0) return false;

    std::vector<row> rows;
    for (uint32_t i = 0; i < base_rows; ++i) {
        const uint8_t* r = base.data + 8 + uint64_t{kRowSize} * i;
        // With drivers from the base game, existing driver rows go even if the base pack has no
        // rows to put in their place.
        if (drivers_from_base && orvane_le32(r) == ORVANE_MODEL_BINDING_DRIVER) continue;
        rows.emplace_back(r, r + kRowSize);
    }
    if (drivers != nullptr && !append_rows(rows, from_drivers, driver_rows, ORVANE_MODEL_BINDING_DRIVER, b, drivers))
        return false;
    if (courses != nullptr &&
        !append_rows(rows, from_courses, course_rows, ORVANE_MODEL_BINDING_COURSE_OBJECT, b, courses))
        return false;
    // Without a registry before and without rows now, no section is added. If one existed and its
    // rows are all gone, an empty registry of 8 bytes is still built.
    if (rows.empty() && has_base == 0) return true;

    std::vector<uint8_t> blob(8 + kRowSize * rows.size());
    std::memcpy(blob.data(), "BND1", 4);
    orvane_put_le32(blob.data() + 4, static_cast<uint32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) std::memcpy(blob.data() + 8 + kRowSize * i, rows[i].data(), kRowSize);
    // Equal bytes are enough only for version 1. A version 2 registry goes through the overlay
    // step again, and same_sections decides later whether the result differs.
    if (has_base == 1 && base.version == 1 && base.size == blob.size() &&
        std::memcmp(base.data, blob.data(), blob.size()) == 0)
        return true;  // the composed view's registry stays
    orvane_asset_pack_section overlay{};
    overlay.kind = kBindings;
    overlay.content_id = 1;
    overlay.version = 2;
    overlay.flags = ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    overlay.entry_word = 1;
    overlay.data = blob.data();
    overlay.size = blob.size();
    if (orvane_model_bindings_overlay_prepare(nullptr, &overlay, overlay_slot, message, message_size) != 1) {
        *failed_own = true;
        return false;
    }
    // The table takes the slot's section rather than overlay, whose data points into blob and ends
    // with this call. The slot must stay open for as long as a view uses the table.
    orvane_asset_pack_section merged = overlay_slot->section;
    merged.flags = ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    merged.entry_word = 1;
    return b.put(merged);
}

// The same sections in another order count as a change. Equal data pointers skip the byte
// comparison, and so does size 0, where the pointers may be null.
bool same_sections(const orvane_asset_pack* composed, const builder& b) {
    if (composed->section_count != b.count) return false;
    for (uint32_t i = 0; i < b.count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(composed, i, &s) != ORVANE_ASSET_PACK_OK) return false;
        const orvane_asset_pack_section& t = b.table[i];
        if (s.kind != t.kind || s.content_id != t.content_id || s.version != t.version || s.flags != t.flags ||
            s.entry_word != t.entry_word || s.size != t.size)
            return false;
        if (s.data != t.data && s.size != 0 && std::memcmp(s.data, t.data, s.size) != 0) return false;
    }
    return true;
}

}  // namespace

int orvane_asset_source_available(const orvane_asset_pack* view, int category) {
    if (view == nullptr || category < 0 || category > 2) return 0;
    for (uint32_t i = 0; i < view->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(view, i, &s) == ORVANE_ASSET_PACK_OK && in_category(s.kind, category)) return 1;
    }
    // Binding rows are looked at for drivers and courses alone, so items are decided by section
    // kinds.
    if (category == ORVANE_ASSET_SOURCE_ITEMS) return 0;
    orvane_asset_pack_section registry{};
    uint32_t rows = 0;
    const int has = registry_of(view, &registry, &rows);
    // Reporting a malformed registry as content gets the source selected, and rebuild_registry
    // then fails with a message; returning 0 would drop the choice silently.
    if (has < 0) return 1;
    const uint32_t kind = category == ORVANE_ASSET_SOURCE_DRIVERS ? 1u : 2u;
    for (uint32_t i = 0; i < rows; ++i)
        if (orvane_le32(registry.data + 8 + uint64_t{kRowSize} * i) == kind) return 1;
    return 0;
}

int orvane_asset_sources_compose(const orvane_asset_pack* composed, const orvane_asset_pack* const sources[3],
                                 int drivers_from_base, orvane_asset_pack_section* table, uint32_t capacity,
                                 orvane_model_bindings_overlay* overlay_slot, orvane_asset_pack* out, char* message,
                                 size_t message_size) {
    if (composed == nullptr || sources == nullptr || table == nullptr || overlay_slot == nullptr || out == nullptr) {
        say(message, message_size, kFault);
        return 0;
    }
    builder b{table, capacity, 0};
    for (uint32_t i = 0; i < composed->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(composed, i, &s) != ORVANE_ASSET_PACK_OK) {
            say(message, message_size, kFault);
            return 0;
        }
        // Dropping these kinds first removes driver sections whose ids the base pack lacks, which
        // replacement by id would leave behind. Kind 10 is not dropped, so it changes only where
        // the source has the same id.
        if (drivers_from_base && (s.kind == 110 || s.kind == 111 || s.kind == 113)) continue;
        if (b.count >= capacity) {
            say(message, message_size, kFault);
            return 0;
        }
        table[b.count++] = s;
    }
    // The index is also the category number, so sources must be in the order drivers, items,
    // courses. Where two sources bring a mesh or material with the same id, the later copy
    // replaces the earlier.
    for (int c = 0; c < 3; ++c)
        if (sources[c] != nullptr && !copy_category(b, sources[c], c)) {
            say(message, message_size, kFault);
            return 0;
        }
    // A choice of items alone leaves the registry as it was copied from the composed view.
    if (drivers_from_base || sources[ORVANE_ASSET_SOURCE_DRIVERS] != nullptr ||
        sources[ORVANE_ASSET_SOURCE_COURSES] != nullptr) {
        bool failed_own = false;
        if (!rebuild_registry(b, composed, sources[ORVANE_ASSET_SOURCE_DRIVERS], sources[ORVANE_ASSET_SOURCE_COURSES],
                              drivers_from_base != 0, overlay_slot, message, message_size, &failed_own)) {
            if (!failed_own) say(message, message_size, kFault);
            return 0;
        }
    }
    // Here out shares the composed view's own section array and table goes unused; the caller
    // recognises this by the unchanged pointer.
    if (same_sections(composed, b)) {
        *out = *composed;
        return 1;
    }
    // Composed afresh (over an empty first layer) so that both digests are computed again.
    std::vector<orvane_asset_pack_section> sections(table, table + b.count);
    // The layers read from the copy in sections because the compose call writes its result to
    // table, where these entries came from. The first layer has no sections and just carries
    // handling_mode.
    orvane_asset_pack empty{}, built{};
    empty.sections = sections.data();
    empty.handling_mode = composed->handling_mode;
    built.sections = sections.data();
    built.section_count = b.count;
    const orvane_asset_pack* layers[2] = {&empty, &built};
    if (orvane_asset_pack_compose(layers, 2, table, capacity, out) != ORVANE_ASSET_PACK_OK) {
        say(message, message_size, kFault);
        return 0;
    }
    return 1;
}

int orvane_mods_select_assets(orvane_mods* mods, const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                              const orvane_asset_source_ids* ids, char* message, size_t message_size) {
    if (message != nullptr && message_size > 0) message[0] = '\0';
    if (mods == nullptr || base_2d == nullptr || base_3d == nullptr || ids == nullptr) {
        say(message, message_size, "Invalid asset source ID");
        return 0;
    }
    bool any = false;
    // All ids are checked before a view is touched. A result of 64 from strnlen means no
    // terminator in the field, so the longest accepted id has 63 characters and the string calls
    // after it stay in bounds.
    for (const auto& id : ids->ids) {
        if (::strnlen(id, 64) == 64 || (id[0] != '\0' && std::strcmp(id, "@base") != 0 && !orvane_mod_id_valid(id))) {
            say(message, message_size, "Invalid asset source ID");
            return 0;
        }
        any = any || id[0] != '\0';
    }
    if (!any) return 1;

    // Each domain is put in place before the next begins, so a failure in 3D returns 0 with the 2D
    // view already updated.
    for (int domain = 2; domain <= 3; ++domain) {
        const orvane_asset_pack* base = domain == 2 ? base_2d : base_3d;
        orvane_asset_pack* view = domain == 2 ? &mods->view_2d : &mods->view_3d;
        const orvane_asset_pack* sources[3] = {nullptr, nullptr, nullptr};
        bool has_source = false;
        for (int c = 0; c < 3; ++c) {
            const char* id = ids->ids[c];
            if (id[0] == '\0') continue;
            if (std::strcmp(id, "@base") == 0) {
                // For drivers the base pack is used even if it has none, so that has_source is set
                // and the pass runs to remove the mods' driver sections. Items and courses that
                // the base lacks keep what the view already has.
                if (c == ORVANE_ASSET_SOURCE_DRIVERS || orvane_asset_source_available(base, c)) sources[c] = base;
            } else {
                const orvane_mods_mod* mod = nullptr;
                for (uint32_t i = 0; i < mods->loaded_count; ++i)
                    if (std::strcmp(mods->mods[i].manifest.id, id) == 0) mod = &mods->mods[i];
                // An id with no loaded mod is an error in either domain, whereas a loaded mod
                // without content for this domain merely leaves the category unchanged there.
                if (mod == nullptr) {
                    std::snprintf(message, message_size, "Asset source %s must be enabled", id);
                    return 0;
                }
                const uint8_t target = domain == 2 ? ORVANE_MOD_TARGET_2D : ORVANE_MOD_TARGET_3D;
                const orvane_asset_pack* own = domain == 2 ? &mod->projection_2d : &mod->pack;
                if ((mod->manifest.targets & target) && mod->has_pack && orvane_asset_source_available(own, c))
                    sources[c] = own;
            }
            has_source = has_source || sources[c] != nullptr;
        }
        if (!has_source) continue;
        // Owned by this pass until it is either freed on failure or no change, or handed over to
        // mods.
        auto* table = static_cast<orvane_asset_pack_section*>(
            std::calloc(ORVANE_ASSET_PACK_MAX_COMPOSED, sizeof(orvane_asset_pack_section)));
        if (table == nullptr) {
            say(message, message_size, kFault);
            return 0;
        }
        orvane_asset_pack out{};
        // A fresh slot, so a failed pass leaves the registry the current view refers to alone.
        orvane_model_bindings_overlay fresh{};
        orvane_model_bindings_overlay* slot = domain == 2 ? &mods->source_overlay_2d : &mods->source_overlay_3d;
        const int from_base = std::strcmp(ids->ids[ORVANE_ASSET_SOURCE_DRIVERS], "@base") == 0;
        if (!orvane_asset_sources_compose(view, sources, from_base, table, ORVANE_ASSET_PACK_MAX_COMPOSED, &fresh, &out,
                                          message, message_size)) {
            orvane_model_bindings_overlay_close(&fresh);
            std::free(table);
            return 0;
        }
        // fresh can be filled even though nothing changed, when a version 2 registry was rebuilt
        // to the same bytes, so it is closed here too.
        if (out.sections == view->sections && out.section_count == view->section_count) {
            orvane_model_bindings_overlay_close(&fresh);
            std::free(table);  // nothing changed
            continue;
        }
        // The old overlay may be closed only now, because the compose call read the registry
        // through the old view. With no fresh blob the slot is left alone, since the view may
        // still refer to it.
        if (fresh.blob != nullptr) {  // the registry was rebuilt: the earlier one is no longer referred to
            orvane_model_bindings_overlay_close(slot);
            *slot = fresh;
        }
        // Must be worked out before the view is overwritten, as it compares the old digest with
        // the new one.
        const bool changed = std::memcmp(out.deterministic_sha256, view->deterministic_sha256, 32) != 0;
        orvane_asset_pack_section*& own_table = domain == 2 ? mods->table_2d : mods->table_3d;
        // The old table backed the view's sections during the compose call, so it is freed only
        // after that and just before the view is replaced.
        std::free(own_table);
        own_table = table;
        *view = out;
        const orvane_mod_identity* identity = domain == 2 ? &mods->identity_2d : &mods->identity_3d;
        if (changed && identity->count > 0) mix_identity(identity, view);
    }
    // Runs after both domains are in place, so a 0 from here does not undo the new selection.
    return orvane_course_3d_validate_pack(&mods->view_3d, message, message_size) == 1 ? 1 : 0;
}
