#include "game_client/client/token_store.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game_client/configuration/configuration.hpp"
#include "game_client/configuration/durable_file.hpp"
#include "tessal/core/game_controller.hpp"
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
constexpr mode_t kTokenFileMode = 0600;

void tighten(const std::filesystem::path& path, mode_t wanted) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if ((st.st_mode & 0777) & ~wanted) {
    token_store_log()->warn("Tightening the permissions of {}", path.string());
    ::chmod(path.c_str(), wanted);
  }
}

std::string token_text(const Tokens& tokens) {
  tessal::utils::Json json = tessal::utils::Json::object();
  json["token"] = tokens.access;
  json["refresh_token"] = tokens.refresh;
  return tessal::utils::wire::dump(json);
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
  if (error) throw std::runtime_error(error.message());
  tighten(directory_, 0700);
}

Tokens TokenStore::load() const {
  const auto path = file();
  // Tokens stored a moment ago may still be on their way to the disk.
  std::optional<std::string> text = configuration::DurableFile::of(path, kTokenFileMode)->pending();
  if (!text) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    tighten(directory_, 0700);
    tighten(path, 0600);
    if (std::filesystem::file_size(path, error) > kMaxTokenFileBytes || error) {
      token_store_log()->error("The token file {} is not usable", path.string());
      return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream stream;
    stream << in.rdbuf();
    text = stream.str();
  }
  try {
    const auto json = tessal::utils::wire::parse(*text);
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
    configuration::DurableFile::of(file(), kTokenFileMode)->write(token_text(tokens));
    return true;
  } catch (const std::exception& e) {
    token_store_log()->error("Could not store the account tokens in {}: {}", file().string(), e.what());
    return false;
  }
}

void TokenStore::save_in_background(const Tokens& tokens,
                                    std::function<void(const std::string&)> failed) const {
  auto report = [failed = std::move(failed), path = file()](const std::string& reason) {
    token_store_log()->error("Could not store the account tokens in {}: {}", path.string(), reason);
    if (failed) tessal::core::post_to_main_thread([failed, reason] { failed(reason); });
  };
  try {
    prepare_directory();
  } catch (const std::exception& e) {
    report(e.what());
    return;
  }
  configuration::DurableFile::of(file(), kTokenFileMode)
      ->write_in_background(token_text(tokens), std::move(report));
}

std::optional<std::string> TokenStore::save_failure() const {
  return configuration::DurableFile::of(file(), kTokenFileMode)->failure();
}

void TokenStore::clear() const { configuration::DurableFile::of(file(), kTokenFileMode)->remove(); }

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
