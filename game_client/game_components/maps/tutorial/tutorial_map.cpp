/*
 * Drives the tutorial as a small state machine over step_index. _show_step resets the room, speaks
 * the instruction and opens a menu; _continue closes that menu, records the baselines and sets
 * practicing. While practicing, update moves the zombies and polls step_completed once per frame,
 * and _complete_step then sets next_dialog_at, the time at which update calls _next_step. Attacks
 * come in separately through player_attack, which only changes zombies, so completion is still
 * found by polling. The left flag makes update, player_attack and _on_exit return early once the
 * tutorial has been left.
 */
#include "game_client/game_components/maps/tutorial/tutorial_map.hpp"

#include <algorithm>
#include <cmath>

#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/input/bindings.hpp"
#include "game_client/input/manager.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/ui/menus.hpp"

namespace game_client::game_components::maps::tutorial {

namespace {

using input::Action;
using tessal::core::i18n::_;

constexpr const char* kPlayerName = "tutorial-player";
constexpr const char* kAmbience = "quiet_room";
constexpr const char* kMusic = "safezone_ambient";
constexpr const char* kAccept = "accept";

}  // namespace

TutorialMap::TutorialMap(GameMapServices services) : GameMap(0, 0, ROOM_SIZE, ROOM_SIZE, std::move(services)) {
  rumble = [](double low, double high, double duration) { vadavoru::rumble(low, high, duration); };
}

// The player exists only after setup_scene, so a map destroyed before that has nothing to cancel.
TutorialMap::~TutorialMap() {
  *alive_ = false;
  // A reload scene still scheduled must not outlive the room.
  if (tutorial_player) tutorial_player->cancel_pending();
}

// ---- Construction -----------------------------------------------------------

void TutorialMap::subscribe_events() {
  // The player's own attacks; none of the match map's server topics.
  subscribe("player_attack", wire(&GameMap::player_attack));
}

void TutorialMap::setup_scene() {
  name = _("Tutorial");
  path_name_ = "tutorial";
  define_area("training", 0, 0, ROOM_SIZE, ROOM_SIZE, "concrete", "preset", "OFF", std::string(kAmbience),
              kAmbienceVolume);

  // The player is shared and could outlast the map, so its step source checks a weak pointer
  // first. Once the map is gone it reports an empty id instead of calling into a destroyed object.
  std::weak_ptr<bool> life = alive_;
  tutorial_player = std::make_shared<TutorialPlayer>(this, START_POSITION, [this, life]() -> std::string_view {
    return life.expired() ? std::string_view() : step();
  });
  tutorial_player->name = kPlayerName;
  tutorial_player->head_relative = true;

  knife = std::make_shared<entities::weapons::ManualWeapon>();
  pistol = std::make_shared<entities::weapons::M1911>();
  pistol->charged = pistol->bullets_in_chamber;
  // The order fixes the slots: the knife is 0 and the pistol is 1. _prepare_step and the "weapon"
  // test in step_completed use these numbers directly.
  tutorial_player->weapons.push_back(knife);
  tutorial_player->weapons.push_back(pistol);

  spawn_local_player(tutorial_player);
  check_areas(*tutorial_player);
  activate_audio_map();
  music = sound_manager->play(kMusic, kMusicVolume, std::string("music"), true);

  start_theta = tutorial_player->theta;
  // Comes last because _prepare_step moves the player and refills the pistol, so both must already
  // exist.
  _show_step();
}

// ---- The step sequence ------------------------------------------------------

std::string TutorialMap::_step_text() const { return step_text(step_definition(step_index)); }

// Builds the hint from the live bindings, so remapped controls are named correctly. It returns an
// empty string when the step has no hint or there is no input manager, which leaves the
// instruction to stand alone.
std::string TutorialMap::_control_hint() const {
  const StepDefinition& definition = step_definition(step_index);
  const input::InputManager* manager = vadavoru::input_manager();
  if (definition.hint == HintKind::none || manager == nullptr) return {};
  std::vector<std::string> labels;
  if (definition.hint == HintKind::action) {
    // The step table stores the action by name. A name that does not resolve gives no hint rather
    // than an error.
    const auto action = input::stored_action(definition.hint_control);
    if (!action) return {};
    for (const auto& [physical, bound] : manager->keyboard_bindings()) {
      if (bound == *action) labels.push_back(input::physical_label(physical));
    }
    for (const auto& [physical, bound] : manager->gamepad_bindings()) {
      if (bound == *action) labels.push_back(input::physical_label(physical));
    }
  } else {
    // Only keyboard axes are searched, and only for the one axis the step names: the "move" step
    // lists what is bound to "forward".
    for (const auto& [physical, axis] : manager->keyboard_axes()) {
      if (axis == definition.hint_control) labels.push_back(input::physical_label(physical));
    }
  }
  return control_hint(labels);
}

// alive_ is owned by this map and the closure holds it weakly, so the check fails once the map is
// destroyed and the raw `this` captured inside action is not used.
std::function<void()> TutorialMap::guarded(std::function<void()> action) {
  return [life = std::weak_ptr<bool>(alive_), action = std::move(action)] {
    if (!life.expired()) action();
  };
}

void TutorialMap::present(const std::string& text,
                          std::vector<std::pair<std::string, std::function<void()>>> items,
                          std::function<void()> escape) {
  // The text is item 0 and the choices start at index 1, which is why selection starts at 0 below.
  std::vector<tessal::ui::MenuOption> options;
  options.push_back(menus::text_item(text));
  for (auto& [label, action] : items) options.push_back(menus::callback_item(label, std::move(action), true));
  auto menu = std::make_shared<tessal::ui::Menu>(options, tessal::ui::MenuFunction(tessal::ui::MenuAction(std::move(escape))));
  // The text counts as already focused: the first Down reaches the next item.
  menu->first = false;
  menu->selected = 0;
  set_focus(menu);
}

// The room is reset before the menu opens, so the new step's zombies are already present while the
// instruction is heard. They take no idle or chase steps and no hits until _continue sets
// practicing.
void TutorialMap::_show_step() {
  _prepare_step();
  const std::string message = _step_text() + _control_hint();
  tessal::core::output::speak(message, 1);
  // The last step has no exercise to continue to, so its first item leaves the tutorial. That
  // item, Exit and Escape all share one callback.
  const bool ending = step() == "done";
  const auto exit = guarded([this] { _on_exit(); });
  std::vector<std::pair<std::string, std::function<void()>>> items;
  if (ending) {
    items.emplace_back(_("Finish tutorial"), exit);
  } else {
    items.emplace_back(_("Continue"), guarded([this] { _continue(); }));
  }
  items.emplace_back(_("Exit tutorial"), exit);
  present(message, std::move(items), exit);
  practicing = false;
  unstick_keys();
}

// The old menu must be closed before _next_step, which opens the next one; clearing afterwards
// would remove the new menu. "intro" has no exercise, so it moves on at once.
void TutorialMap::_continue() {
  clear_menu();
  if (step() == "intro") {
    _next_step();
    return;
  }
  // Baselines are taken when the exercise begins: "turn" is measured from start_theta and "reload"
  // from start_ammo.
  start_theta = tutorial_player->theta;
  start_ammo = pistol->charged;
  // The chase clock starts here and not when the zombie is made, so time spent in the instruction
  // menu does not bring the sprint closer.
  if (step() == "pursuit") chase.start(monotonic_seconds());
  practicing = true;
}

void TutorialMap::_next_step() {
  // Nothing advances past the last step (it offers no Continue).
  if (step_index + 1 >= STEP_COUNT) return;
  ++step_index;
  _show_step();
}

// A next_dialog_at of 0.0 means nothing is scheduled. Any other value means the step is already
// complete, so a second call neither repeats the praise nor pushes the next dialog back.
void TutorialMap::_complete_step() {
  if (next_dialog_at != 0.0) return;
  practicing = false;
  accept_ = sound_manager->play(kAccept, 1.0, std::string("ui"));
  tessal::core::output::speak(_("Well done!"), 0);
  next_dialog_at = monotonic_seconds() + NEXT_DIALOG_DELAY_SECONDS;
}

// ---- Exercises --------------------------------------------------------------

void TutorialMap::_prepare_step() {
  // Brings player, pistol and zombies to a fixed starting state however the previous step ended,
  // including the health lost in "pursuit".
  const StepDefinition& definition = step_definition(step_index);
  _clear_training_zombies();
  TutorialPlayer& p = *tutorial_player;
  move_entity(tutorial_player, START_POSITION);
  p.health = TRAINING_HEALTH;
  p.is_alive = true;
  // Written directly: no rumble, no compass cue.
  p.theta = definition.heading;
  // A turn still in progress would carry the player away from the heading just set.
  p._cancel_auto_aim_turn();
  p._stop_manual_turn();
  p.last_announced_direction.reset();
  p.is_running = false;
  // Zero opens the walking gate in TutorialPlayer::move, so the first step is not held back by an
  // earlier one.
  p.t = 0;
  p.training_steps = 0;
  // Running in earlier exercises raises these counters too. Without the reset, "sprint" could
  // count as complete as soon as it started.
  p.training_sprint_steps = 0;
  p.first_sprint_step_at = 0.0;
  p.update_listener();
  // A reload scene of the previous step ends here, with nothing left to run.
  pistol->cancel();
  // The reload step starts with fewer rounds so that reloading can lift the count above
  // start_ammo; the other steps start from bullets_in_chamber.
  pistol->charged = step() == "reload" ? RELOAD_STEP_ROUNDS : pistol->bullets_in_chamber;
  pistol->count = pistol->max_ammo;
  pistol->is_charging = false;
  pistol->atk = 0;
  // "weapon" starts with the knife, otherwise its goal would already be met. "melee" starts with
  // the pistol, so the player has to switch.
  p.active_weapon = definition.pistol_in_hand ? 1 : 0;
  chase.reset();
  for (const ZombiePlace& place : definition.zombies) {
    auto zombie = _spawn_training_zombie(place.x, place.z);
    if (step() == "pursuit") chaser = zombie;
  }
}

// Empties the list, the due times and the chaser together, so no later update reaches a despawned
// zombie. Either sound may be null.
void TutorialMap::_clear_training_zombies() {
  for (const auto& zombie : training_zombies) {
    if (zombie->ambient) zombie->ambient->stop();
    if (zombie->sprint_sound) zombie->sprint_sound->stop();
    despawn_entity(*zombie);
  }
  training_zombies.clear();
  _idle_step_due.clear();
  chaser.reset();
}

std::shared_ptr<entities::Zombie> TutorialMap::_spawn_training_zombie(double x, double z) {
  // The count before insertion is this zombie's zero-based number. It makes the name unique within
  // the step, which matters because due times and attack hits are looked up by name.
  const std::size_t n = training_zombies.size();
  const std::string zombie_name = training_zombie_name(step(), n);
  auto zombie = std::make_shared<entities::Zombie>(zombie_name, TRAINING_HEALTH, Position3D{x, 0.0, z}, this);
  spawn_enemy(zombie);
  _idle_step_due[zombie_name] = first_idle_step_due(monotonic_seconds(), n);
  training_zombies.push_back(zombie);
  return zombie;
}

void TutorialMap::_update_idle_zombies(double now) {
  for (const auto& zombie : training_zombies) {
    if (zombie == chaser || !zombie->is_alive) continue;
    auto due = _idle_step_due.find(zombie->name);
    if (due == _idle_step_due.end() || now < due->second) continue;
    zombie->step();
    // Counted from now and not from the old due time, so a long gap leads to one step instead of a
    // burst of overdue ones.
    due->second = now + IDLE_ZOMBIE_STEP_INTERVAL_SECONDS;
  }
}

// Chase decides from time and positions alone; this method carries out its answer on the entity.
// After the strike, player_hit keeps it idle.
void TutorialMap::_update_chaser(double now) {
  if (!practicing || chase.player_hit() || !chaser || !chaser->is_alive) return;
  const Position3D from = chaser->position;
  const Position3D at = tutorial_player->position;
  const Chase::Action action = chase.update(now, {from.x, from.z}, {at.x, at.z});
  if (action.start_sprint) chaser->sprint();
  if (action.step_to) {
    const double x = action.step_to->x;
    const double z = action.step_to->z;
    // A refused cell uses the tick up: the next one tries again from here.
    if (check_location(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(z)))) {
      move_entity(chaser, Position3D{x, 0.0, z});
      chaser->step_for_distance(std::hypot(x - from.x, z - from.z));
    }
  }
  // hurt receives the health the player is to be left with, not the amount of damage.
  if (action.strike) {
    strike_voice_ = chaser->play_character_sound("atk", 1, 16);
    tutorial_player->hurt(strike_health(tutorial_player->health));
  }
}

