// Reading a file that lives in the player's folders: the settings file and
// the token file.
//
// Those folders are the player's, and any program of his may put anything
// there: a FIFO (whose open(2) waits for a writer for ever), a device
// (/dev/zero never ends), a directory, a link to one of them or to nothing,
// a file far longer than any the game writes. So a path is looked at first
// (stat, following links) and opened only when it names a regular file;
// the open does not block (O_NONBLOCK, cleared again for the read) and what
// is read is judged by the opened descriptor (fstat), so a file swapped for
// a FIFO between the look and the open is caught all the same. A file is
// read in one pass and never beyond a bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace game_client::configuration {

struct PlayerFile {
  enum class State {
    missing,     // nothing at the path
    whole,       // a regular file, read whole into `text`
    too_long,    // a regular file longer than the bound: `text` is its beginning
    not_a_file,  // a FIFO, a device, a directory, a socket, a link to one or to nothing
    unreadable,  // a file that cannot be opened or read (its permissions, the disk)
  };
  State state = State::missing;
  std::string text;
  // Why it was not read whole, in words fit for the log.
  std::string reason;
  // Its permissions were narrowed to the ones asked for.
  bool tightened = false;

  bool exists() const { return state != State::missing; }
};

// Reads at most `limit` bytes of the file at `path` (see the file comment).
// `tighten_to`: a regular file whose mode grants more than these permission
// bits is narrowed to them, through its own descriptor (so a link's target
// is changed only when it is a regular file). Never throws for what it finds.
PlayerFile read_player_file(const std::filesystem::path& path, std::size_t limit,
                            std::optional<mode_t> tighten_to = std::nullopt);

}  // namespace game_client::configuration
