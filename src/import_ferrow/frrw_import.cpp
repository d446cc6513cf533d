/*
 * Runs a Ferrow import from raw cartridge bytes to finished pack sections, as three groups that
 * the import engine works through over one shared state object. The first group proves the dump
 * against the expected digest, checks the listed files and fills the state with decoded names; the
 * later groups read those names, so the group order is fixed. Constant tables tie courses, drivers
 * and karts to folders, message numbers and ids, and their row indices are also handed to the
 * converters. Course conversion runs under a guard that turns a failure into a summary entry,
 * while a failure elsewhere ends the import.
 */
#include "import_ferrow/frrw_import.h"

#include <cstdio>
#include <cstring>

#include "base/sha.h"
#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_identity.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_archive.h"
#include "import_ferrow/wrz_fs.h"

namespace {

constexpr uint64_t kDigestStart = 0x8000;
constexpr uint64_t kMaxImage = 0x4000000;  // 64 MiB
// Must equal the number of put_row calls in group_inventory: 8 cups + 38 courses + 13 drivers + 37
// karts = 96. It is written ahead of the rows, so it cannot be counted afterwards.
constexpr uint32_t kStampRows = 96;
// The key field of a stamp row spans bytes 4 to 31, which leaves 27 characters and a terminating
// zero.
constexpr size_t kKeyMax = 27;
// Room for the longest path built here, "data/Course/mini_cubekeep_t7qTex.carc" with 37
// characters. A longer folder name would be cut silently by snprintf.
constexpr size_t kPathCapacity = 64;

struct course_row {
    const char* folder;
    uint8_t kind;  // 2 race course, 3 battle stage
    uint8_t cup;
    uint8_t slot;
    // Number of the course name in common.bmg.
    uint16_t message;
    // Sequence number in sound_data.sdat; several courses may share one.
    uint16_t song;
};

// The row index is the course's number throughout: it selects state->course_names[i] and goes into
// the conversion job. Battle stages reuse cup 0, so cup and slot identify a row only together with
// kind.
constexpr course_row kCourses[FRRW_COURSE_COUNT] = {
    {"brisel_course", 2, 0, 0, 45, 74},
    {"quenby_course", 2, 0, 1, 46, 16},
    {"tidrel_course", 2, 0, 2, 47, 15},
    {"gloamet_course", 2, 0, 3, 48, 21},
    {"sandrow_course", 2, 1, 0, 49, 38},
    {"plazzo_course", 2, 1, 1, 50, 17},
    {"bumpet_course", 2, 1, 2, 51, 19},
    {"crestel_course", 2, 1, 3, 52, 36},
    {"frimble_course", 2, 2, 0, 53, 37},
    {"tickwen_course", 2, 2, 1, 54, 39},
    {"pallo_course", 2, 2, 2, 55, 74},
    {"zepple_course", 2, 2, 3, 56, 18},
    {"arenov_course", 2, 3, 0, 57, 19},
    {"bloomet_course", 2, 3, 1, 58, 20},
    {"trenn_course", 2, 3, 2, 59, 40},
    {"prismel_course", 2, 3, 3, 60, 41},
    {"old_pallo_plx", 2, 4, 0, 61, 22},
    {"old_cudda_t7q", 2, 4, 1, 62, 30},
    {"old_orla_qef", 2, 4, 2, 63, 26},
    {"old_venzo_gqb", 2, 4, 3, 64, 33},
    {"old_ringel_plx", 2, 5, 0, 65, 24},
    {"old_slushet_t7q", 2, 5, 1, 66, 31},
    {"old_trenn_qef", 2, 5, 2, 67, 27},
    {"old_nursel_gqb", 2, 5, 3, 68, 34},
    {"old_trimm_plx", 2, 6, 0, 69, 23},
    {"old_fudrel_t7q", 2, 6, 1, 70, 29},
    {"old_venzo_qef", 2, 6, 2, 71, 26},
    {"old_zappel_gqb", 2, 6, 3, 72, 35},
    {"old_fudrel_plx", 2, 7, 0, 73, 25},
    {"old_murrow_t7q", 2, 7, 1, 74, 32},
    {"old_nimbusel_qef", 2, 7, 2, 75, 28},
    {"old_draxo_gqb", 2, 7, 3, 76, 33},
    {"mini_cubekeep_t7q", 3, 0, 0, 77, 43},
    {"mini_tubbo_gqb", 3, 0, 1, 78, 43},
    {"mini_yardel1", 3, 0, 2, 79, 43},
    {"mini_yardel2", 3, 0, 3, 80, 43},
    {"mini_yardel3", 3, 0, 4, 81, 43},
    {"mini_yardel4", 3, 0, 5, 82, 43},
};

// Each two-glyph console badge in a course name becomes one word and a blank.
constexpr wrz_glyph_substitute kCourseGlyphs[] = {
    {0xE037, "PLR "},
    {0xE038, ""},
    {0xE039, "VHX "},
    {0xE03A, ""},
    {0xE03B, "T7Q "},
    {0xE03C, ""},
    {0xE03D, "GQB "},
    {0xE03E, ""},
};

// One driver together with the karts that driver owns. Kart files have their own folder and code
// because they can differ from the driver's: ossic's karts are under "hollam".
struct driver_row {
    const char* folder;
    const char* code;
    // Index into kKartArchives of the archive that holds the driver's model.
    uint8_t archive;
    // Number of the driver name in common.bmg, not in the kart message file.
    uint16_t message;
    uint8_t character;
    uint16_t driver_id;
    uint8_t driver_class;
    const char* kart_folder;
    const char* kart_code;
    uint16_t kart_names;     // first kart name in "kart_select.bmg"
    const char* fixed_kart;  // the owner's one kart name, or null
};

// Row numbers are referred to by kKartOwnerByTriple and by the literal 12 in kart_owner, so moving
// a row means changing both.
constexpr driver_row kDrivers[FRRW_DRIVER_COUNT] = {
    {"pallo", "PL", 0, 20, 0, 205, 1, "pallo", "PL", 6, nullptr},
    {"venzo", "VZ", 0, 21, 7, 206, 2, "venzo", "VZ", 9, nullptr},
    {"orla", "OR", 0, 22, 4, 207, 3, "orla", "OR", 12, nullptr},
    {"draxo", "DX", 0, 23, 6, 208, 5, "draxo", "DX", 15, nullptr},
    {"dorrin", "DN", 0, 24, 2, 209, 4, "dorrin", "DN", 18, nullptr},
    {"brumo", "BQ", 0, 25, 1, 210, 6, "brumo", "BQ", 21, nullptr},
    {"grell", "GL", 0, 26, 5, 211, 7, "grell", "GL", 24, nullptr},
    {"trenn", "TR", 0, 27, 3, 212, 8, "trenn", "TR", 27, nullptr},
    {"ulmi", "UL", 0, 28, 9, 200, 3, "ulmi", "UL", 30, nullptr},
    {"ossic", "OS", 0, 29, 8, 201, 8, "hollam", "HM", 33, nullptr},
    {"skerro", "SK", 0, 30, 10, 202, 7, "skerro", "SK", 36, nullptr},
    {"gizzo", "GZ", 0, 31, 11, 203, 6, "gizzo", "GZ", 39, nullptr},
    {"drummel", "DM", 1, 32, 12, 204, 4, "drummel", "DM", 0, "STANDARD DM"},
};

// Owners of karts 0-35 in threes (driver rows), then drummel's one kart.
constexpr uint8_t kKartOwnerByTriple[12] = {0, 5, 4, 7, 2, 6, 3, 1, 9, 8, 10, 11};

// Gives the kDrivers row that owns kart k, for k from 0 to 36. Kart 16 is in triple 16 / 3 = 5,
// whose entry is 6, so it belongs to grell; kart 36 lies past the triples and goes straight to row
// 12.
uint32_t kart_owner(uint32_t k) { return k == 36 ? 12 : kKartOwnerByTriple[k / 3]; }

constexpr const char* kKartArchives[2] = {"data/KartModelSub.carc", "data/KartModelMain.carc"};

// The sound-set lists: driver content ids and the character each one voices.
constexpr uint32_t kSoundDriverIds[21] = {205, 206, 207, 208, 209, 210, 211, 212, 200, 201, 202,
                                          203, 204, 1, 2, 3, 5, 4, 6, 7, 8};
// Pairs with kSoundDriverIds by index. The first 13 pairs repeat the driver_id and character
// columns of kDrivers in row order; the last 8 give ids 1 to 8 the characters of the first eight
// drivers. For example, id 5 at index 16 gets character 6, the same as draxo's id 208.
constexpr uint32_t kSoundCharacters[21] = {0, 7, 4, 6, 2, 1, 5, 3, 9, 8, 10, 11, 12, 0, 7, 4, 6, 2, 1, 5, 3};

tova_frrw_import_state* state_of(ri_context* ctx) {
    return static_cast<tova_frrw_import_state*>(ctx->importer_state);
}

// Counts before reporting, so the first report is step 1 of 142. The calls add up to the total: 54
// in the inventory (3 single steps, 38 courses, 13 drivers), 38 in the courses group and 50 for
// drivers and karts.
void step(ri_context* ctx) {
    tova_frrw_import_state* state = state_of(ctx);
    ++state->steps_done;
    ri_step(ctx, state->steps_done, state->steps_total);
}

void put_text(char* out, size_t capacity, const char* text) { std::snprintf(out, capacity, "%s", text); }

// The cartridge table, rebuilt by every unit that needs it.
void open_rom(ri_context* ctx, wrz_file_table* table) {
    wrz_cartridge_header header;
    wrz_header(ctx, ctx->source, ctx->source_size, &header);
    wrz_rom_fs(table, ctx, ctx->source, ctx->source_size, &header);
}

// The table is filled from a file inside rom, and the caller releases it with wrz_table_free.
void open_archive(ri_context* ctx, const wrz_file_table* rom, const char* path, wrz_file_table* out) {
    const ri_bytes bytes = wrz_file(ctx, rom, path);
    wrz_qobx(out, ctx, bytes.data, bytes.size, path);
}

// Fails the import unless the file exists and starts with the four magic characters. The size test
// comes before the comparison so that a file shorter than four bytes is not read past its end.
void require_magic(ri_context* ctx, const wrz_file_table* archive, const char* file, const char magic[5]) {
    ri_bytes view{};
    if (wrz_find(archive, file, &view) == 0 || view.size < 4 || std::memcmp(view.data, magic, 4) != 0) {
        ri_fail(ctx, "%s: %s is not %.4s data", archive->name, file, magic);
    }
}

// Appends one 64-byte stamp row: kind at byte 0, two numbers at 1 and 2, key from 4, name from 32.
// Kinds are 1 cup, 2 race course, 3 battle stage, 4 driver and 5 kart.
void put_row(ri_context* ctx, ri_buffer* stamp, uint32_t kind, uint32_t byte1, uint32_t byte2, const char* key,
             const char* name) {
    const size_t key_length = std::strlen(key);
    const size_t name_length = std::strlen(name);
    // An empty key is accepted, as cups have none, but an empty name is not. The copies below
    // depend on these limits to stay inside their fields.
    if (key_length > kKeyMax || name_length < 1 || name_length > FRRW_NAME_CAPACITY - 1) {
        ri_fail(ctx, "Ferrow inventory name \"%s\" (%s) does not fit", name, key);
    }
    // Zero filling ends both texts and gives unused bytes a fixed value, so equal input yields
    // equal stamp bytes.
    uint8_t row[64] = {};
    row[0] = static_cast<uint8_t>(kind);
    row[1] = static_cast<uint8_t>(byte1);
    row[2] = static_cast<uint8_t>(byte2);
    std::memcpy(row + 4, key, key_length);
    std::memcpy(row + 32, name, name_length);
    ri_put(ctx, stamp, row, sizeof row);
}

// Checks that a course's two archives hold the model, map, collision and texture files with the
// expected starts. It converts nothing, but a failure here ends the whole import, unlike one in
// convert_course.
void check_course(ri_context* ctx, const wrz_file_table* rom, const course_row& course) {
    char path[kPathCapacity];
    std::snprintf(path, sizeof path, "data/Course/%s.carc", course.folder);
    wrz_file_table archive;
    open_archive(ctx, rom, path, &archive);
    require_magic(ctx, &archive, "course_model.vqmdl", "BMD0");
    require_magic(ctx, &archive, "course_map.qom", "QOMD");
    ri_bytes collision{};
    // The first little-endian word must be 0x3C, the length of the header itself; the size test
    // guarantees that this word can be read.
    if (wrz_find(&archive, "course_collision.kcl", &collision) == 0 || collision.size < 0x3C ||
        ri_le32(collision.data) != 0x3C) {
        ri_fail(ctx, "%s: course_collision.kcl lacks the 0x3C-byte KCL header", path);
    }
    wrz_table_free(ctx, &archive);
    std::snprintf(path, sizeof path, "data/Course/%sTex.carc", course.folder);
    open_archive(ctx, rom, path, &archive);
    require_magic(ctx, &archive, "course_model.vqtex", "BTX0");
    wrz_table_free(ctx, &archive);
}

void group_inventory(ri_context* ctx) {
    tova_frrw_import_state* state = state_of(ctx);
    tova_frrw_import_summary& summary = state->summary;
    char reason[256];
    // Identification runs before anything else is read from the cartridge, and it leaves the
    // digest in the state for the stamp below.
    if (frrw_identify_expecting(ctx->source, ctx->source_size, state->expected_sha1, state->digest, reason,
                                sizeof reason) == 0) {
        ri_fail(ctx, "%s", reason);
    }
    wrz_file_table rom;
    open_rom(ctx, &rom);
    // Set before the first step call, so that every progress report carries the real total.
    state->steps_total = FRRW_STEP_TOTAL;
    step(ctx);

    wrz_file_table main2d;
    open_archive(ctx, &rom, "data/Main2D_us.carc", &main2d);
    const ri_bytes common_file = wrz_file(ctx, &main2d, "common.bmg");
    wrz_bmg_view common;
    wrz_bmg(&common, ctx, common_file.data, common_file.size, "data/Main2D_us.carc/common.bmg");

    // The stamp starts with 8 magic bytes, the converter version, the 20-byte digest and the row
    // count, 36 bytes in all. With 96 rows of 64 bytes it comes to 6180 bytes.
    ri_buffer* stamp = ri_buf(ctx);
    ri_put(ctx, stamp, "FRRWIMP1", 8);
    ri_u32(ctx, stamp, FRRW_CONVERTER_VERSION);
    ri_put(ctx, stamp, state->digest, sizeof state->digest);
    ri_u32(ctx, stamp, kStampRows);

    for (uint32_t cup = 0; cup < FRRW_CUP_COUNT; ++cup) {
        char* name = state->cup_names[cup];
        // Cup names are consecutive messages, 37 for cup 0 up to 44 for cup 7; the course names
        // follow from 45.
        wrz_bmg_ascii(ctx, &common, 37 + cup, nullptr, 0, name, FRRW_NAME_CAPACITY);
        put_row(ctx, stamp, 1, cup, 0, "", name);
        ++summary.cups;
    }
    step(ctx);

    for (uint32_t i = 0; i < FRRW_COURSE_COUNT; ++i) {
        const course_row& course = kCourses[i];
        check_course(ctx, &rom, course);
        char* name = state->course_names[i];
        wrz_bmg_ascii(ctx, &common, course.message, kCourseGlyphs, sizeof kCourseGlyphs / sizeof kCourseGlyphs[0],
                      name, FRRW_NAME_CAPACITY);
        put_row(ctx, stamp, course.kind, course.cup, course.slot, course.folder, name);
        if (course.kind == 2) {
            ++summary.courses;
        } else {
            ++summary.battle_stages;
        }
        step(ctx);
    }

    wrz_file_table karts[2];
    // Both archives stay open across the loop because each driver row picks one of them by index.
    for (int i = 0; i < 2; ++i) open_archive(ctx, &rom, kKartArchives[i], &karts[i]);
    for (uint32_t i = 0; i < FRRW_DRIVER_COUNT; ++i) {
        const driver_row& driver = kDrivers[i];
        char path[kPathCapacity];
        std::snprintf(path, sizeof path, "character/%s/P_%s.vqmdl", driver.folder, driver.code);
        require_magic(ctx, &karts[driver.archive], path, "BMD0");
        char* name = state->driver_names[i];
        wrz_bmg_ascii(ctx, &common, driver.message, nullptr, 0, name, FRRW_NAME_CAPACITY);
        put_row(ctx, stamp, 4, 0, i, driver.folder, name);
        ++summary.drivers;
        step(ctx);
    }
    for (wrz_file_table& archive : karts) wrz_table_free(ctx, &archive);
    wrz_table_free(ctx, &main2d);

    wrz_file_table select;
    open_archive(ctx, &rom, "data/CharacterKartSelect_us.carc", &select);
    const ri_bytes select_file = wrz_file(ctx, &select, "kart_select.bmg");
    wrz_bmg_view kart_messages;
    wrz_bmg(&kart_messages, ctx, select_file.data, select_file.size,
            "data/CharacterKartSelect_us.carc/kart_select.bmg");
    // Kart names come from a different message file than the names above, so this loop has its own
    // message view, and the archive behind it is freed only after the last name is decoded.
    for (uint32_t k = 0; k < FRRW_KART_COUNT; ++k) {
        const driver_row& owner = kDrivers[kart_owner(k)];
        char* name = state->kart_names[k];
        // An owner with a fixed name has only one kart. A nonzero k % 3 would mean a second or
        // third kart with no name of its own, so it fails instead of repeating the first.
        if (owner.fixed_kart != nullptr) {
            if (k % 3 != 0) ri_fail(ctx, "Ferrow kart %u of %s has no name", k, owner.folder);
            put_text(name, FRRW_NAME_CAPACITY, owner.fixed_kart);
        } else {
            // The owner's names are three consecutive messages. Kart 4 belongs to brumo, whose
            // first is 21, and 4 % 3 = 1 selects message 22.
            wrz_bmg_ascii(ctx, &kart_messages, owner.kart_names + k % 3, nullptr, 0, name, FRRW_NAME_CAPACITY);
        }
        put_row(ctx, stamp, 5, 0, k, owner.kart_folder, name);
        ++summary.karts;
    }
    wrz_table_free(ctx, &select);

    ri_section(ctx, 80, 2, 1, stamp);
    wrz_table_free(ctx, &rom);
    step(ctx);
}

// The unit of work given to ri_try. It opens its own cartridge table, so one course shares no
// table with the next.
void convert_course(ri_context* ctx, void* argument) {
    wrz_file_table rom;
    open_rom(ctx, &rom);
    frrw_course_convert(ctx, &rom, static_cast<const frrw_course_job*>(argument));
    wrz_table_free(ctx, &rom);
}

// Writes the data shared by all courses first, outside the guard, then converts the courses one by
// one. Bad physics, item, scoring or sound data therefore ends the import, while a bad course is
// only counted.
void group_courses(ri_context* ctx) {
    tova_frrw_import_state* state = state_of(ctx);
    tova_frrw_import_summary& summary = state->summary;
    frrw_physics_section(ctx, frrw_tag("QJDP"));
    wrz_file_table rom;
    open_rom(ctx, &rom);
    frrw_items_sections(ctx, &rom);
    frrw_cup_scoring_sections(ctx, &rom, FRRW_CUP_COUNT);

    const ri_bytes sound = wrz_file(ctx, &rom, "data/Sound/sound_data.sdat");
    for (uint32_t i = 0; i < FRRW_COURSE_COUNT; ++i) {
        // Converts each song once, at the first course that uses it. Course 10 has song 74 like
        // course 0, so it adds nothing; the six battle stages share a single sequence, 43.
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) seen = kCourses[j].song == kCourses[i].song;
        if (!seen) frrw_sound_sequence(ctx, sound.data, sound.size, kCourses[i].song, 0);
    }
    frrw_sound_set(ctx, sound.data, sound.size, kSoundDriverIds, kSoundCharacters, 21);
    wrz_table_free(ctx, &rom);

