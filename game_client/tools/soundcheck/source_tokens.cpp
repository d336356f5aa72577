/*
 * Splits C++ source into tokens in one forward pass, then pairs the brackets in a second pass over
 * those tokens. `tokenize_file` calls `tokenize`, which drives one `Lexer`; its helpers share the
 * position, the line count and the start-of-line flag, and append to one output list. Blanks,
 * comments and preprocessor lines move the position but add no token. Input that cannot be read
 * throws, so a caller gets either the whole list or none.
 */
#include "game_client/tools/soundcheck/source_tokens.hpp"

#include <array>
#include <cctype>
#include <stdexcept>

namespace game_client::soundcheck {

namespace {

// The cast matters for bytes above 127: where char is signed they are negative, and the <cctype>
// functions are undefined for such values.
bool identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Longest first. ">>" stays two tokens, so template argument lists close
// one ">" at a time.
constexpr std::array<const char*, 22> kPunctuation = {
    "...", "<<=", "->", "::", "==", "!=", "<=", ">=", "&&", "||", "++",
    "--",  "+=",  "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", "##"};

// The prefixes a string or character literal may carry.
bool literal_prefix(const std::string& word) {
  return word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" || word == "u8R" ||
         word == "uR" || word == "UR" || word == "LR";
}

// Holds the source by reference, so the string must outlive the lexer. `at` only moves forward.
struct Lexer {
  const std::string& s;
  std::size_t at = 0;
  int line = 1;
  bool line_start = true;  // only blanks since the last line break
  std::vector<Token> out;

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
  }

  // Gives '\0' past the end, so a look-ahead needs no bounds check of its own.
  char peek(std::size_t ahead = 0) const { return at + ahead < s.size() ? s[at + ahead] : '\0'; }

  void advance() {
    if (s[at] == '\n') {
      ++line;
      line_start = true;
    }
    ++at;
  }

  void skip_line() {
    // A preprocessor line, continued by a backslash at its end.
    while (at < s.size() && s[at] != '\n') {
      // Stepping over a continued line break keeps the loop from stopping there. The final line
      // break is left to `run`, whose `advance` counts it and sets `line_start` again.
      if (s[at] == '\\' && peek(1) == '\n') advance();
      advance();
    }
  }

  void skip_block_comment() {
    // Kept for the error: by the time the end of the source is reached, `line` has moved on from
    // where the comment opened.
    const int started = line;
    at += 2;
    while (at < s.size() && !(s[at] == '*' && peek(1) == '/')) advance();
    if (at >= s.size())
      throw std::runtime_error("line " + std::to_string(started) + ": unterminated comment");
    at += 2;
  }

  // After the opening quote; returns the decoded contents.
  std::string quoted(char quote) {
    std::string text;
    while (true) {
      if (at >= s.size() || s[at] == '\n') fail("unterminated literal");
      const char c = s[at];
      if (c == quote) {
        ++at;
        return text;
      }
      if (c == '\\') {
        const char e = peek(1);
        at += 2;
        switch (e) {
          case 'n':
            text += '\n';
            break;
          case 't':
            text += '\t';
            break;
          case '0':
            text += '\0';
            break;
          case '\\':
            text += '\\';
            break;
          case '\'':
            text += '\'';
            break;
          case '"':
            text += '"';
            break;
          default:
            // Any other escape keeps its backslash: \x41 stays the four characters as written.
            text += '\\', text += e;
            break;
        }
        continue;
      }
      text += c;
      ++at;
    }
  }

  // After R"; reads to )delimiter".
  std::string raw() {
    const std::size_t open = s.find('(', at);
    if (open == std::string::npos) fail("bad raw string");
    // The delimiter is whatever stands between the quote and the first parenthesis. For R"x(a)b)x"
    // the end looked for is )x" and the text is a)b, since the first ")" is not followed by the
    // delimiter.
    const std::string end = ")" + s.substr(at, open - at) + "\"";
    const std::size_t close = s.find(end, open + 1);
    if (close == std::string::npos) fail("unterminated raw string");
    std::string text = s.substr(open + 1, close - open - 1);
    // The jump to the end bypasses `advance`, so the line breaks inside are counted here;
    // otherwise every later token would carry too small a line number.
    for (std::size_t i = at; i < close + end.size(); ++i) {
      if (s[i] == '\n') ++line;
    }
    at = close + end.size();
    return text;
  }

  void add_string(std::string text, int started) {
    // "a" "b" is one literal.
    if (!out.empty() && out.back().kind == Token::Kind::string) {
      // The joined token keeps the line of its first piece. Comments and line breaks between the
      // pieces leave no token, so they do not prevent the joining.
      out.back().text += text;
      return;
    }
    out.push_back({Token::Kind::string, std::move(text), started});
  }

