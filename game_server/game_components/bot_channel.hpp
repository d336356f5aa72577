// A companion bot's place among a match's participants.
//
// A bot has no client and no connection, yet it sits in the match's
// `players` beside the clients' channels and passes through everything that
// walks that list (sends to the match, scores, the game-over test).
// `BotChannel` is that participant: its sends do nothing, it is never in the
// server's list of connected sessions, and its `disconnect` takes the bot out
// of its match (with the bot's timers, so nothing runs on a removed bot).
// It holds that match weakly: the match owns its participants, and a bot's
// channel outliving its match leaves nothing to take it out of.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game_server/map_id.hpp"
#include "game_server/participant.hpp"

namespace game_server::game_components {

class Map;

class BotChannel final : public Participant {
 public:
  // Muted, radio off, chat language "english", counters at 0, no record yet.
  // `is_bot` is the creator's to set. `match` is the match of `map_id`.
  BotChannel(const std::string& nickname, const MapId& map_id, Server* server, std::weak_ptr<Map> match);

  void send_data(std::uint8_t channel, const tessal::utils::Json& data, bool reliable = true) override;
  void send_wire(std::uint8_t channel, const std::string& wire_text, bool reliable) override;
  std::string describe() const override;

  // Takes the bot out of its match (when it is still in one and that match
  // still lives).
  void disconnect();
  // Stops the bot for good: its record's timers are cancelled. The match's
  // end and the removal call it.
  void retire();

 private:
  std::weak_ptr<Map> match_;
};

}  // namespace game_server::game_components
