// The synthetic game pack: every converter group planted into one 4 MiB synthetic cartridge
// and run through the importer's own base-game group table (identity check off: a test seam,
// never a product switch), exactly as a real import would lay out game.pack. Its tests check
// what a converted pack must do as a whole (openers, registry, frontend motion, UI texts,
// records rules, every image).
//
// The CTest fixture "synthetic_pack" writes it to <build>/fixture/synthetic.pack; test files named
// *_synthetic_test.cpp require that fixture and find the path in TOVA_SYNTHETIC_PACK. Contents:
// tests/support/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/pack_build.h"

constexpr const char* SYNTHETIC_PACK_ENV = "TOVA_SYNTHETIC_PACK";

// The planted cartridge: drivers, shared race sources, the whole course set with standings,
// rules tables, countdown, overlays, audio, title, menus, pause, selection and ceremony sources.
// Empty when a planter refuses (two planters claimed one byte differently).
std::vector<uint8_t> synthetic_pack_cartridge();

// Runs the base-game group table over `cartridge` without the identity check. Returns the
// build's status; the failure line goes to *message when given.
int synthetic_pack_build(const std::vector<uint8_t>& cartridge, tova_rom_import_result* result,
                         std::string* message = nullptr);

// Plants, builds and writes the pack to `path` through a temporary name. 0 on success; else a
// line on stderr and 1.
int synthetic_pack_write(const char* path);

// The path in TOVA_SYNTHETIC_PACK, or null when unset or empty.
const char* synthetic_pack_path();
