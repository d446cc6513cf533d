/*
 * Turns an MPA1 payload into a configuration holding bindings, indexed planes, ambient lanes and a
 * numbered list of 128-colour tables, then runs a state whose current palette is named by its
 * number in that list. Decoding checks the lanes before it walks them to build the list, and it
 * needs the engine's initial palette as entry 0. A tick advances a copy of the ambient state and
 * looks the resulting palette up in the list; a palette that isn't there fails the tick.
 * Configuration and state are validated against each other throughout, and the checksum covers the
 * state alone.
 */
#include "course3d_actors/palette_motion.h"

#include <cstring>

#include "base/block_checks.h"
#include "base/fnv.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "course3d_actors/scratch_block.h"

namespace {

constexpr uint32_t KIND_MATERIAL = 97;
constexpr uint32_t KIND_BUNDLE = 101;
constexpr uint32_t AMBIENT_KIND = 84;
// Lies outside the colour indices 0..63, so a plane byte is either an index or this mark.
constexpr uint8_t TRANSPARENT = 0xFF;

// Returns 0 in every case, so a caller can report and leave in one statement; profile 7 with a bad
// header reads "3D palette profile=7 MPA1: invalid header".
int fail(char* message, size_t size, uint32_t profile, const char* reason) {
    tova_message(message, size, "3D palette profile=%u MPA1: %s", profile, reason);
    return 0;
}

bool real_id(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// The engine's view of the configuration's own table copies; only the pointer and count fields
// are set, which is all the ambient engine reads.
void bind(const orvane_mesh_palette_config& c, orvane_ambient_asset& v) {
    // The view borrows these arrays from c, so it must not outlive c. A configuration may be
    // copied by value, which is why each user binds a fresh view to the copy it holds instead of
    // keeping one.
    v.lanes = c.ambient.lane_copies;
    v.script_entries = c.ambient.script_copies;
    v.patches_a = c.ambient.patch_a_copies;
    v.patches_b = c.ambient.patch_b_copies;
    v.patch_data = c.ambient.patch_data;
    v.lane_count = c.ambient.lane_count;
    v.script_count = c.ambient.script_count;
    v.patch_a_count = c.ambient.patch_a_count;
    v.patch_b_count = c.ambient.patch_b_count;
    v.patch_data_size = c.ambient.patch_data_size;
    v.initial_palette_offset = c.ambient.initial_palette_offset;
}

bool slot_zero(const orvane_ambient_slot& s) {
    return s.lane == 0 && s.frame == 0 && s.timer == 0 && s.order == 0 && s.counter == 0 && s.active == 0 &&
           s.spawned_in_pass == 0 && s.started == 0 && s.phase == 0;
}

// A slot is zero exactly when its bytes are: every field is tested and none leaves padding.
static_assert(sizeof(orvane_ambient_slot) == 20);

// Used for the state of an absent palette. Arrays are tested as bytes and scalars one by one, so
// padding inside the state itself plays no part.
bool ambient_zero(const orvane_ambient_state& a) {
    if (!tova_bytes_zero(a.slots, sizeof a.slots) || !tova_bytes_zero(a.palette, sizeof a.palette) ||
        !tova_bytes_zero(a.palette_dirty, sizeof a.palette_dirty) ||
        !tova_bytes_zero(a.tile_patches, sizeof a.tile_patches))
        return false;
    return a.tile_patch_count == 0 && a.palette_valid == 0 && a.next_order == 0 && a.tick_count == 0 &&
           a.initialized == 0 && a.in_priority_pass == 0;
}

// Applies the patches of one script entry to a 128-colour table.
bool apply_step(const orvane_ambient_asset& v, uint32_t entry, uint16_t* colours) {
    if (entry >= v.script_count) return false;
    const orvane_ambient_script_entry& e = v.script_entries[entry];
    for (uint32_t p = 0; p < e.patch_count; ++p) {
        const uint32_t index = e.first_patch + p;
        if (index >= v.patch_a_count) return false;
        const orvane_ambient_patch_record& patch = v.patches_a[index];
        // The offset is widened to 64 bits before the length is added, so a large offset can't
        // wrap round and pass. Each colour takes two bytes: offset 100 with count 8 needs at least
        // 116 bytes of patch data.
        if (patch.kind > 1 || uint64_t{patch.data_offset} + 2ull * patch.count > v.patch_data_size) return false;
        for (uint32_t k = 0; k < patch.count; ++k) {
            // Kind picks the half of the table and start the place in it: kind 1, start 10, k 2
            // gives 64 + 10 + 2 = 76.
            const uint32_t colour = 64u * patch.kind + patch.start + k;
            if (colour >= ORVANE_MESH_PALETTE_COLOURS) return false;
            colours[colour] = orvane_le16(v.patch_data + patch.data_offset + 2 * k);
        }
    }
    return true;
}

// The variant list with a hash per entry so that a lookup compares tables only on equal hashes.
struct variant_list {
    // A reference, so adding a table writes straight into the configuration's variants and raises
    // its variant_count; hashes runs parallel to variants and is filled for the same indices.
    orvane_mesh_palette_config& c;
    uint64_t hashes[ORVANE_MESH_PALETTE_MAX_VARIANTS];

    static uint64_t hash(const uint16_t* colours) {
        return tova_fnv1a64(colours, ORVANE_MESH_PALETTE_COLOURS * sizeof(uint16_t));
    }
    // The index of the table, adding it when new; -1 when the list is full.
    int find_or_add(const uint16_t* colours) {
        // The hash only narrows the search. The byte comparison decides, so two different tables
        // with one hash still get separate entries.
        const uint64_t h = hash(colours);
        for (uint32_t i = 0; i < c.variant_count; ++i)
            if (hashes[i] == h && std::memcmp(c.variants[i], colours, sizeof c.variants[i]) == 0) return int(i);
        if (c.variant_count >= ORVANE_MESH_PALETTE_MAX_VARIANTS) return -1;
        std::memcpy(c.variants[c.variant_count], colours, sizeof c.variants[0]);
        hashes[c.variant_count] = h;
        return int(c.variant_count++);
    }
};

// Walks the 64 cycle frames in order, keeping the set of tables that can be current before each
// frame. The stage lane may patch at any point, so its frames are tried on every table first, and
// then the cycle frame maps the whole set to the next one. Returns false when the list overflows
// or a script entry or patch is out of range.
bool enumerate(orvane_mesh_palette_config& c) {
    orvane_ambient_asset v;
    bind(c, v);
    variant_list list_storage{c, {}};
    variant_list* list = &list_storage;
    c.variant_count = 0;
    // The list is empty here, so the initial palette must land at index 0, which is also what the
    // first frontier holds.
    if (list->find_or_add(c.initial.palette) != 0) return false;
    uint16_t frontier[ORVANE_MESH_PALETTE_MAX_VARIANTS], next[ORVANE_MESH_PALETTE_MAX_VARIANTS];
    // These flags keep an index from entering a set twice, so neither array can outgrow
    // ORVANE_MESH_PALETTE_MAX_VARIANTS.
    bool in_frontier[ORVANE_MESH_PALETTE_MAX_VARIANTS], in_next[ORVANE_MESH_PALETTE_MAX_VARIANTS];
    uint32_t frontier_count = 1;
    frontier[0] = 0;
    std::memset(in_frontier, 0, sizeof in_frontier);
    in_frontier[0] = true;
    // Indexing with cycle_lane needs supported_rules to have passed, since that is what rules out
    // ORVANE_MESH_PALETTE_NO_LANE and guarantees the 64 frames used below.
    const orvane_ambient_lane& cycle = v.lanes[c.cycle_lane];
    uint16_t table[ORVANE_MESH_PALETTE_COLOURS];
    for (uint32_t t = 0; t < 64; ++t) {
        if (c.stage_lane != ORVANE_MESH_PALETTE_NO_LANE) {
            const orvane_ambient_lane& stage = v.lanes[c.stage_lane];
            // frontier_count grows inside the loop, so tables made by a stage frame are themselves
            // given every stage frame. Starting from {0} with two frames giving new tables 1 and
            // 2, the loop goes on to visit 1 and 2, and ends when no unseen table turns up.
            for (uint32_t i = 0; i < frontier_count; ++i) {
                for (uint32_t s = 0; s < stage.frame_count; ++s) {
                    std::memcpy(table, c.variants[frontier[i]], sizeof table);
                    if (!apply_step(v, stage.first_entry + s, table)) return false;
                    const int at = list->find_or_add(table);
                    if (at < 0) return false;
                    if (!in_frontier[at]) {
                        in_frontier[at] = true;
                        frontier[frontier_count++] = uint16_t(at);
                    }
                }
            }
        }
        uint32_t next_count = 0;
        std::memset(in_next, 0, sizeof in_next);
        for (uint32_t i = 0; i < frontier_count; ++i) {
            std::memcpy(table, c.variants[frontier[i]], sizeof table);
            // Every table in the set takes the same cycle frame t. Different tables can become
            // equal here, for instance when the patch overwrites the colours in which they
            // differed, and in_next then keeps one of them.
            if (!apply_step(v, cycle.first_entry + t, table)) return false;
            const int at = list->find_or_add(table);
            if (at < 0) return false;
            if (!in_next[at]) {
                in_next[at] = true;
                next[next_count++] = uint16_t(at);
            }
        }
        std::memcpy(frontier, next, sizeof(uint16_t) * next_count);
        std::memcpy(in_frontier, in_next, sizeof in_frontier);
        frontier_count = next_count;
    }
    return true;
}

// Full comparison without hashes, as those live only while the list is being built. Returns -1 for
// a palette that was not enumerated.
int variant_of(const orvane_mesh_palette_config& c, const uint16_t* colours) {
    for (uint32_t i = 0; i < c.variant_count; ++i)
        if (std::memcmp(c.variants[i], colours, sizeof c.variants[i]) == 0) return int(i);
    return -1;
}

// The slot the engine starts a lane in: a priority lane takes the first shared slot (the
// configuration has at most one), a direct lane its own.
uint32_t slot_of(const orvane_mesh_palette_config& c, uint32_t lane) {
    // Slot 0 can't clash with a direct lane, whose slots start after the priority ones: direct
    // lane 1 sits at ORVANE_AMBIENT_PRIORITY_SLOTS + 1.
    return c.ambient.lane_copies[lane].priority == 1 ? 0u : ORVANE_AMBIENT_PRIORITY_SLOTS + lane;
}

}  // namespace

// Planes must lie back to back in row order and fill plane_byte_count exactly. Rows of 16x16 and
// 32x8 need offsets 0 and 256 and a total of 512.
int bindings_valid(const orvane_mesh_palette_config* config) {
    if (config == nullptr || config->binding_count < 1 || config->binding_count > ORVANE_MESH_PALETTE_MAX_BINDINGS)
        return 0;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < config->binding_count; ++i) {
        const orvane_mesh_palette_binding_row& b = config->bindings[i];
        // The limits on width and height come before the product, which is then at most 1024 *
        // 1024 = 1,048,576 and fits 32 bits.
        if ((b.kind != KIND_MATERIAL && b.kind != KIND_BUNDLE) || !real_id(b.id) || b.flag > 1 || b.width < 1 ||
            b.width > 1024 || b.height < 1 || b.height > 1024 || b.plane_offset != offset ||
            b.plane_size != b.width * b.height)
            return 0;
        if (i > 0) {
            const orvane_mesh_palette_binding_row& a = config->bindings[i - 1];
            // Rows ascend by kind and then strictly by id, which also rules out duplicates: 97/5,
            // 97/9, 101/2 passes, while a second 97/9 fails.
            if (a.kind > b.kind || (a.kind == b.kind && a.id >= b.id)) return 0;
        }
        offset += b.plane_size;
    }
    return offset == config->plane_byte_count ? 1 : 0;
}

