/*
 * Plays one sound as a screen of its own and publishes the topic that switches to the next screen.
 * start() only picks a state: a playing channel, or the flag that makes the next update() hand
 * over. From there update() drives all progress, while a key press merely records when and from
 * what volume a fade began. logo_sound_ is null when nothing could be started, so the methods
 * check it before use.
 */
#include "game_client/game_components/logo.hpp"

#include <algorithm>

#include "game_client/configuration/configuration.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components {

namespace {

// Stays false after a failed load, so the next logo screen tries again; once true, later screens
// skip the load.
bool g_bootstrap_loaded = false;  // main thread only

}  // namespace

// The clock is kept by reference, so one passed in must outlive the screen.
LogoGameObject::LogoGameObject(std::string next_screen, tessal_core::Clock* clock)
    : next_screen_(std::move(next_screen)), clock_(clock != nullptr ? *clock : vadavoru::clock()) {}

void LogoGameObject::start() {
  const auto* settings = configuration::has_app() ? configuration::app().section("settings") : nullptr;
  // A missing configuration or settings section counts as on.
  if (settings != nullptr && !settings->get_bool("play_logo_on_startup", true)) {
    hand_over_on_first_frame_ = true;
    return;
  }
  load_resources();
  if (sound::is_set_up()) {
    logo_sound_ = sound::get_sound_manager().play(kLogoSound);
    if (logo_sound_) logo_sound_->set_volume(kLogoVolume);
  }
  if (!logo_sound_ || !logo_sound_->is_playing()) {
    logo_sound_ = nullptr;
    hand_over_on_first_frame_ = true;
  }
}

void LogoGameObject::load_resources() {
  if (g_bootstrap_loaded) return;
  try {
    resources::load_resources(kLogoPack);
    g_bootstrap_loaded = true;
  } catch (const std::exception& e) {
    // The start-up job loaded this pack before; play whatever is loaded.
    tessal_core::log::get("game_components.logo")->error("Could not load {}: {}", kLogoPack, e.what());
  }
}

void LogoGameObject::update() {
  if (hand_over_on_first_frame_) {
    transition_to_next_screen();
    return;
  }
  if (logo_sound_ && !logo_sound_->is_playing()) {
    transition_to_next_screen();
    return;
  }
  if (fade_out_started_ && logo_sound_) {
    const double elapsed = clock_.monotonic() - fade_out_started_at_;
    // Fading from 0.9, a frame at 0.225 s sets 0.45; one at 0.5 s yields a negative factor, which
    // max turns into 0.
    logo_sound_->set_volume(std::max(0.0, fade_out_initial_volume_ * (1.0 - elapsed / kLogoFadeSeconds)));
    if (elapsed >= kLogoFadeSeconds) {
      logo_sound_->stop();
      transition_to_next_screen();
    }
  }
}

void LogoGameObject::handle_event(const tessal::platform::Event& event) {
  using tessal::platform::EventType;
  using tessal::platform::Key;
  if (event.type() != EventType::KEY_DOWN) return;
  if (event.key() == Key::RETURN || event.key() == Key::SPACE || event.key() == Key::ESCAPE) skip_logo();
}

void LogoGameObject::skip_logo() {
  // A second key press must not restart the fade, or the sound would linger.
  if (!logo_sound_ || fade_out_started_ || !logo_sound_->is_playing()) return;
  fade_out_started_ = true;
  fade_out_started_at_ = clock_.monotonic();
  fade_out_initial_volume_ = logo_sound_->volume();
}

void LogoGameObject::transition_to_next_screen() {
  running = false;
  hand_over_on_first_frame_ = false;
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(next_screen_));
  tessal::utils::publish("change-game-object", kwargs);
}

void LogoGameObject::cleanup() {
  if (logo_sound_ && logo_sound_->is_playing()) logo_sound_->stop();
  logo_sound_ = nullptr;
  GameObject::cleanup();
}

std::shared_ptr<LogoGameObject> create_logo_gameobject(std::string next_screen) {
  auto logo = std::make_shared<LogoGameObject>(std::move(next_screen));
  logo->start();
  return logo;
}

}  // namespace game_client::game_components
