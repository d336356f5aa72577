/*
 * Turns log records into text and delivers them to a file, to a descriptor with bounded waits, or
 * to another sink after a level check. spdlog's base_sink takes its mutex before calling sink_it_,
 * so the helpers called from there run under that lock and must not take it again. The two writing
 * sinks count what they fail to deliver and put a note ahead of a later record once output works
 * again. Trouble is told through tell_stderr, which writes to the descriptor directly, so a report
 * cannot loop back into a sink.
 */
#include "tessal_core/src/support/log_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spdlog/details/log_msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tessal_core::log {

// ------------------------------------------------------------- formatter ----

RecordFormatter::RecordFormatter(std::string pattern, std::string date_format)
    : pattern_(std::move(pattern)), date_format_(std::move(date_format)) {}

// Trace shares the name DEBUG; off, like any value not listed, gives NOTSET.
const char* RecordFormatter::level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARNING";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::critical:
      return "CRITICAL";
    default:
      return "NOTSET";
  }
}

// Copies the pattern piece by piece, replacing each known field as it is met. With "%(levelname)s:
// %(message)s", an info record "ready" becomes "INFO: ready" and a newline.
void RecordFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const auto append = [&dest](std::string_view text) { dest.append(text.data(), text.data() + text.size()); };
  std::string_view p = pattern_;
  while (!p.empty()) {
    const auto at = p.find("%(");
    if (at == std::string_view::npos) {
      append(p);
      break;
    }
    append(p.substr(0, at));
    const auto close = p.find(")s", at);
    // An opening "%(" that is never closed counts as plain text, and the rest of the pattern goes
    // out as it stands.
    if (close == std::string_view::npos) {
      append(p.substr(at));
      break;
    }
    const auto field = p.substr(at + 2, close - at - 2);
    if (field == "name") {
      append(std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    } else if (field == "levelname") {
      append(level_name(msg.level));
    } else if (field == "message") {
      append(std::string_view(msg.payload.data(), msg.payload.size()));
    } else if (field == "asctime") {
      const auto t = std::chrono::system_clock::to_time_t(msg.time);
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[128];
      const auto fmt = date_format_.empty() ? "%Y-%m-%d %H:%M:%S" : date_format_.c_str();
      const auto n = std::strftime(buf, sizeof buf, fmt, &tm);
      // strftime returns 0 when the result does not fit the buffer, so an overlong date format
      // yields an empty field.
      append(std::string_view(buf, n));
      if (date_format_.empty()) {
        // The remainder keeps the part below one second: 1700000000123 ms gives 123, written as
        // ",123".
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count() % 1000;
        char millis[8];
        std::snprintf(millis, sizeof millis, ",%03d", static_cast<int>(ms));
        append(millis);
      }
    } else {
      // An unknown field is copied with its markers, so a mistyped name shows up in the output.
      append(p.substr(at, close + 2 - at));
    }
    p.remove_prefix(close + 2);
  }
  append("\n");
}

std::unique_ptr<spdlog::formatter> RecordFormatter::clone() const {
  return std::make_unique<RecordFormatter>(pattern_, date_format_);
}

// ---------------------------------------------------------- rotating file ----

NumberedRotatingFileSink::NumberedRotatingFileSink(std::filesystem::path path, std::size_t max_bytes,
                                                   int backup_count, bool truncate)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count) {
  std::string error;
  if (!open(truncate, error))
    throw spdlog::spdlog_ex("Failed opening file " + path_.string() + " for writing", errno);
}

// Losses that no note in the file has accounted for yet are reported here, before the count goes
// away.
NumberedRotatingFileSink::~NumberedRotatingFileSink() {
  if (lost_ > 0) {
    tell_stderr("--- Logging error: " + std::to_string(lost_) + " records could not be written to " +
                path_.string() + " (" + failure_ + ")");
  }
  if (fd_ >= 0) ::close(fd_);
}

std::size_t NumberedRotatingFileSink::lost_records() {
  std::lock_guard lock(mutex_);
  return lost_total_;
}

// A failure leaves fd_ negative, which makes sink_it_ try again with the next record.
bool NumberedRotatingFileSink::open(bool truncate, std::string& error) {
  // The mode is the one a plain fopen gives (the process's umask decides).
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
  if (fd_ < 0) {
    error = "cannot open it: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat st {};
  // Starts from what a regular file already holds, so text from earlier runs counts toward the
  // limit. Pipes and devices start at 0.
  size_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return true;
}

void NumberedRotatingFileSink::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::error_code ec;
  const auto numbered = [this](int i) {
    return std::filesystem::path(path_.string() + "." + std::to_string(i));
  };
  if (backup_count_ > 0) {
    // Goes from the highest number down so that no rename overwrites a file still to be moved.
    // With three backups, .2 replaces .3, .1 becomes .2, and then the live file becomes .1. Errors
    // land in ec and are passed over: a live file that could not be renamed is opened again and
    // appended to.
    for (int i = backup_count_ - 1; i >= 1; --i) {
      if (std::filesystem::exists(numbered(i), ec)) std::filesystem::rename(numbered(i), numbered(i + 1), ec);
    }
    std::filesystem::rename(path_, numbered(1), ec);
  }
  std::string error;
  if (!open(backup_count_ <= 0, error)) failed(error);  // without backups the file starts afresh
}

