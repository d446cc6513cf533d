/*
 * Builds and reads pack views that carry modern driving rules. Creation wraps a built-in payload
 * in a one-section view, composes it with the base pack and stamps the profile number on the
 * result. The readers start from that number: a classic view is answered at once, and otherwise
 * the rules section is looked up and decoded again from the view. Publishing and the progress
 * suffix both hash the section found there, so the identity follows the rules the view really
 * holds.
 */
#include "race2d/driving_profile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/sha.h"
#include "mods/mod_identity.h"

namespace {

// The built-in payloads, byte for byte: "MDR1", identity 01 00 44 4D and the profile number,
// charge thresholds 30/90/180, boost ticks 20/40/60, speed scales 288/304/320, minimum speed
// scale 128, accelerations 0x30000/0x40000/0x50000, reserved 0; the air part: 2..45 air ticks,
// 30 boost ticks, scale 304, acceleration 0x40000, minimum scale 128, launch mask 3.
#define TOVA_MODERN_DRIFT_PART(profile)                                                               \
    'M', 'D', 'R', '1', 0x01, 0x00, 0x44, 0x4D, profile, 0, 0, 0, 30, 0, 90, 0, 180, 0, 20, 0, 40, 0, \
        60, 0, 0x20, 0x01, 0x30, 0x01, 0x40, 0x01, 128, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0
// The digest covers these bytes, so changing any of them gives the profile a new identity and its
// progress files a new suffix.
constexpr uint8_t kModern[48] = {TOVA_MODERN_DRIFT_PART(1)};
constexpr uint8_t kModernAir[64] = {TOVA_MODERN_DRIFT_PART(2), 2, 0, 45, 0, 30, 0, 0x30, 0x01,
                                    0, 0, 4, 0, 128, 0, 3, 0};
#undef TOVA_MODERN_DRIFT_PART

constexpr uint32_t kRulesFlags = 2;

// The view's rules section, opened; profile 2 must carry its air part.
bool open_rules(const orvane_asset_pack& view, orvane_asset_pack_section* section, orvane_modern_drift_rules* rules) {
    if (view.handling_mode > ORVANE_DRIVING_PROFILE_MODERN_AIR) return false;
    if (orvane_asset_pack_find_section(&view, ORVANE_MODERN_DRIFT_KIND, 1, section) != ORVANE_ASSET_PACK_OK ||
        !orvane_modern_drift_asset_open(section, rules))
        return false;
    // The decoder's success is not enough for profile 2: a section that opens but has its air
    // rules disabled is refused here.
    return view.handling_mode != ORVANE_DRIVING_PROFILE_MODERN_AIR || orvane_modern_air_rules_enabled(&rules->air);
}

}  // namespace

const uint8_t* orvane_driving_profile_payload(uint32_t profile, uint64_t* size) {
    const uint8_t* payload = profile == ORVANE_DRIVING_PROFILE_MODERN       ? kModern
                             : profile == ORVANE_DRIVING_PROFILE_MODERN_AIR ? kModernAir
                                                                            : nullptr;
    // The size is written for an unknown number too, as 0 beside the null pointer, and a null size
    // is skipped.
    if (size) *size = profile == ORVANE_DRIVING_PROFILE_MODERN ? sizeof kModern : payload ? sizeof kModernAir
                                                                                          : 0;
    return payload;
}

orvane_driving_profile* orvane_driving_profile_create(const orvane_asset_pack* base, uint32_t profile) {
    // Profiles do not stack: the base must still be classic.
    if (!base || (profile != ORVANE_DRIVING_PROFILE_MODERN && profile != ORVANE_DRIVING_PROFILE_MODERN_AIR) ||
        base->handling_mode != ORVANE_DRIVING_PROFILE_CLASSIC)
        return nullptr;
    // The block holds 4096 section entries, so it lives on the heap, and the braces zero it before
    // the composition fills it.
    auto* p = new (std::nothrow) orvane_driving_profile{};
    if (!p) return nullptr;

    orvane_asset_pack_section rules_section{};
    rules_section.kind = ORVANE_MODERN_DRIFT_KIND;
    // This kind and id are the pair that open_rules looks up.
    rules_section.content_id = 1;
    rules_section.version = profile;
    rules_section.flags = kRulesFlags;
    rules_section.entry_word = profile;
    // The section and its view are locals, but the payload they point to is static, so the
    // composed entries can go on using it after this call.
    rules_section.data = orvane_driving_profile_payload(profile, &rules_section.size);
    orvane_asset_pack rules_view{};
    rules_view.sections = &rules_section;
    rules_view.section_count = 1;
    const orvane_asset_pack* sources[2] = {base, &rules_view};

    orvane_asset_pack_section found{};
    orvane_modern_drift_rules rules{};
    if (orvane_asset_pack_compose(sources, 2, p->entries, ORVANE_DRIVING_PROFILE_ENTRIES, &p->view) !=
        ORVANE_ASSET_PACK_OK) {
        delete p;
        return nullptr;
    }
    // The number must be set before open_rules runs, because that check demands the air part only
    // when the view says profile 2.
    p->view.handling_mode = static_cast<uint8_t>(profile);
    if (!open_rules(p->view, &found, &rules)) {
        delete p;
        return nullptr;
    }
    return p;
}

