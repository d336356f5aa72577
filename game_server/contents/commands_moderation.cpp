// Administrators' commands: look-ups (a connected player, the web service's
// account lists), bans, warnings, mutes and announcements.
//
// Web look-ups and changes run on the web workers; the issuer's later
// actions wait for the answer. A ban of a connected account ends each of its
// sessions ("player_banned" reliably, then the orderly close).
#include <spdlog/spdlog.h>

#include <functional>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/contents/commands_support.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/messages.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::commands {
namespace {

// The static local is initialised once, on the first call, and the returned reference stays valid
// afterwards, so callers log straight through it.
const std::shared_ptr<spdlog::logger>& commands_moderation_log() {
  static const auto logger = tessal_core::log::get("contents.commands");
  return logger;
}

// One of the four account lists: the web call on a worker, the reply on the
// loop.
// `heading`: the list's first line for that many records, in the issuer's
// words.
using Heading = std::string (*)(const Channel& issuer, std::size_t count);
// `fetch` runs after the calling handler may have returned, so callers capture what it needs by
// value. `heading` is a plain function pointer, so only functions and lambdas without captures
// fit. The reply lambda receives the issuer as a parameter and keeps no reference to `player`.
void account_list(Channel& player, std::function<Json()> fetch, Heading heading) {
  player.await_web(std::move(fetch), [heading](Channel& issuer, const Json& records) {
    // An answer that is no array is treated like an empty list, so `heading` is not called with a
    // count of 0.
    if (!records.is_array() || records.empty()) {
      reply(issuer, tr(issuer, "no results found"));
      return;
    }
    // The heading counts the whole list, while the names are cut: with 250 records it says 250 and
    // at most kListedNames (100) names follow.
    reply(issuer, heading(issuer, records.size()) + names_text(issuer, records));
  });
}

std::string results_found(const Channel& issuer, std::size_t count) {
  return ntr(issuer, "{0} result found", "{0} results found", count);
}

// Gives an id as comparable text whether it is held as a JSON string or a number: "42" and 42 both
// become "42". Null becomes "", which callers must tell apart from a real id themselves.
std::string player_id_text(const Json& id) {
  if (id.is_null()) return "";
  return id.is_string() ? id.get<std::string>() : tessal::utils::wire::dump(id);
}

// Sets the flag on each connected channel with the nickname at once, then queues the same value
// for the account.
void set_global_mute(Channel& player, const Json& data, bool muted) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  if (values.empty()) return;
  Server& server = player.game_server();
  for (const auto& target : server.players()) {
    // A channel without a nickname holds an empty optional, which equals no text, not even an
    // empty one, so it is passed over.
    if (target->nickname() != std::optional<std::string>(values[0])) continue;
    target->is_muted = muted;
    const std::string token = target->token.value_or("");
    // Without a token there is no account to address: the mute then holds on this channel only.
    if (!token.empty()) {
      Json fields = Json::object();
      fields["is_muted"] = muted;
      // The job captures copies of the token and fields, because it runs later on a worker; the
      // outcome of the post is not used.
      server.web().submit([token, fields] {
        (void)api::post_user(token, fields);
        return WebRequests::Completion();
      });
    }
    reply(*target, muted ? tr(player, "You have been muted") : tr(player, "You have been unmuted"));
    reply(player, messages::fill(muted ? tr(player, "{0} has been globally muted")
                                       : tr(player, "{0} has been globally unmuted"),
                                 values[0]));
  }
}

void set_server_mute(Channel& player, bool muted) {
  if (!admin(player)) return;
  Server& server = player.game_server();
  // cmd_me reads this flag for players who are not administrators. It is set before the
  // announcement goes out, so the news does not precede the change.
  server.global_mute = muted;
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = muted ? tr(player, "The server chats have been disabled")
                        : tr(player, "The server chats have been enabled");
  server.send_to_all(m);
}

}  // namespace

void cmd_traceback(Channel& player, const Json&) {
  // The check has to stay ahead of the throw: anyone else gets the refusal reply and no exception
  // is raised.
  if (!admin(player)) return;
  // Exercises the failure path on purpose: the session ends with a trace.
  throw std::runtime_error("traceback requested by an administrator");
}

