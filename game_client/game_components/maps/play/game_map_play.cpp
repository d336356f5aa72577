// GameMap's play operations and topic handlers: each hands its topic's
// arguments to the map's MatchPlay (maps/play), through a PlayHost that
// reaches this map's registry, session, focus and scene switch.
//
// The core reads a few play fields of the map itself (the death time and
// countdown flag, the game-over flag, the power-up loops its teardown stops,
// the round for its report): each call copies them into the play first and
// back afterwards, so both sides always agree.
#include <algorithm>

#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/game_components/maps/base/game_map_play_state.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::game_components::maps {

namespace {

// Connects a GameMap to its MatchPlay in both directions. Calls from the map pass through
// with_play, which creates the play on first use, copies the shared fields in, runs one operation
// and copies the results back before returning. Calls from the play go through GameMapHost, which
// forwards them to the map, the client session, the configuration or the topic bus. The host holds
// a plain reference to the map, so the map must outlive it.
class GameMapHost final : public play::PlayHost {
 public:
  explicit GameMapHost(GameMap& map) : map_(map) {}

  // This and match() return the same map under two interfaces, so an entity found through one
  // belongs to the same registry as the other.
  tessal::maps::Map& registry() override { return map_; }
  entities::MatchMap& match() override { return map_; }
  std::shared_ptr<entities::Player> player() override { return map_.local(); }
  // The pointer is dereferenced without a test, so the map's sound manager must exist before a
  // play operation uses sounds.
  sound::GameSoundManager& sounds() override { return *map_.sound_manager; }
  // A borrowed pointer: the map keeps ownership, and the result is null while it has no box.
  entities::interactive::MysteryBox* box() override { return map_.box.get(); }
  void despawn(tessal::maps::Entity& entity) override { map_.despawn_entity(entity); }
  void add_object(const tessal::maps::EntityPtr& entity) override { map_.add_object(entity); }
  void weapon_state(const Json& data) override { map_.weapon_state_data(data); }
  // Having no session at all counts as not offline, so the play's offline check lets the chat
  // inputs open in that case.
  bool is_offline() const override {
    const auto session = client::current();
    return session && session->is_offline;
  }
  void disconnect() override {
    if (const auto session = client::current()) session->disconnect();
  }
  // The change is published as a topic; the map does not switch scenes itself.
  void switch_scene(const std::string& name) override {
    map_.topic_bus().publish("change-game-object", {{"game_object_name", name}});
  }
  void clear() override { map_.clear(); }
  void unstick_keys() override { map_.unstick_keys(); }
  void rumble(double low, double high, double duration) override { vadavoru::rumble(low, high, duration); }
  void store_volume(const std::string& group, double volume) override {
    // Without a configuration app the call does nothing: a volume step still changes the live
    // group but is not stored.
    if (configuration::has_app()) configuration::app()["volume"].set(group, volume);
  }
  std::vector<std::string> muted_users() override {
    if (!configuration::has_app()) return {};
    const auto* settings = configuration::app().section("settings");
    const auto* value = settings != nullptr ? settings->find("muted_users") : nullptr;
    if (value == nullptr) return {};
    // The setting may hold a list or a single text. A list is returned as it is, "Ana" becomes a
    // list of one, and an empty text, another type or a missing section gives no names.
    if (const auto* list = std::get_if<std::vector<std::string>>(value)) return *list;
    if (const auto* one = std::get_if<std::string>(value); one != nullptr && !one->empty()) return {*one};
    return {};
  }
  void set_muted_users(const std::vector<std::string>& names) override {
    // Always writes a list, so a setting that held a single text becomes a list the first time
    // names are stored.
    if (configuration::has_app()) configuration::app()["settings"].set("muted_users", names);
  }
  void set_focus(std::shared_ptr<tessal::core::GameObject> widget) override { map_.set_focus(std::move(widget)); }
  void clear_menu() override { map_.clear_menu(); }
  // The time is kept on the map, not in the play, and is the one value behind the guard of both
  // the exit and the debug menu.
  double escape_time() const override { return map_.escape_time; }
  void set_escape_time(double seconds) override { map_.escape_time = seconds; }
  // The map's wiring already delivers every handler on the map's thread.
  void post(std::function<void()> task) override {
    // On the map's thread the task runs before post returns, so its effects are there for the next
    // statement. From another thread it is only queued, and the caller must not count on it having
    // run.
    if (map_.on_map_thread()) {
      task();
    } else {
      tessal::core::post_to_main_thread(std::move(task));
    }
  }

