#include "game_server/channel.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "game_server/contents/catalogue.hpp"
#include "game_server/contents/commands.hpp"
#include "game_server/contents/contents.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/messages.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "game_server/spatial.hpp"
#include "game_server/text_checks.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;

const std::shared_ptr<spdlog::logger>& channel_log() {
  static const auto logger = tessal_core::log::get("duskward-server");
  return logger;
}

// A client's message as a log line shows it: whole when short, else its
// first bytes (cut at a character boundary), so one line stays small.
constexpr std::size_t kLoggedMessageBytes = 300;

std::string shortened(const std::string& text) {
  if (text.size() <= kLoggedMessageBytes) return text;
  std::size_t cut = kLoggedMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string printable(const Json& data) {
  try {
    return shortened(tessal::utils::wire::dump(data));
  } catch (const std::exception&) {
    return "<unprintable message>";
  }
}

Json announce_message(const std::string& text, const Json& show) {
  Json m = Json::object();
  m["action"] = "announce";
  m["announce"] = text;
  if (!show.is_null()) m["show"] = show;
  return m;
}

// The words of a chat command or a new message of the day, joined by single
// spaces. Anything but a list of texts is a malformed action.
std::string join_values(const Json& data) {
  const auto values = data.find("values");
  if (values == data.end() || !values->is_array())
    throw std::invalid_argument("\"values\" must be a list of texts");
  std::string text;
  bool first = true;
  for (const auto& v : *values) {
    if (!v.is_string()) throw std::invalid_argument("\"values\" must be a list of texts");
    if (!first) text += " ";
    first = false;
    text += v.get_ref<const std::string&>();
  }
  return text;
}

}  // namespace

Channel::Channel(Server& server, std::string address)
    : tessal::networking::NetworkChannel(server, std::move(address)), Participant(&server), server_(server) {}

// A send fails when the client does not take what it is sent (its queue is
// full): a line about that client, through its budget.
void Channel::send_data(std::uint8_t channel, const Json& data, bool reliable) {
  try {
    tessal::networking::NetworkChannel::send_data(data, channel, reliable);
  } catch (const std::exception& e) {
    log_fault(spdlog::level::err, [&] {
      return fmt::format("Send of {} to {} failed: {}",
                         data.is_object() ? printable(data.value("action", Json())) : "?", address(),
                         e.what());
    });
  }
}

void Channel::send_wire(std::uint8_t channel, const std::string& wire_text, bool reliable) {
  try {
    // Only to this channel's transport session: never to a newer one at the address.
    game_server().native_server().send_to(address(), wire_text, channel, reliable, std::nullopt, session());
  } catch (const std::exception& e) {
    log_fault(spdlog::level::err, [&] { return fmt::format("Send to {} failed: {}", address(), e.what()); });
  }
}

void Channel::send_text(std::uint8_t channel, const Json& message, const std::string& field,
                        const std::string& text, bool reliable) {
  std::vector<Json> parts;
  try {
    parts = replies::split_text(message, field, text);
  } catch (const std::exception& e) {
    log_fault(spdlog::level::err,
              [&] { return fmt::format("Reply to {} cannot be sent: {}", address(), e.what()); });
    return;
  }
  for (const auto& part : parts) send_data(channel, part, reliable);
}

// ---- Dispatch -----------------------------------------------------------------

void Channel::network(const tessal::networking::MessageType& data) {
  if (!data.is_object()) {
    log_fault(spdlog::level::err,
              [&] { return fmt::format("Invalid network data from {}: {}", address(), printable(data)); });
    return;
  }
  if (banned_ || closed_) return;
  if (awaiting_web_) {
    if (held_.size() >= kHeldActionsLimit) {
      log_fault(spdlog::level::warn, [&] {
        return fmt::format("Dropping an action from {}: {} actions already wait for a web answer", address(),
                           held_.size());
      });
      return;
    }
    held_.push_back(data);
    return;
  }
  guarded([&] { dispatch(data); });
}

