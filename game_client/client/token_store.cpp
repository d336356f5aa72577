/*
 * Loads, saves and clears the account tokens, either in a JSON file or in one in-memory record.
 * Whether directory_ holds a value decides between the two, and each operation tests it first. On
 * the file side, reads and writes go through the DurableFile for the same path and mode, so load()
 * can return tokens whose write has not landed yet. Writing prepares the folder first, and
 * failures are logged and reported instead of thrown to the caller. migrate_from_settings() is
 * built on load() and save() and empties the settings' copies only once the store holds tokens.
 */
#include "game_client/client/token_store.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "game_client/configuration/configuration.hpp"
#include "game_client/configuration/durable_file.hpp"
#include "game_client/configuration/player_file.hpp"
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

constexpr mode_t kTokenFileMode = 0600;

// The tokens of a store in memory: one record for the process, so that a
// later sign-in dialog of the same run finds the session.
std::mutex g_session_mutex;
// Read and written only under g_session_mutex; every store without a directory shares it, so
// clearing one clears them all.
Tokens g_session_tokens;

// A static empty path, so that directory() can return a reference that stays valid for a store in
// memory.
const std::filesystem::path& no_path() {
  static const std::filesystem::path empty;
  return empty;
}

// Acts only on permission bits beyond the wanted ones: a folder of mode 0755 has 0055 too many for
// 0700 and is changed, while one of mode 0500 has none and is left as it is. A path that cannot be
// examined is skipped.
void tighten(const std::filesystem::path& path, mode_t wanted) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if ((st.st_mode & 0777) & ~wanted) {
    token_store_log()->warn("Tightening the permissions of {}", path.string());
    ::chmod(path.c_str(), wanted);
  }
}

// The key names must match those load() looks for. An empty token is written as an empty string,
// not left out.
std::string token_text(const Tokens& tokens) {
  tessal::utils::Json json = tessal::utils::Json::object();
  json["token"] = tokens.access;
  json["refresh_token"] = tokens.refresh;
  return tessal::utils::wire::dump(json);
}

}  // namespace

std::optional<std::filesystem::path> default_token_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the tokens' place does not
  // depend on the working directory.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "Duskward";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".config" / "Duskward";
}

// No directory given means the default one; only when that cannot be named either does directory_
// stay empty and the store work in memory.
TokenStore::TokenStore(std::optional<std::filesystem::path> directory)
    : directory_(directory ? std::move(directory) : default_token_directory()) {}

// Needs the private Session constructor: passing no directory to the public one would choose the
// default folder.
TokenStore TokenStore::for_session() { return TokenStore(Session{}); }

const std::filesystem::path& TokenStore::directory() const { return directory_ ? *directory_ : no_path(); }

std::filesystem::path TokenStore::file() const {
  return directory_ ? *directory_ / "tokens.json" : no_path();
}

// Call only when directory_ holds a value. An existing folder is no error; one that cannot be made
// throws, which save() and its siblings catch.
void TokenStore::prepare_directory() const {
  std::error_code error;
  std::filesystem::create_directories(*directory_, error);
  if (error) throw std::runtime_error(error.message());
  tighten(*directory_, 0700);
}

