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
// The file is read as every file of the player's folders is
// (configuration/player_file.hpp): only a regular file, never waited on,
// at most kMaxTokenFileBytes; anything else reads as no tokens. When no
// folder can be named for the tokens (neither XDG_CONFIG_HOME nor HOME is
// set), or the caller keeps the sign-in for the session only, the store
// holds its tokens in memory, one record for the whole process, until the
// game ends.
//
// Logger: "client".
#pragma once

#include <cstddef>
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

// A token file is two short texts; anything larger is not ours.
inline constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

class TokenStore {
 public:
  // `directory` defaults to the per-user folder named above (the store keeps
  // its tokens in memory when none is named).
  explicit TokenStore(std::optional<std::filesystem::path> directory = std::nullopt);
  // A store that keeps its tokens in memory, for this run of the game only.
  static TokenStore for_session();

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

  // Why the tokens cannot be kept on disk: no folder is named for them, or
  // it cannot be made (it is made now when it can); none when they can.
  std::optional<std::string> cannot_keep() const;
  bool in_memory() const { return !directory_; }

  // The folder and file; empty paths for a store in memory.
  const std::filesystem::path& directory() const;
  std::filesystem::path file() const;

 private:
  struct Session {};
  explicit TokenStore(Session) {}
  void prepare_directory() const;
  std::optional<std::filesystem::path> directory_;
};

// $XDG_CONFIG_HOME/Duskward, else $HOME/.config/Duskward; none when neither
// variable names a folder.
std::optional<std::filesystem::path> default_token_directory();

}  // namespace game_client::client
