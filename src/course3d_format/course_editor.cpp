/*
 * Keeps an editable course as an ordered list of pieces with undo history, and converts it to a
 * binary pack and back. Put and delete change the current snapshot and then record it, so the
 * history entry at history_position equals current between edits; undo moves that position.
 * Packing reads the current snapshot, fills one buffer per table, lays them out behind headers,
 * adds hashes and reopens the result as a check. Unpacking rebuilds pieces from the properties
 * stored beside the geometry, not from triangles. List order matters: gates are numbered by it.
 * course_editor_new must run before the other editing calls.
 */
#include "course3d_format/course_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/message.h"
#include "base/payload_bytes.h"
#include "base/sha.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/editor_templates.h"
#include "pack/asset_pack_kind.h"

namespace {

bool same_piece(const course_editor_piece& a, const course_editor_piece& b) {
    return a.x == b.x && a.y == b.y && a.height == b.height && a.kind == b.kind && a.rotation == b.rotation;
}

// Compares the pieces below count and ignores leftover slots, so stale data past the end cannot
// make two equal documents differ.
bool same_snapshot(const course_editor_snapshot& a, const course_editor_snapshot& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (!same_piece(a.pieces[i], b.pieces[i])) return false;
    return true;
}

// Call this after current has been changed. It stores the new state, not the old one, so undo can
// step back to the entry before it.
void record(course_editor* d) {
    // A full history drops its oldest entry: the others move down one slot and the position steps
    // back, so the increment below lands on the last slot again.
    if (d->history_position == COURSE_EDITOR_HISTORY - 1) {
        std::memmove(&d->history[0], &d->history[1], sizeof(course_editor_snapshot) * (COURSE_EDITOR_HISTORY - 1));
        --d->history_position;
    }
    ++d->history_position;
    d->history[d->history_position] = d->current;
    // Cutting the length here discards the redo entries. With 5 entries and position 2, a new edit
    // goes to slot 3 and the length becomes 4.
    d->history_length = d->history_position + 1;
}

}  // namespace

void course_editor_new(course_editor* d) {
    std::memset(d, 0, sizeof *d);
    course_editor_snapshot& s = d->current;
    // Five by five road tiles, 8 apart to match the 8 m tile that the packer draws, so they join
    // without gaps. They take indices 0 to 24.
    for (int32_t y = -16; y <= 16; y += 8)
        for (int32_t x = -16; x <= 16; x += 8) s.pieces[s.count++] = {x, y, 0, COURSE_EDITOR_ROAD, 0};
    // The gates follow in driving order, because the packer numbers them by list position.
    // Rotation 0 faces -y, 3 faces -x and 2 faces +y, which gives a loop down one side and up the
    // other. The respawn comes after the four gates and is therefore tied to the last one.
    s.pieces[s.count++] = {8, 12, 0, COURSE_EDITOR_START_GRID, 0};
    s.pieces[s.count++] = {8, 8, 0, COURSE_EDITOR_GATE, 0};
    s.pieces[s.count++] = {8, -8, 0, COURSE_EDITOR_GATE, 0};
    s.pieces[s.count++] = {-8, -8, 0, COURSE_EDITOR_GATE, 3};
    s.pieces[s.count++] = {-8, 8, 0, COURSE_EDITOR_GATE, 2};
    s.pieces[s.count++] = {8, 12, 0, COURSE_EDITOR_RESPAWN, 0};
    d->history[0] = s;
    d->history_length = 1;
    d->history_position = 0;
    // The memset left 0 here, which would mean that piece 0 is selected; -1 stands for no
    // selection.
    d->selected = -1;
}

int course_editor_valid(const course_editor_snapshot* s) {
    if (!s || s->count > COURSE_EDITOR_MAX_PIECES) return 0;
    for (uint32_t i = 0; i < s->count; ++i) {
        const course_editor_piece& p = s->pieces[i];
        // Positions lie on a 4 m grid, heights are whole metres without a grid. The remainder of a
        // negative number is negative or zero in C++, so comparing with 0 also works below zero:
        // -6 % 4 is -2 and is refused. The small ranges also keep the later multiplication by
        // 65536 well inside 32 bits.
        if (p.x < -400 || p.x > 400 || p.x % 4 != 0 || p.y < -400 || p.y > 400 || p.y % 4 != 0 || p.height < -32 ||
            p.height > 64 || p.kind > 8 || p.rotation > 3)
            return 0;
    }
    return 1;
}

