// A scripted window backend and event source for controller and window tests.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tessal/platform/window_backend.hpp"

namespace tessal_test {

class ScriptedEvents final : public tessal::platform::EventBackend {
 public:
  // Batches handed out by successive polls; empty batches once the script ends.
  void add_batch(tessal::platform::EventBatch batch) { script_.push_back(std::move(batch)); }
  tessal::platform::EventBatch poll_events() override {
    ++polls;
    if (script_.empty()) return {};
    auto batch = std::move(script_.front());
    script_.pop_front();
    return batch;
  }
  int polls = 0;

 private:
  std::deque<tessal::platform::EventBatch> script_;
};

class FakeWindowBackend : public tessal::platform::WindowBackend {
 public:
  tessal::platform::EventBackend& events() override { return events_; }
  void create_window(const std::string& title_, int width, int height, bool hidden_) override {
    calls.push_back("create_window");
    title = title_;
    size_ = {width, height};
    hidden = hidden_;
  }
  void show_window() override {
    calls.push_back("show_window");
    hidden = false;
  }
  void set_title(const std::string& t) override {
    if (t.find('\0') != std::string::npos) throw std::runtime_error("refused title");
    calls.push_back("set_title");
    title = t;
  }
  void set_fullscreen(bool fs) override { fullscreen = fs; }
  void resize_window(int width, int height) override {
    // Like a real window manager, clamps to what the screen holds.
    size_ = {std::min(width, 1024), std::min(height, 768)};
  }
  std::pair<int, int> size() override { return size_; }

  ScriptedEvents& scripted() { return events_; }

  std::vector<std::string> calls;
  std::string title;
  bool hidden = false;
  std::optional<bool> fullscreen;

 private:
  ScriptedEvents events_;
  std::pair<int, int> size_{0, 0};
};

// A backend that also offers a native handle.
class FakeWindowBackendWithHandle final : public FakeWindowBackend {
 public:
  std::optional<std::uint64_t> native_window_handle() override { return 4242; }
};

}  // namespace tessal_test
