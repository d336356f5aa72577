// The player's account tokens, kept apart from everything else.
//
// The access token and the refresh token are secrets: they live in one file,
// `tokens.json`, mode 0600, in `$XDG_CONFIG_HOME/Duskward` (else
// ~/.config/Duskward), a folder of mode 0700. Writes are atomic (a temporary
// file created 0600 beside it, flushed, renamed), so a crash leaves the old
// tokens or the new ones, never half of each, and land in the order they
// were asked for (configuration/durable_file.hpp). A file or folder that others
// can read is tightened when it is next opened. Tokens never go to the
// settings: ones an earlier version left under settings.token and
// settings.refresh_token are moved here and the keys emptied. Nothing here
// logs a token.
//
// Logger: "client".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace game_client::configuration {
class Settings;
}

namespace game_client::client {

struct Tokens {
  std::string access;
  std::string refresh;
  bool empty() const { return access.empty() && refresh.empty(); }
  friend bool operator==(const Tokens&, const Tokens&) = default;
};

class TokenStore {
 public:
  // `directory` defaults to the per-user folder named above.
  explicit TokenStore(std::optional<std::filesystem::path> directory = std::nullopt);

  // The stored tokens; empty ones when there is no file or it is unreadable
  // (logged without its content).
  Tokens load() const;
  // False (logged) when the file cannot be written.
  bool save(const Tokens& tokens) const;
  // The same, the file written and flushed on a worker: returns at once (the
  // frame loop's way). load() gives these tokens from now on, and a later
  // save or clear() is never undone by this one. A failure is logged and its
  // reason handed to `failed` (when given) on the main thread.
  void save_in_background(const Tokens& tokens,
                          std::function<void(const std::string& reason)> failed = {}) const;
  // Why the newest save failed; none while it is on its way or once it has
  // landed.
  std::optional<std::string> save_failure() const;
  // Removes the file (sign-out, a refused refresh).
  void clear() const;
  // Moves tokens left in the settings into an empty store and empties the
  // keys (the settings file is rewritten); a store that holds tokens keeps
  // them. True when something was moved.
  bool migrate_from_settings(configuration::Settings& settings) const;

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path file() const { return directory_ / "tokens.json"; }

 private:
  void prepare_directory() const;
  std::filesystem::path directory_;
};

// $XDG_CONFIG_HOME/Duskward, else $HOME/.config/Duskward.
std::filesystem::path default_token_directory();

}  // namespace game_client::client