// A set input_source takes precedence over the input manager, even when it returns null.
std::optional<input::PlayerInput> TutorialMap::frame_input() const {
  if (input_source) {
    const input::PlayerInput* source = input_source();
    return source != nullptr ? std::optional<input::PlayerInput>(*source) : std::nullopt;
  }
  const input::InputManager* manager = vadavoru::input_manager();
  return manager != nullptr ? std::optional<input::PlayerInput>(manager->player_input()) : std::nullopt;
}

bool TutorialMap::step_completed(const input::PlayerInput* inputs) const {
  const TutorialPlayer& p = *tutorial_player;
  const std::string_view id = step();
  const auto pressed = [inputs](Action action) { return inputs != nullptr && inputs->was_pressed(action); };
  if (id == "move") return p.training_steps >= 3;
  // Uses the shortest angle, so turning either way counts: from 0, both 45 and 315 are 45 degrees
  // away.
  if (id == "turn") return std::abs(entities::Player::_shortest_angle_delta(start_theta, p.theta)) >= 45.0;
  if (id == "direction") return pressed(Action::ANNOUNCE_DIRECTION);
  if (id == "north") return pressed(Action::FACE_NORTH);
  if (id == "sprint") {
    // Both conditions must hold, so five quick steps inside one second are not enough. Walking in
    // between does not clear the count.
    return p.training_sprint_steps >= 5 && monotonic_seconds() - p.first_sprint_step_at >= 1.0;
  }
  if (id == "weapon") return p.active_weapon == 1;
  if (id == "ammo") return pressed(Action::ANNOUNCE_AMMO);
  // Waiting for is_charging to end keeps "Well done!" from cutting in before the reload has
  // finished.
  if (id == "reload") return start_ammo && pistol->charged > *start_ammo && !pistol->is_charging;
  if (id == "pursuit") return chase.player_hit();
  if (step_definition(step_index).target_exercise) {
    // none_of is true for an empty range, so the emptiness check stops a step without zombies from
    // passing at once.
    return !training_zombies.empty() &&
           std::none_of(training_zombies.begin(), training_zombies.end(), [](const auto& z) { return z->is_alive; });
  }
  return false;
}