// Accepts one direct sunset lane of 64 frames and at most one priority script lane, in either
// order; any other lane fails the whole configuration. enumerate, slot_of and the state checks are
// built on this shape.
int supported_rules(const orvane_mesh_palette_config* config) {
    if (config == nullptr) return 0;
    const orvane_mesh_palette_config& c = *config;
    const orvane_ambient_asset& a = c.ambient;
    // The configuration repeats the ambient counts in its own fields, and the two sets must agree.
    if (a.lane_count < 1 || a.lane_count > 2 || c.lane_count != a.lane_count || c.script_count != a.script_count ||
        c.patch_a_count != a.patch_a_count || c.patch_b_count != a.patch_b_count || a.patch_data == nullptr)
        return 0;
    uint32_t cycle = ORVANE_MESH_PALETTE_NO_LANE, stage = ORVANE_MESH_PALETTE_NO_LANE;
    for (uint32_t i = 0; i < a.lane_count; ++i) {
        const orvane_ambient_lane& l = a.lane_copies[i];
        if (l.deferred != 0) return 0;
        if (l.kind == ORVANE_AMBIENT_LANE_SUNSET && l.priority == 0 && l.frame_count == 64 &&
            cycle == ORVANE_MESH_PALETTE_NO_LANE) {
            cycle = i;
        } else if (l.kind == ORVANE_AMBIENT_LANE_SCRIPT && l.priority == 1 && stage == ORVANE_MESH_PALETTE_NO_LANE) {
            stage = i;
        } else {
            return 0;
        }
    }
    // The lane numbers are worked out again from the lanes and compared with the stored ones, so a
    // configuration whose cycle_lane or stage_lane has drifted is refused.
    if (cycle == ORVANE_MESH_PALETTE_NO_LANE || c.cycle_lane != cycle || c.stage_lane != stage) return 0;
    // Kinds 0 and 1 address the two 64-colour halves that make up a variant table; apply_step has
    // no place for another kind.
    for (uint32_t i = 0; i < a.patch_a_count; ++i)
        if (a.patch_a_copies[i].kind > 1) return 0;
    for (uint32_t i = 0; i < a.patch_b_count; ++i)
        if (a.patch_b_copies[i].kind > 2) return 0;
    orvane_ambient_asset v;
    bind(c, v);
    return orvane_ambient_rules_valid(&v);
}

