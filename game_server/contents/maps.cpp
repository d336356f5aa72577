/*
 * Answers the query actions, checks zombie reports and voice lines before passing them on, and
 * handles downs, revives and match creation. Most handlers first call enter, stop silently when it
 * gives no scope, and then work on the player or match that the scope holds. Queries answer the
 * sender alone, while accepted reports go on to the server, the match or the player record. A
 * missing or unacceptable field ends a handler without any answer.
 */
#include "game_server/contents/maps.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "game_server/config.hpp"
#include "game_server/contents/action_fields.hpp"
#include "game_server/contents/maps_support.hpp"
#include "game_server/messages.hpp"
#include "game_server/replies.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::maps {
namespace {

using game_components::Player;
using game_components::Zombie;

// Zombies this close (straight line) that make a player feel surrounded,
// and how many of them it takes.
constexpr double kSurroundReach = 3.0;
constexpr std::size_t kSurroundCount = 3;
// A client asks every frame while two zombies are near it: one debug line
// per this many seconds is enough to follow that in the log.
constexpr double kSurroundLogInterval = 1.0;
// A zombie's sprint is relayed at most this often per zombie and sender.
constexpr double kSprintRelaySeconds = 1.0;
// Zombies whose relay times a record keeps before the stale ones go.
constexpr std::size_t kSprintRelayMemory = 64;
// A voice line's id: it names a sound file on every client.
constexpr std::size_t kMaxDialogIdLength = 64;

// The logger is fetched on the first call and kept, so later calls cost no lookup.
const std::shared_ptr<spdlog::logger>& maps_log() {
  static const auto logger = tessal_core::log::get("contents.maps");
  return logger;
}

// Accepts 1 to 64 characters from a-z, 0-9 and underscore. "ammo_low" passes, while "../x" fails
// at its first dot, so an id can't carry a path or a file extension. The ranges are spelled out so
// that the locale has no say.
bool valid_dialog_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxDialogIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Builds a message with an empty list and the extra fields first, then lets split_list spread the
// items over as many messages as it needs. The default extra is null, not an object, so nothing is
// merged then. An extra key equal to the list's field would overwrite the empty array.
void send_list(Channel& channel, const char* action, const char* field, const Json& items, Json extra = {}) {
  Json message = bare(action);
  message[field] = Json::array();
  if (extra.is_object())
    for (const auto& [k, v] : extra.items()) message[k] = v;
  for (const auto& part : replies::split_list(message, field, items)) channel.send_data(0, part, true);
}

// The text is translated before the values go in, because the lookup needs the template with its
// placeholders intact; the values themselves are inserted as given.
std::string translated(const Channel& channel, const char* text, const std::vector<std::string>& values) {
  return messages::fill_all(messages::T(text, channel.language()), values);
}

// What players hear a match map called, by the key the server names it with
// (a key is never spoken: "location_vrl" reads as nothing to a listener).
constexpr std::pair<std::string_view, const char*> kMatchMapNames[] = {{"location_vrl", messages::N_("Velvet Reel")}};

// A key missing from the table is passed to the translation itself, so a new map needs an entry
// above to be given a spoken name.
std::string map_name(const Channel& channel, const std::string& key) {
  for (const auto& [known, name] : kMatchMapNames)
    if (known == key) return messages::T(name, channel.language());
  return messages::T(key, channel.language());
}

// Cuts toward zero instead of rounding: 12.9 gives "12" and -3.7 gives "-3". The saturating
// conversion keeps a huge value from overflowing the integer.
std::string whole_text(double v) {
  return std::to_string(tessal::utils::to_int_saturating(std::trunc(v)));
}

}  // namespace

// ---- Queries -------------------------------------------------------------------

void get_points(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (!scope) return;
  Json m = bare("announce");
  m["announce"] = std::to_string(scope->player->points);
  channel.send_data(0, m, true);
}

void get_killed_zombies(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (!scope) return;
  Json m = bare("announce");
  const auto killed = scope->player->killed_zombies;
  // The count is raised to at least 0 only for choosing the plural form, since a negative number
  // cast to unsigned would become enormous. The number shown is the stored one.
  m["announce"] = messages::fill(messages::nT("You have killed {0} zombie", "You have killed {0} zombies",
                                              static_cast<unsigned long>(std::max<std::int64_t>(killed, 0)),
                                              channel.language()),
                                 std::to_string(killed));
  channel.send_data(0, m, true);
}

