// Translations: the player's language and the process-wide `_`.
//
// Every text shown or spoken to the player goes through `_`, which maps the
// English message to its translation in the active catalogue and returns the
// message unchanged when the catalogue has none (and before any catalogue is
// installed). Switching the language installs a new catalogue in one step: a
// `_` running on another thread at that moment uses the old or the new
// catalogue, never a mixture, and every later call on every thread uses the
// new one.
//
// Catalogues are GNU MO files laid out as
// <locale_dir>/<language>/LC_MESSAGES/<domain>.mo and read by our own reader
// (see mo_catalog.hpp). A language is available when its directory holds a
// non-empty LC_MESSAGES directory; "en" is always available (the messages
// themselves are English).
//
// A language code is a name, never a path: a code that is empty or holds a
// path separator, "..", "." alone or a control character is refused before it
// reaches the file system. An unknown code is used anyway (with the identity
// translation) and logged. A damaged catalogue is logged and reported false;
// nothing here throws towards the caller except get_instance() before setup.
//
// Logger: "tessal.core.i18n".
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessal/core/mo_catalog.hpp"

namespace tessal::core::i18n {

// Language code to display name (the code itself), in discovery order.
using LanguageList = std::vector<std::pair<std::string, std::string>>;

// Where the platform keeps installed catalogues; the fallback when a
// catalogue of our own directory is damaged.
inline constexpr const char* kSystemLocaleDir = "/usr/share/locale";

// True when `code` can safely name a directory inside the catalogue
// directory (see the file comment).
bool is_valid_language_code(std::string_view code);

class LocalizationManager {
 public:
  // A separate manager that scans `locale_dir` at once. The process-wide one
  // is made by setup(); one made directly still installs `_` when it sets a
  // language.
  LocalizationManager(std::string game_name, std::filesystem::path locale_dir);

  // The process-wide manager. Before setup(): std::runtime_error
  // "Localization system not initialized. Call setup() first."
  static LocalizationManager& get_instance();
  // Creates the process-wide manager unless it exists; later calls ignore
  // their arguments.
  static LocalizationManager& create_instance(std::string game_name, std::filesystem::path locale_dir);

  // Chooses and installs a language: "system" (exactly) asks the process
  // locale for message texts ("en" when it is C or POSIX). An unavailable
  // code is logged and used anyway; a territory after the first underscore
  // is dropped (pt_BR -> pt). Sets the environment variable "lang" for child
  // processes, then installs the catalogue, or the identity when the
  // language has none. False when the code is refused (nothing changes) or
  // the catalogue is damaged (the platform's catalogue, or the identity, is
  // installed instead; the language still becomes current).
  bool set_language(const std::string& lang_code);

  // Scans the directory again and re-applies the current language (true
  // when there is none). False on failure.
  bool reload();

  LanguageList get_available_languages() const;
  std::optional<std::string> get_current_language() const;
  const std::string& game_name() const { return game_name_; }
  const std::filesystem::path& locale_dir() const { return locale_dir_; }

 private:
  void scan_available_languages();

  const std::string game_name_;
  const std::filesystem::path locale_dir_;
  mutable std::mutex mutex_;
  LanguageList available_;
  std::optional<std::string> current_;
};

// Resolves the catalogue directory (the program's directory joined with
// `localepath`; an absolute path is taken as it is; when it does not exist,
// the first existing of <program dir>/client/src/<localepath>,
// <cwd>/client/src/<localepath> and <cwd>/<localepath>), creates or takes the
// process-wide manager and sets `default_lang`. Returns the current language,
// or "" when there is none.
std::string setup(const std::string& game_name, const std::string& localepath = "locales",
                  const std::string& default_lang = "system");

// The process-wide manager; the same runtime error as get_instance before setup.
LocalizationManager& get_localization_manager();
// Empty before setup.
LanguageList get_available_languages();
// nullopt before setup.
std::optional<std::string> get_current_language();
// set_language on the process-wide manager. Before setup it runs setup with
// these arguments and answers true.
bool change_language(const std::string& lang_code, const std::string& game_name,
                     const std::string& localepath = "locales");

// The translation of `message` in the installed catalogue, or `message`.
// Any thread.
std::string _(std::string_view message);

// A text that holds a count ("There is {0} player connected" / "There are
// {0} players connected"): the form the installed catalogue gives the count
// `n` by its plural rule, or, without one, the English form: `singular` for
// 1 and `plural` for every other count. Any thread. The extractor reads both
// texts of `_n(...)`.
std::string _n(std::string_view singular, std::string_view plural, unsigned long n);

// Marks a text for the catalogue extractor without translating it: for a
// text kept in a constant or a table and passed through `_` where it is
// used ("_(kOffer)", "_(label)"). The extractor sees only literals written
// inside `_(...)` or `N_(...)`, and only the first of each: a choice between
// texts is written `on ? _("Enabled") : _("Disabled")`, never `_(on ? ...)`.
constexpr const char* N_(const char* message) { return message; }

// Installs `catalogue` as what `_` translates with (nullptr: the identity).
void install(std::shared_ptr<const MoCatalog> catalogue);

}  // namespace tessal::core::i18n

namespace tessal::core {
using i18n::LocalizationManager;
}  // namespace tessal::core
