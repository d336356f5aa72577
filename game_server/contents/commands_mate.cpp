// The companion-bot command ("addmate", alias "mate"): one server-played
// teammate in the issuer's match.
//
// The bot is an ordinary player record driven by `MateAI`, attached to the
// match through a `BotChannel` (sends dropped, never among the server's
// sessions). Its accuracy is the first value (a fraction, or a percentage
// above 1), kept inside 0.1 .. 0.7; anything that is not a number gives a
// random one. It spawns 2 units off the issuer on each axis, or on the
// issuer's own whole-number spot when that is refused (and on the match's
// closest valid position when even that is refused: a bot never stands in
// a wall).
//
// The bot is named after its character with " (AI)"; when a session or
// another bot already goes by that name (held_names), a number follows
// ("Brodie (AI 2)"): a bot never shares a name with anyone, or bites and
// revives meant for one would reach the other.
//
// The whole creation, from the size checks to the announcements, runs under
// the match's mutex, so the enemy loop never sees a half-made bot and two
// commands cannot both pass the one-bot check.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <set>

#include "game_server/channel.hpp"
#include "game_server/contents/commands_support.hpp"
#include "game_server/contents/held_names.hpp"
#include "game_server/contents/match_calls.hpp"
#include "game_server/game_components/bot_channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/messages.hpp"
#include "game_server/names.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::commands {
namespace {

const std::shared_ptr<spdlog::logger>& commands_mate_log() {
  static const auto logger = tessal_core::log::get("contents.commands");
  return logger;
}

// A match of this many players, bots included, gets no bot.
constexpr std::size_t kMatePlayerLimit = 4;
// Random accuracy when none (or no number) is given.
constexpr double kRandomAccuracyMin = 0.3;
constexpr double kRandomAccuracyMax = 0.7;
// A value above this is a percentage.
constexpr double kPercentageThreshold = 1.0;
constexpr double kLowestAccuracy = 0.1;
constexpr double kHighestAccuracy = 0.7;
// The bot spawns this far off the issuer on x and on z.
constexpr double kSpawnOffset = 2.0;
constexpr const char* kBotSuffix = " (AI)";

Json announcement(const std::string& text) {
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = text;
  m["show"] = 0;
  return m;
}

void refuse(Channel& player, const char* text) { player.send_data(0, announcement(tr(player, text)), true); }

// The character's bot name, numbered past the names `held` (folded) holds.
std::string free_bot_name(const std::string& character, const std::set<std::string>& held) {
  std::string name = character + kBotSuffix;
  // Every held name rules out at most one number: the loop ends.
  for (std::size_t n = 2; held.count(names::folded(name)) > 0; ++n) {
    name = character + " (AI " + std::to_string(n) + ")";
  }
  return name;
}

}  // namespace

double mate_accuracy(const std::vector<std::string>& values, tessal_core::Rng& rng) {
  std::optional<double> value;
  if (!values.empty()) value = tessal::utils::parse_float(values[0]);
  double accuracy = value ? *value : rng.uniform(kRandomAccuracyMin, kRandomAccuracyMax);
  if (accuracy > kPercentageThreshold) accuracy /= 100.0;
  // max/min in this order: a NaN gives the lowest accuracy.
  accuracy = std::isnan(accuracy) ? kLowestAccuracy : std::max(kLowestAccuracy, accuracy);
  return std::min(kHighestAccuracy, accuracy);
}

tessal::maps::Position mate_spawn_point(game_components::Map& map, const tessal::maps::Position& issuer, tessal_core::Rng& rng) {
  const double x = std::trunc(issuer.x);
  const double z = std::trunc(issuer.z);
  const double dx = rng.chance(0.5) ? kSpawnOffset : -kSpawnOffset;
  const double dz = rng.chance(0.5) ? kSpawnOffset : -kSpawnOffset;
  const tessal::maps::Position candidate{x + dx, 0.0, z + dz};
  if (map.is_valid_position(candidate)) return candidate;
  const tessal::maps::Position fallback{x, 0.0, z};
  if (map.is_valid_position(fallback)) return fallback;
  // Not even the issuer's own spot: the nearest place a bot may stand.
  if (auto closest = map.get_closest_valid_position(fallback)) return {closest->x, 0.0, closest->z};
  return fallback;
}

void cmd_addmate(Channel& player, const Json& data) {
  const auto id = player.map_id();
  const auto issuer_record = player.player;
  // An issuer without a record (not yet in the lobby) has no place to put a
  // bot beside.
  if (!id || *id == MapId{kLobbyId} || !issuer_record) {
    refuse(player, messages::N_("You can only add a companion bot inside a map."));
    return;
  }
  Server& server = player.game_server();
  const auto map = server.get_map(*id);
  if (!map) return;
  // Read before this match's mutex is taken (each match is locked in turn).
  const std::set<std::string> held = held_names(server, nullptr);
  auto lock = map->lock();
  if (map->players.size() >= kMatePlayerLimit) {
    refuse(player, messages::N_("The game is already full (maximum 4 players)."));
    return;
  }
  for (const auto& p : map->players) {
    if (p && p->is_bot) {
      refuse(player, messages::N_("You can only add one companion bot to the game."));
      return;
    }
  }
  const double accuracy = mate_accuracy(values_of(data), map->rng());
  const std::string character = server.determine_name(*id);
  const std::string bot_name = free_bot_name(character, held);
  const tessal::maps::Position spawn = mate_spawn_point(*map, issuer_record->position, map->rng());

  auto channel = std::make_shared<game_components::BotChannel>(bot_name, *id, &server, map);
  channel->is_bot = true;
  auto record = std::make_shared<game_components::Player>();
  record->position = spawn;
  record->name_ = character;
  record->name = bot_name;
  record->map_id = *id;
  record->points = match_calls::kStartingPoints;
  record->weapons = {"knife", "m1911"};
  record->map = map.get();
  channel->player = record;
  record->initialize_bot_ai(accuracy);
  map->players.push_back(channel);
  map->add_entity(record);

  Json created = Json::object();
  created["action"] = "create_object";
  created["object"] = "player";
  created["type"] = "player";
  created["position"] = Json::array({spawn.x, 0.0, spawn.z});
  created["name"] = bot_name;
  created["channel"] = "english";
  created["gender"] = "male";
  created["character"] = character;
  // Reliable, as a human's: a lost one would hide the bot from that client
  // for the whole match.
  server.send_to_map(created, *id, 0, true);
  const auto percent = tessal::utils::to_int_saturating(std::trunc(accuracy * 100.0));
  const std::string text = messages::fill_all(tr(player, "{0} (AI Mate) has joined the battle with {1}% accuracy!"),
                                              {character, std::to_string(percent)});
  server.send_to_map(announcement(text), *id, 0, false);
  commands_mate_log()->info("AI Companion {} created on map {} with accuracy {:.2f}", bot_name,
                            map_id_text(*id), accuracy);
}

void cmd_mate(Channel& player, const Json& data) { cmd_addmate(player, data); }

}  // namespace game_server::contents::commands
