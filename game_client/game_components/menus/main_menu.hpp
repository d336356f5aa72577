// The main menu, the client's home screen: online servers, offline play,
// the tutorial, the update check, the speaker test, the web site, settings,
// exit. Every way back from play builds a fresh one, so its constructor also
// clears up after play: it starts the menu music when none plays and closes a
// leftover session (an offline one stops the local server with it).
//
// Offline play starts the local server (never waiting for an earlier child
// to end: the sidecar starts the new one once it has), connects a session to
// its loopback port, logs in as the fixed offline identity and, once "logged" comes, asks
// for a match and hands over to resource loading and the map's scene. Every
// attempt that ends without a match closes its session (and the server), so a
// retry starts from nothing and logs in to the new child's port. The attempt
// fails on a child that cannot start, a child that ends (seen on the next
// frame), no login reply within 10 s (a frame-scheduler entry, on the
// controller's clock), "disconnected", or an unsupported map; each has its
// own spoken message.
//
// The speaker test plays "left" at the listener's left and "right" at its
// right, with pauses, as scheduler steps: the frames keep running, the menu
// takes no input until the fresh main menu replaces it, a sound that does not
// play counts as ended, and each wait for a sound is capped.
//
// Logger: "game_components.menus.main_menu".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::game_components::menus {

// An offline login that has not been answered after this long has failed.
inline constexpr double kOfflineLoginTimeoutSeconds = 10.0;
// Speaker test pauses after the left and the right sound.
inline constexpr double kSpeakerPauseAfterLeft = 0.6;
inline constexpr double kSpeakerPauseAfterRight = 0.5;
// Longest wait for one test sound: the test sounds are short; one that never
// reports its end must not hold the menu.
inline constexpr double kSpeakerSoundCapSeconds = 10.0;
// How often a playing test sound is looked at (every frame at 60 fps).
inline constexpr double kSpeakerPollSeconds = 1.0 / 60.0;

class MainMenu : public tessal::ui::Menu {
 public:
  MainMenu();
  ~MainMenu() override;

  void update() override;
  // Leaving the menu while an offline login is pending ends that attempt:
  // its session is closed and the local server stopped, so neither outlives
  // the menu nor serves the next connection.
  void cleanup() override;

  void play_offline();
  void play_tutorial();
  void check_for_updates();
  void speaker_test();
  void visit_website();
  void exit_game();

  bool offline_login_pending() const { return offline_login_pending_; }

 private:
  void offline_logged();
  // `message`: the server's own words when it said it was shutting down.
  void offline_disconnected(const std::string& message);
  void offline_game_started(const tessal::utils::Kwargs& kwargs);
  void stop_offline_login_wait();
  void fail_offline(const std::string& message);
  void speaker_play(const std::string& sound, double x, double pause, const std::string& next);
  void speaker_wait(tessal::audio::SoundChannelPtr voice, double waited, double pause, std::string next);
  void after(double seconds, std::function<void()> step);

  bool offline_login_pending_ = false;
  std::optional<tessal::core::FrameScheduler::TaskId> offline_deadline_;
  std::optional<tessal::utils::SubscriptionId> logged_sub_;
  std::optional<tessal::utils::SubscriptionId> disconnected_sub_;
  std::optional<tessal::utils::SubscriptionId> game_started_sub_;
  // Scheduler steps hold a weak reference: a replaced menu gets none.
  std::shared_ptr<MainMenu*> self_;
};

// The makers' home page "Visit website" opens.
std::string website_root();

}  // namespace game_client::game_components::menus
