/*
 * Turns what a session did into tab-separated text files. RequestLog collects messages as they
 * come, masking each one while it builds the row, so no unmasked copy of the message text is kept.
 * Sound records are formatted in one pass at the end. Both kinds of table start with a header
 * line, and cells without a value stay empty so that the columns keep their places.
 */
#include "game_client/testing/harness_logs.hpp"

#include <cmath>
#include <fstream>

namespace game_client::testing {

namespace {

// The match is on the exact, case-sensitive ending: "token" and "login_token" count, "token_id"
// does not.
bool names_a_token(const std::string& key) { return key == "token" || key.ends_with("_token"); }

// Works in place and calls itself for nested values. For {"a":[{"x_token":"abc"}]} it goes through
// the object, the array and the inner object before it replaces "abc". Plain values fall through
// both checks and stay as they are.
void mask_tokens_in(client::MessageType& value) {
  if (value.is_array()) {
    for (auto& item : value) mask_tokens_in(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [key, item] : value.items()) {
    if (names_a_token(key) && item.is_string() && !item.get_ref<const std::string&>().empty()) {
      item = kMaskedSecret;
    } else {
      mask_tokens_in(item);
    }
  }
}

}  // namespace

client::MessageType masked_for_log(const client::MessageType& message) {
  client::MessageType copy = message;
  mask_tokens_in(copy);
  return copy;
}

// The row is built before the lock is taken, so threads wait for each other just for the two
// appends. The `contains` check has to come before `message["action"]`, because indexing a const
// object by a missing key is undefined. The replace handler keeps invalid UTF-8 from throwing in
// `dump`, and the -1 indent keeps the message on one line.
void RequestLog::add(std::uint64_t frame, double ms, const client::MessageType& message) {
  const auto action = message.is_object() && message.contains("action") && message["action"].is_string()
                          ? message["action"].get<std::string>()
                          : std::string();
  const auto text =
      masked_for_log(message).dump(-1, ' ', false, client::MessageType::error_handler_t::replace);
  const std::lock_guard<std::mutex> lock(mutex_);
  // The two vectors grow together under one lock, so index i means the same message in both.
  rows_.push_back(std::to_string(frame) + '\t' + std::to_string(std::llround(ms)) + '\t' + action + '\t' + text);
  actions_.push_back(action);
}

// The result can be passed back as `from` to look for the next match. With actions login, move,
// move, a search for "move" from 0 gives 2, from 2 gives 3, and from 3 gives none.
std::optional<std::size_t> RequestLog::find(const std::string& action, std::size_t from) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = from; i < actions_.size(); ++i) {
    if (actions_[i] == action) return i + 1;
  }
  return std::nullopt;
}

void RequestLog::write(const std::filesystem::path& file) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  write_table(file, "frame\tms\taction\tmessage", rows_);
}

void write_sound_log(const std::filesystem::path& path, const std::vector<SoundRecord>& records,
                     const std::function<double(std::uint64_t)>& frame_ms) {
  std::ofstream out(path);
  // ms: when the call was made, on the run's clock.
  out << "frame\tevent\tchannel\tname\tvolume\tlooping\tposition\tbearing\tdistance\tms\n";
  for (const auto& r : records) {
    // `value_or` evaluates its argument either way, so `frame_ms` must be callable for each
    // record's frame, even when the record has its own time.
    const auto ms = std::llround(r.ms.value_or(frame_ms(r.frame)));
    if (r.kind == SoundRecord::Kind::listener) {
      // The listener's pose: position, then facing in the name column.
      out << r.frame << "\tlistener\t0\t" << r.fx << ',' << r.fy << ',' << r.fz << "\t\t\t" << r.x << ',' << r.y
          << ',' << r.z << "\t\t\t" << ms << '\n';
      continue;
    }
    const char* kind = r.kind == SoundRecord::Kind::play ? "play" : r.kind == SoundRecord::Kind::stop ? "stop" : "volume";
    out << r.frame << '\t' << kind << '\t' << r.channel << '\t' << r.name << '\t' << r.volume << '\t'
        << (r.looping ? "true" : "false") << '\t';
    // The tabs are written whether or not there is a value: a 2D start, a stop or a volume change
    // leaves position, bearing and distance empty and still has ten columns.
    if (r.is_3d) out << r.x << ',' << r.y << ',' << r.z;
    out << '\t';
    if (r.bearing) out << *r.bearing;
    out << '\t';
    if (r.distance) out << *r.distance;
    out << '\t' << ms << '\n';
  }
}

void write_table(const std::filesystem::path& path, const std::string& header, const std::vector<std::string>& rows) {
  std::ofstream out(path);
  out << header << '\n';
  for (const auto& row : rows) out << row << '\n';
}

}  // namespace game_client::testing
