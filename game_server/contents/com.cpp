/*
 * Relays chat lines between players: a public or private line is checked, cleaned, built into the
 * outgoing message and put through admit_line before the server sends it on. admit_line measures
 * that built message, so it must be complete before the call. The times of recent lines live in
 * the sender's Channel, so public and private lines share one rate limit. A malformed field throws
 * to the caller.
 */
#include "game_server/contents/com.hpp"

#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/messages.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "game_server/text_checks.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::com {
namespace {

const std::shared_ptr<spdlog::logger>& com_log() {
  static const auto logger = tessal_core::log::get("contents.com");
  return logger;
}

void tell(Channel& player, const char* text) {
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = messages::T(text, player.language());
  m["show"] = 0;
  player.send_data(0, m, true);
}

// A field read as the chat reads it: a text, or the message is malformed.
const std::string& text_field(const Json& data, const char* key) {
  // at() throws as well when the key is missing. The reference returned below points into data and
  // must not outlive the message.
  const Json& value = data.at(key);
  if (!value.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a text");
  return value.get_ref<const std::string&>();
}

}  // namespace

bool admit_line(Channel& player, const std::string& line, const Json& relayed) {
  // 300 code points pass, 301 do not. The byte size is checked too, since one code point can take
  // four bytes in UTF-8 and the keys and names around the line also count. A line refused here is
  // not entered in chat_times.
  if (text_checks::code_points(line) > kMaxLineCodePoints || replies::wire_size(relayed) > replies::kPayloadLimit) {
    tell(player, messages::N_("Your message is too long."));
    return false;
  }
  const double now = player.game_server().game_clock().monotonic();
  auto& times = player.chat_times;
  while (!times.empty() && now - times.front() >= kFloodWindow) times.pop_front();
  // The notice is armed again only once all admitted lines have aged out, so a player who keeps
  // sending at the limit is told once.
  if (times.empty()) player.chat_flood_noticed = false;
  // After lines admitted at 0, 1, 2, 3 and 4 seconds, one at 4.5 is refused; at 5.0 the first has
  // expired and a line passes. Refused lines are not recorded, so retrying does not lengthen the
  // wait.
  if (times.size() >= kFloodLines) {
    if (!player.chat_flood_noticed) {
      player.chat_flood_noticed = true;
      tell(player, messages::N_("You are sending messages too fast. Please wait a moment."));
    }
    return false;
  }
  times.push_back(now);
  return true;
}

void message(Channel& player, const Json& data) {
  if (config::is_offline_mode()) return;
  const auto nickname = player.nickname();
  if (!nickname) {
    com_log()->debug("Chat line from {} dropped: not logged in", player.address());
    return;
  }
  // Admins pass both mutes. Others are dropped without a reply, before the fields are read.
  if (!player.is_admin && (player.is_muted || player.game_server().global_mute)) return;
  const std::string& channel = text_field(data, "channel");
  // Other players' screen readers speak the line: no control or
  // bidirectional formatting character reaches them.
  const std::string line = text_checks::without_unsafe(text_field(data, "message"));
  if (line.empty()) return;
  Json out = Json::object();
  out["action"] = channel == "only_map" ? "map_message" : "message";
  out["message"] = line;
  out["who"] = *nickname;
  if (!admit_line(player, line, out)) return;
  Server& server = player.game_server();
  if (channel == "only_map") {
    if (const auto id = player.map_id()) server.send_to_map(out, *id);
    return;
  }
  // Any "channel" value but "only_map" ends here: the line goes to the sender's own chat channel,
  // not to one named in the message.
  server.send_to_all(out, player.chat_channel().value_or(""));
}

void private_message(Channel& player, const Json& data) {
  if (config::is_offline_mode()) return;
  const auto nickname = player.nickname();
  if (!nickname) {
    com_log()->debug("Private line from {} dropped: not logged in", player.address());
    return;
  }
  const std::string& who = text_field(data, "who");
  const std::string line = text_checks::without_unsafe(text_field(data, "message"));
  if (line.empty()) return;
  Json out = Json::object();
  out["action"] = "private_message";
  out["message"] = line;
  out["sender"] = *nickname;
  // Counted before the recipient is looked up, so lines to absent players use up the same
  // allowance.
  if (!admit_line(player, line, out)) return;
  if (player.game_server().send_to_player(out, who)) {
    Json sent = Json::object();
    sent["action"] = "sent_private_message";
    sent["message"] = line;
    sent["recipient"] = who;
    player.send_data(0, sent, true);
    return;
  }
  Json error = Json::object();
  error["action"] = "error_";
  error["message"] = messages::T("That player is not online, or does not exist.", player.language());
  player.send_data(0, error, true);
}

// The flood state belongs to each Channel, so there is nothing to clear here.
void reset() {}

}  // namespace game_server::contents::com
