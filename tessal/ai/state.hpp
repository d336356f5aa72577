// AI states.
//
// AIState lists the states the engine knows. A component compares states only
// for equality, so a derived agent may bring its own enumeration: StateValue
// holds a value of any enumeration together with the identity of that
// enumeration, so AIState::CHASE and a derived agent's value 4 never compare
// equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

namespace tessal::ai {

enum class AIState : int {
  IDLE = 1,
  PATROL = 2,
  ALERT = 3,
  CHASE = 4,
  ATTACK = 5,
  FLEE = 6,
  SEARCH = 7,
  STUNNED = 8,
  DEAD = 9,
  CUSTOM = 10,
};

namespace detail {
// One object per enumeration type; its address identifies the enumeration.
template <class E>
inline constexpr char enum_family = 0;
}  // namespace detail

class StateValue {
 public:
  template <class E>
  requires std::is_enum_v<E>
  constexpr StateValue(E value)  // NOLINT: implicit on purpose, states are passed as plain enumerators
      : family_(&detail::enum_family<E>), value_(static_cast<std::int64_t>(value)) {}

  bool operator==(const StateValue&) const = default;

  template <class E>
  requires std::is_enum_v<E>
  bool is() const { return family_ == &detail::enum_family<E>; }
  // The enumerator when this state belongs to E, else nullopt.
  template <class E>
  requires std::is_enum_v<E> std::optional<E> as()
  const {
    if (!is<E>()) return std::nullopt;
    return static_cast<E>(value_);
  }
  std::int64_t raw() const { return value_; }
  std::size_t hash() const {
    return std::hash<const void*>{}(family_)*31u ^ std::hash<std::int64_t>{}(value_);
  }

 private:
  const void* family_;
  std::int64_t value_;
};

}  // namespace tessal::ai

template <>
struct std::hash<tessal::ai::StateValue> {
  std::size_t operator()(const tessal::ai::StateValue& s) const noexcept { return s.hash(); }
};
