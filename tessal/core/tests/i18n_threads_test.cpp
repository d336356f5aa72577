#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tessal/core/i18n.hpp"
#include "tessal/core/tests/support/catalogues.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace tessal::core {
namespace {

// Switching the language on one thread changes what `_` returns on every
// other thread from then on, and a reader never sees a half-installed
// catalogue.
TEST(LocalizationThreads, SwitchingIsSeenByEveryThread) {
  testing::TempDir dir;
  for (const char* lang : {"de", "pt"}) {
    const auto target = dir.path() / lang / "LC_MESSAGES" / "duskward.mo";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(testing::compiled_catalogue(lang), target);
  }
  LocalizationManager manager("duskward", dir.path());
  const std::vector<std::string> languages{"de", "pt", "en"};
  const std::vector<std::string> expected{"Hauptmen\xC3\xBC", "Menu principal", "Main menu"};
  constexpr int kSwitches = 300;

  manager.set_language(languages[0]);
  std::atomic<int> generation{0};  // index of the switch that has completed
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int before = generation.load();
        const std::string got = i18n::_("Main menu");
        const int after = generation.load();
        // Switch `before` had completed when _ started; switch after + 1 may
        // be installed but not yet counted. Anything else is wrong.
        bool seen = false;
        for (int g = before; g <= after + 1; ++g) seen = seen || got == expected[g % 3];
        if (!seen) ++mismatches;
      }
    });
  }
  for (int i = 1; i <= kSwitches; ++i) {
    manager.set_language(languages[i % 3]);
    generation.store(i);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(mismatches.load(), 0);
  i18n::install(nullptr);
}

}  // namespace
}  // namespace tessal::core
