// Runs test code as the one group of an import (ri_build_steps, no identity check), so that
// converters and engine calls can be exercised on synthetic bytes with their failures caught
// the way a real import catches them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "import/pack_build.h"

// Returns the build's status (1, 0 or -1). The failure line (or "" on success) goes to
// *message when given; the built pack to *result when given (the caller frees it with
// tova_rom_import_free), else it is freed here.
int run_import(std::span<const uint8_t> source, const std::function<void(ri_context*)>& body,
               std::string* message = nullptr, tova_rom_import_result* result = nullptr,
               ri_progress_fn progress = nullptr, void* progress_user = nullptr);
// Runs body over an empty source: "" when it succeeds, else its failure line.
std::string import_failure(const std::function<void(ri_context*)>& body);
