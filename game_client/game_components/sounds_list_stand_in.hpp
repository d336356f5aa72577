// Stand-in for the client helpers' get_sounds_list (same name and namespace),
// which the loose-file sound loader needs before the helpers land. Remove this
// file when game_components/utils.hpp provides it and include that instead.
//
// Lists every "*.ogg" (exact, lower-case suffix) under sounds_path()/`kind`
// and its sub-folders as (full path, file name without ".ogg"); sub-folders
// do not enter the name. A missing directory gives an empty list.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game_client/paths.hpp"

namespace game_client::game_components::utils {

inline std::vector<std::pair<std::string, std::string>> get_sounds_list(const std::string& kind) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> out;
  const fs::path root = paths::sounds_path() / kind;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".ogg") != 0) continue;
    out.emplace_back(it->path().string(), name.substr(0, name.size() - 4));
  }
  // Directory order is the file system's; sort for a repeatable load order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace game_client::game_components::utils
