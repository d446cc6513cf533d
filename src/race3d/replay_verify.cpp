/*
 * Checks a recorded 3D Time Trial by simulating it again and reports the outcome as a process exit
 * status. The verifier reads the replay header, settles which pack to use (the given one or one
 * built from the enabled mods), compares content digests, and rebuilds the course, kart rules,
 * racer and collision index from that pack. Only then is the stream rewound and played against the
 * racer. The kart rules come from a separate function that moves a profile's stat levels by driver
 * and kart multipliers. Later steps borrow pointers from earlier ones, so the setup order and the
 * lifetimes of the local owners matter.
 */
#include "race3d/replay_verify.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/message.h"
#include "course3d_actors/actor_config.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/driver_kart_3d.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "mod_loader/asset_sources.h"
#include "mod_loader/mods_load.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"

namespace {

// The class is not read from the replay header, so a replay is checked under the rules of class 2
// whatever it holds.
constexpr uint32_t verify_engine_class = 2;

// The closers let the verifier leave through its many early returns without releasing anything by
// hand.
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct mods_closer {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};
struct index_closer {
    void operator()(orvane_mesh_collision_index* i) const { orvane_mesh_collision_index_close(i); }
};

// Hands the replay reader one byte per call: 1 with a byte, 0 at the end of the file, -1 on a read
// error. fgetc gives EOF for both endings, so ferror has to tell them apart.
int file_read(void* context, uint8_t* byte) {
    FILE* f = static_cast<FILE*>(context);
    const int c = std::fgetc(f);
    if (c == EOF) return std::ferror(f) ? -1 : 0;
    *byte = static_cast<uint8_t>(c);
    return 1;
}

// Returns the number of bytes fwrite took, so a short write shows up as a count below length.
uint64_t file_write(void* context, const uint8_t* bytes, uint64_t length) {
    return std::fwrite(bytes, 1, length, static_cast<FILE*>(context));
}

// Both multipliers are signed Q16.16 and their product is scaled to 20 levels, less the neutral 20
// (0x140000). Two neutral values of 0x10000 give 0x140000 - 0x140000 = 0, no change; d = 0x11999
// (about 1.1) with a neutral k gives 72089 * 20 - 1310720 = 131060, just under +2.0 levels. The
// product is formed in 64 bits because two Q16.16 values overflow 32.
int32_t stat_offset(uint32_t d, uint32_t k) {
    const int64_t product = (int64_t{static_cast<int32_t>(d)} * int64_t{static_cast<int32_t>(k)}) / 65536;
    return static_cast<int32_t>(product * 20 - 0x140000);
}

int fail_verification() {
    std::fputs("3D replay verification failed; enable its exact content and physics profile\n", stderr);
    return 1;
}

// An empty or null message falls back to a general text. The verifier therefore empties its buffer
// before reusing it, so that text left by an earlier step is not reported for a later failure.
int content_failure(const char* step_message) {
    std::fprintf(stderr, "3D Time Trial replay content: %s\n",
                 step_message != nullptr && step_message[0] != '\0' ? step_message
                                                                    : "invalid physics profile or course");
    return fail_verification();
}

}  // namespace

