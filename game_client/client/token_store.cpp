#include "game_client/client/token_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game_client/configuration/configuration.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {

namespace {

const std::shared_ptr<spdlog::logger>& token_store_log() {
  static const auto logger = tessal_core::log::get("client");
  return logger;
}

// A token file is two short texts; anything larger is not ours.
constexpr std::uintmax_t kMaxTokenFileBytes = 64 * 1024;

void tighten(const std::filesystem::path& path, mode_t wanted) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if ((st.st_mode & 0777) & ~wanted) {
    token_store_log()->warn("Tightening the permissions of {}", path.string());
    ::chmod(path.c_str(), wanted);
  }
}

}  // namespace

std::filesystem::path default_token_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "Duskward";
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("Neither XDG_CONFIG_HOME nor HOME is set");
  return std::filesystem::path(home) / ".config" / "Duskward";
}

TokenStore::TokenStore(std::optional<std::filesystem::path> directory)
    : directory_(directory ? *directory : default_token_directory()) {}

void TokenStore::prepare_directory() const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) throw std::runtime_error("cannot create " + directory_.string() + ": " + error.message());
  tighten(directory_, 0700);
}

Tokens TokenStore::load() const {
  const auto path = file();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  tighten(directory_, 0700);
  tighten(path, 0600);
  if (std::filesystem::file_size(path, error) > kMaxTokenFileBytes || error) {
    token_store_log()->error("The token file {} is not usable", path.string());
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  try {
    const auto json = tessal::utils::wire::parse(text.str());
    Tokens tokens;
    if (json.is_object()) {
      if (auto it = json.find("token"); it != json.end() && it->is_string()) tokens.access = *it;
      if (auto it = json.find("refresh_token"); it != json.end() && it->is_string()) tokens.refresh = *it;
    }
    return tokens;
  } catch (const std::exception&) {
    // The parser's message could quote the file, and so a token.
    token_store_log()->error("The token file {} could not be read", path.string());
    return {};
  }
}

bool TokenStore::save(const Tokens& tokens) const {
  try {
    prepare_directory();
    tessal::utils::Json json = tessal::utils::Json::object();
    json["token"] = tokens.access;
    json["refresh_token"] = tokens.refresh;
    const std::string text = tessal::utils::wire::dump(json);
    std::string temp = (directory_ / "tokens.json.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0) throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));
    std::size_t done = 0;
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), file().c_str()) != 0) {
      ::unlink(temp.c_str());
      throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
    }
    return true;
  } catch (const std::exception& e) {
    token_store_log()->error("Could not store the account tokens: {}", e.what());
    return false;
  }
}

void TokenStore::clear() const {
  std::error_code error;
  std::filesystem::remove(file(), error);
}

bool TokenStore::migrate_from_settings(configuration::Settings& settings) const {
  auto& section = settings["settings"];
  const std::string access = section.get_string("token", "");
  const std::string refresh = section.get_string("refresh_token", "");
  if (access.empty() && refresh.empty()) return false;
  // Tokens in the store are newer than any left in the settings: the
  // settings' copies are taken only into an empty store, and dropped either
  // way so that no token stays in the settings file.
  const Tokens stored = load();
  const bool store_empty = stored.access.empty() && stored.refresh.empty();
  if (store_empty && !save(Tokens{access, refresh})) return false;  // keep them rather than lose them
  for (auto& entry : section.entries()) {
    if (entry.key == "token" || entry.key == "refresh_token") entry.value = std::string();
  }
  settings.write();
  token_store_log()->info(store_empty ? "Account tokens moved out of the settings file"
                                      : "Old account tokens removed from the settings file; the stored ones are kept");
  return store_empty;
}

}  // namespace game_client::client
