// Any bytes through the definition reader: the only outcomes are a
// definition or MapDefinitionError. An accepted definition's manifest has a
// compact text that reads back as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game_server/maps/definition.hpp"
#include "tessal/utils/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  game_server::maps::MapDefinition def;
  try {
    def = game_server::maps::parse_map_definition_text(text, "fuzz.yaml");
  } catch (const game_server::maps::MapDefinitionError&) {
    return 0;
  }
  const auto manifest = def.public_manifest();
  const auto back = tessal::utils::wire::parse(tessal::utils::wire::dump_compact(manifest));
  if (back != manifest) std::abort();
  return 0;
}