    for (uint32_t i = 0; i < FRRW_COURSE_COUNT; ++i) {
        const course_row& course = kCourses[i];
        const bool battle = course.kind == 3;
        // Battle stages get a fixed group title, since their cup value 0 would otherwise give them
        // the first race cup's name. The song is passed one higher than its sequence number, so 74
        // becomes 75.
        const frrw_course_job job{course.folder,
                                  state->course_names[i],
                                  battle ? "Battle Stages" : state->cup_names[course.cup],
                                  i,
                                  battle ? 1u : 0u,
                                  course.cup,
                                  course.slot,
                                  course.song + 1u};
        char reason[256] = "";
        // The cast only fits the void pointer ri_try takes: convert_course reads the job as const.
        // The job lives on this stack frame, which is enough because the call finishes before the
        // next iteration.
        if (ri_try(ctx, convert_course, const_cast<frrw_course_job*>(&job), reason, sizeof reason) == 1) {
            ++summary.converted;
        } else {
            if (summary.left_out == 0) {
                // Only the first failure is kept as text; later ones just raise left_out. The
                // folder is put in front when the reason does not already contain it, so the
                // summary always points at a course.
                const bool named = std::strstr(reason, course.folder) != nullptr;
                // The name is cut to fit: the summary line shows only its start.
                if (std::snprintf(summary.first_left_out, sizeof summary.first_left_out, "%s%s%s",
                                  named ? "" : course.folder, named ? "" : ": ", reason) < 0)
                    summary.first_left_out[0] = '\0';
            }
            ++summary.left_out;
        }
        step(ctx);
    }
}

