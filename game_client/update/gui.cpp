/*
 * Shows the update dialogs from the main thread while one worker thread runs the download. An
 * accepted offer is copied into a thread that calls confirm_update; its callbacks store figures
 * under the worker's mutex and post closures, which the main thread later applies to the dialog. A
 * generation number ties the two sides together: a new download, a "No" and a shutdown each raise
 * it, and a report or closure that carries an older number returns without effect. MainState has
 * no lock and must stay on the main thread.
 */
#include "game_client/update/gui.hpp"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "game_client/update/utils.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::update {

namespace {

using tessal::core::i18n::_;
using tessal::ui::MenuFunction;
using tessal::ui::MenuOption;

auto gui_log() { return tessal_core::log::get("updater"); }

using tessal::core::output::speak;

void switch_to(std::shared_ptr<tessal::core::GameObject> scene) {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object", std::move(scene));
  tessal::utils::publish("change-game-object", kwargs);
}

void switch_to(const std::string& name) {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(name));
  tessal::utils::publish("change-game-object", kwargs);
}

// Fills "%s of %s".
std::string progress_text(std::int64_t downloaded, std::int64_t size) {
  std::string text = _(kProgressLine);
  // Each pass fills the first "%s" still left, so the downloaded figure goes in before the size. A
  // translation with fewer placeholders simply drops the figures that find no place.
  for (const std::string& value : {utils::convert_bytes(downloaded), utils::convert_bytes(size)}) {
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
  }
  return text;
}

// Index 1 is the second option: "Yes" in the offer, "OK" after a failure, the figures line in the
// progress dialog. Option lists passed in therefore need at least two entries.
std::shared_ptr<tessal::ui::Menu> make_dialog(const std::vector<MenuOption>& options, MenuFunction escape) {
  auto menu = std::make_shared<tessal::ui::Menu>(options, std::move(escape));
  menu->first = false;
  menu->selected = 1;
  return menu;
}

// --- Module state ----------------------------------------------------------
// Main thread only: the offer's record, the return screen, the dialog.
struct MainState {
  // Stays set after either answer and is cleared by shutdown().
  std::optional<UpdateInfo> update_info;
  std::string return_screen = "MainMenu";
  // Null until a download's first report is applied; a new download, a "No", a failure and a
  // shutdown set it back to null.
  std::shared_ptr<tessal::ui::Menu> progress_dialog;
};
MainState& main_state() {
  static MainState state;
  return state;
}

// The worker and what it hands over.
struct WorkerState {
  std::mutex mutex;
  // Must be joined before it is assigned again or destroyed, since std::thread ends the process
  // otherwise.
  std::thread thread;
  std::shared_ptr<HttpSession> session;
  std::optional<std::filesystem::path> temp_root;
  // Read without the mutex; the worker clears it as its last step.
  std::atomic<bool> running{false};
  // Coalesced progress: the latest figures, and whether a post is pending.
  std::int64_t downloaded = 0;
  std::int64_t size = 0;
  bool report_pending = false;
  std::uint64_t generation = 0;  // a new download ignores an old one's posts
};
WorkerState& worker() {
  static WorkerState state;
  return state;
}

// Main thread: one coalesced report.
void apply_progress(std::uint64_t generation) {
  auto& w = worker();
  std::int64_t downloaded = 0;
  std::int64_t size = 0;
  {
    // The figures are copied and the pending mark cleared under one lock, so a report that comes
    // later sees no pending post and queues its own. The dialog work below runs unlocked and does
    // not hold up the worker.
    std::lock_guard lock(w.mutex);
    if (generation != w.generation) return;
    downloaded = w.downloaded;
    size = w.size;
    w.report_pending = false;
  }
  auto& s = main_state();
  if (!s.progress_dialog) {
    s.progress_dialog = create_progress_dialog();
    switch_to(s.progress_dialog);
  }
  if (downloaded == size) {
    // Complete: the line keeps the previous figures and the dialog goes inert.
    s.progress_dialog->running = false;
    return;
  }
  if (s.progress_dialog->options.size() > 1) s.progress_dialog->options[1]->text = progress_text(downloaded, size);
}

