// A reader for GNU gettext message catalogues (the binary MO format).
//
// Our own small reader rather than glibc's gettext: glibc caches catalogues
// per process and needs a cache reset to switch languages at run time, and it
// only knows the locales installed on the machine. This reader holds one
// catalogue in memory, so the active language can be replaced in one step
// and a server can keep a catalogue per recipient.
//
// A plain lookup finds singular messages; a message with plural forms is
// found by its singular text and a count, the form chosen by the rule the
// header's Plural-Forms line declares (plural_rule.hpp; without one, one
// form for 1 and another for every other count). The empty message id (the
// header) is not offered; a message with a context keeps its
// "context\x04id" key, so a plain lookup never matches it. Every text must
// be UTF-8 (the header may declare UTF-8 or ASCII); a catalogue that is
// truncated, points outside itself, declares another character set or a
// plural rule that does not read is refused as damaged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/core/plural_rule.hpp"

namespace tessal::core {

class MoCatalog {
 public:
  // Catalogues of the whole game are far below this; anything larger is not
  // a catalogue we made.
  static constexpr std::size_t kMaxFileBytes = 64u << 20;

  MoCatalog() = default;

  // Parses catalogue bytes. Throws std::runtime_error naming what is wrong.
  static MoCatalog parse(std::string_view bytes);
  // Reads and parses a file. Throws std::runtime_error when the file cannot
  // be read or is damaged.
  static MoCatalog load(const std::filesystem::path& path);

  // The translation of `msgid`, or nullptr when the catalogue has none.
  const std::string* find(std::string_view msgid) const;
  // The form of the plural message whose singular text is `msgid` that
  // the count `n` takes, or nullptr when the catalogue has no such message
  // or leaves that form empty.
  const std::string* find_plural(std::string_view msgid, unsigned long n) const;
  std::size_t size() const { return messages_.size(); }
  const PluralRule& plural_rule() const { return plural_rule_; }

 private:
  std::map<std::string, std::string, std::less<>> messages_;
  std::map<std::string, std::vector<std::string>, std::less<>> plurals_;
  PluralRule plural_rule_;
};

}  // namespace tessal::core
