// Writes the fuzz targets' starting corpora: the files the program itself saves and reads (GP
// progress, settings, personal bests, ghosts, 3D records, replay logs, mod manifests, archives
// and trees, store catalogs, remembered paths) through its own writers, one folder per target
// (DIR/fuzz_<name>), the files of the two imported games through the kit's writers of their
// formats, and the sections of the given packs in the forms the section targets take,
// in one folder they share (DIR/sections, read by the targets DIR/section-targets.txt lists).
// usage: fuzz_seeds DIR FIXTURE_PACK [PACK ...]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/replay_stream.h"
#include "frontend/gp_progress.h"
#include "frontend/input_replay.h"
#include "hosts/ghost_store.h"
#include "hosts/personal_best.h"
#include "pack/asset_pack.h"
#include "pack/course_open.h"
#include "platform/settings.h"
#include "race2d/ghost_record.h"
#include "race2d/replay_log.h"
#include "race2d/time_trial.h"
#include "race3d/record_files.h"
#include "race3d/time_trial.h"
#include "shell/loading_window.h"
#include "support/ferrow_cartridge.h"
#include "support/ferrow_content.h"
#include "support/ferrow_course.h"
#include "support/fixture_pack.h"
#include "support/mesh_time_trial_run.h"
#include "support/mod_tree.h"
#include "support/mod_tree_input.h"
#include "support/synthetic_cartridge.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"
#include "support/tundrel_courses.h"
#include "support/zip_writer.h"

