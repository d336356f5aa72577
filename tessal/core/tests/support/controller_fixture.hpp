// A controller over a fake window and scripted events, paced by a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessal/core/game_controller.hpp"
#include "tessal/core/tests/support/fake_window.hpp"
#include "tessal/core/window.hpp"

namespace tessal_test {

// A scene that logs what the controller does to it.
class LoggingScene : public tessal::core::GameObject {
 public:
  // Keeps a reference to the log, which must outlive the scene. The name prefixes each entry, so
  // several scenes can share one log and still show the order of their calls.
  LoggingScene(std::string name, std::vector<std::string>& log, tessal::utils::TopicBus& bus)
      : GameObject(bus), name_(std::move(name)), log_(log) {}
  void update() override { log_.push_back(name_ + ".update"); }
  void handle_events(const tessal::platform::EventBatch& events) override {
    log_.push_back(name_ + ".events(" + std::to_string(events.size()) + ")");
    // Gathers the events of all calls, while the log gets just the size of each batch.
    received.insert(received.end(), events.begin(), events.end());
  }
  void cleanup() override {
    log_.push_back(name_ + ".cleanup");
    GameObject::cleanup();
  }
  tessal::platform::EventBatch received;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window manager is shared by the whole process, so it is reset before the new fake
    // backend goes in, and again in TearDown().
    tessal::core::WindowManager::reset_instance();
    backend = std::make_shared<FakeWindowBackend>();
    tessal::core::main_window("Duskward", 592, 460, true, backend);
  }
  void TearDown() override {
    // The sound step provider is global too: one set by a test must not reach the next.
    tessal::core::set_sound_step_provider(nullptr);
    tessal::core::WindowManager::reset_instance();
  }
  std::unique_ptr<tessal::core::GameController> make(
      std::shared_ptr<tessal::core::GameObject> scene = nullptr,
      tessal::core::AccessibilityAdapterFactory adapter = {}) {
    // The services carry plain pointers to the fixture's clock and bus, so a controller must not
    // outlive the fixture. The test moves time through that same clock.
    tessal::core::GameControllerServices services;
    services.clock = &clock;
    services.bus = &bus;
    services.accessibility_adapter = std::move(adapter);
    return std::make_unique<tessal::core::GameController>("Duskward", std::move(scene), 60, nullptr,
                                                          services);
  }
  std::shared_ptr<LoggingScene> scene(const std::string& name) {
    return std::make_shared<LoggingScene>(name, log, bus);
  }
  static tessal::platform::Event quit() { return tessal::platform::Event(tessal::platform::EventType::QUIT); }
  static tessal::platform::Event key(tessal::platform::Key k) {
    return tessal::platform::Event(tessal::platform::EventType::KEY_DOWN, {.key = k});
  }

  tessal_core::FakeClock clock;
  tessal::utils::TopicBus bus;
  // Made anew in SetUp(), and kept here so that a test can script events and inspect the window
  // after handing the backend over.
  std::shared_ptr<FakeWindowBackend> backend;
  std::vector<std::string> log;
};

}  // namespace tessal_test