orvane_driving_profile* orvane_driving_profile_create_modern(const orvane_asset_pack* base) {
    return orvane_driving_profile_create(base, ORVANE_DRIVING_PROFILE_MODERN);
}

const orvane_asset_pack* orvane_driving_profile_pack(const orvane_driving_profile* profile) {
    return profile ? &profile->view : nullptr;
}

// The view and its entries lie inside the block, so a pointer from orvane_driving_profile_pack
// ends with it.
void orvane_driving_profile_free(orvane_driving_profile* profile) { delete profile; }

int orvane_driving_profile_publish(const orvane_asset_pack* view) {
    if (!view || view->handling_mode > ORVANE_DRIVING_PROFILE_MODERN_AIR) return 0;
    // A classic view needs no rules section, so this case comes before the lookup and clears what
    // an earlier profile published.
    if (view->handling_mode == ORVANE_DRIVING_PROFILE_CLASSIC) {
        orvane_mod_identity_set_driving_profile(nullptr);
        return 1;
    }
    orvane_asset_pack_section section{};
    orvane_modern_drift_rules rules{};
    if (!open_rules(*view, &section, &rules)) return 0;
    uint8_t digest[32];
    tova_sha256(section.data, static_cast<size_t>(section.size), digest);
    orvane_mod_identity_set_driving_profile(digest);
    return 1;
}

int orvane_driving_profile_progress_suffix(const orvane_asset_pack* view, int mirror,
                                           char out[ORVANE_DRIVING_PROFILE_SUFFIX_SIZE]) {
    if (!view || !out || mirror < 0 || mirror > 1 || view->handling_mode > ORVANE_DRIVING_PROFILE_MODERN_AIR) return 0;
    const char* mirror_part = mirror ? "-mirror" : "";
    // The longest text is "-mirror" (7), "-modern-" (8) and 16 digits, 31 characters and the
    // terminator. It is built here first so that a refusal leaves the caller's buffer untouched.
    char text[ORVANE_DRIVING_PROFILE_SUFFIX_SIZE];
    if (view->handling_mode == ORVANE_DRIVING_PROFILE_CLASSIC) {
        std::snprintf(text, sizeof text, "%s", mirror_part);
    } else {
        orvane_asset_pack_section section{};
        orvane_modern_drift_rules rules{};
        if (!open_rules(*view, &section, &rules)) return 0;
        uint8_t digest[32];
        tova_sha256(section.data, static_cast<size_t>(section.size), digest);
        char hex[17];
        // Only the first 8 digest bytes are used, which makes 16 digits and fills hex with its
        // terminator.
        tova_hex(digest, 8, hex);
        std::snprintf(text, sizeof text, "%s-modern-%s", mirror_part, hex);
    }
    std::memcpy(out, text, std::strlen(text) + 1);
    return 1;
}

int orvane_driving_profile_rules(const orvane_asset_pack* view, orvane_modern_drift_rules* out) {
    if (!view || !out) return -1;
    if (view->handling_mode == ORVANE_DRIVING_PROFILE_CLASSIC) return 0;
    orvane_asset_pack_section section{};
    // Decoding goes into a local, so a caller that gets -1 finds its own rules unchanged.
    orvane_modern_drift_rules rules{};
    if (!open_rules(*view, &section, &rules)) return -1;
    *out = rules;
    return 1;
}
