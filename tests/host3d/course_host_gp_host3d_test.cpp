// The 3D Grand Prix of the course host on host3d.pack's cup 7 (courses 101-104, slots 0-3): the
// cup start with its trial preparations and refusals, each race's finish (set by hand on the race
// record), the standings, next and retry rows, the podium's button rule, the cup record saved and
// loaded again, a record that cannot be read, and a course prepared apart and moved into the host.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "canvas/ui_canvas.h"
#include "course3d_format/driver_kart_3d.h"
#include "platform/menu_input.h"
#include "race3d/record_files.h"
#include "support/course3d_tables.h"
#include "support/driver_kart_rows.h"
#include "support/host3d_pack.h"
#include "support/le_bytes.h"
#include "support/menu_backs.h"

namespace {

// The course whose kart rows the pack "lacks" while it is prepared (0 = none), and the course
// being prepared now, as its class profile look-up saw it.
uint32_t g_kart_missing_on = 0;
uint32_t g_preparing = 0;
// The course whose class physics profile names one the pack lacks (0 = none).
uint32_t g_profile_missing_on = 0;
// A stand-in palette scene whose move onto new resources is refused.
orvane_mesh_palette_scene* const g_unmovable_palette = reinterpret_cast<orvane_mesh_palette_scene*>(uintptr_t{0x10});

}  // namespace

// Kart rows vanish while the chosen course prepares.
extern "C" int __real__Z19orvane_kart_3d_findPK17orvane_asset_packjP18orvane_kart_3d_row(const orvane_asset_pack*,
                                                                                         uint32_t,
                                                                                         orvane_kart_3d_row*);
// Hides every kart row while the chosen course is the one being prepared. It works only together
// with the profile look-up below, which records that course in g_preparing.
extern "C" int __wrap__Z19orvane_kart_3d_findPK17orvane_asset_packjP18orvane_kart_3d_row(const orvane_asset_pack* pack,
                                                                                         uint32_t kart,
                                                                                         orvane_kart_3d_row* out) {
    // The test against 0 is needed because g_preparing also starts at 0; without it 0 == 0 would
    // refuse every look-up made before the first preparation.
    if (g_kart_missing_on != 0 && g_preparing == g_kart_missing_on) return 0;
    return __real__Z19orvane_kart_3d_findPK17orvane_asset_packjP18orvane_kart_3d_row(pack, kart, out);
}

extern "C" int __real__Z32orvane_course_3d_physics_profilePK16orvane_course_3djPjPcm(const orvane_course_3d*, uint32_t,
                                                                                     uint32_t*, char*, size_t);
extern "C" int __wrap__Z32orvane_course_3d_physics_profilePK16orvane_course_3djPjPcm(const orvane_course_3d* course,
                                                                                     uint32_t engine_class,
                                                                                     uint32_t* out, char* message,
                                                                                     size_t message_size) {
    // The real look-up runs first, so its result and message stay genuine. The course is then
    // noted whether or not a profile was found.
    const int found = __real__Z32orvane_course_3d_physics_profilePK16orvane_course_3djPjPcm(course, engine_class, out,
                                                                                            message, message_size);
    // Every course preparation reads its class profile before it resolves the karts.
    g_preparing = course->course_id;
    // The look-up still reports success but hands out profile 9999, which the pack does not hold.
    // The refusal therefore comes from the caller, when it tries to use the number.
    if (found && g_profile_missing_on != 0 && course->course_id == g_profile_missing_on) *out = 9999;
    return found;
}

extern "C" int __real__Z34orvane_mesh_palette_scene_relocateP25orvane_mesh_palette_scenePK26orvane_mesh_palette_configPK18orvane_render_meshS6_Pcm(
    orvane_mesh_palette_scene*, const orvane_mesh_palette_config*, const orvane_render_mesh*, const orvane_render_mesh*,
    char*, size_t);
extern "C" int __wrap__Z34orvane_mesh_palette_scene_relocateP25orvane_mesh_palette_scenePK26orvane_mesh_palette_configPK18orvane_render_meshS6_Pcm(
    orvane_mesh_palette_scene* scene, const orvane_mesh_palette_config* config, const orvane_render_mesh* old_base,
    const orvane_render_mesh* new_base, char* message, size_t message_size) {
    // The scene is recognised by its address alone. That address is no real object, so it must be
    // caught here and never reach the real function, which would read through it.
    if (scene == g_unmovable_palette) {
        std::snprintf(message, message_size, "3D palette: configuration does not match the scene");
        return 0;
    }
    return __real__Z34orvane_mesh_palette_scene_relocateP25orvane_mesh_palette_scenePK26orvane_mesh_palette_configPK18orvane_render_meshS6_Pcm(
        scene, config, old_base, new_base, message, message_size);
}

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

// launched() gives this digest to the host, and the damaged-record test builds its key from the
// same bytes. The two must match, or the test would place its file under a name the host does not
// open.
const uint8_t kDigest[32] = {4, 3, 2, 1};
constexpr uint32_t kDriver = 3;
constexpr uint32_t kClass = 1;
// make_pack adds this row and launched() assigns it to the first player. The refusal messages name
// it, as in "driver=3: kart 41 is missing".
constexpr uint32_t kKart = 41;  // the player's kart, a row of the pack

raw_pack_entry row_entry(uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.payload = std::move(payload);
    return e;
}

