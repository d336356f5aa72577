/*
 * Leads a new player from language choice through a donation dialog to the main menu, and sends a
 * returning player straight to the main menu. The first update() reads the settings and picks the
 * route; after that, menu items drive the flow through topics and a callback. Opening the browser
 * blocks, so it runs on a worker thread that reports through a shared atomic, which update() polls
 * so that speech and menu changes stay with the caller's thread.
 */
#include "game_client/game_components/first_start_handler.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include "game_client/application.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

// Handed to posix_spawnp so that xdg-open inherits the game's environment, including the desktop
// session's variables.
extern char** environ;

namespace game_client::game_components {

namespace {

using tessal::core::i18n::_;
using tessal::core::i18n::N_;
using tessal::ui::MenuOption;

auto first_start_handler_log() { return tessal_core::log::get("game_components.first_start_handler"); }

constexpr const char* kWelcome =
    N_("It seems this is the first time you open Duskward. Please choose a default language. This language will be "
       "used in the game interface. You can set the language used for chats in the servers and also for player "
       "dialogs from the settings menu in the next screen.");
constexpr const char* kDonation =
    N_("Thank you for choosing your language. Duskward is developed by Brannock Software, a company dedicated to "
       "creating accessible software and games for visually impaired users. The development of both our games and "
       "our proprietary Tessal audiogame engine requires significant time and resources. Your support helps us "
       "continue improving the audio gaming experience for the visually impaired community worldwide.");
// The address is put in by the program so that translators keep it out of
// their sentence.
constexpr const char* kBrowserFallback = N_("Unable to open web browser. Please visit {} manually.");

using tessal::core::output::speak;

}  // namespace

// Pairs of language code and display name. The list is built once and lives until the program
// ends, so the returned reference stays valid.
const std::vector<std::pair<std::string, std::string>>& first_start_languages() {
  static const std::vector<std::pair<std::string, std::string>> languages = {
      {"en", N_("English")}, {"da", N_("Danish")},     {"de", N_("German")},   {"es", N_("Spanish")},
      {"fi", N_("Finnish")}, {"it", N_("Italian")},    {"ja", N_("Japanese")}, {"pl", N_("Polish")},
      {"pt", N_("Portuguese")}, {"ro", N_("Romanian")}, {"ru", N_("Russian")}, {"sr", N_("Serbian")},
      {"tr", N_("Turkish")},
  };
  return languages;
}

std::string donation_url() { return "https://" + application::website_host() + "/donate"; }

bool open_in_browser(const std::string& url) {
  std::vector<std::string> args = {"xdg-open", url};
  std::vector<char*> argv;
  // argv borrows the buffers of args, so args must stay unchanged until the spawn returns. The
  // address is one argument and no shell parses it.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes descriptors 3 and up in the child; without this a browser started by xdg-open could
  // keep the game's inheritable files and sockets open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // only the standard streams
  const int error = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  // Reaps the child, so no defunct process is left behind. A signal may interrupt the wait, and
  // then it is simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child killed by a signal has no exit code and counts as a failure, like a nonzero code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FirstStartHandler::FirstStartHandler() {
  subscribe("select-language", [this](const tessal::utils::Kwargs& kwargs) { on_language_selected(kwargs); });
}

// Destroying a std::thread that is still joinable ends the program, so teardown waits here until
// xdg-open has exited.
FirstStartHandler::~FirstStartHandler() { join_browser(); }

void FirstStartHandler::join_browser() {
  if (browser_thread_.joinable()) browser_thread_.join();
}

void FirstStartHandler::replace_menu(std::shared_ptr<tessal::ui::Menu> menu) {
  // The old menu may be the one whose item got us here: it lives until the
  // next frame's update.
  if (menu_) retired_menus_.push_back(std::move(menu_));
  menu_ = std::move(menu);
}

void FirstStartHandler::update() {
  retired_menus_.clear();
  // checked_ limits the check to one run. On the main menu route menu_ stays null, and without the
  // flag the change would be published again on every update until this object is replaced.
  if (!menu_ && !checked_) {
    checked_ = true;
    check_first_start();
    return;
  }
  if (browser_) {
    const BrowserResult result = browser_->load();
    if (result == BrowserResult::opened || result == BrowserResult::failed) {
      // The worker's store is its last action, so this join is short. Clearing browser_ afterwards
      // allows a new request.
      join_browser();
      browser_ = nullptr;
      if (result == BrowserResult::failed) {
        const std::string address = donation_url().substr(std::string("https://").size());
        speak(fmt::format(fmt::runtime(_(kBrowserFallback)), address));
      }
    }
  }
  if (menu_) menu_->update();
}

void FirstStartHandler::handle_events(const tessal::core::EventBatch& events) {
  // The local copy keeps the menu alive while it handles events, even if one of its items replaces
  // menu_.
  if (auto menu = menu_) menu->handle_events(events);
}

void FirstStartHandler::cleanup() {
  // The menu is dropped with the screen, after the frame: cleanup may run
  // inside one of its items.
  GameObject::cleanup();
}

void FirstStartHandler::check_first_start() {
  first_start_handler_log()->debug("Checking for first game start...");
  const auto* settings = configuration::app().section("settings");
  // A missing section or a missing value counts as a first start.
  if (settings != nullptr && !settings->get_bool("first_start", true)) {
    first_start_handler_log()->debug("Game was already started at least once in this machine. Continuing...");
    tessal::utils::Kwargs kwargs;
    kwargs.set("game_object_name", tessal::utils::Json("MainMenu"));
    tessal::utils::publish("change-game-object", kwargs);
    return;
  }
  first_start_handler_log()->debug("Game not started yet, showing language menu...");
  show_language_menu();
}

void FirstStartHandler::show_language_menu() {
  const std::string welcome = _(kWelcome);
  std::vector<MenuOption> options;
  options.push_back(MenuOption{{"type", std::string("TextItem")}, {"text", welcome}});
  for (const auto& [code, name] : first_start_languages()) {
    tessal::utils::Kwargs data;
    data.set("lang_code", tessal::utils::Json(code));
    options.push_back(MenuOption{{"type", std::string("MenuItem")},
                                 {"text", _(name)},
                                 {"event", std::string("select-language")},
                                 {"event_data", data}});
  }
  replace_menu(std::make_shared<tessal::ui::Menu>(options));
  speak(welcome);
}

void FirstStartHandler::on_language_selected(const tessal::utils::Kwargs& kwargs) {
  // The code may arrive directly as lang_code or nested in an event_data object; the direct form
  // wins. With neither, nothing is saved and the language menu stays.
  std::string code = kwargs.get_string("lang_code");
  if (code.empty()) {
    if (const auto* data = kwargs.find("event_data"); data != nullptr && data->is_json() &&
                                                      data->json().is_object() && data->json().contains("lang_code") &&
                                                      data->json()["lang_code"].is_string()) {
      code = data->json()["lang_code"].get<std::string>();
    }
  }
  if (code.empty()) {
    first_start_handler_log()->error("No language code provided in language selection");
    return;
  }
  // Both values are set before the write is requested, so they are saved together. The language
  // changes before the dialog is built, because the dialog looks up its texts at that moment. From
  // here on the first start counts as done, even if the player quits during the donation dialog.
  auto& settings = configuration::app()["settings"];
  settings.set("language", code);
  settings.set("first_start", false);
  configuration::app().write_in_background();
  tessal::core::i18n::change_language(code, std::string(application::short_name), paths::locale_path().string());
  show_donation_dialog();
}

void FirstStartHandler::show_donation_dialog() {
  replace_menu(nullptr);
  const std::string text = _(kDonation);
  subscribe("open-donation-page", [this](const tessal::utils::Kwargs&) { open_donation_page(); });
  std::vector<MenuOption> options;
  options.push_back(MenuOption{{"type", std::string("TextItem")}, {"text", text}});
  // A true answer keeps the dialog running after the page was requested.
  options.push_back(MenuOption{{"text", _("Make a donation")},
                               {"event", std::string("open-donation-page")},
                               {"function", true}});
  options.push_back(MenuOption{{"text", _("Continue to game")},
                               {"callback", tessal::ui::MenuCallback([this](const auto&) { proceed_to_main_menu(); })}});
  replace_menu(std::make_shared<tessal::ui::Menu>(options));
  speak(text);
}

void FirstStartHandler::open_donation_page() {
  speak(_("Opening donation page in your web browser..."));
  if (browser_) return;  // one request at a time
  // Assigning to a std::thread that is still joinable ends the program, so an earlier worker must
  // be joined first.
  join_browser();
  browser_ = std::make_shared<std::atomic<BrowserResult>>(BrowserResult::pending);
  // The worker owns a share of the atomic and its own copy of the address, and never touches this
  // object.
  browser_thread_ = std::thread([result = browser_, url = donation_url()] {
    bool ok = false;
    // An exception leaving a thread's function would end the program; here it becomes a failed
    // result, and update() speaks the fallback.
    try {
      ok = open_in_browser(url);
    } catch (...) {
      ok = false;
    }
    result->store(ok ? BrowserResult::opened : BrowserResult::failed);
  });
}

void FirstStartHandler::proceed_to_main_menu() {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json("MainMenu"));
  tessal::utils::publish("change-game-object", kwargs);
}

}  // namespace game_client::game_components