namespace {

using bytes = std::vector<uint8_t>;

// Set once in main before the first seed call; seed and section_set::write build their paths from
// it.
std::string out_dir;
// Counts calls of seed, whether or not the write worked. Section files go through write_file
// directly and are not counted here; main reports them apart.
std::map<std::string, size_t> written;  // seeds per target
// Sticky: a step that goes wrong sets it and the other steps still run, so one broken writer does
// not cost the remaining corpora. Nothing resets it, and main turns it into exit status 1.
bool failed = false;

bytes text(const std::string& t) {
    return bytes(t.begin(), t.end());
}

// Puts the selector bytes a target reads first in front of its real input. An empty head gives a
// plain copy of rest.
bytes prefixed(std::initializer_list<uint8_t> head, const bytes& rest) {
    bytes b(head);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Replaces the content of *out. When the file cannot be opened it returns false and leaves *out as
// it was.
bool read_file(const std::string& path, bytes* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

// Reports a failure through `failed` instead of a return value, so callers carry on with the next
// seed.
void write_file(const std::string& path, const bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty seed is valid: the file is created and fwrite is skipped, since data() of an empty
    // vector may be null.
    bool ok = f != nullptr && (b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size());
    // Buffered bytes may reach the disk only at the close, so a failing fclose counts as a failed
    // write.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "fuzz seeds: cannot write %s\n", path.c_str());
        failed = true;
    }
}

// The result of mkdir is ignored because the folder already exists from the second seed of a
// target on; a folder that really is missing shows up as a failed write_file. Names must differ
// within a target, or the later seed replaces the earlier one.
void seed(const std::string& target, const std::string& name, const bytes& b) {
    const std::string folder = out_dir + "/fuzz_" + target;
    ::mkdir(folder.c_str(), 0777);
    write_file(folder + "/" + name, b);
    ++written[target];
}

// A file the program saved into the scratch folder, read back as a seed.
bytes saved(const std::string& path) {
    // Stays empty when the read fails. The caller then still writes an empty seed, but `failed` is
    // set, so the run does not pass as complete.
    bytes b;
    if (!read_file(path, &b)) {
        std::fprintf(stderr, "fuzz seeds: the program did not save %s\n", path.c_str());
        failed = true;
    }
    return b;
}

void progress_seeds(const std::string& scratch) {
    orvane_gp_progress progress{};
    // Every byte becomes 0xFF, and extra_bits is then put back to 0. The second seed differs from
    // this state in two trophy and rank cells and in the extra bits.
    std::memset(&progress, 0xFF, sizeof progress);
    progress.extra_bits = 0;
    const std::string path = scratch + "/gp-progress.bin";
    if (orvane_gp_progress_save(path.c_str(), &progress) != ORVANE_GP_PROGRESS_OK) failed = true;
    // Both saves use the same path, so the first file has to be read back before the second save
    // replaces it.
    seed("gp_progress_load", "fresh", saved(path));
    progress.trophies[0][0][0] = 0;
    progress.ranks[0][0][0] = 0;
    progress.trophies[1][4][2] = 2;
    progress.ranks[1][4][2] = 7;
    // 0x15 sets bits 0, 2 and 4 and leaves the bits between them clear.
    progress.extra_bits = 0x15;
    if (orvane_gp_progress_save(path.c_str(), &progress) != ORVANE_GP_PROGRESS_OK) failed = true;
    seed("gp_progress_load", "won", saved(path));
}

void settings_seeds(const std::string& scratch) {
    orvane_settings settings{};
    orvane_settings_defaults(&settings);
    const std::string path = scratch + "/settings.json";
    if (!orvane_settings_save(path.c_str(), &settings)) failed = true;
    // Read back before the changed settings are saved over the same file.
    seed("settings_parse", "defaults.json", saved(path));
    settings.fullscreen = 1;
    settings.driving_profile = 2;
    settings.classic_menus = 1;
    if (!orvane_settings_save(path.c_str(), &settings)) failed = true;
    seed("settings_parse", "changed.json", saved(path));
}

void record_seeds(const std::string& scratch) {
    // The personal-best target's key (course 7), two runs merged.
    orvane_time_trial_record_key_block block{};
    // words[0] is the course and words[6] the driver slot, as fixture_race_seeds also takes them
    // from a real key.
    block.key.words[0] = 7;
    block.key.words[6] = 2;
    const std::string best = scratch + "/course-7.pb";
    orvane_personal_best_table table{};
    uint32_t improved = 0;
    orvane_personal_best_update_table(best.c_str(), &block, 3000, 900, &table, &improved);
    // Another slot on the same course and in the same file: the second update has to merge with
    // the table the first one saved, which gives a file holding both runs.
    block.key.words[6] = 3;
    orvane_personal_best_update_table(best.c_str(), &block, 2900, 1000, &table, &improved);
    seed("personal_best_load", "two-drivers", saved(best));

    // The 3D records the record-file target loads against its fixed key: byte 0 picks the loader.
    const orvane_mesh_compatibility c{300, 1, 300, 1, 4389, 262144, {}, 0};
    // The compatibility block above has to equal the target's own fixed key, so a change on either
    // side must be made on both.
    const std::string mesh_best = scratch + "/mesh.pb";
    orvane_mesh_personal_best run{4000, 1300}, kept{};
    orvane_mesh_personal_best_update(mesh_best.c_str(), &c, &run, &kept, &improved);
    // Selector 0 leads to the personal-best loader; the cup file below goes in under selector 2.
    seed("mesh_record_files", "personal-best", prefixed({0}, saved(mesh_best)));
    const orvane_mesh_cup_key key{1, 0, 1, {300, 301, 302, 303}, {}};
    const orvane_mesh_cup_result result{1, 30, {4000, 4100, 4200, 4300}, {0, 1, 2, 1}};
    orvane_mesh_cup_result cup_best{};
    const std::string cup = scratch + "/mesh.cup";
    orvane_mesh_cup_store_update(cup.c_str(), &key, &result, &cup_best, &improved);
    seed("mesh_record_files", "cup", prefixed({2}, saved(cup)));
}

// A finished ghost record of `slot` on `course`: 20 ticks of no input, 20 of button 1.
std::unique_ptr<orvane_time_trial_ghost_record> ghost_record(uint32_t slot, uint32_t course) {
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    // The whole record, with the unused rest of its stream, is later copied out as a seed, so it
    // starts from zeros to give the same bytes on each run.
    std::memset(record.get(), 0, sizeof *record);
    orvane_time_trial_ghost_record_init(record.get(), slot, course);
    orvane_time_trial_ghost_record_set_time(record.get(), 30);
    // Three bytes a step: the button word, low byte first, then a tick count. {1, 0, 20} is button
    // 1 for 20 ticks. ghost_seeds cuts the stream at 9 bytes, so a longer stream here needs that
    // number changed too.
    const uint8_t stream[] = {0, 0, 20, 1, 0, 20, 0, 0, 255};
    std::memcpy(record->stream, stream, sizeof stream);
    return record;
}

bytes ghost_file(const orvane_time_trial_record_key& key, const orvane_time_trial_ghost_record& record) {
    // The buffer starts at the largest size a ghost file may have when read, and shrinks to the
    // length the builder returns.
    bytes file(ORVANE_GHOST_FILE_READ_LIMIT);
    file.resize(orvane_time_trial_ghost_file_build(&key, &record, nullptr, file.data()));
    return file;
}

// The fixture course's own Time Trial: its ghost (for the exchange check) and its replay log.
void fixture_race_seeds(const fixture_pack_file& pack) {
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    orvane_content_selection selection{};
    // The order matters: the selection feeds the course opener, which fills the rules that the
    // Time Trial starts from. The chain stops at the first failure, so no later call sees unfilled
    // data.
    if (pack.status != 0 ||
        orvane_content_registry_select(&pack.view, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack.view, &selection, race.get(), rules.get(), 0) != 0 ||
        orvane_recovered_time_trial_init(trial.get(), rules.get()) != 0) {
        std::fprintf(stderr, "fuzz seeds: the fixture course does not open\n");
        failed = true;
        return;
    }
    // Taking the key from the opened rules ties the ghost to this very course, so the exchange
    // check gets past its key comparison; a made-up key would not match.
    const orvane_time_trial_record_key key = rules->setup.record_key;
    auto record = ghost_record(key.words[6], key.words[0]);
    const bytes file = ghost_file(key, *record);
    seed("ghost_exchange_received", "fixture-course.ghost", prefixed({0}, file));
    // The in-memory bytes of the struct are the seed here, so it follows the struct's layout and
    // has to be written anew when that changes.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(record.get());
    seed("ghost_exchange_received", "fixture-course.record", prefixed({1}, bytes(raw, raw + sizeof *record)));

    // Room for the header; the writer advances memory.position, and the buffer is then cut to that
    // length.
    bytes header(512);
    orvane_replay_memory memory{header.data(), header.size(), 0};
    orvane_replay_writer writer;
    orvane_replay_memory_writer(&writer, &memory);
    // This header writer reports success as 1, unlike the menu recorder's header writer, which
    // reports it as 0.
    if (orvane_recovered_replay_write_header(&writer, trial.get()) != 1) failed = true;
    header.resize(memory.position);
    seed("recovered_replay", "header.log", prefixed({0}, header));
}

void ghost_seeds() {
    orvane_time_trial_record_key key{};
    key.words[0] = 7;
    key.words[6] = 2;
    // Slot 2 and course 7 repeat words[6] and words[0] of the key, so the file's key and its
    // record agree.
    auto record = ghost_record(2, 7);
    seed("ghost_file_load", "course-7.ghost", ghost_file(key, *record));
    seed("ghost_record", "stream", bytes(record->stream, record->stream + 9));
}

// The archive installer's review: an archive mod to install beside a staged folder mod with its
// script, accepted and published (first byte 3) or refused by the shell's check (2).
void install_seeds() {
    const std::string script = "function on_tick(r) end\n";
    // Builds a manifest whose id also appears in the name. The id goes into the JSON unescaped, so
    // it must hold no quotes or backslashes.
    const auto manifest = [](const std::string& id) {
        return text("{\"id\":\"" + id + "\",\"name\":\"Mod " + id +
                    "\",\"version\":\"1.0.0\",\"api_version\":1,\"script\":\"main.lua\"}");
    };
    bytes tree;
    mod_tree_input_append(tree, {1, "incoming", zip_write({zip_file("mod.json", manifest("cool")), zip_file("main.lua", text(script))})});
    mod_tree_input_append(tree, {0, "staged", manifest("staged")});
    // Uses the name "staged" again, so the script lands in the folder of the manifest appended
    // just before.
    mod_tree_input_append(tree, {6, "staged", text(script)});
    seed("mod_install_review", "publish", prefixed({3}, tree));
    seed("mod_install_review", "refused", prefixed({2}, tree));
    // Here the files sit under a "cool/" folder inside the archive, not at its top level, so the
    // manifest has to be found one level down.
    bytes wrapped;
    mod_tree_input_append(wrapped, {1, "incoming", zip_write({zip_file("cool/mod.json", manifest("cool")), zip_file("cool/main.lua", text(script))})});
    seed("mod_install_review", "folder-archive", prefixed({1}, wrapped));
}

// The workshop's slots as saves leave them: whole, without a manifest, without a course (one with
// a kept copy already beside it) and a plain file in a slot's place.
void workshop_seeds() {
    // Appends one record: slot number, shape, content length as two bytes with the low one first,
    // then the content. The 19-character manifest of slot 1 gives 1, 0x07, 19, 0 and the text.
    // Content must stay below 65536 bytes to fit the length.
    const auto slot = [](bytes& out, uint8_t number, uint8_t shape, const bytes& content) {
        out.insert(out.end(), {number, shape, uint8_t(content.size()), uint8_t(content.size() >> 8)});
        out.insert(out.end(), content.begin(), content.end());
    };
    bytes slots;
    slot(slots, 1, 0x07, text("{\"id\":\"workshop-1\"}"));
    // Against the whole slot's 0x07, shape 0x03 lacks bit 0x04 and the content is no manifest.
    // Slot 4 below has 0x04 and lacks 0x02, and its extra 0x10 goes with the kept copy.
    slot(slots, 2, 0x03, bytes(32, 0x5A));
    slot(slots, 3, 0x01, {});
    slot(slots, 4, 0x15, text("{\"id\":\"workshop-4\"}"));
    slot(slots, 5, 0x00, text("not a folder"));
    seed("workshop_slots_settle", "slots", slots);
}

void mod_seeds() {
    const std::string manifest = mod_manifest_text("cool");
    const std::string linked =
        mod_manifest_text("cool", ",\"script\":\"race.lua\",\"depends\":[\"base\"],\"load_after\":[\"other\"]");
    // Both targets start from a manifest, so they share the plain one and the one with a script, a
    // dependency and a load order.
    for (const char* target : {"mod_manifest_parse", "mods_detail_pages"}) {
        seed(target, "mod.json", text(manifest));
        seed(target, "linked-mod.json", text(linked));
    }
    // One deflated and one stored entry make the archive reader go through both ways of holding
    // data; the archives below add the fixed and the mixed deflate forms.
    const std::vector<zip_writer_entry> entries = {
        zip_file("mod.json", text(manifest), zip_encoding::deflate_dynamic),
        zip_file("content.pack", bytes(64, 0x11), zip_encoding::stored)};
    const bytes archive = zip_write(entries);
    const bytes fixed = zip_write({zip_file("mod.json", text(manifest), zip_encoding::deflate_fixed)});
    seed("mod_archive_open", "cool.zip", archive);
    seed("mod_archive_open", "fixed.zip", fixed);
    seed("zip_inflate", "cool.zip", archive);
    seed("zip_inflate", "dump.zip", zip_write({zip_file("game.vhx", bytes(256, 0x5A), zip_encoding::deflate_mixed)}));

    // Mod roots: a folder mod, an archive mod, a stray file, a folder without a manifest and the
    // same id in both roots.
    bytes tree;
    mod_tree_input_append(tree, {0, "cool", text(manifest)});
    mod_tree_input_append(tree, {1, "zipped", zip_write({zip_file("mod.json", text(mod_manifest_text("zipped")))})});
    mod_tree_input_append(tree, {2, "notes.txt", text("not a mod")});
    mod_tree_input_append(tree, {4, "empty", text("readme")});
    mod_tree_input_append(tree, {8, "cool", text(manifest)});
    seed("mods_discover_roots", "roots", tree);
    bytes one;
    mod_tree_input_append(one, {0, "cool", text(manifest)});
    seed("mods_discover_roots", "one-mod", one);

    // One catalog entry, used inside the catalog below and alone for the detail pages. The digest
    // is 64 hex digits, the length of a SHA-256, and has the right form without belonging to a
    // real download.
    const std::string mod =
        "{\"id\":\"cool\",\"name\":\"Cool\",\"author\":\"Someone\",\"version\":\"1.2.3\",\"description\":\"Does "
        "things.\",\"download_url\":\"https://store.test/cool.zip\",\"sha256\":\"" +
        std::string(64, 'a') +
        "\",\"size\":10,\"license\":\"MIT\",\"compatible_game_versions\":[\"1\"],\"screenshots\":[]}";
    const std::string catalog = "{\"format_version\":1,\"id\":\"cat\",\"name\":\"Cat\",\"mods\":[" + mod + "]}";
    seed("store_parse", "catalog.json", text(catalog));
    seed("store_load", "catalog.json", text(catalog));
    seed("mods_detail_pages", "store-entry.json", text(mod));

    seed("script_host", "race.lua",
         text("local laps = 0\nfunction on_race_start() laps = 0 end\n"
              "function on_tick() laps = laps + 1 end\nfunction on_item(item) return item end\n"));
    seed("game_data_apply", "speed.json", text("{\"engine_speed_percent\":{\"100\":120}}"));
    seed("game_data_apply", "gp.json", text("{\"gp_rules\":{\"id\":1,\"retry_credits\":1}}"));
    // The second object has its keys in the other order and skips id 2, so the reader cannot rely
    // on key order or on consecutive ids.
    seed("content_overrides", "strings.json", prefixed({0}, text("[{\"id\":1,\"value\":\"200CC\"},{\"value\":\"5\",\"id\":3}]")));
    install_seeds();
}

void path_seeds() {
    seed("renderer_failures", "two-failures", prefixed({0}, text("3.2.10 x11 gpu\n3.2.10 x11 gles3\n")));
    // A file as the start-up writes it: a failure, then slow starts of two attempts, one rewritten.
    const char* key = "3.2.10 x11 ";
    char file[512];
    // The append returns the new text length, with 0 meaning that it did not fit. The calls below
    // update that length in place, so it always covers the text written so far.
    size_t length = orvane_renderer_failures_append(file, 0, sizeof file, key, 0);
    if (length == 0 || !orvane_renderer_failures_set_slow(file, &length, sizeof file, key, 1, 2) ||
        !orvane_renderer_failures_set_slow(file, &length, sizeof file, key, 2, 1) ||
        !orvane_renderer_failures_set_slow(file, &length, sizeof file, key, 1, 3)) {
        std::fprintf(stderr, "fuzz seeds: the renderer memory does not fit\n");
        failed = true;
        return;
    }
    // Within this function the name hides the seed-count map; seed still counts in the map.
    const bytes written(file, file + length);
    // The first selector byte is 0x84 here and 0x48 in the next seed, so the two start from
    // different flag pairs over the same file text.
    seed("renderer_slow_starts", "gles3-set", prefixed({0x04 | 0x80, 4}, written));
    seed("renderer_slow_starts", "gles2-cleared", prefixed({0x08 | 0x40, 0}, written));
    seed("renderer_failures", "with-slow-starts", prefixed({0}, written));
    seed("rom_path_read", "remembered", prefixed({6}, text("/home/player/roms/game.vhx")));
    // The zero byte between the two paths is appended as a character, because a string literal
    // would end at it.
    seed("source_paths", "manifest", prefixed({}, text(std::string("/home/player/mods") + '\0' + "cool/mod.json")));
}

// The 3D Time Trial's replay stream of the fixture ring and a state it reached, for each of the
// stream target's readers (first byte); the last is the whole stream with nothing changed.
void mesh_replay_seeds() {
    const std::unique_ptr<mesh_tt_course> course = mesh_tt_course_open();
    // The recording supplies both the stream and the racer state used below, so the state seed
    // belongs to the same run as the stream seeds.
    const mesh_tt_recording recorded = mesh_tt_record(*course, true, 7);
    if (recorded.status != 0 || recorded.stream.empty()) {
        std::fprintf(stderr, "fuzz seeds: the 3D Time Trial did not record (status %u)\n", recorded.status);
        failed = true;
        return;
    }
    seed("mesh_replay_stream", "header", prefixed({0}, recorded.stream));
    seed("mesh_replay_stream", "stream", prefixed({1}, recorded.stream));
    // 44 words are 176 bytes. The writer is given that size and the seed takes all of it, so the
    // array has to follow the state's saved size.
    uint32_t words[44];
    if (!orvane_mesh_time_trial_state_write(&recorded.racer.run, words, sizeof words)) failed = true;
    const uint8_t* state = reinterpret_cast<const uint8_t*>(words);
    seed("mesh_replay_stream", "state", prefixed({2}, bytes(state, state + sizeof words)));
    // Selector 3 with five zero bytes and no stream: the target records the run itself and changes
    // nothing in it.
    seed("mesh_replay_stream", "unchanged", {3, 0, 0, 0, 0, 0});
}

// A menu session recorded as the shell records one, against the flow the target prepares.
void menu_recording_seeds() {
    orvane_frontend_driver_slot slots[9];
    orvane_frontend_course_set sets[2] = {{11, 0, 0, 1}, {12, 0, 1, 1}};
    // The fifth of the nine slots has id 0 and so no character; the other eight hold ids 1 to 8.
    const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
    for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
    // Takes the arrays together with their lengths, so slots and sets have to stay alive while the
    // flow runs.
    const orvane_frontend_config config{slots, 9, sets, 2};
    auto flow = std::make_unique<orvane_frontend_flow>();
    bytes recording(8192);
    orvane_replay_memory memory{recording.data(), recording.size(), 0};
    orvane_replay_writer writer{};
    orvane_replay_memory_writer(&writer, &memory);
    // The flow has to be past its title's opening before input is recorded. From here on `ok`
    // short-circuits: after one failure no further tick or write happens.
    bool ok = orvane_frontend_flow_init(flow.get(), &config) == 1 && orvane_frontend_flow_settle_title(flow.get()) == 1;
    flow->instant_transitions = 1;
    ok = ok && orvane_frontend_input_replay_write_header(&writer) == 0;
    const uint16_t a = ORVANE_BUTTON_A, down = ORVANE_BUTTON_DOWN, start = ORVANE_BUTTON_START;
    uint32_t tick = 0;
    // Each press is followed by a zero word as its release, so that A pressed twice in a row
    // counts as two presses. The 16 words make eight presses: A, Down, A, A, A, Down, A, Start.
    for (uint16_t word : {a, uint16_t(0), down, uint16_t(0), a, uint16_t(0), a, uint16_t(0), a, uint16_t(0), down,
                          uint16_t(0), a, uint16_t(0), start, uint16_t(0)}) {
        // The flow advances first, so the line written for a tick describes the state after its
        // input. The two calls differ in their success value, 1 for the flow and 0 for the writer.
        ok = ok && orvane_frontend_flow_tick(flow.get(), word) == 1 &&
             orvane_frontend_input_replay_write_tick(&writer, tick++, word, flow.get()) == 0;
        // The consume line is written just for ticks that raised events, directly after the tick
        // line they belong to.
        if (ok && flow->event_count > 0) ok = orvane_frontend_input_replay_write_consume(&writer, flow.get()) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "fuzz seeds: the menu session did not record\n");
        failed = true;
        return;
    }
    // Drops the unused rest of the 8192-byte buffer, which would otherwise follow the session as
    // zero bytes.
    recording.resize(memory.position);
    seed("frontend_input_replay", "session.txt", recording);
}

// Inputs of the byte-level readers of the converters, written by the kit's encoders: an LZ77
// block, the Ferrow file system's tables over their data, the Tundrel ring's packed display list
// and both convoy paths.
void converter_seeds() {
    bytes decoded(600);
    // Runs of six 0x33 bytes broken by a changing byte give the encoder both repeats and literals.
    // The index is cut to a byte: at i = 259 (7 x 37) the value is 3.
    for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = uint8_t(i % 7 == 0 ? i : 0x33);
    seed("import_engine", "lz77", lz77_encode(decoded));

    const std::vector<ferrow_file> files = {{"data/a.bin", bytes(24, 1)}, {"data/sub/b.bin", bytes(9, 2)}, {"top.bin", bytes(5, 3)}};
    // A first pass at base 0 just to learn the table sizes. The second pass then places the data
    // behind the length field and both tables, which works because the sizes do not depend on the
    // base.
    const ferrow_fs sizes = ferrow_fs_build(files, 0);
    const uint32_t base = uint32_t(2 + sizes.name_table.size() + sizes.allocation_table.size());
    const ferrow_fs fs = ferrow_fs_build(files, base);
    // The name table's length, low byte first. These are the 2 bytes counted in base, and the
    // three parts must follow in this order for the file offsets to hold.
    bytes table = {uint8_t(fs.name_table.size()), uint8_t(fs.name_table.size() >> 8)};
    table.insert(table.end(), fs.name_table.begin(), fs.name_table.end());
    table.insert(table.end(), fs.allocation_table.begin(), fs.allocation_table.end());
    table.insert(table.end(), fs.data.begin(), fs.data.end());
    seed("wrz_file_table", "three-files", table);

    const tundrel_course_plan ring = tundrel_ring_plan();
    // The declared size goes in front as four bytes with the high byte first, unlike the
    // low-byte-first lengths of the other seeds here.
    bytes list = {uint8_t(ring.declared >> 24), uint8_t(ring.declared >> 16), uint8_t(ring.declared >> 8),
                  uint8_t(ring.declared)};
    list.insert(list.end(), ring.packed.begin(), ring.packed.end());
    seed("tndl_display_lists", "ring", list);

    // The cut starts at 0x6C60 and ends at 0x7520 + 8 * 513 = 0x8528, which makes 6344 bytes.
    constexpr size_t paths = 0x6C60, span = 0x7520 + 8 * 513 - paths;
    for (uint8_t course : {11, 18}) {
        bytes seg6 = tundrel_vehicle_segment6();
        tundrel_course_actor_data(course, seg6);
        // A segment shorter than the cut would send the iterators below past its end; that course
        // is left out and the run marked as failed.
        if (seg6.size() < paths + span) {
            failed = true;
            continue;
        }
        // The leading byte tells the target which course the data is from: 0 for 11, 1 for 18.
        seed("tndl_vehicles", "course-" + std::to_string(course),
             prefixed({uint8_t(course == 18)}, bytes(seg6.begin() + paths, seg6.begin() + paths + span)));
    }
}

// The files of the two imported games, written by the kit's writers of their formats.
void imported_game_seeds() {
    const bytes texels(64, 0x21);
    seed("wrz_lz77", "type-10", ferrow_lz77_literal(texels, 0x10));
    seed("wrz_lz77", "type-11", ferrow_lz77_literal(texels, 0x11, true));
    seed("wrz_lz77", "runs", ferrow_lz77_runs(bytes(300, 7)));
    seed("wrz_qobx", "archive", ferrow_qobx({{"data/a.bin", texels}, {"data/sub/b.bin", bytes(9, 1)}}));
    seed("wrz_qobx", "compressed", ferrow_lz77_literal(ferrow_qobx({{"a.bin", texels}}), 0x10));
    seed("wrz_bmg", "messages", ferrow_bmg({ferrow_message(u"Hello"), ferrow_message(u"Grand Prix")}));
    // Two triangles that share a diagonal and together form a flat square with sides of 64 x 4096
    // at height 0. Their attributes differ, 0 and 1.
    seed("ferrow_kcl", "floor",
         ferrow_kcl_faces({{{0, 0, 0}, {4096 * 64, 0, 0}, {0, 0, 4096 * 64}, 0},
                           {{4096 * 64, 0, 0}, {4096 * 64, 0, 4096 * 64}, {0, 0, 4096 * 64}, 1}}));
    seed("ferrow_qom", "course", ferrow_course_map(ferrow_course_options{}));
    seed("ferrow_sdat", "sound", ferrow_whole_sound_archive(1));
    seed("ferrow_ssar", "sound", ferrow_whole_sound_archive(1));
    seed("ferrow_spa", "emitter", ferrow_spa({spa_emitter{}}, {spa_texture{}}));
    const bytes palette = ferrow_vplt({0x0000, 0x7FFF, 0x001F, 0x03E0});
    // 32 bytes at 4 bits a texel make one 8 x 8 tile. 0x12 fills it with colours 1 and 2, both
    // within the four-colour palette.
    std::array<uint8_t, 32> tile{};
    tile.fill(0x12);
    const bytes tiles = ferrow_vchr({tile, tile});
    // The lengths of the palette and of the tiles, two bytes each with the low one first. The map
    // comes last and takes whatever is left, so it needs no length.
    bytes screen = {static_cast<uint8_t>(palette.size()), static_cast<uint8_t>(palette.size() >> 8),
                    static_cast<uint8_t>(tiles.size()), static_cast<uint8_t>(tiles.size() >> 8)};
    screen.insert(screen.end(), palette.begin(), palette.end());
    screen.insert(screen.end(), tiles.begin(), tiles.end());
    // 16 x 16 pixels are 2 x 2 cells, hence four entries: tile 0, tile 1, and tile 1 again with
    // bit 0x400 and with bit 0x800 set.
    const bytes map = ferrow_vscn(16, 16, {0, 1, 0x401, 0x801});
    screen.insert(screen.end(), map.begin(), map.end());
    seed("ferrow_screen", "screen", screen);
    seed("tndl_mio0", "block", tundrel_mio0(bytes(200, 3)));
    seed("tndl_mio0", "literal", tundrel_mio0_literal(texels));
}

// The sections of the packs in the forms the section targets take: the payload alone, and after
// a selector byte and the section's version. They go to one shared folder, DIR/sections, which
// every target listed in DIR/section-targets.txt reads beside its own; the smallest payload of
// each kind and version over all packs is kept, below 4 KiB, so that the corpora start small.
struct section_set {
    // Keyed by section kind and version. The payloads are copies, since the images they come from
    // do not outlive main's loop.
    std::map<std::pair<uint32_t, uint32_t>, bytes> smallest;

