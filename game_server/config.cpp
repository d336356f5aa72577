#include "game_server/config.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "game_server/api.hpp"
#include "game_server/config_schema.hpp"
#include "game_server/paths.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

#ifndef DUSKWARD_API_URL
#define DUSKWARD_API_URL ""
#endif
#ifndef DUSKWARD_API_SERVER
#define DUSKWARD_API_SERVER ""
#endif

namespace game_server::config {
namespace {

const std::shared_ptr<spdlog::logger>& config_log() {
  static const auto logger = tessal_core::log::get("config");
  return logger;
}

// The setting that must never reach a log line.
constexpr const char* kSecretKey = "api_token";

std::mutex args_mutex;
std::vector<std::string> process_args;

std::mutex settings_mutex;
Json settings;
bool loaded = false;

std::optional<std::size_t> find_arg(const std::vector<std::string>& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) return i;
  return std::nullopt;
}

// One answer line; end of input is an error the start-up reports whole.
std::string read_answer(Console& console) {
  std::string line;
  if (!std::getline(*console.in, line)) {
    throw ConfigError("End of input while creating the configuration; nothing was written");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Settings files are JSON objects indented by four spaces with non-ASCII
// escaped, the way the wire writer escapes them.
std::string format_file(const Json& record) {
  // nlohmann's dump with ensure_ascii gives \u escapes and four-space indent.
  return record.dump(4, ' ', true) + "\n";
}

// Writes `text` to `path` through a temporary file of mode 0600 in the same
// directory, so the key is never readable by others, not even for a moment,
// and a crash never leaves half a file.
void write_private_file(const std::filesystem::path& path, const std::string& text) {
  const auto tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw ConfigError("Cannot write the configuration file " + path.string());
  ::fchmod(fd, 0600);  // an older temporary file keeps its mode otherwise
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw ConfigError("Cannot write the configuration file " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    ::unlink(tmp.c_str());
    throw ConfigError("Cannot write the configuration file " + path.string());
  }
}

// A settings file may hold the API key whatever state it is in, so it is
// made private before it is read: a file that turns out broken (kept aside as
// .corrupt) or refused keeps mode 0600 too.
void make_private(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 077) == 0) return;
  if (::chmod(path.c_str(), 0600) == 0) {
    config_log()->warn("Configuration file {} was readable by others; its mode is now 0600", path.string());
  } else {
    config_log()->warn("Configuration file {} is readable by others and cannot be made private",
                       path.string());
  }
}

// Every copy of a damaged file is kept, each under a name of its own: the
// first as <name>.corrupt, later ones as <name>.corrupt.2, .3, ... A hard
// link never replaces a file that is there, so an earlier copy (which may
// hold the only record of an API key) survives a second damaged file.
// The copy is private like the file it was.
constexpr int kMostKeptCopies = 1000;

void keep_aside(const std::filesystem::path& path) {
  for (int n = 1; n <= kMostKeptCopies; ++n) {
    const std::string copy = path.string() + ".corrupt" + (n == 1 ? "" : "." + std::to_string(n));
    if (::link(path.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      throw ConfigError("Cannot keep the damaged configuration file aside as " + copy + ": " +
                        std::strerror(errno));
    }
    ::chmod(copy.c_str(), 0600);
    ::unlink(path.c_str());
    config_log()->error("The old file was kept as {}", copy);
    return;
  }
  throw ConfigError("Cannot keep the damaged configuration file aside: " + std::to_string(kMostKeptCopies) +
                    " earlier copies are already there");
}

// Settings files written by some editors begin with a UTF-8 byte-order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Ctrl+C, a hang-up or a termination while the questions wait: the terminal
// gets back the settings it had before them (echo on again after the token
// prompt), nothing is written, and the process ends with 128 + the signal.
termios terminal_before_dialogue{};
volatile std::sig_atomic_t terminal_saved = 0;

void on_dialogue_signal(int sig) {
  if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before_dialogue);
  (void)!::write(STDOUT_FILENO, "\n", 1);
  ::_exit(128 + sig);
}

class DialogueSignals {
 public:
  DialogueSignals() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &terminal_before_dialogue) == 0)
      terminal_saved = 1;
    struct sigaction action {};
    action.sa_handler = on_dialogue_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~DialogueSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    terminal_saved = 0;
  }
  DialogueSignals(const DialogueSignals&) = delete;
  DialogueSignals& operator=(const DialogueSignals&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::array<struct sigaction, 4> previous_{};
};

}  // namespace

// ---- Command line -----------------------------------------------------------

void set_arguments(std::vector<std::string> args) {
  std::lock_guard lock(args_mutex);
  process_args = std::move(args);
}

const std::vector<std::string>& arguments() {
  std::lock_guard lock(args_mutex);
  return process_args;
}

bool is_offline_mode() { return find_arg(arguments(), "--offline").has_value(); }