int orvane_mesh_palette_config_valid(const orvane_mesh_palette_config* config) {
    if (config == nullptr) return 0;
    const orvane_mesh_palette_config& c = *config;
    // An absent configuration is valid only with these counts, ids, lane numbers and pointers all
    // zero. Its lane numbers are 0 here, not ORVANE_MESH_PALETTE_NO_LANE.
    if (c.present == 0)
        return c.profile_id == 0 && c.rules_word == 0 && c.binding_count == 0 && c.variant_count == 0 &&
               c.plane_byte_count == 0 && c.ambient_data_size == 0 && c.lane_count == 0 && c.patch_a_count == 0 &&
               c.patch_b_count == 0 && c.script_count == 0 && c.cycle_lane == 0 && c.stage_lane == 0 &&
               c.ambient_data == nullptr && c.planes == nullptr;
    return c.present == 1 && real_id(c.profile_id) && c.rules_word != 0 && c.variant_count >= 1 &&
           c.variant_count <= ORVANE_MESH_PALETTE_MAX_VARIANTS && c.plane_byte_count >= 1 &&
           c.plane_byte_count <= ORVANE_MESH_PALETTE_MAX_PLANE_BYTES && c.ambient_data != nullptr &&
           c.planes != nullptr && c.initial.initialized == 1 && bindings_valid(&c) && supported_rules(&c);
}

