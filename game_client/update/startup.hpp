// The start-up update check: after the logo, "Checking for updates..." is
// spoken and the manifest check runs on the one "update-check" worker while
// the game loop keeps running; the scene asks once a frame whether it is done.
// An offer brings the offer dialog (whose "No" continues here); no offer or a
// failure (logged, never spoken) continues to the next screen
// ("FirstStartHandler"). Key presses meanwhile do nothing.
//
// The worker is owned by this module: shutdown() aborts a check in progress
// and joins it.
//
// Logger: "updater".
#pragma once

#include <future>
#include <optional>
#include <string>

#include "game_client/update/update.hpp"
#include "tessal/core/game.hpp"

namespace game_client::update {

class StartupUpdate : public tessal::core::GameObject {
 public:
  explicit StartupUpdate(std::string next_screen = "FirstStartHandler");
  void update() override;
  const std::string& next_screen() const { return next_screen_; }

 private:
  void continue_startup();

  std::string next_screen_;
  std::shared_future<std::optional<UpdateInfo>> future_;
};

// Aborts a running start-up check and joins its worker (at exit).
void shutdown_startup_check();

}  // namespace game_client::update
