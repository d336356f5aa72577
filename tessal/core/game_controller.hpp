// GameController: the engine's single main loop and its current scene.
//
// One frame, in this order:
//   1. poll the event backend once; every event hook sees the whole batch
//      (in order of addition); at a QUIT event the loop is told to stop after
//      this frame and the scene gets no events; otherwise the running scene's
//      handle_events gets the batch;
//   2. run the main-thread task queue and the due scheduler entries (work that
//      other threads or earlier frames handed to the main thread);
//   3. tell the accessibility bridge which text control has the focus and
//      apply the actions assistive technology queued for it;
//   4. update the scene while it is running;
//   5. tell the bridge the focused control again and let it publish;
//   6. run the update hooks in order of addition;
//   7. present the display (nothing, audio-only), run the sound step;
//   8. wait for the next frame at `fps`; in debug mode write "FPS: nn.nn" into
//      the caption;
//   9. destroy the scenes that were replaced during the frame.
// Every step reads the current scene anew, so a switch made during a frame
// applies to the rest of it.
//
// Scenes are registered by name with a factory and switched by publishing
// "change-game-object" with `game_object_name` (or a ready `game_object`): the
// new scene is built, the old one cleaned up (its subscriptions undone), then
// the new one becomes current. A publication on the main thread switches at
// once; one on any other thread is handed to the main-thread queue and takes
// effect at the next frame, so a scene the loop is using is never cleaned up
// under it. A replaced scene is destroyed after the frame, never inside its own
// callback.
//
// The living controller (the most recently constructed one that still
// exists) lends its main-thread services to code that has no reference to it:
// its frame scheduler is where the widgets wait out their select pause
// (living_frame_scheduler), hand_back_input() queues events for its next
// frame, and post_to_main_thread() runs work on its thread (the platform's
// thread, where SDL must be called).
//
// A switch posted from another thread whose factory fails is logged and the
// loop goes on: its publisher has long returned and cannot be told.
//
// Everything but post(), the scheduler, `running` and the topic listener
// belongs to the main thread (the thread that constructed the controller).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "tessal/core/accessibility.hpp"
#include "tessal/core/game.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/platform/backend.hpp"
#include "tessal/platform/clock.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::core {

using FactoryFunction = std::function<std::shared_ptr<GameObject>()>;
using UpdateHook = std::function<void()>;
using EventHook = std::function<void(const EventBatch&)>;
using HookId = std::uint64_t;

// The per-frame sound update. The sound layer registers a provider that hands
// out its manager's update; the loop asks for it once before its first frame
// and runs without a sound step when none is registered or the provider throws
// std::runtime_error.
using SoundStep = std::function<void()>;
void set_sound_step_provider(std::function<SoundStep()> provider);

// The scheduler of the living controller, or null when none is alive.
FrameScheduler* living_frame_scheduler();
// Posts `task` to the living controller's main-thread queue; false (and the
// task dropped) when none is alive. Any thread.
bool post_to_main_thread(std::function<void()> task);
// True on the living controller's main thread. Any thread.
bool on_living_main_thread();

// A scene that forwards focus to a child (a menu's text field, a dialog). The
// focused object is offered to the accessibility bridge instead of the scene.
class FocusHolder {
 public:
  virtual ~FocusHolder() = default;
  // nullptr when nothing inside has the focus.
  virtual GameObject* object_with_focus() const = 0;
};

// What a controller needs besides its arguments; tests replace them.
struct GameControllerServices {
  tessal_core::Clock* clock = nullptr;  // the system clock when null
  utils::TopicBus* bus = nullptr;       // the process-wide bus when null
  // Attaches the OS accessibility-tree adapter; none exists on Linux.
  AccessibilityAdapterFactory accessibility_adapter;
};

class GameController {
 public:
  static constexpr int kDefaultFps = 60;

  // Opens the window (hidden), attaches the accessibility bridge, shows the
  // window, and subscribes to "change-game-object". `event_backend` (not owned,
  // must outlive the controller) defaults to the window manager's.
  explicit GameController(std::string game_name, std::shared_ptr<GameObject> game_object = nullptr,
                          int fps = kDefaultFps, platform::EventBackend* event_backend = nullptr,
                          GameControllerServices services = {});
  // Undoes the subscriptions still tracked, so the bus never calls a
  // destroyed controller. Does not clean the current scene up.
  ~GameController();
  GameController(const GameController&) = delete;
  GameController& operator=(const GameController&) = delete;

