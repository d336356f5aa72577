#include "game_client/configuration/configuration.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game_client/configuration/durable_file.hpp"
#include "game_client/configuration/player_file.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_client::configuration {

namespace {

std::unique_ptr<Settings> g_app;
SetupReport g_report;

auto configuration_log() { return tessal_core::log::get("config"); }

constexpr mode_t kSettingsFileMode = 0644;
// Damaged lines of game.conf logged one by one at a start; the rest counted.
constexpr std::size_t kDamagedLinesLogged = 20;

// What the top of game.conf says about it.
const std::vector<std::string> kSettingsHeader = {
    "# Duskward's settings. The game reads this file when it starts and writes it",
    "# again whenever a setting changes: change it by hand only while the game is",
    "# not running. What each key may hold, and its default, is written in",
    "# app-configuration.defaults beside the program. Tokens and passwords are",
    "# never kept here: they live in a file of their own.",
};
// The schema's header that older versions copied above [settings], which is
// not true of this file (the game writes it): dropped when read.
const std::vector<std::string> kOldSchemaHeader = {
    "# Duskward settings: what each key may hold and its default. Ships beside the",
    "# program; the program never writes it. Tokens and passwords are never kept",
    "# here: they live in a file of their own.",
};

// The schema ships beside the program; it is read as a player's file is
// (it may be replaced as freely), and one that cannot be read whole is a
// broken installation.
std::string schema_text(const std::filesystem::path& path) {
  PlayerFile file = read_player_file(path, kMaxSettingsFileBytes);
  if (file.state != PlayerFile::State::whole)
    throw std::runtime_error("Unable to read " + path.string() + ": " + file.reason);
  return std::move(file.text);
}

// The text of the file when it is a regular file read whole.
std::optional<std::string> whole_text(const std::filesystem::path& path) {
  PlayerFile file = read_player_file(path, kMaxSettingsFileBytes);
  if (file.state != PlayerFile::State::whole) return std::nullopt;
  return std::move(file.text);
}

// Creates an empty file where there is nothing; never follows a link, never
// opens what another program put there meanwhile.
void create_empty(const std::filesystem::path& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, kSettingsFileMode);
  if (fd >= 0) ::close(fd);
}

void drop_old_header(Section& root) {
  for (auto& child : root.children()) {
    auto& comments = child.comments;
    if (comments.size() >= kOldSchemaHeader.size() &&
        std::equal(kOldSchemaHeader.begin(), kOldSchemaHeader.end(), comments.begin())) {
      comments.erase(comments.begin(),
                     comments.begin() + static_cast<std::ptrdiff_t>(kOldSchemaHeader.size()));
    }
  }
}

// Set while a notice is on its way to the main thread: the writes of one
// change (a binding and its twin, both keyboard sections) are told once.
std::atomic<bool> g_notice_queued{false};

// Tells the player on the main thread (dropped when no game loop runs: the
// start-up tells its own failures).
void tell_write_failure(const WriteFailed& failed, const std::string& reason) {
  if (failed) {
    tessal::core::post_to_main_thread([failed, reason] { failed(reason); });
    return;
  }
  if (g_notice_queued.exchange(true)) return;
  // The slot is free again once the task is gone, whether it ran or a queue
  // dropped it unrun.
  struct Slot {
    ~Slot() { g_notice_queued.store(false); }
  };
  tessal::core::post_to_main_thread([reason, slot = std::make_shared<Slot>()] {
    tessal::core::output::speak(could_not_save_message(reason));
  });
}

void log_write_failure(const std::filesystem::path& path, const std::string& reason) {
  if (path.empty()) {
    configuration_log()->error("Could not keep the settings: {}", reason);
    return;
  }
  configuration_log()->error("Could not write the settings file {}: {}", path.string(), reason);
}

// Keeps the player's file as <file>.corrupt (replacing an older one): a
// regular file read whole is copied, so the player's file stays in place
// until the game's own replaces it; anything else (not a file, too long to
// copy at every start, unreadable) is moved aside as it is.
void keep_aside(const std::filesystem::path& path, bool copy, SetupReport& report) {
  std::filesystem::path aside = path;
  aside += kCorruptSuffix;
  std::error_code ec;
  if (copy) {
    std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, ec);
  } else if (::rename(path.c_str(), aside.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) {
    report.keep_failure = ec.message();
  } else {
    report.kept_as = aside;
  }
}

