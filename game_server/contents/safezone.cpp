#include "game_server/contents/safezone.hpp"

#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::safezone {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.safezone");
  return logger;
}

void not_handled(const char* action, const Channel& player) {
  log()->debug("{} from {} is not handled by this server yet", action, player.display_name());
}

}  // namespace

void join_safe_zone(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.join_safe_zone", player);
}

void get_games(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.get_games", player);
}

void connect_to_map(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.connect_to_map", player);
}

void connect_to_private_map(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.connect_to_private_map", player);
}

void start_game(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.start_game", player);
}

void leave_game(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.leave_game", player);
}

void get_ranking(Channel& player, const Json& data) {
  (void)data;
  not_handled("safezone.get_ranking", player);
}

void reset() {}

}  // namespace game_server::contents::safezone
