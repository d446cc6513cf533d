// Synthetic Ferrow content beyond courses: the item models of the item art banks (with the
// animated item box), as cartridge files. No byte comes from a real cartridge.
#pragma once

#include <string>
#include <vector>

#include "support/ferrow_cartridge.h"

struct ferrow_item_options {
    bool animated_box = true;          // "itembox.vqjnt" beside the item box
    std::string missing;               // a model path left out of its archive
};
// "data/MainRace.carc", "data/KartModelMainA.carc" and "data/Main/MapObj.carc" with every item
// model (small upright diamonds round their origin, so every lowest point lies below 0).
std::vector<ferrow_file> ferrow_item_files(const ferrow_item_options& options = {});