void ask_health(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (!scope) return;
  Json m = bare("get_health");
  m["health"] = scope->player->health;
  channel.send_data(0, m, true);
}

void get_player_status(Channel& channel, const Json& data) {
  auto scope = enter(channel);
  if (!scope) return;
  const auto name = fields::word(data, "name");
  if (!name) return;
  for (const auto& member : scope->map->players) {
    auto record = member->player;
    // Passes over a member that has no record or whose record belongs to another match, so a
    // position from elsewhere is never reported as being here.
    if (member->nickname() != *name || !record || record->match() != scope->map.get()) continue;
    Json m = bare("announce");
    // Gives x and z but leaves out the height. For a living player {2} is empty, so x 12.9 and z
    // -3.7 read "NAME is at 12, -3. " in the untranslated text.
    m["announce"] = translated(channel, "{0} is at {1}. {2}",
                               {*name, whole_text(record->position.x) + ", " + whole_text(record->position.z),
                                record->is_alive ? std::string() : messages::T("Dead", channel.language())});
    channel.send_data(0, m, true);
    return;
  }
}

// Covers the whole server, not just the sender's match, but leaves out sessions that have no
// player record yet.
void ask_player_list(Channel& channel, const Json&) {
  if (!channel.nickname()) return;
  Json names = Json::array();
  for (const auto& other : channel.game_server().players()) {
    if (other->nickname() && other->player) names.push_back(*other->nickname());
  }
  send_list(channel, "player_list", "players", names);
}

// Unlike ask_player_list, this needs a map id instead of a player record, because each entry also
// says where the player is.
void players(Channel& channel, const Json&) {
  if (!channel.nickname()) return;
  Json entries = Json::array();
  for (const auto& other : channel.game_server().players()) {
    const auto name = other->nickname();
    const auto id = other->map_id();
    if (!name || !id) continue;
    std::string place;
    if (*id == MapId{kLobbyId}) {
      place = messages::T("Safe zone", channel.language());
    } else {
      place = map_name(channel, channel.game_server().get_map_name(*id).value_or(""));
    }
    entries.push_back(*name + " (" + place + ")");
  }
  Json extra = Json::object();
  // Taken before the list is split, so it is the total over all the parts and not the size of one
  // message.
  extra["count"] = entries.size();
  send_list(channel, "players", "players", entries, extra);
}

void ask_for_zombie(Channel& channel, const Json& data) {
  const auto name = fields::word(data, "name");
  if (!name) return;
  // The match is enough here: the sender's own player record is never read, so none is asked for.
  auto scope = enter(channel, Need::map_only);
  if (!scope) return;
  const auto list = scope->map->get_entities_by_tag("zombie");
  if (!list) return;
  for (const auto& entity : *list) {
    if (entity->name != *name) continue;
    Json m = bare("create_object");
    m["object"] = "zombie";
    m["type"] = "standard";
    m["position"] = Json::array({entity->position.x, entity->position.y, entity->position.z});
    m["name"] = entity->name;
    channel.send_data(0, m, true);
    return;
  }
}

// ---- Zombie reports and voice lines ---------------------------------------------

void zombie_attack(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::map_only);
  if (!scope) return;
  const auto zombie = fields::text(data, "zombie");
  const auto victim = fields::text(data, "player");
  if (!zombie || !victim) return;
  const auto list = scope->map->get_entities_by_tag("zombie");
  if (!list || std::none_of(list->begin(), list->end(), [&](const auto& e) { return e->name == *zombie; })) return;
  const auto& members = scope->map->players;
  if (std::none_of(members.begin(), members.end(), [&](const auto& m) { return m->nickname() == *victim; })) return;
  // A client may report only bites on itself. A report naming a teammate or a bot is dropped, even
  // when that victim and the zombie are both in the match.
  if (channel.nickname() != *victim) return;
  channel.game_server().zombie_attack(*zombie, *victim, scope->map->id);
}

