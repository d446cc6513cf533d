// What every converter's fuzz target shares: one planted cartridge for the whole run; each input
// patches bytes inside named regions and the run puts exactly those bytes back, so no input pays
// for building or copying the 4 MiB image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "import/import_engine.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"

struct cartridge_fuzz_region {
    uint64_t offset;
    uint64_t length;
};

// Aborts the run (the fuzzer reports it) unless `ok`.
void cartridge_fuzz_check(bool ok);

// The input's patches of one run: records of four bytes {region, offset low, offset high,
// value}. Going out of scope puts the planted bytes back, in reverse, so that a byte patched
// twice gets its planted value again.
class cartridge_fuzz_patch {
public:
    cartridge_fuzz_patch(std::vector<uint8_t>& image, std::span<const cartridge_fuzz_region> regions,
                         const uint8_t* data, size_t size);
    ~cartridge_fuzz_patch();
    cartridge_fuzz_patch(const cartridge_fuzz_patch&) = delete;
    cartridge_fuzz_patch& operator=(const cartridge_fuzz_patch&) = delete;

    // One more patched byte, put back with the others.
    void set(uint64_t at, uint8_t value);

    // Every patched byte so far: its offset and planted value, in patch order.
    std::span<const std::pair<uint64_t, uint8_t>> changed() const { return changed_; }

private:
    std::vector<uint8_t>& image_;
    std::vector<std::pair<uint64_t, uint8_t>>& changed_;
};

// Runs one group over the image. A refusal must leave one message; built sections must each be a
// kind and version the pack reader takes, and go to `check_pack` as a pack view. The pack image
// itself is not laid out or hashed per input: the import tests cover the writer.
void cartridge_fuzz_build(const std::vector<uint8_t>& image, ri_group_fn group,
                          void (*check_pack)(const orvane_asset_pack&) = nullptr);

// The same over bytes the input gives whole (readers of a file format rather than of a cartridge).
void cartridge_fuzz_build_bytes(const uint8_t* bytes, size_t size, ri_group_fn group,
                                void (*check_pack)(const orvane_asset_pack&) = nullptr);

// The default planted course (course_planter.h), planted once for the whole run.
std::vector<uint8_t>& cartridge_fuzz_planted_course();

// The width byte of the planted course's block sizes its raster quadratically (266 MB at 255):
// patches that widen it are narrowed to 0..3, which runs the same code at fuzzing speed.
void cartridge_fuzz_keep_course_raster_small(std::vector<uint8_t>& image, cartridge_fuzz_patch& patch);
