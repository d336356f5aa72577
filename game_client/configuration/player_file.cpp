#include "game_client/configuration/player_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace game_client::configuration {

namespace {

// Read at once; the bound is checked between reads.
constexpr std::size_t kPlayerFileChunk = 64 * 1024;

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

PlayerFile player_file_of(PlayerFile::State state, std::string reason) {
  PlayerFile file;
  file.state = state;
  file.reason = std::move(reason);
  return file;
}

PlayerFile refused_kind(mode_t mode) {
  return player_file_of(PlayerFile::State::not_a_file,
                        std::string("it is ") + file_kind(mode) + ", not a file");
}

// What stat() or open() failing with `error` means: nothing there, a link
// that names nothing (or a loop of links), or a path that cannot be looked at.
PlayerFile missing_or_broken_link(const std::filesystem::path& path, int error) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    const int lstat_error = errno;
    const bool nothing_there = lstat_error == ENOENT || lstat_error == ENOTDIR;
    return player_file_of(nothing_there ? PlayerFile::State::missing : PlayerFile::State::unreadable,
                          std::strerror(lstat_error));
  }
  if (S_ISLNK(link.st_mode) && (error == ENOENT || error == ELOOP || error == ENOTDIR))
    return player_file_of(PlayerFile::State::not_a_file,
                          std::string("it is a link that names no file: ") + std::strerror(error));
  return player_file_of(PlayerFile::State::unreadable, std::strerror(error));
}

}  // namespace

PlayerFile read_player_file(const std::filesystem::path& path, std::size_t limit,
                            std::optional<mode_t> tighten_to) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return missing_or_broken_link(path, errno);
  // Nothing but a regular file is opened: opening a FIFO waits, opening a
  // device may do things.
  if (!S_ISREG(named.st_mode)) return refused_kind(named.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return error == ENOENT ? missing_or_broken_link(path, error)
                           : player_file_of(PlayerFile::State::unreadable, std::strerror(error));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = errno;
    ::close(fd);
    return S_ISREG(opened.st_mode) ? player_file_of(PlayerFile::State::unreadable, std::strerror(error))
                                   : refused_kind(opened.st_mode);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  PlayerFile file;
  if (tighten_to && (opened.st_mode & 0777 & ~*tighten_to) != 0) {
    file.tightened = ::fchmod(fd, *tighten_to) == 0;
  }
  // The size is a hint only: the file may grow or shrink while it is read.
  const auto expected = static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0));
  file.text.reserve(std::min(expected, limit) + 1);
  char chunk[kPlayerFileChunk];
  while (file.text.size() <= limit) {
    const std::size_t want = std::min(sizeof chunk, limit + 1 - file.text.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return player_file_of(PlayerFile::State::unreadable, std::strerror(error));
    }
    if (n == 0) break;
    file.text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (file.text.size() > limit) {
    file.text.resize(limit);
    file.state = PlayerFile::State::too_long;
    file.reason = "it is longer than " + std::to_string(limit) + " bytes";
  } else {
    file.state = PlayerFile::State::whole;
  }
  return file;
}

}  // namespace game_client::configuration
