// Budgets for log lines that clients can provoke at will (a bad or unknown
// action, an action for a match that is gone, a fault that ends the session):
// the first few of each minute are written, the rest only counted, and the
// next line written says how many were held back. One client can then
// neither fill the disk nor slow the network loop with its own log lines.
//
// LineBudget is one such window. SenderLineBudget keeps them by the sender's
// transport address, not by its session: a client that gets itself
// disconnected and comes back from the same address a moment later finds its
// budget as it left it. Above the senders' budgets the whole server has one,
// so that many senders together cannot fill the logs either.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace game_server {

class LineBudget {
 public:
  // A few lines show an operator what a client does; more say nothing new.
  static constexpr std::size_t kLinesPerWindow = 3;
  // The window the budget renews over (seconds, monotonic).
  static constexpr double kWindowSeconds = 60.0;

  explicit LineBudget(std::size_t lines_per_window = kLinesPerWindow) : limit_(lines_per_window) {}

  // Whether a line may be written at `now`. When it may, the result is the
  // number of lines held back since the last one written (0: none); when it
  // may not, the line is counted and the result is empty.
  std::optional<std::size_t> admit(double now);
  // The lines held back and not yet reported; resets the count.
  std::size_t take_held();
  // Undoes the admission that answered `reported`: the line was not written
  // after all (a wider budget refused it), so it and those it would have
  // reported are held back again.
  void withdraw(std::size_t reported);

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::optional<double> window_start_;
  std::size_t written_ = 0;
  std::size_t held_ = 0;
};

class SenderLineBudget {
 public:
  // What a line is about: a fault in an action (a few a minute are worth
  // reading), or the fault that ended the session (one a minute says why a
  // client keeps coming back).
  enum class Kind { fault, disconnect };
  static constexpr std::size_t kDisconnectLinesPerWindow = 1;
  // All senders together, a minute: enough for an operator to see who
  // misbehaves, some tens of KiB a minute at the longest lines.
  static constexpr std::size_t kServerLinesPerWindow = 60;
  // Senders remembered at once: the transport's peer table holds no more.
  // Past it (a flood from forged addresses), lines face the server's
  // budget alone.
  static constexpr std::size_t kMostSenders = 4096;

  // As LineBudget::admit, for a line of `kind` about `sender` (a transport
  // address) at `now` (monotonic seconds). Thread-safe.
  std::optional<std::size_t> admit(const std::string& sender, Kind kind, double now);
  // Lines held back that no later line of their sender will report: those
  // of senders quiet for a whole window (then forgotten), and with `all`
  // every count still held. Resets what it returns.
  std::size_t take_unreported(double now, bool all = false);
  std::size_t senders();

 private:
  struct Sender {
    LineBudget faults;
    LineBudget disconnects{kDisconnectLinesPerWindow};
    double last = 0;
  };
  void forget_quiet(double now);

  std::mutex mutex_;
  std::unordered_map<std::string, Sender> senders_;
  LineBudget server_{kServerLinesPerWindow};
  std::size_t unreported_ = 0;
  std::optional<double> last_sweep_;
};

// " (N similar lines held back)" for a count above zero, else "".
std::string held_back_note(std::size_t held);

}  // namespace game_server
