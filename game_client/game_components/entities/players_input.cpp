// The player's input dispatch (one snapshot per frame) and its announcements:
// compass cue, orientation, box location, points and kills, radar, ping and
// the characters' voice lines.
//
// The dispatch runs six steps in a fixed order: sprint, turning, the
// end-of-turn cue, walking, automatic fire, then at most one entry of the
// one-shot table (the first pressed action whose condition holds). Menus
// and the match map's interaction run on the main thread like everything
// else: they open focused widgets, which belong to it.
#include <array>
#include <cmath>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::game_components::entities {

namespace {

using input::Action;
using tessal::core::i18n::_;
using tessal::utils::float_repr;
using tessal::utils::floor_mod;

struct Rumble {
  // Passed straight to vadavoru::rumble() in this order, two motor strengths and then the
  // duration.
  double low, high, seconds;
};
constexpr Rumble kInteractRumble{0.3, 0.45, 0.07};
constexpr Rumble kReviveRumble{0.35, 0.5, 0.1};
constexpr Rumble kAutoAimRumble{0.2, 0.5, 0.06};

void rumble(const Rumble& r) { vadavoru::rumble(r.low, r.high, r.seconds); }

// The one-shot table: action, whether it needs a match map, and what it does.
enum class Needs { any, match };
// A lambda without captures converts to this plain function pointer, so an entry holds no state
// and acts only through the `player` it is given.
struct OneShot {
  Action action;
  Needs needs;
  void (*run)(Player& player);
};

// Without a world the command is dropped silently. Only the four player-info entries pass an index
// (0 to 3); for the rest it stays 0.
void map_command(Player& player, MapCommand command, int index = 0) {
  if (PlayerWorld* w = player.world()) w->run_command(command, index);
}

// Built once, on first use. The order is the priority, because the dispatch stops at the first
// entry it runs: with RELOAD and WEAPON_1 pressed in one frame, only the reload happens. The array
// size must follow the entries; a larger one would leave entries with a null `run`.
const std::array<OneShot, 39>& one_shot_table() {
  static const std::array<OneShot, 39> table{{
      {Action::ATTACK, Needs::match, [](Player& p) {
         if (p.manual_weapon()) p.attack();
       }},
      {Action::ANNOUNCE_LOCATION, Needs::any, [](Player& p) { p.speak_coords(); }},
      {Action::ANNOUNCE_HEALTH, Needs::match, [](Player& p) { p.speak_health(); }},
      {Action::RELOAD, Needs::match, [](Player& p) { p.charge(); }},
      {Action::WEAPON_1, Needs::match, [](Player& p) { p.change_weapon(0); }},
      {Action::WEAPON_2, Needs::match, [](Player& p) { p.change_weapon(1); }},
      {Action::WEAPON_3, Needs::match, [](Player& p) { p.change_weapon(2); }},
      {Action::CYCLE_WEAPON, Needs::match, [](Player& p) { p.cycle_weapon(); }},
      {Action::ANNOUNCE_AMMO, Needs::match, [](Player& p) { p.speak_ammunition(); }},
      {Action::OPEN_EXIT_MENU, Needs::any, [](Player& p) { map_command(p, MapCommand::show_exit_menu); }},
      {Action::OPEN_PRIVATE_CHAT, Needs::any, [](Player& p) { map_command(p, MapCommand::send_private_message); }},
      {Action::OPEN_CHAT, Needs::any, [](Player& p) { map_command(p, MapCommand::send_message); }},
      {Action::PREVIOUS_SOUND_CATEGORY, Needs::any,
       [](Player& p) { map_command(p, MapCommand::move_previous_sound_category); }},
      {Action::NEXT_SOUND_CATEGORY, Needs::any,
       [](Player& p) { map_command(p, MapCommand::move_next_sound_category); }},
      {Action::DECREASE_SOUND_VOLUME, Needs::any,
       [](Player& p) { map_command(p, MapCommand::decrease_sound_volume); }},
      {Action::INCREASE_SOUND_VOLUME, Needs::any,
       [](Player& p) { map_command(p, MapCommand::increase_sound_volume); }},
      {Action::COPY_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::copy_message); }},
      {Action::OPEN_DEBUG_MENU, Needs::any, [](Player& p) {
         // For anyone else the press does nothing, yet it still uses up the frame's one entry.
         if (session_is_admin()) map_command(p, MapCommand::show_debug_menu);
       }},
      {Action::READ_FIRST_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::read_first_item); }},
      {Action::READ_LAST_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::read_last_item); }},
      {Action::READ_PREVIOUS_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::read_previous_item); }},
      {Action::READ_NEXT_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::read_next_item); }},
      {Action::PREVIOUS_MESSAGE_CATEGORY, Needs::any,
       [](Player& p) { map_command(p, MapCommand::move_previous_category); }},
      {Action::NEXT_MESSAGE_CATEGORY, Needs::any, [](Player& p) { map_command(p, MapCommand::move_next_category); }},
      {Action::REPLY_TO_MESSAGE, Needs::any, [](Player& p) { map_command(p, MapCommand::reply_last_message); }},
      {Action::INTERACT, Needs::any, [](Player& p) {
         // The rumble answers the press itself; it comes whether or not a world takes the command.
         rumble(kInteractRumble);
         map_command(p, MapCommand::interact);
       }},
      {Action::ANNOUNCE_BOX_LOCATION, Needs::match, [](Player& p) { p.get_box_location(); }},
      {Action::REVIVE, Needs::match, [](Player& p) {
         p.use_revival();
         rumble(kReviveRumble);
       }},
      {Action::ASK_PLAYER_LIST, Needs::any, [](Player& p) { map_command(p, MapCommand::ask_player_list); }},
      {Action::REQUEST_PLAYER_LIST, Needs::any, [](Player&) { send_to_server(Json{{"action", "maps.players"}}); }},
      {Action::ANNOUNCE_POINTS, Needs::match, [](Player& p) { p.check_points(); }},
      {Action::PLAYER_1_INFO, Needs::match, [](Player& p) { map_command(p, MapCommand::get_player_info, 0); }},
      {Action::PLAYER_2_INFO, Needs::match, [](Player& p) { map_command(p, MapCommand::get_player_info, 1); }},
      {Action::PLAYER_3_INFO, Needs::match, [](Player& p) { map_command(p, MapCommand::get_player_info, 2); }},
      {Action::PLAYER_4_INFO, Needs::match, [](Player& p) { map_command(p, MapCommand::get_player_info, 3); }},
      {Action::ANNOUNCE_KILLS, Needs::match, [](Player& p) { p.check_killed_zombies(); }},
      {Action::OPEN_LOCATIONS_MENU, Needs::any,
       [](Player& p) { map_command(p, MapCommand::make_localization_menu); }},
      {Action::ANNOUNCE_DIRECTION, Needs::any, [](Player& p) {
         // The compass cue stays silent when it would repeat the last point, while the spoken
         // heading follows on every press.
         p._announce_direction();
         p.speak_theta();
       }},
      {Action::AUTO_AIM, Needs::any, [](Player& p) {
         p.auto_aiming();
         rumble(kAutoAimRumble);
       }},
  }};
  return table;
}

