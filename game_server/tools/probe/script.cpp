#include "script.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "game_server/tools/probe/manifest_check.hpp"
#include "game_server/tools/probe/match_view.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace probe {
namespace {

using tessal::utils::Json;

// The game client's heartbeat interval.
constexpr double kHeartbeatInterval = 10.0;
// How often the probe looks for received messages.
constexpr double kPollInterval = 0.002;
// Fewest arrivals whose pacing `pace` judges (a median of fewer gaps says
// little).
constexpr std::size_t kLeastPaced = 5;
// How long an expectation waits unless the script says otherwise.
constexpr double kDefaultTimeout = 5.0;

struct Received {
  std::uint8_t channel;
  std::string text;
  Json message;  // null when the text is no JSON
  double at = 0;  // monotonic arrival time
};

struct Session {
  std::unique_ptr<tessal_core::net::NativeClient> client;
  std::deque<Received> unmatched;
  double next_heartbeat = 0;
  ManifestCheck manifests;
  double mark = 0;
  double last_taken_at = 0;  // arrival of the last message an expectation took
  // Per action: how many arrived and the largest wire text, in bytes.
  std::map<std::string, std::pair<std::size_t, std::size_t>> sizes;
  MatchView match;
  // Per watched action: the start of the watch or its last arrival, and
  // the largest silence since the watch began.
  struct Gaps {
    double last = 0;
    double largest = 0;
    std::size_t arrivals = 0;
  };
  std::map<std::string, Gaps> gaps;
  // Every message received, with its arrival, whether or not an expectation
  // took it (for the pacing of one kind of message over the whole run).
  std::vector<std::pair<double, Json>> history;
};

class Runner {
 public:
  Runner(const Options& options, std::ostream& out) : options_(options), out_(out) {}

  int run(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = i + 1;
      try {
        step(lines[i]);
      } catch (const std::exception& e) {
        fail(std::string("bad step: ") + e.what());
        break;
      }
    }
    pump(0.05);  // let the last answers arrive and be printed
    for (auto& [name, session] : sessions_) session.client->disconnect();
    return failures_;
  }

 private:
  void fail(const std::string& why) {
    ++failures_;
    out_ << "FAIL line " << line_ << ": " << why << std::endl;
  }

  Session& session(const std::string& name) {
    const auto it = sessions_.find(name);
    if (it == sessions_.end()) throw std::runtime_error("no session named " + name);
    return it->second;
  }

  static std::string word(std::istringstream& in) {
    std::string w;
    in >> w;
    return w;
  }

  static std::string rest(std::istringstream& in) {
    std::string r;
    std::getline(in, r);
    const auto first = r.find_first_not_of(' ');
    return first == std::string::npos ? "" : r.substr(first);
  }

  static double seconds(const std::string& text) {
    const auto v = tessal::utils::parse_float(text);
    if (!v || *v < 0) throw std::runtime_error("not a number of seconds: " + text);
    return *v;
  }

  // The line with every ${VAR} of a captured variable replaced by its text.
  std::string substituted(std::string line) const {
    for (const auto& [name, value] : variables_) {
      const std::string key = "${" + name + "}";
      for (auto at = line.find(key); at != std::string::npos; at = line.find(key, at + value.size()))
        line.replace(at, key.size(), value);
    }
    return line;
  }

