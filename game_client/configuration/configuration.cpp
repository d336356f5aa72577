#include "game_client/configuration/configuration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "game_client/paths.hpp"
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

// Writes `text` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. Throws std::runtime_error with the reason.
void write_atomically(const std::filesystem::path& path, const std::string& text) {
  std::string temp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const int saved = errno;
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int reason = ok ? errno : saved;
    ::unlink(temp.c_str());
    throw std::runtime_error(std::string("cannot write: ") + std::strerror(reason));
  }
}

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
    write_atomically(path_, write_ini(root_));
    return true;
  } catch (const std::exception& e) {
    configuration_log()->error("Could not write the settings file {}: {}", path_.string(), e.what());
    return false;
  }
}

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
  return "Your settings file could not be read and was kept as game.conf.corrupt. Default settings are used "
         "where it was damaged.";
}

}  // namespace game_client::configuration