void group_drivers(ri_context* ctx) {
    tova_frrw_import_state* state = state_of(ctx);
    wrz_file_table rom;
    open_rom(ctx, &rom);
    // Collects binding rows from the drivers and then from the item art; they are written as one
    // section at the end, once their number is known.
    ri_buffer* bindings = ri_buf(ctx);

    // Filled completely before the kart loop, because every kart job points to its owner's entry
    // and also to the whole array.
    frrw_driver_job owners[FRRW_DRIVER_COUNT];
    for (uint32_t i = 0; i < FRRW_DRIVER_COUNT; ++i) {
        const driver_row& driver = kDrivers[i];
        owners[i] = frrw_driver_job{driver.folder, driver.code, state->driver_names[i], i,
                                    driver.character, driver.driver_id, driver.driver_class, driver.archive};
        frrw_driver_convert(ctx, &rom, &owners[i], bindings);
        step(ctx);
    }

    // Gathers shadow data over all karts, in kart order, for the single frrw_effects call after
    // the loop.
    ri_buffer* shadows = ri_buf(ctx);
    for (uint32_t k = 0; k < FRRW_KART_COUNT; ++k) {
        const uint32_t owner = kart_owner(k);
        const frrw_kart_job job{k, state->kart_names[k], kDrivers[owner].kart_folder, kDrivers[owner].kart_code,
                                &owners[owner], owners, FRRW_DRIVER_COUNT};
        frrw_kart_convert(ctx, &rom, &job);
        frrw_kart_shadow(ctx, &rom, &job, shadows);
        step(ctx);
    }

    frrw_effects(ctx, &rom, shadows, FRRW_KART_COUNT);
    const uint32_t profiles[3] = {frrw_tag("QJDI"), frrw_tag("QJDV"), frrw_tag("QJDB")};
    const uint32_t art_rows = frrw_item_art(ctx, &rom, profiles, 3, bindings);

    ri_buffer* section = ri_buf(ctx);
    ri_put(ctx, section, "BND1", 4);
    // The count must match the rows in bindings: one for each of the 13 drivers plus what
    // frrw_item_art reports. With three profiles and 32 banks that is 13 + 96 = 109.
    ri_u32(ctx, section, FRRW_DRIVER_COUNT + art_rows);
    ri_put_buf(ctx, section, bindings);
    ri_section(ctx, 98, 1, 2, section);
    ri_buf_free(ctx, bindings);
    wrz_table_free(ctx, &rom);
}

