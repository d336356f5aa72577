// Text-input life cycle and clipboard, independent of any window backend.
//
// Text fields take a TextInputService when they are built: they start native
// text input (text and composition events flow only while it is on), stop it
// when they finish, and read and write the clipboard. The window backend is the
// real service; before a window exists fields get the NullTextInputService,
// which has neither text input nor a clipboard (core::default_text_input_service
// chooses between them: the platform knows no window manager).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tessal::platform {

class TextInputService {
 public:
  virtual ~TextInputService() = default;
  // Enables native text input; true when text input is available.
  virtual bool start() = 0;
  // Disables native text input if it is on.
  virtual void stop() = 0;
  // The clipboard's text; nullopt when there is no clipboard.
  virtual std::optional<std::string> get_clipboard_text() = 0;
  // Puts `text` on the clipboard; throws std::runtime_error when it cannot.
  virtual void set_clipboard_text(const std::string& text) = 0;
};

// The headless fallback: no text input, no clipboard.
class NullTextInputService final : public TextInputService {
 public:
  // `refusal` is what a clipboard write throws: a field speaks it inside its
  // copy failure, so whoever makes the service gives it in the player's
  // language.
  explicit NullTextInputService(std::string refusal = "Clipboard support is unavailable")
      : refusal_(std::move(refusal)) {}
  bool start() override { return false; }
  void stop() override {}
  std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
  // Always throws std::runtime_error(refusal).
  void set_clipboard_text(const std::string& text) override;

 private:
  std::string refusal_;
};

}  // namespace tessal::platform
