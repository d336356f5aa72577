/*
 * Sets up the lobby scene, routes the server's topics to their handlers and opens the menu at the
 * origin. Topics pass through a wrapper that goes quiet once left_ is set, and a ban or lost
 * connection ends in leave_for_main_menu(), which sets it. Menus and text fields are built by
 * small helpers whose callbacks hold a lifetime() handle, so one that fires after the lobby is
 * gone does nothing. The menu in use is saved in menu, with room_ telling whether it is a game
 * room, so a later interact can bring it back.
 */
#include "game_client/data/safezone.hpp"

#include <exception>
#include <utility>

#include "game_client/client.hpp"
#include "game_client/data/safezone_support.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/input/reading.hpp"
#include "game_client/pack_layout.hpp"
#include "game_client/resources.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/output.hpp"

namespace game_client::data {

using lobby::_;
using lobby::logger;
using tessal::ui::MenuFunction;
using tessal::ui::MenuOption;

SafeZone::SafeZone(GameMapServices services, tessal_core::Rng* rng)
    : GameMap(0, 0, 300, 200, std::move(services)), rng_(rng) {}

tessal_core::Rng& SafeZone::rng() const { return rng_ != nullptr ? *rng_ : tessal_core::default_rng(); }

void SafeZone::setup_scene() {
  speak(_("Loading resources, please wait..."));
  // Loaded at start-up already; then this does nothing. Without it the lobby
  // still works, silently: the failure is logged and the sounds are skipped.
  try {
    resources::load_resources(pack_layout::kLobbyPack);
  } catch (const std::exception& e) {
    logger()->error("Could not load the lobby's sounds: {}", e.what());
  }
  vadavoru::stop_music();
  name = "Safe zone";
  type = "safe";
  load_areas({Json{{"min_x", 0}, {"min_y", 0}, {"max_x", kLobbySize}, {"max_y", kLobbySize}, {"name", "safezone"},
                   {"steps", "water"}}});
  // Started as loops: turning looping on afterwards would restart each voice.
  ambient = sound_manager->play("safezone_ambient", 1.0, std::string("music"), true);
  music = sound_manager->play("safezone_music", 1.0, std::string("music"), true);
  schedule_thunder();
  // Starts with no saved menu and no room list, so the first interact builds the lobby menu.
  menu.reset();
  connected_players.reset();
  activate_audio_map();
  // Sent last, so that the server's answer meets a lobby that is already set up.
  send(Json{{"action", "safezone.join_safe_zone"}});
}

void SafeZone::schedule_thunder() {
  // Each call overwrites timer with the entry just booked, so it names the one still pending and
  // not the one that has fired.
  timer = timers().call_later(kThunderIntervalSeconds, [this] {
    // The next try first, so a thunder that fails still leaves the next.
    schedule_thunder();
    play_ambience();
  });
}

// clear() is reached from here, from cleanup() and from leave_for_main_menu(), so it has to stand
// being run more than once for the same lobby. In a destructor the call resolves to this class's
// own version.
SafeZone::~SafeZone() { clear(); }

void SafeZone::cleanup() {
  clear();
  GameMap::cleanup();
}

void SafeZone::subscribe_events() {
  using K = const Kwargs&;
  using Map = game_components::maps::GameMap;
  // The map's own handlers, as the map wires them.
  auto base = [this](void (Map::*handler)(K)) { return std::function<void(K)>(wire(handler)); };
  const std::vector<std::pair<const char*, std::function<void(K)>>> table = {
      {"you_banned", [this](K) { you_banned(); }},
      // The ban the server really sends; the same text, once.
      {"player_banned", [this](K) { you_banned(); }},
      {"move_object", base(&Map::_move_object)},
      {"chat-box", base(&Map::chat)},
      {"message-box", base(&Map::message)},
      {"sent-private-message", base(&Map::sent_private_message)},
      {"players", base(&Map::_players)},
      {"banned", base(&Map::banned)},
      {"create_object", base(&Map::create_object)},
      {"player_connected", [this](K k) { connect_player(k); }},
      {"list_games", [this](K k) { list_games_(k); }},
      {"map_connected", [this](K k) { on_map_connected(k); }},
      {"game_started", [this](K k) { game_started(k); }},
      {"change_host", [this](K) { change_host(); }},
      {"player_left", [this](K k) { player_left(k); }},
      {"mute", base(&Map::mute)},
      {"unmute", base(&Map::unmute)},
      {"player-disconnected", base(&Map::player_disconnected)},
      {"ranking", [this](K k) { on_view_ranking(k); }},
      {"disconnected", [this](K k) { handles_disconnection(k.get_string("message")); }},
      {"game-unavailable", [this](K) { game_unavailable(); }},
      {"playerlist", base(&Map::player_list)},
      {"map-chat-box", base(&Map::map_chat)},
      {"scores", base(&Map::get_scores)},
      {"profile_name_change_requested", [this](K k) { profile_name_change_requested(k); }},
      {"profile_name_change_error", [this](K k) { profile_name_change_error(k); }},
  };
  // The table is local, so each subscription keeps its own copy of the handler. left_ is read on
  // delivery, not when subscribing: if both ban topics arrive, the second finds it set and is
  // dropped.
  for (const auto& [topic, handler] : table) {
    // Once the lobby is on its way out nothing else reaches it.
    subscribe(topic, [this, handler = handler](K kwargs) {
      if (!left_) handler(kwargs);
    });
  }
}

void SafeZone::run_command(game_components::entities::MapCommand command, int index) {
  if (command == game_components::entities::MapCommand::interact) {
    interact();
    return;
  }
  GameMap::run_command(command, index);
}

void SafeZone::play_ambience() {
  auto& random = rng();
  // The draws come in a fixed order: whether to sound, the volume, then the sound's number. A
  // silent try uses just one draw, so reordering them changes what a seeded source produces.
  if (random.randint(0, 1) != 0) return;
  // A draw of 20 gives 0.2 and a draw of 100 gives 1.0.
  const double volume = static_cast<double>(random.randint(kThunderMinVolume, kThunderMaxVolume)) / 100.0;
  const auto k = random.randint(1, kThunderSounds);
  thunder_ = sound_manager->play("thunder" + std::to_string(k), 1.0, std::string("environment"));
  // Without a channel there is no volume to set, and this thunder is simply missed.
  if (thunder_) thunder_->set_volume(volume);
}

void SafeZone::interact() {
  // An escape_time of 0 turns the guard off. After a menu closed at 100.0, a press at 100.2 is
  // ignored and one at 100.3 goes through.
  if (escape_time != 0.0 && wall_seconds() - escape_time < kMenuGuardSeconds - kGuardTolerance) return;
  const auto me = local();
  if (!me) return;
  // The match is exact and leaves out y: (0, 5, 0) opens the menu, (0.5, 0, 0) does not.
  if (me->position.x == 0.0 && me->position.z == 0.0) open_menu();
}

void SafeZone::open_menu() {
  // The saved menu is whatever save_menu() stored last, which may be a game room and not the lobby
  // menu.
  if (menu) {
    set_focus(menu);
    menu->set_running(true);
    // The first entry is spoken below, so the selection has to go back to it.
    menu->selected = 0;
    speak(_("Opening saved menu."));
    if (!menu->options.empty()) speak(menu->options.front()->text);
    return;
  }
  const std::vector<MenuOption> options = {
      entry(_("Play"), "play", &SafeZone::play),
      entry(_("Ranking"), "view_ranking", &SafeZone::view_ranking),
      entry(_("Change player profile name"), "change_profile_name", &SafeZone::change_profile_name),
      entry(_("Go back"), "return_back", &SafeZone::return_back),
  };
  save_menu(build_menu(options, escape_to(&SafeZone::return_back)));
  // Names the first entry by hand, so it must change along with the order of the options above.
  speak(_("Play"));
  set_focus(menu);
}

void SafeZone::you_banned() { leave_for_main_menu(_("You've been banned in this game. You aren't welcome")); }

void SafeZone::handles_disconnection(const std::string& message) {
  leave_for_main_menu(message.empty() ? _("Connection error. Try again later") : message);
}

void SafeZone::leave_for_main_menu(const std::string& text) {
  if (left_) return;
  // Set before the steps below, so that a disconnection or ban reported while they run returns at
  // once and neither speaks nor switches scene a second time.
  left_ = true;
  speak(text);
  clear();
  clear_menu();
  client::close();
  // Comes last because the switch may end this lobby; no member is used after it.
  game_components::menus::switch_scene("MainMenu");
}

// ---- Helpers ----------------------------------------------------------------

void SafeZone::send(Json message) {
  // Without a session the message is dropped silently.
  if (auto session = client::current()) session->send_data(0, std::move(message), true);
}

void SafeZone::speak(const std::string& text) { tessal::core::output::speak(text); }

std::shared_ptr<tessal::ui::Menu> SafeZone::build_menu(const std::vector<MenuOption>& options, MenuFunction escape) {
  auto built = std::make_shared<tessal::ui::Menu>(options, std::move(escape));
  return built;
}

void SafeZone::save_menu(std::shared_ptr<tessal::ui::Menu> built, Room room) {
  menu = std::move(built);
  // Saving no menu also clears the room, whatever room was passed, so room_ never names a room
  // that has no menu.
  room_ = menu ? room : Room::none;
}

MenuOption SafeZone::entry(const std::string& text, const std::string& function, void (SafeZone::*action)()) {
  // The menu may outlive the lobby, so the callback tests this handle before it uses the captured
  // pointer.
  const auto alive = lifetime();
  return MenuOption{{"text", text},
                    {"type", std::string("MenuItem")},
                    {"function", function},
                    {"callback", tessal::ui::MenuCallback([this, alive, action](const MenuFunction&) {
                       if (!alive.expired()) (this->*action)();
                     })}};
}

// Unlike entry(), the callback passes the chosen entry's function on to parse_result(), so the
// room's entries share one handler that tells them apart.
MenuOption SafeZone::room_entry(const std::string& text, const std::string& function) {
  const auto alive = lifetime();
  return MenuOption{{"text", text},
                    {"type", std::string("MenuItem")},
                    {"function", function},
                    {"callback", tessal::ui::MenuCallback([this, alive](const MenuFunction& fn) {
                       if (!alive.expired()) parse_result(fn);
                     })}};
}

tessal::ui::MenuAction SafeZone::escape_to(void (SafeZone::*action)()) {
  const auto alive = lifetime();
  return [this, alive, action] {
    if (!alive.expired()) (this->*action)();
  };
}

std::shared_ptr<tessal::ui::TextInput> SafeZone::text_input(const std::string& prompt, bool password,
                                                            void (SafeZone::*callback)(const std::string&)) {
  tessal::ui::TextInputOptions options;
  options.message = prompt;
  options.password = password;
  const auto alive = lifetime();
  options.callback = [this, alive, callback](const std::string& typed) {
    if (!alive.expired()) (this->*callback)(typed);
  };
  auto input = std::make_shared<tessal::ui::TextInput>(std::move(options));
  input->reading_mode = input::text_reading_mode();
  // Takes the focus but leaves menu alone, so the saved menu can still be reopened after the field
  // closes.
  set_focus(input);
  return input;
}

}  // namespace game_client::data
