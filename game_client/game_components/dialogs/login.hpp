// LoginDialog: the scene between the server options and the lobby.
//
// It gets an access token from the account service, silently with the
// stored refresh token or through the browser (client/sign_in.hpp), logs in
// to the game server with it, leads a first-time player through choosing a
// public profile name, has the current terms accepted, and switches to
// "SafeZone". Every other way out ends in "MainMenu" with a spoken reason.
//
// Its state is its wait flags and overlays: verifying (refresh worker,
// 10 s), waiting for the browser (callback listener, 120 s), waiting for the
// game server (25 s), the profile-name explanation and input box, the terms
// menu. Every wait is measured on the controller's monotonic clock, checked
// once per frame, and ends only when strictly more than its limit passed.
// The game server's answers (topics published by the session on the main
// thread) are handled in every state.
//
// Tokens live in the token store only; the dialog never logs, speaks or
// shows one, and only the login packet carries the access token. Everything
// it reports, it speaks. What it stores (the settings, the tokens) is
// written and flushed on workers, so no frame waits for the disk; when either
// cannot be written, "Signed in, but the sign-in could not be saved:
// <reason>" is said once, in place of the welcome when it is known by then.
// The account name is stored and sent without control characters or bytes
// that are not UTF-8. Where nothing of a sign-in can be kept (no settings
// folder, no folder for the tokens), the dialog says so first and keeps the
// sign-in in memory for this run of the game.
//
// Where the dialog is left with nothing to offer (the silent path gave it no
// browser choices and then the name box was cancelled or no session was
// there), it offers the browser choices and the sign-in prompt, so the
// player is never stuck in a silent menu. A send the transport refuses is
// reported like a missing answer: "No response from the game server.
// Please try again later." and the main menu.
//
// Main thread only; the workers reach it only through shared records.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/browser.hpp"
#include "game_client/client/sign_in.hpp"
#include "game_client/client/token_store.hpp"
#include "game_client/configuration/configuration.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/networking/client.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/utils/kwargs.hpp"

namespace game_client::game_components::dialogs {

// How long each wait may last, in seconds (strictly more ends it).
inline constexpr double kRefreshWaitSeconds = 10.0;
inline constexpr double kBrowserWaitSeconds = 120.0;
inline constexpr double kServerReplySeconds = 25.0;

class LoginDialog : public tessal::ui::Menu, public tessal::core::FocusHolder {
 public:
  LoginDialog();
  ~LoginDialog() override;

  void update() override;
  void handle_event(const tessal::platform::Event& event) override;
  void handle_events(const tessal::core::EventBatch& events) override;
  void cleanup() override;
  tessal::core::GameObject* object_with_focus() const override { return object_with_focus_; }

  // The choice "Yes, open web browser": opens the listener and the browser.
  void start_web_login();

  // What a test looks at.
  const std::string& prompt_text() const { return prompt_text_; }
  bool waiting_for_refresh() const { return waiting_for_refresh_; }
  bool waiting_for_web() const { return waiting_for_web_; }
  bool waiting_for_response() const { return waiting_for_response_; }
  bool logged_in() const { return logged_in_; }
  const client::CallbackListener* web_server() const { return web_server_.get(); }
  const std::shared_ptr<tessal::ui::Menu>& profile_name_menu() const { return profile_name_menu_; }
  const std::shared_ptr<tessal::ui::TextInput>& profile_name_input() const { return profile_name_input_; }
  const std::shared_ptr<tessal::ui::Menu>& terms_menu() const { return terms_menu_; }
  const std::optional<tessal::networking::MessageType>& pending_login_data() const { return pending_login_data_; }

 private:
  double now() const;
  void attempt_silent_refresh();
  void show_browser_login_menu();
  void offer_browser_choices();
  void send_login_request(const std::string& username, const std::string& token);
  bool send(const tessal::networking::MessageType& packet);
  void prompt_for_profile_name();
  void submit_profile_name(const std::string& typed);
  void show_terms_confirmation();
  void open_policy(const std::string& url);
  void accept_terms();
  void decline_terms();
  // `save_failure`: why what the sign-in stored could not be written, if known.
  void enter_safe_zone(const std::optional<std::string>& save_failure);
  void go_to_main_menu();
  void close_listener();
  void drop_name_overlays();

  // Stored account data.
  // Writes the settings, unless the sign-in is kept for the session only.
  void persist_settings(configuration::WriteFailed notice) const;
  void store_account(const std::string& username, const client::Tokens& tokens, bool clear_password);
  void clear_account();
  // Tells the player that what the sign-in stored could not be written.
  configuration::WriteFailed account_save_notice() const;
  std::optional<std::string> account_save_failure() const;

  void handle_login_success(const tessal::utils::Kwargs& kwargs);
  void handle_login_failure(const tessal::utils::Kwargs& kwargs);
  void handle_profile_name_required();
  void handle_profile_name_error(const tessal::utils::Kwargs& kwargs);
  void handle_player_banned();
  void handle_update_client();
  // `message`: the server's own words when it said it was shutting down.
  void handle_disconnection(const std::string& message);
  void clear_waits();

  void refresh_step();
  void browser_step();

  client::TokenStore token_store_;
  // Nothing of the sign-in can be kept on this machine: it lasts this run.
  bool session_only_ = false;
  // Set once this dialog stored a sign-in: whether its failure was told.
  std::shared_ptr<bool> account_told_;
  std::string prompt_text_;
  bool browser_login_menu_ready_ = false;
  bool waiting_for_refresh_ = false;
  bool refresh_finished_ = false;
  std::unique_ptr<client::RefreshWorker> refresh_worker_;
  bool waiting_for_web_ = false;
  std::unique_ptr<client::CallbackListener> web_server_;
  std::shared_ptr<const BrowserLaunch> browser_;  // the sign-in page's browser command
  bool waiting_for_response_ = false;
  double login_start_time_ = 0;
  double login_timeout_ = kBrowserWaitSeconds;
  bool logged_in_ = false;
  std::optional<tessal::networking::MessageType> pending_login_data_;
  std::shared_ptr<tessal::ui::Menu> profile_name_menu_;
  std::shared_ptr<tessal::ui::TextInput> profile_name_input_;
  tessal::core::GameObject* object_with_focus_ = nullptr;
  std::shared_ptr<tessal::ui::Menu> terms_menu_;
  // Overlays dropped inside their own callbacks live until the next frame.
  std::vector<std::shared_ptr<tessal::core::GameObject>> retired_;
};

}  // namespace game_client::game_components::dialogs