  // Hooks run once per frame in order of addition; adding one function twice
  // runs it twice. Removing an unknown id does nothing. A hook removed during
  // a pass does not run later in that pass; one added during a pass runs from
  // the next frame on.
  HookId add_update_hook(UpdateHook hook);
  void remove_update_hook(HookId id);
  HookId add_event_hook(EventHook hook);
  void remove_event_hook(HookId id);

  // A later registration under the same name replaces the earlier one.
  void register_game_object(std::string name, FactoryFunction factory);
  // The "change-game-object" listener: a registered `game_object_name` wins;
  // else a `game_object` handle; else nothing (no log). Off the main thread the
  // switch is posted to the main-thread queue.
  void handle_change_game_object(const utils::Kwargs& kwargs);
  // Cleans the current scene up (also when it is `game_object`) and makes
  // `game_object` current. Called off the main thread, the switch is posted to
  // the main-thread queue like a published one.
  void set_game_object(std::shared_ptr<GameObject> game_object);
  const std::shared_ptr<GameObject>& current_game_object() const { return current_; }

  void toggle_debug() { debug = !debug; }

  // Tracked subscriptions, undone per owner or all at once by cleanup().
  // Without an owner each subscription is an owner of its own.
  utils::SubscriptionId subscribe(std::string topic, EventHandler handler, const void* owner = nullptr);
  // Undoes the subscription on the bus and forgets its record; always true.
  bool unsubscribe(utils::SubscriptionId id);
  // False (and nothing asked of the bus) when `owner` has no entry.
  bool unsubscribe_all(const void* owner);

  // The event step of one frame (poll, hooks, quit, scene).
  void process_events();
  // The control to expose to the bridge: the scene's focused object (or the
  // scene) when it is running and is an accessible text control.
  AccessibleTextControl* accessibility_input() const;

  // Runs frames on the calling thread until `running` is false. Errors from
  // any step end it mid-frame; it never calls cleanup().
  void main_loop();

  // Cleans the current scene up, undoes every tracked subscription and drops
  // both hook lists. The registry, the scene and the window stay.
  void cleanup();

  // Main-thread work from any thread: run at the next frame.
  void post(std::function<void()> task) { tasks_.post(std::move(task)); }
  // Tasks posted and not yet run. Any thread.
  std::size_t pending_tasks() const { return tasks_.size(); }
  // Main thread. Events delivered to the current scene at the next frame,
  // ahead of that frame's batch (see hand_back_input).
  void hand_back(const EventBatch& events);
  FrameScheduler& scheduler() { return scheduler_; }

  platform::EventBackend& event_backend() { return *event_backend_; }
  AccessibilityBridge* accessibility() { return accessibility_.get(); }
  platform::FrameClock& clock() { return clock_; }

  // The loop goes on while true; a QUIT event sets it false; callers (on any
  // thread) may set it too.
  std::atomic<bool> running{true};
  // Target frames per second, read at every frame's tick.
  std::atomic<int> fps{kDefaultFps};
  bool debug = false;

 private:
  using OwnerKey = std::variant<const void*, utils::SubscriptionId>;
  struct Hook {
    HookId id;
    std::shared_ptr<UpdateHook> update;
    std::shared_ptr<EventHook> event;
  };

  void run_frame(const SoundStep& sound);
  void switch_by_kwargs(const utils::Kwargs& kwargs);
  GameObject& require_scene(const std::shared_ptr<GameObject>& scene) const;
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  static bool hook_present(const std::vector<Hook>& hooks, HookId id);

  std::thread::id main_thread_;
  tessal_core::Clock& time_;
  utils::TopicBus& bus_;
  std::unique_ptr<AccessibilityBridge> accessibility_;
  platform::FrameClock clock_;
  std::shared_ptr<GameObject> current_;
  platform::EventBackend* event_backend_;
  HookId next_hook_id_ = 1;
  std::vector<Hook> update_hooks_;
  std::vector<Hook> event_hooks_;
  mutable std::mutex subscriptions_mutex_;
  std::vector<std::pair<OwnerKey, std::vector<TopicSubscription>>> subscriptions_;
  std::map<std::string, FactoryFunction> game_factories_;
  MainThreadQueue tasks_;
  FrameScheduler scheduler_;
  // Scenes replaced during the current frame; destroyed after it.
  std::vector<std::shared_ptr<GameObject>> retired_;
  // Events handed back during a frame; they open the next frame's batch.
  EventBatch handed_back_;
};

}  // namespace tessal::core