// Returns 1 with *out filled, or 0 with a reason in message and *out untouched, since the result
// is assembled elsewhere and copied at the end. ambient_data and planes point into payload, so
// payload must stay alive and unchanged as long as the configuration is used.
int orvane_mesh_palette_decode(const uint8_t* payload, uint64_t size, uint32_t profile_id,
                               orvane_mesh_palette_config* out, char* message, size_t message_size) {
    if (payload == nullptr || out == nullptr || size < ORVANE_MESH_PALETTE_HEADER || size >= 0x100000000ull ||
        !orvane_tag_is(payload, "MPA1") || orvane_le32(payload + 4) != 1 || orvane_le32(payload + 8) != size ||
        orvane_le32(payload + 12) != profile_id || !real_id(profile_id) || orvane_le32(payload + 16) == 0)
        return fail(message, message_size, profile_id, "invalid header");
    const uint32_t bindings = orvane_le32(payload + 20), ambient_size = orvane_le32(payload + 24);
    const uint32_t planes = orvane_le32(payload + 28);
    bool reserved_zero = true;
    for (uint32_t i = 32; i < 48; ++i) reserved_zero = reserved_zero && payload[i] == 0;
    if (bindings < 1 || bindings > ORVANE_MESH_PALETTE_MAX_BINDINGS || planes < 1 ||
        planes > ORVANE_MESH_PALETTE_MAX_PLANE_BYTES || !reserved_zero)
        return fail(message, message_size, profile_id, "invalid header");
    // Rows take 32 bytes each, so two bindings put the ambient data at ORVANE_MESH_PALETTE_HEADER
    // + 64. The sums are 64-bit because ambient_size is still an unchecked 32-bit value from the
    // payload.
    const uint64_t ambient_at = ORVANE_MESH_PALETTE_HEADER + 32ull * bindings;
    const uint64_t planes_at = ambient_at + ambient_size;
    // The three parts must end exactly at size, with no bytes left over; this is what makes the
    // pointers set below stay inside the payload.
    if (planes_at + planes != size) return fail(message, message_size, profile_id, "invalid payload sizes");

    orvane_mesh_palette_config* c = orvane_cleared_scratch<orvane_mesh_palette_config>();
    if (c == nullptr) return fail(message, message_size, profile_id, "configuration allocation failed");
    c->present = 1;
    c->profile_id = profile_id;
    c->rules_word = orvane_le32(payload + 16);
    c->binding_count = bindings;
    c->plane_byte_count = planes;
    c->ambient_data_size = ambient_size;
    c->ambient_data = payload + ambient_at;
    c->planes = payload + planes_at;

    uint64_t offset = 0;
    for (uint32_t i = 0; i < bindings; ++i) {
        const uint8_t* r = payload + ORVANE_MESH_PALETTE_HEADER + 32ull * i;
        orvane_mesh_palette_binding_row& b = c->bindings[i];
        b = {orvane_le32(r), orvane_le32(r + 4), orvane_le32(r + 8), orvane_le32(r + 12),
             orvane_le32(r + 16), orvane_le32(r + 20), orvane_le32(r + 24)};
        // The row's eighth word is reserved as zero. Each accepted row fits in what remains, so
        // offset never passes planes and the subtraction can't wrap.
        if (orvane_le32(r + 28) != 0 || b.plane_offset != offset || b.plane_size > planes - offset)
            return fail(message, message_size, profile_id, "invalid bindings or indexed planes");
        offset += b.plane_size;
    }
    // Adds what the loop above leaves open: kinds, ids, dimensions, row order, and that the sizes
    // add up to the whole plane area.
    if (!bindings_valid(c)) return fail(message, message_size, profile_id, "invalid bindings or indexed planes");
    for (uint32_t i = 0; i < planes; ++i)
        if (c->planes[i] > 63 && c->planes[i] != TRANSPARENT)
            return fail(message, message_size, profile_id, "invalid bindings or indexed planes");

    static const char amb[] = "invalid or unsupported AMB1 lanes/patches";
    // The ambient data is embedded in this payload, so it is wrapped in a section record on the
    // stack to pass it to the ambient opener.
    orvane_asset_pack_section section{AMBIENT_KIND, profile_id, 1, 3, 0, c->ambient_data, ambient_size};
    if (!orvane_ambient_asset_open(&section, &c->ambient) || c->ambient.lane_count > 2)
        return fail(message, message_size, profile_id, amb);
    c->lane_count = c->ambient.lane_count;
    c->script_count = c->ambient.script_count;
    c->patch_a_count = c->ambient.patch_a_count;
    c->patch_b_count = c->ambient.patch_b_count;
    // The copy has to come first: the header's 128 colours, bytes 48 to 303, then replace the
    // front of the block, and the ambient asset's own colours remain behind them.
    std::memcpy(c->palette_block, c->ambient.initial_palette, sizeof c->palette_block);
    for (uint32_t i = 0; i < ORVANE_MESH_PALETTE_COLOURS; ++i) c->palette_block[i] = orvane_le16(payload + 48 + 2 * i);
    // 0 is a real lane number, so "not found" needs its own mark before the search.
    c->cycle_lane = ORVANE_MESH_PALETTE_NO_LANE;
    c->stage_lane = ORVANE_MESH_PALETTE_NO_LANE;
    for (uint16_t i = 0; i < c->lane_count; ++i) {
        const uint8_t kind = c->ambient.lane_copies[i].kind;
        if (kind == ORVANE_AMBIENT_LANE_SUNSET && c->cycle_lane == ORVANE_MESH_PALETTE_NO_LANE) c->cycle_lane = i;
        if (kind == ORVANE_AMBIENT_LANE_SCRIPT && c->stage_lane == ORVANE_MESH_PALETTE_NO_LANE) c->stage_lane = i;
    }
    // Must pass before the engine is started and before enumerate indexes the lanes.
    if (!supported_rules(c)) return fail(message, message_size, profile_id, amb);
    orvane_ambient_asset v;
    bind(*c, v);
    // Fills c->initial, from which enumerate takes its first table and against which later states
    // are compared.
    if (orvane_ambient_init(&c->initial, &v, c->palette_block) != 1) return fail(message, message_size, profile_id, amb);
    if (!enumerate(*c)) return fail(message, message_size, profile_id, "immutable palette variant budget exceeded");
    if (!orvane_mesh_palette_config_valid(c))
        return fail(message, message_size, profile_id, "invalid bindings or indexed planes");
    *out = *c;
    tova_message(message, message_size, "%s", "");
    return 1;
}

