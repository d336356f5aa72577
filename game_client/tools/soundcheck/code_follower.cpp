// The follower's expressions: what a literal, a concatenation, a
// conditional, a call, a member access or a table gives. Names (locals,
// parameters, members, constants) are read in code_follower_names.cpp.
#include "game_client/tools/soundcheck/code_follower.hpp"

#include <algorithm>

#include "game_client/tools/soundcheck/code_follower_state.hpp"

namespace game_client::soundcheck {

namespace {

// A concatenation of tables never makes more names than this (the client's
// largest is a few dozen); more means the follower lost its way.
constexpr std::size_t kMostNames = 4096;
// A random draw wider than this is any number.
constexpr long kWidestRange = 1000;

// Calls that hand their argument on unchanged, or build one value of
// their arguments.
const std::set<std::string> kPassThrough = {"move", "forward", "string",        "string_view", "as_const",
                                            "ref",  "cref",    "make_optional", "optional",    "make_pair",
                                            "pair", "tuple",   "make_tuple",    "basic_string"};
// Methods that give back (an element of) the value they are called on.
const std::set<std::string> kSameValue = {"c_str", "data",  "value",  "front", "back",  "at",
                                          "get",   "first", "second", "find",  "begin", "end"};
// Methods whose result is no text.
const std::set<std::string> kNoText = {"size",    "length",     "empty",       "count",     "contains",
                                       "compare", "is_playing", "starts_with", "ends_with", "is_string",
                                       "is_null", "is_object",  "is_number",   "is_array"};
// The sound layer's calls return a voice, never a name.
const std::set<std::string> kSoundCalls = {"play", "play3d", "load_sound", "load_sound_from_memory"};

// Reads a plain decimal literal: separators are dropped and a suffix ends the scan, so 1'000UL
// gives 1000. Forms such as 0x10 or 1.5 contain other characters and give nothing, as does a value
// too large for a long, where stol throws.
std::optional<long> integer(const std::string& literal) {
  std::string digits;
  for (char c : literal) {
    if (c == '\'') continue;
    if (c == 'u' || c == 'U' || c == 'l' || c == 'L' || c == 'z' || c == 'Z') break;
    digits += c;
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  try {
    return std::stol(digits);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Patterns are kept in sets, so two spellings of one name must become equal here: "zmb_" + "step"
// and "zmb_step" both end as one text part. Empty texts vanish.
NamePattern normalised(NamePattern p) {
  NamePattern out;
  for (auto& part : p) {
    if (part.kind == NamePart::Kind::text && part.text.empty()) continue;
    // Numbers are the exception and stay apart, since two numbers side by side are two independent
    // choices and merging them would lose combinations.
    if (!out.empty() && part.kind == out.back().kind && part.kind != NamePart::Kind::number) {
      if (part.kind == NamePart::Kind::text) out.back().text += part.text;
      continue;  // two data parts read as one
    }
    out.push_back(std::move(part));
  }
  return out;
}

Values one_name(NamePart part) {
  Values v;
  v.names.insert(normalised({std::move(part)}));
  return v;
}

// The origin is kept for the report: describe prints it between angle brackets where the unknown
// text stands.
Values from_data(const std::string& origin) { return one_name({NamePart::Kind::data, origin, {}}); }

Values any_number() {
  Values v;
  v.unknown_number = true;
  return v;
}

// Writes a pattern for people, with numbers in braces: the text "step" followed by 1, 2, 3 and 4
// prints as step{1..4}. A number without known values prints as <n>.
std::string describe(const NamePattern& pattern) {
  std::string out;
  for (const auto& part : pattern) {
    if (part.kind == NamePart::Kind::text) {
      out += part.text;
    } else if (part.kind == NamePart::Kind::data) {
      out += "<" + part.text + ">";
    } else if (part.values.empty()) {
      out += "<n>";
    } else if (part.values.size() == 1) {
      out += std::to_string(*part.values.begin());
    } else {
      const long low = *part.values.begin(), high = *part.values.rbegin();
      // The values are distinct and sorted, so there is no gap exactly when their count equals
      // high - low + 1. For 1, 2, 3 that is 3 = 3 and gives {1..3}; for 1, 3 it is 2 against 3 and
      // gives the list {1,3}.
      if (static_cast<long>(part.values.size()) == high - low + 1) {
        out += "{" + std::to_string(low) + ".." + std::to_string(high) + "}";
      } else {
        std::string list;
        for (long v : part.values) list += (list.empty() ? "" : ",") + std::to_string(v);
        out += "{" + list + "}";
      }
    }
  }
  return out;
}

// A union: nothing already found is dropped, and one unknown number makes the whole sum unknown.
// Reports of unfollowed code travel along, so they reach the caller however deep they arose.
void Values::add(const Values& other) {
  names.insert(other.names.begin(), other.names.end());
  entries.insert(other.entries.begin(), other.entries.end());
  numbers.insert(other.numbers.begin(), other.numbers.end());
  unknown_number = unknown_number || other.unknown_number;
  unfollowed.insert(other.unfollowed.begin(), other.unfollowed.end());
}

// ---- tokens ---------------------------------------------------------------

Follower::State::State(const SourceIndex& index) : ix(index) {
  for (std::size_t f = 0; f < ix.files.size(); ++f) {
    const auto& source = ix.files[f];
    for (std::size_t k = 0; k + 1 < source.tokens.size(); ++k) {
      // A "<" after a name may open template arguments or be a comparison, so these are candidates
      // for calls and not proven ones.
      if (source.is_identifier(k) &&
          (source.is(k + 1, "(") || source.is(k + 1, "{") || source.is(k + 1, "<"))) {
        calls.emplace(source.tokens[k].text, std::make_pair(static_cast<int>(f), k));
      }
      if (k > 0 && source.is_identifier(k) && (source.is(k - 1, ".") || source.is(k - 1, "->"))) {
        field_uses.emplace(source.tokens[k].text, std::make_pair(static_cast<int>(f), k));
      }
    }
  }
}

std::string Follower::State::where(int f, std::size_t at) const {
  const auto& path = file(f).path;
  const auto slash = path.rfind("/game_client/");
  return (slash == std::string::npos ? path : path.substr(slash + 1)) + ":" + std::to_string(tok(f, at).line);
}

// The length is tested before a token is added, so the result can run past 60 characters by the
// last token. Tokens are joined without spaces.
std::string Follower::State::text(const Span& s) const {
  std::string out;
  for (std::size_t i = s.begin; i < s.end && out.size() < 60; ++i) {
    const auto& t = tok(s.file, i);
    out += t.kind == Token::Kind::string ? "\"" + t.text + "\"" : t.text;
  }
  return out;
}

Values Follower::State::unfollowed(const Span& s, const std::string& what) const {
  Values v;
  v.unfollowed.insert(what + " " + text(s) + " (" + where(s.file, s.begin) + ")");
  return v;
}

// Cuts at commas outside brackets: "a, f(b, c)" gives two spans. The loop runs one step past the
// last token so that the final piece is closed like the others; empty pieces are dropped, so a
// trailing comma adds none.
std::vector<Span> Follower::State::split(const Span& s) const {
  std::vector<Span> out;
  std::size_t start = s.begin;
  for (std::size_t i = s.begin; i <= s.end; ++i) {
    if (i < s.end && opener(s.file, i)) {
      i = partner(s.file, i);
      continue;
    }
    if (i < s.end && !is(s.file, i, ",")) continue;
    if (i > start) out.push_back({s.file, start, i});
    start = i + 1;
  }
  return out;
}

// Finds where a value starting here stops: at a comma or semicolon, or at the bracket that closes
// around it. Inner brackets are jumped over, so the comma in f(a, b) does not end the value.
std::size_t Follower::State::value_end(int f, std::size_t at, std::size_t limit) const {
  for (std::size_t i = at; i < limit; ++i) {
    if (opener(f, i)) {
      i = partner(f, i);
      continue;
    }
    if (is(f, i, ";") || is(f, i, ",") || closer(f, i)) return i;
  }
  return limit;
}

// Walks backwards and jumps over groups that are already closed, so in "f(a, g(b), x" the search
// from x finds the bracket of f and not that of g.
std::optional<std::size_t> Follower::State::enclosing(int f, std::size_t at, std::size_t floor) const {
  for (std::size_t i = at; i-- > floor;) {
    if (closer(f, i)) {
      i = partner(f, i);
      continue;
    }
    if (opener(f, i)) return i;
  }
  return std::nullopt;
}

// Gives the place after the matching ">", or end when there is none or a semicolon comes first.
// Callers look at the token found there to tell template arguments from a less-than sign.
std::size_t Follower::State::skip_angles(int f, std::size_t at, std::size_t end) const {
  int depth = 0;
  for (std::size_t i = at; i < end; ++i) {
    if (opener(f, i)) {
      i = partner(f, i);
      continue;
    }
    if (is(f, i, "<")) ++depth;
    if (is(f, i, ">") && --depth == 0) return i + 1;
    if (is(f, i, ";")) return end;
  }
  return end;
}

// Scanned once per function and then kept. The scan goes on inside a lambda it has found, so
// nested lambdas are listed as well.
const std::vector<Lambda>& Follower::State::lambdas_of(const Function* fn) {
  auto it = lambdas.find(fn);
  if (it != lambdas.end()) return it->second;
  std::vector<Lambda> found;
  const int f = fn->body.file;
  for (std::size_t i = fn->body.begin; i < fn->body.end; ++i) {
    if (!is(f, i, "[") || is(f, i + 1, "[") || is(f, i - 1, "[")) continue;
    // A lambda stands where a value does; "x[" and "f()[" index.
    const auto& before = tok(f, i - 1);
    const bool value_place = before.kind == Token::Kind::punctuation
                                 ? !(before.text == ")" || before.text == "]")
                                 : before.text == "return";
    if (!value_place) continue;
    Lambda lambda;
    lambda.intro = i;
    std::size_t k = partner(f, i) + 1;
    if (is(f, k, "(")) {
      lambda.parameters = parse_parameters(file(f), f, k + 1, partner(f, k));
      k = partner(f, k) + 1;
    }
    while (k < fn->body.end && !is(f, k, "{") && !is(f, k, ";") && !is(f, k, ",") && !closer(f, k)) ++k;
    if (!is(f, k, "{")) continue;
    lambda.body = {f, k + 1, partner(f, k)};
    // Remembering the variable a lambda is assigned to is what lets call() follow a later call
    // through that name.
    if (is(f, i - 1, "=") && ident(f, i - 2)) lambda.bound_to = tok(f, i - 2).text;
    found.push_back(std::move(lambda));
  }
  return lambdas.emplace(fn, std::move(found)).first->second;
}

// Collects the expressions after return, without those that belong to a lambda further inside. A
// bare return adds nothing.
std::vector<Span> Follower::State::returns(const Function* fn, const Span& body) {
  std::vector<Span> out;
  const int f = body.file;
  for (std::size_t i = body.begin; i < body.end; ++i) {
    if (!ident(f, i) || !is(f, i, "return")) continue;
    bool nested = false;
    if (fn != nullptr) {
      for (const auto& l : lambdas_of(fn)) {
        // The strict comparison matters when the body asked for is itself a lambda's: that lambda
        // begins exactly at body.begin, so it does not hide its own returns.
        if (l.body.begin > body.begin && l.body.begin <= i && i < l.body.end) nested = true;
      }
    }
    if (nested) continue;
    const std::size_t end = value_end(f, i + 1, body.end);
    if (end > i + 1) out.push_back({f, i + 1, end});
  }
  return out;
}

bool Follower::State::related(const std::string& a, const std::string& b) const {
  const auto& up_a = ix.ancestry(a);
  const auto& up_b = ix.ancestry(b);
  return std::find(up_a.begin(), up_a.end(), b) != up_a.end() ||
         std::find(up_b.begin(), up_b.end(), a) != up_b.end();
}

std::vector<std::string> Follower::State::concretes_of(const std::string& class_name) const {
  // One empty name stands for "no object", so callers that loop over the classes still run once
  // for a free function.
  if (class_name.empty()) return {""};
  return ix.descendants(class_name);
}

// ---- expressions ----------------------------------------------------------

const Values& Follower::State::evaluate(Span s, const Context& c) {
  static const Values kNothing;
  // Outer brackets go only when the first one closes at the very end: "(a)" becomes "a", but "(a)
  // + (b)" stays. This also lets "(a)" and "a" share one stored result.
  while (s.end > s.begin + 1 && is(s.file, s.begin, "(") && partner(s.file, s.begin) == s.end - 1) {
    ++s.begin;
    --s.end;
  }
  if (s.empty()) return kNothing;
  // The context is part of the key because the same tokens can mean different names for another
  // concrete class or other arguments.
  const Key key{s.file, s.begin, s.end, c};
  if (const auto it = memo.find(key); it != memo.end()) return it->second;
  // Finding the key already active means the evaluation has come back to itself. Cutting there
  // ends the recursion, and the count of cuts tells evaluate_arguments that its result may be
  // incomplete.
  if (!active.insert(key).second) {
    // A value that depends on itself: what the reading before found.
    ++cuts;
    const auto before = previous.find(key);
    return before != previous.end() ? before->second : kNothing;
  }
  Values v = expression(s, c);
  active.erase(key);
  return memo[key] = std::move(v);
}

// Looks for the loosest operators outside brackets and takes them in order: assignment,
// conditional, comparison or logic, then "+". What has none of these goes to operand().
Values Follower::State::expression(const Span& s, const Context& c) {
  const int f = s.file;
  std::vector<std::size_t> plus;
  std::optional<std::size_t> question, assignment;
  bool logic = false;
  for (std::size_t i = s.begin; i < s.end; ++i) {
    if (opener(f, i)) {
      i = partner(f, i);
      continue;
    }
    const auto& t = tok(f, i);
    if (t.kind != Token::Kind::punctuation) continue;
    if (t.text == "?" && !question) question = i;
    // An "=" counts only before the first "?", so "x = a ? b : c" is read as the value of the
    // whole conditional, and one inside a branch is left to that branch.
    if (t.text == "=" && !assignment && !question) assignment = i;
    if (t.text == "==" || t.text == "!=" || t.text == "&&" || t.text == "||" || t.text == "<=" ||
        t.text == ">=") {
      logic = true;
    }
    if (t.text == "+" && i > s.begin) {
      const auto& before = tok(f, i - 1);
      // A "+" joins two values only when one stands before it, which means a non-punctuation token
      // or a closing bracket. Otherwise it is a sign and operand() skips it.
      if (before.kind != Token::Kind::punctuation || closer(f, i - 1)) plus.push_back(i);
    }
  }
  if (assignment) return evaluate({f, *assignment + 1, s.end}, c);
  if (question) {
    // The ":" that closes this "?", past any nested ones.
    int depth = 0;
    for (std::size_t i = *question + 1; i < s.end; ++i) {
      if (opener(f, i)) {
        i = partner(f, i);
        continue;
      }
      if (is(f, i, "?")) ++depth;
      // In "a ? b ? c : d : e" the inner "?" raises the depth to 1, the first ":" brings it back
      // to 0 and the second one splits. The condition itself is not evaluated: both branches are
      // possible, so their values are added together.
      if (is(f, i, ":") && depth-- == 0) {
        Values v = evaluate({f, *question + 1, i}, c);
        v.add(evaluate({f, i + 1, s.end}, c));
        return v;
      }
    }
    return unfollowed(s, "an unclosed conditional");
  }
  if (logic) return {};
  if (plus.empty()) return operand(s, c);
  std::vector<Span> parts;
  std::size_t start = s.begin;
  for (std::size_t at : plus) {
    parts.push_back({f, start, at});
    start = at + 1;
  }
  parts.push_back({f, start, s.end});
  std::vector<Values> values;
  bool any_text = false;
  Values out;
  for (const auto& part : parts) {
    values.push_back(evaluate(part, c));
    any_text = any_text || !values.back().names.empty();
    // Problems are gathered from every part, so they are still reported when the parts turn out to
    // be arithmetic or the names grow too many.
    out.unfollowed.insert(values.back().unfollowed.begin(), values.back().unfollowed.end());
  }
  if (!any_text) {
    // Arithmetic, or texts that are all followed to none.
    Values v = any_number();
    v.unfollowed = std::move(out.unfollowed);
    return v;
  }
  // The product starts from one empty name, not from an empty set, which would leave nothing to
  // extend. Two names joined with three others then give up to six.
  std::set<NamePattern> names = {{}};
  for (const auto& value : values) {
    // A part with no text makes no name (an empty table): the product is empty.
    std::set<NamePattern> joined;
    for (const auto& a : names) {
      for (const auto& b : value.names) {
        NamePattern both = a;
        both.insert(both.end(), b.begin(), b.end());
        joined.insert(normalised(std::move(both)));
      }
    }
    // Checked after each part, so a runaway product stops early. The result then carries the
    // report but no names, because out.names is filled only at the end.
    if (joined.size() > kMostNames) {
      out.add(unfollowed(s, "too many names from"));
      return out;
    }
    names = std::move(joined);
  }
  out.names = std::move(names);
  return out;
}

// Decides by the first token what the value is, then hands whatever follows to postfix(). The
// caller has already dealt with top-level "+", comparisons and conditionals.
Values Follower::State::operand(const Span& s, const Context& c) {
  const int f = s.file;
  const std::size_t b = s.begin;
  const auto& t = tok(f, b);
  if (t.kind == Token::Kind::string) {
    std::size_t i = b + 1;
    if (ident(f, i) && (tok(f, i).text == "s" || tok(f, i).text == "sv")) ++i;  // "x"s
    return postfix(one_name({NamePart::Kind::text, t.text, {}}), s, i, c);
  }
  if (t.kind == Token::Kind::character) return {};
  if (t.kind == Token::Kind::number) {
    const auto n = integer(t.text);
    // More tokens after the number mean arithmetic such as "2 * n", which is not computed.
    if (!n || s.end > b + 1) return any_number();
    Values v;
    v.numbers.insert(*n);
    return v;
  }
  if (t.kind == Token::Kind::punctuation) {
    // A dereference, an address, a leading "::" or a plus sign leaves the text as it is, so the
    // rest is read in its place.
    if (t.text == "*" || t.text == "&" || t.text == "::" || t.text == "+")
      return evaluate({f, b + 1, s.end}, c);
    if (t.text == "!" || t.text == "-" || t.text == "~" || t.text == "++" || t.text == "--")
      return any_number();
    if (t.text == "[") return {};  // a lambda
    // Brackets around the whole span were already removed by evaluate(), so something follows
    // here, as in "(a + b).c_str()".
    if (t.text == "(") return postfix(evaluate({f, b + 1, partner(f, b)}, c), s, partner(f, b) + 1, c);
    if (t.text == "{") return postfix(entry({f, b + 1, partner(f, b)}, c), s, partner(f, b) + 1, c);
    return unfollowed(s, "an expression the follower does not read:");
  }
  const std::string& word = t.text;
  if (word == "true" || word == "false" || word == "nullptr") return {};
  if (word == "std" && is(f, b + 1, "::") && is(f, b + 2, "nullopt")) return {};
  if (word == "new" || word == "sizeof" || word == "alignof") return any_number();
  if (word == "this") {
    if (is(f, b + 1, "->") && ident(f, b + 2)) {
      return postfix(resolve(tok(f, b + 2).text, "", f, b + 2, c, true), s, b + 3, c);
    }
    return {};
  }
  if ((word == "static_cast" || word == "const_cast" || word == "reinterpret_cast" ||
       word == "dynamic_cast") &&
      is(f, b + 1, "<")) {
    const std::size_t open = skip_angles(f, b + 1, s.end);
    if (!is(f, open, "(")) return unfollowed(s, "a cast the follower does not read:");
    return postfix(evaluate({f, open + 1, partner(f, open)}, c), s, partner(f, open) + 1, c);
  }
  // A qualified name, with template arguments where a call or "::" follows.
  std::string qualifier, name = word;
  std::size_t i = b + 1;
  // Only the last two names of a chain survive: a::b::c ends with the qualifier b and the name c.
  // A "<" that is not followed by "::", "(" or "{" after its close is taken as an operator and
  // ends the chain.
  while (i < s.end) {
    if (is(f, i, "<")) {
      const std::size_t after = skip_angles(f, i, s.end);
      if (after < s.end && (is(f, after, "::") || is(f, after, "(") || is(f, after, "{"))) {
        i = after;
        continue;
      }
    }
    if (is(f, i, "::") && ident(f, i + 1)) {
      qualifier = name;
      name = tok(f, i + 1).text;
      i += 2;
      continue;
    }
    break;
  }
  if (is(f, i, "(")) {
    const Span args{f, i + 1, partner(f, i)};
    return postfix(call(name, qualifier, args, Receiver::none, f, b, c), s, partner(f, i) + 1, c);
  }
  if (is(f, i, "{")) return postfix(entry({f, i + 1, partner(f, i)}, c), s, partner(f, i) + 1, c);
  return postfix(resolve(name, qualifier, f, b, c, false), s, i, c);
}

Values Follower::State::elements(const Span& s, const Context& c) {
  Values v;
  for (const auto& element : split(s)) v.add(evaluate(element, c));
  return v;
}

// Distinguishes two failures: no value means this is no table and the caller keeps what it has; an
// empty one means a table without that key. For {{"hit", "a"}, {"die", "b"}} the key "die" gives
// "b".
std::optional<Values> Follower::State::keyed(const Values& value, const std::string& key) {
  if (value.entries.empty()) return std::nullopt;
  Values out;
  for (const auto& e : value.entries) {
    const int f = e.entries.file;
    for (const auto& element : split(e.entries)) {
      if (!is(f, element.begin, "{") || partner(f, element.begin) != element.end - 1) continue;
      const auto pair = split({f, element.begin + 1, element.end - 1});
      if (pair.size() == 2 && pair[0].end == pair[0].begin + 1 &&
          tok(f, pair[0].begin).kind == Token::Kind::string && tok(f, pair[0].begin).text == key) {
        // The value is read in the context the table was written in, which may differ from that of
        // the code looking it up.
        out.add(evaluate(pair[1], {e.concrete, e.binding}));
      }
    }
  }
  return out;
}

// Keeps the names of all elements and also the braces themselves, so that a later index or field
// access can still narrow the choice to one element.
Values Follower::State::entry(const Span& s, const Context& c) {
  Values v = elements(s, c);
  v.entries.insert({s, c.concrete, c.binding});
  return v;
}

std::optional<Values> Follower::State::entry_field(const Values& value, const std::string& name) {
  std::optional<Values> out;
  for (const auto& e : value.entries) {
    const auto elements_of = split(e.entries);
    // The structs with a field of that name, and its place among their fields.
    std::set<std::string> owners;
    // The entry's own type is not known here, so each struct with a field of this name is tried
    // and the results are added together.
    for (const Variable* var : ix.variables_named(name)) {
      if (!var->class_name.empty()) owners.insert(var->class_name);
    }
    for (const auto& owner : owners) {
      const auto& fields = ix.fields_of(owner);
      const auto it =
          std::find_if(fields.begin(), fields.end(), [&](const Variable* v) { return v->name == name; });
      // A struct with fewer fields than the entry has elements cannot be its type. The place then
      // picks the element: for fields name, count and the entry {"x", 3}, count is at place 1 and
      // gives 3.
      if (it == fields.end() || elements_of.size() > fields.size()) continue;
      const auto place = static_cast<std::size_t>(it - fields.begin());
      // Set before the element is looked up, so a field the braces leave out gives an empty value
      // and not "no such field".
      if (!out) out = Values{};
      if (place < elements_of.size()) out->add(evaluate(elements_of[place], {e.concrete, e.binding}));
    }
  }
  return out;
}

// Applies the suffixes from left to right, each to the result of the one before, until the span
// ends or a token is no suffix.
Values Follower::State::postfix(Values current, const Span& s, std::size_t i, const Context& c) {
  const int f = s.file;
  while (i < s.end) {
    if (is(f, i, "[")) {
      // x["key"] of a table of {"key", value} pairs: that value; else an
      // element of the same table.
      const Span key{f, i + 1, partner(f, i)};
      if (key.end == key.begin + 1 && tok(f, key.begin).kind == Token::Kind::string) {
        if (auto picked = keyed(current, tok(f, key.begin).text)) current = std::move(*picked);
      }
      i = partner(f, i) + 1;
      continue;
    }
    if ((is(f, i, ".") || is(f, i, "->")) && ident(f, i + 1)) {
      const std::string member = tok(f, i + 1).text;
      std::size_t after = i + 2;
      if (is(f, after, "<")) {
        // Template arguments are skipped only if a call follows; otherwise the "<" is a comparison
        // and stays for the check after the loop.
        const std::size_t past = skip_angles(f, after, s.end);
        if (is(f, past, "(")) after = past;  // x.get<std::string>()
      }
      if (is(f, after, "(")) {
        const Span args{f, after + 1, partner(f, after)};
        const auto arguments = split(args);
        const bool by_key = !arguments.empty() && arguments[0].end == arguments[0].begin + 1 &&
                            tok(f, arguments[0].begin).kind == Token::Kind::string;
        if (by_key && (member == "value" || member == "at" || member == "find")) {
          // json.value("key", default), json.at("key"): the pair's value.
          if (auto picked = keyed(current, tok(f, arguments[0].begin).text)) current = std::move(*picked);
          // Whether the key is present at run time is unknown, so the default is added beside the
          // value found.
          if (member == "value" && arguments.size() == 2) current.add(evaluate(arguments[1], c));
        } else if (kSameValue.count(member)) {
        } else if (member == "value_or") {
          current.add(evaluate(args, c));
        } else if (kNoText.count(member)) {
          current = any_number();
        } else if (member == "substr") {
          // The cut is not computed. The result becomes data that names its source, since keeping
          // the full text would claim a name that may not occur.
          current = from_data("part of " + text({f, s.begin, after}));
        } else {
          current = call(member, "", args, Receiver::object, f, i, c);
        }
        i = partner(f, after) + 1;
        continue;
      }
      // A field: of a table's entries, the element in the field's place; of
      // an object, the member of its class.
      if (auto picked = entry_field(current, member)) {
        current = std::move(*picked);
      } else if (current.names.empty()) {
        // Falls back to the class member only while no text is known; names already found are kept
        // through the field access.
        current = field(member, f, i + 1);
      }
      i = after;
      continue;
    }
    break;
  }
  if (i < s.end) return any_number();  // arithmetic after the value
  return current;
}

Values Follower::State::call(const std::string& name, const std::string& qualifier, const Span& args,
                             Receiver receiver, int f, std::size_t at, const Context& c) {
  const auto arguments = split(args);
  // These names are tested before any function of the sources is looked up, so a function in the
  // code with the same name is not followed.
  if (kPassThrough.count(name)) return elements(args, c);
  if (name == "to_string" && arguments.size() == 1) {
    const Values n = evaluate(arguments[0], c);
    NamePart part{NamePart::Kind::number, "", {}};
    // Values are listed only when the argument is fully known. If it came from data or unknown
    // arithmetic, the part stays empty and prints as <n>.
    if (!n.unknown_number && n.names.empty()) part.values = n.numbers;
    return one_name(std::move(part));
  }
  if ((name == "randint" || name == "max" || name == "min") && arguments.size() == 2) {
    const Values a = evaluate(arguments[0], c), z = evaluate(arguments[1], c);
    if (a.unknown_number || z.unknown_number || a.numbers.empty() || z.numbers.empty()) return any_number();
    Values v;
    if (name == "randint") {
      // Takes the widest span the bounds allow: with a lower bound of 1 or 2 and an upper bound of
      // 4 or 6, the draw is 1 to 6.
      const long low = *a.numbers.begin(), high = *z.numbers.rbegin();
      if (high - low > kWidestRange) return any_number();
      for (long n = low; n <= high; ++n) v.numbers.insert(n);
    } else {
      // Each pair of possible values is compared, so max of {1, 5} and {3} gives {3, 5}.
      for (long x : a.numbers) {
        for (long y : z.numbers) v.numbers.insert(name == "max" ? std::max(x, y) : std::min(x, y));
      }
    }
    return v;
  }
  if (kSoundCalls.count(name)) return {};
  const Function* here = ix.function_at(f, at);
  if (receiver == Receiver::none && qualifier.empty() && here != nullptr) {
    for (const auto& lambda : lambdas_of(here)) {
      // A lambda introduced after the call cannot be the one meant. The first match wins, and its
      // returns are read in the caller's own context.
      if (lambda.bound_to != name || lambda.intro > at) continue;
      Values v;
      for (const auto& r : returns(here, lambda.body)) v.add(evaluate(r, c));
      return v;
    }
  }
  std::vector<const Function*> defined;
  for (const Function* fn : ix.functions_named(name)) {
    if (!fn->body.empty() && takes(*fn, arguments.size())) defined.push_back(fn);
  }
  std::vector<const Function*> chosen;
  if (!qualifier.empty() && ix.classes.count(qualifier)) {
    for (const Function* fn : defined) {
      if (!fn->class_name.empty() && related(fn->class_name, qualifier)) chosen.push_back(fn);
    }
  } else if (receiver == Receiver::none) {
    // The override nearest the object's class, else a free function.
    const std::string own = !c.concrete.empty() ? c.concrete : here != nullptr ? here->class_name : "";
    // Stops at the first class with a matching method, so an override hides the one it replaces.
    // The object's concrete class comes before the class the code is written in.
    for (const auto& k : ix.ancestry(own)) {
      for (const Function* fn : defined) {
        if (fn->class_name == k) chosen.push_back(fn);
      }
      if (!chosen.empty()) break;
    }
    if (chosen.empty()) {
      for (const Function* fn : defined) {
        if (fn->class_name.empty()) chosen.push_back(fn);
      }
    }
  } else {
    // The class of the object is not worked out, so every method with this name and a fitting
    // argument count is a candidate. That can give more names than really occur.
    for (const Function* fn : defined) {
      if (!fn->class_name.empty()) chosen.push_back(fn);
    }
  }
  // With no body to follow, the result is treated as data and shows up in the report under the
  // function's name.
  if (chosen.empty()) return from_data(name + "()");
  Values v;
  for (const Function* fn : chosen) {
    // The callee's parameters take this call's arguments.
    std::vector<std::string> objects;
    if (receiver == Receiver::object) {
      // The method may call others that subclasses override, so its returns are read once for each
      // concrete class it can run on.
      objects = concretes_of(fn->class_name);
    } else {
      // Without an object expression the call stays on the current object, except that a
      // class-qualified method runs as its own class.
      objects = {qualifier.empty() || fn->class_name.empty() ? c.concrete : fn->class_name};
    }
    for (const auto& object : objects) {
      const Context inside{object, bind(fn, f, at, arguments, c)};
      for (const auto& r : returns(fn, fn->body)) v.add(evaluate(r, inside));
    }
  }
  return v;
}

Follower::Follower(const SourceIndex& index) : state_(std::make_unique<State>(index)) {}
// Defined here and not in the header because unique_ptr needs the complete State type to delete
// it.
Follower::~Follower() = default;

// Reads the spans again and again until the results stop changing. A value that depends on itself
// gets nothing at the cut in the first reading, and in later ones what the reading before found,
// so loops fill in step by step.
std::vector<Values> Follower::evaluate_arguments(const std::vector<Span>& spans) {
  State& s = *state_;
  for (int reading = 1;; ++reading) {
    s.cuts = 0;
    std::vector<Values> out;
    for (const auto& span : spans) {
      const Function* fn = s.ix.function_at(span.file, span.begin);
      Values v;
      for (const auto& object : s.concretes_of(fn != nullptr ? fn->class_name : "")) {
        if (fn == nullptr) {
          // Code outside a function has no parameters to bind, so the binding is -1.
          v.add(s.evaluate(span, {object, -1}));
          continue;
        }
        for (const auto& context : s.contexts_of(fn, object, 0)) v.add(s.evaluate(span, context));
      }
      out.push_back(std::move(v));
    }
    // Without a cut nothing was left open and one reading is enough. With cuts, the stored results
    // must equal those of the previous reading.
    const bool settled = s.cuts == 0 || (s.memo == s.previous && s.members == s.previous_members);
    if (settled) return out;
    // A name that gains a piece in each reading, as in name = name + "x", would not settle, so the
    // number of readings is bounded and the results are marked as unreliable.
    if (reading == kMostReadings) {
      for (auto& v : out)
        v.unfollowed.insert("a value that keeps changing as it is read again (a name growing in a loop?)");
      return out;
    }
    s.previous = std::move(s.memo);
    s.previous_members = std::move(s.members);
    // A moved-from container has no guaranteed content, so it is cleared explicitly. The local
    // results go too, as they were built on the old reading; the lambda lists stay, because they
    // depend on the tokens alone.
    s.memo.clear();
    s.members.clear();
    s.local_memo.clear();
  }
}

}  // namespace game_client::soundcheck
