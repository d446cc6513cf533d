// Course objects of a converted course. Positions arrive in source units (fx32, y up, twenty
// units a metre) and leave as Q16.16 metres with z up; every rounding is half away from zero
// unless a step truncates on purpose.
#include "import_ferrow/frrw_objects.h"

#include <cstdio>
#include <cstring>

#include "base/game_tick.h"
#include "base/payload_bytes.h"
#include "course3d_format/fixed_3d.h"
#include "import/image_encode.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/frrw_routes.h"
#include "import_ferrow/frrw_screen.h"
#include "import_ferrow/kestin_animation.h"

namespace {

using K = frrw_object_kind;
// Marks an object row without a route, and in static_row() a pattern frame whose materials have
// not been written yet.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t KIND_MATERIAL = 97;

}  // namespace

// Columns are id, kind, class name, up to two models, wall_percent, motion_class, speed, rise and
// reaction. So 302 gets a wall at 15 percent of its half width, while 316 has motion class 2,
// speed 4, a rise of 4 metres and reaction 1. The object pass walks the rows in this order, so
// moving a row also moves its output.
const frrw_map_object frrw_map_objects[] = {
    {1, K::FRRW_OBJECT_SCENERY, "BeachWater", {"beach_waterA", "beach_waterC"}, 0, 0, 0, 0, 0},
    {2, K::FRRW_OBJECT_SKIPPED, "FallsWaterDst", {}, 0, 0, 0, 0, 0},
    {3, K::FRRW_OBJECT_SCENERY, "TownWater", {"town_waterA", "town_waterC"}, 0, 0, 0, 0, 0},
    {5, K::FRRW_OBJECT_EFFECT, "WaterSplash", {}, 0, 0, 0, 0, 0},
    {6, K::FRRW_OBJECT_SCENERY, "DraxoWater", {"draxo_waterC"}, 0, 0, 0, 0, 0},
    {8, K::FRRW_OBJECT_SKIPPED, "AmbientSfxEmitter", {}, 0, 0, 0, 0, 0},
    {9, K::FRRW_OBJECT_SCENERY, "MurrowWater", {"murrow_waterA", "murrow_waterC"}, 0, 0, 0, 0, 0},
    {10, K::FRRW_OBJECT_SKIPPED, "BirdSfxEmitter", {}, 0, 0, 0, 0, 0},
    {12, K::FRRW_OBJECT_SCENERY, "MiniYardel3Water", {"mini_yardel3_waterA", "mini_yardel3_waterC"}, 0, 0, 0, 0, 0},
    {13, K::FRRW_OBJECT_SCENERY, "Puddle", {"puddle"}, 0, 0, 0, 0, 0},
    {14, K::FRRW_OBJECT_EFFECT, "LavaSplash", {}, 0, 0, 0, 0, 0},
    {15, K::FRRW_OBJECT_EFFECT, "MurrowWaterSplash", {}, 0, 0, 0, 0, 0},
    {16, K::FRRW_OBJECT_EFFECT, "PlStageSteam", {}, 0, 0, 0, 0, 0},
    {101, K::FRRW_OBJECT_ITEM_BOX, "Itembox", {}, 0, 0, 0, 0, 0},
    {102, K::FRRW_OBJECT_SKIPPED, "DummyPole", {}, 0, 0, 0, 0, 0},
    {103, K::FRRW_OBJECT_MOVING, "Woodbox1", {"woodbox1"}, 0, 0, 0, 0, 0},
    {104, K::FRRW_OBJECT_INCOMPLETE, "Coin", {}, 0, 0, 0, 0, 0},
    {105, K::FRRW_OBJECT_SKIPPED, "BalloonController", {}, 0, 0, 0, 0, 0},
    {106, K::FRRW_OBJECT_INCOMPLETE, "Shine", {}, 0, 0, 0, 0, 0},
    {107, K::FRRW_OBJECT_SKIPPED, "ShineController", {}, 0, 0, 0, 0, 0},
    {108, K::FRRW_OBJECT_INCOMPLETE, "Balloon", {}, 0, 0, 0, 0, 0},
    {110, K::FRRW_OBJECT_SKIPPED, "MissionGate", {}, 0, 0, 0, 0, 0},
    {111, K::FRRW_OBJECT_INCOMPLETE, "UnkItembox", {}, 0, 0, 0, 0, 0},
    {112, K::FRRW_OBJECT_INCOMPLETE, "ShineBalloon", {}, 0, 0, 0, 0, 0},
    {201, K::FRRW_OBJECT_ITEM_BOX, "MoveItembox", {}, 0, 0, 0, 0, 0},
    {202, K::FRRW_OBJECT_PLATFORM, "TrennBlock", {"trenn_block"}, 0, 0, 0, 0, 0},
    {203, K::FRRW_OBJECT_PLATFORM, "Gear", {"gear_black"}, 0, 0, 0, 0, 0},
    {204, K::FRRW_OBJECT_PLATFORM, "Bridge", {"bridge"}, 0, 0, 0, 0, 0},
    {205, K::FRRW_OBJECT_PLATFORM, "SecondHand", {"second_hand"}, 0, 0, 0, 0, 0},
    {206, K::FRRW_OBJECT_PLATFORM, "TestCylinder", {"test_cylinder"}, 0, 0, 0, 0, 0},
    {207, K::FRRW_OBJECT_MOVING, "Pendulum", {"pendulum"}, 0, 0, 0, 0, 0},
    {208, K::FRRW_OBJECT_PLATFORM, "RotaryRoom", {"rotary_room"}, 0, 0, 0, 0, 0},
    {209, K::FRRW_OBJECT_PLATFORM, "RotaryBridge", {"rotary_bridge"}, 0, 0, 0, 0, 0},
    {210, K::FRRW_OBJECT_SOLID, "Dram", {"dram"}, 90, 0, 0, 0, 0},
    {301, K::FRRW_OBJECT_SCENERY, "BeachTree1Nocol", {"BeachTree1"}, 0, 0, 0, 0, 0},
    {302, K::FRRW_OBJECT_SOLID, "BeachTree1", {"BeachTree1"}, 15, 0, 0, 0, 0},
    {303, K::FRRW_OBJECT_SOLID, "EarthenPipe", {"earthen_pipe1"}, 95, 0, 0, 0, 0},
    {304, K::FRRW_OBJECT_SOLID, "OoqTree1", {"ooq_tree1"}, 20, 0, 0, 0, 0},
    {305, K::FRRW_OBJECT_SOLID, "OvgPipe1", {"OvgPipe1"}, 95, 0, 0, 0, 0},
    {306, K::FRRW_OBJECT_SOLID, "OvgMush1", {"OvgMush1"}, 35, 0, 0, 0, 0},
    {307, K::FRRW_OBJECT_SOLID, "Os7Draxo1", {"os7draxo1"}, 70, 0, 0, 0, 0},
    {308, K::FRRW_OBJECT_SOLID, "Cow", {"cow"}, 60, 0, 0, 0, 0},
    {309, K::FRRW_OBJECT_SOLID, "NsCannon1", {"NsCannon1"}, 70, 0, 0, 0, 0},
    {310, K::FRRW_OBJECT_SOLID, "MiniTubbo", {"mini_tubbo"}, 95, 0, 0, 0, 0},
    {312, K::FRRW_OBJECT_SOLID, "GardenTree1", {"GardenTree1"}, 20, 0, 0, 0, 0},
    {313, K::FRRW_OBJECT_SCENERY, "Unknown313", {"pelvo"}, 0, 0, 0, 0, 0},
    {314, K::FRRW_OBJECT_SOLID, "CrossTree1", {"CrossTree1"}, 20, 0, 0, 0, 0},
    {315, K::FRRW_OBJECT_SCENERY, "Fantel", {"gholla"}, 0, 0, 0, 0, 0},
    {316, K::FRRW_OBJECT_MOVING, "Munchel", {"munchel"}, 0, 2, 4, 4, 1},
    {317, K::FRRW_OBJECT_SKIPPED, "GhollaController", {}, 0, 0, 0, 0, 0},
    {318, K::FRRW_OBJECT_SOLID, "BankTree1", {"Bank_Tree1"}, 20, 0, 0, 0, 0},
    {319, K::FRRW_OBJECT_SCENERY, "GardenTree1Nocol", {"GardenTree1"}, 0, 0, 0, 0, 0},
    {320, K::FRRW_OBJECT_SCENERY, "Chandelier", {"chandelier"}, 0, 0, 0, 0, 0},
    {321, K::FRRW_OBJECT_SCENERY, "TownTree1Nocol", {"TownTree1"}, 0, 0, 0, 0, 0},
    {322, K::FRRW_OBJECT_SOLID, "PalloTree3", {"PalloTree3"}, 20, 0, 0, 0, 0},
    {323, K::FRRW_OBJECT_SCENERY, "SnowTree1Nocol", {"Snow_Tree1"}, 0, 0, 0, 0, 0},
    {325, K::FRRW_OBJECT_SOLID, "TownTree1", {"TownTree1"}, 20, 0, 0, 0, 0},
    {326, K::FRRW_OBJECT_SOLID, "SnowTree1", {"Snow_Tree1"}, 20, 0, 0, 0, 0},
    {327, K::FRRW_OBJECT_SCENERY, "DeTree1Nocol", {"DeTree1"}, 0, 0, 0, 0, 0},
    {328, K::FRRW_OBJECT_SOLID, "DeTree1", {"DeTree1"}, 40, 0, 0, 0, 0},
    {329, K::FRRW_OBJECT_SOLID, "BankEgg1", {"BankEgg1"}, 80, 0, 0, 0, 0},
    {331, K::FRRW_OBJECT_SOLID, "DorrHouse1", {"DorrHouse1"}, 90, 0, 0, 0, 0},
    {332, K::FRRW_OBJECT_SOLID, "DorrHouse2", {"DorrHouse2"}, 90, 0, 0, 0, 0},
    {333, K::FRRW_OBJECT_SOLID, "DorrMount1", {"DorrMount1"}, 90, 0, 0, 0, 0},
    {334, K::FRRW_OBJECT_SOLID, "DorrMount2", {"DorrMount2"}, 90, 0, 0, 0, 0},
    {335, K::FRRW_OBJECT_SOLID, "OvqTree1C", {"ovqTree1c"}, 20, 0, 0, 0, 0},
    {336, K::FRRW_OBJECT_SOLID, "OnqTree1C", {"onqTree1c"}, 20, 0, 0, 0, 0},
    {337, K::FRRW_OBJECT_SCENERY, "Picture1", {"picture1"}, 0, 0, 0, 0, 0},
    {338, K::FRRW_OBJECT_SCENERY, "Picture2", {"picture2"}, 0, 0, 0, 0, 0},
    {339, K::FRRW_OBJECT_SOLID, "Oc7Tree1", {"oc7Tree1"}, 20, 0, 0, 0, 0},
    {340, K::FRRW_OBJECT_SCENERY, "RainStar", {"RainStar"}, 0, 0, 0, 0, 0},
    {341, K::FRRW_OBJECT_SCENERY, "Os7TreeNocol", {"Os7Tree1"}, 0, 0, 0, 0, 0},
    {342, K::FRRW_OBJECT_SOLID, "Os7Tree", {"Os7Tree1"}, 20, 0, 0, 0, 0},
    {343, K::FRRW_OBJECT_APPEARANCE, "Tollo", {"TownTollo"}, 0, 0, 0, 0, 0},
    {344, K::FRRW_OBJECT_SCENERY, "Airship", {"airship"}, 0, 0, 0, 0, 0},
    {345, K::FRRW_OBJECT_INCOMPLETE, "StopSign", {}, 0, 0, 0, 0, 0},
    {401, K::FRRW_OBJECT_MOVING, "Pladdo", {"tumbet"}, 0, 1, 2, 0, 1},
    {402, K::FRRW_OBJECT_MOVING, "Rock", {"rock"}, 0, 1, 10, 0, 2},
    {403, K::FRRW_OBJECT_MOVING, "Dolmar", {"plonkar"}, 0, 4, 3, 5, 3},
    {404, K::FRRW_OBJECT_INCOMPLETE, "Stubbed404", {}, 0, 0, 0, 0, 0},
    {405, K::FRRW_OBJECT_MOVING, "Bus", {"bus_a"}, 0, 1, 8, 0, 2},
    {406, K::FRRW_OBJECT_MOVING, "Gnashet", {"rufflo", "rufflo_kui"}, 0, 5, 25, 0, 2},
    {407, K::FRRW_OBJECT_SKIPPED, "Gnashet's Chain", {}, 0, 0, 0, 0, 0},
    {408, K::FRRW_OBJECT_MOVING, "FrwEfBubble", {"frw_ef_bubble"}, 0, 2, 6, 4, 1},
    {409, K::FRRW_OBJECT_MOVING, "Digrel", {"digrel"}, 0, 2, 2, 1, 1},
    {410, K::FRRW_OBJECT_MOVING, "Car", {"car_a"}, 0, 1, 9, 0, 2},
    {411, K::FRRW_OBJECT_MOVING, "Finno-Finno", {"blubbin"}, 0, 2, 4, 3, 1},
    {412, K::FRRW_OBJECT_MOVING, "Truck", {"truck_a"}, 0, 1, 7, 0, 2},
    {413, K::FRRW_OBJECT_MOVING, "Snowman", {"sman_bottom"}, 0, 0, 0, 0, 1},
    {414, K::FRRW_OBJECT_SCENERY, "CryptelT7q", {"cryptel_t7q"}, 0, 0, 0, 0, 0},
    {415, K::FRRW_OBJECT_MOVING, "Flapsa", {"flapsa"}, 0, 0, 0, 0, 1},
    {416, K::FRRW_OBJECT_SCENERY, "Flapsa Spawner", {"flapsa"}, 0, 0, 0, 0, 0},
    {417, K::FRRW_OBJECT_MOVING, "Cannon (Moving)", {"NsRamshot1"}, 0, 1, 3, 0, 2},
    {418, K::FRRW_OBJECT_MOVING, "Ramshot", {"NsRamshot2"}, 0, 1, 15, 0, 2},
    {419, K::FRRW_OBJECT_MOVING, "Move Tree", {"move_tree"}, 0, 0, 0, 0, 0},
    {420, K::FRRW_OBJECT_MOVING, "FrwEfBurner", {"frw_ef_burner"}, 0, 3, 0, 0, 1},
    {421, K::FRRW_OBJECT_MOVING, "Gnashet (Moving)", {"rufflo"}, 0, 1, 3, 0, 2},
    {422, K::FRRW_OBJECT_MOVING, "Gulpa Plant (2D)", {"ob_snappo_sf"}, 0, 0, 0, 0, 1},
    {423, K::FRRW_OBJECT_MOVING, "Spannet", {"plib"}, 0, 2, 2, 1, 1},
    {424, K::FRRW_OBJECT_MOVING, "Bound", {"bound"}, 0, 0, 0, 0, 0},
    {425, K::FRRW_OBJECT_MOVING, "Flipper", {"flipper"}, 0, 6, 0, 0, 0},
    {426, K::FRRW_OBJECT_MOVING, "Gulpa Plant", {"SnappoBody", "SnappoZHead"}, 0, 0, 0, 0, 1},
    {427, K::FRRW_OBJECT_SKIPPED, "SnappoFire", {}, 0, 0, 0, 0, 0},
    {428, K::FRRW_OBJECT_MOVING, "Crab", {"crab"}, 0, 1, 2, 0, 1},
    {429, K::FRRW_OBJECT_SCENERY, "Sun", {"sun"}, 0, 0, 0, 0, 0},
    {430, K::FRRW_OBJECT_SKIPPED, "SunFireSnake", {}, 0, 0, 0, 0, 0},
    {431, K::FRRW_OBJECT_MOVING, "Fireball2", {"fireball2"}, 0, 0, 0, 0, 1},
    {432, K::FRRW_OBJECT_MOVING, "Iron Ball", {"IronBall"}, 0, 1, 8, 0, 2},
    {433, K::FRRW_OBJECT_MOVING, "Rock2", {"rock2"}, 0, 1, 8, 0, 2},
    {434, K::FRRW_OBJECT_MOVING, "Cactrel", {"stakko_b", "stakko_h"}, 0, 1, 1, 0, 1},
    {435, K::FRRW_OBJECT_SCENERY, "Iron Ball (No Collision)", {"IronBall"}, 0, 0, 0, 0, 0},
    {436, K::FRRW_OBJECT_SOLID, "Cream", {"cream"}, 80, 0, 0, 0, 0},
    {437, K::FRRW_OBJECT_SOLID, "Berry", {"berry"}, 80, 0, 0, 0, 0},
    {438, K::FRRW_OBJECT_EFFECT, "Unk438PlParticle", {}, 0, 0, 0, 0, 0},
    {501, K::FRRW_OBJECT_INCOMPLETE, "Big Ramhorn", {}, 0, 0, 0, 0, 0},
    {502, K::FRRW_OBJECT_INCOMPLETE, "King Frost Ramhorn", {}, 0, 0, 0, 0, 0},
    {503, K::FRRW_OBJECT_INCOMPLETE, "King Pladdo", {}, 0, 0, 0, 0, 0},
    {504, K::FRRW_OBJECT_INCOMPLETE, "King Fusebo", {}, 0, 0, 0, 0, 0},
    {507, K::FRRW_OBJECT_INCOMPLETE, "Stonar", {}, 0, 0, 0, 0, 0},
    {508, K::FRRW_OBJECT_INCOMPLETE, "Inchor", {}, 0, 0, 0, 0, 0},
    {509, K::FRRW_OBJECT_INCOMPLETE, "King Fantel", {}, 0, 0, 0, 0, 0},
    {510, K::FRRW_OBJECT_INCOMPLETE, "Inchor's Body Part", {}, 0, 0, 0, 0, 0},
    {511, K::FRRW_OBJECT_INCOMPLETE, "Unk511PlParticle", {}, 0, 0, 0, 0, 0},
    {512, K::FRRW_OBJECT_SKIPPED, "StonarHandler", {}, 0, 0, 0, 0, 0},
};
const size_t frrw_map_object_count = sizeof frrw_map_objects / sizeof frrw_map_objects[0];
// Adding or removing a row stops the build until this number is changed to match.
static_assert(sizeof frrw_map_objects / sizeof frrw_map_objects[0] == 124);

