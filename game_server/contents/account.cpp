// Login, the profile-name flow, account creation and player creation.
//
// The web calls of these handlers (token resolution, ban query, profile-name
// requests, user look-up and creation) run on the Server's web workers; the
// handler hands them over with Channel::await_web and finishes on the
// network loop when the answer is in. Meanwhile the channel's later actions
// wait in order, so a client never finds itself half logged in.
//
// Decisions that differ from the plain protocol (each a fault it avoids):
// - A ban query that fails refuses the login ("auth_failed"): a broken ban
//   service must not let a banned account in. A 404 answer is "not banned".
// - A ban ends the session: "player_banned" goes out reliably, then the
//   channel closes as on an orderly disconnect.
// - A failed login on a channel that is already logged in changes nothing:
//   its token stays with the identity it belongs to.
// - Nicknames must be names a listener can tell apart (names::usable: no
//   control, format or line-separating character, at least one letter or
//   digit once cleaned); a player goes by the cleaned name (names::cleaned:
//   spaces trimmed and collapsed, silent code points gone). A name refused
//   for its characters is told why in words, as a name too long or in use
//   is, never as a wrong password; so is a profile name submitted or asked
//   for, before any web request. Chat channels must be non-empty texts
//   without those characters, the hardware id and serial number texts;
//   anything else is "auth_failed", before any web request.
// - Account creation that cannot reach the service answers "not_registered"
//   with reason "unavailable" instead of claiming success.
// - A nickname longer than kNicknameMaxLetters is refused with a translated
//   line, so every message that carries it reaches the other players.
// - No two live sessions share a name, nor a session and a live companion
//   bot (held_names; compared as names::same_name does, so spaces, letter
//   case, full-width or composed twins count as one name), whether the name
//   is a profile's, a nameless account's fallback or, with the web API off,
//   the nickname as typed: a login under a name another holds is refused
//   with a translated line. Clients tell their own character in a match by
//   the session's name, so two holders of one name would steer one
//   character, and nobody may speak as another player.
#include "game_server/contents/account.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/contents/held_names.hpp"
#include "game_server/contents/match_calls.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/messages.hpp"
#include "game_server/names.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "game_server/text_checks.hpp"
#include "game_server/version.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::account {
namespace {

const std::shared_ptr<spdlog::logger>& account_log() {
  static const auto logger = tessal_core::log::get("contents.account");
  return logger;
}

Json with_reason(const char* action, const std::string& reason) {
  Json m = replies::bare_message(action);
  m["reason"] = reason;
  return m;
}

// A text field, or the empty text when it is missing or no text.
std::string text_or_empty(const Json& data, const char* key) {
  const auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool clean_field(const Json& data, const char* key, bool non_empty) {
  const auto it = data.find(key);
  return it != data.end() && text_checks::is_clean_text(*it, non_empty);
}

// A nickname that cannot be used: the player hears why (in the language the
// login names), then the refusal the client waits for.
void refuse_nickname(Channel& player, const Json& data, bool submission, const std::string& text) {
  const std::string said = messages::T(text, text_or_empty(data, "channel"));
  const std::string filled = messages::fill(said, std::to_string(kNicknameMaxLetters));
  if (submission) {
    player.send_data(0, with_reason("profile_name_error", filled), true);
    return;
  }
  Json notice = replies::bare_message("announce");
  notice["announce"] = filled;
  notice["show"] = 0;
  player.send_data(0, notice, true);
  Json refused = replies::bare_message("auth_failed");
  refused["reason"] = filled;
  player.send_data(0, refused, true);
}

constexpr const char* kNicknameTooLong = messages::N_("Your player name is too long: at most {0} letters.");
constexpr const char* kNicknameInUse = messages::N_("That player name is already in use on this server.");
constexpr const char* kNicknameHidden = messages::N_(
    "Your player name has invisible or control characters in it. Please use letters, numbers and spaces.");
constexpr const char* kNicknameSilent = messages::N_("Your player name needs at least one letter or number.");

bool too_long(const std::string& nickname) {
  return text_checks::code_points(nickname) > kNicknameMaxLetters;
}

// Why a player cannot go by `name` for its characters (the text to tell
// him), or null when he can.
const char* characters_problem(std::string_view name) {
  switch (names::fault_of(name)) {
    case names::Fault::hidden_characters:
      return kNicknameHidden;
    case names::Fault::nothing_audible:
      return kNicknameSilent;
    case names::Fault::none:
      break;
  }
  return nullptr;
}

// Why no player can go by `name` (its characters, its length once
// cleaned), or null.
const char* unusable_name(const std::string& name) {
  if (const char* problem = characters_problem(name)) return problem;
  if (too_long(names::cleaned(name))) return kNicknameTooLong;
  return nullptr;
}

// Why `name` cannot be this player's name on this server right now, or
// null. A second login on the same session may keep its own name.
const char* name_problem(Channel& player, const std::string& name) {
  if (const char* problem = unusable_name(name)) return problem;
  if (name_held(player.game_server(), names::cleaned(name), &player)) return kNicknameInUse;
  return nullptr;
}

// An account that signs in again (its client restarted after a crash, or a
// second device) takes over: its older sessions end. The older one may not
// have been dropped yet (a dead client is noticed only after the transport's
// give-up), and the account must not be locked out of its own name until
// then, nor hold two sessions under one name.
void end_older_sessions_of(Channel& player, const Json& player_id) {
  for (const auto& other : player.game_server().players()) {
    if (other.get() == &player || other->player_id.is_null() || other->player_id != player_id) continue;
    account_log()->info("Ended the older session of account {} from {}: the account signed in again from {}",
                        tessal::utils::wire::dump(player_id), other->address(), player.address());
    other->close();
  }
}

void send_logged(Channel& player) {
  // Signed in: from here on the transport holds the session as a player's.
  player.game_server().signed_in(player);
  Json logged = replies::bare_message("logged");
  logged["logged"] = true;
  logged["is_admin"] = player.is_admin.load();
  logged["player_name"] = player.display_name();
  player.send_data(0, logged, true);
}

// The statistics an account carries, in the order they are copied.
constexpr std::array<const char*, 11> kStatistics{"total_points", "killed_zombies", "downed_times",
                                                  "played_times", "revived_others", "shots_fired",
                                                  "shots_hit",    "melee_kills",    "gun_kills",
                                                  "doors_opened", "box_uses"};

std::int64_t* statistic_field(Channel& player, std::string_view name) {
  if (name == "killed_zombies") return &player.killed_zombies;
  if (name == "downed_times") return &player.downed_times;
  if (name == "played_times") return &player.played_times;
  if (name == "revived_others") return &player.revived_others;
  if (name == "shots_fired") return &player.shots_fired;
  if (name == "shots_hit") return &player.shots_hit;
  if (name == "melee_kills") return &player.melee_kills;
  if (name == "gun_kills") return &player.gun_kills;
  if (name == "doors_opened") return &player.doors_opened;
  if (name == "box_uses") return &player.box_uses;
  return nullptr;
}

// A whole number from the profile, 0 for anything else.
std::int64_t whole(const Json& profile, const char* key) {
  const auto it = profile.find(key);
  if (it == profile.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(
      it->get<std::uint64_t>(), static_cast<std::uint64_t>(INT64_MAX)));
  if (it->is_number_float()) return tessal::utils::to_int_saturating(it->get<double>());
  return 0;
}

bool flag(const Json& profile, const char* key) {
  const auto it = profile.find(key);
  return it != profile.end() && tessal::utils::truthy(*it);
}

// The name an account goes by: the first usable one of the profile's name
// fields and the nickname the client sent; when none is usable, the first
// non-empty one (refused then, for its characters); nothing when all are
// missing.
std::optional<std::string> account_name(const Json& profile, const Json& data) {
  std::optional<std::string> first;
  const auto consider = [&](const Json& source, const char* key) -> std::optional<std::string> {
    const auto it = source.find(key);
    if (it == source.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    if (!first) first = it->get<std::string>();
    if (names::usable(it->get_ref<const std::string&>())) return it->get<std::string>();
    return std::nullopt;
  };
  for (const char* key : {"name", "username"}) {
    if (auto name = consider(profile, key)) return name;
  }
  if (auto name = consider(data, "nickname")) return name;
  return first;
}

const char* ban_text(api::BanState state) {
  switch (state) {
    case api::BanState::banned:
      return "banned";
    case api::BanState::failed:
      return "failed";
    case api::BanState::not_banned:
      break;
  }
  return "not_banned";
}

// Picks the profile out of a resolution; null when there is none.
Json pick_profile(const Json& resolution) {
  if (!tessal::utils::truthy(resolution)) return Json();
  if (resolution.is_object()) {
    for (const char* key : {"player", "profile"}) {
      const auto it = resolution.find(key);
      if (it != resolution.end() && tessal::utils::truthy(*it)) return *it;
    }
  }
  return resolution;
}

Json profile_player_id(const Json& profile) {
  if (const auto it = profile.find("player_id"); it != profile.end()) return *it;
  if (const auto it = profile.find("id"); it != profile.end()) return *it;
  return Json();
}

// The online login's web part (a worker thread): the resolution, and the
// ban query when the resolution names an account.
Json resolve_and_check(const std::string& token, const std::string& uuid) {
  Json out = Json::object();
  out["resolution"] = api::resolve_access_token(token);
  const Json& resolution = out["resolution"];
  const bool failure = resolution.is_object() && (resolution.value("_profile_name_required", Json()) == Json(true) ||
                                                  tessal::utils::truthy(resolution.value("_error", Json())));
  const Json profile = failure ? Json() : pick_profile(resolution);
  if (profile.is_object() && !profile_player_id(profile).is_null()) {
    out["ban"] = ban_text(api::ban_state(token, uuid));
  }
  return out;
}

// The online login's finish (network loop), steps after the resolution.
void finish_online_login(Channel& player, const Json& data, const std::string& token, const Json& outcome) {
  const bool submission = data.value("action", Json()) == Json("account.choose_profile_name");
  const auto refuse = [&](const std::string& submission_reason) {
    if (submission) {
      player.send_data(0, with_reason("profile_name_error", submission_reason), true);
    } else {
      wrong_password(player);
    }
  };
  if (!outcome.is_object()) {  // the request queue was full
    refuse(api::kServiceUnavailable);
    return;
  }
  const Json resolution = outcome.value("resolution", Json());
  if (resolution.is_object() && resolution.value("_profile_name_required", Json()) == Json(true)) {
    if (submission) {
      player.send_data(0,
                       with_reason("profile_name_error",
                                   "Your profile name was accepted, but it is not available yet. Please try "
                                   "again in a moment."),
                       true);
    } else {
      const Json error = resolution.value("_error", Json());
      player.send_data(0,
                       with_reason("profile_name_required",
                                   error.is_string() ? error.get<std::string>() : "A player name must be selected first."),
                       true);
    }
    return;
  }
  if (resolution.is_object()) {
    const Json error = resolution.value("_error", Json());
    if (tessal::utils::truthy(error)) {
      const std::string text = error.is_string() ? error.get<std::string>() : api::kServiceUnavailable;
      player.log_fault(account_log(), spdlog::level::warn, [&] {
        return "Could not complete profile-name sign-in: " + api::mask_secrets(text, {token});
      });
      refuse(text);
      return;
    }
  }
  const Json profile = pick_profile(resolution);
  if (!profile.is_object()) {
    player.log_fault(account_log(), spdlog::level::warn,
                     [] { return std::string("Rejected login with an unresolved Duskward profile"); });
    refuse("The profile service did not return your new profile. Please try again in a moment.");
    return;
  }
  const Json player_id = profile_player_id(profile);
  if (player_id.is_null()) {
    player.log_fault(account_log(), spdlog::level::warn,
                     [] { return std::string("Rejected login with an unresolved Duskward profile"); });
    refuse("The profile service returned an incomplete new profile. Please try again in a moment.");
    return;
  }
  const Json ban = outcome.value("ban", Json());
  if (ban == Json("banned")) {
    player.log_fault(account_log(), spdlog::level::info, [&] {
      return fmt::format("Refused a banned account ({}) from {}", tessal::utils::wire::dump(player_id),
                         player.address());
    });
    player.end_banned_session();
    return;
  }
  if (ban != Json("not_banned")) {
    // Without an answer the server cannot know the account is allowed in.
    player.log_fault(account_log(), spdlog::level::warn,
                     [&] { return "Refused a login from " + player.address() + ": the ban query failed"; });
    refuse(api::kServiceUnavailable);
    return;
  }
  const auto named = account_name(profile, data);
  if (!named) {
    // The account has no name and the client sent none either.
    player.log_fault(account_log(), spdlog::level::warn,
                     [&] { return "Rejected login from " + player.address() + ": no player name"; });
    refuse("The profile service returned an incomplete new profile. Please try again in a moment.");
    return;
  }
  if (const char* problem = unusable_name(*named)) {
    account_log()->debug("Rejected login from {}: {}", player.address(), problem);
    refuse_nickname(player, data, submission, problem);
    return;
  }
  end_older_sessions_of(player, player_id);
  if (const char* problem = name_problem(player, *named)) {
    account_log()->debug("Rejected login from {}: {}", player.address(), problem);
    refuse_nickname(player, data, submission, problem);
    return;
  }
  const std::string nickname = names::cleaned(*named);
  const std::string uuid = data.at("uuid").get<std::string>();
  const std::string serial = data.at("serial_number").get<std::string>();
  player.token = token;
  player.player_id = player_id;
  player.set_nickname(nickname);
  player.uuid = uuid;
  player.serial_number = serial;
  player.is_beta = flag(profile, "is_beta");
  player.is_admin = flag(profile, "is_admin");
  player.is_muted = flag(profile, "is_muted");
  player.set_chat_channel(data.at("channel").get<std::string>());
  for (const char* name : kStatistics) {
    if (auto* field = statistic_field(player, name)) *field = whole(profile, name);
  }
  // The ranking total may carry a fraction: kept as the service sent it.
  const auto total = profile.find("total_points");
  player.total_points = total != profile.end() && total->is_number() && std::isfinite(total->get<double>())
                            ? total->get<double>()
                            : 0.0;
  Json device = Json::object();
  device["uuid"] = uuid;
  device["serial_number"] = serial;
  // The device report's answer is not needed: it waits in the queue alone.
  player.game_server().web().submit([token, device] {
    (void)api::post_user(token, device);
    return WebRequests::Completion();
  });
  send_logged(player);
}

}  // namespace

void login(Channel& player, const Json& data) {
  const auto version = data.find("version");
  if (version == data.end() || !version->is_string() ||
      version->get_ref<const std::string&>() != version::CLIENT_VERSION()) {
    account_log()->debug("Refusing connection because the client version mismatches");
    player.send_data(0, replies::bare_message("update_client"), true);
    return;
  }
  const auto token_it = data.find("token");
  const std::string token = token_it != data.end() && token_it->is_string() ? token_it->get<std::string>() : "";
  // A channel that is already logged in keeps its token until a new login
  // succeeds; a fresh channel keeps the token it tried (the profile-name
  // change uses it).
  const bool logged_in = player.nickname().has_value();
  if (!logged_in && token_it != data.end() && token_it->is_string()) player.token = token;

  if (config::get_flag("api_off")) {
    const auto typed = data.find("nickname");
    if (typed == data.end() || !typed->is_string() || !clean_field(data, "channel", true)) {
      account_log()->debug("Refusing a login from {}: nickname or chat channel is not a text", player.address());
      wrong_password(player);
      return;
    }
    if (const char* problem = name_problem(player, typed->get<std::string>())) {
      account_log()->debug("Refusing a login from {}: {}", player.address(), problem);
      refuse_nickname(player, data, false, problem);
      return;
    }
    const std::string nickname = names::cleaned(typed->get<std::string>());
    const Json debug = config::get("debug");
    player.token = token;
    player.is_admin = debug.is_boolean() && debug.get<bool>();
    player.set_nickname(nickname);
    player.set_chat_channel(data.at("channel").get<std::string>());
    send_logged(player);
    return;
  }
  if (token.empty()) {
    wrong_password(player);
    return;
  }
  if (!clean_field(data, "channel", true) || !clean_field(data, "uuid", false) ||
      !clean_field(data, "serial_number", false)) {
    account_log()->debug("Refusing a login from {}: chat channel, uuid or serial number is not a usable text",
                         player.address());
    wrong_password(player);
    return;
  }
  const std::string uuid = data.at("uuid").get<std::string>();
  player.await_web([token, uuid] { return resolve_and_check(token, uuid); },
                   [data, token](Channel& channel, const Json& outcome) {
                     finish_online_login(channel, data, token, outcome);
                   });
}

void choose_profile_name(Channel& player, const Json& data) {
  const auto token = data.find("token");
  const auto name = data.find("name");
  if (token == data.end() || !token->is_string() || name == data.end() || !name->is_string()) {
    player.send_data(0, with_reason("profile_name_error", "A player name is required."), true);
    return;
  }
  const std::string t = token->get<std::string>();
  // A name no player could go by is refused before the service keeps it.
  if (const char* problem = characters_problem(name->get_ref<const std::string&>())) {
    player.send_data(0, with_reason("profile_name_error", messages::T(problem, text_or_empty(data, "channel"))),
                     true);
    return;
  }
  const std::string n = names::cleaned(name->get_ref<const std::string&>());
  player.await_web(
      [t, n] {
        const auto [accepted, reason] = api::choose_player_name(t, n);
        Json out = Json::object();
        out["accepted"] = accepted;
        out["reason"] = reason;
        return out;
      },
      [data](Channel& channel, const Json& answer) {
        if (!answer.is_object() || answer.value("accepted", Json()) != Json(true)) {
          const Json reason = answer.is_object() ? answer.value("reason", Json()) : Json();
          channel.send_data(0,
                            with_reason("profile_name_error",
                                        reason.is_string() ? reason.get<std::string>() : api::kServiceUnavailable),
                            true);
          return;
        }
        login(channel, data);
      });
}

void request_profile_name_change(Channel& player, const Json& data) {
  const std::string token = player.token.value_or("");
  if (token.empty()) {
    player.send_data(
        0, with_reason("profile_name_change_error", "Please sign in again before changing your profile name."),
        true);
    return;
  }
  const auto name = data.find("name");
  if (name == data.end() || !name->is_string()) {
    player.send_data(0, with_reason("profile_name_change_error", "A player name is required."), true);
    return;
  }
  if (const char* problem = characters_problem(name->get_ref<const std::string&>())) {
    player.send_data(0, with_reason("profile_name_change_error", messages::T(problem, player.language())), true);
    return;
  }
  const std::string n = names::cleaned(name->get_ref<const std::string&>());
  player.await_web(
      [token, n] {
        const auto [accepted, reason] = api::request_player_name_change(token, n);
        Json out = Json::object();
        out["accepted"] = accepted;
        out["reason"] = reason;
        return out;
      },
      [n](Channel& channel, const Json& answer) {
        if (!answer.is_object() || answer.value("accepted", Json()) != Json(true)) {
          const Json reason = answer.is_object() ? answer.value("reason", Json()) : Json();
          channel.send_data(0,
                            with_reason("profile_name_change_error",
                                        reason.is_string() ? reason.get<std::string>() : api::kServiceUnavailable),
                            true);
          return;
        }
        Json m = replies::bare_message("profile_name_change_requested");
        m["requested_name"] = n;
        channel.send_data(0, m, true);
      });
}

void create_account(Channel& player, const Json& data) {
  const Json& nickname = data.at("nickname");
  const Json cleaned = nickname.is_string() ? safe_username(nickname.get<std::string>()) : Json(false);
  if (cleaned != nickname) {
    player.send_data(0, with_reason("not_registered", "invalid_user"), true);
    return;
  }
  // Every field is read before any web request, so a malformed message
  // never creates half an account.
  Json fields = Json::object();
  fields["name"] = nickname;
  for (const char* key : {"password", "email", "uuid", "serial_number"}) fields[key] = data.at(key);
  const auto unavailable = [](Channel& channel) {
    channel.send_data(0, with_reason("not_registered", "unavailable"), true);
  };
  if (config::get_flag("api_off")) {
    unavailable(player);
    return;
  }
  player.await_web(
      [fields] {
        const Json existing = api::get_user(fields["name"].get<std::string>());
        if (existing.is_boolean() && !existing.get<bool>()) return Json("unavailable");
        if (!existing.is_null()) return Json("email_taken");
        const Json created = api::create_user(fields);
        return created.is_boolean() && !created.get<bool>() ? Json("unavailable") : Json("registered");
      },
      [unavailable](Channel& channel, const Json& outcome) {
        if (outcome == Json("registered")) {
          Json m = replies::bare_message("registered");
          m["registered"] = true;
          channel.send_data(0, m, true);
        } else if (outcome == Json("email_taken")) {
          channel.send_data(0, with_reason("not_registered", "email_taken"), true);
        } else {
          unavailable(channel);
        }
      });
}

Json safe_username(const std::string& username) {
  for (const char* word : {"admin", "duskward", "developer", "moderator", "helper", "brannocksoftware"})
    if (username.find(word) != std::string::npos) return false;
  std::string out;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(username.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(username.data());
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // not UTF-8: dropped
    const bool keep = u_isalpha(c) || u_isdigit(c) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE || c == ' ' ||
                      c == '.' || c == '_';
    if (keep) out.append(username, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::int64_t player_health_for_map(const game_components::Map* map) {
  const auto mode = map ? game_components::match_game_mode(*map) : std::nullopt;
  if (mode == game_components::GameMode::EASY) return 100;
  if (mode == game_components::GameMode::HARD) return 60;
  return 75;
}

void create_player(Participant& player, const Json& data) {
  (void)data;
  Server* server = player.server;
  const auto id = player.map_id();
  if (!server || !id) throw std::invalid_argument("create_player: the participant is in no map");
  const bool lobby = *id == MapId{kLobbyId};
  const std::string character = lobby ? "Brodie" : server->determine_name(*id);
  auto map = server->get_map(*id);
  const std::int64_t health = lobby ? kLobbyHealth : player_health_for_map(map.get());
  const std::string nickname = player.display_name();

  auto record = std::make_shared<game_components::Player>(nickname, tessal::maps::Position{1.0, 0.0, 1.0},
                                                          static_cast<int>(health));
  record->name_ = character;
  record->map_id = *id;
  record->points = match_calls::kStartingPoints;
  Json announcement = replies::bare_message("create_object");
  announcement["object"] = "player";
  announcement["type"] = "player";
  announcement["position"] = Json::array({1.0, 0.0, 1.0});
  announcement["name"] = nickname;
  announcement["channel"] = "english";
  announcement["gender"] = "male";
  announcement["character"] = character;
  announcement["health"] = health;
  Json weapon_states = Json::object();
  for (const auto& [weapon, ammo] : record->weapon_states) {
    weapon_states[weapon] = Json{{"magazine", ammo.magazine}, {"reserve", ammo.reserve}};
  }
  announcement["weapon_states"] = weapon_states;
  bool power = false;
  if (map) {
    auto lock = map->lock();
    player.player = record;
    map->add_entity(record);
    power = map->power_on;
    account_log()->debug("Added player {} to map {} entities", nickname, map_id_text(*id));
  } else {
    player.player = record;
  }
  server->send_to_map(announcement, *id, 0, true);
  Json scores = replies::bare_message("scores");
  scores["points"] = record->points;
  scores["zombies"] = record->killed_zombies;
  player.send_data(0, scores, true);
  if (power) player.send_data(0, replies::bare_message("power_on"), true);
}

void wrong_password(Channel& player) { player.send_data(0, replies::bare_message("auth_failed"), true); }

void is_banned(Channel& player) { player.send_data(0, replies::bare_message("player_banned"), true); }

void reset() {}

}  // namespace game_server::contents::account
