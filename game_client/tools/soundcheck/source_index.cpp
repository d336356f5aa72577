/*
 * Indexes the functions, variables and classes of tokenised C++ files by pattern, without a real
 * parse. index_sources runs one Indexer over each file: scope looks at the first word of each item
 * and hands it to class_body, which calls scope again for the members, or to declaration, which
 * tries function at a parenthesis and otherwise records a variable. Function bodies are stored as
 * token spans and not searched for declarations. After the last file the lookup maps are filled
 * with pointers into the functions and variables vectors, so neither vector may grow after that.
 * The SourceIndex queries read those maps.
 */
#include "game_client/tools/soundcheck/source_index.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace game_client::soundcheck {

namespace {

// Words that end a parameter's type rather than name it.
const std::set<std::string> kTypeWords = {"const", "volatile", "int",    "double", "float",
                                          "bool",  "char",     "long",   "short",  "void",
                                          "auto",  "unsigned", "signed", "size_t"};
// Words followed by a parenthesised group that are no function's name.
const std::set<std::string> kNotFunctions = {
    "alignas", "decltype", "noexcept", "sizeof", "alignof", "__attribute__", "static_assert", "requires",
    "throw",   "if",       "for",      "while",  "switch",  "return",        "catch"};
// Between a function's parameters and its body.
const std::set<std::string> kQualifiers = {"const", "noexcept", "override", "final", "volatile",
                                           "&",     "&&",       "mutable",  "throw"};

}  // namespace

// Reads the tokens from begin up to, but not including, end, which is where the closing
// parenthesis stands. Commas split only outside brackets and template arguments, so "std::map<K,
// V> m, int n = f(1, 2)" is two parameters.
std::vector<Parameter> parse_parameters(const TokenFile& file, int f, std::size_t begin, std::size_t end) {
  const auto is = [&](std::size_t at, const char* text) { return file.is(at, text); };
  const auto partner = [&](std::size_t at) { return static_cast<std::size_t>(file.partner[at]); };
  const auto& tokens = file.tokens;
  std::vector<Parameter> out;
  std::size_t start = begin;
  int angles = 0;
  // The loop runs one step beyond the last token so that the end closes the final parameter just
  // as a comma would.
  for (std::size_t i = begin; i <= end; ++i) {
    if (i < end && (is(i, "(") || is(i, "[") || is(i, "{"))) {
      i = partner(i);
      continue;
    }
    if (i < end && is(i, "<")) ++angles;
    if (i < end && is(i, ">") && angles > 0) --angles;
    if (i < end && !(is(i, ",") && angles == 0)) continue;
    // One parameter: [start, i).
    if (i > start && !(i == start + 1 && is(start, "void"))) {
      Parameter p;
      // One past the name: the end of the parameter, or its "=" when it has a default.
      std::size_t named_end = i;
      for (std::size_t k = start; k < i; ++k) {
        if (is(k, "(") || is(k, "[") || is(k, "{")) {
          k = partner(k);
          continue;
        }
        if (is(k, "=")) {
          named_end = k;
          // The span begins after the "=" and is left empty when there is no default, which is how
          // required_arguments tells the two apart.
          p.default_value = {f, k + 1, i};
          break;
        }
      }
      const std::size_t last = named_end - 1;
      // The last token is a name only if a type can stand before it. "int" alone is too short,
      // "std::string" ends right after "::", and "unsigned int" ends in a type word, so all three
      // stay unnamed. So does a parameter that ends in a bracket, such as an array.
      if (named_end - start >= 2 && file.is_identifier(last) && !is(last - 1, "::") &&
          !kTypeWords.count(tokens[last].text)) {
        p.name = tokens[last].text;
      }
      out.push_back(std::move(p));
    }
    start = i + 1;
  }
  return out;
}

namespace {

// Walks one file and appends to the shared index. Positions are token numbers in that file, and
// spans are half-open: file, first token, one past the last. The walk jumps over bracket groups
// through partner, so it needs a matching partner for every opening bracket it meets.
struct Indexer {
  SourceIndex& index;
  int f = 0;
  const TokenFile* file = nullptr;

