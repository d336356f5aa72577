/*
 * Brings the client up, runs its loop and takes it down again, turning an exception on the way
 * into exit status 1. start() works through steps that build on each other: paths, settings,
 * logging, speech, translations, sound, controller, scenes, and last the queueing of the first
 * packs. make_factories() registers a factory under each scene name, and each factory notes the
 * scene it builds in a locked table that scene_name() reads. shutdown() also runs after a start()
 * that stopped halfway, so its steps have to cope with parts that were never set up.
 */
#include "game_client/startup.hpp"

#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "game_client/pack_layout.hpp"
#include "game_client/application.hpp"
#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/data/safezone.hpp"
#include "game_client/data/vrl.hpp"
#include "game_client/game_components/dialogs/dialogs.hpp"
#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/game_components/logo.hpp"
#include "game_client/game_components/maps/tutorial/tutorial_map.hpp"
#include "game_client/game_components/menus/menus.hpp"
#include "game_client/logger.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "game_client/update/gui.hpp"
#include "game_client/update/startup.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::startup {

namespace {

using tessal::core::GameObject;

// volatile sig_atomic_t is a type a signal handler may portably write. The handler does nothing
// else; the hook added in start() acts on the flag later, on the loop's side.
volatile std::sig_atomic_t g_quit_signal = 0;

void on_quit_signal(int) { g_quit_signal = 1; }

std::mutex g_names_mutex;
// Keys are addresses used for comparison only: they neither own a scene nor are followed.
// Assigning through operator[] gives a new scene its own name even at an address an earlier one
// had.
std::map<const GameObject*, std::string> g_names;

template <class Scene, class... Args>
tessal::core::FactoryFunction named(const std::string& name, Args... args) {
  // The arguments are captured by value because the factory outlives this call and may run more
  // than once, building a new scene each time.
  return [name, args...]() -> std::shared_ptr<GameObject> {
    // Held as a GameObject pointer so that the recorded address is the one scene_name() is asked
    // about. The lock is taken after construction, so a constructor may itself call scene_name().
    std::shared_ptr<GameObject> scene = std::make_shared<Scene>(args...);
    std::lock_guard lock(g_names_mutex);
    g_names[scene.get()] = name;
    return scene;
  };
}

}  // namespace

const std::vector<std::string>& scene_names() {
  static const std::vector<std::string> names = {
      "Logo",           "StartupUpdate",    "ResourceLoading",    "FirstStartHandler",   "MainMenu",
      "SettingsMenu",   "ControlsMenu",     "KeyboardBindingsMenu", "GamepadBindingsMenu", "InterfaceLanguageMenu",
      "DialogLanguageMenu", "ChatLanguageMenu", "ServerListMenu", "ServerOptionsMenu",   "LoginDialog",
      "RegistrationDialog", "SafeZone",     "VelvetReel",         "TutorialMap"};
  return names;
}

const std::vector<std::string>& startup_packs() {
  static const std::vector<std::string> packs(pack_layout::kStartupPacks.begin(), pack_layout::kStartupPacks.end());
  return packs;
}

std::string scene_name(const GameObject* scene) {
  std::lock_guard lock(g_names_mutex);
  // An unknown pointer, null included, gives an empty name and adds no entry.
  const auto it = g_names.find(scene);
  return it == g_names.end() ? std::string() : it->second;
}

