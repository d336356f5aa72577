#include "tessal/utils/threading_utils.hpp"

#include <cxxabi.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/sliced_wait.hpp"

namespace tessal::utils {
namespace {

constexpr const char* kLoggerName = "tessal.utils.threading";

// A clock other than the real one (a test's FakeClock) is advanced by another
// thread without telling the waiting timer, so the wait re-reads such a clock
// at this real-time period. Short enough that a test sees the call promptly,
// long enough to cost nothing measurable.
constexpr double kForeignClockPollSeconds = 0.002;

// "std::runtime_error" rather than the mangled "St13runtime_error".
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  return name;
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return type_name(typeid(e)) + ": " + e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string next_thread_name() {
  static std::atomic<unsigned> counter{0};
  return "Thread-" + std::to_string(++counter);
}

}  // namespace

// ---- ThreadHandle

bool ThreadHandle::is_alive() const {
  std::lock_guard lock(mutex_);
  return id_ != std::thread::id{} && !finished_;
}

void ThreadHandle::join() const {
  std::unique_lock lock(mutex_);
  if (id_ == std::this_thread::get_id()) throw std::runtime_error("cannot join current thread");
  done_cv_.wait(lock, [&] { return finished_; });
}

bool ThreadHandle::join_for(double seconds) const {
  std::unique_lock lock(mutex_);
  if (id_ == std::this_thread::get_id()) throw std::runtime_error("cannot join current thread");
  // In slices: a huge or infinite wait handed over whole would end at once.
  return tessal_core::wait_for_sliced(done_cv_, lock, seconds, [&] { return finished_; });
}

void ThreadHandle::set_thread_id(std::thread::id id) {
  std::lock_guard lock(mutex_);
  id_ = id;
}

void ThreadHandle::mark_finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_cv_.notify_all();
}

// ---- ThreadRegistry

ThreadRegistry::ThreadRegistry() {
  // Make sure the logger registry outlives this one: worker threads log
  // until shutdown() has joined them.
  tessal_core::log::get(kLoggerName);
}

ThreadRegistry::~ThreadRegistry() { shutdown(); }

std::shared_ptr<ThreadHandle> ThreadRegistry::spawn(std::string name, std::function<void()> body,
                                                    std::function<void()> request_stop, bool daemon) {
  auto handle = std::make_shared<ThreadHandle>(std::move(name), daemon);
  std::lock_guard lock(mutex_);
  reap_finished_locked();
  std::thread thread([handle, body = std::move(body)]() mutable {
    {
      // Whatever the body holds is released before anyone waiting on the
      // handle is woken.
      auto run = std::move(body);
      run();
    }
    handle->mark_finished();
  });
  // The handle learns its thread before spawn returns, so is_alive() is true
  // at once and join() can tell the thread itself apart.
  handle->set_thread_id(thread.get_id());
  entries_.push_back(Entry{std::move(thread), handle, daemon ? std::move(request_stop) : nullptr});
  return handle;
}

void ThreadRegistry::reap_finished_locked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool finished;
    {
      std::lock_guard l(it->handle->mutex_);
      finished = it->handle->finished_;
    }
    if (finished) {
      it->thread.join();  // the body has returned: this is immediate
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void ThreadRegistry::shutdown() {
  const auto self = std::this_thread::get_id();
  for (;;) {
    std::list<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      // Leave the calling thread's own entry in place: it cannot join itself.
      for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->thread.get_id() != self) taken.splice(taken.end(), entries_, it);
        it = next;
      }
    }
    if (taken.empty()) return;
    for (Entry& e : taken) {
      if (e.request_stop) e.request_stop();
    }
    for (Entry& e : taken) e.thread.join();
  }
}

std::size_t ThreadRegistry::live_count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Entry& e : entries_) n += e.handle->is_alive() ? 1 : 0;
  return n;
}

ThreadRegistry& thread_registry() {
  static ThreadRegistry registry;
  return registry;
}

// ---- RepeatingTimer

struct RepeatingTimer::Shared {
  double interval;
  std::function<void()> function;
  std::string name;
  tessal_core::Clock* clock;
  std::shared_ptr<spdlog::logger> logger = tessal_core::log::get(kLoggerName);

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool finished = false;
  bool started = false;
  std::optional<double> next_call_at;