// A pack of host3d.pack's sections with course edits, row edits and the player's kart row.
struct Pack {
    c3d_pack pack;
};
std::unique_ptr<Pack> make_pack(const std::function<void(uint32_t, c3d_course&)>& edit = {},
                                const std::function<void(std::vector<raw_pack_entry>&)>& entries_edit = {}) {
    auto p = std::make_unique<Pack>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries(edit);
    // The kart row is appended and then sorted into place by kind and, within a kind, by id. The
    // sort is stable, so entries with the same kind and id keep their order.
    entries.push_back(row_entry(111, kKart, krt3(kDriver, 0)));
    std::stable_sort(entries.begin(), entries.end(), [](const raw_pack_entry& x, const raw_pack_entry& y) {
        return x.kind != y.kind ? x.kind < y.kind : x.content_id < y.content_id;
    });
    // Runs after the sort, so a row edit works on the final list; one that adds entries has to
    // place them in order itself.
    if (entries_edit) entries_edit(entries);
    c3d_pack_build(entries, p->pack);
    EXPECT_EQ(p->pack.status, 0);
    return p;
}

using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

// A host on `pack` configured for the Grand Prix and launched on course 101.
Host launched(const Pack& pack, const std::string& data_dir) {
    char message[256] = "";
    Host h(orvane_course_3d_host_create(&pack.pack.view, message, sizeof message));
    EXPECT_NE(h, nullptr) << message;
    // The failed EXPECT_NE does not stop this helper, so it returns before the null host is
    // configured.
    if (!h) return h;
    const uint32_t drivers[4] = {kDriver, 0, 0, 0};
    // The order matters: configure sets the mode, class and drivers, set_karts then names the
    // kart, and launch comes last. An empty data_dir is passed as null, which runs the cup without
    // records.
    EXPECT_EQ(orvane_course_3d_host_configure_race(h.get(), kDigest, ORVANE_MESH_MODE_GP, 1, kClass, drivers,
                                                   data_dir.empty() ? nullptr : data_dir.c_str(), nullptr),
              1);
    const orvane_course_3d_karts karts{{kKart, 0, 0, 0}};
    EXPECT_EQ(orvane_course_3d_host_set_karts(h.get(), &karts), 1);
    // Launching only leaves the cup pending. Its four courses are prepared on the first driving
    // tick, which start() runs, so a test can arrange a failure between the two calls.
    EXPECT_EQ(orvane_course_3d_host_launch(h.get(), HOST3D_PLAIN_ID, 0), 1);
    return h;
}

struct Output {
    std::string out, err;
};

Output captured(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one capture per stream at a time, so `run` must not capture anything
    // itself, and calls to captured() cannot be nested.
    run();
    Output o;
    o.out = ::testing::internal::GetCapturedStdout();
    // The neighbours' stand-in lines (see the doubles above) are not the cup's.
    const std::string err = ::testing::internal::GetCapturedStderr();
    size_t at = 0;
    // Splits stderr into lines and keeps each newline, so the kept text can be compared exactly.
    // For "a\nb" the first pass takes "a\n" and the second takes "b" and stops, as there is no
    // further newline.
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        if (line.find("not available in this build") == std::string::npos) o.err += line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return o;
}

// The tick that starts the pending cup.
Output start(orvane_course_3d_host* h) {
    return captured([&] { orvane_course_3d_host_tick_driving(h, orvane_course_3d_local_input{}, 0); });
}

std::vector<std::string> lines_with(const std::string& text, const std::string& head) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // rfind with position 0 can match only at the start of the line, so a head found in the
        // middle does not count. The lines come back without their newline.
        if (line.rfind(head, 0) == 0) found.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return found;
}

// Ends the running race with the racers finishing in `order` (racer per place), the player's run
// taking `ticks`, then hands the finish to the cup.
Output finish(orvane_course_3d_host* h, const std::vector<uint8_t>& order, uint32_t ticks = 1800) {
    // Writes the end state straight into the race record instead of driving eight karts home.
    // `order` is read for eight places without a check, so it must name each of the eight racers
    // once.
    orvane_mesh_race& r = h->race;
    for (uint32_t place = 0; place < 8; ++place) {
        const uint8_t racer = order[place];
        r.finish_order[place] = racer;
        // Ranks count from 1 while places count from 0. With kPlayerFifth, racer 0 stands at place
        // 4 and gets rank 5.
        r.finish_rank[racer] = static_cast<uint8_t>(place + 1);
        r.placed_at_end[racer] = 0;
        r.racers[racer].phase = orvane_mesh_phase_finished;
        r.racers[racer].laps = h->meta.laps;
        // `ticks` is the winner's time, and each later place adds 10. The player has 1800 when he
        // wins but 1800 + 40 = 1840 when he comes fifth, which is the figure the retry test looks
        // for.
        r.racers[racer].finish_ticks = r.racers[racer].run_ticks = ticks + 10 * place;
    }
    r.finished_count = 8;
    r.over = 1;
    // gp_race_finished reads the record prepared above, so the order, ranks, count and `over` must
    // all be in place before this call.
    return captured([&] { EXPECT_EQ(host3d::gp_race_finished(h), 1) << h->error; });
}

Output press(orvane_course_3d_host* h, uint16_t buttons) {
    // Hands the buttons straight to the cup menu without a host tick, so neither the race nor the
    // result tick counter moves through a tick, and no release is needed between two presses.
    return captured([&] { host3d::gp_menu(h, buttons); });
}

// The index is the place and the value the racer; racer 0 is the player.
const std::vector<uint8_t> kPlayerWins = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<uint8_t> kPlayerFifth = {1, 2, 3, 4, 0, 5, 6, 7};