int zero_lane(const orvane_ambient_slot* slot) { return slot != nullptr && slot_zero(*slot) ? 1 : 0; }

// The cycle lane's frame therefore stays within 0..63. Timer and order are left free.
int lane_valid(const orvane_mesh_palette_config* config, const orvane_ambient_slot* slot, uint32_t lane) {
    if (config == nullptr || slot == nullptr || lane >= config->ambient.lane_count) return 0;
    const orvane_ambient_lane& l = config->ambient.lane_copies[lane];
    return slot->lane == lane && slot->frame < l.frame_count && slot->active <= 1 && slot->started <= 1 &&
           slot->spawned_in_pass == 0 && slot->phase == 0 && slot->counter == 0;
}

// Checks that the state belongs to this configuration and that variant still names the palette it
// holds. It tolerates null for both arguments, but takes a non-null configuration as already
// validated.
int orvane_mesh_palette_state_valid(const orvane_mesh_palette_config* config, const orvane_mesh_palette_state* state) {
    if (config == nullptr || state == nullptr || state->present != config->present) return 0;
    if (state->present == 0)
        return state->profile_id == 0 && state->rules_word == 0 && state->variant == 0 && ambient_zero(state->ambient);
    const orvane_mesh_palette_config& c = *config;
    const orvane_ambient_state& a = state->ambient;
    if (state->profile_id != c.profile_id || state->rules_word != c.rules_word || state->variant >= c.variant_count ||
        a.initialized != 1 || a.in_priority_pass != 0 || a.tile_patch_count != 0 || a.palette_valid != 1 ||
        a.next_order != uint32_t{c.lane_count} + 1u)
        return 0;
    const uint32_t cycle_slot = slot_of(c, c.cycle_lane);
    // Without a stage lane this is one past the last slot, so the loop never matches it and slot 0
    // must be zero.
    const uint32_t stage_slot = c.stage_lane == ORVANE_MESH_PALETTE_NO_LANE ? ORVANE_AMBIENT_SLOTS : slot_of(c, c.stage_lane);
    for (uint32_t i = 0; i < ORVANE_AMBIENT_SLOTS; ++i) {
        const bool ok = i == cycle_slot   ? lane_valid(&c, &a.slots[i], c.cycle_lane)
                        : i == stage_slot ? lane_valid(&c, &a.slots[i], c.stage_lane)
                                          : zero_lane(&a.slots[i]);
        if (!ok) return 0;
    }
    // The lanes patch just the first 128 colours. The second 128 and the dirty flags must still
    // equal those of the initial state, and the first 128 must equal the named variant.
    if (std::memcmp(a.palette + ORVANE_MESH_PALETTE_COLOURS, c.initial.palette + ORVANE_MESH_PALETTE_COLOURS,
                    sizeof(uint16_t) * ORVANE_MESH_PALETTE_COLOURS) != 0 ||
        std::memcmp(a.palette_dirty, c.initial.palette_dirty, sizeof a.palette_dirty) != 0 ||
        std::memcmp(a.palette, c.variants[state->variant], sizeof c.variants[0]) != 0)
        return 0;
    return tova_bytes_zero(a.tile_patches, sizeof a.tile_patches) ? 1 : 0;
}

