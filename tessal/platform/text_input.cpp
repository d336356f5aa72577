#include "tessal/platform/text_input.hpp"

#include <stdexcept>

#include "tessal/core/i18n.hpp"
#include "tessal/core/window.hpp"

namespace tessal::platform {

void NullTextInputService::set_clipboard_text(const std::string& text) {
  (void)text;
  // Spoken inside the field's "Failed to copy: {0}".
  throw std::runtime_error(core::i18n::_("Clipboard support is unavailable"));
}

std::shared_ptr<TextInputService> default_text_input_service() {
  if (!core::WindowManager::has_instance()) return std::make_shared<NullTextInputService>();
  std::shared_ptr<TextInputService> service = core::text_input_service();
  if (!service) return std::make_shared<NullTextInputService>();
  return service;
}

}  // namespace tessal::platform
