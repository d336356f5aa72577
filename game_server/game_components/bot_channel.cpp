// A companion bot's channel: identity and counters of a participant, sends
// that go nowhere, and the way out of its match.
#include "game_server/game_components/bot_channel.hpp"

#include <spdlog/spdlog.h>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& bot_channel_log() {
  static const auto logger = tessal_core::log::get("game_components.bot_channel");
  return logger;
}

}  // namespace

BotChannel::BotChannel(const std::string& nickname, const MapId& map_id, Server* server,
                       std::weak_ptr<Map> match)
    : Participant(server), match_(std::move(match)) {
  set_nickname(nickname);
  set_map_id(map_id);
  is_host = false;
  radio_enabled = false;
  movement_time = 0.0;
  attack_time = 0.0;
  shoot_time = 0.0;
  is_admin = false;
  is_beta = false;
  is_muted = true;
  set_chat_channel(std::string("english"));
  bot_channel_log()->debug("BotChannel initialized for {} on map {}", nickname, map_id_text(map_id));
}

void BotChannel::send_data(std::uint8_t, const tessal::utils::Json&, bool) {}

void BotChannel::send_wire(std::uint8_t, const std::string&, bool) {}

std::string BotChannel::describe() const { return "bot:" + display_name(); }

// A bot without a record has no timers to stop. Only the timers are touched here: the bot stays in
// `players` until `remove_player` takes it out.
void BotChannel::retire() {
  if (player) player->cancel_timers();
}

void BotChannel::disconnect() {
  bot_channel_log()->info("BotChannel {} disconnected.", display_name());
  const auto id = map_id();
  if (!id) return;
  const auto map = match_.lock();
  // When the ids differ, the bot's map id names another match than the one held here, and nothing
  // is removed.
  if (!map || map->id != *id) return;
  // One lock covers both steps, so no other holder of the mutex finds a listed bot whose timers
  // are already cancelled; `remove_player` locks again, which the recursive mutex allows. Declared
  // after `map`, the lock is released before this reference to the match goes.
  auto lock = map->lock();
  retire();
  map->remove_player(*this);
}

}  // namespace game_server::game_components