const char* course_editor_kind_name(uint32_t kind) {
    static const char* const names[] = {"Road", "Wall", "Ramp", "Boost pad", "Item box",
                                        "Start grid", "Gate", "Respawn", "Decoration"};
    return kind < 9 ? names[kind] : "Unknown";
}

// Appends the piece when nothing is selected, otherwise replaces the selected one in its slot. The
// edit is made on a copy and checked as a whole, so a refusal leaves the document and its history
// untouched. The selection stays as it was.
int course_editor_put(course_editor* d, const course_editor_piece* piece) {
    if (!d || !piece) return 0;
    course_editor_snapshot copy = d->current;
    // Refuses an exact duplicate of another piece. Pieces that share a place but differ in kind or
    // rotation are allowed, such as a gate on a road tile. The selected slot is skipped because it
    // is about to be overwritten.
    for (uint32_t i = 0; i < copy.count; ++i)
        if (static_cast<int32_t>(i) != d->selected && same_piece(copy.pieces[i], *piece)) return 0;
    if (d->selected < 0) {
        if (copy.count >= COURSE_EDITOR_MAX_PIECES) return 0;
        copy.pieces[copy.count++] = *piece;
    } else {
        if (static_cast<uint32_t>(d->selected) >= copy.count) return 0;
        copy.pieces[d->selected] = *piece;
    }
    // Replacing a piece with an identical one returns 0 here, so it adds no empty undo step.
    if (!course_editor_valid(&copy) || same_snapshot(copy, d->current)) return 0;
    d->current = copy;
    record(d);
    return 1;
}

int course_editor_delete(course_editor* d) {
    if (!d || d->selected < 0 || static_cast<uint32_t>(d->selected) >= d->current.count) return 0;
    course_editor_snapshot& s = d->current;
    // Shifts the later pieces down instead of moving the last one into the hole, because the order
    // of the remaining gates decides the lap.
    for (uint32_t i = static_cast<uint32_t>(d->selected); i + 1 < s.count; ++i) s.pieces[i] = s.pieces[i + 1];
    --s.count;
    s.pieces[s.count] = {};
    d->selected = -1;
    record(d);
    return 1;
}

// A nonzero redo steps forward, zero steps back. Returns 0 at either end of the history without
// changing anything.
int course_editor_undo(course_editor* d, int redo) {
    if (!d) return 0;
    if (redo) {
        if (d->history_position + 1 >= d->history_length) return 0;
        ++d->history_position;
    } else {
        if (d->history_position == 0) return 0;
        --d->history_position;
    }
    d->current = d->history[d->history_position];
    // An index chosen in one snapshot may name a different piece, or none, in another, so the
    // selection is dropped.
    d->selected = -1;
    return 1;
}

// Returns the last matching piece in the list, or -1, so a piece appended later wins over the road
// below it. In the starting course, picking (8, 8, 0) matches road 18 and then gate 26, and gives
// 26. The height must match exactly.
int32_t course_editor_pick(const course_editor* d, int32_t x, int32_t y, int32_t height) {
    if (!d) return -1;
    int32_t found = -1;
    for (uint32_t i = 0; i < d->current.count && i < COURSE_EDITOR_MAX_PIECES; ++i) {
        const course_editor_piece& p = d->current.pieces[i];
        // Widening to 64 bits keeps the difference from overflowing for far-off x or y. A reach of
        // 3 stays short of the next 4 m grid step when the given point is itself on the grid.
        if (std::abs(int64_t{p.x} - x) <= 3 && std::abs(int64_t{p.y} - y) <= 3 && p.height == height)
            found = static_cast<int32_t>(i);
    }
    return found;
}

namespace {

// Bytes reserved per table. A wall is the heaviest piece: 5 faces of 4 vertices at 32 bytes take
// 640 bytes of VERT. The piece cap, the vertices per piece and this size must therefore be changed
// together.
constexpr size_t table_capacity = 128 * 1024;
constexpr uint32_t none = 0xFFFFFFFFu;

struct free_deleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// One table under construction, in a fixed working buffer.
struct table_buffer {
    std::unique_ptr<uint8_t, free_deleter> data;
    size_t size = 0;
    uint32_t stride = 0;

