/*
 * Keeps a message's arguments as an ordered list of uniquely named values, each either JSON data
 * or an object handle. Arguments enter through set(), which is what keeps the names unique; typed
 * reads go through find(), check the kind of the value, then convert it or give the fallback.
 */
#include "tessal/utils/kwargs.hpp"

#include <cmath>
#include <limits>

namespace tessal::utils {

const Json& KwValue::json() const {
  // A handle reads as JSON null, so the typed getters can test the kind of data without first
  // ruling out a handle.
  static const Json kNull;
  const Json* j = std::get_if<Json>(&value_);
  return j != nullptr ? *j : kNull;
}

const ObjectPtr& KwValue::object() const {
  static const ObjectPtr kNone;
  const ObjectPtr* o = std::get_if<ObjectPtr>(&value_);
  return o != nullptr ? *o : kNone;
}

Kwargs::Kwargs(std::initializer_list<Entry> entries) {
  // A repeated name keeps its first position and takes the last value.
  for (const auto& e : entries) set(e.first, e.second);
}

Kwargs& Kwargs::set(std::string name, KwValue value) {
  for (auto& e : entries_) {
    if (e.first == name) {
      e.second = std::move(value);
      return *this;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The pointer aims into the entry vector, so a later set() or erase() can invalidate it.
const KwValue* Kwargs::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.first == name) return &e.second;
  return nullptr;
}

bool Kwargs::has(std::string_view name) const { return find(name) != nullptr; }

bool Kwargs::erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == name) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

Json Kwargs::get_json(std::string_view name, Json fallback) const {
  const KwValue* v = find(name);
  return v != nullptr && v->is_json() ? v->json() : fallback;
}

std::string Kwargs::get_string(std::string_view name, std::string fallback) const {
  const KwValue* v = find(name);
  if (v == nullptr || !v->json().is_string()) return fallback;
  return v->json().get<std::string>();
}

double Kwargs::get_number(std::string_view name, double fallback) const {
  const KwValue* v = find(name);
  if (v == nullptr || !v->json().is_number()) return fallback;
  return v->json().get<double>();
}

std::int64_t Kwargs::get_int(std::string_view name, std::int64_t fallback) const {
  const KwValue* v = find(name);
  if (v == nullptr) return fallback;
  const Json& j = v->json();
  // An unsigned value above the signed range would wrap to a negative one.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? fallback
                                                                                     : static_cast<std::int64_t>(u);
  }
  // is_number_integer() is also true for unsigned values, so the unsigned test has to stay ahead
  // of this one.
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // 3.0 gives 3 and 2.5 the fallback; a whole value past the range saturates, so 1e300 gives
    // INT64_MAX.
    if (std::isfinite(d) && d == std::trunc(d)) return to_int_saturating(d);
  }
  return fallback;
}

bool Kwargs::get_bool(std::string_view name, bool fallback) const {
  const KwValue* v = find(name);
  // A missing name gives the fallback, but stored null data or a null handle is false.
  if (v == nullptr) return fallback;
  if (v->is_object()) return v->object() != nullptr;
  return truthy(v->json());
}

Json Kwargs::to_json() const {
  Json out = Json::object();
  for (const auto& [name, value] : entries_)
    if (value.is_json()) out[name] = value.json();
  return out;
}

Kwargs Kwargs::from_json(const Json& object) {
  Kwargs out;
  // items() would name an array's elements "0", "1" and so on, so anything but an object is turned
  // away first.
  if (!object.is_object()) return out;
  for (const auto& [key, value] : object.items()) out.set(key, KwValue(value));
  return out;
}

}  // namespace tessal::utils