// Builds everything in locals and copies to out as the last act, which is what keeps out untouched
// on failure. A driver or kart without a row is not an error: its multipliers stay neutral.
int orvane_mesh_driver_kart_rules(const orvane_asset_pack* pack, uint32_t profile_id, uint32_t engine_class,
                                  uint32_t driver, uint32_t kart, int32_t kart_scale, orvane_mesh_kart_rules* out,
                                  char* message, size_t message_size) {
    orvane_mesh_kart_profile profile{};
    if (pack == nullptr || out == nullptr || engine_class > 2 ||
        !orvane_mesh_kart_profile_asset_load(pack, profile_id, &profile)) {
        tova_message(message, message_size, "3D kart rules profile=%u: invalid physics profile", profile_id);
        return 0;
    }
    orvane_driver_3d_row driver_row{};
    orvane_kart_3d_row kart_row{};
    const bool has_driver = orvane_driver_3d_find(pack, driver, &driver_row) == 1;
    const bool has_kart = kart != 0 && orvane_kart_3d_find(pack, kart, &kart_row) == 1;
    // Neutral 1.0 multipliers stand in for a missing row, so a driver without a kart, or the
    // reverse, still gets offsets from the one row that was found.
    uint32_t d[4] = {0x10000, 0x10000, 0x10000, 0x10000};
    uint32_t k[4] = {0x10000, 0x10000, 0x10000, 0x10000};
    if (has_driver)
        for (int i = 0; i < 4; ++i) d[i] = driver_row.stat_multipliers[i];
    if (has_kart)
        for (int i = 0; i < 4; ++i) k[i] = static_cast<uint32_t>(kart_row.values[i]);
    orvane_mesh_kart_stats offsets{};
    // The driver and kart tables hold their values in different orders, so the indices are paired
    // crosswise: driver 0 with kart 3, 2 with 1, 1 with 0 and 3 with 2. Levels 5 to 8 share one
    // offset, levels 9 to 12 another, and levels 2 to 4 keep the zero from initialisation.
    offsets.level[0] = stat_offset(d[0], k[3]);
    offsets.level[1] = stat_offset(d[2], k[1]);
    for (int i = 5; i <= 8; ++i) offsets.level[i] = stat_offset(d[1], k[0]);
    for (int i = 9; i <= 12; ++i) offsets.level[i] = stat_offset(d[3], k[2]);
    // A driver with a row uses the profile variant of its donor driver; without a row the driver
    // number itself selects the variant. With neither row found, a null pointer is passed in place
    // of the offsets.
    const uint32_t variant = has_driver ? driver_row.donor_driver : driver;
    orvane_mesh_kart_stats stats{};
    orvane_mesh_kart_stat_levels(&profile, variant, has_driver || has_kart ? &offsets : nullptr, &stats);
    orvane_mesh_kart_rules rules{};
    if (!orvane_mesh_kart_rules_resolve(&profile, engine_class, &stats, &rules) ||
        !orvane_mesh_kart_rules_scale_body(&rules, kart_scale)) {
        tova_message(message, message_size, "3D kart rules profile=%u driver=%u kart=%u: rules cannot be resolved",
                     profile_id, driver, kart);
        return 0;
    }
    *out = rules;
    return 1;
}