    // False means the pack did not open, and nothing was taken from it. Sections that do not
    // qualify are passed over and do not make it fail.
    bool add(const bytes& image, const std::string& pack_name) {
        orvane_asset_pack pack{};
        if (orvane_asset_pack_open(image.data(), image.size(), &pack) != 0) {
            std::fprintf(stderr, "fuzz seeds: %s does not open\n", pack_name.c_str());
            return false;
        }
        for (uint32_t i = 0; i < pack.section_count; ++i) {
            orvane_asset_pack_section s{};
            // Leaving out empty sections also lets an empty map entry below mean that nothing has
            // been kept yet. A payload of exactly 4096 bytes still qualifies.
            if (orvane_asset_pack_section_at(&pack, i, &s) != 0 || s.size == 0 || s.size > 4096) continue;
            bytes& kept = smallest[{s.kind, s.version}];
            // The comparison is strict, so of two payloads of equal size the first one met stays,
            // and the order of the packs decides.
            if (kept.empty() || s.size < kept.size()) kept.assign(s.data, s.data + s.size);
        }
        return true;
    }

    // Call it after the last add, since a later pack may still bring a smaller payload.
    void write(const std::vector<std::string>& targets) const {
        const std::string folder = out_dir + "/sections";
        ::mkdir(folder.c_str(), 0777);
        for (const auto& [kind_version, payload] : smallest) {
            const std::string name =
                folder + "/" + std::to_string(kind_version.first) + "v" + std::to_string(kind_version.second);
            write_file(name, payload);
            // Eight selectors and the bare payload above make nine files a section; main's summary
            // multiplies by that 9, so both change together. Kind 3 version 2 gives "3v2" and
            // "3v2-0" to "3v2-7". The version goes in as its low byte.
            for (uint8_t selector = 0; selector < 8; ++selector)
                write_file(name + "-" + std::to_string(selector),
                           prefixed({selector, static_cast<uint8_t>(kind_version.second)}, payload));
        }
        std::string list;
        // Each listed target also gets its own folder, as no seed call has made one for it, so it
        // can be run with the shared folder beside it.
        for (const std::string& target : targets) {
            ::mkdir((out_dir + "/fuzz_" + target).c_str(), 0777);
            list += "fuzz_" + target + "\n";
        }
        write_file(out_dir + "/section-targets.txt", text(list));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR FIXTURE_PACK [PACK ...]\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];
    ::mkdir(out_dir.c_str(), 0777);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char scratch_name[] = "/tmp/tova-fuzz-seeds-XXXXXX";
    if (mkdtemp(scratch_name) == nullptr) return 1;
    const std::string scratch = scratch_name;

