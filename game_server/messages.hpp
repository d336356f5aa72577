// Server texts in the players' chat languages.
//
// Texts that the server composes for a player (refusals, notices, command
// replies) are looked up in the compiled catalogues of the domain "server"
// under locales/<code>/LC_MESSAGES/server.mo: English, Spanish and Russian.
// Callers translate the text with its "{0}" placeholders still in it and
// fill them in afterwards; a text that holds a count has a form for each
// count (nT). A missing or damaged catalogue, an unknown text or an unknown
// language all give the text as written.
//
// The catalogues are loaded once; T() may be called from any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game_server::messages {

// Language names as clients send them, in order, with their codes.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LANGUAGES{
    {{"english", "en"}, {"spanish", "es"}, {"russian", "ru"}}};

// Loads the catalogues from `locale_dir` (default: paths::locale_path())
// once; later calls do nothing.
void setup();
void setup(const std::filesystem::path& locale_dir);

// `message` in the language `lang` (a name such as "spanish" or a code such
// as "es"); anything else gives English.
std::string T(std::string_view message, std::string_view lang = "en");

// A text that holds a count, in the language `lang`: the form the
// language's plural rule gives the count `n` ("1 zombi", "2 zombis";
// "1 зомби"... every form its catalogue holds), or, without a catalogue
// entry, the English one (`one` for 1, `many` for every other count).
// Callers fill the count in afterwards, as with T().
std::string nT(std::string_view one, std::string_view many, unsigned long n, std::string_view lang = "en");

// The catalogue code T() and nT() use for `lang`: "es", "ru", or "en" for
// English and for anything they do not know.
std::string_view code_of(std::string_view lang);

// Marks a text kept in a constant or a table for the build's extraction of
// the server's texts, without translating it (it goes through T() where it
// is said). The build checks that every catalogue translates every marked
// text.
constexpr const char* N_(const char* message) { return message; }

// Replaces every "{0}" in `text` with `value` (after translating).
std::string fill(std::string text, std::string_view value);

// Replaces "{0}", "{1}", ... with the values in one pass (a value that
// itself holds "{1}" is not filled again). Unknown indexes stay as written.
std::string fill_all(const std::string& text, const std::vector<std::string>& values);

// Tests: forgets the loaded catalogues so that the next call loads again.
void reset_for_tests();

}  // namespace game_server::messages
