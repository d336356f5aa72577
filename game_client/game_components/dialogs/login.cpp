/*
 * Runs the account sign-in as a menu that update() moves along each frame. The constructor settles
 * where tokens are kept, subscribes to the server's answers and tries a silent refresh; without
 * stored credentials the browser sign-in is offered. Both ways lead to send_login_request(), whose
 * packet is kept so that a profile name can be added later. Three waiting flags and one shared
 * start time say which answer is awaited. Overlays dropped from their own callbacks are parked in
 * retired_ until the next update().
 */
#include "game_client/game_components/dialogs/login.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "game_client/application.hpp"
#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/dialogs/profile_names.hpp"
#include "game_client/game_components/browser.hpp"
#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/input/reading.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/state.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components::dialogs {

namespace {

using tessal::core::i18n::_;
using tessal::core::i18n::N_;
using tessal::networking::MessageType;
using tessal::utils::Kwargs;

const std::shared_ptr<spdlog::logger>& login_log() {
  static const auto logger = tessal_core::log::get("game_components.dialogs.login");
  return logger;
}

void say(const std::string& text) { tessal::core::output::speak(text); }

configuration::Section& settings() { return configuration::app()["settings"]; }

std::string setting(const char* key, const std::string& fallback = {}) {
  return settings().get_string(key, fallback);
}

// Keeps the packet's machine fields filled: an empty value is sent as the text "unknown".
std::string known_or_unknown(const std::string& value) { return value.empty() ? "unknown" : value; }

}  // namespace

LoginDialog::LoginDialog()
    : prompt_text_(_("To login, we need to open your web browser to authenticate securely with your Brannock "
                     "Software account. Do you want to proceed?")) {
  // A sign-in that cannot be kept on this machine is kept for this run only,
  // and the player hears so before anything else.
  std::optional<std::string> unkept = configuration::app().unkept();
  // The token store is asked only if the settings can be kept; one failure of either is enough for
  // a session-only sign-in.
  if (!unkept) unkept = token_store_.cannot_keep();
  if (unkept) {
    session_only_ = true;
    // Replaced before the first load, so the refresh below already reads from the session's store.
    token_store_ = client::TokenStore::for_session();
    login_log()->warn("The sign-in is kept for this session only: {}", *unkept);
    say(_("Your sign-in cannot be stored on this computer, so you will be signed in for this session only."));
  } else {
    // Tokens an older version left in the settings are moved before
    // anything reads them.
    token_store_.migrate_from_settings(configuration::app());
  }
  subscribe("logged", [this](const Kwargs& kwargs) { handle_login_success(kwargs); });
  subscribe("auth_failed", [this](const Kwargs& kwargs) { handle_login_failure(kwargs); });
  subscribe("profile_name_required", [this](const Kwargs&) { handle_profile_name_required(); });
  subscribe("profile_name_error", [this](const Kwargs& kwargs) { handle_profile_name_error(kwargs); });
  subscribe("player_banned", [this](const Kwargs&) { handle_player_banned(); });
  subscribe("disconnected",
            [this](const Kwargs& kwargs) { handle_disconnection(kwargs.get_string("message")); });
  subscribe("update_client", [this](const Kwargs&) { handle_update_client(); });
  // Comes last because it reads the token store, which has to be chosen and migrated by then, and
  // because the answers it may lead to need their subscriptions.
  attempt_silent_refresh();
}

// Covers a dialog destroyed without cleanup(); close_listener() does nothing if the listener is
// already gone.
LoginDialog::~LoginDialog() { close_listener(); }

double LoginDialog::now() const { return vadavoru::clock().monotonic(); }

// --- Silent refresh and browser sign-in --------------------------------------

void LoginDialog::attempt_silent_refresh() {
  const std::string username = setting("username");
  const std::string refresh = token_store_.load().refresh;
  // Both the user name and the refresh token are needed; with either missing the player goes
  // straight to the browser choices.
  if (username.empty() || refresh.empty()) {
    offer_browser_choices();
    return;
  }
  say(_("Verifying session... Please wait."));
  waiting_for_refresh_ = true;
  login_start_time_ = now();
  // The refresh runs in the worker while refresh_step() polls it each frame, counting its time
  // limit from login_start_time_.
  refresh_worker_ = std::make_unique<client::RefreshWorker>(client::account_service(), refresh);
}

