/*
 * Works out the version text and the web host from compiled-in constants and, in a development
 * run, the VERSION file; version() keeps its first successful result, so later edits to that file
 * show only after a restart.
 */
#include "game_client/application.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "game_client/paths.hpp"
#include "game_client_release.hpp"

namespace game_client::application {

std::string_view release_version() { return kReleaseVersion; }

std::string resolve_version(bool development_run, const std::filesystem::path& tree_root) {
  if (!development_run) {
    return release_version().empty() ? std::string(kFallbackVersion) : std::string(release_version());
  }
  const std::filesystem::path file = tree_root / "VERSION";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::string(kFallbackVersion);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Unable to read version file: " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Unable to read version file: " + file.string());
  std::string value = text.str();
  // Surrounding whitespace is cut, so "1.2\n" gives "1.2"; a file of blanks alone gives an empty
  // text, not the fallback.
  const auto first = value.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = value.find_last_not_of(" \t\r\n\f\v");
  return value.substr(first, last - first + 1);
}

const std::string& version() {
  static const std::string text = resolve_version(paths::is_development_run(), kSourceTree);
  return text;
}

std::string website_host() {
  std::string_view rest = website;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace game_client::application
