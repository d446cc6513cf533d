// The content registry: which courses and characters a pack holds (course rows "CRS1", character
// rows "CHR1"), the driver rosters that mods add ("DRV1", merged) and the import stamp ("IMP1").
// Every operation searches a plain or composed pack view, checks the references of what it returns
// and fills the caller's record only on success.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

enum orvane_content_status : int {
    ORVANE_CONTENT_OK = 0,
    ORVANE_CONTENT_INVALID_ARGUMENT = 1,
    ORVANE_CONTENT_NOT_FOUND = 2,
    ORVANE_CONTENT_BAD_MANIFEST = 3,
    ORVANE_CONTENT_MISSING_REFERENCE = 4,
    ORVANE_CONTENT_INCOMPATIBLE = 5,
};

constexpr uint32_t ORVANE_CONTENT_CLASS_COUNT = 8;  // base-game character classes 0 to 7
constexpr uint32_t ORVANE_DRIVER_ROSTER_CAPACITY = 56;

// A course row and a character row, resolved together.
struct orvane_content_selection {
    uint32_t course_id;
    uint32_t course_kind;  // compared by the race opener with the rules' record key
    uint32_t rules_id;
    uint32_t route_id;
    uint32_t world_id;
    uint32_t material_id;
    uint32_t road_id;
    uint32_t sky_id;
    uint32_t minimap_id;
    uint32_t hud_id;
    uint32_t collision_id;
    uint32_t course_reserved[5];
    uint32_t character_id;
    uint32_t character_word;
    uint32_t graphics_id;
    uint32_t motion_id;
    uint32_t character_class;  // 0 to 7: the base-game driver this character stands for
};

struct orvane_content_character {
    uint32_t character_id;
    uint32_t character_word;
    uint32_t graphics_id;
    uint32_t motion_id;
    uint32_t character_class;
};

struct orvane_driver_roster_entry {
    uint32_t character_id;
    uint8_t select_byte;  // handed unchanged to the character select
    uint8_t voice;        // 0 none, else the character id 1 to 8 whose voice this driver uses
};

struct orvane_driver_roster {
    orvane_driver_roster_entry entries[ORVANE_DRIVER_ROSTER_CAPACITY];
    uint64_t count;
};

// Course and character rows by id (0 picks the lowest id present), with every section they name.
int orvane_content_registry_select(const orvane_asset_pack* pack, uint32_t course_id, uint32_t character_id,
                                   orvane_content_selection* out);

// One character row whose graphics and motion sections exist.
int orvane_content_registry_character(const orvane_asset_pack* pack, uint32_t character_id,
                                      orvane_content_character* out);

// Every roster section merged in ascending content-id order; an empty roster when there is none.
int orvane_content_registry_driver_roster(const orvane_asset_pack* pack, orvane_driver_roster* out);

// The one character of that class that is not a roster driver.
int orvane_content_registry_find_character_class(const orvane_asset_pack* pack, uint32_t character_class,
                                                 orvane_content_character* out);

// A saved driver choice: roster id 0 is the base driver of the class, else the roster driver
// with that character id, which must be of that class.
int orvane_content_registry_saved_driver(const orvane_asset_pack* pack, uint32_t character_class, uint32_t roster_id,
                                         orvane_content_character* out);

// The character whose voice the driver uses: its roster voice, else the base driver of its class.
int orvane_content_registry_voice_driver(const orvane_asset_pack* pack, uint32_t character_id,
                                         orvane_content_character* out);

const char* orvane_content_status_name(int code);

// The converter version of the base-game import stamp, or 0 when it is missing or malformed.
uint32_t orvane_content_import_version(const orvane_asset_pack* pack);