 private:
  GameMap& map_;
};

PlayState& state(GameMap& map) {
  auto& s = map.play();
  // The match pointer doubles as the "already built" mark. The host is created first because
  // MatchPlay is given a reference to it, and it stays on the heap so that the reference remains
  // valid.
  if (!s.match) {
    s.host = std::make_unique<GameMapHost>(map);
    s.match = std::make_unique<play::MatchPlay>(*s.host);
  }
  return s;
}

// Runs one play call with the shared fields agreed on both sides.
template <class Call>
void with_play(GameMap& map, Call call) {
  auto& m = *state(map).match;
  // These four fields can be changed on either side. Copying them in first lets the play see what
  // the core has written since the last call; without that, the copy back below would overwrite
  // the core's change with an old value.
  m.death_time = map.death_time;
  m.executed_death_counter = map.executed_death_counter;
  m.current_round = map.current_round;
  m.last_box = map.last_box;
  call(m);
  map.death_time = m.death_time;
  map.executed_death_counter = m.executed_death_counter;
  map.current_round = m.current_round;
  map.last_box = m.last_box;
  // From here on the fields go one way, from the play to the map. A value written to them on the
  // map is replaced at the end of the next call, so a lasting change has to be made in the play.
  map.firesale = m.firesale;
  map.instakill = m.instakill;
  map.doublepoints = m.doublepoints;
  map.firesale_sound = m.firesale_sound;
  map.instakill_sound = m.instakill_sound;
  map.doublepoints_sound = m.doublepoints_sound;
  map.revive_sound = m.revive_sound;
  // The play counts in 64 bits and the map in int. Clamping before the cast pins a large value to
  // the limit, so 3000000000 becomes 2147483647 and does not wrap to a negative number.
  map.points = static_cast<int>(std::clamp<std::int64_t>(m.points, INT32_MIN, INT32_MAX));
  map.killed_zombies = static_cast<int>(std::clamp<std::int64_t>(m.killed_zombies, INT32_MIN, INT32_MAX));
  // Asked from the play after the call, so the map's flag reflects whatever that call did to the
  // game-over state.
  map._gameover_transition_pending = m.gameover_pending();
  map.last_pm = m.last_pm;
}

// Most server topics carry their payload under "data". Handlers that read "msg", "player" or
// "zombie" directly take arguments that sit beside it.
Json data_of(const Kwargs& kwargs) { return kwargs.get_json("data"); }

}  // namespace

// ---- Operations the core calls ---------------------------------------------

void GameMap::start_scene() {
  with_play(*this, [](play::MatchPlay& p) { p.start_scene(); });
}
void GameMap::enable_perks() {
  with_play(*this, [](play::MatchPlay& p) { p.enable_perks(); });
}
void GameMap::auto_aiming() {
  with_play(*this, [](play::MatchPlay& p) { p.auto_aiming(); });
}
void GameMap::play_combat_ready_cue() {
  with_play(*this, [](play::MatchPlay& p) { p.play_combat_ready_cue(); });
}

void GameMap::run_command(entities::MapCommand command, int index) {
  using C = entities::MapCommand;
  // There is no default case: a command not listed runs nothing, though the shared fields are
  // still copied both ways. A new MapCommand needs its own line here. Only get_player_info uses
  // the index.
  with_play(*this, [command, index](play::MatchPlay& p) {
    switch (command) {
      case C::show_exit_menu: p.show_exit_menu(); break;
      case C::send_private_message: p.send_private_message(); break;
      case C::send_message: p.send_message(); break;
      case C::move_previous_sound_category: p.move_previous_sound_category(); break;
      case C::move_next_sound_category: p.move_next_sound_category(); break;
      case C::decrease_sound_volume: p.decrease_sound_volume(); break;
      case C::increase_sound_volume: p.increase_sound_volume(); break;
      case C::copy_message: p.copy_message(); break;
      case C::show_debug_menu: p.show_debug_menu(); break;
      case C::read_first_item: p.read_first_item(); break;
      case C::read_last_item: p.read_last_item(); break;
      case C::read_previous_item: p.read_previous_item(); break;
      case C::read_next_item: p.read_next_item(); break;
      case C::move_previous_category: p.move_previous_category(); break;
      case C::move_next_category: p.move_next_category(); break;
      case C::reply_last_message: p.reply_last_message(); break;
      case C::interact: p.interact(); break;
      case C::ask_player_list: p.ask_player_list(); break;
      case C::get_player_info: p.get_player_info(index); break;
      case C::make_localization_menu: p.make_localization_menu(); break;
    }
  });
}