void LoginDialog::show_browser_login_menu() {
  // The choices can be offered several times in one dialog, for example after an expired session;
  // the entries are added once and only the prompt is repeated.
  if (browser_login_menu_ready_) return;
  add(menus::text_item(prompt_text_));
  add(menus::callback_item(_("Yes, open web browser"), [this] { start_web_login(); }, true));
  add(menus::scene_item(_("No, go back"), "MainMenu"));
  browser_login_menu_ready_ = true;
}

void LoginDialog::offer_browser_choices() {
  show_browser_login_menu();
  say(prompt_text_);
}

void LoginDialog::start_web_login() {
  // A second press of "Yes" while any answer is awaited would replace the running listener, so it
  // is ignored.
  if (waiting_for_web_ || waiting_for_response_ || waiting_for_refresh_) return;
  say(_("Opening web browser... Please complete the login process in the opened tab."));
  // The page's texts are made here, on the main thread: the listener's
  // thread reads no settings and translates nothing.
  client::CallbackPage page;
  page.language = setting("language", "en");
  page.title = _("Duskward - Authentication Successful");
  page.heading = _("Authentication Completed!");
  page.done = _("You have logged in successfully to Duskward.");
  page.close_tab = _("You can close this tab and return to the game.");
  page.missing = _("Error: Token, refresh_token, or username missing.");
  try {
    // The listener has to exist before the browser starts, because its port and state value go
    // into the address the browser opens.
    web_server_ = std::make_unique<client::CallbackListener>(client::new_callback_state(), std::move(page));
    // Started, not waited for: xdg-open may stay as long as the browser.
    browser_ = start_browser(client::authorize_url(web_server_->port(), web_server_->state()));
    // Thrown so that a browser that did not start takes the same way out as a listener that could
    // not open: message, flag cleared, listener closed.
    if (!browser_) throw std::runtime_error("the browser could not be started");
    waiting_for_web_ = true;
    login_start_time_ = now();
  } catch (const std::exception&) {
    say(_("Failed to open local authentication server. Please try again."));
    waiting_for_web_ = false;
    close_listener();
  }
}

// Called from several ends of the browser wait as well as from cleanup() and the destructor, so an
// absent listener is a normal case.
void LoginDialog::close_listener() {
  if (!web_server_) return;
  web_server_->close();
  web_server_.reset();
}

// --- Per frame -----------------------------------------------------------------

void LoginDialog::update() {
  // Overlays retired since the last frame are destroyed here, after the callbacks that dropped
  // them have returned.
  retired_.clear();
  if (terms_menu_) {
    // The local copy keeps the menu alive if one of its callbacks drops terms_menu_ during the
    // call. While this overlay is open the steps and time limits below do not run.
    auto menu = terms_menu_;
    menu->update();
    return;
  }
  if (profile_name_menu_) {
    auto menu = profile_name_menu_;
    menu->update();
    return;
  }
  // The box was closed without a submitted name. Moving it out leaves the member null, and the raw
  // focus pointer is cleared so that it does not point at a retired box.
  if (profile_name_input_ && !profile_name_input_->running) {
    retired_.push_back(std::move(profile_name_input_));
    object_with_focus_ = nullptr;
  }
  // Nothing to offer and nothing under way (the silent path never built the
  // browser choices): offer them rather than leave a silent, dead menu.
  if (!browser_login_menu_ready_ && !profile_name_input_ && !waiting_for_refresh_ && !waiting_for_web_ &&
      !waiting_for_response_ && !logged_in_) {
    offer_browser_choices();
  }
  Menu::update();
  if (waiting_for_refresh_) {
    refresh_step();
    return;
  }
  if (waiting_for_web_ && web_server_) {
    browser_step();
    return;
  }
  // Counts from the last successful send, since sending a login or a name restarts
  // login_start_time_.
  if (waiting_for_response_ && now() - login_start_time_ > kServerReplySeconds) {
    waiting_for_response_ = false;
    say(_("No response from the game server. Please try again later."));
    go_to_main_menu();
  }
}