struct CompassPoint {
  const char* name;
  double centre;
};
// Centres are degrees clockwise from north, 45 apart and within 0 to 360, the range
// _announce_direction() wraps the heading into.
constexpr std::array<CompassPoint, 8> kCompass{{{"north", 0.0},
                                                {"northeast", 45.0},
                                                {"east", 90.0},
                                                {"southeast", 135.0},
                                                {"south", 180.0},
                                                {"southwest", 225.0},
                                                {"west", 270.0},
                                                {"northwest", 315.0}}};

// Falls back to "en" while no application is registered or its configuration has no settings
// section, so a voice line can be named at any time.
std::string dialogs_language() {
  if (!configuration::has_app()) return "en";
  const auto* settings = configuration::app().section("settings");
  return settings != nullptr ? settings->get_string("dialogs_language", "en") : "en";
}

}  // namespace

// Turns the two axes into at most one move() each. A zero axis asks for nothing, and the size of
// the deflection does not matter, only its sign.
void Player::walk_from(const input::PlayerInput& inputs) {
  if (inputs.forward() > 0.0) {
    move("up");
  } else if (inputs.forward() < 0.0) {
    move("down");
  }
  // Has to stay after the forward axis: the order of the two calls is what gives forward its
  // priority.
  if (inputs.strafe() < 0.0) {
    move("left");
  } else if (inputs.strafe() > 0.0) {
    move("right");
  }
}

