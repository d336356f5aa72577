#include "game_server/contents/account.hpp"

#include <spdlog/spdlog.h>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/version.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::account {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.account");
  return logger;
}

Json bare(const char* action) {
  Json m = Json::object();
  m["action"] = action;
  return m;
}

// A field the login reads: a text, or the message is malformed.
std::string required_text(const Json& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string())
    throw std::invalid_argument(std::string("login needs a text \"") + key + "\"");
  return it->get<std::string>();
}

}  // namespace

void login(Channel& player, const Json& data) {
  const auto version = data.find("version");
  if (version == data.end() || !version->is_string() ||
      version->get_ref<const std::string&>() != version::CLIENT_VERSION()) {
    log()->debug("Refusing connection because the client version mismatches");
    player.send_data(0, bare("update_client"), true);
    return;
  }
  if (const auto token = data.find("token"); token != data.end() && token->is_string()) {
    player.token = token->get<std::string>();
  }
  if (config::get_flag("api_off")) {
    const std::string nickname = required_text(data, "nickname");
    const std::string chat_channel = required_text(data, "channel");
    (void)api::get_user(nickname);  // false: the web API is off
    const Json debug = config::get("debug");
    player.is_admin = debug.is_boolean() && debug.get<bool>();
    player.set_nickname(nickname);
    player.set_chat_channel(chat_channel);
    Json logged = Json::object();
    logged["action"] = "logged";
    logged["logged"] = true;
    logged["is_admin"] = player.is_admin.load();
    logged["player_name"] = nickname;
    player.send_data(0, logged, true);
    return;
  }
  // Signing in through the web service is the accounts code's; until it is
  // there an online login cannot be verified and is refused.
  wrong_password(player);
}

// The profile-name flow and account creation need the web service; the
// accounts code adds them. Until then they answer nothing.
void choose_profile_name(Channel& player, const Json& data) {
  (void)data;
  log()->debug("account.choose_profile_name from {} is not handled by this server yet",
               player.display_name());
}

void request_profile_name_change(Channel& player, const Json& data) {
  (void)data;
  log()->debug("account.request_profile_name_change from {} is not handled by this server yet",
               player.display_name());
}

void create_account(Channel& player, const Json& data) {
  (void)data;
  log()->debug("account.create_account from {} is not handled by this server yet", player.display_name());
}

void create_player(Participant& player, const Json& data) {
  (void)data;
  log()->debug("create_player for {}: player records are built by the lobby and match code",
               player.display_name());
}

void wrong_password(Channel& player) { player.send_data(0, bare("auth_failed"), true); }

void is_banned(Channel& player) { player.send_data(0, bare("player_banned"), true); }

void reset() {}

}  // namespace game_server::contents::account