void LoginDialog::refresh_step() {
  if (refresh_worker_ && refresh_worker_->finished()) {
    // Copied before the worker that holds it is destroyed.
    const client::RefreshResult result = refresh_worker_->result();
    refresh_worker_.reset();
    waiting_for_refresh_ = false;
    refresh_finished_ = true;
    // Success counts only with a non-empty token and user name. A "success" lacking either one
    // falls through to the saved access token, just as a connection failure does.
    if (result.status == "success" && result.access_token && !result.access_token->empty() && result.username &&
        !result.username->empty()) {
      // The stored pair is loaded first and only the access token replaced, so the refresh token
      // survives the save.
      client::Tokens tokens = token_store_.load();
      tokens.access = *result.access_token;
      const std::string username = configuration::printable_text(*result.username);
      store_account(username, tokens, false);
      say(_("Session verified successfully. Connecting..."));
      send_login_request(username, *result.access_token);
    } else if (result.status == "expired") {
      // An expired session cannot be renewed, so the stored account is wiped before the browser is
      // offered. Other failures keep it, since they may be passing network trouble.
      clear_account();
      say(_("Session expired. Please log in again using your web browser."));
      offer_browser_choices();
    } else if (const std::string access = token_store_.load().access; !access.empty()) {
      say(_("Offline or connection issue. Attempting to connect with saved session..."));
      send_login_request(setting("username"), access);
    } else {
      say(_("Session verification failed. Please check your internet connection or log in again."));
      offer_browser_choices();
    }
    return;
  }
  if (now() - login_start_time_ > kRefreshWaitSeconds) {
    // The worker's late answer goes to its own record and is never read.
    refresh_worker_.reset();
    waiting_for_refresh_ = false;
    refresh_finished_ = true;
    // After a timeout the saved access token is still worth trying: the game server, not this
    // dialog, decides whether it is good.
    if (const std::string access = token_store_.load().access; !access.empty()) {
      say(_("Verification timeout. Connecting with saved session..."));
      send_login_request(setting("username"), access);
    } else {
      offer_browser_choices();
    }
  }
}

void LoginDialog::browser_step() {
  // A browser command may report failure after the page has already delivered its values; the
  // values win, and the failure counts only while none have come.
  if (browser_ && browser_->state() == BrowserLaunch::State::failed && !web_server_->values()) {
    browser_.reset();
    say(_("Failed to open local authentication server. Please try again."));
    waiting_for_web_ = false;
    close_listener();
    return;
  }
  if (const auto values = web_server_->values()) {
    close_listener();
    waiting_for_web_ = false;
    const std::string username = configuration::printable_text(values->username);
    // Passing true also blanks the password kept in the settings, which the silent refresh leaves
    // alone.
    store_account(username, client::Tokens{values->token, values->refresh_token}, true);
    say(_("Authentication token received. Logging in..."));
    send_login_request(username, values->token);
    return;
  }
  // The limit for the player to finish in the browser is login_timeout_, separate from those for
  // the refresh and the server's reply.
  if (now() - login_start_time_ > login_timeout_) {
    waiting_for_web_ = false;
    close_listener();
    say(_("Login timed out waiting for web browser authentication. Please try again."));
    go_to_main_menu();
  }
}

// --- Input ---------------------------------------------------------------------

// Each batch goes to the one element in front: the terms menu, the name
// explanation, the name box, or the dialog's own menu. The element is held
// here, so it outlives a callback that drops it or leaves the scene.
void LoginDialog::handle_events(const tessal::core::EventBatch& events) {
  // The order of these tests matches update(), so the element that is updated is also the one that
  // receives the input.
  if (terms_menu_) {
    auto menu = terms_menu_;
    menu->handle_events(events);
  } else if (profile_name_menu_) {
    auto menu = profile_name_menu_;
    menu->handle_events(events);
  } else if (profile_name_input_) {
    auto input = profile_name_input_;
    input->handle_events(events);
  } else {
    Menu::handle_events(events);
  }
}

// The single-event counterpart of handle_events(), with the same order of elements and the same
// local hold on each.
void LoginDialog::handle_event(const tessal::platform::Event& event) {
  if (terms_menu_) {
    auto menu = terms_menu_;
    menu->handle_event(event);
  } else if (profile_name_menu_) {
    auto menu = profile_name_menu_;
    menu->handle_event(event);
  } else if (profile_name_input_) {
    auto input = profile_name_input_;
    input->handle_event(event);
  } else {
    Menu::handle_event(event);
  }
}

void LoginDialog::cleanup() {
  Menu::cleanup();
  // Leaving the scene ends the browser wait and drops the refresh worker, so neither result is
  // acted on afterwards.
  close_listener();
  refresh_worker_.reset();
}