void Player::input_processor(const input::PlayerInput& inputs) {
  // 1. Sprint mode: the interval is fixed when the sprint starts.
  if (inputs.is_down(Action::SPRINT)) {
    // `is_running` works as the latch: get_running_vel() is asked on the first sprint frame only,
    // so a change in its result counts after the key has been released and pressed again.
    if (!is_running) {
      time_move = get_running_vel();
      is_running = true;
    }
  } else {
    // Written on every frame without sprint, so any other value left in `time_move` lasts until
    // the next such frame at most.
    time_move = kWalkIntervalMs;
    is_running = false;
  }
  // 2. Turning.
  bool rotating = false;
  // Manual turning comes before the FACE_NORTH press. It cancels an aim turn first; otherwise the
  // last branch could carry that turn on as soon as the manual input ended.
  if (inputs.turn() != 0.0) {
    _cancel_auto_aim_turn();
    _advance_manual_turn(inputs.turn());
    rotating = true;
  } else if (inputs.was_pressed(Action::FACE_NORTH)) {
    // Counts as turning for this one frame, so the next frame without turning input gives the
    // end-of-turn cue for north.
    face_north();
    rotating = true;
  } else {
    // An aim turn advances here without setting `rotating`, so it does not lead to an end-of-turn
    // cue of its own.
    _stop_manual_turn();
    _advance_auto_aim_turn();
  }
  // 3. End of a turn: the server hears the final facing, the player the compass point.
  if (is_turning && !rotating) {
    flush_facing();
    _announce_direction();
    // Cleared after the cue, so the next turn may name the same point again: two turns in a row
    // that both end near north both say "north". A point named by the direction key in between is
    // still remembered and is not repeated.
    last_announced_direction.reset();
  }
  // Until this line `is_turning` holds the previous frame's state, which the check above compares
  // with; setting it earlier would lose the end of the turn.
  is_turning = rotating;
  // A facing held back by the throttle goes out once its interval has passed.
  if (facing_pending()) _sync_facing();
  // 4. Walking: one shared gate, so forward wins over strafing.
  walk_from(inputs);
  // 5. Automatic fire.
  const bool match = in_match();
  // Asked on every frame while the key is held. It stands outside the table, so holding fire does
  // not use up the frame's one-shot entry.
  if (inputs.is_down(Action::ATTACK) && match && !manual_weapon()) attack();
  // 6. One-shot table.
  for (const OneShot& entry : one_shot_table()) {
    if (!inputs.was_pressed(entry.action)) continue;
    if (entry.action == Action::OPEN_DEBUG_MENU) {
      entry.run(*this);
      return;
    }
    // Skips rather than returns, so a later entry still gets its chance: RELOAD and OPEN_CHAT
    // pressed together outside a match open the chat.
    if (entry.needs == Needs::match && !match) continue;
    // Step 5 has already served an automatic weapon. Skipping leaves the entry free, so ATTACK and
    // RELOAD pressed together can both act in one frame.
    if (entry.action == Action::ATTACK && !manual_weapon()) continue;
    entry.run(*this);
    return;
  }
}

// Finds the compass point nearest to the heading and plays its name, unless the heading is too far
// from it or it was the last one announced.
void Player::_announce_direction() {
  // The heading may be negative or beyond a full turn; -10 becomes 350 here.
  const double current = floor_mod(theta, 360.0);
  const CompassPoint* best = nullptr;
  double best_diff = 0.0;
  for (const CompassPoint& point : kCompass) {
    double diff = std::abs(current - point.centre);
    // Takes the shorter way round. At heading 350 north differs by 350, which becomes 10, and so
    // beats northwest at 35.
    if (diff > 180.0) diff = 360.0 - diff;
    // The strict comparison gives a tie to the earlier point: 22.5 is as far from north as from
    // northeast, and north is kept.
    if (best == nullptr || diff < best_diff) {
      best = &point;
      best_diff = diff;
    }
  }
  // The limit itself is already too far, so a heading exactly kCompassHalfSector away from its
  // nearest point gives no cue.
  if (best == nullptr || !(best_diff < kCompassHalfSector)) return;
  if (last_announced_direction == best->name) return;
  compass_ = sounds().play(best->name, 1.0, std::string("ui"));
  last_announced_direction = best->name;
}

// Hands over the heading as it is, without the wrapping _announce_direction() applies.
void Player::speak_theta() {
  if (PlayerWorld* w = world()) w->speak_orientation(theta);
}