void TutorialMap::update() {
  if (left) return;
  const std::optional<input::PlayerInput> inputs = frame_input();
  GameMap::update();
  // A menu callback of this frame may have left the tutorial.
  if (left) return;
  const double now = monotonic_seconds();
  // During the pause after a completed step nothing else of the exercise runs, so the goal is not
  // tested again.
  if (next_dialog_at != 0.0) {
    if (now >= next_dialog_at) {
      next_dialog_at = 0.0;
      _next_step();
    }
    return;
  }
  // A focused menu, such as the exit question, suspends the exercise without ending it.
  if (!practicing || object_with_focus()) return;
  _update_idle_zombies(now);
  if (step() == "pursuit") _update_chaser(now);
  // Tested after the chaser has moved, so a strike completes "pursuit" in the same frame.
  if (step_completed(inputs ? &*inputs : nullptr)) _complete_step();
}

// ---- Attacks ------------------------------------------------------------------

void TutorialMap::player_attack(const Kwargs& kwargs) {
  if (left) return;
  const auto weapon = kwargs.get_object<entities::weapons::HeldWeapon>("weapon");
  if (!weapon) return;
  const std::int64_t damage = kwargs.get_int("damage");
  const bool manual = kwargs.get_bool("manual");
  const std::int64_t shots = kwargs.get_int("shots", 1);
  // A negative motor value or time means unset and selects the default in attack_rumble; zero is
  // kept as a real value.
  const auto optional_of = [](double value) { return value >= 0.0 ? std::optional<double>(value) : std::nullopt; };
  const Rumble r = attack_rumble(optional_of(weapon->lmotor), optional_of(weapon->rmotor),
                                 optional_of(weapon->time_to_vibrate));
  // Comes before the exercise checks, so an attack that does not count still rumbles.
  rumble(r.low_frequency, r.high_frequency, r.duration);

  const StepDefinition& definition = step_definition(step_index);
  if (!practicing || !definition.target_exercise || !attack_counts(definition, manual)) return;
  // These values apply to a weapon that is not a firearm: one target within a 45 degree cone.
  std::int64_t targets = 1;
  double cone = 45.0;
  if (const auto firearm = std::dynamic_pointer_cast<entities::weapons::Weapon>(weapon)) {
    targets = firearm->max_targets;
    cone = firearm->fire_cone_degrees;
  }
  const auto hits = check_attack_collisions(weapon->max_distance, targets, manual, cone);
  if (!hits) return;
  for (const std::string& hit : *hits) {
    const auto zombie = get_enemy(hit);
    if (!zombie || !zombie->is_alive) continue;
    // A shot count below one is treated as one. With damage 10 and 3 shots, 30 is taken; a zombie
    // with 20 health ends at 0, not -10, and goes down the kill branch.
    const std::int64_t taken = damage * std::max<std::int64_t>(1, shots);
    const std::int64_t remaining = std::max<std::int64_t>(0, zombie->health - taken);
    Json event{{"zombie", zombie->name}, {"weapon", weapon->name}, {"player", tutorial_player->name}};
    Kwargs report;
    if (remaining == 0) {
      zombie->health = 0;
      report.set("data", event);
      zombie_killed(report);
    } else {
      // The damage report carries the health that remains, not the damage done.
      event["value"] = remaining;
      report.set("data", event);
      zombie_damaged(report);
    }
  }
}

