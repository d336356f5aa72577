// Reading a client's message fields without trusting their kind.
//
// Every field of a handler is read through these: an absent key, a null and
// a value of another kind give nothing (never an exception), so each handler
// decides the outcome of a malformed field itself. Numbers must be finite;
// positions go through the server's position check.
#pragma once

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "game_server/spatial.hpp"
#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::contents::fields {

using tessal::utils::Json;

// The member, or null when `data` is no object or lacks it.
inline const Json* member(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// A text member (possibly empty).
inline std::optional<std::string> text(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A non-empty text member.
inline std::optional<std::string> word(const Json& data, const char* key) {
  auto t = text(data, key);
  if (!t || t->empty()) return std::nullopt;
  return t;
}

// A finite number member (integer or real; booleans are not numbers here).
inline std::optional<double> finite(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A position member: three finite coordinates, or nothing.
inline std::optional<tessal::maps::Position> position(const Json& data, const char* key) {
  const Json* v = member(data, key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return spatial::require_native_position(*v);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// The ground-plane (x, z) distance.
inline double ground_distance(const tessal::maps::Position& a, const tessal::maps::Position& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}
// The straight-line distance over the three coordinates.
inline double distance3(const tessal::maps::Position& a, const tessal::maps::Position& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace game_server::contents::fields
