/*
 * Turns one mod into the sections it contributes to the pack stack, and computes the digests that
 * identify it. Sections can be filtered for 2D, rewritten by the mod's game-data document, or have
 * a model-bindings registry merged with one from a lower layer. The last two steps each read
 * `layer->view`, compose a replacement and install it only on success, so the layer must keep the
 * backing tables for as long as the view is used. Digests cover either the raw mod files or the
 * projected sections, and the resulting mod list can then be mixed into a pack's own digest.
 */
#include "mod_loader/mod_layers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/sha.h"
#include "mods/mod_identity_record.h"

namespace {

// Fixed texts hashed with their terminating zero; records keyed by the digests depend on them,
// so they never change.
constexpr char kProjectionTag[] = "TOVA mod projection v1";  // 22 characters
constexpr char kIdentityTag[] = "TOVA mod identity v1";      // 20 characters
// Each size is the visible text plus its zero: 22 + 1 = 23 and 20 + 1 = 21. This catches a change
// of length, but not an edit that keeps the length.
static_assert(sizeof kProjectionTag == 23 && sizeof kIdentityTag == 21);

constexpr uint32_t kBindingsKind = 98;

void say(char* message, const char* text) {
    if (message != nullptr) std::snprintf(message, ORVANE_MOD_LAYER_MESSAGE_SIZE, "%s", text);
}

// Asks for at least one entry, so a null result means failure even for a count of 0. Entries start
// zeroed and the caller releases the table with std::free.
orvane_asset_pack_section* new_table(uint64_t count) {
    return static_cast<orvane_asset_pack_section*>(std::calloc(count == 0 ? 1 : count, sizeof(orvane_asset_pack_section)));
}

// Writes the least significant byte first whatever the host's byte order, so digests match across
// machines; 258 becomes 02 01 followed by six zero bytes.
void hash_u64(tova_hash_state* s, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    tova_hash_update(s, b, 8);
}

void hash_u32(tova_hash_state* s, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    tova_hash_update(s, b, 4);
}

// The length goes in before the characters, so neighbouring texts can't run together: "ab" then
// "c" hashes differently from "a" then "bc".
void hash_text(tova_hash_state* s, const char* text) {
    const size_t n = std::strlen(text);
    hash_u64(s, n);
    tova_hash_update(s, text, n);
}

// Zeroing first leaves no stale bytes after the texts, which are cut if too long for their fields.
// Only the first 8 of the 32 digest bytes are kept.
void fill_entry(const orvane_mod_manifest* manifest, const uint8_t digest[32], orvane_mod_identity::entry* out) {
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "%s", manifest->id);
    std::snprintf(out->version, sizeof out->version, "%s", manifest->version);
    std::memcpy(out->digest, digest, 8);
}

}  // namespace

// 109 lies between the two ranges and is not 3D-only, so it survives a 2D projection, as does the
// bindings kind 98.
bool orvane_mod_kind_3d_only(uint32_t kind) { return (kind >= 99 && kind <= 108) || (kind >= 110 && kind <= 116); }

bool section_order(const orvane_asset_pack_section& a, const orvane_asset_pack_section& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
}

// Returns 1 with an empty view when the mod has no 2D target. `*out_table` stays null unless a
// filtered table was built; that table passes to the caller, and the view points into it.
int project_2d(const orvane_asset_pack* pack, uint8_t targets, orvane_asset_pack* out_view,
               orvane_asset_pack_section** out_table, uint64_t budget_left, uint64_t* out_bytes, char* message) {
    *out_table = nullptr;
    *out_bytes = 0;
    *out_view = {};
    if (!(targets & ORVANE_MOD_TARGET_2D)) return 1;
    // A mod that targets only 2D is refused if it holds a 3D-only section, rather than losing it
    // silently. Otherwise the view is a plain copy of the pack and costs no extra memory.
    if (!(targets & ORVANE_MOD_TARGET_3D)) {
        for (uint32_t i = 0; i < pack->section_count; ++i) {
            orvane_asset_pack_section s{};
            if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) {
                say(message, "could not allocate 2d projection");
                return 0;
            }
            if (orvane_mod_kind_3d_only(s.kind)) {
                std::snprintf(message, ORVANE_MOD_LAYER_MESSAGE_SIZE, "section %u/%u requires target 3d", s.kind,
                              s.content_id);
                return 0;
            }
        }
        *out_view = *pack;
        return 1;
    }
    const uint64_t count = std::max<uint64_t>(pack->section_count, 1);
    // The charge covers every source section, not just those kept: 10 sections with 4 dropped
    // still cost 10 entries, because the table is sized before filtering.
    const uint64_t bytes = count * sizeof(orvane_asset_pack_section);
    if (bytes > budget_left) {
        say(message, "projection exceeds the 256 MiB mod memory budget");
        return 0;
    }
    orvane_asset_pack_section* table = new_table(count);
    if (table == nullptr) {
        say(message, "could not allocate 2d projection");
        return 0;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) {
            std::free(table);
            say(message, "could not allocate 2d projection");
            return 0;
        }
        if (!orvane_mod_kind_3d_only(s.kind)) table[kept++] = s;
    }
    *out_view = *pack;  // keeps the mod's digests
    // These fields describe the unfiltered byte image, so they are cleared and the table of kept
    // sections takes their place.
    out_view->bytes = nullptr;
    out_view->size = 0;
    out_view->directory_offset = 0;
    out_view->sections = table;
    out_view->section_count = kept;
    *out_table = table;
    *out_bytes = bytes;
    return 1;
}