// Collects everything into one text and sends it as a single reply; parts that do not apply are
// left out.
void cmd_check_player(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  Server& server = player.game_server();
  // All the words are joined before the look-up, so a name typed as several words is looked up as
  // one.
  const auto target = server.get_player(join(values));
  if (!target) {
    reply(player, tr(player, "This player does not exist or is not online"));
    return;
  }
  const auto id = target->map_id();
  std::string text = messages::fill(tr(player, "Showing information for {0}"), target->display_name());
  text += messages::fill(tr(player, "\nMap ID: {0}"), id ? map_id_text(*id) : "None");
  // The lobby counts as no match: `map` stays null and the text goes from the map id straight to
  // the language channel.
  const bool lobby = id && *id == MapId{kLobbyId};
  // A player who has entered no map yet has no team or round to show; the
  // look-up still answers (it used to end the administrator's session).
  auto map = !lobby && id ? server.get_map(*id) : nullptr;
  if (map) {
    // Held while the member list and the round are read. It ends with this block, so the reply is
    // sent without the map's lock.
    auto lock = map->lock();
    std::string mates = tr(player, "Team in the map: \n");
    for (const auto& mate : map->players) mates += mate->display_name() + ", ";
    text += mates;
    text += messages::fill(tr(player, "\nRound: {0}\n"), std::to_string(map->round));
    // A member may have no player record; the health line is then omitted.
    if (const auto record = target->player) {
      text += messages::fill_all(tr(player, "Health: {0}. Is alive: {1}"),
                                 {std::to_string(record->health), record->is_alive ? "True" : "False"});
    }
  }
  text += messages::fill(tr(player, "\nLanguage channel: {0}"), target->language());
  reply(player, text);
}

void cmd_search(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const std::string text = join(values_of(data));
  // The search text is copied into the lambda, since the local is gone by the time the worker uses
  // it.
  account_list(player, [text] { return api::search_users(text); }, results_found);
}

// The look-up goes by the issuer's own token. values_of is called for its check alone: control
// characters in the values still raise std::invalid_argument, although the words are not used.
void cmd_get_duplicates(Channel& player, const Json& data) {
  if (!admin(player)) return;
  (void)values_of(data);
  const std::string token = player.token.value_or("");
  account_list(player, [token] { return api::user_duplicates(token); },
               [](const Channel& issuer, std::size_t count) {
                 // ntr picks the form by the count and fills it in: in English 1 gives "This
                 // player has 1 account." and 3 gives "This player has 3 accounts."
                 return ntr(issuer, "This player has {0} account.", "This player has {0} accounts.", count);
               });
}

void cmd_get_muted(Channel& player, const Json& data) {
  if (!admin(player)) return;
  (void)values_of(data);
  account_list(player, [] { return api::users_muted(); }, results_found);
}

void cmd_get_banned(Channel& player, const Json& data) {
  if (!admin(player)) return;
  (void)values_of(data);
  // The service may answer plain names or records: both are listed.
  account_list(player, [] { return api::users_banned(); }, [](const Channel& issuer, std::size_t count) {
    return ntr(issuer, "{0} banned user found", "{0} banned users found", count);
  });
}

void cmd_ban(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  // Takes exactly one word, the account id and not a nickname; with none or several nothing
  // happens.
  if (values.size() != 1) return;
  const std::string id = values[0];
  // Queued, not awaited: the sessions below are ended in this same call, without the service's
  // answer.
  player.game_server().web().submit([id] {
    (void)api::ban(id);
    return WebRequests::Completion();
  });
  commands_moderation_log()->info("{} banned the account {}", player.display_name(), id);
  for (const auto& target : player.game_server().players()) {
    // The null test matters because a null id turns into "": without it an empty argument would
    // match each channel that has no account id.
    if (player_id_text(target->player_id) != id || target->player_id.is_null()) continue;
    target->end_banned_session();
  }
}

void cmd_unban(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  if (values.size() != 1) return;
  // cmd_ban stores nothing on this server, so lifting a ban is the web call alone.
  player.game_server().web().submit([id = values[0]] {
    (void)api::unban(id);
    return WebRequests::Completion();
  });
}

void cmd_warn(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  if (values.empty()) throw std::invalid_argument("/warn needs a nickname");
  // Starts at the second word: with the values Ann, stop, it, the nickname is Ann and the message
  // is made of the other two.
  const std::string message = join(values, 1);
  for (const auto& target : player.game_server().players()) {
    if (target->nickname() != std::optional<std::string>(values[0])) continue;
    // Translated for the target, who reads it, and sent with show 1; the confirmation below is in
    // the issuer's language.
    reply(*target,
          messages::fill_all(messages::T("Warn from {0}: {1}", target->language()), {player.display_name(), message}),
          1);
    reply(player, messages::fill(tr(player, "You have sent a warn to {0}"), target->display_name()));
  }
}

// These four differ only in the flag they pass. The administrator check sits in the shared helper,
// so nothing may be done here ahead of that call.
void cmd_mute_all(Channel& player, const Json&) { set_server_mute(player, true); }
void cmd_unmute_all(Channel& player, const Json&) { set_server_mute(player, false); }
void cmd_global_mute(Channel& player, const Json& data) { set_global_mute(player, data, true); }
void cmd_global_unmute(Channel& player, const Json& data) { set_global_mute(player, data, false); }

void cmd_announce(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const std::string text = "announce: " + join(values_of(data));
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = "";
  m["show"] = 1;
  Server& server = player.game_server();
  // `m` serves as the template: its "announce" is left empty and the text is passed separately,
  // prefix included, so that a long one goes out as several messages.
  for (const auto& part : replies::split_text(m, "announce", text)) server.send_to_all(part);
}

}  // namespace game_server::contents::commands
