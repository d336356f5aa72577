// One connected client: its session, its dispatcher and its ending.
//
// The engine builds a Channel for the first valid datagram from a new
// address and hands it every later message. The Channel resolves the
// action: "disconnect" closes the session; a plain name runs one of the
// channel's own actions (open_door, announce, command, restart,
// change_announce); "module.function" runs the catalogue's handler. Only the
// catalogue's actions are reachable from the wire. A handler that fails ends
// the session with the same clean-up as an orderly close, so no ghost player
// stays in a match.
//
// Threads: network(), close() and the cmd_ handlers run on the network loop;
// send_data() may be called from any thread and never throws (a failed send
// is logged).
#pragma once

#include <spdlog/common.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <functional>
#include <memory>
#include <string>

#include "game_server/line_budget.hpp"
#include "game_server/participant.hpp"
#include "game_server/sender_log.hpp"
#include "tessal/networking/server.hpp"

namespace spdlog {
class logger;
}

namespace game_server {

class Server;

class Channel : public tessal::networking::NetworkChannel, public Participant, public SenderLog {
 public:
  Channel(Server& server, std::string address);

  void send_data(std::uint8_t channel, const tessal::utils::Json& data, bool reliable = true) override;
  void send_wire(std::uint8_t channel, const std::string& wire_text, bool reliable) override;
  // Sends an "announce"-style message whose text field may be long: split
  // into several messages of the same action that each fit a datagram.
  void send_text(std::uint8_t channel, const tessal::utils::Json& message, const std::string& field,
                 const std::string& text, bool reliable = true);
  std::string describe() const override { return address(); }

  void network(const tessal::networking::MessageType& data) override;
  void close() override;
  void disconnect() override;

  // Leaves the current map: the match forgets the participant, an emptied
  // match ends, a host leaving a waiting match dissolves it, and a match that
  // is not running hears "player_left". Safe to call when in no map.
  void leave_map();

  // ---- The channel's own actions ---------------------------------------------
  void cmd_open_door(const tessal::utils::Json& data);
  void cmd_announce(const tessal::utils::Json& data);
  void cmd_command(const tessal::utils::Json& data);
  void cmd_restart(const tessal::utils::Json& data);
  void cmd_change_announce(const tessal::utils::Json& data);
  void send_stats();

  Server& game_server() const { return server_; }

  // ---- Web work (network loop) ------------------------------------------------
  // Actions that arrive while the channel awaits a web answer are held, in
  // order, up to this many; later ones are dropped with a log line. A client
  // sends a handful of actions in the seconds a login may take.
  static constexpr std::size_t kHeldActionsLimit = 64;
  // Seconds between "player_banned" and the end of the session: enough for
  // the reliable notice to be resent and acknowledged on a poor link.
  static constexpr double kBannedCloseDelay = 1.5;

  // Runs `work` on a web worker, then `done` with its result on the network
  // loop, unless the channel has closed by then (the result is dropped).
  // Until `done` has run, this channel's later actions are held and then
  // handled in order. A full request queue gives `done` the value false at
  // once, as a failed request does.
  void await_web(std::function<tessal::utils::Json()> work,
                 std::function<void(Channel&, const tessal::utils::Json&)> done);
  // Sends "player_banned" reliably, ignores every later action and ends the
  // session (the orderly close) shortly after.
  void end_banned_session();
  bool closed() const { return closed_.load(); }
  // The server is full and this idle player gives way to one who signs in:
  // he is told why (a shutdown notice of his session, with the reason), and
  // the session ends at once, its notice still delivered (network loop).
  void give_way();
  bool giving_way() const { return giving_way_.load(); }

  // ---- Lines about this client ---------------------------------------------------
  // Writes the line `text()` makes at `level` through the budget of this
  // client's address (a few a minute, the server's budget above it; the rest
  // are counted and reported with the next one), so a client that sends bad
  // actions, or gets itself disconnected and comes back, cannot flood the
  // logs. `text` runs only for a line that is written. Any thread.
  void log_fault(spdlog::level::level_enum level, const std::function<std::string()>& text);
  // The same, written by `logger` (a handler's own), for a line of `kind`.
  void log_fault(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
                 const std::function<std::string()>& text,
                 SenderLineBudget::Kind kind = SenderLineBudget::Kind::fault);
  // The channel is the thread's sender (SenderLog::handling()) while it
  // handles an action: lines other code writes about it go through
  // log_fault.
  void log_through_budget(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
                          const std::function<std::string()>& text) override;

  // Monotonic times of the chat lines accepted in the current flood window,
  // and whether the flood notice was sent for it (chat code, network loop).
  // A list, as held_: empty it holds no memory (a deque holds half a
  // kilobyte), and a server keeps thousands of channels that never chat.
  std::list<double> chat_times;
  bool chat_flood_noticed = false;

 private:
  void dispatch(const tessal::utils::Json& data);
  // dispatch() under the failure guard: a failing handler ends the session.
  void guarded(const std::function<void()>& body);
  void release_held();
  // The end of the session: the closing flag, the server's registry, and
  // the transport (after delivery of what was sent, or at once).
  void end_session(bool after_delivery);

  Server& server_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> giving_way_{false};
  bool awaiting_web_ = false;
  bool banned_ = false;
  std::list<tessal::utils::Json> held_;
};

}  // namespace game_server