// --- Game server -----------------------------------------------------------------

bool LoginDialog::send(const MessageType& packet) {
  // Callers check that a session exists before coming here. False means the waits are cleared and
  // the main menu is already on its way, so the caller must return without starting a new wait.
  const auto session = client::current();
  try {
    session->send_data(0, packet, true);
    return true;
  } catch (const std::exception&) {
    // The transport's task has ended: as good as no answer.
    clear_waits();
    say(_("No response from the game server. Please try again later."));
    go_to_main_menu();
    return false;
  }
}

void LoginDialog::send_login_request(const std::string& username, const std::string& token) {
  if (!client::current()) {
    say(_("Network client not available."));
    return;
  }
  MessageType packet{{"action", "account.login"},
                     {"nickname", username},
                     {"token", token},
                     {"version", application::version()},
                     {"uuid", known_or_unknown(vadavoru::uuid())},
                     {"serial_number", known_or_unknown(vadavoru::serialnumber())},
                     {"channel", setting("chat_language", "english")}};
  // Kept because submit_profile_name() sends the same fields again under another action. It is
  // stored before sending, so it is there when the server asks for a name.
  pending_login_data_ = packet;
  if (!send(packet)) return;
  // The wait starts only after a successful send; set earlier, it would be mixed up with the waits
  // send() clears on failure.
  login_start_time_ = now();
  waiting_for_response_ = true;
}

void LoginDialog::prompt_for_profile_name() {
  // This runs from the menu's own "Continue" callback, so the menu is parked rather than destroyed
  // in the middle of its call.
  if (profile_name_menu_) retired_.push_back(std::move(profile_name_menu_));
  tessal::ui::TextInputOptions options;
  options.message = _("Choose your player profile name");
  // The box may outlive the dialog, so its callback checks the lifetime token before touching
  // this.
  std::weak_ptr<const void> alive = lifetime();
  options.callback = [this, alive](const std::string& typed) {
    if (!alive.expired()) submit_profile_name(typed);
  };
  profile_name_input_ = std::make_shared<tessal::ui::TextInput>(std::move(options));
  profile_name_input_->reading_mode = input::text_reading_mode();
  // A raw pointer to a box owned by profile_name_input_: whichever path drops the box has to reset
  // it.
  object_with_focus_ = profile_name_input_.get();
}

void LoginDialog::submit_profile_name(const std::string& typed) {
  // The box is calling this function, so it is retired, not destroyed. A refused name then opens a
  // new box.
  if (profile_name_input_) retired_.push_back(std::move(profile_name_input_));
  object_with_focus_ = nullptr;
  const ProfileNameCheck check = validate_profile_name(typed);
  if (check.error) {
    say(_(*check.error));
    prompt_for_profile_name();
    return;
  }
  // The name request is built on the login packet, so without that packet or a session there is
  // nothing to send and the sign-in must start again.
  if (!client::current() || !pending_login_data_ || pending_login_data_->empty()) {
    say(_("Your login session is no longer available. Please sign in again."));
    go_to_main_menu();
    return;
  }
  // Works on a copy: the kept packet retains its login action and carries no name, so another
  // attempt after a refusal starts from the same fields.
  MessageType packet = *pending_login_data_;
  packet["action"] = "account.choose_profile_name";
  packet["name"] = *check.name;
  if (!send(packet)) return;
  login_start_time_ = now();
  waiting_for_response_ = true;
  say(_("Creating your player profile..."));
}

// --- Answers ---------------------------------------------------------------------

void LoginDialog::clear_waits() {
  waiting_for_response_ = false;
  waiting_for_web_ = false;
  waiting_for_refresh_ = false;
}

// Moves both overlays out of their members, which makes update() and the input methods fall back
// to the dialog's own menu.
void LoginDialog::drop_name_overlays() {
  if (profile_name_menu_) retired_.push_back(std::move(profile_name_menu_));
  if (profile_name_input_) retired_.push_back(std::move(profile_name_input_));
  object_with_focus_ = nullptr;
}

void LoginDialog::handle_login_success(const Kwargs& kwargs) {
  logged_in_ = true;
  waiting_for_response_ = false;
  drop_name_overlays();
  // Stored before the terms are checked, so the user data is in place whichever way the player
  // enters the lobby.
  tessal::core::StateManager::get_instance().set_state("user_data", kwargs.get_json("data"));
  // The accepted version is compared as text, so any change of TERMS_VERSION asks the player
  // again, as does a first sign-in with nothing stored.
  if (setting("accepted_terms_version") != client::TERMS_VERSION) {
    show_terms_confirmation();
  } else {
    enter_safe_zone(account_save_failure());
  }
}

