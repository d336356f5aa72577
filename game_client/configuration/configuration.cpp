#include "game_client/configuration/configuration.hpp"

#include <sys/types.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "game_client/configuration/durable_file.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::configuration {

namespace {

std::unique_ptr<Settings> g_app;

auto configuration_log() { return tessal_core::log::get("config"); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Unable to open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr mode_t kSettingsFileMode = 0644;

// Keeps the player's file as <file>.corrupt (replacing an older one).
void keep_aside(const std::filesystem::path& path) {
  std::filesystem::path aside = path;
  aside += kCorruptSuffix;
  std::error_code ec;
  std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    configuration_log()->error("Could not keep the settings file as {}: {}", aside.string(), ec.message());
  } else {
    configuration_log()->warn("Kept the settings file as {}", aside.string());
  }
}

}  // namespace

bool Settings::write() const {
  try {
    DurableFile::of(path_, kSettingsFileMode)->write(write_ini(root_));
    return true;
  } catch (const std::exception& e) {
    configuration_log()->error("Could not write the settings file {}: {}", path_.string(), e.what());
    return false;
  }
}

void Settings::write_in_background() const {
  DurableFile::of(path_, kSettingsFileMode)
      ->write_in_background(write_ini(root_), [path = path_](const std::string& reason) {
        configuration_log()->error("Could not write the settings file {}: {}", path.string(), reason);
      });
}

bool Settings::write_pending() const { return DurableFile::of(path_, kSettingsFileMode)->pending().has_value(); }

LoadResult load_config(const std::filesystem::path& config_path, const std::filesystem::path& configspec_path) {
  const Section spec = parse_ini(read_file(configspec_path), /*list_values=*/false);
  std::error_code ec;
  if (!std::filesystem::exists(config_path, ec)) {
    std::ofstream create(config_path, std::ios::app);
    if (!create) throw std::runtime_error("Unable to create " + config_path.string());
  }
  Section root;
  try {
    root = parse_ini(read_file(config_path));
  } catch (const IniParseError&) {
    throw ConfigLoadError("Unable to load configuration file: " + config_path.string());
  }
  LoadResult result;
  result.failures = validate(root, spec);
  result.settings = std::make_unique<Settings>(config_path, std::move(root));
  return result;
}

Outcome setup() {
  // Logged before logging is configured: reaches the console only when
  // something is already listening.
  configuration_log()->debug("Loading global app settings...");
  return setup(paths::config_path() / MAINFILE, paths::app_path() / MAINSPEC);
}

Outcome setup(const std::filesystem::path& config_path, const std::filesystem::path& configspec_path) {
  Outcome outcome = Outcome::loaded;
  LoadResult result;
  try {
    result = load_config(config_path, configspec_path);
  } catch (const ConfigLoadError& e) {
    configuration_log()->error("{}", e.what());
    keep_aside(config_path);
    outcome = Outcome::unparsable;
    const Section spec = parse_ini(read_file(configspec_path), false);
    Section fresh;
    validate(fresh, spec);
    result.settings = std::make_unique<Settings>(config_path, std::move(fresh));
  }
  if (!result.failures.empty()) {
    for (const Failure& f : result.failures)
      configuration_log()->error("Invalid setting {}: {}", f.path, f.reason);
    keep_aside(config_path);
    outcome = Outcome::invalid;
    const Section spec = parse_ini(read_file(configspec_path), false);
    reset_failures(result.settings->root(), spec, result.failures);
    validate(result.settings->root(), spec);
  }
  result.settings->write();
  g_app = std::move(result.settings);
  return outcome;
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

}  // namespace game_client::configuration
