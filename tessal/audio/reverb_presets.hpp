// The process-wide table of named reverb presets.
//
// A preset is 12 reverb property values in this order: decay time (ms), early
// delay (ms), late delay (ms), HF reference (Hz), HF decay ratio (%), diffusion
// (%), density (%), low-shelf frequency (Hz), low-shelf gain (dB), high cut
// (Hz), early/late mix (%), wet level (dB). Names are upper case; look-ups
// upper-case the name asked for, so they ignore case. The table starts with
// six built-in presets (OFF, GENERIC, ROOM, HANGAR, STONECORRIDOR, ALLEY, the
// values of the well-known mixer presets of those names); registrations add
// or replace entries for the life of the process and are never removed.
//
// Thread-safe: one table per process, guarded by its own mutex.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessal::audio {

inline constexpr std::size_t kReverbPropertyCount = 12;
using ReverbProperties = std::array<double, kReverbPropertyCount>;

class ReverbPresetTable {
 public:
  // A table holding the six built-in presets.
  ReverbPresetTable();

  // Stores under the upper-cased name, replacing an entry of that name.
  void set(std::string_view name, const ReverbProperties& values);
  // The preset of that name, whatever its case, or nullopt.
  std::optional<ReverbProperties> find(std::string_view name) const;
  // A copy of the whole table, ordered by name.
  std::map<std::string, ReverbProperties> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ReverbProperties> presets_;
};

// The process's table, created on first use.
ReverbPresetTable& fmod_reverb_presets();

// The name as the table stores it (ASCII upper case).
std::string reverb_preset_key(std::string_view name);

}  // namespace tessal::audio
