// The thread that talks to one outside speech or braille service.
//
// speech-dispatcher and BrlAPI answer over a socket, and a service that stops
// answering (a daemon without an audio device, a braille server that hangs)
// would stop any thread that waits for it. The game's frame loop carries the
// player's speech, sound and keys, so it never waits: texts go into a bounded
// queue that the worker hands to its service. Each outside output has a
// worker of its own, so one that hangs never holds another's texts.
//
// - An interrupting text drops what is still queued; so does silence().
// - A call that has not returned within the call bound marks the output
//   unresponsive: this is logged once, the call is broken off (its
//   connection shut down), the output is dropped and opened again in the
//   background, at most once per reconnect interval.
// - An opening that has not ended within the open bound is broken off too
//   (neither libspeechd's nor BrlAPI's opening call has a bound of its own),
//   and again at short intervals until it returns: logged once per outage,
//   tried again later.
// - While the output is not connected and answering, say() refuses the text
//   and the caller keeps it elsewhere (a transcript) if it can. An output
//   that is not ready yet (OutputNotReady) is tried again within moments and
//   counts as not yet tried: its texts wait in the queue meanwhile.
// - A speaking output's texts that were not spoken (refused, dropped while it
//   was lost, behind a full queue, failed) are logged as such at warning
//   level, with a budget: the first few of an outage by their words, the
//   rest only counted; the count is written once the output answers again
//   and has caught up, or at the end. An outage and its end are logged at
//   warning level too (for a braille output, only when it hung or its
//   service refused the game, OutputRefused: a machine without a braille
//   server is the usual case), once per outage at the gravest level it
//   reached.
// - The destructor breaks off a call or an opening in progress and joins the
//   threads.
//
// Logger: "tessal.core.output".
#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  // live service answers within milliseconds.
  std::chrono::milliseconds open_bound{2500};
  // A broken-off opening is broken off again this often until it returns: a
  // connection made after the first break-off is shut down within this.
  std::chrono::milliseconds open_break_retry{100};
  // An output not ready yet (OutputNotReady) is tried again this soon: what
  // it waits for comes within moments.
  std::chrono::milliseconds not_ready_retry{100};
  // Unspoken texts logged by their words per outage: enough to show what
  // the player missed as it began; a player browsing the menus through an
  // hour-long outage says thousands, which are only counted.
  std::size_t unspoken_lines = 20;
};

// Opens the outside output; runs on the worker; throws when it is not
// available.
using BackendOpener = std::function<std::unique_ptr<OutputBackend>()>;
// Called from another thread, makes a BackendOpener that waits on its
// service return (with an error); may be empty (nothing to break off).
using OpenBreaker = std::function<void()>;

// One outside output as its worker sees it.
struct OutsideOutput {
  std::string name;  // in its log lines: "speech-dispatcher", "BrlAPI"
  // Whether it speaks: its lost texts are then unspoken texts, logged.
  bool speaks = true;
  BackendOpener open;
  OpenBreaker break_open;
};

class SpeechWorker {
 public:
  // Starts the threads; the output is opened on the worker, at once.
  explicit SpeechWorker(OutsideOutput output, SpeechWorkerOptions options = {});
  ~SpeechWorker();
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  const std::string& name() const { return output_.name; }
  bool speaks() const { return output_.speaks; }

  // Queues the text for the output; never waits on it. False when the
  // output is not connected and answering (a speaking output's refused text
  // is logged).
  bool say(const std::string& text, bool interrupt);
  // Drops the queue and stops the speech in progress.
  void silence();
  // Whether the output is connected and answering.
  bool connected() const;
  // Waits until the queue is empty, no call runs and the output has been
  // opened or tried once; false at the timeout. For tests.
  bool wait_idle(std::chrono::milliseconds timeout) const;

 private:
  struct Job {
    enum class Kind { say, cancel } kind;
    std::string text;
    bool interrupt = false;
  };

  void run_worker();
  void run_watchdog();
  // Opens the output; true when it was not ready yet (OutputNotReady).
  bool connect();
  void run_job(const Job& job);
  // The output is lost: the queued texts are unspoken.
  void drop_queue_locked(const std::string& why);
  void log_outage_locked(spdlog::level::level_enum level, const std::string& text);
  void log_unspoken_locked(const std::string& why, const std::string& text);
  // The losses are over: writes how many unspoken texts the budget held
  // back, and renews it.
  void report_held_back_locked();

  const OutsideOutput output_;
  const SpeechWorkerOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable work_cv_;  // the worker: a job, a stop
  std::condition_variable watch_cv_;         // the watchdog: a call or an opening began, a stop
  mutable std::condition_variable idle_cv_;  // wait_idle
  // Changed only by the worker (under the lock), so it uses it unlocked.
  std::unique_ptr<OutputBackend> backend_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool in_call_ = false;
  bool tried_once_ = false;
  std::uint64_t call_id_ = 0;
  std::uint64_t aborted_call_id_ = 0;
  std::chrono::steady_clock::time_point call_started_{};
  // One outage line per outage, not per retry; its end at the same level.
  bool outage_logged_ = false;
  spdlog::level::level_enum outage_level_ = spdlog::level::warn;
  // The unspoken-text budget of the current losses.
  std::size_t unspoken_left_;
  std::size_t unspoken_held_ = 0;
  // The opening in progress on the worker, if any.
  bool opening_ = false;
  bool opening_broken_ = false;
  std::chrono::steady_clock::time_point open_started_{};
  std::thread worker_;
  std::thread watchdog_;
};

}  // namespace tessal::core::output