int orvane_mesh_palette_valid(const orvane_mesh_palette_config* config, const orvane_mesh_palette_state* state) {
    return orvane_mesh_palette_config_valid(config) && orvane_mesh_palette_state_valid(config, state) ? 1 : 0;
}

// An absent configuration gives an all-zero state and succeeds. *out is written after the new
// state has passed validation, so a failure leaves it alone.
int orvane_mesh_palette_init(const orvane_mesh_palette_config* config, orvane_mesh_palette_state* out, char* message,
                             size_t message_size) {
    const uint32_t profile = config ? config->profile_id : 0;
    if (out == nullptr || !orvane_mesh_palette_config_valid(config))
        return fail(message, message_size, profile, "invalid initialization arguments");
    orvane_mesh_palette_state s{};
    if (config->present) {
        s.present = 1;
        s.profile_id = config->profile_id;
        s.rules_word = config->rules_word;
        orvane_ambient_asset v;
        bind(*config, v);
        if (orvane_ambient_init(&s.ambient, &v, config->palette_block) != 1)
            return fail(message, message_size, profile, "initial palette is not enumerated");
        // The engine starts from the same palette block as in decoding, so the lookup finds the
        // table that enumerate put in first.
        const int at = variant_of(*config, s.ambient.palette);
        if (at < 0) return fail(message, message_size, profile, "initial palette is not enumerated");
        s.variant = uint32_t(at);
    }
    if (!orvane_mesh_palette_state_valid(config, &s)) return fail(message, message_size, profile, "invalid initial owner");
    *out = s;
    tova_message(message, message_size, "%s", "");
    return 1;
}

