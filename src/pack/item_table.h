// The item table: one row per item code with every fact the program keeps about an item, read by
// both race engines, the drawing, the HUDs, the sounds, the mod loader, the scripts and the
// importers. Adding an item is a row here (and its art); every other module finds it by name.
// Rows stand in code order without gaps, so a code's row is found by subtraction; the checks at
// the end of the file hold the table to that at compile time. Constant data only; nothing
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Item codes of both engines (0 empty, 1 spinning and 2 stolen are slot values, not items).
enum : uint16_t {
    ORVANE_GP_ITEM_EMPTY = 0,
    ORVANE_GP_ITEM_SPINNING = 1,
    ORVANE_GP_ITEM_STOLEN = 2,  // a slot a Fantel emptied; the HUD shows Fantel's picture
    ORVANE_GP_ITEM_GREEN_SHELL = 0x1000,
    ORVANE_GP_ITEM_TRIPLE_GREEN = 0x1001,
    ORVANE_GP_ITEM_RED_SHELL = 0x1002,
    ORVANE_GP_ITEM_TRIPLE_RED = 0x1003,
    ORVANE_GP_ITEM_NETTIK_SHELL = 0x1004,
    ORVANE_GP_ITEM_BANANA = 0x1005,
    ORVANE_GP_ITEM_RESERVED = 0x1006,
    ORVANE_GP_ITEM_MUSHROOM = 0x1007,
    ORVANE_GP_ITEM_TRIPLE_MUSHROOM = 0x1008,
    ORVANE_GP_ITEM_GOLDEN_MUSHROOM = 0x1009,
    ORVANE_GP_ITEM_STAR = 0x100A,
    ORVANE_GP_ITEM_FANTEL = 0x100B,
    ORVANE_GP_ITEM_LIGHTNING = 0x100C,
    ORVANE_GP_ITEM_NONE = 0x100D,
    ORVANE_GP_ITEM_GOLDEN_IN_USE = 0x100E,
    ORVANE_GP_ITEM_DOUBLE_MUSHROOM = 0x100F,
    // Items of the 3D races only; the 2D race never produces them.
    ORVANE_GP_ITEM_FAKE_BOX = 0x1010,
    ORVANE_GP_ITEM_WALKING_BOMB = 0x1011,
    ORVANE_GP_ITEM_TRIPLE_BANANA = 0x1012,
    ORVANE_GP_ITEM_RAMSHOT = 0x1013,
    ORVANE_GP_ITEM_SQUID = 0x1014,
    ORVANE_GP_ITEM_BANANA_BUNCH = 0x1015,
    ORVANE_GP_ITEM_BATTLE_BASE = 0x2000,  // 0x2000 + n is the Battle twin of 0x1000 + n
};
using orvane_gp_item_code = uint16_t;

// What happens to the held code when a 3D use takes effect.
enum orvane_mesh_item_use_kind : uint8_t {
    ORVANE_MESH_ITEM_USE_REFUSED = 0,   // the code cannot be used (it cannot be held)
    ORVANE_MESH_ITEM_USE_CONSUMED = 1,  // the slot empties
    ORVANE_MESH_ITEM_USE_BECOMES = 2,   // the follow-up code is held afterwards
    ORVANE_MESH_ITEM_USE_KEPT = 3,      // the code stays held
};

// Who carries out a 3D use.
enum orvane_mesh_item_effect_owner : uint8_t {
    ORVANE_MESH_ITEM_OWNER_NONE = 0,
    ORVANE_MESH_ITEM_OWNER_WORLD = 1,         // item actors
    ORVANE_MESH_ITEM_OWNER_STATUS = 2,        // a status activation on the user
    ORVANE_MESH_ITEM_OWNER_STATUS_WORLD = 3,  // a status activation on the user and an item world step
    ORVANE_MESH_ITEM_OWNER_OTHERS = 4,        // a status on other racers
};

