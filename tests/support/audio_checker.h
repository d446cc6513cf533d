// An independent checker of the audio sections, written from their published layouts and the
// rules their readers enforce; it shares no code with the converters. Each returns "" when the
// payload is acceptable, else a short reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pack/asset_pack.h"

std::string audio_check_sequence(std::span<const uint8_t> p, uint32_t song_id);
std::string audio_check_bank(std::span<const uint8_t> p, uint32_t bank_id);
std::string audio_check_sample(std::span<const uint8_t> p, uint32_t sample_id);
std::string audio_check_tuning(std::span<const uint8_t> p);
std::string audio_check_finish(std::span<const uint8_t> p);

// Every audio section of an opened pack (kinds 16, 17, 18, 68, 69, 71, 72): versions, each
// payload, and the references between them (a song's bank, a voice's sample).
std::string audio_check_pack(const orvane_asset_pack& pack);
