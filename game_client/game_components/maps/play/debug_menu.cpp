// The administrators' in-match debug menu: give a weapon, a perk or points
// to a player of the map. The menu only composes a chat command ("/weapon",
// "/perk", "/points") and sends it; the server checks the rights again.
// It opens on the main thread (from the input processing), like every menu
// of the map.
#include <algorithm>
#include <cctype>

#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "tessal/ui/inputbox.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using tessal::core::i18n::_;

namespace {

// Builds the debug menus step by step until an action, a target and a player are known, then sends
// them as one chat command. The weapon and perk lists and the points input each lead to
// _debug_select_player_menu, which hands over to _debug_execute_command. The choices travel in the
// menu callbacks, not in members, so a menu left halfway leaves nothing to reset. These ids go
// into the command as written here.
const char* const kDebugWeapons[] = {"m1911", "m16", "ak47", "cz75", "m14", "sword", "corvane"};

// The character is taken as unsigned because toupper is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// An optional sign and decimal digits, blanks around allowed; nothing else.
std::optional<std::int64_t> whole_number(const std::string& text) {
  // Refuses "1_000" before parse_int sees it, so the result does not depend on how that function
  // treats underscores.
  if (text.find('_') != std::string::npos) return std::nullopt;
  return tessal::utils::parse_int(text);
}

}  // namespace

void MatchPlay::show_debug_menu() {
  const double now = wall_now();
  // An escape time of 0.0 means none has been recorded, so the first opening is let through. The
  // exit menu reads and sets the same time, so opening either one holds back the other for
  // kMenuGuardSeconds.
  if (host_.escape_time() != 0.0 && now - host_.escape_time() <= kMenuGuardSeconds) return;
  host_.set_escape_time(now);
  present_debug_menu();
}

// These actions capture this without a lifeline of their own, because present_menu wraps each item
// and the escape in guarded. It does not check the escape time; show_debug_menu does that first.
void MatchPlay::present_debug_menu() {
  present_menu(_("Debug Menu"),
               {{_("Give weapon"), [this] { _debug_give_weapon_menu(); }},
                {_("Give perk"), [this] { _debug_give_perk_menu(); }},
                {_("Give points"), [this] { _debug_give_points_input(); }},
                {_("Go back"), [this] { _on_close_dialog(); }}},
               [this] { host_.clear_menu(); });
}

void MatchPlay::_debug_give_weapon_menu() {
  std::vector<std::pair<std::string, std::function<void()>>> items;
  for (const char* weapon : kDebugWeapons) {
    // Each callback keeps its own copy of the id. The label is in capitals, "M16", but the command
    // carries "m16".
    const std::string id = weapon;
    items.emplace_back(upper(id), [this, id] { _debug_select_player_menu("weapon", id); });
  }
  items.emplace_back(_("Go back"), [this] { show_debug_menu(); });
  present_menu(_("Select a weapon to give:"), std::move(items), [this] { host_.clear_menu(); });
}

void MatchPlay::_debug_give_perk_menu() {
  present_menu(_("Select a perk to give:"),
               {{_("Ironbrew (More Health)"), [this] { _debug_select_player_menu("perk", "ironbrew"); }},
                {_("Second Wind (Self-Revive)"), [this] { _debug_select_player_menu("perk", "revive"); }},
                {_("Go back"), [this] { show_debug_menu(); }}},
               [this] { host_.clear_menu(); });
}

void MatchPlay::_debug_give_points_input() {
  tessal::ui::TextInputOptions options;
  options.message = _("Enter points amount:");
  // A text input does not pass through present_menu, so the lifeline test has to be made here.
  options.callback = [life = lifeline(), this](const std::string& text) {
    if (!life.expired()) _debug_on_points_entered(text);
  };
  host_.set_focus(std::make_shared<tessal::ui::TextInput>(std::move(options)));
}

void MatchPlay::_debug_on_points_entered(const std::string& text) {
  host_.clear_menu();
  if (text.empty()) {
    // Reopens through present_debug_menu, not show_debug_menu, so that the time guard cannot
    // swallow the return to the menu.
    present_debug_menu();
    return;
  }
  const auto amount = whole_number(text);
  if (!amount) {
    speak(_("Invalid number"), 1);
    present_debug_menu();
    return;
  }
  // The parsed number is written out again, so the command holds plain digits: " +50 " becomes
  // "50". A negative amount is passed on with its sign.
  _debug_select_player_menu("points", std::to_string(*amount));
}

void MatchPlay::_debug_select_player_menu(const std::string& action, const std::string& target) {
  std::vector<std::pair<std::string, std::function<void()>>> items;
  auto local = host_.player();
  for (const auto& player : get_players()) {
    if (player->name.empty()) continue;
    const std::string name = player->name;
    // The "(You)" mark is for the label only; the callback keeps the bare name, which is what the
    // command needs.
    const std::string label = local && name == local->name ? fill(_("{0} (You)"), {name}) : name;
    items.emplace_back(label, [this, action, target, name] { _debug_execute_command(action, target, name); });
  }
  items.emplace_back(_("Go back"), [this] { show_debug_menu(); });
  present_menu(_("Select player:"), std::move(items), [this] { host_.clear_menu(); });
}

void MatchPlay::_debug_execute_command(const std::string& action, const std::string& target,
                                       const std::string& player) {
  host_.clear_menu();
  if (action != "weapon" && action != "perk" && action != "points") return;
  // The order is action, target, player: points, "500" and "Ana" give "/points 500 Ana", which
  // send_command splits into command "points" and values "500" and "Ana".
  const std::string line = "/" + action + " " + target + " " + player;
  log()->debug("DEBUG MENU sending command: {}", line);
  send_command(line);
}

}  // namespace game_client::game_components::maps::play