  const std::vector<Token>& t() const { return file->tokens; }
  std::size_t partner(std::size_t at) const { return static_cast<std::size_t>(file->partner[at]); }
  bool is(std::size_t at, const char* text) const { return file->is(at, text); }

  // Past a "<...>" group that starts at `at`.
  std::size_t skip_angles(std::size_t at, std::size_t end) const {
    // Counts open "<" until the first one is closed. Bracket groups are jumped, so a ">" inside
    // parentheses does not count. A group that never closes gives `end`.
    int depth = 0;
    for (std::size_t i = at; i < end; ++i) {
      if (is(i, "(") || is(i, "[") || is(i, "{")) {
        i = partner(i);
        continue;
      }
      if (is(i, "<")) ++depth;
      if (is(i, ">") && --depth == 0) return i + 1;
    }
    return end;
  }

  // The next ";" at this depth, or `end`.
  std::size_t statement_end(std::size_t at, std::size_t end) const {
    // Jumping the groups keeps a ";" inside a lambda's or a class's braces from ending the outer
    // statement.
    for (std::size_t i = at; i < end; ++i) {
      if (is(i, "(") || is(i, "[") || is(i, "{")) {
        i = partner(i);
        continue;
      }
      if (is(i, ";")) return i;
    }
    return end;
  }

