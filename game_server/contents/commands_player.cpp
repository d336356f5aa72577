// Commands every player may use: private matches, the admins online, the
// personal mutes, uptime, the radio switch, /me, help and rules, and the
// chat languages (listing and switching; adding, removing and switching
// another's are the administrators').
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/contents/com.hpp"
#include "game_server/contents/commands_support.hpp"
#include "game_server/contents/match_calls.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/messages.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::commands {
namespace {

const std::shared_ptr<spdlog::logger>& commands_player_log() {
  // Asks for the same logger name as the moderation commands, so the lines of both groups appear
  // under one name.
  static const auto logger = tessal_core::log::get("contents.commands");
  return logger;
}

// The adjacent literals form one string, which cmd_help hands to tr for each player. Editing a
// single word changes the text whose translation is looked up.
constexpr const char* kHelpText = messages::N_(
    "List of available commands: \n"
    "/lang languagename: Changes to another language.\n"
    "/langs: Get all available languages.\n"
    "/report: report a bug in the server.\n"
    "/rules: see the rules");

// Also one string: a line break in the source adds nothing, so only "\n" starts a new line for the
// player, and a literal that breaks off inside a sentence must end with a space.
constexpr const char* kRulesText = messages::N_(
    "The following is a basic list of guidelines to keep in mind when playing.\n"
    "1. No excessive spamming or flaming. Breaking this rule will most likely get you banned.\n"
    "2. Harassment of any kind is not tolerated. This includes death threats, sexual harassment and "
    "racism.\n"
    "3. If you have a problem with another player, sort it out with that player first, and discreetly. "
    "This game is made for a mature audience and players are expected to behave as one. When an admin "
    "steps in, be courteous, respect the decisions made and give the admins some time. All chat history "
    "is recorded and reviewed by the staff.\n"
    "4. Bugs that give an unfair advantage must be reported as soon as possible. An admin who notices "
    "unfair play will warn the player; a player who continues will be banned.\n"
    "5. Each language channel stays in its language. There are channels for four languages: English, "
    "Polish, Spanish and Russian, and the staff creates further language channels on request. A player "
    "who speaks another language on a channel will be asked to stop or to move to private messages; if "
    "they persist, contact an admin or the staff.");

}  // namespace

// The checks run from cheap to costly and all come before the match is created, so a refused
// request leaves the player in the lobby with nothing changed.
void cmd_new_game(Channel& player, const Json& data) {
  const auto values = values_of(data);
  // Both a missing and an empty password end in an exception here, before any look-up.
  if (values.empty() || values[0].empty()) throw std::invalid_argument("/new_game needs a password");
  Server& server = player.game_server();
  // Only from the lobby: a channel is in at most one member list.
  if (player.map_id() != std::optional<MapId>(MapId{kLobbyId})) {
    commands_player_log()->debug("/new_game from {} refused: not in the lobby", player.display_name());
    reply(player, tr(player, "You can only create a game from the lobby."));
    return;
  }
  const std::string nickname = player.display_name();
  // The look-up takes the creator's name together with the password, and has to precede the
  // creation, or the new match would be found as its own duplicate.
  if (match_calls::find_private_match(server, nickname, values[0])) {
    reply(player, tr(player, "This map is already created"));
    return;
  }
  auto map = match_calls::create_private_match(server, player, values[0]);
  // A null result means no match was made; the command then ends without the log line.
  if (!map) return;
  // The password never reaches a log line.
  commands_player_log()->info("{} created the private match {}", nickname, map_id_text(map->id));
}

void cmd_admins(Channel& player, const Json&) {
  std::string text = "Online admins:";
  // Each name brings its own leading line break, so with no administrator online the reply is just
  // the heading.
  for (const auto& channel : player.game_server().players())
    if (channel->is_admin) text += "\n" + channel->display_name();
  reply(player, text);
}

// A personal mute is kept by the client: the name goes back to the issuer alone, and no flag
// changes on the server, unlike /global_mute. It is not compared with the players online.
void cmd_mute(Channel& player, const Json& data) {
  const auto values = values_of(data);
  if (values.empty()) return;
  Json m = Json::object();
  m["action"] = "mute";
  m["muted"] = values[0];
  player.send_data(0, m, true);
}

