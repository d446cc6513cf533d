// Feeds arbitrary bytes to the race opener as one of the course sections that it reads itself:
// the first byte picks the section (race rules, route, world, collision, item boxes, coins,
// start grid or default records), the second its version; the rest is the payload. Every other
// section comes from the full synthetic course, so the opener runs all the way through.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/race_opener.h"
#include "support/synthetic_course.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<synthetic_course_pack> pack = synthetic_course_pack_make(synthetic_course_full_spec());
    static const std::vector<orvane_asset_pack_section> base = [] {
        std::vector<orvane_asset_pack_section> sections(pack->view.section_count);
        for (uint32_t i = 0; i < pack->view.section_count; ++i) orvane_asset_pack_section_at(&pack->view, i, &sections[i]);
        return sections;
    }();
    static const std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    static const std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    if (size < 2) return 0;

    constexpr uint32_t kKinds[] = {3, 4, 5, 14, 25, 27, 34, 93};
    const uint32_t kind = kKinds[data[0] % 8];
    // An exact-size copy, so that any read past the payload is caught.
    const std::vector<uint8_t> payload(data + 2, data + size);
    std::vector<orvane_asset_pack_section> sections = base;
    for (orvane_asset_pack_section& s : sections) {
        if (s.kind != kind || s.content_id != 1) continue;
        s.version = data[1] % 6;
        s.data = payload.empty() ? nullptr : payload.data();
        s.size = payload.size();
    }
    orvane_asset_pack view = pack->view;
    view.bytes = nullptr;
    view.size = 0;
    view.sections = sections.data();
    view.section_count = static_cast<uint32_t>(sections.size());
    orvane_recovered_pack_open_race(&view, &pack->selection, race.get(), rules.get());
    return 0;
}