void make_factories() {
  auto& controller = vadavoru::gamecontroller();
  // Each call adds the hook again, so this function is meant to run once per controller.
  controller.add_update_hook(client::update_client);
  for (const std::string& name : scene_names()) {
    tessal::core::FactoryFunction factory;
    if (name == "Logo") {
      // Written out because the scene comes from a function, while named() can only construct a
      // type directly.
      factory = [] {
        std::shared_ptr<GameObject> logo = game_components::create_logo_gameobject("StartupUpdate");
        std::lock_guard lock(g_names_mutex);
        g_names[logo.get()] = "Logo";
        return logo;
      };
    } else if (name == "StartupUpdate") {
      factory = named<update::StartupUpdate>(name);
    } else if (name == "ResourceLoading") {
      // Registration constructs nothing. That matters here, since this scene's constructor throws
      // unless begin_loading() has left a transition pending.
      factory = named<resources::ResourceLoading>(name);
    } else if (name == "FirstStartHandler") {
      factory = named<game_components::FirstStartHandler>(name);
    } else if (name == "LoginDialog") {
      factory = named<game_components::dialogs::LoginDialog>(name);
    } else if (name == "RegistrationDialog") {
      factory = named<game_components::dialogs::RegistrationDialog>(name);
    } else if (name == "SafeZone") {
      factory = [] {
        std::shared_ptr<GameObject> lobby = game_components::maps::GameMap::create<data::SafeZone>();
        std::lock_guard lock(g_names_mutex);
        g_names[lobby.get()] = "SafeZone";
        return lobby;
      };
    } else if (name == "VelvetReel") {
      // A match map is built in two phases: construction, then init().
      factory = [name] {
        std::shared_ptr<GameObject> scene = game_components::maps::GameMap::create<data::VelvetReel>();
        std::lock_guard lock(g_names_mutex);
        g_names[scene.get()] = name;
        return scene;
      };
    } else if (name == "TutorialMap") {
      // The offline training room: a game map, built in two phases too.
      factory = [name] {
        std::shared_ptr<GameObject> scene =
            game_components::maps::GameMap::create<game_components::maps::tutorial::TutorialMap>();
        std::lock_guard lock(g_names_mutex);
        g_names[scene.get()] = name;
        return scene;
      };
    } else if (auto menu = game_components::menus::menu_factory(name)) {
      // A name without a menu gives an empty factory, fails the condition above and ends in the
      // throw below, so a missing scene shows up at start-up and not when a player opens it.
      factory = [name, menu = std::move(menu)]() {
        std::shared_ptr<GameObject> scene = menu();
        std::lock_guard lock(g_names_mutex);
        g_names[scene.get()] = name;
        return scene;
      };
    } else {
      // Every name above has its scene: one without is a fault of this list.
      throw std::logic_error("no scene is built under the name " + name);
    }
    controller.register_game_object(name, std::move(factory));
  }
}