// Does not go through with_play, as no shared field is involved. The Assist is made on first use
// and then kept in the play state for later calls.
void GameMap::speak_orientation(double theta) {
  auto& s = state(*this);
  if (!s.assist) s.assist = std::make_shared<entities::interactive::Assist>();
  s.assist->speak_orientation(theta);
}

// A closed door registered where the manifest puts it.
void GameMap::add_door(int x, int y, bool vertical) {
  // The manifest's y is a ground coordinate, so it becomes z and the height is 0: x 3 and y 7 give
  // the position (3, 0, 7).
  auto door = std::make_shared<entities::interactive::Door>(Position3D{static_cast<double>(x), 0.0, static_cast<double>(y)});
  door->set_vertical(vertical);
  // Set before the door is spawned, so that it is registered with its direction and its map
  // already in place.
  door->game_map = this;
  spawn_interactable(door, {"door", "obstacle"});
  // Must follow the spawn, so that the rebuild runs with the new door already registered.
  rebuild_acoustic_geometry();
}

bool GameMap::_is_open_door_cell(int x, int y) const {
  // Reads the play state directly and not through state(), so a query never creates a play. Before
  // one exists the answer is false. The cast is needed only because play() is not const.
  const auto& s = const_cast<GameMap*>(this)->play();
  return s.match && s.match->_is_open_door_cell(x, y);
}

void GameMap::check_areas(entities::Player& player) {
  // Plain pointers borrowed for this one call; the smart pointers in client_areas() remain the
  // owners.
  std::vector<entities::interactive::Area*> areas;
  for (const auto& area : client_areas()) areas.push_back(area.get());
  with_play(*this, [&](play::MatchPlay& p) { p.check_areas(player, areas); });
}

// Starts the countdown cue without setting executed_death_counter; that flag is set by
// check_death_countdown after it has called the play's own execute_die. The new sound reaches the
// map as revive_sound in the copy back.
void GameMap::execute_die() {
  with_play(*this, [](play::MatchPlay& p) { p.execute_die(); });
}
void GameMap::player_attack(const Kwargs& kwargs) {
  // The arguments may be passed by reference because the play copies what it needs before posting.
  // If the attack is queued, it runs after this call's copy back.
  with_play(*this, [&](play::MatchPlay& p) { p.player_attack(kwargs); });
}
std::optional<std::vector<std::string>> GameMap::check_attack_collisions(double max_distance, std::int64_t targets,
                                                                         bool manual_weapon, double cone_degrees) {
  // with_play returns nothing, so the result comes out through a captured local. That is sound
  // because the call runs before with_play returns.
  std::optional<std::vector<std::string>> hits;
  with_play(*this, [&](play::MatchPlay& p) {
    hits = p.check_attack_collisions(max_distance, targets, manual_weapon, cone_degrees);
  });
  return hits;
}
void GameMap::send_command(const std::string& line) {
  with_play(*this, [&](play::MatchPlay& p) { p.send_command(line); });
}
void GameMap::interact() {
  with_play(*this, [](play::MatchPlay& p) { p.interact(); });
}
// The argument is not read; the exit is the same whatever is passed.
void GameMap::_on_exit(const Json&) {
  with_play(*this, [](play::MatchPlay& p) { p._on_exit(); });
}
void GameMap::_advance_gameover_transition() {
  with_play(*this, [](play::MatchPlay& p) { p._advance_gameover_transition(); });
}

// ---- Topic handlers --------------------------------------------------------

