#include "import/import_groups.h"
#include "import/pack_build.h"

namespace {

constexpr ri_group_fn groups[] = {
    ri_group_drivers, ri_group_overlays, ri_group_courses, ri_group_audio, ri_group_frontend, ri_group_stamp,
};

constexpr ri_group_fn title_groups[] = {ri_fe_title_presentation_sections};

}  // namespace

int tova_rom_import(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                    size_t message_size) {
    return ri_build(cartridge, size, 1, groups, sizeof groups / sizeof groups[0], result, message, message_size);
}

int tova_rom_import_title_presentation(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result,
                                       char* message, size_t message_size) {
    return ri_build(cartridge, size, 1, title_groups, sizeof title_groups / sizeof title_groups[0], result, message,
                    message_size);
}
