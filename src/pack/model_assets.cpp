/*
 * Validates the 3D model records of an asset pack and turns them into structs a renderer can read.
 * Control runs downward: the catalog walks the registry rows, opens each row's mesh, and the mesh
 * opens its materials; a rig is opened separately against a mesh that is already open. Openers
 * fill a local and write the caller's struct only on success. Meshes and rigs point into the
 * section's bytes, so those bytes must outlive them. The accessors lean on checks made at open
 * time. The overlay step merges a version-2 registry over a version-1 one into a version-1 section
 * it owns.
 */
#include "pack/model_assets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/diagnostic.h"
#include "base/payload_bytes.h"
#include "pack/asset_pack_kind.h"

namespace {

// Inclusive limit on each side: 1024 passes, 1025 is refused.
constexpr uint32_t kMaxImageSide = 1024;

// Bit 0 is accepted only together with bit 1, so 1 is refused, as is everything from 4 up.
bool flags_allowed(uint32_t flags) { return flags == 0 || flags == 2 || flags == 3; }

bool section_rules(const orvane_asset_pack_section& s, uint32_t version) {
    return s.version == version && flags_allowed(s.flags);
}

// Id 0 is refused before the lookup, so a zero mesh or material id never resolves. A section
// without data counts as not found.
bool find(const orvane_asset_pack* pack, uint32_t kind, uint32_t id, orvane_asset_pack_section* out) {
    return pack != nullptr && id != 0 && orvane_asset_pack_find_section(pack, kind, id, out) == ORVANE_ASSET_PACK_OK &&
           out->data != nullptr;
}

// A registry payload's row count when its header and size hold, else -1.
int64_t registry_rows(const orvane_asset_pack_section& s) {
    // The size test comes first so that the tag and the count are read only when eight bytes
    // exist.
    if (s.data == nullptr || s.size < 8 || !orvane_tag_is(s.data, "BND1")) return -1;
    const uint32_t n = orvane_le32(s.data + 4);
    // The size must match exactly, so trailing bytes are refused too. Zero rows is a valid
    // registry and gives 0, which callers must keep apart from -1.
    if (n > ORVANE_MODEL_MAX_BINDINGS || s.size != 8 + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * n) return -1;
    return n;
}

// The first four words of a registry row: kind, target, bank and pose. Two rows with equal words
// compete for the same binding.
struct binding_key {
    uint32_t words[4];
    bool operator==(const binding_key& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
    // Compares word by word, kind first. A memcmp would not do for ordering: on a little-endian
    // machine 256 is stored as 00 01 00 00 and would sort before 1.
    bool operator<(const binding_key& o) const {
        for (int i = 0; i < 4; ++i)
            if (words[i] != o.words[i]) return words[i] < o.words[i];
        return false;
    }
};

binding_key key_of(const uint8_t* row) {
    return {{orvane_le32(row), orvane_le32(row + 4), orvane_le32(row + 8), orvane_le32(row + 12)}};
}

// Checks the key's ranges and the scales. The mesh id is left to the mesh opener, which refuses 0
// and unknown ids.
bool row_rules(const uint8_t* row) {
    const uint32_t kind = orvane_le32(row), target = orvane_le32(row + 4), bank = orvane_le32(row + 8),
                   pose = orvane_le32(row + 12);
    if (kind < ORVANE_MODEL_BINDING_DRIVER || kind > ORVANE_MODEL_BINDING_ITEM || target == 0) return false;
    // A driver row must have bank 0; the other kinds may use 0 to 63.
    if (kind == ORVANE_MODEL_BINDING_DRIVER ? bank != 0 : bank > 63) return false;
    // Items have poses 0 to 3, the other kinds 0 to 31.
    if (pose > (kind == ORVANE_MODEL_BINDING_ITEM ? 3u : 31u)) return false;
    // The three scale words must be nonzero; negative scales pass.
    for (int i = 0; i < 3; ++i)
        if (orvane_le32(row + 20 + 4 * i) == 0) return false;
    return true;
}

void report_row(const uint8_t* row, const char* reason) {
    orvane_diagnostic_printf("Models: binding kind=%u target=%u bank=%u pose=%u mesh=%u: %s; using billboard art\n",
                             orvane_le32(row), orvane_le32(row + 4), orvane_le32(row + 8), orvane_le32(row + 12),
                             orvane_le32(row + 16), reason);
}

// The message buffer is optional, and a long reason is cut to fit with its NUL kept.
void set_message(char* message, uint64_t size, const char* reason) {
    if (message != nullptr && size > 0) std::snprintf(message, size, "Models: BND1 overlay: %s", reason);
}

// Returns 0 so that the rig opener can report and fail in one statement.
int rig_refuse(uint32_t mesh_id, const char* reason) {
    orvane_diagnostic_printf("Models: rig for mesh %u: %s; drawing it unposed\n", mesh_id, reason);
    return 0;
}

}  // namespace

// The image is optional: with length 0 the material succeeds with its colour and flags, and its
// image stays zeroed.
int orvane_model_material_open(const orvane_asset_pack* pack, uint32_t material_id, orvane_model_material* out) {
    orvane_asset_pack_section s{};
    if (out == nullptr || !find(pack, ORVANE_KIND_MATERIAL_3D, material_id, &s) || !section_rules(s, 1)) return 0;
    if (s.size < 16 || !orvane_tag_is(s.data, "MTL1")) return 0;
    const uint32_t flags = orvane_le32(s.data + 8);
    const uint32_t length = orvane_le32(s.data + 12);
    // The mask admits bits 0 to 3 and bit 5; a material with any other bit is refused.
    if ((flags & ~0x2Fu) != 0 || s.size != 16 + uint64_t{length}) return 0;
    orvane_model_material m{};
    m.colour = orvane_le32(s.data + 4);
    m.flags = flags;
    if (length != 0) {
        const uint8_t* image = s.data + 16;
        // The length test short-circuits, so the eight tag bytes are compared only when they are
        // there.
        if (length < 32 || std::memcmp(image, "TOVAIMG1", 8) != 0) return 0;
        if (orvane_native_image_open(image, length, &m.image) != 1) return 0;
        if (m.image.width > kMaxImageSide || m.image.height > kMaxImageSide) return 0;
    }
    *out = m;
    return 1;
}

// The payload is a 16-byte header, then 4 bytes per material slot, 20 per vertex and 8 per
// triangle, with nothing after.
int orvane_model_mesh_open(const orvane_asset_pack* pack, uint32_t mesh_id, orvane_model_mesh* out) {
    orvane_asset_pack_section s{};
    if (out == nullptr || !find(pack, ORVANE_KIND_MESH_3D, mesh_id, &s) || !section_rules(s, 1)) return 0;
    if (s.size < 16 || !orvane_tag_is(s.data, "MSH1")) return 0;
    const uint32_t v = orvane_le32(s.data + 4), t = orvane_le32(s.data + 8), slots = orvane_le32(s.data + 12);
    // The counts are bounded before any of them sizes a table or indexes the material array.
    if (v < 1 || v > ORVANE_MODEL_MAX_VERTICES || t < 1 || t > ORVANE_MODEL_MAX_TRIANGLES || slots < 1 ||
        slots > ORVANE_MODEL_MAX_SLOTS)
        return 0;
    // With 2 slots, 4 vertices and 2 triangles, vertices start at 24, triangles at 24 + 80 = 104,
    // and the section must be 120 bytes.
    const uint64_t vertices_at = 16 + uint64_t{4} * slots;
    const uint64_t triangles_at = vertices_at + uint64_t{20} * v;
    if (s.size != triangles_at + uint64_t{8} * t) return 0;
    orvane_model_mesh m{};
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t id = orvane_le32(s.data + 16 + 4 * i);
        // One material that fails to open refuses the whole mesh.
        if (orvane_model_material_open(pack, id, &m.materials[i]) != 1) return 0;
    }
    for (uint32_t i = 0; i < t; ++i) {
        const uint8_t* tri = s.data + triangles_at + 8 * uint64_t{i};
        // Checking each index and slot here means a triangle read later always names an existing
        // vertex and material.
        if (orvane_le16(tri) >= v || orvane_le16(tri + 2) >= v || orvane_le16(tri + 4) >= v ||
            orvane_le16(tri + 6) >= slots)
            return 0;
    }
    m.vertices = s.data + vertices_at;
    m.triangles = s.data + triangles_at;
    m.vertex_count = v;
    m.triangle_count = t;
    m.slot_count = slots;
    *out = m;
    return 1;
}

