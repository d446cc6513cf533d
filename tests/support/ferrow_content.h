// Synthetic Ferrow content beyond courses: the item models of the item art banks (with the
// animated item box), as cartridge files. No byte comes from a real cartridge.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "import/import_engine.h"
#include "import_ferrow/wrz_fs.h"
#include "support/ferrow_cartridge.h"
#include "support/raw_pack.h"

// Runs body over the cartridge's own file table inside an import (stamped afterwards): the
// failure line or "", and the built pack's sections when it succeeded.
std::string ferrow_run_on_rom(const std::vector<uint8_t>& image,
                              const std::function<void(ri_context*, const wrz_file_table*)>& body,
                              std::vector<raw_pack_entry>* entries = nullptr);

struct ferrow_item_options {
    bool animated_box = true;  // "itembox.vqjnt" beside the item box
    std::string missing;       // a model path left out of its archive
};
// "data/MainRace.carc", "data/KartModelMainA.carc" and "data/Main/MapObj.carc" with every item
// model (small upright diamonds round their origin, so every lowest point lies below 0, each
// showing a white 8 x 8 texture of its own file).
// race_extra joins the models in "data/MainRace.carc" (a whole cartridge's item tables).
std::vector<ferrow_file> ferrow_item_files(const ferrow_item_options& options = {},
                                           const std::vector<ferrow_file>& race_extra = {});

// ---- Sound archives ----

// One SWAR wave: encoding (0 PCM8, 1 PCM16, 2 IMA-ADPCM), loop flag, rate, loop start and loop
// length in 32-bit words, and its data bytes (which need not match the words, to make faults).
struct sdat_wave {
    uint8_t encoding = 0;
    uint8_t loop = 0;
    uint16_t rate = 16000;
    uint16_t loop_start = 0;
    uint32_t loop_length = 1;
    std::vector<uint8_t> data{1, 2, 3, 4};
};
std::vector<uint8_t> sdat_swar(const std::vector<sdat_wave>& waves);
// A 10-byte instrument parameter block: wave index (or duty), wave archive slot, root key,
// attack, decay, sustain, release, pan.
std::vector<uint8_t> sdat_params(uint16_t index, uint16_t slot = 0, uint8_t root = 60);
// One SBNK program record: type 0..3 (params), 16 (drum set: low, high, then per key u16 type
// and params) or 17 (key split: eight end keys, then per region u16 type and params) as body.
struct sdat_program {
    uint8_t type = 0;
    std::vector<uint8_t> body;
};
std::vector<uint8_t> sdat_sbnk(const std::vector<sdat_program>& programs);
std::vector<uint8_t> sdat_sseq(const std::vector<uint8_t>& events);
// An SSAR sequence archive: entries (start within the data, bank, volume) over one event stream.
struct sdat_ssar_entry {
    uint32_t start = 0;
    uint16_t bank = 0;
    uint8_t volume = 100;
};
std::vector<uint8_t> sdat_ssar(const std::vector<sdat_ssar_entry>& entries, const std::vector<uint8_t>& data);

// An SDAT archive: its files (FAT order) and the INFO records 0 (sequences: file, bank, volume),
// 1 (sequence archives: file), 2 (banks: file and four wave archive ids) and 3 (wave archives:
// file). An entry of file id 0xFFFF is written as an empty (offset 0) entry.
struct sdat_spec {
    std::vector<std::vector<uint8_t>> files;
    struct sequence {
        uint16_t file, bank;
        uint8_t volume;
    };
    struct bank {
        uint16_t file;
        std::array<uint16_t, 4> waves{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    };
    std::vector<sequence> sequences;
    std::vector<uint16_t> sequence_archives;
    std::vector<bank> banks;
    std::vector<uint16_t> wave_archives;
};
std::vector<uint8_t> ferrow_sdat(const sdat_spec& spec);

// ---- Particle files ----

struct spa_emitter {
    uint32_t flags = 0;
    std::vector<uint8_t> blocks;  // the flagged blocks' bytes, as many as the test says
    uint16_t colour = 0x7FFF;
    uint8_t alpha = 31;
    uint8_t texture = 0;
    uint8_t repeat_s = 0, repeat_t = 0;
};
struct spa_texture {
    uint32_t format = 7;
    uint32_t width_exp = 0, height_exp = 0;  // size 8 << exp
    uint32_t mirror = 0;                     // bit 0 S, bit 1 T
    std::vector<uint8_t> texels;             // empty: zeros of the right size
    std::vector<uint8_t> palette;
};
std::vector<uint8_t> ferrow_spa(const std::vector<spa_emitter>& emitters, const std::vector<spa_texture>& textures);
// "data/MainEffect.carc" with a "RaceEffect.spa" of 115 plain emitters over one texture, emitter
// i coloured i (15-bit) with alpha i % 32.
std::vector<ferrow_file> ferrow_effect_files();

// ---- Drivers and karts ----

// Every driver and kart file, replacing the inventory's placeholder kart archives: player models
// (one node, two triangles) with four still two-frame clips, the face pattern, standard and
// variant kart bodies, one tire model, the standard shadow volume, the kart palettes,
// "data/KartModelMenu.carc" with every emblem, and the three parameter files (every menu
// parameter 32, every stat 2, tires at x +-160).
// main_extra joins "data/KartModelMain.carc" (a whole cartridge's kart course materials).
void ferrow_add_driver_files(std::vector<ferrow_file>& rom, const std::vector<ferrow_file>& main_extra = {});

// ---- Whole cartridge ----

// Replaces the file of the same path, or adds it.
void ferrow_put_file(std::vector<ferrow_file>& rom, const ferrow_file& file);

// A sound archive for every sequence an import asks for (0..74 by default, one-command songs)
// and every effect and voice entry of a sound set (470 one-command entries over one bank of
// three programs).
std::vector<uint8_t> ferrow_whole_sound_archive(uint32_t sequences = 75);
// Every file a whole import reads: the inventory, 38 course folders (copies of the loop, the
// last six battle stages), every driver and kart, the effect set, item art and sound. The
// course in folder `broken` (when given) keeps the inventory's magic-only placeholder files.
std::vector<uint8_t> ferrow_whole_cartridge(const std::string& broken = "");