void Channel::guarded(const std::function<void()>& body) {
  const auto self = shared_from_this();  // the session may end inside its handler
  // Lines about a missing match or a bad field logged while the action runs
  // are charged to this channel's budget.
  const SenderLog::Handling handling(*this);
  try {
    body();
  } catch (const std::exception& e) {
    // The client caused this: its address's budget, which outlives the
    // session, holds back the line when it keeps coming back to do it again.
    log_fault(
        channel_log(), spdlog::level::err,
        [&] {
          return fmt::format("Disconnecting player {} due to the following error\n{}", display_name(),
                             e.what());
        },
        SenderLineBudget::Kind::disconnect);
    try {
      leave_map();
    } catch (const std::exception& cleanup) {
      log_fault(spdlog::level::err,
                [&] { return fmt::format("Clean-up of {} failed: {}", address(), cleanup.what()); });
    }
    disconnect();
  }
}

void Channel::await_web(std::function<Json()> work, std::function<void(Channel&, const Json&)> done) {
  awaiting_web_ = true;
  auto self = std::static_pointer_cast<Channel>(shared_from_this());
  auto finish = [self, done](const Json& result) {
    // A channel that closed meanwhile gets nothing: its session is gone.
    if (self->closed_) return;
    self->awaiting_web_ = false;
    self->guarded([&] { done(*self, result); });
    self->release_held();
  };
  const bool queued = server_.web().submit([work = std::move(work), finish]() -> WebRequests::Completion {
    Json result = work();
    return [finish, result = std::move(result)] { finish(result); };
  });
  if (!queued) finish(Json(false));
}

void Channel::release_held() {
  while (!awaiting_web_ && !held_.empty() && !closed_ && !banned_) {
    Json next = std::move(held_.front());
    held_.pop_front();
    guarded([&] { dispatch(next); });
  }
  if (closed_ || banned_) held_.clear();
}

void Channel::end_banned_session() {
  Json notice = Json::object();
  notice["action"] = "player_banned";
  send_data(0, notice, true);
  banned_ = true;
  held_.clear();
  auto self = std::static_pointer_cast<Channel>(shared_from_this());
  server_.call_on_loop_later(kBannedCloseDelay, [self] {
    if (!self->closed_) self->close();
  });
}

// What a player who gives way to a newcomer on a full server hears.
constexpr const char* kGaveWayText = "The server is full: you were signed out to make room for another player.";

void Channel::give_way() {
  if (giving_way_.exchange(true) || closed_) return;
  // The client ends its session on this notice and speaks its text.
  Json notice = Json::object();
  notice["action"] = "server_shutdown";
  notice["message"] = messages::T(kGaveWayText, language());
  send_data(0, notice, true);
  // Its slot is free at once (the newcomer needs it); the transport keeps
  // the session only until the notice is acknowledged.
  leave_map();
  end_session(true);
}

void Channel::dispatch(const Json& data) {
  const auto action = data.find("action");
  if (action != data.end() && action->is_string() && action->get_ref<const std::string&>() == "disconnect") {
    close();
    return;
  }
  if (action == data.end() || !action->is_string())
    throw std::invalid_argument("message without a text action");
  const std::string& name = action->get_ref<const std::string&>();
  const SenderLog::Acting acting(name);  // lines about this action name it
  const auto dot = name.find('.');
  const bool two_parts = dot != std::string::npos && name.find('.', dot + 1) == std::string::npos;
  if (!two_parts) {
    const std::string word = name.substr(0, dot);
    if (word == "open_door") return cmd_open_door(data);
    if (word == "announce") return cmd_announce(data);
    if (word == "command") return cmd_command(data);
    if (word == "restart") return cmd_restart(data);
    if (word == "change_announce") return cmd_change_announce(data);
    log_fault(spdlog::level::err, [&] { return fmt::format("invalid function: {}", printable(data)); });
    return;
  }
  const std::string module = name.substr(0, dot);
  const std::string function = name.substr(dot + 1);
  if (!contents::is_handler_module(module)) return;
  if (const auto handler = contents::find_action(name)) {
    handler(*this, data);
    return;
  }
  log_fault(spdlog::level::err, [&] {
    return fmt::format("The function {} does not exists in module {}", shortened(function), module);
  });
}

