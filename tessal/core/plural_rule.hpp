// The plural rule a GNU catalogue declares in its header:
//   Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : ...);
// which of a message's forms a count takes ("1 Spieler", "2 Spieler";
// "1 игрок", "2 игрока", "5 игроков", "21 игрок").
//
// The expression is the C subset gettext allows: the count n, decimal
// numbers, parentheses, ! * / % + - < <= > >= == != && || and ?:, with C's
// precedence, evaluated in unsigned long arithmetic (a division by zero
// gives 0). A rule that does not read is refused, and so is one nested
// beyond kMaxDepth or longer than kMaxLength: a catalogue is outside input.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tessal::core {

class PluralRule {
 public:
  static constexpr std::size_t kMaxForms = 6;  // no language has more
  static constexpr std::size_t kMaxLength = 1024;
  static constexpr std::size_t kMaxDepth = 64;

  // English and the other languages with one form for 1 and another for
  // every other count: nplurals=2; plural=(n != 1).
  PluralRule();

  // Reads the value of a Plural-Forms header line ("nplurals=...;
  // plural=...;"). Throws std::runtime_error naming what is wrong.
  static PluralRule parse(std::string_view value);

  std::size_t forms() const { return forms_; }
  // The form for the count `n`, always below forms(): an expression that
  // answers beyond the last form gives form 0, as gettext does.
  std::size_t form_for(unsigned long n) const;

  struct Node;

 private:
  PluralRule(std::size_t forms, std::vector<Node> nodes, std::size_t root);

  std::size_t forms_ = 2;
  std::shared_ptr<const std::vector<Node>> nodes_;  // the expression's nodes
  std::size_t root_ = 0;
};

}  // namespace tessal::core
