// The thread that talks to the outside speech and braille services.
//
// speech-dispatcher and BrlAPI answer over a socket, and a daemon that stops
// answering (one without an audio device, one that hangs) would stop any
// thread that waits for it. The game's frame loop carries the player's speech,
// sound and keys, so it never waits: texts go into a bounded queue that one
// worker thread hands to the services.
//
// - An interrupting text drops what is still queued; so does silence().
// - A call that has not returned within the call bound marks the worker
//   unresponsive: this is logged once, the call is broken off (its
//   connection shut down), the outputs are dropped and opened again in the
//   background, at most once per reconnect interval.
// - While no output is connected and answering, say() refuses the text and
//   the caller keeps it elsewhere (transcript, log): nothing is lost silently.
//   Texts still queued when the outputs are lost are logged.
// - An opening that has not ended within the open bound is broken off too,
//   when its opener has a breaker (libspeechd's opening call has no bound of
//   its own), and again at short intervals until it returns: logged once per
//   outage, tried again later.
// - The destructor breaks off a call or an opening in progress and joins the
//   threads.
//
// Logger: "tessal.core.output".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessal/core/output_backends.hpp"

namespace tessal::core::output {

struct SpeechWorkerOptions {
  // A screen reader speaks a few texts a second; more than this waiting
  // means the service is far behind, and the oldest are dropped (logged).
  std::size_t queue_capacity = 32;
  // speech-dispatcher and BrlAPI answer a command within milliseconds; one
  // that takes seconds is not answering.
  std::chrono::milliseconds call_bound{1500};
  // How often a lost output is looked for again.
  std::chrono::milliseconds reconnect_every{3000};
  // An opening is a probe (half a second at most) and a few commands that a
  // live daemon answers within milliseconds.
  std::chrono::milliseconds open_bound{2500};
  // A broken-off opening is broken off again this often until it returns: a
  // connection made after the first break-off is shut down within this.
  std::chrono::milliseconds open_break_retry{100};
};

// Opens one outside output; runs on the worker; throws when it is not
// available.
using BackendOpener = std::function<std::unique_ptr<OutputBackend>()>;
// Called from another thread, makes a BackendOpener that waits on its
// service return (with an error); may be empty (nothing to break off).
using OpenBreaker = std::function<void()>;

class SpeechWorker {
 public:
  // Starts the threads; the outputs are opened on the worker, at once.
  // breakers[i], when given, breaks off openers[i].
  explicit SpeechWorker(std::vector<BackendOpener> openers, SpeechWorkerOptions options = {},
                        std::vector<OpenBreaker> breakers = {});
  ~SpeechWorker();
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  // Queues the text for the connected outputs; never waits on them. False
  // when no output is connected and answering.
  bool say(const std::string& text, bool interrupt);
  // Drops the queue and stops the speech in progress.
  void silence();
  // Whether some output is connected and answering.
  bool connected() const;
  // Waits until the queue is empty, no call runs and every output that can
  // be opened has been tried once; false at the timeout. For tests.
  bool wait_idle(std::chrono::milliseconds timeout) const;

 private:
  struct Job {
    enum class Kind { say, cancel } kind;
    std::string text;
    bool interrupt = false;
  };
  struct Slot {
    BackendOpener open;
    OpenBreaker break_open;
    std::unique_ptr<OutputBackend> backend;
    bool outage_logged = false;  // one log line per outage, not per retry
  };

  void run_worker();
  void run_watchdog();
  void connect_missing();
  void run_job(const Job& job);
  bool any_connected_locked() const;
  // Breaks off the opening in progress; false when its opener has no breaker.
  bool break_opening_locked();
  void drop_all_locked(std::vector<std::unique_ptr<OutputBackend>>& dropped, const char* why);

  const SpeechWorkerOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable work_cv_;      // the worker: a job, a stop
  std::condition_variable watch_cv_;             // the watchdog: a call began, a stop
  mutable std::condition_variable idle_cv_;      // wait_idle
  std::vector<Slot> slots_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool in_call_ = false;
  bool tried_all_once_ = false;
  std::uint64_t call_id_ = 0;
  std::uint64_t aborted_call_id_ = 0;
  bool unresponsive_logged_ = false;
  std::chrono::steady_clock::time_point call_started_{};
  // The opening in progress on the worker, if any.
  bool opening_ = false;
  std::size_t opening_slot_ = 0;
  bool opening_broken_ = false;
  std::chrono::steady_clock::time_point open_started_{};
  std::thread worker_;
  std::thread watchdog_;
};

}  // namespace tessal::core::output
