/*
 * Runs a GameController frame by frame against a scripted window backend and a fake clock, with
 * scenes and hooks writing to one shared log so that order can be compared exactly. The tests pin
 * down a frame as poll, event hooks, scene events, posted tasks and scheduled calls, scene update,
 * update hooks, then the sound step. A test ends main_loop with a quit event or by clearing
 * `running` in a hook, and the frame under way still finishes. Scene switches go through the
 * "change-game-object" topic or set_game_object, and on the main thread they take effect at once.
 */
#include "tessal/core/game_controller.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessal/core/tests/support/controller_fixture.hpp"
#include "tessal/core/tests/support/fake_accessibility.hpp"

namespace tessal::core {
namespace {

using platform::Event;
using platform::EventBatch;
using platform::EventType;
using platform::Key;
using tessal_test::ControllerTest;
using ::testing::ElementsAre;

// The exact call list proves that nothing else touches the window during construction. The single
// listener is the controller's own, and it is what lets the later tests switch scenes by
// publishing alone.
TEST_F(ControllerTest, ConstructionOpensHiddenWindowThenShowsIt) {
  auto gc = make();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"create_window", "show_window"}));
  EXPECT_FALSE(backend->hidden);
  EXPECT_EQ(&gc->event_backend(), &backend->events());
  EXPECT_TRUE(gc->running);
  EXPECT_EQ(gc->fps, 60);
  EXPECT_EQ(bus.listener_count("change-game-object"), 1u);
}

TEST_F(ControllerTest, FrameRunsItsStepsInOrderAndAQuitEndsTheLoopAfterThatFrame) {
  auto main = scene("main");
  auto gc = make(main);
  auto& events = backend->scripted();
  events.add_batch({key(Key::A)});
  // The quit sits between two keys on purpose. The hooks get all three events, but the scene gets
  // none of this batch, not even the B that came before the quit. That is why the log has no
  // "main.events" in the second frame and `received` holds only the first batch. The scene update,
  // the update hooks and the sound step still run.
  events.add_batch({key(Key::B), quit(), key(Key::C)});
  std::vector<std::size_t> hook_batches;
  gc->add_event_hook([&](const EventBatch& b) {
    log.push_back("event_hook");
    hook_batches.push_back(b.size());
  });
  gc->add_update_hook([&] { log.push_back("update_hook"); });
  gc->add_update_hook([&] { log.push_back("update_hook2"); });
  set_sound_step_provider([&] { return SoundStep([&] { log.push_back("sound"); }); });

  gc->main_loop();
  EXPECT_EQ(events.polls, 2) << "no poll after the quit frame";
  EXPECT_THAT(log, ElementsAre("event_hook", "main.events(1)", "main.update", "update_hook", "update_hook2",
                               "sound", "event_hook", "main.update", "update_hook", "update_hook2", "sound"));
  EXPECT_THAT(hook_batches, ElementsAre(1, 3)) << "hooks see the whole batch, quit included";
  ASSERT_EQ(main->received.size(), 1u);
  EXPECT_FALSE(gc->running);
  // A stopped loop runs no frame until `running` is set again.
  gc->main_loop();
  EXPECT_EQ(events.polls, 2);
}

TEST_F(ControllerTest, EmptyBatchesStillReachHooksAndScene) {
  auto main = scene("main");
  auto gc = make(main);
  int frames = 0;
  // No batch is scripted, so each poll yields an empty one. Clearing `running` in the second
  // frame's hook gives exactly two rounds of events(0) and update.
  gc->add_update_hook([&] {
    if (++frames == 2) gc->running = false;
  });
  gc->main_loop();
  EXPECT_THAT(log, ElementsAre("main.events(0)", "main.update", "main.events(0)", "main.update"));
}

TEST_F(ControllerTest, SceneThatIsNotRunningGetsNeitherEventsNorUpdates) {
  auto main = scene("main");
  main->running = false;
  auto gc = make(main);
  backend->scripted().add_batch({key(Key::A)});
  // This hook still runs although the scene is paused, and it has to, as nothing else here ends
  // the loop.
  gc->add_update_hook([&] { gc->running = false; });
  gc->main_loop();
  EXPECT_TRUE(log.empty());
}

// The scene is needed only after the poll and the event hooks, so both have happened once when the
// error leaves main_loop.
TEST_F(ControllerTest, MissingSceneIsAnErrorAfterPollAndHooks) {
  auto gc = make();
  int hooks = 0;
  gc->add_event_hook([&](const EventBatch&) { ++hooks; });
  EXPECT_THROW(gc->main_loop(), std::logic_error);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(backend->scripted().polls, 1);
}

