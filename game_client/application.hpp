// The client's facts about itself: product name, short name (the catalogue
// domain), version text, description, web page and where its sounds come
// from.
//
// The version is resolved once, the first time it is asked for: a built
// (installed) copy reports the release text the build compiled in, shared
// with the server of the same release; a development run reads the VERSION
// file at the top of the source tree and reports "0.0.0-dev" when there is
// none. Which of the two this process is comes from paths::is_development_run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace game_client::application {

inline constexpr std::string_view name = "Duskward";
inline constexpr std::string_view short_name = "duskward";
inline constexpr std::string_view description = "Online multiplayer audiogame";
// The makers' web site; its host is also the donation page's host.
inline constexpr std::string_view website = "https://duskward.brannocksoftware.com/duskward";
// Every sound comes from the encrypted packs.
inline constexpr bool load_encrypted = true;
// Reported when neither the release record nor a VERSION file gives a text.
inline constexpr std::string_view kFallbackVersion = "0.0.0-dev";

// The release version compiled into this build.
std::string_view release_version();

// The version text of this process (see the file comment). A VERSION file
// that exists but cannot be read throws std::runtime_error.
const std::string& version();

// The rule behind version(), for a given run kind and tree root.
std::string resolve_version(bool development_run, const std::filesystem::path& tree_root);

// The host of `website` ("duskward.brannocksoftware.com").
std::string website_host();

}  // namespace game_client::application