    progress_seeds(scratch);
    settings_seeds(scratch);
    record_seeds(scratch);
    ghost_seeds();
    mod_seeds();
    path_seeds();
    imported_game_seeds();
    workshop_seeds();
    mesh_replay_seeds();
    menu_recording_seeds();
    converter_seeds();

    const std::unique_ptr<fixture_pack_file> fixture = fixture_pack_load(argv[2]);
    // One check covers both failures, since status stays -1 when the file could not be read.
    // Without the fixture there is no course to record on, so the run ends here.
    if (fixture->status != 0) {
        std::fprintf(stderr, "fuzz seeds: cannot open %s\n", argv[2]);
        return 1;
    }
    fixture_race_seeds(*fixture);

    // The targets that take one section's payload, most after a selector byte and a version.
    const std::vector<std::string> section_targets = {
        "hud_views", "rules_views", "race_course_views", "course_actor_sections", "race_opener",
        "presentation_sections", "race_sound_rules", "native_image", "driver_payloads", "effect_payloads",
        "model_assets", "audio_song_sections", "game_sequences", "gp_ceremony_asset", "frontend_motion",
        "driver_art_open", "item_art_open", "kart_fx_open", "mesh_item_rules", "course3d_sky_coins"};
    section_set sections;
    if (!sections.add(fixture->bytes, "fixture")) failed = true;
    // The further packs are optional, and one that fails does not stop the others. A pack that
    // reads but does not open gets two messages, one from add and this one.
    for (int i = 3; i < argc; ++i) {
        bytes image;
        if (!read_file(argv[i], &image) || !sections.add(image, argv[i])) {
            std::fprintf(stderr, "fuzz seeds: cannot read %s\n", argv[i]);
            failed = true;
        }
    }
    sections.write(section_targets);

    // Comes after the last saver, because each one reads its file back from this folder. A removal
    // that fails also marks the run as failed.
    std::string command = "rm -rf '" + scratch + "'";
    if (std::system(command.c_str()) != 0) failed = true;
    size_t total = 0;
    for (const auto& [target, count] : written) total += count;
    // The first two numbers cover the seeds written through seed; the others cover the shared
    // sections and the targets that read them.
    std::printf("fuzz seeds: %zu files for %zu targets, %zu sections (%zu files) for %zu more, in %s\n", total,
                written.size(), sections.smallest.size(), sections.smallest.size() * 9, section_targets.size(),
                out_dir.c_str());
    return failed ? 1 : 0;
}