int orvane_mesh_time_trial_verify_cli(const orvane_asset_pack* pack, const char* path,
                                      const orvane_settings_overrides* options, int finished) {
    if (pack == nullptr || path == nullptr || options == nullptr) return 2;
    std::unique_ptr<FILE, file_closer> file(std::fopen(path, "rb"));
    if (!file) {
        std::fprintf(stderr, "Could not read 3D Time Trial replay: %s\n", path);
        return 1;
    }
    long size = -1;
    // size stays -1 when the seek fails and ftell also returns -1 on error, so the size < 1 test
    // below covers both along with an empty file. The version is still unknown here, so the v3
    // bound is used; the v1 and v2 bounds are tested once the header has been read.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
    if (size < 1 || static_cast<uint64_t>(size) > ORVANE_MESH_REPLAY_V3_BOUND ||
        std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::fputs("3D Time Trial replay exceeds the bounded stream size\n", stderr);
        return 1;
    }
    orvane_replay_reader reader{file.get(), file_read, 0};
    orvane_mesh_replay_info info{};
    if (orvane_mesh_replay_inspect_header(&reader, &info) != ORVANE_MESH_REPLAY_OK) {
        std::fputs("Invalid 3D Time Trial replay header\n", stderr);
        return 1;
    }

    // Overrides go on top of the defaults, so the mod list and asset choices used here come from
    // these two sources alone.
    auto settings = std::make_unique<orvane_settings>();
    orvane_settings_defaults(settings.get());
    orvane_settings_apply(settings.get(), options);
    std::unique_ptr<orvane_mods, mods_closer> mods;
    const orvane_asset_pack* view = pack;
    if (settings->mod_count > 0 && !options->no_mods) {
        if (options->mod_directory == nullptr) {
            std::fputs("3D replay mods require --mods-dir\n", stderr);
            return 2;
        }
        auto report = std::make_unique<orvane_mods_report>();
        mods.reset(orvane_mods_load_domains_strict(pack, pack, options->mod_directory, settings->mods,
                                                   settings->mod_count, report.get()));
        if (!mods) {
            std::fprintf(stderr, "3D replay mod candidate: %s\n", report->first_message);
            return 1;
        }
        orvane_asset_source_ids sources{};
        std::memcpy(sources.ids, settings->asset_sources, sizeof sources.ids);
        char message[256] = "";
        if (!orvane_mods_select_assets(mods.get(), pack, pack, &sources, message, sizeof message)) {
            std::fprintf(stderr, "3D replay asset choices: %s\n", message);
            return 1;
        }
        // view is taken from mods, which is why mods is declared outside this block and held until
        // the function returns.
        view = orvane_mods_pack_3d(mods.get());
    }
    // Comparing digests before opening the course means that a wrong mod selection is reported as
    // such, not as a course error or a simulation that drifts apart.
    if (std::memcmp(view->deterministic_sha256, info.compatibility.content_digest, 32) != 0) {
        std::fputs("3D replay content digest does not match the selected courses\n", stderr);
        return fail_verification();
    }

    char message[256] = "";
    orvane_course_3d course{};
    orvane_course_3d_meta_info meta{};
    orvane_course_3d_chase_info chase{};
    orvane_mesh_kart_rules rules{};
    if (!orvane_course_3d_open(view, info.compatibility.course, &course, message, sizeof message))
        return content_failure(message);
    message[0] = '\0';
    if (!orvane_course_3d_meta(&course, &meta) || !orvane_course_3d_chase(&course, &chase, message, sizeof message))
        return content_failure(message);
    message[0] = '\0';
    // The rules the race host records with: the default profile in class 2 moved by the recorded
    // driver's and kart's stats, with the course's kart scale.
    if (!orvane_mesh_driver_kart_rules(view, meta.default_profile, verify_engine_class, info.compatibility.driver,
                                       info.compatibility.kart, chase.kart_scale, &rules, message, sizeof message))
        return content_failure(message);
    // Earlier replay versions are played below without any course actors, so a course that
    // declares them is refused unless the replay is version 3.
    if (orvane_mesh_time_trial_declares_actors(&course) && info.version != 3) {
        tova_message(message, sizeof message, "course=%u requires an actor-aware v3 replay", course.course_id);
        return content_failure(message);
    }
    orvane_mesh_racer racer{};
    message[0] = '\0';
    if (orvane_mesh_time_trial_init(&racer, &course, &rules, 0, message, sizeof message) != 0)
        return content_failure(message);
    message[0] = '\0';
    // The racer borrows the indexed course from this object, so the index must outlive the
    // playback. The mesh is assigned after the racer's init and before items and actors are set
    // up, since both take it from the racer.
    std::unique_ptr<orvane_mesh_collision_index, index_closer> index(
        orvane_mesh_collision_index_create(&course, message, sizeof message));
    if (!index) return content_failure(message);
    racer.collision_mesh = orvane_mesh_collision_index_course(index.get());

    // Course, profile, revision and digest come from the content just loaded, so the replay is
    // held to them. Driver and kart are copied from the header itself, because they are the
    // recording's own choice and already shaped the rules.
    orvane_mesh_compatibility expected{};
    expected.course = course.course_id;
    expected.driver = info.compatibility.driver;
    expected.profile = rules.profile_id;
    expected.revision = rules.profile_tag;
    expected.tick_numerator = ORVANE_MESH_TICK_NUMERATOR;
    expected.tick_denominator = ORVANE_MESH_TICK_DENOMINATOR;
    std::memcpy(expected.content_digest, view->deterministic_sha256, 32);
    expected.kart = info.compatibility.kart;

    // Reading the header moved the file position, and playback needs the stream from its first
    // byte, so the file is rewound and given a fresh reader.
    std::rewind(file.get());
    orvane_replay_reader stream{file.get(), file_read, 0};
    orvane_replay_writer log{stderr, file_write, 0};
    uint32_t ticks = 0;
    uint32_t status = ORVANE_MESH_REPLAY_OK;
    if (info.version == 1) {
        status = static_cast<uint64_t>(size) > ORVANE_MESH_REPLAY_V1_BOUND
                     ? ORVANE_MESH_REPLAY_LIMIT
                     : orvane_mesh_replay_run(&stream, &expected, &racer, &log, &ticks);
    } else {
        const bool with_items = info.item_rules_profile != 0;
        std::unique_ptr<orvane_mesh_items> items;
        std::unique_ptr<orvane_mesh_course_actors_config> actors_config;
        std::unique_ptr<orvane_mesh_course_actors> actors;
        orvane_mesh_item_rules item_rules{};
        orvane_mesh_items_config config{};
        // The nothrow form returns null when memory runs out; the check below turns that into an
        // IO error status instead of an exception.
        if (with_items) items.reset(new (std::nothrow) orvane_mesh_items());
        if (info.version == 3) {
            actors_config.reset(new (std::nothrow) orvane_mesh_course_actors_config());
            actors.reset(new (std::nothrow) orvane_mesh_course_actors());
        }
        if ((with_items && !items) || (info.version == 3 && (!actors_config || !actors)))
            status = ORVANE_MESH_REPLAY_IO_ERROR;
        else if (info.version == 2 && static_cast<uint64_t>(size) > ORVANE_MESH_REPLAY_V2_BOUND)
            status = ORVANE_MESH_REPLAY_LIMIT;
        if (status == ORVANE_MESH_REPLAY_OK && with_items) {
            uint32_t rules_id = 0;
            // config keeps the address of item_rules while that is still empty. The condition that
            // follows fills it before the items are initialised, so the order inside the condition
            // matters.
            config = {&course, &item_rules, &rules, 2, 1, 1, 0, 0, racer.collision_mesh};
            if (!orvane_course_3d_item_rules(&course, &rules_id, nullptr, 0) || rules_id == 0 ||
                !orvane_mesh_item_rules_asset_load(view, rules_id, &item_rules) ||
                orvane_mesh_items_init(items.get(), &config, info.item_seed, nullptr, 0) != 0)
                status = ORVANE_MESH_REPLAY_INCOMPATIBLE;
        }
        if (status == ORVANE_MESH_REPLAY_OK && info.version == 3) {
            if (!orvane_mesh_course_actors_config_open(&course, actors_config.get(), nullptr, 0) ||
                !orvane_mesh_course_actors_init_on_course(actors_config.get(), racer.collision_mesh, actors.get(),
                                                          nullptr, 0)) {
                status = ORVANE_MESH_REPLAY_INCOMPATIBLE;
            } else if (!with_items && (actors_config->sky.present == 0 ||
                                       orvane_mesh_course_actors_needs_items(actors_config.get()))) {
                tova_message(message, sizeof message, "course=%u: itemless v3 requires a sky-only owner",
                             course.course_id);
                return content_failure(message);
            }
        }
        if (status == ORVANE_MESH_REPLAY_OK) {
            orvane_mesh_replay_playback playback{};
            status = info.version == 2
                         ? orvane_mesh_replay_playback_init_items(&playback, &stream, &expected, &racer, items.get(),
                                                                  &config)
                         : orvane_mesh_replay_playback_init_actors(&playback, &stream, &expected, &racer,
                                                                   items.get(), with_items ? &config : nullptr,
                                                                   actors.get(), actors_config.get());
            // The loop runs while ticks report OK and ends on any other status. COMPLETE is the
            // one ending accepted below; ticks is refreshed after the last call as well.
            while (status == ORVANE_MESH_REPLAY_OK) {
                status = orvane_mesh_replay_playback_tick(&playback, &log);
                ticks = playback.ticks_played;
            }
        }
    }
    // A recording may be complete yet stop before the finish line. That passes unless finished is
    // set, which also demands the finished phase and at least the course's lap count.
    const bool reached = racer.run.phase == orvane_mesh_phase_finished && racer.run.laps >= meta.laps;
    if (status != ORVANE_MESH_REPLAY_COMPLETE || (finished && !reached)) {
        std::fprintf(stderr, "3D Time Trial replay: %s%s\n", orvane_mesh_replay_status_name(status),
                     finished ? " (a finished race is required)" : "");
        return fail_verification();
    }
    std::printf("3D Time Trial replay: PASS course=%u driver=%u ticks=%zu phase=%u laps=%u/%u race_ticks=%u "
                "checksum=%016llx\n",
                course.course_id, info.compatibility.driver, static_cast<size_t>(ticks), racer.run.phase,
                racer.run.laps, meta.laps, racer.run.run_ticks,
                static_cast<unsigned long long>(orvane_mesh_time_trial_checksum(&racer.run)));
    return 0;
}
