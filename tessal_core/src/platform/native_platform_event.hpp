// One platform event as plain values.
//
// The SDL platform turns every SDL event that the engine cares about into one of
// these records; nothing SDL-specific (handles, event structs, key codes) ever
// leaves tessal_core. A record is an immutable value: it is built once from its
// field values and afterwards only read. Fields an event kind does not set keep
// the defaults below, which is how the engine tells "no device" (-1) or "no axis"
// (-1) apart from real values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tessal_core::platform {

class NativePlatformEvent {
 public:
  // The thirteen fields with their "not set" defaults. `event_type` is always set.
  struct Fields {
    std::string event_type;
    std::string key = "unknown";
    std::uint8_t modifiers = 0;
    std::string text;
    std::int32_t composition_start = 0;
    std::int32_t composition_length = 0;
    std::uint64_t timestamp_ms = 0;
    std::int64_t gamepad_id = -1;
    std::string button;
    std::int32_t axis = -1;
    float value = 0.0f;
    std::string device_name;
    std::string device_guid;
  };

  explicit NativePlatformEvent(Fields fields) : f_(std::move(fields)) {}

  const std::string& event_type() const { return f_.event_type; }
  const std::string& key() const { return f_.key; }
  std::uint8_t modifiers() const { return f_.modifiers; }
  const std::string& text() const { return f_.text; }
  std::int32_t composition_start() const { return f_.composition_start; }
  std::int32_t composition_length() const { return f_.composition_length; }
  std::uint64_t timestamp_ms() const { return f_.timestamp_ms; }
  std::int64_t gamepad_id() const { return f_.gamepad_id; }
  const std::string& button() const { return f_.button; }
  std::int32_t axis() const { return f_.axis; }
  // Stored in single precision (the platform's resolution), handed out widened.
  double value() const { return static_cast<double>(f_.value); }
  const std::string& device_name() const { return f_.device_name; }
  const std::string& device_guid() const { return f_.device_guid; }

 private:
  Fields f_;
};

}  // namespace tessal_core::platform
