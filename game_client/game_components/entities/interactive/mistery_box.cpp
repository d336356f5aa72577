/*
 * Builds the box's spin as a list of timed sound steps and hands it to the map's timers, so the
 * call returns while the sounds are still to come.
 */
#include "game_client/game_components/entities/interactive/mistery_box.hpp"

#include "game_client/sound.hpp"

namespace game_client::game_components::entities::interactive {

MysteryBox::MysteryBox(std::string name, tessal::maps::Position position) : tessal::maps::Entity(std::move(name)) {
  set_position(position);
  add_tag("box");
}

std::shared_ptr<sequence::Sequence> MysteryBox::use_box(MatchMap& map, std::function<void()> done) {
  // Fails here, before any sound, when the sound layer is not set up.
  auto& manager = sound::get_sound_manager();
  // The steps hold the box weakly, so a pending spin does not keep it alive. If it is gone when a
  // step starts, that step plays nothing and returns a null channel.
  std::weak_ptr<tessal::maps::Entity> self = weak_from_this();
  std::vector<sequence::Step> steps;
  for (const char* name : {"box_open", "box_music", "box_close"}) {
    steps.push_back(sequence::Step::play_and_wait(name, [self, name, &manager]() -> sound::SoundChannelPtr {
      auto box = self.lock();
      if (!box) return nullptr;
      const auto& p = box->position;
      return manager.play3d(name, {p.x, p.y, p.z}, {}, std::string("environment"));
    }));
  }
  return sequence::Sequence::start(map.timers(), std::move(steps), std::move(done), map.sound_lengths());
}

}  // namespace game_client::game_components::entities::interactive
