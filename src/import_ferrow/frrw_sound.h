// Sound archive (SDAT) sequences and banks into self-contained "TOVANSQ1" songs: one event
// stream with exactly the programs, key regions and waves its bank gives it. Every conversion
// keeps its own converter record, so two imports at once share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

// A TOVANSQ1 payload may not exceed this; waves are copied into every song that uses them.
constexpr uint64_t FRRW_SOUND_PAYLOAD_LIMIT = uint64_t{16} << 20;
constexpr uint32_t FRRW_SOUND_MAX_WAVES = 1024;

// Writes one song (section kind 112, version 1, or 2 with a start offset) from an event stream
// of the archive and the bank `bank`; `used` marks the programs to keep (null: all).
void frrw_sound_section(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        const uint8_t* events, uint64_t event_length, uint32_t start_offset, uint32_t bank,
                        uint32_t volume, uint32_t default_player, const uint8_t* used, uint32_t used_count,
                        uint32_t content_id, uint32_t follow_up);
// The span of entry `entry` (size bytes) of INFO record `record`.
ri_bytes frrw_sdat_info(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t record, uint32_t entry, uint64_t size);
// The span of file `file` of the FAT.
ri_bytes frrw_sdat_file(ri_context* ctx, const char* name, const uint8_t* archive, uint64_t archive_size,
                        uint32_t file);

// One entry of sequence archive `archive_number` as a stand-alone song: the event stream traced
// from the entry's start, cut to the bytes reached, with only the programs it names.
void frrw_sound_effect(ri_context* ctx, const uint8_t* archive, uint64_t archive_size, uint32_t archive_number,
                       uint32_t entry, uint32_t default_player, uint32_t content_id);
