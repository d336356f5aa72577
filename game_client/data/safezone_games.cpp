// The lobby's games menu: create a public or a private game, list the public
// games waiting for players and join one, join a private game by password.
#include <utility>

#include "game_client/data/safezone.hpp"
#include "game_client/data/safezone_support.hpp"

namespace game_client::data {

using lobby::_;
using lobby::logger;
using tessal::ui::MenuFunction;
using tessal::ui::MenuOption;

// The menu is handed to set_focus() and to nothing else, so it lives as long as the focus keeps
// it. The first entry's text is spoken here by hand and has to change together with the first
// option.
void SafeZone::play() {
  clear_menu();
  const std::vector<MenuOption> options = {
      entry(_("Create a public game"), "create_public_game", &SafeZone::create_public_game),
      entry(_("Create a private game"), "create_private_game", &SafeZone::create_private_game),
      entry(_("Join a public game"), "join_game", &SafeZone::join_game),
      entry(_("Join a private game"), "join_private_game", &SafeZone::join_private_game),
      entry(_("Close"), "return_back", &SafeZone::return_back),
  };
  // Not saved: the lobby menu action never reopens the games menu.
  auto games = build_menu(options, escape_to(&SafeZone::return_back));
  speak(_("Create a public game"));
  set_focus(std::move(games));
}

void SafeZone::return_back() {
  // Taken before clear_menu(), because the test below measures how far escape_time has moved
  // across that call. "Closed" is spoken when there was no earlier time (0.0), or when the step is
  // larger than kMenuGuardSeconds plus the tolerance; a smaller step closes the menu silently.
  const double previous = escape_time;
  clear_menu();
  if (previous == 0.0 || escape_time - previous > kMenuGuardSeconds + kGuardTolerance) speak(_("Closed"));
}

void SafeZone::create_public_game() {
  send(Json{{"action", "maps.create_map"}});
  open_host_room();
}

void SafeZone::create_private_game() {
  text_input(_("Choose a password for your private game"), true, &SafeZone::_on_set_password);
}

void SafeZone::_on_set_password(const std::string& pw) {
  clear_menu();
  // An empty password means the player gave up: no command is sent and the saved menu is dropped.
  if (pw.empty()) {
    save_menu(nullptr);
    return;
  }
  // The server compares passwords whole: the password is the command's one
  // value, spaces and all (a typed "/new_game" line still splits).
  send(Json{{"action", "command"}, {"command", "new_game"}, {"values", Json::array({pw})}});
  // The room opens at once, without waiting for the server to confirm the new game.
  open_host_room();
}

void SafeZone::join_game() { send(Json{{"action", "safezone.get_games"}}); }

void SafeZone::list_games_(const Kwargs& kwargs) {
  const Json* data = lobby::data_of(kwargs);
  if (data == nullptr) {
    logger()->warn("Ignoring a game list that is not an object");
    return;
  }
  const auto games = games_parts_.add(*data);
  // No list came back for this message, so the handler ends with the present menu untouched.
  if (!games) return;
  std::vector<MenuOption> options;
  const auto alive = lifetime();
  for (const auto& game : *games) {
    const Json* id = game.is_object() && game.contains("id") ? &game["id"] : nullptr;
    MenuFunction function;
    // A JSON integer may be unsigned and too large for int64_t: 9223372036854775808 fails this
    // test and the game is skipped instead of turning into a negative id. Signed values, negative
    // ones included, need no such check. A fraction such as 3.0 is not an integer here and is
    // skipped too.
    if (id != nullptr && id->is_number_integer() && (id->is_number_unsigned() ? id->get<std::uint64_t>() <= INT64_MAX : true)) {
      function = id->get<std::int64_t>();
    } else if (id != nullptr && id->is_string()) {
      function = id->get<std::string>();
    } else {
      logger()->warn("Skipping a listed game without a whole-number or text id");
      continue;
    }
    std::string names;
    // find() by key needs an object; that holds here, since an id was found only if the game is
    // one. A missing player list leaves the names empty and the game is still offered.
    if (const auto players = game.find("players"); players != game.end() && players->is_array()) {
      for (const auto& player : *players) {
        if (!player.is_string()) {
          logger()->warn("Skipping a listed player name that is not text");
          continue;
        }
        // The separator depends on what was already gathered, so a skipped entry leaves no stray
        // comma: "Ana", 5, "Ben" gives "Ana, Ben".
        if (!names.empty()) names += ", ";
        names += player.get<std::string>();
      }
    }
    options.push_back(MenuOption{{"text", lobby::fill(_("Velvet reel with {0}"), names)},
                                 {"type", std::string("MenuItem")},
                                 {"function", std::holds_alternative<std::int64_t>(function)
                                                  ? tessal::ui::OptionValue(std::get<std::int64_t>(function))
                                                  : tessal::ui::OptionValue(std::get<std::string>(function))},
                                 {"callback", tessal::ui::MenuCallback([this, alive](const MenuFunction& chosen) {
                                    // The menu can outlive the lobby, so the lifetime token is
                                    // tested before this is used.
                                    if (!alive.expired()) connect_map(chosen);
                                  })}});
  }
  // Also reached when every listed game was skipped. It is tested before "Go back" is added, which
  // would otherwise make the list look filled.
  if (options.empty()) {
    speak(_("There are no available games."));
    return;
  }
  options.push_back(entry(_("Go back"), "main_menu", &SafeZone::return_back));
  save_menu(build_menu(options, escape_to(&SafeZone::return_back)));
  speak(menu->options.front()->text);
  set_focus(menu);
}

// The id goes back in the JSON type it arrived in: 7 is sent as a number, "7" as text. Any other
// kind of menu function is ignored.
void SafeZone::connect_map(const MenuFunction& map_id) {
  Json id;
  if (const auto* number = std::get_if<std::int64_t>(&map_id)) {
    id = *number;
  } else if (const auto* text = std::get_if<std::string>(&map_id)) {
    id = *text;
  } else {
    return;
  }
  send(Json{{"action", "safezone.connect_to_map"}, {"id", std::move(id)}});
}

void SafeZone::join_private_game() {
  text_input(_("Type the password for the private game you want to join"), true, &SafeZone::_on_join_private_game);
}

void SafeZone::_on_join_private_game(const std::string& pw) {
  clear_menu();
  if (!pw.empty()) connect_private_map(pw);
  // Runs for an empty password as well, so either way no earlier menu stays saved.
  save_menu(nullptr);
}

void SafeZone::connect_private_map(const std::string& password) {
  send(Json{{"action", "safezone.connect_to_private_map"}, {"password", password}});
}

}  // namespace game_client::data