namespace {

// The two rows thrown fire and fire snakes are made of; not placed by course maps.
constexpr frrw_map_object gulpa_fire = {427, K::FRRW_OBJECT_MOVING, "SnappoFire", {"FireBall"}, 0, 0, 0, 0, 1};
// The main table lists both ids as skipped, so the object pass leaves them alone. These copies
// only lend projectile() an id, a name for messages and a reaction.
constexpr frrw_map_object sun_fire = {430, K::FRRW_OBJECT_MOVING, "SunFireSnake", {"sun_LOD"}, 0, 0, 0, 0, 1};

// Indexed by a row's reaction column. hazard() writes no property for index 0, so "bump" is what a
// missing property stands for.
constexpr const char* reaction_names[] = {"bump", "spin", "tumble", "squash"};

struct shadow_model {
    uint16_t id;
    const char* name;
};
// Ids missing here get no shadow. An id should appear once, because the lookup runs to the end and
// would keep the last match.
constexpr shadow_model shadow_models[] = {
    {207, "pendulum_shadow"},
    {315, "gholla_shadow"},
    {316, "munch_shadow"},
    {402, "rock_shadow"},
    {403, "plonkar_shadow"},
    {405, "bus_a_shadow"},
    {410, "car_a_shadow"},
    {412, "truck_a_shadow"},
    {433, "rock2_shadow"},
};

}  // namespace

// Looked up from the top by frrw_object_sound(), so when two rows fit the same folder and id, the
// earlier one counts.
const frrw_object_sound_row frrw_object_sounds[] = {
    {"plazzo_course", 8, 407, 150, 0},
    {"pallo_course", 8, 411, 150, 0},
    {"arenov_course", 8, 443, 150, 0},
    {"zepple_course", 8, 466, 150, 0},
    {"bumpet_course", 8, 460, 150, 0},
    {"tidrel_course", 8, 274, 80, 0},
    {"tidrel_course", 10, 273, 60, 0},
    {"quenby_course", 8, 265, 60, 0},
    {"gloamet_course", 10, 291, 60, 0},
    {"", 207, 371, 40, 0},
    {"", 316, 390, 40, 0},
    {"", 401, 386, 25, 0},
    {"", 406, 300, 50, 150},
    {"", 415, 357, 30, 0},
    {"", 417, 380, 60, 180},
    {"", 418, 381, 60, 0},
    {"", 419, 287, 40, 0},
    {"", 420, 368, 30, 0},
    {"", 421, 300, 50, 150},
    {"", 426, 355, 30, 120},
    {"", 432, 461, 50, 0},
    {"", 434, 404, 30, 0},
};
const size_t frrw_object_sound_count = sizeof frrw_object_sounds / sizeof frrw_object_sounds[0];

