// The server's release text and the one client release it accepts.
//
// Decided once, at the first read: an environment variable that is set and
// not empty wins (taken unchanged); then the release record of a packaged
// build; then the VERSION / CLIENT_VERSION files at the tree root (trimmed);
// then "0.0.0-dev". CLIENT_VERSION falls back to VERSION. Versions are opaque
// texts compared for equality only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace game_server::version {

// Everything the decision reads, so that tests can give it their own.
struct Sources {
  std::optional<std::string> env_version;         // DUSKWARD_VERSION
  std::optional<std::string> env_client_version;  // DUSKWARD_CLIENT_VERSION
  std::string record_version;                     // empty: not packaged
  std::string record_client_version;
  std::filesystem::path root;  // where the version files lie
};

struct Versions {
  std::string version;
  std::string client_version;
};

// Throws std::runtime_error when a version file exists but cannot be read or
// is not UTF-8 (no fallback past an unreadable file).
Versions decide(const Sources& sources);

// The process's sources: the environment, the release record, the tree root.
Sources process_sources();

const std::string& VERSION();
const std::string& CLIENT_VERSION();

}  // namespace game_server::version