TEST_F(ControllerTest, SwitchingByNameBuildsFirstThenCleansUpThenSwitches) {
  auto first = scene("first");
  auto gc = make(first);
  int first_topic_calls = 0;
  first->subscribe("ping", [&](const utils::Kwargs&) { ++first_topic_calls; });
  // The factory logs before "first.cleanup" because the new scene is built while the old one is
  // still intact. A factory that throws therefore leaves the current scene in place.
  gc->register_game_object("second", [&] {
    log.push_back("factory");
    return scene("second");
  });
  // Published on the controller's own thread, so the switch is complete when publish returns and
  // can be checked without running a frame.
  bus.publish("change-game-object", {{"game_object_name", "second"}});
  EXPECT_THAT(log, ElementsAre("factory", "first.cleanup"));
  ASSERT_NE(gc->current_game_object(), first);
  bus.publish("ping");
  EXPECT_EQ(first_topic_calls, 0) << "the outgoing scene's subscriptions are gone";
  EXPECT_TRUE(first->running) << "running is left alone";

  // Unregistered name: nothing, unless a ready object comes with it.
  auto current = gc->current_game_object();
  bus.publish("change-game-object", {{"game_object_name", "nowhere"}});
  EXPECT_EQ(gc->current_game_object(), current);
  auto ready = scene("ready");
  bus.publish("change-game-object", {{"game_object_name", "nowhere"}, {"game_object", ready}});
  EXPECT_EQ(gc->current_game_object(), ready);

  // A registered name wins over an object; a later registration replaces.
  gc->register_game_object("second", [&] { return scene("second-v2"); });
  bus.publish("change-game-object", {{"game_object_name", "second"}, {"game_object", scene("ignored")}});
  gc->current_game_object()->update();
  EXPECT_EQ(log.back(), "second-v2.update");
}

TEST_F(ControllerTest, SettingTheCurrentSceneAgainCleansItUpAndKeepsIt) {
  auto main = scene("main");
  auto gc = make(main);
  int calls = 0;
  main->subscribe("ping", [&](const utils::Kwargs&) { ++calls; });
  // Setting the same object is no special case: its cleanup runs and its "ping" subscription goes,
  // though it stays current. A scene that is set again has to subscribe again.
  gc->set_game_object(main);
  EXPECT_EQ(gc->current_game_object(), main);
  EXPECT_THAT(log, ElementsAre("main.cleanup"));
  bus.publish("ping");
  EXPECT_EQ(calls, 0);
}

TEST_F(ControllerTest, SwitchDuringAFrameAppliesToTheRestOfItAndTheOldSceneLivesUntilItsEnd) {
  std::weak_ptr<GameObject> old_scene;
  std::unique_ptr<GameController> holder;
  {
    auto first = scene("first");
    old_scene = first;
    holder = make(first);
  }
  auto& gc = *holder;
  gc.register_game_object("next", [&] { return scene("next"); });
  // Event hooks run before the scene gets its events, so "next" receives both this frame's events
  // and its update, while "first" gets only its cleanup. The old scene has to outlive the frame
  // because code further up the call stack may still be using it.
  gc.add_event_hook([&](const EventBatch&) {
    bus.publish("change-game-object", {{"game_object_name", "next"}});
    EXPECT_FALSE(old_scene.expired()) << "not destroyed inside the frame";
  });
  gc.add_update_hook([&] { gc.running = false; });
  gc.main_loop();
  EXPECT_THAT(log, ElementsAre("first.cleanup", "next.events(0)", "next.update"));
  EXPECT_TRUE(old_scene.expired()) << "destroyed after the frame";
}

TEST_F(ControllerTest, HooksAddedTwiceRunTwiceAndRemoveTakesOne) {
  auto gc = make(scene("main"));
  int runs = 0;
  auto hook = [&] { ++runs; };
  HookId a = gc->add_update_hook(hook);
  gc->add_update_hook(hook);
  // Removing an id that was never given out does nothing and does not throw.
  gc->remove_update_hook(12345);
  gc->remove_event_hook(12345);
  int frames = 0;
  gc->add_update_hook([&] {
    // In frame 1 both copies run before this hook takes one away, and in frame 2 only the other is
    // left: 2 + 1 = 3 runs. Had the removal taken both copies, the count would be 2; had it taken
    // none, 4.
    if (++frames == 1) gc->remove_update_hook(a);
    if (frames == 2) gc->running = false;
  });
  gc->main_loop();
  EXPECT_EQ(runs, 3);
}

