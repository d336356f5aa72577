// The mystery box as the server moves and uses it. A use is one chain of
// steps on the map's timers: the box's spin at the box (skipped in a fire
// sale), then, for the user only, "box_poof" and the weapon placed as a
// pick-up (at the player in a fire sale, else 10 units along +z from the box),
// its line in the public chat, and its removal 7.5 s later. The removal takes
// the very pick-up it placed: a newer weapon on the same spot stays. A box
// leaving plays "box_bye", then "box_spin" and the player's "box_move" line.
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using entities::interactive::Item;
using sequence::Step;

void MatchPlay::weapon_from_box(const Json& data) {
  auto* box = host_.box();
  auto place = guarded([this, data] { place_box_weapon(data); });
  if (!firesale && box != nullptr) {
    box->use_box(host_.match(), place);
  } else {
    place();
  }
}

void MatchPlay::place_box_weapon(const Json& data) {
  const auto weapon = text_of(data, "weapon");
  if (!weapon || weapon->empty()) return;
  const std::int64_t value = int_of(data, "value").value_or(0);
  auto& sounds = host_.sounds();
  auto place = [this, weapon = *weapon, value] {
    tessal::maps::Position at{-1.0, 0.0, -1.0};
    auto player = host_.player();
    if (firesale && player) {
      at = player->position;
    } else if (auto* box = host_.box()) {
      at = box->position;
      at.z += kBoxWeaponOffset;
    }
    auto item = std::make_shared<Item>(weapon, weapon, static_cast<int>(value), at, true);
    host_.add_object(item);
    chat(fill(tessal::core::i18n::_("You have a {0} at {1}, {2}"), {weapon, coordinate_text(at.x), coordinate_text(at.z)}),
         false);
    std::weak_ptr<Item> placed = item;
    call_later(kBoxWeaponLifetimeSeconds, [this, placed] {
      auto mine = placed.lock();
      // Taken, or removed otherwise: nothing of ours lies there any more.
      if (!mine || mine->map != &host_.registry()) return;
      if (mine->ambient_sound) mine->ambient_sound->stop();
      host_.despawn(*mine);
    });
  };
  sequence::Sequence::start(
      host_.match().timers(),
      {Step::play_and_wait("box_poof", [&sounds] { return sounds.play("box_poof", 1.0, std::string("environment")); }),
       Step::run(guarded(place))},
      {}, host_.match().sound_lengths());
}

void MatchPlay::box_location(const Json& data) {
  const auto at = position_of(data, "position");
  auto* box = host_.box();
  if (!at || box == nullptr) {
    if (!at) warn_malformed("box_location", data);
    return;
  }
  host_.match().update_entity_position(box->shared_from_this(), *at);
  const auto sound = data.find("sound");
  if (sound == data.end() || sound->is_null()) {
    box_sound_ = host_.sounds().play("box_disappear", 1.0, std::string("environment"));
  }
}

void MatchPlay::block_box() {
  if (auto* box = host_.box()) host_.match().update_entity_position(box->shared_from_this(), entities::interactive::kBoxOffMap);
  auto& sounds = host_.sounds();
  box_sound_ = sounds.play("box_bye" + std::to_string(entities::world_rng().randint(1, 2)), 1.0,
                           std::string("environment"));
  sequence::Sequence::start(
      host_.match().timers(),
      {Step::play_and_wait("box_spin", [&sounds] { return sounds.play("box_spin", 1.0, std::string("environment")); }),
       Step::run(guarded([this] {
         auto player = host_.player();
         if (player && player->is_alive) player->play_character_sound("box_move");
       }))},
      {}, host_.match().sound_lengths());
}

}  // namespace game_client::game_components::maps::play