// The process id in the name keeps test processes that run side by side apart. Anything left by an
// earlier process with the same id is removed first, so the folder starts empty.
std::string temp_dir(const char* name) {
    const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                    (std::string("tova_gp_") + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

// A file that cannot be opened reads as an empty string, so a missing file fails the comparison
// with its expected bytes and does not stop the test.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The values after "grid=" / "slots=" up to the next space.
std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 1;
    // For the last field on a line find returns npos. Subtracting `from` still leaves a length far
    // beyond the line, and substr cuts it at the end.
    return line.substr(from, line.find(' ', from) - from);
}

class CourseHostGp : public ::testing::Test {
protected:
    // The switches are globals read by the wrapped functions. A failed ASSERT can leave a test
    // before it resets them, so each test starts with them off.
    void SetUp() override {
        g_kart_missing_on = 0;
        g_preparing = 0;
        g_profile_missing_on = 0;
    }
};

TEST_F(CourseHostGp, AWholeCupRunsToThePodiumSavesItsRecordAndASecondCupLoadsIt) {
    const std::string dir = temp_dir("whole");
    auto pack = make_pack();
    // Both runs share the pack and the record folder. The first finds no record and writes one;
    // the second loads it, wins by the same points and must leave it unchanged.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Host host = launched(*pack, dir);
        orvane_course_3d_host* h = host.get();
        const Output s = start(h);
        ASSERT_EQ(h->driving, 1) << s.err;
        EXPECT_EQ(s.err, "");
        const auto cup = lines_with(s.out, "3D GP cup: ");
        ASSERT_EQ(cup.size(), 1u) << s.out;
        EXPECT_THAT(cup[0], HasSubstr("3D GP cup: cup=7 class=1 courses=101,102,103,104 drivers=3,"));
        EXPECT_THAT(cup[0], HasSubstr(" credits=" + std::to_string(h->cup.retry_credits)));
        // Four wins at the cup's own first-place award, so the expected totals follow the scoring
        // table in the pack and are not fixed here.
        const uint32_t points = 4u * h->cup.scoring[0];
        const auto load = lines_with(s.out, "3D GP load: ");
        ASSERT_EQ(load.size(), 1u);
        EXPECT_EQ(load[0], run == 0 ? "3D GP load: cup=7 status=not found"
                                    : "3D GP load: cup=7 status=ok rank=1 points=" + std::to_string(points));
        EXPECT_EQ(h->course.course_id, HOST3D_PLAIN_ID);

        // Gathers the output of the start and of each change of course. The start supplies the
        // first race and grid lines and the three "next" presses the others, which makes the four
        // counted below.
        std::string all = s.out;
        for (uint32_t index = 0; index < 4; ++index) {
            SCOPED_TRACE(index);
            ASSERT_EQ(h->cup.race_index, index);
            const Output f = finish(h, kPlayerWins);
            EXPECT_EQ(f.err, "");
            EXPECT_EQ(lines_with(f.out, "3D GP award: ").size(), 8u);
            // `before` is the total carried into the race. In the third race, index 2, the player
            // has already won twice, so it is twice the first-place award.
            EXPECT_THAT(f.out, HasSubstr("3D GP award: course=" + std::to_string(101 + index) +
                                         " racer=1 before=" + std::to_string(index * h->cup.scoring[0]) +
                                         " awarded=" + std::to_string(h->cup.scoring[0])));
            EXPECT_THAT(f.out, HasSubstr("3D GP finish: cup=7 index=" + std::to_string(index) +
                                         " course=" + std::to_string(101 + index) + " rank=1 stage=1 ticks=1800"));
            // cup_points already includes the race just finished and race_points is that race
            // alone. cup_rank and the entries of cup_order count from 0, unlike the printed rank.
            EXPECT_EQ(h->results.racers[0].cup_points, (index + 1) * h->cup.scoring[0]);
            EXPECT_EQ(h->results.racers[0].race_points, h->cup.scoring[0]);
            EXPECT_EQ(h->results.racers[0].cup_rank, 0u);
            EXPECT_EQ(h->results.cup_order[0], 0u);
            // The first A shows the standings, the second goes on.
            const Output standings = press(h, ORVANE_BUTTON_A);
            EXPECT_EQ(standings.out, "");
            EXPECT_EQ(h->gp_results, 1);
            const Output next = press(h, ORVANE_BUTTON_A);
            EXPECT_EQ(next.err, "");
            all += next.out;
            if (index < 3) {
                // The printed index counts from 1 and names the coming race: after race 0 the line
                // reads course=102 index=2. After the fourth race the same press leads to the
                // podium instead.
                EXPECT_THAT(next.out, HasSubstr("3D GP next: cup=7 course=" + std::to_string(102 + index) +
                                                " index=" + std::to_string(index + 2)));
                EXPECT_EQ(h->course.course_id, 102 + index);
                EXPECT_EQ(h->listing[h->selected].course_id, 102 + index);
                EXPECT_EQ(h->gp_results, 0);
            }
        }
        // Each race line's grid is repeated by its grid line.
        const auto races = lines_with(all, "3D GP race: ");
        const auto grids = lines_with(all, "3D GP grid: ");
        ASSERT_EQ(races.size(), 4u) << all;
        ASSERT_EQ(grids.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(field(races[i], "grid"), field(grids[i], "slots")) << races[i];
            EXPECT_EQ(field(races[i], "course"), field(grids[i], "course"));
        }
        // No result exists before the first race, so the field starts in reverse with racer 0
        // last. The list reads the same whether it is taken as slots by racer or racers by slot.
        EXPECT_EQ(field(races[0], "grid"), "7,6,5,4,3,2,1,0");
        // The winner of every race starts the next one from the front.
        EXPECT_EQ(field(races[1], "grid"), "0,1,2,3,4,5,6,7");

        EXPECT_EQ(h->gp_podium, 1);
        EXPECT_THAT(all, HasSubstr("3D GP complete: cup=7 rank=1 points=" + std::to_string(points) + " podium=3,"));
        const auto save = lines_with(all, "3D GP save: ");
        ASSERT_EQ(save.size(), 1u);
        // The second run equals the stored result without beating it, so the save is reported as
        // ok with updated=0. Only the start of the path is compared, because the file name is the
        // store's affair.
        EXPECT_EQ(save[0].rfind("3D GP save: status=ok updated=" + std::string(run == 0 ? "1" : "0") +
                                    " cup=7 rank=1 points=" + std::to_string(points) + " path=" + dir,
                                0),
                  0u)
            << save[0];

        // The podium takes a button only after 64 result ticks.
        h->result_ticks = 63;
        EXPECT_EQ(press(h, ORVANE_BUTTON_A).out, "");
        EXPECT_EQ(h->gp_podium, 1);
        h->result_ticks = 64;
        EXPECT_EQ(press(h, ORVANE_BUTTON_START).out, "3D GP return: cup=7\n");
        EXPECT_EQ(h->gp_podium, 0);
        EXPECT_EQ(h->driving, 0);
        // Leaving the podium only ends driving. The return to the selector is reported by the next
        // host tick, with the last course of the cup, 104.
        EXPECT_EQ(captured([&] { orvane_course_3d_host_tick_driving(h, orvane_course_3d_local_input{}, 0); }).out,
                  "3D cup return: course=104\n");
    }
    std::filesystem::remove_all(dir);
}