bool NumberedRotatingFileSink::append(std::string_view text, std::string& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The reason is read before lseek and ftruncate, which may change errno.
    error = n == 0 ? std::string("nothing was written") : std::string(std::strerror(errno));
    // Half a record would run into the next one: the part written (at the
    // end, the file being opened for appending) is cut off again. A file
    // that cannot shrink (a pipe, a device) keeps it.
    if (done > 0) {
      // If 40 bytes of a record went in and the file now ends at 1040, it is cut back to 1000.
      const off_t end = ::lseek(fd_, 0, SEEK_END);
      if (end >= static_cast<off_t>(done)) (void)!::ftruncate(fd_, end - static_cast<off_t>(done));
    }
    return false;
  }
  // Reached only when the whole text is written, so a record that was cut off again does not
  // count.
  size_ += text.size();
  return true;
}

// The first failure sets the reason and is reported; those after it only raise the counts until
// resumed() ends the episode.
void NumberedRotatingFileSink::failed(const std::string& error) {
  ++lost_;
  ++lost_total_;
  if (failing_) return;
  failing_ = true;
  failure_ = error;
  // Once: a failing disk must not flood the console as well.
  tell_stderr("--- Logging error: cannot write to " + path_.string() + ": " + error +
              "; records are counted until writing works again");
}

// Ends the episode only once the note is in the file. If the note fails, the counts stay, the
// caller still tries its record, and the note is tried again ahead of the next one.
void NumberedRotatingFileSink::resumed(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t note;
  const std::string text = std::to_string(lost_) + (lost_ == 1 ? " record" : " records") +
                           " could not be written to this file (" + failure_ + ")";
  // log_msg refers to its text without owning it, so `text` must outlive `lost`.
  spdlog::details::log_msg lost(msg.time, spdlog::source_loc{}, "tessal_core.log", spdlog::level::warn, text);
  formatter_->format(lost, note);
  std::string error;
  if (!append(std::string_view(note.data(), note.size()), error)) return;
  tell_stderr("--- Logging resumed: " + path_.string() + ": " + std::to_string(lost_) + " records were lost");
  failing_ = false;
  lost_ = 0;
}

// Formatting comes first because the rotation test needs the length. With a limit of 1000 and 950
// bytes in the file, a record of 50 rotates and one of 49 does not.
void NumberedRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t text;
  formatter_->format(msg, text);
  // A record that would bring the file to the limit goes into a fresh file;
  // an empty file takes any record, so an oversized one cannot loop.
  if (fd_ >= 0 && max_bytes_ > 0 && size_ > 0 && size_ + text.size() >= max_bytes_) rotate();
  std::string error;
  // Retries after a failed open, also one left by rotate(). It never truncates, so a retry keeps
  // what the file holds.
  if (fd_ < 0 && !open(false, error)) {
    failed(error);
    return;
  }
  if (failing_) resumed(msg);
  if (!append(std::string_view(text.data(), text.size()), error)) failed(error);
}

void NumberedRotatingFileSink::flush_() {
  // Every record is handed to the system as it is written: nothing waits here.
}

// --------------------------------------------------------------- console ----

namespace {

// Writes `text` to `fd` whole, waiting at most `first_wait_ms` for room to
// begin and ConsoleSink::kMostWait for each later part; false when it could
// not (what was written stays).
bool write_bounded(int fd, std::string_view text, int first_wait_ms) {
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd p{fd, POLLOUT, 0};
    // The limit applies to each poll, so text taken in several parts can take longer in total than
    // one wait.
    const int ready =
        ::poll(&p, 1, done == 0 ? first_wait_ms : static_cast<int>(ConsoleSink::kMostWait * 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    // On a non-blocking descriptor the room poll saw may be gone by now; EAGAIN goes back to
    // waiting.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void tell_stderr(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  (void)write_bounded(STDERR_FILENO, text, static_cast<int>(ConsoleSink::kMostWait * 1000));
}

std::size_t ConsoleSink::missed_records() {
  std::lock_guard lock(mutex_);
  return missed_total_;
}

bool ConsoleSink::write_whole(std::string_view text, int wait_ms) {
  return write_bounded(fd_, text, wait_ms);
}

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t text;
  formatter_->format(msg, text);
  // A console that took nothing last time is not waited for again: it is
  // tried, and the record counted when it still takes nothing.
  const int wait_ms = missed_ > 0 ? 0 : static_cast<int>(kMostWait * 1000);
  // After three misses, the next record first offers a note that says 3. If the note is refused,
  // this record becomes the fourth miss and is not tried.
  if (missed_ > 0) {
    const std::string note = "--- " + std::to_string(missed_) +
                             (missed_ == 1 ? " log record was" : " log records were") +
                             " not shown here: standard error could not take them ---\n";
    if (!write_whole(note, wait_ms)) {
      ++missed_;
      ++missed_total_;
      return;
    }
    // Cleared before the record itself is tried, so a failure there starts a new count at 1.
    missed_ = 0;
  }
  if (!write_whole(std::string_view(text.data(), text.size()), wait_ms)) {
    ++missed_;
    ++missed_total_;
  }
}

// ------------------------------------------------------------------ floor ----

FloorSink::FloorSink(spdlog::sink_ptr inner, std::vector<Rule> rules)
    : inner_(std::move(inner)), rules_(std::move(rules)) {}

void FloorSink::sink_it_(const spdlog::details::log_msg& msg) {
  const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
  // Every matching rule applies, so the highest floor wins: with "net" at info and "net.http" at
  // error, a warning from "net.http" is dropped. An empty prefix matches every logger.
  for (const auto& [prefix, floor] : rules_) {
    if (name.substr(0, prefix.size()) == prefix && msg.level < floor) return;
  }
  // The inner sink is called directly here, so its own level has to be checked first.
  if (inner_->should_log(msg.level)) inner_->log(msg);
}

void FloorSink::flush_() { inner_->flush(); }

}  // namespace tessal_core::log