  // A function whose parameters open at `open`: records it and returns the
  // token after it, or 0 when this is no function.
  std::size_t function(std::size_t open, std::size_t end, const std::string& scope_class) {
    std::string name, qualifier;
    // name_at is the token that is_function_name_token later answers for: the identifier itself,
    // or the word "operator" for an operator.
    std::size_t name_at = open - 1;
    // The symbol or type is joined on without a space: "operator==" and "operatorbool".
    if (open >= 2 && is(open - 2, "operator")) {
      name = "operator" + t()[open - 1].text;
      name_at = open - 2;
    } else if (open >= 3 && is(open - 1, ")") && is(open - 2, "(") && is(open - 3, "operator")) {
      return 0;  // operator()( : its own parameters follow; not a sound path
    } else if (file->is_identifier(open - 1)) {
      name = t()[open - 1].text;
      if (kNotFunctions.count(name)) return 0;
      // The "~" goes into the name, but name_at stays on the identifier after it. The qualifier
      // search below therefore steps back one token more.
      if (open >= 2 && is(open - 2, "~")) name = "~" + name;
    } else {
      return 0;
    }
    // For "Foo::~Foo(" the tokens are Foo 0, :: 1, ~ 2, Foo 3. name_at is 3, q is 2, and the
    // qualifier is found at 0.
    std::size_t q = name_at - (name.front() == '~' ? 1 : 0);
    if (q >= 2 && is(q - 1, "::")) {
      std::size_t c = q - 2;
      if (is(c, ">")) {
        // A template class's qualifier: Name<...>::
        int depth = 0;
        // Walks back to the "<" that matches: from the ">" in "Box<T>::get(" to the token after
        // Box, and the extra step below lands on Box.
        while (c > 0) {
          if (is(c, ">")) ++depth;
          if (is(c, "<") && --depth == 0) break;
          --c;
        }
        --c;
      }
      // Only the nearest qualifier is kept: "a::B::f" belongs to "B".
      if (file->is_identifier(c)) qualifier = t()[c].text;
    }
    const std::size_t close = partner(open);
    std::size_t k = close + 1;
    // Steps over whatever may stand between the parameters and the body, so that the token left at
    // k decides what this is: "{", ":", ";" or "=".
    while (k < end) {
      // The kind test keeps a string literal whose text happens to equal a qualifier from being
      // skipped.
      if (kQualifiers.count(t()[k].text) && t()[k].kind != Token::Kind::string) {
        if ((is(k, "noexcept") || is(k, "throw")) && is(k + 1, "(")) k = partner(k + 1);
        ++k;
        continue;
      }
      if (is(k, "[") && is(k + 1, "[")) {
        k = partner(k) + 1;
        continue;
      }
      if (is(k, "->")) {
        // A trailing return type, up to the body or the end.
        ++k;
        // Template arguments and bracket groups in the return type are jumped whole, so a brace or
        // "=" inside them does not end the type early.
        while (k < end && !is(k, "{") && !is(k, ";") && !is(k, "=")) {
          if (is(k, "<")) {
            k = skip_angles(k, end);
            continue;
          }
          if (is(k, "(") || is(k, "[")) k = partner(k);
          ++k;
        }
        continue;
      }
      break;
    }
    Function fn;
    fn.name = name;
    // A qualifier written at the definition wins over the surrounding scope, which ties an
    // out-of-class definition to its class.
    fn.class_name = qualifier.empty() ? scope_class : qualifier;
    fn.file = f;
    fn.name_at = name_at;
    fn.parameters = parse_parameters(*file, f, open + 1, close);
    fn.parameter_list = {f, open + 1, close};
    if (is(k, "{")) {
      fn.body = {f, k + 1, partner(k)};
      index.functions.push_back(std::move(fn));
      return partner(k) + 1;
    }
    if (is(k, ":") && !is(k, "::")) {
      // Member initialisers, then the body.
      std::size_t m = k + 1;
      // Each initialiser is a name followed by one "(" or "{" group. In ": a_(1), b_{2} {" the
      // group after b_ is thus an initialiser, and only a "{" directly behind a finished group
      // opens the body.
      while (m < end) {
        while (m < end && !is(m, "(") && !is(m, "{")) {
          if (is(m, "<")) {
            m = skip_angles(m, end);
            continue;
          }
          ++m;
        }
        if (m >= end) return 0;
        const std::size_t group_end = partner(m);
        std::size_t next = group_end + 1;
        // A pack expansion, as in "Bases(args)...", puts dots between the group and what follows.
        if (is(next, "...")) ++next;
        if (is(next, ",")) {
          m = next + 1;
          continue;
        }
        if (is(next, "{")) {
          // The initialisers are kept apart from the body, as calls made there are code of the
          // function too.
          fn.initialisers = {f, k + 1, next};
          fn.body = {f, next + 1, partner(next)};
          index.functions.push_back(std::move(fn));
          return partner(next) + 1;
        }
        return 0;
      }
      return 0;
    }
    // A declaration without a body, or one ending in "= 0", "= default" or "= delete", is recorded
    // with its body span left unset.
    if (is(k, ";") || is(k, "=")) {
      index.functions.push_back(std::move(fn));
      return statement_end(k, end) + 1;
    }
    return 0;
  }

  void variable(std::size_t name_at, Span initialiser, const std::string& scope_class) {
    index.variables.push_back({t()[name_at].text, scope_class, f, name_at, initialiser});
  }

  // A declaration at namespace or class scope starting at `at`; returns the
  // token after it.
  std::size_t declaration(std::size_t at, std::size_t end, const std::string& scope_class) {
    // The first token that settles the matter decides: ";", "=" or "{" makes it a variable, while
    // "(" is first offered to function.
    for (std::size_t j = at; j < end; ++j) {
      if (is(j, ";")) {
        // A plain declaration: its last name, when it is one.
        if (j > at && file->is_identifier(j - 1) && j - at >= 2) variable(j - 1, {}, scope_class);
        return j + 1;
      }
      if (is(j, "=")) {
        std::size_t n = j - 1;
        // For "int a[3] = ..." this steps from the "]" to before its "[", onto the name.
        if (is(n, "]")) n = partner(n) - 1;
        const std::size_t stop = statement_end(j, end);
        if (file->is_identifier(n)) variable(n, {f, j + 1, stop}, scope_class);
        return stop + 1;
      }
      // Template arguments are jumped so that the parenthesis in "std::function<void(int)> f;" is
      // not taken for a parameter list. The - 1 makes up for the loop's own step.
      if (is(j, "<") && j > at && file->is_identifier(j - 1)) {
        j = skip_angles(j, end) - 1;
        continue;
      }
      if (is(j, "(")) {
        // Zero is free to mean "no function", since a real one ends well past token 0. A group
        // that is none, such as the one after alignas, is jumped and the scan goes on.
        if (const std::size_t after = function(j, end, scope_class)) return after;
        j = partner(j);
        continue;
      }
      if (is(j, "{")) {
        // Brace-initialised: Type name{...};
        if (file->is_identifier(j - 1)) variable(j - 1, {f, j + 1, partner(j)}, scope_class);
        const std::size_t stop = statement_end(partner(j) + 1, end);
        return stop + 1;
      }
      if (is(j, "[")) {
        j = partner(j);
        continue;
      }
    }
    return end;
  }

