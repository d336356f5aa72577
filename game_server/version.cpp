/*
 * Settles the server's version text and the client version that goes with it. process_sources()
 * gathers the inputs, decide() tries them in order of precedence, and process_versions() keeps the
 * one result that both accessors return references to. decide() takes its inputs as an argument,
 * so it can be run on other sources without touching the kept result.
 */
#include "game_server/version.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "game_server/release_version.hpp"
#include "tessal_core/src/support/utf8.hpp"

namespace game_server::version {
namespace {

const char* kDevVersion = "0.0.0-dev";

// Keeps an unset variable (nullopt) apart from an empty one; decide() passes over both.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string trim(const std::string& text) {
  const char* ws = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(ws);
  // For " 1.2\n" first is 1 and last is 3, so three characters are kept: "1.2".
  return text.substr(first, last - first + 1);
}

// The trimmed text of a regular file, or nullopt when there is none.
std::optional<std::string> read_version_file(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error_code overload a failed status query does not throw; it counts as no file, like
  // a missing path or a directory, and decide() moves on to its next choice.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read version file " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  if (!tessal_core::is_valid_utf8(content)) {
    throw std::runtime_error("version file " + path.string() + " is not UTF-8");
  }
  return trim(content);
}

const Versions& process_versions() {
  // A function static is initialised once even when several threads ask first. If decide() throws,
  // nothing is kept and the next call tries again.
  static const Versions versions = decide(process_sources());
  return versions;
}

}  // namespace

Versions decide(const Sources& sources) {
  Versions out;
  if (sources.env_version && !sources.env_version->empty()) {
    out.version = *sources.env_version;
  } else if (!sources.record_version.empty()) {
    out.version = sources.record_version;
  } else if (auto file = read_version_file(sources.root.empty() ? sources.root : sources.root / "VERSION")) {
    out.version = *file;
  } else {
    out.version = kDevVersion;
  }
  // The client version goes through its own sources independently: env_version "2.0" with only
  // record_client_version "1.9" gives server 2.0 and client 1.9.
  if (sources.env_client_version && !sources.env_client_version->empty()) {
    out.client_version = *sources.env_client_version;
  } else if (!sources.record_client_version.empty()) {
    out.client_version = sources.record_client_version;
  } else if (auto file =
                 read_version_file(sources.root.empty() ? sources.root : sources.root / "CLIENT_VERSION")) {
    out.client_version = *file;
  } else {
    // Needs out.version to be final, so the server's version must be decided first.
    out.client_version = out.version;
  }
  return out;
}

Sources process_sources() {
  Sources s;
  s.env_version = env("DUSKWARD_VERSION");
  s.env_client_version = env("DUSKWARD_CLIENT_VERSION");
  s.record_version = std::string(release_version::VERSION);
  s.record_client_version = std::string(release_version::CLIENT_VERSION);
  s.root = std::string(release_version::SOURCE_ROOT);
  return s;
}

const std::string& VERSION() { return process_versions().version; }
const std::string& CLIENT_VERSION() { return process_versions().client_version; }

}  // namespace game_server::version