// Having no document is a success with `*found` at 0, so check the return value before `*found`; a
// failure on a second document leaves `*found` at 1.
int find_game_data(const orvane_asset_pack* pack, orvane_asset_pack_section* out, int* found) {
    *found = 0;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return 0;
        if (s.kind != ORVANE_GAME_DATA_KIND) continue;
        // Just one document is allowed and its id must be 1: 57/1 followed by 57/2 fails, and so
        // does a second 57/1.
        if (s.content_id != 1 || *found) return 0;
        *out = s;
        *found = 1;
    }
    return 1;
}

// Returns 1 on success, 0 when the document is refused, and -1 when allocation or composition
// fails; the layer changes only on 1. `message` doubles as the error buffer for the document step,
// so it must hold 256 bytes. The layer's `game_data` and `normalized` must be empty beforehand,
// since they are overwritten without being freed.
int normalize_candidate(orvane_mod_layer* layer, const orvane_asset_pack* const* layers, uint32_t index,
                        const orvane_asset_pack_section* game_data, char* message) {
    std::vector<const orvane_asset_pack*> stack(layers, layers + index);
    // The mod's own view goes on top of the lower layers, so the document can address records that
    // the mod itself brings.
    stack.push_back(&layer->view);
    orvane_asset_pack_section* beneath_table = new_table(ORVANE_ASSET_PACK_MAX_COMPOSED);
    orvane_asset_pack beneath{};
    const int status = beneath_table == nullptr
                           ? int{ORVANE_ASSET_PACK_INSUFFICIENT_CAPACITY}
                           : orvane_asset_pack_compose(stack.data(), static_cast<uint32_t>(stack.size()), beneath_table,
                                                       ORVANE_ASSET_PACK_MAX_COMPOSED, &beneath);
    if (status != ORVANE_ASSET_PACK_OK) {
        std::free(beneath_table);
        std::snprintf(message, ORVANE_MOD_LAYER_MESSAGE_SIZE, "data: %s", orvane_asset_pack_status_name(status));
        return -1;
    }
    orvane_game_data* data = orvane_game_data_apply(&beneath, game_data, message);
    // The result keeps its sections in its own array, so this temporary table can go whether or
    // not the document was accepted.
    std::free(beneath_table);
    if (data == nullptr) return 0;
    // Order matters: the rewritten records come second so that they win over the mod's sections.
    const orvane_asset_pack* pair[2] = {&layer->view, orvane_game_data_pack(data)};
    // Room for the case where nothing is replaced: 12 sections plus 3 rewritten ones need up to 15
    // entries.
    const uint64_t capacity = uint64_t{layer->view.section_count} + data->pack.section_count;
    orvane_asset_pack_section* table = new_table(capacity);
    orvane_asset_pack view{};
    if (table == nullptr ||
        orvane_asset_pack_compose(pair, 2, table, static_cast<uint32_t>(std::max<uint64_t>(capacity, 1)), &view) !=
            ORVANE_ASSET_PACK_OK) {
        std::free(table);
        orvane_game_data_free(data);
        say(message, "data: normalized section allocation/composition failed");
        return -1;
    }
    // Ownership moves to the layer here, after the last step that can fail. The new view relies on
    // both allocations.
    layer->game_data = data;
    layer->normalized = table;
    layer->view = view;
    layer->bytes += orvane_game_data_bytes(data) + capacity * sizeof(orvane_asset_pack_section);
    return 1;
}

