/*
 * Translates messages through one process-wide catalogue and chooses which catalogue that is.
 * setup() finds the locale directory and creates the single LocalizationManager, which lists the
 * languages there; set_language() then checks a code, loads its .mo file and installs it. Lookups
 * take a reference to the installed catalogue under a short lock and search it unlocked, so a
 * language change does not disturb a lookup in progress. The manager's list and current language
 * sit behind a separate mutex.
 */
#include "tessal/core/i18n.hpp"

#include <spdlog/spdlog.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "tessal_core/src/support/log.hpp"

namespace tessal::core::i18n {
namespace fs = std::filesystem;
namespace {

// Bounds a language code well above any real one ("sr_RS@latin").
constexpr std::size_t kMaxLanguageCodeBytes = 64;

std::shared_ptr<spdlog::logger> i18n_log() {
  static auto log = tessal_core::log::get("tessal.core.i18n");
  return log;
}

// What `_` translates with; swapped whole under the lock.
std::mutex g_catalogue_mutex;
// Null until install() supplies one; with null, messages come back in their source wording.
std::shared_ptr<const MoCatalog> g_catalogue;

std::mutex g_instance_mutex;
LocalizationManager* g_instance = nullptr;  // lives until the process ends

// A code shown in a log line without control characters.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

// The language of the process locale for message texts ("de_DE" for
// "de_DE.UTF-8"); "en" for the C and POSIX locales.
std::string system_language() {
  // A null second argument only queries the locale. It stays "C" until the program calls setlocale
  // itself, and then the answer here is "en".
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  std::string name = current ? current : "";
  // Cuts the encoding and the modifier: "sr_RS@latin" becomes "sr_RS", and "C.UTF-8" becomes "C",
  // which the next test maps to "en".
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  return name;
}

// When the link cannot be read, the working directory stands in; the error code form keeps either
// step from throwing on a file system error.
fs::path program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

// The code becomes a directory name below the locale directory, so it must stay a single path
// component. A separator or ".." could lead elsewhere, and an absolute path would replace the
// directory altogether when joined with `/`.
bool is_valid_language_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxLanguageCodeBytes) return false;
  // "_DE", for example, would be cut to an empty string by set_language.
  if (code.front() == '_' || code.front() == '.') return false;  // nothing before the territory cut
  if (code.find("..") != std::string_view::npos) return false;
  for (char c : code) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// Callers that already copied the old pointer keep that catalogue alive until their lookup ends;
// null switches translation off.
void install(std::shared_ptr<const MoCatalog> catalogue) {
  std::lock_guard lock(g_catalogue_mutex);
  g_catalogue = std::move(catalogue);
}

std::string _(std::string_view message) {
  std::shared_ptr<const MoCatalog> catalogue;
  {
    std::lock_guard lock(g_catalogue_mutex);
    catalogue = g_catalogue;
  }
  if (catalogue) {
    // An empty translation counts as missing, so the source text is shown rather than a blank. The
    // result is a copy and stays valid after the catalogue is replaced.
    if (const std::string* t = catalogue->find(message); t && !t->empty()) return *t;
  }
  return std::string(message);
}

// The catalogue is searched by the singular text, and `n` selects the form. Without an entry only
// n == 1 gives the singular, so 0 takes the plural.
std::string _n(std::string_view singular, std::string_view plural, unsigned long n) {
  std::shared_ptr<const MoCatalog> catalogue;
  {
    std::lock_guard lock(g_catalogue_mutex);
    catalogue = g_catalogue;
  }
  if (catalogue) {
    if (const std::string* t = catalogue->find_plural(singular, n)) return *t;
  }
  return std::string(n == 1 ? singular : plural);
}

// ---- LocalizationManager

LocalizationManager::LocalizationManager(std::string game_name, fs::path locale_dir)
    : game_name_(std::move(game_name)), locale_dir_(std::move(locale_dir)) {
  scan_available_languages();
}

LocalizationManager& LocalizationManager::get_instance() {
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance) throw std::runtime_error("Localization system not initialized. Call setup() first.");
  return *g_instance;
}

// Only the first call uses its arguments; later ones return the existing manager with its original
// game name and directory. The manager is never deleted, so the returned reference stays valid.
LocalizationManager& LocalizationManager::create_instance(std::string game_name, fs::path locale_dir) {
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance) g_instance = new LocalizationManager(std::move(game_name), std::move(locale_dir));
  return *g_instance;
}

// Builds a fresh list and swaps it in at the end, so readers see the old list or the new one but
// no partial scan. If the scan throws midway, the languages found so far are still published.
void LocalizationManager::scan_available_languages() {
  // "en" is listed even without a directory; an "en" directory is then skipped as already known.
  LanguageList found{{"en", "en"}};
  auto publish = [&] {
    std::lock_guard lock(mutex_);
    available_ = found;
  };
  if (!path_exists(locale_dir_)) {
    i18n_log()->warn("Locale directory does not exist: {}", locale_dir_.string());
    publish();
    return;
  }
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(locale_dir_)) {
      const fs::path messages = entry.path() / "LC_MESSAGES";
      // A language counts once its LC_MESSAGES directory holds something; whether that is this
      // game's .mo file is not checked here.
      if (!fs::is_directory(messages) || fs::is_empty(messages)) continue;
      const std::string name = entry.path().filename().string();
      if (!is_valid_language_code(name)) continue;  // could never be chosen
      bool known = false;
      for (const auto& [code, display] : found) known = known || code == name;
      if (known) continue;
      found.emplace_back(name, name);
      i18n_log()->debug("Found language: {}", name);
    }
  } catch (const std::exception& e) {
    i18n_log()->error("Error scanning for languages: {}", e.what());
  }
  publish();
}