void Channel::log_fault(spdlog::level::level_enum level, const std::function<std::string()>& text) {
  log_fault(channel_log(), level, text);
}

void Channel::log_fault(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
                        const std::function<std::string()>& text, SenderLineBudget::Kind kind) {
  // A line nobody writes takes nothing from the budget.
  if (!logger->should_log(level)) return;
  const auto admitted = server_.sender_lines().admit(address(), kind, server_.clock().monotonic());
  if (!admitted) return;
  logger->log(level, "{}{}", text(), held_back_note(*admitted));
}

void Channel::log_through_budget(const std::shared_ptr<spdlog::logger>& logger,
                                 spdlog::level::level_enum level, const std::function<std::string()>& text) {
  log_fault(logger, level, text);
}

// ---- Ending -------------------------------------------------------------------

void Channel::close() {
  channel_log()->debug("Called close function in player with IP {}", address());
  leave_map();
  disconnect();
}

void Channel::disconnect() { end_session(false); }

void Channel::end_session(bool after_delivery) {
  const auto self = shared_from_this();
  closed_ = true;
  held_.clear();
  server_.disconnected(*this);
  if (after_delivery) {
    tessal::networking::NetworkChannel::disconnect_after_delivery();
  } else {
    tessal::networking::NetworkChannel::disconnect();
  }
}

void Channel::leave_map() {
  const auto id = map_id();
  if (!id) return;
  channel_log()->debug("Player {} was in a map. Removing from map ID {}", display_name(), map_id_text(*id));
  // A match that ended before its player left is gone from the list: an
  // ordinary end of a session, not an error.
  auto map = server_.find_map(*id);
  if (!map) {
    channel_log()->debug("Current map ID {} was not found in maps list.", map_id_text(*id));
    set_map_id(std::nullopt);
    return;
  }
  // The match mutex first; the registry's is taken inside, briefly.
  auto lock = map->lock();
  if (!map->remove_player(*this)) {
    log_fault(spdlog::level::err, [&] {
      return fmt::format("Value error: Cannot remove player {} from map id {}", display_name(),
                         map_id_text(*id));
    });
  }
  channel_log()->debug("Map contains {} players after removal of the current object.", map->players.size());
  if (map->type == "map") {
    const bool waiting = !map->running;
    if (is_host && waiting && !map->players.empty()) {
      // Only the host starts a match: without it the match can never start,
      // so it is dissolved and the others go back to the lobby.
      channel_log()->debug("Host {} left a waiting match; dissolving map ID {}", display_name(),
                           map_id_text(*id));
      const auto lobby = server_.lobby();
      const auto others = map->players;
      Json change = Json::object();
      change["action"] = "change_host";
      for (const auto& other : others) {
        map->remove_player(*other);
        // A companion bot goes with its match, never into the lobby.
        if (other->is_bot) continue;
        other->is_host = false;
        other->set_map_id(MapId{kLobbyId});
        if (lobby) {
          auto lobby_lock = lobby->lock();
          lobby->players.push_back(other);
        }
        other->send_data(0, change, true);
      }
    }
    if (map->human_count() == 0) {
      channel_log()->debug("Currently the map is no longer needed. Putting it in removal list...");
      // Bots never keep a match alive: its loop, spawner and bots end with it.
      server_.end_match(map);
    }
    if (!map->running) {
      Json left = Json::object();
      left["action"] = "player_left";
      const auto nickname = this->nickname();
      left["name"] = nickname ? Json(*nickname) : Json();
      // Membership news goes reliably.
      server_.send_to_map(left, *id, 0, true);
    }
  }
  is_host = false;
  set_map_id(std::nullopt);
}