// Either output may be null to skip it. Position takes the first three words of the 20-byte
// record, texture the last two.
int orvane_model_vertex(const orvane_model_mesh* mesh, uint32_t index, int32_t position[3], int32_t texture[2]) {
    if (mesh == nullptr || mesh->vertices == nullptr || index >= mesh->vertex_count) return 0;
    const uint8_t* p = mesh->vertices + 20 * uint64_t{index};
    for (int i = 0; i < 3; ++i)
        if (position != nullptr) position[i] = orvane_le32s(p + 4 * i);
    for (int i = 0; i < 2; ++i)
        if (texture != nullptr) texture[i] = orvane_le32s(p + 12 + 4 * i);
    return 1;
}

// Three 16-bit vertex indices, then the 16-bit material slot; null outputs are skipped.
int orvane_model_triangle(const orvane_model_mesh* mesh, uint32_t index, uint16_t indices[3], uint16_t* slot) {
    if (mesh == nullptr || mesh->triangles == nullptr || index >= mesh->triangle_count) return 0;
    const uint8_t* p = mesh->triangles + 8 * uint64_t{index};
    for (int i = 0; i < 3; ++i)
        if (indices != nullptr) indices[i] = orvane_le16(p + 2 * i);
    if (slot != nullptr) *slot = orvane_le16(p + 6);
    return 1;
}