std::uint16_t offline_port() {
  const auto& args = arguments();
  const auto at = find_arg(args, "--port");
  if (!at) return kDefaultPort;
  if (*at + 1 >= args.size()) throw std::invalid_argument("--port requires a value");
  const auto read = read_port_argument(args[*at + 1]);
  if (!read.port) throw std::invalid_argument(read.problem);
  return *read.port;
}

std::string offline_zombie_mode() {
  const auto& args = arguments();
  const auto at = find_arg(args, "--zombie-mode");
  if (!at || *at + 1 >= args.size()) return "normal";
  return is_zombie_mode(args[*at + 1]) ? lower_ascii(args[*at + 1]) : "normal";
}

Json create_offline_config() {
  Json c = Json::object();
  c["address"] = 0;
  c["sleep_time"] = 0.016;
  c["bind_address"] = "127.0.0.1";
  c["server_name"] = "Local Duskward";
  c["server_description"] = "Offline game on this computer";
  c["server_address"] = "127.0.0.1";
  c["port"] = offline_port();
  c["debug"] = true;
  c["performance_debug"] = find_arg(arguments(), "--performance-debug").has_value();
  c["beta"] = false;
  c["api_off"] = true;
  c["api_url"] = "";
  c["api_server"] = "";
  c["api_token"] = "";
  c["zombie_mode"] = offline_zombie_mode();
  return c;
}

// ---- Console ------------------------------------------------------------------

Console standard_console() {
  Console c{&std::cin, &std::cout, {}};
  c.set_echo = [](bool on) {
    if (!::isatty(STDIN_FILENO)) return;
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) != 0) return;
    if (on) {
      t.c_lflag |= ECHO;
    } else {
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  };
  return c;
}

std::string ask_string(Console& console, const std::string& msg, const std::string& default_value,
                       bool secret) {
  *console.out << msg << std::flush;
  std::string answer;
  if (secret && console.set_echo) {
    console.set_echo(false);
    try {
      answer = read_answer(console);
    } catch (...) {
      console.set_echo(true);
      throw;
    }
    console.set_echo(true);
    *console.out << "\n" << std::flush;  // the Enter the operator typed was not echoed
  } else {
    answer = read_answer(console);
  }
  return answer.empty() ? default_value : answer;
}

std::int64_t ask_int(Console& console, const std::string& msg, std::int64_t default_value,
                     std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
  for (;;) {
    *console.out << msg << std::flush;
    const std::string answer = read_answer(console);
    if (answer.empty()) return default_value;
    const auto value = tessal::utils::parse_int(answer);
    if (!value || answer.find('_') != std::string::npos) {
      config_log()->warn("Invalid integer input, asking again");
      continue;
    }
    if ((min && *value < *min) || (max && *value > *max)) {
      config_log()->warn("Integer input out of range, asking again");
      continue;
    }
    return *value;
  }
}

bool ask_bool(Console& console, const std::string& msg, bool default_value) {
  for (;;) {
    *console.out << msg << std::flush;
    const std::string answer = read_answer(console);
    if (answer.empty()) return default_value;
    if (answer == "y" || answer == "Y") return true;
    if (answer == "n" || answer == "N") return false;
    config_log()->warn("Invalid boolean input (must be y or n), asking again");
  }
}

