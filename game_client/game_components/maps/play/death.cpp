// The local player's death and revival, the downed countdown, the exit menu.
//
// Death reports "maps.die" and plays the death loop; with Second Wind the
// countdown cue follows 20 s after the death time (checked each frame). A
// revival rearms the player (knife in hand, a firearm with 80 rounds); the
// local one also ends the loop and brings the perk machines and the area's
// ambience back. Leaving by the exit menu tears the map down, disconnects,
// and switches to the main menu 500 ms later (a map timer entry).
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "tessal/ui/menus.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using tessal::core::i18n::_;

std::function<void()> MatchPlay::guarded(std::function<void()> action) {
  return [life = lifeline(), action = std::move(action)] {
    if (!life.expired()) action();
  };
}

void MatchPlay::present_menu(const std::string& title,
                             std::vector<std::pair<std::string, std::function<void()>>> items,
                             std::function<void()> escape) {
  std::vector<tessal::ui::MenuOption> options;
  options.push_back(menus::text_item(title));
  for (auto& [text, action] : items) options.push_back(menus::callback_item(text, guarded(std::move(action)), true));
  speak(title, 1);
  tessal::ui::MenuFunction escape_value = std::string("none");
  if (escape) escape_value = tessal::ui::MenuAction(guarded(std::move(escape)));
  auto menu = std::make_shared<tessal::ui::Menu>(options, escape_value);
  menu->first = false;
  menu->selected = 0;
  host_.set_focus(menu);
}

void MatchPlay::die_player(const std::string& player) {
  auto local = host_.player();
  if (!local || player != local->name) return;
  send(Json{{"action", "maps.die"}, {"player", local->name}});
  deathloop_ = host_.sounds().play("deathloop", 1.0, std::string("players"), true);
  if (local->perk_revive) death_time = wall_now();
}

void MatchPlay::check_death_countdown() {
  auto local = host_.player();
  if (!local || local->is_alive || executed_death_counter) return;
  if (wall_now() - death_time <= kDeathCountdownSeconds) return;
  execute_die();
  executed_death_counter = true;
}

void MatchPlay::execute_die() { revive_sound = host_.sounds().play("countdown-timer", 1.0, std::string("players")); }

void MatchPlay::revive(const Json& data) {
  const auto name = text_of(data, "player");
  if (!name) {
    warn_malformed("revive", data);
    return;
  }
  auto player = get_object(*name);
  if (!player) return;
  auto knife = entities::weapons::create_weapon("manualWeapon");
  std::shared_ptr<entities::weapons::HeldWeapon> weapon;
  if (const auto wanted = text_of(data, "weapon"); wanted && !wanted->empty() && *wanted != "knife") {
    weapon = entities::weapons::create_weapon(*wanted);
  }
  if (!weapon) weapon = entities::weapons::create_weapon("m1911");
  weapon->count = kReviveReserve;
  // The server arms the record with this weapon as its catalogue describes
  // it (its "weapon_state" follows): the same profile here keeps the two
  // agreeing on its magazine and its pace.
  if (auto firearm = std::dynamic_pointer_cast<entities::weapons::Weapon>(weapon)) {
    if (const auto* world = player->world()) {
      if (const Json* profile = world->weapon_profile(firearm->name)) firearm->apply_server_profile(*profile);
    }
  }
  for (const auto& old : player->weapons) {
    if (old) old->cancel();
  }
  player->weapons = {knife, weapon};
  player->active_weapon = 0;
  player->finish_revival();
  if (player != host_.player()) return;
  executed_death_counter = false;
  enable_perks();
  auto* area = host_.match().get_area(player->current_area);
  if (deathloop_ && deathloop_->is_playing()) deathloop_->stop();
  if (area != nullptr) area->activate(&host_.match());
}

void MatchPlay::show_exit_menu() {
  const double now = wall_now();
  if (host_.escape_time() != 0.0 && now - host_.escape_time() <= kMenuGuardSeconds) return;
  host_.set_escape_time(now);
  present_menu(_("Are you sure you want to exit?"),
               {{_("Yes"), [this] { _on_exit(); }}, {_("No"), [this] { _on_close_dialog(); }}},
               [this] { _on_close_dialog(); });
}

void MatchPlay::_on_exit() {
  host_.clear_menu();
  host_.clear();
  host_.disconnect();
  call_later(kExitPauseSeconds, [this] { host_.switch_scene("MainMenu"); });
}

void MatchPlay::dialog(const std::string& msg) { send(Json{{"action", "maps.dialog"}, {"msg", msg}}); }

}  // namespace game_client::game_components::maps::play
