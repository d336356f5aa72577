// The match map's frame: construction, registry, focus, wiring, teardown and
// destruction.
#include <gtest/gtest.h>

#include <thread>

#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"

namespace game_client::testing {
namespace {

namespace entities = game_components::entities;
using tessal::maps::Position;

// Adds nothing to the fixture: the map, clock, bus, queue and sound manager used below come from
// MapTest. The name only gives these tests a suite of their own.
class MapCoreTest : public MapTest {};

tessal::platform::Event key_event() { return tessal::platform::Event(tessal::platform::EventType::KEY_DOWN); }

// A widget that counts what reaches it and may act from its own event.
class Widget : public tessal::core::GameObject {
 public:
  explicit Widget(std::function<void(Widget&)> on_event = {}) : on_event_(std::move(on_event)) {}
  void handle_event(const tessal::platform::Event&) override {
    if (on_event_) on_event_(*this);
    ++events;  // after the callback: the widget must still exist
  }
  void update() override { ++updates; }
  int events = 0;
  int updates = 0;

 private:
  // Part of the widget, so destroying the widget inside its own callback would destroy the
  // function that is still running.
  std::function<void(Widget&)> on_event_;
};

TEST_F(MapCoreTest, BuildsWithTheBoxAloneAndItsBounds) {
  EXPECT_DOUBLE_EQ(game_map->width(), 300.0);
  EXPECT_DOUBLE_EQ(game_map->height(), 200.0);
  // A second size shows that the bounds come from the arguments and are not fixed.
  auto small = build<maps::GameMap>(0, 0, 50, 50);
  EXPECT_DOUBLE_EQ(small->width(), 50.0);
  // An assertion, since front() on an empty registry is undefined.
  ASSERT_EQ(game_map->entities().size(), 1u);
  const auto& box = game_map->entities().front();
  EXPECT_TRUE(box->has_tag("interactable"));
  EXPECT_TRUE(box->has_tag("box"));
  // The box begins at negative coordinates, outside the area that starts at 0, 0.
  EXPECT_EQ(box->position, (Position{-1.0, 0.0, -1.0}));
  EXPECT_EQ(game_map->player(), nullptr);
  EXPECT_EQ(game_map->type, "map");
}

// The subclass's overrides apply: init() runs after the whole object exists.
class CountingMap : public maps::GameMap {
 public:
  using GameMap::GameMap;
  // Records its turn and still calls the base, so the topics are really wired. The two scene
  // overrides only record. If init() ran from the base constructor, these overrides would not be
  // reached and order would stay empty.
  void subscribe_events() override {
    order.push_back("subscribe");
    GameMap::subscribe_events();
  }
  void start_scene() override { order.push_back("scene"); }
  void setup_scene() override { order.push_back("setup"); }
  std::vector<std::string> order;
};

TEST_F(MapCoreTest, TwoPhaseConstructionRunsTheOverridesOnce) {
  auto map = build<CountingMap>(0, 0, 300, 200);
  EXPECT_EQ(map->order, (std::vector<std::string>{"subscribe", "scene", "setup"}));
  // A second init() must do nothing: a repeat would add to the three entries and wire the topics
  // twice.
  map->init();
  EXPECT_EQ(map->order.size(), 3u);
  EXPECT_TRUE(map->initialized());
}

TEST_F(MapCoreTest, RegistryOperations) {
  auto item = std::make_shared<entities::interactive::Item>("m1911", "m1911", 10, Position{3.0, 0.0, 4.0});
  // The item already has a position and keeps it; the {5, 5} passed along does not move it.
  game_map->add_object(item, {5, 5});
  EXPECT_EQ(item->position, (Position{3.0, 0.0, 4.0}));
  EXPECT_TRUE(item->has_tag("pickup"));
  // Spawning an entity that is already registered adds the new tag but no second entry.
  game_map->spawn_entity(item, {"extra"});
  EXPECT_EQ(std::count(game_map->entities().begin(), game_map->entities().end(), item), 1);
  EXPECT_TRUE(item->has_tag("extra"));

  // Shares x and z with the first item and differs only in height, which the lookup ignores, so
  // the earlier one wins. The item at z 4.1 is found apart from those at 4.0, so positions are not
  // rounded to whole tiles.
  auto high = std::make_shared<entities::interactive::Item>("a", "a", 1, Position{3.0, 2.5, 4.0});
  auto off = std::make_shared<entities::interactive::Item>("b", "b", 1, Position{3.0, 0.0, 4.1});
  game_map->add_object(high);
  game_map->add_object(off);
  EXPECT_EQ(game_map->get_pickup_at({3.0, 4.0}), item);  // the first registered
  EXPECT_EQ(game_map->get_pickup_at({3.0, 4.1}), off);
  EXPECT_EQ(game_map->get_pickup_at({9.0, 9.0}), nullptr);

  auto me = create_local();
  ASSERT_TRUE(me);
  EXPECT_EQ(game_map->player(), me);
  const auto players = game_map->get_players();
  ASSERT_EQ(players.size(), 1u);
  for (const auto& p : players) game_map->despawn_entity(*p);  // removal while walking the copy
  EXPECT_EQ(game_map->player(), nullptr);
  game_map->despawn_entity(*me);  // not registered: no harm
  // Moving works on an entity that has left the registry too: only its position is set.
  game_map->move_entity(me, {7.0, 0.0, 7.0});
  EXPECT_EQ(me->position, (Position{7.0, 0.0, 7.0}));
}

TEST_F(MapCoreTest, FocusTakesEventsAndIsReleasedTheFrameAfterItStops) {
  create_local();
  auto widget = std::make_shared<Widget>();
  game_map->set_focus(widget);
  game_map->handle_events({key_event()});
  EXPECT_EQ(widget->events, 1);
  frame();
  EXPECT_EQ(widget->updates, 1);
  // Stopping the widget does not release it by itself; the map notices on the next frame, and
  // stamps escape_time with that moment.
  widget->running = false;
  frame();
  EXPECT_EQ(game_map->object_with_focus(), nullptr);
  EXPECT_DOUBLE_EQ(game_map->escape_time, clock.wall());
  // While the game-over transition is pending nothing reaches a widget.
  auto second = std::make_shared<Widget>();
  game_map->set_focus(second);
  // The widget still receives the focus while this flag is set; only the events are held back.
  game_map->_gameover_transition_pending = true;
  game_map->handle_event(key_event());
  EXPECT_EQ(second->events, 0);
}

TEST_F(MapCoreTest, AWidgetMayDropOrReplaceItselfInItsOwnCallback) {
  // Each callback releases the widget that is running it; the widget
  // touches itself afterwards (ASan would catch a destroyed one).
  std::weak_ptr<Widget> dropped;
  {
    auto widget = std::make_shared<Widget>([this](Widget&) { game_map->clear_menu(); });
    // A weak pointer, so that the test does not keep the widget alive. After the block the map is
    // its only owner.
    dropped = widget;
    game_map->set_focus(widget);
  }
  game_map->handle_event(key_event());
  EXPECT_EQ(game_map->object_with_focus(), nullptr);
  // The focus is already empty here, yet the object lives on: losing the focus and being destroyed
  // are separate steps.
  EXPECT_FALSE(dropped.expired());  // parked until the frame ends
  create_local();
  frame();
  EXPECT_TRUE(dropped.expired());

  std::weak_ptr<Widget> replaced;
  auto next = std::make_shared<Widget>();
  {
    // The callback holds next by value. Replacing the focus must park the old widget just as
    // clear_menu does, or the event counter would be raised in a destroyed object.
    auto widget = std::make_shared<Widget>([this, next](Widget&) { game_map->set_focus(next); });
    replaced = widget;
    game_map->set_focus(widget);
  }
  game_map->handle_event(key_event());
  EXPECT_EQ(game_map->object_with_focus(), next);
  frame();
  EXPECT_TRUE(replaced.expired());
}

TEST_F(MapCoreTest, WiresFortyNineTopicsInOrderAndNoneAfterTheSwitch) {
  const auto table = maps::GameMap::wiring_table();
  const auto subscriptions = game_map->pubsub_subscriptions();
  ASSERT_EQ(table.size(), 49u);
  ASSERT_EQ(subscriptions.size(), 49u);
  // Compares row by row, so a topic wired out of turn fails and reports its index.
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(subscriptions[i].topic, table[i].topic) << i;
  // First, middle and last row pinned by name. The loop above only compares the table with the
  // subscriptions, so it would not notice a change made to both.
  EXPECT_STREQ(table[0].topic, "create_object");
  EXPECT_STREQ(table[35].topic, "map-manifest");
  EXPECT_STREQ(table[48].topic, "power-required");
  std::set<std::string> distinct;
  for (const auto& row : table) distinct.insert(row.topic);
  // A set drops repeats, so 49 entries here mean that no topic is wired twice.
  EXPECT_EQ(distinct.size(), 49u);

  publish("create_object", Kwargs{{"data", Json{{"type", "player"}, {"name", "bo"}, {"position", {1.0, 0.0, 1.0}}}}});
  EXPECT_TRUE(game_map->get_object("bo"));
  // A topic without arguments reaches its handler too.
  publish("debug_zombies");

  game_map->cleanup();  // the controller's switch
  EXPECT_TRUE(game_map->pubsub_subscriptions().empty());
  // Asks the bus too, not just the map's own list: an emptied list with a handler left on the bus
  // would still act on a map that has been switched away.
  for (const auto& row : table) EXPECT_EQ(bus.listener_count(row.topic), 0u) << row.topic;
  publish("create_object", Kwargs{{"data", Json{{"type", "player"}, {"name", "cy"}, {"position", {1.0, 0.0, 1.0}}}}});
  EXPECT_FALSE(game_map->get_object("cy"));
}

TEST_F(MapCoreTest, ATopicFromAWorkerRunsOnTheMainThreadAndNotAfterTheSwitch) {
  const auto record = Json{{"type", "player"}, {"name", "bo"}, {"position", {1.0, 0.0, 1.0}}};
  // Joined at once, so publish has finished before the check. If the record has not been applied
  // yet, it can only be waiting in the queue.
  std::thread([&] { publish("create_object", Kwargs{{"data", record}}); }).join();
  EXPECT_FALSE(game_map->get_object("bo"));  // posted, not run on the worker
  queue.drain();
  EXPECT_TRUE(game_map->get_object("bo"));

  std::thread([&] { publish("create_object", Kwargs{{"data", Json{{"type", "player"}, {"name", "cy"}, {"position", {1.0, 0.0, 1.0}}}}}); }).join();
  // The record was posted before the cleanup and is drained after it, so dropping the
  // subscriptions is not enough: calls already in the queue must come to nothing as well.
  game_map->cleanup();
  queue.drain();
  EXPECT_FALSE(game_map->get_object("cy"));

  // Posted for a map that is destroyed before the main thread runs it.
  auto other = build<maps::GameMap>(0, 0, 300, 200);
  // A live map answers a move for a zombie it does not know by asking the server for it, so a
  // handler that still ran would leave a message in sent.
  std::thread([&] { publish("move_zombies", Kwargs{{"data", Json{{"moves", {{{"name", "z"}, {"position", {1, 0, 1}}}}}}}}); }).join();
  other.reset();
  game_map.reset();
  // Emptied after the maps are gone, so only what the drain causes is counted.
  sent.clear();
  queue.drain();
  EXPECT_TRUE(sent.empty());
}

TEST_F(MapCoreTest, ClearSilencesAndEmptiesButKeepsAreasWiringAndTimers) {
  game_map->path_name_ = "vrl";
  game_map->apply_map_manifest_data(packet(vrl_manifest()));
  // This and the check for playing sounds make sure that there is something to clear; on a bare
  // map the empty results below would prove nothing.
  ASSERT_TRUE(game_map->audio_map_active());
  create_local();
  add_zombie("z1", 50, 50);
  bool ran = false;
  game_map->timers().call_later(1.0, [&] { ran = true; });
  ASSERT_FALSE(playing_names().empty());
  game_map->clear();
  EXPECT_TRUE(game_map->entities().empty());
  EXPECT_EQ(game_map->player(), nullptr);
  EXPECT_EQ(game_map->client_areas().size(), 2u);
  EXPECT_FALSE(game_map->audio_map_active());
  EXPECT_EQ(manager->engine_manager().active_map(), nullptr);
  EXPECT_TRUE(game_map->acoustic_wall_segments().empty());
  EXPECT_TRUE(playing_names().empty());
  // clear() empties the map but does not unwire it; that is the work of cleanup().
  EXPECT_EQ(game_map->pubsub_subscriptions().size(), 49u);
  // The timer was due at 1.0 seconds, so a step of 1.1 passes it.
  frame(1.1);
  EXPECT_TRUE(ran);  // clear cancels nothing
  // A snapshot between the teardown and the switch asks for its zombies again.
  publish("move_zombies", Kwargs{{"data", Json{{"moves", {{{"name", "z1"}, {"position", {1, 0, 1}}}}}}}});
  // z1 was registered before the clear. The map has forgotten it, so the move leads to exactly one
  // request.
  EXPECT_EQ(sent_of("maps.ask_for_zombie").size(), 1u);
  game_map->clear();  // twice: harmless
}

TEST_F(MapCoreTest, ADestroyedMapUnbindsOnlyItselfStopsItsVoicesAndRunsNoTimer) {
  game_map->path_name_ = "vrl";
  game_map->apply_map_manifest_data(packet(vrl_manifest()));
  create_local();
  add_zombie("z1", 50, 50);
  int runs = 0;
  game_map->timers().call_later(0.5, [&] { ++runs; });
  game_map->box->use_box(*game_map);  // a sequence pending on the map's timers
  ASSERT_TRUE(game_map->audio_map_active());
  ASSERT_FALSE(playing_names().empty());

  // A newer map bound meanwhile keeps its binding.
  auto newer = build<maps::GameMap>(0, 0, 300, 200);
  newer->path_name_ = "vrl";
  newer->apply_map_manifest_data(packet(vrl_manifest()));
  const auto newer_binding = manager->engine_manager().active_map();
  ASSERT_NE(newer_binding, nullptr);
  newer.reset();
  EXPECT_EQ(manager->engine_manager().active_map(), nullptr);  // its own binding, unbound
  // The newer map took over the binding without game_map being told, so game_map still counts as
  // active and activating it alone would do nothing. It is deactivated first to be bound again.
  game_map->deactivate_audio_map();
  game_map->activate_audio_map();
  auto newest = build<maps::GameMap>(0, 0, 300, 200);
  newest->path_name_ = "vrl";
  newest->apply_map_manifest_data(packet(vrl_manifest()));
  const auto bound = manager->engine_manager().active_map();

  // game_map counts as active once more while the binding belongs to newest, so its destructor has
  // to compare the two before it unbinds.
  game_map.reset();  // no clear()
  EXPECT_EQ(manager->engine_manager().active_map(), bound);
  newest.reset();
  // Checked once both maps are gone, since newest may have sounds of its own.
  EXPECT_TRUE(playing_names().empty());
  frame(5.0);
  frame(60.0);
  EXPECT_EQ(runs, 0);
  // Covers the box's sequence as well as the counted timer: after steps far past the 0.5 seconds,
  // nothing may be left in the scheduler.
  EXPECT_EQ(scheduler.pending(), 0u);
}

}  // namespace
}  // namespace game_client::testing