// The status activations of the 3D item system: what a use, a hold or a course actor starts on a
// racer.
enum orvane_mesh_item_status_type : uint32_t {
    ORVANE_MESH_ITEM_ACTIVATE_BOOST = 0,
    ORVANE_MESH_ITEM_ACTIVATE_GOLDEN = 1,
    ORVANE_MESH_ITEM_ACTIVATE_GOLDEN_BOOST = 2,
    ORVANE_MESH_ITEM_ACTIVATE_STAR = 3,
    ORVANE_MESH_ITEM_ACTIVATE_FANTEL = 4,
    ORVANE_MESH_ITEM_ACTIVATE_HOLD = 5,
    ORVANE_MESH_ITEM_ACTIVATE_ACTOR_HOLD = 6,
    ORVANE_MESH_ITEM_ACTIVATE_ACTOR_SHRINK = 7,
    ORVANE_MESH_ITEM_ACTIVATE_BULLET = 8,
    ORVANE_MESH_ITEM_ACTIVATE_INK = 9,
};
constexpr int8_t ORVANE_MESH_ITEM_ACTIVATE_NONE = -1;  // a row's status type when its use starts none

// The yes-or-no facts of a row.
enum orvane_item_flag : uint32_t {
    ORVANE_ITEM_2D_HELD = 1u << 0,       // a 2D item slot may hold it (its use is asked for)
    ORVANE_ITEM_2D_FACE = 1u << 1,       // the 2D roulette may show it: the codes the 2D race knows
    ORVANE_ITEM_2D_ODDS = 1u << 2,       // 2D odds tables and CPU item tables may name it
    ORVANE_ITEM_2D_CPU_USE = 1u << 3,    // a 2D CPU racer uses it when held; mod CPU tables may list it
    ORVANE_ITEM_TWIN_USE = 1u << 4,      // its Battle twin has its strength and use
    ORVANE_ITEM_TWIN_ICON = 1u << 5,     // its Battle twin shows its HUD picture
    ORVANE_ITEM_SCRIPT_GRANT = 1u << 6,  // a script may name it to grant or swap it
    ORVANE_ITEM_3D_EXISTS = 1u << 7,     // the 3D engine knows it
    ORVANE_ITEM_3D_HELD = 1u << 8,       // a 3D racer may hold it
    ORVANE_ITEM_3D_FACE = 1u << 9,       // the 3D roulette may show it
    ORVANE_ITEM_3D_DRAWN = 1u << 10,     // a 3D odds entry may name it
    ORVANE_ITEM_3D_RESERVED = 1u << 11,  // flagged in the 3D use event
    ORVANE_ITEM_3D_ACTOR = 1u << 12,     // a 3D item actor may carry it
};

// The billboards and actor pictures of the item art.
enum orvane_item_billboard : uint8_t {
    ORVANE_ITEM_BILLBOARD_NONE = 0,
    ORVANE_ITEM_BILLBOARD_GREEN_SHELL = 1,  // the three shell families, six frames each, in this order
    ORVANE_ITEM_BILLBOARD_RED_SHELL = 2,
    ORVANE_ITEM_BILLBOARD_NETTIK_SHELL = 3,
    ORVANE_ITEM_BILLBOARD_BANANA = 4,
    ORVANE_ITEM_BILLBOARD_FANTEL = 5,  // Fantel's HUD icon, drawn in the world
    ORVANE_ITEM_BILLBOARD_BOX = 6,     // the item box's frames
};

// The 2D use dispatch of a code: the base game's use routines (users compare the first id as a
// constant), the follow-up code and the use mode (0 the slot keeps its code, 1 empties, 2 takes
// the follow-up).
struct orvane_item_use_2d {
    uint32_t first_routine;
    uint32_t second_routine;  // 0 none
    uint16_t follow_up;       // 0 none
    uint8_t mode;
};

// What the 3D item system does with a code.
struct orvane_item_rules_3d {
    uint8_t use;         // orvane_mesh_item_use_kind
    uint16_t follow_up;  // held after a use that becomes another code, else 0
    uint8_t actors;      // actor places one use needs (a golden window counts as one; a leader's Fantel none)
    uint8_t owner;       // orvane_mesh_item_effect_owner
    int8_t status_type;  // orvane_mesh_item_status_type of the use, ORVANE_MESH_ITEM_ACTIVATE_NONE none
};