    // Appends at size without growing the buffer, so the caller must keep the total within
    // table_capacity.
    void word(uint32_t v) {
        orvane_put_le32(data.get() + size, v);
        size += 4;
    }
    void words(std::initializer_list<uint32_t> vs) {
        for (uint32_t v : vs) word(v);
    }
    void bytes(const void* p, size_t n) {
        std::memcpy(data.get() + size, p, n);
        size += n;
    }
    uint32_t rows() const { return static_cast<uint32_t>(stride == 1 ? size : size / stride); }
};

// The order is shared with table_tags and table_strides, and the packer also compares indices with
// ITEM when it writes the directory. A new table needs its place in all three lists.
enum table_index : uint32_t { STRS,
                              META,
                              VERT,
                              TRIS,
                              MATS,
                              COLV,
                              COLT,
                              SURF,
                              CPNT,
                              CPED,
                              RTHD,
                              RTND,
                              RTED,
                              GRID,
                              ITEM,
                              RESP,
                              PROP,
                              TABLES };
constexpr char table_tags[TABLES][5] = {"STRS", "META", "VERT", "TRIS", "MATS", "COLV", "COLT", "SURF", "CPNT",
                                        "CPED", "RTHD", "RTND", "RTED", "GRID", "ITEM", "RESP", "PROP"};
// Row sizes in bytes. They must equal what the writer appends per row, since rows() divides by
// them: a CPNT row is 16 words, hence 64. STRS has stride 1, so its row count is its byte count.
constexpr uint32_t table_strides[TABLES] = {1, 128, 32, 16, 48, 12, 32, 48, 64, 4, 32, 32, 4, 32, 32, 48, 32};

constexpr uint32_t material_colours[9] = {0x627B8AFF, 0xE8AD63FF, 0x7BA8BDFF, 0xF5CC43FF, 0x68DCF3FF,
                                          0xF4F4F4FF, 0xF080A0FF, 0x6ED7A5FF, 0xB8A3E0FF};
// (z, w) of the Q30 rotation quaternion per quarter turn.
constexpr int32_t turn_quaternion[4][2] = {
    {0, 0x40000000}, {0x2D413CCD, 0x2D413CCD}, {0x40000000, 0}, {0x2D413CCD, -0x2D413CCD}};

struct corner {
    int32_t x, y, z;
};

// Turns a vector counterclockwise by quarter turns, (x, y) to (-y, x), so (4, -4) becomes (4, 4).
// It just swaps and negates, which keeps it exact for metres and Q30 values alike. The old y is
// needed after y is overwritten, hence nx.
void turn(int32_t& x, int32_t& y, uint32_t rotation) {
    for (uint32_t r = 0; r < rotation; ++r) {
        const int32_t nx = -y;
        y = x;
        x = nx;
    }
}

// Whole metres to 16.16 fixed point; negatives become two's complement, so -8 gives 0xFFF80000.
// Unpacking shifts right by 16 to undo this.
uint32_t q16(int32_t metres) { return static_cast<uint32_t>(metres * 65536); }

int32_t q30_round(double v) { return static_cast<int32_t>(std::llround(v * 1073741824.0)); }

struct writer {
    table_buffer t[TABLES];

    // Returns the byte offset of the string within STRS, which table rows store in place of the
    // text. The terminating zero is stored too.
    uint32_t add_string(const char* s) {
        const uint32_t at = static_cast<uint32_t>(t[STRS].size);
        t[STRS].bytes(s, std::strlen(s) + 1);
        return at;
    }