// A missing or malformed registry is still success, with an empty catalog. 0 means bad arguments
// or a failed allocation, and then the old catalog is left as it was. The catalog must be zeroed
// or previously opened, since its old entries are freed.
int orvane_model_catalog_open(orvane_model_catalog* catalog, const orvane_asset_pack* pack) {
    if (catalog == nullptr || pack == nullptr || (pack->bytes == nullptr && pack->sections == nullptr)) return 0;
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_MODEL_BINDINGS, 1, &s) != ORVANE_ASSET_PACK_OK) {
        orvane_model_catalog_close(catalog);
        return 1;
    }
    const int64_t rows = section_rules(s, 1) ? registry_rows(s) : -1;
    if (rows < 0) {
        orvane_diagnostic_printf("Models: invalid BND1 registry; using billboard art\n");
        orvane_model_catalog_close(catalog);
        return 1;
    }
    const uint32_t n = static_cast<uint32_t>(rows);
    orvane_model_catalog_entry* entries = nullptr;
    // No allocation for zero rows: calloc may return null for them, which would read as a failure.
    if (n > 0) {
        entries = static_cast<orvane_model_catalog_entry*>(std::calloc(n, sizeof(orvane_model_catalog_entry)));
        if (entries == nullptr) return 0;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* row = s.data + 8 + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * i;
        const binding_key key = key_of(row);
        bool earlier = false, later = false;
        // Looks at the whole registry, so no row of a repeated key wins. For keys A, B, A the
        // first A is reported, the last is skipped silently, and only B stays.
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i || !(key_of(s.data + 8 + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * j) == key)) continue;
            (j < i ? earlier : later) = true;
        }
        if (earlier) continue;  // reported at the key's first row
        if (later) {
            report_row(row, "ambiguous key");
            continue;
        }
        orvane_model_catalog_entry e{};
        // A bad row costs only itself; the remaining rows are still loaded.
        if (!row_rules(row) || orvane_model_mesh_open(pack, orvane_le32(row + 16), &e.mesh) != 1) {
            report_row(row, "invalid or missing asset");
            continue;
        }
        e.kind = key.words[0];
        e.target = key.words[1];
        e.bank = key.words[2];
        e.pose = key.words[3];
        e.mesh_id = orvane_le32(row + 16);
        e.scale_x = orvane_le32s(row + 20);
        e.scale_y = orvane_le32s(row + 24);
        e.scale_z = orvane_le32s(row + 28);
        e.origin_x = orvane_le32s(row + 32);
        e.origin_y = orvane_le32s(row + 36);
        e.origin_z = orvane_le32s(row + 40);
        entries[kept++] = e;
    }
    // The old entries go only now, after the last step that can fail.
    orvane_model_catalog_close(catalog);
    // Rows may all have been rejected; an empty catalog holds a null pointer, not an unused array.
    if (kept == 0) {
        std::free(entries);
        entries = nullptr;
    }
    catalog->entries = entries;
    catalog->count = kept;
    return 1;
}