  // Records a class with its bases and then indexes its members. The position to go on from is
  // handed back through resume.
  void class_body(std::size_t keyword, std::size_t end, const std::string& scope_class, std::size_t& resume) {
    std::size_t i = keyword + 1;
    while (i < end && ((is(i, "[") && is(i + 1, "[")) || is(i, "alignas")))
      i = partner(is(i, "[") ? i : i + 1) + 1;
    std::string name = file->is_identifier(i) ? t()[i].text : "";
    std::size_t brace = i;
    while (brace < end && !is(brace, "{") && !is(brace, ";")) {
      if (is(brace, "(") || is(brace, "[")) brace = partner(brace);
      ++brace;
    }
    if (brace >= end || is(brace, ";")) {
      resume = brace + 1;  // a forward declaration, or "struct X x;"
      return;
    }
    ClassInfo info{name, {}};
    std::size_t colon = i;
    while (colon < brace && !(is(colon, ":"))) ++colon;
    // Anything between the name and the colon, such as "final", is passed over. The loop includes
    // the opening brace, which closes the last base as a comma closes the others.
    if (colon < brace) {
      std::size_t start = colon + 1;
      for (std::size_t k = colon + 1; k <= brace; ++k) {
        if (k < brace && is(k, "<")) {
          k = skip_angles(k, brace) - 1;
          continue;
        }
        if (k < brace && !is(k, ",")) continue;
        // One base: its last name before any template arguments.
        std::string base;
        // Keeps the last name before any "<": "public ns::Base<T>" gives "Base".
        for (std::size_t m = start; m < k && !is(m, "<"); ++m) {
          if (file->is_identifier(m) && t()[m].text != "public" && t()[m].text != "private" &&
              t()[m].text != "protected" && t()[m].text != "virtual") {
            base = t()[m].text;
          }
        }
        if (!base.empty()) info.bases.push_back(base);
        start = k + 1;
      }
    }
    // Classes are keyed by their bare name, without namespace or outer class. emplace keeps the
    // first entry, so a later class of the same name does not replace its bases.
    if (!name.empty()) index.classes.emplace(name, info);
    // Members of an unnamed struct or union count as members of the class around it.
    scope(brace + 1, partner(brace), name.empty() ? scope_class : name);
    resume = statement_end(partner(brace) + 1, end) + 1;
  }