namespace {

// A settings word packs two 16-bit values, and lo() and hi() return them unsigned. A field that
// may be negative has to be cast by its reader, as the rotation speed of object 431 is.
uint32_t lo(uint32_t v) { return v & 0xFFFF; }
uint32_t hi(uint32_t v) { return v >> 16; }

// Lets callers skip table rows the course does not use, so a missing model is an error only when
// an object needs it.
bool places(const frrw_qom_map* map, uint32_t id) {
    for (uint32_t i = 0; i < map->object_count; ++i)
        if (map->objects[i].object_id == id) return true;
    return false;
}

// Negative values, such as the rate of a reversed spin, are kept as two's complement in the
// unsigned property word.
void prop_int(frrw_model_builder* b, const char* key, int64_t v) {
    frrw_property(b, key, FRRW_PROP_INT, static_cast<uint32_t>(static_cast<int32_t>(v)), 0);
}
void prop_text(frrw_model_builder* b, const char* key, const char* text) {
    frrw_property(b, key, FRRW_PROP_STRING, frrw_string(b, text), 0);
}
void prop_bool(frrw_model_builder* b, const char* key) { frrw_property(b, key, FRRW_PROP_BOOL, 1, 0); }
void prop_q16(frrw_model_builder* b, const char* key, int32_t v) {
    frrw_property(b, key, FRRW_PROP_Q16, static_cast<uint32_t>(v), 0);
}


uint64_t isqrt(unsigned __int128 v) {
    // Integer square root of values up to 2^126 (floor).
    if (v == 0) return 0;
    // The root of the library is only a first estimate. The loops below move it one step at a time
    // until x * x <= v < (x + 1) * (x + 1), so the result is the exact floor. Values passed in
    // here stay under 2^64: the largest radicand of the quaternion code is about 2^60 + 3 * 2^60 =
    // 2^62.
    uint64_t x = v >= (static_cast<unsigned __int128>(1) << 64) ? UINT64_MAX >> 1 : orvane_fixed_3d_sqrt(static_cast<uint64_t>(v));
    while (static_cast<unsigned __int128>(x) * x > v) --x;
    while (static_cast<unsigned __int128>(x + 1) * (x + 1) <= v) ++x;
    return x;
}

// M' (target axes) from M (source axes), both 4096 = 1.0.
void target_matrix(const int64_t m[9], int64_t t[9]) {
    // Target axis r reads source axis axes[r], which swaps y and z. The swap is applied to rows
    // and columns alike, so t[1] is m[2] and t[5] is m[7]. The swap alone is a mirror, but on both
    // sides it leaves the determinant as it was, and a rotation stays a rotation.
    constexpr int axes[3] = {0, 2, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = m[3 * axes[r] + axes[c]];
}

// A vertex of a mesh (Q16.16 metres, target axes) scaled, turned by M' and moved.
void rest_vertex(const int32_t v[3], const int32_t scale[3], const int64_t turn[9], const int32_t position[3],
                 int64_t out[3]) {
    int64_t scaled[3];
    // Scaling comes before the turn, along the mesh's own axes. The shift rounds down, also for
    // negative values: -3 at scale 0.5 becomes -2.
    for (int k = 0; k < 3; ++k) scaled[k] = (int64_t{v[k]} * scale[k]) >> 16;
    for (int r = 0; r < 3; ++r) {
        int64_t sum = 0;
        for (int c = 0; c < 3; ++c) sum += turn[3 * r + c] * scaled[c];
        // The matrix has 4096 as 1.0, so the sum is divided once at the end. This keeps the
        // rounding error to one step per coordinate.
        out[r] = frrw_round_div(sum, 4096) + position[r];
    }
}

// Guards the narrowing of 64-bit results. Code after a failed check runs on the assumption that
// ri_fail() does not return.
int32_t checked(frrw_object_state* s, int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) ri_fail(s->b->context, "%s: an object lies beyond 32-bit positions", s->label);
    return static_cast<int32_t>(v);
}

// The object's placement for the builder: its scale, matrix and position in source units.
frrw_placement placement_of(const frrw_qom_object* o) {
    frrw_placement p{};
    int64_t m[9];
    // This matrix stays in source axes because static geometry is placed from source units.
    // moving_object() works with the swapped matrix from target_matrix() instead.
    frrw_object_matrix(o->rotation, m);
    for (int k = 0; k < 3; ++k) {
        p.scale[k] = o->scale[k];
        p.translation[k] = o->position[k];
    }
    for (int k = 0; k < 9; ++k) p.rotation[k] = m[k];
    return p;
}

// A model of the row under "MapObj/", from the course archive with the texture archive's
// textures, else from the texture archive alone.
void find_model(frrw_object_state* s, const char* class_name, const char* model, frrw_model_resources* out) {
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "MapObj/%s", model);
    ri_context* ctx = s->b->context;
    // The path has no extension yet at this point. When both archives hold the model, the one in
    // the course archive wins.
    if (frrw_resources(ctx, s->course, s->textures, path, out)) return;
    if (s->textures != nullptr && frrw_resources(ctx, s->textures, nullptr, path, out)) return;
    ri_fail(ctx, "%s: MapObj %s needs %s.vqmdl", s->label, class_name, path);
}

// The joint animation of a model path, from the course archive, then the texture archive.
kestin_joint_animation* find_animation(frrw_object_state* s, const char* model) {
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "MapObj/%s.vqjnt", model);
    ri_bytes bytes{};
    const wrz_file_table* from = nullptr;
    if (wrz_find(s->course, path, &bytes)) from = s->course;
    else if (s->textures != nullptr && wrz_find(s->textures, path, &bytes)) from = s->textures;
    // No animation is a normal result. For scenery it decides the output: without one the model
    // becomes static geometry, with one it becomes an object row.
    if (from == nullptr) return nullptr;
    ri_context* ctx = s->b->context;
    char name[WRZ_PATH_CAPACITY * 2];
    std::snprintf(name, sizeof name, "%s/%s", from->name, path);
    auto* out = frrw_zeroed<kestin_joint_animation>(ctx, 1);
    return kestin_bca(out, ctx, bytes.data, bytes.size, name);
}

// Object meshes and shadows draw from the same counter. The limit of 256 comes from the section
// ids, which leave eight bits for this number; a larger one would run into the course bits.
uint32_t next_model(frrw_object_state* s, const char* what) {
    if (s->model_count >= 256) ri_fail(s->b->context, "%s: more than 256 %s", s->label, what);
    return s->model_count++;
}

// One object mesh of a moving row under the next moving-model number.
frrw_object_mesh_result object_mesh(frrw_object_state* s, const char* model, const frrw_model_resources* res,
                                    const kestin_joint_animation* animation) {
    const uint32_t k = next_model(s, "moving MapObj models");
    const uint32_t n1 = s->course_index + 1;
    char label[WRZ_PATH_CAPACITY * 2];
    std::snprintf(label, sizeof label, "%s MapObj %s", s->label, model);
    frrw_object_mesh_result mesh;
    // Course index 2 and model 5 give mesh id 0x51500305 and a material base of 0x51603050. The
    // base leaves its low four bits free to number the materials of the model.
    frrw_object_mesh(&mesh, s->b->context, label, res, animation, 0x51500000u | (n1 << 8) | k,
                     0x51600000u | (n1 << 12) | (k << 4), 1);
    return mesh;
}

// The mesh of a model every placement of which must exist ("%s: <what> needs MapObj/<model>.vqmdl").
frrw_object_mesh_result required_mesh(frrw_object_state* s, const char* model, const char* who) {
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "MapObj/%s", model);
    frrw_model_resources res{};
    ri_context* ctx = s->b->context;
    if (!frrw_resources(ctx, s->course, s->textures, path, &res) &&
        (s->textures == nullptr || !frrw_resources(ctx, s->textures, nullptr, path, &res)))
        ri_fail(ctx, "%s: %s needs %s.vqmdl", s->label, who, path);
    // Nothing is cached: a further call for the same model builds another mesh and uses up another
    // model number.
    return object_mesh(s, model, &res, nullptr);
}

// The shadow of a moving row's first pass, when its shadow model is in the course archive.
void make_shadow(frrw_object_state* s, uint32_t id) {
    const char* name = nullptr;
    for (const shadow_model& m : shadow_models)
        if (m.id == id) name = m.name;
    if (name == nullptr) return;
    char path[WRZ_PATH_CAPACITY];
    std::snprintf(path, sizeof path, "MapObj/%s.vqmdl", name);
    ri_bytes bytes{};
    // A shadow is optional. has_shadow then stays false, as moving_row() set it, and the objects
    // get no shadow properties.
    if (!wrz_find(s->course, path, &bytes)) return;
    ri_context* ctx = s->b->context;
    char label[WRZ_PATH_CAPACITY * 2];
    std::snprintf(label, sizeof label, "%s MapObj %s", s->label, path);
    auto* file = frrw_zeroed<kestin_model_file>(ctx, 1);
    kestin_bmd(file, ctx, bytes.data, bytes.size, label);
    // The volume is flattened into one plan image with one colour, so a second model or material
    // would have no place in the result.
    if (file->model_count != 1 || file->models[0].material_count != 1)
        ri_fail(ctx, "%s: not one single-material volume", label);
    int32_t low[3], high[3];
    ri_buffer* plan = frrw_shadow_plan(ctx, label, &file->models[0], 0, low, high);
    const uint32_t k = next_model(s, "MapObj models");
    // Same id scheme as the materials in object_mesh(). As the number comes from the same counter,
    // a shadow material cannot take the id of a mesh material.
    const uint32_t id_word = 0x51600000u | ((s->course_index + 1) << 12) | (k << 4);
    const kestin_material& material = file->models[0].materials[0];
    const uint32_t alpha = (material.polygon_attributes >> 16) & 31;
    // The five alpha bits are scaled into the top byte: 31 gives 156 and 16 gives 80. The colour
    // word moves down a byte to make room for it.
    const uint32_t colour = ((alpha * 1319292) >> 18) << 24 | frrw_rgb_word(material.diffuse_ambient & 0x7FFF) >> 8;
    ri_buffer* image = ri_image_asset(ctx, FRRW_SHADOW_SIZE, FRRW_SHADOW_SIZE, plan, 0, 0);
    ri_section(ctx, KIND_MATERIAL, id_word, 1, frrw_material_section(s->b, colour, 0, image));
    // From here until moving_row() clears the flag, moving_object() adds this shadow to the
    // objects it writes.
    s->has_shadow = true;
    s->shadow_id = id_word;
    for (int i = 0; i < 3; ++i) {
        // The first three entries are the low corner and the last three the high corner, still in
        // the axes of the shadow model with y up.
        s->shadow_box[i] = low[i];
        s->shadow_box[3 + i] = high[i];
    }
}

// One object row to be written. The row pointer may differ from the table's own entry, and the
// object is a copy, so a caller can change settings or position without touching the map. A pivot
// is borrowed and has to outlive the moving_object() call.
struct placed {
    const frrw_map_object* row;
    frrw_qom_object object;  // a copy: lungers and rings move or change it
    int32_t position[3];     // target metres
    bool has_position;       // false: from the object
    const int32_t* pivot;    // null: none
};

// Spins about one of the object's own axes, given as a column of its source matrix. The rows are
// read in the order 0, 2, 1 to swap y and z, and the factor 16 turns 4096 into 65536. For an
// unturned object column 1 gives {0, 0, 65536}, straight up in target axes.
void spin(frrw_model_builder* b, const int64_t m[9], int column, int64_t rate) {
    const int32_t axis[3] = {static_cast<int32_t>(m[column] * 16), static_cast<int32_t>(m[6 + column] * 16),
                             static_cast<int32_t>(m[3 + column] * 16)};
    prop_text(b, "tova:motion", "spin");
    frrw_property_vector(b, "tova:motion-axis", axis);
    prop_int(b, "tova:spin-rate", rate);
}