    // Adds one four-cornered face as two triangles, with the corners turned by the piece's
    // rotation and moved to its position. The corners must lie in one plane and run
    // counterclockwise seen from outside, because one normal, taken from the first three, serves
    // the whole face.
    void face(const course_editor_piece& p, const corner (&c)[4], bool collides) {
        int32_t pos[4][3];
        double metres[4][3];
        for (int i = 0; i < 4; ++i) {
            int32_t x = c[i].x, y = c[i].y;
            turn(x, y, p.rotation);
            const int32_t m[3] = {p.x + x, p.y + y, p.height + c[i].z};
            for (int k = 0; k < 3; ++k) {
                pos[i][k] = m[k] * 65536;
                metres[i][k] = m[k];
            }
        }
        // The cross product of the two edges gives the normal. For a flat tile, (8, 0, 0) and (8,
        // 8, 0) give (0, 0, 64), which scales to straight up. Three corners on one line would make
        // len zero, so a face needs real area.
        const double e1[3] = {metres[1][0] - metres[0][0], metres[1][1] - metres[0][1], metres[1][2] - metres[0][2]};
        const double e2[3] = {metres[2][0] - metres[0][0], metres[2][1] - metres[0][1], metres[2][2] - metres[0][2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Taken before the vertices are added, so it is the row of this face's first corner. Faces
        // do not share vertices, which lets each keep its own flat normal.
        const uint32_t base = t[VERT].rows();
        for (int i = 0; i < 4; ++i)
            t[VERT].words({static_cast<uint32_t>(pos[i][0]), static_cast<uint32_t>(pos[i][1]),
                           static_cast<uint32_t>(pos[i][2]), static_cast<uint32_t>(q30_round(n[0] / len)),
                           static_cast<uint32_t>(q30_round(n[1] / len)), static_cast<uint32_t>(q30_round(n[2] / len)), 0,
                           0});
        t[TRIS].words({base, base + 1, base + 2, p.kind});
        t[TRIS].words({base, base + 2, base + 3, p.kind});
        if (!collides) return;
        // Collision vertices are numbered on their own: a decoration adds rows to VERT but none to
        // COLV, so base cannot be reused here.
        const uint32_t cbase = t[COLV].rows();
        for (int i = 0; i < 4; ++i)
            t[COLV].words({static_cast<uint32_t>(pos[i][0]), static_cast<uint32_t>(pos[i][1]),
                           static_cast<uint32_t>(pos[i][2])});
        t[COLT].words({cbase, cbase + 1, cbase + 2, p.kind, 0, none, none, none});
        t[COLT].words({cbase, cbase + 2, cbase + 3, p.kind, 0, none, none, none});
    }

    // A box 2h wide, 2 m thick and 3 m high, standing on the piece's height. It has a top and four
    // sides but no bottom. With h = 4 it is as long as a road tile.
    void box(const course_editor_piece& p, int32_t h, bool collides) {
        const corner faces[5][4] = {
            {{-h, -1, 3}, {h, -1, 3}, {h, 1, 3}, {-h, 1, 3}},
            {{-h, -1, 0}, {h, -1, 0}, {h, -1, 3}, {-h, -1, 3}},
            {{h, -1, 0}, {h, 1, 0}, {h, 1, 3}, {h, -1, 3}},
            {{h, 1, 0}, {-h, 1, 0}, {-h, 1, 3}, {h, 1, 3}},
            {{-h, 1, 0}, {-h, -1, 0}, {-h, -1, 3}, {-h, 1, 3}},
        };
        for (const auto& f : faces) face(p, f, collides);
    }
};

void sha_into(const uint8_t* const* parts, const uint64_t* lengths, size_t count, uint8_t out[32]) {
    orvane_asset_pack_sha256(parts, lengths, count, out);
}

}  // namespace

// On success the caller owns *out_pack, which comes from calloc and so is released with free. A
// bad name, null output pointers and failed allocations return 0 without a message; the remaining
// refusals go through the message buffer.
int course_editor_pack(const course_editor* d, uint32_t course_id, const char* name, uint8_t** out_pack,
                       size_t* out_size, char* message, size_t message_size) {
    // Cleared first, so that every refusal, also the silent ones, leaves null and 0.
    if (out_pack) *out_pack = nullptr;
    if (out_size) *out_size = 0;
    if (!name || name[0] == 0 || std::strlen(name) > 80 || !out_pack || !out_size) return 0;
    if (!d || !course_editor_valid(&d->current) || course_id == 0 || course_id == none) {
        tova_message(message, message_size, "Invalid editor document");
        return 0;
    }
    const course_editor_snapshot& s = d->current;
    uint32_t starts = 0, gates = 0, roads = 0;
    for (uint32_t i = 0; i < s.count; ++i) {
        starts += s.pieces[i].kind == COURSE_EDITOR_START_GRID;
        gates += s.pieces[i].kind == COURSE_EDITOR_GATE;
        roads += s.pieces[i].kind == COURSE_EDITOR_ROAD;
    }
    // Two gates are the least that form a lap of distinct checkpoints, and a nonzero gate count is
    // also needed for the modulo below.
    if (starts != 1 || gates < 2 || roads < 1) {
        tova_message(message, message_size, "Need one start, at least two gates and a road");
        return 0;
    }
    writer w;
    for (uint32_t i = 0; i < TABLES; ++i) {
        w.t[i].data.reset(static_cast<uint8_t*>(std::malloc(table_capacity)));
        if (!w.t[i].data) return 0;
        w.t[i].stride = table_strides[i];
    }
    // Fixed content.
    w.add_string(name);
    // The name was added just before this, so it sits at offset 0, and that 0 is META's first
    // word. No string may be added ahead of it.
    const uint32_t empty = w.add_string("");
    // Must stay 32 words to fill the 128-byte row. The property count is one item-rules row plus
    // two per piece, so the 31 starting pieces give 63; unpacking checks this same sum.
    w.t[META].words({0, empty, empty, 2, 3, course_id, 0, none, none, none, none, none, 0x365267FF, 0x365267FF, 0,
                     0x02000000, 0xB0B0B0FF, 0, 0, static_cast<uint32_t>(-0x40000000), 0xFFFFFFFF, 1845723, course_id, 0,
                     0, 2 * s.count + 1, 0, 0, 0, 0, 0, 0});
    // One material row per kind, in kind order, so the kind stored in a TRIS row is also the row
    // number here. The SURF rows below match the kind in COLT rows the same way.
    for (uint32_t k = 0; k < 9; ++k)
        w.t[MATS].words({none, none, none, none, material_colours[k], 0, 0, 0x10000, 0, 1, 0, 0});
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t type = k == COURSE_EDITOR_WALL ? 3 : k == COURSE_EDITOR_BOOST_PAD ? 4
                                                                                         : 0;
        const uint32_t word6 = k == COURSE_EDITOR_BOOST_PAD ? 0x30000 : 0;
        w.t[SURF].words({type, 0, 0x10000, 0x10000, 0, 0, word6, 0, 0x10000, 0, 0, 0});
    }
    w.t[RTHD].words({0, 0, gates, 0, 1, 0, 0, 0});
    w.t[PROP].words({w.add_string("tova:item-rules"), 4, ORVANE_KIND_ITEM_ODDS_AND_RULES_3D, course_id, 0, 0, 0, 0});