void join_finished_worker() {
  auto& w = worker();
  // Waits for practically nothing, because running turns false at the very end of the worker's
  // function.
  if (!w.running.load() && w.thread.joinable()) w.thread.join();
}

}  // namespace

// One download's reports, dropped once its generation is over.
void report_progress(std::int64_t total_downloaded, std::int64_t total_size, std::uint64_t generation);
void report_failure(const std::string& message, std::uint64_t generation);

bool available_update_dialog(const std::string& /*version*/, const nlohmann::ordered_json& /*description*/,
                             const UpdateInfo& update_info, const std::string& return_screen) {
  auto& s = main_state();
  s.update_info = update_info;
  s.return_screen = return_screen;
  const tessal::ui::MenuCallback answer = [](const MenuFunction& value) {
    // Acts on the string alternative of the option's "function" value, here "continue" or
    // "cancel"; other alternatives are ignored.
    if (const auto* text = std::get_if<std::string>(&value)) update_handler(*text);
  };
  const std::string offer = _(kOfferText);
  std::vector<MenuOption> options = {
      MenuOption{{"type", std::string("TextItem")}, {"text", offer}},
      MenuOption{{"type", std::string("MenuItem")}, {"text", _("Yes")}, {"function", std::string("continue")},
                 {"callback", answer}},
      MenuOption{{"type", std::string("MenuItem")}, {"text", _("No")}, {"function", std::string("cancel")},
                 {"callback", answer}},
  };
  speak(offer);
  switch_to(make_dialog(options, std::string("main_menu")));
  return true;
}

// Anything but "cancel" counts as acceptance.
void update_handler(const std::string& func) {
  auto& s = main_state();
  if (func == "cancel") {
    // "No" after "Yes": the download stops (its failure path removes the
    // temporary directory) and nothing it still reports reaches the screen.
    auto& w = worker();
    {
      // Abort and new generation share one lock: a report either lands before it, and its queued
      // post is then outdated, or comes after it and returns at once.
      std::lock_guard lock(w.mutex);
      if (w.running.load() && w.session) w.session->abort();
      ++w.generation;
      w.report_pending = false;
    }
    s.progress_dialog = nullptr;
    switch_to(s.return_screen);
    return;
  }
  auto& w = worker();
  // One download at a time: "Yes" while one runs is ignored.
  if (w.running.load()) {
    gui_log()->info("An update download is already running");
    return;
  }
  if (!s.update_info) return;
  // Has to precede the assignment to w.thread below, which would end the process if the previous
  // thread were still joinable.
  join_finished_worker();
  s.progress_dialog = nullptr;
  // The thread gets its own copy, so a later offer or a shutdown can change the record while the
  // download runs.
  const UpdateInfo info = *s.update_info;
  std::optional<std::filesystem::path> temp_root;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(w.mutex);
    // With the counter at 3, this download carries 4; a "No" makes it 5, and whatever still
    // arrives with 4 is dropped.
    generation = ++w.generation;
    w.report_pending = false;
    w.session = info.requests_session;
    temp_root = w.temp_root;
  }
  // Set before the thread exists. Set afterwards, it could overwrite the false of a worker that
  // had already ended and block later downloads.
  w.running.store(true);
  // The reports carry this download's generation: once "No" or a shutdown
  // has moved it on, they change nothing.
  w.thread = std::thread([info, temp_root, generation] {
    // An exception leaving a thread function ends the process. confirm_update catches what its own
    // steps throw, but calls the error callback outside that protection.
    try {
      confirm_update(
          info, [generation](std::int64_t done, std::int64_t size) { report_progress(done, size, generation); },
          update_finished, [generation](const std::string& message) { report_failure(message, generation); },
          temp_root);
    } catch (const std::exception& e) {
      gui_log()->error("Update download ended: {}", e.what());
    } catch (...) {
      gui_log()->error("Update download ended");
    }
    worker().running.store(false);
  });
}

