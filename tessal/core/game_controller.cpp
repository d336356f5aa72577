/*
 * Runs the frame loop that polls events, drains queued and scheduled work, updates the current
 * scene and presents the display. A scene switch arrives over the topic bus or by a direct call,
 * moves to the loop's thread if it began elsewhere, and parks the old scene until the frame ends.
 * Free functions reach the controller through one guarded global, which the constructor sets last
 * and the destructor clears first. Subscription records have a mutex of their own that is not held
 * during bus calls, so the two locks do not nest here.
 */
#include "tessal/core/game_controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <spdlog/spdlog.h>

#include "tessal/core/window.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::core {

namespace {

// Guards only the provider variable; main_loop copies it under the lock and calls the copy after
// releasing it, so a provider may itself register another.
std::mutex g_sound_mutex;
std::function<SoundStep()> g_sound_provider;

// The living controller; guarded so that workers can post to it while it is
// being replaced or destroyed.
std::mutex g_living_mutex;
GameController* g_living = nullptr;
std::thread::id g_living_thread;

constexpr const char* kChangeTopic = "change-game-object";

const std::shared_ptr<spdlog::logger>& game_controller_log() {
  static const auto instance = tessal_core::log::get("tessal.core.game");
  return instance;
}

}  // namespace

// The lock covers the lookup only. The returned pointer is good for as long as the controller
// lives, so callers should fetch it anew rather than store it.
FrameScheduler* living_frame_scheduler() {
  std::lock_guard lock(g_living_mutex);
  return g_living != nullptr ? &g_living->scheduler() : nullptr;
}

// Posting happens with the lock held: the destructor needs the same lock before it tears anything
// down, so the controller cannot vanish between the null test and the post.
bool post_to_main_thread(std::function<void()> task) {
  std::lock_guard lock(g_living_mutex);
  if (g_living == nullptr) return false;
  g_living->post(std::move(task));
  return true;
}

bool on_living_main_thread() {
  std::lock_guard lock(g_living_mutex);
  return g_living != nullptr && g_living_thread == std::this_thread::get_id();
}

bool hand_back_input(const EventBatch& events) {
  GameController* living = nullptr;
  {
    std::lock_guard lock(g_living_mutex);
    // Events go into a plain vector without a lock, so a call from another thread is turned down
    // just like one with no controller; in both cases the caller still holds the events.
    if (g_living == nullptr || g_living_thread != std::this_thread::get_id()) return false;
    living = g_living;
  }
  living->hand_back(events);
  return true;
}

void set_sound_step_provider(std::function<SoundStep()> provider) {
  std::lock_guard lock(g_sound_mutex);
  g_sound_provider = std::move(provider);
}

// The window must exist before the bridge asks for its native handle. The first scene is stored
// directly, since there is no earlier one to clean up or retire. Publishing the global comes last,
// so another thread cannot post to a half-built controller.
GameController::GameController(std::string game_name, std::shared_ptr<GameObject> game_object, int fps_,
                               platform::EventBackend* event_backend, GameControllerServices services)
    : main_thread_(std::this_thread::get_id()),
      time_(services.clock != nullptr ? *services.clock : tessal_core::system_clock()),
      bus_(services.bus != nullptr ? *services.bus : utils::topics()),
      clock_(time_),
      scheduler_(time_) {
  // The window opens hidden and is shown only once the bridge is attached to it.
  main_window(game_name, kDefaultWindowWidth, kDefaultWindowHeight, true);
  accessibility_ = std::make_unique<AccessibilityBridge>(game_name, core::native_window_handle(),
                                                         services.accessibility_adapter);
  show_window();
  current_ = std::move(game_object);
  fps.store(fps_);
  event_backend_ = event_backend != nullptr ? event_backend : &core::event_backend();
  subscribe(kChangeTopic, [this](const utils::Kwargs& kwargs) { handle_change_game_object(kwargs); });
  std::lock_guard lock(g_living_mutex);
  g_living = this;
  g_living_thread = main_thread_;
}

GameController::~GameController() {
  {
    std::lock_guard lock(g_living_mutex);
    // A newer controller may already have taken the global over; only the one it points to may
    // clear it.
    if (g_living == this) g_living = nullptr;
  }
  // The scenes go before the scheduler and the queue they may have entries in.
  retired_.clear();
  current_.reset();
  std::vector<std::pair<OwnerKey, std::vector<TopicSubscription>>> taken;
  {
    std::lock_guard lock(subscriptions_mutex_);
    // Swapping the records out lets the bus calls below run without the mutex.
    taken.swap(subscriptions_);
  }
  for (const auto& [owner, subs] : taken) {
    for (const TopicSubscription& s : subs) bus_.unsubscribe(s.id);
  }
}

