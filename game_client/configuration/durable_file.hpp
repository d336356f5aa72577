// Small files replaced whole and durably: the settings file and the token
// file.
//
// A write goes to a temporary file beside the target (created with the
// target's mode), is flushed to the disk and then renamed over the target, so
// a crash leaves the old text or the new one, never a mix. The flush can take
// a second or more on a busy disk, so the frame loop hands its writes to a
// worker of the engine's thread registry and goes on at once; the registry
// joins the worker at shutdown, so a write asked for is on the disk before
// the program ends.
//
// All writes and removals of one path in the process are ordered by when they
// were asked for, whichever thread carries them out: a write that finishes
// after a newer one, or after a later removal, is dropped, so the file always
// ends with the newest text. Until the newest write has landed, pending()
// gives its text, so the process reads back what it last stored; when the
// newest write failed, failure() gives its reason until another is asked for.
// A failure's reason is the system's own words ("No space left on device"),
// fit to be told to the player.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace game_client::configuration {

class DurableFile : public std::enable_shared_from_this<DurableFile> {
 public:
  // The process's one record of `path`; `mode` is given to the files it
  // creates. Any thread.
  static std::shared_ptr<DurableFile> of(const std::filesystem::path& path, mode_t mode);

  DurableFile(std::filesystem::path path, mode_t mode) : path_(std::move(path)), mode_(mode) {}

  // Replaces the file with `text` on the calling thread. Throws
  // std::runtime_error with the reason.
  void write(const std::string& text);
  // The same on a registry worker; returns at once. A failure's reason goes
  // to `failed` (may be empty) on the worker, unless a newer write or a
  // removal had been asked for by then (that one decides what the file holds).
  void write_in_background(std::string text, std::function<void(const std::string& reason)> failed);
  // Removes the file now; writes asked for before it are dropped.
  void remove();
  // The text of the newest write asked for, while it has not landed.
  std::optional<std::string> pending() const;
  // Why the newest write asked for failed; none while it is on its way, once
  // it has landed, or when the newest request was a removal.
  std::optional<std::string> failure() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::uint64_t ask(const std::string& text);
  // Throws Failed when the write cannot land.
  void land(std::uint64_t ticket, const std::string& text);
  struct Failed {
    std::string reason;
    bool newest;  // no newer request had been made when it failed
  };
  // Records a failed write (mutex_ held).
  Failed failed_locked(std::uint64_t ticket, std::string reason);

  const std::filesystem::path path_;
  const mode_t mode_;
  mutable std::mutex mutex_;  // held for the bookkeeping and the rename, never for a flush
  std::uint64_t asked_ = 0;   // the newest write or removal asked for
  std::uint64_t landed_ = 0;  // the newest one carried out
  std::optional<std::string> pending_;
};

// Tests: replaces fsync(2) in every durable write (null: fsync itself).
void set_flush_for_testing(std::function<int(int fd)> flush);

}  // namespace game_client::configuration
