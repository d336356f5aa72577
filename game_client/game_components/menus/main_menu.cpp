/*
 * Runs the home screen, with offline play as a chain of callbacks: play_offline subscribes, starts
 * the child and sends the login, offline_logged asks for a map, and offline_game_started turns the
 * answer into a scene. offline_login_pending_ decides who may act: the login reply, a disconnect,
 * the deadline and the child check in update() do nothing once it is clear, and
 * stop_offline_login_wait clears it. Delayed steps reach the menu through self_, so one that fires
 * after the menu is gone does nothing.
 */
#include "game_client/game_components/menus/main_menu.hpp"

#include "game_client/application.hpp"
#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/map_registry.hpp"
#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/pack_layout.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "game_client/update/updater.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;

auto main_menu_log() { return tessal_core::log::get("game_components.menus.main_menu"); }

using tessal::core::output::speak;

// Null when the file has no [settings] section, so callers must test it before use.
const configuration::Section* settings_if_any() { return configuration::app().section("settings"); }

// The fallback covers both a missing section and a missing key.
std::string setting_text(const char* key, const std::string& fallback) {
  return settings_if_any() != nullptr ? settings_if_any()->get_string(key, fallback) : fallback;
}

tessal::core::FrameScheduler& scheduler() { return vadavoru::gamecontroller().scheduler(); }

}  // namespace

std::string website_root() { return "https://" + application::website_host() + "/"; }

// The labels are translated here, once, so a language change shows only in a menu built
// afterwards. self_ holds the raw pointer that scheduler steps check before they touch the menu.
MainMenu::MainMenu() : self_(std::make_shared<MainMenu*>(this)) {
  if (!vadavoru::music()) vadavoru::setup_music();
  client::close();
  add(scene_item(_("Connect to server"), "ServerListMenu"));
  add(callback_item(_("Play offline"), [this] { play_offline(); }, true));
  add(callback_item(_("Tutorial"), [this] { play_tutorial(); }, true));
  add(callback_item(_("Check for updates"), [this] { check_for_updates(); }, true));
  // No function value: the menu stops taking input for the whole test.
  add(callback_item(_("Speaker test"), [this] { speaker_test(); }, false));
  add(callback_item(_("Visit website"), [this] { visit_website(); }, true));
  add(scene_item(_("Settings"), "SettingsMenu"));
  add(callback_item(_("Exit game"), [this] { exit_game(); }, true));
}

// Clears the shared pointer first, so a callback that still holds a locked copy of self_ sees
// null. The handlers capture a bare this and must be unsubscribed before the members go. The
// deadline is cancelled only while vadavoru is set up, because the scheduler is reached through
// its game controller.
MainMenu::~MainMenu() {
  *self_ = nullptr;
  for (auto* sub : {&logged_sub_, &disconnected_sub_, &game_started_sub_}) {
    if (*sub) tessal::utils::unsubscribe(**sub);
  }
  if (offline_deadline_ && vadavoru::is_set_up()) scheduler().cancel(*offline_deadline_);
}

// Runs a step later, provided this menu still exists. The closure keeps only a weak pointer, so a
// waiting step does not prolong the life of self_, and steps may capture this because they run
// only after the check.
void MainMenu::after(double seconds, std::function<void()> step) {
  std::weak_ptr<MainMenu*> self = self_;
  scheduler().call_later(seconds, [self, step = std::move(step)] {
    if (auto alive = self.lock(); alive && *alive != nullptr) step();
  });
}

void MainMenu::update() {
  Menu::update();
  // A child that ended is noticed on the next frame, not at the deadline;
  // one started late (after an earlier one ended) may fail to start.
  if (offline_login_pending_ && !sidecar().is_running()) {
    // start_failed() separates a child that never came up from one that started and then ended;
    // both end the attempt in the same way.
    fail_offline(sidecar().start_failed() ? _("The offline game server could not start.")
                                          : _("The offline game server did not respond."));
  }
}