TEST_F(ControllerTest, SceneAddedUpdateHookRunsEveryFrame) {
  auto gc = make(scene("main"));
  int ticks = 0;
  struct Hooking : GameObject {
    Hooking(GameController& gc, int& ticks, utils::TopicBus& bus) : GameObject(bus) {
      // The hook is added while the scene is still being constructed, before it becomes current.
      // It captures the test's counter and not the scene, so it does not depend on how long the
      // scene lives.
      gc.add_update_hook([&ticks] { ++ticks; });
    }
  };
  gc->set_game_object(std::make_shared<Hooking>(*gc, ticks, bus));
  int frames = 0;
  gc->add_update_hook([&] {
    if (++frames == 5) gc->running = false;
  });
  gc->main_loop();
  EXPECT_EQ(ticks, 5);
}

TEST_F(ControllerTest, TrackedSubscriptionsByOwner) {
  auto gc = make(scene("main"));
  int owner_token = 0;
  int calls = 0;
  // The owner pointer is only a tag for grouping subscriptions, here the address of a local int.
  // The first "a" reaches the owner's listener and the lone one, giving 2. Once the owner's two
  // are removed, "a" reaches only the lone one and "b" nobody, giving 3.
  gc->subscribe(
      "a", [&](const utils::Kwargs&) { ++calls; }, &owner_token);
  gc->subscribe(
      "b", [&](const utils::Kwargs&) { ++calls; }, &owner_token);
  auto lone = gc->subscribe("a", [&](const utils::Kwargs&) { ++calls; });
  bus.publish("a");
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(gc->unsubscribe_all(&owner_token));
  // False means that the owner had nothing left to remove. The result of unsubscribe by id,
  // further down, carries no such information, as it is true for unknown ids as well.
  EXPECT_FALSE(gc->unsubscribe_all(&owner_token));
  bus.publish("a");
  bus.publish("b");
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(gc->unsubscribe(lone));
  EXPECT_TRUE(gc->unsubscribe(999999)) << "unknown ids are passed through and reported true";
  bus.publish("a");
  EXPECT_EQ(calls, 3);
}

TEST_F(ControllerTest, CleanupStopsSwitchingAndHooksButKeepsSceneAndRegistry) {
  auto main = scene("main");
  auto gc = make(main);
  gc->register_game_object("other", [&] { return scene("other"); });
  int hook_runs = 0;
  gc->add_update_hook([&] { ++hook_runs; });
  // Cleanup cleans the scene up but leaves it current, drops the controller's own listener, and
  // forgets the hooks added so far. The publish that follows therefore changes nothing.
  gc->cleanup();
  EXPECT_THAT(log, ElementsAre("main.cleanup"));
  bus.publish("change-game-object", {{"game_object_name", "other"}});
  EXPECT_EQ(gc->current_game_object(), main);
  EXPECT_EQ(bus.listener_count("change-game-object"), 0u);
  gc->running = false;
  gc->running = true;
  // Hooks can still be added after cleanup. This one ends the loop after one frame, in which the
  // earlier update hook would have raised hook_runs if it had survived.
  gc->add_event_hook([&](const EventBatch&) { gc->running = false; });
  gc->main_loop();
  EXPECT_EQ(hook_runs, 0);
}

TEST_F(ControllerTest, DestroyedControllerLeavesNoListenerBehind) {
  make(scene("main")).reset();
  EXPECT_EQ(bus.listener_count("change-game-object"), 0u);
  // A listener left on the bus would call into the destroyed controller here.
  EXPECT_NO_THROW(bus.publish("change-game-object", {{"game_object_name", "x"}}));
}

TEST_F(ControllerTest, DebugCaptionShowsTheRateWithTwoDecimals) {
  auto gc = make(scene("main"));
  gc->toggle_debug();
  std::vector<std::string> captions;
  int frames = 0;
  gc->add_update_hook([&] {
    if (++frames == 3) gc->running = false;
  });
  gc->main_loop();
  // The fake clock advances by exactly each frame's sleep: 1/60 s per frame.
  EXPECT_EQ(backend->title, "FPS: 60.00");
  gc->toggle_debug();
  EXPECT_FALSE(gc->debug);
}

// The first frame has no earlier one to measure from, so the rate has to read as zero instead of
// coming from a division by no elapsed time.
TEST_F(ControllerTest, FirstDebugFrameReadsZero) {
  auto gc = make(scene("main"));
  gc->debug = true;
  gc->add_update_hook([&] { gc->running = false; });
  gc->main_loop();
  EXPECT_EQ(backend->title, "FPS: 0.00");
}

