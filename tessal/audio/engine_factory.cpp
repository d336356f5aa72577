#include "tessal/audio/engine_factory.hpp"

#include "tessal/audio/native_engine.hpp"

namespace tessal::audio {

// The native engine is linked into every build of the engine.
const bool TESSAL_CORE_AVAILABLE = true;

std::shared_ptr<SoundEngine> create_sound_engine(const std::optional<std::string>& spatial_backend) {
  return std::make_shared<NativeEngine>(spatial_backend);
}

}  // namespace tessal::audio