void MainMenu::cleanup() {
  // Once the login has been answered the flag is clear, so leaving for the map's scene keeps the
  // session and the server alive.
  if (offline_login_pending_) {
    stop_offline_login_wait();
    client::close();
    // An exception is logged and goes no further, so Menu::cleanup() below still runs.
    try {
      sidecar().stop_in_background();
    } catch (const std::exception& e) {
      main_menu_log()->error("Could not stop the offline server: {}", e.what());
    }
  }
  Menu::cleanup();
}

void MainMenu::play_offline() {
  // A second choice while a login is pending is ignored; otherwise the stored subscription ids
  // would be overwritten and the first handlers could no longer be removed.
  if (offline_login_pending_) return;
  // An earlier attempt's session would keep the login going to the old port.
  client::close();
  offline_login_pending_ = true;
  // Both handlers are in place before the child starts and the login is sent, so a quick answer
  // finds a listener.
  logged_sub_ = tessal::utils::subscribe("logged", [this](const tessal::utils::Kwargs&) { offline_logged(); });
  disconnected_sub_ = tessal::utils::subscribe("disconnected", [this](const tessal::utils::Kwargs& kwargs) {
    offline_disconnected(kwargs.get_string("message"));
  });
  int port = 0;
  try {
    port = sidecar().start(
        setting_text("offline_zombie_mode", "normal"),
        settings_if_any() != nullptr && settings_if_any()->get_bool("performance_debug", false));
  } catch (const std::exception&) {
    // The sidecar has logged the cause.
    stop_offline_login_wait();
    speak(_("The offline game server could not start."));
    return;
  }
  try {
    // From here on a session may exist, so a failure goes through fail_offline, which also closes
    // it and stops the child. The catch above has neither to undo and only ends the wait.
    client::init_client("127.0.0.1", port);
    auto session = client::current();
    session->player_name = "player";
    session->is_offline = true;
    const client::MessageType login = {{"action", "account.login"},
                                       {"nickname", "player"},
                                       {"token", ""},
                                       {"version", application::version()},
                                       {"uuid", "offline-player"},
                                       {"serial_number", "offline-player"},
                                       {"channel", setting_text("chat_language", "english")}};
    session->send_data(0, login, true);
  } catch (const std::exception& e) {
    main_menu_log()->error("Could not reach the offline server: {}", e.what());
    fail_offline(_("The offline game server did not respond."));
    return;
  }
  std::weak_ptr<MainMenu*> self = self_;
  // The entry has already fired when this runs, so its id is dropped first and
  // stop_offline_login_wait does not cancel a finished task.
  offline_deadline_ = scheduler().call_later(kOfflineLoginTimeoutSeconds, [self] {
    auto alive = self.lock();
    if (!alive || *alive == nullptr) return;
    (*alive)->offline_deadline_.reset();
    if ((*alive)->offline_login_pending_) (*alive)->fail_offline(_("The offline game server did not respond."));
  });
  speak(_("Connecting to the offline game..."));
}

// Ends the wait whatever the outcome, success included. Each part is tested before it is released,
// so it also works halfway through play_offline, when the handlers exist but the deadline does
// not.
void MainMenu::stop_offline_login_wait() {
  if (logged_sub_) tessal::utils::unsubscribe(*logged_sub_);
  if (disconnected_sub_) tessal::utils::unsubscribe(*disconnected_sub_);
  logged_sub_.reset();
  disconnected_sub_.reset();
  if (offline_deadline_) scheduler().cancel(*offline_deadline_);
  offline_deadline_.reset();
  offline_login_pending_ = false;
}

// The wait ends before the session closes, so a "disconnected" caused by that close would find the
// flag clear and could not fail the attempt twice.
void MainMenu::fail_offline(const std::string& message) {
  stop_offline_login_wait();
  client::close();
  sidecar().stop_in_background();
  speak(message);
}

void MainMenu::offline_logged() {
  if (!offline_login_pending_) return;
  stop_offline_login_wait();
  speak(_("Starting offline game..."));
  vadavoru::stop_music();
  // Subscribed before the requests below are sent, so the reply to them has a listener. From here
  // the login deadline no longer applies.
  game_started_sub_ = tessal::utils::subscribe(
      "game_started", [this](const tessal::utils::Kwargs& kwargs) { offline_game_started(kwargs); });
  if (auto session = client::current()) {
    // The server takes a match request only from a player in the lobby, so
    // the player enters it first (same channel, reliable: in this order).
    session->send_data(0, client::MessageType{{"action", "safezone.join_safe_zone"}}, true);
    session->send_data(0, client::MessageType{{"action", "maps.create_map"}}, true);
  }
}

