#include "tessal/audio/engine_factory.hpp"

#include "tessal/audio/dummy_engine.hpp"

namespace tessal::audio {

const bool TESSAL_CORE_AVAILABLE = false;

std::shared_ptr<SoundEngine> create_sound_engine(const std::optional<std::string>&) {
  return std::make_shared<DummyEngine>();
}

}  // namespace tessal::audio
