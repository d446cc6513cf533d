// Course actors for the 3D fixture ring: OBJS rows of the actor families with their "source:"
// properties, the MSA1 actor rules (kind 104) holding a Q15 sine table, the FAN1 pier-ghost rules
// (kind 62 id 1), the AFR1 crush rules and the source scale. Used by the fixture option "actors"
// and by tests that place their own actors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/course3d_tables.h"
#include "support/raw_pack.h"
#include "support/sky_payloads.h"

constexpr uint32_t ACTOR_FIXTURE_RULES_ID = 40;

struct msa1_spec {
    uint32_t content_id = ACTOR_FIXTURE_RULES_ID;
    uint32_t rules_word = 1;
    std::vector<int32_t> words;  // default: q15_sine_table()
};
// MSA1 actor rules (kind 104): the 32-byte header and 1,024 signed words.
std::vector<uint8_t> msa1_payload(const msa1_spec& spec = {});

struct actor_spec {
    std::string controller;  // "crabs", ..., "pier_fantels"
    int32_t x = 0x100000;    // source 16.16
    int32_t y = 0x100000;
    uint32_t variant = 0;
    uint32_t checkpoint = 0;
    uint32_t order = 0;
    int32_t anchor[3] = {0, 0, 0};  // Q16.16 metres
    uint32_t object_code = 0;       // 0: the family's own code (1 for families that do not test it)
    int32_t code = -1;              // common props: "source:code"
    int32_t affine = -1;            // "source:affine-q8" when not negative
    int32_t frames = -1;            // "source:frame-count"; default the family's frame count
    bool version = true;            // "tova:controller-version" 1
    int32_t version_value = 1;
    bool common_variant = false;  // common props: also write "source:variant"
    uint32_t model = 1;           // every frame's model id (the fixture's unit model)
    uint32_t model_kind = 96;     // and the section kind the frames name
};

// The family's frame count and object code (0 for families that do not test it).
uint32_t actor_family_frames(const std::string& controller, int32_t code = -1);
uint32_t actor_family_code(const std::string& controller);
// Appends the actor's OBJS row with its properties (every frame the fixture's unit model); its row.
uint32_t add_actor(c3d_course& c, const actor_spec& spec);
// MSA1 (and its META reference), FAN1, AFR1 and the META scale (default 1.0 metre per source unit).
void add_actor_rules(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t metres_per_unit = 0x10000);
// The option "actors": the rules above, ground follow, and one instance of every family in family
// order with placement order 17 * (family + 1) % 256 mirrored (distinct), anchors on the plate
// 1 cm above the floor, source positions 0x200000 apart. A small `metres_per_unit` keeps the
// walkers on the plate through a whole race.
void add_actor_fixture(c3d_course& c, std::vector<raw_pack_entry>& entries, int32_t metres_per_unit = 0x10000);
// The eighteen controller names in family order.
const std::vector<std::string>& actor_controllers();

// The ring (no sky) with the actor rules (unless `rules` is false) and these actors, then `edit`,
// opened as a course.
std::unique_ptr<sky_course> actor_course(
    const std::vector<actor_spec>& actors,
    const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit = {}, bool rules = true);
// The ring with the option "actors", opened.
std::unique_ptr<sky_course> actor_fixture_course();
