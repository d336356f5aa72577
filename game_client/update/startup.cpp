/*
 * Runs the start-up check on one background thread and lets the scene poll for its result. The
 * StartupUpdate constructor submits a task and keeps its future; update() looks at that future
 * without blocking, then opens the offer dialog or publishes the next screen. One mutex guards the
 * executor's queue and stop mark, and a submit after a stop starts a new thread.
 */
#include "game_client/update/startup.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "game_client/update/gui.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::update {

namespace {

auto startup_log() { return tessal_core::log::get("updater"); }

// A pool of one worker named "update-check": started by the first check,
// then idle until the next one or the end of the run.
class CheckExecutor {
 public:
  ~CheckExecutor() { stop(); }

  std::shared_future<std::optional<UpdateInfo>> submit() {
    // Held by shared_ptr because std::function needs a copyable callable and a packaged_task can
    // only be moved. An exception from the check is stored in the future and comes out at get().
    auto task = std::make_shared<std::packaged_task<std::optional<UpdateInfo>()>>([this] {
      auto info = check_for_update({});
      // A check that ends after shutdown offers nothing.
      std::lock_guard lock(mutex_);
      if (stopping_) return std::optional<UpdateInfo>();
      return info;
    });
    auto future = task->get_future().share();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    queue_.push_back([task] { (*task)(); });
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
      pthread_setname_np(thread_.native_handle(), "update-check");
    }
    cv_.notify_one();
    return future;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // A task dropped here before it ran leaves its future with a broken promise, which update()
      // logs like a failed check.
      queue_.clear();
      cv_.notify_one();
    }
    // Joined without the lock, which the worker needs to see stopping_ and to end its task.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread();
  }

 private:
  void run() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

CheckExecutor& executor() {
  static CheckExecutor pool;
  return pool;
}

}  // namespace

StartupUpdate::StartupUpdate(std::string next_screen) : next_screen_(std::move(next_screen)) {
  future_ = executor().submit();
  tessal::core::output::speak(tessal::core::i18n::_("Checking for updates..."));
}

void StartupUpdate::update() {
  if (future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  running = false;
  std::optional<UpdateInfo> info;
  try {
    info = future_.get();
  } catch (const std::exception& e) {
    startup_log()->error("Could not check for updates during startup: {}", e.what());
    continue_startup();
    return;
  }
  if (!info) {
    continue_startup();
    return;
  }
  available_update_dialog(info->version, nlohmann::ordered_json(), *info, next_screen_);
}

void StartupUpdate::continue_startup() {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(next_screen_));
  tessal::utils::publish("change-game-object", kwargs);
}

void shutdown_startup_check() {
  // Raised before the join so that a transfer in progress gives up soon, and lowered only once the
  // worker is gone.
  set_transfers_aborted(true);
  executor().stop();
  set_transfers_aborted(false);
}

}  // namespace game_client::update