// Builds the axis as spin() does, but with the factor left to the caller: -16 instead of 16
// reverses the axis and with it the direction of the swing.
void swing(frrw_model_builder* b, const int64_t m[9], int column, int32_t factor, int64_t amplitude, int64_t period) {
    const int32_t axis[3] = {static_cast<int32_t>(m[column] * factor), static_cast<int32_t>(m[6 + column] * factor),
                             static_cast<int32_t>(m[3 + column] * factor)};
    prop_text(b, "tova:motion", "swing");
    frrw_property_vector(b, "tova:motion-axis", axis);
    prop_int(b, "tova:swing-amplitude", amplitude);
    prop_int(b, "tova:swing-period", period);
}

// Writes exactly two properties. lunger() puts that count into its chain rows as a literal 2, so a
// third property here needs a change there as well.
void route_props(frrw_model_builder* b, int64_t wait) {
    prop_text(b, "tova:motion", "route");
    prop_int(b, "tova:route-wait", wait);
}

// A zero rate means the settings do not describe a moving object, and the conversion stops rather
// than write a spin that stands still.
int64_t spin_rate(frrw_object_state* s, const char* class_name, uint32_t s1, int64_t rate) {
    if (rate == 0) ri_fail(s->b->context, "%s: %s does not move (settings %08x)", s->label, class_name, s1);
    return rate;
}

// The lunge points of the post O: anchor, near and far point (Q16.16 metres).
void lunge_points(frrw_object_state* s, const frrw_qom_object* o, int32_t anchor[3], int32_t near[3], int32_t far[3]) {
    frrw_model_builder* b = s->b;
    frrw_to_target(b, o->position, anchor);
    // With no CPU points on the course the lunge goes along target +x, here 1.0 with 30 fraction
    // bits, the same format the normalised direction has.
    int64_t d[3] = {int64_t{1} << 30, 0, 0};
    if (s->map->cpu_point_count != 0) {
        int64_t best = -1;
        int32_t nearest[3] = {};
        for (uint32_t i = 0; i < s->map->cpu_point_count; ++i) {
            const frrw_qom_point& p = s->map->cpu_points[i];
            const int32_t source[3] = {p.x, p.y, p.z};
            int32_t at[3];
            frrw_to_target(b, source, at);
            // Only the ground distance counts, height is left out. Dropping four bits first keeps
            // the sum in 64 bits: a difference of up to 2^32 becomes 2^28, and its square 2^56.
            const int64_t dx = (int64_t{at[0]} - anchor[0]) >> 4, dy = (int64_t{at[1]} - anchor[1]) >> 4;
            const int64_t sum = dx * dx + dy * dy;
            // A negative best means that no point has been taken yet. Of equally near points the
            // first one in the map stays.
            if (best < 0 || sum < best) {
                best = sum;
                for (int k = 0; k < 3; ++k) nearest[k] = at[k];
            }
        }
        // The zero height keeps the lunge level even when the CPU point lies above or below the
        // post. A point straight over or under the post leaves no direction and fails.
        const orvane_fixed_3d_wide_vec v{int64_t{nearest[0]} - anchor[0], int64_t{nearest[1]} - anchor[1], 0};
        orvane_fixed_3d_vec unit{};
        if (!orvane_fixed_3d_normalize(&v, &unit)) ri_fail(b->context, "%s: Gnashet sits on its CPU point", s->label);
        d[0] = unit.x;
        d[1] = unit.y;
        d[2] = 0;
    }
    const uint32_t chain = lo(o->settings[0]);
    // Subtracting the converted zero leaves a pure length, free of any constant part the
    // conversion may add.
    const int64_t length = int64_t{frrw_units(b, int64_t{chain} * 4096)} - frrw_units(b, 0);
    // The upper limit is 64 metres in Q16.16. It also keeps the products below within about 2^52.
    if (length < 1 || length > 0x400000) ri_fail(b->context, "%s: Gnashet chain %u out of range", s->label, chain);
    for (int k = 0; k < 3; ++k) {
        // The near point lies at a quarter of the chain: with a chain of 8 metres the object moves
        // between 2 and 8 metres from its post.
        near[k] = checked(s, anchor[k] + ((d[k] * (length >> 2)) >> 30));
        far[k] = checked(s, anchor[k] + ((d[k] * length) >> 30));
    }
}

// Gives a fifth of the row's speed in Q16.16. The multiplier lies slightly above the exact fifth,
// so cutting off the fraction does not lose a unit: speed 25 becomes 327680, which is 5.0.
int64_t lunge_far_speed(uint32_t speed) {
    return static_cast<int64_t>((static_cast<unsigned __int128>(speed) * 56294995394560ull) >> 32);
}

// The hazard properties of a mesh placed with this scale, turn (M') and position.
void hazard(frrw_object_state* s, const frrw_map_object* row, const frrw_object_mesh_result& mesh,
            const int32_t scale[3], const int64_t turn[9], const int32_t position[3]) {
    frrw_model_builder* b = s->b;
    ri_context* ctx = b->context;
    const auto* v = reinterpret_cast<const uint8_t*>(mesh.vertices->data);
    auto* world = frrw_zeroed<int32_t[3]>(ctx, mesh.vertex_count);
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        // A mesh vertex takes 20 bytes and starts with its position as three little-endian 32-bit
        // values. projectile() and moving_object() both pass their meshes through here.
        const int32_t at[3] = {orvane_le32s(v + 20 * i), orvane_le32s(v + 20 * i + 4), orvane_le32s(v + 20 * i + 8)};
        int64_t out[3];
        rest_vertex(at, scale, turn, position, out);
        for (int k = 0; k < 3; ++k) world[i][k] = checked(s, out[k]);
    }
    int32_t centre[3], radius;
    // The sphere is fitted around the vertices in their placed position, so its centre is a point
    // of the course, not an offset from the object.
    frrw_hazard_sphere(ctx, s->label, row->class_name, world, mesh.vertex_count, position, centre, &radius);
    prop_q16(b, "tova:hazard-radius", radius);
    frrw_property_vector(b, "tova:hazard-center", centre);
    // Reaction 0 is left out, so the reader of the properties has to take a missing entry as the
    // default.
    if (row->reaction != 0) prop_text(b, "tova:hazard-reaction", reaction_names[row->reaction]);
}

