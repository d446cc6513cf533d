/*
 * Groups placements by kind, writes each group as one rules section of a small pack, and has the
 * loader read that pack back into the returned arrays.
 */
#include "support/hazard_families.h"

#include <map>

hazard_families build_hazard_families(const std::vector<hazard_placement>& placements) {
    // Sections come out in ascending kind; rows of one kind keep their input order.
    std::map<uint32_t, std::vector<actor_row_spec>> rows;
    for (const hazard_placement& p : placements) {
        actor_row_spec row;
        row.x = static_cast<uint32_t>(p.x_q16);
        row.y = static_cast<uint32_t>(p.y_q16);
        row.variant = p.code;
        row.parameter = p.checkpoint;
        row.object_index = p.order;
        rows[p.kind].push_back(row);
    }
    std::vector<raw_pack_entry> entries;
    for (auto& [kind, family_rows] : rows) {
        actor_rules_spec spec;
        spec.rows = family_rows;
        entries.push_back(course_test_entry(kind, HAZARD_FAMILIES_COURSE, 1, actor_rules_payload(kind, spec)));
    }
    hazard_families out;
    course_test_pack pack;
    course_test_pack_open(entries, &pack);
    // Status stays -1 here, as the loader has not run.
    if (pack.status != 0) return out;
    out.status = orvane_course_actors_load(&pack.view, HAZARD_FAMILIES_COURSE, out.actors.get(), &out.lists);
    return out;
}