// May be called twice, since the pointer is cleared after the free. Entry pointers handed out by
// the find functions die here.
void orvane_model_catalog_close(orvane_model_catalog* catalog) {
    if (catalog == nullptr) return;
    std::free(catalog->entries);
    catalog->entries = nullptr;
    catalog->count = 0;
}

// Opening dropped repeated keys, so the first match is the only one. The result points into the
// catalog and lasts until it is closed or successfully reopened.
const orvane_model_catalog_entry* orvane_model_catalog_find(const orvane_model_catalog* catalog, uint32_t kind,
                                                            uint32_t target, uint32_t bank, uint32_t pose) {
    if (catalog == nullptr || catalog->entries == nullptr) return nullptr;
    for (uint32_t i = 0; i < catalog->count; ++i) {
        const orvane_model_catalog_entry& e = catalog->entries[i];
        if (e.kind == kind && e.target == target && e.bank == bank && e.pose == pose) return &e;
    }
    return nullptr;
}

// Ignores the pose and returns the first match in registry order: with pose 2 stored before pose
// 0, it returns pose 2. A merged registry is sorted, so there the lowest pose comes first.
const orvane_model_catalog_entry* orvane_model_catalog_find_item(const orvane_model_catalog* catalog, uint32_t target,
                                                                 uint32_t bank) {
    if (catalog == nullptr || catalog->entries == nullptr) return nullptr;
    for (uint32_t i = 0; i < catalog->count; ++i) {
        const orvane_model_catalog_entry& e = catalog->entries[i];
        if (e.kind == ORVANE_MODEL_BINDING_ITEM && e.target == target && e.bank == bank) return &e;
    }
    return nullptr;
}

