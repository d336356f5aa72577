/*
 * Runs the update check on the calling thread and turns its outcome into a dialog, speech or a
 * menu change. Offers arrive through a callback, failures as exceptions sorted by type. Screen
 * changes for failures go out as a published topic.
 */
#include "game_client/update/updater.hpp"

#include <nlohmann/json.hpp>

#include "game_client/update/gui.hpp"
#include "game_client/update/update.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::update {

namespace {

auto updater_log() { return tessal_core::log::get("updater"); }

void new_main_menu() {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json("MainMenu"));
  tessal::utils::publish("change-game-object", kwargs);
}

}  // namespace

void do_update(bool speak) {
  try {
    // The returned optional can be ignored: given a callback, the check hands the offer to it and
    // returns nullopt.
    check_for_update([](const std::string& version, const nlohmann::ordered_json& description, const UpdateInfo& info) {
      available_update_dialog(version, description, info);
    });
  } catch (const ConnectionError& e) {
    // ConnectionError derives from UpdateError, so this handler must stay first; otherwise an
    // unreachable host would get kNoInformationText and a new menu.
    updater_log()->error("Connection error while checking for updates: {}", e.what());
    if (speak) tessal::core::output::speak(tessal::core::i18n::_(kNoServerText));
  } catch (const UpdateError& e) {
    // An error status, a stall after connecting, a body that is not JSON:
    // all say the same to the player.
    updater_log()->error("HTTP error while checking for updates: {}", e.what());
    // An HttpError with status 404 lands here, for example; speak gates both the message and the
    // menu change.
    if (speak) {
      tessal::core::output::speak(tessal::core::i18n::_(kNoInformationText));
      new_main_menu();
    }
  } catch (const std::exception& e) {
    updater_log()->error("Attribute error occurred during update process: {}", e.what());
    new_main_menu();
  }
}

}  // namespace game_client::update