  void step(const std::string& raw_line) {
    const std::string line = substituted(raw_line);
    std::istringstream in(line);
    const std::string verb = word(in);
    if (verb.empty() || verb[0] == '#') return;
    if (verb == "session") {
      const std::string name = word(in);
      Session s;
      s.client = std::make_unique<tessal_core::net::NativeClient>(clock_);
      s.client->connect(options_.host, static_cast<std::uint16_t>(options_.port));
      s.next_heartbeat = clock_.monotonic() + kHeartbeatInterval;
      sessions_[name] = std::move(s);
    } else if (verb == "send" || verb == "unreliable") {
      const std::string name = word(in);
      const Json message = tessal::utils::wire::parse(rest(in));
      session(name).client->send(tessal::utils::wire::dump(message), 0, verb == "send");
      session(name).match.sent(message);
    } else if (verb == "raw") {
      const std::string name = word(in);
      session(name).client->send(rest(in), 0, true);
    } else if (verb == "wait") {
      pump(seconds(word(in)));
    } else if (verb == "timeout") {
      timeout_ = seconds(word(in));
    } else if (verb == "expect") {
      const std::string name = word(in);
      const std::string action = word(in);
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      if (!take(name, action, fields, timeout_)) {
        fail("no " + action + " for " + name + (fields_text.empty() ? "" : " with " + fields_text));
      }
    } else if (verb == "capture") {
      // capture NAME VAR ACTION KEY [{json}]: as expect, and the text of the
      // message's KEY (a string) becomes ${VAR} in later lines.
      const std::string name = word(in);
      const std::string variable = word(in);
      const std::string action = word(in);
      const std::string key = word(in);
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      Json taken;
      const auto at = take(name, action, fields, timeout_, &taken);
      if (!at || !taken.contains(key) || !taken[key].is_string()) {
        fail("nothing to capture from " + action + " for " + name);
      } else {
        variables_[variable] = taken[key].get<std::string>();
        // The message stays for later steps (another capture, an expect).
        session(name).unmatched.push_front(Received{0, tessal::utils::wire::dump(taken), taken, *at});
      }
    } else if (verb == "capture_word") {
      // capture_word NAME VAR ACTION KEY N [{json}]: as capture, with the
      // Nth blank-separated word (from 1) of the text.
      const std::string name = word(in);
      const std::string variable = word(in);
      const std::string action = word(in);
      const std::string key = word(in);
      const auto index = tessal::utils::parse_int(word(in));
      if (!index || *index < 1) throw std::runtime_error("capture_word needs a word number from 1");
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      Json taken;
      const auto at = take(name, action, fields, timeout_, &taken);
      std::string found;
      if (at && taken.contains(key) && taken[key].is_string()) {
        std::istringstream words(taken[key].get<std::string>());
        std::int64_t i = 0;
        for (std::string w; words >> w;) {
          if (++i == *index) {
            found = w;
            break;
          }
        }
      }
      if (!at || found.empty()) {
        fail("no word " + std::to_string(*index) + " of " + key + " to capture from " + action + " for " + name);
      } else {
        variables_[variable] = found;
        // The message stays for later steps (another capture, an expect).
        session(name).unmatched.push_front(Received{0, tessal::utils::wire::dump(taken), taken, *at});
      }
    } else if (verb == "expect_none") {
      const std::string name = word(in);
      const std::string action = word(in);
      const double within = seconds(word(in));
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      if (take(name, action, fields, within)) fail("unexpected " + action + " for " + name);
    } else if (verb == "mark") {
      Session& marked = session(word(in));
      marked.mark = marked.last_taken_at;
    } else if (verb == "expect_after") {
      const std::string name = word(in);
      const double after = seconds(word(in));
      const std::string action = word(in);
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      const auto arrived = take(name, action, fields, timeout_);
      if (!arrived) {
        fail("no " + action + " for " + name);
      } else if (*arrived - session(name).mark < after) {
        fail(action + " for " + name + " came " + std::to_string(*arrived - session(name).mark) +
             " s after the mark");
      }
    } else if (verb == "expect_manifest") {
      const std::string name = word(in);
      Session& s = session(name);
      const double deadline = clock_.monotonic() + timeout_;
      while (s.manifests.completed == 0 && s.manifests.errors == 0 && clock_.monotonic() < deadline)
        pump(kPollInterval);
      if (s.manifests.completed == 0 || s.manifests.errors != 0) fail("no checked manifest for " + name);
    } else if (verb == "max_size") {
      const std::string name = word(in);
      const std::string action = word(in);
      const auto limit = tessal::utils::parse_int(word(in));
      if (!limit || *limit < 0) throw std::runtime_error("not a byte count");
      const auto it = session(name).sizes.find(action);
      if (it == session(name).sizes.end() || it->second.first == 0) {
        fail("no " + action + " for " + name);
      } else if (it->second.second > static_cast<std::size_t>(*limit)) {
        fail(action + " for " + name + " of " + std::to_string(it->second.second) + " bytes");
      }
    } else if (verb == "fight") {
      Session& s = session(word(in));
      std::vector<std::pair<std::string, double>> arms;
      for (std::string weapon = word(in); !weapon.empty(); weapon = word(in)) {
        arms.emplace_back(weapon, seconds(word(in)));  // a distance, read the same way
      }
      if (arms.empty()) throw std::runtime_error("fight needs a weapon and its range");
      s.match.fight(std::move(arms));
    } else if (verb == "strike") {
      const std::string name = word(in);
      const std::string weapon = word(in);
      const auto times = tessal::utils::parse_int(word(in));
      const double range = seconds(word(in));
      if (!times || *times < 1) throw std::runtime_error("not a count of names");
      Session& s = session(name);
      const double deadline = clock_.monotonic() + timeout_;
      auto target = s.match.nearest(range);
      while (!target && clock_.monotonic() < deadline) {
        pump(kPollInterval);
        target = s.match.nearest(range);
      }
      if (!target) {
        fail("no zombie within " + std::to_string(range) + " of " + name);
      } else {
        out_ << name << " strikes " << target->first << std::endl;
        const Json names(std::vector<std::string>(static_cast<std::size_t>(*times), target->first));
        const Json m{{"action", "maps.attack_zombie"}, {"weapon", weapon}, {"zombies", names}, {"theta", target->second}};
        s.client->send(tessal::utils::wire::dump(m), 0, true);
      }
    } else if (verb == "take_box") {
      const std::string name = word(in);
      const Json at = tessal::utils::wire::parse(rest(in));
      Session& s = session(name);
      const double deadline = clock_.monotonic() + timeout_;
      std::optional<std::string> offered;
      std::size_t seen = 0;  // as in take(): a pump only appends
      while (!offered && clock_.monotonic() < deadline) {
        for (; seen < s.unmatched.size(); ++seen) {
          const Json& m = s.unmatched[seen].message;
          if (m.is_object() && m.value("action", "") == "weapon_from_box" && m.contains("weapon") &&
              m["weapon"].is_string()) {
            offered = m["weapon"].get<std::string>();
            s.unmatched.erase(s.unmatched.begin() + static_cast<std::ptrdiff_t>(seen));
            break;
          }
        }
        if (!offered) pump(kPollInterval);
      }
      if (!offered) {
        fail("no weapon offered to " + name);
      } else {
        const Json m{{"action", "maps.take_object"}, {"position", at}, {"boxed", true}, {"weapon", *offered}};
        s.client->send(tessal::utils::wire::dump(m), 0, true);
      }
    } else if (verb == "cease") {
      session(word(in)).match.cease();
    } else if (verb == "zombies") {
      const std::string name = word(in);
      const auto most = tessal::utils::parse_int(word(in));
      if (!most || *most < 0) throw std::runtime_error("not a zombie count");
      const MatchView& view = session(name).match;
      out_ << name << " zombies: " << view.created_count() << " created, at most " << view.peak_alive()
           << " alive at once, " << view.shots() << " shots fired" << std::endl;
      for (const auto& fault : view.faults()) fail(fault + " for " + name);
      if (view.created_count() == 0) fail("no zombie for " + name);
      if (view.peak_alive() > static_cast<std::size_t>(*most))
        fail(std::to_string(view.peak_alive()) + " zombies alive at once for " + name);
    } else if (verb == "watch_gaps") {
      const std::string name = word(in);
      session(name).gaps[word(in)] = Session::Gaps{clock_.monotonic(), 0, 0};
    } else if (verb == "max_gap") {
      const std::string name = word(in);
      const std::string action = word(in);
      const double limit = seconds(word(in));
      Session& s = session(name);
      const auto it = s.gaps.find(action);
      if (it == s.gaps.end()) throw std::runtime_error("max_gap without watch_gaps");
      const double largest = std::max(it->second.largest, clock_.monotonic() - it->second.last);
      out_ << name << " " << action << ": " << it->second.arrivals << " arrivals, largest gap " << largest << " s"
           << std::endl;
      if (it->second.arrivals < 2) fail("fewer than two " + action + " for " + name);
      if (largest > limit) fail(action + " for " + name + " fell silent for " + std::to_string(largest) + " s");
      s.gaps.erase(it);
    } else if (verb == "pace") {
      const std::string name = word(in);
      const std::string action = word(in);
      const double spacing = seconds(word(in));
      const std::string fields_text = rest(in);
      const Json fields = fields_text.empty() ? Json::object() : tessal::utils::wire::parse(fields_text);
      check_pace(name, action, fields, spacing);
    } else if (verb == "forget") {
      // Everything NAME received so far is passed over by later expectations.
      pump(kPollInterval);
      session(word(in)).unmatched.clear();
    } else if (verb == "close") {
      session(word(in)).client->disconnect();
    } else {
      throw std::runtime_error("unknown step " + verb);
    }
  }