  // Every branch must move i forward, or the loop would not end. An empty scope_class means
  // namespace scope.
  void scope(std::size_t begin, std::size_t end, const std::string& scope_class) {
    std::size_t i = begin;
    while (i < end) {
      const auto& word = t()[i].text;
      const bool keyword = t()[i].kind == Token::Kind::identifier;
      if (is(i, ";")) {
        ++i;
      } else if (keyword && (word == "public" || word == "private" || word == "protected") &&
                 is(i + 1, ":")) {
        i += 2;
      } else if (keyword && word == "namespace") {
        std::size_t k = i + 1;
        while (k < end && !is(k, "{") && !is(k, ";") && !is(k, "=")) ++k;
        if (is(k, "{")) {
          // The class name is cleared, as what stands directly in a namespace belongs to no class.
          scope(k + 1, partner(k), "");
          i = partner(k) + 1;
        } else {
          i = statement_end(k, end) + 1;
        }
      } else if (keyword && word == "extern" && i + 2 < end && t()[i + 1].kind == Token::Kind::string &&
                 is(i + 2, "{")) {
        scope(i + 3, partner(i + 2), "");
        i = partner(i + 2) + 1;
      } else if (keyword && word == "template" && is(i + 1, "<")) {
        // Drops only the parameter list; the next turn sees the templated class or function like
        // any other.
        i = skip_angles(i + 1, end);
      } else if (keyword &&
                 (word == "using" || word == "typedef" || word == "friend" || word == "static_assert")) {
        i = statement_end(i, end) + 1;
      } else if (keyword && word == "enum") {
        // The enum's braces are jumped as a group, so enumerators are not recorded as variables.
        i = statement_end(i, end) + 1;
      } else if (keyword && (word == "class" || word == "struct" || word == "union")) {
        // i is passed twice: by value as the keyword's position and by reference as resume, which
        // class_body sets on every path.
        class_body(i, end, scope_class, i);
      } else {
        i = declaration(i, end, scope_class);
      }
    }
  }
};

}  // namespace

// For "(int a, int b = 2)" the count is 1.
std::size_t Function::required_arguments() const {
  std::size_t n = 0;
  for (const auto& p : parameters) {
    if (p.default_value.empty()) ++n;
  }
  return n;
}

namespace {

template <typename Map>
const typename Map::mapped_type& entry_or_empty(const Map& map, const std::string& key) {
  // One shared empty value for each map type, static so that the returned reference outlives the
  // call. find is used because a lookup must not add keys.
  static const typename Map::mapped_type kNone;
  const auto it = map.find(key);
  return it != map.end() ? it->second : kNone;
}

}  // namespace

// Overloads share a name, and a declaration and its definition are two entries, so callers that
// want code must look for a body.
const std::vector<const Function*>& SourceIndex::functions_named(const std::string& name) const {
  return entry_or_empty(by_name_, name);
}

// Holds only functions recorded under this very class; inherited ones are reached through
// ancestry.
const std::vector<const Function*>& SourceIndex::functions_of(const std::string& class_name) const {
  return entry_or_empty(by_class_, class_name);
}

const std::vector<const Variable*>& SourceIndex::variables_named(const std::string& name) const {
  return entry_or_empty(variables_by_name_, name);
}

const std::vector<const Variable*>& SourceIndex::fields_of(const std::string& class_name) const {
  return entry_or_empty(fields_by_class_, class_name);
}

// Finds the function whose code covers a token. Functions without a body are not in bodies_, and a
// token in a parameter list or between functions gives nullptr.
const Function* SourceIndex::function_at(int file, std::size_t at) const {
  if (file < 0 || static_cast<std::size_t>(file) >= bodies_.size()) return nullptr;
  const auto& order = bodies_[static_cast<std::size_t>(file)];
  // The last function whose code (member initialisers or body) begins at or
  // before `at`, then outwards (a local class's method sits inside its
  // function).
  auto it = std::upper_bound(order.begin(), order.end(), at, [&](std::size_t token, std::size_t i) {
    return token < functions[i].code_begin();
  });
  // With code at 10 to 20 and 30 to 40, token 35 steps back to the second and lies inside it.
  // Token 25 steps back to the first, which has ended, and nothing is left.
  while (it != order.begin()) {
    --it;
    const Function& fn = functions[*it];
    if (at < fn.body.end) return &fn;
  }
  return nullptr;
}

