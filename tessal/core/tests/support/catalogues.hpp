// The test catalogues that the build compiles from tests/locales/*.po, and a
// builder of hand-made MO bytes for the damaged-file cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tessal::testing {

// <build>/tessal/core/tests/locales/<language>/LC_MESSAGES/duskward.mo
inline std::filesystem::path compiled_catalogue(const std::string& language) {
  return std::filesystem::path(TESSAL_BINARY_DIR) / "tessal/core/tests/locales" / language / "LC_MESSAGES" /
         "duskward.mo";
}

// A GNU MO file holding `entries` (message id, translation) in the given
// byte order.
inline std::string make_mo(const std::vector<std::pair<std::string, std::string>>& entries,
                           bool big_endian = false) {
  std::string out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t originals = 28, translations = originals + 8 * n;
  std::uint32_t strings = translations + 8 * n;
  put(0x950412de);
  put(0);
  put(n);
  put(originals);
  put(translations);
  put(0);  // no hash table
  put(0);
  std::string data;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ids, strs;
  for (const auto& [id, str] : entries) {
    ids.emplace_back(static_cast<std::uint32_t>(id.size()),
                     strings + static_cast<std::uint32_t>(data.size()));
    data += id;
    data.push_back('\0');
  }
  for (const auto& [id, str] : entries) {
    strs.emplace_back(static_cast<std::uint32_t>(str.size()),
                      strings + static_cast<std::uint32_t>(data.size()));
    data += str;
    data.push_back('\0');
  }
  for (auto [len, off] : ids) put(len), put(off);
  for (auto [len, off] : strs) put(len), put(off);
  return out + data;
}

}  // namespace tessal::testing
