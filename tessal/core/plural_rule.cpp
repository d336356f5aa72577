/*
 * Reads the plural part of a gettext-style header, such as "nplurals=2; plural=(n != 1);", and
 * picks the plural form for a number. PluralRule::parse() cuts out the two fields and lets a
 * recursive descent parser turn the C-like expression into a flat vector of nodes. form_for() then
 * walks that vector from the root for each number. Bad input is refused with an exception while
 * parsing, so evaluation has no error path and gives a usable index for every number.
 */
#include "tessal/core/plural_rule.hpp"

#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessal::core {

// One operation of the expression. Operands are positions in the vector, which stay valid while it
// grows, as pointers would not. The parser adds operands before the node that uses them, so their
// indices are smaller than its own and evaluation cannot loop. `value` matters only to number, and
// `c` only to choose.
struct PluralRule::Node {
  enum class Op { number, count, negate, multiply, divide, modulo, add, subtract, less, less_equal, greater,
                  greater_equal, equal, not_equal, both, either, choose };
  Op op = Op::number;
  unsigned long value = 0;
  std::size_t a = 0, b = 0, c = 0;  // operands, by index
};

namespace {

using PluralOp = PluralRule::Node::Op;

// Being noreturn, it lets primary() and header_field() end in a refusal without a return value.
[[noreturn]] void refuse_rule(const std::string& why) { throw std::runtime_error("plural rule: " + why); }

// Recursive descent over C's precedence levels, from ?: (lowest) to unary !.
class PluralParser {
 public:
  explicit PluralParser(std::string_view text) : text_(text) {}

  // The nodes, and the index of the expression's own.
  std::pair<std::vector<PluralRule::Node>, std::size_t> expression() {
    // root() stops at the first thing it cannot use, so the rest must be checked: "n 1" parses as
    // n and is then refused for the '1'. The nodes are moved out, which makes a parser good for
    // one call.
    const std::size_t top = root();
    skip_blanks();
    if (at_ < text_.size()) refuse_rule("unexpected '" + std::string(1, text_[at_]) + "'");
    return {std::move(nodes_), top};
  }

 private:
  // Counts the recursion of root() and unary(), through which all nesting passes, and undoes the
  // count on return. A pair of parentheses costs two levels, a '!' one. Long chains such as
  // a||b||c do not add depth here; the length limit in parse() bounds those.
  struct Depth {
    explicit Depth(std::size_t& depth) : depth_(depth) {
      if (++depth_ > PluralRule::kMaxDepth) refuse_rule("nested too deeply");
    }
    ~Depth() { --depth_; }
    std::size_t& depth_;
  };

  std::size_t add(PluralOp op, std::size_t a = 0, std::size_t b = 0, std::size_t c = 0, unsigned long value = 0) {
    nodes_.push_back(PluralRule::Node{op, value, a, b, c});
    return nodes_.size() - 1;
  }

  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Skips blanks even when the token does not match, and moves past the token only when it does.
  // It compares plain prefixes, so callers must try a longer operator before a shorter one that
  // begins it.
  bool take(std::string_view token) {
    skip_blanks();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }

  std::size_t root() {
    const Depth depth(depth_);
    const std::size_t condition = either();
    if (!take("?")) return condition;
    // Both branches go back to root(), which makes the operator group to the right: "n==1 ? 0 :
    // n==2 ? 1 : 2" has the second choice as the last operand of the first.
    const std::size_t yes = root();
    if (!take(":")) refuse_rule("'?' without ':'");
    const std::size_t no = root();
    return add(PluralOp::choose, condition, yes, no);
  }
  std::size_t either() {
    std::size_t left = both();
    while (take("||")) left = add(PluralOp::either, left, both());
    return left;
  }
  std::size_t both() {
    std::size_t left = equality();
    while (take("&&")) left = add(PluralOp::both, left, equality());
    return left;
  }
  std::size_t equality() {
    // The loop folds to the left, as the other binary levels do: in "n-2-1" with n = 10 this gives
    // 7, where grouping to the right would give 9.
    std::size_t left = relation();
    for (;;) {
      if (take("==")) {
        left = add(PluralOp::equal, left, relation());
      } else if (take("!=")) {
        left = add(PluralOp::not_equal, left, relation());
      } else {
        return left;
      }
    }
  }
  std::size_t relation() {
    std::size_t left = sum();
    for (;;) {
      // The two-character operators come first; otherwise "n<=1" would match "<" and then be
      // refused at the "=".
      if (take("<=")) {
        left = add(PluralOp::less_equal, left, sum());
      } else if (take(">=")) {
        left = add(PluralOp::greater_equal, left, sum());
      } else if (take("<")) {
        left = add(PluralOp::less, left, sum());
      } else if (take(">")) {
        left = add(PluralOp::greater, left, sum());
      } else {
        return left;
      }
    }
  }
  std::size_t sum() {
    std::size_t left = product();
    for (;;) {
      if (take("+")) {
        left = add(PluralOp::add, left, product());
      } else if (take("-")) {
        left = add(PluralOp::subtract, left, product());
      } else {
        return left;
      }
    }
  }
  std::size_t product() {
    std::size_t left = unary();
    for (;;) {
      if (take("*")) {
        left = add(PluralOp::multiply, left, unary());
      } else if (take("/")) {
        left = add(PluralOp::divide, left, unary());
      } else if (take("%")) {
        left = add(PluralOp::modulo, left, unary());
      } else {
        return left;
      }
    }
  }
  std::size_t unary() {
    const Depth depth(depth_);
    // "!=" is no negation.
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == '!' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '=')) {
      ++at_;
      return add(PluralOp::negate, unary());
    }
    return primary();
  }
  std::size_t primary() {
    skip_blanks();
    if (take("(")) {
      const std::size_t inner = root();
      if (!take(")")) refuse_rule("'(' without ')'");
      return inner;
    }
    // Matches the single letter only, so in "nx" the 'x' is left over and refused later.
    if (take("n")) return add(PluralOp::count);
    if (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      unsigned long value = 0;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
        // Checked before each further digit, so at most 999999999 gets through, which fits an
        // unsigned long of 32 bits. A tenth significant digit is refused.
        if (value > 99999999ul) refuse_rule("a number too large");
        value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
      }
      return add(PluralOp::number, 0, 0, 0, value);
    }
    refuse_rule(at_ < text_.size() ? "unexpected '" + std::string(1, text_[at_]) + "'" : "the expression ends early");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  std::vector<PluralRule::Node> nodes_;
};

