// The release record of the packaged server: the release text that this
// build reports and the one client release it accepts. Both come from the
// build setting DUSKWARD_RELEASE_VERSION, which the client build shares; an
// empty setting means "not packaged" and the version files decide.
#pragma once

#include <string_view>

namespace game_server::release_version {

extern const std::string_view VERSION;
extern const std::string_view CLIENT_VERSION;
// The root of the source tree this program was built from (where the
// VERSION and CLIENT_VERSION files of an unpackaged build are looked for).
extern const std::string_view SOURCE_ROOT;

}  // namespace game_server::release_version
