// A frontend flow configured from menus.pack (TOVA_MENUS_PACK) as the game shell configures it:
// the grid and course sets from the pack, optionally three listed 3D drivers on a third driver
// page, the motion tables installed, settled on the title menu.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace menus_flow {

// Drivers 100..102, donors 1..3: a third driver page of drivers drawn through the shell's hooks.
constexpr uint32_t FIRST_3D_DRIVER = 100;

struct loaded {
    std::unique_ptr<fixture_pack_file> file;
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    std::unique_ptr<orvane_frontend_flow> flow;

    const orvane_asset_pack* pack() const { return &file->view; }
};

inline std::unique_ptr<loaded> load(bool with_3d_drivers = false) {
    auto l = std::make_unique<loaded>();
    const char* path = menus_pack_path();
    EXPECT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    if (!path) return nullptr;
    l->file = fixture_pack_load(path);
    EXPECT_EQ(l->file->status, 0) << path;
    if (l->file->status != 0) return nullptr;
    EXPECT_EQ(build_frontend_config(l->pack(), l->slots, l->sets, &l->config), 1);
    if (with_3d_drivers) {
        orvane_driver_3d_row rows[3]{};
        for (uint32_t i = 0; i < 3; ++i) rows[i] = {FIRST_3D_DRIVER + i, i + 1, 1, 0, {}, {}};
        EXPECT_EQ(orvane_frontend_add_3d_drivers(rows, 3, l->slots, &l->config), 1);
    }
    l->flow = std::make_unique<orvane_frontend_flow>();
    EXPECT_EQ(orvane_frontend_flow_init(l->flow.get(), &l->config), 1);
    EXPECT_EQ(orvane_frontend_flow_settle_title(l->flow.get()), 1);
    EXPECT_EQ(orvane_frontend_configure_motion(l->pack(), l->flow.get()), 1);
    return l;
}

// The colour menus.pack gives picture `id` (0 when it is not a picture of the pack).
inline uint32_t colour_of(uint32_t id) {
    for (const menus_pack_art& a : menus_pack_art_list())
        if (a.id == id && !a.animation) return a.colour;
    return 0;
}

}  // namespace menus_flow