// For callers that have already passed this configuration through
// orvane_mesh_palette_config_valid; it isn't repeated here. out may be the same object as state,
// because the work is done on a copy. Failure leaves *out unchanged, and success doesn't touch
// message.
int orvane_mesh_palette_tick_validated_config(const orvane_mesh_palette_config* config,
                                              orvane_mesh_palette_state* out, const orvane_mesh_palette_state* state,
                                              const orvane_mesh_palette_tick_input* in, const int32_t* sine,
                                              size_t sine_length, char* message, size_t message_size) {
    (void)sine;  // the palette lanes read the sky's counters, not the table
    (void)sine_length;
    const uint32_t profile = config ? config->profile_id : 0;
    // The state check comes early in this condition because it also rejects a null state, which is
    // read right after.
    if (config == nullptr || out == nullptr || in == nullptr || !orvane_mesh_palette_state_valid(config, state) ||
        in->stage_before > 6 || in->stage_after > 6 || in->counter < 0 || in->counter > 128 || in->step_counter < 0 ||
        in->step_counter > 3 || in->frozen > 1 || in->skip_direct > 1)
        return fail(message, message_size, profile, "invalid tick arguments or owner");
    if (state->present == 0) {
        *out = *state;
        return 1;
    }
    orvane_mesh_palette_state next = *state;
    orvane_ambient_input input{};
    input.scene_clock = in->tick;
    input.progress = in->progress;
    input.leader_progress = in->viewing_progress;
    input.lap = in->viewing_lap;
    input.sky_phase = in->stage_before;
    input.sky_phase_after = in->stage_after;
    input.sky_elapsed = in->counter;
    input.sky_transition_counter = in->step_counter;
    input.frozen = in->frozen;
    input.skip_direct = in->skip_direct;
    orvane_ambient_asset v;
    bind(*config, v);
    static const char unrepresented[] = "unrepresented or invalid palette after tick";
    // Both calls work on the same copy with the same input, and the second runs only if the first
    // returned 1. The lookup waits for both, so variant names the palette at the end of the tick.
    if (orvane_ambient_tick(&next.ambient, &v, 0, &input) != 1 || orvane_ambient_tick(&next.ambient, &v, 1, &input) != 1)
        return fail(message, message_size, profile, unrepresented);
    const int at = variant_of(*config, next.ambient.palette);
    if (at < 0) return fail(message, message_size, profile, unrepresented);
    next.variant = uint32_t(at);
    if (!orvane_mesh_palette_state_valid(config, &next)) return fail(message, message_size, profile, unrepresented);
    *out = next;
    return 1;
}

