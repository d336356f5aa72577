// Keyword arguments of a topic message.
//
// A topic is published with named arguments, in the order the publisher gave
// them. A value is either plain data (Json) or a shared handle to a live
// object (a scene, a weapon, a zombie) that derives from Object. Listeners read
// arguments through typed accessors that fall back to a default when the name
// is missing or holds another kind of value, so a malformed message never
// throws inside a listener.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace tessal::utils {

// Base of every object that travels by handle in Kwargs.
class Object {
 public:
  virtual ~Object() = default;
};

using ObjectPtr = std::shared_ptr<Object>;

class KwValue {
 public:
  KwValue() = default;
  KwValue(Json value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  KwValue(ObjectPtr object) : value_(std::move(object)) {}  // NOLINT
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  KwValue(std::shared_ptr<T> object) : value_(ObjectPtr(std::move(object))) {}  // NOLINT
  // Plain data of any kind Json accepts: numbers, texts, bools, lists...
  template <class T, class = std::enable_if_t<std::is_constructible_v<Json, T> &&
                                              !std::is_same_v<std::decay_t<T>, Json> &&
                                              !std::is_convertible_v<T, ObjectPtr>>>
  KwValue(T&& value) : value_(Json(std::forward<T>(value))) {}  // NOLINT

  bool is_json() const { return std::holds_alternative<Json>(value_); }
  bool is_object() const { return std::holds_alternative<ObjectPtr>(value_); }
  // The data, or null for an object handle.
  const Json& json() const;
  // The handle, or nullptr for data.
  const ObjectPtr& object() const;

 private:
  std::variant<Json, ObjectPtr> value_;
};

class Kwargs {
 public:
  using Entry = std::pair<std::string, KwValue>;

  Kwargs() = default;
  Kwargs(std::initializer_list<Entry> entries);

  // Sets `name`, keeping its position when it already exists.
  Kwargs& set(std::string name, KwValue value);
  bool has(std::string_view name) const;
  const KwValue* find(std::string_view name) const;
  bool erase(std::string_view name);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Typed accessors: the value when `name` holds data of that kind, else `fallback`.
  // Integers accept whole-valued floats; numbers accept integers; strings never convert.
  // get_int gives `fallback` for an unsigned integer beyond the signed 64-bit range.
  Json get_json(std::string_view name, Json fallback = nullptr) const;
  std::string get_string(std::string_view name, std::string fallback = {}) const;
  double get_number(std::string_view name, double fallback = 0.0) const;
  std::int64_t get_int(std::string_view name, std::int64_t fallback = 0) const;
  // Truthiness of the data (see truthy()); an object handle is true.
  bool get_bool(std::string_view name, bool fallback = false) const;
  // The handle when `name` holds an object of type T (or derived), else nullptr.
  template <class T>
  std::shared_ptr<T> get_object(std::string_view name) const {
    const KwValue* v = find(name);
    if (v == nullptr || !v->is_object()) return nullptr;
    return std::dynamic_pointer_cast<T>(v->object());
  }

  // The data arguments as one JSON object, in order; object handles are left out.
  Json to_json() const;
  // Arguments from a JSON object's members (anything else gives no arguments).
  static Kwargs from_json(const Json& object);

 private:
  std::vector<Entry> entries_;
};

}  // namespace tessal::utils
