// The logo screen: plays the sound "logo" once at 0.9 and hands over to the
// next screen when it ends. Return, Space or Escape fade it out in a straight
// line to silence over 0.45 s (judged on the controller's clock once per
// frame), then it stops and the next screen follows. With the setting
// play_logo_on_startup off nothing plays.
//
// The hand-over always happens from a frame, never while the controller is
// still building this screen: a screen that cannot start its sound hands over
// on its first frame, so the next screen is the one left current.
#pragma once

#include <optional>
#include <string>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/core/game.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::game_components {

inline constexpr const char* kLogoSound = "logo";
inline constexpr const char* kLogoPack = "bootstrap.zip.enc";
inline constexpr double kLogoVolume = 0.9;
inline constexpr double kLogoFadeSeconds = 0.45;

class LogoGameObject : public tessal::core::GameObject {
 public:
  explicit LogoGameObject(std::string next_screen = "MainMenu", tessal_core::Clock* clock = nullptr);

  // Decides whether the logo plays, and starts it.
  void start();
  void update() override;
  void handle_event(const tessal::platform::Event& event) override;
  void cleanup() override;

  const std::string& next_screen() const { return next_screen_; }
  const tessal::audio::SoundChannelPtr& logo_sound() const { return logo_sound_; }
  bool fade_out_started() const { return fade_out_started_; }

 private:
  void load_resources();
  void skip_logo();
  void transition_to_next_screen();

  std::string next_screen_;
  tessal_core::Clock& clock_;
  tessal::audio::SoundChannelPtr logo_sound_;
  bool fade_out_started_ = false;
  double fade_out_started_at_ = 0.0;
  double fade_out_initial_volume_ = 0.0;
  bool hand_over_on_first_frame_ = false;
};

// Builds the screen and starts it.
std::shared_ptr<LogoGameObject> create_logo_gameobject(std::string next_screen = "MainMenu");

}  // namespace game_client::game_components