// Validates the configuration on every call, including the engine's rule check, before doing the
// same tick.
int orvane_mesh_palette_tick(const orvane_mesh_palette_config* config, orvane_mesh_palette_state* out,
                             const orvane_mesh_palette_state* state, const orvane_mesh_palette_tick_input* input,
                             const int32_t* sine, size_t sine_length, char* message, size_t message_size) {
    if (!orvane_mesh_palette_config_valid(config))
        return fail(message, message_size, config ? config->profile_id : 0, "invalid tick arguments or owner");
    return orvane_mesh_palette_tick_validated_config(config, out, state, input, sine, sine_length, message,
                                                     message_size);
}

// The returned table lies inside the configuration and holds ORVANE_MESH_PALETTE_COLOURS entries;
// it is good for as long as that configuration is. The whole configuration is checked on each
// call, so fetch it once rather than per colour.
const uint16_t* orvane_mesh_palette_variant(const orvane_mesh_palette_config* config, uint32_t index) {
    if (!orvane_mesh_palette_config_valid(config) || config->present == 0 || index >= config->variant_count)
        return nullptr;
    return config->variants[index];
}

// The plane pointer leads into the decoded payload and covers the row's plane_size bytes. Neither
// output is written when this returns 0.
int orvane_mesh_palette_binding(const orvane_mesh_palette_config* config, uint32_t index,
                                orvane_mesh_palette_binding_row* out_row, const uint8_t** out_plane) {
    if (out_row == nullptr || out_plane == nullptr || !orvane_mesh_palette_config_valid(config) ||
        config->present == 0 || index >= config->binding_count)
        return 0;
    *out_row = config->bindings[index];
    *out_plane = config->planes + config->bindings[index].plane_offset;
    return 1;
}

// Continues a running hash h, so palettes can be chained with other state; an absent state adds
// nothing and returns h as it came. The order and byte widths below define the value, and changing
// either changes every checksum.
uint64_t orvane_mesh_palette_hash(const orvane_mesh_palette_state* state, uint64_t h) {
    if (state == nullptr || state->present == 0) return h;
    auto feed = [&h](uint64_t value, unsigned bytes) { h = tova_fnv1a64_le(h, value, bytes); };
    const orvane_ambient_state& a = state->ambient;
    h = tova_fnv1a64_update(h, "MPA1", 4);
    feed(state->present, 4);
    feed(state->profile_id, 4);
    feed(state->rules_word, 4);
    feed(state->variant, 4);
    feed(a.initialized, 1);
    feed(a.in_priority_pass, 1);
    feed(a.next_order, 4);
    feed(a.tick_count, 4);
    for (const orvane_ambient_slot& s : a.slots) {
        feed(s.lane, 2);
        feed(s.frame, 2);
        feed(s.timer, 4);
        feed(s.order, 4);
        feed(uint32_t(s.counter), 4);
        feed(s.active, 1);
        feed(s.spawned_in_pass, 1);
        feed(s.started, 1);
        feed(s.phase, 1);
    }
    // The two halves are interleaved: colours 0, 64, 1, 65 and so on up to 63, 127.
    for (uint32_t k = 0; k < 64; ++k) {
        feed(a.palette[k], 2);
        feed(a.palette[k + 64], 2);
    }
    // Each of the second 128 colours is followed by one dirty flag, so colour 128 is paired with
    // flag 0.
    for (uint32_t n = 0; n < 128; ++n) {
        feed(a.palette[128 + n], 2);
        feed(a.palette_dirty[n], 1);
    }
    feed(a.tile_patch_count, 1);
    feed(a.palette_valid, 1);
    for (uint16_t w : a.tile_patches) feed(w, 2);
    return h;
}

// 0 marks an invalid pair. A valid absent pair returns TOVA_FNV1A64_OFFSET, since nothing is fed
// to the hash.
uint64_t orvane_mesh_palette_checksum(const orvane_mesh_palette_config* config,
                                      const orvane_mesh_palette_state* state) {
    if (!orvane_mesh_palette_valid(config, state)) return 0;
    return orvane_mesh_palette_hash(state, TOVA_FNV1A64_OFFSET);
}
