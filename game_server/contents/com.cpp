#include "game_server/contents/com.hpp"

#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::com {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.com");
  return logger;
}

void not_handled(const char* action, const Channel& player) {
  log()->debug("{} from {} is not handled by this server yet", action, player.display_name());
}

}  // namespace

void message(Channel& player, const Json& data) {
  (void)data;
  not_handled("com.message", player);
}

void private_message(Channel& player, const Json& data) {
  (void)data;
  not_handled("com.private_message", player);
}

void reset() {}

}  // namespace game_server::contents::com
