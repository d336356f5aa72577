// Players, status and social replies: player information and lists, players
// leaving, mutes, health, bans, the lost connection, the locations menu, and
// the two requests the frame sends (an unknown zombie, being surrounded).
//
// A list reply too long for one message arrives as several messages of the
// same action carrying "part" (from 1) and "parts": the pieces are gathered
// and read as one list when the last arrives; a message without them is whole.
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using tessal::core::i18n::_;
using tessal::core::i18n::_n;

void MatchPlay::apply_player_list(const Json& data, const std::string& key, std::function<void(const Json&)> whole) {
  const auto it = data.is_object() ? data.find(key) : data.end();
  if (!data.is_object() || it == data.end() || !it->is_array()) {
    warn_malformed(key, data);
    return;
  }
  const auto part = int_of(data, "part");
  const auto parts = int_of(data, "parts");
  if (!part || !parts) {
    list_parts_.erase(key);
    whole(data);
    return;
  }
  auto& [expected, pieces] = list_parts_[key];
  // A first part starts a new reply; a part of another reply's count does too.
  if (*part == 1 || expected != *parts) {
    expected = *parts;
    pieces.clear();
  }
  pieces.push_back(*it);
  if (static_cast<std::int64_t>(pieces.size()) < expected) return;
  Json merged = data;
  merged.erase("part");
  merged.erase("parts");
  merged[key] = Json::array();
  for (const auto& piece : pieces) {
    for (const auto& entry : piece) merged[key].push_back(entry);
  }
  list_parts_.erase(key);
  whole(merged);
}

void MatchPlay::get_player_info(int number) {
  const auto players = get_players();
  if (number < 0 || number > static_cast<int>(players.size()) - 1) {
    speak(_("Invalid player"), 1);
    return;
  }
  send(Json{{"action", "maps.get_player_status"}, {"name", players[static_cast<std::size_t>(number)]->name}});
}

void MatchPlay::ask_player_list() { send(Json{{"action", "maps.ask_player_list"}}); }

void MatchPlay::player_list(const Json& data) {
  apply_player_list(data, "players", [this](const Json& whole) {
    std::vector<std::pair<std::string, std::function<void()>>> items;
    for (const auto& entry : whole["players"]) {
      if (!entry.is_string()) continue;
      const std::string name = entry.get<std::string>();
      items.emplace_back(name, [this, name] { _on_copy_player(name); });
    }
    const std::string title =
        fill(_n("There is {0} connected player", "There are {0} connected players", items.size()),
             {std::to_string(items.size())});
    items.emplace_back(_("Close"), [this] { _on_close_dialog(); });
    present_menu(title, std::move(items), {});
  });
}

void MatchPlay::remove_player(const Json& data) {
  const auto name = text_of(data, "player");
  if (!name) {
    warn_malformed("remove_player", data);
    return;
  }
  for (const auto& player : get_players()) {
    if (player->name != *name) continue;
    // The server tells the others of a teammate who left only this way: the
    // departure is heard, as a disconnection is.
    if (player != host_.player()) disconnected_ = host_.sounds().play("disconnect", 1.0, std::string("ui"));
    host_.despawn(*player);
  }
}

void MatchPlay::player_disconnected(const Json& data) {
  const auto name = text_of(data, "name");
  if (!name) {
    warn_malformed("player_disconnected", data);
    return;
  }
  auto found = get_object(*name);
  if (!found) return;
  disconnected_ = host_.sounds().play("disconnect", 1.0, std::string("ui"));
  const std::string exact = found->name;
  for (const auto& player : get_players()) {
    if (player->name == exact) host_.despawn(*player);
  }
}

void MatchPlay::handles_disconnection(const std::string& message) {
  host_.clear();
  speak(message.empty() ? _("Connection error. Try again later") : message, 1);
  // The session is gone: a map left current would stay silent for good.
  host_.switch_scene("MainMenu");
}

void MatchPlay::mute(const Json& data) {
  const auto name = text_of(data, "muted");
  if (!name) {
    warn_malformed("mute", data);
    return;
  }
  auto muted = host_.muted_users();
  if (std::find(muted.begin(), muted.end(), *name) != muted.end()) {
    chat(_("This user is already muted"), false);
    return;
  }
  muted.push_back(*name);
  host_.set_muted_users(muted);
  chat(fill(_("You have muted {0}"), {*name}), false);
}

void MatchPlay::unmute(const Json& data) {
  const auto name = text_of(data, "unmuted");
  if (!name) {
    warn_malformed("unmute", data);
    return;
  }
  auto muted = host_.muted_users();
  const auto it = std::find(muted.begin(), muted.end(), *name);
  if (it == muted.end()) {
    chat(fill(_("{0} was not muted"), {*name}), false);
    return;
  }
  muted.erase(it);
  host_.set_muted_users(muted);
  chat(fill(_("You have unmuted {0}"), {*name}), false);
}

void MatchPlay::get_health(const Json& data) {
  const auto health = int_of(data, "health");
  if (!health) {
    warn_malformed("get_health", data);
    return;
  }
  speak(std::to_string(*health), 1);
}

void MatchPlay::_players(const Json& data) {
  apply_player_list(data, "players", [this](const Json& whole) {
    const auto count = int_of(whole, "count");
    // The server's count when it gives one that is no negative number.
    const std::size_t players =
        count && *count >= 0 ? static_cast<std::size_t>(*count) : whole["players"].size();
    chat(fill(_n("There is {0} player connected", "There are {0} players connected", players),
              {std::to_string(players)}),
         false);
    for (const auto& entry : whole["players"]) {
      if (entry.is_string()) chat(entry.get<std::string>(), false);
    }
  });
}

void MatchPlay::banned(const Json& data) {
  const auto name = text_of(data, "player");
  if (name && !name->empty()) {
    chat(fill(_("{0} has been banned"), {*name}), false);
    return;
  }
  host_.clear();
}

void MatchPlay::ask_for_zombie(const std::string& name) { send(Json{{"action", "maps.ask_for_zombie"}, {"name", name}}); }

void MatchPlay::is_surrounded() { send(Json{{"action", "maps.is_surrounded"}}); }

void MatchPlay::make_localization_menu() {
  std::vector<std::pair<std::string, std::function<void()>>> items;
  auto entry = [&](const tessal::maps::EntityPtr& entity) {
    items.emplace_back(fill(_("{0} located at {1}, {2}"),
                            {entity->name, coordinate_text(entity->position.x), coordinate_text(entity->position.z)}),
                       [this] { _on_close_dialog(); });
  };
  for (const auto& entity : *host_.registry().get_entities_by_tag("interactable")) {
    if (entity->name.empty() || entity->position.x == -1.0 || entity->position.z == -1.0) continue;
    entry(entity);
  }
  for (const auto& door : *host_.registry().get_entities_by_tag("door")) entry(door);
  if (items.empty()) return;
  items.emplace_back(_("Close"), [this] { _on_close_dialog(); });
  // The locations menu has no title of its own: its first entry is a place.
  present_menu(_("Locations menu"), std::move(items), {});
}

}  // namespace game_client::game_components::maps::play
