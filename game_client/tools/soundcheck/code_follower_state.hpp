// The follower's working state, shared by its two halves: expressions
// (code_follower.cpp) and the names they read (code_follower_names.cpp).
// Internal to the sound check.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game_client/tools/soundcheck/code_follower.hpp"

namespace game_client::soundcheck {

// Where an expression is read: for an object of class `concrete` (empty: no
// object), and inside the call whose arguments the function's parameters
// take (`binding`, -1 for none: every call's at once).
struct Context {
  std::string concrete;
  int binding = -1;
  auto operator<=>(const Context&) const = default;
};

// A call of a function in the client: where, its arguments, the caller.
struct CallSite {
  int file = 0;
  std::size_t at = 0;
  std::vector<Span> arguments;
  const Function* caller = nullptr;
};

// One call, whose arguments a function's parameters take, read in the
// caller's context.
struct Binding {
  const Function* callee = nullptr;
  std::vector<Span> arguments;
  Context caller;
  int depth = 1;  // calls in the chain, this one included
};

struct Lambda {
  std::size_t intro = 0;
  std::vector<Parameter> parameters;
  Span body;
  std::string bound_to;  // "auto name = [...]"
};

// A function reached through more call chains than this is read without them.
inline constexpr std::size_t kMostChains = 256;

// Values of one kind (defined in code_follower.cpp).
NamePattern normalised(NamePattern p);
Values one_name(NamePart part);
Values from_data(const std::string& origin);
Values any_number();

struct Follower::State {
  explicit State(const SourceIndex& index);

  const SourceIndex& ix;
  using Key = std::tuple<int, std::size_t, std::size_t, Context>;
  // Values read in this reading, and in the one before (what a value that
  // depends on itself is taken to be while it is read).
  std::map<Key, Values> memo, previous;
  std::set<Key> active;
  std::size_t cuts = 0;  // values this reading found depending on themselves
  std::vector<Binding> bindings;
  std::map<std::tuple<const Function*, int, std::size_t, Context>, int> binding_ids;
  std::map<const Function*, std::vector<CallSite>> sites;
  std::map<std::tuple<const Function*, std::string, int>, std::vector<Context>> chains;
  std::map<std::pair<std::string, std::string>, Values> members, previous_members;
  std::set<std::pair<std::string, std::string>> members_active;
  std::map<const Function*, std::vector<Lambda>> lambdas;
  // Every "name(", "name{" and "name<" of the sources, by name; every
  // ".name" and "->name".
  std::multimap<std::string, std::pair<int, std::size_t>> calls, field_uses;

  // ---- tokens (code_follower.cpp)
  const TokenFile& file(int f) const { return ix.files[static_cast<std::size_t>(f)]; }
  const Token& tok(int f, std::size_t at) const { return file(f).tokens[at]; }
  bool is(int f, std::size_t at, const char* text) const { return file(f).is(at, text); }
  bool ident(int f, std::size_t at) const { return file(f).is_identifier(at); }
  std::size_t partner(int f, std::size_t at) const { return static_cast<std::size_t>(file(f).partner[at]); }
  bool opener(int f, std::size_t at) const { return is(f, at, "(") || is(f, at, "[") || is(f, at, "{"); }
  bool closer(int f, std::size_t at) const { return is(f, at, ")") || is(f, at, "]") || is(f, at, "}"); }
  std::string where(int f, std::size_t at) const;
  std::string text(const Span& s) const;
  Values unfollowed(const Span& s, const std::string& what) const;
  std::vector<Span> split(const Span& s) const;
  std::size_t value_end(int f, std::size_t at, std::size_t limit) const;
  std::optional<std::size_t> enclosing(int f, std::size_t at, std::size_t floor) const;
  std::size_t skip_angles(int f, std::size_t at, std::size_t end) const;
  const std::vector<Lambda>& lambdas_of(const Function* fn);
  std::vector<Span> returns(const Function* fn, const Span& body);
  bool related(const std::string& a, const std::string& b) const;
  std::vector<std::string> concretes_of(const std::string& class_name) const;

  // ---- expressions (code_follower.cpp)
  enum class Receiver { none, object };
  const Values& evaluate(Span s, const Context& c);
  Values expression(const Span& s, const Context& c);
  Values operand(const Span& s, const Context& c);
  Values elements(const Span& s, const Context& c);
  // A braced entry: its elements' values, and the entry itself.
  Values entry(const Span& s, const Context& c);
  // The field `name` of the table entries a value may be; none when it may
  // be no entry of a struct with that field.
  std::optional<Values> entry_field(const Values& value, const std::string& name);
  // The value under `key` of the {"key", value} pairs a value may hold
  // (JSON built in the code); none when it may be no table.
  std::optional<Values> keyed(const Values& value, const std::string& key);
  Values postfix(Values current, const Span& s, std::size_t i, const Context& c);
  Values call(const std::string& name, const std::string& qualifier, const Span& args, Receiver receiver,
              int f, std::size_t at, const Context& c);

  // ---- names (code_follower_names.cpp)
  struct Local {
    Values values;
    bool declared = false;
    bool assigned = false;
  };
  std::map<std::tuple<const Function*, std::string, Context>, Local> local_memo;  // this reading's
  const Local& locals(const Function* fn, const std::string& name, const Context& c);
  Local read_locals(const Function* fn, const std::string& name, const Context& c);
  Values resolve(const std::string& name, const std::string& qualifier, int f, std::size_t at,
                 const Context& c, bool member_only);
  std::optional<Values> namespace_variable(const std::string& name);
  bool member_assignments(const Function& fn, const std::string& name, const std::string& concrete,
                          Values& out);
  std::optional<Values> member(const std::string& name, const std::string& concrete);
  Values field(const std::string& name, int f, std::size_t at);
  // Whether the variable at token `at` may be an object of class `concrete`:
  // false only when its declaration names another type.
  bool may_be(int f, std::size_t at, const std::string& concrete);
  Values lambda_argument(const Function* fn, const Lambda& lambda, std::size_t p, const Context& c);
  Values argument(const Function& fn, std::size_t p);
  // What the call that `fn` hands its variable at token `k` to adds to it
  // (a container passed to be filled).
  Values filled_by_call(const Function* fn, std::size_t k);

  // ---- calls (code_follower_names.cpp)
  bool takes(const Function& fn, std::size_t n) const;
  Span default_of(const Function& fn, std::size_t p) const;
  const std::vector<CallSite>& call_sites(const Function& fn);
  // The binding of one call; -1 (unbound) past kCallDepth calls in a chain.
  int bind(const Function* callee, int file, std::size_t at, std::vector<Span> arguments,
           const Context& caller);
  // The contexts `fn` runs in for an object of class `concrete`: one per
  // chain of calls reaching it, up to `depth` callers.
  std::vector<Context> contexts_of(const Function* fn, const std::string& concrete, int depth);
};

}  // namespace game_client::soundcheck