// This is more than a question: it creates the folder and tightens its mode when it can.
std::optional<std::string> TokenStore::cannot_keep() const {
  if (!directory_) return std::string("Neither XDG_CONFIG_HOME nor HOME is set");
  try {
    prepare_directory();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

Tokens TokenStore::load() const {
  if (!directory_) {
    std::lock_guard lock(g_session_mutex);
    return g_session_tokens;
  }
  const auto path = file();
  // Tokens stored a moment ago may still be on their way to the disk.
  std::optional<std::string> text = configuration::DurableFile::of(path, kTokenFileMode)->pending();
  if (!text) {
    configuration::PlayerFile stored =
        configuration::read_player_file(path, kMaxTokenFileBytes, kTokenFileMode);
    // No file is the ordinary signed-out state, so it gives empty tokens without a log line.
    if (!stored.exists()) return {};
    tighten(*directory_, 0700);
    if (stored.tightened) token_store_log()->warn("Tightened the permissions of {}", path.string());
    if (stored.state != configuration::PlayerFile::State::whole) {
      token_store_log()->error("The token file {} is not usable: {}", path.string(), stored.reason);
      return {};
    }
    // From here text taken from the disk and text still waiting to be written are parsed in the
    // same way.
    text = std::move(stored.text);
  }
  try {
    const auto json = tessal::utils::wire::parse(*text);
    Tokens tokens;
    if (json.is_object()) {
      // Each token is taken on its own: with a number under "token" and "r" under "refresh_token",
      // access stays empty and refresh becomes "r". JSON that is not an object gives two empty
      // tokens.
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
  if (!directory_) {
    std::lock_guard lock(g_session_mutex);
    g_session_tokens = tokens;
    return true;
  }
  // A folder that cannot be made and a file that cannot be written end in the same catch, so both
  // give false.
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
  if (!directory_) {
    // Storing in memory cannot fail the way a file can, so `failed` is not called on this path.
    save(tokens);
    return;
  }
  // Handles failures from both the folder step and the later write. It owns its copies of the path
  // and the callback because it may run after this call has returned and the store is gone.
  auto report = [failed = std::move(failed), path = file()](const std::string& reason) {
    token_store_log()->error("Could not store the account tokens in {}: {}", path.string(), reason);
    // The callback is posted, not called here, so that it runs on the main thread whichever thread
    // reports the failure.
    if (failed) tessal::core::post_to_main_thread([failed, reason] { failed(reason); });
  };
  try {
    // The folder is made on the calling thread; only the file write is left to the worker.
    prepare_directory();
  } catch (const std::exception& e) {
    report(e.what());
    return;
  }
  // The text is built before the call returns, so the caller's tokens need not outlive it.
  configuration::DurableFile::of(file(), kTokenFileMode)
      ->write_in_background(token_text(tokens), std::move(report));
}

std::optional<std::string> TokenStore::save_failure() const {
  if (!directory_) return std::nullopt;
  return configuration::DurableFile::of(file(), kTokenFileMode)->failure();
}

void TokenStore::clear() const {
  if (!directory_) {
    std::lock_guard lock(g_session_mutex);
    g_session_tokens = {};
    return;
  }
  // Goes through the same DurableFile as the writes, so the removal keeps its place after a save
  // still on its way.
  configuration::DurableFile::of(file(), kTokenFileMode)->remove();
}

bool TokenStore::migrate_from_settings(configuration::Settings& settings) const {
  auto& section = settings["settings"];
  const std::string access = section.get_string("token", "");
  const std::string refresh = section.get_string("refresh_token", "");
  // One token left over is enough to go on. After a completed migration both values are empty, so
  // later calls stop here.
  if (access.empty() && refresh.empty()) return false;
  // Tokens in the store are newer than any left in the settings: the
  // settings' copies are taken only into an empty store, and dropped either
  // way so that no token stays in the settings file.
  const Tokens stored = load();
  // Either token alone makes the store count as filled. load() also gives empty tokens for an
  // unusable file, so such a store takes the settings' copies.
  const bool store_empty = stored.access.empty() && stored.refresh.empty();
  // The save must succeed before the settings are touched; on failure they keep their tokens and a
  // later call can try again.
  if (store_empty && !save(Tokens{access, refresh})) return false;  // keep them rather than lose them
  for (auto& entry : section.entries()) {
    // The keys stay in the section with empty values, which the check at the top reads as nothing
    // to move.
    if (entry.key == "token" || entry.key == "refresh_token") entry.value = std::string();
  }
  settings.write();
  token_store_log()->info(store_empty ? "Account tokens moved out of the settings file"
                                      : "Old account tokens removed from the settings file; the stored ones are kept");
  // False does not mean the settings were unchanged: when the store already held tokens, the old
  // copies were still emptied.
  return store_empty;
}

}  // namespace game_client::client
