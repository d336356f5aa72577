// A disk whose flushes wait until the test lets them go, as a busy disk's
// can take seconds. Only flushes on other threads are held: one on the
// thread that installed it (the test's, the frame loop's) is noted and done
// at once, so that a test catching it fails instead of hanging. And a full
// disk, on which every flush fails at once.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "game_client/configuration/durable_file.hpp"

namespace held_flushes {

class HeldFlushes {
 public:
  HeldFlushes() {
    configuration_hook([state = state_](int fd) { return state->flush(fd); });
  }
  ~HeldFlushes() {
    configuration_hook(nullptr);
    release_all();
  }
  HeldFlushes(const HeldFlushes&) = delete;
  HeldFlushes& operator=(const HeldFlushes&) = delete;

  // Flushes waiting now.
  std::size_t waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
  }
  // Lets the flush that began last go.
  void release_newest() {
    std::lock_guard lock(state_->mutex);
    if (state_->waiting.empty()) return;
    state_->released.insert(*state_->waiting.rbegin());
    state_->wake.notify_all();
  }
  // Lets every flush go, now and later.
  void release_all() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->wake.notify_all();
  }
  // Makes every flush from now on fail (EIO) once let go.
  void fail_from_now() {
    std::lock_guard lock(state_->mutex);
    state_->failing = true;
  }
  bool flushed_on_installing_thread() const {
    std::lock_guard lock(state_->mutex);
    return state_->on_installing_thread;
  }

 private:
  struct State {
    const std::thread::id installer = std::this_thread::get_id();
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::set<int> waiting;  // by the order they began in
    std::set<int> released;
    int next = 0;
    bool open = false;
    bool failing = false;
    bool on_installing_thread = false;

    int flush(int fd) {
      std::unique_lock lock(mutex);
      if (std::this_thread::get_id() == installer) {
        on_installing_thread = true;
        return ::fsync(fd);
      }
      const int number = next++;
      const bool fail = failing;
      waiting.insert(number);
      wake.wait(lock, [&] { return open || released.count(number) > 0; });
      waiting.erase(number);
      if (fail) {
        errno = EIO;
        return -1;
      }
      return ::fsync(fd);
    }
  };
  static void configuration_hook(std::function<int(int)> hook) {
    game_client::configuration::set_flush_for_testing(std::move(hook));
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// While it lives, every durable write fails as on a full disk (ENOSPC).
class FullDisk {
 public:
  FullDisk() {
    game_client::configuration::set_flush_for_testing([](int) {
      errno = ENOSPC;
      return -1;
    });
  }
  ~FullDisk() { game_client::configuration::set_flush_for_testing(nullptr); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace held_flushes
