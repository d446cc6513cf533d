// The pack module: the asset pack container, composition, the kind table and every section view;
// the race opener, and the race records it fills (driver, track raster, route, material, terrain
// plane, course props and hazards, item, ambient, drift, Fantel and sound rules; the Grand Prix
// fields of the race rules: launch table, cup record, per-character table, display byte); the UI
// text table, its overrides, the one validity rule for UI text and the one glyph table of the
// built-in 3x5 font; the model assets (MSH1 meshes, MTL1 materials, RIG1 rigs, the BND1 model
// catalog and the merge of a mod's version-2 binding overlay, `model_assets`); the section export's
// sources read without a pack: the driver tables at their cartridge places (`source_tables`), the
// course data file, course table, class words and object streams with the runtime map alias
// (`track_source`), and the graphics builders with their LZ77 variants (`source_assets`); the
// layout constants of the base-game song sections and the one rule of the audio tuning tables,
// which the importer writes and the audio reads (`audio_sections.h`); the records of the 3D driver
// and kart rows that the menus read (`driver_3d_row.h`, `kart_3d_row.h`). The award ceremony art
// (`gp_ceremony_asset`: kind 24, the classic pictures and colours and the stage tables, every image
// reference checked once).
//
// The asset pack container: a validated, read-in-place view over "TOVAPACK" bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ORVANE_ASSET_PACK_HEADER_SIZE = 112;
constexpr size_t ORVANE_ASSET_PACK_ENTRY_SIZE = 40;
constexpr uint32_t ORVANE_ASSET_PACK_MAX_SECTIONS = 4096;
constexpr uint32_t ORVANE_ASSET_PACK_MAX_COMPOSED = 16384;
constexpr uint32_t ORVANE_ASSET_PACK_FLAG_REQUIRED = 1;
constexpr uint32_t ORVANE_ASSET_PACK_FLAG_DETERMINISTIC = 2;

enum orvane_asset_pack_status : int {
    ORVANE_ASSET_PACK_OK = 0,
    ORVANE_ASSET_PACK_INVALID_ARGUMENT = 1,
    ORVANE_ASSET_PACK_TOO_SMALL = 2,
    ORVANE_ASSET_PACK_BAD_MAGIC = 3,
    ORVANE_ASSET_PACK_UNSUPPORTED_VERSION = 4,
    ORVANE_ASSET_PACK_BAD_ENDIAN_MARKER = 5,
    ORVANE_ASSET_PACK_SIZE_MISMATCH = 6,
    ORVANE_ASSET_PACK_BAD_SECTION_TABLE = 7,
    ORVANE_ASSET_PACK_BAD_SECTION = 8,
    ORVANE_ASSET_PACK_OVERLAPPING_SECTION = 9,
    ORVANE_ASSET_PACK_DUPLICATE_SECTION = 10,
    ORVANE_ASSET_PACK_UNKNOWN_REQUIRED_SECTION = 11,
    ORVANE_ASSET_PACK_DIGEST_MISMATCH = 12,
    ORVANE_ASSET_PACK_DETERMINISTIC_DIGEST_MISMATCH = 13,
    ORVANE_ASSET_PACK_NOT_FOUND = 14,
    ORVANE_ASSET_PACK_INSUFFICIENT_CAPACITY = 15,
};

// A found section; data points into the pack bytes and is read in place.
struct orvane_asset_pack_section {
    uint32_t kind;
    uint32_t content_id;
    uint32_t version;
    uint32_t flags;
    uint32_t entry_word;
    const uint8_t* data;
    uint64_t size;
};

// One opened pack (bytes present) or a composed view (sections present).
struct orvane_asset_pack {
    const uint8_t* bytes;
    uint64_t size;
    uint32_t section_count;
    uint64_t directory_offset;
    uint8_t pack_sha256[32];
    uint8_t deterministic_sha256[32];
    const orvane_asset_pack_section* sections;
    uint8_t handling_mode;  // 0 faithful, 1 modern drift, 2 modern air
};

int orvane_asset_pack_open(const uint8_t* bytes, uint64_t size, orvane_asset_pack* out);
// 1 when a required section of this kind and version is one this program reads (the rule the
// open applies to every required entry), else 0.
int orvane_asset_pack_section_known(uint32_t kind, uint32_t version);
int orvane_asset_pack_find_section(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id,
                                   orvane_asset_pack_section* out);
int orvane_asset_pack_section_at(const orvane_asset_pack* pack, uint32_t index, orvane_asset_pack_section* out);
const char* orvane_asset_pack_status_name(int code);
void orvane_asset_pack_sha256(const uint8_t* const* buffers, const uint64_t* lengths, size_t count, uint8_t out[32]);
// Composition of a base pack with mod packs (later packs win per kind and content id).
int orvane_asset_pack_compose(const orvane_asset_pack* const* packs, uint32_t count,
                              orvane_asset_pack_section* storage, uint32_t capacity, orvane_asset_pack* out);