void cmd_unmute(Channel& player, const Json& data) {
  const auto values = values_of(data);
  if (values.empty()) return;
  Json m = Json::object();
  m["action"] = "unmute";
  // The key differs from cmd_mute's "muted" as well as the action, so the two messages are not
  // interchangeable.
  m["unmuted"] = values[0];
  player.send_data(0, m, true);
}

namespace {

// How long the server has run, in the player's words: English as the server
// has always said it (Server::seconds_to_string), any other language in
// whole days, hours, minutes and seconds, each counted as the language
// counts.
std::string running_time(const Channel& player, double seconds) {
  if (messages::code_of(player.language()) == "en") return Server::seconds_to_string(seconds);
  // Converting a negative or too large double to an unsigned integer is undefined, so the value is
  // clamped first. A clock set back gives 0, and so does NaN, because of the order of the
  // arguments to min and max.
  const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::min(seconds, 1e15)));
  // Each unit is taken from the whole and reduced by the next larger one. For 93784 seconds: 1
  // day; 26 hours % 24 = 2; 1563 minutes % 60 = 3; and 4 seconds remain.
  const std::uint64_t days = whole / 86400;
  const std::uint64_t hours = whole / 3600 % 24;
  const std::uint64_t minutes = whole / 60 % 60;
  std::string text;
  // Puts the comma before a piece, and only when something precedes it, so units that are left out
  // leave no stray separators.
  const auto part = [&](std::string piece) { text += (text.empty() ? "" : ", ") + piece; };
  if (days > 0) part(ntr(player, "{0} day", "{0} days", days));
  if (hours > 0) part(ntr(player, "{0} hour", "{0} hours", hours));
  if (minutes > 0) part(ntr(player, "{0} minute", "{0} minutes", minutes));
  // Added even when it is zero, so the text is never empty: 0 gives "0 seconds" and 3600 gives "1
  // hour, 0 seconds".
  part(ntr(player, "{0} second", "{0} seconds", whole % 60));
  return text;
}

}  // namespace

void cmd_uptime(Channel& player, const Json&) {
  Server& server = player.game_server();
  // Both readings must be of the same wall clock; if that clock is adjusted while the server runs,
  // the result shifts with it.
  const double elapsed = server.game_clock().wall() - server.started_wall_time();
  reply(player, messages::fill(tr(player, "The server has been running for {0}"), running_time(player, elapsed)));
}

void cmd_radio(Channel& player, const Json& data) {
  const auto values = values_of(data);
  if (values.empty()) return;
  // Only the exact lower-case words count; anything else leaves the setting alone and brings no
  // reply.
  if (values[0] == "on") {
    player.radio_enabled = true;
    reply(player, tr(player, "Chat enabled"));
  } else if (values[0] == "off") {
    player.radio_enabled = false;
    reply(player, tr(player, "Chat disabled"));
  }
}

void cmd_me(Channel& player, const Json& data) {
  const auto values = values_of(data);
  // A /me line is chat: both mutes and both gates hold for it.
  if (!player.is_admin && (player.is_muted || player.game_server().global_mute)) return;
  // The display name is put in front by the server, so the player's words cannot replace it.
  const std::string text = player.display_name() + " " + join(values);
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = text;
  m["show"] = 0;
  // Gets the player's words without the name in front, along with the finished message, so `m` has
  // to be complete by now. On false nothing is sent.
  if (!com::admit_line(player, join(values), m)) return;
  // The issuer's chat channel goes along with the message; a player who has none passes an empty
  // text.
  player.game_server().send_to_all(m, player.chat_channel().value_or(""));
}

void cmd_help(Channel& player, const Json&) { reply(player, tr(player, kHelpText)); }

void cmd_rules(Channel& player, const Json&) { reply(player, tr(player, kRulesText)); }

// ---- Languages ----------------------------------------------------------------