HookId GameController::add_update_hook(UpdateHook hook) {
  // Both hook lists draw ids from this counter, so an event hook's id passed to remove_update_hook
  // matches nothing instead of removing a stranger.
  HookId id = next_hook_id_++;
  // The callable sits behind a shared pointer, so the copy of the list that a frame walks keeps it
  // alive even when the hook removes itself while running.
  update_hooks_.push_back({id, std::make_shared<UpdateHook>(std::move(hook)), nullptr});
  return id;
}

void GameController::remove_update_hook(HookId id) {
  auto it =
      std::find_if(update_hooks_.begin(), update_hooks_.end(), [&](const Hook& h) { return h.id == id; });
  if (it != update_hooks_.end()) update_hooks_.erase(it);
}

HookId GameController::add_event_hook(EventHook hook) {
  HookId id = next_hook_id_++;
  event_hooks_.push_back({id, nullptr, std::make_shared<EventHook>(std::move(hook))});
  return id;
}

void GameController::remove_event_hook(HookId id) {
  auto it = std::find_if(event_hooks_.begin(), event_hooks_.end(), [&](const Hook& h) { return h.id == id; });
  if (it != event_hooks_.end()) event_hooks_.erase(it);
}

bool GameController::hook_present(const std::vector<Hook>& hooks, HookId id) {
  return std::any_of(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.id == id; });
}

void GameController::register_game_object(std::string name, FactoryFunction factory) {
  game_factories_[std::move(name)] = std::move(factory);
}

void GameController::handle_change_game_object(const utils::Kwargs& kwargs) {
  if (on_main_thread()) {
    switch_by_kwargs(kwargs);
    return;
  }
  // The loop may be using the current scene right now: switch between frames.
  // The publisher has returned by then, so a failing factory is logged and
  // the loop goes on with the old scene, as the publisher would on the main
  // thread.
  tasks_.post([this, kwargs] {
    try {
      switch_by_kwargs(kwargs);
    } catch (const std::exception& error) {
      game_controller_log()->error("Scene switch requested from another thread failed: {}", error.what());
    }
  });
}

void GameController::switch_by_kwargs(const utils::Kwargs& kwargs) {
  const utils::KwValue* name = kwargs.find("game_object_name");
  if (name != nullptr && name->is_json() && name->json().is_string()) {
    auto it = game_factories_.find(name->json().get<std::string>());
    if (it != game_factories_.end()) {
      // The factory runs before set_game_object is entered, so if it throws, the old scene has not
      // been cleaned up and stays current.
      set_game_object(it->second());
      return;
    }
  }
  // Also reached when a name was given but is not registered or is not a string; the object handle
  // then decides.
  if (auto object = kwargs.get_object<GameObject>("game_object")) set_game_object(std::move(object));
}

// Off the main thread the call queues itself; when the queue runs the task on the main thread, the
// second call takes the direct path. Passing the scene that is already current leaves it in both
// retired_ and current_, so clearing retired_ merely drops a reference.
void GameController::set_game_object(std::shared_ptr<GameObject> game_object) {
  if (!on_main_thread()) {
    tasks_.post(
        [this, game_object = std::move(game_object)]() mutable { set_game_object(std::move(game_object)); });
    return;
  }
  if (current_) {
    current_->cleanup();
    // Destroyed after the frame: it may be the scene whose callback got us here.
    retired_.push_back(current_);
  }
  current_ = std::move(game_object);
}

// The bus comes first, so a refused subscription throws before a record exists. `topic` is passed
// as a copy because the record still needs it.
utils::SubscriptionId GameController::subscribe(std::string topic, EventHandler handler, const void* owner) {
  utils::SubscriptionId id = bus_.subscribe(topic, std::move(handler));
  // The key is a variant, and a pointer never compares equal to an id. Without an owner the new id
  // becomes the key, which gives the subscription an entry to itself.
  OwnerKey key = owner != nullptr ? OwnerKey{owner} : OwnerKey{id};
  std::lock_guard lock(subscriptions_mutex_);
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const auto& e) { return e.first == key; });
  if (it == subscriptions_.end()) {
    subscriptions_.emplace_back(key, std::vector<TopicSubscription>{});
    it = std::prev(subscriptions_.end());
  }
  it->second.push_back({std::move(topic), id});
  return id;
}

// Searches every owner's list, as the id alone does not tell whose it is. An owner whose last
// subscription goes keeps its empty entry, so unsubscribe_all still returns true for it.
bool GameController::unsubscribe(utils::SubscriptionId id) {
  bus_.unsubscribe(id);
  std::lock_guard lock(subscriptions_mutex_);
  for (auto& [owner, subs] : subscriptions_) {
    auto it = std::find_if(subs.begin(), subs.end(), [&](const TopicSubscription& s) { return s.id == id; });
    if (it != subs.end()) subs.erase(it);
  }
  return true;
}

