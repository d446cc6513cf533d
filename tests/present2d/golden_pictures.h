// The golden check of the presentation's picture tests: the frame is written as
// <TOVA_BUILD_DIR>/pictures/<name>.ppm for a look, and its checksum is matched against the
// table of checksums recorded from the first run that was looked at (a regression guard). A
// picture without a golden fails and prints the table line to add.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>

#include "frame/software_frame.h"

inline void check_golden_picture(const orvane_software_frame& frame, const std::string& name,
                                 const std::map<std::string, uint32_t>& goldens) {
    const char* build = std::getenv("TOVA_BUILD_DIR");
    if (build != nullptr && *build != '\0') {
        const std::string folder = std::string(build) + "/pictures";
        mkdir(folder.c_str(), 0755);
        EXPECT_EQ(orvane_software_frame_write_ppm(&frame, (folder + "/" + name + ".ppm").c_str()), 1) << name;
    }
    const uint32_t sum = orvane_software_frame_checksum(&frame);
    const auto it = goldens.find(name);
    if (it == goldens.end()) {
        ADD_FAILURE() << "no golden for " << name << ": {\"" << name << "\", 0x" << std::hex << sum << "u},";
        return;
    }
    EXPECT_EQ(sum, it->second) << name << std::hex << " drew 0x" << sum;
}
