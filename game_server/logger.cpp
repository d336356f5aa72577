#include "game_server/logger.hpp"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "game_server/line_budget.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/log_files.hpp"
#include "tessal_core/src/support/log_queue.hpp"

namespace game_server::logger {
namespace {

// The engine's loggers report warnings and worse only, whatever the mode.
constexpr std::string_view kEnginePrefix = "tessal";
std::vector<tessal_core::log::FloorSink::Rule> engine_floor() {
  return {{std::string(kEnginePrefix), spdlog::level::warn}};
}

spdlog::sink_ptr with_format(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  sink->set_formatter(std::make_unique<tessal_core::log::RecordFormatter>(FORMAT));
  sink->set_level(level);
  return std::make_shared<tessal_core::log::FloorSink>(std::move(sink), engine_floor());
}

// Standard error, which a console paused by its user or a pipe nobody
// drains may stop taking: never waited for long (ConsoleSink).
spdlog::sink_ptr console_output() {
  return with_format(std::make_shared<tessal_core::log::ConsoleSink>(), spdlog::level::trace);
}

// Start-up's records, before the files may be opened: shown on standard
// error at once and kept (the first kEarlyRecords) for the files.
class EarlyRecords final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit EarlyRecords(spdlog::sink_ptr console) : console_(std::move(console)) {}

  // Writes the kept records into `files` (oldest first) and forgets them.
  void replay(const std::vector<spdlog::sink_ptr>& files) {
    std::lock_guard lock(mutex_);
    for (const auto& record : kept_)
      for (const auto& file : files)
        if (file->should_log(record.level)) file->log(record);
    if (overflow_ > 0) {
      const std::string text =
          std::to_string(overflow_) + " start-up log records were not kept for the files";
      const spdlog::details::log_msg note(spdlog::source_loc{}, "duskward-server", spdlog::level::warn, text);
      for (const auto& file : files) file->log(note);
    }
    kept_.clear();
    overflow_ = 0;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (console_ && console_->should_log(msg.level)) console_->log(msg);
    if (kept_.size() < kEarlyRecords) {
      kept_.emplace_back(msg);
    } else {
      ++overflow_;
    }
  }
  void flush_() override {
    if (console_) console_->flush();
  }

 private:
  spdlog::sink_ptr console_;
  std::deque<spdlog::details::log_msg_buffer> kept_;
  std::size_t overflow_ = 0;
};

// The engine's records share one budget (kEngineLinesPerWindow a minute); the
// first written after some were held back says how many. The server's own
// records pass untouched.
class EngineLineBudget final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit EngineLineBudget(spdlog::sink_ptr inner)
      : inner_(std::move(inner)), budget_(kEngineLinesPerWindow) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    if (name.substr(0, kEnginePrefix.size()) != kEnginePrefix) {
      inner_->log(msg);
      return;
    }
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto admitted = budget_.admit(now);
    if (!admitted) return;
    if (*admitted == 0) {
      inner_->log(msg);
      return;
    }
    const std::string text = std::string(msg.payload.data(), msg.payload.size()) + " (" +
                             std::to_string(*admitted) + " more engine lines were held back)";
    spdlog::details::log_msg noted(msg.time, msg.source, msg.logger_name, msg.level, text);
    inner_->log(noted);
  }
  void flush_() override { inner_->flush(); }

 private:
  spdlog::sink_ptr inner_;
  LineBudget budget_;
};

// The one sink every logger holds from start_early() on. The stages change
// what it leads to, never the loggers' own sink lists, which other threads
// read while they log.
class Stage final : public spdlog::sinks::sink {
 public:
  explicit Stage(spdlog::sink_ptr to) : to_(std::move(to)) {}
  void lead_to(spdlog::sink_ptr to) {
    std::lock_guard lock(mutex_);
    to_ = std::move(to);
  }
  void log(const spdlog::details::log_msg& msg) override { current()->log(msg); }
  void flush() override { current()->flush(); }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  spdlog::sink_ptr current() {
    std::lock_guard lock(mutex_);
    return to_;
  }
  std::mutex mutex_;
  spdlog::sink_ptr to_;
};

struct State {
  std::mutex mutex;
  std::shared_ptr<Stage> stage;  // set by start_early()
  std::shared_ptr<EarlyRecords> early;
  std::shared_ptr<tessal_core::log::QueuedSink> queue;
};

State& state() {
  // Leaked on purpose, as the loggers' registry is: records may come from
  // destructors of other statics.
  static State* s = new State();
  return *s;
}

}  // namespace

void start_early(bool console) {
  auto early = std::make_shared<EarlyRecords>(console ? console_output() : nullptr);
  auto stage = std::make_shared<Stage>(early);
  {
    std::lock_guard lock(state().mutex);
    state().early = early;
    state().stage = stage;
  }
  tessal_core::log::set_sinks({stage});
}

void setup(const std::filesystem::path& logs_dir, bool console) {
  std::filesystem::create_directories(logs_dir);
  std::vector<spdlog::sink_ptr> files;
  files.push_back(with_format(std::make_shared<tessal_core::log::NumberedRotatingFileSink>(
                                  logs_dir / APP_LOG_FILE, kAppLogMaxBytes, kAppLogBackups),
                              spdlog::level::info));
  files.push_back(with_format(std::make_shared<tessal_core::log::NumberedRotatingFileSink>(
                                  logs_dir / ERROR_LOG_FILE, kErrorLogMaxBytes, kErrorLogBackups, true),
                              spdlog::level::err));
  std::vector<spdlog::sink_ptr> outputs = files;
  if (console) outputs.push_back(console_output());
  auto queue = std::make_shared<tessal_core::log::QueuedSink>(std::move(outputs));
  auto budgeted = std::make_shared<EngineLineBudget>(queue);
  std::shared_ptr<EarlyRecords> early;
  std::shared_ptr<Stage> stage;
  std::shared_ptr<tessal_core::log::QueuedSink> previous;
  {
    std::lock_guard lock(state().mutex);
    early = std::move(state().early);
    stage = state().stage;
    previous = std::exchange(state().queue, queue);
  }
  if (early && stage) {
    // Threads of the server may be logging already: only the stage turns.
    early->replay(files);
    stage->lead_to(budgeted);
  } else {
    // No start-up stage (a test): nothing else logs yet.
    auto fresh = std::make_shared<Stage>(budgeted);
    {
      std::lock_guard lock(state().mutex);
      state().stage = fresh;
    }
    tessal_core::log::set_sinks({fresh});
  }
  if (previous) previous->stop(kStopWait);
}

void set_debug(bool on) {
  tessal_core::log::set_default_level(on ? spdlog::level::debug : spdlog::level::warn);
}

void flush() {
  std::shared_ptr<tessal_core::log::QueuedSink> queue;
  {
    std::lock_guard lock(state().mutex);
    queue = state().queue;
  }
  if (queue) queue->flush();
}

void shutdown() {
  std::shared_ptr<tessal_core::log::QueuedSink> queue;
  std::shared_ptr<Stage> stage;
  {
    std::lock_guard lock(state().mutex);
    queue = std::move(state().queue);
    stage = std::move(state().stage);
    state().early.reset();
  }
  // New records go straight to standard error before the queue stops, so
  // none reaches a queue that no longer writes.
  if (stage) stage->lead_to(console_output());
  if (queue) queue->stop(kStopWait);
}

std::shared_ptr<spdlog::logger> get(std::string_view name) { return tessal_core::log::get(name); }

}  // namespace game_server::logger