void GameMap::chat(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) {
    // The defaults make a bare message an ordinary chat line: with just "msg", it sounds, the 0
    // reads as no announcement, and kind "chat" puts it in history 0. A sender has to name
    // "_sound", "general_announce" or "t" to get something else.
    p.chat(k.get_string("msg"), k.get_bool("_sound", true), k.get_json("general_announce", 0), k.get_string("t", "chat"));
  });
}
void GameMap::message(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.message(k.get_string("msg"), k.get_bool("_sound", true)); });
}
void GameMap::map_chat(const Kwargs& k) {
  // No "_sound" is read here, since the play's map_chat plays its sound for every line.
  with_play(*this, [&](play::MatchPlay& p) { p.map_chat(k.get_string("msg")); });
}
void GameMap::sent_private_message(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.sent_private_message(data_of(k)); });
}
void GameMap::take_object(const Kwargs& k) {
  // Passes all the arguments on, not just "data", so the play picks out the keys itself.
  with_play(*this, [&](play::MatchPlay& p) { p.take_object(k); });
}
void GameMap::receibe_object(const Kwargs& k) {
  // The type stands beside the payload, not inside it, so both have to be read from the arguments.
  with_play(*this, [&](play::MatchPlay& p) { p.receibe_object(k.get_string("_type"), data_of(k)); });
}
void GameMap::zombie_damaged(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.zombie_damaged(data_of(k)); });
}
void GameMap::zombie_killed(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.zombie_killed(data_of(k)); });
}
void GameMap::zombie_attack(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.zombie_attack(data_of(k)); });
}
// The server's zombie voice orders are heard through the zombies' own sounds.
void GameMap::zombie_sound(const Kwargs&) {}
void GameMap::zombie_is_attacking(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.zombie_is_attacking(k.get_string("zombie"), k.get_string("player")); });
}
void GameMap::zombie_sprint(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.zombie_sprint(k.get_string("zombie")); });
}
void GameMap::player_sound(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.player_sound(data_of(k)); });
}
void GameMap::low_ammo(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.low_ammo(); });
}
void GameMap::out_of_ammo(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.out_of_ammo(); });
}
void GameMap::die_player(const Kwargs& k) {
  // The death time set by the play is on the map when this returns. That matters because the next
  // call copies the map's value back in, and the countdown is measured from it.
  with_play(*this, [&](play::MatchPlay& p) { p.die_player(k.get_string("player")); });
}
void GameMap::revive(const Kwargs& k) {
  // For the local player the play clears executed_death_counter, and the copy back clears the
  // map's flag too. Otherwise the next call would bring the old true back in and the countdown cue
  // could not play after another death.
  with_play(*this, [&](play::MatchPlay& p) { p.revive(data_of(k)); });
}
void GameMap::shoot_player(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.shoot_player(data_of(k)); });
}
void GameMap::get_health(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.get_health(data_of(k)); });
}
void GameMap::_players(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p._players(data_of(k)); });
}
void GameMap::mute(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.mute(data_of(k)); });
}
void GameMap::unmute(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.unmute(data_of(k)); });
}
void GameMap::player_disconnected(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.player_disconnected(data_of(k)); });
}
void GameMap::player_list(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.player_list(data_of(k)); });
}
void GameMap::remove_player(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.remove_player(data_of(k)); });
}
void GameMap::weapon_from_box(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.weapon_from_box(data_of(k)); });
}
void GameMap::box_location(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.box_location(data_of(k)); });
}
void GameMap::block_box(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.block_box(); });
}
void GameMap::start_round(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.start_round(data_of(k)); });
}
void GameMap::finish_round(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.finish_round(data_of(k)); });
}
void GameMap::banned(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.banned(data_of(k)); });
}
void GameMap::powerup(const Kwargs& k) {
  // The flags and sound loops of the power-ups are copied out after this call, which is how the
  // map comes to hold the loops it has to stop.
  with_play(*this, [&](play::MatchPlay& p) { p.powerup(data_of(k)); });
}
void GameMap::gameover(const Kwargs&) {
  // Whatever this does to the pending state is on the map as soon as it returns, ready for the
  // core to decide whether to call _advance_gameover_transition.
  with_play(*this, [](play::MatchPlay& p) { p.gameover(); });
}
void GameMap::get_scores(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.get_scores(data_of(k)); });
}
void GameMap::door_opened(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.door_opened(data_of(k)); });
}
void GameMap::handles_disconnection(const Kwargs& k) {
  // The text is read from "message" at the top level, not from "data", so data_of is not used
  // here.
  with_play(*this, [&](play::MatchPlay& p) { p.handles_disconnection(k.get_string("message")); });
}
void GameMap::power_on(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.power_on(); });
}
void GameMap::no_money(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.no_money(); });
}
void GameMap::perk(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.perk(data_of(k)); });
}
void GameMap::weapon_from_wall(const Kwargs& k) {
  with_play(*this, [&](play::MatchPlay& p) { p.weapon_from_wall(data_of(k)); });
}
void GameMap::power_required(const Kwargs&) {
  with_play(*this, [](play::MatchPlay& p) { p.power_required(); });
}

}  // namespace game_client::game_components::maps