// One OBJS row with its properties; its row number.
uint32_t moving_object(frrw_object_state* s, const placed& p, const frrw_object_mesh_result& mesh) {
    frrw_model_builder* b = s->b;
    ri_context* ctx = b->context;
    const frrw_map_object* row = p.row;
    const frrw_qom_object* o = &p.object;
    const uint32_t s1 = o->settings[0], s2 = o->settings[1], s3 = o->settings[2];
    int32_t position[3];
    if (p.has_position) {
        for (int k = 0; k < 3; ++k) position[k] = p.position[k];
    } else {
        frrw_to_target(b, o->position, position);
    }
    // The offset is 0 except while moving_row() stacks the segments of object 434. It is added for
    // both sources of the position.
    position[2] = checked(s, int64_t{position[2]} + s->height_offset);
    // Two forms are needed: m in source axes for the motion axes and the quaternion, turn in
    // target axes for the mesh vertices.
    int64_t m[9], turn[9];
    frrw_object_matrix(o->rotation, m);
    target_matrix(m, turn);
    int32_t q[4];
    frrw_object_quaternion(m, q);
    // The factor 16 takes 4096 as 1.0 to 65536 as 1.0. The second and third entries are swapped
    // because the mesh is in target axes with z up.
    const int32_t scale[3] = {checked(s, int64_t{o->scale[0]} * 16), checked(s, int64_t{o->scale[2]} * 16),
                              checked(s, int64_t{o->scale[1]} * 16)};

    // The object row refers to its properties as one run of rows. All of them have to be added
    // between this line and the count further down, with nothing foreign in between.
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    uint32_t route = NONE;
    const uint32_t id = row->id;
    // Scenery gets here when it has a joint animation or is the post of a lunger. It takes no
    // motion, but the steps after this chain still apply to it.
    if (row->kind == FRRW_OBJECT_SCENERY) {
    } else if (id == 202) {
        route = frrw_path_route(b, s->label, s->map, o->path_id, row->class_name, 0, o->position, 0);
        route_props(b, lo(s1));
    } else if (id == 204) {
        // A full turn is 2^32. For a setting of 90 the inner division gives 2^30, and a 120th of
        // that rounds to 8947849.
        const int64_t rate = frrw_round_div((int64_t{lo(s1)} << 32) / 360, 120);
        spin(b, m, 0, spin_rate(s, row->class_name, s1, rate));
        prop_int(b, "tova:spin-run", 60);
        prop_int(b, "tova:spin-ramp", 60);
        // Run and ramp are fixed for this object; just the stop comes from the settings. Objects
        // 203, 206 and 209 read all three from there.
        prop_int(b, "tova:spin-stop", hi(s2));
    } else if (id == 205 || id == 208) {
        // A setting of 100 gives 8344303 after rounding. Object 208 uses the same formula but
        // turns the other way.
        const int64_t rate = frrw_round_div(int64_t{lo(s1)} * 834430268, 10000);
        spin(b, m, 1, spin_rate(s, row->class_name, s1, id == 208 ? -rate : rate));
    } else if (id == 203 || id == 206 || id == 209) {
        const int64_t rate = frrw_round_div(int64_t{lo(s1)} * 834430268, 10000);
        // For these three objects the direction is a setting of its own, since lo() cannot return
        // a negative speed.
        spin(b, m, 1, spin_rate(s, row->class_name, s1, lo(s3) != 0 ? -rate : rate));
        // A zero run time means steady turning, and then none of the three timing properties is
        // written.
        if (hi(s1) != 0) {
            prop_int(b, "tova:spin-run", hi(s1));
            prop_int(b, "tova:spin-ramp", lo(s2));
            prop_int(b, "tova:spin-stop", hi(s2));
        }
    } else if (id == 207) {
        const int64_t period = hi(s1);
        // Both settings go into the amplitude: a period of 60 with a low half of 30 gives 730.
        // Even two values of 65535 keep the product under 2^63.
        const int64_t amplitude = frrw_round_div(period * lo(s1) * 405284735, 1000000000);
        if (amplitude < 1 || amplitude > 0x4000 || s1 < 0x10000)
            ri_fail(ctx, "%s: pendulum settings %u/%u out of range", s->label, lo(s1), hi(s1));
        // The setting holds half of the swing, so the period written is twice its value. Column 2
        // makes the object swing about its own z axis.
        swing(b, m, 2, 16, amplitude, 2 * period);
    } else if (id == 431) {
        // The speed is signed, with the sign choosing the direction, so the low half is read as a
        // 16-bit signed value.
        const int32_t v = static_cast<int16_t>(lo(s2));
        // This keeps the rate below 2^26: a speed of 281 gives 1022 * 65536, while 282 would give
        // 1026 * 65536.
        if (v >= 282 || v <= -282) ri_fail(ctx, "%s: Fireball2 rotation speed exceeds motion bounds", s->label);
        // The division truncates toward zero, so 1 gives 3 and -1 gives -3. Zero is allowed here
        // and leaves the ball at rest, which the centre ball of ring() makes use of.
        if (v != 0) spin(b, m, 2, int64_t{v * 364 / 100} * 65536);
    } else if (row->kind == FRRW_OBJECT_PLATFORM) {
        // A platform needs a branch of its own above. One added to the table without it stops the
        // conversion here as soon as a course places it.
        ri_fail(ctx, "%s: %s has no motion", s->label, row->class_name);
    } else {
        switch (row->motion_class) {
            case 1:
                // A negative path number means the object has no path. It then stays where it is
                // placed but still gets its hazard.
                if (o->path_id >= 0) {
                    route = frrw_path_route(b, s->label, s->map, o->path_id, row->class_name, 1, o->position,
                                            row->speed);
                    route_props(b, 0);
                    prop_bool(b, "tova:route-face");
                }
                break;
            case 2:
            case 4: {
                // The object moves straight up from its placed position by the rise, which is in
                // whole metres: for 403 the second point lies 5 metres higher.
                int32_t points[2][3] = {{position[0], position[1], position[2]},
                                        {position[0], position[1], checked(s, int64_t{position[2]} + (int64_t{row->rise} << 16))}};
                // The second speed is twice the first in class 2 and eight times in class 4.
                // Object 316 with speed 4 gets 4.0 and 8.0, object 403 with speed 3 gets 3.0 and
                // 24.0.
                const int32_t speeds[2] = {row->speed * 0x10000, row->speed * (row->motion_class == 2 ? 0x20000 : 0x80000)};
                route = frrw_object_route(b, points, speeds, 2);
                route_props(b, 60);
                break;
            }
            case 3:
                // This class does not move; its hazard is active for 60 of the 120 in each period.
                prop_int(b, "tova:hazard-period", 120);
                prop_int(b, "tova:hazard-active", 60);
                break;
            case 5: {
                // The object passed in already sits at the near point, so the anchor has to come
                // from the untouched post. lunger() sets that pointer just around its call.
                if (s->lunging == nullptr) ri_fail(ctx, "%s: %s is placed without its post", s->label, row->class_name);
                int32_t anchor[3], near[3], far[3];
                lunge_points(s, s->lunging, anchor, near, far);
                const int32_t points[2][3] = {{near[0], near[1], near[2]}, {far[0], far[1], far[2]}};
                // The near point gets the full speed and the far point a fifth of it. For object
                // 406 these are 25.0 and 5.0.
                const int32_t speeds[2] = {row->speed * 0x10000, static_cast<int32_t>(lunge_far_speed(row->speed))};
                route = frrw_object_route(b, points, speeds, 2);
                route_props(b, 60);
                break;
            }
            case 6:
                // The low half of the first setting picks the side: zero negates the axis, so
                // paired objects can swing in opposite directions.
                swing(b, m, 1, lo(s1) == 0 ? -16 : 16, 7282, 90);
                break;
            default:
                break;
        }
    }
    // Balls of a ring pass their common centre here, which makes them circle it instead of turning
    // on the spot.
    if (p.pivot != nullptr) frrw_property_vector(b, "tova:motion-pivot", p.pivot);
    // Platforms, animated scenery and the post of a lunger get no hazard.
    if (row->kind == FRRW_OBJECT_MOVING) hazard(s, row, mesh, scale, turn, position);
    if (mesh.billboard) prop_bool(b, "tova:billboard");
    if (s->has_shadow) {
        prop_int(b, "tova:shadow", static_cast<int32_t>(s->shadow_id));
        // Half the width, half the depth and the reach below the origin of the shadow model. The
        // box has y up, so entries 2 and 5 give the depth and entry 1 the lower end, whose sign is
        // turned to make the reach positive.
        const int32_t size[3] = {
            checked(s, frrw_q16_mul(frrw_metres(b, int64_t{s->shadow_box[3]} - s->shadow_box[0]) / 2, scale[0])),
            checked(s, frrw_q16_mul(frrw_metres(b, int64_t{s->shadow_box[5]} - s->shadow_box[2]) / 2, scale[1])),
            checked(s, -frrw_q16_mul(frrw_metres(b, s->shadow_box[1]), scale[2]))};
        frrw_property_vector(b, "tova:shadow-size", size);
    }
    // sway_link is one more than the number written, so that 0 can mean no sway. Objects without
    // any property so far are passed over as well.
    if (s->sway_link != 0 && b->tables[FRRW_PROP].row_count != first) {
        // The axis is the object's own x axis, negated and flattened to the ground plane. It
        // vanishes when that x axis points straight up or down, and then no sway direction exists.
        const orvane_fixed_3d_wide_vec v{-16 * m[0], -16 * m[6], 0};
        orvane_fixed_3d_vec unit{};
        if (!orvane_fixed_3d_normalize(&v, &unit)) ri_fail(ctx, "%s: %s faces straight up", s->label, row->class_name);
        // Goes from 30 fraction bits to the 16 the other axis properties use.
        const int32_t axis[3] = {unit.x >> 14, unit.y >> 14, unit.z >> 14};
        prop_int(b, "tova:sway-link", s->sway_link - 1);
        frrw_property_vector(b, "tova:sway-axis", axis);
        prop_int(b, "tova:sway-amplitude", 1820);
        prop_int(b, "tova:sway-period", 90);
        prop_int(b, "tova:sway-lag", 20);
        prop_q16(b, "tova:sway-length", frrw_units(b, o->scale[1]));
    }
    const uint32_t count = b->tables[FRRW_PROP].row_count - first;
    // The row number has to be read before the row is added; the carry triangles below refer to
    // it.
    const uint32_t objs = b->tables[FRRW_OBJS].row_count;
    // After the id, a constant and the mesh come position, quaternion, scale, route and the
    // property run. The first property is written as 0 when the count is 0, not as the number of a
    // row that belongs to the next object.
    const uint32_t words[16] = {id, 96, mesh.mesh_id,
                                static_cast<uint32_t>(position[0]), static_cast<uint32_t>(position[1]),
                                static_cast<uint32_t>(position[2]), static_cast<uint32_t>(q[0]),
                                static_cast<uint32_t>(q[1]), static_cast<uint32_t>(q[2]), static_cast<uint32_t>(q[3]),
                                static_cast<uint32_t>(scale[0]), static_cast<uint32_t>(scale[1]),
                                static_cast<uint32_t>(scale[2]), route, count != 0 ? first : 0, count};
    frrw_words(b, FRRW_OBJS, words, 16);

    // Platforms also leave their triangles, in the position they have at rest, in the carry
    // buffer. The scale, turn and position are the ones in the object row, so both describe the
    // same surface.
    if (row->kind == FRRW_OBJECT_PLATFORM) {
        const auto* v = reinterpret_cast<const uint8_t*>(mesh.vertices->data);
        const auto* t = reinterpret_cast<const uint8_t*>(mesh.triangles->data);
        for (uint32_t i = 0; i < mesh.triangle_count; ++i) {
            frrw_carry_triangle tri{};
            for (int c = 0; c < 3; ++c) {
                // A triangle takes 8 bytes and begins with three 16-bit vertex numbers. They are
                // checked because they are used as offsets into the vertex buffer.
                const uint32_t index = ri_le16(t + 8 * i + 2 * c);
                if (index >= mesh.vertex_count) ri_fail(ctx, "%s: %s triangle uses a missing vertex", s->label, row->class_name);
                const int32_t at[3] = {orvane_le32s(v + 20 * index), orvane_le32s(v + 20 * index + 4),
                                       orvane_le32s(v + 20 * index + 8)};
                int64_t out[3];
                rest_vertex(at, scale, turn, position, out);
                for (int k = 0; k < 3; ++k) tri.vertex[c][k] = checked(s, out[k]);
            }
            // Ties the triangle to its object row, so its motion can be found from the triangle.
            tri.object_row = objs;
            ri_put(ctx, s->carry, &tri, sizeof tri);
            ++s->carry_count;
        }
    }
    return objs;
}

// A route of thrown fire along an object path.
void projectile(frrw_object_state* s, const frrw_map_object* row, const frrw_object_mesh_result& mesh, uint32_t path,
                const int32_t origin[3], uint32_t speed, uint32_t delay, uint32_t phase, int32_t scale) {
    frrw_model_builder* b = s->b;
    ri_context* ctx = b->context;
    const frrw_qom_map* map = s->map;
    // The upper limit follows from the arrays below: two starting points and 30 path points fill
    // their 32 places.
    if (path >= map->object_path_count || map->object_paths[path].count < 2 || map->object_paths[path].count > 30)
        ri_fail(ctx, "%s: %s has no throwing PATH %u", s->label, row->class_name, path);
    const frrw_qom_object_path& op = map->object_paths[path];
    int32_t points[32][3];
    int32_t speeds[32];
    // Worked out in 64 bits because the product of delay and tick factor can exceed 32 bits before
    // it is compared.
    const uint64_t product = uint64_t{delay} * TOVA_TICK_NUMERATOR;
    // The constant is 655 * 262144 and belongs to the 655 of the short first leg, so the two have
    // to change together. A longer delay gives a lower speed; the test rules out a division by
    // zero and values that would give 0 anyway.
    const int32_t v = product != 0 && product <= 171704320 ? static_cast<int32_t>(171704320 / product) : 0;
    for (int k = 0; k < 3; ++k) points[0][k] = points[1][k] = origin[k];
    // The second point lies 655/65536 of a metre, about a centimetre, above the first. Creeping
    // over this gap at the low first speed is how the delay before the throw is made.
    points[1][2] = checked(s, int64_t{origin[2]} + 655);
    speeds[0] = v;
    // 64.0 is used to get from the origin to the start of the path, and again at the last path
    // point. The path points before the last take the caller's speed.
    speeds[1] = 0x400000;
    for (uint32_t i = 0; i < op.count; ++i) {
        frrw_to_target(b, map->path_points[op.first + i], points[2 + i]);
        speeds[2 + i] = i + 1 == op.count ? 0x400000 : static_cast<int32_t>(speed << 16);
    }
    const uint32_t route = frrw_object_route(b, points, speeds, op.count + 2);
    // The run has at least the two route properties and the phase, so its first row is valid
    // without the empty case moving_object() handles.
    const uint32_t first = b->tables[FRRW_PROP].row_count;
    route_props(b, 0);
    prop_int(b, "tova:motion-phase", phase);
    // Thrown objects are not turned: this matrix and the quaternion {0, 0, 0, 1.0} in the row
    // below say the same and have to agree for the hazard to fit the mesh.
    const int64_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const int32_t scales[3] = {scale, scale, scale};
    hazard(s, row, mesh, scales, identity, origin);
    if (mesh.billboard) prop_bool(b, "tova:billboard");
    const uint32_t count = b->tables[FRRW_PROP].row_count - first;
    const uint32_t words[16] = {row->id, 96, mesh.mesh_id,
                                static_cast<uint32_t>(origin[0]), static_cast<uint32_t>(origin[1]),
                                static_cast<uint32_t>(origin[2]), 0, 0, 0, 0x40000000u,
                                static_cast<uint32_t>(scale), static_cast<uint32_t>(scale),
                                static_cast<uint32_t>(scale), route, first, count};
    frrw_words(b, FRRW_OBJS, words, 16);
}