// The sound ids of a code's item events in 3D races; 0 silent.
struct orvane_item_sounds {
    uint16_t hit;      // it damaged a racer
    uint16_t blocked;  // something stopped it
    uint16_t settled;  // it came to rest on the ground
    uint16_t used;     // its use, heard at the user (full volume for a local racer)
};

struct orvane_item_row {
    uint16_t code;
    const char* name;         // what it is, for people reading logs and code
    const char* script_name;  // the name mod scripts use, null without one
    uint32_t flags;           // orvane_item_flag
    uint8_t strength;         // shell and banana bodies it stands for (2D draws cap it)
    orvane_item_use_2d use_2d;
    orvane_item_rules_3d rules_3d;
    uint8_t hud_graphic;  // the 2D HUD's item graphic, 0 none
    int8_t icon;          // the 3D HUD's icon image, -1 none
    uint8_t billboard;    // orvane_item_billboard: what its actors look like in the world
    uint16_t drawn_as;    // the code whose model draws it (the triples as their single shell), 0 itself
    uint16_t heard_as;    // the code whose 3D sounds it makes, 0 itself
    orvane_item_sounds sounds;
    uint8_t quality_event;  // the driving-quality event of its use, 0 none
    int8_t ferrow_slot;     // its place in a Ferrow race's item slot list, -1 none
    int8_t tundrel_slot;    // its place in Tundrel's item list, -1 none
};

// The 2D use of every code without a use of its own.
constexpr orvane_item_use_2d ORVANE_ITEM_DEFAULT_USE_2D = {0x8048090, 0, 0, 1};