// The part of a long file's beginning that ends with a whole line.
std::string_view whole_lines(std::string_view text) {
  const auto end = text.rfind('\n');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool check_failed(const std::vector<Failure>& failures, std::string_view path) {
  return std::any_of(failures.begin(), failures.end(), [&](const Failure& f) { return f.path == path; });
}

}  // namespace

std::unique_ptr<Settings> Settings::in_memory(Section root, std::string why) {
  auto settings = std::make_unique<Settings>(std::filesystem::path(), std::move(root));
  settings->unkept_ = std::move(why);
  return settings;
}

bool Settings::write() const {
  if (unkept_) {
    log_write_failure(path_, *unkept_);
    tell_write_failure({}, *unkept_);
    return false;
  }
  try {
    DurableFile::of(path_, kSettingsFileMode)->write(write_ini(root_));
    return true;
  } catch (const std::exception& e) {
    log_write_failure(path_, e.what());
    tell_write_failure({}, e.what());
    return false;
  }
}

void Settings::write_in_background(WriteFailed failed) const {
  if (unkept_) {
    log_write_failure(path_, *unkept_);
    tell_write_failure(failed, *unkept_);
    return;
  }
  std::string text;
  try {
    text = write_ini(root_);
  } catch (const std::exception& e) {
    // A value the file cannot hold: nothing is written.
    log_write_failure(path_, e.what());
    tell_write_failure(failed, e.what());
    return;
  }
  DurableFile::of(path_, kSettingsFileMode)
      ->write_in_background(std::move(text),
                            [path = path_, failed = std::move(failed)](const std::string& reason) {
                              log_write_failure(path, reason);
                              tell_write_failure(failed, reason);
                            });
}

bool Settings::write_pending() const {
  if (unkept_) return false;
  return DurableFile::of(path_, kSettingsFileMode)->pending().has_value();
}

std::optional<std::string> Settings::write_failure() const {
  if (unkept_) return unkept_;
  return DurableFile::of(path_, kSettingsFileMode)->failure();
}

LoadResult load_config(const std::filesystem::path& config_path, const std::filesystem::path& schema_path) {
  const Section schema = parse_ini(schema_text(schema_path), /*list_values=*/false);
  const PlayerFile file = read_player_file(config_path, kMaxSettingsFileBytes);
  LoadResult result;
  result.was_regular_file =
      file.state == PlayerFile::State::whole || file.state == PlayerFile::State::too_long;
  // Created at once, as the folder allows; a folder that cannot be
  // written keeps the defaults in memory, and the first write says why.
  if (!file.exists()) create_empty(config_path);
  std::string_view text;
  if (file.state == PlayerFile::State::whole) text = file.text;
  if (file.state == PlayerFile::State::too_long) text = whole_lines(file.text);
  ReadIni read = read_ini(text);
  if (file.state == PlayerFile::State::too_long) {
    read.damaged.push_back(
        {line_count(text) + 1,
         "beyond the first " + std::to_string(kMaxSettingsFileBytes) + " bytes of the file"});
  }
  if (file.exists() && file.state != PlayerFile::State::whole) result.unread = file.reason;
  const Section* read_settings = read.root.section("settings");
  result.first_start_read = read_settings != nullptr && read_settings->find("first_start") != nullptr;
  drop_old_header(read.root);
  read.root.set_header(kSettingsHeader);
  result.damaged = std::move(read.damaged);
  result.failures = validate(read.root, schema);
  result.settings = std::make_unique<Settings>(config_path, std::move(read.root));
  return result;
}

namespace {

// The defaults alone, in memory: no settings folder could be made.
Outcome setup_in_memory(const std::filesystem::path& schema_path, const std::string& why) {
  Section root;
  validate(root, parse_ini(schema_text(schema_path), false));
  // Nothing the first start asks could be kept: it is not shown at every
  // start, and the player hears why instead.
  root.ensure_section("settings").set("first_start", false);
  g_app = Settings::in_memory(std::move(root), why);
  g_report = SetupReport{};
  g_report.unkept = why;
  return g_report.outcome;
}

}  // namespace