// Returns 1 and leaves the layer alone when there is no overlay. On failure it returns 0 with the
// view and byte count unchanged.
int project_model_bindings(orvane_mod_layer* layer, const orvane_asset_pack* const* layers, uint32_t index,
                           uint64_t budget_left, char* message) {
    const orvane_asset_pack& candidate = layer->view;
    orvane_asset_pack_section overlay{};
    uint32_t overlays = 0;
    bool other_id = false;
    for (uint32_t i = 0; i < candidate.section_count; ++i) {
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_section_at(&candidate, i, &s) != ORVANE_ASSET_PACK_OK) {
            say(message, "model-bindings: invalid layer section");
            return 0;
        }
        // Only version 2 marks an overlay; bindings sections of other versions stay in the view as
        // ordinary sections.
        if (s.kind != kBindingsKind || s.version != 2) continue;
        if (s.content_id != 1) other_id = true;
        overlay = s;
        ++overlays;
    }
    if (overlays == 0) return 1;
    if (overlays > 1 || other_id) {
        say(message, "model-bindings overlay requires one registry with ID1");
        return 0;
    }
    if (candidate.section_count > ORVANE_ASSET_PACK_MAX_COMPOSED) {
        say(message, "model-bindings: section budget exceeded");
        return 0;
    }
    const uint64_t table_bytes = uint64_t{candidate.section_count} * sizeof(orvane_asset_pack_section) + 8;
    // Checked before the merge so that a layer whose table alone is too big is refused early; the
    // merged size is not known yet.
    if (table_bytes > budget_left) {
        say(message, "model-bindings: normalized memory budget exceeded");
        return 0;
    }
    orvane_asset_pack_section predecessor{};
    bool has_predecessor = false;
    // Searches from the nearest lower layer down and stops at the first registry: index 3 tries 2,
    // 1, 0. With index 0 the loop never runs. Only "not found" lets the search go on; other errors
    // reject the mod.
    for (uint32_t i = index; i-- > 0 && !has_predecessor;) {
        const int status = orvane_asset_pack_find_section(layers[i], kBindingsKind, 1, &predecessor);
        if (status == ORVANE_ASSET_PACK_OK) {
            has_predecessor = true;
        } else if (status != ORVANE_ASSET_PACK_NOT_FOUND) {
            say(message, "model-bindings: invalid accepted registry");
            return 0;
        }
    }
    if (orvane_model_bindings_overlay_prepare(has_predecessor ? &predecessor : nullptr, &overlay, &layer->overlay,
                                              message, ORVANE_MOD_LAYER_MESSAGE_SIZE) != 1) {
        layer->overlay = {};
        return 0;
    }
    // The budget is tested again now that the merged registry's size is known, and the prepared
    // overlay is released if the total is too large.
    if (table_bytes + layer->overlay.size > budget_left) {
        discard_model_projection(layer);
        say(message, "model-bindings: normalized memory budget exceeded");
        return 0;
    }
    layer->merged = layer->overlay.section;
    orvane_asset_pack merged_only{};
    merged_only.sections = &layer->merged;
    merged_only.section_count = 1;
    const orvane_asset_pack* pair[2] = {&candidate, &merged_only};
    const uint32_t capacity = candidate.section_count + 1;
    layer->bindings = new_table(capacity);
    // `candidate` refers to `layer->view`, so the result goes into a local view first; composing
    // straight into the layer would overwrite an input.
    orvane_asset_pack view{};
    if (layer->bindings == nullptr ||
        orvane_asset_pack_compose(pair, 2, layer->bindings, capacity, &view) != ORVANE_ASSET_PACK_OK) {
        discard_model_projection(layer);
        say(message, "model-bindings: normalized allocation/composition failed");
        return 0;
    }
    layer->view = view;
    layer->bytes += table_bytes + layer->overlay.size;
    return 1;
}

// Leaves `layer->view` and `layer->bytes` as they are. Once a projection has succeeded the view
// points into the table freed here, so after that this belongs only in teardown.
void discard_model_projection(orvane_mod_layer* layer) {
    if (layer == nullptr) return;
    orvane_model_bindings_overlay_close(&layer->overlay);
    layer->overlay = {};
    std::free(layer->bindings);
    layer->bindings = nullptr;
    layer->merged = {};
}

