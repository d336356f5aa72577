/*
 * Loads one message catalogue per language code into an immutable Translation and answers text
 * lookups from it. T() and nT() fetch the shared Translation through loaded_translation(), which
 * loads it on first use, and reduce the language with code_of() before looking up. Lookups run
 * outside the mutex, and the shared pointer each caller holds keeps its catalogues alive even if
 * reset_for_tests() drops the global one. fill() and fill_all() work on plain strings and touch no
 * shared state.
 */
#include "game_server/messages.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <mutex>

#include "game_server/paths.hpp"
#include "tessal/core/mo_catalog.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::messages {
namespace {

const std::shared_ptr<spdlog::logger>& messages_log() {
  static const auto logger = tessal_core::log::get("messages");
  return logger;
}

// One catalogue per code, loaded in the order es, en, ru.
struct Translation {
  // The transparent std::less<> lets find() take a string_view without building a std::string key.
  std::map<std::string, tessal::core::MoCatalog, std::less<>> catalogues;

  explicit Translation(const std::filesystem::path& dir) {
    for (const char* code : {"es", "en", "ru"}) {
      const auto file = dir / code / "LC_MESSAGES" / "server.mo";
      tessal::core::MoCatalog catalogue;
      std::error_code ec;
      // A file that is absent or fails to load leaves the catalogue default-constructed. It is
      // still stored under its code, so one bad language does not stop the others from loading.
      if (std::filesystem::exists(file, ec)) {
        try {
          catalogue = tessal::core::MoCatalog::load(file);
        } catch (const std::exception& e) {
          messages_log()->error("Server catalogue {} cannot be used: {}", file.string(), e.what());
        }
      }
      catalogues.emplace(code, std::move(catalogue));
    }
  }

  std::string translate(std::string_view message, std::string_view code) const {
    const auto it = catalogues.find(code);
    if (it == catalogues.end()) return std::string(message);
    const std::string* found = it->second.find(message);
    return found ? *found : std::string(message);
  }

  std::string translate_counted(std::string_view one, std::string_view many, unsigned long n,
                                std::string_view code) const {
    const auto it = catalogues.find(code);
    // Plural entries are looked up by the singular text alone; `many` matters only in the fallback
    // below.
    const std::string* found = it == catalogues.end() ? nullptr : it->second.find_plural(one, n);
    return found ? *found : std::string(n == 1 ? one : many);
  }
};

std::mutex translator_mutex;
std::shared_ptr<const Translation> translator;

std::shared_ptr<const Translation> current() {
  std::lock_guard lock(translator_mutex);
  return translator;
}

}  // namespace

void setup() { setup(paths::locale_path()); }

void setup(const std::filesystem::path& locale_dir) {
  std::lock_guard lock(translator_mutex);
  // Checked and filled under one lock, so threads that arrive together load the files once and the
  // later ones return here.
  if (translator) return;
  translator = std::make_shared<const Translation>(locale_dir);
}

namespace {

std::shared_ptr<const Translation> loaded_translation() {
  auto t = current();
  if (!t) {
    // current() has released the mutex by now. setup() locks it again, which a std::mutex does not
    // allow while the same thread still holds it.
    setup();
    t = current();
  }
  return t;
}

}  // namespace

std::string_view code_of(std::string_view lang) {
  std::string_view code = lang;
  for (const auto& [name, c] : LANGUAGES) {
    if (name == lang) code = c;
  }
  // Names match exactly: "spanish" has become "es" by here, while "Spanish" falls to "en". When
  // `lang` is already a code, the result views the caller's own characters and must not outlive
  // them.
  if (code != "en" && code != "es" && code != "ru") code = "en";
  return code;
}

std::string T(std::string_view message, std::string_view lang) {
  return loaded_translation()->translate(message, code_of(lang));
}

std::string nT(std::string_view one, std::string_view many, unsigned long n, std::string_view lang) {
  return loaded_translation()->translate_counted(one, many, n, code_of(lang));
}

std::string fill(std::string text, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find("{0}", at)) != std::string::npos) {
    text.replace(at, 3, value);
    // Steps over the inserted value, so a value that itself holds "{0}" is not replaced again and
    // the loop ends.
    at += value.size();
  }
  return text;
}

std::string fill_all(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const auto close = text.find('}', i + 1);
      // Accepts one to three characters between the braces, which also keeps std::stoul in range:
      // "{999}" passes, "{}" and "{1000}" do not.
      if (close != std::string::npos && close > i + 1 && close - i <= 4) {
        const std::string digits = text.substr(i + 1, close - i - 1);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          const auto index = static_cast<std::size_t>(std::stoul(digits));
          if (index < values.size()) {
            out += values[index];
            i = close + 1;
            continue;
          }
        }
      }
    }
    // Whatever is not a usable placeholder is copied one character at a time, so with one value
    // "{{0}" keeps its first brace and still has its "{0}" filled.
    out += text[i++];
  }
  return out;
}

void reset_for_tests() {
  std::lock_guard lock(translator_mutex);
  translator.reset();
}

}  // namespace game_server::messages
