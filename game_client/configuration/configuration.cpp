#include "game_client/configuration/configuration.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>

#include "game_client/configuration/durable_file.hpp"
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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Unable to open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> settings_file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return read_file(path);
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
  configuration_log()->error("Could not write the settings file {}: {}", path.string(), reason);
}

// Keeps the player's file as <file>.corrupt (replacing an older one).
void keep_aside(const std::filesystem::path& path, SetupReport& report) {
  std::filesystem::path aside = path;
  aside += kCorruptSuffix;
  std::error_code ec;
  std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    report.keep_failure = ec.message();
  } else {
    report.kept_as = aside;
  }
}

}  // namespace

bool Settings::write() const {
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
  return DurableFile::of(path_, kSettingsFileMode)->pending().has_value();
}

std::optional<std::string> Settings::write_failure() const {
  return DurableFile::of(path_, kSettingsFileMode)->failure();
}

LoadResult load_config(const std::filesystem::path& config_path, const std::filesystem::path& schema_path) {
  const Section schema = parse_ini(read_file(schema_path), /*list_values=*/false);
  std::optional<std::string> text = settings_file_text(config_path);
  if (!text) {
    // Created at once, as the folder allows; a folder that cannot be
    // written keeps the defaults in memory, and the first write says why.
    std::ofstream create(config_path, std::ios::app);
  }
  ReadIni read = read_ini(text.value_or(std::string()));
  drop_old_header(read.root);
  read.root.set_header(kSettingsHeader);
  LoadResult result;
  result.damaged = std::move(read.damaged);
  result.failures = validate(read.root, schema);
  result.settings = std::make_unique<Settings>(config_path, std::move(read.root));
  return result;
}

Outcome setup() { return setup(paths::config_path() / MAINFILE, paths::app_path() / MAINSCHEMA); }

Outcome setup(const std::filesystem::path& config_path, const std::filesystem::path& schema_path) {
  SetupReport report;
  report.path = config_path;
  LoadResult result = load_config(config_path, schema_path);
  report.damaged = std::move(result.damaged);
  report.failures = result.failures;
  if (!report.damaged.empty()) {
    report.outcome = Outcome::damaged;
  } else if (!report.failures.empty()) {
    report.outcome = Outcome::invalid;
  }
  if (report.outcome != Outcome::loaded) keep_aside(config_path, report);
  if (!result.failures.empty()) {
    const Section schema = parse_ini(read_file(schema_path), false);
    reset_failures(result.settings->root(), schema, result.failures);
    validate(result.settings->root(), schema);
  }
  // Written only when that changes the file: a folder that cannot be
  // written holds a complete file that need not be rewritten at each start.
  try {
    const std::string text = write_ini(result.settings->root());
    if (settings_file_text(config_path) != text) DurableFile::of(config_path, kSettingsFileMode)->write(text);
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
  // Numbers and reasons only: the text of a line may be an old token.
  for (const DamagedLine& line : report.damaged) {
    log->error("Line {} of the settings file {} set aside: {}", line.line, report.path.string(), line.reason);
  }
  for (const Failure& f : report.failures) log->error("Invalid setting {}: {}", f.path, f.reason);
  if (report.kept_as) log->warn("Kept the settings file as {}", report.kept_as->string());
  if (report.keep_failure) {
    log->error("Could not keep the settings file {} aside: {}", report.path.string(), *report.keep_failure);
  }
  if (report.write_failure) log_write_failure(report.path, *report.write_failure);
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

std::string could_not_save_message(const std::string& reason) {
  return fmt::format(fmt::runtime(tessal::core::i18n::_("Could not save your settings: {}")), reason);
}

}  // namespace game_client::configuration
