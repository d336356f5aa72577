/*
 * Maps chat command words to their functions and holds helpers for those functions. find turns a
 * word into a function pointer; the command can then read its arguments with values_of, test
 * rights with admin or debug_server, and answer through reply with text from tr or ntr. Bad
 * arguments surface as std::invalid_argument, so a command has to parse them before it changes
 * anything. The table is constant and the word list is built once, so no state carries over
 * between calls.
 */
#include "game_server/contents/commands.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <map>
#include <string>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/contents/commands_support.hpp"
#include "game_server/messages.hpp"
#include "game_server/text_checks.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::contents::commands {
namespace {

struct Entry {
  std::string_view word;
  Command command;
};

// In table order: admin, beta, user commands.
constexpr std::array<Entry, 41> kTable{{
    {"traceback", &cmd_traceback},
    {"check_player", &cmd_check_player},
    {"search", &cmd_search},
    {"get_duplicates", &cmd_get_duplicates},
    {"get_muted", &cmd_get_muted},
    {"get_banned", &cmd_get_banned},
    {"remove_lang", &cmd_remove_lang},
    {"check_remaining_zombies", &cmd_check_remaining_zombies},
    {"ban", &cmd_ban},
    {"unban", &cmd_unban},
    {"warn", &cmd_warn},
    {"change_lang", &cmd_change_lang},
    {"mute_all", &cmd_mute_all},
    {"unmute_all", &cmd_unmute_all},
    {"global_mute", &cmd_global_mute},
    {"global_unmute", &cmd_global_unmute},
    {"announce", &cmd_announce},
    {"add_lang", &cmd_add_lang},
    {"zombies_off", &cmd_zombies_off},
    {"zombies_on", &cmd_zombies_on},
    {"weapon", &cmd_weapon},
    {"zombie", &cmd_zombie},
    {"debug_zombies", &cmd_debug_zombies},
    {"perk", &cmd_perk},
    {"life", &cmd_life},
    {"powerup", &cmd_powerup},
    {"secret", &cmd_secret},
    {"points", &cmd_points},
    {"new_game", &cmd_new_game},
    {"admins", &cmd_admins},
    {"mute", &cmd_mute},
    {"uptime", &cmd_uptime},
    {"radio", &cmd_radio},
    {"unmute", &cmd_unmute},
    {"me", &cmd_me},
    {"lang", &cmd_lang},
    {"help", &cmd_help},
    {"rules", &cmd_rules},
    {"langs", &cmd_langs},
    {"addmate", &cmd_addmate},
    {"mate", &cmd_mate},
}};

}  // namespace

// Scans the table in turn, as it is not sorted by word. The match is exact: "Ban" gives null.
Command find(std::string_view word) {
  for (const auto& entry : kTable)
    if (entry.word == word) return entry.command;
  return nullptr;
}

// Built on the first call and kept, so the returned reference stays valid.
const std::vector<std::string_view>& words() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : kTable) out.push_back(entry.word);
    return out;
  }();
  return all;
}

// Runs values_of only for its exceptions, so a caller can refuse a message without running a
// command.
void check_values(const Json& data) { (void)values_of(data); }

void reset() {}

// ---- Shared helpers -----------------------------------------------------------

std::vector<std::string> values_of(const Json& data) {
  std::vector<std::string> out;
  // A missing key means no arguments and gives an empty list; a key that is present but not a
  // list, null included, throws. One bad entry rejects the whole list.
  const auto values = data.find("values");
  if (values == data.end()) return out;
  if (!values->is_array()) throw std::invalid_argument("\"values\" must be a list of texts");
  for (const auto& v : *values) {
    if (!text_checks::is_clean_text(v, false)) throw std::invalid_argument("\"values\" must be clean texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// join({"bob", "too", "loud"}, 1) gives "too loud"; a start at or past the end gives an empty
// text.
std::string join(const std::vector<std::string>& words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) text += " ";
    text += words[i];
  }
  return text;
}

std::string lower(std::string text) {
  // The unsigned char matters: std::tolower is undefined for the negative values a plain char can
  // hold. It works byte by byte, so it suits ASCII words such as weapon names.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void reply(Channel& player, const std::string& text, const Json& show) {
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = "";
  // A null show leaves the key out of the message instead of sending null.
  if (!show.is_null()) m["show"] = show;
  player.send_text(0, m, "announce", text, true);
}

std::string tr(const Channel& player, const char* text) { return messages::T(text, player.language()); }

// n does two jobs: it picks the singular or plural form in the player's language and fills the
// placeholder.
std::string ntr(const Channel& player, const char* one, const char* many, std::uint64_t n) {
  return messages::fill(messages::nT(one, many, n, player.language()), std::to_string(n));
}

// Sends the refusal itself, so a caller just returns on false.
bool admin(Channel& player) {
  if (player.is_admin) return true;
  reply(player, tr(player, "Sorry, you're not an admin"));
  return false;
}

// Only the boolean true counts: the number 1 or the text "true" compares unequal.
bool debug_server() { return config::get("debug") == Json(true); }

// Throws instead of returning a default, so call it before the first change, as cmd_points does.
std::int64_t whole_number(const std::string& text) {
  const auto value = tessal::utils::parse_int(text);
  if (!value) throw std::invalid_argument("not a whole number within 64 bits");
  return *value;
}

std::string names_text(Channel& player, const Json& records) {
  std::string text;
  std::size_t shown = 0;
  for (const auto& record : records) {
    // Stops at the cap only when another record follows: a list of exactly kListedNames gets no
    // closing line, and one with three more ends in "and 3 more".
    if (shown == kListedNames) {
      text += "\n" + messages::fill(tr(player, "and {0} more"), std::to_string(records.size() - shown));
      break;
    }
    // A record is either the name itself or an object holding it under "name"; an object without
    // that key shows as "None". Each name starts with a line break, so the result can follow a
    // heading directly.
    Json name = record;
    if (record.is_object()) name = record.value("name", Json());
    text += "\n";
    text += name.is_string() ? name.get<std::string>() : (name.is_null() ? "None" : tessal::utils::wire::dump(name));
    ++shown;
  }
  return text;
}

}  // namespace game_server::contents::commands
