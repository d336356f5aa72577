/*
 * Drives a perk machine through two phases that in_use separates. While it is false, update()
 * keeps the jingle going; an accepted purchase sets it, silences the machine and starts a timed
 * sequence that locks input, plays the drink and grants the perk. The steps run later, so they
 * look up the player when they run and hold the machine only weakly.
 */
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/spatial.hpp"

namespace game_client::game_components::entities::interactive {

namespace {
using sequence::Step;

constexpr const char* kGroup = "powerups";

// A sequence sound: plain, in the machine's group.
Step drink(const char* name) {
  return Step::play_and_wait(name, [name] { return sound::get_sound_manager().play(name, 1.0, std::string(kGroup)); });
}
Step sound_once(const char* name) {
  return Step::play([name] { return sound::get_sound_manager().play(name, 1.0, std::string(kGroup)); });
}
}  // namespace

// in_use starts out true, so update() stays silent until set_in_use(false) or reset() is called.
PerkTonic::PerkTonic(tessal::maps::Position position, std::string gingle_sound, std::string sting_sound,
                     std::string type, std::string name)
    : tessal::maps::Entity(std::move(name)),
      gingle_sound(std::move(gingle_sound)),
      sting_sound(std::move(sting_sound)),
      type(std::move(type)) {
  set_position(position);
  add_tag("perk");
}

// Only sends the request; in_use and the sounds change when activate_() runs.
void PerkTonic::activate(MatchMap& map) {
  map.send_action(tessal::utils::Json{{"action", "maps.perk"},
                                      {"position", spatial::serialize_network_position(position)},
                                      {"type", type}});
}

sound::SoundChannelPtr PerkTonic::play_here(const std::string& name, bool looping) {
  return sound::get_sound_manager().play3d(name, {position.x, position.y, position.z},
                                           tessal::audio::Play3dOptions{.looping = looping}, std::string(kGroup));
}

void PerkTonic::play_sound() {
  handle = play_here(gingle_sound, true);
  ambient = play_here("perk_machine", true);
  // A jingle the packs lack never starts: it is not playing right away.
  refused_starts_ = handle && handle->is_playing() ? 0 : refused_starts_ + 1;
}

void PerkTonic::update() {
  if (in_use) return;
  if (handle && handle->is_playing()) return;
  // A jingle that ended starts again; one that would not start is tried
  // once more, not every frame (each try restarts the ambient loop too).
  if (refused_starts_ > kJingleRetries) return;
  play_sound();
}

void PerkTonic::stop() {
  if (handle && handle->is_playing()) handle->stop();
  if (ambient && ambient->is_playing()) ambient->stop();
}

void PerkTonic::activate_(MatchMap& map) {
  if (in_use) return;
  // Set before the sounds stop, so update() does not take the silence for an ended jingle and
  // restart it. The sequence never clears it; that is left to set_in_use() or reset().
  in_use = true;
  stop();
  handle = play_here(sting_sound, false);
  run_activation(map);
}

std::shared_ptr<sequence::Sequence> PerkTonic::run_activation(MatchMap& map) {
  MatchMap* m = &map;
  // The lock is released by the step after "perk_break", or, when a step
  // fails before it, by the sequence's clean-up.
  auto unlocked = std::make_shared<bool>(false);
  // The flag is shared because both this step and the completion below outlive this call.
  auto unlock = [m, unlocked] {
    *unlocked = true;
    m->set_input_lock(false);
  };
  std::vector<Step> steps;
  steps.push_back(Step::run([m] { m->set_input_lock(true); }));
  steps.push_back(drink("perk_dispense"));
  steps.push_back(drink("perk_opened"));
  steps.push_back(drink("perk_swallow"));
  steps.push_back(Step::wait(kPerkSettleSeconds));
  steps.push_back(sound_once("perk_belch"));
  steps.push_back(Step::wait(kPerkBelchToBreakSeconds));
  steps.push_back(sound_once("perk_break"));
  steps.push_back(Step::run(unlock));
  steps.push_back(Step::wait(kPerkGrantDelaySeconds));
  std::weak_ptr<tessal::maps::Entity> self = weak_from_this();
  // The type is read now, while the steps are built, so a later change does not affect a running
  // sequence. Any type other than these two plays the drink and grants nothing here.
  if (type == "j") {
    steps.push_back(Step::run([m] {
      if (auto* player = m->perk_recipient()) player->play_character_sound("perk_ironbru");
    }));
    steps.push_back(Step::wait(kIronbrewEffectSeconds));
    steps.push_back(Step::run([m, self] {
      auto got = sound::get_sound_manager().play("get_ironbrew", 1.0, std::string(kGroup));
      // The channel is kept on the machine if it still exists. The perk below is granted either
      // way.
      if (auto machine = self.lock()) static_cast<PerkTonic&>(*machine).sound_player = std::move(got);
      auto* player = m->perk_recipient();
      if (player == nullptr) return;
      player->set_perk_ironbrew(true);
      // Without a known area the footsteps stay as they are, but the running energy is still set.
      if (Area* area = m->get_area(player->current_area())) {
        auto walk = area->set_steps(std::string("ironbrew"));
        auto run = area->set_steps(std::string("ironbrew"));
        player->set_step_sounds(std::move(walk), std::move(run));
      }
      player->set_running_energy(kIronbrewRunningEnergy);
    }));
  } else if (type == "q") {
    steps.push_back(Step::run([m] {
      auto* player = m->perk_recipient();
      if (player == nullptr) return;
      // The voice key the character packs carry for Second Wind.
      player->play_character_sound("perk_revive");
      player->set_perk_revive(true);
    }));
  }
  return sequence::Sequence::start(
      map.timers(), std::move(steps),
      [m, unlocked] {
        // Skipped once the unlock step has run, so a lock that something else took during the
        // later waits is not released here.
        if (!*unlocked) m->set_input_lock(false);
      },
      map.sound_lengths());
}

}  // namespace game_client::game_components::entities::interactive