void zombie_sprint(Channel& channel, const Json& data) {
  auto scope = enter(channel);
  if (!scope) return;
  const auto zombie = fields::text(data, "zombie");
  if (!zombie) return;
  const auto list = scope->map->get_entities_by_tag("zombie");
  // Only names of zombies in this match get past this point, so made-up names can't fill the relay
  // times below.
  if (!list || std::none_of(list->begin(), list->end(), [&](const auto& e) { return e->name == *zombie; })) return;
  // Each report becomes a sound on every teammate's client: one a second
  // per zombie and sender is all a sprint needs, and a flood stays here.
  const double t = now(channel);
  auto& relayed = scope->player->sprint_relayed_at;
  // A refused report leaves the stored time alone, so the second runs from the last relayed one.
  // Reports at 0.0, 0.4, 0.8 and 1.0 s relay the first and the last; if refusals moved the time, a
  // steady flood would silence the zombie altogether.
  if (const auto it = relayed.find(*zombie); it != relayed.end() && t - it->second < kSprintRelaySeconds) return;
  // Entries a second old or more can no longer hold anything back, so dropping them changes no
  // decision. Fresh ones stay, so the table may pass 64 while that many zombies were relayed
  // within the last second.
  if (relayed.size() >= kSprintRelayMemory) {
    std::erase_if(relayed, [&](const auto& entry) { return t - entry.second >= kSprintRelaySeconds; });
  }
  relayed[*zombie] = t;
  channel.game_server().zombie_sprint(*zombie, scope->map->id);
}

// The message's content is ignored: the zombies are counted from the server's own positions, and
// one at exactly 3.0 still counts.
void is_surrounded(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (!scope) return;
  const auto list = scope->map->get_entities_by_tag("zombie");
  if (!list) return;
  std::size_t near = 0;
  for (const auto& entity : *list) {
    if (fields::distance3(entity->position, scope->player->position) <= kSurroundReach) ++near;
  }
  // Shared by every match: the line is a trace, not a per-player record.
  static std::atomic<double> last_logged{-kSurroundLogInterval};
  const double at = now(channel);
  double last = last_logged.load();
  // The absolute difference lets a line through even if the clock has jumped back. When several
  // threads arrive together, the exchange succeeds for just one of them, so one line is written.
  if (std::abs(at - last) >= kSurroundLogInterval && last_logged.compare_exchange_strong(last, at)) {
    maps_log()->debug("maps.is_surrounded from {}: {} zombies within {}", channel.display_name(), near,
                      kSurroundReach);
  }
  // Stands outside the log test on purpose: the log limit must not decide whether the player
  // reacts.
  if (near >= kSurroundCount) scope->player->interactive("swarmed");
}

void ammo_low(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (scope) scope->player->dialog_("ammo_low");
}

void ammo_out(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (scope) scope->player->dialog_("ammo_out");
}

void dialog(Channel& channel, const Json& data) {
  auto scope = enter(channel);
  if (!scope) return;
  const auto id = fields::text(data, "msg");
  if (!id || !valid_dialog_id(*id)) return;
  scope->player->dialog_(*id);
}

// ---- Downs and revives --------------------------------------------------------------

void die(Channel& channel, const Json&) {
  // Whether the player is already down isn't checked here; that is left to the match.
  auto scope = enter(channel);
  if (!scope) return;
  scope->map->down_player(channel);
}

void revive(Channel& channel, const Json&) {
  auto scope = enter(channel);
  if (!scope || scope->lobby()) return;
  auto& player = *scope->player;
  // A downed player with perk_revive gets up alone, and the return keeps the same request from
  // also reviving a teammate. Everyone else, including a downed player without it, goes through
  // the match's own search.
  if (!player.is_alive && player.perk_revive) {
    player.revive(false);
    return;
  }
  scope->map->revive_player(player);
}

// ---- Creating a match ------------------------------------------------------------------

void create_map(Channel& channel, const Json&) {
  if (!channel.nickname() || !channel.in_map(MapId{kLobbyId})) return;
  auto lobby = channel.game_server().lobby();
  if (!lobby) return;
  {
    // The block ends the lock before the match is created, so the lobby's mutex isn't still held
    // here when the server does its work. The map id alone isn't trusted: the lobby must list the
    // sender too.
    auto lock = lobby->lock();
    if (!lobby->has_player(channel)) return;
  }
  auto map = channel.game_server().create_map(channel);
  if (!map) return;
  maps_log()->debug("{} created the match {}", channel.display_name(), map_id_text(map->id));
  // Offline the match starts at once, with no wait for a separate start request.
  if (config::is_offline_mode()) channel.game_server().start_map(map->id);
  Json m = bare("announce");
  m["announce"] = translated(channel, "{0} has created a game", {channel.display_name()});
  m["show"] = 0;
  channel.game_server().send_to_map(m, MapId{kLobbyId});
}

// Has nothing to clear for sprints, whose times live in the player records. The log time in
// is_surrounded outlasts a reset.
void reset() {}

}  // namespace game_server::contents::maps