void MainMenu::offline_disconnected(const std::string& message) {
  if (!offline_login_pending_) return;
  fail_offline(message.empty() ? _("The offline game server is unavailable.") : message);
}

void MainMenu::offline_game_started(const tessal::utils::Kwargs& kwargs) {
  // One start is enough: the handler is removed before anything else, so a repeated "game_started"
  // does not load the map again.
  if (game_started_sub_) tessal::utils::unsubscribe(*game_started_sub_);
  game_started_sub_.reset();
  // Stays empty when the data is missing, is not a JSON object or has no text definition_id; such
  // a start is then looked up without an id.
  std::optional<std::string> definition_id;
  if (const auto* data = kwargs.find("data"); data != nullptr && data->is_json() && data->json().is_object()) {
    const auto& json = data->json();
    if (auto it = json.find("definition_id"); it != json.end() && it->is_string()) definition_id = it->get<std::string>();
  }
  const auto scene = game_client::map_registry::game_object_for(definition_id);
  if (!scene) {
    speak(_("This server uses an unsupported map."));
    client::close();
    sidecar().stop_in_background();
    return;
  }
  // Dereferencing definition_id here relies on game_object_for finding no scene for an empty one.
  resources::begin_loading(game_client::map_registry::resource_files_for(*definition_id), *scene);
}

void MainMenu::play_tutorial() {
  sidecar().stop_in_background();
  vadavoru::stop_music();
  const std::string language = setting_text("dialogs_language", "en");
  resources::begin_loading(pack_layout::match_packs("vrl", language), "TutorialMap");
}

void MainMenu::check_for_updates() { update::do_update(); }

void MainMenu::speaker_test() {
  // No input until the fresh menu replaces this one; frames go on.
  running = false;
  vadavoru::stop_music();
  speaker_play("left", -1.0, kSpeakerPauseAfterLeft, "right");
}

// The position is relative to the listener's head, so x = -1 stays on the left and x = 1 on the
// right wherever the listener faces.
void MainMenu::speaker_play(const std::string& sound, double x, double pause, const std::string& next) {
  tessal::audio::Play3dOptions options;
  options.head_relative = true;
  auto voice = sound::get_sound_manager().engine_manager().play3d(sound, {x, 0.0, 0.0}, options);
  speaker_wait(std::move(voice), 0.0, pause, next);
}

// Polls by scheduling itself again instead of blocking. waited adds up the nominal poll steps, not
// measured time: at 1/60 s each, the 10 s cap is reached after about 600 polls.
void MainMenu::speaker_wait(tessal::audio::SoundChannelPtr voice, double waited, double pause, std::string next) {
  // A sound that did not start counts as ended.
  if (voice && voice->is_playing() && waited < kSpeakerSoundCapSeconds) {
    after(kSpeakerPollSeconds, [this, voice, waited, pause, next] {
      speaker_wait(voice, waited + kSpeakerPollSeconds, pause, next);
    });
    return;
  }
  // The left sound passes "right" as next, so after 0.6 s the second sound starts; any other value
  // ends the test, 0.5 s after the right sound, by building a fresh main menu, which also starts
  // the music again.
  after(pause, [this, next] {
    if (next == "right") {
      speaker_play("right", 1.0, kSpeakerPauseAfterRight, "");
    } else {
      switch_scene("MainMenu");
    }
  });
}

void MainMenu::visit_website() {
  speak(_("opening website..."));
  // The browser is waited for on a registry-owned worker (joined at exit).
  tessal::utils::call_threaded([url = website_root()] {
    if (!open_in_browser(url)) main_menu_log()->warn("Could not open the web site in a browser");
  });
  switch_scene("MainMenu");
}

void MainMenu::exit_game() {
  // The normal exit path: the loop ends and shutdown stops the local server.
  vadavoru::gamecontroller().running.store(false);
}

}  // namespace game_client::game_components::menus