  // The arrivals of ACTION (with `fields`) at NAME are spaced at least
  // `spacing` apart: their median gap is. A message held up on the way
  // (a busy machine, a stalled loop) shortens one gap and lengthens the next,
  // and a stall can bunch a few into one poll; neither moves the median of
  // a run by more than a place or two, while a sender that spaces them
  // closer moves it at once. Lost messages only widen the gaps. Also printed:
  // the smallest gap and the largest shortfall of the i-th to the j-th
  // arrival against spacing x (j - i), for the record.
  void check_pace(const std::string& name, const std::string& action, const Json& fields, double spacing) {
    std::vector<double> times;
    for (const auto& [at, message] : session(name).history) {
      const auto a = message.is_object() ? message.find("action") : message.end();
      if (a != message.end() && *a == action && includes(message, fields)) times.push_back(at);
    }
    if (times.size() < kLeastPaced) {
      fail("fewer than " + std::to_string(kLeastPaced) + " " + action + " for " + name);
      return;
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    double shortfall = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < times.size(); ++i)
      for (std::size_t j = i + 1; j < times.size(); ++j)
        shortfall = std::max(shortfall, spacing * static_cast<double>(j - i) - (times[j] - times[i]));
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    out_ << name << " " << action << ": " << times.size() << " arrivals, smallest gap " << gaps.front()
         << " s, median gap " << median << " s, largest shortfall against " << spacing << " s apart " << shortfall
         << " s" << std::endl;
    if (median < spacing)
      fail(action + " for " + name + " came a median " + std::to_string(median) + " s apart, under " +
           std::to_string(spacing) + " s");
  }