// A refused code returns before anything changes, leaving language and catalogue as they were. The
// mutex is taken only around the members, not while files are read or a catalogue is installed.
bool LocalizationManager::set_language(const std::string& lang_code) {
  std::string language;
  if (lang_code == "system") {
    language = system_language();
    if (!is_valid_language_code(language)) language = "en";
  } else {
    if (!is_valid_language_code(lang_code)) {
      i18n_log()->error("Refusing language code that is not a plain name: '{}'", printable(lang_code));
      return false;
    }
    bool available = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [code, display] : available_) available = available || code == lang_code;
    }
    if (!available) i18n_log()->error("Language not available in locale directory: {}", lang_code);
    language = lang_code;
  }
  // Only the part before the territory is kept: a system locale of "de_DE.UTF-8" arrives as
  // "de_DE" and becomes "de", so the file looked for is de/LC_MESSAGES/<game_name>.mo.
  language = language.substr(0, language.find('_'));

  // Child processes started from now on (the local server) inherit it.
  ::setenv("lang", language.c_str(), 1);
  {
    std::lock_guard lock(mutex_);
    // Stored before loading, so the current language names the choice even when its catalogue then
    // fails to load.
    current_ = language;
  }
  i18n_log()->debug("Setting language: {}", language);

  const fs::path relative = fs::path(language) / "LC_MESSAGES" / (game_name_ + ".mo");
  try {
    const fs::path file = locale_dir_ / relative;
    // A missing file is no failure: null is installed, messages stay in their source wording and
    // the call returns true. Only a load that throws leads to the fallback below.
    install(path_exists(file) ? std::make_shared<const MoCatalog>(MoCatalog::load(file)) : nullptr);
    i18n_log()->info("Translations installed for domain '{}' with language '{}'", game_name_, language);
    return true;
  } catch (const std::exception& e) {
    i18n_log()->error("Failed to install translations for {}: {}", language, e.what());
  }
  std::shared_ptr<const MoCatalog> fallback;
  try {
    const fs::path file = fs::path(kSystemLocaleDir) / relative;
    if (path_exists(file)) fallback = std::make_shared<const MoCatalog>(MoCatalog::load(file));
  } catch (const std::exception&) {
    // The identity, then.
  }
  // Replaces the previous language's catalogue even when no fallback was found, so texts of the
  // old language do not linger. The result is false even if a system catalogue was loaded.
  install(std::move(fallback));
  return false;
}

// Picks up new directories first, then loads the current language's file again. With no language
// chosen yet, the rescan alone counts as success.
bool LocalizationManager::reload() {
  try {
    scan_available_languages();
    const std::optional<std::string> current = get_current_language();
    if (current && !current->empty()) return set_language(*current);
    return true;
  } catch (const std::exception& e) {
    i18n_log()->error("Failed to reload translations: {} ", e.what());
    return false;
  }
}

LanguageList LocalizationManager::get_available_languages() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::optional<std::string> LocalizationManager::get_current_language() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// ---- module functions

std::string setup(const std::string& game_name, const std::string& localepath,
                  const std::string& default_lang) {
  const fs::path app = program_dir();
  fs::path dir = app / localepath;  // an absolute localepath replaces app
  if (!path_exists(dir)) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    for (const fs::path& candidate :
         {app / "client" / "src" / localepath, cwd / "client" / "src" / localepath, cwd / localepath}) {
      // The first existing candidate wins. If none exists, `dir` keeps the path beside the
      // program, and the manager's scan warns about it and offers "en" alone.
      if (path_exists(candidate)) {
        dir = candidate;
        break;
      }
    }
  }
  LocalizationManager& manager = LocalizationManager::create_instance(game_name, dir);
  manager.set_language(default_lang);
  // Empty when the first language given was refused, since no current language has been stored by
  // then.
  return manager.get_current_language().value_or("");
}

LocalizationManager& get_localization_manager() { return LocalizationManager::get_instance(); }

namespace {
// Unlike get_instance(), this reports a missing manager as null instead of throwing, so the
// queries below can answer with an empty result before setup().
LocalizationManager* existing_instance() {
  std::lock_guard lock(g_instance_mutex);
  return g_instance;
}
}  // namespace

LanguageList get_available_languages() {
  LocalizationManager* m = existing_instance();
  return m ? m->get_available_languages() : LanguageList{};
}

std::optional<std::string> get_current_language() {
  LocalizationManager* m = existing_instance();
  return m ? m->get_current_language() : std::nullopt;
}

// The game name and path matter only when no manager exists yet and setup() has to create one.
bool change_language(const std::string& lang_code, const std::string& game_name,
                     const std::string& localepath) {
  if (LocalizationManager* m = existing_instance()) return m->set_language(lang_code);
  setup(game_name, localepath, lang_code);
  return true;
}

}  // namespace tessal::core::i18n