void lunger(frrw_object_state* s, const frrw_map_object* row, const frrw_qom_object* o,
            const frrw_object_mesh_result& mesh) {
    frrw_model_builder* b = s->b;
    int32_t anchor[3], near[3], far[3];
    lunge_points(s, o, anchor, near, far);
    // The object starts at the near point, not at its post. has_position makes moving_object()
    // take these metres as they are.
    placed copy{row, *o, {near[0], near[1], near[2]}, true, nullptr};
    // Q16.16 metres become source units, so one metre, 65536, turns into 20 * 4096 = 81920. Target
    // y goes to source z.
    copy.object.position[0] = static_cast<int32_t>(frrw_round_div(int64_t{near[0]} * 20, 16));
    copy.object.position[2] = static_cast<int32_t>(frrw_round_div(int64_t{near[1]} * 20, 16));
    // moving_object() works out the route from this pointer. It is cleared right after, so a
    // lunging row written by another way fails instead of using an old post.
    s->lunging = o;
    moving_object(s, copy, mesh);
    s->lunging = nullptr;

    const frrw_object_mesh_result chain = required_mesh(s, "rufflo_chain", row->class_name);
    const int64_t near_speed = int64_t{row->speed} * 0x10000, far_speed = lunge_far_speed(row->speed);
    const int32_t size = checked(s, int64_t{o->scale[0]} * 16);
    // Six chain links divide the way from anchor to ball into seven equal parts. The fraction f
    // runs from 9362 for the first link to 56173 for the last, with 65536 as the whole way.
    for (int64_t k = 1; k <= 6; ++k) {
        const int64_t f = k * 0x10000 / 7;
        int32_t points[2][3];
        for (int c = 0; c < 3; ++c) {
            // A link interpolates both ends of its route from the anchor with the same fraction,
            // so it stays on the line between post and ball.
            points[0][c] = checked(s, ((f * (int64_t{near[c]} - anchor[c])) >> 16) + anchor[c]);
            points[1][c] = checked(s, ((f * (int64_t{far[c]} - anchor[c])) >> 16) + anchor[c]);
        }
        int32_t speeds[2];
        // A link covers the fraction f of the ball's distance, so its speeds shrink by f too and
        // it arrives together with the ball. With speed 25 the first link gets 9362 * 25 = 234050.
        const int64_t a = f * near_speed, bb = f * far_speed;
        // Adding 1 when the quotient would be 0 keeps the speed from becoming zero.
        speeds[0] = static_cast<int32_t>(a / 0x10000 + (a < 0x10000 ? 1 : 0));
        speeds[1] = static_cast<int32_t>(bb / 0x10000 + (bb < 0x10000 ? 1 : 0));
        const uint32_t route = frrw_object_route(b, points, speeds, 2);
        const uint32_t first = b->tables[FRRW_PROP].row_count;
        // The same wait of 60 as in the ball's own route, so that chain and ball pause together.
        route_props(b, 60);
        const uint32_t words[16] = {407, 96, chain.mesh_id,
                                    static_cast<uint32_t>(points[0][0]), static_cast<uint32_t>(points[0][1]),
                                    static_cast<uint32_t>(points[0][2]), 0, 0, 0, 0x40000000u,
                                    static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                                    static_cast<uint32_t>(size), route, first, 2};
        frrw_words(b, FRRW_OBJS, words, 16);
    }
}

void ring(frrw_object_state* s, const frrw_map_object* row, const frrw_qom_object* o,
          const frrw_object_mesh_result& mesh) {
    frrw_model_builder* b = s->b;
    const uint32_t s1 = o->settings[0], s2 = o->settings[1];
    const uint32_t arms = lo(s1);
    // The shift is done on the signed value, so the radius keeps its sign, unlike one read with
    // hi().
    const int32_t radius = static_cast<int32_t>(s1) >> 16;
    // The high half holds the number of balls on an arm less one, so zero still means one ball.
    const uint32_t balls = hi(s2) + 1;
    // Limits arms and balls to 20 each: a second setting of 0x13FFFF has a high half of 19. A
    // first setting below 0x10000 has a zero radius.
    if (s1 < 0x10000 || arms < 1 || arms > 20 || s2 > 0x13FFFF)
        ri_fail(b->context, "%s: Fireball2 invalid arms/radius/balls %u/%d/%u", s->label, arms, radius, balls);
    int32_t pivot[3];
    frrw_to_target(b, o->position, pivot);
    int64_t m[9];
    frrw_object_matrix(o->rotation, m);
    for (uint32_t ball = 0; ball < balls; ++ball) {
        // Works from the outermost ball inward in equal steps. With radius 100 and four balls the
        // distances are 100, 75, 50 and 25 units, so none falls on the centre.
        const int64_t d = int64_t{balls - ball} * (int64_t{radius} << 12) / balls;
        for (uint32_t a = 0; a < arms; ++a) {
            // A full circle is 65536. Four arms give 0x4000, 0x8000, 0xC000 and, through the wrap
            // to 16 bits, 0.
            const auto angle = static_cast<uint16_t>((a + 1) * (0x10000 / arms));
            int32_t sine, cosine;
            orvane_fixed_3d_sincos(angle, &sine, &cosine);
            const int64_t u = (d * cosine) >> 30, v = (d * sine) >> 30;
            placed copy{row, *o, {}, false, pivot};
            for (int r = 0; r < 3; ++r) {
                // Columns 0 and 1 span the object's own x-y plane. This has to match the spin in
                // moving_object(), which turns about column 2, or the balls would leave their
                // circle.
                const int64_t at = o->position[r] + frrw_round_div(u * m[3 * r] + v * m[3 * r + 1], 4096);
                if (at < INT32_MIN || at > INT32_MAX)
                    ri_fail(b->context, "%s: Fireball2 orbit exceeds position bounds", s->label);
                copy.object.position[r] = static_cast<int32_t>(at);
            }
            moving_object(s, copy, mesh);
        }
    }
    // With two or more balls on an arm one more is placed in the centre.
    if (s2 >= 0x10000) {
        placed centre{row, *o, {}, false, nullptr};
        // Clears the rotation speed in the low half, so the centre ball gets no spin. The high
        // half stays as it was.
        centre.object.settings[1] &= 0xFFFF0000u;
        moving_object(s, centre, mesh);
    }
}

void thrown_fire(frrw_object_state* s, const frrw_qom_object* o) {
    const frrw_object_mesh_result fire = required_mesh(s, "FireBall", "Gulpa Plant");
    int32_t origin[3];
    frrw_to_target(s->b, o->position, origin);
    // The fire starts 3 metres above the plant's position.
    origin[2] = checked(s, int64_t{origin[2]} + 0x30000);
    // The settings hold four path numbers, with 0xFFFF for an unused slot.
    const uint32_t throws[4] = {lo(o->settings[0]), hi(o->settings[0]), lo(o->settings[1]), hi(o->settings[1])};
    // The phase follows the slot, not the number of throws made, so a plant using slots 0 and 2
    // has phases 0 and 180.
    for (uint32_t i = 0; i < 4; ++i)
        if (throws[i] != 0xFFFF) projectile(s, &gulpa_fire, fire, throws[i], origin, 10, 240, 90 * i, 0x10000);
}

void fire_snakes(frrw_object_state* s) {
    const frrw_qom_map* map = s->map;
    for (uint32_t i = 0; i < map->object_count; ++i) {
        const frrw_qom_object& sun = map->objects[i];
        if (sun.object_id != 429) continue;
        const frrw_object_mesh_result mesh = required_mesh(s, "sun_LOD", "the sun");
        int32_t origin[3];
        frrw_to_target(s->b, sun.position, origin);
        uint32_t made = 0;
        for (uint32_t p = 0; p < map->object_path_count && p < 64; ++p) {
            // Takes the paths nobody else uses: looping ones and those named by an object of the
            // map are left out. A new object that uses a path therefore removes a fire snake from
            // it.
            bool used = map->object_paths[p].loops != 0;
            for (uint32_t j = 0; j < map->object_count && !used; ++j)
                used = map->objects[j].path_id == static_cast<int32_t>(p);
            if (used) continue;
            // The phase counts the snakes made, not the path numbers, so skipped paths leave no
            // gaps: 0, 97, 194 and so on. A scale of 0x4000 is a quarter of the mesh size.
            projectile(s, &sun_fire, mesh, p, origin, 8, 360, 97 * made, 0x4000);
            ++made;
        }
    }
}

void static_row(frrw_object_state* s, const frrw_map_object* row, uint32_t pass, const frrw_model_resources* res) {
    frrw_model_builder* b = s->b;
    ri_context* ctx = b->context;
    const kestin_model* model = res->model;
    const kestin_srt_animation* srt = res->has_srt ? &res->srt : nullptr;
    const kestin_pattern_animation* pattern = res->has_pattern ? &res->pattern : nullptr;
    // Taken before any material is added, so it is the row of the model's first material, the base
    // its geometry refers to.
    uint32_t base = b->tables[FRRW_MATS].row_count;
    uint32_t* frame_base = nullptr;
    uint32_t frames = 0;
    if (row->kind == FRRW_OBJECT_APPEARANCE) {
        if (pattern == nullptr || pattern->frame_count == 0)
            ri_fail(ctx, "%s: %s needs an appearance pattern", s->label, row->class_name);
        frames = pattern->frame_count;
        // Maps a pattern frame to its first material row. Frames are filled in on first use, so
        // objects with the same appearance share materials and unused frames add none.
        frame_base = frrw_zeroed<uint32_t>(ctx, frames);
        for (uint32_t f = 0; f < frames; ++f) frame_base[f] = NONE;
    } else {
        frrw_materials(b, model, &res->textures, srt, pattern, 0);
    }
    uint32_t counter = 0;
    for (uint32_t i = 0; i < s->map->object_count; ++i) {
        const frrw_qom_object& o = s->map->objects[i];
        if (o.object_id != row->id) continue;
        if (row->kind == FRRW_OBJECT_APPEARANCE) {
            const uint32_t v = lo(o.settings[0]);
            if (v > frames) ri_fail(ctx, "%s: %s appearance %u exceeds %u frames", s->label, row->class_name, v, frames);
            // Settings count frames from 1, and 0 means the next frame in turn. The counter also
            // advances for objects with a fixed frame: with three frames, the second object gets
            // frame 1 if its setting is 0.
            const uint32_t frame = v != 0 ? v - 1 : counter % frames;
            ++counter;
            if (frame_base[frame] == NONE) {
                frame_base[frame] = b->tables[FRRW_MATS].row_count;
                frrw_materials_at_frame(b, model, &res->textures, srt, pattern, 0, frame);
            }
            base = frame_base[frame];
        }
        frrw_placement placement = placement_of(&o);
        // The builder borrows this local placement while the geometry is written. It has to be set
        // back to null before the variable goes out of scope at the end of the loop.
        b->placement = &placement;
        // The rows between before and after are the vertices this one object added, and the wall
        // is fitted around them.
        const uint32_t before = b->tables[FRRW_VERT].row_count;
        const uint32_t facing = frrw_geometry(b, model, base, 0);
        const uint32_t after = b->tables[FRRW_VERT].row_count;
        // Just the first model makes a wall, so an object with two models would not get a second
        // one inside the first.
        if (row->kind == FRRW_OBJECT_SOLID && pass == 0) {
            auto* points = frrw_zeroed<int32_t[3]>(ctx, after - before);
            for (uint32_t v = before; v < after; ++v) {
                // A vertex row takes 32 bytes and starts with the placed position as three 32-bit
                // values.
                const uint8_t* r = b->tables[FRRW_VERT].data->data + uint64_t{v} * 32;
                for (int k = 0; k < 3; ++k) points[v - before][k] = orvane_le32s(r + 4 * k);
            }
            frrw_solid_prism(s, row->class_name, row->wall_percent, points, after - before);
        }
        // Parts that face the viewer cannot turn in static geometry, so the model is written a
        // second time, turned a quarter about its own y axis, and the two copies cross. The wall
        // above was fitted to the first copy alone.
        if (facing != 0) {
            frrw_placement turned = placement;
            for (int r = 0; r < 3; ++r) {
                // Column 0 takes the negated column 2 and column 2 takes column 0, with the reads
                // from the untouched placement so that neither overwrites the other.
                turned.rotation[3 * r + 0] = -placement.rotation[3 * r + 2];
                turned.rotation[3 * r + 2] = placement.rotation[3 * r + 0];
            }
            b->placement = &turned;
            frrw_geometry(b, model, base, 0);
        }
        b->placement = nullptr;
    }
}

