// Sound in the game shell over menus.pack: the title music at start, the output and its gain,
// menu sounds applied tick by tick with the stream starting empty every tick, a shell without a
// sound device that runs silent, and the sound rules the start needs.
#include "devruns/aid_hooks.h"
#include "shell/game_application.h"

#include "shell/game_shell_fixture.h"
#include "pack/asset_pack.h"
#include "support/raw_pack.h"

#include <vector>

namespace {

// menus.pack with its sound rules section replaced (or dropped for an empty payload).
std::unique_ptr<fixture_pack_file> with_sound_rules(const std::vector<uint8_t>* payload) {
    std::vector<raw_pack_entry> entries;
    for (raw_pack_entry& e : menus_pack_entries()) {
        if (e.kind == 71) {
            if (!payload) continue;
            e.payload = *payload;
        }
        entries.push_back(std::move(e));
    }
    auto pack = std::make_unique<fixture_pack_file>();
    pack->bytes = raw_pack_write(entries);
    pack->read_status = 0;
    pack->status = orvane_asset_pack_open(pack->bytes.data(), pack->bytes.size(), &pack->view);
    return pack;
}

std::vector<uint8_t> sound_rules_payload() {
    for (const raw_pack_entry& e : menus_pack_entries())
        if (e.kind == 71) return e.payload;
    return {};
}

TEST_F(GameShell, TheMenusStartWithTheTitleMusicAtTheMasterVolume) {
    orvane_settings_overrides overrides{};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start(&overrides));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("without sound"), std::string::npos) << err;
    ASSERT_NE(app->audio, nullptr);
    ASSERT_NE(app->audio->output.stream, nullptr);
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(app->audio->output.stream), app->settings.master_volume / 100.0f);
    ASSERT_TRUE(game_shell_set_master_volume(app, 35));
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(app->audio->output.stream), 0.35f);
    // The title menu's music (52) was applied at start; the character voices are installed.
    EXPECT_TRUE(orvane_audio_session_song_playing(&app->audio->session, 52));
    EXPECT_NE(app->frontend_audio.cue_table, nullptr);
    EXPECT_EQ(app->frontend_audio.title_music_given, 1);
}

TEST_F(GameShell, EveryMenuTickStartsWithAnEmptyStream) {
    ASSERT_TRUE(start());
    settle();
    // A menu sound: the cursor moves, its command reaches the session, the stream is emptied.
    const uint32_t frames = app->audio->session.frame_counter;
    const uint32_t applied = app->audio->session.command_counter;
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(2);
    EXPECT_GT(app->audio->session.command_counter, applied);
    EXPECT_GT(app->audio->session.frame_counter, frames) << "one audio frame per menu tick";
    EXPECT_EQ(app->audio_stream.count, 0u);
    EXPECT_EQ(app->audio_read_index, 0u);
    EXPECT_EQ(app->frontend_audio.next_event, 0u);
    // A tick that left the stream full and far ahead (a restarted frame counter) must not refuse
    // the sounds of the next one.
    for (size_t i = 0; i < GAME_SHELL_AUDIO_COMMANDS; ++i)
        orvane_audio_command_stream_emit(&app->audio_stream, 1u << 30, ORVANE_AUDIO_OP_PLAY, 255, 141);
    EXPECT_EQ(orvane_audio_command_stream_emit(&app->audio_stream, 1u << 30, ORVANE_AUDIO_OP_PLAY, 255, 141),
              uint32_t(ORVANE_AUDIO_STREAM_FULL));
    app->audio_read_index = app->audio_stream.count;
    game_shell_menu_audio_done(app);
    app->flow.frame = 3;
    const uint32_t before = app->audio->session.command_counter;
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_UP);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_UP);
    iterate(2);
    EXPECT_GT(app->audio->session.command_counter, before);
    EXPECT_EQ(app->audio_stream.status, 0u);
}

TEST_F(GameShell, WithoutASoundDeviceTheMenusRunSilent) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
    ::testing::internal::CaptureStderr();
    const bool started = start();
    const std::string err = ::testing::internal::GetCapturedStderr();
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    ASSERT_TRUE(started);
    const std::string line = "audio output unavailable: init failed; running without sound\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "said once";
    ASSERT_NE(app->audio, nullptr);
    EXPECT_EQ(app->audio->output.stream, nullptr);
    EXPECT_TRUE(game_shell_set_master_volume(app, 50)) << "no gain to set";
    const uint32_t frames = app->audio->session.frame_counter;
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(2);
    EXPECT_GT(app->audio->session.frame_counter, frames);
    EXPECT_EQ(close(), 1) << "an aid run without its PASS line";
}

// SDL reports a device that goes away and one that comes: one line each, silent in between, and
// the menus tick on throughout.
TEST_F(GameShell, ASoundDeviceThatGoesAndComesBackClosesAndReopensTheOutput) {
    ASSERT_TRUE(start());
    settle();
    ASSERT_NE(app->audio->output.stream, nullptr);
    ASSERT_TRUE(game_shell_set_master_volume(app, 35));
    app->settings.master_volume = 35;
    SDL_Event removed{};
    removed.type = SDL_EVENT_AUDIO_DEVICE_REMOVED;
    removed.adevice.which = app->audio->output.device + 1;  // another device: nothing happens
    SDL_PushEvent(&removed);
    ::testing::internal::CaptureStderr();
    iterate(2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(app->audio->output.stream, nullptr);

    removed.adevice.which = app->audio->output.device;
    SDL_PushEvent(&removed);
    SDL_PushEvent(&removed);  // said once
    ::testing::internal::CaptureStderr();
    iterate(2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio device lost; running without sound until one is back\n");
    EXPECT_EQ(app->audio->output.stream, nullptr);
    const uint32_t frames = app->audio->session.frame_counter;
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(2);
    EXPECT_GT(app->audio->session.frame_counter, frames) << "the menus go on";
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO, 0u) << "later devices are still reported";

    SDL_Event capture{};
    capture.type = SDL_EVENT_AUDIO_DEVICE_ADDED;
    capture.adevice.recording = true;  // a microphone brings no sound back
    SDL_PushEvent(&capture);
    SDL_Event added{};
    added.type = SDL_EVENT_AUDIO_DEVICE_ADDED;
    ::testing::internal::CaptureStderr();
    iterate(1);
    EXPECT_EQ(app->audio->output.stream, nullptr);
    SDL_PushEvent(&added);
    iterate(2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio device back; sound resumes\n");
    ASSERT_NE(app->audio->output.stream, nullptr);
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(app->audio->output.stream), 0.35f) << "the volume setting again";
    const uint32_t submitted = app->audio->output.submitted;
    iterate(3);
    EXPECT_GT(app->audio->output.submitted, submitted) << "sound again";
}

TEST_F(GameShell, TheStartNeedsSoundRulesButNotTheirCharacterCues) {
    std::vector<uint8_t> bad_cue = sound_rules_payload();
    ASSERT_GE(bad_cue.size(), 222u);
    bad_cue[220] = 403 & 0xFF;  // the first cue's song
    bad_cue[221] = 403 >> 8;
    pack = with_sound_rules(&bad_cue);
    ASSERT_EQ(pack->status, 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(app->frontend_audio.cue_table, nullptr);
    settle();
    close();

    pack = with_sound_rules(nullptr);
    ASSERT_EQ(pack->status, 0);
    ::testing::internal::CaptureStderr();
    game_application* shell = nullptr;
    const int status = game_shell_start(&pack->view, &aid, nullptr, &shell);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("faithful Time Trial host failed: frontend character audio rules\n"), std::string::npos) << err;
}

}  // namespace
