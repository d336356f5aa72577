/*
 * Turns the bytes of an MO file into two in-memory maps, one for plain and one for plural
 * messages, and answers lookups from them. load reads the file up to a size limit and hands the
 * bytes to parse, which checks the header and the extent of both string tables before it walks the
 * entries. Reader does the bounds-checked access, and its views point into the input, so parse
 * copies each text it keeps.
 */
#include "tessal/core/mo_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tessal_core/src/support/utf8.hpp"

namespace tessal::core {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;
constexpr std::size_t kHeaderBytes = 20;  // magic, revision, count, two table offsets

[[noreturn]] void damaged(const std::string& why) { throw std::runtime_error("damaged catalogue: " + why); }

class Reader {
 public:
  Reader(std::string_view bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

  std::uint32_t u32(std::size_t at) const {
    // Comparing at with the size first keeps the subtraction from wrapping below zero. With 20
    // bytes, at 16 passes with exactly 4 left and at 18 is refused.
    if (at > bytes_.size() || bytes_.size() - at < 4) damaged("truncated");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    if (big_endian_) return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (p[2] << 8) | p[3];
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (p[1] << 8) | p[0];
  }

  // The string described by entry `index` of the table at `table`.
  std::string_view string(std::size_t table, std::size_t index) const {
    const std::uint32_t length = u32(table + index * 8);
    const std::uint32_t offset = u32(table + index * 8 + 4);
    if (offset > bytes_.size() || bytes_.size() - offset < length) damaged("string outside the file");
    return bytes_.substr(offset, length);
  }

 private:
  std::string_view bytes_;
  bool big_endian_;
};


std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of the header's Plural-Forms line, when there is one.
std::optional<std::string> declared_plural_forms(std::string_view header) {
  std::istringstream lines{std::string(header)};
  for (std::string line; std::getline(lines, line);) {
    if (!lower(line).starts_with("plural-forms:")) continue;
    // Only the prefix is compared in lower case; the value is cut from the original line, so the
    // rule parser sees it as written, including the space after the colon.
    return line.substr(std::string_view("plural-forms:").size());
  }
  return std::nullopt;
}

// `text` cut at every NUL.
std::vector<std::string> nul_separated(std::string_view text) {
  // The result always has at least one element: an empty text gives one empty string, and a
  // trailing NUL gives an empty last one.
  std::vector<std::string> out;
  for (;;) {
    const auto nul = text.find('\0');
    out.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    text.remove_prefix(nul + 1);
  }
}

// The charset that the header's Content-Type line declares, lower-cased;
// empty when none is declared.
std::string declared_charset(std::string_view header) {
  std::istringstream lines{std::string(header)};
  for (std::string line; std::getline(lines, line);) {
    const std::string l = lower(line);
    if (!l.starts_with("content-type:")) continue;
    const auto at = l.find("charset=");
    if (at == std::string::npos) return {};
    std::string charset = l.substr(at + 8);
    // Cuts the value at the first space or semicolon, which also drops the carriage return of a
    // CRLF line: "charset=UTF-8; x" yields "utf-8".
    charset.erase(
        std::find_if(charset.begin(), charset.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ';'; }),
        charset.end());
    return charset;
  }
  return {};
}

}  // namespace

MoCatalog MoCatalog::parse(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) damaged("larger than " + std::to_string(kMaxFileBytes) + " bytes");
  if (bytes.size() < kHeaderBytes) damaged("truncated");
  // The magic is read as little-endian first; if its bytes come out reversed, the file is
  // big-endian and every later number is read that way.
  const std::uint32_t magic = Reader(bytes, false).u32(0);
  if (magic != kMagic && magic != kMagicSwapped) damaged("not a GNU MO file");
  const Reader in(bytes, magic == kMagicSwapped);
  const std::uint32_t major = in.u32(4) >> 16;
  if (major > 1) damaged("unknown format revision " + std::to_string(major));
  const std::size_t count = in.u32(8);
  const std::size_t originals = in.u32(12);
  const std::size_t translations = in.u32(16);
  // Both tables must lie inside the file before anything is read from them.
  for (std::size_t table : {originals, translations}) {
    // Dividing the remaining space avoids an overflow in count * 8. For a 100-byte file with a
    // table at 28, 72 / 8 leaves room for 9 entries, so a count of 10 is refused.
    if (table > bytes.size() || (bytes.size() - table) / 8 < count) damaged("table outside the file");
  }

  MoCatalog catalog;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view msgid = in.string(originals, i);
    const std::string_view msgstr = in.string(translations, i);
    if (msgid.empty()) {
      const std::string charset = declared_charset(msgstr);
      if (!charset.empty() && charset != "utf-8" && charset != "utf8" && charset != "ascii" &&
          charset != "us-ascii") {
        damaged("unsupported character set " + charset);
      }
      if (const auto rule = declared_plural_forms(msgstr)) {
        try {
          catalog.plural_rule_ = PluralRule::parse(*rule);
        } catch (const std::runtime_error& e) {
          damaged(e.what());
        }
      }
      continue;
    }
    if (!tessal_core::is_valid_utf8(msgid) || !tessal_core::is_valid_utf8(msgstr)) damaged("text that is not UTF-8");
    // "file\0files" is stored under "file" alone with its list of forms, so find() does not see it
    // and find_plural() does. For a repeated id the last entry wins.
    if (const auto nul = msgid.find('\0'); nul != std::string_view::npos) {
      // A plural entry: "singular\0plural" and its forms, NUL-separated.
      catalog.plurals_.insert_or_assign(std::string(msgid.substr(0, nul)), nul_separated(msgstr));
      continue;
    }
    catalog.messages_.insert_or_assign(std::string(msgid), std::string(msgstr));
  }
  return catalog;
}

MoCatalog MoCatalog::load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string bytes;
  char buffer[64 * 1024];
  // The last, partly filled read sets the fail state but still has a count, so gcount keeps its
  // bytes: 100 KiB arrives as 64 and then 36. Checking the size in the loop stops an oversized
  // file after at most one buffer too many.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxFileBytes)
      damaged(path.string() + " is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  }
  if (file.bad()) throw std::runtime_error("cannot read " + path.string());
  return parse(bytes);
}

const std::string* MoCatalog::find(std::string_view msgid) const {
  auto it = messages_.find(msgid);
  return it == messages_.end() ? nullptr : &it->second;
}

const std::string* MoCatalog::find_plural(std::string_view msgid, unsigned long n) const {
  const auto it = plurals_.find(msgid);
  if (it == plurals_.end()) return nullptr;
  // The rule comes from the header and the list from the entry, so they can disagree: form 2 of an
  // entry with two texts gives nullptr instead of reading past the end.
  const std::size_t form = plural_rule_.form_for(n);
  if (form >= it->second.size() || it->second[form].empty()) return nullptr;
  return &it->second[form];
}

}  // namespace tessal::core