void moving_row(frrw_object_state* s, const frrw_map_object* row, uint32_t pass, const char* model,
                const frrw_model_resources* res, const kestin_joint_animation* animation) {
    // Shared state from an earlier row has to go first, or this row would cast that one's shadow.
    // It is cleared again at the end.
    s->has_shadow = false;
    // The shadow belongs to the first model; a second pass would otherwise give the same object
    // two.
    if (pass == 0) make_shadow(s, row->id);
    // One mesh serves all objects of the row, which differ in their placement and properties.
    const frrw_object_mesh_result mesh = object_mesh(s, model, res, animation);
    // The post of a lunger is scenery: no motion, no hazard.
    frrw_map_object post = *row;
    post.kind = FRRW_OBJECT_SCENERY;
    for (uint32_t i = 0; i < s->map->object_count; ++i) {
        const frrw_qom_object& o = s->map->objects[i];
        if (o.object_id != row->id) continue;
        if (row->id == 431) {
            ring(s, row, &o, mesh);
        } else if (row->motion_class == 5 && pass == 0) {
            lunger(s, row, &o, mesh);
        } else if (row->id == 434) {
            const int32_t heights[4] = {10, 30, 50, 70};
            // The first model makes the three lower segments and the second model the fourth on
            // top. Both passes together give one stack.
            for (uint32_t segment = pass == 0 ? 0 : 3; segment < (pass == 0 ? 3u : 4u); ++segment) {
                // Heights are in source units and grow with the object's vertical scale. At scale
                // 4096 the lowest segment sits 10 units, half a metre, above the object's
                // position.
                s->height_offset = frrw_units(s->b, int64_t{heights[segment]} * o.scale[1]);
                s->sway_link = segment + 1;
                moving_object(s, placed{row, o, {}, false, nullptr}, mesh);
            }
            // moving_object() reads both fields for any object, so they must be back at zero
            // before the next row.
            s->height_offset = 0;
            s->sway_link = 0;
        } else {
            moving_object(s, placed{row->motion_class == 5 ? &post : row, o, {}, false, nullptr}, mesh);
            // Thrown once for each plant, in the first pass, although the plant has two models.
            if (row->id == 426 && pass == 0) thrown_fire(s, &o);
        }
    }
    s->has_shadow = false;
}

void sound_zones(frrw_object_state* s) {
    frrw_model_builder* b = s->b;
    for (uint32_t i = 0; i < s->map->object_count; ++i) {
        const frrw_qom_object& o = s->map->objects[i];
        const frrw_object_sound_row* sound = frrw_object_sound(s->folder, o.object_id);
        if (sound == nullptr) continue;
        // Sound 371, which is 0x173, is written as 0x9173. The returned row is the start of a run
        // of two, so the period has to follow directly.
        const uint32_t first = frrw_property(b, "tova:sound", FRRW_PROP_INT, (sound->sound + 0x1000u) | 0x8000u, 0);
        frrw_property(b, "tova:sound-period", FRRW_PROP_INT, sound->period, 0);
        int32_t at[3];
        frrw_to_target(b, o.position, at);
        // The radius is in whole metres and is used for all three axes.
        const uint32_t r = uint32_t{sound->radius} << 16;
        const uint32_t words[20] = {static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]),
                                    static_cast<uint32_t>(at[2]), r, r, r, 0, 0, 0, 0x40000000u, 0, 0, 0, 3, 0, 0, 0,
                                    first, 2, 0};
        frrw_words(b, FRRW_ZONE, words, 20);
    }
}

}  // namespace

// Returns null for an id the table does not have. frrw_object_note() turns that into an error for
// the whole map.
const frrw_map_object* frrw_map_object_find(uint32_t id) {
    for (const frrw_map_object& row : frrw_map_objects)
        if (row.id == id) return &row;
    return nullptr;
}

// A row without a folder matches its id in any course, others need the exact folder name. Null
// means the object makes no sound.
const frrw_object_sound_row* frrw_object_sound(const char* folder, uint32_t id) {
    for (const frrw_object_sound_row& row : frrw_object_sounds)
        if (row.id == id && (row.folder[0] == '\0' || std::strcmp(row.folder, folder) == 0)) return &row;
    return nullptr;
}

// Does two jobs: it stops on the first object whose id is not in the table, then lists the class
// names of placed objects marked incomplete, each once and in table order, separated by commas.
void frrw_object_note(ri_context* ctx, const char* label, const frrw_qom_map* map, char* note, size_t note_size) {
    for (uint32_t i = 0; i < map->object_count; ++i)
        if (frrw_map_object_find(map->objects[i].object_id) == nullptr)
            ri_fail(ctx, "%s: course_map.qom object %zu has unknown MapObj ID %u", label, static_cast<size_t>(i),
                    map->objects[i].object_id);
    size_t used = 0;
    if (note_size != 0) note[0] = '\0';
    for (const frrw_map_object& row : frrw_map_objects) {
        if (row.kind != FRRW_OBJECT_INCOMPLETE || !places(map, row.id)) continue;
        const int n = std::snprintf(note + used, note_size - used, "%s%s", used != 0 ? ", " : "", row.class_name);
        // snprintf returns the length it wanted to write, so a value at or over the space left
        // means the text was cut, and that is treated as an error.
        if (n < 0 || static_cast<size_t>(n) >= note_size - used) ri_fail(ctx, "%s: incomplete note too long", label);
        used += static_cast<size_t>(n);
    }
}

void frrw_object_state_init(frrw_object_state* s, frrw_model_builder* b, const char* label, const char* folder,
                            uint32_t course_index, const frrw_qom_map* map, const wrz_file_table* course,
                            const wrz_file_table* textures) {
    *s = {};
    // The pointers are kept, not copied, so builder, map, names and archives have to outlive the
    // state. textures may be null, and the searches check for it; course may not.
    s->b = b;
    s->label = label;
    s->folder = folder;
    s->course_index = course_index;
    s->map = map;
    s->course = course;
    s->textures = textures;
    // Filled as objects are written: carry by platforms in moving_object(), walls by
    // frrw_solid_prism(). Their counters start at zero with the rest of the state.
    s->carry = ri_buf(b->context);
    s->walls = ri_buf(b->context);
}

// Goes through the table, not the map, so that all objects of a type share the work on their
// model. For each placed row and each of its models it finds the resources and hands them to
// moving_row() or static_row(), which pick the matching objects out of the map. Fire snakes and
// sound zones come from the map as a whole and follow at the end.
void frrw_object_pass(frrw_object_state* s) {
    ri_context* ctx = s->b->context;
    for (const frrw_map_object& row : frrw_map_objects) {
        // The range test depends on the order of the enum: the kinds that have geometry must lie
        // together from scenery to moving.
        if (row.kind < FRRW_OBJECT_SCENERY || row.kind > FRRW_OBJECT_MOVING || !places(s->map, row.id)) continue;
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const char* model = row.model[pass];
            if (model == nullptr) continue;
            auto* res = frrw_zeroed<frrw_model_resources>(ctx, 1);
            find_model(s, row.class_name, model, res);
            const kestin_joint_animation* animation = nullptr;
            // Platforms, solids and appearance rows are never searched for an animation, so a
            // joint file beside such a model has no effect.
            if (row.kind == FRRW_OBJECT_SCENERY || row.kind == FRRW_OBJECT_MOVING) animation = find_animation(s, model);
            // Scenery with an animation cannot be baked into the static geometry, so it takes the
            // path of the moving rows, without motion or hazard.
            const bool moving = row.kind == FRRW_OBJECT_PLATFORM || row.kind == FRRW_OBJECT_MOVING || animation != nullptr;
            if (moving) moving_row(s, &row, pass, model, res, animation);
            else static_row(s, &row, pass, res);
        }
    }
    fire_snakes(s);
    sound_zones(s);
}

// Item boxes have their own table and are not touched by frrw_object_pass(), so this has to be
// called as well. Ids missing from the table are passed over here.
void frrw_item_boxes(frrw_model_builder* b, const frrw_qom_map* map) {
    for (uint32_t i = 0; i < map->object_count; ++i) {
        const frrw_qom_object& o = map->objects[i];
        const frrw_map_object* row = frrw_map_object_find(o.object_id);
        if (row == nullptr || row->kind != FRRW_OBJECT_ITEM_BOX) continue;
        int32_t at[3];
        frrw_to_target(b, o.position, at);
        // Angles are degrees with 4096 as one, so 0x168000 is 360 degrees and the result counts
        // 65536 to a turn.
        const int64_t angle = frrw_round_div(int64_t{o.rotation[1]} * 65536, 0x168000);
        // The direction is reversed and half a turn added, then wrapped to 16 bits: 0 degrees
        // gives 0x8000 and 90 degrees gives 0x4000.
        const auto yaw = static_cast<uint32_t>((-angle - 0x8000) & 0xFFFF);
        const uint32_t words[8] = {static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1]),
                                   static_cast<uint32_t>(at[2]), 0x18000, yaw, 120, 0, 0};
        frrw_words(b, FRRW_ITEM, words, 8);
    }
}

