// Speech through a daemon that stops answering never holds the speaker up:
// the stand-in speech daemon answers two utterances, then hangs or dies.
#include "tessal/core/speech_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/silent_braille_server.hpp"
#include "tessal/core/tests/support/ssip_stand_in.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace tessal::core::output {
namespace speech_worker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tessal::testing::SilentBrailleServer;
using tessal::testing::SsipStandIn;

// A speak call returns at once; this is far above a frame, and far below
// the worker's call bound, so only a call that waits on the daemon fails it.
constexpr auto kSpeakBound = 250ms;
// A call that hangs cannot be joined: past this the process ends, failing.
constexpr auto kHangGuard = 10s;

// Runs `f` and fails the process when it does not return within kHangGuard.
template <class F>
Clock::duration timed(const char* what, F&& f) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, kHangGuard, [&] { return done; })) {
      std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kHangGuard).count()));
      std::_Exit(1);
    }
  });
  const auto start = Clock::now();
  f();
  const auto took = Clock::now() - start;
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  guard.join();
  return took;
}

template <class P>
bool eventually(P&& p, std::chrono::milliseconds cap) {
  const auto until = Clock::now() + cap;
  while (!p()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SpeechWorkerDaemon, ADaemonThatHangsOrDiesNeverHoldsTheSpeaker) {
  struct Case {
    const char* name;
    SsipStandIn::After after;
    const char* logged;  // how the loss shows in the log
  };
  const Case cases[] = {
      {"silent", SsipStandIn::After::silent, "speech-dispatcher did not answer within"},
      {"gone", SsipStandIn::After::gone, "Error while outputting text via accessible_output2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessal::testing::TempDir dir;
    SsipStandIn daemon(dir.path() / "speechd.sock", 2, c.after);
    OutputOptions options;
    options.speechd_address = daemon.address();
    options.speechd_autospawn = false;
    options.braille = false;
    tessal::testing::LogCapture log("tessal.core.output");
    AutoOutput* chain = nullptr;
    OutputManager manager([options, &chain]() -> std::unique_ptr<SpeechOutput> {
      auto opened = AutoOutput::open(options);
      chain = opened.get();
      return opened;
    });
    ASSERT_TRUE(manager.initialize());
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->outside_speech(), nullptr);
    ASSERT_TRUE(chain->outside_speech()->wait_idle(5s)) << "the worker did not connect";

    const std::vector<std::string> texts = {"one", "two", "three", "four", "five", "six"};
    for (const auto& text : texts) {
      EXPECT_LT(timed("speak", [&] { manager.speak(text); }), kSpeakBound) << text;
      // One at a time, so that the daemon hears them in turn.
      chain->outside_speech()->wait_idle(3s);
    }
    ASSERT_TRUE(eventually([&] { return log.count(spdlog::level::warn, c.logged) + log.count(spdlog::level::err, c.logged) > 0; }, 10s));
    EXPECT_LE(log.count(spdlog::level::warn, "speech-dispatcher did not answer within"), 1) << "logged once";
    const auto heard = daemon.utterances();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], "one");
    EXPECT_EQ(heard[1], "two");
    // Every text the daemon did not take is in the log.
    const auto records = log.records();
    for (std::size_t i = 2; i < texts.size(); ++i) {
      bool kept = false;
      for (const auto& r : records) kept = kept || (r.text.starts_with("Not spoken") && r.text.ends_with(": " + texts[i]));
      EXPECT_TRUE(kept) << texts[i] << " is neither spoken nor logged";
    }
    // Unloading joins the worker, breaking off a call that hangs.
    EXPECT_LT(timed("unload", [&] { manager.unload(); }), 2s);
  }
}

