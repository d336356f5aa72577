/*
 * Keeps a map from upper-cased preset names to reverb values, filled from a constant table at
 * construction. Storing and looking up both pass the name through reverb_preset_key(), so "Room"
 * and "ROOM" reach one entry. Results leave the table as copies made while its mutex is held.
 */
#include "tessal/audio/reverb_presets.hpp"

#include <cctype>

namespace tessal::audio {

namespace {

struct BuiltInPreset {
  const char* name;
  ReverbProperties values;
};

// The mixer's published presets of these names, in its property order.
constexpr BuiltInPreset kBuiltInPresets[] = {
    {"OFF", {1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80.0}},
    {"GENERIC", {1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, -8.0}},
    {"ROOM", {400, 2, 3, 5000, 83, 100, 100, 250, 0, 6050, 88, -9.4}},
    {"HANGAR", {10000, 20, 30, 5000, 23, 100, 100, 250, 0, 3400, 72, -7.4}},
    {"STONECORRIDOR", {270, 13, 20, 5000, 79, 100, 100, 250, 0, 9000, 86, -6.0}},
    {"ALLEY", {1500, 7, 11, 5000, 86, 100, 100, 250, 0, 8300, 80, -9.8}},
};

}  // namespace

std::string reverb_preset_key(std::string_view name) {
  std::string key(name);
  // toupper() is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes, hence the unsigned char cast.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

ReverbPresetTable::ReverbPresetTable() {
  // The built-in names are already upper case, so they serve as keys directly; find() could not
  // reach a mixed-case one.
  for (const auto& preset : kBuiltInPresets) presets_[preset.name] = preset.values;
}

void ReverbPresetTable::set(std::string_view name, const ReverbProperties& values) {
  std::lock_guard lock(mutex_);
  presets_[reverb_preset_key(name)] = values;
}

std::optional<ReverbProperties> ReverbPresetTable::find(std::string_view name) const {
  const std::string key = reverb_preset_key(name);
  std::lock_guard lock(mutex_);
  const auto it = presets_.find(key);
  if (it == presets_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, ReverbProperties> ReverbPresetTable::snapshot() const {
  std::lock_guard lock(mutex_);
  return presets_;
}

ReverbPresetTable& fmod_reverb_presets() {
  static ReverbPresetTable table;
  return table;
}

}  // namespace tessal::audio