void cmd_lang(Channel& player, const Json& data) {
  const auto values = values_of(data);
  if (values.empty()) return;
  // Both sides are compared in lower case, so "Polish" finds "polish". The lower-case form is also
  // what becomes the chat channel, which keeps one spelling per language.
  const std::string wanted = lower(values[0]);
  for (const auto& record : player.game_server().languages()) {
    // Asking a JSON value that is no object for a key would throw, so the kind is checked first. A
    // record without a text name yields null and is skipped instead of ending the command.
    const Json name = record.is_object() ? record.value("name", Json()) : Json();
    if (!name.is_string() || lower(name.get<std::string>()) != wanted) continue;
    player.set_chat_channel(wanted);
    // Answers in the language just chosen, not the previous one, but shows the name as the player
    // typed it.
    reply(player, messages::fill(messages::T("Language has been set to {0}", wanted), values[0]));
    return;
  }
  // Reached only when no record matched; the chat channel is still the old one.
  reply(player, messages::fill(tr(player, "Language {0} is not supported."), values[0]));
}

void cmd_langs(Channel& player, const Json&) {
  reply(player, tr(player, "Supported languages:\n") + " " + player.game_server().get_langs_message());
}

void cmd_add_lang(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  if (values.size() != 3) {
    // The null show leaves the "show" key out of this reply, whereas the default would send 0.
    reply(player, tr(player, "Invalid command"), Json());
    return;
  }
  // The order of the words is fixed. "Italian Italiano it" gives the name Italian, the locale name
  // Italiano and the code it.
  Json fields = Json::object();
  fields["name"] = values[0];
  fields["locale_name"] = values[1];
  fields["code"] = values[2];
  // Two steps joined by one object: the worker reports "created" and, unless that is false,
  // "languages"; the second lambda decides by "created" alone. The name is captured separately for
  // the announcement.
  player.await_web(
      [fields] {
        Json out = Json::object();
        out["created"] = api::create_language(fields);
        // The list is reloaded on the worker too, only after a success.
        if (out["created"] != Json(false)) out["languages"] = api::get_languages();
        return out;
      },
      [name = values[0]](Channel& issuer, const Json& outcome) {
        if (!outcome.is_object() || outcome.value("created", Json(false)) == Json(false)) {
          // A refusal, or no answer at all: never reported as added.
          reply(issuer, tr(issuer, "Language already exist on the server."));
          return;
        }
        Server& server = issuer.game_server();
        // The new list is in place before the announcement, so a player who answers it with /lang
        // finds the language. The empty default is not needed here, as the worker fills
        // "languages" whenever "created" is not false.
        server.set_languages(outcome.value("languages", Json::array()));
        Json m = Json::object();
        m["action"] = "announce";
        m["announce"] = messages::fill_all(tr(issuer, "{0} has added the {1} language"), {issuer.display_name(), name});
        m["show"] = 0;
        server.send_to_all(m);
      });
}

void cmd_remove_lang(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  // Expects the language's code, the third word of /add_lang, and not its name; the announcement
  // shows that code too.
  if (values.size() != 1) return;
  player.await_web([code = values[0]] { return api::remove_language(code); },
                   [code = values[0]](Channel& issuer, const Json& result) {
                     // An answer that does not count as true ends here, and nobody is told of a
                     // removal.
                     if (!tessal::utils::truthy(result)) return;
                     Json m = Json::object();
                     m["action"] = "announce";
                     m["announce"] = messages::fill_all(tr(issuer, "{0} has removed the {1} language"),
                                                        {issuer.display_name(), code});
                     m["show"] = 0;
                     issuer.game_server().send_to_all(m);
                   });
}

void cmd_change_lang(Channel& player, const Json& data) {
  if (!admin(player)) return;
  const auto values = values_of(data);
  if (values.size() < 2) throw std::invalid_argument("/change_lang needs a nickname and a language");
  for (const auto& target : player.game_server().players()) {
    if (target->nickname() != std::optional<std::string>(values[0])) continue;
    // Read before cmd_lang runs, since that call overwrites the channel.
    const std::string before = target->chat_channel().value_or("");
    // Builds the message the target would have sent with /lang, so the same look-up and checks
    // apply and the target gets the usual reply in person.
    Json lang = Json::object();
    lang["action"] = "command";
    lang["command"] = "lang";
    lang["values"] = Json::array({values[1]});
    cmd_lang(*target, lang);
    // The channel is read again instead of repeating the requested word: if the language was not
    // supported, "from" and "to" show the same one.
    reply(player,
          messages::fill_all(tr(player, "You have changed the language for {0} from {1} to {2}"),
                             {values[0], before, target->chat_channel().value_or("")}),
          "0");
  }
}

}  // namespace game_server::contents::commands