    // Number of gates met so far, thus the number of the next one. Gates and respawns below depend
    // on it, so the pieces must be visited in list order.
    uint32_t gate = 0;
    for (uint32_t n = 0; n < s.count; ++n) {
        const course_editor_piece& p = s.pieces[n];
        char key[32];
        std::snprintf(key, sizeof key, "editor:position:%u", n);
        // The three coordinates land in the property so that unpacking finds x in the low half of
        // value, y in the high half and z in extra. Property type 7 is what it expects there.
        w.t[PROP].words({w.add_string(key), 7, q16(p.x), q16(p.y), q16(p.height), 0, 0, 0});
        std::snprintf(key, sizeof key, "editor:piece:%u", n);
        // Kind and rotation share one integer: kind 6 with rotation 3 gives 27, and unpacking gets
        // them back as 27 / 4 and 27 % 4. This works because rotation stays below 4.
        w.t[PROP].words({w.add_string(key), 0, p.kind * 4 + p.rotation, 0, 0, 0, 0, 0});
        const uint32_t position[3] = {q16(p.x), q16(p.y), q16(p.height)};
        // Sine and cosine of half the turn about z, in Q30. A half turn has z = 1 and w = 0.
        const uint32_t qz = static_cast<uint32_t>(turn_quaternion[p.rotation][0]);
        const uint32_t qw = static_cast<uint32_t>(turn_quaternion[p.rotation][1]);
        static constexpr corner flat[4] = {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}};
        // The high edge lies at -y, the way a gate of rotation 0 faces. So an unrotated ramp
        // climbs 4 m over its 8 m length along that direction.
        static constexpr corner ramp[4] = {{-4, -4, 4}, {4, -4, 4}, {4, 4, 0}, {-4, 4, 0}};
        switch (p.kind) {
            case COURSE_EDITOR_ROAD: {
                // A ramp or boost pad at the same place and height supplies the surface, so the
                // road adds no second drawn and colliding face there. Rotation plays no part in
                // the test. The road's properties are already written above, so unpacking still
                // restores it.
                bool covered = false;
                for (uint32_t j = 0; j < s.count; ++j) {
                    const course_editor_piece& o = s.pieces[j];
                    covered |= (o.kind == COURSE_EDITOR_RAMP || o.kind == COURSE_EDITOR_BOOST_PAD) && o.x == p.x &&
                               o.y == p.y && o.height == p.height;
                }
                if (!covered) w.face(p, flat, true);
                break;
            }
            case COURSE_EDITOR_RAMP: w.face(p, ramp, true); break;
            case COURSE_EDITOR_BOOST_PAD: w.face(p, flat, true); break;
            case COURSE_EDITOR_WALL: w.box(p, 4, true); break;
            case COURSE_EDITOR_DECORATION: w.box(p, 1, false); break;
            case COURSE_EDITOR_ITEM_BOX:
                // A quarter turn is 0x4000 here, so a full turn would be 0x10000.
                w.t[ITEM].words({position[0], position[1], position[2], 0x20000, p.rotation * 0x4000, 180, 0, 0});
                break;
            case COURSE_EDITOR_START_GRID:
                w.t[GRID].words({position[0], position[1], position[2], 0, 0, qz, qw, 0});
                break;
            case COURSE_EDITOR_GATE: {
                // Two perpendicular Q30 unit vectors for the gate: its facing direction, and the
                // axis across it. With rotation 3 they become (-1, 0) and (0, -1).
                int32_t nx = 0, ny = -0x40000000, ax = 0x40000000, ay = 0;
                turn(nx, ny, p.rotation);
                turn(ax, ay, p.rotation);
                w.t[CPNT].words({position[0], position[1], position[2], static_cast<uint32_t>(nx),
                                 static_cast<uint32_t>(ny), 0, static_cast<uint32_t>(ax), static_cast<uint32_t>(ay), 0,
                                 0x60000, 0x60000, gate, gate, gate, 1, gate == 0 ? 5u : 4u});
                // Links each gate to its successor and the last back to the first: with 4 gates
                // the links are 1, 2, 3, 0. RTED gets the same ring for the RTND nodes.
                w.t[CPED].word((gate + 1) % gates);
                w.t[RTND].words({position[0], position[1], position[2], 0x20000, 0x40000, gate, 1, 0});
                w.t[RTED].word((gate + 1) % gates);
                ++gate;
                break;
            }
            case COURSE_EDITOR_RESPAWN:
                // Ties the respawn to the nearest gate before it in the list, or to gate 0 if none
                // came first. Moving a respawn in the list therefore changes its gate.
                w.t[RESP].words({position[0], position[1], position[2], 0, 0, qz, qw, gate == 0 ? 0 : gate - 1,
                                 0x40000, 0, none, 0});
                break;
            default: break;
        }
    }