// Builds the turn about z first, then x, then y, in source axes with 4096 as 1.0. The result is a
// matrix by rows that acts on column vectors, so its columns are the object's own axes.
void frrw_object_matrix(const int32_t rotation[3], int64_t m[9]) {
    int64_t sn[3], cs[3];
    for (int k = 0; k < 3; ++k) {
        const auto angle = static_cast<uint16_t>(frrw_round_div(int64_t{rotation[k]} * 65536, 0x168000));
        int32_t sine, cosine;
        orvane_fixed_3d_sincos(angle, &sine, &cosine);
        // The sine has 30 fraction bits and the matrix 12, hence the division by 2^18, rounded
        // here before any product is formed.
        sn[k] = frrw_round_div(sine, 0x40000);
        cs[k] = frrw_round_div(cosine, 0x40000);
    }
    const auto mul = [](int64_t a, int64_t b) { return frrw_round_div(a * b, 4096); };
    const int64_t sx = sn[0], cx = cs[0], sy = sn[1], cy = cs[1], sz = sn[2], cz = cs[2];
    // The inner product is rounded on its own, then the sum of both terms once more. Merging the
    // steps would change low bits of the result.
    m[0] = frrw_round_div(cz * cy + sz * mul(sy, sx), 4096);
    m[1] = frrw_round_div(-sz * cy + cz * mul(sy, sx), 4096);
    m[2] = mul(sy, cx);
    m[3] = mul(sz, cx);
    m[4] = mul(cz, cx);
    m[5] = -sx;
    m[6] = frrw_round_div(-cz * sy + sz * mul(cy, sx), 4096);
    m[7] = frrw_round_div(sz * sy + cz * mul(cy, sx), 4096);
    m[8] = mul(cy, cx);
}

// Converts the matrix to a unit quaternion x, y, z, w with 1.0 as 0x40000000, in target axes. It
// uses the trace when that is positive and the largest diagonal element otherwise, so the divisor
// does not get close to zero.
void frrw_object_quaternion(const int64_t m[9], int32_t q[4]) {
    int64_t t[9];
    target_matrix(m, t);
    __int128 M[9];
    // Raises 4096 to 2^30. The products below reach about 2^60 and more, which is why they are
    // held in 128 bits.
    for (int k = 0; k < 9; ++k) M[k] = static_cast<__int128>(t[k]) << 18;
    const __int128 one = static_cast<__int128>(1) << 30;
    const __int128 trace = M[0] + M[4] + M[8];
    __int128 out[4];  // x, y, z, w
    // Rounding in the matrix can push a radicand just below zero, which is taken as zero.
    const auto root = [](__int128 v) { return static_cast<__int128>(isqrt(v < 0 ? 0 : static_cast<unsigned __int128>(v))); };
    if (trace > 0) {
        // l is twice w. For an unturned object the trace is 3.0, the root 2.0 and w therefore 1.0.
        const __int128 l = root((one << 30) + trace * one);
        out[3] = l / 2;
        out[0] = (M[7] - M[5]) * one / (2 * l);
        out[1] = (M[2] - M[6]) * one / (2 * l);
        out[2] = (M[3] - M[1]) * one / (2 * l);
    } else {
        int i = 0;
        // Picks the largest diagonal element; j and k are the other two in cyclic order, which the
        // signs of the w term rely on.
        if (M[0] < M[4] || M[0] < M[8]) i = M[4] < M[8] ? 2 : 1;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const __int128 l = root((one << 30) + (M[4 * i] - M[4 * j] - M[4 * k]) * one);
        // Without a usable element the object counts as unturned, and nothing is divided by zero.
        if (l == 0) {
            q[0] = q[1] = q[2] = 0;
            q[3] = 0x40000000;
            return;
        }
        out[i] = l / 2;
        out[j] = (M[3 * i + j] + M[3 * j + i]) * one / (2 * l);
        out[k] = (M[3 * i + k] + M[3 * k + i]) * one / (2 * l);
        out[3] = (M[3 * k + j] - M[3 * j + k]) * one / (2 * l);
    }
    unsigned __int128 sum = 0;
    for (const __int128 c : out) {
        // The matrix has just 12 bits of fraction, so the quaternion is not quite of unit length
        // and is normalised. Eight bits are dropped before squaring and put back into the length
        // after the root.
        const __int128 r = c >> 8;
        sum += static_cast<unsigned __int128>(r * r);
    }
    const __int128 length = static_cast<__int128>(isqrt(sum)) << 8;
    if (length == 0) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 0x40000000;
        return;
    }
    for (int c = 0; c < 4; ++c) q[c] = static_cast<int32_t>(out[c] * one / length);
}

// Surrounds a solid object with an upright eight-sided wall from its lowest to its highest vertex.
// The wall stands at the middle of the bounding box, which for a lopsided model is not the
// object's own position.
void frrw_solid_prism(frrw_object_state* s, const char* class_name, uint32_t wall_percent, const int32_t (*vertices)[3],
                      size_t vertex_count) {
    ri_context* ctx = s->b->context;
    int64_t low[3] = {}, high[3] = {};
    for (size_t i = 0; i < vertex_count; ++i)
        for (int k = 0; k < 3; ++k) {
            if (i == 0 || vertices[i][k] < low[k]) low[k] = vertices[i][k];
            if (i == 0 || vertices[i][k] > high[k]) high[k] = vertices[i][k];
        }
    if (vertex_count == 0 || high[2] <= low[2]) ri_fail(ctx, "%s: %s has no extent for its wall", s->label, class_name);
    const int64_t dx = high[0] - low[0], dy = high[1] - low[1];
    const int64_t shorter = dx < dy ? dx : dy, longer = dx < dy ? dy : dx;
    // The width is the shorter side of the box, unless that is under a quarter of the longer one.
    // A box of 2 by 6 metres uses 2, one of 1 by 6 metres uses 6, so a flat model does not get a
    // thread of a wall.
    const int64_t base = 4 * shorter < longer ? longer : shorter;
    // Still a hundred times too large, so the limit can be tested before the division: 409600 is
    // 100 * 4096, a sixteenth of a metre. At 15 percent, a tree 4 metres wide gets 15 * 131072 /
    // 100 = 19660, about 0.3 metres.
    const int64_t e = int64_t{wall_percent} * (base / 2);
    if (e < 409600) ri_fail(ctx, "%s: %s wall radius is under 1/16 m", s->label, class_name);
    const int64_t r = e / 100;
    const int64_t cx = (low[0] + high[0]) / 2, cy = (low[1] + high[1]) / 2;
    // Corners of a regular octagon on a circle of radius 65536, in order around it; 46341 is the
    // rounded value for 45 degrees.
    constexpr int64_t ring[8][2] = {{65536, 0}, {46341, 46341}, {0, 65536}, {-46341, 46341}, {-65536, 0}, {-46341, -46341}, {0, -65536}, {46341, -46341}};
    int32_t corner[9][2];
    for (int k = 0; k < 8; ++k) {
        corner[k][0] = checked(s, cx + r * ring[k][0] / 65536);
        corner[k][1] = checked(s, cy + r * ring[k][1] / 65536);
    }
    // Repeating the first corner lets the loop below reach for k + 1 on the last side as well.
    corner[8][0] = corner[0][0];
    corner[8][1] = corner[0][1];
    const auto z0 = static_cast<int32_t>(low[2]), z1 = static_cast<int32_t>(high[2]);
    for (int k = 0; k < 8; ++k) {
        // Each side is two triangles that share a diagonal and run the same way round, so they
        // face the same way. Top and bottom stay open.
        const frrw_wall_triangle a = {{{corner[k][0], corner[k][1], z0},
                                       {corner[k + 1][0], corner[k + 1][1], z0},
                                       {corner[k + 1][0], corner[k + 1][1], z1}}};
        const frrw_wall_triangle c = {{{corner[k][0], corner[k][1], z0},
                                       {corner[k + 1][0], corner[k + 1][1], z1},
                                       {corner[k][0], corner[k][1], z1}}};
        ri_put(ctx, s->walls, &a, sizeof a);
        ri_put(ctx, s->walls, &c, sizeof c);
        // Has to grow by as many triangles as were put into the buffer, 16 for a whole prism.
        s->wall_count += 2;
    }
}

// Fits a sphere around the outer part of an object, seen from its position, not around all of it.
// For something that hangs from its pivot this covers the far end and leaves out most of the arm.
void frrw_hazard_sphere(ri_context* ctx, const char* label, const char* class_name, const int32_t (*vertices)[3],
                        size_t count, const int32_t position[3], int32_t centre[3], int32_t* radius) {
    const auto distance = [](const int32_t a[3], const int64_t b[3]) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            // This is a squared distance in steps of 16 units. The shift keeps it under 2^58, so
            // the factors 16 and 9 used on it further down still fit 64 bits.
            const int64_t d = (int64_t{a[k]} - b[k]) >> 4;
            sum += d * d;
        }
        return sum;
    };
    const int64_t origin[3] = {position[0], position[1], position[2]};
    int64_t far = 0;
    for (size_t i = 0; i < count; ++i)
        if (distance(vertices[i], origin) > far) far = distance(vertices[i], origin);
    int64_t sum[3] = {}, taken = 0;
    // Compares squares: 16 * d2 >= 9 * far means at least three quarters of the farthest distance.
    // With the farthest vertex at 4 metres, those from 3 metres outward count.
    for (size_t i = 0; i < count; ++i)
        if (distance(vertices[i], origin) * 16 >= 9 * far) {
            for (int k = 0; k < 3; ++k) sum[k] += vertices[i][k];
            ++taken;
        }
    // With no vertices the centre stays at the position; the radius is then 0 and the range check
    // below fails.
    int64_t c[3] = {origin[0], origin[1], origin[2]};
    if (taken != 0)
        for (int k = 0; k < 3; ++k) c[k] = sum[k] / taken;
    int64_t largest = 0;
    // Repeats the test of the loop above, so the radius covers just the vertices that made up the
    // centre. The two conditions have to stay the same.
    for (size_t i = 0; i < count; ++i)
        if (distance(vertices[i], origin) * 16 >= 9 * far && distance(vertices[i], c) > largest)
            largest = distance(vertices[i], c);
    // The shift undoes the one in distance(). The root is rounded down, so the radius is a
    // multiple of 16 and can end slightly inside the outermost vertex.
    const int64_t r = static_cast<int64_t>(isqrt(static_cast<unsigned __int128>(largest))) << 4;
    // Accepts up to 64 metres. A radius below 16 means the chosen vertices all but fall on one
    // point.
    if (r < 16 || r > 0x400000)
        ri_fail(ctx, "%s: %s contact radius %d out of range", label, class_name, static_cast<int>(r > INT32_MAX ? INT32_MAX : r));
    for (int k = 0; k < 3; ++k) centre[k] = static_cast<int32_t>(c[k]);
    *radius = static_cast<int32_t>(r);
}
