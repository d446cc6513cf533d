// Hand-built rules payloads, laid out field by field from their published layouts (never
// through the importer): course material ("MAT1"), the item rules ("MUS1", "SAT1", "FAN1",
// "GSH1", "RSH1", "BAN1", "ORB1"), player item odds ("GPW1"), roulette rules ("RLT1"), Grand
// Prix points ("GPT1"), the race official's configuration ("CRL1" with "FCR1" and "IAC1"),
// driver affine tables ("AFR1") and driver art ("DAR1"). Every builder returns a payload that
// its reader accepts; tests then break single fields.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/gp_rules.h"
#include "pack/gp_item.h"
#include "support/raw_pack.h"

using rules_bytes = std::vector<uint8_t>;

// "MAT1" of the given version (1 to 16), exactly as long as that version's blocks (3,844 bytes
// for version 16). Values: material byte i = i ^ 0x5A; word 0x12340000, byte 200, halfword
// 40000; speed values 100, 200, ..., 600; CPU item code at index i (0 to 575, classes and
// variants in payload order) = 0 when i % 4 == 0, else 0x1000 + i % 13; byte row r (0 to 2):
// byte j = (r + j) % 4; shell delays 1 to 6; voice v = 0x100 + v; wide table entry e = e - 544;
// battle row b (0 to 2) = {0x1000 + b, 10}, {0x1005, 20}, {0, 255}, then zeros; respawn 600;
// rule byte 60; six rule values 1000, 500, 64, 4096, 3, 32; three rule values 64, 512, 300.
rules_bytes rules_material_payload(uint32_t version = 16);

// A tag, a u32 field count and the fields as u32 words.
rules_bytes rules_words_payload(const char* tag, const std::vector<uint32_t>& fields);

// Valid field values of the single-record rules, in payload order.
std::vector<uint32_t> rules_mushroom_fields();     // 300, 40, 600, 128, 0x400000
std::vector<uint32_t> rules_item_status_fields();  // 400, 300, 120
std::vector<uint32_t> rules_fantel_fields();       // 120, 60, 40, 512, 256, 0x20000, 0x1000
std::vector<uint32_t> rules_green_shell_fields();  // 0x200, 8, 10, 3, 20, 60, 0x30000, 0x2000
std::vector<uint32_t> rules_red_shell_fields();    // 0x100, 6, 12, 32, 20, 60, 3, 4, 5, 16, 8, 30, 600, 40,
                                                   // 0x30000, 0x2000
std::vector<uint32_t> rules_banana_fields();       // 0x30000, 30, 0x10000, 0x800, 10, 40, 60, 0x30000, 0x2000
std::vector<uint32_t> rules_shell_orbit_fields();  // 12, 0x400, 8

// "GPW1": the rows as given, then zero rows up to 16.
rules_bytes rules_odds_payload(const std::vector<orvane_gp_item_odds_entry>& rows);
// The kind-58 sections of ids 1 to 11: table k = {0x1000 + k - 1, 10 k}, {0x1007, 5}, {0, 255}.
std::vector<raw_pack_entry> rules_player_odds_entries();

// "RLT1" (176 bytes): item codes 0x1000 + i; durations 2 + i; thresholds 2, 6, 12, 20, 30, 42,
// 56, 72; values 0x100 + i; lightning frames (i % 5) - 1.
rules_bytes rules_roulette_payload();

// "GPT1" of version 1 (16 bytes), 2 (20) or 3 (112): points 10, 8, 6, 4, 3, 2, 1, 0; the given
// retry credits; word w = 100 w - 1000, except words 12 to 14 = 10 w.
rules_bytes rules_gp_points_payload(uint32_t version, uint32_t retry_credits = 2);

struct rules_cirrel_frame {
    uint8_t code;
    uint16_t ticks;
};

struct rules_cirrel_spec {
    uint32_t version = 3;
    uint16_t phases[3] = {20, 5, 5};
    std::vector<rules_cirrel_frame> frames = {{21, 10}, {22, 10}, {28, 10}};
    uint16_t intro[8] = {1, 2, 4, 8, 16, 32, 64, 8192};
};

// Kind 38 of the given version: "CRL1", 16, start values 4 i - 64 (i = 0 to 31); from
// version 2 "FCR1" with the frame count, phases, reserved 0 and the frames; from version 3
// "IAC1", 8, 0 and the intro durations.
rules_bytes rules_cirrel_payload(const rules_cirrel_spec& spec = {});

struct rules_affine_table {
    uint32_t id;
    std::vector<orvane_driver_affine_step> steps;
};

// Five tables with the ids 1, 4, 5, 6, 7; table t has t + 1 steps, step i of table t =
// {0x100 + 16 t + i, -(0x100 + i), i + 1, 0}.
std::vector<rules_affine_table> rules_affine_tables();
// "AFR1", the table count, then each table's id, step count and 6-byte steps.
rules_bytes rules_affine_payload(const std::vector<rules_affine_table>& tables);

// "DAR1" (56 bytes): speed span i = 100 i, refresh mask 3 for even i, 7 for odd i.
rules_bytes rules_driver_art_payload();

raw_pack_entry rules_entry(uint32_t kind, uint32_t content_id, uint32_t version, const rules_bytes& payload,
                           uint32_t flags = 3);

// Every shared rules section above with its builder's values: kinds 60 to 65 and 67, kind 58
// ids 1 to 12, kind 59 version 3, kind 38 version 3, kinds 81 and 83.
std::vector<raw_pack_entry> rules_shared_entries();

// A pack image written by the raw pack writer and the view opened over it. The view points
// into `image`, so the record is used in place and never copied.
struct rules_pack {
    std::vector<uint8_t> image;
    orvane_asset_pack view{};
};

// Writes and opens the entries; returns the open status (0 when the view is usable).
int rules_pack_open(const std::vector<raw_pack_entry>& entries, rules_pack& out);