namespace orvane_item_table_detail {

constexpr uint32_t H2 = ORVANE_ITEM_2D_HELD, F2 = ORVANE_ITEM_2D_FACE, O2 = ORVANE_ITEM_2D_ODDS,
                   CU = ORVANE_ITEM_2D_CPU_USE, TU = ORVANE_ITEM_TWIN_USE, TI = ORVANE_ITEM_TWIN_ICON,
                   SG = ORVANE_ITEM_SCRIPT_GRANT, E3 = ORVANE_ITEM_3D_EXISTS, H3 = ORVANE_ITEM_3D_HELD,
                   F3 = ORVANE_ITEM_3D_FACE, D3 = ORVANE_ITEM_3D_DRAWN, R3 = ORVANE_ITEM_3D_RESERVED,
                   A3 = ORVANE_ITEM_3D_ACTOR;
// The facts every item of the 2D race shares, and those of every 3D item an odds entry may name.
constexpr uint32_t BOTH = H2 | F2 | E3 | H3 | F3 | A3, DRAWN = BOTH | O2 | SG | D3, ONLY_3D = E3 | H3 | F3 | D3 | A3;
constexpr uint8_t C = ORVANE_MESH_ITEM_USE_CONSUMED, B = ORVANE_MESH_ITEM_USE_BECOMES, K = ORVANE_MESH_ITEM_USE_KEPT,
                  X = ORVANE_MESH_ITEM_USE_REFUSED;
constexpr uint8_t W = ORVANE_MESH_ITEM_OWNER_WORLD, S = ORVANE_MESH_ITEM_OWNER_STATUS,
                  SW = ORVANE_MESH_ITEM_OWNER_STATUS_WORLD, OT = ORVANE_MESH_ITEM_OWNER_OTHERS,
                  NO = ORVANE_MESH_ITEM_OWNER_NONE;
constexpr int8_t NONE = ORVANE_MESH_ITEM_ACTIVATE_NONE, BOOST = ORVANE_MESH_ITEM_ACTIVATE_BOOST,
                 GOLDEN = ORVANE_MESH_ITEM_ACTIVATE_GOLDEN, GOLDEN_BOOST = ORVANE_MESH_ITEM_ACTIVATE_GOLDEN_BOOST,
                 STAR = ORVANE_MESH_ITEM_ACTIVATE_STAR, FANTEL = ORVANE_MESH_ITEM_ACTIVATE_FANTEL,
                 BULLET = ORVANE_MESH_ITEM_ACTIVATE_BULLET, INK = ORVANE_MESH_ITEM_ACTIVATE_INK;
constexpr orvane_item_use_2d PLAIN = ORVANE_ITEM_DEFAULT_USE_2D;
constexpr orvane_item_sounds QUIET = {0, 0, 0, 0}, SHELL = {132, 124, 0, 0}, PEEL = {135, 124, 122, 0};
constexpr uint8_t GS = ORVANE_ITEM_BILLBOARD_GREEN_SHELL, RS = ORVANE_ITEM_BILLBOARD_RED_SHELL,
                  NS = ORVANE_ITEM_BILLBOARD_NETTIK_SHELL, BN = ORVANE_ITEM_BILLBOARD_BANANA,
                  FT = ORVANE_ITEM_BILLBOARD_FANTEL, BX = ORVANE_ITEM_BILLBOARD_BOX, NB = ORVANE_ITEM_BILLBOARD_NONE;

// code, name, script name, flags, strength, 2D use {routines, follow-up, mode},
// 3D rules {use, follow-up, actors, owner, status type}, HUD graphic, 3D icon, billboard,
// drawn as, heard as (0 itself), sounds {hit, blocked, settled, used}, quality event, Ferrow slot,
// Tundrel slot.
constexpr orvane_item_row rows[] = {
    {ORVANE_GP_ITEM_GREEN_SHELL, "green shell", "green_shell", DRAWN | CU | TU | TI, 1, {0x8047368, 0, 0, 1}, {C, 0, 1, W, NONE}, 11, 0, GS, 0, 0, SHELL, 0, 0, 3},
    {ORVANE_GP_ITEM_TRIPLE_GREEN, "three green shells", "triple_green_shell", DRAWN | CU | TU | TI, 3, {0x80473FC, 0, 0, 1}, {C, 0, 3, W, NONE}, 10, 1, GS, ORVANE_GP_ITEM_GREEN_SHELL, 0, QUIET, 0, 9, 4},
    {ORVANE_GP_ITEM_RED_SHELL, "red shell", "red_shell", DRAWN | CU | TU | TI, 1, {0x80474CC, 0, 0, 1}, {C, 0, 1, W, NONE}, 15, 2, RS, 0, 0, SHELL, 0, 1, 5},
    {ORVANE_GP_ITEM_TRIPLE_RED, "three red shells", "triple_red_shell", DRAWN | CU | TU | TI, 3, {0x8047560, 0x8043310, 0, 1}, {C, 0, 3, W, NONE}, 16, 3, RS, ORVANE_GP_ITEM_RED_SHELL, 0, QUIET, 20, 11, 6},
    {ORVANE_GP_ITEM_NETTIK_SHELL, "Nettik shell", "nettik_shell", DRAWN | CU | TU | TI, 1, {0x8047630, 0, 0, 1}, {C, 0, 1, W, NONE}, 9, 4, NS, 0, 0, SHELL, 0, 7, 7},
    // Its Battle twin keeps only its picture: the twin is no body and uses as the default.
    {ORVANE_GP_ITEM_BANANA, "banana", "banana", DRAWN | CU | TI, 1, PLAIN, {C, 0, 1, W, NONE}, 1, 5, BN, 0, 0, PEEL, 0, 2, 1},
    {ORVANE_GP_ITEM_RESERVED, "reserved item", "reserved", DRAWN | R3 | TU, 0, {0x8048134, 0, 0, 1}, {C, 0, 0, NO, NONE}, 8, -1, NB, 0, 0, QUIET, 0, -1, -1},
    {ORVANE_GP_ITEM_MUSHROOM, "mushroom", "mushroom", DRAWN | CU | TU | TI, 0, {0x8048294, 0, 0, 1}, {C, 0, 0, S, BOOST}, 6, 7, NB, 0, 0, QUIET, 0, 4, 12},
    {ORVANE_GP_ITEM_TRIPLE_MUSHROOM, "three mushrooms", "triple_mushroom", DRAWN, 0, {0x8048340, 0, ORVANE_GP_ITEM_DOUBLE_MUSHROOM, 2}, {B, ORVANE_GP_ITEM_DOUBLE_MUSHROOM, 0, S, BOOST}, 4, 8, NB, 0, 0, QUIET, 0, 5, 14},
    {ORVANE_GP_ITEM_GOLDEN_MUSHROOM, "golden mushroom", "golden_mushroom", DRAWN, 0, {0x80482B8, 0, ORVANE_GP_ITEM_GOLDEN_IN_USE, 2}, {B, ORVANE_GP_ITEM_GOLDEN_IN_USE, 1, S, GOLDEN}, 7, 9, NB, 0, 0, QUIET, 0, 13, 15},
    {ORVANE_GP_ITEM_STAR, "star", "star", DRAWN | CU | TU | TI, 0, {0x80485DC, 0x8043344, 0, 1}, {C, 0, 0, S, STAR}, 3, 10, NB, 0, 0, QUIET, 21, 12, 10},
    {ORVANE_GP_ITEM_FANTEL, "Fantel", "fantel", DRAWN | CU, 0, {0x8048694, 0, 0, 1}, {C, 0, 1, SW, FANTEL}, 13, 11, FT, 0, 0, {0, 0, 0, 129}, 0, 16, 11},
    {ORVANE_GP_ITEM_LIGHTNING, "lightning", "lightning", DRAWN | CU | TU | TI, 0, {0x80483A0, 0x8043378, 0, 1}, {C, 0, 0, OT, NONE}, 2, 12, NB, 0, 0, {0, 0, 0, 126}, 22, 8, 8},
    // Never produced; kept so that the rows stay in code order.
    {ORVANE_GP_ITEM_NONE, "no item", nullptr, F2, 0, PLAIN, {X, 0, 0, NO, NONE}, 12, -1, NB, 0, 0, QUIET, 0, -1, -1},
    // The slot keeps it until the golden mushroom's boost runs out; scripts read it as "mushroom".
    {ORVANE_GP_ITEM_GOLDEN_IN_USE, "golden mushroom in use", "mushroom", H2 | F2 | E3 | H3 | F3, 0, {0x80482E0, 0, 0, 0}, {K, 0, 0, S, GOLDEN_BOOST}, 7, 14, NB, 0, 0, QUIET, 0, -1, -1},
    {ORVANE_GP_ITEM_DOUBLE_MUSHROOM, "two mushrooms", "double_mushroom", BOTH | D3, 0, {0x8048370, 0, ORVANE_GP_ITEM_MUSHROOM, 2}, {B, ORVANE_GP_ITEM_MUSHROOM, 0, S, BOOST}, 5, 15, NB, 0, 0, QUIET, 0, -1, 13},
    {ORVANE_GP_ITEM_FAKE_BOX, "fake item box", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 1, W, NONE}, 0, -1, BX, 0, ORVANE_GP_ITEM_BANANA, QUIET, 0, 3, 9},
    {ORVANE_GP_ITEM_WALKING_BOMB, "walking bomb", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 1, W, NONE}, 0, -1, BN, 0, ORVANE_GP_ITEM_BANANA, QUIET, 0, 6, -1},
    {ORVANE_GP_ITEM_TRIPLE_BANANA, "three bananas", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 3, W, NONE}, 0, -1, BN, 0, ORVANE_GP_ITEM_BANANA, QUIET, 0, 10, -1},
    {ORVANE_GP_ITEM_RAMSHOT, "Ramshot", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 0, S, BULLET}, 0, -1, BN, 0, 0, QUIET, 0, 14, -1},
    {ORVANE_GP_ITEM_SQUID, "squid", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 0, OT, INK}, 0, -1, BN, 0, 0, QUIET, 0, 15, -1},
    {ORVANE_GP_ITEM_BANANA_BUNCH, "banana bunch", nullptr, ONLY_3D, 0, PLAIN, {C, 0, 5, W, NONE}, 0, -1, BN, 0, ORVANE_GP_ITEM_BANANA, QUIET, 0, -1, 2},
};

}  // namespace orvane_item_table_detail

