/*
 * Joins the numbered slices of a list into one. add() keeps its progress between calls: part 1
 * opens a collection, each later part must carry the expected number and the same total, and the
 * last one returns the list and resets the state.
 */
#include "game_client/data/list_parts.hpp"

#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::data {

namespace {

auto list_parts_log() { return tessal_core::log::get("safezone"); }

std::optional<std::int64_t> whole_number(const tessal::utils::Json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

std::optional<tessal::utils::Json> ListParts::add(const tessal::utils::Json& message) {
  using tessal::utils::Json;
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find(field_);
  const Json slice = it != message.end() && it->is_array() ? *it : Json::array();
  const bool has_part = message.contains("part"), has_parts = message.contains("parts");
  if (!has_part && !has_parts) {
    // A whole message also discards any half-collected list.
    next_part_ = 0;
    collected_ = Json::array();
    return slice;
  }
  const auto part = whole_number(message, "part");
  const auto parts = whole_number(message, "parts");
  // Having only one of the two keys ends here too. The slices collected so far stay, so the right
  // part can still follow.
  if (!part || !parts || *parts < 1 || *parts > kMaxListParts || *part < 1 || *part > *parts) {
    list_parts_log()->warn("Ignoring a \"{}\" slice with an invalid part number", field_);
    return std::nullopt;
  }
  if (*part == 1) {
    collected_ = Json::array();
    parts_ = *parts;
    // With three parts, next_part_ goes from 1 to 2 and then 3 as slices are added, and part 3
    // returns the list.
    next_part_ = 1;
  } else if (*part != next_part_ || *parts != parts_) {
    list_parts_log()->warn("Ignoring \"{}\" slice {} of {}: it does not continue the list", field_, *part,
                           *parts);
    next_part_ = 0;
    collected_ = Json::array();
    return std::nullopt;
  }
  for (const auto& item : slice) collected_.push_back(item);
  if (*part < parts_) {
    ++next_part_;
    return std::nullopt;
  }
  // Parts count from 1, so 0 matches no slice until a new part 1 comes.
  next_part_ = 0;
  Json whole = std::move(collected_);
  collected_ = Json::array();
  return whole;
}

}  // namespace game_client::data
