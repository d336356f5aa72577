// The loose sound files of the sounds folder, which a build without packs
// loads into the sound groups ("2d" and "3d").
//
// Nothing here keeps state or throws. Any thread.
#pragma once

#include <string>
#include <vector>

namespace game_client::sound {

// A loose sound file: its full path and the name it is loaded under (the file
// name without ".ogg", no folder part).
struct SoundFileEntry {
  std::string path;
  std::string name;
  bool operator==(const SoundFileEntry&) const = default;
};

// The "*.ogg" files below `directory` of the sounds folder, walked top-down:
// a folder's own files in listing order, then each subfolder depth-first, in
// listing order; nothing is sorted. The match is exact (letter case counts).
// Only regular files are taken (a link to one counts; a fifo or socket named
// *.ogg, which would block the loader, does not). Links to folders are not
// followed, so a link loop cannot hang loading. A missing or unreadable
// folder gives no entries.
std::vector<SoundFileEntry> get_sounds_list(const std::string& directory);

}  // namespace game_client::sound