bool GameController::unsubscribe_all(const void* owner) {
  std::vector<TopicSubscription> taken;
  {
    std::lock_guard lock(subscriptions_mutex_);
    OwnerKey key{owner};
    auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                           [&](const auto& e) { return e.first == key; });
    // subscribe() replaces a null owner with an id key, so null cannot name an entry.
    if (owner == nullptr || it == subscriptions_.end()) return false;
    taken = std::move(it->second);
    subscriptions_.erase(it);
  }
  for (const TopicSubscription& s : taken) bus_.unsubscribe(s.id);
  return true;
}

GameObject& GameController::require_scene(const std::shared_ptr<GameObject>& scene) const {
  if (!scene) throw std::logic_error("GameController has no current game object");
  return *scene;
}

void GameController::hand_back(const EventBatch& events) {
  handed_back_.insert(handed_back_.end(), events.begin(), events.end());
}

// Hooks run over a copy of the list and are checked against the live one before each call. If A
// and B are registered and A removes B, the copy still holds B but the check skips it; a hook that
// A adds is absent from the copy and waits for the next frame.
void GameController::process_events() {
  EventBatch batch = event_backend_->poll_events();
  std::vector<Hook> hooks = event_hooks_;
  for (const Hook& h : hooks) {
    if (hook_present(event_hooks_, h.id)) (*h.event)(batch);
  }
  for (const platform::Event& e : batch) {
    if (e.type() == platform::EventType::QUIT) {
      running.store(false);
      return;
    }
  }
  if (!handed_back_.empty()) {
    // Older than this frame's events (the hooks saw them in their own frame).
    EventBatch held = std::move(handed_back_);
    // Emptied before delivery, so events handed back by the scene below collect for the next
    // frame. With [a, b] held and [c] polled, the scene receives [a, b, c].
    handed_back_.clear();
    held.insert(held.end(), batch.begin(), batch.end());
    batch = std::move(held);
  }
  // The local pointer keeps the scene alive through its own handler, whatever that handler does to
  // current_.
  std::shared_ptr<GameObject> scene = current_;
  if (require_scene(scene).running) scene->handle_events(batch);
}

// The focused child replaces the scene as candidate before `running` is tested, so the child's
// flag decides and not the holder's. The result is a borrowed pointer, which is why run_frame asks
// for it again after each stage that may change scene or focus.
AccessibleTextControl* GameController::accessibility_input() const {
  if (!current_) return nullptr;
  GameObject* candidate = current_.get();
  if (auto* holder = dynamic_cast<FocusHolder*>(candidate)) {
    if (GameObject* focused = holder->object_with_focus()) candidate = focused;
  }
  if (!candidate->running) return nullptr;
  return dynamic_cast<AccessibleTextControl*>(candidate);
}

void GameController::main_loop() {
  SoundStep sound;
  std::function<SoundStep()> provider;
  {
    std::lock_guard lock(g_sound_mutex);
    provider = g_sound_provider;
  }
  if (provider) {
    try {
      sound = provider();
    } catch (const std::runtime_error&) {
      sound = nullptr;  // no sound manager: the loop runs without a sound step
    }
  }
  while (running.load()) run_frame(sound);
}

void GameController::run_frame(const SoundStep& sound) {
  process_events();
  // Queued scene switches take effect here, after this frame's events went to the old scene and
  // before the update, which then goes to the new one.
  tasks_.drain();
  scheduler_.run_due();
  if (accessibility_) {
    accessibility_->set_input(accessibility_input());
    accessibility_->apply_pending_actions();
  }
  {
    std::shared_ptr<GameObject> scene = current_;
    if (require_scene(scene).running) scene->update();
  }
  if (accessibility_) {
    accessibility_->set_input(accessibility_input());
    accessibility_->update();
  }
  std::vector<Hook> hooks = update_hooks_;
  for (const Hook& h : hooks) {
    if (hook_present(update_hooks_, h.id)) (*h.update)();
  }
  flip_display();
  if (sound) sound();
  clock_.tick(fps.load());
  if (debug) set_caption(fmt::format("FPS: {:.2f}", clock_.get_fps()));
  // Last, when no callback of a replaced scene is on the stack any more. If a step throws, the
  // retired scenes stay until a later frame or the destructor clears them.
  retired_.clear();
}

// The controller's own "change-game-object" listener is among the tracked subscriptions, so
// published switches no longer arrive afterwards, while direct set_game_object calls still work.
void GameController::cleanup() {
  if (current_) current_->cleanup();
  std::vector<std::pair<OwnerKey, std::vector<TopicSubscription>>> taken;
  {
    std::lock_guard lock(subscriptions_mutex_);
    taken = subscriptions_;
  }
  for (const auto& [owner, subs] : taken) {
    for (const TopicSubscription& s : subs) bus_.unsubscribe(s.id);
  }
  {
    std::lock_guard lock(subscriptions_mutex_);
    subscriptions_.clear();
  }
  // Called from inside a hook, this also ends the pass, because the remaining hooks are no longer
  // found in the live list.
  update_hooks_.clear();
  event_hooks_.clear();
}

}  // namespace tessal::core
