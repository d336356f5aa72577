// Follows a value in the client's sources back to where it comes from, to
// tell every sound name a play or load call can be handed.
//
// A name is a pattern of parts: letters the code writes, numbers (the values
// the code can give, when it says them: a literal, a constant, a member, a
// loop's bounds, a random draw between two of those), and data (text the
// code reads from outside itself: a server message, the settings, the loaded
// packs). The follower walks back through string literals, concatenations,
// conditionals, local variables, `const char*` and other named constants,
// tables (arrays, initialiser lists, loops over them), class members (the
// values each concrete class's constructors and methods give them, the
// nearest class that sets one winning; assignments from outside the class),
// functions' return values (the override of the object's class), containers
// filled by the functions they are handed to, and function and lambda
// parameters (the arguments of the calls in the client, call by call up to
// kCallDepth callers). What it cannot trace is reported, never guessed: a
// name it cannot follow fails the check.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game_client/tools/soundcheck/source_index.hpp"

namespace game_client::soundcheck {

// Calls followed together up the chain of callers; beyond, a parameter takes
// the arguments of every call at once.
inline constexpr int kCallDepth = 3;
// Values that depend on themselves settle within a few readings; more means
// a name grows without end, and the follower says so.
inline constexpr int kMostReadings = 10;

struct NamePart {
  enum class Kind { text, number, data };
  Kind kind = Kind::text;
  std::string text;       // text: the letters; data: where the value comes from
  std::set<long> values;  // number: every value it can take; empty when unknown
  auto operator<=>(const NamePart&) const = default;
};
using NamePattern = std::vector<NamePart>;

// "m16_shot{1..5}", "<text_of>_shot<n>", "thunder{1,3}".
std::string describe(const NamePattern& pattern);

// One entry of a table the value may be: the braces' contents, read where
// they were written. A field of the value is then that entry's element in
// the place of the field in its struct.
struct TableEntry {
  Span entries;
  std::string concrete;
  int binding = -1;
  auto operator<=>(const TableEntry&) const = default;
};

struct Values {
  std::set<NamePattern> names;
  std::set<TableEntry> entries;
  std::set<long> numbers;
  bool unknown_number = false;
  // What could not be followed, each with its place ("x (file:line)").
  std::set<std::string> unfollowed;
  void add(const Values& other);
  bool operator==(const Values&) const = default;
};

class Follower {
 public:
  explicit Follower(const SourceIndex& index);
  ~Follower();

  // The values of play and load calls' arguments, each read inside the
  // function that holds it: for every class of object that function can run
  // on, and for every chain of calls in the client that reaches it (so a
  // parameter takes the arguments of each call together, never a mix of
  // two calls'). Values that depend on themselves (a member assigned from
  // itself, a recursive function) are read again until nothing changes.
  std::vector<Values> evaluate_arguments(const std::vector<Span>& spans);


 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace game_client::soundcheck
