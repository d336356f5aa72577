// The follower's names: what a local variable, a parameter, a member or a
// constant holds, and the calls whose arguments a parameter takes.
#include <algorithm>

#include "game_client/tools/soundcheck/code_follower_state.hpp"

namespace game_client::soundcheck {

namespace {

// After these, "name(" and "name{" are no declaration of name.
const std::set<std::string> kStatementWords = {"return", "else", "case",     "throw",     "delete", "new",
                                               "do",     "goto", "typename", "co_return", "sizeof"};
// What a container gains an element by.
const std::set<std::string> kAdders = {"push_back", "emplace_back", "push_front",
                                       "insert",    "emplace",      "assign"};
// Words before "(" that are no call.
const std::set<std::string> kControl = {"if",    "for",    "while",  "switch",
                                        "catch", "return", "sizeof", "decltype"};
// Calls a container is handed to that never fill it with names.
const std::set<std::string> kNeverFill = {"play",  "play3d", "load_sound", "load_sound_from_memory",
                                          "move",  "size",   "empty",      "find",
                                          "count", "begin",  "end"};
// A random draw wider than this is any number (as in the expressions).
constexpr long kWidestLoop = 1000;

}  // namespace

// Results are kept per function, name and context, since the same name can hold other values for
// another class of object or another chain of calls. The value is worked out before it is stored
// because reading it can come back here for other names and add entries to the memo meanwhile.
const Follower::State::Local& Follower::State::locals(const Function* fn, const std::string& name,
                                                      const Context& c) {
  const auto key = std::make_tuple(fn, name, c);
  if (const auto it = local_memo.find(key); it != local_memo.end()) return it->second;
  Local read = read_locals(fn, name, c);
  return local_memo.insert_or_assign(key, std::move(read)).first->second;
}

// Scans the body's tokens once and joins what every write to the name gives, whatever branch or
// order it sits in. Of the two flags, declared means the name belongs to this function and so
// hides parameters and members; assigned alone means it is written here but may be a member.
// member_assignments and resolve both rely on that difference.
Follower::State::Local Follower::State::read_locals(const Function* fn, const std::string& name,
                                                    const Context& c) {
  Local out;
  const int f = fn->body.file;
  const std::size_t begin = fn->body.begin, end = fn->body.end;
  std::vector<Span> counters;  // a counting loop's own header
  bool changed = false;
  for (std::size_t k = begin; k < end; ++k) {
    if (!ident(f, k) || tok(f, k).text != name) continue;
    // obj.name, ptr->name and X::name belong to something else; member() looks for writes through
    // an object separately.
    if (is(f, k - 1, ".") || is(f, k - 1, "->") || is(f, k - 1, "::") || is(f, k + 1, "::")) continue;
    const auto& before = tok(f, k - 1);
    // A declaration is told by the token before the name: a type's last word, or the *, &, && or >
    // that ends one, as in "const char* name" or "vector<int> name". The statement words are left
    // out so that "return name(" does not read as a type and a name.
    const bool typed = (before.kind == Token::Kind::identifier && !kStatementWords.count(before.text)) ||
                       is(f, k - 1, "*") || is(f, k - 1, "&") || is(f, k - 1, "&&") || is(f, k - 1, ">");
    const auto around = enclosing(f, k, begin);
    if (is(f, k + 1, "=")) {
      const std::size_t stop = value_end(f, k + 2, end);
      Values v = evaluate({f, k + 2, stop}, c);
      // for (int i = A; i <= B; ++i): the values A to B.
      if (typed && around && is(f, *around, "(") && is(f, *around - 1, "for") && is(f, stop, ";") &&
          is(f, stop + 1, name.c_str()) && (is(f, stop + 2, "<=") || is(f, stop + 2, "<"))) {
        const std::size_t bound_end = value_end(f, stop + 3, end);
        const Values bound = evaluate({f, stop + 3, bound_end}, c);
        // With either end unknown the loop is not registered as a counter, so its own ++ further
        // on marks the number as changed and the result becomes an unknown number.
        if (!v.unknown_number && !bound.unknown_number && !v.numbers.empty() && !bound.numbers.empty()) {
          // The widest range the ends allow: the smallest start to the largest bound. "int i = 1;
          // i <= 5" gives 1 to 5, and "i < 5" gives 1 to 4.
          const long low = *v.numbers.begin();
          const long high = *bound.numbers.rbegin() - (is(f, stop + 2, "<") ? 1 : 0);
          v.numbers.clear();
          for (long n = low; n <= high && n - low <= kWidestLoop; ++n) v.numbers.insert(n);
          // Covers only the step between the condition and the closing parenthesis, so ++i there
          // is accepted while an ++i in the loop's body still makes the number unknown.
          counters.push_back({f, bound_end, partner(f, *around)});
        }
      }
      out.values.add(v);
      out.declared = out.declared || typed;
      out.assigned = true;
    } else if (typed && (is(f, k + 1, "{") || is(f, k + 1, "(")) && !is(f, k - 1, "operator")) {
      out.values.add(elements({f, k + 2, partner(f, k + 1)}, c));
      out.declared = true;
    } else if (typed && (is(f, k + 1, ";") || is(f, k + 1, ",")) && !(around && is(f, *around, "("))) {
      // Inside parentheses the same tokens would be a parameter or an argument, not a local, hence
      // the test on the enclosing bracket.
      out.declared = true;  // Type name; filled by what follows
    } else if (is(f, k + 1, ":") && around && is(f, *around, "(") && is(f, *around - 1, "for")) {
      // The loop variable takes the values of the whole range at once; which pass of the loop it
      // is in is not kept.
      out.values.add(evaluate({f, k + 2, partner(f, *around)}, c));
      out.declared = true;
    } else if (around && is(f, *around, "[") && (is(f, k + 1, ",") || is(f, k + 1, "]"))) {
      // A structured binding: auto& [a, b] : table, or = value.
      const std::size_t after = partner(f, *around) + 1;
      const auto loop = enclosing(f, *around, begin);
      if (is(f, after, ":") && loop && is(f, *loop - 1, "for")) {
        out.values.add(evaluate({f, after + 1, partner(f, *loop)}, c));
        out.declared = true;
      } else if (is(f, after, "=")) {
        out.values.add(evaluate({f, after + 1, value_end(f, after + 1, end)}, c));
        out.declared = true;
      }
    } else if (is(f, k + 1, ".") && ident(f, k + 2) && kAdders.count(tok(f, k + 2).text) &&
               is(f, k + 3, "(")) {
      // A container's value is the union of what is put in it, without order or count. It is
      // marked assigned and not declared, because the container may be a member or a parameter
      // filled here.
      out.values.add(elements({f, k + 4, partner(f, k + 3)}, c));
      out.assigned = true;
    } else if (is(f, k + 1, "+=")) {
      // Appending could make a name of any length, so it is reported as unfollowed instead of
      // being given a partial value.
      out.values.add(unfollowed({f, k, value_end(f, k, end)}, "a name built up by +="));
    } else if (is(f, k + 1, "++") || is(f, k + 1, "--") || is(f, k - 1, "++") || is(f, k - 1, "--") ||
               is(f, k + 1, "-=") || is(f, k + 1, "*=") || is(f, k + 1, "/=")) {
      const bool own_loop = std::any_of(counters.begin(), counters.end(),
                                        [&](const Span& s) { return k >= s.begin && k < s.end; });
      if (!own_loop) changed = true;
    } else if ((is(f, k - 1, "(") || is(f, k - 1, ",")) && (is(f, k + 1, ")") || is(f, k + 1, ","))) {
      // Handed whole to a call, which may fill it.
      const Values filled = filled_by_call(fn, k);
      // Most calls a name is handed to only read it. Numbers alone do not count as a filling; only
      // names, or something that could not be followed, do.
      if (!filled.names.empty() || !filled.unfollowed.empty()) {
        out.values.add(filled);
        out.assigned = true;
      }
    }
  }
  // Done after the scan, since an assignment found later in the body would otherwise put numbers
  // back in. One step outside a loop header is enough to make the value any number; the names
  // found are kept.
  if (changed) {
    out.values.numbers.clear();
    out.values.unknown_number = true;
  }
  return out;
}

// Finds which argument of the enclosing call token k lies in, then reads the callee's parameter at
// that position as if it were a local there. For fill(3, out), k on "out" gives index 1, and what
// fill's second parameter gains by push_back becomes what out gains.
Values Follower::State::filled_by_call(const Function* fn, std::size_t k) {
  const int f = fn->body.file;
  const auto open = enclosing(f, k, fn->body.begin);
  // The parenthesis must directly follow a name that is a call: "if (name)" or a plain grouping
  // fills nothing.
  if (!open || !is(f, *open, "(") || !ident(f, *open - 1) || kControl.count(tok(f, *open - 1).text))
    return {};
  const std::string callee = tok(f, *open - 1).text;
  if (kNeverFill.count(callee)) return {};
  const auto arguments = split({f, *open + 1, partner(f, *open)});
  std::size_t index = 0;
  while (index < arguments.size() && !(k >= arguments[index].begin && k < arguments[index].end)) ++index;
  Values v;
  for (const Function* def : ix.functions_named(callee)) {
    if (def->body.empty() || !takes(*def, arguments.size()) || index >= def->parameters.size()) continue;
    const std::string& parameter = def->parameters[index].name;
    // Guards against functions that hand the container round in a circle; such a repeat adds
    // nothing. The set is shared with member(), and the "fill:" prefix cannot clash with a
    // member's name because an identifier holds no colon. The address tells overloads with the
    // same parameter name apart.
    const auto key =
        std::make_pair("fill:" + parameter, std::to_string(reinterpret_cast<std::uintptr_t>(def)));
    if (parameter.empty() || !members_active.insert(key).second) continue;
    // Read unbound (-1) and for the callee's own class, as the object the call runs on is not
    // worked out here.
    v.add(locals(def, parameter, {def->class_name, -1}).values);
    members_active.erase(key);
  }
  return v;
}

// Looks a name up from the inside out: a member of the qualifying class, parameters of the lambdas
// around it, locals, the function's parameters, members, then namespace constants. The order
// mirrors C++ hiding, so moving a step can make an outer value win over the one the code really
// sees. With member_only, the lambda, local and parameter steps are skipped.
Values Follower::State::resolve(const std::string& name, const std::string& qualifier, int f, std::size_t at,
                                const Context& c, bool member_only) {
  if (!qualifier.empty() && ix.classes.count(qualifier)) {
    if (auto m = member(name, qualifier)) return *m;
  }
  const Function* fn = ix.function_at(f, at);
  static const Local kNoLocal;
  const Local* local = &kNoLocal;
  if (fn != nullptr && qualifier.empty() && !member_only) {
    std::vector<const Lambda*> around;
    for (const auto& l : lambdas_of(fn)) {
      if (at >= l.body.begin && at < l.body.end) around.push_back(&l);
    }
    // Of nested lambdas around one token, the innermost begins last, so sorting by descending
    // start lets its parameters hide those of the outer ones.
    std::sort(around.begin(), around.end(),
              [](const Lambda* a, const Lambda* b) { return a->body.begin > b->body.begin; });
    for (const Lambda* l : around) {
      for (std::size_t p = 0; p < l->parameters.size(); ++p) {
        if (l->parameters[p].name == name) return lambda_argument(fn, *l, p, c);
      }
    }
    local = &locals(fn, name, c);
    if (local->declared) return local->values;
    for (std::size_t p = 0; p < fn->parameters.size(); ++p) {
      if (fn->parameters[p].name != name) continue;
      Values v;
      if (c.binding >= 0 && bindings[static_cast<std::size_t>(c.binding)].callee == fn) {
        // Copied, not referenced: evaluating the argument can lead to bind(), which appends to
        // bindings and may move its elements.
        const Binding binding = bindings[static_cast<std::size_t>(c.binding)];
        if (p < binding.arguments.size()) {
          // The argument's text stands in the caller, so its names must be read in the caller's
          // context and not in c.
          v = evaluate(binding.arguments[p], binding.caller);
        } else if (const Span d = default_of(*fn, p); !d.empty()) {
          v = evaluate(d, {c.concrete, -1});
        }
      } else {
        v = argument(*fn, p);
      }
      // A parameter can also be overwritten or filled inside the body; those values join the ones
      // the callers give.
      v.add(local->values);
      return v;
    }
  }
  // The object's concrete class comes before the class that holds the function, so a base class's
  // method sees the values a derived class gives the member.
  const std::string own = !c.concrete.empty() ? c.concrete : fn != nullptr ? fn->class_name : "";
  if (!own.empty()) {
    if (auto m = member(name, own)) return *m;
  }
  if (auto g = namespace_variable(name)) return *g;
  // Written in this function but found nowhere as a declaration: the written values are used
  // before giving up on the name.
  if (local->assigned) return local->values;
  if (!ix.functions_named(name).empty()) return {};  // a function handed on as a value
  Values v;
  v.unfollowed.insert(name + " (" + where(f, at) + ")");
  return v;
}

// Variables of the same name in different namespaces are joined, not told apart. An empty optional
// means that no such variable has an initialiser, which lets resolve go on to its next step; empty
// Values would stop it.
std::optional<Values> Follower::State::namespace_variable(const std::string& name) {
  std::optional<Values> out;
  for (const Variable* var : ix.variables_named(name)) {
    if (!var->class_name.empty() || var->initialiser.empty()) continue;
    if (!out) out = Values{};
    // The initialiser span starts just inside the braces of "name{...}", so the token before it
    // tells a list of elements from a single value after "=".
    const bool braced = is(var->initialiser.file, var->initialiser.begin - 1, "{");
    out->add(braced ? elements(var->initialiser, {}) : evaluate(var->initialiser, {}));
  }
  return out;
}

// Returns whether the function assigns the member. A parameter or a declared local of that name
// hides the member, and then nothing is added.
bool Follower::State::member_assignments(const Function& fn, const std::string& name,
                                         const std::string& concrete, Values& out) {
  if (fn.body.empty()) return false;
  for (const auto& p : fn.parameters) {
    if (p.name == name) return false;
  }
  const Local& local = locals(&fn, name, {concrete, -1});
  if (local.declared) return false;
  // Added even when the result is false: a += or ++ does not count as an assignment, yet its
  // report or unknown number still reaches out.
  out.add(local.values);
  return local.assigned;
}

// Joins what construction gives the member, what methods assign and what other code sets through
// an object, all for one concrete class. An empty optional means no such member was found, which
// sends resolve on to namespace variables; a known member without values returns empty Values.
std::optional<Values> Follower::State::member(const std::string& name, const std::string& concrete) {
  const auto key = std::make_pair(name, concrete);
  if (const auto it = members.find(key); it != members.end()) return it->second;
  if (!members_active.insert(key).second) {
    // A member that depends on itself: what the reading before found.
    ++cuts;
    // On a first reading there is no earlier result, so the cycle contributes nothing; a later
    // reading starts from what the last one found.
    const auto before = previous_members.find(key);
    return before != previous_members.end() ? before->second : Values{};
  }
  const auto& chain = ix.ancestry(concrete);
  const auto in_chain = [&](const std::string& k) {
    return std::find(chain.begin(), chain.end(), k) != chain.end();
  };
  bool declared = false;
  for (const Variable* var : ix.variables_named(name)) {
    if (in_chain(var->class_name)) declared = true;
  }
  bool known = declared;
  Values v;
  // Within one class, default initialisers, constructor initialisers and constructor bodies are
  // joined; the search stops at the first class that sets the member. If a base sets "a" and the
  // derived constructor sets "b", the derived object yields only "b".
  for (const auto& k : chain) {
    Values built;
    bool set = false;
    for (const Variable* var : ix.variables_named(name)) {
      if (var->class_name != k || var->initialiser.empty()) continue;
      const bool braced = is(var->initialiser.file, var->initialiser.begin - 1, "{");
      built.add(braced ? elements(var->initialiser, {concrete, -1})
                       : evaluate(var->initialiser, {concrete, -1}));
      set = true;
    }
    for (const Function* constructor : ix.functions_of(k)) {
      const Function& fn = *constructor;
      if (!fn.is_constructor()) continue;
      const Span& init = fn.initialisers;
      for (std::size_t i = init.begin; i < init.end; ++i) {
        if (!ident(init.file, i) || tok(init.file, i).text != name) continue;
        // The name must open an entry of the initialiser list, at its start or after a comma, so
        // that its use inside another member's argument is not taken for its own initialiser.
        if (!(is(init.file, i + 1, "(") || is(init.file, i + 1, "{")) ||
            !(i == init.begin || is(init.file, i - 1, ","))) {
          continue;
        }
        // In a member initialiser, a parameter of the member's name is the
        // parameter: read it inside the constructor.
        built.add(elements({init.file, i + 2, partner(init.file, i + 1)}, {concrete, -1}));
        set = true;
      }
      // The call stands before || on purpose: the other way round, a member already set by an
      // initialiser would skip the constructor's body.
      set = member_assignments(fn, name, concrete, built) || set;
    }
    if (set) {
      v.add(built);
      known = true;
      break;  // a nearer class's construction wins
    }
  }
  // Ordinary methods add to the constructed value and do not replace it, since the member may be
  // read before or after they run. The whole ancestry counts here, with no stop at the nearest
  // class.
  for (const auto& k : chain) {
    for (const Function* fn : ix.functions_of(k)) {
      if (!fn->is_constructor() && member_assignments(*fn, name, concrete, v)) known = true;
    }
  }
  if (declared) {
    // obj.name = value elsewhere (a member another class's code sets).
    const auto [first, last] = field_uses.equal_range(name);
    for (auto use = first; use != last; ++use) {
      const auto [f, k] = use->second;
      const auto& tokens = file(f).tokens;
      {
        if (k < 2 || k + 1 >= tokens.size() || is(f, k - 2, "this")) continue;
        const bool assigned = is(f, k + 1, "=");
        const bool added =
            is(f, k + 1, ".") && ident(f, k + 2) && kAdders.count(tokens[k + 2].text) && is(f, k + 3, "(");
        // k - 2 is the object's own token, before the "." or "->". Assignments to an object whose
        // declared type rules out this concrete class are left out.
        if ((!assigned && !added) || !may_be(f, k - 2, concrete)) continue;
        const Function* at = ix.function_at(f, k);
        // The assigned value belongs to the code that assigns it, so it is read for that
        // function's class and not for the member's.
        const Context there{at != nullptr ? at->class_name : "", -1};
        if (assigned) {
          v.add(evaluate({f, k + 2, value_end(f, k + 2, tokens.size())}, there));
        } else {
          v.add(elements({f, k + 4, partner(f, k + 3)}, there));
        }
      }
    }
  }
  members_active.erase(key);
  // Not stored in the memo, so a failed lookup is worked out again the next time.
  if (!known) return std::nullopt;
  members[key] = v;
  return v;
}

// Judges by the words in the object's possible declarations, and answers true when they do not
// settle it: a wrong true only adds names, while a wrong false would lose some.
bool Follower::State::may_be(int f, std::size_t at, const std::string& concrete) {
  if (!ident(f, at) || is(f, at - 1, ".") || is(f, at - 1, "->")) return true;  // a longer path: unknown
  const std::string& name = tok(f, at).text;
  // The tokens that declare it: a parameter, a local, or a member.
  std::vector<Span> declarations;
  // Walks back from a declared name to the start of its declaration, so that the words in between
  // are its type. The floor keeps it inside the parameter list or body being read.
  const auto statement_from = [&](int file_index, std::size_t end, std::size_t floor) {
    std::size_t start = end;
    while (start > floor && !is(file_index, start - 1, ";") && !is(file_index, start - 1, "{") &&
           !is(file_index, start - 1, "}") && !is(file_index, start - 1, ",") &&
           !is(file_index, start - 1, "(") && !is(file_index, start - 1, ":")) {
      --start;
    }
    return start;
  };
  if (const Function* fn = ix.function_at(f, at)) {
    const Span& list = fn->parameter_list;
    for (std::size_t k = list.begin; k < list.end; ++k) {
      if (ident(list.file, k) && tok(list.file, k).text == name &&
          (is(list.file, k + 1, ",") || k + 1 == list.end || is(list.file, k + 1, "="))) {
        declarations.push_back({list.file, statement_from(list.file, k, list.begin), k});
      }
    }
    for (std::size_t k = fn->body.begin; k < fn->body.end; ++k) {
      if (!ident(f, k) || tok(f, k).text != name || !ident(f, k - 1) ||
          tok(f, k - 1).kind != Token::Kind::identifier) {
        if (!(ident(f, k) && tok(f, k).text == name &&
              (is(f, k - 1, "*") || is(f, k - 1, "&") || is(f, k - 1, ">")))) {
          continue;
        }
      }
      const std::size_t start = statement_from(f, k, fn->body.begin);
      std::size_t end = k;
      // With auto the type stands only on the right, so the span is stretched over the
      // initialiser.
      if (is(f, k + 1, "=")) end = value_end(f, k + 2, fn->body.end);  // auto x = make_shared<T>(...)
      declarations.push_back({f, start, end});
    }
  }
  // Which class the object's name belongs to is not known here, so the members of every class with
  // that name are considered.
  for (const Variable* var : ix.variables_named(name)) {
    if (var->class_name.empty()) continue;
    declarations.push_back({var->file, statement_from(var->file, var->name_at, 0), var->name_at});
  }
  if (declarations.empty()) return true;
  // Words that say nothing about which class an object has; a declaration made only of these
  // leaves the question open.
  static const std::set<std::string> kGeneric = {"auto",
                                                 "const",
                                                 "std",
                                                 "shared_ptr",
                                                 "unique_ptr",
                                                 "weak_ptr",
                                                 "optional",
                                                 "static",
                                                 "inline",
                                                 "constexpr",
                                                 "mutable",
                                                 "volatile",
                                                 "make_shared",
                                                 "make_unique",
                                                 "dynamic_pointer_cast",
                                                 "static_pointer_cast"};
  bool other = false;
  for (const auto& d : declarations) {
    for (std::size_t k = d.begin; k < d.end; ++k) {
      if (!ident(d.file, k) || tok(d.file, k).text == name) continue;
      const std::string& word = tok(d.file, k).text;
      if (ix.classes.count(word) && related(word, concrete)) return true;
      // A word before "::" is a scope and one before "(" a call, so neither counts as a different
      // type. "Ship& s" rules out an unrelated class, while "auto s = next()" leaves every class
      // possible.
      if (!kGeneric.count(word) && !is(d.file, k + 1, "::") && !is(d.file, k + 1, "(")) other = true;
    }
  }
  return !other;
}

// The object's class is not looked at: the field takes the values of every class that declares one
// of this name, and of their descendants. When no class has it, it counts as data from outside.
Values Follower::State::field(const std::string& name, int f, std::size_t at) {
  Values v;
  bool found = false;
  std::set<std::string> owners;
  for (const Variable* var : ix.variables_named(name)) {
    if (!var->class_name.empty()) owners.insert(var->class_name);
  }
  for (const auto& owner : owners) {
    for (const auto& k : ix.descendants(owner)) {
      if (auto m = member(name, k)) {
        v.add(*m);
        found = true;
      }
    }
  }
  if (!found) return from_data("." + name + " at " + where(f, at));
  return v;
}

// A lambda bound to a name takes the arguments of the direct calls of that name in the same
// function, read in the same context because they share its object and parameters. A lambda with
// no name, or one never called here, gets its arguments from elsewhere, so they count as data.
Values Follower::State::lambda_argument(const Function* fn, const Lambda& lambda, std::size_t p,
                                        const Context& c) {
  const std::string& name = lambda.parameters[p].name;
  if (lambda.bound_to.empty()) return from_data(name + ", a callback's argument");
  Values v;
  bool called = false;
  const int f = fn->body.file;
  for (std::size_t k = fn->body.begin; k < fn->body.end; ++k) {
    if (!ident(f, k) || tok(f, k).text != lambda.bound_to || !is(f, k + 1, "(")) continue;
    if (is(f, k - 1, ".") || is(f, k - 1, "->")) continue;
    const auto args = split({f, k + 2, partner(f, k + 1)});
    if (p < args.size()) {
      v.add(evaluate(args[p], c));
      called = true;
    }
  }
  if (!called) return from_data(name + ", a callback's argument");
  return v;
}

// The unbound case: joins the argument from every call site, for each concrete class the caller
// can run on and each chain that leads to it. A call that leaves the argument out adds the default
// value. Only when nothing supplies a value is the parameter taken as data.
Values Follower::State::argument(const Function& fn, std::size_t p) {
  Values v;
  bool called = false;
  for (const auto& site : call_sites(fn)) {
    if (p >= site.arguments.size()) {
      if (const Span d = default_of(fn, p); !d.empty()) {
        v.add(evaluate(d, {fn.class_name, -1}));
        called = true;
      }
      continue;
    }
    called = true;
    const std::string caller_class = site.caller != nullptr ? site.caller->class_name : "";
    for (const auto& k : concretes_of(caller_class)) {
      if (site.caller == nullptr) {
        v.add(evaluate(site.arguments[p], {k, -1}));
        continue;
      }
      for (const auto& context : contexts_of(site.caller, k, 1)) v.add(evaluate(site.arguments[p], context));
    }
  }
  if (!called) return from_data(fn.parameters[p].name + ", from callers outside the client");
  return v;
}

// ---- calls ------------------------------------------------------------------

bool Follower::State::takes(const Function& fn, std::size_t n) const {
  if (n > fn.parameters.size()) return false;
  // Defaults often stand on the declaration and not on the definition, so the smallest count among
  // the same class's functions of equal length is used. Declared f(int a, int b = 2) and defined
  // f(int a, int b), one argument is accepted.
  std::size_t required = fn.required_arguments();
  for (const Function* other : ix.functions_named(fn.name)) {
    if (other->class_name == fn.class_name && other->parameters.size() == fn.parameters.size()) {
      required = std::min(required, other->required_arguments());
    }
  }
  return n >= required;
}

// Searches declaration and definition alike, for the same reason as takes(). An empty span means
// there is no default, and callers test for that.
Span Follower::State::default_of(const Function& fn, std::size_t p) const {
  for (const Function* other : ix.functions_named(fn.name)) {
    if (other->class_name == fn.class_name && other->parameters.size() == fn.parameters.size() &&
        !other->parameters[p].default_value.empty()) {
      return other->parameters[p].default_value;
    }
  }
  return {};
}

// Matches calls by name, then drops those that cannot reach fn by object, qualifier or argument
// count. Results are kept under fn's address, so the index's functions must stay in place while
// the follower lives.
const std::vector<CallSite>& Follower::State::call_sites(const Function& fn) {
  if (const auto it = sites.find(&fn); it != sites.end()) return it->second;
  std::vector<std::pair<int, std::size_t>> candidates;
  const auto [first, last] = calls.equal_range(fn.name);
  for (auto it = first; it != last; ++it) candidates.push_back(it->second);
  // make_shared and make_unique hide the class in their template argument, so a search for the
  // constructor's name followed by a parenthesis would miss them.
  if (fn.is_constructor()) {
    for (const char* maker : {"make_shared", "make_unique"}) {
      const auto [mf, ml] = calls.equal_range(maker);
      for (auto it = mf; it != ml; ++it) candidates.push_back(it->second);
    }
  }
  std::vector<CallSite> found;
  for (const auto& [f, k] : candidates) {
    std::size_t open = k + 1;
    if (is(f, k + 1, "<")) {
      // make_shared<Name>(...)
      const std::size_t after = skip_angles(f, k + 1, file(f).tokens.size());
      // after is the token past the closing ">", so after - 2 is the last word inside:
      // make_shared<ui::Name>( matches Name.
      if (tok(f, k).text == fn.name || !is(f, after - 2, fn.name.c_str()) || !is(f, after, "(")) continue;
      open = after;
    } else if (tok(f, k).text != fn.name || (is(f, k + 1, "{") && !fn.is_constructor())) {
      continue;
    }
    if (ix.is_function_name_token(f, k) || is(f, k - 1, "~")) continue;
    const Function* caller = ix.function_at(f, k);
    const bool through_object = is(f, k - 1, ".") || is(f, k - 1, "->");
    const bool qualified = is(f, k - 1, "::");
    // X::f() with X a known class must be related to fn's class; a namespace before "::" is not in
    // classes and passes.
    if (qualified && ident(f, k - 2) && ix.classes.count(tok(f, k - 2).text) && !fn.class_name.empty() &&
        !related(tok(f, k - 2).text, fn.class_name)) {
      continue;
    }
    if (!fn.class_name.empty() && !fn.is_constructor() && !through_object && !qualified) {
      // A call without an object is a call on this object.
      if (caller == nullptr || caller->class_name.empty() || !related(caller->class_name, fn.class_name))
        continue;
    }
    if (fn.class_name.empty() && through_object) continue;
    // Outside any function only constructions are kept, such as that of an object at namespace
    // scope; they have no caller, which argument() and contexts_of() handle apart.
    if (caller == nullptr && !fn.is_constructor()) continue;
    auto arguments = split({f, open + 1, partner(f, open)});
    if (!takes(fn, arguments.size())) continue;
    found.push_back({f, k, std::move(arguments), caller});
  }
  return sites.emplace(&fn, std::move(found)).first->second;
}

// Gives one call, made in one caller context, a number that a Context can carry. The same call in
// the same context gets the same number, so memo keys built on contexts still match. Beyond
// kCallDepth it returns -1, unbound, and the parameter then falls back to all calls together.
int Follower::State::bind(const Function* callee, int f, std::size_t at, std::vector<Span> arguments,
                          const Context& caller) {
  const int depth = caller.binding >= 0 ? bindings[static_cast<std::size_t>(caller.binding)].depth + 1 : 1;
  if (depth > kCallDepth) return -1;
  const auto key = std::make_tuple(callee, f, at, caller);
  if (const auto it = binding_ids.find(key); it != binding_ids.end()) return it->second;
  // The number is the entry's index, so entries must not be removed or reordered once given out.
  bindings.push_back({callee, std::move(arguments), caller, depth});
  const int id = static_cast<int>(bindings.size()) - 1;
  binding_ids.emplace(key, id);
  return id;
}

// Lists the ways fn can be reached on an object of this class, one context per call site and chain
// above it. Starting at depth 1 with a limit of 3, it binds fn's call and its caller's call; the
// next level up is left unbound.
std::vector<Context> Follower::State::contexts_of(const Function* fn, const std::string& concrete,
                                                  int depth) {
  const bool named = std::any_of(fn->parameters.begin(), fn->parameters.end(),
                                 [](const Parameter& p) { return !p.name.empty(); });
  if (depth >= kCallDepth || !named) return {{concrete, -1}};
  // Depth is part of the key because a search that starts higher up the chain has fewer levels
  // left and gives shorter chains.
  const auto key = std::make_tuple(fn, concrete, depth);
  if (const auto it = chains.find(key); it != chains.end()) return it->second;
  chains[key] = {{concrete, -1}};  // while this is worked out, a cycle reads it unbound
  std::vector<Context> out;
  for (const auto& site : call_sites(*fn)) {
    if (site.caller == nullptr) {
      out.push_back({concrete, bind(fn, site.file, site.at, site.arguments, {})});
      continue;
    }
    // A call on this object runs the caller for the same object.
    const bool on_this = !is(site.file, site.at - 1, ".") && !is(site.file, site.at - 1, "->");
    std::vector<std::string> objects = concretes_of(site.caller->class_name);
    // For a Boss object, an unqualified call inside a base class's method has that method run for
    // Boss alone, not for every other class derived from the base.
    if (on_this && !concrete.empty() && related(concrete, site.caller->class_name)) objects = {concrete};
    for (const auto& object : objects) {
      for (const auto& parent : contexts_of(site.caller, object, depth + 1)) {
        out.push_back({concrete, bind(fn, site.file, site.at, site.arguments, parent)});
      }
    }
    if (out.size() > kMostChains) break;
  }
  // With too many chains the partial list is thrown away, as keeping it would lose callers. One
  // unbound context takes the arguments of all calls at once: less exact, but with no call left
  // out.
  if (out.empty() || out.size() > kMostChains) out = {{concrete, -1}};
  chains[key] = out;
  return out;
}

}  // namespace game_client::soundcheck