// The inventory has to come first: it checks the digest and fills the names and the step total the
// other two use.
constexpr ri_group_fn kGroups[] = {group_inventory, group_courses, group_drivers};

// Does nothing without a message buffer, so callers may pass null or size 0. The format must take
// exactly two strings.
void write_line(char* message, size_t message_size, const char* format, const char* a, const char* b) {
    if (message != nullptr && message_size != 0) std::snprintf(message, message_size, format, a, b);
}

// Passes the text as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void write_text(char* message, size_t message_size, const char* text) {
    write_line(message, message_size, "%s%s", text, "");
}

}  // namespace

// Tests run from general to specific (cartridge header, game, region, sizes, digest), so the
// message names the first thing that is wrong. On success the message is left empty.
int frrw_identify_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, uint8_t digest_out[20],
                            char* message, size_t message_size) {
    if (message != nullptr && message_size != 0) message[0] = '\0';
    // Has to pass before the title, code and used size are read from the header below.
    if (wrz_header_valid(rom, size) == 0) {
        write_text(message, message_size, "not a Halvern WZ ROM");
        return 0;
    }
    // Texts for messages only: the title ends at its first unprintable byte, the code shows '?'.
    char title[13] = {};
    char code[5] = {};
    for (int i = 0; i < 12; ++i) title[i] = rom[i] >= 0x20 && rom[i] <= 0x7E ? static_cast<char>(rom[i]) : '\0';
    for (int i = 0; i < 4; ++i) code[i] = rom[0x0C + i] >= 0x20 && rom[0x0C + i] <= 0x7E ? static_cast<char>(rom[0x0C + i]) : '?';
    if (std::memcmp(code, "RWP", 3) != 0) {
        write_line(message, message_size, "%s (%s) is not a supported game; import Ferrow (US)",
                   title[0] != '\0' ? title : "this WZ game", code);
        return 0;
    }
    if (code[3] != 'E') {
        const char* region = code[3] == 'J'   ? "Japan"
                             : code[3] == 'K' ? "Korea"
                             : code[3] == 'P' ? "Europe"
                                              : "another region";
        write_line(message, message_size, "Ferrow (%s) is not supported yet; use the US cartridge (%s)", region, "RWPE");
        return 0;
    }
    const uint64_t used = ri_le32(rom + 0x080);
    // Keeps the hashed range inside the buffer and at least one byte long: a used size of 0x8001
    // would hash one byte, while 0x8000 is refused.
    if (size > kMaxImage || used <= kDigestStart || used > size) {
        if (message != nullptr && message_size != 0) {
            std::snprintf(message, message_size, "this Ferrow ROM is truncated or oversized (%zu bytes, %zu used)",
                          static_cast<size_t>(size), static_cast<size_t>(used));
        }
        return 0;
    }
    // Without an expected digest nothing can match, so the dump is refused before strcmp would
    // meet a null pointer. Coming after the other tests, it still lets a wrong game or region get
    // its own message.
    if (expected_sha1 == nullptr || expected_sha1[0] == '\0') {
        write_text(message, message_size, "Ferrow (US) import is not available in this build: the supported release's SHA-1 is not known");
        return 0;
    }
    uint8_t digest[20];
    char hex[41];
    // Bytes past the used size are not hashed, so padding at the end of a dump does not change the
    // result.
    tova_sha1(rom + kDigestStart, static_cast<size_t>(used - kDigestStart), digest);
    tova_hex(digest, sizeof digest, hex);
    // The comparison is case-sensitive, so the expected text must be in the letter case tova_hex
    // writes.
    if (std::strcmp(hex, expected_sha1) != 0) {
        write_text(message, message_size, "this Ferrow (US) ROM is modified or another revision; use an unmodified dump");
        return 0;
    }
    if (digest_out != nullptr) std::memcpy(digest_out, digest, sizeof digest);
    return 1;
}