Outcome setup() {
  std::filesystem::path folder;
  try {
    folder = paths::config_path();
  } catch (const paths::FolderUnavailable& e) {
    return setup_in_memory(paths::app_path() / MAINSCHEMA, e.what());
  }
  return setup(folder / MAINFILE, paths::app_path() / MAINSCHEMA);
}

Outcome setup(const std::filesystem::path& config_path, const std::filesystem::path& schema_path) {
  SetupReport report;
  report.path = config_path;
  LoadResult result = load_config(config_path, schema_path);
  report.damaged = std::move(result.damaged);
  report.failures = result.failures;
  report.unread = result.unread;
  if (!report.damaged.empty() || report.unread) {
    report.outcome = Outcome::damaged;
  } else if (!report.failures.empty()) {
    report.outcome = Outcome::invalid;
  }
  if (report.outcome != Outcome::loaded) {
    keep_aside(config_path, result.was_regular_file && !report.unread, report);
  }
  if (!result.failures.empty()) {
    const Section schema = parse_ini(schema_text(schema_path), false);
    reset_failures(result.settings->root(), schema, result.failures);
    validate(result.settings->root(), schema);
  }
  // A file was there: the game was played before, whatever the damage cost.
  if (report.outcome != Outcome::loaded &&
      (!result.first_start_read || check_failed(result.failures, "settings.first_start"))) {
    result.settings->root().ensure_section("settings").set("first_start", false);
  }
  // Written only when that changes the file: a folder that cannot be
  // written holds a complete file that need not be rewritten at each start.
  try {
    const std::string text = write_ini(result.settings->root());
    if (whole_text(config_path) != text) DurableFile::of(config_path, kSettingsFileMode)->write(text);
  } catch (const std::exception& e) {
    report.write_failure = e.what();
  }
  g_app = std::move(result.settings);
  g_report = std::move(report);
  return g_report.outcome;
}

const SetupReport& setup_report() { return g_report; }

void log_setup_report() {
  const SetupReport& report = g_report;
  const auto log = configuration_log();
  log->debug("Loaded the settings from {}", report.path.string());
  // Numbers and reasons only: the text of a line may be an old token. A file
  // of noise has a damaged line for every line: the first few say what was
  // wrong, the rest are counted.
  for (std::size_t i = 0; i < std::min(report.damaged.size(), kDamagedLinesLogged); ++i) {
    const DamagedLine& line = report.damaged[i];
    log->error("Line {} of the settings file {} set aside: {}", line.line, report.path.string(), line.reason);
  }
  if (report.damaged.size() > kDamagedLinesLogged) {
    log->error("{} more lines of the settings file {} set aside", report.damaged.size() - kDamagedLinesLogged,
               report.path.string());
  }
  if (report.unread)
    log->error("The settings file {} could not be read whole: {}", report.path.string(), *report.unread);
  for (const Failure& f : report.failures) log->error("Invalid setting {}: {}", f.path, f.reason);
  if (report.kept_as) log->warn("Kept the settings file as {}", report.kept_as->string());
  if (report.keep_failure) {
    log->error("Could not keep the settings file {} aside: {}", report.path.string(), *report.keep_failure);
  }
  if (report.write_failure) log_write_failure(report.path, *report.write_failure);
  if (report.unkept) log->error("The settings are kept in memory only: {}", *report.unkept);
}

Settings& app() {
  if (!g_app) throw std::logic_error("Settings are not loaded: call configuration::setup() first");
  return *g_app;
}

bool has_app() { return g_app != nullptr; }

const char* corrupt_settings_message() {
  return tessal::core::i18n::N_(
      "Your settings file could not be read and was kept as game.conf.corrupt. Default settings are used "
      "where it was damaged.");
}

const char* unkept_settings_message() {
  return tessal::core::i18n::N_(
      "Your settings folder cannot be made, so your settings and sign-in will not be kept after you quit.");
}

std::string could_not_save_message(const std::string& reason) {
  return fmt::format(fmt::runtime(tessal::core::i18n::_("Could not save your settings: {}")), reason);
}

}  // namespace game_client::configuration
