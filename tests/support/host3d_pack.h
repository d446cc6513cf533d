// host3d.pack: the pack the 3D course host's tests open. menus.pack's sections plus six copies
// of the 3D fixture ring made with the C3D1 table editor: courses 101-104 form cup 7 (slots 0-3,
// modes 15), 105 is a Battle arena with one actor of every family (cup 8, modes 16, ground
// follow, walkers kept on the plate), 106 can only be explored (META profile 0, modes 2, cup 9).
// Contents and order words: tests/support/README.md.
//
// The CTest fixture "host3d_pack" writes it to <build>/fixture/host3d.pack; test files named
// *_host3d_test.cpp require it and find the path in TOVA_HOST3D_PACK.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "support/course3d_tables.h"
#include "support/model_payloads.h"
#include "support/raw_pack.h"

constexpr const char* HOST3D_PACK_ENV = "TOVA_HOST3D_PACK";
constexpr uint32_t HOST3D_CUP_ID = 7;
constexpr uint32_t HOST3D_BATTLE_ID = 105;
constexpr uint32_t HOST3D_EXPLORE_ID = 106;
// The preview texture of course 104 (kind 101): 8 x 8 pixels of HOST3D_PREVIEW_ARGB.
constexpr uint32_t HOST3D_PREVIEW_TEXTURE = 1040;
constexpr uint32_t HOST3D_PREVIEW_ARGB = 0xFF20C040u;
// Courses 101-103 race one lap on the route aid's crossing route: 101 without items, 102 with
// items, 103 with items, every actor family and two coins (MCR1 rules of this id).
constexpr uint32_t HOST3D_PLAIN_ID = 101;
constexpr uint32_t HOST3D_ITEMS_ID = 102;
constexpr uint32_t HOST3D_ACTORS_ID = 103;
constexpr uint32_t HOST3D_COIN_RULES = 20;

// The catalogue row of each course as written: id, cup, slot, modes, order word.
struct host3d_pack_row {
    uint32_t course_id, cup_id, slot, modes, order;
};
const std::vector<host3d_pack_row>& host3d_pack_rows();

// Every section, sorted by kind and content id. `edit` sees each course (by id) before it is
// stored; its catalogue row follows META's modes, cup and slot after the edit.
std::vector<raw_pack_entry> host3d_pack_entries(const std::function<void(uint32_t, c3d_course&)>& edit = {});
// The two sections (course and catalogue row) of one more copy of the ring as `row.course_id`,
// e.g. for a mod that provides a 3D course of its own; the shared sections are host3d.pack's.
std::vector<raw_pack_entry> host3d_course_entries(const host3d_pack_row& row);
// One extra section for host3d_pack_entries' list.
raw_pack_entry host3d_row_entry(uint32_t kind, uint32_t content_id, std::vector<uint8_t> payload);
// host3d.pack's sections with `rows` added, in kind and content-id order, built into `out`.
void host3d_pack_build_with(std::vector<raw_pack_entry> rows, c3d_pack& out);
// Writes the default image through the atomic write; 0 on success.
// Names mesh `unit_mesh` as driver `driver`'s model in the binding registry (replacing the
// pack's registry) and adds a unit-cube kart mesh `kart_mesh` with kart row `kart` seating `seats`.
void host3d_add_driver_model(std::vector<raw_pack_entry>& entries, uint32_t driver, uint32_t unit_mesh,
                             uint32_t kart_mesh, uint32_t kart, const std::vector<model_kart_seat>& seats);
int host3d_pack_write(const char* path);
// host3d.pack with one more base character (HOST3D_SECOND_CLASS_0, not in the roster) of driver
// 1's class 0: the class's voice is ambiguous, so driver 1, the menus' first cell, races without
// a voice donor.
constexpr uint32_t HOST3D_SECOND_CLASS_0 = 9;
std::vector<raw_pack_entry> host3d_voiceless_entries();
// Writes host3d.pack, or with `voiceless` host3d_voiceless_entries(); 0 on success.
int host3d_pack_write(const char* path, bool voiceless);
// TOVA_HOST3D_PACK, or null.
const char* host3d_pack_path();