  static bool includes(const Json& message, const Json& fields) {
    if (!message.is_object()) return false;
    for (const auto& [key, value] : fields.items()) {
      const auto it = message.find(key);
      if (it == message.end() || *it != value) return false;
    }
    return true;
  }

  // Waits up to `within` for a matching message of the session; takes it
  // and answers its arrival time.
  std::optional<double> take(const std::string& name, const std::string& action, const Json& fields,
                             double within, Json* taken = nullptr) {
    Session& s = session(name);
    const double deadline = clock_.monotonic() + within;
    // A pump only appends, so each message is looked at once per wait: a
    // match sends hundreds of updates a second, and scanning them all again
    // every poll was most of the probe's own time.
    std::size_t seen = 0;
    for (;;) {
      for (; seen < s.unmatched.size(); ++seen) {
        const Received& r = s.unmatched[seen];
        const auto a = r.message.is_object() ? r.message.find("action") : r.message.end();
        if (r.message.is_object() && a != r.message.end() && *a == action && includes(r.message, fields)) {
          const double at = r.at;
          if (taken != nullptr) *taken = r.message;
          s.unmatched.erase(s.unmatched.begin() + static_cast<std::ptrdiff_t>(seen));
          s.last_taken_at = at;
          return at;
        }
      }
      if (clock_.monotonic() >= deadline) return std::nullopt;
      pump(kPollInterval);
    }
  }

  // Receives and prints for `duration` seconds, sending heartbeats when due.
  void pump(double duration) {
    const double until = clock_.monotonic() + duration;
    do {
      const double now = clock_.monotonic();
      for (auto& [name, s] : sessions_) {
        if (s.client->is_connected()) {
          for (const auto& m : s.match.due(now)) s.client->send(tessal::utils::wire::dump(m), 0, true);
        }
        if (s.client->is_connected() && now >= s.next_heartbeat) {
          s.client->send(R"({"action": "__tessal_heartbeat__"})", 0, false);
          s.next_heartbeat = now + kHeartbeatInterval;
        }
        for (auto& event : s.client->poll_events()) {
          out_ << name << " ch" << static_cast<int>(event.channel) << " " << event.data << std::endl;
          Json message;
          try {
            message = tessal::utils::wire::parse(event.data);
          } catch (const std::exception&) {
          }
          s.manifests.accept(name, message, out_);
          s.match.received(message);
          if (message.is_object() && message.contains("action") && message["action"].is_string()) {
            auto& [count, largest] = s.sizes[message["action"].get<std::string>()];
            ++count;
            largest = std::max(largest, event.data.size());
            const auto watched = s.gaps.find(message["action"].get<std::string>());
            if (watched != s.gaps.end()) {
              const double t = clock_.monotonic();
              watched->second.largest = std::max(watched->second.largest, t - watched->second.last);
              watched->second.last = t;
              ++watched->second.arrivals;
            }
          }
          s.history.emplace_back(clock_.monotonic(), message);
          s.unmatched.push_back(Received{event.channel, event.data, std::move(message), clock_.monotonic()});
        }
      }
      if (clock_.monotonic() >= until) break;
      clock_.sleep_for(kPollInterval);
    } while (true);
  }

  const Options options_;
  std::ostream& out_;
  tessal_core::SystemClock clock_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::string> variables_;
  double timeout_ = kDefaultTimeout;
  std::size_t line_ = 0;
  int failures_ = 0;
};

}  // namespace

int run_script(const Options& options, const std::vector<std::string>& lines, std::ostream& out) {
  return Runner(options, out).run(lines);
}

}  // namespace probe