// Follows C's rules on unsigned long, with comparisons giving 1 or 0. Subtraction wraps: for n =
// 1, n-2 is the largest value, not -1. The operands are lambdas, so only what is called gets
// evaluated, and &&, || and ?: skip the side they do not need.
unsigned long evaluate_plural(const std::vector<PluralRule::Node>& nodes, std::size_t i, unsigned long n) {
  const auto& node = nodes[i];
  const auto a = [&] { return evaluate_plural(nodes, node.a, n); };
  const auto b = [&] { return evaluate_plural(nodes, node.b, n); };
  switch (node.op) {
    case PluralOp::number:
      return node.value;
    case PluralOp::count:
      return n;
    case PluralOp::negate:
      return a() == 0 ? 1 : 0;
    case PluralOp::multiply:
      return a() * b();
    case PluralOp::divide: {
      // The divisor is evaluated first, and zero yields 0 instead of the trap that an integer
      // division by zero can cause.
      const unsigned long d = b();
      return d == 0 ? 0 : a() / d;
    }
    case PluralOp::modulo: {
      const unsigned long d = b();
      return d == 0 ? 0 : a() % d;
    }
    case PluralOp::add:
      return a() + b();
    case PluralOp::subtract:
      return a() - b();
    case PluralOp::less:
      return a() < b() ? 1 : 0;
    case PluralOp::less_equal:
      return a() <= b() ? 1 : 0;
    case PluralOp::greater:
      return a() > b() ? 1 : 0;
    case PluralOp::greater_equal:
      return a() >= b() ? 1 : 0;
    case PluralOp::equal:
      return a() == b() ? 1 : 0;
    case PluralOp::not_equal:
      return a() != b() ? 1 : 0;
    case PluralOp::both:
      return a() != 0 && b() != 0 ? 1 : 0;
    case PluralOp::either:
      return a() != 0 || b() != 0 ? 1 : 0;
    case PluralOp::choose:
      return a() != 0 ? b() : evaluate_plural(nodes, node.c, n);
  }
  return 0;
}

// The text after `key=` up to the next ';' (or the end), blanks trimmed.
std::string_view header_field(std::string_view value, std::string_view key) {
  // In "nplurals=2; plural=(n != 1);" the key "plural" is first found at 1, skipped because of the
  // 'n' before it, and found again at 12. The result is a view into `value`. An empty field comes
  // back empty, and the caller refuses it.
  for (std::size_t at = value.find(key); at != std::string_view::npos; at = value.find(key, at + 1)) {
    // A whole word: "plural=" must not be found inside "nplurals=".
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(value[at - 1])) || value[at - 1] == '_')) continue;
    std::size_t start = at + key.size();
    while (start < value.size() && value[start] == ' ') ++start;
    if (start >= value.size() || value[start] != '=') continue;
    ++start;
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view out = value.substr(start, end - start);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.front()))) out.remove_prefix(1);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.remove_suffix(1);
    return out;
  }
  refuse_rule("no " + std::string(key));
}

}  // namespace

// One form for exactly 1 and another for the rest: 1 gives form 0, while 0 and 2 give form 1.
PluralRule::PluralRule() : PluralRule(parse("nplurals=2; plural=(n != 1);")) {}

PluralRule PluralRule::parse(std::string_view value) {
  if (value.size() > kMaxLength) refuse_rule("longer than " + std::to_string(kMaxLength) + " characters");
  const std::string_view count = header_field(value, "nplurals");
  // Only a single digit is accepted, so "10" or "2x" is refused, and the subtraction below is
  // enough to convert it. At least one form is guaranteed, which form_for() relies on.
  if (count.size() != 1 || count[0] < '1' || count[0] > '0' + static_cast<char>(kMaxForms))
    refuse_rule("nplurals must be 1 to " + std::to_string(kMaxForms));
  // The nodes keep no views of the header text, so the rule may outlive `value`.
  auto [nodes, root] = PluralParser(header_field(value, "plural")).expression();
  return PluralRule(static_cast<std::size_t>(count[0] - '0'), std::move(nodes), root);
}

PluralRule::PluralRule(std::size_t forms, std::vector<Node> nodes, std::size_t root)
    : forms_(forms), nodes_(std::make_shared<const std::vector<Node>>(std::move(nodes))), root_(root) {}

std::size_t PluralRule::form_for(unsigned long n) const {
  const unsigned long form = evaluate_plural(*nodes_, root_, n);
  // An expression may yield more than the header declared; with two forms a result of 5 becomes
  // form 0, so the index is always below forms_.
  return form < forms_ ? static_cast<std::size_t>(form) : 0;
}

}  // namespace tessal::core
