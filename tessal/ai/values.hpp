// The dictionaries that sensors report and the memory keeps.
//
// A sensor reading (SensorData) and a memory payload (MemoryData) are
// dictionaries from text keys to values of a few kinds: numbers, texts,
// positions, entities, lists of them, and nested dictionaries (a heard sound's
// record). A variant keeps them typed, so a reader that expects a position
// cannot silently receive something else. A key that holds std::monostate is
// "absent", the same as a missing key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessal/ai/world.hpp"

namespace tessal::ai {

struct AIValue;
using AIDict = std::map<std::string, AIValue, std::less<>>;
using PositionList = std::vector<Position>;
using AIDictPtr = std::shared_ptr<const AIDict>;
using DictList = std::vector<AIDictPtr>;

struct AIValue : std::variant<std::monostate, bool, std::int64_t, double, std::string, Position, EntityPtr,
                              EntityList, PositionList, AIDictPtr, DictList> {
  using variant::variant;
  bool absent() const { return std::holds_alternative<std::monostate>(*this); }
};

using SensorData = AIDict;
using MemoryData = AIDict;

// The value of `key` when it is present and of type T, else nullptr. An entity
// or dictionary pointer that is null counts as absent too.
template <class T>
const T* find_value(const AIDict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return nullptr;
  const T* value = std::get_if<T>(&it->second);
  if constexpr (std::is_same_v<T, EntityPtr> || std::is_same_v<T, AIDictPtr>) {
    if (value != nullptr && !*value) return nullptr;
  }
  return value;
}

}  // namespace tessal::ai