// ---- The channel's own actions ----------------------------------------------------

void Channel::cmd_open_door(const Json& data) {
  const auto id = map_id();
  if (!id) return;
  auto map = server_.find_map(*id);
  if (!map) return;
  const auto position = data.find("position");
  if (position == data.end()) return;
  spatial::Position3D p;
  try {
    p = spatial::require_native_position(*position);
  } catch (const std::invalid_argument&) {
    return;
  }
  channel_log()->debug("Player {} has opened a door at coordinates {}, {} in the map id {}", display_name(),
                       tessal::utils::float_repr(p.x), tessal::utils::float_repr(p.z), map_id_text(*id));
  auto lock = map->lock();
  map->open_door(p.x, p.z, *this);
}

void Channel::cmd_announce(const Json&) {
  const std::string text = server_.announce();
  channel_log()->debug("Sent announce {} to player {}", text, display_name());
  send_text(0, announce_message("", 0), "announce", text, true);
}

void Channel::cmd_command(const Json& data) {
  const auto command = data.find("command");
  if (command == data.end()) throw std::invalid_argument("command message without \"command\"");
  const std::string word = command->is_string() ? command->get<std::string>() : printable(*command);
  if (word == "announce") return cmd_announce(data);
  if (word == "open_door") return cmd_open_door(data);
  if (word == "restart") return cmd_restart(data);
  if (word == "change_announce") return cmd_change_announce(data);
  if (const auto chat_command = contents::commands::find(word)) {
    if (!nickname()) {
      // The command table is for players who have signed in.
      channel_log()->debug("Command {} from {} ignored: not logged in", word, address());
      return;
    }
    try {
      contents::commands::check_values(data);
      chat_command(*this, data);
    } catch (const std::invalid_argument& e) {
      // A bad argument to a chat command is the player's mistake, not a
      // reason to end the session.
      channel_log()->debug("Command {} from {} refused: {}", word, display_name(), e.what());
      send_data(0, announce_message(messages::T("Invalid command", language()), Json()), true);
    }
    return;
  }
  send_data(0, announce_message(messages::T("Invalid command", language()), Json()), true);
}

void Channel::cmd_restart(const Json&) {
  if (!is_admin) {
    log_fault(spdlog::level::err, [&] {
      return fmt::format("{} has attempted to restart the server without being an admin.", display_name());
    });
    return;
  }
  channel_log()->debug("{} has triggered a server restart.", display_name());
  contents::reset_all();
  const std::string text = messages::T("The server has been restarted.", language());
  for (const auto& part : replies::split_text(announce_message("", "0"), "announce", text)) {
    server_.send_to_all(part);
  }
}

void Channel::cmd_change_announce(const Json& data) {
  if (!is_admin) {
    log_fault(spdlog::level::err, [&] {
      return fmt::format("{} has attempted to change the server announce without being an admin.",
                         display_name());
    });
    send_text(0, announce_message("", 0), "announce", messages::T("Sorry, you're not an admin", language()));
    return;
  }
  // Every player's screen reader speaks the message of the day.
  const std::string text = text_checks::without_unsafe(join_values(data));
  server_.set_announce(text);
  channel_log()->info("{} has changed message of the day to {}", display_name(), text);
  send_text(0, announce_message("", 0), "announce",
            messages::fill(messages::T("Changed message of the day to {0}", language()), text));
}

void Channel::send_stats() {
  Json m = Json::object();
  m["action"] = "player_score";
  m["points"] = player ? player->points : 0;
  m["zombies"] = player ? player->killed_zombies : 0;
  channel_log()->debug("sending stats: {}", printable(m));
  send_data(0, m, true);
}

}  // namespace game_server
