/*
 * Loads encrypted sound packs into the sound manager, either on the calling thread or on one
 * background worker, and runs the loading scene between two screens. begin_loading stores the
 * files and the next screen, then publishes a change to ResourceLoading. That scene's constructor
 * takes the stored request and queues a job; its update polls the job and publishes the next
 * screen. Direct and background loads share one mutex, so packs are loaded one at a time.
 */
#include "game_client/resources.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/pack_format.hpp"
#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::resources {

namespace {

auto resources_log() { return tessal_core::log::get("resources"); }

std::mutex g_load_mutex;  // serialises every load_resources call

// Main thread only.
bool g_loading_transition = false;
// The files to load and the screen to show afterwards, set by begin_loading and consumed by the
// ResourceLoading constructor.
std::optional<std::pair<std::vector<std::string>, std::string>> g_pending;

// The one worker that runs queued jobs in order.
class Loader {
 public:
  // Destroying a std::thread that is still joinable would terminate the process.
  ~Loader() { stop(); }

  Job submit(std::function<void()> work) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<void>>();
    Job job = promise->get_future().share();
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) {
        // Needed after an earlier stop(): with the flag still set, the new thread would end as
        // soon as its queue ran empty, and later jobs would find no worker.
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
      }
      queue_.push_back([work = std::move(work), promise] {
        try {
          work();
          promise->set_value();
        } catch (...) {
          // The error travels to whoever reads the future, and the worker goes on to the next job.
          promise->set_exception(std::current_exception());
        }
      });
    }
    wake_.notify_one();
    return job;
  }

  // Waits for the jobs already queued as well as the running one, since run() returns only on an
  // empty queue. A later submit() starts a new thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void run() {
    // Exactly 15 characters, the longest thread name Linux accepts.
    pthread_setname_np(pthread_self(), "resource-loader");
    while (true) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so submit() does not wait for a pack to load.
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

Loader& loader() {
  static Loader instance;
  return instance;
}

}  // namespace

// Accepts a plain file name such as "common.zip.enc". Separators and a leading dot are refused, so
// the name cannot lead out of the resources folder, and the bare suffix is refused too. The
// unsigned cast keeps UTF-8 bytes from counting as control characters.
bool is_valid_pack_name(const std::string& name) {
  constexpr std::string_view kSuffix = ".zip.enc";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  if (name.find_first_of("/\\") != std::string::npos || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void load_resources(const std::string& name) {
  if (!application::load_encrypted) return;
  // Held for the whole load: a second caller asking for the same pack waits, then finds it loaded.
  std::lock_guard lock(g_load_mutex);
  sound::GameSoundManager& manager = sound::get_sound_manager();
  // Loaded into this manager already: one lookup. (A manager set up afresh,
  // as each test of a process does, has none of its predecessor's sounds.)
  const auto done = manager.loaded_packs();
  if (std::find(done.begin(), done.end(), name) != done.end()) return;
  if (!is_valid_pack_name(name)) throw packs::PackError("not a pack name: " + name);
  // How long each pack takes is what the loading screen's wait is made of.
  const auto started = std::chrono::steady_clock::now();
  const packs::Bytes archive = packs::decrypt(paths::resources_path() / name, packs::get_key());
  const std::size_t sounds = packs::for_each_sound(archive, [&](const std::string& key, auto bytes) {
    // A sound the engine cannot read does not stop the pack.
    if (!manager.load_sound_from_memory(key, bytes))
      resources_log()->warn("Could not load sound {} of {}", key, name);
  });
  // Noted only after the whole archive has been read. If something throws earlier, the next call
  // tries the pack again.
  manager.note_pack_loaded(name);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  resources_log()->info("Loaded {} sounds from {} in {} ms", sounds, name, took.count());
}

std::vector<std::string> resources_loaded() {
  std::lock_guard lock(g_load_mutex);
  return sound::is_set_up() ? sound::get_sound_manager().loaded_packs() : std::vector<std::string>{};
}

// Loads in the given order. The first pack that throws ends the job, and the ones after it are not
// tried.
Job load_in_background(std::vector<std::string> files) {
  return loader().submit([files = std::move(files)] {
    for (const std::string& name : files) load_resources(name);
  });
}

bool loading_transition() { return g_loading_transition; }

void begin_loading(std::vector<std::string> files, std::string next_screen) {
  // Stored before the scene change is published, because the ResourceLoading constructor throws
  // without it.
  g_pending.emplace(std::move(files), std::move(next_screen));
  g_loading_transition = true;
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json("ResourceLoading"));
  tessal::utils::publish("change-game-object", kwargs);
}

// Drops a request no scene has taken yet. A job already queued still runs to its end.
void cancel_loading() {
  g_pending.reset();
  g_loading_transition = false;
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json("MainMenu"));
  tessal::utils::publish("change-game-object", kwargs);
}

void shutdown() { loader().stop(); }

ResourceLoading::ResourceLoading() {
  if (!g_pending) throw std::logic_error("ResourceLoading needs a pending transition: use begin_loading");
  auto [files, next] = std::move(*g_pending);
  g_pending.reset();
  next_screen_ = std::move(next);
  future_ = load_in_background(std::move(files));
  tessal::core::output::speak(tessal::core::i18n::_("Loading resources, please wait..."));
}

void ResourceLoading::update() {
  // A zero wait only polls, so the frame loop keeps running while packs load.
  if (future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // Cleared before the result is read, so a failed load also ends the transition.
  g_loading_transition = false;
  try {
    future_.get();
  } catch (const std::exception& e) {
    resources_log()->error("Resource loading failed\n{}", e.what());
    tessal::core::output::speak(tessal::core::i18n::_("Resources could not be loaded."));
    throw;
  }
  running = false;
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(next_screen_));
  tessal::utils::publish("change-game-object", kwargs);
  // The session sees the loading end and replays the messages it held
  // (client.cpp's update, an update hook after this scene's update).
}

}  // namespace game_client::resources
