#include <gtest/gtest.h>

#include "tessal/tessal.hpp"

namespace {

TEST(EnginePackage, VersionAndModuleNames) {
  EXPECT_EQ(tessal::kVersion, "0.5.11");
  // The root offers the speech and translation modules under its own name.
  EXPECT_EQ(&tessal::output::speak, &tessal::core::output::speak);
  EXPECT_EQ(&tessal::i18n::_, &tessal::core::i18n::_);
}

}  // namespace
