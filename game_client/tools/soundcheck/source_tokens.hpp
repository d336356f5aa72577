// The client's C++ sources as tokens, for the sound check's follower:
// comments and preprocessor lines dropped, string literals decoded (adjacent
// ones joined, raw strings read as written), every other token kept as
// written. Enough C++ to follow values, not to compile them.
#pragma once

#include <string>
#include <vector>

namespace game_client::soundcheck {

struct Token {
  enum class Kind { identifier, number, string, character, punctuation };
  Kind kind = Kind::punctuation;
  std::string text;  // a string literal's decoded contents
  int line = 0;
};

// Throws std::runtime_error naming the line of an unterminated literal or
// comment.
std::vector<Token> tokenize(const std::string& source);

// The source as a token list with its brackets matched: for each "(", "["
// or "{" the index of its closing partner, and the other way round.
struct TokenFile {
  std::string path;
  std::vector<Token> tokens;
  std::vector<int> partner;  // -1 for tokens that are no bracket

  bool is(std::size_t at, const char* text) const;
  bool is_identifier(std::size_t at) const;
};

// Unbalanced brackets throw std::runtime_error naming the file and line.
TokenFile tokenize_file(const std::string& path, const std::string& source);

}  // namespace game_client::soundcheck