constexpr size_t ORVANE_ITEM_ROWS = sizeof orvane_item_table_detail::rows / sizeof orvane_item_table_detail::rows[0];
constexpr uint16_t ORVANE_ITEM_CODE_FIRST = ORVANE_GP_ITEM_GREEN_SHELL;
constexpr uint16_t ORVANE_ITEM_CODE_LAST = static_cast<uint16_t>(ORVANE_ITEM_CODE_FIRST + ORVANE_ITEM_ROWS - 1);
constexpr uint32_t ORVANE_ITEM_FERROW_SLOTS = 17;   // slot-list items 0..16 (item 17 is never used)
constexpr uint32_t ORVANE_ITEM_TUNDREL_SLOTS = 16;  // list index 0 is no item

namespace orvane_item_table_detail {

constexpr uint32_t icon_count() {
    uint32_t count = 0;
    for (size_t i = 0; i < ORVANE_ITEM_ROWS; ++i)
        if (rows[i].icon >= 0) count = static_cast<uint32_t>(i + 1);
    return count;
}

}  // namespace orvane_item_table_detail

// The 3D HUD's icon images: one per code from the first up to the last row with an icon.
constexpr uint32_t ORVANE_ITEM_ICONS = orvane_item_table_detail::icon_count();

// The row of an item code (a Battle twin is not one), or null.
constexpr const orvane_item_row* orvane_item_row_of(uint32_t code) {
    if (code < ORVANE_ITEM_CODE_FIRST || code > ORVANE_ITEM_CODE_LAST) return nullptr;
    return &orvane_item_table_detail::rows[code - ORVANE_ITEM_CODE_FIRST];
}

