#include "game_client/sound_files.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "game_client/paths.hpp"

namespace game_client::sound {
namespace {

namespace fs = std::filesystem;

// Loose sound files carry this extension; the match is exact on this system.
constexpr std::string_view kSoundExtension = ".ogg";

void walk_sounds(const fs::path& folder, std::vector<SoundFileEntry>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return;  // missing or unreadable: no entries
  }
  std::vector<fs::path> subfolders;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;
    }
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    // A link to a folder is neither walked nor listed: following one could
    // loop for ever. A link to a regular file is a file of this folder.
    if (entry.is_symlink(kind_ec)) {
      if (!entry.is_regular_file(kind_ec)) {
        continue;
      }
    } else if (entry.is_directory(kind_ec)) {
      subfolders.push_back(entry.path());
      continue;
    } else if (!entry.is_regular_file(kind_ec)) {
      continue;
    }
    const std::string file_name = entry.path().filename().string();
    if (file_name.size() >= kSoundExtension.size() && file_name.ends_with(kSoundExtension)) {
      out.push_back({(folder / file_name).string(), file_name.substr(0, file_name.size() - kSoundExtension.size())});
    }
  }
  if (ec) {
    return;  // a folder that failed mid-listing contributes what it listed
  }
  for (const fs::path& subfolder : subfolders) {
    walk_sounds(subfolder, out);
  }
}

}  // namespace

std::vector<SoundFileEntry> get_sounds_list(const std::string& directory) {
  std::vector<SoundFileEntry> entries;
  walk_sounds(paths::sounds_path() / directory, entries);
  return entries;
}

}  // namespace game_client::sound
