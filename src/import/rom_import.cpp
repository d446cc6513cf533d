/*
 * Both imports hand the cartridge to ri_build and differ only in the group list they pass: the
 * base pack takes the six groups of ri_base_groups, the title-backgrounds pack the single one in
 * title_groups. Result and message come back as ri_build leaves them.
 */
#include "import/import_groups.h"
#include "import/pack_build.h"

const ri_group_fn ri_base_groups[] = {
    ri_group_drivers,
    ri_group_overlays,
    ri_group_courses,
    ri_group_audio,
    ri_group_frontend,
    ri_group_stamp,
};
// Derived from the array, so a group added above is counted without a second edit.
const size_t ri_base_group_count = sizeof ri_base_groups / sizeof ri_base_groups[0];

namespace {

constexpr ri_group_fn title_groups[] = {ri_fe_title_presentation_sections};

}  // namespace

int tova_rom_import(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                    size_t message_size) {
    return ri_build(cartridge, size, 1, ri_base_groups, ri_base_group_count, result, message, message_size);
}

int tova_rom_import_title_presentation(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result,
                                       char* message, size_t message_size) {
    return ri_build(cartridge, size, 1, title_groups, sizeof title_groups / sizeof title_groups[0], result, message,
                    message_size);
}
