// The lobby's game room: the waiting room of a created or joined game, its
// arrivals and departures, the game start, leaving, the chat-command sender
// and the lobby's clear.
#include <sstream>
#include <utility>

#include "game_client/data/map_registry.hpp"
#include "game_client/data/safezone.hpp"
#include "game_client/data/safezone_support.hpp"
#include "game_client/resources.hpp"

namespace game_client::data {

using lobby::_;
using lobby::logger;
using tessal::ui::MenuFunction;
using tessal::ui::MenuOption;

namespace {

// The text is the bare name, because player_left() finds the entry to remove by comparing it with
// the name the server sends.
MenuOption player_entry(const std::string& name) {
  return MenuOption{{"text", name}, {"type", std::string("TextItem")}, {"function", std::string("none")}};
}

}  // namespace

// The host's room has one heading and three closing entries. connect_player() relies on that
// number to place arrivals above them, so an entry added here needs the same change there.
void SafeZone::open_host_room() {
  std::vector<MenuOption> options = {
      MenuOption{{"text", _("Connected players")}, {"type", std::string("TextItem")}, {"function", std::string("None")}},
      room_entry(_("Hide menu"), "hide_menu"),
      room_entry(_("Start game"), "start_game"),
      room_entry(_("Leave game"), "leave_game"),
  };
  connected_players = options;
  save_menu(build_menu(options, {}), Room::host);
  set_focus(menu);
}

// The joiner's room closes with two entries instead of three, since a joiner cannot start the
// game. Room::joiner records this for connect_player().
void SafeZone::on_map_connected(const Kwargs& kwargs) {
  const Json* data = lobby::data_of(kwargs);
  if (data == nullptr) return;
  std::vector<MenuOption> options = {
      MenuOption{{"text", _("Connected players")}, {"type", std::string("MenuItem")}, {"function", std::string("None")}},
      room_entry(_("Hide menu"), "hide_menu"),
      room_entry(_("Go back"), "leave_game"),
  };
  if (const auto players = data->find("players"); players != data->end() && players->is_array()) {
    for (const auto& player : *players) {
      if (!player.is_string()) {
        logger()->warn("Skipping a room player name that is not text");
        continue;
      }
      // Inserting before the last two entries keeps the players in the server's order: with
      // heading, "Hide menu" and "Go back", the first name lands at index 1 and the second at
      // index 2.
      options.insert(options.end() - 2, player_entry(player.get<std::string>()));
    }
  }
  connected_players = options;
  save_menu(build_menu(options, {}), Room::joiner);
  set_focus(menu);
}

void SafeZone::connect_player(const Kwargs& kwargs) {
  const auto name = lobby::text_of(lobby::data_of(kwargs), "name");
  if (!name) {
    logger()->warn("Ignoring an arrival without a text name");
    return;
  }
  // Only a waiting room lists players; another saved menu is left alone.
  if (!menu || room_ == Room::none) return;
  // Number of closing entries the new name must stay above. A host's empty room has 4 options, so
  // the first arrival goes to 4 - 3 = 1, just under the heading; a joiner's room with one player
  // has 4 as well and gives 4 - 2 = 2.
  const std::int64_t trailing = room_ == Room::host ? 3 : 2;
  menu->insert(player_entry(*name), static_cast<std::int64_t>(menu->options.size()) - trailing);
  speak(lobby::fill(_("{0} Has joined this game"), *name));
}

void SafeZone::player_left(const Kwargs& kwargs) {
  const auto name = lobby::text_of(lobby::data_of(kwargs), "name");
  if (!name) {
    logger()->warn("Ignoring a departure without a text name");
    return;
  }
  if (!menu || room_ == Room::none) return;
  // Removes the first entry with this text and stops, so of two players with equal names one stays
  // listed. The departure is spoken even if no entry matched.
  for (std::size_t i = 0; i < menu->options.size(); ++i) {
    if (menu->options[i]->text != *name) continue;
    menu->options.erase(menu->options.begin() + static_cast<std::ptrdiff_t>(i));
    // The entry was erased from the option list directly, so the menu's own count has to be
    // brought back in line by hand.
    menu->total = static_cast<std::int64_t>(menu->options.size());
    if (menu->selected > 0) --menu->selected;
    break;
  }
  speak(lobby::fill(_("{0} has left the game"), *name));
}

// The focus is cleared for every choice, while the saved menu is dropped only by "leave_game" and
// "none". After "start_game" it stays saved, so the room can still follow arrivals until the
// server answers.
void SafeZone::parse_result(const MenuFunction& fn) {
  clear_menu();
  const auto* value = std::get_if<std::string>(&fn);
  if (value == nullptr) return;
  if (*value == "leave_game") {
    leave_game();
  } else if (*value == "start_game") {
    send(Json{{"action", "safezone.start_game"}});
  } else if (*value == "none") {
    save_menu(nullptr);
  }
  // "hide_menu": the room stays saved and keeps following its game.
}

void SafeZone::leave_game() {
  send(Json{{"action", "safezone.leave_game"}});
  save_menu(nullptr);
  clear_menu();
}

void SafeZone::game_unavailable() {
  speak(_("This game is unavailable, either it has been cancelled or started"));
  save_menu(nullptr);
  clear_menu();
}

void SafeZone::change_host() {
  speak(_("The host has cancelled this game."));
  gamecancelled_ = sound_manager->play("game_cancelled", 1.0, std::string("ui"));
  // The room is gone with its game: drop it from the focus as well, so the
  // player is not left choosing in a dead room.
  if (menu && object_with_focus() == menu) clear_menu();
  save_menu(nullptr);
  connected_players.reset();
}

void SafeZone::game_started(const Kwargs& kwargs) {
  // The lobby's sounds and timer stop first, even if the map then turns out to be unsupported.
  clear();
  if (menu) menu->running = false;
  logger()->info("Game started now");
  const Json* data = lobby::data_of(kwargs);
  std::optional<std::string> definition_id = lobby::text_of(data, "definition_id");
  if (!definition_id && data != nullptr && data->contains("definition_id")) {
    logger()->warn("Ignoring a definition_id that is not text");
  }
  const auto scene = map_registry::game_object_for(definition_id);
  if (!scene) {
    speak(_("This server uses an unsupported map."));
    return;
  }
  std::vector<std::string> packs;
  try {
    packs = map_registry::resource_files_for(*definition_id);
  } catch (const std::invalid_argument& e) {
    logger()->error("Cannot load the map: {}", e.what());
    speak(_("This server uses an unsupported map."));
    return;
  }
  // Set only once both the scene and its resource packs are known; the two refusals above return
  // with it unchanged.
  left_ = true;
  resources::begin_loading(std::move(packs), *scene);
}

// Splits on whitespace and drops the first character of the first word: "/kick  Ana 5" sends
// command "kick" with values ["Ana", "5"], numbers staying text. An empty line is tested for
// because substr(1) on an empty string throws.
void SafeZone::send_command(const std::string& msg) {
  std::istringstream words(msg);
  std::string first;
  words >> first;
  Json values = Json::array();
  for (std::string word; words >> word;) values.push_back(word);
  send(Json{{"action", "command"}, {"command", first.empty() ? std::string() : first.substr(1)}, {"values", values}});
}

// Can be called again: stopping the sounds leaves their handles in place, and the timer handle is
// reset so that it is not cancelled twice.
void SafeZone::clear() {
  cleared_ = true;
  if (ambient) ambient->stop();
  if (music) music->stop();
  if (timer) timers().cancel(*timer);
  timer.reset();
}

}  // namespace game_client::data
