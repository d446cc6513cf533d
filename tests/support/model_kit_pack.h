// menus.pack as a kit for the 2D races' 3D renderer: road art of 256 tiles, so that every cell of
// the course can be drawn as 3D ground (the fixture's road art holds one tile), and a magenta cube
// (MODEL_KIT_COLOUR, 16 map pixels wide, drawn unlit) bound to each of the given characters for
// every pose their sprite can take (0 to 31).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "support/fixture_pack.h"

constexpr uint32_t MODEL_KIT_COLOUR = 0xFFFF00FFu;

std::unique_ptr<fixture_pack_file> model_kit_pack(const std::vector<uint32_t>& bound_characters);
