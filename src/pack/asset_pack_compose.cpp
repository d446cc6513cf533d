#include <cstring>

#include "base/sha.h"
#include "pack/asset_pack.h"

namespace {

constexpr uint32_t kMaxPacks = 33;
// Domain text of the effective digest, with its terminating zero byte (27 bytes).
constexpr char kEffectiveDomain[] = "TOVA effective sections v1";

bool usable(const orvane_asset_pack* pack) { return pack->bytes != nullptr || pack->sections != nullptr; }

void hash_u64(tova_hash_state* s, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    tova_hash_update(s, b, 8);
}

// The digest of a view's sections (all of them, or the deterministic ones only), independent of
// how they are stored, so an opened pack and a composed view of the same sections agree.
int effective_digest(const orvane_asset_pack* view, int deterministic_only, uint8_t out[32]) {
    if (view->section_count > 0 && !usable(view)) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    tova_hash_state s;
    tova_hash_init(&s, TOVA_HASH_SHA256);
    tova_hash_update(&s, kEffectiveDomain, sizeof kEffectiveDomain);
    for (uint32_t i = 0; i < view->section_count; ++i) {
        orvane_asset_pack_section sec;
        if (orvane_asset_pack_section_at(view, i, &sec) != ORVANE_ASSET_PACK_OK) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
        if (deterministic_only && !(sec.flags & ORVANE_ASSET_PACK_FLAG_DETERMINISTIC)) continue;
        hash_u64(&s, sec.kind);
        hash_u64(&s, sec.content_id);
        hash_u64(&s, sec.version);
        hash_u64(&s, sec.flags);
        hash_u64(&s, sec.entry_word);
        hash_u64(&s, sec.size);
        if (sec.size != 0) tova_hash_update(&s, sec.data, size_t(sec.size));
    }
    tova_hash_final(&s, out);
    return ORVANE_ASSET_PACK_OK;
}

// Advances *cursor to the next deterministic section of the view; false when there is none.
bool next_deterministic(const orvane_asset_pack* view, uint32_t* cursor, orvane_asset_pack_section* out) {
    while (*cursor < view->section_count) {
        if (orvane_asset_pack_section_at(view, (*cursor)++, out) != ORVANE_ASSET_PACK_OK) return false;
        if (out->flags & ORVANE_ASSET_PACK_FLAG_DETERMINISTIC) return true;
    }
    return false;
}

// Whether the two views hold the same deterministic sections in the same order; shared payloads
// (same pointer) are not compared byte by byte, so unchanged base content costs no hashing.
int same_deterministic_sections(const orvane_asset_pack* base, const orvane_asset_pack* composed) {
    if (!usable(base) || !usable(composed)) return 0;
    uint32_t bi = 0, ci = 0;
    for (;;) {
        orvane_asset_pack_section b, c;
        const bool has_b = next_deterministic(base, &bi, &b);
        const bool has_c = next_deterministic(composed, &ci, &c);
        if (!has_b && !has_c) return 1;
        if (has_b != has_c) return 0;
        if (b.kind != c.kind || b.content_id != c.content_id || b.version != c.version || b.flags != c.flags ||
            b.entry_word != c.entry_word || b.size != c.size)
            return 0;
        if (b.data != c.data && b.size != 0 && std::memcmp(b.data, c.data, size_t(b.size)) != 0) return 0;
    }
}

}  // namespace

int orvane_asset_pack_compose(const orvane_asset_pack* const* packs, uint32_t count,
                              orvane_asset_pack_section* storage, uint32_t capacity, orvane_asset_pack* out) {
    if (count < 1 || count > kMaxPacks || packs == nullptr || out == nullptr) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    for (uint32_t p = 0; p < count; ++p)
        if (packs[p] == nullptr || !usable(packs[p])) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
    if (count == 1) {
        *out = *packs[0];
        return ORVANE_ASSET_PACK_OK;
    }
    if (storage == nullptr) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;

    orvane_asset_pack view{};
    view.sections = storage;
    view.handling_mode = packs[0]->handling_mode;

    uint32_t placed = 0;
    for (uint32_t p = 0; p < count; ++p) {
        const orvane_asset_pack* pack = packs[p];
        for (uint32_t i = 0; i < pack->section_count; ++i) {
            orvane_asset_pack_section sec;
            if (orvane_asset_pack_section_at(pack, i, &sec) != ORVANE_ASSET_PACK_OK) return ORVANE_ASSET_PACK_INVALID_ARGUMENT;
            uint32_t at = 0;
            while (at < placed && (storage[at].kind != sec.kind || storage[at].content_id != sec.content_id)) ++at;
            if (at == placed) {
                if (placed >= ORVANE_ASSET_PACK_MAX_COMPOSED || placed >= capacity)
                    return ORVANE_ASSET_PACK_INSUFFICIENT_CAPACITY;
                ++placed;
            }
            storage[at] = sec;
        }
    }
    view.section_count = placed;

    int status = effective_digest(&view, 0, view.pack_sha256);
    if (status != ORVANE_ASSET_PACK_OK) return status;
    if (same_deterministic_sections(packs[0], &view)) {
        std::memcpy(view.deterministic_sha256, packs[0]->deterministic_sha256, 32);
    } else {
        status = effective_digest(&view, 1, view.deterministic_sha256);
        if (status != ORVANE_ASSET_PACK_OK) return status;
    }
    *out = view;
    return ORVANE_ASSET_PACK_OK;
}