// ---- Leaving ------------------------------------------------------------------

void TutorialMap::run_command(entities::MapCommand command, int /*index*/) {
  if (command == entities::MapCommand::show_exit_menu) show_exit_menu();
}

void TutorialMap::show_exit_menu() {
  const double now = wall_seconds();
  // An escape_time of 0.0 means the question has not been asked yet. A request 0.2 seconds after
  // the last accepted one is dropped and does not extend the wait.
  if (escape_time != 0.0 && now - escape_time <= kExitMenuGuardSeconds) return;
  escape_time = now;
  const std::string question = _("Are you sure you want to exit?");
  tessal::core::output::speak(question, 1);
  const auto close = guarded([this] { clear_menu(); });
  // No and Escape only close the menu. practicing is left as it was, so an interrupted exercise
  // carries on.
  present(question, {{_("Yes"), guarded([this] { _on_exit(); })}, {_("No"), close}}, close);
}

void TutorialMap::_on_exit(const Json& /*value*/) {
  if (left) return;
  // Set before any teardown, so a repeated exit or an attack arriving meanwhile returns at once.
  // The main menu is requested last, after the room has been emptied.
  left = true;
  clear_menu();
  _clear_training_zombies();
  if (tutorial_player) tutorial_player->cancel_pending();
  clear();
  cleanup();
  topic_bus().publish("change-game-object", {{"game_object_name", std::string("MainMenu")}});
}

}  // namespace game_client::game_components::maps::tutorial