    // The C3D1 section: header, directory, then the tables each padded to 4 bytes.
    size_t course_size = 64 + 20 * TABLES;
    // Offsets count from the start of the C3D1 section, not of the file. With 17 tables the first
    // is 64 + 20 * 17 = 404.
    uint32_t offsets[TABLES];
    for (uint32_t i = 0; i < TABLES; ++i) {
        offsets[i] = static_cast<uint32_t>(course_size);
        course_size += (w.t[i].size + 3) & ~size_t{3};
    }
    // 272 is the 112-byte pack header plus four directory entries of 40 bytes. The section after
    // the course starts on a multiple of 8.
    const size_t catalog_at = (272 + course_size + 7) & ~size_t{7};
    // The physics section follows the 40-byte catalogue row, and the gap to 928 leaves it 888
    // bytes. ORVANE_KPH1_SIZE has to fit in that.
    const size_t physics_at = catalog_at + 40, items_at = catalog_at + 928;
    const size_t file_size = items_at + ORVANE_MIR1_SIZE;
    // Zeroed memory matters: padding and header fields that are not written below count as zero,
    // and they enter the hashes.
    std::unique_ptr<uint8_t, free_deleter> file(static_cast<uint8_t*>(std::calloc(file_size, 1)));
    if (!file) return 0;
    uint8_t* f = file.get();
    uint8_t* c = f + 272;
    std::memcpy(c, "C3D1", 4);
    orvane_put_le32(c + 4, 1);
    orvane_put_le32(c + 8, static_cast<uint32_t>(course_size));
    orvane_put_le32(c + 12, course_id);
    orvane_put_le32(c + 20, 64);
    orvane_put_le32(c + 24, TABLES);
    for (uint32_t i = 0; i < TABLES; ++i) {
        uint8_t* e = c + 64 + 20 * i;
        std::memcpy(e, table_tags[i], 4);
        orvane_put_le32(e + 4, offsets[i]);
        orvane_put_le32(e + 8, w.t[i].rows());
        orvane_put_le32(e + 12, table_strides[i]);
        // GRID and the tables before it get 1; ITEM, RESP and PROP get 0. Reordering table_index
        // changes which tables are marked.
        orvane_put_le32(e + 16, i < ITEM ? 1 : 0);
        // A course without item boxes or respawns leaves those tables empty, and there is nothing
        // to copy.
        if (w.t[i].size) std::memcpy(c + offsets[i], w.t[i].data.get(), w.t[i].size);
    }
    uint8_t* cat = f + catalog_at;
    std::memcpy(cat, "C3C1", 4);
    const uint32_t catalog_words[9] = {1, 1, 24, course_id, course_id, 0, 2, 0, 0};
    for (uint32_t k = 0; k < 9; ++k) orvane_put_le32(cat + 4 + 4 * k, catalog_words[k]);
    uint8_t* kph = f + physics_at;
    std::memcpy(kph, "KPH1", 4);
    orvane_put_le32(kph + 4, 2);
    orvane_put_le32(kph + 8, ORVANE_KPH1_SIZE);
    orvane_put_le32(kph + 12, course_id);
    // Words 0 to 3 are the tag, version, size and id written above, so the template starts at word
    // 4. The MIR1 section below is filled the same way.
    for (uint32_t k = 4; k < ORVANE_EDITOR_PHYSICS_WORDS; ++k)
        orvane_put_le32(kph + 4 * k, static_cast<uint32_t>(editor_physics_tail[k - 4]));
    uint8_t* mir = f + items_at;
    std::memcpy(mir, "MIR1", 4);
    orvane_put_le32(mir + 4, 1);
    orvane_put_le32(mir + 8, ORVANE_MIR1_SIZE);
    orvane_put_le32(mir + 12, course_id);
    for (uint32_t k = 4; k < ORVANE_EDITOR_ITEMS_WORDS; ++k)
        orvane_put_le32(mir + 4 * k, static_cast<uint32_t>(editor_items_tail[k - 4]));

