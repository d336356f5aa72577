// Score snapshots, the no-money cue, perk and wall-weapon purchase replies,
// and switching the perk machines on.
//
// A perk reply reaches perk machines only (the typed PerkMachine role): a
// door's "wood" type, or any other object with a `type`, is never activated.
#include <algorithm>
#include <cctype>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"

namespace game_client::game_components::maps::play {

using namespace support;

// Both numbers are read before either is stored, so a reply with points 500 but no zombies leaves
// the earlier pair untouched. The values replace the old totals and are not added to them.
void MatchPlay::get_scores(const Json& data) {
  const auto p = int_of(data, "points");
  const auto z = int_of(data, "zombies");
  if (!p || !z) {
    warn_malformed("scores", data);
    return;
  }
  points = *p;
  killed_zombies = *z;
}

void MatchPlay::no_money() { nomoney_ = host_.sounds().play("deny", 1.0, std::string("ui")); }

void MatchPlay::perk(const Json& data) {
  auto type = text_of(data, "type");
  const auto buyer_name = text_of(data, "player");
  if (!type || !buyer_name) {
    warn_malformed("perk", data);
    return;
  }
  // Lower-casing lets a reply of "Q" match a machine of type "q" and the branches below. The
  // lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(type->begin(), type->end(), type->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto buyer = get_object(*buyer_name);
  const auto interactables = host_.registry().get_entities_by_tag("interactable");
  for (const auto& entity : *interactables) {
    auto machine = std::dynamic_pointer_cast<entities::interactive::PerkTonic>(entity);
    if (!machine || machine->type != *type) continue;
    machine->set_in_use(false);
    machine->activate_(host_.match());
  }
  // Checked only after the loop, so the matching machines are released and activated even when the
  // buyer's name finds nobody here.
  if (!buyer) return;
  if (*type == "j") {
    buyer->perk_ironbrew = true;
    // The flag above is set for whichever player bought; step sounds and running energy change for
    // the local player alone. Without an area, the steps stay as they were but the energy is still
    // set.
    if (buyer == host_.player()) {
      if (auto* area = host_.match().get_area(buyer->current_area)) {
        buyer->steps = area->set_steps("ironbrew");
        buyer->sprint_steps = area->set_steps("ironbrew");
      }
      buyer->running_energy = entities::interactive::kIronbrewRunningEnergy;
    }
  } else if (*type == "q") {
    buyer->perk_revive = true;
  }
}

// Unlike perk(), this compares no type: each tagged PerkMachine sounds and is freed for use.
void MatchPlay::enable_perks() {
  const auto interactables = host_.registry().get_entities_by_tag("interactable");
  for (const auto& entity : *interactables) {
    if (auto* machine = dynamic_cast<entities::interactive::PerkMachine*>(entity.get())) {
      machine->play_sound();
      machine->set_in_use(false);
    }
  }
}

void MatchPlay::weapon_from_wall(const Json& data) {
  const auto name = text_of(data, "player");
  const auto weapon = text_of(data, "weapon");
  if (!name || !weapon) {
    warn_malformed("weapon_from_wall", data);
    return;
  }
  auto player = get_object(*name);
  if (!player) return;
  player->give_ammo(*weapon);
  // Ammunition goes to whichever player is named, but the message's snapshot describes the local
  // weapon, so a teammate's purchase must not reach it.
  if (player == host_.player()) host_.weapon_state(data);
  // The cue plays for a teammate's purchase too; other weapon names play nothing and leave the
  // last sound held.
  if (*weapon == "m14" || *weapon == "corvane") {
    wpn_pik_ = host_.sounds().play("wpn_pickup", 1.0, std::string("weapons"));
  } else if (*weapon == "sword") {
    wpn_pik_ = host_.sounds().play("sword_take", 1.0, std::string("weapons"));
  }
}

}  // namespace game_client::game_components::maps::play