  // Waits until `deadline` on the clock or until cancelled; true when
  // cancelled. Holds `lock` on entry and exit.
  bool wait_until(std::unique_lock<std::mutex>& lock, double deadline) {
    // In slices (a huge or infinite interval handed over whole would wrap to
    // a deadline in the past and spin a core, holding the mutex that cancel()
    // needs); short ones on a foreign clock, which is advanced unseen.
    const bool real_time = clock == &tessal_core::system_clock();
    const double max_slice = real_time ? tessal_core::kMaxWaitSliceSeconds : kForeignClockPollSeconds;
    tessal_core::wait_in_slices(*clock, deadline, max_slice, [&](double slice) {
      if (!finished) wake.wait_for(lock, std::chrono::duration<double>(slice));
      return finished;
    });
    return finished;
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!next_call_at) next_call_at = clock->monotonic() + interval;
      if (wait_until(lock, *next_call_at)) break;
      next_call_at.reset();
      lock.unlock();
      try {
        function();
      } catch (...) {
        logger->error("Execution failed. Function: {}: {}", name, describe(std::current_exception()));
      }
      lock.lock();
    }
    next_call_at.reset();
  }
};

RepeatingTimer::RepeatingTimer(double interval, std::function<void()> function, TimerOptions options)
    : shared_(std::make_shared<Shared>()),
      registry_(options.registry ? options.registry : &thread_registry()),
      daemon_(options.daemon) {
  if (!function) throw std::invalid_argument("RepeatingTimer needs a function");
  if (std::isnan(interval)) throw std::invalid_argument("interval must be a number");
  shared_->interval = interval;
  shared_->function = std::move(function);
  shared_->name = std::move(options.name);
  shared_->clock = options.clock ? options.clock : &tessal_core::system_clock();
}

RepeatingTimer::~RepeatingTimer() {
  cancel();
  if (handle_) {
    try {
      handle_->join();
    } catch (const std::runtime_error&) {
      // Destroyed by its own function: the registry joins the thread later.
    }
  }
}

void RepeatingTimer::start() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started) throw std::runtime_error("threads can only be started once");
    shared_->started = true;
    // The first call is due one interval after start(), measured here so
    // the schedule does not depend on how soon the thread gets going.
    if (!shared_->finished) shared_->next_call_at = shared_->clock->monotonic() + shared_->interval;
  }
  std::shared_ptr<Shared> shared = shared_;
  handle_ = registry_->spawn(
      next_thread_name(), [shared] { shared->run(); },
      [shared] {
        {
          std::lock_guard lock(shared->mutex);
          shared->finished = true;
        }
        shared->wake.notify_all();
      },
      daemon_);
}

void RepeatingTimer::cancel() {
  shared_->logger->debug("Stopping repeater for {}", shared_->name);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->finished = true;
  }
  shared_->wake.notify_all();
}

double RepeatingTimer::interval() const { return shared_->interval; }
bool RepeatingTimer::daemon() const { return daemon_; }

bool RepeatingTimer::finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

bool RepeatingTimer::is_alive() const { return handle_ && handle_->is_alive(); }

void RepeatingTimer::join() const {
  if (handle_) handle_->join();
}

std::optional<double> RepeatingTimer::next_call_at() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->next_call_at;
}

// ---- call_threaded, delay

std::shared_ptr<ThreadHandle> call_threaded_on(ThreadRegistry& registry, std::function<void()> func) {
  if (!func) throw std::invalid_argument("call_threaded needs a function");
  std::string name = next_thread_name();
  auto logger = tessal_core::log::get(kLoggerName);
  return registry.spawn(
      name,
      [func = std::move(func), name, logger] {
        try {
          func();
        } catch (...) {
          logger->error("Exception in thread {}: {}", name, describe(std::current_exception()));
        }
      },
      nullptr, /*daemon=*/true);
}

void delay(long long timems, tessal_core::Clock& clock) {
  if (timems < 0) throw std::invalid_argument("sleep length must be non-negative");
  clock.sleep_for(static_cast<double>(timems) / 1000.0);
}

}  // namespace tessal::utils