// Releases what the layer owns and clears it, but not the layer object itself, which stays with
// the caller.
void orvane_mod_layer_free(orvane_mod_layer* layer) {
    if (layer == nullptr) return;
    discard_model_projection(layer);
    orvane_game_data_free(layer->game_data);
    std::free(layer->normalized);
    *layer = {};
}

void identify_mod(const uint8_t manifest_sha256[32], const orvane_mod_manifest* manifest, const uint8_t* pack,
                  uint64_t pack_size, const uint8_t* script, uint64_t script_size,
                  orvane_mod_identity::entry* out) {
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, manifest_sha256, 32);
    // Both sizes precede the contents, so bytes can't move between pack and script unnoticed: 10 +
    // 4 bytes differs from 4 + 10. A null pointer counts as size 0.
    hash_u64(&s, pack == nullptr ? 0 : pack_size);
    hash_u64(&s, script == nullptr ? 0 : script_size);
    if (pack != nullptr) tova_hash_update(&s, pack, pack_size);
    if (script != nullptr) tova_hash_update(&s, script, script_size);
    uint8_t digest[32];
    tova_hash_final(&s, digest);
    fill_entry(manifest, digest, out);
}

// Hashes the manifest's fields and the projected sections rather than the raw files. `domain`
// separates projections whose contents are otherwise equal. Returns 0 if there are too many
// sections, memory runs out or a section can't be read.
int identify_projection(uint8_t domain, const orvane_mod_manifest* manifest, const orvane_asset_pack* layer,
                        const uint8_t* script, uint64_t script_size, orvane_mod_identity::entry* out) {
    const uint32_t count = layer == nullptr ? 0 : layer->section_count;
    if (count > ORVANE_ASSET_PACK_MAX_COMPOSED) return 0;
    std::vector<orvane_asset_pack_section> sections;
    try {
        sections.resize(count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (orvane_asset_pack_section_at(layer, i, &sections[i]) != ORVANE_ASSET_PACK_OK) return 0;
    // Makes the digest independent of section order in the pack. Sections with equal kind and id
    // keep their relative order.
    std::stable_sort(sections.begin(), sections.end(), section_order);
    if (script == nullptr) script_size = 0;

    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, kProjectionTag, sizeof kProjectionTag);
    tova_hash_update(&s, &domain, 1);
    for (const char* text : {manifest->id, manifest->name, manifest->version, manifest->pack, manifest->script})
        hash_text(&s, text);
    // Each list is preceded by its count, so moving a name between them changes the digest:
    // depending on a and b gives 2, a, b, 0, while moving b to the second list gives 1, a, 1, b.
    tova_hash_update(&s, &manifest->depends_count, 1);
    for (uint8_t i = 0; i < manifest->depends_count; ++i) hash_text(&s, manifest->depends[i]);
    tova_hash_update(&s, &manifest->load_after_count, 1);
    for (uint8_t i = 0; i < manifest->load_after_count; ++i) hash_text(&s, manifest->load_after[i]);
    hash_u64(&s, count);
    hash_u64(&s, script_size);
    for (const orvane_asset_pack_section& sec : sections) {
        hash_u32(&s, sec.kind);
        hash_u32(&s, sec.content_id);
        hash_u32(&s, sec.version);
        hash_u32(&s, sec.flags);
        hash_u32(&s, sec.entry_word);
        // The size is hashed even when it is 0, so skipping the data call for an empty section
        // loses nothing.
        hash_u64(&s, sec.size);
        if (sec.size != 0) tova_hash_update(&s, sec.data, sec.size);
    }
    if (script_size != 0) tova_hash_update(&s, script, script_size);
    uint8_t digest[32];
    tova_hash_final(&s, digest);
    fill_entry(manifest, digest, out);
    return 1;
}

// Folds the formatted mod list into the view's digest in place. The old digest is part of the
// input, so a second call changes it again; call it once per view.
int mix_identity(const orvane_mod_identity* identity, orvane_asset_pack* view) {
    if (identity == nullptr || view == nullptr) return 0;
    // With no mods the digest stays exactly that of the pack.
    if (identity->count == 0) return 1;
    std::vector<char> text(ORVANE_MOD_IDENTITY_MAX_ENTRIES * 256 + 64);
    const size_t length = orvane_mod_identity_format(identity, text.data(), text.size());
    if (length == 0) return 0;
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, kIdentityTag, sizeof kIdentityTag);
    tova_hash_update(&s, view->deterministic_sha256, 32);
    tova_hash_update(&s, text.data(), length);
    tova_hash_final(&s, view->deterministic_sha256);
    return 1;
}
