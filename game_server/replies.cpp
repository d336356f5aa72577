/*
 * Cuts a message that exceeds a byte limit into several, measuring the serialised text instead of
 * the raw string. Both splitters try the whole message first, then measure it with the field empty
 * to learn the room left for content, and fill the pieces greedily in order. Each piece is put
 * into a copy of the message, so the other fields are repeated in every one.
 */
#include "game_server/replies.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/utf8.hpp"

namespace game_server::replies {
namespace {

const std::shared_ptr<spdlog::logger>& replies_log() {
  static const auto logger = tessal_core::log::get("replies");
  return logger;
}

// Wire bytes of a text inside a string literal (without the quotes).
std::size_t text_cost(const std::string& text) { return tessal::utils::wire::dump(Json(text)).size() - 2; }

// Placeholder part numbers wide enough for any count a message can carry.
constexpr int kWidestPartNumber = 99999;

}  // namespace

std::size_t wire_size(const Json& value) { return tessal::utils::wire::dump(value).size(); }

std::vector<Json> split_text(const Json& message, const std::string& field, const std::string& text,
                             std::size_t limit) {
  Json whole = message;
  whole[field] = text;
  if (wire_size(whole) <= limit) return {whole};

  Json empty = message;
  empty[field] = "";
  // This size already holds the two quotes of the empty string, which is why text_cost() leaves
  // them out.
  const std::size_t base = wire_size(empty);
  if (base >= limit)
    throw std::invalid_argument("message does not fit the payload limit even without its text");
  const std::size_t room = limit - base;
  const std::size_t newline_cost = text_cost("\n");

  std::vector<std::string> chunks;
  std::string current;
  std::size_t current_cost = 0;
  bool open = false;
  // `open` tells a chunk that holds one blank line from no chunk at all; testing current.empty()
  // would lose the blank line.
  const auto flush = [&] {
    if (open) chunks.push_back(current);
    current.clear();
    current_cost = 0;
    open = false;
  };
  // Adds a line that is too long for any message by code points.
  const auto add_by_code_points = [&](const std::string& line) {
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t start = i;
      // decode_utf8 moves `i` past the code point it reads; on failure `i` is set by hand so that
      // the loop advances by exactly one byte.
      if (tessal_core::decode_utf8(line, i) < 0) i = start + 1;  // invalid bytes travel one by one
      const std::string cp = line.substr(start, i - start);
      const std::size_t cost = text_cost(cp);
      if (open && current_cost + cost > room) flush();
      current += cp;
      current_cost += cost;
      open = true;
    }
  };

  std::size_t pos = 0;
  // `<=` lets a text that ends in a line break yield its last, empty line.
  while (pos <= text.size()) {
    const auto end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::size_t cost = text_cost(line);
    // A line break costs room only when it joins two lines; at a cut it is dropped. With room 10,
    // a break costing 2 and lines costing 4, 3 and 5, the first two join at 9, and the third would
    // need 16, so it starts a new chunk.
    if (open && current_cost + newline_cost + cost <= room) {
      current += '\n';
      current += line;
      current_cost += newline_cost + cost;
    } else {
      flush();
      if (cost <= room) {
        current = line;
        current_cost = cost;
        open = true;
      } else {
        // The last piece stays open, so the next line may still join it.
        add_by_code_points(line);
      }
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  flush();

  std::vector<Json> out;
  out.reserve(chunks.size());
  for (auto& chunk : chunks) {
    Json part = message;
    part[field] = std::move(chunk);
    out.push_back(std::move(part));
  }
  return out;
}

std::vector<Json> split_list(const Json& message, const std::string& field, const Json& items,
                             std::size_t limit) {
  Json whole = message;
  whole[field] = items;
  if (wire_size(whole) <= limit) return {whole};

  Json empty = message;
  empty[field] = Json::array();
  // The number of parts is unknown until the list is split, so five digits are reserved for each
  // number; smaller real numbers only make a part shorter.
  empty["part"] = kWidestPartNumber;
  empty["parts"] = kWidestPartNumber;
  const std::size_t base = wire_size(empty);
  if (base >= limit)
    throw std::invalid_argument("message does not fit the payload limit even without its list");
  const std::size_t room = limit - base;
  const std::size_t separator = 2;  // ", " between elements

  std::vector<Json> lists;
  Json current = Json::array();
  std::size_t current_cost = 0;
  for (const auto& item : items) {
    const std::size_t cost = wire_size(item);
    if (cost > room) {
      replies_log()->error("Dropping a list entry of {} bytes from \"{}\": it does not fit a message", cost,
                           field);
      continue;
    }
    // The first element of a part pays for no separator. With room 20 and three items of 8, two
    // take 18, and the third would make 28, so it opens the next part at 8.
    const std::size_t added = current.empty() ? cost : cost + separator;
    if (!current.empty() && current_cost + added > room) {
      lists.push_back(std::move(current));
      current = Json::array();
      current_cost = 0;
      current.push_back(item);
      current_cost = cost;
    } else {
      current.push_back(item);
      current_cost += added;
    }
  }
  // If every item was dropped, one empty list still goes out as part 1 of 1, so the caller gets at
  // least one message.
  if (!current.empty() || lists.empty()) lists.push_back(std::move(current));

  std::vector<Json> out;
  const auto parts = static_cast<std::int64_t>(lists.size());
  std::int64_t number = 1;
  for (auto& list : lists) {
    Json part = message;
    part[field] = std::move(list);
    part["part"] = number++;
    part["parts"] = parts;
    out.push_back(std::move(part));
  }
  return out;
}

}  // namespace game_server::replies
