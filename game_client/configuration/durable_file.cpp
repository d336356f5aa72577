#include "game_client/configuration/durable_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "tessal/utils/threading_utils.hpp"

namespace game_client::configuration {

namespace {

std::mutex g_flush_mutex;
std::function<int(int)> g_flush;

// Why each path's newest write failed. Kept apart from the records, which
// last only while someone holds them: a failure is asked about after the
// write's worker has let its record go.
std::mutex g_failure_mutex;
std::map<std::filesystem::path, std::string> g_failures;

void set_failure(const std::filesystem::path& path, std::optional<std::string> reason) {
  std::lock_guard lock(g_failure_mutex);
  if (reason) {
    g_failures[path] = std::move(*reason);
  } else {
    g_failures.erase(path);
  }
}

int flush(int fd) {
  std::function<int(int)> hook;
  {
    std::lock_guard lock(g_flush_mutex);
    hook = g_flush;
  }
  return hook ? hook(fd) : ::fsync(fd);
}

// Writes `text` to a new temporary file beside `path` with `mode` and flushes
// it to the disk; its name. Throws std::runtime_error with the reason.
std::string write_flushed_copy(const std::filesystem::path& path, mode_t mode, const std::string& text) {
  std::string temp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());  // created 0600
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && flush(fd) == 0;
  const int reason = errno;
  // A file system that is full may say so only when the file is closed.
  const bool closed = ::close(fd) == 0;
  const int close_reason = errno;
  if (!ok || !closed) {
    ::unlink(temp.c_str());
    throw std::runtime_error(std::strerror(ok ? close_reason : reason));
  }
  return temp;
}

}  // namespace

std::shared_ptr<DurableFile> DurableFile::of(const std::filesystem::path& path, mode_t mode) {
  // Held by their users and by writes under way; a record nobody holds has
  // nothing pending and is made again when needed.
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::weak_ptr<DurableFile>> records;
  std::lock_guard lock(mutex);
  for (auto it = records.begin(); it != records.end();)
    it = it->second.expired() ? records.erase(it) : std::next(it);
  auto& slot = records[path];
  auto record = slot.lock();
  if (!record) {
    record = std::make_shared<DurableFile>(path, mode);
    slot = record;
  }
  return record;
}

std::uint64_t DurableFile::ask(const std::string& text) {
  std::lock_guard lock(mutex_);
  pending_ = text;
  set_failure(path_, std::nullopt);
  return ++asked_;
}

DurableFile::Failed DurableFile::failed_locked(std::uint64_t ticket, std::string reason) {
  const bool newest = ticket == asked_;
  if (newest) {
    pending_.reset();  // the file keeps what it had
    set_failure(path_, reason);
  }
  return Failed{std::move(reason), newest};
}

void DurableFile::land(std::uint64_t ticket, const std::string& text) {
  std::string temp;
  try {
    temp = write_flushed_copy(path_, mode_, text);
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    throw failed_locked(ticket, e.what());
  }
  std::lock_guard lock(mutex_);
  if (ticket < landed_) {
    ::unlink(temp.c_str());  // a newer write or a removal came first
    return;
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    const int reason = errno;
    ::unlink(temp.c_str());
    throw failed_locked(ticket, std::strerror(reason));
  }
  landed_ = ticket;
  if (landed_ == asked_) pending_.reset();
}

void DurableFile::write(const std::string& text) {
  try {
    land(ask(text), text);
  } catch (const Failed& failed) {
    throw std::runtime_error(failed.reason);
  }
}

void DurableFile::write_in_background(std::string text, std::function<void(const std::string&)> failed) {
  const std::uint64_t ticket = ask(text);
  tessal::utils::thread_registry().spawn(
      "duskward-file-write",
      [self = shared_from_this(), ticket, text = std::move(text), failed = std::move(failed)] {
        try {
          self->land(ticket, text);
        } catch (const Failed& failure) {
          if (failed && failure.newest) failed(failure.reason);
        }
      },
      {}, false);
}

void DurableFile::remove() {
  std::lock_guard lock(mutex_);
  landed_ = ++asked_;
  pending_.reset();
  set_failure(path_, std::nullopt);
  ::unlink(path_.c_str());
}

std::optional<std::string> DurableFile::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::optional<std::string> DurableFile::failure() const {
  std::lock_guard lock(g_failure_mutex);
  const auto it = g_failures.find(path_);
  if (it == g_failures.end()) return std::nullopt;
  return it->second;
}

void set_flush_for_testing(std::function<int(int)> flush) {
  std::lock_guard lock(g_flush_mutex);
  g_flush = std::move(flush);
}

}  // namespace game_client::configuration
