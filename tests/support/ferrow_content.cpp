#include "support/ferrow_content.h"

#include <array>

#include "support/ferrow_course.h"
#include "support/kestin_files.h"

namespace {

using triangle = std::array<std::array<int32_t, 3>, 3>;

const std::vector<triangle> diamond = {{{{-2048, 0, 0}, {2048, 0, 0}, {0, 2048, 0}}},
                                       {{{-2048, 0, 0}, {0, -2048, 0}, {2048, 0, 0}}}};

void add(std::vector<ferrow_file>& files, const ferrow_item_options& o, const std::string& model) {
    if (model == o.missing) return;
    const auto slash = model.rfind('/');
    files.push_back({model + ".vqmdl", ferrow_object_model(model.substr(slash == std::string::npos ? 0 : slash + 1), diamond)});
}

}  // namespace

std::vector<ferrow_file> ferrow_item_files(const ferrow_item_options& o) {
    std::vector<ferrow_file> race, kart, mapobj;
    for (const char* m : {"Item/it_vessk_g", "Item/it_vessk_r", "Item/vessk_w", "Item/it_banana", "Item/it_star",
                          "Item/it_gholla", "Item/it_f_box", "Item/it_bomb", "Item/it_squibb",
                          "effect/bombcore/bombcore", "Item/squib_tintel", "Item/it_vessk_w", "Item/it_zappel",
                          "Item/it_zappel_p", "Item/it_thunder", "Item/it_ramshot"})
        add(race, o, m);
    add(kart, o, "character/common/RamshotItem");
    add(mapobj, o, "itembox");
    add(mapobj, o, "itembox_hahen");
    if (o.animated_box)
        mapobj.push_back({"itembox.vqjnt", kestin_animation_file("BCA0", "JNT0", {{"idle", kestin_joint_body({}, {}, {}, 2)}})});
    return {{"data/MainRace.carc", ferrow_qobx(race)},
            {"data/KartModelMainA.carc", ferrow_qobx(kart)},
            {"data/Main/MapObj.carc", ferrow_qobx(mapobj)}};
}
