// MatchPlay's state, lookups and the helpers its handler files share.
#include "game_client/game_components/maps/play/match_play.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_client::game_components::maps::play {

namespace support {

// The logger is looked up once, on first use, and kept for the life of the program, so the
// returned reference stays valid.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("game_components.maps.base");
  return logger;
}

// Replaces each "{0}", "{1}" and so on with the value at that index, every time it occurs: "{0}:
// {1}" with "a" and "b" gives "a: b". Marks without a value stay in the text.
std::string fill(std::string text, std::initializer_list<std::string> values) {
  int n = 0;
  for (const auto& value : values) {
    const std::string mark = "{" + std::to_string(n++) + "}";
    // The search resumes after the inserted value; starting again at the same place would loop
    // forever on a value that contains its own mark.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

void speak(const std::string& text, int interrupt) { tessal::core::output::speak(text, interrupt); }

// Like the readers below, gives nothing instead of throwing when the data is no object, the key is
// absent or the type is wrong. An empty string still counts as a value, so callers can tell it
// from a missing one.
std::optional<std::string> text_of(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> int_of(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double v = it->get<double>();
    // Accepts a float only when it is whole: 3.0 gives 3, 3.5 gives nothing. The finite test is
    // needed because infinity equals its own truncation.
    if (std::isfinite(v) && v == std::trunc(v)) return tessal::utils::to_int_saturating(v);
  }
  return std::nullopt;
}

std::optional<double> number_of(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// All or nothing: exactly three finite numbers, in the order x, y, z. A single bad element rejects
// the whole position, so callers never see a partly filled one.
std::optional<tessal::maps::Position> position_of(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_array() || it->size() != 3) return std::nullopt;
  double v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*it)[i].is_number()) return std::nullopt;
    v[i] = (*it)[i].get<double>();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  return tessal::maps::Position{v[0], v[1], v[2]};
}

// Height is left out: (0, 5, 0) and (3, 0, 4) are 5 apart.
double ground_distance(const tessal::maps::Position& a, const tessal::maps::Position& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

int trunc_int(double value) { return tessal::utils::to_int32_saturating(value); }

std::string coordinate_text(double value) { return tessal::utils::float_repr(value); }

}  // namespace support

using namespace support;

MatchPlay::MatchPlay(PlayHost& host) : host_(host) {
  using tessal::core::i18n::_;
  using tessal::core::i18n::N_;
  // N_ marks the literal for translation and _ translates it here, at construction. The order
  // fixes each category's index, from 0 for public chat to 3 for server announces.
  for (const char* label : {N_("Public chat"), N_("Local chat"), N_("Private Messages"), N_("Server announces")}) {
    chat_categories.push_back(ChatCategory{_(label), {}, 0});
  }
  const std::pair<const char*, const char*> groups[] = {
      {N_("Environment"), "environment"}, {N_("Music"), "music"},    {N_("Player sounds"), "players"},
      {N_("Powerups"), "powerups"},       {N_("Menu sounds"), "ui"}, {N_("Weapons"), "weapons"},
      {N_("Zombies"), "zombies"}};
  // Only the label is translated; the group stays a fixed key, independent of the language.
  for (const auto& [label, group] : groups) sound_categories.push_back(SoundCategory{_(label), group});
}

MatchPlay::~MatchPlay() {
  // Work posted from other threads and still queued finds the lifeline cut.
  alive_.reset();
}

// Wall time serves the interact guards; monotonic time, which clock changes do not move, serves
// the log throttle.
double MatchPlay::wall_now() const { return host_.match().timers().clock().wall(); }
double MatchPlay::monotonic_now() const { return host_.match().timers().clock().monotonic(); }

void MatchPlay::send(const Json& message) { host_.match().send_action(message); }

void MatchPlay::keep_voice(SoundChannelPtr voice) {
  // Finished and null voices are dropped on each call, before the new one is added, so the list
  // does not grow with every sound played. A null voice still triggers this clean-up.
  std::erase_if(voices_, [](const SoundChannelPtr& v) { return !v || !v->is_playing(); });
  if (voice) voices_.push_back(std::move(voice));
}

void MatchPlay::warn_malformed(const std::string& what, const Json& data) {
  std::size_t suppressed = 0;
  // A flood of bad messages must not flood the log. Refused calls return at once, and the next
  // allowed one first reports how many were skipped.
  if (!malformed_log_.allow(monotonic_now(), suppressed)) return;
  if (suppressed > 0) log()->warn("{} malformed messages were not logged", suppressed);
  log()->warn("Ignoring malformed {} message: {}", what, data.dump());
}

std::shared_ptr<entities::Player> MatchPlay::get_object(const std::string& name) {
  auto lower = [](std::string s) {
    // Case is folded byte by byte. The unsigned char is required, since tolower is undefined for
    // negative values, which bytes of non-ASCII names can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string wanted = lower(name);
  for (const auto& player : get_players()) {
    if (lower(player->name) == wanted) return player;
  }
  return nullptr;
}

// Unlike get_object, compares the name exactly, letter case included. The first match wins, and
// null means no such enemy is registered.
tessal::maps::EntityPtr MatchPlay::get_enemy(const std::string& name) {
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  for (const auto& enemy : *enemies) {
    if (enemy->name == name) return enemy;
  }
  return nullptr;
}

// Builds a new list on each call, leaving out tagged entities that are not Player objects. The
// shared pointers keep the players alive for as long as the caller holds the list.
std::vector<std::shared_ptr<entities::Player>> MatchPlay::get_players() {
  std::vector<std::shared_ptr<entities::Player>> players;
  const auto tagged = host_.registry().get_entities_by_tag("player");
  for (const auto& entity : *tagged) {
    if (auto player = std::dynamic_pointer_cast<entities::Player>(entity)) players.push_back(std::move(player));
  }
  return players;
}

tessal::maps::EntityPtr MatchPlay::get_pickup_at(double x, double z) {
  const auto pickups = host_.registry().get_entities_by_tag("pickup");
  for (const auto& pickup : *pickups) {
    // Compares doubles exactly and ignores height: a pick-up at x 12.5 is not found by asking for
    // 12. When several lie on one point, the first in registry order is returned.
    if (pickup->position.x == x && pickup->position.z == z) return pickup;
  }
  return nullptr;
}

void MatchPlay::call_later(double seconds, std::function<void()> task) {
  // The map's timers go with the map; the lifeline also covers a MatchPlay
  // that goes before its map's timers.
  host_.match().timers().call_later(seconds, [life = lifeline(), task = std::move(task)] {
    if (!life.expired()) task();
  });
}

}  // namespace game_client::game_components::maps::play
