/*
 * Runs a pick-up's cue from construction until it is taken. The constructor starts the loop, each
 * update() revives it if it has fallen silent, and encountered() sets the taken flag that ends
 * both the cue and further pick-ups.
 */
#include "game_client/game_components/entities/interactive/item.hpp"

#include <exception>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/spatial.hpp"
#include "game_client/game_components/timing.hpp"
#include "tessal/utils/topics.hpp"
#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace game_client::game_components::entities::interactive {

namespace {
auto item_log() { return tessal_core::log::get("item"); }

sound::SoundChannelPtr play_cue(const tessal::maps::Position& p, bool looping) {
  return sound::get_sound_manager().play3d("itemloop", {p.x, p.y, p.z}, tessal::audio::Play3dOptions{.looping = looping},
                                           std::string("ui"));
}
}  // namespace

Item::Item(std::string name, std::optional<std::string> weapon, int number, tessal::maps::Position position,
           bool from_box, tessal::utils::Json extra)
    : tessal::maps::Entity(name), number(number), from_box(from_box), extra(std::move(extra)) {
  // The position must be set before the cue starts, because the cue is placed from the member.
  set_position(position);
  // A missing or empty weapon falls back to the item's name, so a default item has the weapon
  // "Ammo".
  this->weapon = (weapon && !weapon->empty()) ? *weapon : this->name;
  ambient_sound = play_cue(this->position, true);
}

void Item::encountered() {
  if (taken) return;
  // Set before publishing, so a subscriber that leads back here cannot take the item twice.
  taken = true;
  if (ambient_sound && ambient_sound->is_playing()) ambient_sound->stop();
  // Needs the item to be owned by a shared_ptr; otherwise shared_from_this() throws.
  auto self = std::static_pointer_cast<Item>(shared_from_this());
  tessal::utils::publish("taken-object", tessal::utils::Kwargs{{"obj", self}});
  const auto n = world_rng().randint(1, 3);
  const auto& o = spatial::HEAD_RELATIVE_ORIGIN;
  grab_sound = sound::get_sound_manager().play3d("pickup_ammo" + std::to_string(n), {o.x, o.y, o.z},
                                                 tessal::audio::Play3dOptions{.head_relative = true},
                                                 std::string("players"));
}

void Item::update() {
  tessal::maps::Entity::update();
  play();
}

void Item::play() {
  if (taken) return;
  const std::int64_t now = timing::now_ms(world_clock());
  // A t of 0 means no restart yet, so the first one does not wait. After a restart at 10000, 10500
  // is still too soon and 10501 is allowed.
  if (!ambient_sound || !(t == 0 || now - t > kCueRestartMs) || ambient_sound->is_playing()) return;
  // Stamped before the attempt, so a failing play also waits out the interval instead of logging
  // on every frame.
  t = now;
  try {
    ambient_sound = play_cue(position, false);
  } catch (const std::exception& e) {
    item_log()->error("Failed to play ambient sound for ammo: {}", e.what());
  }
}

}  // namespace game_client::game_components::entities::interactive
