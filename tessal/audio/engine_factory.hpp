// Which sound engine a new SoundManager gets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio {

// True when this build carries the native sound engine of tessal_core.
extern const bool TESSAL_CORE_AVAILABLE;

// The native engine (created with `spatial_backend`, absent = its default)
// when it is available, else a new DummyEngine.
std::shared_ptr<SoundEngine> create_sound_engine(const std::optional<std::string>& spatial_backend);

}  // namespace tessal::audio