TEST_F(ControllerTest, FpsChangeTakesEffectAtTheNextTick) {
  auto gc = make(scene("main"));
  std::vector<double> stamps;
  int frames = 0;
  gc->add_update_hook([&] {
    stamps.push_back(clock.monotonic());
    // The change is made after the third stamp was taken, and the wait before the fourth is
    // already 1/10 s. So the loop reads `fps` for each tick and does not keep the value it started
    // with. The tight tolerance works because the fake clock moves only by the sleeps.
    if (++frames == 3) gc->fps = 10;
    if (frames == 4) gc->running = false;
  });
  gc->main_loop();
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_NEAR(stamps[2] - stamps[1], 1.0 / 60, 1e-9);
  EXPECT_NEAR(stamps[3] - stamps[2], 0.1, 1e-9);
}

TEST_F(ControllerTest, SoundProviderFailureMeansNoSoundStep) {
  // The exception must stay inside the controller: a game without sound still runs its frames. The
  // frame-order test sets its provider after the controller is made and still gets its sound, so
  // the provider is not asked for at construction only.
  set_sound_step_provider([]() -> SoundStep { throw std::runtime_error("no sound manager"); });
  auto gc = make(scene("main"));
  gc->add_update_hook([&] { gc->running = false; });
  EXPECT_NO_THROW(gc->main_loop());
}

TEST_F(ControllerTest, QueuedTasksAndScheduledCallsRunBeforeTheSceneUpdate) {
  auto main = scene("main");
  auto gc = make(main);
  // Posted work runs once, so "task" shows up in the first frame alone, between the scene's events
  // and its update.
  gc->post([&] { log.push_back("task"); });
  gc->scheduler().call_later(0.04, [&] { log.push_back("later"); });
  int frames = 0;
  gc->add_update_hook([&] {
    if (++frames == 5) gc->running = false;
  });
  gc->main_loop();
  // The first frame does not wait, then 1/60 s per frame: 0.04 s is passed
  // when the fifth frame starts (at 3/60 s).
  EXPECT_THAT(log, ElementsAre("main.events(0)", "task", "main.update", "main.events(0)", "main.update",
                               "main.events(0)", "main.update", "main.events(0)", "main.update",
                               "main.events(0)", "later", "main.update"));
}

// A focus-holding scene exposing a text field.
struct FieldScene : GameObject, FocusHolder {
  explicit FieldScene(utils::TopicBus& bus)
      : GameObject(bus), field(std::make_shared<tessal_test::FakeTextControl>()) {}
  // The pointer is not owning; the scene's `field` keeps the control alive. Null means that
  // nothing has the focus.
  GameObject* object_with_focus() const override { return focus ? field.get() : nullptr; }
  // Copies the text as it stands when the update starts, which shows whether an action was applied
  // before the update or after it.
  void update() override { seen_text = field->state.text; }
  std::shared_ptr<tessal_test::FakeTextControl> field;
  bool focus = true;
  std::string seen_text;
};

TEST_F(ControllerTest, AccessibilityActionsApplyBeforeTheSceneUpdate) {
  // The window has to be set up again on a backend with a native handle before the controller is
  // made, because the adapter is given that handle, 4242, during construction.
  WindowManager::reset_instance();
  backend = std::make_shared<tessal_test::FakeWindowBackendWithHandle>();
  main_window("Duskward", 592, 460, true, backend);
  auto state = std::make_shared<tessal_test::FakeAdapterState>();
  auto field_scene = std::make_shared<FieldScene>(bus);
  auto gc = make(field_scene, tessal_test::fake_adapter_factory(state));
  ASSERT_TRUE(gc->accessibility()->attached());
  EXPECT_EQ(state->handle, 4242u);
  EXPECT_EQ(gc->accessibility_input(), field_scene->field.get());
  gc->add_update_hook([&] { gc->running = false; });
  gc->main_loop();  // exposes the field
  EXPECT_EQ(gc->accessibility()->input(), field_scene->field.get());
  // The action arrives between two loops and waits. `running` has to be set again for the second
  // loop to run a frame, and that frame applies the action before FieldScene::update copies the
  // text.
  state->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("typed by AT")});
  gc->running = true;
  gc->main_loop();
  EXPECT_EQ(field_scene->seen_text, "typed by AT");

  field_scene->field->running = false;
  EXPECT_EQ(gc->accessibility_input(), nullptr);
  field_scene->focus = false;
  EXPECT_EQ(gc->accessibility_input(), nullptr) << "the scene itself is no text control";
  // The field's own `running` decides whether it is offered, not the scene's: a stopped field in a
  // running scene was withheld above, and a running field in a stopped scene is offered here.
  field_scene->running = false;
  field_scene->field->running = true;
  field_scene->focus = true;
  EXPECT_EQ(gc->accessibility_input(), field_scene->field.get())
      << "a paused scene's running field is offered";
}

}  // namespace
}  // namespace tessal::core