// The Battle twin of an item code.
constexpr uint16_t orvane_item_battle_twin(uint16_t code) {
    return static_cast<uint16_t>(code - ORVANE_ITEM_CODE_FIRST + ORVANE_GP_ITEM_BATTLE_BASE);
}

// The row whose facts a code has: its own, or for a Battle twin its item's when the twin shares
// the `twin_flag` facts (ORVANE_ITEM_TWIN_USE or ORVANE_ITEM_TWIN_ICON); else null.
constexpr const orvane_item_row* orvane_item_row_or_twin(uint32_t code, uint32_t twin_flag) {
    if (const orvane_item_row* row = orvane_item_row_of(code)) return row;
    if (code < ORVANE_GP_ITEM_BATTLE_BASE) return nullptr;
    const orvane_item_row* item = orvane_item_row_of(code - ORVANE_GP_ITEM_BATTLE_BASE + ORVANE_ITEM_CODE_FIRST);
    return item != nullptr && (item->flags & twin_flag) != 0 ? item : nullptr;
}

// 1 when the code has a row with every one of `flags`; 0 for any other value.
constexpr int orvane_item_has(uint32_t code, uint32_t flags) {
    const orvane_item_row* row = orvane_item_row_of(code);
    return row != nullptr && (row->flags & flags) == flags;
}

// The code whose model draws an item code and the code whose 3D sounds it makes: its row's stand-in
// or itself (also for a code without a row).
constexpr uint32_t orvane_item_drawn_as(uint32_t code) {
    const orvane_item_row* row = orvane_item_row_of(code);
    return row != nullptr && row->drawn_as != 0 ? row->drawn_as : code;
}
constexpr uint32_t orvane_item_heard_as(uint32_t code) {
    const orvane_item_row* row = orvane_item_row_of(code);
    return row != nullptr && row->heard_as != 0 ? row->heard_as : code;
}