// A daemon that answers the probe and then stays silent holds libspeechd's
// opening call, which has no bound of its own: the worker breaks it off,
// logs it once, and neither its life nor its end waits on the daemon.
TEST(SpeechWorkerDaemon, ADaemonSilentAfterTheProbeNeverHoldsTheOpeningOrTheEnd) {
  tessal::testing::TempDir dir;
  // The probe's HELP is the one command answered.
  SsipStandIn daemon(dir.path() / "speechd.sock", 5, SsipStandIn::After::silent, 1);
  OutputOptions options;
  options.speechd_address = daemon.address();
  options.speechd_autospawn = false;
  options.braille = false;
  tessal::testing::LogCapture log("tessal.core.output");
  SpeechWorkerOptions bounds;
  bounds.open_bound = 1000ms;
  bounds.reconnect_every = 60s;  // one opening in this test
  auto worker = std::make_unique<SpeechWorker>(
      OutsideOutput{"speech-dispatcher", true, [options] { return open_speech_dispatcher(options); },
                    [options] { break_off_speech_dispatcher_opening(options); }},
      bounds);
  EXPECT_TRUE(worker->wait_idle(5s)) << "the opening still waits on the silent daemon";
  EXPECT_FALSE(worker->connected());
  EXPECT_FALSE(worker->say("unheard", false)) << "refused, so the caller keeps the text";
  EXPECT_EQ(log.count(spdlog::level::warn, "speech-dispatcher did not answer within 1000 ms of its opening"),
            1)
      << "logged once";
  EXPECT_LT(timed("the worker's end", [&] { worker.reset(); }), 2s);
}

// The end comes while the opening waits on the daemon: it is broken off then.
TEST(SpeechWorkerDaemon, TheEndBreaksOffAnOpeningThatWaits) {
  tessal::testing::TempDir dir;
  SsipStandIn daemon(dir.path() / "speechd.sock", 5, SsipStandIn::After::silent, 1);
  OutputOptions options;
  options.speechd_address = daemon.address();
  options.speechd_autospawn = false;
  SpeechWorkerOptions bounds;
  bounds.open_bound = 60s;  // only the end breaks it off
  auto worker = std::make_unique<SpeechWorker>(
      OutsideOutput{"speech-dispatcher", true, [options] { return open_speech_dispatcher(options); },
                    [options] { break_off_speech_dispatcher_opening(options); }},
      bounds);
  // The probe has been answered, and libspeechd's first command waits.
  ASSERT_TRUE(eventually([&] { return daemon.commands_heard() >= 2; }, 5s));
  EXPECT_LT(timed("the worker's end", [&] { worker.reset(); }), 2s);
}

TEST(SpeechWorkerDaemon, ATranscriptBesideANamedDaemonKeepsEveryTextAndTheDaemonComesBack) {
  tessal::testing::TempDir dir;
  const auto socket = dir.path() / "speechd.sock";
  auto daemon = std::make_unique<SsipStandIn>(socket, 1, SsipStandIn::After::gone);
  OutputOptions options;
  options.transcript_path = (dir.path() / "speech.log").string();
  options.speechd_address = daemon->address();
  options.speechd_autospawn = false;
  options.braille = false;
  auto chain = AutoOutput::open(options);
  ASSERT_NE(chain->outside_speech(), nullptr) << "the named daemon is asked beside the transcript";
  ASSERT_TRUE(chain->outside_speech()->wait_idle(5s));
  chain->output("first", false);
  ASSERT_TRUE(eventually([&] { return daemon->exhausted(); }, 5s)) << "waited for the daemon to hear the first text";
  chain->output("while it is gone", false);
  ASSERT_TRUE(eventually([&] { return !chain->outside_speech()->connected(); }, 10s))
      << "waited for the daemon's loss";
  // A daemon that starts again is found in the background.
  daemon.reset();  // its socket goes with it
  daemon = std::make_unique<SsipStandIn>(socket, 5, SsipStandIn::After::silent);
  ASSERT_TRUE(eventually([&] { return chain->outside_speech()->connected(); }, 10s))
      << "waited for the reconnection";
  chain->output("back again", false);
  ASSERT_TRUE(eventually([&] { return !daemon->utterances().empty(); }, 5s)) << "waited for the daemon to hear a text";
  EXPECT_EQ(daemon->utterances().front(), "back again");
  EXPECT_EQ(lines_of(dir.path() / "speech.log"), (std::vector<std::string>{"first", "while it is gone", "back again"}));
}

