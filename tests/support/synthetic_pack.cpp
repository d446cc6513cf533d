/*
 * Turns planted cartridge bytes into a pack file in three steps: plant, build, write. The write
 * function chains them and stops at the first failure; an empty vector signals a failed planting,
 * a status with a message a failed build. The environment lookup stands apart, since the writer
 * takes its path as an argument.
 */
#include "support/synthetic_pack.h"

#include <cstdio>
#include <cstdlib>

#include "base/atomic_write.h"
#include "import/import_groups.h"
#include "support/audio_planter.h"
#include "support/ceremony_planter.h"
#include "support/countdown_planter.h"
#include "support/course_planter.h"
#include "support/menu_planter.h"
#include "support/overlay_planter.h"
#include "support/pause_planter.h"
#include "support/rules_planter.h"
#include "support/selection_planter.h"
#include "support/shared_sources.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"
#include "support/title_planter.h"

std::vector<uint8_t> synthetic_pack_cartridge() {
    synthetic_cartridge cart = synthetic_cartridge_make();
    struct planter {
        const char* name;
        bool (*plant)(synthetic_cartridge&);
    };
    const planter planters[] = {
        // Planters whose plants are plain come before those that share blocks with them.
        {"drivers", cart_plant_drivers},
        {"audio", audio_plant_standard_every_song},
        {"countdown", cart_plant_countdown},
        {"shared race sources", cart_plant_shared_sources},
        {"overlays", cart_plant_overlays},
        {"course set", [](synthetic_cartridge& c) { return cart_plant_course_set(c); }},
        {"rules", cart_plant_rules},
        {"title", cart_plant_title},
        {"menus", cart_plant_menus},
        {"pause", cart_plant_pause},
        {"selection", cart_plant_selection},
        {"ceremony", cart_plant_ceremony},
    };
    // Stops at the first refusal and drops the partly planted cartridge, so a caller gets either
    // all the plants or an empty vector.
    for (const planter& p : planters) {
        if (!p.plant(cart)) {
            std::fprintf(stderr, "synthetic pack: the %s planter refused its bytes\n", p.name);
            return {};
        }
    }
    return cart.bytes;
}

int synthetic_pack_build(const std::vector<uint8_t>& cartridge, tova_rom_import_result* result, std::string* message) {
    // Zeroed so that the message is an empty string when the build writes no line; the copy below
    // is made whatever the status.
    char line[512] = {};
    const int status = ri_build(cartridge.data(), cartridge.size(), 0, ri_base_groups, ri_base_group_count, result,
                                line, sizeof line);
    if (message != nullptr) *message = line;
    return status;
}

int synthetic_pack_write(const char* path) {
    const std::vector<uint8_t> cartridge = synthetic_pack_cartridge();
    if (cartridge.empty()) return 1;
    tova_rom_import_result result{};
    std::string message;
    // The build reports success as 1, while the atomic write below and this function use 0.
    if (synthetic_pack_build(cartridge, &result, &message) != 1) {
        std::fprintf(stderr, "synthetic pack: import failed: %s\n", message.c_str());
        return 1;
    }
    // The result's bytes must stay allocated until this call returns; freeing them before the
    // status check covers both outcomes of the write.
    const int status = orvane_atomic_write_tmp(path, result.bytes, result.size);
    tova_rom_import_free(&result);
    if (status != 0) {
        std::fprintf(stderr, "synthetic pack: cannot write %s (atomic write status %d)\n", path, status);
        return 1;
    }
    return 0;
}

// The returned pointer is the environment's own storage, so callers must not free it.
const char* synthetic_pack_path() {
    const char* path = std::getenv(SYNTHETIC_PACK_ENV);
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}