void LoginDialog::handle_login_failure(const Kwargs& kwargs) {
  // A refusal that answers nothing this dialog asked (a stray or replayed
  // packet) must not wipe a good stored session.
  if (!waiting_for_response_) {
    login_log()->warn("Ignoring a login refusal with no login or name request pending");
    return;
  }
  clear_waits();
  drop_name_overlays();
  if (terms_menu_) retired_.push_back(std::move(terms_menu_));
  // A refusal that gives a reason refuses the player's name (its
  // characters, its length, another player holding it), in the server's
  // words and language: the sign-in itself was good and is kept.
  const tessal::utils::Json data = kwargs.get_json("data");
  const auto reason = data.is_object() ? data.find("reason") : data.end();
  // The object test is repeated because for other data the iterator is only a placeholder. An
  // empty reason counts as none and takes the branch that wipes the account.
  if (data.is_object() && reason != data.end() && reason->is_string() &&
      !reason->get_ref<const std::string&>().empty()) {
    say(reason->get<std::string>());
  } else {
    clear_account();
    say(_("Login failed. Please verify your credentials on the website and try again."));
  }
  go_to_main_menu();
}

void LoginDialog::handle_profile_name_required() {
  // The server has answered, so its time limit must end: update() reaches that test while the name
  // box is open, and a player who types for longer than kServerReplySeconds would otherwise be
  // sent to the main menu.
  waiting_for_response_ = false;
  const std::string text = _(
      "Before playing Duskward, choose a public profile name. Your email address will not be shown to other "
      "players. Names must be 3 to 100 characters and may contain only letters, numbers, spaces, underscores, and "
      "periods. Names cannot contain reserved words such as admin, staff, moderator, helper, or Duskward.");
  profile_name_menu_ = std::make_shared<tessal::ui::Menu>(std::vector<tessal::ui::MenuOption>{
      menus::text_item(text), menus::callback_item(_("Continue"), [this] { prompt_for_profile_name(); }, false)});
  say(text);
}

void LoginDialog::handle_profile_name_error(const Kwargs& kwargs) {
  waiting_for_response_ = false;
  // Marked with N_ here and translated when spoken, so the server's reason and the fallback take
  // the same path.
  std::string reason = N_("That player name could not be used.");
  const tessal::utils::Json data = kwargs.get_json("data");
  if (data.is_object()) {
    const auto it = data.find("reason");
    if (it != data.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) reason = it->get<std::string>();
  }
  say(_(reason));
  // The old overlays are retired before prompt_for_profile_name() assigns a new box to the same
  // member.
  drop_name_overlays();
  prompt_for_profile_name();
}

void LoginDialog::handle_player_banned() {
  clear_waits();
  say(_("This user account has been banned. You cannot connect to the server."));
  go_to_main_menu();
}

void LoginDialog::handle_update_client() {
  clear_waits();
  say(_("A new game version has been released. Please update the client to connect."));
  go_to_main_menu();
}

void LoginDialog::handle_disconnection(const std::string& message) {
  clear_waits();
  if (!message.empty()) {
    say(message);
  } else if (!logged_in_) {
    say(_("Connection to server lost. Please try again later."));
  }
  go_to_main_menu();
}

// --- Terms -----------------------------------------------------------------------

void LoginDialog::show_terms_confirmation() {
  const std::string text = _(
      "Before continuing, please accept the Duskward Terms of Service and Privacy Policy. Be respectful: hate "
      "speech, harassment, cheats, hacks, and manipulation of game statistics are prohibited. Violations may "
      "result in suspension or a permanent ban.");
  // Setting terms_menu_ is what puts this menu in front: update() and the input methods test it
  // first. The lobby is entered only through accept_terms().
  terms_menu_ = std::make_shared<tessal::ui::Menu>(std::vector<tessal::ui::MenuOption>{
      menus::text_item(text),
      menus::callback_item(_("Open Terms of Service"),
                           [this] {
                             say(_("Opening Terms of Service in your web browser."));
                             open_policy(client::account_url(client::kTermsPath));
                           },
                           true),
      menus::callback_item(_("Open Privacy Policy"),
                           [this] {
                             say(_("Opening Privacy Policy in your web browser."));
                             open_policy(client::account_url(client::kPrivacyPath));
                           },
                           true),
      menus::callback_item(_("Accept and continue"), [this] { accept_terms(); }, false),
      menus::callback_item(_("Decline and exit"), [this] { decline_terms(); }, false)});
  say(text);
}