TEST_F(CourseHostGp, RetriesSpendCreditsAndAFailedRaceWithoutCreditsEndsTheCup) {
    auto pack = make_pack();
    Host host = launched(*pack, "");
    orvane_course_3d_host* h = host.get();
    // Without a data directory the load line still appears and reports not found, the same wording
    // as for a folder with no record.
    ASSERT_EQ(start(h).out.find("3D GP load: cup=7 status=not found\n") != std::string::npos, true);
    ASSERT_EQ(h->driving, 1);
    const uint32_t credits = h->cup.retry_credits;
    ASSERT_GT(credits, 0u);

    // A retry from the pause menu, mid-race.
    h->race.tick = 500;
    orvane_course_3d_host_set_paused(h, 1);
    ASSERT_EQ(h->paused, 1);
    press(h, ORVANE_BUTTON_DOWN);
    ASSERT_EQ(h->menu_cursor, 1u);
    Output o = press(h, ORVANE_BUTTON_A);
    EXPECT_THAT(o.out, HasSubstr("3D GP retry: cup=7 course=101 index=1 credits=" + std::to_string(credits - 1)));
    EXPECT_EQ(h->paused, 0);
    EXPECT_EQ(h->race.tick, 0u);
    EXPECT_EQ(h->cup.retry_credits, credits - 1);

    // Failed races spend the rest from the result row.
    for (uint32_t left = credits - 1; left > 0; --left) {
        o = finish(h, kPlayerFifth);
        EXPECT_THAT(o.out, HasSubstr("rank=5 stage=2"));
        EXPECT_EQ(h->results.racers[0].race_points, 0u);
        // After a failed race with credits left, the first A retries at once; there is no
        // standings page in between as there is after a qualifying finish.
        o = press(h, ORVANE_BUTTON_A);
        EXPECT_THAT(o.out, HasSubstr("3D GP retry: cup=7 course=101 index=1 credits=" + std::to_string(left - 1)));
    }
    // Without credits the pause menu offers no retry row and a fifth place is out of the cup.
    orvane_course_3d_host_set_paused(h, 1);
    press(h, ORVANE_BUTTON_DOWN);
    o = press(h, ORVANE_BUTTON_DOWN);
    // Two presses come back to row 0, so the menu has two rows, resume and leave. Were the retry
    // row still there, the cursor would be at 2.
    EXPECT_EQ(h->menu_cursor, 0u);
    press(h, ORVANE_BUTTON_B);
    EXPECT_EQ(h->paused, 0);
    o = finish(h, kPlayerFifth);
    // The same fifth place that gave stage 2 while credits remained gives stage 4 once there are
    // none.
    EXPECT_THAT(o.out, HasSubstr("rank=5 stage=4 ticks=1840 credits=0"));
    o = press(h, ORVANE_BUTTON_A);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(h->driving, 0);
    EXPECT_EQ(h->cup.state, 4u);

    // A second cup on this host that cannot be prepared: its line does not carry the state of
    // the race that ended the first.
    ASSERT_EQ(h->race.over, 1);
    // This tick completes the return to the selector, as at the end of the first test, and comes
    // before the host is launched a second time.
    captured([&] { orvane_course_3d_host_tick_driving(h, orvane_course_3d_local_input{}, 0); });
    ASSERT_EQ(orvane_course_3d_host_launch(h, HOST3D_PLAIN_ID, 0), 1);
    // Courses 101 and 102 prepare normally and the refusal comes from 103. The message must read
    // state=0 even though the race record still holds the finished race of the first cup.
    g_kart_missing_on = 103;
    o = start(h);
    g_kart_missing_on = 0;
    EXPECT_EQ(o.err,
              "3D course=101 mode=GP state=0: GP course 103 preparation: 3D course=103 driver=3: kart 41 is missing\n");
    EXPECT_EQ(h->launch_failed, 1);
}