std::shared_ptr<tessal::ui::Menu> create_progress_dialog() {
  const std::string line = _(kDownloading);
  // Both lines start with the same text; apply_progress overwrites the second and leaves the first
  // alone.
  std::vector<MenuOption> options = {MenuOption{{"type", std::string("TextItem")}, {"text", line}},
                                     MenuOption{{"type", std::string("TextItem")}, {"text", line}}};
  speak(line);
  speak(_(kProgressHint));
  return make_dialog(options, std::string("none"));
}

// Takes whatever generation is current, so it speaks for the latest download; the worker passes
// the number it captured at its start instead.
void progress_callback(std::int64_t total_downloaded, std::int64_t total_size) {
  std::uint64_t generation = 0;
  {
    auto& w = worker();
    std::lock_guard lock(w.mutex);
    generation = w.generation;
  }
  report_progress(total_downloaded, total_size, generation);
}

void report_progress(std::int64_t total_downloaded, std::int64_t total_size, std::uint64_t generation) {
  auto& w = worker();
  bool post = false;
  {
    std::lock_guard lock(w.mutex);
    if (generation != w.generation) return;  // a cancelled download
    w.downloaded = total_downloaded;
    w.size = total_size;
    // If three reports arrive before the main thread gets round to them, the first posts and the
    // other two only replace the figures, so the single post shows the third.
    post = !w.report_pending;
    w.report_pending = true;
  }
  // Posted after the lock is released, since apply_progress takes the same non-recursive mutex.
  if (post) tessal::core::post_to_main_thread([generation] { apply_progress(generation); });
  // The output line follows every report; at the last one it repeats the
  // previous figures, like the dialog's line.
  static thread_local std::string last_line;
  if (total_downloaded != total_size) last_line = progress_text(total_downloaded, total_size);
  // Still empty when a package fits in one chunk: its only report already has equal figures, so
  // the plain text is printed.
  if (last_line.empty()) last_line = _(kDownloading);
  std::cout << last_line << std::endl;
}

void update_finished() {}

void update_failed(const std::string& message) {
  std::uint64_t generation = 0;
  {
    auto& w = worker();
    std::lock_guard lock(w.mutex);
    generation = w.generation;
  }
  report_failure(message, generation);
}

void report_failure(const std::string& message, std::uint64_t generation) {
  tessal::core::post_to_main_thread([message, generation] {
    {
      auto& wk = worker();
      std::lock_guard lock(wk.mutex);
      // Checked when the closure runs, not when it is posted, so a "No" given in between still
      // suppresses the failure dialog.
      if (generation != wk.generation) return;
      wk.report_pending = false;
    }
    auto& s = main_state();
    tessal::utils::Kwargs data;
    data.set("game_object_name", tessal::utils::Json(s.return_screen));
    std::vector<MenuOption> options = {
        MenuOption{{"type", std::string("TextItem")}, {"text", message}},
        MenuOption{{"type", std::string("MenuItem")}, {"text", _("OK")}, {"event", std::string("change-game-object")},
                   {"event_data", data}},
    };
    speak(message);
    s.progress_dialog = nullptr;
    switch_to(make_dialog(options, std::string("main_menu")));
  });
}

// The order matters: raise the abort flags, join, then lower the global flag. Lowered before the
// join, it could be missed by the worker. The join runs without the mutex because the worker's
// reports need it to finish.
void shutdown() {
  auto& w = worker();
  {
    std::lock_guard lock(w.mutex);
    if (w.session) w.session->abort();
    ++w.generation;  // posts still queued change nothing
  }
  set_transfers_aborted(true);
  if (w.thread.joinable()) w.thread.join();
  set_transfers_aborted(false);
  {
    std::lock_guard lock(w.mutex);
    w.session = nullptr;
  }
  auto& s = main_state();
  s.progress_dialog = nullptr;
  s.update_info.reset();
}

bool download_running() { return worker().running.load(); }

// Read at the next "Yes"; a download under way keeps the copy it started with.
void set_temp_root_for_testing(std::optional<std::filesystem::path> root) {
  auto& w = worker();
  std::lock_guard lock(w.mutex);
  w.temp_root = std::move(root);
}

}  // namespace game_client::update
