// Lines about a client's action, written by code that knows no session.
//
// A client can provoke at will the lines its action makes other code write
// (a door it may not buy, a send of its data that fails, a web request the
// full queue refuses), so those lines are charged to that client's line
// budget (line_budget.hpp). The code that writes them (the match map, the
// web queue, the sends to a match) sits below the session and must not know
// it: the session installs itself as the thread's sender while it handles an
// action (`SenderLog::Handling`), and `log_for_sender` writes through the
// sender the thread is handling, or plainly when there is none.
#pragma once

#include <spdlog/common.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace game_server {

class SenderLog {
 public:
  // Writes the line `text()` makes at `level` with `logger` through this
  // sender's budget. `text` runs only for a line that is written.
  virtual void log_through_budget(const std::shared_ptr<spdlog::logger>& logger,
                                  spdlog::level::level_enum level,
                                  const std::function<std::string()>& text) = 0;

  // The sender whose action this thread is handling right now, or null.
  static SenderLog* handling();
  // A line that code running for a client's action writes about that
  // action: through the sender's budget while an action is handled, else as
  // it stands. `text` runs only for a line that is written.
  static void log_for_sender(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
                             const std::function<std::string()>& text);

  // The action ("maps.shoot", "command") the thread is handling for its
  // sender, or "" when the session has named none: lines about it say which.
  static std::string_view action();

  // Names the action the thread handles for the scope's life (the session
  // does, as it dispatches one); the action named before comes back after.
  class Acting {
   public:
    explicit Acting(std::string_view action);
    ~Acting();
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

   private:
    const std::string_view previous_;
  };

  // Makes `sender` the thread's sender for the scope's life; the sender
  // handled before (an action handled inside another) comes back after.
  class Handling {
   public:
    explicit Handling(SenderLog& sender);
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

   private:
    SenderLog* const previous_;
  };

 protected:
  ~SenderLog() = default;
};

}  // namespace game_server
