// The first-start screen: on the first run it asks for the interface
// language, stores it (with first_start false) before anything else is shown,
// switches the translations to it and offers the donation page; on every
// later run it goes to the main menu on its first frame without a word.
//
// "Make a donation" opens https://<site>/donate with xdg-open (posix_spawn,
// an argument vector, no shell), waited for on a worker thread the screen
// owns; the screen polls the result each frame and, when no browser could be
// opened, speaks the fallback sentence with the address. The dialog keeps
// answering keys throughout, so "Continue to game" still works afterwards.
//
// Logger: "game_components.first_start_handler".
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tessal/core/game.hpp"
#include "tessal/ui/menus.hpp"

namespace game_client::game_components {

// (code, name before translation), in menu order.
const std::vector<std::pair<std::string, std::string>>& first_start_languages();

// The donation page's address.
std::string donation_url();

class FirstStartHandler : public tessal::core::GameObject {
 public:
  FirstStartHandler();
  ~FirstStartHandler() override;

  void update() override;
  void handle_events(const tessal::core::EventBatch& events) override;
  void cleanup() override;

  const std::shared_ptr<tessal::ui::Menu>& menu() const { return menu_; }

 private:
  enum class BrowserResult { none, pending, opened, failed };

  void check_first_start();
  void show_language_menu();
  void on_language_selected(const tessal::utils::Kwargs& kwargs);
  void show_donation_dialog();
  void open_donation_page();
  void proceed_to_main_menu();
  void join_browser();
  void replace_menu(std::shared_ptr<tessal::ui::Menu> menu);

  std::shared_ptr<tessal::ui::Menu> menu_;
  std::vector<std::shared_ptr<tessal::ui::Menu>> retired_menus_;
  bool checked_ = false;
  std::shared_ptr<std::atomic<BrowserResult>> browser_;
  std::thread browser_thread_;
};

// Opens `url` in the default browser (xdg-open found on PATH) and waits for
// it; true when it ran and succeeded.
bool open_in_browser(const std::string& url);

}  // namespace game_client::game_components
