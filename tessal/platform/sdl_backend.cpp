/*
 * Drains the native platform once per poll and turns each record into one engine Event, keeping
 * the order; names that match no member become UNKNOWN instead of errors.
 */
#include "tessal/platform/sdl_backend.hpp"

#include "tessal_core/src/platform/sdl_platform.hpp"

namespace tessal::platform {

SdlEventBackend::SdlEventBackend(std::shared_ptr<NativePlatform> native_platform)
    : native_platform_(native_platform ? std::move(native_platform)
                                       : std::make_shared<tessal_core::platform::SdlPlatform>()) {}

EventBatch SdlEventBackend::poll_events() {
  std::vector<NativePlatformEvent> native = native_platform_->poll_events();
  EventBatch out;
  out.reserve(native.size());
  for (const NativePlatformEvent& e : native) out.push_back(translate(e));
  return out;
}

Event SdlEventBackend::translate(const NativePlatformEvent& e) {
  EventFields f;
  f.key = key_from_name(e.key());
  f.modifiers = Modifiers{e.modifiers()};
  f.text = e.text();
  f.composition_start = e.composition_start();
  f.composition_length = e.composition_length();
  // Only negative numbers mean "none", so gamepad 0 and axis 0 are kept as real values.
  if (e.gamepad_id() >= 0) f.gamepad_id = e.gamepad_id();
  f.button = gamepad_button_from_name(e.button());
  if (e.axis() >= 0) f.axis = e.axis();
  f.value = e.value();
  f.device_name = e.device_name();
  f.device_guid = e.device_guid();
  f.timestamp_ms = e.timestamp_ms();
  // event_type_from_value would throw here, and one unfamiliar record would then cost the caller
  // the whole batch.
  return Event(find_event_type(e.event_type()).value_or(EventType::UNKNOWN), std::move(f));
}

}  // namespace tessal::platform
