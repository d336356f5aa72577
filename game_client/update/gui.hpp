// The player's side of the self-update: the offer, progress and failure
// dialogs, and the one download worker.
//
// The offer ("Yes"/"No") comes from the start-up check or the main menu's
// manual check; "No" leads to the return screen. "Yes" starts
// confirm_update on the download worker and leaves the offer current; while
// a download runs a further "Yes" is ignored. The first progress report
// brings the progress dialog, whose second line the player reads with the
// arrow keys; a failure brings the failure dialog, whose "OK" leads to the
// return screen.
//
// Threads: the worker never touches a widget. Its reports reach the main
// thread through the game loop's queue: dialogs, speech and scene switches
// are built there. Progress posts coalesce (one pending at a time, carrying
// the latest figures), so a fast download never floods the queue; the
// progress line still goes to standard output once per report, from the
// worker. The worker is owned here and shutdown() aborts its transfer and
// joins it.
//
// Logger: "updater".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "game_client/update/update.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/ui/menus.hpp"

namespace game_client::update {

inline constexpr const char* kOfferText =
    tessal::core::i18n::N_("There is an update available. Would you like to download and install it now? In order to "
                           "install the update, the game will be restarted.");
inline constexpr const char* kDownloading = tessal::core::i18n::N_("Downloading... ");
inline constexpr const char* kProgressHint = tessal::core::i18n::N_("Use the arrow keys to read the progress.");
inline constexpr const char* kProgressLine = tessal::core::i18n::N_("Downloading... %s of %s");

// Main thread. Speaks the offer and makes the offer dialog current; always
// true. The version and description are not spoken.
bool available_update_dialog(const std::string& version, const nlohmann::ordered_json& description,
                             const UpdateInfo& update_info, const std::string& return_screen = "MainMenu");
// Main thread: the offer's entries ("continue" or "cancel").
void update_handler(const std::string& func);
// Main thread. A new progress dialog (speaks its first line and the hint).
std::shared_ptr<tessal::ui::Menu> create_progress_dialog();

// The download worker's callbacks (any thread; they post to the main thread).
void progress_callback(std::int64_t total_downloaded, std::int64_t total_size);
void update_finished();
void update_failed(const std::string& message);

// Aborts a running download and joins the worker (at exit; main thread).
void shutdown();

// Whether the download worker runs (any thread). A worker that has ended has
// posted its last report to the main thread already.
bool download_running();

// Tests: the directory under which confirmations make their temporary
// directory (the system's when unset).
void set_temp_root_for_testing(std::optional<std::filesystem::path> root);

}  // namespace game_client::update