TEST_F(CourseHostGp, ACupThatCannotBeRacedIsRefusedBeforeAnyRace) {
    const auto set = [](uint32_t course, uint32_t word, uint32_t value) {
        // The inner function captures by value because it outlives this call, whose parameters
        // would otherwise be gone when the pack is built.
        return [=](uint32_t id, c3d_course& c) {
            if (id == course) c.set_word("META", 0, word, value);
        };
    };
    // Word 3 holds the modes, where 14 leaves out the Grand Prix bit, word 5 the cup and word 6
    // the slot. Cup 9 takes 104 away and leaves three courses. The META case writes 15 back into
    // the catalogue row only, so the course passes the cup's count and fails later, when its
    // preparation compares the two.
    const struct {
        const char* name;
        std::function<void(uint32_t, c3d_course&)> edit;
        std::function<void(std::vector<raw_pack_entry>&)> rows;
        uint32_t kart_missing_on;
        std::string line;
        uint32_t profile_missing_on = 0;
    } cases[] = {
        {"a cup row without the Grand Prix", set(102, 3, 14), {}, 0, "3D course=101 mode=GP state=0: GP cup requires exactly four GP courses ordered 0..3\n"},
        {"two rows on slot 2", set(104, 6, 2), {}, 0, "3D course=101 mode=GP state=0: GP cup requires exactly four GP courses ordered 0..3\n"},
        {"three rows", set(104, 5, 9), {}, 0, "3D course=101 mode=GP state=0: GP needs a complete four-course cup, imported scoring and donor roster\n"},
        {"a META without the Grand Prix under a row with it", set(103, 3, 14),
         [](std::vector<raw_pack_entry>& entries) { le_put32(c3d_entry(entries, 100, 103)->payload, 28, 15); }, 0,
         "3D course=101 mode=GP state=0: GP course 103 preparation: 3D course=103 table=C3C1 row=0: catalog "
         "disagrees with META\n"},
        {"a class physics profile the pack lacks", {}, {}, 0, "3D course=101 mode=GP state=0: GP course 103 preparation: invalid course mode/profile\n", 103},
        {"103 lacking the player's kart row", {}, {}, 103, "3D course=101 mode=GP state=0: GP course 103 preparation: 3D course=103 driver=3: kart 41 is missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pack = make_pack(c.edit, c.rows);
        Host host = launched(*pack, "");
        orvane_course_3d_host* h = host.get();
        ASSERT_TRUE(h);
        // The switches go on after the launch, so that opening course 101 succeeds and the fault
        // is met only by the preparations that start() runs. They are cleared before any check can
        // fail.
        g_kart_missing_on = c.kart_missing_on;
        g_profile_missing_on = c.profile_missing_on;
        const Output o = start(h);
        g_kart_missing_on = g_profile_missing_on = 0;
        EXPECT_THAT(o.err, HasSubstr(c.line));
        // The refusal has to be the last thing written, so nothing may be reported after it.
        EXPECT_EQ(o.err.substr(o.err.size() - c.line.size()), c.line);
        EXPECT_THAT(o.out, Not(HasSubstr("3D GP race")));
        EXPECT_EQ(h->driving, 0);
        EXPECT_EQ(h->launch_failed, 1);
        // A refused cup leaves no trace on the host: no cup is set, no race line is printed and
        // course 101 is still open for the selector.
        EXPECT_EQ(h->cup.cup_id, 0u);
        EXPECT_EQ(h->course.course_id, HOST3D_PLAIN_ID);
        EXPECT_EQ(h->course_open, 1);
    }
}

TEST_F(CourseHostGp, ADamagedCupRecordIsKeptAsideAndAnUnreadableOneIsNeverWrittenOver) {
    const std::string dir = temp_dir("unusable");
    auto pack = make_pack();
    const struct {
        const char* name;
        std::string bytes;  // empty: a folder takes the record's name
        const char* reason;
        const char* kept;  // the kept copy's tail, or none when the record is never written over
    } cases[] = {
        {"short garbage", "not a cup record", "invalid cup record", ".bad"},
        // A second damaged record keeps the first one's copy.
        {"a record of the right size with a wrong magic", std::string(ORVANE_MESH_CUP_RECORD_SIZE, 'x'),
         "invalid cup record", ".bad-2"},
        {"a folder that cannot be read as a record", "", "cup record I/O failure", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key must agree with what launched() configures in cup, class, driver, courses and
        // digest, since the record's path is derived from it.
        orvane_mesh_cup_key key{7, kClass, kDriver, {101, 102, 103, 104}, {}};
        std::memcpy(key.content_digest, kDigest, sizeof kDigest);
        char path[4096] = "";
        ASSERT_EQ(orvane_mesh_cup_store_path(dir.c_str(), &key, path, sizeof path), 1);
        // Clears the record saved by the previous case but not the copy kept beside it. That is
        // why the second damaged record finds ".bad" taken and goes to ".bad-2".
        std::filesystem::remove_all(path);
        if (c.bytes.empty()) {
            // A folder under the record's name cannot be read as a file, which gives an I/O
            // failure instead of invalid contents.
            std::filesystem::create_directory(path);
        } else {
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        Host host = launched(*pack, dir);
        orvane_course_3d_host* h = host.get();
        const Output s = start(h);
        ASSERT_EQ(h->driving, 1) << s.err;
        // The fault is reported once and the cup starts all the same. The host's error text has to
        // stay empty, since nothing was refused.
        EXPECT_EQ(s.err, std::string("3D course=101 mode=GP state=0: cup record unusable (") + c.reason +
                             "); cup starts without it\n");
        EXPECT_THAT(s.out, HasSubstr(std::string("3D GP load: cup=7 status=") + c.reason + "\n"));
        EXPECT_EQ(h->error[0], 0);
        std::string out, err;
        for (uint32_t index = 0; index < 4; ++index) {
            finish(h, kPlayerWins);
            press(h, ORVANE_BUTTON_A);
            // Only the output of the second press is collected. The record is written when the
            // press after the fourth race brings up the podium, so the save and its messages fall
            // in this part.
            const Output o = press(h, ORVANE_BUTTON_A);
            out += o.out;
            err += o.err;
        }
        EXPECT_EQ(h->gp_podium, 1);
        EXPECT_THAT(out, HasSubstr("3D GP complete: cup=7 rank=1"));
        if (c.kept != nullptr) {
            // The cup's new record takes the name; the damaged one is kept beside it.
            EXPECT_THAT(out, HasSubstr("3D GP save: status=ok updated=1 cup=7 rank=1"));
            EXPECT_EQ(err, std::string("record file ") + path + " was damaged; kept as " + path + c.kept + "\n");
            EXPECT_EQ(file_bytes((std::string(path) + c.kept).c_str()), c.bytes);
            orvane_mesh_cup_result best{};
            EXPECT_EQ(orvane_mesh_cup_store_load(path, &key, &best), ORVANE_MESH_STORE_OK);
            // The stored rank counts from 0, so the win printed as rank=1 is kept as 0.
            EXPECT_EQ(best.rank, 0u);
        } else {
            EXPECT_THAT(out, Not(HasSubstr("3D GP save")));
            // A record that could not be read may still be a good one, so the host reports that it
            // was not replaced and leaves the path alone. Here state=1 marks a race that has
            // ended, against state=0 at the start.
            EXPECT_EQ(err, std::string("3D course=104 mode=GP state=1: cup record unusable (") + c.reason +
                               "); not replaced: " + path + "\n");
            EXPECT_TRUE(std::filesystem::is_directory(path));
        }
    }
    std::filesystem::remove_all(dir);
}

// Every word of the host that holds an address inside [from, from + size).
std::vector<size_t> addresses_into(const orvane_course_3d_host* h, uintptr_t from, size_t size) {
    std::vector<size_t> found;
    const auto* bytes = reinterpret_cast<const uint8_t*>(h);
    // Steps by pointer alignment, so each aligned pointer field of the host is looked at,
    // including those in nested records. memcpy reads the word without treating the struct as an
    // array of integers. Memory the host points to is not followed.
    for (size_t at = 0; at + sizeof(uintptr_t) <= sizeof *h; at += alignof(void*)) {
        uintptr_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        if (word >= from && word < from + size) found.push_back(at);
    }
    return found;
}

TEST_F(CourseHostGp, APublishedCourseKeepsNoReferenceIntoThePreparedRecord) {
    // Course 102 has one sound zone (sound 12) among two zones; 103 has none.
    auto pack = make_pack([](uint32_t id, c3d_course& c) {
        if (id != HOST3D_ITEMS_ID) return;
        // Two zones are added to course 102 and only the first gets the sound property, so
        // sound_zone_count must be 1: zones without a sound are left out.
        const uint32_t z = c.add_row("ZONE", {0, 0, 0, 3 << 16, 7 << 16, 5 << 16, 0, 0, 0, 0x40000000, 0, 0, 0, 3});
        c.add_row_property("ZONE", z, 17, "tova:sound", 0, 12);
        c.add_row("ZONE", {0, 0, 0, 1 << 16, 1 << 16, 1 << 16, 0, 0, 0, 0x40000000, 0, 0,
                           static_cast<uint32_t>(-0x10000), 1});
    });
    Host host = launched(*pack, "");
    orvane_course_3d_host* h = host.get();
    start(h);
    ASSERT_EQ(h->driving, 1);
    for (uint32_t index : {1u, 2u}) {  // 102 arms items, 103 items, actors and coins
        SCOPED_TRACE(index);
        // The change of course works on a copy of the cup. The live h->cup takes the new
        // race_index only when the prepared course is published, so a failed preparation costs
        // nothing.
        orvane_mesh_cup next = h->cup;
        next.race_index = index;
        // Publishing must raise the serial by exactly one; the audio view passes it on as
        // reset_serial.
        const uint32_t serial = h->audio_reset_serial;
        orvane_course_3d_host* prepared = nullptr;
        Output o = captured([&] { prepared = host3d::prepare_gp_course(h, &next); });
        ASSERT_NE(prepared, nullptr) << o.err;
        // The address is kept as a number because a successful publish takes the prepared record
        // over; the test neither uses nor discards it afterwards.
        const auto from = reinterpret_cast<uintptr_t>(prepared);
        o = captured([&] { EXPECT_EQ(host3d::publish_gp_course(h, prepared, &next), 1) << h->error; });
        EXPECT_THAT(addresses_into(h, from, sizeof *h), ::testing::IsEmpty());
        // The race was built inside the prepared record, so its pointers to the course, the kart
        // rules and the item rules must be turned to the live host's own members once it has
        // moved.
        EXPECT_EQ(h->race.course, &h->course);
        EXPECT_EQ(h->race.kart_rules, &h->base_rules);
        for (uint32_t i = 0; i < 8; ++i)
            if (h->race.racer_rules[i]) { EXPECT_EQ(h->race.racer_rules[i], &h->racer_rules[i]); }
        EXPECT_EQ(h->race.item_rules, h->race.items_enabled ? &h->item_rules : nullptr);
        EXPECT_EQ(h->audio_reset_serial, serial + 1);
        EXPECT_EQ(h->listing[h->selected].course_id, 101 + index);
        EXPECT_EQ(h->cup.race_index, index);
        // Course 103 has no sound zones, so the count left by 102 has to fall back to 0 and not
        // carry over.
        EXPECT_EQ(h->sound_zone_count, index == 1 ? 1u : 0u);
        if (index == 1) { EXPECT_EQ(h->sound_zones[0].sound, 12u); }
        const auto race = lines_with(o.out, "3D GP race: ");
        ASSERT_EQ(race.size(), 1u);
        EXPECT_EQ(race[0].rfind("3D GP race: cup=7 index=" + std::to_string(index) +
                                    " course=" + std::to_string(101 + index) + " class=1 profile=",
                                0),
                  0u)
            << race[0];
        // No race of this cup was ever finished, so both courses use the opening grid, in reverse
        // order.
        EXPECT_THAT(o.out, HasSubstr("3D GP grid: course=" + std::to_string(101 + index) + " slots=7,6,5,4,3,2,1,0\n"));

        // The race and the world run on what moved in (address faults show under the sanitizer).
        uint32_t inputs[8] = {};
        uint8_t reports[8][ORVANE_MESH_RACE_REPORT] = {};
        char message[192] = "";
        // Thirty ticks with items, and then one drawing into a small canvas, read through the
        // moved pointers. An address check alone would not show a pointer that leads to released
        // memory elsewhere.
        for (int t = 0; t < 30; ++t)
            ASSERT_EQ(orvane_mesh_race_tick_items(&h->race, inputs, h->item_inputs, reports, message, sizeof message), 0)
                << message;
        std::vector<uint32_t> pixels(160 * 90, 0);
        ui_canvas canvas{};
        ui_canvas_init(&canvas, pixels.data(), 160, 90, 160);
        captured([&] { host3d::draw_world(h, &canvas); });
    }
}

TEST_F(CourseHostGp, AFailedCourseChangeLeavesTheLiveRaceAsItWas) {
    auto pack = make_pack();
    Host host = launched(*pack, "");
    orvane_course_3d_host* h = host.get();
    start(h);
    ASSERT_EQ(h->driving, 1);
    finish(h, kPlayerWins);
    // One press brings up the standings, so the next A is the one that changes the course.
    press(h, ORVANE_BUTTON_A);
    const orvane_mesh_cup cup = h->cup;
    // Copies the race's core record so that it can be compared byte for byte. Together with the
    // cup and the collision pointer it shows that a failed change altered nothing.
    auto race = std::make_unique<orvane_mesh_race_core>(h->race);
    const void* collision = h->collision;

    g_kart_missing_on = 102;
    const Output o = press(h, ORVANE_BUTTON_A);
    g_kart_missing_on = 0;
    EXPECT_THAT(o.err, HasSubstr("GP course 102 preparation: 3D course=102 driver=3: kart 41 is missing\n"));
    EXPECT_THAT(o.out, Not(HasSubstr("3D GP next")));
    EXPECT_EQ(std::memcmp(&h->cup, &cup, sizeof cup), 0);
    EXPECT_EQ(std::memcmp(static_cast<const orvane_mesh_race_core*>(&h->race), race.get(), sizeof *race), 0);
    EXPECT_EQ(h->collision, collision);
    EXPECT_EQ(h->course.course_id, HOST3D_PLAIN_ID);
    EXPECT_EQ(h->driving, 1);
    // The standings stay up after the failure, so the player can press the same row again, as the
    // last step of this test does.
    EXPECT_EQ(h->gp_results, 1);

    // A prepared course whose palette cannot move is refused before anything changes.
    orvane_mesh_cup next = h->cup;
    next.race_index = 1;
    orvane_course_3d_host* prepared = nullptr;
    captured([&] { prepared = host3d::prepare_gp_course(h, &next); });
    ASSERT_NE(prepared, nullptr);
    // The preparation itself succeeded; only the scene's move is made to fail. publish_gp_course
    // must therefore try the move before it replaces any part of the live host.
    prepared->palette_scene = g_unmovable_palette;
    EXPECT_EQ(host3d::publish_gp_course(h, prepared, &next), 0);
    EXPECT_STREQ(h->error, "3D palette: configuration does not match the scene");
    EXPECT_EQ(std::memcmp(&h->cup, &cup, sizeof cup), 0);
    EXPECT_EQ(std::memcmp(static_cast<const orvane_mesh_race_core*>(&h->race), race.get(), sizeof *race), 0);
    EXPECT_EQ(h->collision, collision);
    EXPECT_EQ(h->course.course_id, HOST3D_PLAIN_ID);
    EXPECT_EQ(h->models_ready, 1);
    // The address is no real scene, so it must be gone before the record is released. After a
    // refused publish the prepared record still belongs to the caller, who has to discard it.
    prepared->palette_scene = nullptr;
    host3d::discard_gp_course(prepared);

    // The same row works once the course prepares again.
    EXPECT_THAT(press(h, ORVANE_BUTTON_A).out, HasSubstr("3D GP next: cup=7 course=102 index=2"));
}

// Every back of the menus, read through the menus' table as the shell reads it, on the standings
// of a won race, the retry page of a lost one and the pause menu: back asks "Quit Grand Prix?" on
// the cup pages (a second back answers no) and resumes the paused race; no single back drops the cup.
TEST_F(CourseHostGp, EveryBackAsksBeforeTheCupIsLeft) {
    auto pack = make_pack();
    const orvane_course_3d_local_input inputs[4] = {};
    // Turns an input event into menu actions and runs two host ticks, one with the actions and one
    // without. The empty tick releases the button, so sending the same event again counts as a new
    // press.
    auto tick = [](orvane_course_3d_host* h, const SDL_Event& e) {
        const orvane_menu_edges edges = orvane_menu_event_any_pad(&e);
        const uint16_t actions = uint16_t(edges.pressed.actions | edges.tapped.actions);
        const orvane_course_3d_local_input none[4] = {};
        captured([&] { orvane_course_3d_host_tick_locals(h, none, actions); });
        captured([&] { orvane_course_3d_host_tick_locals(h, none, 0); });
    };
    for (const menu_back_input& input : menu_back_inputs(1)) {
        SCOPED_TRACE(input.name);
        for (const bool won : {true, false}) {
            SCOPED_TRACE(won ? "standings" : "retry page");
            // Each input starts each page on a fresh host, so a question left open by one of them
            // cannot answer for the next.
            Host host = launched(*pack, "");
            orvane_course_3d_host* h = host.get();
            start(h);
            finish(h, won ? kPlayerWins : kPlayerFifth);
            captured([&] { orvane_course_3d_host_tick_locals(h, inputs, 0); });
            tick(h, input.down);
            EXPECT_EQ(h->gp_quit_asked, 1) << "back asks";
            EXPECT_EQ(h->driving, 1);
            // The same event as before. With the question open, back means no, so pressing it
            // again and again can never leave the cup.
            tick(h, input.down);
            EXPECT_EQ(h->gp_quit_asked, 0) << "a second back answers no";
            EXPECT_EQ(h->driving, 1) << "the cup goes on";
        }
        Host host = launched(*pack, "");
        orvane_course_3d_host* h = host.get();
        start(h);
        captured([&] { orvane_course_3d_host_set_paused(h, 1); });
        captured([&] { orvane_course_3d_host_tick_locals(h, inputs, 0); });  // the pause waits for release
        tick(h, input.down);
        EXPECT_EQ(h->paused, 0) << "back resumes the race";
        EXPECT_EQ(h->driving, 1);
    }
}

// The pause menu's rows wrap; its last row says it leaves the cup and, like back on a cup page,
// asks "Quit Grand Prix?" first: a second back, or No, keeps the cup; only Yes leaves it.
TEST_F(CourseHostGp, MenuRowsWrapAndBackAsksBeforeTheCupIsLeft) {
    auto pack = make_pack();
    Host host = launched(*pack, "");
    orvane_course_3d_host* h = host.get();
    start(h);
    ASSERT_EQ(h->driving, 1);
    // The row numbers below depend on this: with credits the pause menu has three rows and the
    // leave row is 2, without them it would be 1.
    ASSERT_GT(h->cup.retry_credits, 0);
    // Paused with credits: resume, retry, leave; UP from the first row wraps to the last.
    orvane_course_3d_host_set_paused(h, 1);
    press(h, ORVANE_MENU_UP);
    EXPECT_EQ(h->menu_cursor, 2u);
    press(h, ORVANE_MENU_DOWN);
    EXPECT_EQ(h->menu_cursor, 0u);
    // The pause button resumes from whichever row the cursor is on. The tick is 0 because the race
    // has not run since the cup started.
    EXPECT_EQ(press(h, ORVANE_MENU_PAUSE).out, "3D GP pause: paused=0 tick=0\n");
    orvane_course_3d_host_set_paused(h, 1);
    press(h, ORVANE_MENU_UP);
    EXPECT_THAT(press(h, ORVANE_MENU_CONFIRM).out, HasSubstr("3D GP quit asked: cup=7"));
    EXPECT_EQ(h->driving, 1) << "the leave row asks first";
    EXPECT_EQ(h->gp_quit_asked, 1);
    EXPECT_THAT(press(h, ORVANE_MENU_CONFIRM).out, HasSubstr("3D GP quit declined: cup=7")) << "No is the first answer";
    EXPECT_EQ(h->paused, 1);
    EXPECT_EQ(h->menu_cursor, 2u) << "back on the pause menu as it was";
    press(h, ORVANE_MENU_CONFIRM);
    // The question opens on No, so one step is needed to reach Yes. Confirming twice in a row on
    // the leave row therefore keeps the cup.
    press(h, ORVANE_MENU_DOWN);
    press(h, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(h->driving, 0) << "Yes leaves the cup";

    // A failed race with credits: retry, leave; back asks, a second back answers no, and Yes leaves.
    Host again = launched(*pack, "");
    // The first host stays open until the test ends; only `h` moves on to the second one.
    h = again.get();
    start(h);
    finish(h, kPlayerFifth);
    press(h, ORVANE_MENU_UP);
    // This page has two rows, retry and leave, so UP from row 0 wraps to 1.
    EXPECT_EQ(h->menu_cursor, 1u);
    press(h, ORVANE_MENU_BACK);
    EXPECT_EQ(h->driving, 1);
    EXPECT_EQ(h->gp_quit_asked, 1);
    press(h, ORVANE_MENU_BACK);
    EXPECT_EQ(h->gp_quit_asked, 0);
    EXPECT_EQ(h->driving, 1) << "one back drops no cup";
    // The cursor is still on the leave row after the declined question, so confirm asks again.
    press(h, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(h->gp_quit_asked, 1) << "the leave row asks too";
    // RIGHT reaches Yes here where DOWN did on the pause menu: both directions move between the
    // two answers.
    press(h, ORVANE_MENU_RIGHT);
    press(h, ORVANE_MENU_CONFIRM);
    EXPECT_EQ(h->driving, 0);
}

}  // namespace