// The item code of a Ferrow slot-list item or a Tundrel list index, 0 for none.
constexpr uint16_t orvane_item_of_ferrow_slot(uint32_t slot) {
    for (const orvane_item_row& row : orvane_item_table_detail::rows)
        if (row.ferrow_slot >= 0 && static_cast<uint32_t>(row.ferrow_slot) == slot) return row.code;
    return 0;
}
constexpr uint16_t orvane_item_of_tundrel_slot(uint32_t slot) {
    for (const orvane_item_row& row : orvane_item_table_detail::rows)
        if (row.tundrel_slot >= 0 && static_cast<uint32_t>(row.tundrel_slot) == slot) return row.code;
    return 0;
}

namespace orvane_item_table_detail {

// Rows in code order, each name given, follow-ups and stand-ins naming rows, the flags agreeing
// with each other and every slot list taken once and without a hole.
constexpr bool rows_consistent() {
    for (size_t i = 0; i < ORVANE_ITEM_ROWS; ++i) {
        const orvane_item_row& r = rows[i];
        if (r.code != ORVANE_ITEM_CODE_FIRST + i || r.name == nullptr) return false;
        if ((r.flags & (ORVANE_ITEM_2D_ODDS | ORVANE_ITEM_SCRIPT_GRANT)) != 0 && r.script_name == nullptr) return false;
        if ((r.flags & ORVANE_ITEM_2D_ODDS) != 0 && (r.flags & ORVANE_ITEM_2D_HELD) == 0) return false;
        if ((r.flags & (ORVANE_ITEM_3D_HELD | ORVANE_ITEM_3D_FACE | ORVANE_ITEM_3D_DRAWN)) != 0 &&
            (r.flags & ORVANE_ITEM_3D_EXISTS) == 0)
            return false;
        if (((r.flags & ORVANE_ITEM_3D_HELD) != 0) != (r.rules_3d.use != ORVANE_MESH_ITEM_USE_REFUSED)) return false;
        if ((r.use_2d.follow_up != 0) != (r.use_2d.mode == 2)) return false;
        if ((r.rules_3d.follow_up != 0) != (r.rules_3d.use == ORVANE_MESH_ITEM_USE_BECOMES)) return false;
        if (r.use_2d.follow_up != 0 && orvane_item_row_of(r.use_2d.follow_up) == nullptr) return false;
        if (r.rules_3d.follow_up != 0 && !orvane_item_has(r.rules_3d.follow_up, ORVANE_ITEM_3D_HELD)) return false;
        if ((r.drawn_as != 0 && orvane_item_row_of(r.drawn_as) == nullptr) ||
            (r.heard_as != 0 && orvane_item_row_of(r.heard_as) == nullptr))
            return false;
        if (r.icon >= 0 && r.icon != static_cast<int>(i)) return false;  // icon images stand in code order
        if (r.ferrow_slot >= static_cast<int>(ORVANE_ITEM_FERROW_SLOTS) ||
            r.tundrel_slot >= static_cast<int>(ORVANE_ITEM_TUNDREL_SLOTS) || r.tundrel_slot == 0)
            return false;
    }
    for (size_t i = 0; i < ORVANE_ITEM_ROWS; ++i)
        for (size_t j = i + 1; j < ORVANE_ITEM_ROWS; ++j) {
            if (rows[i].ferrow_slot >= 0 && rows[i].ferrow_slot == rows[j].ferrow_slot) return false;
            if (rows[i].tundrel_slot >= 0 && rows[i].tundrel_slot == rows[j].tundrel_slot) return false;
        }
    for (uint32_t slot = 0; slot < ORVANE_ITEM_FERROW_SLOTS; ++slot)
        if (orvane_item_of_ferrow_slot(slot) == 0) return false;
    for (uint32_t slot = 1; slot < ORVANE_ITEM_TUNDREL_SLOTS; ++slot)
        if (orvane_item_of_tundrel_slot(slot) == 0) return false;
    return true;
}
static_assert(rows_consistent(), "item rows in code order, their facts agreeing");
// The 3D engine's masks over the item codes are 32 bits wide.
static_assert(ORVANE_ITEM_ROWS <= 32, "at most 32 item codes");

}  // namespace orvane_item_table_detail
