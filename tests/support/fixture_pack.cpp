#include "support/fixture_pack.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "import/import_engine.h"
#include "pack/asset_pack_kind.h"
#include "support/ceremony_payloads.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/presentation_payloads.h"
#include "support/synthetic_course.h"
#include "support/synthetic_course_track.h"

namespace {

constexpr size_t kLoadLimit = size_t{64} << 20;

raw_pack_entry section(uint32_t kind, uint32_t content_id, uint32_t version, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

// Two builders writing the same section is a mistake in how this file combines them; the pack
// would not open, so say which section it is right away.
void add(std::vector<raw_pack_entry>& entries, raw_pack_entry e) {
    if (synthetic_course_find(entries, e.kind, e.content_id) != nullptr) {
        std::fprintf(stderr, "fixture pack: section %u/%u written twice\n", e.kind, e.content_id);
        std::abort();
    }
    entries.push_back(std::move(e));
}

void replace_or_add(std::vector<raw_pack_entry>& entries, raw_pack_entry e) {
    raw_pack_entry* same = synthetic_course_find(entries, e.kind, e.content_id);
    if (same != nullptr)
        *same = std::move(e);
    else
        entries.push_back(std::move(e));
}

// "IMP1" and the converter version, as the base-game import ends every pack.
std::vector<uint8_t> import_stamp_payload() {
    std::vector<uint8_t> p = {'I', 'M', 'P', '1', 0, 0, 0, 0};
    le_put32(p, 4, RI_CONVERTER_VERSION);
    return p;
}

}  // namespace

// How far before the finish line the last point of a zone-exit route stays (pixels).
constexpr int32_t kFinishApproach = 8;

synthetic_route_spec fixture_pack_gp_route(bool at_zone_exits) {
    synthetic_course_options options;
    options.route_at_zone_exits = at_zone_exits;
    std::vector<orvane_route_point> loop = synthetic_course_make(options)->route;
    // A Time Trial arms its finish line once a kart reaches the last point's segment. Past the
    // line, the last point would leave the kart starting between line and point to cross the
    // line unarmed and drive a whole extra circuit before its first lap begins (more input than
    // one ghost record holds), so it stays just before the line.
    if (at_zone_exits) loop.back().y = SYNTHETIC_COURSE_FINISH_Y + kFinishApproach;
    synthetic_route_spec route;
    route.routes = {loop, loop, loop};
    route.start_mask = 7;
    route.start_offsets = {loop[0], loop[1], loop[2]};
    return route;
}

std::vector<raw_pack_entry> fixture_pack_entries() {
    // The course with every optional race section: coins, grid, default records, sky, road and
    // ambient animation, track effects, shared rules, sound rules and course actors.
    synthetic_course_spec course = synthetic_course_full_spec();
    course.course_id = FIXTURE_PACK_COURSE_ID;
    course.course_kind = FIXTURE_PACK_COURSE_KIND;
    course.route = fixture_pack_gp_route();
    std::vector<raw_pack_entry> entries = synthetic_course_entries(course);

    // The characters as the driver group writes them (graphics id = motion id = character id,
    // "CAR3" sheets), each with the loop course's drivable motion tables instead of the driver
    // group's plain ones, so that every character can race.
    const raw_pack_entry* drivable = synthetic_course_find(entries, ORVANE_KIND_DRIVER_MOTION, course.motion_id);
    if (drivable == nullptr) std::abort();  // the course builder always writes it
    const raw_pack_entry motion = *drivable;
    for (raw_pack_entry& e : driver_group_entries()) {
        if (e.kind == ORVANE_KIND_DRIVER_MOTION) {
            e.version = motion.version;
            e.payload = motion.payload;
        }
        replace_or_add(entries, std::move(e));
    }

    add(entries, section(ORVANE_KIND_COURSE_REGISTRY, course.course_id, 1,
                         synthetic_course_row_payload(course.course_id, course.course_kind)));

    // The presentation sections the course does not already carry: its sky, scenery and road
    // (the same payload) come from the course builder, the character sheets from the driver group.
    presentation_pack_spec presentation;
    presentation.course_id = presentation.road_id = presentation.sky_id = presentation.minimap_id =
        course.course_id;
    presentation.hud_id = 1;
    presentation.graphics_ids.clear();
    presentation.with_sky = false;
    presentation.with_scenery = false;
    // Art for every actor family whose rules the course places (an art kind follows its rules kind).
    const std::vector<effect_actor_family>& families = effect_actor_families();
    for (uint32_t f = 0; f < families.size(); ++f)
        if (synthetic_course_find(entries, families[f].art_kind - 1, course.course_id) != nullptr)
            presentation.actor_art_families.push_back(f);
    for (raw_pack_entry& e : presentation_entries(presentation)) {
        if (e.kind == ORVANE_KIND_ROAD && e.content_id == course.course_id &&
            synthetic_course_find(entries, e.kind, e.content_id) != nullptr)
            continue;  // the ambient animation's road is already there
        add(entries, std::move(e));
    }

    add(entries, section(ORVANE_KIND_IMPORT_STAMP, 1, 1, import_stamp_payload()));
    // The award ceremony's art with a stage on course 1.
    entries.push_back(ceremony_pack_entry({.version = 4, .stage = FIXTURE_PACK_COURSE_ID}));

    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& a, const raw_pack_entry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.content_id < b.content_id;
    });
    return entries;
}

std::vector<uint8_t> fixture_pack_image() { return raw_pack_write(fixture_pack_entries()); }

int fixture_pack_write(const char* path) {
    const std::vector<uint8_t> image = fixture_pack_image();
    return orvane_atomic_write_tmp(path, image.data(), image.size());
}

const char* fixture_pack_path() {
    const char* path = std::getenv(FIXTURE_PACK_ENV);
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

std::unique_ptr<fixture_pack_file> fixture_pack_load(const char* path) {
    auto pack = std::make_unique<fixture_pack_file>();
    uint8_t* bytes = nullptr;
    size_t size = 0;
    pack->read_status = orvane_file_read_bounded(path, kLoadLimit, &bytes, &size);
    if (pack->read_status != ORVANE_FILE_READ_OK) return pack;
    pack->bytes.assign(bytes, bytes + size);
    std::free(bytes);
    pack->status = orvane_asset_pack_open(pack->bytes.data(), pack->bytes.size(), &pack->view);
    return pack;
}

std::unique_ptr<fixture_pack_file> fixture_pack_build() {
    auto pack = std::make_unique<fixture_pack_file>();
    pack->bytes = fixture_pack_image();
    pack->read_status = ORVANE_FILE_READ_OK;
    pack->status = orvane_asset_pack_open(pack->bytes.data(), pack->bytes.size(), &pack->view);
    return pack;
}
