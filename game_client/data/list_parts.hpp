// Reassembly of a list the server split at its payload limit.
//
// A long "ranking" or "get_games" reply comes as several messages of the same
// action, each carrying a slice of the list with "part" (from 1) and "parts".
// The lobby builds one menu from the whole list, so slices are collected
// until the last one arrives. A message without "part" and "parts" is whole.
// A slice out of order (a lost or repeated one, another reply's first part)
// drops what was collected: a later part 1 starts again, and a slice that
// does not continue the collection is ignored with a log line.
//
// Main thread only (the lobby's topic handlers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tessal/utils/kwargs.hpp"

namespace game_client::data {

// More parts than this cannot come from a list of lobby replies; a bigger
// count is a malformed message, not a reason to wait.
inline constexpr std::int64_t kMaxListParts = 4096;

class ListParts {
 public:
  // `field`: the list's member ("players", "games").
  explicit ListParts(std::string field) : field_(std::move(field)) {}

  // The whole list once `message` completes it (a whole message completes
  // at once); nothing while slices are missing or when the message is
  // malformed. A missing or non-list field counts as an empty slice.
  std::optional<tessal::utils::Json> add(const tessal::utils::Json& message);

 private:
  std::string field_;
  tessal::utils::Json collected_ = tessal::utils::Json::array();
  std::int64_t next_part_ = 0;  // 0: nothing collected
  std::int64_t parts_ = 0;
};

}  // namespace game_client::data
