/*
 * Turns two build macros into string constants, each empty when its macro is undefined; both
 * version constants take the same macro.
 */
#include "game_server/release_version.hpp"

#ifndef DUSKWARD_RELEASE_VERSION
#define DUSKWARD_RELEASE_VERSION ""
#endif
#ifndef DUSKWARD_SOURCE_ROOT
#define DUSKWARD_SOURCE_ROOT ""
#endif

namespace game_server::release_version {

const std::string_view VERSION = DUSKWARD_RELEASE_VERSION;
const std::string_view CLIENT_VERSION = DUSKWARD_RELEASE_VERSION;
const std::string_view SOURCE_ROOT = DUSKWARD_SOURCE_ROOT;

}  // namespace game_server::release_version
