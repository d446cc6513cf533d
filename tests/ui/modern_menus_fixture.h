// The fixture of the modern menu page tests: menus.pack (from TOVA_MENUS_PACK) loaded once per
// suite, and before each test the flow it configures, settled on the title menu.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/fixture_pack.h"
#include "ui/modern_picture_states.h"

struct modern_menu_deleter {
    void operator()(modern_menu* menu) const { modern_menu_destroy(menu); }
};
using modern_menu_ptr = std::unique_ptr<modern_menu, modern_menu_deleter>;

class ModernMenusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* path = std::getenv("TOVA_MENUS_PACK");
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        file_ = fixture_pack_load(path).release();
        ASSERT_EQ(file_->status, 0);
    }
    static void TearDownTestSuite() {
        delete file_;
        file_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(file_, nullptr);
        const modern_pictures::state settled{"settled", true, {}, 0};
        flow_ = modern_pictures::drive(&file_->view, configured_, settled);
        ASSERT_NE(flow_, nullptr);
    }

    static inline fixture_pack_file* file_ = nullptr;
    modern_pictures::configured configured_;
    std::unique_ptr<orvane_frontend_flow> flow_;
};
