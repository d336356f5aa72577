// A participant of a map: what a match knows of one of its players.
//
// The network session (`Channel`) and a companion bot's in-process channel
// share this base, so a map's player list holds both alike. It carries the
// session's identity (nickname, chat language, the map it is in), its rights,
// the action timers, the account totals and the player record.
//
// Threads: identity fields that the sends walk from other threads (map id,
// nickname, chat language, radio, beta flag) are read and written through
// accessors under the participant's own small lock. Everything else (timers,
// totals, the player record) belongs to the match it is in and is touched
// under that match's mutex, or on the network loop before the participant
// joins a match.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "game_server/map_id.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server {

class Server;
namespace game_components {
class Player;
}

class Participant {
 public:
  explicit Participant(Server* server) : server(server) {}
  virtual ~Participant() = default;
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  // Sends one message to this participant's client: network channel first,
  // then the message. A bot's channel drops it. Thread-safe.
  virtual void send_data(std::uint8_t channel, const tessal::utils::Json& data, bool reliable = true) = 0;
  // Sends a message already in its checked wire form (one serialisation for
  // many recipients). Never throws; a bot's channel drops it.
  virtual void send_wire(std::uint8_t channel, const std::string& wire_text, bool reliable) = 0;
  // A name for log lines: the transport address, or the bot's name.
  virtual std::string describe() const = 0;

  // ---- Identity (any thread) ------------------------------------------------
  std::optional<MapId> map_id() const {
    std::lock_guard lock(identity_mutex_);
    return map_id_;
  }
  void set_map_id(std::optional<MapId> id) {
    std::lock_guard lock(identity_mutex_);
    map_id_ = std::move(id);
  }
  bool in_map(const MapId& id) const {
    std::lock_guard lock(identity_mutex_);
    return map_id_ && *map_id_ == id;
  }
  std::optional<std::string> nickname() const {
    std::lock_guard lock(identity_mutex_);
    return nickname_;
  }
  void set_nickname(std::optional<std::string> name) {
    std::lock_guard lock(identity_mutex_);
    nickname_ = std::move(name);
  }
  // The nickname, or "anonymous" before login (log lines).
  std::string display_name() const {
    auto name = nickname();
    return name ? *name : "anonymous";
  }
  std::optional<std::string> chat_channel() const {
    std::lock_guard lock(identity_mutex_);
    return chat_channel_;
  }
  void set_chat_channel(std::optional<std::string> channel) {
    std::lock_guard lock(identity_mutex_);
    chat_channel_ = std::move(channel);
  }
  // The chat language for translations: "en" before login.
  std::string language() const {
    auto lang = chat_channel();
    return lang ? *lang : "en";
  }

  Server* const server;

  // ---- Flags read from any thread -------------------------------------------
  std::atomic<bool> radio_enabled{true};
  std::atomic<bool> is_beta{false};
  std::atomic<bool> is_admin{false};
  std::atomic<bool> is_muted{false};
  std::atomic<bool> is_host{false};
  // True for a companion bot's channel.
  std::atomic<bool> is_bot{false};

  // ---- Action timers (monotonic seconds; empty: never) ------------------------
  std::optional<double> movement_time;
  std::optional<double> attack_time;
  std::optional<double> shoot_time;

  // ---- Account totals --------------------------------------------------------
  // Ranking points may carry a fraction (a match's points are a quotient).
  double total_points = 0;
  std::int64_t played_times = 0;
  std::int64_t downed_times = 0;
  std::int64_t killed_zombies = 0;
  std::int64_t revived_others = 0;
  std::int64_t shots_fired = 0;
  std::int64_t shots_hit = 0;
  std::int64_t melee_kills = 0;
  std::int64_t gun_kills = 0;
  std::int64_t doors_opened = 0;
  std::int64_t box_uses = 0;

  // ---- Set at login ----------------------------------------------------------
  // Held in memory only; never logged, never sent to a client.
  std::optional<std::string> token;
  tessal::utils::Json player_id;  // null until an online login
  std::optional<std::string> uuid;
  std::optional<std::string> serial_number;

  // The player record in the current map, or null.
  std::shared_ptr<game_components::Player> player;

 private:
  mutable std::mutex identity_mutex_;
  std::optional<MapId> map_id_;
  std::optional<std::string> nickname_;
  std::optional<std::string> chat_channel_;
};

using ParticipantPtr = std::shared_ptr<Participant>;

}  // namespace game_server
