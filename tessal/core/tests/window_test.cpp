/*
 * Exercises the process-wide window manager through its free functions, mostly against fake
 * backends whose recorded calls, title and size can be read back. The tests cover use before
 * registration, the first registration winning, state that follows the backend's answers, and a
 * construction that throws. The last test opens a window through the default SDL backend instead.
 */
#include "tessal/core/window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessal/core/tests/support/fake_window.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

namespace tessal::core {
namespace {

class WindowManagerTest : public ::testing::Test {
 protected:
  // The manager is process-wide and would outlive a test. One left registered would make the next
  // main_window() return it and ignore the backend passed in, so the slot is emptied before and
  // after each test.
  void SetUp() override { WindowManager::reset_instance(); }
  void TearDown() override { WindowManager::reset_instance(); }
};

// Only std::runtime_error becomes text; an exception of another type escapes and fails the test. A
// call that returns normally yields a marker that matches no expected message, so a missing throw
// shows up as a mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_F(WindowManagerTest, EverythingButTheNoOpsFailsBeforeMainWindow) {
  const std::string expected = "Window system not initialized. Call main_window() first.";
  const std::function<void()> calls[] = {[] { WindowManager::get_instance(); },
                                         [] { show_window(); },
                                         [] { event_backend(); },
                                         [] { native_window_handle(); },
                                         [] { text_input_service(); },
                                         [] { enable_rate(); },
                                         [] { disable_rate(); },
                                         [] { set_fullscreen(); },
                                         [] { resize_window(1, 1); },
                                         [] { set_caption("x"); }};
  for (const auto& call : calls) EXPECT_EQ(error_of(call), expected);
  EXPECT_NO_THROW(get_screen());
  EXPECT_NO_THROW(flip_display());
}

TEST_F(WindowManagerTest, FirstMainWindowWinsAndLaterArgumentsAreIgnored) {
  auto backend = std::make_shared<tessal_test::FakeWindowBackend>();
  WindowManager& first = main_window("", kDefaultWindowWidth, kDefaultWindowHeight, false, backend);
  EXPECT_EQ(backend->calls, std::vector<std::string>{"create_window"});
  EXPECT_EQ(backend->size(), std::make_pair(592, 460));
  EXPECT_FALSE(backend->hidden);
  auto other = std::make_shared<tessal_test::FakeWindowBackend>();
  WindowManager& second = main_window("Other", 10, 10, true, other);
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(other->calls.empty());
  EXPECT_EQ(&event_backend(), &backend->events());
  EXPECT_EQ(native_window_handle(), std::nullopt) << "a backend without the operation";
  EXPECT_EQ(text_input_service(), nullptr) << "this backend offers no text input";
}

TEST_F(WindowManagerTest, ResizeKeepsReportedSizeCaptionFollowsOnlyAcceptedTitles) {
  auto backend = std::make_shared<tessal_test::FakeWindowBackendWithHandle>();
  WindowManager& wm = main_window("Game", 592, 460, true, backend);
  EXPECT_TRUE(backend->hidden);
  show_window();
  EXPECT_FALSE(backend->hidden);
  // The backend reports 1024 after being asked for 2000, so the width check tells the reported
  // size from the requested one; 500 passes unchanged.
  resize_window(2000, 500);
  EXPECT_EQ(wm.width(), 1024);
  EXPECT_EQ(wm.height(), 500);
  set_caption("New");
  EXPECT_EQ(wm.game_name(), "New");
  EXPECT_EQ(backend->title, "New");
  // The explicit length of 3 keeps the NUL inside the string; a plain literal would end after "a".
  // The exception leaves set_caption() before the name is stored.
  EXPECT_THROW(set_caption(std::string("a\0b", 3)), std::runtime_error);
  EXPECT_EQ(wm.game_name(), "New");
  set_fullscreen();
  EXPECT_EQ(backend->fullscreen, true);
  enable_rate();
  EXPECT_EQ(wm.key_repeat_delay(), 1);
  EXPECT_EQ(wm.key_repeat_interval(), 150);
  disable_rate();
  EXPECT_EQ(wm.key_repeat_delay(), std::nullopt);
  EXPECT_EQ(wm.key_repeat_interval(), std::nullopt);
  EXPECT_EQ(native_window_handle(), 4242u);
}

TEST_F(WindowManagerTest, FailedConstructionRegistersNothing) {
  struct Failing : tessal_test::FakeWindowBackend {
    void create_window(const std::string&, int, int, bool) override {
      throw std::runtime_error("no display");
    }
  };
  EXPECT_EQ(error_of([] { main_window("x", 1, 1, false, std::make_shared<Failing>()); }), "no display");
  EXPECT_FALSE(WindowManager::has_instance());
  auto backend = std::make_shared<tessal_test::FakeWindowBackend>();
  // This backend gets its title only if the failed attempt left the slot empty; otherwise the
  // earlier manager would be returned and this one ignored.
  main_window("again", 1, 1, false, backend);
  EXPECT_EQ(backend->title, "again");
}

TEST_F(WindowManagerTest, DefaultBackendOpensTheRealWindowAndSharesItsServices) {
  tessal_test::XKeyboardLock focus;  // a visible window may take the keyboard focus
  WindowManager& wm = main_window();
  auto* sdl = dynamic_cast<platform::SdlWindowBackend*>(wm.backend().get());
  // The fatal form stops the test here, since the lines below dereference the pointer.
  ASSERT_NE(sdl, nullptr);
  EXPECT_EQ(sdl->size(), std::make_pair(592, 460));
  EXPECT_EQ(text_input_service().get(), static_cast<platform::TextInputService*>(sdl));
  EXPECT_EQ(&event_backend(), &sdl->events());
  set_caption("Duskward");
  resize_window(640, 480);
  EXPECT_EQ(wm.width(), 640);
}

}  // namespace
}  // namespace tessal::core