namespace {

// The questions and their record; nothing is written.
Json ask_settings(Console& console) {
  config_log()->info("Creating config.json because it does not exist");
  *console.out << "Creating config.json because it does not exist...\n";
  Json record = Json::object();
  record["address"] = 0;
  record["sleep_time"] = 0.016;
  record["zombie_mode"] = "normal";
  record["performance_debug"] = false;
  *console.out << "Firstly, we need to specify some server settings, useful to register the server in the "
                  "Duskward's API.\n";
  const auto server_name = ask_string(
      console, "Server name. This setting will be reported in the server list [my server]: ", "my server");
  const auto server_description = ask_string(
      console,
      "Server description. A brief description about your server. Will be also shown in server list [a cool "
      "new server for Duskward]: ",
      "A cool new server for Duskward");
  const auto server_address = ask_string(
      console,
      "Server address. Public IP or domain from where the server can be reached.If localhost is set, server "
      "will be local to the machine where it runs [localhost]: ",
      "localhost");
  // A port must be one the server can listen on: asked again otherwise.
  const auto port = ask_int(console, "Listen in port [4200]: ", kDefaultPort, 1, kPortMax);
  const auto beta = ask_bool(
      console,
      "Enable beta server? (only users with beta accounts will be able to connect) (y/n) [n]: ", false);
  // Answers that would make the server refuse to start are asked again: the
  // file written always starts a server.
  const std::string api_url = DUSKWARD_API_URL;
  const std::string url_problem =
      api_url.empty() ? "this build knows no web-service address (api_url)" : api::api_url_problem(api_url);
  bool api_off = false;
  if (url_problem.empty()) {
    api_off =
        ask_bool(console, "Disable Duskward's API Server? (useful for development only) (y/n) [n]: ", false);
  } else {
    *console.out << "The web API is off by default: " << url_problem << ".\n";
    for (;;) {
      api_off =
          ask_bool(console, "Disable Duskward's API Server? (useful for development only) (y/n) [y]: ", true);
      if (api_off) break;
      *console.out << "The web API cannot be turned on: " << url_problem << ".\n";
    }
  }
  bool debug = false;
  for (;;) {
    debug = ask_bool(console, "Enable debug information? (useful for development only) (y/n) [n]: ", false);
    if (!debug) break;
    // The file made here has no bind_address: the server listens on every
    // address, where debug mode (every player an administrator) is refused.
    *console.out << "Debug mode makes every player an administrator and is allowed only on a loopback "
                    "address; this server will listen on every address.\n";
  }
  const auto token = ask_string(console, "API Token: ", "", true);
  record["server_name"] = server_name;
  record["server_description"] = server_description;
  record["server_address"] = server_address;
  record["port"] = port;
  record["debug"] = debug;
  record["beta"] = beta;
  record["api_off"] = api_off;
  record["api_url"] = api_url;
  record["api_server"] = DUSKWARD_API_SERVER;
  record["api_token"] = token;
  return record;
}

// The questions, then the file: a damaged one is kept aside only once the
// answers are in, so a dialogue that ends early (end of input, Ctrl+C)
// leaves it where it was, and the next start reports it again.
Json ask_and_write(Console& console, const std::filesystem::path& file, bool damaged) {
  Json record = ask_settings(console);
  if (damaged) keep_aside(file);
  write_private_file(file, format_file(record));
  config_log()->info("Configuration file created successfully");
  return record;
}

}  // namespace

Json create_config(Console& console, const std::filesystem::path& file) {
  return ask_and_write(console, file, false);
}

Json load_file_config(Console& console, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    config_log()->info("Configuration file does not exist, creating new one");
    return create_config(console, file);
  }
  // A folder (or a device) at the file's name is the operator's to move:
  // it is neither read as settings nor replaced by new ones.
  if (!std::filesystem::is_regular_file(file, ec))
    throw ConfigError("The configuration file " + file.string() + " is not a regular file");
  make_private(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("Cannot read the configuration file " + file.string() + ": " + std::strerror(errno));
  std::ostringstream read;
  read << in.rdbuf();
  std::string_view text = read.view();
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Json record;
  bool usable = false;
  try {
    record = tessal::utils::wire::parse(std::string(text));
    usable = record.is_object();
  } catch (const std::exception&) {
    // The parser's message may quote the text around the fault, and that
    // text may be the API key: it is not logged.
  }
  if (!usable) {
    config_log()->error("Configuration file is corrupted");
    *console.out << "Error: config.json is corrupted. Creating a new one...\n";
    return ask_and_write(console, file, true);
  }
  config_log()->info("Configuration loaded successfully");
  const auto check = check_settings(record, file);
  if (!check.unknown.empty()) {
    std::string names;
    for (const auto& name : check.unknown)
      names += (names.empty() ? "" : ", ") + tessal::utils::wire::dump(Json(name));
    config_log()->warn("{} holds settings this server does not know; they are ignored: {}", file.string(),
                       names);
  }
  for (const auto& line : check.ignored) config_log()->warn("{}", line);
  return record;
}

// ---- The process's settings -------------------------------------------------

std::filesystem::path path() {
  if (const char* env = std::getenv("DUSKWARD_CONFIG_PATH"); env && *env) return env;
  return paths::app_path() / "config.json";
}

void setup() {
  std::lock_guard lock(settings_mutex);
  if (loaded) return;
  if (is_offline_mode()) {
    settings = create_offline_config();
  } else {
    auto console = standard_console();
    DialogueSignals signals;
    settings = load_file_config(console, path());
  }
  loaded = true;
}

Json get(const std::string& setting) {
  setup();
  Json value;
  {
    std::lock_guard lock(settings_mutex);
    const auto it = settings.find(setting);
    if (it != settings.end()) value = *it;
  }
  if (setting != kSecretKey && config_log()->should_log(spdlog::level::debug)) {
    std::string text;
    try {
      text = tessal::utils::wire::dump(value);
    } catch (const std::exception&) {
      text = "<unprintable>";
    }
    config_log()->debug("Retrieved configuration: {} = {}", setting, text);
  }
  return value;
}

bool get_flag(const std::string& setting) { return tessal::utils::truthy(get(setting)); }

void install_for_tests(std::optional<Json> installed) {
  std::lock_guard lock(settings_mutex);
  loaded = installed.has_value();
  settings = installed ? std::move(*installed) : Json();
}

}  // namespace game_server::config