// A braille server that takes the connection and never answers holds BrlAPI's
// opening call. The speech daemon beside it hears every text meanwhile, and
// the chain's end breaks the opening off.
TEST(SpeechBesideASilentBrailleServer, EveryTextIsSpokenWhileTheBrailleOpeningWaitsAndTheEndBreaksItOff) {
  std::string skipped;
  for (const auto kind : {SilentBrailleServer::Kind::tcp, SilentBrailleServer::Kind::unix_socket}) {
    const char* name = kind == SilentBrailleServer::Kind::tcp ? "TCP" : "unix socket";
    const std::string why = tessal::testing::with_brlapi_socket_dir([&] {
      SCOPED_TRACE(name);  // on the thread that runs the case
      tessal::testing::TempDir dir;
      SilentBrailleServer braille(kind, dir.path() / "brlapi.sock");
      SsipStandIn daemon(dir.path() / "speechd.sock", 100, SsipStandIn::After::silent);
      OutputOptions options;
      options.speechd_address = daemon.address();
      options.speechd_autospawn = false;
      options.brlapi_host = braille.host();
      auto chain = AutoOutput::open(options);
      ASSERT_TRUE(eventually([&] { return braille.accepted() > 0; }, 5s)) << "the braille opening never came";
      const std::vector<std::string> texts = {"Main menu", "Connect to server", "Play offline"};
      for (const auto& text : texts)
        EXPECT_LT(timed("a text", [&] { chain->output(text, false); }), kSpeakBound);
      // Far less than the opening's bound: speech does not wait for it.
      EXPECT_TRUE(eventually([&] { return daemon.utterances().size() >= texts.size(); }, 2s))
          << "speech waited for the braille opening";
      EXPECT_EQ(daemon.utterances(), texts);
      EXPECT_LT(timed("the chain's end", [&] { chain.reset(); }), 2s);
      EXPECT_TRUE(eventually([&] { return braille.ended() == braille.accepted(); }, 2s))
          << "the braille connection outlived the chain";
    });
    if (!why.empty()) skipped = why;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The opening's own bound: broken off, logged once at warning level (a hung
// braille server is an outage, unlike a missing one), the connection shut
// down; the same whether the server is silent from the start or only after
// its version packet, when libbrlapi has sent packets of its own.
TEST(SpeechWorkerBraille, AnOpeningThatWaitsOnTheServerIsBrokenOffAtItsBound) {
  struct Case {
    const char* name;
    SilentBrailleServer::Kind kind;
    bool sends_version;
  };
  const Case cases[] = {
      {"TCP, silent", SilentBrailleServer::Kind::tcp, false},
      {"TCP, silent after its version", SilentBrailleServer::Kind::tcp, true},
      {"unix socket, silent", SilentBrailleServer::Kind::unix_socket, false},
      {"unix socket, silent after its version", SilentBrailleServer::Kind::unix_socket, true},
  };
  std::string skipped;
  for (const auto& c : cases) {
    const std::string why = tessal::testing::with_brlapi_socket_dir([&] {
      SCOPED_TRACE(c.name);
      tessal::testing::TempDir dir;
      SilentBrailleServer braille(c.kind, dir.path() / "brlapi.sock", c.sends_version);
      OutputOptions options;
      options.brlapi_host = braille.host();
      SpeechWorkerOptions bounds;
      bounds.open_bound = 300ms;
      bounds.reconnect_every = 60s;  // one opening
      tessal::testing::LogCapture log("tessal.core.output");
      auto worker = std::make_unique<SpeechWorker>(
          OutsideOutput{"BrlAPI", false, [options] { return open_brlapi(options); },
                        [options] { break_off_brlapi_opening(options); }},
          bounds);
      EXPECT_TRUE(worker->wait_idle(5s)) << "the opening still waits on the silent server";
      EXPECT_FALSE(worker->connected());
      EXPECT_EQ(braille.accepted(), 1);
      EXPECT_TRUE(eventually([&] { return braille.ended() == 1; }, 2s)) << "its connection was left open";
      EXPECT_EQ(log.count(spdlog::level::warn, "BrlAPI did not answer within 300 ms of its opening"), 1);
      EXPECT_FALSE(worker->say("shown nowhere", false));
      EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken"), 0) << "braille is not speech";
      EXPECT_LT(timed("the worker's end", [&] { worker.reset(); }), 2s);
    });
    if (!why.empty()) skipped = why;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// An output whose calls wait at a gate until the test opens it.
class GatedOutput final : public OutputBackend {
 public:
  std::string_view name() const override { return "gated"; }
  bool has_speech() const override { return true; }
  bool has_braille() const override { return false; }
  void speak(const std::string& text, bool interrupt) override {
    std::unique_lock lock(mutex_);
    spoken_.push_back(interrupt ? "!" + text : text);
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_ || aborted_; });
    if (aborted_) throw std::runtime_error("broken off");
  }
  void abort_call() override {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait_spoken(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return spoken_.size() >= n; });
  }
  std::vector<std::string> spoken() {
    std::lock_guard lock(mutex_);
    return spoken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> spoken_;
  bool open_ = false, aborted_ = false;
};

TEST(SpeechWorker, AnInterruptDropsTheQueueAndAFullQueueDropsTheOldest) {
  auto* gate = new GatedOutput;
  std::unique_ptr<OutputBackend> owned(gate);
  SpeechWorkerOptions options;
  options.queue_capacity = 2;
  options.call_bound = 60s;  // this test's calls are slow on purpose
  SpeechWorker worker({"gated", true, [&owned] { return std::move(owned); }, nullptr}, options);
  ASSERT_TRUE(eventually([&] { return worker.connected(); }, 5s));
  tessal::testing::LogCapture log("tessal.core.output");
  ASSERT_TRUE(worker.say("held", false));
  ASSERT_TRUE(gate->wait_spoken(1));
  for (const char* text : {"a", "b", "c"}) EXPECT_TRUE(worker.say(text, false));
  EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken (gated is behind): a"), 1);
  EXPECT_TRUE(worker.say("d", true));  // b and c go
  EXPECT_TRUE(worker.say("e", false));
  gate->open();
  ASSERT_TRUE(worker.wait_idle(5s));
  EXPECT_EQ(gate->spoken(), (std::vector<std::string>{"held", "!d", "e"}));
}

TEST(SpeechWorker, ACallPastTheBoundIsBrokenOffOnceAndTheOutputOpenedAgain) {
  std::atomic<int> opened{0};
  std::vector<GatedOutput*> gates;
  std::mutex gates_mutex;
  SpeechWorkerOptions options;
  options.call_bound = 100ms;
  options.reconnect_every = 50ms;
  tessal::testing::LogCapture log("tessal.core.output");
  SpeechWorker worker({"gated", true,
                       [&]() -> std::unique_ptr<OutputBackend> {
                         ++opened;
                         auto gate = std::make_unique<GatedOutput>();
                         std::lock_guard lock(gates_mutex);
                         gates.push_back(gate.get());
                         return gate;
                       },
                       nullptr},
                      options);
  ASSERT_TRUE(eventually([&] { return worker.connected(); }, 5s));
  ASSERT_TRUE(worker.say("stuck", false));
  ASSERT_TRUE(eventually([&] { return opened.load() >= 2; }, 5s)) << "waited for the output to be opened again";
  EXPECT_EQ(log.count(spdlog::level::warn, "gated did not answer within 100 ms"), 1);
  ASSERT_TRUE(eventually([&] { return worker.connected(); }, 5s));
  {
    std::lock_guard lock(gates_mutex);
    gates.back()->open();
  }
  ASSERT_TRUE(worker.say("heard", false));
  ASSERT_TRUE(worker.wait_idle(5s));
  std::lock_guard lock(gates_mutex);
  EXPECT_EQ(gates.back()->spoken(), std::vector<std::string>{"heard"});
}

// An output that takes every text, or refuses each while told to fail.
class FlakyOutput final : public OutputBackend {
 public:
  explicit FlakyOutput(const std::atomic<bool>& failing) : failing_(failing) {}
  std::string_view name() const override { return "flaky"; }
  bool has_speech() const override { return true; }
  bool has_braille() const override { return false; }
  void speak(const std::string&, bool) override {
    if (failing_) throw std::runtime_error("flaky refused the text");
  }

 private:
  const std::atomic<bool>& failing_;
};

// Each outage logs its first unspoken texts by their words and only counts
// the rest; the count is written once the output answers again, and the next
// outage has the whole budget back.
TEST(SpeechWorker, AnOutageLogsItsUnspokenTextsWithinABudgetAndCountsTheRest) {
  std::atomic<bool> running{false}, failing{false};
  SpeechWorkerOptions options;
  options.unspoken_lines = 2;
  options.reconnect_every = 50ms;
  tessal::testing::LogCapture log("tessal.core.output");
  SpeechWorker worker({"flaky", true,
                       [&]() -> std::unique_ptr<OutputBackend> {
                         if (!running) throw std::runtime_error("flaky is not running");
                         return std::make_unique<FlakyOutput>(failing);
                       },
                       nullptr},
                      options);
  ASSERT_TRUE(worker.wait_idle(5s));
  for (const char* text : {"one", "two", "three", "four", "five"}) EXPECT_FALSE(worker.say(text, false));
  EXPECT_EQ(log.count(spdlog::level::warn, "flaky is not running"), 1);
  EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken (no speech output answers): "), 2);
  EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken (no speech output answers): two"), 1);
  running = true;
  ASSERT_TRUE(eventually(
      [&] { return log.count(spdlog::level::warn, "3 more unspoken texts were left out of the log") == 1; },
      5s))
      << "the count of the first outage";
  EXPECT_EQ(log.count(spdlog::level::warn, "flaky is answering again"), 1);

  failing = true;
  ASSERT_TRUE(worker.say("six", false));
  ASSERT_TRUE(eventually([&] { return !worker.connected(); }, 5s));
  failing = false;
  EXPECT_EQ(log.count(spdlog::level::warn, "Not spoken (flaky failed): six"), 1) << "a fresh budget";
  ASSERT_TRUE(
      eventually([&] { return log.count(spdlog::level::warn, "flaky is answering again") == 2; }, 5s));
  int counts = 0;
  for (const auto& r : log.records())
    counts += r.text.find("more unspoken texts") != std::string::npos ? 1 : 0;
  EXPECT_EQ(counts, 1) << "nothing was held back the second time";
}

// An opening that probes for a while before it connects, then waits on its
// service until that connection is shut down. Its breaker, like the real
// one, can shut down only a connection that exists.
class ConnectingLate {
 public:
  explicit ConnectingLate(std::chrono::milliseconds probing) : probing_(probing) {}

  std::unique_ptr<OutputBackend> open() {
    std::this_thread::sleep_for(probing_);
    std::unique_lock lock(mutex_);
    connected_ = true;
    cv_.wait(lock, [&] { return shut_; });
    throw std::runtime_error("its connection was shut down");
  }
  void break_off() {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    shut_ = true;
    cv_.notify_all();
  }

 private:
  const std::chrono::milliseconds probing_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = false;
  bool shut_ = false;
};

// Broken off first while it still probes (by its bound, or by the end), the
// opening is broken off again once it waits on its connection: neither the
// worker's life nor its end waits on it.
TEST(SpeechWorker, AnOpeningThatConnectsAfterItWasBrokenOffIsBrokenOffStill) {
  struct Case {
    const char* name;
    std::chrono::milliseconds open_bound;
    bool end_at_once;  // the end comes while it probes
  };
  for (const Case& c : {Case{"past its bound", 100ms, false}, Case{"at the end", 60s, true}}) {
    SCOPED_TRACE(c.name);
    ConnectingLate opening(400ms);
    SpeechWorkerOptions options;
    options.open_bound = c.open_bound;
    options.reconnect_every = 60s;  // one opening
    tessal::testing::LogCapture log("tessal.core.output");
    auto worker = std::make_unique<SpeechWorker>(
        OutsideOutput{"late", true, [&] { return opening.open(); }, [&] { opening.break_off(); }}, options);
    if (!c.end_at_once) {
      EXPECT_TRUE(worker->wait_idle(5s)) << "the opening still waits on its connection";
      EXPECT_EQ(log.count(spdlog::level::warn, "late did not answer within 100 ms of its opening"), 1);
    }
    EXPECT_LT(timed("the worker's end", [&] { worker.reset(); }), 2s);
  }
}

}  // namespace
}  // namespace speech_worker_test
}  // namespace tessal::core::output