    // Pack header and directory.
    std::memcpy(f, "TOVAPACK", 8);
    orvane_put_le16(f + 8, 1);
    orvane_put_le16(f + 10, 112);
    orvane_put_le32(f + 12, 0x12345678);
    orvane_put_le32(f + 16, static_cast<uint32_t>(file_size));
    orvane_put_le32(f + 24, 4);
    orvane_put_le32(f + 28, 40);
    orvane_put_le32(f + 32, 112);
    const struct {
        uint32_t kind, version;
        size_t offset, size;
    } sections[4] = {{ORVANE_KIND_COURSE_MODEL_3D, 1, 272, course_size},
                     {ORVANE_KIND_COURSE_CATALOGUE_ROW_3D, 1, catalog_at, 40},
                     {ORVANE_KIND_KART_PHYSICS_PROFILE, 2, physics_at, ORVANE_KPH1_SIZE},
                     {ORVANE_KIND_ITEM_ODDS_AND_RULES_3D, 1, items_at, ORVANE_MIR1_SIZE}};
    const uint8_t* parts[8];
    uint64_t lengths[8];
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* e = f + 112 + 40 * i;
        orvane_put_le32(e, sections[i].kind);
        orvane_put_le32(e + 4, course_id);
        orvane_put_le32(e + 8, sections[i].version);
        orvane_put_le32(e + 12, 3);
        orvane_put_le32(e + 16, static_cast<uint32_t>(sections[i].offset));
        orvane_put_le32(e + 24, static_cast<uint32_t>(sections[i].size));
        orvane_put_le32(e + 32, 1);
        // Each directory entry is hashed just ahead of its section's bytes, so the digest covers
        // kind, version, offset and size as well as the content.
        parts[2 * i] = e;
        lengths[2 * i] = 40;
        parts[2 * i + 1] = f + sections[i].offset;
        lengths[2 * i + 1] = sections[i].size;
    }
    sha_into(parts, lengths, 8, f + 72);
    // Must come last. It covers the whole file, including the digest just stored at 72, while its
    // own 32 bytes at 40 are still zero. A byte changed after this no longer matches the hash.
    tova_sha256(f, file_size, f + 40);

    // Runs the finished bytes through the readers before handing them out. If they refuse, file
    // still owns the buffer and frees it on return.
    orvane_asset_pack pack;
    orvane_course_3d course;
    if (orvane_asset_pack_open(f, file_size, &pack) != ORVANE_ASSET_PACK_OK) {
        tova_message(message, message_size, "Invalid editor document");
        return 0;
    }
    if (!orvane_course_3d_open(&pack, course_id, &course, message, message_size)) return 0;
    *out_pack = file.release();
    *out_size = file_size;
    return 1;
}