int tova_frrw_identify(const uint8_t* rom, uint64_t size, char* message, size_t message_size) {
    uint8_t digest[20];
    return frrw_identify_expecting(rom, size, FRRW_SUPPORTED_ROM_SHA1, digest, message, message_size);
}

int frrw_import_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, uint64_t memory_limit,
                          ri_progress_fn progress, void* user, tova_rom_import_result* result,
                          tova_frrw_import_summary* summary, char* message, size_t message_size) {
    // Lives on this frame for the whole import. Zero initialisation matters, as the step and
    // summary counters are only ever incremented.
    tova_frrw_import_state state{};
    state.expected_sha1 = expected_sha1;
    // Cleared first and copied only on success, so a failed or cancelled import leaves the caller
    // with zeros, not partial counts.
    if (summary != nullptr) *summary = tova_frrw_import_summary{};
    const int status = ri_build_steps_limited(rom, size, kGroups, sizeof kGroups / sizeof kGroups[0], &state, progress,
                                              user, memory_limit, result, message, message_size);
    if (status == TOVA_ROM_IMPORT_DONE && summary != nullptr) *summary = state.summary;
    return status;
}

int tova_frrw_import(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_frrw_import_summary* summary, char* message,
                     size_t message_size) {
    return frrw_import_expecting(rom, size, FRRW_SUPPORTED_ROM_SHA1, RI_CONTENT_MEMORY_LIMIT, progress, user, result,
                                 summary, message, message_size);
}
