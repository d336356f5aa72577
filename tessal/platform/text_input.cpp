/*
 * Refuses every clipboard write of the null service with its configured text.
 */
#include "tessal/platform/text_input.hpp"

#include <stdexcept>

namespace tessal::platform {

void NullTextInputService::set_clipboard_text(const std::string& text) {
  (void)text;
  throw std::runtime_error(refusal_);
}

}  // namespace tessal::platform