// The class itself comes first, then its bases, nearest first.
const std::vector<std::string>& SourceIndex::ancestry(const std::string& class_name) const {
  static const std::vector<std::string> kNone;
  if (class_name.empty()) return kNone;
  if (const auto it = ancestry_.find(class_name); it != ancestry_.end()) return it->second;
  // A class that was not indexed is its own whole chain. The entry is stored so that the reference
  // stays valid, which means this const call can change lone_classes_, and lookups from several
  // threads need a lock.
  return lone_classes_.try_emplace(class_name, std::vector<std::string>{class_name}).first->second;
}

// Includes the class itself, because the chain that index_sources builds starts with it.
const std::vector<std::string>& SourceIndex::descendants(const std::string& class_name) const {
  static const std::vector<std::string> kNone;
  if (class_name.empty()) return kNone;
  if (const auto it = descendants_.find(class_name); it != descendants_.end()) return it->second;
  return lone_classes_.try_emplace(class_name, std::vector<std::string>{class_name}).first->second;
}

// Needs the sorted lists from index_sources. Unlike function_at it does not test the file number,
// so the caller must pass a valid one.
bool SourceIndex::is_function_name_token(int file, std::size_t at) const {
  const auto& names = name_tokens_[static_cast<std::size_t>(file)];
  return std::binary_search(names.begin(), names.end(), at);
}

SourceIndex index_sources(std::vector<TokenFile> files) {
  SourceIndex index;
  index.files = std::move(files);
  index.name_tokens_.resize(index.files.size());
  for (std::size_t f = 0; f < index.files.size(); ++f) {
    Indexer indexer{index, static_cast<int>(f), &index.files[f]};
    indexer.scope(0, index.files[f].tokens.size(), "");
  }
  // Only now may addresses be taken: while files were still being walked, a push_back could have
  // moved the elements.
  for (const auto& fn : index.functions) {
    index.by_name_[fn.name].push_back(&fn);
    if (!fn.class_name.empty()) index.by_class_[fn.class_name].push_back(&fn);
    index.name_tokens_[static_cast<std::size_t>(fn.file)].push_back(fn.name_at);
  }
  for (const auto& var : index.variables) {
    index.variables_by_name_[var.name].push_back(&var);
    if (!var.class_name.empty()) index.fields_by_class_[var.class_name].push_back(&var);
  }
  // Puts fields in order of file and then position, whatever order the walk recorded them in.
  for (auto& [name, fields] : index.fields_by_class_) {
    std::sort(fields.begin(), fields.end(), [](const Variable* a, const Variable* b) {
      return std::tie(a->file, a->name_at) < std::tie(b->file, b->name_at);
    });
  }
  for (auto& names : index.name_tokens_) std::sort(names.begin(), names.end());
  // Each class's bases, nearest first, and the classes derived from it.
  for (const auto& [name, info] : index.classes) {
    std::vector<std::string> chain = {name};
    // The chain grows while it is walked, so it goes by index, not by iterator. If D has bases B
    // and C, and both have base A, it becomes D, B, C, A; the find below keeps A from entering
    // twice and also ends a circle of names.
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto it = index.classes.find(chain[i]);
      // A base with no class entry of its own stays in the chain but leads no further.
      if (it == index.classes.end()) continue;
      for (const auto& base : it->second.bases) {
        if (std::find(chain.begin(), chain.end(), base) == chain.end()) chain.push_back(base);
      }
    }
    // Must run before the chain is moved away on the next step.
    for (const auto& up : chain) index.descendants_[up].push_back(name);
    index.ancestry_[name] = std::move(chain);
  }
  index.bodies_.resize(index.files.size());
  for (std::size_t i = 0; i < index.functions.size(); ++i) {
    const auto& fn = index.functions[i];
    // Leaves out functions that were recorded without a body.
    if (fn.body.file >= 0) index.bodies_[static_cast<std::size_t>(fn.file)].push_back(i);
  }
  // function_at searches these lists by bisection, which holds only while they are sorted by where
  // the code begins.
  for (auto& order : index.bodies_) {
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return index.functions[a].code_begin() < index.functions[b].code_begin();
    });
  }
  return index;
}

}  // namespace game_client::soundcheck
