// The harness's logs: the session's sent and received messages
// (requests.log, received.log, with tokens masked), the sound log and the
// plain tables the run writes beside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game_client/client.hpp"
#include "game_client/testing/observing_engine.hpp"

namespace game_client::testing {

// What stands in a log for a secret's value.
inline constexpr const char* kMaskedSecret = "(masked)";

// The message as a log row shows it: every non-empty text under a key named
// "token" or ending in "_token" (at any depth) is replaced by
// kMaskedSecret, so a log handed round with a failed run never carries a
// credential.
client::MessageType masked_for_log(const client::MessageType& message);

// Messages the session sent or received, as requests.log and received.log
// rows; any thread adds.
class RequestLog {
 public:
  void add(std::uint64_t frame, double ms, const client::MessageType& message);
  // The index after the first message with `action` from `from` on, or none.
  std::optional<std::size_t> find(const std::string& action, std::size_t from) const;
  void write(const std::filesystem::path& file) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> rows_;
  std::vector<std::string> actions_;
};

// sounds.log: every record, each with the milliseconds of its call (or, for a
// record without its own, of its frame's start, from `frame_ms`).
void write_sound_log(const std::filesystem::path& path, const std::vector<SoundRecord>& records,
                     const std::function<double(std::uint64_t)>& frame_ms);

// A tab-separated table: the header line, then one row a line.
void write_table(const std::filesystem::path& path, const std::string& header, const std::vector<std::string>& rows);

}  // namespace game_client::testing