void LoginDialog::open_policy(const std::string& url) {
  // A command that fails later is not waited for: the terms menu stays.
  if (!start_browser(url)) say(_("Unable to open your web browser."));
}

void LoginDialog::accept_terms() {
  // Read before this write is asked for, which forgets an earlier failure.
  const auto save_failure = account_save_failure();
  // This is the value handle_login_success() compares at the next sign-in.
  settings().set("accepted_terms_version", std::string(client::TERMS_VERSION));
  // Accepting the terms is part of the sign-in this dialog stores.
  persist_settings(account_save_notice());
  if (terms_menu_) retired_.push_back(std::move(terms_menu_));
  enter_safe_zone(save_failure);
}

void LoginDialog::decline_terms() {
  if (terms_menu_) retired_.push_back(std::move(terms_menu_));
  // No accepted version is written and the stored account is kept, so the next sign-in asks about
  // the terms again.
  logged_in_ = false;
  say(_("You must accept the Terms of Service and Privacy Policy to play Duskward."));
  go_to_main_menu();
}

std::optional<std::string> LoginDialog::account_save_failure() const {
  // The flag exists only after store_account() has run in this dialog. Without it, as when a saved
  // token was used, an older write failure is not blamed on this sign-in.
  if (!account_told_) return std::nullopt;
  if (auto failure = configuration::app().write_failure()) return failure;
  return token_store_.save_failure();
}

void LoginDialog::enter_safe_zone(const std::optional<std::string>& save_failure) {
  // What the sign-in stored has usually landed or failed by now (the game
  // server answered in between): a failure already known is told in place of
  // the welcome, one still to come is told when it comes.
  if (account_told_ && *account_told_) {
    // Told already: nothing claims success.
  } else if (save_failure) {
    // Told through the notice, so the shared flag is set and a background failure arriving later
    // is not spoken a second time.
    account_save_notice()(*save_failure);
  } else {
    say(_("Login successful. Welcome!"));
  }
  menus::switch_scene("SafeZone");
}

void LoginDialog::go_to_main_menu() { menus::switch_scene("MainMenu"); }

// --- Stored account ---------------------------------------------------------------

// Flushing a file can take seconds on a busy disk: the files are written on
// workers, in the order asked, and the frame goes on. A failure of either is
// told once, in the sign-in's own words.
void LoginDialog::store_account(const std::string& username, const client::Tokens& tokens, bool clear_password) {
  // A fresh flag for each store: both writes below share it, so whichever fails first speaks and
  // the other stays quiet. Notices from an earlier store keep their own flag. It has to be made
  // before account_save_notice(), which copies it.
  account_told_ = std::make_shared<bool>(false);
  settings().set("username", username);
  if (clear_password) settings().set("password", std::string());
  persist_settings(account_save_notice());
  token_store_.save_in_background(tokens, account_save_notice());
}

configuration::WriteFailed LoginDialog::account_save_notice() const {
  // Outlives the dialog: a failure that comes in the lobby is still told.
  return [told = account_told_](const std::string& reason) {
    // The flag can be null if nothing was stored in this dialog, for example when terms are
    // accepted after signing in with a saved token; the failure is then told without being
    // remembered.
    if (told && *told) return;
    if (told) *told = true;
    // fmt::runtime is needed because the translated text is not a compile-time format string.
    say(fmt::format(fmt::runtime(_("Signed in, but the sign-in could not be saved: {}")), reason));
  };
}

void LoginDialog::clear_account() {
  settings().set("username", std::string());
  settings().set("password", std::string());
  // The empty notice means a failed write is not announced here; the wording for a sign-in that
  // could not be saved would not fit.
  persist_settings({});
  token_store_.clear();
}

void LoginDialog::persist_settings(configuration::WriteFailed notice) const {
  // The player was told the sign-in is kept for this session only.
  if (session_only_) return;
  configuration::app().write_in_background(std::move(notice));
}

}  // namespace game_client::game_components::dialogs