// Overlay rows replace predecessor rows of the same key, and the rest are kept. The out struct
// must be zeroed or hold an earlier result, because its blob is freed on success; a refusal leaves
// it untouched.
int orvane_model_bindings_overlay_prepare(const orvane_asset_pack_section* predecessor,
                                          const orvane_asset_pack_section* overlay_section,
                                          orvane_model_bindings_overlay* out, char* message, uint64_t message_size) {
    if (out == nullptr || overlay_section == nullptr || overlay_section->kind != ORVANE_KIND_MODEL_BINDINGS ||
        overlay_section->content_id != 1 || !section_rules(*overlay_section, 2) || registry_rows(*overlay_section) < 0) {
        set_message(message, message_size, "invalid version-2 registry");
        return 0;
    }
    // Another version stops the merge, whereas a version-1 predecessor with bad flags or a
    // malformed payload is treated below as having no rows.
    if (predecessor != nullptr && predecessor->version != 1) {
        set_message(message, message_size, "unsupported predecessor version");
        return 0;
    }
    const uint32_t added = static_cast<uint32_t>(registry_rows(*overlay_section));
    const uint8_t* added_rows = overlay_section->data + 8;
    int64_t below = -1;
    if (predecessor != nullptr && flags_allowed(predecessor->flags)) below = registry_rows(*predecessor);
    const uint32_t below_count = below < 0 ? 0 : static_cast<uint32_t>(below);

    struct row_ref {
        binding_key key;
        const uint8_t* row;
    };
    std::vector<row_ref> rows;
    rows.reserve(below_count + added);
    for (uint32_t i = 0; i < below_count; ++i) {
        const uint8_t* row = predecessor->data + 8 + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * i;
        const binding_key key = key_of(row);
        bool overridden = false;
        // Matching is by key, not position: 3 rows below and 2 added with one key in common give 2
        // + 2 = 4.
        for (uint32_t j = 0; j < added && !overridden; ++j)
            overridden = key_of(added_rows + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * j) == key;
        if (!overridden) rows.push_back({key, row});
    }
    // Rows are not validated or made unique here. A key repeated within the overlay goes in twice,
    // and opening the catalog then rejects it as ambiguous.
    for (uint32_t j = 0; j < added; ++j) {
        const uint8_t* row = added_rows + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * j;
        rows.push_back({key_of(row), row});
    }
    // The limit applies after replacement, so two registries that are each within it can still be
    // too large together.
    if (rows.size() > ORVANE_MODEL_MAX_BINDINGS) {
        set_message(message, message_size, "merged registry exceeds 256 raw rows");
        return 0;
    }
    // Stable, so rows with equal keys keep their overlay order and the same input gives the same
    // bytes.
    std::stable_sort(rows.begin(), rows.end(), [](const row_ref& a, const row_ref& b) { return a.key < b.key; });

    const uint64_t size = 8 + uint64_t{ORVANE_MODEL_BINDING_ROW_SIZE} * rows.size();
    auto* blob = static_cast<uint8_t*>(std::malloc(size));
    if (blob == nullptr) {
        set_message(message, message_size, "could not allocate normalized registry");
        return 0;
    }
    std::memcpy(blob, "BND1", 4);
    orvane_put_le32(blob + 4, static_cast<uint32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        std::memcpy(blob + 8 + ORVANE_MODEL_BINDING_ROW_SIZE * i, rows[i].row, ORVANE_MODEL_BINDING_ROW_SIZE);
    // The predecessor may be this overlay's own previous blob: free it only after the copy.
    std::free(out->blob);
    out->blob = blob;
    out->size = size;
    // The section borrows the blob, so it is valid only until the overlay is closed or prepared
    // again.
    out->section = {};
    out->section.kind = ORVANE_KIND_MODEL_BINDINGS;
    out->section.content_id = 1;
    // Written as version 1, so the catalog can open the result and a further overlay can take it
    // as predecessor.
    out->section.version = 1;
    out->section.flags = 0;
    out->section.data = blob;
    out->section.size = size;
    return 1;
}

// Clearing the whole struct also drops the section's pointer into the freed blob.
void orvane_model_bindings_overlay_close(orvane_model_bindings_overlay* overlay) {
    if (overlay == nullptr) return;
    std::free(overlay->blob);
    *overlay = {};
}

// A mesh without a rig returns 0 silently; a rig that is present but invalid is reported as well.
// The mesh must be the one opened under this id, since counts and slots are checked against it.
int orvane_model_rig_open(const orvane_asset_pack* pack, uint32_t mesh_id, const orvane_model_mesh* mesh,
                          orvane_model_rig* out) {
    orvane_asset_pack_section s{};
    if (mesh == nullptr || out == nullptr || !find(pack, ORVANE_KIND_RIG, mesh_id, &s)) return 0;
    if (!section_rules(s, 1) || s.size < 32 || !orvane_tag_is(s.data, "RIG1")) return rig_refuse(mesh_id, "bad header");
    orvane_model_rig r{};
    r.vertex_count = orvane_le32(s.data + 4);
    r.node_count = orvane_le32(s.data + 8);
    r.clip_count = orvane_le32(s.data + 12);
    r.pose_count = orvane_le32(s.data + 16);
    r.swap_count = orvane_le32(s.data + 20);
    // One node byte per vertex, padded to a multiple of four: 5 vertices take 8 bytes, and so do
    // 8.
    const uint64_t nodes_size = (uint64_t{r.vertex_count} + 3) & ~uint64_t{3};
    // These limits also bound the clip and swap loops below, which write into arrays inside the
    // rig.
    if (r.vertex_count != mesh->vertex_count || r.node_count < 1 || r.node_count > ORVANE_MODEL_RIG_MAX_NODES ||
        r.clip_count > ORVANE_MODEL_RIG_MAX_CLIPS || r.pose_count > ORVANE_MODEL_RIG_MAX_POSES ||
        r.swap_count > ORVANE_MODEL_RIG_MAX_SWAPS ||
        s.size != 32 + nodes_size + 16 * uint64_t{r.clip_count} + 48 * uint64_t{r.pose_count} +
                      16 * uint64_t{r.swap_count})
        return rig_refuse(mesh_id, "counts do not fit the mesh or section");
    r.vertex_nodes = s.data + 32;
    // A vertex either carries the unposed marker or names a node below the node count.
    for (uint32_t i = 0; i < r.vertex_count; ++i)
        if (r.vertex_nodes[i] != ORVANE_MODEL_RIG_UNPOSED && r.vertex_nodes[i] >= r.node_count)
            return rig_refuse(mesh_id, "vertex node out of range");
    const uint8_t* p = s.data + 32 + nodes_size;
    for (uint32_t c = 0; c < r.clip_count; ++c, p += 16) {
        orvane_model_rig_clip_record& clip = r.clips[c];
        clip = {orvane_le32(p), orvane_le32(p + 4), orvane_le32(p + 8), orvane_le32(p + 12)};
        // A clip owns one pose per node per frame: from pose 4, 3 frames of 2 nodes need at least
        // 10 poses. The product is 64-bit so that a huge frame count cannot wrap. Zero frames are
        // refused because the pose reader subtracts one from the count.
        if (clip.frame_count == 0 || clip.loop > 1 || clip.first_pose > r.pose_count ||
            clip.first_pose + uint64_t{clip.frame_count} * r.node_count > r.pose_count)
            return rig_refuse(mesh_id, "clip outside its poses");
    }
    // The clip loop has left p just past the clip table, where the 48-byte poses begin.
    r.poses = p;
    p += 48 * uint64_t{r.pose_count};
    for (uint32_t w = 0; w < r.swap_count; ++w, p += 16) {
        orvane_model_rig_swap& swap = r.swaps[w];
        swap = {orvane_le32(p), orvane_le32(p + 4), orvane_le32(p + 8), orvane_le32(p + 12)};
        // The start must lie strictly inside the period, so the smallest valid pair is start 1
        // with period 2.
        if (swap.slot >= mesh->slot_count || swap.replacement >= mesh->slot_count || swap.start == 0 ||
            swap.start >= swap.period)
            return rig_refuse(mesh_id, "swap outside the materials or period");
    }
    // Checks every pair, as swaps of one slot need not be adjacent. With period 30, starts 10 then
    // 20 pass, while 20 then 10, or 10 twice, are refused.
    for (uint32_t a = 0; a < r.swap_count; ++a)
        for (uint32_t b = a + 1; b < r.swap_count; ++b)
            if (r.swaps[a].slot == r.swaps[b].slot &&
                (r.swaps[a].period != r.swaps[b].period || r.swaps[b].start <= r.swaps[a].start))
                return rig_refuse(mesh_id, "swaps of one slot need one period and rising starts");
    *out = r;
    return 1;
}

// Returns the clip's index, which the pose reader takes, or -1. Ids are not checked for
// uniqueness, so the first match wins.
int orvane_model_rig_clip(const orvane_model_rig* rig, uint32_t clip_id) {
    if (rig == nullptr) return -1;
    for (uint32_t c = 0; c < rig->clip_count && c < ORVANE_MODEL_RIG_MAX_CLIPS; ++c)
        if (rig->clips[c].clip_id == clip_id) return static_cast<int>(c);
    return -1;
}

// Has no checks of its own: the rig must be open, the clip index in range and the node below the
// node count. A -1 from the clip lookup must be caught before calling.
void orvane_model_rig_pose(const orvane_model_rig* rig, uint32_t clip_index, uint32_t frame, uint32_t node,
                           int32_t out[12]) {
    const orvane_model_rig_clip_record& clip = rig->clips[clip_index];
    // Frames past the end hold the last one; looping is left to the caller.
    const uint32_t f = std::min(frame, clip.frame_count - 1);
    // Poses are stored frame by frame, with all nodes of a frame together. For first pose 4, 2
    // nodes, frame 2 and node 1 the index is 4 + 4 + 1 = 9, at byte 432.
    const uint8_t* pose = rig->poses + 48 * (clip.first_pose + uint64_t{f} * rig->node_count + node);
    for (int i = 0; i < 12; ++i) out[i] = orvane_le32s(pose + 4 * i);
}