void start(const StartupOptions& options) {
  paths::configure(options.app_dir.empty() ? paths::executable_dir() : options.app_dir);
  // A logs folder that cannot be made keeps the streams where they are.
  std::optional<std::string> streams_kept;
  // Logging does not exist yet, so a failure here is kept as text and reported once step 2 has set
  // the logger up.
  if (!paths::is_development_run()) {
    try {
      logger::redirect_streams(paths::logs_path());
    } catch (const std::exception& e) {
      streams_kept = e.what();
    }
  }
  (void)application::version();  // resolved once; an unreadable VERSION file stops here

  // 1. Settings.
  const auto outcome = configuration::setup();
  // The settings come before logging because the debug switch is one of them; the same reference
  // supplies the language in step 4.
  auto& settings = configuration::app()["settings"];
  // 2. Logging, and what the settings' load found.
  logger::setup(settings.get_bool("debug", false));
  if (streams_kept) {
    tessal_core::log::get(logger::kRootLogger)
        ->warn("Standard output and error stay where they were: {}", *streams_kept);
  }
  configuration::log_setup_report();
  // 3. Speech: headless runs speak into the transcript only, unless the run
  // names a speech daemon of its own (SPEECHD_ADDRESS): then both.
  tessal::core::output::OutputOptions speech;
  // A variable that is set but empty counts as unset, here and for the daemon address. With a
  // transcript and no address, speech_dispatcher becomes false; with both, the address is known to
  // be non-null before it is assigned.
  if (const char* transcript = std::getenv(tessal::core::output::kTranscriptEnv); transcript && *transcript) {
    const char* daemon = std::getenv("SPEECHD_ADDRESS");
    speech.speech_dispatcher = daemon && *daemon;
    if (speech.speech_dispatcher) {
      speech.speechd_address = daemon;
      speech.speechd_autospawn = false;
    }
    speech.braille = false;
  }
  tessal::core::output::configure(speech);
  tessal::core::output::setup();
  // 4. Translations.
  tessal::core::i18n::setup(std::string(application::short_name), paths::locale_path().string(),
                            settings.get_string("language", "en"));
  // What the settings' load found waits until here because it is spoken in the player's language,
  // which needs both speech and translations. The three checks are independent, so more than one
  // message may be spoken.
  if (outcome != configuration::Outcome::loaded) {
    tessal::core::output::speak(tessal::core::i18n::_(configuration::corrupt_settings_message()));
  }
  if (configuration::setup_report().unkept) {
    tessal::core::output::speak(tessal::core::i18n::_(configuration::unkept_settings_message()));
  }
  if (const auto& failure = configuration::setup_report().write_failure) {
    tessal::core::output::speak(configuration::could_not_save_message(*failure));
  }
  // 5. Sound.
  sound::setup(sound::SoundSetupOptions{options.sound_engine});
  // 6. Controller, gamepads, input.
  vadavoru::setup(vadavoru::ControllerOptions{options.clock});
  if (options.handle_signals) {
    // Cleared first, so a signal left from an earlier run in the same process does not end this
    // one.
    g_quit_signal = 0;
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
    // Needs the controller from step 6. After SIGTERM sets the flag to 1, the next run of this
    // hook clears running, and the client leaves through the normal shutdown path.
    vadavoru::gamecontroller().add_update_hook([] {
      if (g_quit_signal != 0) vadavoru::gamecontroller().running.store(false);
    });
  }
  // 7. Hardware id.
  vadavoru::setup_uuid();
  // 8. Scenes.
  make_factories();
  // 9, 10. Tell the player, then load the start-up packs.
  tessal::core::output::speak(tessal::core::i18n::_("Loading sounds... This may take a while"));
  // Comes last because it switches to the "ResourceLoading" scene, which make_factories() has to
  // have registered.
  resources::begin_loading(startup_packs(), "Logo");
}

void run_loop() { vadavoru::gamecontroller().main_loop(); }

void shutdown() {
  try {
    // The session first: its goodbye reaches the server, its heartbeat
    // thread is joined before the registry shuts down.
    client::close();
  } catch (const std::exception& e) {
    tessal_core::log::get(logger::kRootLogger)->error("Could not close the network session: {}", e.what());
  }
  // A try block of its own: a session that failed to close does not keep the offline server
  // running, and a failure here does not stop the steps below.
  try {
    sidecar().stop();
  } catch (const std::exception& e) {
    tessal_core::log::get(logger::kRootLogger)->error("Could not stop the offline server: {}", e.what());
  }
  // The pack worker loads into the sound manager, so it has to end before sound::close() destroys
  // that manager.
  resources::shutdown();
  // The update workers go before the controller whose queue they post to.
  update::shutdown_startup_check();
  update::shutdown();
  // start() may have failed before step 6, leaving no controller to shut down.
  if (vadavoru::is_set_up()) vadavoru::shutdown();
  sound::close();
  tessal::utils::thread_registry().shutdown();
  // The speech worker goes last (every step above may speak); its threads are
  // joined, a call that hangs on a silent daemon broken off.
  tessal::core::output::unload();
}

int main_entry(const StartupOptions& options) {
  int status = 0;
  try {
    start(options);
    run_loop();
  } catch (...) {
    // current_exception() is valid only inside the handler, so the error is passed on before
    // shutdown() runs.
    logger::handle_exception(std::current_exception());
    status = 1;
  }
  // Outside the try block, so it runs after success and failure alike. A quit by signal is no
  // failure and returns 0.
  shutdown();
  return status;
}

}  // namespace game_client::startup