namespace {

// Each piece's position and piece properties, the last of each key as a key lookup finds it.
struct editor_keys {
    orvane_course_3d_property position[COURSE_EDITOR_MAX_PIECES];
    orvane_course_3d_property piece[COURSE_EDITOR_MAX_PIECES];
    bool has_position[COURSE_EDITOR_MAX_PIECES];
    bool has_piece[COURSE_EDITOR_MAX_PIECES];
};

// The piece number n of a key written as "<prefix>%u", or -1 (also for n past the piece cap).
int32_t editor_key_number(const char* key, const char* prefix, size_t prefix_length) {
    if (std::strncmp(key, prefix, prefix_length) != 0) return -1;
    const char* d = key + prefix_length;
    // Accepts just the form that %u prints: "0" and "7" pass, while an empty number and "07" do
    // not. That way two spellings cannot name the same piece.
    if (*d == '\0' || (d[0] == '0' && d[1] != '\0')) return -1;
    uint32_t n = 0;
    for (; *d != '\0'; ++d) {
        if (*d < '0' || *d > '9') return -1;
        n = n * 10 + static_cast<uint32_t>(*d - '0');
        // Checked after each digit, so n is below the cap before the next multiplication and a
        // long row of digits cannot wrap around to a small number.
        if (n >= COURSE_EDITOR_MAX_PIECES) return -1;
    }
    return static_cast<int32_t>(n);
}

// One pass over the meta span instead of a span walk per key. False when a key lookup in the
// span would fail for every key (an empty or out-of-table span, or any invalid property).
bool gather_editor_keys(const orvane_course_3d* course, const orvane_course_3d_meta_info& meta, editor_keys* out) {
    *out = {};
    if (meta.property_count == 0 || !course3d::span_within(course, "PROP", meta.property_first, meta.property_count))
        return false;
    static constexpr char position_key[] = "editor:position:";
    static constexpr char piece_key[] = "editor:piece:";
    const course3d::property_tables tables = course3d::property_tables_of(course);
    for (uint32_t i = 0; i < meta.property_count; ++i) {
        orvane_course_3d_property p;
        // One unreadable property fails the whole gathering, whichever key it has. The caller then
        // reads no pieces and refuses the document.
        if (!course3d::property_in(course, tables, meta.property_first + i, &p)) return false;
        int32_t n = editor_key_number(p.key, position_key, sizeof position_key - 1);
        if (n >= 0) {
            out->position[n] = p;
            out->has_position[n] = true;
        }
        n = editor_key_number(p.key, piece_key, sizeof piece_key - 1);
        if (n >= 0) {
            out->piece[n] = p;
            out->has_piece[n] = true;
        }
    }
    return true;
}

}  // namespace

// Opens the course for the length of this call and passes it on; a failed open skips the second
// step and leaves out unwritten.
int course_editor_unpack(const orvane_asset_pack* pack, uint32_t course_id, course_editor_snapshot* out,
                         char* message, size_t message_size) {
    orvane_course_3d course;
    return orvane_course_3d_open(pack, course_id, &course, message, message_size) &&
           course_editor_unpack_opened(&course, out, message, message_size);
}

// Rebuilds a snapshot from the stored properties and writes it to out once everything has passed,
// so a refusal leaves out as it was. A course that was not written by the editor normally lacks
// these keys and ends with a count of zero.
int course_editor_unpack_opened(const orvane_course_3d* course, course_editor_snapshot* out, char* message,
                                size_t message_size) {
    orvane_course_3d_meta_info meta;
    if (!orvane_course_3d_meta(course, &meta)) return 0;
    course_editor_snapshot s{};
    editor_keys keys;
    const bool span_ok = gather_editor_keys(course, meta, &keys);
    // Pieces 0, 1, ... while their position is there; past the cap the pieces stop.
    for (uint32_t n = 0; span_ok && n < COURSE_EDITOR_MAX_PIECES && keys.has_position[n]; ++n) {
        const orvane_course_3d_property& position = keys.position[n];
        const orvane_course_3d_property& piece = keys.piece[n];
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(position.value));
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(position.value >> 32));
        const int32_t z = static_cast<int32_t>(position.extra);
        // Coordinates must be whole metres: set bits in the low 16 would be lost by the shift
        // below. The piece value must not be negative, since it is split as an unsigned number.
        if (position.type != 7 || !keys.has_piece[n] || piece.type != 0 || orvane_course_3d_property_int(piece) < 0 ||
            (x & 0xFFFF) || (y & 0xFFFF) || (z & 0xFFFF)) {
            tova_message(message, message_size, "Not an editable Workshop document");
            return 0;
        }
        const uint32_t value = static_cast<uint32_t>(orvane_course_3d_property_int(piece));
        s.pieces[s.count++] = {x >> 16, y >> 16, z >> 16, value / 4, value % 4};
    }
    // The property count catches gaps and foreign properties. With 3 pieces there are 7; if
    // position 1 is missing, the loop stops at one piece, which calls for 3 properties while 6 are
    // present. The validity check then covers kind, range and grid, which the loop did not test.
    if (s.count == 0 || meta.property_count != 2 * s.count + 1 || !course_editor_valid(&s) || !out) {
        tova_message(message, message_size, "Not an editable Workshop document");
        return 0;
    }
    *out = s;
    return 1;
}
