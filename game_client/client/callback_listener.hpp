// The browser sign-in's one-shot HTTP listener on 127.0.0.1.
//
// The account service sends the browser back to
// http://127.0.0.1:<port>/callback?state=..&token=..&refresh_token=..&username=..
// The listener binds port 0 (the system picks it, so no other program can
// take it between a probe and the bind) and serves on one thread of its own,
// every connection at once with poll(2), never one after another: whatever a
// connection does, the others are read. Only a GET of /callback carrying the
// right `state` and all three values is taken (200 and a small page); any
// other request is refused (404 for another path, 405 for another method, 400
// for a wrong or missing state or value, 431 for a request too long) without
// using the listener up, so a stray page or another local program cannot end
// the wait or plant a session. After the one accepted callback the listener
// stops listening and ends once its reply is out.
//
// What another program can hold is bounded: each connection has
// kConnectionSeconds from its accept to send its whole request and take the
// reply (one that idles or sends a byte now and then is dropped then), and a
// request is at most kMaxRequestBytes. Connections whose request line has not
// named the callback's path are at most kMaxConnections; beyond them, the
// ones that matter least go first: one already answered, then one idle past
// kQuietSeconds (the oldest first), then the one that has sent the fewest
// bytes, then the newest of those just accepted; a connection just accepted
// is read before anything is dropped for it, and is never the one dropped
// for itself. A connection that has named the callback's path is never
// dropped for another: a browser's request that is still arriving completes.
// At most kMaxHeldConnections are open in all; while that many have named the
// callback, new connections wait in the listening socket's queue until one
// ends (each has its time). close() wakes the thread and joins it at once: no
// connection holds the dialog, the exit or the callback.
//
// Every reply is marked not to be kept or passed on (the callback's address
// holds tokens). Tokens are never logged.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tessal_core/src/support/clock.hpp"

namespace game_client::client {

// A browser opens a few connections to a host (the callback's, some opened
// ahead of need); more than this at once that have not named the callback is
// no browser, and the ones that matter least go.
inline constexpr std::size_t kMaxConnections = 8;
// Every connection held at once, those that named the callback included:
// what a few local programs could make the listener keep (descriptors, up to
// kMaxRequestBytes each).
inline constexpr std::size_t kMaxHeldConnections = 128;
// A browser sends its request as soon as it has connected: a connection that
// has sent nothing this long after its accept is idle.
inline constexpr double kQuietSeconds = 1.0;
// From a connection's accept to its end: a browser sends its request at once
// and reads the short reply in a moment.
inline constexpr double kConnectionSeconds = 5.0;
// The request line and headers of a callback: two tokens in the address
// (a few KiB each at most) and a browser's usual headers.
inline constexpr std::size_t kMaxRequestBytes = 32 * 1024;

// The texts of the callback page, translated on the main thread before the
// listener starts (the listener's thread reads no settings).
struct CallbackPage {
  std::string language = "en";
  std::string title;
  std::string heading;
  std::string done;
  std::string close_tab;
  std::string missing;  // the refusal of a callback without its three values
};
// The success page's HTML (texts escaped).
std::string callback_page_html(const CallbackPage& page);

struct CallbackValues {
  std::string token;
  std::string refresh_token;
  std::string username;
};

class CallbackListener {
 public:
  // Binds 127.0.0.1 port 0 and serves on its own thread; `clock` (default:
  // the real one) times the connections. Throws std::runtime_error when it
  // cannot.
  CallbackListener(std::string state, CallbackPage page, tessal_core::Clock* clock = nullptr);
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  int port() const { return port_; }
  const std::string& state() const { return shared_->state; }
  // All three values once an accepted callback has arrived. Any thread.
  std::optional<CallbackValues> values() const;
  // Stops listening, drops every connection and joins the thread, at once
  // (a reply already handed to the system still reaches its browser).
  // Idempotent.
  void close();

 private:
  struct Shared {
    std::string state;
    CallbackPage page;
    mutable std::mutex mutex;
    std::optional<CallbackValues> values;
  };
  class Loop;

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace game_client::client