void Player::get_box_location() {
  if (!is_alive) return;
  const PlayerWorld* w = world();
  if (w == nullptr) return;
  const Position3D box = w->box_position();
  // The world answers (-1, 0, -1) when there is no box. These values are exact in a double, so
  // comparing with == is reliable.
  if (box.x == -1.0 && box.y == 0.0 && box.z == -1.0) {
    tessal::core::output::speak(_("There is no box at this moment"), 1);
    return;
  }
  // The fields are filled in after translation, so a translated text may place them in another
  // order.
  std::string text = _("Box at {0}, {1}");
  const auto replace = [&text](const std::string& field, const std::string& value) {
    const auto at = text.find(field);
    // A field the translated text lacks is passed over, and only its first occurrence is replaced.
    if (at != std::string::npos) text.replace(at, field.size(), value);
  };
  replace("{0}", float_repr(box.x));
  // The second ground coordinate is z; the height y is not spoken.
  replace("{1}", float_repr(box.z));
  tessal::core::output::speak(text, 1);
}

// Only sends the request; nothing is spoken here.
void Player::check_points() { send_to_server(Json{{"action", "maps.get_points"}}); }

void Player::check_killed_zombies() { send_to_server(Json{{"action", "maps.get_killed_zombies"}}); }

// True means the player was alive, not that something was there to interact with. The INTERACT
// table entry does not come through here: it runs the same command with a rumble and without the
// alive check.
bool Player::interact() {
  if (!is_alive) return false;
  if (PlayerWorld* w = world()) w->run_command(MapCommand::interact);
  return true;
}

// The distance is ignored: every blip is placed kRadarDistance away, so it tells direction only.
void Player::update_radar(double angle, double /*distance*/) {
  if (!is_alive) return;
  // `angle` is taken from the heading, but the sound layer's head-relative
  // place is an offset from the listener's position along the world's axes
  // (the listener's facing plays no part in it, while the renderer does turn
  // everything by that facing): the offset is turned by the heading, so the
  // blip is heard where the zombie stands whatever way the player faces.
  const Position3D offset = spatial::head_relative_offset(angle + theta, kRadarDistance);
  tessal::audio::Play3dOptions options;
  options.head_relative = true;
  radar_beep_ = sounds().play3d("beep", {offset.x, offset.y, offset.z}, options, std::string("ui"));
}

void Player::ping() {
  if (!is_alive) return;
  const std::int64_t now = timing::now_ms();
  // Zero means no ping yet, so the first one passes at once. Later ones need more than
  // kPingIntervalMs.
  if (time_ping != 0 && now - time_ping <= kPingIntervalMs) return;
  tessal::audio::Play3dOptions options;
  options.head_relative = head_relative;
  zmb_close_ = sounds().play3d("zmb_close", {position.x, position.y, position.z}, options, std::string("zombies"));
  // Set only when a ping is played, so refused calls do not lengthen the wait.
  time_ping = now;
}

// Plays one randomly chosen recording of `line` and returns its channel. The result is null for a
// dead player unless the line is mandatory, without a world, or when the world gives no usable
// range, so callers must check it.
SoundChannelPtr Player::play_character_sound(const std::string& line, bool mandatory) {
  if (!is_alive && !mandatory) return nullptr;
  const PlayerWorld* w = world();
  if (w == nullptr) return nullptr;
  const auto range = w->voice_range(player_name, line);
  if (!range || range->first > range->second) return nullptr;
  const std::int64_t variant = tessal_core::default_rng().randint(range->first, range->second);
  // The variant follows the line without a separator: language "en", path "a", player "b", line
  // "hello" and variant 3 give "en_a_b_hello3".
  const std::string sound_name =
      dialogs_language() + "_" + w->path_name() + "_" + player_name + "_" + line + std::to_string(variant);
  // The local player's voice plays without a place; the others' sound from where they stand.
  if (is_local()) {
    dialog_ = sounds().play(sound_name, 1.0, std::string("players"));
  } else {
    tessal::audio::Play3dOptions options;
    options.head_relative = head_relative;
    dialog_ = sounds().play3d(sound_name, {position.x, position.y, position.z}, options, std::string("players"));
  }
  // `dialog_` keeps the newest line only; nothing here stops an earlier one.
  return dialog_;
}

}  // namespace game_client::game_components::entities
