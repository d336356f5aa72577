// Rounds, power-ups and the end of the match.
//
// A power-up's voice line (3 s later) and its end (45 s later) are entries of
// the map's timers, run on the main thread: the flags and loops they change
// are the frame's own, and a map that is gone runs none of them (no
// "instakill_stop" in the next scene). Game over locks input, tears the map
// down and plays its music; each frame then checks whether the music has
// ended, or 25 s have passed, before leaving for the lobby (the main menu
// offline, after the disconnection).
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using tessal::core::i18n::_;

void MatchPlay::start_round(const Json& data) {
  const auto round = int_of(data, "round");
  if (!round) {
    warn_malformed("start_round", data);
    return;
  }
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  for (const auto& enemy : *enemies) host_.despawn(*enemy);
  chat(fill(_("Round {0} has started!"), {std::to_string(*round)}), false);
  tessal::audio::PlayOptions options;
  options.channel_group = "ui";
  round_ = host_.sounds().play("round_start", options, std::string("environment"));
  current_round = static_cast<int>(*round);
}

void MatchPlay::finish_round(const Json& data) {
  tessal::audio::PlayOptions options;
  options.channel_group = "ui";
  round_ = host_.sounds().play("round_over", options, std::string("environment"));
  const auto stats = text_of(data, "stats");
  if (!stats || stats->find('\n') == std::string::npos) return;
  chat(_("Zombies killed: "), false);
  std::size_t start = stats->find('\n') + 1;
  while (true) {
    const auto end = stats->find('\n', start);
    chat(stats->substr(start, end == std::string::npos ? std::string::npos : end - start), false);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void MatchPlay::powerup(const Json& data) {
  const auto type = text_of(data, "type");
  if (!type) {
    warn_malformed("powerup", data);
    return;
  }
  auto& sounds = host_.sounds();
  // The voice line belongs to the player present now.
  auto voice = [this](const std::string& kind) {
    std::weak_ptr<entities::Player> who = host_.player();
    call_later(kPowerupVoiceDelaySeconds, [who, kind] {
      if (auto player = who.lock()) player->play_character_sound(kind);
    });
  };
  const std::string group = "powerups";
  if (*type == "max_ammo") {
    powerup_announce_ = sounds.play("en_ann_maxammo", 1.0, group);
    voice("powerup_ammo");
    if (auto player = host_.player()) {
      for (const auto& held : player->weapons) {
        if (auto firearm = std::dynamic_pointer_cast<entities::weapons::Weapon>(held)) firearm->count = firearm->max_ammo;
      }
    }
  } else if (*type == "instakill" && !instakill) {
    powerup_announce_ = sounds.play("en_ann_instakill", 1.0, group);
    voice("powerup_insta");
    instakill_sound = sounds.play("instakill_loop", 1.0, group, true);
    instakill = true;
    call_later(kPowerupSeconds, [this] { stop_instakill(); });
  } else if (*type == "firesale" && !firesale) {
    voice("powerup_firesale");
    const char* announcement = firesale_used ? "en_firesale_short" : "en_firesale";
    firesale_used = true;
    firesale = true;
    powerup_announce_ = sounds.play(announcement, 1.0, group);
    firesale_sound = sounds.play("mus_short_firesale", 1.0, group, true);
    call_later(kPowerupSeconds, [this] { stop_firesale(); });
  } else if (*type == "doublepoints" && !doublepoints) {
    voice("powerup_double");
    powerup_announce_ = sounds.play("en_ann_doublepoints", 1.0, group);
    doublepoints_sound = sounds.play("generic_loop", 1.0, group, true);
    doublepoints = true;
    call_later(kPowerupSeconds, [this] { stop_doublepoints(); });
  }
}

void MatchPlay::stop_instakill() {
  instakill_stop_ = host_.sounds().play("instakill_stop", 1.0, std::string("powerups"));
  if (instakill_sound) instakill_sound->stop();
  instakill = false;
}

void MatchPlay::stop_doublepoints() {
  doublepoints_stop_ = host_.sounds().play("doublepoints_off", 1.0, std::string("powerups"));
  if (doublepoints_sound) doublepoints_sound->stop();
  doublepoints = false;
}

void MatchPlay::stop_firesale() {
  firesale = false;
  if (firesale_sound) firesale_sound->stop();
}

void MatchPlay::gameover() {
  if (gameover_pending_) return;
  gameover_pending_ = true;
  host_.match().set_input_lock(true);
  if (deathloop_ && deathloop_->is_playing()) deathloop_->stop();
  host_.clear();
  gameover_ = host_.sounds().play("mus_gameover", 1.0, std::string("music"));
  gameover_deadline_ = monotonic_now() + kGameoverAudioMaxSeconds;
}

void MatchPlay::_advance_gameover_transition() {
  if (!gameover_pending_) return;
  const bool playing = gameover_ && gameover_->is_playing();
  if (playing && monotonic_now() < gameover_deadline_) return;
  gameover_pending_ = false;
  if (playing) gameover_->stop();
  host_.unstick_keys();
  if (host_.is_offline()) {
    host_.disconnect();
    host_.switch_scene("MainMenu");
  } else {
    host_.switch_scene("SafeZone");
  }
}

}  // namespace game_client::game_components::maps::play