  void run() {
    while (at < s.size()) {
      const char c = s[at];
      if (c == '\n' || std::isspace(static_cast<unsigned char>(c))) {
        advance();
        continue;
      }
      if (c == '/' && peek(1) == '/') {
        while (at < s.size() && s[at] != '\n') ++at;
        continue;
      }
      if (c == '/' && peek(1) == '*') {
        skip_block_comment();
        continue;
      }
      // Only a "#" with no token before it on its line starts a preprocessor line; elsewhere it is
      // punctuation.
      if (c == '#' && line_start) {
        skip_line();
        continue;
      }
      line_start = false;
      const int started = line;
      if (identifier_start(c)) {
        std::size_t end = at;
        while (end < s.size() && identifier_char(s[end])) ++end;
        std::string word = s.substr(at, end - at);
        // A prefix counts only when the quote follows directly. A raw prefix goes with a double
        // quote alone, so before a single quote the word is an ordinary identifier.
        if (literal_prefix(word) && end < s.size() &&
            (s[end] == '"' || (s[end] == '\'' && word.back() != 'R'))) {
          at = end + 1;
          if (s[end] == '\'') {
            out.push_back({Token::Kind::character, quoted('\''), started});
          } else {
            add_string(word.back() == 'R' ? raw() : quoted('"'), started);
          }
          continue;
        }
        at = end;
        out.push_back({Token::Kind::identifier, std::move(word), started});
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c)) ||
          (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
        std::size_t end = at;
        while (end < s.size()) {
          const char d = s[end];
          // A sign belongs to the number only straight after an exponent letter: 1e-5 is one
          // token, 1-5 is three.
          const bool exponent_sign = (d == '+' || d == '-') && (s[end - 1] == 'e' || s[end - 1] == 'E' ||
                                                                s[end - 1] == 'p' || s[end - 1] == 'P');
          if (!(identifier_char(d) || d == '.' || d == '\'' || exponent_sign)) break;
          ++end;
        }
        out.push_back({Token::Kind::number, s.substr(at, end - at), started});
        at = end;
        continue;
      }
      if (c == '"') {
        ++at;
        add_string(quoted('"'), started);
        continue;
      }
      if (c == '\'') {
        ++at;
        out.push_back({Token::Kind::character, quoted('\''), started});
        continue;
      }
      std::string punct(1, c);
      for (const char* p : kPunctuation) {
        // The first match wins, which is why the table needs "<<=" ahead of "<<". A character that
        // starts no entry becomes a token by itself.
        if (s.compare(at, std::char_traits<char>::length(p), p) == 0) {
          punct = p;
          break;
        }
      }
      at += punct.size();
      out.push_back({Token::Kind::punctuation, std::move(punct), started});
    }
  }
};

}  // namespace

std::vector<Token> tokenize(const std::string& source) {
  Lexer lexer{source, 0, 1, true, {}};
  lexer.run();
  return std::move(lexer.out);
}

// False past the end, so callers may look ahead freely. Literals are excluded so that a string
// holding "(" never passes for the bracket.
bool TokenFile::is(std::size_t at, const char* text) const {
  return at < tokens.size() && tokens[at].kind != Token::Kind::string &&
         tokens[at].kind != Token::Kind::character && tokens[at].text == text;
}

bool TokenFile::is_identifier(std::size_t at) const {
  return at < tokens.size() && tokens[at].kind == Token::Kind::identifier;
}

TokenFile tokenize_file(const std::string& path, const std::string& source) {
  TokenFile file;
  file.path = path;
  try {
    file.tokens = tokenize(source);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + " " + e.what());
  }
  // Runs parallel to `tokens`, one slot for each, so both are indexed by the same number.
  file.partner.assign(file.tokens.size(), -1);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < file.tokens.size(); ++i) {
    const auto& t = file.tokens[i];
    if (t.kind != Token::Kind::punctuation) continue;
    if (t.text == "(" || t.text == "[" || t.text == "{") {
      open.push_back(i);
      continue;
    }
    if (t.text != ")" && t.text != "]" && t.text != "}") continue;
    const char expected = t.text == ")" ? '(' : t.text == "]" ? '[' : '{';
    // The closing bracket must fit the innermost one still open: in "( [ )" the ")" meets "[" and
    // throws.
    if (open.empty() || file.tokens[open.back()].text[0] != expected) {
      throw std::runtime_error(path + " line " + std::to_string(t.line) + ": unbalanced " + t.text);
    }
    file.partner[i] = static_cast<int>(open.back());
    file.partner[open.back()] = static_cast<int>(i);
    open.pop_back();
  }
  // Of several brackets left open, the error names the one opened last.
  if (!open.empty()) {
    throw std::runtime_error(path + " line " + std::to_string(file.tokens[open.back()].line) + ": unclosed " +
                             file.tokens[open.back()].text);
  }
  return file;
}

}  // namespace game_client::soundcheck
