// The lobby's ranking menu: the top players' lines as the server sent them.
#include <utility>

#include "game_client/data/safezone.hpp"
#include "game_client/data/safezone_support.hpp"

namespace game_client::data {

using lobby::_;
using lobby::logger;
using tessal::ui::MenuOption;

void SafeZone::view_ranking() { send(Json{{"action", "safezone.get_ranking"}}); }

// Builds a fresh menu from the received lines: a heading, one plain text item for each line, then
// the two room entries. An empty list still opens the menu with its heading and exits.
void SafeZone::on_view_ranking(const Kwargs& kwargs) {
  const Json* data = lobby::data_of(kwargs);
  if (data == nullptr) {
    logger()->warn("Ignoring a ranking that is not an object");
    return;
  }
  const auto lines = ranking_parts_.add(*data);
  // Nothing to show from this message yet, so the open menu stays as it is.
  if (!lines) return;
  std::vector<MenuOption> options = {
      MenuOption{{"text", _("Top players")}, {"type", std::string("TextItem")}, {"function", std::string("None")}}};
  for (const auto& line : *lines) {
    if (!line.is_string()) {
      logger()->warn("Skipping a ranking line that is not text");
      continue;
    }
    options.push_back(
        MenuOption{{"text", line.get<std::string>()}, {"type", std::string("TextItem")}, {"function", std::string("none")}});
  }
  options.push_back(room_entry(_("Hide menu"), "hide_menu"));
  options.push_back(room_entry(_("Go back"), "none"));
  // Escape leaves the ranking the way "Go back" does.
  const auto alive = lifetime();
  // "none" makes parse_result() clear the menu and forget the saved one. The lifetime test covers
  // a menu that outlives the lobby.
  save_menu(build_menu(options, tessal::ui::MenuAction([this, alive] {
              if (!alive.expired()) parse_result(std::string("none"));
            })));
  speak(_("Top players"));
  set_focus(menu);
}

}  // namespace game_client::data
